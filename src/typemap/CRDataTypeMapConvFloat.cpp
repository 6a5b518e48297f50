// CRDataTypeMap, float converters: from dtSingle, dtFloat / dtCurrency and dtExtended to every
// other field data type.
#include "typemap/CRDataTypeMapConvFloat.h"

#include <cmath>
#include <type_traits>

#include "datavalues/MemDataShared.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "typemap/CRDataTypeMapConvNumberInternal.h"

namespace kestro {

using namespace convnumber_detail;

namespace {

using H = TDataConverterHelpers;

// ---- the three sources ----------------------------------------------------------------------------
//
// T: the value type; Digits: significant digits of the value's text; Width: bytes of its image.

struct SingleSource {
  using T = float;
  // Ten digits is more than a binary32 can vouch for, so the text shows its binary error: 0.1f,
  // widened to 0.100000001490116, gives "0.1000000015".
  static constexpr int Digits = 10;
  // Must match the bytes that Load reads, because ConvertToBytes hands this many bytes of the raw
  // source to the writer.
  static constexpr int32_t Width = 4;
  // The qualification is needed: inside the struct a plain Load would find this member and not the
  // namespace's template.
  static T Load(const void* p) { return kestro::Load<float>(p); }
};

struct DoubleSource {
  using T = double;
  // A decimal of up to 15 significant digits survives the trip through binary64, so 0.1 prints as
  // "0.1" and not as 0.10000000000000001.
  static constexpr int Digits = 15;
  static constexpr int32_t Width = 8;
  static T Load(const void* p) { return kestro::Load<double>(p); }
};

struct ExtendedSource {
  using T = Extended;
  // The same 15 digits as binary64, so the extra precision of the 80-bit format reaches neither
  // the text nor the dtFMTBCD result, which is made from that text.
  static constexpr int Digits = 15;
  // The size of the stored image, not sizeof(Extended), which can be larger where the compiler
  // pads the type.
  static constexpr int32_t Width = static_cast<int32_t>(SizeOfExtended);
  static T Load(const void* p) { return LoadExtended(p); }
};

// The general float text with the source's significant digits and the process-wide settings.
// A binary32 goes through its (exact) binary64 value.
template <typename Src>
AnsiString FloatText(typename Src::T value) {
  // An Extended is passed on without a cast to double. Such a cast would turn 1e400 into an
  // infinity before any digit of it was formatted.
  if constexpr (std::is_same_v<typename Src::T, Extended>) {
    return FloatToStrF(value, ffGeneral, Src::Digits, 0, DefaultFormatSettings());
  } else {
    return FloatToStrF(static_cast<double>(value), ffGeneral, Src::Digits, 0, DefaultFormatSettings());
  }
}

// ---- to integers ------------------------------------------------------------------------------------

inline TConvertStatus Trunc(float x, int64_t& r) { return H::TruncSingleToInt64(x, r); }
// The type of r selects the range. ConvertToInteger gets the signed or the unsigned cut just
// through the type of its whole part.
inline TConvertStatus Trunc(float x, uint64_t& r) { return H::TruncSingleToUInt64(x, r); }
inline TConvertStatus Trunc(double x, int64_t& r) { return H::TruncDoubleToInt64(x, r); }
inline TConvertStatus Trunc(double x, uint64_t& r) { return H::TruncDoubleToUInt64(x, r); }
inline TConvertStatus Trunc(Extended x, int64_t& r) { return H::TruncExtendedToInt64(x, r); }
inline TConvertStatus Trunc(Extended x, uint64_t& r) { return H::TruncExtendedToUInt64(x, r); }

// Example for uint8_t: 300.7 is cut to 300 with csFractionTruncated. With ignore off the
// conversion ends there and Dest is untouched; with ignore on, 300 is narrowed to 255, which is
// stored, and csFractionTruncated is still the status returned.
template <typename Src, typename D>
TConvertStatus ConvertToInteger(TConvertInfo& ci) {
  const auto x = Src::Load(ci.Source);
  const bool ignore = ci.IgnoreConvertErrors;
  // Stage 1: the 64-bit whole part; dtUInt64 alone takes the unsigned range.
  using W = std::conditional_t<std::is_same_v<D, uint64_t>, uint64_t, int64_t>;
  W whole = 0;
  // A NaN lies in no range and has no whole part: it fails as a fraction, with 0 as its value.
  const TConvertStatus truncated = std::isnan(x) ? csFractionTruncated : Trunc(x, whole);
  // With ignore on, the result of a failed cut goes on to the narrowing. A value beyond 64 bits
  // therefore ends as 0, while one that only misses the destination's range ends at its limit:
  // into int8_t, 1e30 gives 0 but 300.0 gives 127.
  if (truncated != csSuccess && !ignore) return truncated;
  // Stage 2: the destination's range.
  D d{};
  const TConvertStatus range = H::Narrow(whole, d, ignore);
  if (range == csSuccess || ignore) Store(ci.Dest, d);
  return truncated != csSuccess ? truncated : range;
}

// ---- to floats ----------------------------------------------------------------------------------------

template <typename Src>
TConvertStatus ConvertToSingle(TConvertInfo& ci) {
  using T = typename Src::T;
  // The decimal bound, not the largest binary32 value.
  constexpr T bound = std::is_same_v<T, Extended> ? static_cast<T>(3.4e38L) : static_cast<T>(3.4e38);
  const T x = Src::Load(ci.Source);
  // The test has to come before the cast below, since casting a value beyond the range of float is
  // undefined. The bound itself passes, but 3.401e38 is refused although a binary32 could hold it.
  if (x < -bound || x > bound) {  // infinities too; a NaN passes
    if (ci.IgnoreConvertErrors) Store(ci.Dest, static_cast<float>(x < 0 ? -bound : bound));
    return csValueOutOfRange;
  }
  // Lost precision is not reported: 0.1 is rounded to the nearest binary32, and 1e-60 becomes 0,
  // both with csSuccess.
  Store(ci.Dest, static_cast<float>(x));
  return csSuccess;
}

// The status is csSuccess for every input, so a caller cannot tell from it that an Extended was
// rounded or became an infinity.
template <typename Src>
TConvertStatus ConvertToDouble(TConvertInfo& ci) {
  Store(ci.Dest, static_cast<double>(Src::Load(ci.Source)));
  return csSuccess;
}

// Used for the binary32 and binary64 sources, whose values all fit an Extended exactly, so there
// is no failure to report.
template <typename Src>
TConvertStatus ConvertToExtended(TConvertInfo& ci) {
  StoreExtended(ci.Dest, static_cast<Extended>(Src::Load(ci.Source)));
  return csSuccess;
}

// ---- to decimals -----------------------------------------------------------------------------------------

template <typename Src>
TConvertStatus ConvertToBCD(TConvertInfo& ci, bool tolerantFraction) {
  // Widening first lets one helper serve all three sources without adding a rounding step.
  const Extended x = Src::Load(ci.Source);
  if (std::isnan(x)) {
    // Its fraction never vanishes; with ignore it counts as 0.
    if (ci.IgnoreConvertErrors) Store<int64_t>(ci.Dest, 0);
    return csFractionTruncated;
  }
  // The helper sets the value only where the rules store one.
  int64_t d = Load<int64_t>(ci.Dest);
  const TConvertStatus status =
      H::ExtendedToBCDValue(d, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors, x, tolerantFraction);
  // This store is unconditional. Where the helper left d alone, it puts back the bytes loaded
  // above, so Dest must be readable as well as writable.
  Store(ci.Dest, d);
  return status;
}

// Going through the text gives the short decimal, not the binary expansion: a binary64 0.1 becomes
// exactly 0.1. The price is that digits beyond the source's limit are dropped by the formatting
// without a status: 1234567890.1234567 enters as 1234567890.12346.
template <typename Src>
TConvertStatus ConvertToFMTBCD(TConvertInfo& ci) {
  const bool ignore = ci.IgnoreConvertErrors;
  TBcd bcd;
  TConvertStatus status = csSuccess;
  if (!TryTextToBcd(FloatText<Src>(Src::Load(ci.Source)), bcd)) {
    status = csValueOutOfRange;
    if (!ignore) return status;
    bcd = H::ZeroFMTBCD;
  }
  TBcd d;
  // The result is built in a separate record so that a refused value leaves Dest as it was. With
  // ignore on, a text that did not parse arrives here as zero, and its csValueOutOfRange outranks
  // whatever this call returns.
  const TConvertStatus fitted = H::NormalizeFMTBCD(d, ci.DestLen, ci.DestScale, ignore, bcd);
  if (fitted != csSuccess && !ignore) return fitted;
  d.ToBuffer(ci.Dest);
  return status != csSuccess ? status : fitted;
}

template <typename Src>
TConvertStatus ConvertToBoolean(TConvertInfo& ci) {
  // The comparison is made in the source's own type and has no tolerance, so an Extended 1e-400 is
  // True although it would be 0 as a double. The slot written is 16 bits wide.
  Store<int16_t>(ci.Dest, Src::Load(ci.Source) != 0 ? BooleanTrue : 0);
  return csSuccess;
}

// ---- text, bytes, variants -----------------------------------------------------------------------------

// A text longer than DestLen is classified first: csFractionTruncated when the characters
// before the decimal separator fit, else csValueOverflow. With ignore off such a text is not
// written.
template <typename Src>
TConvertStatus ConvertToString(TConvertInfo& ci, Word destType) {
  const AnsiString text = FloatText<Src>(Src::Load(ci.Source));
  // Example: "1234.5678" has 9 characters. With DestLen 6 the "1234" fits and the result is
  // csFractionTruncated; with DestLen 3 it does not, and the result is csValueOverflow.
  const TConvertStatus check = H::CheckNumberTextLength(text, ci.DestLen);
  if (check != csSuccess && !ci.IgnoreConvertErrors) {
    // On refusal SourceLen carries the length of the whole text, not the part that would have
    // fitted.
    ci.SourceLen = static_cast<int32_t>(text.size());
    return check;
  }
  const TConvertStatus written = WriteStringDest(ci, text, destType);
  // The numeric classification outranks the writer's own status, so a shortened number is reported
  // as a lost fraction or an overflow.
  return check != csSuccess ? check : written;
}

// As FloatToString for a positive DestLen; 0 or less is no limit.
template <typename Src>
TConvertStatus ConvertToMemo(TConvertInfo& ci, Word destType) {
  const AnsiString text = FloatText<Src>(Src::Load(ci.Source));
  const TConvertStatus check = ci.DestLen > 0 ? H::CheckNumberTextLength(text, ci.DestLen) : csSuccess;
  // Unlike ConvertToString, this refusal leaves SourceLen unchanged.
  if (check != csSuccess && !ci.IgnoreConvertErrors) return check;
  const TConvertStatus written = WriteMemoDest(ci, text, destType);
  return check != csSuccess ? check : written;
}

// The source bytes are passed on without being loaded as a number, so the sign of -0 and the
// payload of a NaN are not disturbed here.
template <typename Src>
TConvertStatus ConvertToBytes(TConvertInfo& ci, Word destType) {
  return WriteBytesDest(ci, ci.Source, Src::Width, destType);
}

// A dtSingle is widened, not rounded to its 10 text digits: 0.1f arrives as 0.10000000149011612.
template <typename Src>
TConvertStatus ConvertToVariant(TConvertInfo& ci) {
  H::SlotVariant(ci.Dest).Value = Variant(static_cast<double>(Src::Load(ci.Source)));
  return csSuccess;
}

}  // namespace

// ==== the converters ==========================================================================================
//
// One set per source; each source lacks the converter to its own type.

#define KESTRO_FLOAT_TO_COMMON(S, Src)                                                                       \
  TConvertStatus TFloatConverters::S##ToInt8(TConvertInfo& ci) { return ConvertToInteger<Src, int8_t>(ci); }     \
  TConvertStatus TFloatConverters::S##ToUInt8(TConvertInfo& ci) { return ConvertToInteger<Src, uint8_t>(ci); }   \
  TConvertStatus TFloatConverters::S##ToInt16(TConvertInfo& ci) { return ConvertToInteger<Src, int16_t>(ci); }   \
  TConvertStatus TFloatConverters::S##ToUInt16(TConvertInfo& ci) { return ConvertToInteger<Src, uint16_t>(ci); } \
  TConvertStatus TFloatConverters::S##ToInt32(TConvertInfo& ci) { return ConvertToInteger<Src, int32_t>(ci); }   \
  TConvertStatus TFloatConverters::S##ToUInt32(TConvertInfo& ci) { return ConvertToInteger<Src, uint32_t>(ci); } \
  TConvertStatus TFloatConverters::S##ToInt64(TConvertInfo& ci) { return ConvertToInteger<Src, int64_t>(ci); }   \
  TConvertStatus TFloatConverters::S##ToUInt64(TConvertInfo& ci) { return ConvertToInteger<Src, uint64_t>(ci); } \
  TConvertStatus TFloatConverters::S##ToFMTBCD(TConvertInfo& ci) { return ConvertToFMTBCD<Src>(ci); }            \
  TConvertStatus TFloatConverters::S##ToBoolean(TConvertInfo& ci) { return ConvertToBoolean<Src>(ci); }          \
  TConvertStatus TFloatConverters::S##ToString(TConvertInfo& ci) { return ConvertToString<Src>(ci, dtString); }  \
  TConvertStatus TFloatConverters::S##ToWideString(TConvertInfo& ci) {                                        \
    return ConvertToString<Src>(ci, dtWideString);                                                              \
  }                                                                                                           \
  TConvertStatus TFloatConverters::S##ToExtString(TConvertInfo& ci) {                                         \
    return ConvertToString<Src>(ci, dtExtString);                                                               \
  }                                                                                                           \
  TConvertStatus TFloatConverters::S##ToExtWideString(TConvertInfo& ci) {                                     \
    return ConvertToString<Src>(ci, dtExtWideString);                                                           \
  }                                                                                                           \
  TConvertStatus TFloatConverters::S##ToMemo(TConvertInfo& ci) { return ConvertToMemo<Src>(ci, dtMemo); }        \
  TConvertStatus TFloatConverters::S##ToWideMemo(TConvertInfo& ci) { return ConvertToMemo<Src>(ci, dtWideMemo); } \
  TConvertStatus TFloatConverters::S##ToBytes(TConvertInfo& ci) { return ConvertToBytes<Src>(ci, dtBytes); }     \
  TConvertStatus TFloatConverters::S##ToVarBytes(TConvertInfo& ci) { return ConvertToBytes<Src>(ci, dtVarBytes); } \
  TConvertStatus TFloatConverters::S##ToExtBytes(TConvertInfo& ci) { return ConvertToBytes<Src>(ci, dtExtBytes); } \
  TConvertStatus TFloatConverters::S##ToExtVarBytes(TConvertInfo& ci) {                                       \
    return ConvertToBytes<Src>(ci, dtExtVarBytes);                                                              \
  }                                                                                                           \
  TConvertStatus TFloatConverters::S##ToVariant(TConvertInfo& ci) { return ConvertToVariant<Src>(ci); }          \
  TConvertStatus TFloatConverters::S##ToBlob(TConvertInfo& ci) { return ConvertToBytes<Src>(ci, dtBlob); }

// The first argument is pasted into the method names, the second picks the source struct. A
// destination that all three sources treat alike belongs in the macro, with a declaration per
// source in the class; those that differ by source are written out below.
KESTRO_FLOAT_TO_COMMON(Single, SingleSource)
KESTRO_FLOAT_TO_COMMON(Float, DoubleSource)
KESTRO_FLOAT_TO_COMMON(Extended, ExtendedSource)

#undef KESTRO_FLOAT_TO_COMMON

// ---- between the float types ------------------------------------------------------------------------------

TConvertStatus TFloatConverters::SingleToFloat(TConvertInfo& ci) { return ConvertToDouble<SingleSource>(ci); }
TConvertStatus TFloatConverters::SingleToExtended(TConvertInfo& ci) { return ConvertToExtended<SingleSource>(ci); }
// Of the six conversions between float types, only the two into dtSingle can return anything but
// csSuccess.
TConvertStatus TFloatConverters::FloatToSingle(TConvertInfo& ci) { return ConvertToSingle<DoubleSource>(ci); }
TConvertStatus TFloatConverters::FloatToExtended(TConvertInfo& ci) {
  return ConvertToExtended<DoubleSource>(ci);
}
TConvertStatus TFloatConverters::ExtendedToSingle(TConvertInfo& ci) {
  return ConvertToSingle<ExtendedSource>(ci);
}
TConvertStatus TFloatConverters::ExtendedToFloat(TConvertInfo& ci) { return ConvertToDouble<ExtendedSource>(ci); }

// ---- to dtBCD -----------------------------------------------------------------------------------------------

TConvertStatus TFloatConverters::SingleToBCD(TConvertInfo& ci) { return ConvertToBCD<SingleSource>(ci, false); }
// Passing false asks for the strict fraction test, as for the other two sources that are not
// currency.
TConvertStatus TFloatConverters::FloatToBCD(TConvertInfo& ci) { return ConvertToBCD<DoubleSource>(ci, false); }
TConvertStatus TFloatConverters::ExtendedToBCD(TConvertInfo& ci) {
  return ConvertToBCD<ExtendedSource>(ci, false);
}
// Many four-decimal amounts have no exact binary64 form: 0.1 is held as about
// 0.1000000000000000055. That residue is far below the tolerated 0.09 of the fourth decimal's
// unit, so it does not count as a lost fraction. Routing dtCurrency through FloatToBCD would lose
// this allowance.
TConvertStatus TFloatConverters::CurrencyToBCD(TConvertInfo& ci) { return ConvertToBCD<DoubleSource>(ci, true); }

}  // namespace kestro
