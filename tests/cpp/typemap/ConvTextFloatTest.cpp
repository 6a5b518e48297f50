// Text to floats and decimals, for each of the four source forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ConvTextTestSupport.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "typemap/CRDataTypeMapConvTextFloat.h"

namespace kestro {
namespace {

using C = TTextFloatConverters;
using convtest::kTextKinds;
using convtest::KindName;
using convtest::TextFamily;
using convtest::TextSource;

// The entries of a family follow the order of kTextKinds, since ForEachForm calls family[k] on a
// source filled as kTextKinds[k]. Swapping two entries would hand a converter a source of another
// form, for instance a block pointer where it expects characters.
const TextFamily kSingle = {C::StringToSingle, C::ExtStringToSingle, C::WideStringToSingle,
                            C::ExtWideStringToSingle};
const TextFamily kFloat = {C::StringToFloat, C::ExtStringToFloat, C::WideStringToFloat, C::ExtWideStringToFloat};
const TextFamily kExtended = {C::StringToExtended, C::ExtStringToExtended, C::WideStringToExtended,
                              C::ExtWideStringToExtended};
const TextFamily kBCD = {C::StringToBCD, C::ExtStringToBCD, C::WideStringToBCD, C::ExtWideStringToBCD};
const TextFamily kFMTBCD = {C::StringToFMTBCD, C::ExtStringToFMTBCD, C::WideStringToFMTBCD,
                            C::ExtWideStringToFMTBCD};

// Runs one converter of each source form on the text; `check` sees the status and the
// destination bytes (preset to 0xA5).
template <size_t N, typename Check>
void ForEachForm(const TextFamily& family, const std::string& text, bool ignore, Check check,
                 int32_t destLen = 0, int32_t destScale = 0) {
  for (size_t k = 0; k < kTextKinds.size(); ++k) {
    // The trace stays in scope while `check` runs, so a failure inside the lambda also names the
    // source form and the text.
    SCOPED_TRACE(::testing::Message() << KindName(kTextKinds[k]) << " '" << text << "' ignore " << ignore);
    TextSource source;
    TConvertInfo info;
    source.Fill(info, kTextKinds[k], text);
    // N is the size of the stored value, with one guard byte before it and one after. Starting at
    // buffer + 1 also puts the destination on an address that need not be aligned, so the checks
    // copy values out with memcpy instead of casting the pointer.
    uint8_t buffer[N + 2];
    std::memset(buffer, 0xA5, sizeof buffer);
    info.Dest = buffer + 1;
    info.DestLen = destLen;
    info.DestScale = destScale;
    info.IgnoreConvertErrors = ignore;
    const TConvertStatus status = family[k](info);
    // A converter that writes more than N bytes, or starts too early, fails here even when the
    // value itself comes out right.
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(buffer[N + 1], 0xA5);
    check(status, buffer + 1);
  }
}

// `status` and `stored` are separate because a failing text still writes something when `ignore`
// is on. With `stored` false the first byte must still be 0xA5, and `value` is not looked at.
struct FloatRow {
  const char* text;
  bool ignore;
  TConvertStatus status;
  bool stored;
  long double value;  // compared after rounding to the destination
};

// NaN is unequal to itself, so rows that carry it are recognised with isnan and never compared by
// EXPECT_EQ.
constexpr long double kNan = std::numeric_limits<long double>::quiet_NaN();
constexpr long double kInf = std::numeric_limits<long double>::infinity();

// The texts behave alike in all three destinations. Surrounding blanks are skipped, but a blank
// inside ("1 5") or a comma makes the text no number. Such a text returns csInvalidNumericValue
// whatever `ignore` says; the flag only decides whether 0 is stored or the destination is left as
// it was.
const FloatRow kCommonRows[] = {
    {" 2.5 ", false, csSuccess, true, 2.5L},
    {"1E3", false, csSuccess, true, 1000.0L},
    {"-0.125e-1", false, csSuccess, true, -0.0125L},
    {"Nan", false, csSuccess, true, kNan},
    {"1,5", false, csInvalidNumericValue, false, 0},
    {"1 5", true, csInvalidNumericValue, true, 0},
    {"", true, csInvalidNumericValue, true, 0},
    {"abc", false, csInvalidNumericValue, false, 0},
};

template <typename F>
void ExpectFloat(const uint8_t* p, long double expected) {
  F got;
  std::memcpy(&got, p, sizeof got);
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(got));
  } else {
    // The cast rounds the expected value just as the destination does. For -0.0125 the nearest
    // float differs from the long double constant, so comparing without the cast would fail on a
    // correct result.
    EXPECT_EQ(got, static_cast<F>(expected));
  }
}

TEST(ConvTextFloatTest, CommonTextsInEveryFloatDestination) {
  for (const FloatRow& row : kCommonRows) {
    ForEachForm<4>(kSingle, row.text, row.ignore, [&](TConvertStatus s, const uint8_t* p) {
      EXPECT_EQ(s, row.status);
      if (row.stored) ExpectFloat<float>(p, row.value); else EXPECT_EQ(p[0], 0xA5);
    });
    ForEachForm<8>(kFloat, row.text, row.ignore, [&](TConvertStatus s, const uint8_t* p) {
      EXPECT_EQ(s, row.status);
      if (row.stored) ExpectFloat<double>(p, row.value); else EXPECT_EQ(p[0], 0xA5);
    });
    // The value takes ten bytes, while a long double variable usually occupies 12 or 16.
    // ExpectFloat would copy sizeof that variable and run past the buffer, so ExtendedFromBytes
    // builds the value from the ten bytes instead.
    ForEachForm<10>(kExtended, row.text, row.ignore, [&](TConvertStatus s, const uint8_t* p) {
      EXPECT_EQ(s, row.status);
      if (row.stored) {
        const Extended got = ExtendedFromBytes(p);
        if (std::isnan(row.value)) EXPECT_TRUE(std::isnan(got)); else EXPECT_EQ(got, row.value);
      } else {
        EXPECT_EQ(p[0], 0xA5);
      }
    });
  }
}

// 8-bit texts in the short float form are read in place: every text must give what the full
// reading of the same text (a UTF-16 source) gives, under the usual settings and under
// separators that the short form has to leave to the full reading.
TEST(ConvTextFloatTest, InPlaceReadingMatchesFullReading) {
  const std::vector<std::string> texts = convtest::NumberTexts(56, 6000);
  std::vector<std::string> commaTexts;
  // The loop variable is a copy, so `texts` keeps its points while the copy gets commas and is
  // moved into the second list.
  for (std::string text : texts) {
    for (char& c : text)
      if (c == '.') c = ',';
    commaTexts.push_back(std::move(text));
  }
  struct Separators {
    char decimal, thousand;
  };
  // DefaultFormatSettings() gives access to shared settings that the loop changes and other tests
  // also read. The copy is written back at the end; EXPECT failures do not leave the function, so
  // a failing comparison still reaches that restore.
  const TFormatSettings saved = DefaultFormatSettings();
  // Beyond the usual pair and its mirror image, the list has a blank, a zero character, a thousand
  // separator equal to the decimal one, and separators that are themselves number characters: 'e'
  // could be an exponent and '5' a digit.
  for (const Separators sep : {Separators{'.', ','}, Separators{',', '.'}, Separators{'.', ' '},
                               Separators{'.', '\0'}, Separators{',', ','}, Separators{'.', 'e'},
                               Separators{'.', '5'}}) {
    SCOPED_TRACE(::testing::Message() << "separators '" << sep.decimal << "' '" << sep.thousand << "'");
    DefaultFormatSettings().DecimalSeparator = sep.decimal;
    DefaultFormatSettings().ThousandSeparator = sep.thousand;
    // The texts follow the decimal separator, so that with ',' the fractions are still read as
    // numbers and not just rejected on both sides of the comparison.
    const std::vector<std::string>& these = sep.decimal == ',' ? commaTexts : texts;
    // The second argument is the size of the stored value: 4, 8 and 10 bytes, the same sizes that
    // ForEachForm is given for these families.
    convtest::ExpectInPlaceReadingAsFullReading(kSingle, 4, these);
    convtest::ExpectInPlaceReadingAsFullReading(kFloat, 8, these);
    convtest::ExpectInPlaceReadingAsFullReading(kExtended, 10, these);
  }
  DefaultFormatSettings() = saved;
}

// The limit is 3.4e38 itself, slightly below the largest float (about 3.4028e38). Beyond it,
// ignore on stores the limit with the sign of the text, so "-Inf" becomes -3.4e38. Too small is no
// error: 1e-50 lies under the smallest float above zero (about 1.4e-45) and is stored as 0 with
// csSuccess.
TEST(ConvTextFloatTest, SingleRange) {
  const FloatRow rows[] = {
      {"3.4e38", false, csSuccess, true, 3.4e38L},
      {"-3.4e38", false, csSuccess, true, -3.4e38L},
      {"3.41e38", false, csValueOutOfRange, false, 0},
      {"3.41e38", true, csValueOutOfRange, true, 3.4e38L},
      {"-Inf", true, csValueOutOfRange, true, -3.4e38L},
      {"inf", false, csValueOutOfRange, false, 0},
      {"1e-50", false, csSuccess, true, 0.0L},
  };
  for (const FloatRow& row : rows) {
    ForEachForm<4>(kSingle, row.text, row.ignore, [&](TConvertStatus s, const uint8_t* p) {
      EXPECT_EQ(s, row.status);
      if (row.stored) ExpectFloat<float>(p, row.value); else EXPECT_EQ(p[0], 0xA5);
    });
  }
}

TEST(ConvTextFloatTest, DoubleAndExtendedHaveNoRangeTest) {
  ForEachForm<8>(kFloat, "1e308", false, [](TConvertStatus s, const uint8_t* p) {
    EXPECT_EQ(s, csSuccess);
    ExpectFloat<double>(p, 1e308L);
  });
  // 1e309 is above the largest double (about 1.8e308), yet the status stays csSuccess and infinity
  // is stored, unlike the clamping of the single converters.
  ForEachForm<8>(kFloat, "1e309", false, [](TConvertStatus s, const uint8_t* p) {
    EXPECT_EQ(s, csSuccess);
    ExpectFloat<double>(p, kInf);
  });
  // All ten bytes: 0.1 in 80 bits differs from 0.1 in 64 bits.
  ForEachForm<10>(kExtended, "0.1", false, [](TConvertStatus s, const uint8_t* p) {
    EXPECT_EQ(s, csSuccess);
    // Equality with 0.1L holds only if the text is read at full precision; a value that passed
    // through a double on the way would have lost its low bits.
    EXPECT_EQ(ExtendedFromBytes(p), 0.1L);
    EXPECT_NE(ExtendedFromBytes(p), static_cast<long double>(0.1));
  });
  // A text of 256 characters is no number.
  ForEachForm<8>(kFloat, "1." + std::string(254, '0'), false,
                 [](TConvertStatus s, const uint8_t*) { EXPECT_EQ(s, csInvalidNumericValue); });
}

struct BcdRow {
  const char* text;
  int32_t precision, scale;
  bool ignore;
  TConvertStatus status;
  bool stored;
  // The decimal times 10000, as a 64-bit integer: 12.5 is 125000 and -0.0001 is -1.
  int64_t value;
};

// Precision and scale 0, 0 set no limit, since -0.0001 keeps its four places. The fifth place
// never fits: 1.23456 gives 12345.6, which is cut to 12345 with csFractionTruncated. A scale of 1
// turns 12.25 into 12.2, stored as 122000, under the different status csInvalidValueScale. 1e1000
// counts as no number, not as out of range.
TEST(ConvTextFloatTest, BCD) {
  const BcdRow rows[] = {
      {"12.5", 10, 2, false, csSuccess, true, 125000},
      {" -0.0001 ", 0, 0, false, csSuccess, true, -1},
      {"1.5e2", 0, 0, false, csSuccess, true, 1500000},
      {"abc", 10, 2, true, csInvalidNumericValue, true, 0},
      {"abc", 10, 2, false, csInvalidNumericValue, false, 0},
      {"1,5", 0, 0, false, csInvalidNumericValue, false, 0},
      {"1.23456", 0, 0, false, csFractionTruncated, false, 0},
      {"1.23456", 0, 0, true, csFractionTruncated, true, 12345},
      {"12.25", 10, 1, true, csInvalidValueScale, true, 122000},
      {"1e1000", 0, 0, false, csInvalidNumericValue, false, 0},
  };
  for (const BcdRow& row : rows) {
    ForEachForm<8>(
        kBCD, row.text, row.ignore,
        [&](TConvertStatus s, const uint8_t* p) {
          EXPECT_EQ(s, row.status);
          if (row.stored) {
            int64_t v;
            std::memcpy(&v, p, sizeof v);
            EXPECT_EQ(v, row.value);
          } else {
            EXPECT_EQ(p[0], 0xA5);
          }
        },
        row.precision, row.scale);
  }
}

struct FmtRow {
  const char* text;
  int32_t precision, scale;
  bool ignore;
  TConvertStatus status;
  const char* stored;  // the record's text, nullptr: nothing written
};

// Precision 3 with scale 1 leaves two digits before the point, so 1234.5 becomes 99.9, the largest
// value of that shape, when errors are ignored. Without ignore the record stays untouched.
TEST(ConvTextFloatTest, FMTBCD) {
  const FmtRow rows[] = {
      {"1.5e2", 0, 0, false, csSuccess, "150"},
      {"-12.50", 10, 2, false, csSuccess, "-12.5"},
      {"abc", 10, 2, true, csInvalidNumericValue, "0"},  // the zero decimal, though it fits
      {"abc", 10, 2, false, csInvalidNumericValue, nullptr},
      {"1e1000", 0, 0, false, csInvalidNumericValue, nullptr},
      {"1234.5", 3, 1, true, csValueOutOfRange, "99.9"},
      {"1234.5", 3, 1, false, csValueOutOfRange, nullptr},
  };
  for (const FmtRow& row : rows) {
    ForEachForm<34>(
        kFMTBCD, row.text, row.ignore,
        [&](TConvertStatus s, const uint8_t* p) {
          EXPECT_EQ(s, row.status);
          if (row.stored != nullptr) {
            TBcd got;
            std::memcpy(&got, p, sizeof got);
            // The comparison is by value, so the record may differ from the expected one in its
            // precision or places and still match; the last case of this test compares the bytes
            // instead.
            EXPECT_EQ(BcdCompare(got, convtest::Dec(row.stored)), 0) << BcdToStr(got);
          } else {
            // Both ends of the 34 bytes are looked at, so a record filled from either side would
            // be noticed.
            EXPECT_EQ(p[0], 0xA5);
            EXPECT_EQ(p[33], 0xA5);
          }
        },
        row.precision, row.scale);
  }
  // The zero decimal itself is stored with ignore on: precision 8, 2 places.
  ForEachForm<34>(kFMTBCD, "x", true, [](TConvertStatus s, const uint8_t* p) {
    EXPECT_EQ(s, csInvalidNumericValue);
    // memcmp also covers the precision and places bytes, which BcdCompare would let differ between
    // two zeros.
    EXPECT_EQ(std::memcmp(p, &TDataConverterHelpers::ZeroFMTBCD, sizeof(TBcd)), 0);
  });
}

}  // namespace
}  // namespace kestro
