// CRDataTypeMap, integer converters: from the eight integer types to every other field data
// type, and the plain copies between types that share one representation.
#include "typemap/CRDataTypeMapConvInteger.h"

#include <cstring>
#include <utility>

#include "datavalues/MemDataShared.h"
#include "typemap/CRDataTypeMapConvNumberInternal.h"

namespace kestro {

using namespace convnumber_detail;

namespace {

// ---- numbers ----------------------------------------------------------------------------------

template <typename S, typename D>
TConvertStatus IntegerToInteger(TConvertInfo& ci) {
  // Narrow fills d, and Dest is written only afterwards, so a rejected value never leaves a
  // half-converted slot. The value is read as S and tested against D's range, not cast, which
  // matters between types of one width: an int8_t of -1 bound for uint8_t is out of range, not
  // 255.
  D d{};
  const TConvertStatus status = TDataConverterHelpers::Narrow(Load<S>(ci.Source), d, ci.IgnoreConvertErrors);
  // A failed conversion without ignore leaves Dest as it was. With ignore the bound is stored and
  // the failure status still goes back: an int16_t of 300 to uint8_t stores 255 and returns
  // csValueOutOfRange, so a caller must not read that status as "nothing written".
  if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, d);
  return status;
}

// One conversion, rounded to nearest (ties to even) for the wider sources; a dtUInt64 value
// converts as the unsigned number it is.
template <typename S, typename D>
TConvertStatus IntegerToFloat(TConvertInfo& ci) {
  // The cast goes straight from S to D, so there is a single rounding; going through double on the
  // way to float could round twice. A float has 24 significant bits, so an int32_t of 16777217
  // lies halfway between two floats and becomes 16777216. Lost digits are not reported.
  Store(ci.Dest, static_cast<D>(Load<S>(ci.Source)));
  return csSuccess;
}

// Kept apart from IntegerToFloat because an Extended reaches the slot through StoreExtended, not
// through the plain Store.
template <typename S>
TConvertStatus IntegerToExtended(TConvertInfo& ci) {
  StoreExtended(ci.Dest, static_cast<Extended>(Load<S>(ci.Source)));
  return csSuccess;
}

// Works in two stages: the value is brought into the range that can be multiplied by 10000 in an
// int64_t, then CheckBCDScale fits the scaled number to DestLen and DestScale. The slot holds the
// scaled integer, so 1234 is stored as 12340000.
template <typename S>
TConvertStatus IntegerToBCD(TConvertInfo& ci) {
  // The range test has to come before the multiplication. 922337203685477 x 10000 is
  // 9223372036854770000, which fits below the int64_t maximum of 9223372036854775807; one more
  // whole unit gives 9223372036854780000, a signed overflow.
  constexpr int64_t limit = TDataConverterHelpers::CurrencyLimit;
  const S v = Load<S>(ci.Source);
  TConvertStatus status = csSuccess;
  int64_t scaled;
  // The std::cmp functions compare by mathematical value whatever the signedness. With a plain v <
  // -limit and a uint64_t source, -limit would turn into a huge unsigned number and even 5 would
  // count as below it. Sources of 32 bits or fewer never enter either out-of-range branch.
  if (std::cmp_greater(v, limit)) {
    status = csValueOutOfRange;
    scaled = limit * 10000;
  } else if (std::cmp_less(v, -limit)) {
    status = csValueOutOfRange;
    scaled = -limit * 10000;
  } else {
    // The cast loses nothing here, even from uint64_t, because v is already known to lie within
    // -limit to limit.
    scaled = static_cast<int64_t>(v) * 10000;
  }
  // Without ignore an out-of-range value stops here and Dest stays untouched. With ignore the
  // clamped value goes on through the scale check like any other.
  if (status != csSuccess && !ci.IgnoreConvertErrors) return status;
  // A whole number passes the scale check; it runs for the record.
  int64_t d = 0;
  const TConvertStatus scale =
      TDataConverterHelpers::CheckBCDScale(scaled, d, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors);
  // d is stored only if the scale check succeeded or errors are ignored, so an earlier range error
  // reaches this store only in the ignore case.
  if (scale == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, d);
  // The range error takes precedence over the scale result. With ignore, a uint64_t of
  // 1000000000000000 is stored as the bound, yet the caller still gets csValueOutOfRange.
  return status != csSuccess ? status : scale;
}

// The common source of digits for the FMTBCD, string and memo converters. It reads only Source, at
// the width and signedness of S, so an int8_t of 65 gives the text "65" and not the character with
// that code.
template <typename S>
AnsiString DecimalText(const TConvertInfo& ci) {
  AnsiString text;
  TDataConverterHelpers::IntegerToText(text, Load<S>(ci.Source));
  return text;
}

// Goes through decimal text instead of arithmetic, so every digit of a 64-bit source reaches the
// TBcd, with no binary floating-point step between. NormalizeFMTBCD then fits that number to the
// field's precision and scale.
template <typename S>
TConvertStatus IntegerToFMTBCD(TConvertInfo& ci) {
  TBcd bcd;
  // A whole number's text always reads.
  TryTextToBcd(DecimalText<S>(ci), bcd);
  TBcd d;
  const TConvertStatus status =
      TDataConverterHelpers::NormalizeFMTBCD(d, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors, bcd);
  // The fitted value d is written, not the raw bcd, and only on success or with ignore; otherwise
  // the buffer at Dest keeps its old content.
  if (status == csSuccess || ci.IgnoreConvertErrors) d.ToBuffer(ci.Dest);
  return status;
}

template <typename S>
TConvertStatus IntegerToBoolean(TConvertInfo& ci) {
  // The test runs on the full source width before anything is narrowed. Casting first would turn
  // 65536 into a 16-bit 0 and so into False. True is stored as -1, so code that compares the slot
  // with 1 would miss it.
  Store<int16_t>(ci.Dest, Load<S>(ci.Source) != 0 ? BooleanTrue : 0);
  return csSuccess;
}

// ---- text, bytes, variants ----------------------------------------------------------------------

template <typename S>
TConvertStatus IntegerToString(TConvertInfo& ci, Word destType) {
  // The temporary from DecimalText lives until the end of this full expression, so the string_view
  // that WriteStringDest receives stays valid for the whole call. It must not be kept beyond that.
  const TConvertStatus status = WriteStringDest(ci, DecimalText<S>(ci), destType);
  // A number cut short is a different number, so truncation is reported as an overflow: -12345
  // with room for three characters would read "-12". Every other status passes through unchanged.
  return status == csStringTruncated ? csValueOverflow : status;
}

template <typename S>
TConvertStatus IntegerToMemo(TConvertInfo& ci, Word destType) {
  // The writer's status is returned as it is, so a cut text stays csStringTruncated here, unlike
  // in IntegerToString.
  return WriteMemoDest(ci, DecimalText<S>(ci), destType);
}

template <typename S>
TConvertStatus IntegerToBytes(TConvertInfo& ci, Word destType) {
  // Passes the slot's raw bytes without loading the value, so the result has the memory order of
  // the integer: an int32_t of 0x01020304 gives 04 03 02 01. The width comes from S alone, with no
  // widening or sign extension.
  return WriteBytesDest(ci, ci.Source, static_cast<int32_t>(sizeof(S)), destType);
}

// S must stay the exact source type up to the Variant constructor; widening the value first would
// select another variant kind. The assignment replaces the value inside the holder found through
// Dest, and no holder is created here.
template <typename S>
TConvertStatus IntegerToVariant(TConvertInfo& ci) {
  // The constructor of each C++ integer type gives its variant kind.
  TDataConverterHelpers::SlotVariant(ci.Dest).Value = Variant(Load<S>(ci.Source));
  return csSuccess;
}

}  // namespace

// ==== integer to integer ===========================================================================

#define KESTRO_INT_TO_INT(S, TS, D, TD) \
  TConvertStatus TIntegerConverters::S##To##D(TConvertInfo& ci) { return IntegerToInteger<TS, TD>(ci); }

// Each use defines one member, with the pairs of equal source and destination left out. The name
// token and the C++ type beside it must agree: nothing checks them against each other, and a wrong
// type would compile and read or write the wrong number of bytes. A new pair also needs its
// declaration in the class.
KESTRO_INT_TO_INT(Int8, int8_t, UInt8, uint8_t)
KESTRO_INT_TO_INT(Int8, int8_t, Int16, int16_t)
KESTRO_INT_TO_INT(Int8, int8_t, UInt16, uint16_t)
KESTRO_INT_TO_INT(Int8, int8_t, Int32, int32_t)
KESTRO_INT_TO_INT(Int8, int8_t, UInt32, uint32_t)
KESTRO_INT_TO_INT(Int8, int8_t, Int64, int64_t)
KESTRO_INT_TO_INT(Int8, int8_t, UInt64, uint64_t)

KESTRO_INT_TO_INT(UInt8, uint8_t, Int8, int8_t)
KESTRO_INT_TO_INT(UInt8, uint8_t, Int16, int16_t)
KESTRO_INT_TO_INT(UInt8, uint8_t, UInt16, uint16_t)
KESTRO_INT_TO_INT(UInt8, uint8_t, Int32, int32_t)
KESTRO_INT_TO_INT(UInt8, uint8_t, UInt32, uint32_t)
KESTRO_INT_TO_INT(UInt8, uint8_t, Int64, int64_t)
KESTRO_INT_TO_INT(UInt8, uint8_t, UInt64, uint64_t)

KESTRO_INT_TO_INT(Int16, int16_t, Int8, int8_t)
KESTRO_INT_TO_INT(Int16, int16_t, UInt8, uint8_t)
KESTRO_INT_TO_INT(Int16, int16_t, UInt16, uint16_t)
KESTRO_INT_TO_INT(Int16, int16_t, Int32, int32_t)
KESTRO_INT_TO_INT(Int16, int16_t, UInt32, uint32_t)
KESTRO_INT_TO_INT(Int16, int16_t, Int64, int64_t)
KESTRO_INT_TO_INT(Int16, int16_t, UInt64, uint64_t)

KESTRO_INT_TO_INT(UInt16, uint16_t, Int8, int8_t)
KESTRO_INT_TO_INT(UInt16, uint16_t, UInt8, uint8_t)
KESTRO_INT_TO_INT(UInt16, uint16_t, Int16, int16_t)
KESTRO_INT_TO_INT(UInt16, uint16_t, Int32, int32_t)
KESTRO_INT_TO_INT(UInt16, uint16_t, UInt32, uint32_t)
KESTRO_INT_TO_INT(UInt16, uint16_t, Int64, int64_t)
KESTRO_INT_TO_INT(UInt16, uint16_t, UInt64, uint64_t)

KESTRO_INT_TO_INT(Int32, int32_t, Int8, int8_t)
KESTRO_INT_TO_INT(Int32, int32_t, UInt8, uint8_t)
KESTRO_INT_TO_INT(Int32, int32_t, Int16, int16_t)
KESTRO_INT_TO_INT(Int32, int32_t, UInt16, uint16_t)
KESTRO_INT_TO_INT(Int32, int32_t, UInt32, uint32_t)
KESTRO_INT_TO_INT(Int32, int32_t, Int64, int64_t)
KESTRO_INT_TO_INT(Int32, int32_t, UInt64, uint64_t)

KESTRO_INT_TO_INT(UInt32, uint32_t, Int8, int8_t)
KESTRO_INT_TO_INT(UInt32, uint32_t, UInt8, uint8_t)
KESTRO_INT_TO_INT(UInt32, uint32_t, Int16, int16_t)
KESTRO_INT_TO_INT(UInt32, uint32_t, UInt16, uint16_t)
KESTRO_INT_TO_INT(UInt32, uint32_t, Int32, int32_t)
KESTRO_INT_TO_INT(UInt32, uint32_t, Int64, int64_t)
KESTRO_INT_TO_INT(UInt32, uint32_t, UInt64, uint64_t)

KESTRO_INT_TO_INT(Int64, int64_t, Int8, int8_t)
KESTRO_INT_TO_INT(Int64, int64_t, UInt8, uint8_t)
KESTRO_INT_TO_INT(Int64, int64_t, Int16, int16_t)
KESTRO_INT_TO_INT(Int64, int64_t, UInt16, uint16_t)
KESTRO_INT_TO_INT(Int64, int64_t, Int32, int32_t)
KESTRO_INT_TO_INT(Int64, int64_t, UInt32, uint32_t)
KESTRO_INT_TO_INT(Int64, int64_t, UInt64, uint64_t)

KESTRO_INT_TO_INT(UInt64, uint64_t, Int8, int8_t)
KESTRO_INT_TO_INT(UInt64, uint64_t, UInt8, uint8_t)
KESTRO_INT_TO_INT(UInt64, uint64_t, Int16, int16_t)
KESTRO_INT_TO_INT(UInt64, uint64_t, UInt16, uint16_t)
KESTRO_INT_TO_INT(UInt64, uint64_t, Int32, int32_t)
KESTRO_INT_TO_INT(UInt64, uint64_t, UInt32, uint32_t)
KESTRO_INT_TO_INT(UInt64, uint64_t, Int64, int64_t)

#undef KESTRO_INT_TO_INT

// ==== integer to the other destinations ==============================================================
//
// The same 18 converters for each source; they differ only in the source's C++ type.

#define KESTRO_INT_TO_OTHERS(S, TS)                                                                       \
  TConvertStatus TIntegerConverters::S##ToSingle(TConvertInfo& ci) { return IntegerToFloat<TS, float>(ci); } \
  TConvertStatus TIntegerConverters::S##ToFloat(TConvertInfo& ci) { return IntegerToFloat<TS, double>(ci); } \
  TConvertStatus TIntegerConverters::S##ToExtended(TConvertInfo& ci) { return IntegerToExtended<TS>(ci); }   \
  TConvertStatus TIntegerConverters::S##ToBCD(TConvertInfo& ci) { return IntegerToBCD<TS>(ci); }             \
  TConvertStatus TIntegerConverters::S##ToFMTBCD(TConvertInfo& ci) { return IntegerToFMTBCD<TS>(ci); }       \
  TConvertStatus TIntegerConverters::S##ToBoolean(TConvertInfo& ci) { return IntegerToBoolean<TS>(ci); }     \
  TConvertStatus TIntegerConverters::S##ToString(TConvertInfo& ci) { return IntegerToString<TS>(ci, dtString); } \
  TConvertStatus TIntegerConverters::S##ToWideString(TConvertInfo& ci) {                                  \
    return IntegerToString<TS>(ci, dtWideString);                                                         \
  }                                                                                                       \
  TConvertStatus TIntegerConverters::S##ToExtString(TConvertInfo& ci) {                                   \
    return IntegerToString<TS>(ci, dtExtString);                                                          \
  }                                                                                                       \
  TConvertStatus TIntegerConverters::S##ToExtWideString(TConvertInfo& ci) {                               \
    return IntegerToString<TS>(ci, dtExtWideString);                                                      \
  }                                                                                                       \
  TConvertStatus TIntegerConverters::S##ToMemo(TConvertInfo& ci) { return IntegerToMemo<TS>(ci, dtMemo); }   \
  TConvertStatus TIntegerConverters::S##ToWideMemo(TConvertInfo& ci) {                                    \
    return IntegerToMemo<TS>(ci, dtWideMemo);                                                             \
  }                                                                                                       \
  TConvertStatus TIntegerConverters::S##ToBytes(TConvertInfo& ci) { return IntegerToBytes<TS>(ci, dtBytes); } \
  TConvertStatus TIntegerConverters::S##ToVarBytes(TConvertInfo& ci) {                                    \
    return IntegerToBytes<TS>(ci, dtVarBytes);                                                            \
  }                                                                                                       \
  TConvertStatus TIntegerConverters::S##ToExtBytes(TConvertInfo& ci) {                                    \
    return IntegerToBytes<TS>(ci, dtExtBytes);                                                            \
  }                                                                                                       \
  TConvertStatus TIntegerConverters::S##ToExtVarBytes(TConvertInfo& ci) {                                 \
    return IntegerToBytes<TS>(ci, dtExtVarBytes);                                                         \
  }                                                                                                       \
  TConvertStatus TIntegerConverters::S##ToVariant(TConvertInfo& ci) { return IntegerToVariant<TS>(ci); }     \
  TConvertStatus TIntegerConverters::S##ToBlob(TConvertInfo& ci) { return IntegerToBytes<TS>(ci, dtBlob); }

KESTRO_INT_TO_OTHERS(Int8, int8_t)
KESTRO_INT_TO_OTHERS(UInt8, uint8_t)
KESTRO_INT_TO_OTHERS(Int16, int16_t)
KESTRO_INT_TO_OTHERS(UInt16, uint16_t)
KESTRO_INT_TO_OTHERS(Int32, int32_t)
KESTRO_INT_TO_OTHERS(UInt32, uint32_t)
KESTRO_INT_TO_OTHERS(Int64, int64_t)
KESTRO_INT_TO_OTHERS(UInt64, uint64_t)

#undef KESTRO_INT_TO_OTHERS

// ==== copies ===========================================================================================

TConvertStatus TIntegerConverters::CopyFloat(TConvertInfo& ci) {
  // A byte copy needs no alignment and keeps every bit, including a NaN's payload. The two slots
  // must not overlap, as memcpy requires.
  std::memcpy(ci.Dest, ci.Source, sizeof(double));
  return csSuccess;
}

TConvertStatus TIntegerConverters::CopyBlob(TConvertInfo& ci) {
  // Only the pointer is copied, so afterwards both slots name the same blob and a change made
  // through one shows through the other. The new slot adds no reference of its own, which matters
  // to whoever releases them.
  StoreSlotPointer(ci.Dest, LoadSlotPointer(ci.Source));
  return csSuccess;
}

}  // namespace kestro
