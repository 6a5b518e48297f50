// The expected values of the tables below were computed with Python's decimal
// module: the compact record of Decimal(text), its '{:f}' text, float(Decimal),
// int(Decimal) (truncation) and int(Decimal.scaleb(4)) for currency; for doubles,
// Decimal(format(x, '.14e')).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "platform/Bcd.h"

namespace kestro {
namespace {

// The digit bytes of a record as pairs of decimal digits, up to its precision.
std::string DigitText(const TBcd& bcd) {
  // Whole bytes are printed, so an odd precision shows one padding digit more: -123.45 has
  // precision 5 and gives "123450". The bound of 32 keeps the loop inside the digit bytes when the
  // precision is above 64.
  std::string s;
  for (int i = 0; i < (bcd.Precision() + 1) / 2 && i < 32; ++i) {
    s += static_cast<char>('0' + (bcd.Digits()[i] >> 4));
    s += static_cast<char>('0' + (bcd.Digits()[i] & 0x0F));
  }
  return s;
}

// Looks at the storage behind the last digit. With precision 5, bytes 3 to 31 must be zero and so
// must the low half of byte 2. Comparing records byte by byte, as TextTable does, relies on this.
bool TailIsZero(const TBcd& bcd) {
  for (int i = (bcd.Precision() + 1) / 2; i < 32; ++i)
    if (bcd.Digits()[i] != 0) return false;
  return (bcd.Precision() % 2 == 0) || (bcd.Digits()[bcd.Precision() / 2] & 0x0F) == 0;
}

// A record laid out by hand: precision, sign-and-places byte, digits.
TBcd Held(uint8_t precision, uint8_t signPlaces, const char* digits) {
  // The precision is not checked against the number of digits, which lets the tests build records
  // that contradict themselves.
  TBcd bcd;
  bcd.SetPrecision(precision);
  bcd.SetSignSpecialPlaces(signPlaces);
  for (int i = 0; digits[i]; ++i) bcd.SetDigit(i, static_cast<uint8_t>(digits[i] - '0'));
  return bcd;
}

TEST(Bcd, RecordLayout) {
  const TBcd bcd = StrToBcd("-123.45");
  // 5 is the precision, 0x82 is the sign bit 0x80 plus 2 places, and the digits follow two to a
  // byte with a zero half at the end. The remaining elements are zero by initialization, so the
  // comparison covers the unused digits as well.
  const uint8_t expected[TBcd::Size] = {5, 0x82, 0x12, 0x34, 0x50};
  EXPECT_EQ(0, std::memcmp(bcd.Data(), expected, TBcd::Size));
  EXPECT_TRUE(bcd.IsNegative());
  EXPECT_EQ(bcd.Places(), 2);
  EXPECT_EQ(bcd.Digit(4), 5);

  uint8_t buffer[40];
  // The filler makes a write before or beyond the record visible in the neighbouring bytes. The
  // offset of 3 also stores the record at an odd position in the buffer.
  std::memset(buffer, 0xEE, sizeof buffer);
  bcd.ToBuffer(buffer + 3);
  EXPECT_EQ(buffer[2], 0xEE);
  EXPECT_EQ(buffer[3 + TBcd::Size], 0xEE);
  EXPECT_EQ(BcdToStr(TBcd::FromBuffer(buffer + 3)), "-123.45");

  TBcd edited = bcd;
  // Sign and places share one byte, and each setter must leave the other's bits alone: 0x82
  // becomes 0x84 and then 0x04.
  edited.SetPlaces(4);
  edited.SetNegative(false);
  EXPECT_EQ(edited.SignSpecialPlaces(), 0x04);
  // Digits are counted from 0, so index 3 is the 4 of 12345, the low half of byte 1. With four
  // places the digits 12395 then read 1.2395.
  edited.SetDigit(3, 9);
  EXPECT_EQ(edited.Digits()[1], 0x39);
  EXPECT_EQ(BcdToStr(edited), "1.2395");
}

struct TTextCase {
  const char* text;
  int precision;
  // The top bit is the minus sign and the low six bits hold the number of places, so 0x3F means 63
  // places and 0x82 means minus with two.
  uint8_t signPlaces;
  const char* digits;
  const char* str;
  double value;
  // When one of these flags is false, the integer conversion must raise and the value beside it is
  // just a filler. For currency the call returns false instead.
  bool int64Fits;
  int64_t int64;
  bool int32Fits;
  int32_t int32;
  bool currencyFits;
  // A count of ten-thousandths: 123.45 is held as 1234500.
  int64_t currency;
};

// Parsing normalizes. Leading zeros and trailing zeros of the fraction go, so "00123.4500" has 5
// digits and 2 places, but zeros before the point count, so "1200" has 4. An exponent moves the
// point first: "1.5e2" becomes the three digits 150. Zero in its various spellings, "-0" and the
// empty text included, has precision 0 and no sign. Conversions to whole numbers and currency cut
// toward zero: -1.9 gives -1 and -0.00019 gives -1 ten-thousandth.
const TTextCase kTextCases[] = {
  {"-123.45", 5, 0x82, "123450", "-123.45", -0x1.edccccccccccdp+6, true, INT64_C(-123), true, INT32_C(-123), true, INT64_C(-1234500)},
  {"123.45", 5, 0x02, "123450", "123.45", 0x1.edccccccccccdp+6, true, INT64_C(123), true, INT32_C(123), true, INT64_C(1234500)},
  {"0", 0, 0x00, "", "0", 0.0, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"", 0, 0x00, "", "0", 0.0, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"   ", 0, 0x00, "", "0", 0.0, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"-0", 0, 0x00, "", "0", 0.0, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"+0.000", 0, 0x00, "", "0", 0.0, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"0.5", 1, 0x01, "50", "0.5", 0x1.0000000000000p-1, true, INT64_C(0), true, INT32_C(0), true, INT64_C(5000)},
  {".5", 1, 0x01, "50", "0.5", 0x1.0000000000000p-1, true, INT64_C(0), true, INT32_C(0), true, INT64_C(5000)},
  {"5.", 1, 0x00, "50", "5", 0x1.4000000000000p+2, true, INT64_C(5), true, INT32_C(5), true, INT64_C(50000)},
  {"-.5", 1, 0x81, "50", "-0.5", -0x1.0000000000000p-1, true, INT64_C(0), true, INT32_C(0), true, INT64_C(-5000)},
  {"0.0005", 1, 0x04, "50", "0.0005", 0x1.0624dd2f1a9fcp-11, true, INT64_C(0), true, INT32_C(0), true, INT64_C(5)},
  {"00123.4500", 5, 0x02, "123450", "123.45", 0x1.edccccccccccdp+6, true, INT64_C(123), true, INT32_C(123), true, INT64_C(1234500)},
  {"1200", 4, 0x00, "1200", "1200", 0x1.2c00000000000p+10, true, INT64_C(1200), true, INT32_C(1200), true, INT64_C(12000000)},
  {"1.5e2", 3, 0x00, "1500", "150", 0x1.2c00000000000p+7, true, INT64_C(150), true, INT32_C(150), true, INT64_C(1500000)},
  {"1.5E-2", 2, 0x03, "15", "0.015", 0x1.eb851eb851eb8p-7, true, INT64_C(0), true, INT32_C(0), true, INT64_C(150)},
  {"-1e3", 4, 0x80, "1000", "-1000", -0x1.f400000000000p+9, true, INT64_C(-1000), true, INT32_C(-1000), true, INT64_C(-10000000)},
  {"100e-2", 1, 0x00, "10", "1", 0x1.0000000000000p+0, true, INT64_C(1), true, INT32_C(1), true, INT64_C(10000)},
  {"1e63", 64, 0x00, "1000000000000000000000000000000000000000000000000000000000000000", "1000000000000000000000000000000000000000000000000000000000000000", 0x1.3726987666191p+209, false, INT64_C(0), false, INT32_C(0), false, INT64_C(0)},
  {"1e-63", 1, 0x3F, "10", "0.000000000000000000000000000000000000000000000000000000000000001", 0x1.a53fc9631d10dp-210, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"9999999999999999999999999999999999999999999999999999999999999999", 64, 0x00, "9999999999999999999999999999999999999999999999999999999999999999", "9999999999999999999999999999999999999999999999999999999999999999", 0x1.84f03e93ff9f5p+212, false, INT64_C(0), false, INT32_C(0), false, INT64_C(0)},
  {"0.000000000000000000000000000000000000000000000000000000000000001", 1, 0x3F, "10", "0.000000000000000000000000000000000000000000000000000000000000001", 0x1.a53fc9631d10dp-210, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"1000000000000000000000000000000000000000000000000000000000000000", 64, 0x00, "1000000000000000000000000000000000000000000000000000000000000000", "1000000000000000000000000000000000000000000000000000000000000000", 0x1.3726987666191p+209, false, INT64_C(0), false, INT32_C(0), false, INT64_C(0)},
  {"12345678901234567890.123456789", 29, 0x09, "123456789012345678901234567890", "12345678901234567890.123456789", 0x1.56a95319d63e1p+63, false, INT64_C(0), false, INT32_C(0), false, INT64_C(0)},
  {"  42  ", 2, 0x00, "42", "42", 0x1.5000000000000p+5, true, INT64_C(42), true, INT32_C(42), true, INT64_C(420000)},
  {"\t7\n", 1, 0x00, "70", "7", 0x1.c000000000000p+2, true, INT64_C(7), true, INT32_C(7), true, INT64_C(70000)},
  {"+8", 1, 0x00, "80", "8", 0x1.0000000000000p+3, true, INT64_C(8), true, INT32_C(8), true, INT64_C(80000)},
  {"0e999", 0, 0x00, "", "0", 0.0, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"0e-999", 0, 0x00, "", "0", 0.0, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"1e+0", 1, 0x00, "10", "1", 0x1.0000000000000p+0, true, INT64_C(1), true, INT32_C(1), true, INT64_C(10000)},
  {"3.141592653589793238462643383279502884197169399375105820974944592", 64, 0x3F, "3141592653589793238462643383279502884197169399375105820974944592", "3.141592653589793238462643383279502884197169399375105820974944592", 0x1.921fb54442d18p+1, true, INT64_C(3), true, INT32_C(3), true, INT64_C(31415)},
  {"1e-5", 1, 0x05, "10", "0.00001", 0x1.4f8b588e368f1p-17, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"123456789012345678901234567890123456789012345678901234567890.1234", 64, 0x04, "1234567890123456789012345678901234567890123456789012345678901234", "123456789012345678901234567890123456789012345678901234567890.1234", 0x1.3aaf504e4bc1ep+196, false, INT64_C(0), false, INT32_C(0), false, INT64_C(0)},
  {"1.111111111111111111111111111111111111111111111111111111111111111", 64, 0x3F, "1111111111111111111111111111111111111111111111111111111111111111", "1.111111111111111111111111111111111111111111111111111111111111111", 0x1.1c71c71c71c72p+0, true, INT64_C(1), true, INT32_C(1), true, INT64_C(11111)},
  {"-9223372036854775808", 19, 0x80, "92233720368547758080", "-9223372036854775808", -0x1.0000000000000p+63, true, INT64_MIN, false, INT32_C(0), false, INT64_C(0)},
  {"9223372036854775807", 19, 0x00, "92233720368547758070", "9223372036854775807", 0x1.0000000000000p+63, true, INT64_C(9223372036854775807), false, INT32_C(0), false, INT64_C(0)},
  {"9223372036854775808", 19, 0x00, "92233720368547758080", "9223372036854775808", 0x1.0000000000000p+63, false, INT64_C(0), false, INT32_C(0), false, INT64_C(0)},
  {"18446744073709551616", 20, 0x00, "18446744073709551616", "18446744073709551616", 0x1.0000000000000p+64, false, INT64_C(0), false, INT32_C(0), false, INT64_C(0)},
  {"2147483647", 10, 0x00, "2147483647", "2147483647", 0x1.fffffffc00000p+30, true, INT64_C(2147483647), true, INT32_C(2147483647), true, INT64_C(21474836470000)},
  {"-2147483648", 10, 0x80, "2147483648", "-2147483648", -0x1.0000000000000p+31, true, INT64_C(-2147483648), true, INT32_MIN, true, INT64_C(-21474836480000)},
  {"2147483648", 10, 0x00, "2147483648", "2147483648", 0x1.0000000000000p+31, true, INT64_C(2147483648), false, INT32_C(0), true, INT64_C(21474836480000)},
  {"-2147483649", 10, 0x80, "2147483649", "-2147483649", -0x1.0000000200000p+31, true, INT64_C(-2147483649), false, INT32_C(0), true, INT64_C(-21474836490000)},
  {"-0.9", 1, 0x81, "90", "-0.9", -0x1.ccccccccccccdp-1, true, INT64_C(0), true, INT32_C(0), true, INT64_C(-9000)},
  {"-1.9", 2, 0x81, "19", "-1.9", -0x1.e666666666666p+0, true, INT64_C(-1), true, INT32_C(-1), true, INT64_C(-19000)},
  {"0.1", 1, 0x01, "10", "0.1", 0x1.999999999999ap-4, true, INT64_C(0), true, INT32_C(0), true, INT64_C(1000)},
  {"1E-6", 1, 0x06, "10", "0.000001", 0x1.0c6f7a0b5ed8dp-20, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"922337203685477.5807", 19, 0x04, "92233720368547758070", "922337203685477.5807", 0x1.a36e2eb1c432dp+49, true, INT64_C(922337203685477), false, INT32_C(0), true, INT64_C(9223372036854775807)},
  {"-922337203685477.5808", 19, 0x84, "92233720368547758080", "-922337203685477.5808", -0x1.a36e2eb1c432dp+49, true, INT64_C(-922337203685477), false, INT32_C(0), true, INT64_MIN},
  {"922337203685477.5808", 19, 0x04, "92233720368547758080", "922337203685477.5808", 0x1.a36e2eb1c432dp+49, true, INT64_C(922337203685477), false, INT32_C(0), false, INT64_C(0)},
  {"0.00009", 1, 0x05, "90", "0.00009", 0x1.797cc39ffd60fp-14, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"-0.00019", 2, 0x85, "19", "-0.00019", -0x1.8e757928e0c9ep-13, true, INT64_C(0), true, INT32_C(0), true, INT64_C(-1)},
  {"-1.23456789", 9, 0x88, "1234567890", "-1.23456789", -0x1.3c0ca4283de1bp+0, true, INT64_C(-1), true, INT32_C(-1), true, INT64_C(-12345)},
  {"7.000", 1, 0x00, "70", "7", 0x1.c000000000000p+2, true, INT64_C(7), true, INT32_C(7), true, INT64_C(70000)},
  {"0000", 0, 0x00, "", "0", 0.0, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
  {"-000.000e5", 0, 0x00, "", "0", 0.0, true, INT64_C(0), true, INT32_C(0), true, INT64_C(0)},
};

TEST(Bcd, TextTable) {
  for (const TTextCase& c : kTextCases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    TBcd bcd;
    // Asserted because the checks below would otherwise read a record that was not filled.
    ASSERT_TRUE(TryStrToBcd(c.text, bcd));
    EXPECT_EQ(bcd.Precision(), c.precision);
    EXPECT_EQ(bcd.SignSpecialPlaces(), c.signPlaces);
    EXPECT_EQ(DigitText(bcd), c.digits);
    EXPECT_TRUE(TailIsZero(bcd));
    EXPECT_EQ(BcdToStr(bcd), c.str);
    // Text and back must give the same bytes, not merely an equal value. This holds because parsed
    // records are already normalized.
    const TBcd again = StrToBcd(BcdToStr(bcd));
    EXPECT_EQ(again.Bytes, bcd.Bytes);
    EXPECT_EQ(BcdCompare(bcd, again), 0);
    // Compared exactly, so the conversion has to give the same nearest double as the reference
    // did; an error in the last bit fails.
    EXPECT_EQ(BcdToDouble(bcd), c.value);

    if (c.int64Fits)
      EXPECT_EQ(BcdToInt64(bcd), c.int64);
    else
      EXPECT_THROW(BcdToInt64(bcd), EBcdOverflowException);
    if (c.int32Fits)
      EXPECT_EQ(BcdToInteger(bcd), c.int32);
    else
      EXPECT_THROW(BcdToInteger(bcd), EBcdOverflowException);
    // 77 is a marker. If the value does not fit, BCDToCurr returns false and must leave the output
    // as it was.
    Currency currency = 77;
    EXPECT_EQ(BCDToCurr(bcd, currency), c.currencyFits);
    EXPECT_EQ(currency, c.currencyFits ? c.currency : 77);
  }
}

TEST(Bcd, RefusedTexts) {
  struct {
    const char* text;
    // Separates well-formed numbers that need more than 64 digits or 63 places from texts that are
    // no number. "1e64" would take 65 digits and counts as overflow, while an exponent of 1000 is
    // refused as malformed.
    bool overflow;
  } const cases[] = {
      {"abc", false}, {"1,5", false}, {"1 5", false}, {"1.2.3", false}, {"1e", false},
      {"1e+", false}, {"e5", false}, {".", false}, {"-", false}, {"+", false},
      {"1e1000", false}, {"1e-1000", false}, {"--1", false}, {"+-1", false}, {"0x10", false},
      {"$10", false}, {"1.5f", false}, {"Nan", false}, {"Inf", false}, {"1_000", false},
      {"- 1", false}, {"1e 5", false},
      {"1e64", true}, {"1e-64", true}, {"11.111111111111111111111111111111111111111111111111111111111111111", true},
      {"0.0000000000000000000000000000000000000000000000000000000000000001", true},
      {"10000000000000000000000000000000000000000000000000000000000000000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    // Filled beforehand to show that a failed TryStrToBcd does not touch its output.
    TBcd bcd = StrToBcd("42");
    EXPECT_FALSE(TryStrToBcd(c.text, bcd));
    EXPECT_EQ(BcdToStr(bcd), "42");
    try {
      StrToBcd(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const EBcdOverflowException& e) {
      // The type of the exception is itself checked here: landing in the wrong handler fails on
      // the flag, even if the message were right.
      EXPECT_TRUE(c.overflow);
      EXPECT_EQ(e.Message(), "in StrToBCD");
    } catch (const EConvertError& e) {
      EXPECT_FALSE(c.overflow);
      EXPECT_EQ(e.Message(), std::string("'") + c.text + "' is not a valid BCD value");
    }
  }
}

TEST(Bcd, DecimalSeparatorOfSettings) {
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  TBcd bcd;
  // With a comma in the settings the point is no longer accepted as a second choice.
  EXPECT_FALSE(TryStrToBcd("1.5", bcd, comma));
  // The exponent applies after the separator is read: -1.25 * 10 gives -12.5.
  ASSERT_TRUE(TryStrToBcd("-1,25e1", bcd, comma));
  EXPECT_EQ(BcdToStr(bcd, comma), "-12,5");
  // Without settings the text has a point again, so the separator is a matter of the call and not
  // of the record.
  EXPECT_EQ(BcdToStr(bcd), "-12.5");
  EXPECT_THROW(StrToBcd("1.5", comma), EConvertError);
}

// Records that conversions never make but buffers may hold.
TEST(Bcd, HeldForms) {
  struct {
    TBcd bcd;
    // The text shows the record as it is held, zeros included, while comparing goes by value.
    // Digits 0150 with two places print as "01.50" and still equal 1.5. When there are more places
    // than digits, the text is filled up: one digit 5 with four places prints as "0.0005".
    const char* str;
    const char* equalTo;
    double value;
  } const cases[] = {
      {Held(4, 0x02, "0150"), "01.50", "1.5", 1.5},
      {Held(1, 0x04, "5"), "0.0005", "0.0005", 0.0005},
      {Held(5, 0x04, "15000"), "1.5000", "1.5", 1.5},
      {Held(0, 0x80, ""), "-0", "0", 0.0},
      {Held(3, 0x80, "000"), "-000", "0", 0.0},
      {Held(0, 0x04, ""), "0.0000", "0", 0.0},
      {Held(8, 0x02, "00000000"), "000000.00", "0", 0.0},
      {Held(2, 0xC1, "25"), "-2.5", "-2.5", -2.5},  // the special bit is ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.str);
    EXPECT_EQ(BcdToStr(c.bcd), c.str);
    EXPECT_EQ(BcdCompare(c.bcd, StrToBcd(c.equalTo)), 0);
    EXPECT_EQ(BcdToDouble(c.bcd), c.value);
  }
  // The record holds -1.50; the fraction is cut, not rounded, and the leading zero does not
  // disturb the result.
  EXPECT_EQ(BcdToInt64(Held(4, 0x82, "0150")), -1);
  Currency currency = 0;
  EXPECT_TRUE(BCDToCurr(Held(4, 0x02, "0150"), currency));
  // 1.50 in ten-thousandths, that is 1.5 * 10000.
  EXPECT_EQ(currency, 15000);
}

TEST(Bcd, MalformedRecordsRaise) {
  TBcd tooLong;
  // One more than the 64 digits that fit into 32 bytes, so a reader that trusted this number would
  // run past the record.
  tooLong.SetPrecision(65);
  TBcd badNibble = Held(2, 0, "1");
  // The low half becomes 10, which is no decimal digit, and precision 2 makes it count.
  badNibble.Digits()[0] = 0x1A;
  for (const TBcd& bad : {tooLong, badNibble}) {
    EXPECT_THROW(BcdToStr(bad), EBcdException);
    EXPECT_THROW(BcdToDouble(bad), EBcdException);
    EXPECT_THROW(BcdToInt64(bad), EBcdException);
    EXPECT_THROW(BcdCompare(bad, TBcd()), EBcdException);
    Currency currency = 0;
    // A malformed record raises even here, although this function reports a value that is merely
    // too large by returning false.
    EXPECT_THROW(BCDToCurr(bad, currency), EBcdException);
  }
  // A stray nibble after the last digit does not count.
  TBcd stray = Held(1, 0, "7");
  // With precision 1 only the high half of the first byte is a digit, so the F beside it must be
  // ignored.
  stray.Digits()[0] = 0x7F;
  EXPECT_EQ(BcdToStr(stray), "7");
}

TEST(Bcd, Integers) {
  struct {
    int64_t value;
    const char* str;
    int precision;
  } const cases[] = {
      {0, "0", 0},
      {1, "1", 1},
      {-1, "-1", 1},
      {1200, "1200", 4},
      {INT64_MAX, "9223372036854775807", 19},
      {INT64_MIN, "-9223372036854775808", 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.str);
    const TBcd bcd = Int64ToBcd(c.value);
    // The integer path must build the same normalized record as the text path, down to the unused
    // bytes.
    EXPECT_EQ(bcd.Bytes, StrToBcd(c.str).Bytes);
    EXPECT_EQ(bcd.Precision(), c.precision);
    EXPECT_EQ(BcdToInt64(bcd), c.value);
  }
  EXPECT_EQ(BcdToStr(IntegerToBcd(INT32_MIN)), "-2147483648");
  EXPECT_EQ(BcdToInteger(IntegerToBcd(INT32_MAX)), INT32_MAX);
  try {
    // One below INT32_MIN. It is a valid record, so the failure is an overflow, and the message
    // names the function that raised it.
    BcdToInteger(StrToBcd("-2147483649"));
    ADD_FAILURE() << "no exception";
  } catch (const EBcdOverflowException& e) {
    EXPECT_EQ(e.Message(), "in BcdToInteger");
  }
}

struct TDoubleCase {
  double value;
  // If false, DoubleToBcd must raise and the remaining fields are fillers.
  bool fits;
  int precision;
  uint8_t signPlaces;
  const char* str;
};

// Doubles are rounded to 15 significant digits before they are stored. Hence 9007199254740992 and
// 9007199254740994 both become 9007199254740990, which still has precision 16 because the last
// zero is a whole digit. 0.30000000000000004 turns into 0.3. The limits apply after rounding:
// 1.5e-63 would need 64 places and is refused, while 1e-63 just fits.
const TDoubleCase kDoubleCases[] = {
  {0x1.999999999999ap-4, true, 1, 0x01, "0.1"},  // 0.1
  {0x1.5555555555555p-2, true, 15, 0x0F, "0.333333333333333"},  // 0.3333333333333333
  {-0x1.5555555555555p-1, true, 15, 0x8F, "-0.666666666666667"},  // -0.6666666666666666
  {0x1.c6bf526340000p+49, true, 16, 0x00, "1000000000000000"},  // 1000000000000000.0
  {0x1.4f8b588e368f1p-17, true, 1, 0x05, "0.00001"},  // 1e-05
  {0x1.0c6f7a0b5ed8dp-20, true, 1, 0x06, "0.000001"},  // 1e-06
  {0x1.edd2f1a9fbe77p+6, true, 6, 0x03, "123.456"},  // 123.456
  {-0x1.12e0be826d695p-32, true, 2, 0x8B, "-0.00000000025"},  // -2.5e-10
  {0x1.8000000000000p+0, true, 2, 0x01, "1.5"},  // 1.5
  {0x1.0000000000000p+53, true, 16, 0x00, "9007199254740990"},  // 9007199254740992.0
  {0x1.0000000000001p+53, true, 16, 0x00, "9007199254740990"},  // 9007199254740994.0
  {0x1.a53fc9631d10dp-210, true, 1, 0x3F, "0.000000000000000000000000000000000000000000000000000000000000001"},  // 1e-63
  {0x1.3befd70a55cc9p-209, false, 0, 0, ""},  // 1.5e-63
  {0x1.a53fc9631d10dp-212, false, 0, 0, ""},  // 2.5e-64
  {0x1.3726987666191p+209, true, 64, 0x00, "1000000000000000000000000000000000000000000000000000000000000000"},  // 1e+63
  {0x1.84f03e93ff9eep+212, true, 64, 0x00, "9999999999999990000000000000000000000000000000000000000000000000"},  // 9.99999999999999e+63
  {0x1.7624f8a762fd8p-160, true, 1, 0x30, "0.000000000000000000000000000000000000000000000001"},  // 1e-48
  {0x0.0000000000001p-1022, false, 0, 0, ""},  // 5e-324
  {0x1.fffffffffffffp+1023, false, 0, 0, ""},  // 1.7976931348623157e+308
  {0x1.3333333333334p-2, true, 1, 0x01, "0.3"},  // 0.30000000000000004
  {-0.0, true, 0, 0x00, "0"},  // -0.0
  {0x1.9000000000000p+6, true, 3, 0x00, "100"},  // 100.0
  {0x1.78c29dccccccdp+23, true, 9, 0x01, "12345678.9"},  // 12345678.9
  {0x1.2b50c6ec4f313p-163, true, 1, 0x31, "0.0000000000000000000000000000000000000000000000001"},  // 1e-49
  {0x1.84f03e93ff9f5p+212, false, 0, 0, ""},  // 1e+64
};

TEST(Bcd, DoubleTable) {
  for (const TDoubleCase& c : kDoubleCases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    if (!c.fits) {
      EXPECT_THROW(DoubleToBcd(c.value), EBcdOverflowException);
      continue;
    }
    const TBcd bcd = DoubleToBcd(c.value);
    EXPECT_EQ(bcd.Precision(), c.precision);
    EXPECT_EQ(bcd.SignSpecialPlaces(), c.signPlaces);
    EXPECT_EQ(BcdToStr(bcd), c.str);
    // The digits behind the precision have to be cleared here too, so that records made from
    // doubles keep the same form as parsed ones.
    EXPECT_TRUE(TailIsZero(bcd));
  }
}

TEST(Bcd, DoubleNotANumber) {
  // Values without a decimal form are conversion errors, not overflows, and the message spells
  // them as Nan, +Inf or -Inf in the place of the refused text.
  const struct {
    double value;
    const char* message;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "'Nan' is not a valid BCD value"},
      {std::numeric_limits<double>::infinity(), "'+Inf' is not a valid BCD value"},
      {-std::numeric_limits<double>::infinity(), "'-Inf' is not a valid BCD value"},
  };
  for (const auto& c : cases) {
    try {
      DoubleToBcd(c.value);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(Bcd, CompareTable) {
  struct {
    const char* a;
    const char* b;
    // The result must be exactly -1, 0 or 1, not just carry the right sign.
    int expected;
  } const cases[] = {
  {"1.5", "1.50", 0},
  {"1.5", "1.05", 1},
  {"-1.5", "1.5", -1},
  {"-1.5", "-1.25", -1},
  {"0", "-0", 0},
  {"0.001", "0", 1},
  {"-0.001", "0", -1},
  {"100", "99.999", 1},
  {"0.12", "0.123", -1},
  {"0.13", "0.123", 1},
  {"1e10", "9999999999.9999", 1},
  {"-1e10", "-9999999999.9999", -1},
  {"123", "123", 0},
  {"1e-63", "2e-63", -1},
  {"9999999999999999999999999999999999999999999999999999999999999999", "1e63", 1},
  {"5", "0.5", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " <=> " + c.b);
    const TBcd a = StrToBcd(c.a), b = StrToBcd(c.b);
    EXPECT_EQ(BcdCompare(a, b), c.expected);
    // Swapping the sides must flip the sign, which also tests each pair with the longer number on
    // the other side.
    EXPECT_EQ(BcdCompare(b, a), -c.expected);
  }
}

TEST(Bcd, CurrencyTable) {
  struct {
    Currency value;
    // Unlike parsed numbers, these records have a fixed shape by default: 32 digits, four of them
    // after the point. The 28 whole digits keep their leading zeros, so 15000, which is 1.5,
    // prints with 27 zeros in front of the 1.
    const char* str;
  } const cases[] = {
  {INT64_C(0), "0000000000000000000000000000.0000"},
  {INT64_C(15000), "0000000000000000000000000001.5000"},
  {INT64_C(-15000), "-0000000000000000000000000001.5000"},
  {INT64_C(5), "0000000000000000000000000000.0005"},
  {INT64_C(-5), "-0000000000000000000000000000.0005"},
  {INT64_C(1), "0000000000000000000000000000.0001"},
  {INT64_C(9223372036854775807), "0000000000000922337203685477.5807"},
  {INT64_MIN, "-0000000000000922337203685477.5808"},
  {INT64_C(123456789), "0000000000000000000000012345.6789"},
  {INT64_C(-10000), "-0000000000000000000000000001.0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.str);
    TBcd bcd;
    ASSERT_TRUE(CurrToBCD(c.value, bcd));
    EXPECT_EQ(bcd.Precision(), 32);
    EXPECT_EQ(bcd.Places(), 4);
    EXPECT_EQ(BcdToStr(bcd), c.str);
    Currency back = 0;
    // The padded record must convert back to the same count, at both ends of the 64-bit range too.
    ASSERT_TRUE(BCDToCurr(bcd, back));
    EXPECT_EQ(back, c.value);
  }
}

TEST(Bcd, CurrencyToOtherShapes) {
  struct {
    Currency value;
    // Total digits and digits after the point; the difference is the room for whole digits. As (3,
    // 1) the value 1.5 has two whole digits and gives "01.5". A value is refused when its whole
    // part lacks room or a nonzero fraction would be cut. Shapes are refused when they exceed 64
    // digits or 63 places, have more places than digits, or a negative count of places.
    int precision, decimals;
    const char* str;  // nullptr: refused
  } const cases[] = {
      {15000, 3, 1, "01.5"},
      {15000, 2, 1, "1.5"},
      {15000, 6, 6, nullptr},      // no room for the integer digit
      {5000, 6, 6, "0.500000"},
      {-15000, 5, 0, nullptr},     // the fraction would be cut
      {150000, 1, 0, nullptr},     // 15 needs two integer digits
      {150000, 2, 0, "15"},
      {0, 0, 0, "0"},
      {1, 64, 63, "0.000100000000000000000000000000000000000000000000000000000000000"},
      {1, 65, 4, nullptr},
      {1, 64, 64, nullptr},
      {1, 3, 4, nullptr},
      {1, 4, -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " as (" << c.precision << ", " << c.decimals << ")");
    // A refused conversion must leave this value alone, so the text is compared with "42" in those
    // rows.
    TBcd bcd = StrToBcd("42");
    EXPECT_EQ(CurrToBCD(c.value, bcd, c.precision, c.decimals), c.str != nullptr);
    EXPECT_EQ(BcdToStr(bcd), c.str ? c.str : "42");
  }
}

}  // namespace
}  // namespace kestro
