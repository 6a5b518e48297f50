// Float converters into numbers, bytes and variants: the integer types in two stages, the
// other float types, dtBCD, dtBoolean, the byte types and dtVariant. Every table runs for the
// three sources (dtSingle, dtFloat, dtExtended) that hold its value exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "ConvNumberTestSupport.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMapConvFloat.h"

namespace kestro {
namespace {

using namespace convnumtest;
using C = TFloatConverters;

// The tables hold their values as long double, the widest of the three source types, and ImageOf
// narrows them. A NaN and the infinities survive that narrowing.
constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
constexpr long double kInf = std::numeric_limits<long double>::infinity();

// The converters of one source type, so that a test can loop over the sources with the same rows.
// The width is the number of bytes the value occupies as a source, which for dtExtended is 10 and
// not the padded size of a long double.
struct FloatFamily {
  const char* name;
  int width;
  TConvertProcedure toInt[kIntKinds];
  TConvertProcedure toBCD, toBoolean, toVariant;
  TConvertProcedure toBytes, toVarBytes, toExtBytes, toExtVarBytes, toBlob;
};

// S is pasted into the converter names and also turned into the name used in messages. The
// initialisers are positional: their order must follow the fields of FloatFamily, and the eight
// integer converters must follow the kI8 to kU64 numbering that the rows use as index.
#define FLOAT_FAMILY(S, width)                                                                                   \
  {                                                                                                              \
    #S, width,                                                                                                   \
        {&C::S##ToInt8, &C::S##ToUInt8, &C::S##ToInt16, &C::S##ToUInt16, &C::S##ToInt32, &C::S##ToUInt32,       \
         &C::S##ToInt64, &C::S##ToUInt64},                                                                       \
        &C::S##ToBCD, &C::S##ToBoolean, &C::S##ToVariant, &C::S##ToBytes, &C::S##ToVarBytes, &C::S##ToExtBytes, \
        &C::S##ToExtVarBytes, &C::S##ToBlob                                                                      \
  }

// These values index kFamilies and select the branch in ImageOf, so the enum and the array must
// keep the same order.
enum FloatKind { kSingle, kDouble, kExtended };
const FloatFamily kFamilies[3] = {FLOAT_FAMILY(Single, 4), FLOAT_FAMILY(Float, 8), FLOAT_FAMILY(Extended, 10)};

#undef FLOAT_FAMILY

// The source image of a value, when that source type holds it exactly (NaN and infinities
// always).
struct FloatImage {
  // Sixteen aligned bytes have room for the largest image, and those after the value stay zero.
  alignas(16) uint8_t bytes[16] = {};
  // Stays true for dtExtended, which needs no narrowing of the row's value.
  bool exact = true;
};

FloatImage ImageOf(int kind, long double v) {
  FloatImage image;
  if (kind == kSingle) {
    const auto f = static_cast<float>(v);
    // The value is exact if it comes back unchanged from the narrower type. A NaN is unequal to
    // itself and needs its own test, while infinities compare equal. 300.5 passes, but
    // 9223372036854775807 becomes 2^63 as a float and is marked inexact.
    image.exact = std::isnan(v) || static_cast<long double>(f) == v;
    std::memcpy(image.bytes, &f, sizeof f);
  } else if (kind == kDouble) {
    const auto d = static_cast<double>(v);
    image.exact = std::isnan(v) || static_cast<long double>(d) == v;
    std::memcpy(image.bytes, &d, sizeof d);
  } else {
    ExtendedToBytes(v, image.bytes);
  }
  return image;
}

std::string Name(int kind, const char* dest, long double v) {
  char text[64];
  // Twenty-one significant digits tell neighbouring 80-bit values apart, where fewer could print
  // 2^63 - 1 and 2^63 alike. A longer text would be cut at the buffer's end. A typical result is
  // SingleToBoolean(0.5).
  std::snprintf(text, sizeof text, "%sTo%s(%.21Lg)", kFamilies[kind].name, dest, v);
  return text;
}

class ConvFloatNumberTest : public ConvNumberFixture {};

// ---- to integers ------------------------------------------------------------------------------------

TEST_F(ConvFloatNumberTest, FloatToIntegerInTwoStages) {
  struct Row {
    long double value;
    int destKind;
    bool ignore;
    TConvertStatus status;
    bool stored;
    // A 128-bit type holds both ends of the table, -2^63 and 2^64 - 1, without a sign conversion.
    Int128 storedValue;
  };
  // The first stage makes a 64-bit integer and reports a lost fraction, the second fits it to the
  // destination. With ignore, 300.5 into 8 signed bits is cut to 300 and clamped to 127, but keeps
  // the fraction status. The stored value shows where a range error arose: 300 fails in the second
  // stage and gives the bound 127, while 2^63 into kI64 fails in the first and gives 0.
  std::vector<Row> rows = {
      {300.5L, kI8, false, csFractionTruncated, false, 0},
      {300.5L, kI8, true, csFractionTruncated, true, 127},
      {300.0L, kI8, false, csValueOutOfRange, false, 0},
      {300.0L, kI8, true, csValueOutOfRange, true, 127},
      {-300.0L, kI8, true, csValueOutOfRange, true, -128},
      {127.9L, kI8, true, csFractionTruncated, true, 127},
      {-128.5L, kI8, true, csFractionTruncated, true, -128},
      {-129.0L, kI8, true, csValueOutOfRange, true, -128},
      {-0.0L, kI8, false, csSuccess, true, 0},
      {-0.5L, kU8, false, csFractionTruncated, false, 0},
      {-0.5L, kU8, true, csFractionTruncated, true, 0},
      {-0.5L, kU64, true, csValueOutOfRange, true, 0},  // stage 1 of dtUInt64 takes no negatives
      {40000.0L, kU16, false, csSuccess, true, 40000},
      {65535.0L, kU16, false, csSuccess, true, 65535},
      {-1.0L, kU16, false, csValueOutOfRange, false, 0},
      {-1.0L, kU16, true, csValueOutOfRange, true, 0},
      {2.5L, kI32, false, csFractionTruncated, false, 0},
      {-2.5L, kI32, true, csFractionTruncated, true, -2},
      {-2147483649.0L, kI32, true, csValueOutOfRange, true, -(Int128(1) << 31)},
      {4294967296.0L, kU32, true, csValueOutOfRange, true, 4294967295},
      {1e10L, kI64, false, csSuccess, true, 10000000000},
      {9223372036854775808.0L, kI64, false, csValueOutOfRange, false, 0},
      {9223372036854775808.0L, kI64, true, csValueOutOfRange, true, 0},
      {9223372036854775807.0L, kI64, false, csSuccess, true, (Int128(1) << 63) - 1},  // dtExtended only
      {-9223372036854775808.0L, kI64, false, csSuccess, true, -(Int128(1) << 63)},
      {9223372036854775808.0L, kU64, false, csSuccess, true, Int128(1) << 63},
      {1e19L, kU64, false, csSuccess, true, Int128(10000000000000000000ULL)},
      {1e19L, kI64, true, csValueOutOfRange, true, 0},
      {18446744073709551615.0L, kU64, false, csSuccess, true, kU64Max},  // dtExtended only
      {18446744073709551616.0L, kU64, false, csValueOutOfRange, false, 0},
      {18446744073709551616.0L, kU64, true, csValueOutOfRange, true, 0},
  };
  // These values are beyond the first stage for each destination, so with ignore the result is 0
  // and not a bound, even for 8 bits.
  for (int d = 0; d < kIntKinds; ++d) {
    rows.push_back({1e30L, d, false, csValueOutOfRange, false, 0});
    rows.push_back({1e30L, d, true, csValueOutOfRange, true, 0});
    // A power of two is exact in the three source types, so no source skips this row.
    rows.push_back({0x1p100L, d, true, csValueOutOfRange, true, 0});
    rows.push_back({-kInf, d, true, csValueOutOfRange, true, 0});
    rows.push_back({kInf, d, false, csValueOutOfRange, false, 0});
    // A NaN fails as a fraction; ignoring errors stores 0.
    rows.push_back({kNaN, d, false, csFractionTruncated, false, 0});
    rows.push_back({kNaN, d, true, csFractionTruncated, true, 0});
  }
  for (int kind = 0; kind < 3; ++kind) {
    for (const Row& row : rows) {
      const FloatImage source = ImageOf(kind, row.value);
      // A rounded source would be a different test: 2^63 - 1 as a double is 2^63, which is out of
      // range for kI64 where the row expects success.
      if (!source.exact) continue;
      SCOPED_TRACE(Name(kind, kIntKindInfo[row.destKind].name, row.value));
      ResetDest();
      TConvertInfo ci = Info(source.bytes, row.ignore);
      EXPECT_EQ(kFamilies[kind].toInt[row.destKind](ci), row.status);
      if (row.stored) {
        EXPECT_TRUE(ReadInt(row.destKind, Dest()) == row.storedValue);
        // The byte right after the integer must still be the fill value, so a converter that
        // stores its wider intermediate result is caught.
        EXPECT_EQ(Dest()[kIntKindInfo[row.destKind].width], Sentinel);
      } else {
        EXPECT_TRUE(Untouched());
      }
    }
  }
}

// ---- between the float types ------------------------------------------------------------------------------

TEST_F(ConvFloatNumberTest, IntoSingleTheDecimalBoundIsTheRange) {
  // In range: the nearest binary32 (Python's struct.pack('<f')).
  for (const SingleRoundingRow& row : kSingleRoundings) {
    double x;
    // The table gives the bits of the double, which are copied and not converted, so the input is
    // exactly the one that the expected binary32 belongs to.
    std::memcpy(&x, &row.binary64, sizeof x);
    SCOPED_TRACE(x);
    TConvertInfo ci = Info(&x);
    EXPECT_EQ(C::FloatToSingle(ci), csSuccess);
    EXPECT_EQ(Stored<uint32_t>(), row.binary32);
    // Widening the double changes nothing, so the 80-bit source must round to the same binary32
    // bits.
    const FloatImage extended = ImageOf(kExtended, x);
    ci = Info(extended.bytes);
    EXPECT_EQ(C::ExtendedToSingle(ci), csSuccess);
    EXPECT_EQ(Stored<uint32_t>(), row.binary32);
  }
  const uint32_t bound = kSingleRoundings[0].binary32;  // 3.4e38 as binary32
  // The rows below are built on this value. If the first entry of the table were another number
  // they would be meaningless, so the test stops here.
  ASSERT_EQ(std::bit_cast<float>(bound), static_cast<float>(3.4e38));
  // The limit is 3.4e38 and not the largest float, about 3.4028e38: 3.4000001e38 would fit a float
  // but is still out of range. With ignore the bound is stored with the sign of the source, and
  // setting bit 31 makes it negative. No row stores +0, which leaves 0 free as the mark for no
  // store.
  struct Row {
    long double value;
    bool ignore;
    uint32_t stored;  // 0: nothing stored
  } rows[] = {
      {3.5e38L, false, 0},          {3.5e38L, true, bound},      {-3.5e38L, true, bound | 0x80000000u},
      {kInf, false, 0},             {kInf, true, bound},         {-kInf, true, bound | 0x80000000u},
      {1e300L, true, bound},        {3.4000001e38L, true, bound},
  };
  for (int kind : {kDouble, kExtended}) {
    const TConvertProcedure convert = kind == kDouble ? &C::FloatToSingle : &C::ExtendedToSingle;
    for (const Row& row : rows) {
      // The exact flag is not looked at here: the finite rows remain above the bound after
      // rounding to double, so the outcome is the same.
      const FloatImage source = ImageOf(kind, row.value);
      SCOPED_TRACE(Name(kind, "Single", row.value));
      ResetDest();
      TConvertInfo ci = Info(source.bytes, row.ignore);
      EXPECT_EQ(convert(ci), csValueOutOfRange);
      if (row.stored != 0) {
        EXPECT_EQ(Stored<uint32_t>(), row.stored);
      } else {
        EXPECT_TRUE(Untouched());
      }
    }
    // A NaN is not treated as out of range; it converts with csSuccess, unlike the same value
    // going into an integer, which reports a fraction.
    const FloatImage nan = ImageOf(kind, kNaN);
    TConvertInfo ci = Info(nan.bytes);
    EXPECT_EQ(convert(ci), csSuccess);
    EXPECT_TRUE(std::isnan(Stored<float>()));
  }
  const FloatImage huge = ImageOf(kExtended, 1e39L);
  TConvertInfo ci = Info(huge.bytes);
  EXPECT_EQ(C::ExtendedToSingle(ci), csValueOutOfRange);
}

TEST_F(ConvFloatNumberTest, ExtendedToFloatRoundsWithoutARangeCheck) {
  // Where ExtendedToSingle reports a range error, this conversion succeeds and leaves the outcome
  // to rounding: 1e400 becomes infinity, and 1e-4000, far below the smallest double, becomes 0.
  // Code that needs a finite result cannot rely on the status.
  struct Row {
    long double value;
    double expected;
  } rows[] = {
      {1e400L, std::numeric_limits<double>::infinity()},
      {-1e400L, -std::numeric_limits<double>::infinity()},
      {1.0L / 3, 1.0 / 3},
      {1e-4000L, 0.0},
      {0x1.fffffffffffff7fep+1023L, 0x1.fffffffffffffp+1023},  // just below the middle to +inf
  };
  for (const Row& row : rows) {
    const FloatImage source = ImageOf(kExtended, row.value);
    TConvertInfo ci = Info(source.bytes);
    EXPECT_EQ(C::ExtendedToFloat(ci), csSuccess);
    EXPECT_EQ(Stored<double>(), row.expected);
  }
  // A NaN never compares equal, so it cannot be a row of the table above and is tested with isnan.
  const FloatImage nan = ImageOf(kExtended, kNaN);
  TConvertInfo ci = Info(nan.bytes);
  EXPECT_EQ(C::ExtendedToFloat(ci), csSuccess);
  EXPECT_TRUE(std::isnan(Stored<double>()));
}

TEST_F(ConvFloatNumberTest, WideningIsExact) {
  // The values cover a binary fraction without end, the most negative finite float, the smallest
  // subnormal and a literal that the compiler rounds to 16777216. The second one is beyond the
  // 3.4e38 bound, which applies on the way into dtSingle and not on the way out.
  for (float f : {0.1f, -3.4028235e38f, 1e-45f, 16777217.0f}) {
    TConvertInfo ci = Info(&f);
    EXPECT_EQ(C::SingleToFloat(ci), csSuccess);
    EXPECT_EQ(Stored<double>(), static_cast<double>(f));
    ResetDest();
    ci = Info(&f);
    EXPECT_EQ(C::SingleToExtended(ci), csSuccess);
    EXPECT_EQ(StoredBytes(10), LongDoubleImage(f));
    // The image has ten bytes; the padding that a long double has in memory must not be written.
    EXPECT_EQ(Dest()[10], Sentinel);
  }
  for (double d : {0.1, 1.7976931348623157e308, 5e-324, -0.0}) {
    TConvertInfo ci = Info(&d);
    EXPECT_EQ(C::FloatToExtended(ci), csSuccess);
    // Comparing bytes and not numbers makes the sign of -0.0 count, since -0.0 and 0.0 are equal
    // as numbers.
    EXPECT_EQ(StoredBytes(10), LongDoubleImage(d));
  }
}

// ---- to dtBCD -------------------------------------------------------------------------------------------------

TEST_F(ConvFloatNumberTest, FloatToBCDCutsToFourDecimals) {
  // The stored value is the number times 10000 with the rest cut toward zero: 1.23456 gives 12345
  // and -1.23456 gives -12345. The scale check comes after that, so 1.23456 with two places ends
  // as 12300 under the fraction status, while 1.234, which has no excess digits, reports the
  // scale. Values beyond 922337203685477 in size are clamped to that whole number, not to the last
  // int64.
  struct Row {
    long double value;
    int32_t destLen, destScale;
    bool ignore;
    TConvertStatus status;
    bool stored;
    int64_t storedValue;
  } rows[] = {
      {0.1, 0, 0, false, csSuccess, true, 1000},  // the binary noise beyond 10^-8 is rounded away
      {-1.5, 0, 0, false, csSuccess, true, -15000},
      {0.0, 0, 0, false, csSuccess, true, 0},
      {1.23456, 0, 0, false, csFractionTruncated, false, 0},
      {1.23456, 0, 0, true, csFractionTruncated, true, 12345},
      {-1.23456, 0, 0, true, csFractionTruncated, true, -12345},
      {1.234505, 0, 0, false, csFractionTruncated, false, 0},
      {0.00005, 0, 0, true, csFractionTruncated, true, 0},
      {1.234, 0, 2, false, csInvalidValueScale, false, 0},
      {1.234, 0, 2, true, csInvalidValueScale, true, 12300},
      {-1.234, 0, 2, true, csInvalidValueScale, true, -12300},
      {1.234, 5, 0, true, csInvalidValueScale, true, 10000},
      {1.25, 5, 2, false, csSuccess, true, 12500},
      {1.23456, 0, 2, true, csFractionTruncated, true, 12300},  // the fraction status wins
      {922337203685477.0, 0, 0, false, csSuccess, true, 9223372036854770000},
      {-922337203685477.0, 0, 0, false, csSuccess, true, -9223372036854770000},
      {922337203685476.5, 0, 0, false, csSuccess, true, 9223372036854765000},
      {922337203685478.0, 0, 0, false, csValueOutOfRange, false, 0},
      {922337203685478.0, 0, 0, true, csValueOutOfRange, true, 9223372036854770000},
      {-1e300, 0, 0, true, csValueOutOfRange, true, -9223372036854770000},
      {kInf, 0, 0, false, csValueOutOfRange, false, 0},
      {-kInf, 0, 0, true, csValueOutOfRange, true, -9223372036854770000},
      {kNaN, 0, 0, false, csFractionTruncated, false, 0},
      {kNaN, 0, 0, true, csFractionTruncated, true, 0},
  };
  const TConvertProcedure converters[] = {&C::SingleToBCD, &C::FloatToBCD, &C::ExtendedToBCD};
  for (int kind = 0; kind < 3; ++kind) {
    // The converters are named a second time on purpose: a slip in the order of the FLOAT_FAMILY
    // initialisers shows up here.
    EXPECT_EQ(converters[kind], kFamilies[kind].toBCD);
    for (const Row& row : rows) {
      const FloatImage source = ImageOf(kind, row.value);
      if (!source.exact) continue;
      SCOPED_TRACE(Name(kind, "BCD", row.value));
      ResetDest();
      // Length and scale take part in the result: 1.234 passes with 0 and 0, but is cut to 1.23
      // with scale 2 and to 1 with length 5 and scale 0.
      TConvertInfo ci = Info(source.bytes, row.ignore, row.destLen, row.destScale);
      EXPECT_EQ(converters[kind](ci), row.status);
      if (row.stored) {
        EXPECT_EQ(Stored<int64_t>(), row.storedValue);
      } else {
        EXPECT_TRUE(Untouched());
      }
    }
  }
  // dtSingle 0.1 is 0.100000001490116...: its excess is rounded away at 10^-8 too.
  const float single = 0.1f;
  // The excess is about 1.5e-9, less than half of 10^-8, so rounding at the eighth decimal leaves
  // exactly 0.1 and no fraction is reported. The table cannot cover this, because its 0.1 is a
  // double that dtSingle does not hold.
  TConvertInfo ci = Info(&single);
  EXPECT_EQ(C::SingleToBCD(ci), csSuccess);
  EXPECT_EQ(Stored<int64_t>(), 1000);
}

TEST_F(ConvFloatNumberTest, CurrencyToBCDToleratesUpToNineHundredthsOfTheLastUnit) {
  // In units of the fourth decimal 1.234505 is 12345.05 and 1.234509 is 12345.09, and both pass
  // with the excess dropped. 1.2345091 is 12345.091, just over the tolerance, and reports a
  // fraction. FloatToBCD rejects 1.234505 in the test above, so the two converters are not
  // interchangeable.
  struct Row {
    double value;
    bool ignore;
    TConvertStatus status;
    int64_t stored;  // with ignore or success
  } rows[] = {
      {1.234505, false, csSuccess, 12345},        {-1.234505, false, csSuccess, -12345},
      {1.234509, false, csSuccess, 12345},        {1.2345091, false, csFractionTruncated, 0},
      {1.2345091, true, csFractionTruncated, 12345}, {0.1, false, csSuccess, 1000},
      {922337203685478.0, true, csValueOutOfRange, 9223372036854770000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    ResetDest();
    TConvertInfo ci = Info(&row.value, row.ignore);
    EXPECT_EQ(C::CurrencyToBCD(ci), row.status);
    // A failing row without ignore carries a 0 that is not compared; there the destination must be
    // untouched.
    if (row.ignore || row.status == csSuccess) {
      EXPECT_EQ(Stored<int64_t>(), row.stored);
    } else {
      EXPECT_TRUE(Untouched());
    }
  }
}

// ---- to dtBoolean and dtVariant --------------------------------------------------------------------------------

TEST_F(ConvFloatNumberTest, OnlyZeroIsFalse) {
  for (int kind = 0; kind < 3; ++kind) {
    // There is no fraction check and no cut to an integer, so 0.5 and even 1e-300 are true. The
    // tiny value runs only for a source that holds it exactly; as a float it would become 0 and
    // turn false.
    for (long double v : {0.0L, -0.0L, 1e-300L, -1.0L, kNaN, kInf, 0.5L}) {
      const FloatImage source = ImageOf(kind, v);
      if (!source.exact && v != 0.5L) continue;
      SCOPED_TRACE(Name(kind, "Boolean", v));
      TConvertInfo ci = Info(source.bytes);
      EXPECT_EQ(kFamilies[kind].toBoolean(ci), csSuccess);
      // The expectation uses the rules of floating-point comparison: -0.0 equals 0 and gives 0,
      // while a NaN differs from 0 and gives -1.
      EXPECT_EQ(Stored<int16_t>(), v != 0 ? -1 : 0);
    }
  }
}

TEST_F(ConvFloatNumberTest, AVariantHoldsADouble) {
  const float single = 0.1f;
  const double binary64 = -2.5e-10;
  const FloatImage third = ImageOf(kExtended, 1.0L / 3);
  // The variant's type is varDouble for the three sources. A float is widened, so the expected
  // number is the double nearest to nothing but 0.1f itself, not 0.1; an 80-bit third loses its
  // extra bits.
  struct Row {
    int kind;
    const void* source;
    double expected;
  } rows[] = {
      {kSingle, &single, static_cast<double>(0.1f)},
      {kDouble, &binary64, -2.5e-10},
      {kExtended, third.bytes, 1.0 / 3},  // rounded to binary64
  };
  for (const Row& row : rows) {
    TVariantObject* holder = VariantInSlot();
    TConvertInfo ci = Info(row.source);
    EXPECT_EQ(kFamilies[row.kind].toVariant(ci), csSuccess);
    EXPECT_EQ(holder->Value.VType(), varDouble);
    EXPECT_EQ(holder->Value.AsDouble(), row.expected);
  }
}

// ---- to bytes -----------------------------------------------------------------------------------------------------

TEST_F(ConvFloatNumberTest, TheBytesAreTheValuesOwnImage) {
  for (int kind = 0; kind < 3; ++kind) {
    const int width = kFamilies[kind].width;
    SCOPED_TRACE(kFamilies[kind].name);
    // -1.5 is exact in the three types and has a sign bit, so its last byte is not zero and a lost
    // end of the image would show.
    const FloatImage source = ImageOf(kind, -1.5L);
    const TBytes image(source.bytes, source.bytes + width);

    TConvertInfo ci = Info(source.bytes, false, width);
    EXPECT_EQ(kFamilies[kind].toBytes(ci), csSuccess);
    EXPECT_EQ(StoredBytes(width), image);
    EXPECT_EQ(ci.SourceLen, width);
    ResetDest();
    // One byte too few is already a truncation, and without ignore nothing of the value is stored.
    ci = Info(source.bytes, false, width - 1);
    EXPECT_EQ(kFamilies[kind].toBytes(ci), csBinaryTruncated);
    EXPECT_TRUE(Untouched());

    ResetDest();
    ci = Info(source.bytes, false, 20);
    EXPECT_EQ(kFamilies[kind].toVarBytes(ci), csSuccess);
    // The prefix holds the length of the value, not the capacity of 20, and the data begins after
    // its two bytes.
    EXPECT_EQ(Stored<uint16_t>(), width);
    EXPECT_EQ(StoredBytes(width, 2), image);

    // The slot starts empty, so the converter has to provide the block itself.
    SetSlot(nullptr);
    ci = Info(source.bytes, false, 20);
    EXPECT_EQ(kFamilies[kind].toExtBytes(ci), csSuccess);
    EXPECT_EQ(ci.DestLen, width);
    const auto* block = static_cast<const uint8_t*>(SlotBlock());
    EXPECT_EQ(TBytes(block, block + width), image);

    SetSlot(nullptr);
    ci = Info(source.bytes, false, 20);
    EXPECT_EQ(kFamilies[kind].toExtVarBytes(ci), csSuccess);
    block = static_cast<const uint8_t*>(SlotBlock());
    EXPECT_EQ(TBytes(block + 2, block + 2 + width), image);
    // DestLen stays at the capacity here, whereas toExtBytes above sets it to the width. For the
    // variable form the actual length must be read from the prefix of the block.
    EXPECT_EQ(ci.DestLen, 20);

    TBlob* blob = BlobInSlot(false);
    // A DestLen of 0 does not limit a blob: the whole image is written with csSuccess.
    ci = Info(source.bytes, false, 0);
    EXPECT_EQ(kFamilies[kind].toBlob(ci), csSuccess);
    EXPECT_EQ(blob->AsBytes(), image);
  }

  // 1.0 as dtExtended: significand 0x8000000000000000, exponent word 0x3FFF.
  const FloatImage one = ImageOf(kExtended, 1.0L);
  ASSERT_EQ(TBytes(one.bytes, one.bytes + 10), LongDoubleImage(1.0L));
  TConvertInfo ci = Info(one.bytes, false, 10);
  EXPECT_EQ(C::ExtendedToBytes(ci), csSuccess);
  // The low byte comes first: eight bytes of significand, of which only the highest is set, then
  // the exponent word as FF 3F.
  EXPECT_EQ(StoredBytes(10), (TBytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x3F}));

  ResetDest();
  ci = Info(one.bytes, false, 8);
  EXPECT_EQ(C::ExtendedToBytes(ci), csBinaryTruncated);
  EXPECT_TRUE(Untouched());
  // With ignore the first eight bytes are kept, which are the significand without sign and
  // exponent, so the stored bytes no longer describe the number. The fill value in the ninth byte
  // shows that the store ended at DestLen.
  ci = Info(one.bytes, true, 8);
  EXPECT_EQ(C::ExtendedToBytes(ci), csBinaryTruncated);
  EXPECT_EQ(StoredBytes(9), (TBytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, Sentinel}));
  EXPECT_EQ(ci.DestLen, 8);
}

}  // namespace
}  // namespace kestro
