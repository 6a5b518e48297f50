// Date and time text converters: the five date and time types written into the four string
// types and the two memo types.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ConvDateTestSupport.h"
#include "core/CRFunctions.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataStringHeap.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMapConvDateText.h"

namespace kestro {
namespace {

using namespace datetest;
using C = TDateTextConverters;

// One source value of any of the five types.
struct TSource {
  // This tag decides which of the fields below is live. Address and FamilyOf both switch on it, so
  // it must agree with the field that was filled.
  Word type;
  int32_t date = 0;  // dtDate day number or dtTime milliseconds
  double dateTime = 0;
  TSQLTimeStampOffset stamp{};
  int32_t scale = 0;

  // The pointer leads into this object, so the source must outlive the converter call. The default
  // case serves both timestamp types from one record, which relies on the plain TSQLTimeStamp
  // lying at the start of TSQLTimeStampOffset.
  const void* Address() const {
    switch (type) {
      case dtDate:
      case dtTime:
        return &date;
      case dtDateTime:
        return &dateTime;
      default:
        return &stamp;
    }
  }
};

// The helpers fill TSource by position, so its field order matters: a date-time value needs a 0 in
// the date slot ahead of it.
TSource DateSource(int32_t day) { return TSource{dtDate, day}; }
TSource TimeSource(int32_t ms) { return TSource{dtTime, ms}; }
TSource DateTimeSource(double value) { return TSource{dtDateTime, 0, value}; }
TSource StampSource(const TSQLTimeStamp& t, int32_t scale = 0) {
  return TSource{dtSQLTimeStamp, 0, 0, Zoned(t, 0, 0), scale};
}
TSource ZonedSource(const TSQLTimeStampOffset& t, int32_t scale = 0) {
  return TSource{dtSQLTimeStampOffset, 0, 0, t, scale};
}

// The six converters of a source type, in the order dtString, dtWideString, dtExtString,
// dtExtWideString, dtMemo, dtWideMemo.
struct TFamily {
  // The index is the `dest` argument of Convert, whose switch prepares the matching kind of
  // buffer. The two orders must change together, or a converter would write through a pointer of
  // the wrong kind.
  TConvertProcedure procs[6];
};

// The tables are static, so the returned reference stays valid after the call. The default case
// stands for dtSQLTimeStampOffset.
const TFamily& FamilyOf(Word type) {
  static const TFamily date{{C::DateToString, C::DateToWideString, C::DateToExtString, C::DateToExtWideString,
                             C::DateToMemo, C::DateToWideMemo}};
  static const TFamily time{{C::TimeToString, C::TimeToWideString, C::TimeToExtString, C::TimeToExtWideString,
                             C::TimeToMemo, C::TimeToWideMemo}};
  static const TFamily dateTime{{C::DateTimeToString, C::DateTimeToWideString, C::DateTimeToExtString,
                                 C::DateTimeToExtWideString, C::DateTimeToMemo, C::DateTimeToWideMemo}};
  static const TFamily stamp{{C::SQLTimeStampToString, C::SQLTimeStampToWideString, C::SQLTimeStampToExtString,
                              C::SQLTimeStampToExtWideString, C::SQLTimeStampToMemo, C::SQLTimeStampToWideMemo}};
  static const TFamily zoned{{C::SQLTimeStampOffsetToString, C::SQLTimeStampOffsetToWideString,
                              C::SQLTimeStampOffsetToExtString, C::SQLTimeStampOffsetToExtWideString,
                              C::SQLTimeStampOffsetToMemo, C::SQLTimeStampOffsetToWideMemo}};
  switch (type) {
    case dtDate:
      return date;
    case dtTime:
      return time;
    case dtDateTime:
      return dateTime;
    case dtSQLTimeStamp:
      return stamp;
    default:
      return zoned;
  }
}

struct TResult {
  TConvertStatus status;
  std::string text;  // the destination's content afterwards, UTF-8
  int32_t destLen;
};

// Runs the converter of `source` into destination kind `dest` (0..5) with a fresh destination
// holding "old" (a memo: an empty blob).
TResult Convert(const TSource& source, int dest, const char* format, int32_t destLen, bool ignore = false) {
  // Dest starts as null because its kind depends on `dest`; the cases below fill it in before they
  // call the converter.
  TConvertInfo info = Info(source.Address(), nullptr, destLen, ignore, format);
  info.SourceScale = source.scale;
  TStringHeap heap;
  info.StringHeap = &heap;
  TResult result{};
  const TConvertProcedure proc = FamilyOf(source.type).procs[dest];
  switch (dest) {
    case 0: {
      // Room for at least the three letters of "old" plus a terminator, even when destLen is 0 or
      // negative. With destLen 5 the buffer has 6 elements, and the zero fill ends a text cut to 5
      // characters.
      std::vector<char> buffer(static_cast<size_t>(std::max(destLen, 3)) + 1, '\0');
      std::memcpy(buffer.data(), "old", 3);
      info.Dest = buffer.data();
      result.status = proc(info);
      result.text = buffer.data();
      break;
    }
    case 1: {
      std::vector<WideChar> buffer(static_cast<size_t>(std::max(destLen, 3)) + 1, 0);
      buffer[0] = 'o';
      buffer[1] = 'l';
      buffer[2] = 'd';
      info.Dest = buffer.data();
      result.status = proc(info);
      // Wide results are turned into UTF-8 so that one expected string serves narrow and wide
      // destinations alike.
      result.text = Utf8EncodeString(buffer.data());
      break;
    }
    case 2:
    case 3: {
      void* block = nullptr;
      // The extended string types receive the address of a block pointer, and the converter stores
      // a block there.
      info.Dest = &block;
      result.status = proc(info);
      // A pointer that is still null means nothing was written, reported as "old" to match the
      // fixed buffers. An empty text is different: the rows that expect "" pass here only if the
      // converter stores a block for it.
      if (block == nullptr) {
        result.text = "old";
      } else if (dest == 2) {
        result.text = static_cast<const char*>(block);
      } else {
        result.text = Utf8EncodeString(static_cast<const WideChar*>(block));
      }
      heap.DisposeBuf(block);
      break;
    }
    default: {
      // The constructor flag is set for dtWideMemo, and the same distinction picks AsString or
      // AsWideString below. Release has to follow the reading of the text.
      TBlob* blob = new TBlob(dest == 5);
      TSharedObject* slot = blob;
      info.Dest = &slot;
      result.status = proc(info);
      result.text = dest == 4 ? blob->AsString() : Utf8EncodeString(blob->AsWideString());
      blob->Release();
      break;
    }
  }
  // DestLen goes in as the room and comes back as the length written, so it is read after the
  // call.
  result.destLen = info.DestLen;
  return result;
}

TEST(ConvDateTextTest, TextsOfAllDestinations) {
  struct Row {
    TSource source;
    const char* format;
    int32_t destLen;
    const char* text;
    TConvertStatus status;
  };
  const int32_t day = 738916;  // 2024-01-31
  const TSQLTimeStamp afternoon = Stamp(2024, 1, 31, 13, 45, 0, 123456);
  // Times are milliseconds since midnight: 49500000 = 13 * 3600000 + 45 * 60000, which is 13:45.
  // Timestamp fractions are printed as millionths cut to the scale, so 123456 gives .123 at scale
  // 3, 5000 gives .005, and scale 9 still ends after six digits. With the empty format a date-time
  // less than a second past midnight shows its date alone, while a timestamp at midnight keeps
  // 00:00:00. Losing the AM/PM marker also switches the hour to the 24-hour clock, hence 13:45:00.
  const Row rows[] = {
      {DateSource(day), "", 20, "2024-01-31", csSuccess},
      {DateSource(day), "dd.mm.yyyy", 20, "31.01.2024", csSuccess},
      {DateSource(day), "dddd d mmmm", 30, "Wednesday 31 January", csSuccess},
      // an invalid day writes the empty text
      {DateSource(0), "", 20, "", csInvalidDateTimeValue},
      {TimeSource(49500000), "", 20, "13:45:00", csSuccess},
      {TimeSource(49500000), "h:nn am/pm", 20, "1:45 pm", csSuccess},
      {TimeSource(-1), "", 20, "", csInvalidDateTimeValue},
      {DateTimeSource(DateTimeValue(day, 49500000)), "", 30, "2024-01-31 13:45:00", csSuccess},
      {DateTimeSource(DateTimeValue(day, 0)), "", 30, "2024-01-31", csSuccess},
      {DateTimeSource(DateTimeValue(day, 500)), "", 30, "2024-01-31", csSuccess},
      {DateTimeSource(DateTimeValue(day, 500)), "hh:nn:ss.zzz", 30, "00:00:00.500", csSuccess},
      {DateTimeSource(-1.0), "", 30, "", csInvalidDateTimeValue},
      // the format is shortened to the room: the marker, or the milliseconds, go
      {TimeSource(49500000), "hh:nn:ss AM/PM", 8, "13:45:00", csSuccess},
      {TimeSource(49500123), "hh:nn:ss.zzz", 8, "13:45:00", csSuccess},
      {StampSource(afternoon, 3), "", 30, "2024-01-31 13:45:00.123", csSuccess},
      {StampSource(Stamp(2024, 1, 31, 13, 45, 0, 5000), 3), "", 30, "2024-01-31 13:45:00.005", csSuccess},
      {StampSource(afternoon, 9), "", 30, "2024-01-31 13:45:00.123456", csSuccess},
      {StampSource(Stamp(2024, 1, 31)), "yyyy-mm-dd", 30, "2024-01-31 00:00:00", csSuccess},
      {StampSource(Stamp(2024, 1, 31)), "yyyy-mm-dd hh:nn:ss", 30, "2024-01-31 00:00:00", csSuccess},
      {StampSource(Stamp(2024, 1, 31)), "", 30, "2024-01-31 00:00:00", csSuccess},
      // no timestamp check: every value is written
      {StampSource(Stamp(2024, 13, 40, 25)), "", 30, "2024-13-40 25:00:00", csSuccess},
      {ZonedSource(Zoned(Stamp(2024, 1, 31, 13, 45), 2, 0)), "", 30, "2024-01-31 13:45:00 +02:00", csSuccess},
      {ZonedSource(Zoned(Stamp(2024, 1, 31, 13, 45), -5, 30)), "", 30, "2024-01-31 13:45:00 -05:30", csSuccess},
      {ZonedSource(Zoned(Stamp(2024, 1, 31), 0, 0), 2), "", 30, "2024-01-31 00:00:00.00 +00:00", csSuccess},
  };
  for (const Row& row : rows) {
    for (int dest = 0; dest < 6; ++dest) {
      const TResult r = Convert(row.source, dest, row.format, row.destLen);
      const std::string what = std::string(row.text) + " into destination " + std::to_string(dest);
      EXPECT_EQ(r.status, row.status) << what;
      EXPECT_EQ(r.text, row.text) << what;
      // The length counts characters, not bytes, so the wide destinations report the same number.
      // strlen can supply it because the expected texts are plain ASCII.
      EXPECT_EQ(r.destLen, static_cast<int32_t>(std::strlen(row.text))) << what;
    }
  }
}

TEST(ConvDateTextTest, TooLongForTheDestination) {
  const TSource date = DateSource(738916);
  for (int dest = 0; dest < 6; ++dest) {
    // Kinds 4 and 5 are the memos. They report a cut text as csStringTruncated, the string types
    // as csValueOverflow.
    const bool memo = dest >= 4;
    TResult r = Convert(date, dest, "", 5);
    EXPECT_EQ(r.status, memo ? csStringTruncated : csValueOverflow) << dest;
    // Without ignore neither kind is written: the strings keep "old", and the memo stays the empty
    // blob it was created as.
    EXPECT_EQ(r.text, memo ? "" : "old") << dest;
    r = Convert(date, dest, "", 5, true);
    EXPECT_EQ(r.status, memo ? csStringTruncated : csValueOverflow) << dest;
    // With ignore the first 5 of the 10 characters of 2024-01-31 are stored, though the status
    // still reports the loss.
    EXPECT_EQ(r.text, "2024-") << dest;
    EXPECT_EQ(r.destLen, 5) << dest;
  }
  // A string destination with ignore off keeps its text; the invalid value's empty text is
  // still written, whatever the flag.
  EXPECT_EQ(Convert(DateSource(-5), 0, "", 5, false).text, "");
  // The ignore flag does not turn an invalid source into a success; the status is the same as
  // without it.
  EXPECT_EQ(Convert(DateSource(-5), 0, "", 5, true).status, csInvalidDateTimeValue);
}

TEST(ConvDateTextTest, MemoWithoutLimitKeepsTheWholeFormat) {
  // For a memo a DestLen of 0 or below means no limit, so the format is not shortened and the
  // milliseconds or the marker survive. At 8 the marker no longer fits.
  const TSource time = TimeSource(49500123);
  EXPECT_EQ(Convert(time, 4, "hh:nn:ss.zzz", 0).text, "13:45:00.123");
  EXPECT_EQ(Convert(time, 5, "h:nn:ss AM/PM", -1).text, "1:45:00 PM");
  // A limit cuts the format first.
  EXPECT_EQ(Convert(time, 4, "h:nn:ss AM/PM", 8).text, "13:45:00");
}

TEST(ConvDateTextTest, Offsets) {
  // The string types start at DestOffset; the memos write from DestOffset and take the text
  // from SourceOffset.
  const int32_t day = 738916;
  std::vector<char> buffer(16, '\0');
  std::memcpy(buffer.data(), "abc", 3);
  // The room of 13 includes the offset: 3 characters of prefix plus the 10 of the date.
  TConvertInfo info = Info(&day, buffer.data(), 13);
  info.DestOffset = 3;
  EXPECT_EQ(C::DateToString(info), csSuccess);
  EXPECT_STREQ(buffer.data(), "abc2024-01-31");
  // DestLen is the end position counted from the start of the buffer, 3 + 10, while SourceLen
  // counts the text alone.
  EXPECT_EQ(info.DestLen, 13);
  EXPECT_EQ(info.SourceLen, 10);

  TBlob* blob = new TBlob();
  blob->SetAsString("xy");
  TSharedObject* slot = blob;
  // A fresh record, so the DestOffset of the string case does not carry over.
  info = Info(&day, &slot, 0);
  info.DestOffset = 2;
  // Skipping 5 characters drops "2024-" and leaves "01-31". DestLen then becomes 2 + 5 = 7 and
  // SourceLen 10 - 5 = 5.
  info.SourceOffset = 5;
  EXPECT_EQ(C::DateToMemo(info), csSuccess);
  EXPECT_EQ(blob->AsString(), "xy01-31");
  EXPECT_EQ(info.DestLen, 7);
  EXPECT_EQ(info.SourceLen, 5);
  blob->Release();
}

TEST(ConvDateTextTest, TimeStampSettingsComeFromTheRecord) {
  TFormatSettings settings = DefaultFormatSettings();
  settings.ShortDateFormat = "dd/mm/yyyy";
  // The slash in the format stands for this separator, which is why the text has dots. The
  // expected 00:00 follows LongTimeFormat, so the seconds are gone as well.
  settings.DateSeparator = '.';
  settings.LongTimeFormat = "hh:nn";
  const TSQLTimeStamp stamp = Stamp(2024, 1, 31);
  std::vector<char> buffer(40, '\0');
  TConvertInfo info = Info(&stamp, buffer.data(), 39);
  info.FormatSettings = &settings;
  EXPECT_EQ(C::SQLTimeStampToString(info), csSuccess);
  EXPECT_STREQ(buffer.data(), "31.01.2024 00:00");
  // The offset type uses the process-wide settings.
  const TSQLTimeStampOffset zoned = Zoned(stamp, 1, 0);
  info = Info(&zoned, buffer.data(), 39);
  // The changed settings are handed over again, yet the expected text keeps the default patterns.
  info.FormatSettings = &settings;
  EXPECT_EQ(C::SQLTimeStampOffsetToString(info), csSuccess);
  EXPECT_STREQ(buffer.data(), "2024-01-31 00:00:00 +01:00");
}

TEST(ConvDateTextTest, Raises) {
  const int32_t day = 738916;
  std::vector<char> buffer(40, '\0');
  // An "a" that does not begin an am/pm marker is rejected by an exception, not by a status.
  TConvertInfo info = Info(&day, buffer.data(), 39, false, "yyyy a");
  try {
    C::DateToString(info);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Illegal character in format string");
  }
  // A dtDateTime holds day * 86400000 + milliseconds, so this is 13:45 on day 0, which has no
  // calendar date. The message shows day and milliseconds joined by a dot. Compare DateSource(0),
  // where the same day number comes back as csInvalidDateTimeValue.
  const double dayZero = 49500000.0;
  info = Info(&dayZero, buffer.data(), 39);
  try {
    C::DateTimeToString(info);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'0.49500000' is not a valid timestamp");
  }
}

}  // namespace
}  // namespace kestro
