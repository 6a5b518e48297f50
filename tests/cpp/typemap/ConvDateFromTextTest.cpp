// Text to dates, times and timestamps: the converters from the four string types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "ConvDateTestSupport.h"
#include "core/CRFunctions.h"
#include "datavalues/MemDataStringHeap.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMapConvTextDate.h"

namespace kestro {
namespace {

using namespace datetest;
using C = TTextDateConverters;

// The converters of one destination, by source: dtString, dtExtString, dtWideString,
// dtExtWideString.
struct TDestFamily {
  // Indexed by the source kind 0..3 that TTextSource also uses, so the initializers below must
  // keep the order string, external string, wide, external wide. A swapped pair would still
  // compile, since the converters share one type.
  TConvertProcedure procs[4];
};

const TDestFamily kToDate{{C::StringToDate, C::ExtStringToDate, C::WideStringToDate, C::ExtWideStringToDate}};
const TDestFamily kToTime{{C::StringToTime, C::ExtStringToTime, C::WideStringToTime, C::ExtWideStringToTime}};
const TDestFamily kToDateTime{
    {C::StringToDateTime, C::ExtStringToDateTime, C::WideStringToDateTime, C::ExtWideStringToDateTime}};
const TDestFamily kToStamp{{C::StringToSQLTimeStamp, C::ExtStringToSQLTimeStamp, C::WideStringToSQLTimeStamp,
                            C::ExtWideStringToSQLTimeStamp}};
const TDestFamily kToZoned{{C::StringToSQLTimeStampOffset, C::ExtStringToSQLTimeStampOffset,
                            C::WideStringToSQLTimeStampOffset, C::ExtWideStringToSQLTimeStampOffset}};

// A text held in the form of source kind 0..3, and the record that reads it.
class TTextSource {
 public:
  // Both encodings are prepared for every kind; kinds 1 and 3 also need a heap block, which block_
  // then points to.
  TTextSource(int kind, const std::string& text) : kind_(kind), ansi_(text), wide_(Utf8DecodeString(text)) {
    if (kind_ == 1) block_ = heap_.AllocStr(ansi_.c_str());
    if (kind_ == 3) {
      // Size in bytes: two per unit, with one unit more for the terminator.
      block_ = heap_.NewBuf(static_cast<int32_t>((wide_.size() + 1) * 2));
      std::memcpy(block_, wide_.c_str(), (wide_.size() + 1) * 2);
    }
  }
  // Runs while heap_ still lives, as members are destroyed after the body. block_ is null for
  // kinds 0 and 2.
  ~TTextSource() { heap_.DisposeBuf(block_); }
  // A copy would hold the same block_ and dispose of it a second time.
  TTextSource(const TTextSource&) = delete;
  TTextSource& operator=(const TTextSource&) = delete;

  // The record points into this object, which therefore has to outlive the conversion.
  TConvertInfo Info(void* dest, bool ignore, const char* format) {
    TConvertInfo info = datetest::Info(nullptr, dest, 0, ignore, format);
    switch (kind_) {
      case 0:
        info.Source = ansi_.c_str();
        break;
      case 2:
        info.Source = wide_.c_str();
        break;
      default:
        // An external string is reached through a slot: Source is the address of the block
        // pointer, not the block.
        info.Source = &block_;
        break;
    }
    // In units of the source: bytes for the narrow kinds, UTF-16 units for the wide ones.
    info.SourceLen = static_cast<int32_t>(kind_ < 2 ? ansi_.size() : wide_.size());
    return info;
  }

 private:
  int kind_;
  std::string ansi_;
  WideString wide_;
  TStringHeap heap_;
  void* block_ = nullptr;
};

// Builds the source, runs the converter for the given kind and returns its status. -2 stands for
// the real length of the text, because 0 and -1 are lengths that EmptyTextsFailEverywhere passes
// on purpose.
template <typename T>
TConvertStatus Convert(const TDestFamily& family, int kind, const std::string& text, T& dest, bool ignore = false,
                       const char* format = "", int32_t sourceLen = -2) {
  TTextSource source(kind, text);
  TConvertInfo info = source.Info(&dest, ignore, format);
  if (sourceLen != -2) info.SourceLen = sourceLen;
  return family.procs[kind](info);
}

TEST(ConvDateFromTextTest, DatesTimesAndDateTimes) {
  const int32_t feb3 = 738919;  // date(2024, 2, 3).toordinal()
  // Day number of 1899-12-30 times the milliseconds of a day: date and time values count
  // milliseconds.
  const double zero = 693594.0 * 86400000;
  for (int kind = 0; kind < 4; ++kind) {
    // A marker that no expected result equals.
    int32_t value = -7;
    EXPECT_EQ(Convert(kToDate, kind, "2024-02-03", value), csSuccess) << kind;
    EXPECT_EQ(value, feb3);
    // A time of day: the date is stored, with csDataTruncated, also with ignore off.
    value = -7;
    EXPECT_EQ(Convert(kToDate, kind, " 2024-02-03 10:00:00 ", value), csDataTruncated) << kind;
    EXPECT_EQ(value, feb3);
    value = -7;
    EXPECT_EQ(Convert(kToDate, kind, "03.02.2024", value, false, "dd.mm.yyyy"), csSuccess) << kind;
    EXPECT_EQ(value, feb3);
    value = -7;
    EXPECT_EQ(Convert(kToDate, kind, "2024-02-30", value, false, "yyyy-mm-dd"), csInvalidDateTimeValue) << kind;
    EXPECT_EQ(value, -7);
    // 30 February again, now with errors ignored: the date falls back to 1899-12-30 and the status
    // stays.
    EXPECT_EQ(Convert(kToDate, kind, "2024-02-30", value, true, "yyyy-mm-dd"), csInvalidDateTimeValue) << kind;
    EXPECT_EQ(value, DateDelta);

    // The time of a date and time text, without a status.
    value = -7;
    EXPECT_EQ(Convert(kToTime, kind, "2024-02-03 13:45:00", value), csSuccess) << kind;
    // 13 x 3600000 + 45 x 60000 = 49500000 milliseconds since midnight.
    EXPECT_EQ(value, 49500000);
    EXPECT_EQ(Convert(kToTime, kind, "no time", value, true), csInvalidDateTimeValue) << kind;
    EXPECT_EQ(value, 0);

    double dateTime = -7;
    EXPECT_EQ(Convert(kToDateTime, kind, "2024-02-03 13:45:00.25", dateTime), csSuccess) << kind;
    // The fraction .25 adds 250 milliseconds.
    EXPECT_EQ(dateTime, DateTimeValue(feb3, 49500250));
    dateTime = -7;
    EXPECT_EQ(Convert(kToDateTime, kind, "nonsense", dateTime), csInvalidDateTimeValue) << kind;
    EXPECT_EQ(dateTime, -7);
    EXPECT_EQ(Convert(kToDateTime, kind, "nonsense", dateTime, true), csInvalidDateTimeValue) << kind;
    EXPECT_EQ(dateTime, zero);
  }
  // The text is the first SourceLen characters.
  int32_t value = -7;
  // Ten characters end right after the day, so the words behind it are not seen.
  EXPECT_EQ(Convert(kToDate, 2, "2024-02-03 and more", value, false, "", 10), csSuccess);
  EXPECT_EQ(value, feb3);
}

TEST(ConvDateFromTextTest, TimeStamps) {
  const char* rule = "dd.mm.yyyy hh:nn";
  for (int kind = 0; kind < 4; ++kind) {
    // The dtString source reads with the settings' date and time formats whatever the rule
    // says; the other sources with the rule's format.
    TSQLTimeStamp stamp = Stamp(1, 1, 1);
    const TConvertStatus isoStatus = Convert(kToStamp, kind, "2024-01-02 03:04:05.25", stamp, false, rule);
    if (kind == 0) {
      EXPECT_EQ(isoStatus, csSuccess);
      // With kind 0 the fraction .25 becomes 250000, as six digits; the other kinds, further down,
      // store 250.
      EXPECT_EQ(stamp, Stamp(2024, 1, 2, 3, 4, 5, 250000));
    } else {
      EXPECT_EQ(isoStatus, csInvalidDateTimeValue) << kind;
      EXPECT_EQ(stamp, Stamp(1, 1, 1)) << kind;
    }
    stamp = Stamp(1, 1, 1);
    // The reverse case: the rule's format fits the text, so kinds 1 to 3 read it, while kind 0
    // ignores the rule and refuses.
    const TConvertStatus ruleStatus = Convert(kToStamp, kind, "02.01.2024 03:04", stamp, false, rule);
    EXPECT_EQ(ruleStatus, kind == 0 ? csInvalidDateTimeValue : csSuccess) << kind;
    EXPECT_EQ(stamp, kind == 0 ? Stamp(1, 1, 1) : Stamp(2024, 1, 2, 3, 4)) << kind;
    // Without a rule format the other sources read the fraction as 3 digits.
    if (kind != 0) {
      EXPECT_EQ(Convert(kToStamp, kind, "2024-01-02 03:04:05.25", stamp), csSuccess);
      EXPECT_EQ(stamp, Stamp(2024, 1, 2, 3, 4, 5, 250));
    }
    EXPECT_EQ(Convert(kToStamp, kind, "nonsense", stamp, true, rule), csInvalidDateTimeValue) << kind;
    EXPECT_EQ(stamp, C::ResetSQLTimeStamp);

    // Zoned destinations always get zone 0.
    TSQLTimeStampOffset zoned = Zoned(Stamp(1, 1, 1), 5, 30);
    // The zone starts as 5:30, so zone 0 must have been written; after a refused text 5:30 is
    // still there.
    EXPECT_EQ(Convert(kToZoned, kind, "2024-01-02 03:04:05", zoned), csSuccess) << kind;
    EXPECT_EQ(zoned, Zoned(Stamp(2024, 1, 2, 3, 4, 5), 0, 0));
    // Here kind 0 follows the rule too, unlike with the plain timestamp above.
    EXPECT_EQ(Convert(kToZoned, kind, "02.01.2024 03:04", zoned, false, rule), csSuccess) << kind;
    EXPECT_EQ(zoned, Zoned(Stamp(2024, 1, 2, 3, 4), 0, 0));
    zoned = Zoned(Stamp(1, 1, 1), 5, 30);
    EXPECT_EQ(Convert(kToZoned, kind, "nonsense", zoned), csInvalidDateTimeValue) << kind;
    EXPECT_EQ(zoned, Zoned(Stamp(1, 1, 1), 5, 30));
    EXPECT_EQ(Convert(kToZoned, kind, "nonsense", zoned, true), csInvalidDateTimeValue) << kind;
    EXPECT_EQ(zoned, Zoned(C::ResetSQLTimeStamp, 0, 0));
  }
  // A fraction that is no number raises.
  TSQLTimeStamp stamp{};
  // Not a status: the exception passes through the converter, so its caller has to expect both.
  EXPECT_THROW(Convert(kToStamp, 0, "2024-01-02 03:04:05.2x", stamp), EConvertError);
}

TEST(ConvDateFromTextTest, EmptyTextsFailEverywhere) {
  for (int kind = 0; kind < 4; ++kind) {
    // The texts are valid, so the length alone makes them fail. A negative length counts as empty
    // and is not read as a size.
    for (int32_t sourceLen : {0, -1}) {
      const std::string what = std::to_string(kind) + " / " + std::to_string(sourceLen);
      int32_t value = -7;
      EXPECT_EQ(Convert(kToDate, kind, "2024-02-03", value, false, "", sourceLen), csInvalidDateTimeValue) << what;
      EXPECT_EQ(Convert(kToTime, kind, "13:45", value, false, "", sourceLen), csInvalidDateTimeValue) << what;
      EXPECT_EQ(value, -7);
      double dateTime = -7;
      EXPECT_EQ(Convert(kToDateTime, kind, "2024-02-03", dateTime, false, "", sourceLen), csInvalidDateTimeValue)
          << what;
      TSQLTimeStamp stamp = Stamp(1, 1, 1);
      EXPECT_EQ(Convert(kToStamp, kind, "2024-02-03", stamp, false, "", sourceLen), csInvalidDateTimeValue) << what;
      // Once more with a rule format: it must not let an empty text through.
      EXPECT_EQ(Convert(kToStamp, kind, "2024-02-03", stamp, false, "yyyy-mm-dd", sourceLen), csInvalidDateTimeValue)
          << what;
      EXPECT_EQ(stamp, Stamp(1, 1, 1));
      TSQLTimeStampOffset zoned{};
      EXPECT_EQ(Convert(kToZoned, kind, "2024-02-03", zoned, false, "", sourceLen), csInvalidDateTimeValue) << what;
    }
  }
}

}  // namespace
}  // namespace kestro
