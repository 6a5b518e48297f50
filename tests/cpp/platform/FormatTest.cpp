/*
 * Checks the formatter with tables of format string, arguments and expected text, then with a
 * table of inputs that must raise EConvertError. FormatArgs takes the arguments as a vector, while
 * Format takes a braced list and, optionally, settings that replace the separators. Error messages
 * quote the whole format string, so every failing row can be matched exactly.
 */
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/Exceptions.h"

namespace kestro {
namespace {

// A null expected means the text can't be known in advance, as with the address of a local
// variable; the loop then checks only its form.
struct FormatCase {
  const char* format;
  std::vector<TVarRec> args;
  const char* expected;
};

TEST(FormatTest, Table) {
  const AnsiString name = "rows";
  const WideString wide = u"gr\u00fc\u00dfe \U0001F600";
  int marker = 0;
  // An explicit index also moves the position for what follows: in "%1:s %0:s %s" the last
  // directive takes argument 1, giving "b a b". A "*" consumes an argument before the value, and a
  // negative width taken that way aligns left, so -4 and 3 give "3   ". Text precision counts
  // bytes: three bytes of two 2-byte characters leave just the first. Ties in floats round away
  // from zero, so 2.5 gives 3 and -0.5 gives -1.
  const std::vector<FormatCase> cases = {
      // integers
      {" %0.2d%0.2d", {5, 30}, " 0530"},
      {"%d|%5d|%-5d|%.3d|%.3d", {42, -42, 42, 7, -7}, "42|  -42|42   |007|-007"},
      {"%d %d", {int64_t{-9223372036854775807LL - 1}, uint64_t{18446744073709551615u}},
       "-9223372036854775808 18446744073709551615"},
      {"%u %u %u", {-1, 7u, int64_t{-1}}, "4294967295 7 18446744073709551615"},
      {"%.8x", {0x8002000B}, "8002000B"},
      {"%.8x", {-2147352565}, "8002000B"},  // a 32-bit argument is written as unsigned 32-bit
      {"%x %x", {-1, int64_t{-1}}, "FFFFFFFF FFFFFFFFFFFFFFFF"},
      {"%.4x-%.2x-%.2x", {0xAB, 7, 255}, "00AB-07-FF"},
      {"%X %4x|%-4x|", {48879, 10, 10}, "BEEF    A|A   |"},
      // text
      {"%s, %s and %s", {"abc", name, 'c'}, "abc, rows and c"},
      {"[%6s][%-6s][%.2s][%3.1s]", {"abc", "abc", "abc", "abc"}, "[   abc][abc   ][ab][  a]"},
      {"%s", {wide}, "gr\u00fc\u00dfe \U0001F600"},
      {"%.3s|%.2s", {"\u00fc\u00fc", "a\u00fc"}, "\u00fc|a"},  // never half a UTF-8 character
      {"%s %s", {true, false}, "True False"},
      {"%s", {static_cast<const char*>(nullptr)}, ""},
      // floats
      {"%f|%.3f|%.0f|%.0f", {3.14159, 2.0005, 2.5, -0.5}, "3.14|2.001|3|-1"},
      {"%.*f", {3, 1.0 / 3}, "0.333"},
      {"%8.2f|%-8.2f|", {-1.5, 1.5}, "   -1.50|1.50    |"},
      {"%e|%.3e", {1234.5, -0.000125}, "1.23450000000000E+003|-1.25E-004"},
      {"%g|%g|%g|%.3g", {1.0 / 3, 1e15, 0.00001, 1234.5}, "0.333333333333333|1E15|0.00001|1.23E3"},
      {"%g", {1.0L / 3}, "0.333333333333333"},
      {"%n|%.0n", {1234567.891, 1234567.891}, "1,234,567.89|1,234,568"},
      {"%m|%m", {1234.5, -1234.5}, "$1,234.50|($1,234.50)"},
      {"%f %g", {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()},
       "Nan -Inf"},
      // indexes, "*" and the rest
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%*d|%-*d|%*d", {4, 1, 4, 2, -4, 3}, "   1|2   |3   "},
      {"%*.*f", {7, 2, 3.14159}, "   3.14"},
      {"100%% %s", {"sure"}, "100% sure"},
      {"%p", {static_cast<const void*>(&marker)}, nullptr},
      {"%p", {nullptr}, "0000000000000000"},
      {"no directives", {}, "no directives"},
      {"%D %S %F", {1, "x", 1.0}, "1 x 1.00"},
  };
  for (const auto& c : cases) {
    const AnsiString got = FormatArgs(c.format, c.args);
    if (c.expected != nullptr) {
      EXPECT_EQ(got, c.expected) << c.format;
    } else {
      // Sixteen digits hold a 64-bit pointer, padded with zeros as the null pointer row shows.
      EXPECT_EQ(got.size(), 16u) << c.format;
      EXPECT_EQ(got.find_first_not_of("0123456789ABCDEF"), AnsiString::npos) << got;
    }
  }
  // The initializer-list form and a settings record.
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  comma.ThousandSeparator = '.';
  // 0.125 is exact in binary, so it is a true tie and rounds up to 0,13. With the separators
  // swapped, %n turns 1234.5 into 1.234,50.
  EXPECT_EQ(Format("%d rows, %.2f s, %n", {7, 0.125, 1234.5}, comma), "7 rows, 0,13 s, 1.234,50");
  EXPECT_EQ(Format("%s=%d", {name, 3}), "rows=3");
}

TEST(FormatTest, ErrorsTable) {
  struct ErrorCase {
    const char* format;
    std::vector<TVarRec> args;
    const char* message;
  };
  // Two kinds of failure are kept apart: running out of arguments, and a malformed directive or an
  // argument of the wrong type. In "%*d" with only 5, the star uses up the 5 and nothing is left
  // for d. An integer is not converted for %f, nor a number for %s.
  const std::vector<ErrorCase> cases = {
      {"%s and %s", {"one"}, "No argument for format '%s and %s'"},
      {"%d", {}, "No argument for format '%d'"},
      {"%2:d", {1, 2}, "No argument for format '%2:d'"},
      {"%*d", {5}, "No argument for format '%*d'"},
      {"%d", {"text"}, "Format '%d' invalid or incompatible with argument"},
      {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
      {"%x", {true}, "Format '%x' invalid or incompatible with argument"},
      {"%f", {1}, "Format '%f' invalid or incompatible with argument"},
      {"%s", {12}, "Format '%s' invalid or incompatible with argument"},
      {"%p", {1}, "Format '%p' invalid or incompatible with argument"},
      {"%*d", {"w", 1}, "Format '%*d' invalid or incompatible with argument"},
      {"%k", {1}, "Format '%k' invalid or incompatible with argument"},
      {"50%", {}, "Format '50%' invalid or incompatible with argument"},
      {"%5-d", {1}, "Format '%5-d' invalid or incompatible with argument"},
      {"%99999999999d", {1}, "Format '%99999999999d' invalid or incompatible with argument"},
  };
  for (const auto& c : cases) {
    try {
      FormatArgs(c.format, c.args);
      // Non-fatal, so the remaining rows still run after one fails to raise.
      ADD_FAILURE() << "no error for " << c.format;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.format;
    }
  }
}

}  // namespace
}  // namespace kestro
