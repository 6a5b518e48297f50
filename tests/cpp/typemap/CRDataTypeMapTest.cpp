// The conversion contract: statuses and messages, the record, the mapping-error text, the
// errors, the guarded decimal parse and the unit's start-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/Bcd.h"
#include "platform/FormatSettings.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

// The table is indexed by the status itself, so numbering and table order must stay in step: a
// status inserted in the middle would shift the later texts by one. The %s marks the place of the
// value, which DataMappingErrorText fills in.
TEST(ConvertStatusTest, MessagesFollowTheStatusOrder) {
  struct Row {
    TConvertStatus status;
    int ordinal;
    const char* message;
  };
  const Row rows[] = {
      {csSuccess, 0, ""},
      {csBinaryTruncated, 1, "Binary value is too long: %s"},
      {csStringTruncated, 2, "String value is too long: %s"},
      {csDataTruncated, 3, "Date or time value was truncated: %s"},
      {csFractionTruncated, 4, "Fractional part was truncated: %s"},
      {csInvalidBinaryValue, 5, "Invalid binary value: %s"},
      {csInvalidBlobValue, 6, "Invalid blob value: %s"},
      {csInvalidDataMapping, 7, "Value can't be converted: %s"},
      {csInvalidValueScale, 8, "%s has invalid scale"},
      {csValueOverflow, 9, "Value is too long: %s"},
      {csValueOutOfRange, 10, "Value is out of range: %s"},
      {csInvalidBooleanValue, 11, "%s is an invalid boolean value"},
      {csInvalidGUIDValue, 12, "%s is an invalid GUID value"},
      {csInvalidIntervalValue, 13, "%s is an invalid Interval value"},
      {csInvalidDateTimeValue, 14, "%s is an invalid date or time value"},
      {csInvalidSQLTimeStampValue, 15, "%s is an invalid SQLTimeStamp value"},
      {csInvalidIntegerValue, 16, "%s is an invalid integer value"},
      {csInvalidNumericValue, 17, "%s is an invalid numeric value"},
  };
  // A fatal check, since the loop below indexes the table by status: with fewer entries it would
  // read past the end. An added message needs a row here as well.
  ASSERT_EQ(ConvertStatusMessages.size(), std::size(rows));
  for (const Row& row : rows) {
    EXPECT_EQ(static_cast<int>(row.status), row.ordinal);
    EXPECT_STREQ(ConvertStatusMessages[row.status], row.message) << row.ordinal;
  }
}

TEST(ConvertInfoTest, TwelveFieldsInOrder) {
  // Designated initializers must name the fields in declaration order: this compiles
  // only while the record has these twelve fields in this order.
  int32_t source = 0;
  int32_t dest = 0;
  const TFormatSettings settings;
  const TConvertInfo info{.StringHeap = nullptr,
                          .Source = &source,
                          .SourceOffset = 1,
                          .SourceLen = 2,
                          .SourceScale = 3,
                          .Dest = &dest,
                          .DestOffset = 4,
                          .DestLen = 5,
                          .DestScale = 6,
                          .IgnoreConvertErrors = true,
                          .Format = "yyyy",
                          .FormatSettings = &settings};
  EXPECT_EQ(info.SourceLen + info.DestLen, 7);
  static_assert(std::is_same_v<decltype(TConvertInfo::SourceLen), int32_t>);
  static_assert(std::is_same_v<decltype(TConvertInfo::DestScale), int32_t>);
  // The record is passed by non-const reference, so that a converter can write back lengths such
  // as DestLen.
  static_assert(std::is_same_v<TConvertProcedure, TConvertStatus (*)(TConvertInfo&)>);
}

// A converter in the shape the families write them: a static member of a class.
struct TSampleConverters {
  // The range is checked before anything is written. Out of range, the status is the same with and
  // without IgnoreConvertErrors; the flag decides whether the destination stays as it was or gets
  // the nearest limit: 70000 becomes 32767, -70000 becomes -32768.
  static TConvertStatus Int32ToInt16(TConvertInfo& info) {
    int32_t value;
    // Source is an untyped pointer, so the value is copied bytewise, which needs no alignment.
    std::memcpy(&value, info.Source, sizeof value);
    if (value < INT16_MIN || value > INT16_MAX) {
      if (!info.IgnoreConvertErrors) return csValueOutOfRange;
      value = value < 0 ? INT16_MIN : INT16_MAX;
      const int16_t clamped = static_cast<int16_t>(value);
      std::memcpy(info.Dest, &clamped, sizeof clamped);
      return csValueOutOfRange;
    }
    const int16_t result = static_cast<int16_t>(value);
    std::memcpy(info.Dest, &result, sizeof result);
    return csSuccess;
  }
};

TEST(ConvertInfoTest, ConverterRunsThroughTheProcedureType) {
  // A non-static member would not convert to this plain function pointer.
  TConvertProcedure procedure = &TSampleConverters::Int32ToInt16;
  int32_t source = 70000;
  int16_t dest = 5;
  TConvertInfo info;
  info.Source = &source;
  info.Dest = &dest;
  // The flag has not been set yet, so the untouched 5 also shows that a new record starts with
  // IgnoreConvertErrors off.
  EXPECT_EQ(procedure(info), csValueOutOfRange);
  EXPECT_EQ(dest, 5);
  info.IgnoreConvertErrors = true;
  EXPECT_EQ(procedure(info), csValueOutOfRange);
  EXPECT_EQ(dest, INT16_MAX);
}

TEST(DataMappingErrorTest, TextNamesTheFieldAndTheValue) {
  EXPECT_EQ(DataMappingErrorText("PRICE", csValueOutOfRange, "300"), "Field: PRICE\r\nValue is out of range: 300");
  EXPECT_EQ(DataMappingErrorText("QTY", csInvalidValueScale, "1.234"), "Field: QTY\r\n1.234 has invalid scale");
  // Names and values are taken literally, never as format directives.
  EXPECT_EQ(DataMappingErrorText("PCT%d", csInvalidIntegerValue, "50%s"),
            "Field: PCT%d\r\n50%s is an invalid integer value");
  // FAIL returns from the test when nothing was thrown; an exception of another class is not
  // caught here and fails the test too.
  try {
    RaiseDataMappingError("PRICE", csValueOutOfRange, "300");
    FAIL() << "no error raised";
  } catch (const EDataMappingError& e) {
    EXPECT_EQ(e.Message(), "Field: PRICE\r\nValue is out of range: 300");
  }
}

TEST(DataMappingErrorTest, ErrorClasses) {
  EXPECT_EQ(EDataTypeMappingError().Message(), "Unexpected data type mapping error");
  EXPECT_EQ(EDataTypeMappingError("x").Message(), "x");
  EXPECT_TRUE(EDataTypeMappingError::StaticClass()->InheritsFrom(Exception::StaticClass()));
  const TClass* subclasses[] = {EInvalidDBTypeMapping::StaticClass(), EDataMappingError::StaticClass(),
                                EInvalidMapRuleExpression::StaticClass(), EUnsupportedDataTypeMapping::StaticClass(),
                                EInvalidFieldTypeMapping::StaticClass()};
  for (const TClass* cls : subclasses) {
    // Compares the direct parent, so a class slipped in between would be noticed, which a test of
    // mere ancestry would not show.
    EXPECT_EQ(cls->ClassParent(), EDataTypeMappingError::StaticClass()) << cls->Name();
  }
  EXPECT_EQ(EInvalidDBTypeMapping("Database type is not defined").Message(), "Database type is not defined");
}

TEST(TryTextToBcdTest, AcceptsTheDecimalSyntaxOnly) {
  struct Row {
    const char* text;
    bool ok;
    const char* value;  // BcdToStr of the result
  };
  // Empty and blank texts count as 0, not as errors; a caller for whom they mean something else
  // must look at the text first. An exponent is worked out: 1.5e2 reads as 150.
  const Row rows[] = {
      {"1.5", true, "1.5"},
      {" -12.25 ", true, "-12.25"},
      {"\t+7\n", true, "7"},
      {"1.5e2", true, "150"},
      {"", true, "0"},
      {"   ", true, "0"},
      {"abc", false, nullptr},
      {"1,5", false, nullptr},  // the process-wide decimal separator is "."
      {"1 5", false, nullptr},  // a blank thousand separator is refused
      {"1e1000", false, nullptr},
      // 65 significant digits: more than a decimal holds.
      {"12345678901234567890123456789012345678901234567890123456789012345", false, nullptr},
  };
  for (const Row& row : rows) {
    // 99 is the value of no row, so a refused text that still wrote to the record would show.
    TBcd bcd = IntegerToBcd(99);
    EXPECT_EQ(TryTextToBcd(row.text, bcd), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(BcdToStr(bcd), row.value) << row.text;
    } else {
      EXPECT_EQ(BcdToStr(bcd), "99") << row.text << ": the record must stay";
    }
  }
}

TEST(TryTextToBcdTest, RefusesTextsLongerThan255CharactersAfterTrimming) {
  TBcd bcd;
  // Blanks around the number do not count.
  EXPECT_TRUE(TryTextToBcd(AnsiString(300, ' ') + "1.5" + AnsiString(300, ' '), bcd));
  EXPECT_EQ(BcdToStr(bcd), "1.5");
  // 255 characters are read; 256 are refused, also when the tail would be blanks and a stray
  // character, or digits that a cut would silently lose.
  const AnsiString zeros255 = AnsiString(253, '0') + "15";
  // 253 zeros plus two digits sit exactly on the limit.
  ASSERT_EQ(zeros255.size(), 255u);
  EXPECT_TRUE(TryTextToBcd(zeros255, bcd));
  EXPECT_EQ(BcdToStr(bcd), "15");
  // One more zero makes 256 characters. The value would still be 15, so the refusal comes from the
  // length alone.
  EXPECT_FALSE(TryTextToBcd("0" + zeros255, bcd));
  // 3 + 252 + 1 = 256 characters: cut at 255, the stray x would vanish and 1.5 would be accepted.
  EXPECT_FALSE(TryTextToBcd("1.5" + AnsiString(252, ' ') + "x", bcd));
  EXPECT_FALSE(TryTextToBcd(AnsiString(300, '1'), bcd));
}

TEST(UnitStartupTest, InternalFormatSettingsCopiedAtLoad) {
  const TFormatSettings& s = InternalFormatSettings();
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  // The AM and PM texts come from the process settings, so they are compared with these and not
  // with literals.
  EXPECT_EQ(s.TimeAMString, DefaultFormatSettings().TimeAMString);
  EXPECT_EQ(s.TimePMString, DefaultFormatSettings().TimePMString);
  // Without this check two empty texts would pass the comparison above.
  EXPECT_FALSE(s.TimeAMString.empty());
  // Everything else stays empty: the thousand separator included.
  EXPECT_EQ(s.ThousandSeparator, '\0');
  EXPECT_EQ(s.ListSeparator, '\0');
  EXPECT_EQ(s.CurrencyString, "");
  EXPECT_EQ(s.LongDateFormat, "");
  EXPECT_EQ(s.ShortTimeFormat, "");
  // The first month and the last weekday stand for the whole name tables.
  EXPECT_EQ(s.ShortMonthNames[0], "");
  EXPECT_EQ(s.LongDayNames[6], "");
  EXPECT_EQ(s.TwoDigitYearCenturyWindow, 0);
}

TEST(UnitStartupTest, LaterProcessChangesDoNotReachInternalSettings) {
  // A reference to the process-wide settings: changing a copy would prove nothing.
  TFormatSettings& process = DefaultFormatSettings();
  const TFormatSettings saved = process;
  process.DecimalSeparator = ',';
  process.ShortDateFormat = "dd.mm.yyyy";
  EXPECT_EQ(InternalFormatSettings().DecimalSeparator, '.');
  EXPECT_EQ(InternalFormatSettings().ShortDateFormat, "yyyy-mm-dd");
  // Other tests in this process read these settings, the decimal parse among them, so the change
  // has to be undone. The checks above are non-fatal EXPECTs; a failing ASSERT would return before
  // this line.
  process = saved;
}

TEST(UnitStartupTest, RegistryExistsAfterLoad) {
  // The call itself is the check; what the registry holds is not looked at.
  EXPECT_NO_THROW(DBTypeInfos());
}

}  // namespace
}  // namespace kestro
