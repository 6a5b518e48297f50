/*
 * Runs the general helper functions against tables of inputs and expected results: decimal
 * records, text and hex, dates and ticks, threads, class tests and facts about the running
 * program. MakeBcd lays a decimal out digit by digit, so that leading and trailing zeros survive,
 * and Digits reads the stored digits back. Some expectations come from outside: an included date
 * table, Python, or the id command. State that belongs to the whole process is kept from leaking
 * between tests: WithLocale puts the locale source back, and other time zones are set in a child
 * process only.
 */
#include "core/CRFunctions.h"

#include <chrono>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/CLRClasses.h"
#include "platform/Numbers.h"

namespace kestro {
namespace {

// One expected date: the given week's weekday in a month, as a day count in which 2024-03-10 is
// 45361. Weekday 0 is Sunday, and week 5 means the last one in the month.
struct NthWeekdayRow {
  int year, month, weekday, week, days;
};
struct EncodeDateRow {
  int year, month, day, days;
};
#include "core/DateTable.inc"

// A record from digit characters, places and sign, laid out as written (leading and
// trailing zeros kept).
TBcd MakeBcd(std::string_view digits, int places, bool negative = false) {
  TBcd b;
  b.SetPrecision(static_cast<uint8_t>(digits.size()));
  for (size_t i = 0; i < digits.size(); ++i) b.SetDigit(static_cast<int>(i), static_cast<uint8_t>(digits[i] - '0'));
  // Sign and number of places share one byte, so they are set together.
  b.SetSignSpecialPlaces(static_cast<uint8_t>((negative ? TBcd::SignBit : 0) | places));
  return b;
}

// Gives the stored digits without point or sign: 1.50 held with two places reads "150". Places and
// sign have to be compared separately.
AnsiString Digits(const TBcd& b) {
  AnsiString s;
  for (int i = 0; i < b.Precision(); ++i) s += static_cast<char>('0' + b.Digit(i));
  return s;
}

// Returns what a shell command prints, without the line ends at its end. An empty result can mean
// that the command did not start or that it printed nothing; the exit status is not reported.
AnsiString RunCommand(const AnsiString& command) {
  AnsiString out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof(buf), p)) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// ---------------------------------------------------------------------------------------
// Decimal digits

TEST(BcdDigitsTest, NormalizeRescalesWithoutRounding) {
  // ok is false as soon as a non-zero digit is dropped on either side of the point, but the
  // shortened digits are still written to the destination.
  const struct {
    const char* digits;
    int places;
    bool negative;
    int precision, newPlaces;
    const char* expected;
    bool ok;
  } cases[] = {
      {"123456", 3, false, 5, 2, "12345", false},  // 123.456 -> 123.45, a 6 lost
      {"123450", 3, true, 5, 2, "12345", true},    // -123.450 -> -123.45
      {"123", 0, false, 2, 0, "23", false},        // an integer digit lost
      {"15", 1, false, 6, 3, "001500", true},      // 1.5 -> 001.500
      {"15", 1, true, 2, 1, "15", true},           // unchanged
      {"5", 4, false, 6, 4, "000005", true},       // 0.0005 held as one digit, four places
      {"5", 4, false, 3, 2, "000", false},
      {"1234", 2, false, 4, 0, "0012", false},     // 12.34 -> 12
      {"0012", 0, false, 2, 0, "12", true},        // leading zeros are no loss
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(AnsiString(c.digits) + "/" + std::to_string(c.places));
    TBcd source = MakeBcd(c.digits, c.places, c.negative);
    TBcd dest;
    // Filling the record first lets the loop below prove that the unused digits were cleared and
    // not just zero from the start.
    dest.Bytes.fill(0xAA);
    EXPECT_EQ(c.ok, NormalizeBcd(source, dest, c.precision, c.newPlaces));
    EXPECT_EQ(c.expected, Digits(dest));
    EXPECT_EQ(c.newPlaces, dest.Places());
    EXPECT_EQ(c.negative, dest.IsNegative());
    for (int i = c.precision; i < TBcd::MaxDigits; ++i) ASSERT_EQ(0, dest.Digit(i)) << i;
    // In place gives the same.
    TBcd inPlace = source;
    // Digits move when the places change, as in 1.5 to 001.500, so working in place must not
    // overwrite a digit that is still to be read.
    EXPECT_EQ(c.ok, NormalizeBcd(inPlace, inPlace, c.precision, c.newPlaces));
    EXPECT_EQ(dest.Bytes, inPlace.Bytes);
  }
}

TEST(BcdDigitsTest, NormalizeTidiesAndRefusesTooManyDigits) {
  TBcd source = MakeBcd("123", 1);
  // Digits are packed two to a byte, the first in the high half: 123 is 12 30, and the low half of
  // byte 1 is unused.
  source.Digits()[1] |= 0x0F;  // a stray nibble after the last digit
  source.Digits()[20] = 0x99;
  source.SetSignSpecialPlaces(source.SignSpecialPlaces() | TBcd::SpecialBit);
  TBcd dest;
  // Precision and places stay the same here, so a shortcut that copied the whole record would
  // carry the stray nibble, byte 20 and the special flag along.
  EXPECT_TRUE(NormalizeBcd(source, dest, 3, 1));
  EXPECT_EQ(0x30, dest.Digits()[1]);
  EXPECT_EQ(0, dest.Digits()[20]);
  EXPECT_FALSE(dest.IsSpecial());

  TBcd untouched = MakeBcd("77", 0);
  // Too large a precision also answers false, but unlike a loss of digits it leaves the
  // destination as it was.
  EXPECT_FALSE(NormalizeBcd(source, untouched, 65, 0));
  EXPECT_EQ(MakeBcd("77", 0).Bytes, untouched.Bytes);
}

// Both figures depend on the value and not on its layout. Precision counts the digits from the
// first to the last non-zero one; scale counts the places up to the last non-zero digit after the
// point. So 1200 has precision 2 and scale 0, 0.0120 has precision 2 and scale 3, and 1.50 gives
// the same as 1.5. A value is an integer when its scale is 0.
TEST(BcdDigitsTest, PrecisionScaleAndTests) {
  const struct {
    TBcd bcd;
    int precision, scale;
    bool integer;
  } cases[] = {
      {TBcd(), 0, 0, true},
      {StrToBcd("5"), 1, 0, true},
      {StrToBcd("1200"), 2, 0, true},
      {MakeBcd("0120", 4), 2, 3, false},   // 0.0120
      {StrToBcd("0.0120"), 2, 3, false},
      {MakeBcd("15", 1), 2, 1, false},     // 1.5
      {MakeBcd("150", 2), 2, 1, false},    // 1.50
      {MakeBcd("1200", 2), 2, 0, true},    // 12.00
      {MakeBcd("0001", 3), 1, 3, false},   // 0.001
      {MakeBcd("1205", 2), 4, 2, false},   // 12.05
      {MakeBcd("1235", 1), 4, 1, false},   // 123.5
      {MakeBcd("7000", 3), 1, 0, true},    // 7.000
      {MakeBcd("7001", 3), 4, 3, false},   // 7.001
      {MakeBcd("105", 0), 3, 0, true},
      {MakeBcd("00500", 0), 1, 0, true},
      {StrToBcd("0.0005"), 1, 4, false},   // one digit, four places
      {MakeBcd(AnsiString(64, '0'), 10), 0, 0, true},
      {MakeBcd("1" + AnsiString(62, '0') + "1", 63), 64, 63, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Digits(c.bcd) + "/" + std::to_string(c.bcd.Places()));
    EXPECT_EQ(c.precision, BcdPrecision(c.bcd));
    EXPECT_EQ(c.scale, BcdScale(c.bcd));
    EXPECT_EQ(c.integer, BcdIsInteger(c.bcd));
  }
  // Zero is told by the digits alone; the sign and the two places do not count.
  TBcd negativeZero = MakeBcd("000", 2, true);
  EXPECT_TRUE(BcdIsZero(negativeZero));
  EXPECT_FALSE(BcdIsZero(StrToBcd("0.0005")));
}

TEST(BcdDigitsTest, Power10) {
  const struct {
    uint32_t n;
    double value;
  } cases[] = {{0, 1}, {1, 10}, {5, 1e5}, {18, 1e18}, {19, 1e19}, {36, 1e36}, {40, 1e18 * 1e18 * 1e4}};
  // The comparison is exact. That is why the expected value for 40 is a product: its rounding may
  // differ from that of the literal 1e40.
  for (const auto& c : cases) EXPECT_EQ(c.value, Power10(c.n)) << c.n;
  EXPECT_TRUE(std::isinf(Power10(400)));
}

// Currency is passed as a count of ten-thousandths, so 1234567890123456 is 123456789012.3456. A
// floating value becomes its short decimal text, 0.1 and not its long binary expansion.
TEST(BcdDigitsTest, VariantsToDecimals) {
  const struct {
    Variant value;
    const char* text;
  } cases[] = {
      {Variant(static_cast<int16_t>(-5)), "-5"},
      {Variant(static_cast<int8_t>(-128)), "-128"},
      {Variant(static_cast<uint8_t>(200)), "200"},
      {Variant(static_cast<uint16_t>(65535)), "65535"},
      {Variant(123456), "123456"},
      {Variant(1.5f), "1.5"},
      {Variant(0.1), "0.1"},
      {Variant::FromCurrency(INT64_C(1234567890123456)), "123456789012.3456"},  // exactly
      {Variant(4000000000u), "4000000000"},
      {Variant(INT64_MIN), "-9223372036854775808"},
      {Variant(UINT64_MAX), "18446744073709551615"},
      {Variant("12.5"), "12.5"},
      {Variant(u"-3.25"), "-3.25"},
  };
  // With the separator fixed, the expected texts hold under any default settings.
  TFormatSettings dot = DefaultFormatSettings();
  dot.DecimalSeparator = '.';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, BcdToStr(VarToBcd(c.value), dot));
  }
  // Booleans and dates are refused although they are held as numbers, and so are Null and the
  // empty variant.
  for (const Variant& v : {Variant(true), Variant::Null(), Variant(), Variant::FromDate(1.0)}) {
    try {
      VarToBcd(v);
      ADD_FAILURE() << "no exception for " << VarTypeAsText(v.VType());
    } catch (const EConvertError& e) {
      EXPECT_EQ("Cannot convert type", e.Message());
    }
  }
  EXPECT_THROW(VarToBcd(Variant("abc")), EConvertError);
}

TEST(BcdDigitsTest, CurrencyAndArraysAndGuids) {
  // 15000 ten-thousandths are 1.5, held here as 32 digits of which 4 are places. Going back, 1e30
  // would need 1e34 ten-thousandths, far more than 64 bits hold.
  TBcd b = CurrToBcdDefault(15000);
  EXPECT_EQ(32, b.Precision());
  EXPECT_EQ(4, b.Places());
  EXPECT_EQ(15000, BcdToCurr(b));
  EXPECT_THROW(BcdToCurr(StrToBcd("1e30")), EBcdOverflowException);

  // The bounds are pairs of low and high, one pair for each dimension: 1 to 3, then 0 to 1.
  // Dimensions are numbered from 1.
  const int32_t bounds[] = {1, 3, 0, 1};
  Variant a = CreateVarArray(bounds, varInteger);
  EXPECT_EQ(2, VarArrayDimCount(a));
  EXPECT_EQ(3, VarArrayHighBound(a, 1));
  EXPECT_EQ(0, VarArrayLowBound(a, 2));

  TGUID g;
  // Reading requires the braces but takes lower-case digits; writing gives upper case, with braces
  // on request.
  EXPECT_FALSE(TryStrToGUID("0123ABCD-0000-0000-0000-000000000000", g));
  ASSERT_TRUE(TryStrToGUID("{0123abcd-ef01-2345-6789-abcdef012345}", g));
  EXPECT_EQ("{0123ABCD-EF01-2345-6789-ABCDEF012345}", GUIDToText(g, true));
  EXPECT_EQ("0123ABCD-EF01-2345-6789-ABCDEF012345", GUIDToText(g, false));
  EXPECT_EQ(36u, GUIDToText(TGUID{}, false).size());
}

// ---------------------------------------------------------------------------------------
// Text

TEST(TextRoutinesTest, DequotePositionsAndWords) {
  // A doubled quote inside stands for one, and text after the closing quote is dropped. Text
  // without an opening quote, or with no second quote at all, comes back unchanged.
  const struct {
    const char* text;
    const char* result;
  } dequoted[] = {
      {"'ab''c'", "ab'c"}, {"'abc", "'abc"}, {"abc", "abc"}, {"'abc'de", "abc"},
      {"", ""},            {"''", ""},       {"'a''", "a'"}, {"'a'''", "a'"},
  };
  for (const auto& c : dequoted) EXPECT_EQ(c.result, DequotedStr(c.text, '\'')) << c.text;
  EXPECT_EQ("x", DequotedStr("\"x\"", '"'));

  // Positions count from 1, and 0 means not found. The third argument is where the search starts,
  // but the result still counts from the beginning of the text. An empty pattern or a start of 0
  // finds nothing.
  EXPECT_EQ(3, PosEx("ab", "abab", 2));
  EXPECT_EQ(1, PosEx("ab", "abab", 1));
  EXPECT_EQ(0, PosEx("ab", "abab", 4));
  EXPECT_EQ(0, PosEx("", "abab", 1));
  EXPECT_EQ(0, PosEx("ab", "abab", 0));

  AnsiString text = "a b c";
  // The word and the delimiter after it are cut from the variable passed in, so repeated calls
  // walk through the text. If there is no delimiter, the whole text is the word and nothing
  // remains.
  EXPECT_EQ("a", ExtractFirstWord(text, " "));
  EXPECT_EQ("b c", text);
  text = "abc";
  EXPECT_EQ("abc", ExtractFirstWord(text, " "));
  EXPECT_EQ("", text);
  text = "k::v::w";
  EXPECT_EQ("k", ExtractFirstWord(text, "::"));
  EXPECT_EQ("v::w", text);
  EXPECT_EQ("k", GetFirstWord("k=v", "="));
  EXPECT_EQ("kv", GetFirstWord("kv", "="));

  // Here each character of the second argument separates by itself, whereas "::" above had to
  // match as a whole. Two delimiters in a row enclose an empty item, and a lone one gives two, yet
  // an empty text gives no items.
  EXPECT_EQ((std::vector<AnsiString>{"a", "", "b"}), SplitByDelimiters("a,,b", ","));
  EXPECT_EQ((std::vector<AnsiString>{"a", "b", "", "c"}), SplitByDelimiters("a;b,;c", ",;"));
  EXPECT_EQ((std::vector<AnsiString>{"", ""}), SplitByDelimiters(",", ","));
  EXPECT_TRUE(SplitByDelimiters("", ",").empty());

  EXPECT_EQ("ab", LeftStr("abc", 2));
  EXPECT_EQ("abc", LeftStr("abc", 9));
  EXPECT_EQ("", LeftStr("abc", 0));
  EXPECT_EQ("bc", RightStr("abc", 2));
  EXPECT_EQ("abc", RightStr("abc", 9));
  EXPECT_EQ("", RightStr("abc", -1));
  EXPECT_EQ("xxx", FillString('x', 3));
  EXPECT_EQ(u"", FillWideString(u'y', -2));

  const AnsiString list[] = {"a", "B", "b"};
  // The index counts from 0 and case matters: "b" passes over "B" at 1.
  EXPECT_EQ(2, IndexStr("b", list));
  EXPECT_EQ(-1, IndexStr("c", list));
  TByteSet set;
  set.set(0xE9);
  EXPECT_TRUE(CharInSet(0xE9, set));
  EXPECT_FALSE(CharInSet('a', set));
  EXPECT_TRUE(CharInArray(',', ";,"));
  EXPECT_FALSE(CharInArray('x', ";,"));
}

// An odd number of digits is read as if a zero stood in front, so "abc" gives 0A BC. A character
// outside '0'..'f' ends the reading and leaves the remaining bytes zero: in "12zz34" the 34 is
// never reached.
TEST(TextRoutinesTest, HexText) {
  const struct {
    const char* text;
    TBytes bytes;
  } cases[] = {
      {"abc", {0x0A, 0xBC}},       {"0G12", {0x00, 0x12}},  // 'G' lies inside '0'..'f': 0
      {"12zz34", {0x12, 0, 0}},    {"", {}},
      {"FF", {0xFF}},              {"z1", {0}},
      {"x", {0}},                  {"7", {0x07}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bytes, HexStrToBytes(c.text)) << c.text;

  const uint8_t bytes[] = {0x01, 0xAB};
  EXPECT_EQ("01ab", BytesToHexStr(bytes));
  EXPECT_EQ("01:ab", BytesToHexStrSep(bytes, ":"));
  // Only the first character of the separator is used, and an empty separator raises.
  EXPECT_EQ("01-ab", BytesToHexStrSep(bytes, "-+"));
  EXPECT_EQ("", BytesToHexStrSep(std::span<const uint8_t>(), ":"));
  try {
    BytesToHexStrSep(bytes, "");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ("Invalid input arguments", e.Message());
  }
  EXPECT_EQ(0x78563412u, ByteSwap32(0x12345678u));
}

// The whole text must be one integer that fits 64 bits. Leading blanks and the hex prefixes $ and
// 0x are accepted, trailing blanks are not. Length is limited too: 255 zeros pass, 256 do not.
TEST(TextRoutinesTest, IntegerTextAndCharacters) {
  const struct {
    AnsiString text;
    bool integer;
  } cases[] = {
      {"$1F", true},     {" -5", true},  {"5 ", false},     {"", false},
      {"12a", false},    {"0x10", true}, {"9223372036854775807", true},
      {"9223372036854775808", false},    {AnsiString(255, '1').substr(0, 18), true},
      {AnsiString(256, '0'), false},     {AnsiString(255, '0'), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.integer, IsIntegerText(c.text)) << c.text;

  int32_t length = 0;
  // The index counts from 1, and length receives the number of characters used. The byte E9 is
  // taken directly as code point E9.
  EXPECT_EQ(0xE9, ConvertToUtf32("a\xe9z", 2, length));
  EXPECT_EQ(1, length);
  for (int32_t index : {5, 0, 4}) {
    try {
      ConvertToUtf32("abc", index, length);
      ADD_FAILURE() << "no exception for " << index;
    } catch (const EArgumentOutOfRangeException& e) {
      EXPECT_EQ("String index out of range (" + std::to_string(index) + ").  Must be >= 1 and <= 3", e.Message());
      EXPECT_TRUE(IsA<EArgumentException>(&e));
    }
  }

  EXPECT_EQ("Hour", CacheMetadataToText(cmHour));
  EXPECT_EQ("Month", CacheMetadataToText(cmMonth));
  EXPECT_EQ("True", CacheMetadataToText(cmTrue));
  EXPECT_EQ("False", CacheMetadataToText(cmFalse));
  EXPECT_EQ("False", CacheMetadataToText(static_cast<TCacheMetadata>(9)));
}

// Runs body with the locale's code page taken from the identifier given, then restores.
template <class F>
void WithLocale(const char* id, F body) {
  // The converter has to be dropped after each change of source; one built earlier would still
  // carry the previous code page.
  SetLocaleIdentifierSource([id] { return AnsiString(id); });
  FreeLocaleCodePageConverter();
  try {
    body();
  } catch (...) {
    // Restoring on an exception as well keeps a failing body from passing its locale on to later
    // tests.
    SetLocaleIdentifierSource(nullptr);
    FreeLocaleCodePageConverter();
    throw;
  }
  SetLocaleIdentifierSource(nullptr);
  FreeLocaleCodePageConverter();
}

TEST(TextRoutinesTest, NextCharIndexFollowsLeadBytes) {
  WithLocale("en_US", [] {
    // 0x82 starts no two-byte character in this locale, so the step is a single byte.
    EXPECT_EQ(2, NextCharIndex("\x82\xa0" "a", 1));
    EXPECT_THROW(NextCharIndex("abc", 4), EAssertionFailed);
    EXPECT_THROW(NextCharIndex("abc", 0), EAssertionFailed);
  });
  WithLocale("ja_JP", [] {
    EXPECT_EQ(932, LocaleCodePage());
    EXPECT_EQ(3, NextCharIndex("\x82\xa0" "a", 1));  // a two-byte character
    EXPECT_EQ(4, NextCharIndex("\x82\xa0" "a", 3));
    EXPECT_EQ(2, NextCharIndex("\xa0" "a", 1));       // half-width katakana: one byte
  });
  // A4 is a lead byte here, so the 40 after it belongs to the same character although it is also
  // the code of '@'.
  WithLocale("zh_TW", [] { EXPECT_EQ(3, NextCharIndex("\xa4\x40", 1)); });
}

// ---------------------------------------------------------------------------------------
// Time

TEST(TimeRoutinesTest, DivisorsAndTicks) {
  // The result is the largest divisor of count that does not exceed limit: 100 with limit 30 gives
  // 25, and the prime 11 with limit 10 gives 1. A count or limit of 0 gives 1.
  const struct {
    int count, limit, result;
  } cases[] = {
      {100, 30, 25}, {100, 25, 25}, {84, 10, 7}, {11, 10, 1}, {100, 1, 1},
      {100, 0, 1},   {1, 10, 1},    {0, 10, 1},  {64, 64, 64}, {64, 63, 32},
      {49, 50, 49},  {1000, 1000, 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, FindDivisorUpTo(c.count, c.limit)) << c.count << "/" << c.limit;

  // The unsigned subtraction wraps, so the distance stays right when the counter overflows:
  // FFFFFFF0 to 10 is 0x20 ticks.
  EXPECT_EQ(0x20u, TickDiff(0xFFFFFFF0u, 0x10u));
  EXPECT_EQ(5u, TickDiff(10, 15));
  EXPECT_EQ(0u, TickDiff(7, 7));
  EXPECT_EQ(-5, TickDiff64(15, 10));
  int64_t now = static_cast<int64_t>(std::time(nullptr)) * 1000;
  // std::time counts whole seconds and may lag by almost 1000 ms, so the comparison needs this
  // margin.
  EXPECT_LT(std::llabs(GetTickCount() - now), 2000);
  // The 32-bit tick is monotonic: it moves with a sleep, whatever the wall clock does.
  uint32_t start = GetTickCount32();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint32_t waited = TickDiff(start, GetTickCount32());
  EXPECT_GE(waited, 20u);
  // The upper bound is loose because a busy machine may wake the thread late.
  EXPECT_LT(waited, 5000u);
}

TEST(TimeRoutinesTest, DateTimeAddFollowsTheNegativeDateRule) {
  // The fraction counts forward from midnight even on negative days, so -1.25 is day -1 plus a
  // quarter, or -0.75 on a straight line. Half a day less is -1.25 on that line: day -2 plus 0.75,
  // written -2.75. Plain addition would give -1.75, another day.
  const struct {
    double a, b, result;
  } cases[] = {
      {-1.25, -0.5, -2.75},  // 1899-12-29 06:00 back twelve hours: 1899-12-28 18:00
      {1.75, 0.5, 2.25},
      {0.5, -0.75, -1.75},   // 1899-12-30 12:00 back eighteen hours: 1899-12-29 18:00
      {-1.25, 1.0, 0.25},
      {-0.5, 0.25, 0.75},
      {2.5, -2.5, 0.0},
      {-693593.5, -1.0, -693593.99999999},  // never below the first day
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.result, DateTimeAdd(c.a, c.b)) << c.a << " + " << c.b;
}

TEST(TimeRoutinesTest, NthWeekdayOfMonthMatchesPythonCalendar) {
  for (const auto& r : kNthWeekdayRows) {
    SCOPED_TRACE(std::to_string(r.year) + "-" + std::to_string(r.month) + " weekday " + std::to_string(r.weekday) +
                 " week " + std::to_string(r.week));
    EXPECT_EQ(static_cast<double>(r.days), NthWeekdayOfMonth(r.year, r.month, r.weekday, r.week, 0, 0, 0, 0));
  }
  // The second Sunday of March 2024 at 02:00, the last Sunday of October 2024 at 03:00.
  EXPECT_DOUBLE_EQ(45361 + 2.0 / 24, NthWeekdayOfMonth(2024, 3, 0, 2, 2, 0, 0, 0));
  // October 2024 has only four Sundays, the 6th, 13th, 20th and 27th; week 5 still finds the last,
  // and 45592 is the 27th.
  EXPECT_DOUBLE_EQ(45592 + 3.0 / 24, NthWeekdayOfMonth(2024, 10, 0, 5, 3, 0, 0, 0));
  EXPECT_THROW(NthWeekdayOfMonth(2024, 13, 0, 1, 0, 0, 0, 0), EConvertError);
}

// The bias computed in a child process with TZ set, so that this process keeps its zone.
int32_t BiasUnderZone(const char* tz) {
  int fds[2];
  // INT32_MIN marks a failure, since no real bias comes near it.
  if (pipe(fds) != 0) return INT32_MIN;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("TZ", tz, 1);
    tzset();
    int32_t v = TimeZoneBiasSeconds();
    ssize_t ignored = write(fds[1], &v, sizeof(v));
    (void)ignored;
    // _exit skips the exit handlers and the flushing of output buffers that the child inherited
    // from the test process.
    _exit(0);
  }
  // The parent must close its write end before reading; otherwise a child that ended without
  // writing would leave the read waiting forever.
  close(fds[1]);
  int32_t v = INT32_MIN;
  if (read(fds[0], &v, sizeof(v)) != sizeof(v)) v = INT32_MIN;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return v;
}

TEST(TimeRoutinesTest, TimeZoneBiasMatchesPythonUnderTZ) {
  for (const char* tz : {"IST-5:30", "EST5EDT,M3.2.0,M11.1.0", "UTC0"}) {
    SCOPED_TRACE(tz);
    // tm_gmtoff counts seconds east of UTC while the sign in TZ runs the other way, so IST-5:30
    // gives 19800. Asking Python at run time keeps the daylight-saving zone right in every season.
    AnsiString python = RunCommand(AnsiString("TZ='") + tz +
                                   "' /usr/bin/python3 -c 'import time; print(time.localtime().tm_gmtoff)'");
    ASSERT_FALSE(python.empty());
    EXPECT_EQ(std::stoi(python), BiasUnderZone(tz));
  }
  EXPECT_EQ(TimeZoneBiasSeconds() / 60, TimeZoneBiasMinutes());
  EXPECT_EQ(TimeZoneBiasSeconds(), TimeZoneBiasSecondsAt(true, 0.0));
}

// ---------------------------------------------------------------------------------------
// Threads and classes

TEST(ThreadRoutinesTest, MainThreadAndSynchronizedCalls) {
  EXPECT_TRUE(IsMainThread());
  EXPECT_TRUE(IsCurrentThread(CurrentThreadID()));
  bool otherIsMain = true, otherIsCurrent = true;
  TThreadID mainId = CurrentThreadID();
  std::thread t([&] {
    otherIsMain = IsMainThread();
    otherIsCurrent = IsCurrentThread(mainId);
  });
  // The flags may be read only after the join. Both start as true, so a false shows that the
  // thread has set them.
  t.join();
  EXPECT_FALSE(otherIsMain);
  EXPECT_FALSE(otherIsCurrent);

  static int calls = 0;
  // A plain function pointer carries no context, so the counter is static and must be reset in
  // case the test is repeated in one process.
  calls = 0;
  SynchronizeMethod(+[] { ++calls; });
  int context = 0;
  SynchronizeMethod(TMethod<void()>([](void* c) { ++*static_cast<int*>(c); }, &context));
  SynchronizeMethod(nullptr, TMethod<void()>([](void* c) { ++*static_cast<int*>(c); }, &context));
  // The counts can be checked at once because on the main thread the calls have run by the time
  // SynchronizeMethod returns.
  EXPECT_EQ(1, calls);
  EXPECT_EQ(2, context);

  auto signalled = CreateEvent(true);
  auto unsignalled = CreateEvent(false);
  EXPECT_TRUE(signalled->ManualReset());
  EXPECT_EQ(wrSignaled, signalled->WaitFor(0));
  EXPECT_EQ(wrSignaled, signalled->WaitFor(0));  // manual reset: stays signalled
  EXPECT_EQ(wrTimeout, unsignalled->WaitFor(0));
}

TEST(ClassTestTest, ClassesAreToldByName) {
  // A class record of another module: same names, other records.
  static const TClass foreignRoot("TObject", nullptr);
  static const TClass foreignEncoding("Encoding", &foreignRoot);
  static const TClass foreignOther("TStringList", &foreignRoot);
  const TObject* utf8 = Encoding::UTF8();
  // The object is a UTF8Encoding, so "Encoding" is found among the names of its ancestors.
  EXPECT_TRUE(IsClassOf(utf8, &foreignEncoding));
  EXPECT_TRUE(IsClassOf(utf8, UTF8Encoding::StaticClass()));
  EXPECT_FALSE(IsClassOf(utf8, &foreignOther));
  EXPECT_FALSE(IsClassOf(nullptr, &foreignEncoding));
  // The same pair gives opposite answers: the names match, but identity requires the very same
  // class record.
  EXPECT_TRUE(IsClassByName(utf8, &foreignEncoding));
  EXPECT_FALSE(IsClassByIdentity(utf8, &foreignEncoding));
  EXPECT_TRUE(IsClassByIdentity(utf8, Encoding::StaticClass()));
  EXPECT_FALSE(IsClassByIdentity(nullptr, Encoding::StaticClass()));
  EXPECT_TRUE(InheritsFromClassName(utf8, "TObject"));
  EXPECT_FALSE(InheritsFromClassName(utf8, "encoding"));  // case-sensitive
}

// ---------------------------------------------------------------------------------------
// System

TEST(SystemRoutinesTest, LibraryFileIsTheFileHoldingTheCode) {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(self.filename().string(), GetLibraryFileName());
  AnsiString path = GetLibraryPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ('/', path.back());
  // equivalent compares the files themselves and not how their paths are spelled. The path ends in
  // a slash, so the name can be appended directly.
  EXPECT_TRUE(std::filesystem::equivalent(self, std::filesystem::path(path + GetLibraryFileName())));
}

// Started by LibraryFileThroughALink in a child process: reports what it sees.
TEST(SystemRoutinesTest, ReportLibraryFile) {
  // In an ordinary run the variable is unset and the test is skipped; the parent test sets it for
  // the child.
  if (std::getenv("KESTRO_REPORT_LIBRARY_FILE") == nullptr) GTEST_SKIP() << "helper of LibraryFileThroughALink";
  std::printf("LIBRARY=%s|%s\n", GetLibraryFileName().c_str(), GetLibraryPath().c_str());
}

TEST(SystemRoutinesTest, LibraryFileThroughALink) {
  namespace fs = std::filesystem;
  fs::path self = fs::read_symlink("/proc/self/exe");
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("kestro-link-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::create_symlink(self, dir / "first-link");
  fs::create_symlink(dir / "first-link", dir / "second-link");
  auto report = [&](const fs::path& program) {
    AnsiString out = RunCommand("KESTRO_REPORT_LIBRARY_FILE=1 '" + program.string() +
                                "' --gtest_filter=SystemRoutinesTest.ReportLibraryFile");
    // The marker is eight characters long, and the text after it up to the line end is the answer,
    // apart from the test framework's own output. If the marker is absent, the whole output is
    // returned so that the failed comparison shows it.
    size_t at = out.find("LIBRARY=");
    return at == AnsiString::npos ? out : out.substr(at + 8, out.find('\n', at) - at - 8);
  };
  // One link: its target. Two links: only the first step is taken.
  EXPECT_EQ(self.filename().string() + "|" + self.parent_path().string() + "/", report(dir / "first-link"));
  EXPECT_EQ("first-link|" + dir.string() + "/", report(dir / "second-link"));
  fs::remove_all(dir);
}

TEST(SystemRoutinesTest, CurrentUserNameIsTheEffectiveUsersName) {
  // id -un prints the name of the effective user, which need not be the one who logged in.
  EXPECT_EQ(RunCommand("id -un"), GetCurrentUserName());
}

}  // namespace
}  // namespace kestro
