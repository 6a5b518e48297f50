// Integer converters into numbers: the other integer types (against an __int128 reference),
// the float types (nearest value, one rounding), dtBCD, dtFMTBCD and dtBoolean.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "ConvNumberTestSupport.h"
#include "typemap/CRDataTypeMapConvInteger.h"

namespace kestro {
namespace {

using namespace convnumtest;
using C = TIntegerConverters;
using H = TDataConverterHelpers;

// [source][destination], in the order of IntKind.
const TConvertProcedure kIntToInt[kIntKinds][kIntKinds] = {
    {nullptr, &C::Int8ToUInt8, &C::Int8ToInt16, &C::Int8ToUInt16, &C::Int8ToInt32, &C::Int8ToUInt32, &C::Int8ToInt64,
     &C::Int8ToUInt64},
    {&C::UInt8ToInt8, nullptr, &C::UInt8ToInt16, &C::UInt8ToUInt16, &C::UInt8ToInt32, &C::UInt8ToUInt32,
     &C::UInt8ToInt64, &C::UInt8ToUInt64},
    {&C::Int16ToInt8, &C::Int16ToUInt8, nullptr, &C::Int16ToUInt16, &C::Int16ToInt32, &C::Int16ToUInt32,
     &C::Int16ToInt64, &C::Int16ToUInt64},
    {&C::UInt16ToInt8, &C::UInt16ToUInt8, &C::UInt16ToInt16, nullptr, &C::UInt16ToInt32, &C::UInt16ToUInt32,
     &C::UInt16ToInt64, &C::UInt16ToUInt64},
    {&C::Int32ToInt8, &C::Int32ToUInt8, &C::Int32ToInt16, &C::Int32ToUInt16, nullptr, &C::Int32ToUInt32,
     &C::Int32ToInt64, &C::Int32ToUInt64},
    {&C::UInt32ToInt8, &C::UInt32ToUInt8, &C::UInt32ToInt16, &C::UInt32ToUInt16, &C::UInt32ToInt32, nullptr,
     &C::UInt32ToInt64, &C::UInt32ToUInt64},
    {&C::Int64ToInt8, &C::Int64ToUInt8, &C::Int64ToInt16, &C::Int64ToUInt16, &C::Int64ToInt32, &C::Int64ToUInt32,
     nullptr, &C::Int64ToUInt64},
    {&C::UInt64ToInt8, &C::UInt64ToUInt8, &C::UInt64ToInt16, &C::UInt64ToUInt16, &C::UInt64ToInt32,
     &C::UInt64ToUInt32, &C::UInt64ToInt64, nullptr},
};

// One row of kNumber: the six non-integer targets for a single source type. The members share one
// pointer type, so a converter placed in the wrong slot still compiles and only shows up as a
// failing expectation.
struct NumberConverters {
  TConvertProcedure toSingle, toFloat, toExtended, toBCD, toFMTBCD, toBoolean;
};

// Token pasting builds the names, so NUMBER_CONVERTERS(Int8) starts with &C::Int8ToSingle. The
// braces initialise by position, so this list has to keep the member order of NumberConverters.
#define NUMBER_CONVERTERS(S) \
  { &C::S##ToSingle, &C::S##ToFloat, &C::S##ToExtended, &C::S##ToBCD, &C::S##ToFMTBCD, &C::S##ToBoolean }

// The tests use one index for kNumber, kIntKindInfo, BoundaryValues and ImageOf, so these rows
// must stay in IntKind order. A swapped pair would feed a converter a source image of another
// type.
const NumberConverters kNumber[kIntKinds] = {
    NUMBER_CONVERTERS(Int8),  NUMBER_CONVERTERS(UInt8),  NUMBER_CONVERTERS(Int16), NUMBER_CONVERTERS(UInt16),
    NUMBER_CONVERTERS(Int32), NUMBER_CONVERTERS(UInt32), NUMBER_CONVERTERS(Int64), NUMBER_CONVERTERS(UInt64),
};

#undef NUMBER_CONVERTERS

class ConvIntegerNumberTest : public ConvNumberFixture {};

// ---- integer to integer ----------------------------------------------------------------------

TEST_F(ConvIntegerNumberTest, IntegerToIntegerClampsAtTheBoundItCrosses) {
  // Runs each ordered pair of different integer types over the boundary values of the source type,
  // once with ignore off and once with it on.
  for (int s = 0; s < kIntKinds; ++s) {
    for (int d = 0; d < kIntKinds; ++d) {
      // The diagonal of kIntToInt holds nullptr, so calling through it would crash.
      if (s == d) continue;
      const IntKindInfo& dest = kIntKindInfo[d];
      for (Int128 v : BoundaryValues(s)) {
        SCOPED_TRACE(std::string(kIntKindInfo[s].name) + "To" + dest.name + "(" + IntText(v) + ")");
        const IntImage source = ImageOf(s, v);
        // Both bounds and the value are Int128, so signed and unsigned types compare by value; in
        // 64 bits, -1 against an unsigned bound would turn into a huge number.
        const bool inside = v >= dest.min && v <= dest.max;
        // The expected result is the bound that was crossed, not the low bits of the value: 32767
        // into UInt8 gives 255, and -32768 into UInt8 gives 0.
        const Int128 substitute = inside ? v : (v < dest.min ? dest.min : dest.max);
        for (bool ignore : {false, true}) {
          // The destination is refilled before each call; otherwise the bytes stored by the
          // previous pass would defeat the Sentinel and Untouched checks.
          ResetDest();
          TConvertInfo ci = Info(source.bytes, ignore);
          EXPECT_EQ(kIntToInt[s][d](ci), inside ? csSuccess : csValueOutOfRange);
          if (inside || ignore) {
            EXPECT_TRUE(ReadInt(d, Dest()) == substitute);
            // The bytes behind the destination's own width must keep the sentinel. For a one-byte
            // destination these are bytes 1 to 7, which catches a converter that stores a wider
            // integer than it should.
            for (size_t i = static_cast<size_t>(dest.width); i < 8; ++i) EXPECT_EQ(Dest()[i], Sentinel);
          } else {
            // Without ignore, an out-of-range value is reported by the status alone and nothing
            // may be stored, not even the substitute.
            EXPECT_TRUE(Untouched());
          }
        }
      }
    }
  }
}

TEST_F(ConvIntegerNumberTest, IntegerToIntegerNamedCases) {
  // Literal expectations that don't depend on the clamping formula of the previous test. In a row
  // that fails without ignore, the stored field is not compared; the destination must be untouched
  // instead.
  struct Row {
    TConvertProcedure convert;
    int sourceKind;
    Int128 value;
    bool ignore;
    TConvertStatus status;
    int destKind;
    Int128 stored;  // with ignore or success
  } rows[] = {
      {&C::Int8ToUInt8, kI8, -1, false, csValueOutOfRange, kU8, 0},
      {&C::Int8ToUInt8, kI8, -1, true, csValueOutOfRange, kU8, 0},
      {&C::UInt8ToInt8, kU8, 200, true, csValueOutOfRange, kI8, 127},
      {&C::UInt64ToInt64, kU64, kU64Max, true, csValueOutOfRange, kI64, (Int128(1) << 63) - 1},
      {&C::UInt64ToInt8, kU64, Int128(1) << 63, true, csValueOutOfRange, kI8, 127},
      {&C::Int64ToUInt64, kI64, -(Int128(1) << 63), true, csValueOutOfRange, kU64, 0},
      {&C::Int32ToInt64, kI32, -1, false, csSuccess, kI64, -1},
      {&C::UInt32ToUInt64, kU32, 4294967295, false, csSuccess, kU64, 4294967295},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(IntText(row.value));
    ResetDest();
    const IntImage source = ImageOf(row.sourceKind, row.value);
    TConvertInfo ci = Info(source.bytes, row.ignore);
    EXPECT_EQ(row.convert(ci), row.status);
    if (row.ignore || row.status == csSuccess) {
      EXPECT_TRUE(ReadInt(row.destKind, Dest()) == row.stored);
    } else {
      EXPECT_TRUE(Untouched());
    }
  }
}

// ---- integer to float ------------------------------------------------------------------------

// The stored value must be the representable value nearest to v, an even significand on a tie.
template <typename F>
void ExpectNearest(Int128 v, F stored) {
  const long double exact = static_cast<long double>(v);  // every 64-bit integer is exact here
  const long double got = stored;
  // nextafter has to run in F, before widening to long double, so that up and down are the real
  // neighbours of the stored value. A step taken in long double would be far smaller than the
  // spacing of F.
  const long double up = std::nextafter(stored, std::numeric_limits<F>::infinity());
  const long double down = std::nextafter(stored, -std::numeric_limits<F>::infinity());
  const long double error = std::fabs(got - exact);
  // Equality is allowed here because a value halfway between two neighbours is equally far from
  // both; the block below then decides which of the two is right.
  EXPECT_LE(error, std::fabs(up - exact));
  EXPECT_LE(error, std::fabs(down - exact));
  // Example for float: 16777217 stored as 16777216 has error 1, and the upper neighbour 16777218
  // is also 1 away, so this is a tie.
  if (error == std::fabs(up - exact) || error == std::fabs(down - exact)) {
    int exponent;
    const long double significand = std::frexp(got, &exponent);
    // frexp yields a fraction from 0.5 up to 1, and scaling it by the digits of F makes it the
    // whole-number significand. For float, 16777216 gives 8388608, which is even, while 16777218
    // would give 8388609 and fail.
    const long double units = std::ldexp(significand, std::numeric_limits<F>::digits);
    EXPECT_EQ(std::fmod(units, 2.0L), 0.0L) << "a tie must go to the even significand";
  }
}

TEST_F(ConvIntegerNumberTest, IntegerToFloatStoresTheNearestValueAfterOneRounding) {
  // The fixed seed makes the same values come up on each run, so a failure can be reproduced.
  std::mt19937_64 random(7);
  for (int s = 0; s < kIntKinds; ++s) {
    std::vector<Int128> values = BoundaryValues(s);
    const IntKindInfo& kind = kIntKindInfo[s];
    for (int i = 0; i < 200; ++i) {
      const auto bits = static_cast<unsigned __int128>(random());
      // For the 64-bit kinds the span is 2^64, which needs the 128-bit type; in 64 bits it would
      // wrap to 0 and the modulo would divide by zero.
      const Int128 span = kind.max - kind.min + 1;
      // Maps the draw into the range of the kind. For Int8 the span is 256, so a draw of 300
      // leaves 44 and gives -128 + 44 = -84.
      values.push_back(kind.min + static_cast<Int128>(bits % static_cast<unsigned __int128>(span)));
    }
    for (Int128 v : values) {
      SCOPED_TRACE(std::string(kind.name) + " " + IntText(v));
      const IntImage source = ImageOf(s, v);
      TConvertInfo ci = Info(source.bytes);
      ASSERT_EQ(kNumber[s].toSingle(ci), csSuccess);
      const float single = Stored<float>();
      ExpectNearest(v, single);
      // Integers of up to 16 bits fit into the 24-bit significand of a float, so they must come
      // back unchanged, not merely nearest.
      if (kind.width <= 2) {
        EXPECT_TRUE(static_cast<Int128>(single) == v);
      }

      ci = Info(source.bytes);
      ASSERT_EQ(kNumber[s].toFloat(ci), csSuccess);
      const double binary64 = Stored<double>();
      ExpectNearest(v, binary64);
      // The same holds for up to 32 bits in the 53-bit significand of a double.
      if (kind.width <= 4) {
        EXPECT_TRUE(static_cast<Int128>(binary64) == v);
      }

      // Needed for the sentinel check on byte 10 below; the two conversions above don't look past
      // the stored value.
      ResetDest();
      ci = Info(source.bytes);
      ASSERT_EQ(kNumber[s].toExtended(ci), csSuccess);
      // The extended value is compared as its ten bytes, and byte 10 must stay untouched, so
      // storing a padded long double would fail here.
      EXPECT_EQ(StoredBytes(10), LongDoubleImage(static_cast<long double>(v)));
      EXPECT_EQ(Dest()[10], Sentinel);
    }
  }
}

TEST_F(ConvIntegerNumberTest, IntegerToFloatNamedCases) {
  // 16777217 is the first whole number a float can't hold. It lies midway between 16777216 and
  // 16777218, and the tie goes to the even significand.
  const int32_t i32 = (1 << 24) + 1;
  TConvertInfo ci = Info(&i32);
  EXPECT_EQ(C::Int32ToSingle(ci), csSuccess);
  EXPECT_EQ(Stored<float>(), 16777216.0f);

  // One rounding to binary32, not two through binary64: 2^60 + 2^36 + 1 lies just above the
  // middle between 2^60 and 2^60 + 2^37, while its binary64 value is that middle.
  const int64_t i64 = (int64_t{1} << 60) + (int64_t{1} << 36) + 1;
  ci = Info(&i64);
  EXPECT_EQ(C::Int64ToSingle(ci), csSuccess);
  // Going through binary64 would drop the final 1, leave an exact tie and round to the even
  // neighbour 2^60 instead.
  EXPECT_EQ(Stored<float>(), std::ldexp(1.0f, 60) + std::ldexp(1.0f, 37));
  // The same trap with the top bit set: floats are 2^40 apart here, so 2^39 is the middle and the
  // extra 1 must push the result up. Read as signed, this source would be negative.
  const uint64_t u64Middle = (uint64_t{1} << 63) + (uint64_t{1} << 39) + 1;
  ci = Info(&u64Middle);
  EXPECT_EQ(C::UInt64ToSingle(ci), csSuccess);
  EXPECT_EQ(Stored<float>(), std::ldexp(1.0f, 63) + std::ldexp(1.0f, 40));

  // UINT64_MAX has no exact double; the nearest one is 2^64, just above the range of the source
  // type.
  const uint64_t u64Max = UINT64_MAX;
  ci = Info(&u64Max);
  EXPECT_EQ(C::UInt64ToFloat(ci), csSuccess);
  EXPECT_EQ(Stored<double>(), 18446744073709551616.0);
  const uint64_t u64Top = uint64_t{1} << 63;
  ci = Info(&u64Top);
  EXPECT_EQ(C::UInt64ToFloat(ci), csSuccess);
  EXPECT_EQ(Stored<double>(), 9223372036854775808.0);
}

// ---- integer to dtBCD ---------------------------------------------------------------------------

TEST_F(ConvIntegerNumberTest, IntegerToBCDForEverySource) {
  // The stored int64 is the value times 10000, so 127 becomes 1270000. The largest whole number
  // that fits is 922337203685477, and clamping stores that number scaled, ending in 0000, rather
  // than the int64 maximum.
  struct Row {
    Int128 value;
    int32_t destLen, destScale;
    bool ignore;
    TConvertStatus status;
    int64_t stored;  // with ignore or success
  } rows[] = {
      {0, 0, 0, false, csSuccess, 0},
      {127, 0, 0, false, csSuccess, 1270000},
      {-128, 0, 0, false, csSuccess, -1280000},
      {255, 10, 0, false, csSuccess, 2550000},  // a whole number passes every scale check
      {-32768, 0, 2, false, csSuccess, -327680000},
      {4294967295, 12, 3, false, csSuccess, 42949672950000},
      {-(Int128(1) << 31), 0, 0, false, csSuccess, -21474836480000},
      {922337203685477, 0, 0, false, csSuccess, 9223372036854770000},
      {-922337203685477, 0, 0, false, csSuccess, -9223372036854770000},
      {922337203685478, 0, 0, false, csValueOutOfRange, 0},
      {922337203685478, 0, 0, true, csValueOutOfRange, 9223372036854770000},
      {-922337203685478, 0, 0, true, csValueOutOfRange, -9223372036854770000},
      {-(Int128(1) << 63), 0, 0, true, csValueOutOfRange, -9223372036854770000},
      {Int128(1) << 63, 5, 2, true, csValueOutOfRange, 9223372036854770000},
      {kU64Max, 0, 0, false, csValueOutOfRange, 0},
      {kU64Max, 0, 0, true, csValueOutOfRange, 9223372036854770000},
  };
  for (int s = 0; s < kIntKinds; ++s) {
    for (const Row& row : rows) {
      // One table serves all sources; a row runs only for the types that can represent its value,
      // so 255 is skipped for Int8.
      if (!Holds(s, row.value)) continue;
      SCOPED_TRACE(std::string(kIntKindInfo[s].name) + "ToBCD(" + IntText(row.value) + ")");
      ResetDest();
      const IntImage source = ImageOf(s, row.value);
      TConvertInfo ci = Info(source.bytes, row.ignore, row.destLen, row.destScale);
      EXPECT_EQ(kNumber[s].toBCD(ci), row.status);
      if (row.ignore || row.status == csSuccess) {
        EXPECT_EQ(Stored<int64_t>(), row.stored);
      } else {
        EXPECT_TRUE(Untouched());
      }
    }
  }
}

// ---- integer to dtFMTBCD --------------------------------------------------------------------------

TEST_F(ConvIntegerNumberTest, IntegerToFMTBCDForEverySource) {
  // Precision counts significant digits and scale places the point in the substitute: -123456 with
  // precision 5 and scale 2 clamps to -999.99. Precision 0 with scale 0 sets no limit, yet with
  // scale 2 even 5 is out of range and the substitute is zero.
  struct Row {
    Int128 value;
    int32_t precision, scale;
    bool ignore;
    TConvertStatus status;
    const char* stored;  // nullptr: nothing stored; "zero": the zero decimal (0.00)
  } rows[] = {
      {-123456, 5, 0, false, csValueOutOfRange, nullptr},
      {-123456, 5, 0, true, csValueOutOfRange, "-99999"},
      {-123456, 5, 2, true, csValueOutOfRange, "-999.99"},
      {120000, 3, 0, false, csSuccess, "120000"},  // trailing zeros are no significant digits
      {0, 0, 0, false, csSuccess, "0"},
      {-128, 3, 0, false, csSuccess, "-128"},
      {255, 2, 0, false, csValueOutOfRange, nullptr},
      {255, 2, 0, true, csValueOutOfRange, "99"},
      {255, 3, 3, true, csSuccess, "255"},  // the scale adds no digits to the count
      {5, 0, 2, false, csValueOutOfRange, nullptr},
      {5, 0, 2, true, csValueOutOfRange, "zero"},
      {kU64Max, 0, 0, false, csSuccess, "18446744073709551615"},
      {kU64Max, 20, 0, false, csSuccess, "18446744073709551615"},
      {-(Int128(1) << 63), 19, 4, false, csSuccess, "-9223372036854775808"},
      {-(Int128(1) << 63), 18, 0, true, csValueOutOfRange, "-999999999999999999"},
  };
  for (int s = 0; s < kIntKinds; ++s) {
    for (const Row& row : rows) {
      if (!Holds(s, row.value)) continue;
      SCOPED_TRACE(std::string(kIntKindInfo[s].name) + "ToFMTBCD(" + IntText(row.value) + ")");
      ResetDest();
      const IntImage source = ImageOf(s, row.value);
      TConvertInfo ci = Info(source.bytes, row.ignore, row.precision, row.scale);
      EXPECT_EQ(kNumber[s].toFMTBCD(ci), row.status);
      if (row.stored == nullptr) {
        EXPECT_TRUE(Untouched());
      } else {
        // The comparison below is byte for byte, so a decimal of equal value in another stored
        // form would fail; the zero substitute therefore has its own constant.
        const TBcd expected = std::string(row.stored) == "zero" ? H::ZeroFMTBCD : Dec(row.stored);
        EXPECT_EQ(StoredBytes(TBcd::Size), BcdBytes(expected));
      }
    }
  }
}

// ---- integer to dtBoolean ---------------------------------------------------------------------------

TEST_F(ConvIntegerNumberTest, IntegerToBooleanTestsTheWholeWidth) {
  for (int s = 0; s < kIntKinds; ++s) {
    for (Int128 v : BoundaryValues(s)) {
      SCOPED_TRACE(std::string(kIntKindInfo[s].name) + " " + IntText(v));
      ResetDest();
      const IntImage source = ImageOf(s, v);
      TConvertInfo ci = Info(source.bytes);
      EXPECT_EQ(kNumber[s].toBoolean(ci), csSuccess);
      // True is stored as the 16-bit value -1, with all bits set, not as 1.
      EXPECT_EQ(Stored<int16_t>(), v != 0 ? -1 : 0);
    }
  }
  const int16_t v256 = 256;  // a value whose low byte is 0
  TConvertInfo ci = Info(&v256);
  EXPECT_EQ(C::Int16ToBoolean(ci), csSuccess);
  EXPECT_EQ(Stored<int16_t>(), -1);
  // Bit 40 is the only one set, so a test of just the low 32 bits would wrongly give false.
  const uint64_t high = uint64_t{1} << 40;
  ci = Info(&high);
  EXPECT_EQ(C::UInt64ToBoolean(ci), csSuccess);
  EXPECT_EQ(Stored<int16_t>(), -1);
}

}  // namespace
}  // namespace kestro
