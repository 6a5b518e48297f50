// CRDataTypeMap, integer converters: every converter whose source is one of the eight integer
// types (dtInt8 .. dtUInt64, read at Source), and the two plain copies CopyFloat and CopyBlob.
//
//  - Integer destinations: the value when the destination holds it, else csValueOutOfRange
//    and with ignore the bound it crossed (an unsigned source only ever crosses the maximum).
//    csValueOverflow never comes from these.
//  - dtSingle, dtFloat (also serving dtCurrency, the same binary64), dtExtended: the value
//    rounded once to nearest (ties to even); dtExtended is exact. Always csSuccess.
//  - dtBCD: value x 10000; a 64-bit source beyond +-922337203685477 gives csValueOutOfRange
//    (ignore: that bound x 10000); then the dtBCD scale check, which a whole number passes.
//  - dtFMTBCD: the decimal of the value's text fitted by NormalizeFMTBCD to DestLen (the
//    precision) and DestScale.
//  - dtBoolean: -1 for any non-zero value, else 0.
//  - The four string types: the decimal text written at DestOffset; a text that does not fit
//    gives csValueOverflow (ignore: the leading characters that fit). dtMemo / dtWideMemo: the
//    blob writers' csStringTruncated; a DestLen of 0 or less is no limit.
//  - Byte types and dtBlob: the value's own 1, 2, 4 or 8 little-endian bytes; a shorter
//    limit gives csBinaryTruncated (ignore: the first DestLen bytes). Only dtExtBytes reports
//    the bytes written in DestLen.
//  - dtVariant: the holder's variant becomes the integer kind of the source (varShortInt ..
//    varUInt64).
// A missing blob, or a non-empty one of the other text kind, fails the writers' assertion.
#pragma once

#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro {

class TIntegerConverters : public TDataConverterHelpers {
 public:
  // ---- from dtInt8 ------------------------------------------------------------------------------
  static TConvertStatus Int8ToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToInt16(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToInt32(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToInt64(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus Int8ToFloat(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToExtended(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToBCD(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToString(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToWideString(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToExtString(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToMemo(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToVariant(TConvertInfo& convertInfo);
  static TConvertStatus Int8ToBlob(TConvertInfo& convertInfo);

  // ---- from dtUInt8 -----------------------------------------------------------------------------
  static TConvertStatus UInt8ToInt8(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToInt16(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToInt32(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToInt64(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus UInt8ToFloat(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToExtended(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToBCD(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToString(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToWideString(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToExtString(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToMemo(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToVariant(TConvertInfo& convertInfo);
  static TConvertStatus UInt8ToBlob(TConvertInfo& convertInfo);

  // ---- from dtInt16 -----------------------------------------------------------------------------
  static TConvertStatus Int16ToInt8(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToInt32(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToInt64(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus Int16ToFloat(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToExtended(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToBCD(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToString(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToWideString(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToExtString(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToMemo(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToVariant(TConvertInfo& convertInfo);
  static TConvertStatus Int16ToBlob(TConvertInfo& convertInfo);

  // ---- from dtUInt16 ----------------------------------------------------------------------------
  static TConvertStatus UInt16ToInt8(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToInt16(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToInt32(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToInt64(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus UInt16ToFloat(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToExtended(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToBCD(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToString(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToWideString(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToExtString(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToMemo(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToVariant(TConvertInfo& convertInfo);
  static TConvertStatus UInt16ToBlob(TConvertInfo& convertInfo);

  // ---- from dtInt32 -----------------------------------------------------------------------------
  static TConvertStatus Int32ToInt8(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToInt16(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToInt64(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus Int32ToFloat(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToExtended(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToBCD(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToString(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToWideString(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToExtString(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToMemo(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToVariant(TConvertInfo& convertInfo);
  static TConvertStatus Int32ToBlob(TConvertInfo& convertInfo);

  // ---- from dtUInt32 ----------------------------------------------------------------------------
  static TConvertStatus UInt32ToInt8(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToInt16(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToInt32(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToInt64(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus UInt32ToFloat(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToExtended(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToBCD(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToString(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToWideString(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToExtString(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToMemo(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToVariant(TConvertInfo& convertInfo);
  static TConvertStatus UInt32ToBlob(TConvertInfo& convertInfo);

  // ---- from dtInt64 -----------------------------------------------------------------------------
  static TConvertStatus Int64ToInt8(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToInt16(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToInt32(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus Int64ToFloat(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToExtended(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToBCD(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToString(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToWideString(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToExtString(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToMemo(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToVariant(TConvertInfo& convertInfo);
  static TConvertStatus Int64ToBlob(TConvertInfo& convertInfo);

  // ---- from dtUInt64 ----------------------------------------------------------------------------
  static TConvertStatus UInt64ToInt8(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToInt16(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToInt32(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToInt64(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus UInt64ToFloat(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToExtended(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToBCD(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToString(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToWideString(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToExtString(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToMemo(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToVariant(TConvertInfo& convertInfo);
  static TConvertStatus UInt64ToBlob(TConvertInfo& convertInfo);
  // ---- copies between types of one representation ----------------------------------------------
  // The 8 bytes of a binary64 (between dtFloat and dtCurrency); csSuccess.
  static TConvertStatus CopyFloat(TConvertInfo& convertInfo);
  // The blob reference of a dtBlob, dtMemo or dtWideMemo slot, its reference count and content
  // untouched; csSuccess.
  static TConvertStatus CopyBlob(TConvertInfo& convertInfo);

 protected:
  TIntegerConverters() = default;
};

}  // namespace kestro
