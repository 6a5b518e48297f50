/*
 * Checks the conversions between text and integers, floating-point numbers, currency amounts and
 * booleans, and the ten-byte form of Extended. Most tests walk a table of inputs and compare the
 * accepted flag first and the value only where the input is accepted. Random short decimals are
 * compared with the standard library's own readings, and several tests write a value and read it
 * back. The format settings are either passed in or taken from one process-wide record, which a
 * test that changes it has to put back.
 */
#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <clocale>
#include <random>
#include <string>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/Exceptions.h"

namespace kestro {
namespace {

// A row of FloatToStrF input. precision limits the significant digits. digits is the number of
// decimals in the fixed, number and currency forms, where -1 takes the number from the settings,
// and the least number of exponent digits in the exponent form: 3 gives E+003.
struct FloatTextCase {
  double value;
  TFloatFormat format;
  int precision;
  int digits;
  const char* expected;
};

// Kept apart from FloatTextCase because a long double stored in a double field would be rounded
// before the test could use it.
struct ExtendedTextCase {
  long double value;
  TFloatFormat format;
  int precision;
  int digits;
  const char* expected;
};

#include "FloatTextTable.inc"

// Both separators change together, since one character cannot be the decimal point and the
// thousand separator at once. The record is returned by value, so a test can alter its copy
// further.
TFormatSettings CommaSettings() {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  return fs;
}

// A NaN is unequal even to itself, so parsed results are checked with std::isnan instead of
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumbersTest, FloatTextTable) {
  // In the general form the precision also decides when the exponent appears: 999999999999999 has
  // 15 integer digits and stays plain, 1e15 needs 16 and becomes 1E15. On the small side 0.00001
  // is still plain and 0.000001 is not. Rounding comes before grouping and before the sign is
  // chosen: -999.999 with two decimals becomes 1000.00 and then -1,000.00, while -0.001 becomes
  // 0.00 and loses its sign.
  static const FloatTextCase cases[] = {
      // the general form, 15 digits
      {1.0 / 3, ffGeneral, 15, 0, "0.333333333333333"},
      {1e15, ffGeneral, 15, 0, "1E15"},
      {999999999999999.0, ffGeneral, 15, 0, "999999999999999"},
      {999999999999999.9, ffGeneral, 15, 0, "1E15"},  // rounds up into the exponent form
      {123.456, ffGeneral, 15, 0, "123.456"},
      {0.00001, ffGeneral, 15, 0, "0.00001"},
      {0.000001, ffGeneral, 15, 0, "1E-6"},
      {-2.5e-10, ffGeneral, 15, 0, "-2.5E-10"},
      {100.0, ffGeneral, 15, 0, "100"},
      {0.0, ffGeneral, 15, 0, "0"},
      {-0.0, ffGeneral, 15, 0, "0"},
      {kNaN, ffGeneral, 15, 0, "Nan"},
      {kInf, ffGeneral, 15, 0, "+Inf"},
      {-kInf, ffGeneral, 15, 0, "-Inf"},
      {0.1f, ffGeneral, 10, 0, "0.1000000015"},  // a single widened to double
      {1e10f, ffGeneral, 10, 0, "1E10"},
      {0.125, ffGeneral, 2, 0, "0.13"},          // an exact tie rounds away from zero
      {-0.125, ffGeneral, 2, 0, "-0.13"},
      {5e-324, ffGeneral, 15, 0, "4.94065645841247E-324"},
      {1.5, ffGeneral, -1, 0, "1.5"},            // -1: 15 digits
      // exponent form
      {1234.5, ffExponent, 15, 3, "1.23450000000000E+003"},
      {-0.00012345, ffExponent, 4, 2, "-1.234E-04"},  // the double lies below the tie
      {0.0, ffExponent, 3, 3, "0.00E+000"},
      {1e300, ffExponent, 2, 0, "1.0E+300"},
      {kNaN, ffExponent, 15, 3, "Nan"},
      // fixed forms
      {0.125, ffFixed, 9999, 2, "0.13"},
      {2.5, ffFixed, 9999, 0, "3"},
      {-0.001, ffFixed, 9999, 2, "0.00"},  // rounds to zero: no sign
      {3.14159, ffFixed, 9999, -1, "3.14"},
      {1.0 / 3, ffFixed, 5, 8, "0.33333000"},  // the precision limits the significant digits
      {123456.789, ffFixed, 5, 2, "1.2346E5"},  // more integer digits than the precision
      {1e20, ffFixed, 9999, 1, "100000000000000000000.0"},
      {1234567.891, ffNumber, 9999, 2, "1,234,567.89"},
      {-999.999, ffNumber, 9999, 2, "-1,000.00"},
      {1234.5, ffCurrency, 9999, -1, "$1,234.50"},
      {-1234.5, ffCurrency, 9999, 1, "($1,234.5)"},
      {-kInf, ffFixed, 9999, 2, "-Inf"},
  };
  const TFormatSettings fs;
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, fs), c.expected)
        << c.value << " format " << c.format << " precision " << c.precision << " digits " << c.digits;
  }
  // The message prints the value with hexfloat, which shows its exact bits, so a failing row can
  // be repeated without a rounding step in between.
  for (const auto& c : kDoubleTextCases) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, fs), c.expected)
        << std::hexfloat << c.value << " format " << c.format << " precision " << c.precision;
  }
  for (const auto& c : kExtendedTextCases) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, fs), c.expected)
        << std::hexfloat << c.value << " format " << c.format << " precision " << c.precision;
  }
}

TEST(NumbersTest, FloatTextUsesTheSettings) {
  const TFormatSettings comma = CommaSettings();
  EXPECT_EQ(FloatToStr(1.5, comma), "1,5");
  EXPECT_EQ(FloatToStr(-2.5e-10, comma), "-2,5E-10");
  EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 9999, 2, comma), "1.234.567,89");
  TFormatSettings euro = comma;
  euro.CurrencyString = "EUR";
  euro.CurrencyFormat = 3;  // "1 $"
  euro.NegCurrFormat = 8;   // "-1 $"
  EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 9999, 2, euro), "1.234,50 EUR");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 9999, 2, euro), "-1.234,50 EUR");
  // A Currency is an integer count of ten-thousandths, so 125000 stands for 12.5.
  EXPECT_EQ(CurrToStr(125000, comma), "12,5");

  // The process-wide record is what the overloads without settings use.
  TFormatSettings& global = DefaultFormatSettings();
  // A copy, not a second reference: global is changed in place below and could not be restored
  // from itself. A failed EXPECT does not leave the test, so the restore is still reached.
  const TFormatSettings saved = global;
  global.DecimalSeparator = ',';
  // The thousand separator has to move away from ',' as well, because parsing refuses that
  // character wherever it stands and "0,25" could not be read.
  global.ThousandSeparator = ' ';
  EXPECT_EQ(FloatToStr(0.25), "0,25");
  EXPECT_DOUBLE_EQ(StrToFloat("0,25"), 0.25);
  // The record outlives this test, so without this line later tests that use the overloads without
  // settings would see ',' as the decimal point.
  global = saved;
  EXPECT_EQ(FloatToStr(0.25), "0.25");
}

TEST(NumbersTest, ExtendedTextHasEighteenDigits) {
  // Without a precision an Extended is also written with 15 digits; the 18 it can give must be
  // asked for, as in the next check.
  EXPECT_EQ(FloatToStr(1.0L / 3), "0.333333333333333");
  EXPECT_EQ(FloatToStrF(1.0L / 3, ffGeneral, 18, 0), "0.333333333333333333");
  EXPECT_EQ(FloatToStrF(2.0L / 3, ffGeneral, 25, 0), "0.666666666666666667");  // at most 18
  EXPECT_EQ(FloatToStr(LDBL_MAX), "1.18973149535723E4932");
  // The cast selects the long double overload, since kNaN is a double.
  EXPECT_EQ(FloatToStrF(static_cast<long double>(kNaN), ffFixed, 18, 2), "Nan");
}

TEST(NumbersTest, FloatToDecimalGivesRoundedDigits) {
  TFloatRec r;
  // Digits and Exponent mean 0.Digits times ten to the Exponent. 0.096 with one decimal rounds to
  // 0.1, which is "1" with exponent 0.
  FloatToDecimal(r, 0.096, 15, 1);  // rounds up to the next power of ten
  EXPECT_EQ(r.Digits, "1");
  EXPECT_EQ(r.Exponent, 0);
  // With no decimals 0.04 rounds to zero, and zero is an empty digit string, not "0".
  FloatToDecimal(r, 0.04, 15, 0);
  EXPECT_TRUE(r.Digits.empty());
  EXPECT_FALSE(r.Negative);
  // Without the last argument only the four significant digits limit the result: 123.456 becomes
  // 0.1235 times ten to the 3.
  FloatToDecimal(r, -123.456, 4);
  EXPECT_EQ(r.Digits, "1235");
  EXPECT_EQ(r.Exponent, 3);
  EXPECT_TRUE(r.Negative);
  FloatToDecimal(r, -kInf, 15);
  EXPECT_EQ(r.Special, TFloatSpecial::NegInf);
}

TEST(NumbersTest, IntegerText) {
  // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is not
  // part of the literal.
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToStr(uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(UIntToStr(4294967295u), "4294967295");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The second argument is a minimum width and never cuts digits. A negative number shows all bits
  // of its own type: 8 digits for an int, 16 for an int64_t.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0x8002000Bu, 8), "8002000B");
  // Even a width of zero leaves one digit for the value 0.
  EXPECT_EQ(IntToHex(0, 0), "0");
}

TEST(NumbersTest, IntegerParsingTable) {
  // The value fields are read only where the matching ok flag is true; in refused rows they are
  // fillers.
  struct Case {
    const char* text;
    bool ok32;
    int32_t value32;
    bool ok64;
    int64_t value64;
  };
  // "$", "0x" and "x" start hexadecimal digits, "%" binary and "&" octal, so "&17" is 8 + 7 = 15.
  // A sign may stand before the prefix. "-$80000001" is -2147483649, one below the 32-bit minimum,
  // so only the 64-bit call takes it. "$FFFFFFFFFFFFFFFF" fills all 64 bits and reads as -1 there,
  // while one more digit is refused.
  static const Case cases[] = {
      {"0", true, 0, true, 0},
      {"123", true, 123, true, 123},
      {"  -42", true, -42, true, -42},
      {"\t+7", true, 7, true, 7},
      {"007", true, 7, true, 7},
      {"2147483647", true, 2147483647, true, 2147483647},
      {"-2147483648", true, INT32_MIN, true, -2147483648LL},
      {"2147483648", false, 0, true, 2147483648LL},
      {"-2147483649", false, 0, true, -2147483649LL},
      {"$FF", true, 255, true, 255},
      {"0x1f", true, 31, true, 31},
      {"0X1F", true, 31, true, 31},
      {"x10", true, 16, true, 16},
      {"-$10", true, -16, true, -16},
      {"$FFFFFFFF", true, -1, true, 4294967295LL},  // hex may fill the unsigned width
      {"$100000000", false, 0, true, 4294967296LL},
      {"-$80000001", false, 0, true, -2147483649LL},
      {"%101", true, 5, true, 5},
      {"&17", true, 15, true, 15},
      {"9223372036854775807", false, 0, true, INT64_MAX},
      {"-9223372036854775808", false, 0, true, INT64_MIN},
      {"9223372036854775808", false, 0, false, 0},
      {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {"$10000000000000000", false, 0, false, 0},
      {"12\0 junk", true, 12, true, 12},  // a NUL ends the text (as a C string it is "12")
      {"", false, 0, false, 0},
      {"   ", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"$", false, 0, false, 0},
      {"0x", false, 0, false, 0},
      {"12 ", false, 0, false, 0},  // trailing blanks are not part of a literal
      {"1 2", false, 0, false, 0},
      {"- 1", false, 0, false, 0},
      {"1.0", false, 0, false, 0},
      {"$G", false, 0, false, 0},
      {"%102", false, 0, false, 0},
      {"&8", false, 0, false, 0},
      {"abc", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    // No row expects 99, so a call that reports success without storing a value is caught.
    int32_t v32 = 99;
    int64_t v64 = 99;
    EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32) << c.text;
    if (c.ok32) {
      EXPECT_EQ(v32, c.value32) << c.text;
    }
    EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64) << c.text;
    if (c.ok64) {
      EXPECT_EQ(v64, c.value64) << c.text;
    }
  }
  // An embedded NUL inside the string object ends the number too.
  int64_t v = 0;
  // The explicit length keeps the NUL and the 'x' in the object; without it the string would be
  // built only up to the NUL.
  EXPECT_TRUE(TryStrToInt64(AnsiString("12\0x", 4), v));
  EXPECT_EQ(v, 12);

  uint64_t u = 0;
  EXPECT_TRUE(TryStrToUInt64("18446744073709551615", u));
  EXPECT_EQ(u, UINT64_MAX);
  // This is 2 to the 64th, one more than the largest value accepted above.
  EXPECT_FALSE(TryStrToUInt64("18446744073709551616", u));
  EXPECT_FALSE(TryStrToUInt64("-1", u));

  EXPECT_EQ(StrToIntDef("x", 5), 5);
  EXPECT_EQ(StrToInt64Def("-9", 5), -9);
}

TEST(NumbersTest, ConversionErrorsNameTheText) {
  // Runs f and returns the text of its EConvertError. When nothing is thrown the returned "no
  // error" matches no expected text, so the comparison fails; an exception of another type leaves
  // the lambda and fails the test.
  auto message = [](auto&& f) -> AnsiString {
    try {
      f();
    } catch (const EConvertError& e) {
      return e.Message();
    }
    return "no error";
  };
  EXPECT_EQ(message([] { StrToInt("2147483648"); }), "\"2147483648\" is an invalid integer");
  EXPECT_EQ(message([] { StrToInt64("12a"); }), "\"12a\" is an invalid integer");
  EXPECT_EQ(message([] { StrToFloat("1.2.3"); }), "\"1.2.3\" is an invalid float");
  // A number too large for a double gets the same message as malformed text.
  EXPECT_EQ(message([] { StrToFloat("1e400"); }), "\"1e400\" is an invalid float");
  EXPECT_EQ(message([] { StrToCurr("abc"); }), "\"abc\" is an invalid float");
  EXPECT_EQ(message([] { StrToBool("yes"); }), "\"yes\" is not a valid boolean.");
  // The message holds the number in its general text form. 1e19 is far beyond the currency range,
  // which ends near 9.22e14.
  EXPECT_EQ(message([] { FloatToCurr(1e19); }), "Invalid currency: \"1E19\"");
}

TEST(NumbersTest, FloatParsingTable) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // Blanks around the number are accepted, unlike blanks after an integer. Digits may be missing
  // on one side of the point but not on both, and an "e" needs digits after it. Too small a number
  // becomes zero and is accepted, while too large a number is refused.
  static const Case cases[] = {
      {"1.5", true, 1.5},
      {"  -2.5e-10 ", true, -2.5e-10},
      {"+.5", true, 0.5},
      {"1.", true, 1.0},
      {"1E15", true, 1e15},
      {"1e+2", true, 100.0},
      {"0.1", true, 0.1},
      {"123456789012345678901234567890", true, 123456789012345678901234567890.0},
      {"4.9406564584124654e-324", true, 5e-324},
      {"2.4703282292062328e-324", true, 5e-324},  // just above half the smallest subnormal
      {"1e-400", true, 0.0},                      // underflows to zero
      {"1e400", false, 0},
      {"", false, 0},
      {".", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1,5", false, 0},  // the thousand separator is refused
      {"1 5", false, 0},
      {"0x10", false, 0},
      {"--1", false, 0},
  };
  for (const auto& c : cases) {
    // Starts at -1 and not 0, because "1e-400" expects 0.0 and a value never stored would pass
    // unnoticed.
    double v = -1;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  double v = 0;
  // The names that FloatToStrF writes for special values can be read back, and letter case does
  // not matter for "-inf".
  ASSERT_TRUE(TryStrToFloat("Nan", v));
  EXPECT_TRUE(std::isnan(v));
  ASSERT_TRUE(TryStrToFloat("+Inf", v));
  EXPECT_EQ(v, kInf);
  ASSERT_TRUE(TryStrToFloat("-inf", v));
  EXPECT_EQ(v, -kInf);

  // Under a "," separator, "." is refused and "," is the point.
  const TFormatSettings comma = CommaSettings();
  EXPECT_TRUE(TryStrToFloat("1,25", v, comma));
  EXPECT_EQ(v, 1.25);
  EXPECT_FALSE(TryStrToFloat("1.25", v, comma));

  // Extended keeps its 64-bit significand.
  Extended e = 0;
  ASSERT_TRUE(TryStrToFloat("0.333333333333333333333", e));
  // Would fail if the text went through a double on the way, because a double has only 53
  // significand bits.
  EXPECT_EQ(e, 1.0L / 3);
  // Far outside the range of a double, so this too needs a reading in Extended.
  EXPECT_EQ(StrToExtended("1e4000"), 1e4000L);
  EXPECT_GT(StrToExtended("1e-4940"), 0.0L);  // an Extended subnormal
}

// The short decimal forms are read in one pass; the value must be the correctly rounded one,
// as the full reading gives it (double: from_chars; Extended: strtold in the C locale).
TEST(NumbersTest, ShortFloatTextsRoundCorrectly) {
  // The fixed seed gives the same 20000 texts in every run, so a failure can be repeated.
  std::mt19937_64 random(51);
  // strtold_l with this locale takes '.' as the decimal point whatever locale the process has set.
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  for (int n = 0; n < 20000; ++n) {
    // 1 to 19 digits, and any number of 19 decimal digits still fits an unsigned 64-bit integer.
    const int digits = 1 + static_cast<int>(random() % 19);
    std::string text = (random() % 2) ? "-" : "";
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    const int point = static_cast<int>(random() % (digits + 1));
    // point counts the digits after the decimal point, so the place is measured from the end and a
    // leading '-' does not shift it. "123" with point 1 gives "12.3" and with point 0 gives
    // "123."; when point equals digits the text stays without a point.
    if (point < digits) text.insert(text.size() - static_cast<size_t>(point), ".");
    // About half the texts get an exponent from -30 to 30.
    if (random() % 2) text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
    double d = -1;
    ASSERT_TRUE(TryStrToFloat(text, d)) << text;
    double expected = 0;
    // expected is the correctly rounded double, so the comparison below is exact and allows no
    // tolerance.
    std::from_chars(text.data(), text.data() + text.size(), expected);
    EXPECT_EQ(d, expected) << text;
    Extended e = -1;
    ASSERT_TRUE(TryStrToFloat(text, e)) << text;
    EXPECT_EQ(e, strtold_l(text.c_str(), nullptr, c)) << text;
  }
  freelocale(c);
  // What the short reading must leave to the full one.
  double v = -1;
  EXPECT_FALSE(TryStrToFloat(std::string_view("\0 12", 4), v));  // the text ends at the NUL
  EXPECT_TRUE(TryStrToFloat(std::string_view("12\0x", 4), v));
  EXPECT_EQ(v, 12.0);
  EXPECT_TRUE(TryStrToFloat(" -0 ", v));
  // 0.0 and -0.0 compare equal, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(v));
  TFormatSettings blank = DefaultFormatSettings();
  blank.ThousandSeparator = ' ';
  EXPECT_FALSE(TryStrToFloat(" 12", v, blank));  // a thousand separator anywhere is refused
  TFormatSettings minus = DefaultFormatSettings();
  minus.ThousandSeparator = '-';
  // The refusal holds even where the character would otherwise be the sign.
  EXPECT_FALSE(TryStrToFloat("-12", v, minus));
}

TEST(NumbersTest, FloatTextRoundTrips) {
  // The general form with 17 digits reads back as the same double.
  for (double v : {0.1, 1.0 / 3, 2.0 / 3, 1e-300, 6.02214076e23, -123.456, 5e-324, DBL_MAX}) {
    // 17 significant digits are enough to tell any two doubles apart, so the comparison can be
    // exact, down to the smallest subnormal and up to DBL_MAX.
    EXPECT_EQ(StrToFloat(FloatToStrF(v, ffGeneral, 17, 0)), v) << v;
  }
}

TEST(NumbersTest, CurrencyTable) {
  struct TextCase {
    const char* text;
    bool ok;
    Currency value;
  };
  // Values are in ten-thousandths: 1.23456 is 12345.6 units and rounds to 12346. The range is
  // checked after rounding: 922337203685477.58074 drops its fifth decimal and lands on INT64_MAX,
  // while .5808 is one unit too many. On the negative side .5808 is INT64_MIN and still fits.
  static const TextCase parse[] = {
      {"12.5", true, 125000},
      {"-0.0001", true, -1},
      {"1.23456", true, 12346},  // the fifth decimal rounds, ties away from zero
      {"1.23455", true, 12346},
      {"-1.23455", true, -12346},
      {"1.23454999", true, 12345},
      {"0.00004", true, 0},
      {"1e3", true, 10000000},
      {"1.5E-2", true, 150},
      {" 7 ", true, 70000},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"922337203685477.58074", true, INT64_MAX},
      {"1e15", false, 0},
      {"Inf", false, 0},
      {"1,5", false, 0},
      {"", false, 0},
  };
  for (const auto& c : parse) {
    Currency v = -7;
    EXPECT_EQ(TryStrToCurr(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }

  struct FormatCase {
    Currency value;
    TFloatFormat format;
    int digits;
    const char* expected;
  };
  // -49 is -0.0049, which gives 0.00 without a sign at two decimals. 99995 is 9.9995, a tie at
  // three decimals that carries into a new integer digit, 10.000. 12345000 is 1234.5 and rounds to
  // $1,235 with no decimals.
  static const FormatCase text[] = {
      {125000, ffGeneral, 0, "12.5"},
      {0, ffGeneral, 0, "0"},
      {-1, ffGeneral, 0, "-0.0001"},
      {INT64_MAX, ffGeneral, 0, "922337203685477.5807"},
      {INT64_MIN, ffGeneral, 0, "-922337203685477.5808"},
      {10000000000000, ffGeneral, 0, "1000000000"},
      {125000, ffFixed, 2, "12.50"},
      {125, ffFixed, 2, "0.01"},  // 0.0125 rounds away from zero
      {-125, ffFixed, 2, "-0.01"},
      {-49, ffFixed, 2, "0.00"},
      {99995, ffFixed, 3, "10.000"},
      {12345678900, ffNumber, 2, "1,234,567.89"},
      {-12345000, ffCurrency, -1, "($1,234.50)"},
      {12345000, ffCurrency, 0, "$1,235"},
      {12345000, ffExponent, 3, "1.234500000000000000E+003"},
  };
  for (const auto& c : text) {
    EXPECT_EQ(CurrToStrF(c.value, c.format, c.digits), c.expected) << c.value;
  }
  EXPECT_EQ(CurrToStr(125000), "12.5");
  // The general form writes up to four decimals, all that a Currency has, so reading it back loses
  // nothing.
  EXPECT_EQ(StrToCurr(CurrToStr(-98765432101234)), -98765432101234);

  Currency c = 0;
  EXPECT_TRUE(TryFloatToCurr(12.5, c));
  EXPECT_EQ(c, 125000);
  // 0.03125 is 1/32 and exact in binary, so it is truly 312.5 units and must go to 313, and its
  // negative to -313.
  EXPECT_TRUE(TryFloatToCurr(0.03125, c));  // an exact tie of the fourth decimal
  EXPECT_EQ(c, 313);
  EXPECT_TRUE(TryFloatToCurr(-0.03125, c));
  EXPECT_EQ(c, -313);
  EXPECT_EQ(FloatToCurr(0.1), 1000);
  EXPECT_EQ(FloatToCurr(-922337203685477.5L), -9223372036854775000LL);
  // The largest amount ends in 477.5807, so this one lies just above it.
  EXPECT_FALSE(TryFloatToCurr(922337203685477.6, c));
  EXPECT_FALSE(TryFloatToCurr(kNaN, c));
  EXPECT_FALSE(TryFloatToCurr(-kInf, c));
}

TEST(NumbersTest, BooleanTable) {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  };
  // Text that is not one of the two words is read as a number, and any value but zero is true. A
  // single letter such as "T" is neither.
  static const Case cases[] = {
      {"True", true, true},   {"FALSE", true, false}, {"true", true, true},  {" false ", true, false},
      {"-1", true, true},     {"0", true, false},     {"2.5", true, true},   {"0.0", true, false},
      {"1e3", true, true},    {"yes", false, false},  {"", false, false},    {"T", false, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so a result that was never stored shows up.
    bool v = !c.value;
    EXPECT_EQ(TryStrToBool(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false), "0");
  EXPECT_EQ(BoolToStr(true, true), "True");
  EXPECT_EQ(BoolToStr(false, true), "False");
  // The default text for true is the number -1, which StrToBool has to accept for the pair to
  // round-trip.
  EXPECT_TRUE(StrToBool(BoolToStr(true)));
}

TEST(NumbersTest, ExtendedInTenBytes) {
  // The x87 layout: significand with its explicit integer bit, then sign and exponent.
  uint8_t bytes[SizeOfExtended];
  ExtendedToBytes(1.0L, bytes);
  const uint8_t one[SizeOfExtended] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  // Compares only the SizeOfExtended bytes written, since a long double in memory may carry
  // padding after its value.
  EXPECT_EQ(std::memcmp(bytes, one, SizeOfExtended), 0);
  ExtendedToBytes(-2.0L, bytes);
  const uint8_t minusTwo[SizeOfExtended] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0};
  EXPECT_EQ(std::memcmp(bytes, minusTwo, SizeOfExtended), 0);

  const long double values[] = {0.0L, -0.0L, 1.0L / 3, -123456789.123456789L, LDBL_MAX, LDBL_MIN,
                                LDBL_TRUE_MIN, std::numeric_limits<long double>::infinity(), 1e-4000L};
  for (long double v : values) {
    ExtendedToBytes(v, bytes);
    const long double back = ExtendedFromBytes(bytes);
    EXPECT_EQ(back, v);
    // Needed for the zeros: 0.0 == -0.0 holds, so the check above would miss a lost sign.
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
  // Kept out of the loop because a NaN never equals itself; only the fact that it is still a NaN
  // is checked.
  ExtendedToBytes(std::numeric_limits<long double>::quiet_NaN(), bytes);
  EXPECT_TRUE(std::isnan(ExtendedFromBytes(bytes)));
}

}  // namespace
}  // namespace kestro
