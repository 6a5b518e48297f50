// Converter helpers for numbers: dtBCD text, fitting decimals, narrowing, truncation, number
// texts and their checks, the text parsers and the copy converters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ConvTestSupport.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro {
namespace {

using namespace convtest;
using H = TDataConverterHelpers;

TEST(ConvHelpersNumberTest, Constants) {
  // Entry s is 10^(4 - s), the step in units of 1/10000 that leaves s decimals: 100 for two
  // places.
  EXPECT_EQ(H::BcdScaleFactors[0], 10000);
  EXPECT_EQ(H::BcdScaleFactors[1], 1000);
  EXPECT_EQ(H::BcdScaleFactors[2], 100);
  EXPECT_EQ(H::BcdScaleFactors[3], 10);
  EXPECT_EQ(H::CurrencyLimit, 922337203685477);
  // CurrencyLimit is the largest whole part whose value times 10000 still fits into int64_t.
  EXPECT_EQ(H::CurrencyLimit, INT64_MAX / 10000);
  const TBcd zero = H::ZeroFMTBCD;
  EXPECT_EQ(zero.Precision(), 8);
  EXPECT_EQ(zero.Places(), 2);
  EXPECT_FALSE(zero.IsNegative());
  for (size_t i = 0; i < TBcd::DigitBytes; ++i) EXPECT_EQ(zero.Digits()[i], 0);
  EXPECT_EQ(H::ZeroGuidString, "{00000000-0000-0000-0000-000000000000}");
}

TEST(ConvHelpersNumberTest, BCDToText) {
  // The integers are dtBCD values in units of 1/10000, so 15000 is 1.5. Trailing zeros go, and the
  // separator goes with them when no decimals are left. -5000 must keep its sign although its
  // whole part is 0, and INT64_MIN has no positive counterpart in int64_t.
  const struct {
    int64_t value;
    const char* text;
  } rows[] = {
      {0, "0"},
      {1, "0.0001"},
      {-1, "-0.0001"},
      {12345, "1.2345"},
      {15000, "1.5"},
      {-5000, "-0.5"},
      {20000, "2"},
      {-20000, "-2"},
      {10010, "1.001"},
      {INT64_MIN, "-922337203685477.5808"},
      {INT64_MAX, "922337203685477.5807"},
  };
  for (const auto& row : rows) EXPECT_EQ(H::BCDToText(row.value), row.text) << row.value;
}

TEST(ConvHelpersNumberTest, BCDToTextUsesTheProcessSeparator) {
  // The reference leads to settings shared by the whole process, so the old separator has to be
  // restored or later tests would see the comma.
  TFormatSettings& settings = DefaultFormatSettings();
  const char saved = settings.DecimalSeparator;
  settings.DecimalSeparator = ',';
  // EXPECT, not ASSERT: a failing ASSERT would return before the separator is restored.
  EXPECT_EQ(H::BCDToText(-15000), "-1,5");
  settings.DecimalSeparator = saved;
}

TEST(ConvHelpersNumberTest, FMTBCDToBCDValueTable) {
  for (const BcdValueRow& row : kBcdValueRows) {
    // 4242 is a marker: finding it afterwards proves that the helper stored nothing.
    int64_t value = 4242;
    const TConvertStatus status = H::FMTBCDToBCDValue(Dec(row.value), value, row.precision, row.scale, row.ignore);
    const auto where = ::testing::Message() << row.value << " p" << row.precision << " s" << row.scale
                                            << (row.ignore ? " ignore" : "");
    EXPECT_EQ(status, row.status) << where;
    EXPECT_EQ(value, row.stored ? row.storedValue : 4242) << where;
  }
}

TEST(ConvHelpersNumberTest, NormalizeFMTBCDTable) {
  // The marker must differ from the decimals the rows expect, so that an unwanted store shows in
  // the bytes.
  const TBcd marker = Dec("-7.77");
  for (const NormalizeRow& row : kNormalizeRows) {
    TBcd dest = marker;
    const TConvertStatus status = H::NormalizeFMTBCD(dest, row.precision, row.scale, row.ignore, Dec(row.value));
    const auto where = ::testing::Message() << row.value << " p" << row.precision << " s" << row.scale
                                            << (row.ignore ? " ignore" : "");
    EXPECT_EQ(status, row.status) << where;
    if (row.storedText == nullptr) {
      EXPECT_EQ(dest.Bytes, marker.Bytes) << where;
    } else {
      EXPECT_EQ(BcdToStr(dest), row.storedText) << where;
      // Precision and places are compared besides the text, because they are part of the stored
      // record and the text does not settle how it was shaped.
      EXPECT_EQ(dest.Precision(), row.storedPrecision) << where;
      EXPECT_EQ(dest.Places(), row.storedPlaces) << where;
    }
  }
}

TEST(ConvHelpersNumberTest, NormalizeFMTBCDClampOfAPrecisionZeroIsTheZeroDecimal) {
  // With a precision of 0 there is no digit to clamp to. Where precision 5 would give 99999, the
  // result here is the zero decimal.
  TBcd dest;
  EXPECT_EQ(H::NormalizeFMTBCD(dest, 0, 2, true, Dec("-12.5")), csValueOutOfRange);
  EXPECT_EQ(dest.Bytes, H::ZeroFMTBCD.Bytes);
}

TEST(ConvHelpersNumberTest, Narrowing) {
  int8_t i8 = 5;
  // The pattern of all the narrowing helpers tested here: an out-of-range value gives the same
  // status either way, but it leaves the destination alone without ignore and stores the nearest
  // bound with it.
  EXPECT_EQ(H::NarrowInt32ToInt8(300, i8, false), csValueOutOfRange);
  EXPECT_EQ(i8, 5);
  EXPECT_EQ(H::NarrowInt32ToInt8(300, i8, true), csValueOutOfRange);
  EXPECT_EQ(i8, 127);
  EXPECT_EQ(H::NarrowInt32ToInt8(-300, i8, true), csValueOutOfRange);
  EXPECT_EQ(i8, -128);
  EXPECT_EQ(H::NarrowInt32ToInt8(-128, i8, false), csSuccess);
  EXPECT_EQ(i8, -128);
  uint32_t u32 = 9;
  // A plain cast would turn -1 into 4294967295; the clamp gives the nearest bound, 0.
  EXPECT_EQ(H::NarrowInt32ToUInt32(-1, u32, true), csValueOutOfRange);
  EXPECT_EQ(u32, 0u);
  uint64_t u64 = 9;
  EXPECT_EQ(H::NarrowInt64ToUInt64(INT64_MIN, u64, true), csValueOutOfRange);
  EXPECT_EQ(u64, 0u);
  int64_t i64 = 0;
  EXPECT_EQ(H::NarrowUInt64ToInt64(UINT64_MAX, i64, true), csValueOutOfRange);
  EXPECT_EQ(i64, INT64_MAX);
  int16_t i16 = 0;
  // The source is unsigned, so only the upper bound matters: 40000 becomes 32767, where a cast
  // would wrap to a negative number.
  EXPECT_EQ(H::NarrowUInt64ToInt16(40000, i16, true), csValueOutOfRange);
  EXPECT_EQ(i16, 32767);
  uint16_t u16 = 0;
  EXPECT_EQ(H::NarrowInt64ToUInt16(65535, u16, false), csSuccess);
  EXPECT_EQ(u16, 65535);
}

TEST(ConvHelpersNumberTest, FloatTruncation) {
  int64_t i = 7;
  // These helpers have no ignore flag and store in both failing cases: the part before the point,
  // cut toward zero, when a fraction is lost, and 0 when the value is out of range or NaN.
  EXPECT_EQ(H::TruncDoubleToInt64(-2.75, i), csFractionTruncated);
  EXPECT_EQ(i, -2);
  // INT64_MAX has no exact double; the nearest one is 2^63, already out of range. A range test
  // that compared against INT64_MAX converted to double with <= would let it through.
  EXPECT_EQ(H::TruncDoubleToInt64(9223372036854775808.0, i), csValueOutOfRange);  // 2^63
  EXPECT_EQ(i, 0);
  i = 7;
  EXPECT_EQ(H::TruncDoubleToInt64(std::nan(""), i), csValueOutOfRange);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(H::TruncExtendedToInt64(9223372036854775807.0L, i), csSuccess);
  EXPECT_EQ(i, INT64_MAX);
  EXPECT_EQ(H::TruncSingleToInt64(1.5f, i), csFractionTruncated);
  EXPECT_EQ(i, 1);
  uint64_t u = 7;
  EXPECT_EQ(H::TruncDoubleToUInt64(1.8446744073709552e19, u), csValueOutOfRange);  // 2^64
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(H::TruncExtendedToUInt64(18446744073709551615.0L, u), csSuccess);
  EXPECT_EQ(u, UINT64_MAX);
  // 2^63 is valid for the unsigned target, so the conversion must not pass through int64_t.
  EXPECT_EQ(H::TruncDoubleToUInt64(9223372036854775808.0, u), csSuccess);
  EXPECT_EQ(u, uint64_t{1} << 63);
  // -0.5 is refused by its sign even though cutting its fraction would give 0. The dtBCD helper
  // treats the like case differently, as DecimalsToInt64 shows.
  EXPECT_EQ(H::TruncSingleToUInt64(-0.5f, u), csValueOutOfRange);
  EXPECT_EQ(u, 0u);
}

TEST(ConvHelpersNumberTest, DecimalsToInt64) {
  int64_t i = 0;
  // -15000 stands for -1.5 and is cut toward zero, to -1 and not -2.
  EXPECT_EQ(H::BCDValueToInt64(-15000, i), csFractionTruncated);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(H::BCDValueToInt64(30000, i), csSuccess);
  EXPECT_EQ(i, 3);
  uint64_t u = 5;
  EXPECT_EQ(H::BCDValueToUInt64(-10000, u), csValueOutOfRange);
  EXPECT_EQ(u, 0u);
  // -1 stands for -0.0001. Its whole part is 0, so only the fraction counts as lost, while -1.0000
  // above is out of range.
  EXPECT_EQ(H::BCDValueToUInt64(-1, u), csFractionTruncated);  // whole part -0
  EXPECT_EQ(u, 0u);

  EXPECT_EQ(H::FMTBCDValueToInt64(Dec("-123.9"), i), csFractionTruncated);
  EXPECT_EQ(i, -123);
  EXPECT_EQ(H::FMTBCDValueToUInt64(Dec("18446744073709551615"), u), csSuccess);
  EXPECT_EQ(u, UINT64_MAX);
  // The decimal is 2^63, one above INT64_MAX. The dtFMTBCD helpers throw EConvertError where the
  // float and dtBCD helpers return a status, so their callers need a handler; the message is
  // checked because it names the value.
  try {
    H::FMTBCDValueToInt64(Dec("9223372036854775808"), i);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "\"9223372036854775808\" is an invalid integer");
  }
  EXPECT_THROW(H::FMTBCDValueToUInt64(Dec("-0.5"), u), EConvertError);
}

TEST(ConvHelpersNumberTest, ExtendedToBCDValue) {
  struct Row {
    Extended x;
    int32_t precision, scale;
    bool ignore, tolerant;
    TConvertStatus status;
    int64_t stored;  // 4242: unchanged
  };
  // The value is scaled by 10000 and then cut: -1.23456 gives -12345.6 and is stored as -12345.
  // The tolerant form accepts 12345.08 as 12345 but not 12345.1. Clamping 1e15 stores the
  // whole-number limit times 10000, without the .5807 that int64_t could still hold. NaN with
  // errors ignored stores 0.
  const Row rows[] = {
      {1.5L, 0, 0, false, false, csSuccess, 15000},
      {-1.23456L, 0, 0, false, false, csFractionTruncated, 4242},
      {-1.23456L, 0, 0, true, false, csFractionTruncated, -12345},
      {1.234508L, 0, 0, false, true, csSuccess, 12345},  // 0.08 of the last unit: tolerated
      {1.23451L, 0, 0, false, true, csFractionTruncated, 4242},  // 0.1 of it: not
      {1.234508L, 0, 0, false, false, csFractionTruncated, 4242},
      {1e15L, 0, 0, false, false, csValueOutOfRange, 4242},
      {-1e15L, 0, 0, true, false, csValueOutOfRange, -CurrencyScale * 922337203685477},
      {1.25L, 0, 1, false, false, csInvalidValueScale, 4242},
      {1.25L, 0, 1, true, false, csInvalidValueScale, 12000},
      {std::numeric_limits<Extended>::quiet_NaN(), 0, 0, true, false, csInvalidNumericValue, 0},
  };
  for (const Row& row : rows) {
    int64_t v = 4242;
    EXPECT_EQ(H::ExtendedToBCDValue(v, row.precision, row.scale, row.ignore, row.x, row.tolerant), row.status)
        << static_cast<double>(row.x);
    EXPECT_EQ(v, row.stored) << static_cast<double>(row.x);
  }
}

TEST(ConvHelpersNumberTest, CheckBCDScale) {
  int64_t d = 1;
  // Scale 2 uses the step 100: -12345 leaves a rest of -45, which makes it a scale error, and the
  // cut value is -12300.
  EXPECT_EQ(H::CheckBCDScale(int64_t{-12345}, d, 0, 2, false), csInvalidValueScale);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(H::CheckBCDScale(int64_t{-12345}, d, 0, 2, true), csInvalidValueScale);
  EXPECT_EQ(d, -12300);
  EXPECT_EQ(H::CheckBCDScale(int64_t{-12345}, d, 0, 4, false), csSuccess);  // scale 4: no check
  EXPECT_EQ(d, -12345);
  EXPECT_EQ(H::CheckBCDScale(int64_t{12345}, d, 0, 0, false), csSuccess);  // neither bound set
  // Scale 0 is checked only when a precision is given. The step is then 10000, so 1.2345 is cut to
  // 1.
  EXPECT_EQ(H::CheckBCDScale(int64_t{12345}, d, 1, 0, true), csInvalidValueScale);
  EXPECT_EQ(d, 10000);
  uint64_t u = 0;
  // The unsigned form reads the bits as unsigned: 2^64 - 1 is no multiple of 10.
  EXPECT_EQ(H::CheckBCDScale(UINT64_MAX, u, 0, 3, true), csInvalidValueScale);
  EXPECT_EQ(u, UINT64_MAX / 10 * 10);
}

TEST(ConvHelpersNumberTest, NumberTexts) {
  AnsiString text;
  // int8_t is a character type in C++, so this pins down that the value is written as a number.
  H::IntegerToText(text, int8_t{-128});
  EXPECT_EQ(text, "-128");
  H::IntegerToText(text, UINT64_MAX);
  EXPECT_EQ(text, "18446744073709551615");
  // The status judges the text against the limit, but the text comes back whole; cutting it is
  // left to the caller.
  EXPECT_EQ(H::DoubleToText(123.45, text, 4), csFractionTruncated);
  EXPECT_EQ(text, "123.45");
  EXPECT_EQ(H::SingleToText(0.5f, text, 3), csSuccess);
  EXPECT_EQ(text, "0.5");
  EXPECT_EQ(H::ExtendedToText(1e20L, text, 3), csValueOverflow);
  EXPECT_EQ(text, "1E20");
  EXPECT_EQ(H::BCDValueToText(-15000, text, 3), csFractionTruncated);
  EXPECT_EQ(text, "-1.5");
  // The trailing zero of 12.50 is dropped first. "12.5" still has three digits against a precision
  // of 2, and only the decimal is lost.
  EXPECT_EQ(H::FMTBCDToText(Dec("12.50"), text, 2, 0), csFractionTruncated);
  EXPECT_EQ(text, "12.5");
  // Booleans are 16-bit integers here, with -1 for true.
  H::BooleanToText(text, int16_t{-1});
  EXPECT_EQ(text, "True");
  H::BooleanToText(text, int16_t{0});
  EXPECT_EQ(text, "False");
}

TEST(ConvHelpersNumberTest, TextChecks) {
  // What counts is whether the digits before the separator fit: "123.45" at 3 loses only decimals,
  // at 2 a whole digit. A length of -1 is an overflow and not "no limit", unlike in the blob
  // helpers.
  struct LengthRow {
    const char* text;
    int32_t length;
    TConvertStatus status;
  };
  const LengthRow lengthRows[] = {
      {"123.45", 4, csFractionTruncated}, {"12345", 4, csValueOverflow}, {"123.45", 6, csSuccess},
      {"123.45", 3, csFractionTruncated}, {"123.45", 2, csValueOverflow}, {"-12", 2, csValueOverflow},
      {"", 0, csSuccess},                  {"1", -1, csValueOverflow},
  };
  for (const LengthRow& row : lengthRows)
    EXPECT_EQ(H::CheckNumberTextLength(row.text, row.length), row.status) << row.text << " " << row.length;

  // The whole part may take precision - scale digits. "123.45" with 4 and 1 has room for 3, so
  // only decimals are lost; with 4 and 2 there is room for 2, which is an overflow. A leading 0
  // takes no digit, so "0.123" fits 3 and 3, while "1.25" with 2 and 2 has no room for its 1.
  struct PrecisionRow {
    const char* text;
    int32_t precision, scale;
    TConvertStatus status;
  };
  const PrecisionRow precisionRows[] = {
      {"123.45", 5, 2, csSuccess},           // the point is not a digit
      {"-0.5", 1, 1, csSuccess},             // "-0" takes no digit
      {"123.45", 4, 1, csFractionTruncated}, {"123.45", 4, 2, csValueOverflow},
      {"12345", 4, 0, csValueOverflow},      {"0.123", 3, 3, csSuccess},
      {"1.25", 2, 2, csValueOverflow},       {"-12.5", 3, 1, csSuccess},
  };
  for (const PrecisionRow& row : precisionRows)
    EXPECT_EQ(H::CheckNumberTextPrecision(row.text, row.precision, row.scale), row.status)
        << row.text << " " << row.precision << " " << row.scale;

  // Zeros are added up to the scale and the length is judged afterwards: "1.500" has 5 characters
  // against 4, yet the padded text is kept. Decimals beyond the scale are not removed.
  AnsiString text = "12";
  EXPECT_EQ(H::PadNumberTextScale(text, 2, 5), csSuccess);
  EXPECT_EQ(text, "12.00");
  text = "1.5";
  EXPECT_EQ(H::PadNumberTextScale(text, 3, 4), csFractionTruncated);
  EXPECT_EQ(text, "1.500");
  text = "1.2345";
  EXPECT_EQ(H::PadNumberTextScale(text, 2, 10), csSuccess);
  EXPECT_EQ(text, "1.2345");

  // Only the first point or comma is replaced, so the second one stays in place.
  text = "1,5.2";
  H::SetDecimalSeparator(text, '#');
  EXPECT_EQ(text, "1#5.2");
  text = "12";
  H::SetDecimalSeparator(text);
  EXPECT_EQ(text, "12");
}

TEST(ConvHelpersNumberTest, IntegerParsers) {
  int8_t i8 = 9;
  // The spaces around the number are skipped, and 300 is clamped to 127 as in the narrowing
  // helpers.
  EXPECT_EQ(H::TextToInt8(" 300 ", i8, true), csValueOutOfRange);
  EXPECT_EQ(i8, 127);
  i8 = 9;
  EXPECT_EQ(H::TextToInt8("1.5", i8, false), csFractionTruncated);
  EXPECT_EQ(i8, 9);
  EXPECT_EQ(H::TextToInt8("1.5", i8, true), csFractionTruncated);
  EXPECT_EQ(i8, 1);
  // Text that is no number at all has no nearest bound, so 0 is stored when errors are ignored.
  EXPECT_EQ(H::TextToInt8("abc", i8, true), csInvalidIntegerValue);
  EXPECT_EQ(i8, 0);
  // A leading $ marks hexadecimal digits: 7F is 127, just within int8_t.
  EXPECT_EQ(H::TextToInt8("$7F", i8, false), csSuccess);
  EXPECT_EQ(i8, 127);
  // The greater of the parse and narrowing statuses.
  EXPECT_EQ(H::TextToInt8("-300.5", i8, true), csValueOutOfRange);
  EXPECT_EQ(i8, -128);
  uint32_t u32 = 3;
  EXPECT_EQ(H::TextToUInt32("-1", u32, false), csValueOutOfRange);
  EXPECT_EQ(u32, 3u);

  int64_t i64 = 5;
  // The form without the ignore flag stores 0 on failure, so a caller that wants to keep its old
  // value has to pass false.
  EXPECT_EQ(H::TextToInt64("1e30", i64), csValueOutOfRange);  // the form without ignore stores
  EXPECT_EQ(i64, 0);
  i64 = 5;
  EXPECT_EQ(H::TextToInt64("1e30", i64, false), csValueOutOfRange);
  EXPECT_EQ(i64, 5);
  EXPECT_EQ(H::TextToInt64(" -42\t", i64, false), csSuccess);
  EXPECT_EQ(i64, -42);
  EXPECT_EQ(H::TextToInt64(AnsiString(256, '1'), i64, true), csValueOutOfRange);  // too long a literal
  uint64_t u64 = 5;
  EXPECT_EQ(H::TextToUInt64("18446744073709551615", u64, false), csSuccess);
  EXPECT_EQ(u64, UINT64_MAX);
  // The text has both a sign and a fraction that the target cannot hold; the range error is the
  // one reported, and the bound 0 is stored.
  EXPECT_EQ(H::TextToUInt64("-2.5", u64, true), csValueOutOfRange);
  EXPECT_EQ(u64, 0u);
}

TEST(ConvHelpersNumberTest, FloatDecimalAndBooleanParsers) {
  float f = 1;
  EXPECT_EQ(H::TextToSingle("1e39", f, false), csValueOutOfRange);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(H::TextToSingle("-1e39", f, true), csValueOutOfRange);
  // The clamp is -3.4e38, slightly inside the float range, and not the lowest float.
  EXPECT_EQ(f, -3.4e38f);
  EXPECT_EQ(H::TextToSingle(" 2.5 ", f, false), csSuccess);
  EXPECT_EQ(f, 2.5f);
  double d = 1;
  // The comma is not accepted as a separator, and the old value stays.
  EXPECT_EQ(H::TextToDouble("1,5", d, false), csInvalidNumericValue);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(H::TextToDouble("x", d, true), csInvalidNumericValue);
  EXPECT_EQ(d, 0);
  Extended e = 0;
  EXPECT_EQ(H::TextToExtended("0.1", e, false), csSuccess);
  EXPECT_EQ(e, 0.1L);

  int64_t bcd = 7;
  // 12.345 becomes 123450 in units of 1/10000, and scale 2 cuts it to 123400.
  EXPECT_EQ(H::TextToBCD("12.345", bcd, 0, 2, true), csInvalidValueScale);
  EXPECT_EQ(bcd, 123400);
  EXPECT_EQ(H::TextToBCD("x", bcd, 0, 0, false), csInvalidNumericValue);
  // The value left by the call before must still be there, which shows that invalid text stores
  // nothing without ignore.
  EXPECT_EQ(bcd, 123400);
  EXPECT_EQ(H::TextToBCD("x", bcd, 0, 0, true), csInvalidNumericValue);
  EXPECT_EQ(bcd, 0);
  TBcd rec = Dec("5");
  // Three whole digits fit precision 5 with scale 2, so only the last decimal is cut, not rounded
  // up to 123.46.
  EXPECT_EQ(H::TextToFMTBCD(" 123.456 ", rec, 5, 2, true), csInvalidValueScale);
  EXPECT_EQ(BcdToStr(rec), "123.45");
  EXPECT_EQ(H::TextToFMTBCD("x", rec, 0, 0, true), csInvalidNumericValue);
  EXPECT_EQ(rec.Bytes, H::ZeroFMTBCD.Bytes);

  int16_t b = 5;
  EXPECT_EQ(H::TextToBoolean(" true ", b, false), csSuccess);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(H::TextToBoolean("0", b, false), csSuccess);
  EXPECT_EQ(b, 0);
  // 5 is neither the true value -1 nor the false value 0, so an unwanted store would show.
  b = 5;
  EXPECT_EQ(H::TextToBoolean("maybe", b, false), csInvalidBooleanValue);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(H::TextToBoolean("maybe", b, true), csInvalidBooleanValue);
  EXPECT_EQ(b, 0);
}

TEST(ConvHelpersNumberTest, CopyConverters) {
  // The four source bytes differ from each other and from the 9s, so the first 9 left in dest
  // shows how many bytes a copy wrote: one, two, then four.
  const uint8_t source[4] = {1, 2, 3, 4};
  uint8_t dest[4] = {9, 9, 9, 9};
  TConvertInfo info;
  info.Source = source;
  info.Dest = dest;
  EXPECT_EQ(H::CopyByte(info), csSuccess);
  EXPECT_EQ(dest[0], 1);
  EXPECT_EQ(dest[1], 9);
  EXPECT_EQ(H::CopyWord(info), csSuccess);
  EXPECT_EQ(dest[1], 2);
  EXPECT_EQ(dest[2], 9);
  EXPECT_EQ(H::CopyLongWord(info), csSuccess);
  EXPECT_EQ(dest[3], 4);
}

}  // namespace
}  // namespace kestro
