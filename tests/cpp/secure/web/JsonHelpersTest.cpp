// The JSON value helpers: quoting, hex, object identifiers and decimal128, the last checked
// against python3-bson's Decimal128.
#include <gtest/gtest.h>

#include <cstring>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/web/CRJson.h"

namespace kestro {
namespace {

// Being quoted takes two separate quote characters, so a lone one does not count and is left alone
// by UnquoteString.
TEST(JsonHelpers, Quoting) {
  struct {
    const char* text;
    bool quoted;
    const char* unquoted;
    // QuoteString leaves text that is already quoted as it is and wraps everything else without
    // escaping: a quote followed by a becomes two quotes, a and a closing quote, while the quoted
    // ab stays unchanged.
    const char* requoted;
  } cases[] = {
      {"\"", false, "\"", "\"\"\""},
      {"\"\"", true, "", "\"\""},
      {"\"a", false, "\"a", "\"\"a\""},
      {"a\"", false, "a\"", "\"a\"\""},
      {"\"ab\"", true, "ab", "\"ab\""},
      {"", false, "", "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsQuoted(c.text), c.quoted) << c.text;
    EXPECT_EQ(UnquoteString(c.text), c.unquoted) << c.text;
    EXPECT_EQ(QuoteString(c.text), c.requoted) << c.text;
  }
}

// BytesToHex writes capitals, while HexToObjectId takes either case and also accepts spaces
// between the digits, surrounding quotes and the $oid object.
TEST(JsonHelpers, HexAndObjectIds) {
  const uint8_t bytes[] = {0x0A, 0xFF};
  EXPECT_EQ(BytesToHex(bytes, 2), "0AFF");
  EXPECT_EQ(BytesToHex(bytes, 0), "");

  // The last two bytes contain letters, so the upper, lower and mixed case spellings are really
  // told apart.
  const TObjectIdBytes expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0xBC};
  for (const char* text : {"000102030405060708090abc", "000102030405060708090ABC", " 00 01 02 03 04 05 06 07 08 09 0a bc ",
                           "{\"$oid\":\"000102030405060708090aBc\"}", "\"000102030405060708090abc\""}) {
    // A fresh, zeroed identifier for every spelling keeps the result of the one before from
    // passing as this one's.
    TObjectIdBytes id{};
    HexToObjectId(text, id);
    EXPECT_EQ(id, expected) << text;
  }
  // After 23 digits, 25 digits and a g among 24, the empty text shows that nothing given is an
  // error too, not an identifier of zeros.
  for (const char* text : {"000102030405060708090ab", "000102030405060708090abc0", "000102030405060708090abg", ""}) {
    TObjectIdBytes id{};
    ExpectError<JSONException>([&] { HexToObjectId(text, id); }, "Invalid ObjectId");
  }
}

TDecimal128 Raw(uint64_t high, uint64_t low) {
  TDecimal128 d;
  d.High = high;
  d.Low = low;
  return d;
}

// A value from its significand (below 2^64) and exponent.
TDecimal128 Dec(uint64_t significand, int exponent, bool negative = false) {
  // The exponent is stored with 6176 added, from bit 49 of the high half, and the sign is bit 63.
  // Dec(1, 0) gives 6176 << 49 = 0x3040000000000000 with a low half of 1. The significand fills
  // just the low half, hence its limit, and the exponent must be at least -6176 for the sum not to
  // go negative.
  return Raw((static_cast<uint64_t>(exponent + 6176) << 49) | (negative ? uint64_t{1} << 63 : 0), significand);
}

// At most 34 significant digits fit. Trailing zeros beyond them move into the exponent:
// 1234...234000 has 37 digits and is kept as 34 digits with exponent 3, printed as E36 since 33
// digits follow the point. A 35th digit that is not zero is refused. 1E6144 is stored with
// exponent 6111 and 33 added zeros, while a zero with too large an exponent is cut to 0E6111.
TEST(JsonHelpers, Decimal128Text) {
  struct {
    const char* text;
    bool ok;
    // For refused text this is what the output value prints as, because it is set to NaN then as
    // well.
    const char* back;
  } cases[] = {
      {"1", true, "1"},
      {"-1", true, "-1"},
      {"0", true, "0"},
      {"0.001", true, "0.001"},
      {"-0.001", true, "-0.001"},
      {"1E+3", true, "1E3"},
      {"123.4500", true, "123.4500"},
      {"5E2", true, "5E2"},
      {"Infinity", true, "Infinity"},
      {"INFINITY", true, "Infinity"},
      {"inf", true, "Infinity"},
      {"-inf", true, "-Infinity"},
      {"+Infinity", true, "Infinity"},
      {"nan", true, "NaN"},
      {"abc", false, "NaN"},
      {"12abc", true, "12"},
      {"1.2.3", false, "NaN"},
      {".", false, "NaN"},
      {"1e", false, "NaN"},
      {"1ex", false, "NaN"},
      {"1234567890123456789012345678901234", true, "1234567890123456789012345678901234"},
      {"12345678901234567890123456789012345", false, "NaN"},
      {"1234567890123456789012345678901234000", true, "1.234567890123456789012345678901234E36"},
      {"1E6144", true, "1.000000000000000000000000000000000E6144"},
      {"1E6145", false, "NaN"},
      {"0E7000", true, "0E6111"},
      {"1E-6176", true, "1E-6176"},
      {"1E-6177", false, "NaN"},
      // Nothing after the 43rd character is read: the exponent marker is not seen.
      {"1.00000000000000000000000000000000000000000E5", true, "1.000000000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    TDecimal128 value;
    EXPECT_EQ(StringToDecimal128(c.text, value), c.ok) << c.text;
    EXPECT_EQ(Decimal128ToString(value), c.back) << c.text;
    if (!c.ok) {
      // NaN has one exact form here, with the low half cleared, so a caller that ignores the
      // result does not see leftover digits.
      EXPECT_EQ(value.High, kDecimal128NaNHigh);
      EXPECT_EQ(value.Low, 0u);
    }
  }
}

// The choice of form depends on the exponent of the first digit. 12345 with -10 gives -10 + 4 = -6
// and is printed plainly; with -11 it gives -7 and turns into 1.2345E-7. Positive exponents, as in
// 5E2 and 0E3, are not written out in zeros. The sign is dropped for NaN but kept for infinity.
TEST(JsonHelpers, Decimal128ToStringForms) {
  struct {
    TDecimal128 value;
    const char* text;
  } cases[] = {
      {Dec(7, 0), "7"},
      {Dec(12345, -10), "0.0000012345"},
      {Dec(12345, -11), "1.2345E-7"},
      {Dec(5, 2), "5E2"},
      {Dec(12345, -2), "123.45"},
      {Dec(12345, -5), "0.12345"},
      {Dec(0, -3), "0.000"},
      {Dec(0, 3), "0E3"},
      {Dec(1, 0, true), "-1"},
      {Raw(kDecimal128NaNHigh | (uint64_t{1} << 63), 0), "NaN"},
      {Raw(kDecimal128InfinityHigh | (uint64_t{1} << 63), 0), "-Infinity"},
      // Non-canonical: the significand's top word is 2^17 or more.
      {Raw(0x6000000000000000ULL | (uint64_t{6176} << 47), 1), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decimal128ToString(c.value), c.text);
}

TEST(JsonHelpers, Decimal128BytesAgreeWithPythonBson) {
  // Besides the limits of digits and exponent, 18446744073709551616 is 2^64, the first integer
  // whose significand reaches into the high half.
  const char* texts[] = {"1", "-1", "0", "-0", "0.001", "-0.001", "1E+3", "123.4500", "5E2", "12345E-10", "1.2345E-7",
                         "Infinity", "-Infinity", "NaN", "1E6144", "0E7000", "1E-6176", "9.999999999999999999999999999999999E6144",
                         "1234567890123456789012345678901234", "1234567890123456789012345678901234000", "0.000001234",
                         "3.14159265358979323846264338327950", "1E-100", "-7.50", "100000000000000000000", "18446744073709551616",
                         "0.0000000000000000000000000000000000000001", "1.5", "99999999999999999", "100000000000000000"};
  sctest::TTempDir dir;
  std::string input;
  for (const char* t : texts) input += std::string(t) + "\n";
  sctest::WriteFile(dir.File("in.txt"), sctest::Bytes(input));
  const std::string script =
      "import sys\n"
      "from bson.decimal128 import Decimal128\n"
      "for line in open(sys.argv[1]).read().split('\\n'):\n"
      "    if not line: continue\n"
      "    try: print(line, Decimal128(line).bid.hex())\n"
      "    except Exception: print(line, 'refused')\n";
  sctest::WriteFile(dir.File("dec.py"), sctest::Bytes(script));
  int status = 0;
  // Error output is joined to the normal output so that the assertion below can show why the
  // script failed.
  const std::string output = sctest::Run("/usr/bin/python3 " + dir.File("dec.py") + " " + dir.File("in.txt") + " 2>&1", &status);
  ASSERT_EQ(status, 0) << "python3-bson is needed (tools/install-deps installs it): " << output;
  std::istringstream lines(output);
  std::string text;
  std::string hex;
  int compared = 0;
  // None of the texts contains a space, so reading word by word yields each text followed by its
  // hex or by "refused".
  while (lines >> text >> hex) {
    if (hex == "refused") continue;
    TDecimal128 value;
    ASSERT_TRUE(StringToDecimal128(text, value)) << text;
    TBytes bytes(16);
    // The low half comes first, as in the little-endian bytes that Python prints: "1" is 01 and
    // seven zero bytes, then 00 00 00 00 00 00 40 30. The copies rely on a little-endian machine.
    std::memcpy(bytes.data(), &value.Low, 8);
    std::memcpy(bytes.data() + 8, &value.High, 8);
    EXPECT_EQ(sctest::Hex(bytes), hex) << text;
    ++compared;
  }
  // Refused lines are skipped, so without this floor an empty output would pass. Of the 30 texts
  // at most five may go uncompared.
  EXPECT_GE(compared, 25);
}

TEST(JsonHelpers, FormatSettingsOfTheReader) {
  // These settings decide how a date text is split, so a changed separator or order would alter
  // which $date values can be read.
  const TFormatSettings& fs = JSONFormatSettings();
  EXPECT_EQ(fs.DateSeparator, '-');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(fs.LongTimeFormat, "h:mm:ss");
}

}  // namespace
}  // namespace kestro
