// Float converters into text, text blobs and dtFMTBCD: the general float text (checked against
// Python's digits, ConvFloatTables.py), the loss classification of short destinations, and the
// decimal read from the text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "ConvNumberTestSupport.h"
#include "typemap/CRDataTypeMapConvFloat.h"

namespace kestro {
namespace {

using namespace convnumtest;
using C = TFloatConverters;
using H = TDataConverterHelpers;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each char is widened on its own without decoding, so this fits ASCII text only; number texts
// consist of digits, signs, separators and the letter E.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// dtExtended sources reach the converters as a ten-byte image, not as a long double object, whose
// size in memory may differ. The vector owns the bytes, so callers keep it in a named variable
// while a TConvertInfo points at its data.
TBytes ExtendedImage(long double v) {
  TBytes image(10);
  ExtendedToBytes(v, image.data());
  return image;
}

// TextOf runs one converter on one source and hands back the stored text, so a table loop can
// compare float, double and extended converters in a single expression.
class ConvFloatTextTest : public ConvNumberFixture {
 protected:
  // The text a converter writes into a dtString of ample room.
  std::string TextOf(TConvertProcedure convert, const void* source) {
    // Without the reset, text left by the previous conversion could pass for the result of this
    // one.
    ResetDest();
    TConvertInfo ci = Info(source, false, 60);
    EXPECT_EQ(convert(ci), csSuccess);
    // SourceLen is an output here: the converter reports the length of the text it built, not the
    // size of the float it read.
    EXPECT_EQ(ci.SourceLen, static_cast<int32_t>(StoredText().size()));
    return StoredText();
  }
  // Reads the slot's block up to its first zero byte, so the slot must already hold a block with
  // terminated narrow text.
  std::string ExtText() const { return static_cast<const char*>(SlotBlock()); }
};

// ---- the general float text --------------------------------------------------------------------

TEST_F(ConvFloatTextTest, Binary64TextHas15SignificantDigits) {
  for (const FloatTextRow& row : kDoubleTexts) {
    double x;
    // The table holds the value as its bit pattern, and copying the bits gives exactly that
    // double, with no decimal parsing that could round it.
    std::memcpy(&x, &row.binary64, sizeof x);
    SCOPED_TRACE(::testing::Message() << std::hexfloat << x << (row.tie ? " (tie)" : ""));
    EXPECT_EQ(TextOf(&C::FloatToString, &x), row.text);
    // The same value as dtExtended has the same digits.
    const TBytes image = ExtendedImage(x);
    // Widening a double to long double is exact, so both converters start from the same number and
    // must round it to the same 15 digits.
    EXPECT_EQ(TextOf(&C::ExtendedToString, image.data()), row.text);
  }
}

TEST_F(ConvFloatTextTest, Binary32TextHas10SignificantDigits) {
  for (const SingleTextRow& row : kSingleTexts) {
    float x;
    std::memcpy(&x, &row.binary32, sizeof x);
    SCOPED_TRACE(::testing::Message() << std::hexfloat << x << (row.tie ? " (tie)" : ""));
    EXPECT_EQ(TextOf(&C::SingleToString, &x), row.text);
  }
}

TEST_F(ConvFloatTextTest, ExtendedTextHas15SignificantDigits) {
  for (const ExtendedTextRow& row : kExtendedTexts) {
    // The value is significand * 2^exponent, for example 3 and -1 give 1.5. The sign is kept apart
    // in the table and applied afterwards.
    long double x = std::ldexp(static_cast<long double>(row.significand), row.exponent);
    if (row.negative) x = -x;
    SCOPED_TRACE(::testing::Message() << std::hexfloat << x << (row.tie ? " (tie)" : ""));
    const TBytes image = ExtendedImage(x);
    EXPECT_EQ(TextOf(&C::ExtendedToString, image.data()), row.text);
  }
}

TEST_F(ConvFloatTextTest, NamedTextsAndSpecialValues) {
  // The float nearest to 0.1 is 0.10000000149..., and ten significant digits make the difference
  // visible as 0.1000000015.
  const float singleTenth = 0.1f;
  EXPECT_EQ(TextOf(&C::SingleToString, &singleTenth), "0.1000000015");
  const float singleBig = 1e10f;
  EXPECT_EQ(TextOf(&C::SingleToString, &singleBig), "1E10");
  // The rows sit on the borders between plain and exponent notation: 123456789012345 has 15 digits
  // and stays plain while 1e15 would need 16 and becomes 1E15; 0.00001 stays plain while 0.000001
  // becomes 1E-6.
  struct Row {
    double value;
    const char* text;
  } rows[] = {
      {1.5, "1.5"},           {0.1, "0.1"},      {1e15, "1E15"},      {0.00001, "0.00001"},
      {0.000001, "1E-6"},     {-2.5e-10, "-2.5E-10"}, {kNaN, "Nan"},  {kInf, "+Inf"},
      {-kInf, "-Inf"},        {0.0, "0"},        {123456789012345.0, "123456789012345"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TextOf(&C::FloatToString, &row.value), row.text);
    const TBytes image = ExtendedImage(row.value);
    EXPECT_EQ(TextOf(&C::ExtendedToString, image.data()), row.text);
    const auto single = static_cast<float>(row.value);
    // Finite rows are left out for dtSingle because narrowing changes their digits: 0.1 would give
    // 0.1000000015. NaN and the infinities survive the cast and keep their names.
    if (std::isnan(row.value) || std::isinf(row.value)) {
      EXPECT_EQ(TextOf(&C::SingleToString, &single), row.text);
    }
  }
}

TEST_F(ConvFloatTextTest, EveryStringTypeGetsTheSameText) {
  const double value = -2.5e-10;
  const std::string text = "-2.5E-10";
  TConvertInfo ci = Info(&value, false, 30);
  EXPECT_EQ(C::FloatToWideString(ci), csSuccess);
  EXPECT_EQ(StoredWideText(), Wide(text));
  // The length counts characters: "-2.5E-10" has 8, which take 16 bytes in the wide buffer.
  EXPECT_EQ(ci.DestLen, 8);

  // The slot is emptied first, so the block found in it afterwards comes from this conversion.
  SetSlot(nullptr);
  ci = Info(&value, false, 30);
  EXPECT_EQ(C::FloatToExtString(ci), csSuccess);
  EXPECT_EQ(ExtText(), text);

  SetSlot(nullptr);
  const float single = 0.1f;
  ci = Info(&single, false, 30);
  EXPECT_EQ(C::SingleToExtWideString(ci), csSuccess);
  const auto* block = static_cast<const uint8_t*>(SlotBlock());
  // "0.1000000015" has 12 characters, hence 24 bytes. Copying by bytes avoids reading the block
  // through a char16_t pointer, which would depend on its alignment.
  std::u16string wide(12, u'\0');
  std::memcpy(wide.data(), block, 24);
  EXPECT_EQ(wide.c_str(), std::u16string(u"0.1000000015"));
}

// ---- short destinations -------------------------------------------------------------------------

TEST_F(ConvFloatTextTest, AShortDestinationIsClassifiedByWhatIsLost) {
  const double value = 123.456;
  // The text "123.456" has its separator after three characters. A limit of 3 or more loses only
  // decimals, which is csFractionTruncated; a limit of 2 loses the digit 3 of the whole part,
  // which is csValueOverflow. A limit of 0 means no room here, unlike for blobs.
  struct Row {
    int32_t destLen;
    TConvertStatus status;
    const char* cut;
  } rows[] = {
      {7, csSuccess, "123.456"},
      {5, csFractionTruncated, "123.4"},
      {4, csFractionTruncated, "123."},
      {3, csFractionTruncated, "123"},  // the digits before the separator still fit
      {2, csValueOverflow, "12"},
      {0, csValueOverflow, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.destLen);
    ResetDest();
    TConvertInfo ci = Info(&value, false, row.destLen);
    EXPECT_EQ(C::FloatToString(ci), row.status);
    if (row.status == csSuccess) {
      EXPECT_EQ(StoredText(), row.cut);
    } else {
      // With errors not ignored a text that does not fit is not stored even in part.
      EXPECT_TRUE(Untouched());
    }
    // With errors ignored the status stays the same, but the cut text is stored. SourceLen still
    // gives the full 7 characters, so a caller can tell how much was needed.
    ci = Info(&value, true, row.destLen);
    EXPECT_EQ(C::FloatToString(ci), row.status);
    EXPECT_EQ(StoredText(), row.cut);
    EXPECT_EQ(ci.SourceLen, 7);
  }
  // No separator: any loss is an overflow.
  const double big = 1e15;
  // "1E15" cut to three characters is "1E1", which reads as ten; such a text has no harmless tail
  // to lose.
  TConvertInfo ci = Info(&big, true, 3);
  EXPECT_EQ(C::FloatToString(ci), csValueOverflow);
  EXPECT_EQ(StoredText(), "1E1");

  // Room taken by DestOffset alone: the writer's csStringTruncated.
  ResetDest();
  std::memcpy(Dest(), "abc", 3);
  // The limit of 9 holds the 7 characters, so the loss classification passes. Only 9 - 3 = 6
  // remain behind the offset, and that shortage is found later, when the text is written.
  ci = Info(&value, false, 9);
  ci.DestOffset = 3;
  EXPECT_EQ(C::FloatToString(ci), csStringTruncated);
  EXPECT_EQ(Dest()[3], Sentinel);
  ci = Info(&value, true, 9);
  ci.DestOffset = 3;
  EXPECT_EQ(C::FloatToString(ci), csStringTruncated);
  EXPECT_EQ(StoredText(), "abc123.45");
  EXPECT_EQ(ci.DestLen, 9);

  SetSlot(nullptr);
  ci = Info(&value, true, 5);
  EXPECT_EQ(C::FloatToExtString(ci), csFractionTruncated);
  EXPECT_EQ(ExtText(), "123.4");
  ResetDest();
  ci = Info(&value, true, 2);
  EXPECT_EQ(C::FloatToWideString(ci), csValueOverflow);
  EXPECT_EQ(StoredWideText(), u"12");
}

TEST_F(ConvFloatTextTest, TextBlobsClassifyOnlyAPositiveDestLen) {
  const double value = 123.456;
  TBlob* blob = BlobInSlot(false);
  blob->SetAsString("old");
  // The blob keeps "old" although 5 characters would have fitted, because the loss is decided
  // before the blob is touched.
  TConvertInfo ci = Info(&value, false, 5);
  EXPECT_EQ(C::FloatToMemo(ci), csFractionTruncated);
  EXPECT_EQ(blob->AsString(), "old");
  ci = Info(&value, true, 5);
  EXPECT_EQ(C::FloatToMemo(ci), csFractionTruncated);
  EXPECT_EQ(blob->AsString(), "123.4");
  ci = Info(&value, true, 2);
  EXPECT_EQ(C::FloatToMemo(ci), csValueOverflow);
  EXPECT_EQ(blob->AsString(), "12");
  // A DestLen of 0 means no limit for a blob, so the whole text is stored and DestLen comes back
  // as its length, 7.
  ci = Info(&value, false, 0);
  EXPECT_EQ(C::FloatToMemo(ci), csSuccess);
  EXPECT_EQ(blob->AsString(), "123.456");
  EXPECT_EQ(ci.DestLen, 7);

  // A failure with errors not ignored writes nothing, also where the limit vanishes behind
  // DestOffset (the blob writer would take that as no limit).
  ci = Info(&value, false, 5);
  ci.DestOffset = 5;
  EXPECT_EQ(C::FloatToMemo(ci), csFractionTruncated);
  EXPECT_EQ(blob->AsString(), "123.456");

  TBlob* wide = BlobInSlot(true);
  const float single = 0.1f;
  // A negative DestLen means no limit as well.
  ci = Info(&single, false, -1);
  EXPECT_EQ(C::SingleToWideMemo(ci), csSuccess);
  EXPECT_EQ(wide->AsWideString(), u"0.1000000015");

  // The converter does not create a blob for an empty slot; the caller has to put one there first.
  SetSlot(nullptr);
  const TBytes extended = ExtendedImage(value);
  ci = Info(extended.data());
  EXPECT_THROW(C::ExtendedToMemo(ci), EAssertionFailed);
}

// ---- to dtFMTBCD ------------------------------------------------------------------------------------

TEST_F(ConvFloatTextTest, FloatToFMTBCDReadsTheFloatText) {
  // Precision 0 with scale 0 sets no bound. Otherwise an ignored overflow is clamped to the
  // largest decimal of that shape with the sign kept: precision 5 and scale 2 turn -123456789.5
  // into -999.99. Excess decimals are cut, not rounded.
  struct Row {
    double value;
    int32_t precision, scale;
    bool ignore;
    TConvertStatus status;
    const char* text;  // of the stored record; nullptr: nothing stored
  } rows[] = {
      {1.0 / 3, 0, 0, false, csSuccess, "0.333333333333333"},
      {1.0 / 3, 18, 4, false, csInvalidValueScale, nullptr},
      {1.0 / 3, 18, 4, true, csInvalidValueScale, "0.3333"},
      {123456789.0, 5, 0, true, csValueOutOfRange, "99999"},
      {-123456789.5, 5, 2, true, csValueOutOfRange, "-999.99"},
      {0.000001, 0, 0, false, csSuccess, "0.000001"},  // read from "1E-6"
      {-2.5e-10, 0, 0, false, csSuccess, "-0.00000000025"},
      {1e15, 16, 0, false, csSuccess, "1000000000000000"},
      {1e300, 0, 0, false, csValueOutOfRange, nullptr},  // more digits than a decimal holds
      {kNaN, 0, 0, false, csValueOutOfRange, nullptr},
      {kNaN, 0, 0, true, csValueOutOfRange, "000000.00"},  // the zero decimal
      {kNaN, 5, 0, true, csValueOutOfRange, "000000.00"},
      {-kInf, 0, 0, true, csValueOutOfRange, "000000.00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.value << " (" << row.precision << ", " << row.scale << ")");
    // Both source types go through the same row, since a double and its extended image yield the
    // same 15-digit text.
    for (const bool extended : {false, true}) {
      ResetDest();
      const TBytes image = ExtendedImage(row.value);
      // Info's third argument, the length limit in the text tests, carries the precision here, and
      // the fourth the scale.
      TConvertInfo ci = Info(extended ? static_cast<const void*>(image.data()) : &row.value, row.ignore,
                             row.precision, row.scale);
      EXPECT_EQ(extended ? C::ExtendedToFMTBCD(ci) : C::FloatToFMTBCD(ci), row.status);
      if (row.text == nullptr) {
        EXPECT_TRUE(Untouched());
      } else {
        EXPECT_EQ(BcdToStr(TBcd::FromBuffer(Dest())), row.text);
      }
    }
  }
  // The zero decimal itself: precision 8, 2 places.
  const double nan = kNaN;
  TConvertInfo ci = Info(&nan, true);
  EXPECT_EQ(C::FloatToFMTBCD(ci), csValueOutOfRange);
  // Comparing the bytes also checks the stored precision, places and sign, which the text alone
  // would not pin down.
  EXPECT_EQ(StoredBytes(TBcd::Size), BcdBytes(H::ZeroFMTBCD));

  // dtSingle 0.1 arrives with ten digits.
  const float single = 0.1f;
  ci = Info(&single);
  EXPECT_EQ(C::SingleToFMTBCD(ci), csSuccess);
  EXPECT_EQ(StoredBytes(TBcd::Size), BcdBytes(Dec("0.1000000015")));
  ResetDest();
  // The text 0.1000000015 has ten decimals, so a scale of 9 would drop the final 5, and nothing is
  // stored.
  ci = Info(&single, false, 18, 9);
  EXPECT_EQ(C::SingleToFMTBCD(ci), csInvalidValueScale);
  EXPECT_TRUE(Untouched());
}

}  // namespace
}  // namespace kestro
