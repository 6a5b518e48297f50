// CRDataTypeMap, float converters: every converter whose source is dtSingle (binary32),
// dtFloat or dtCurrency (both binary64; the Float converters serve both) or dtExtended (the
// 10-byte x87 image), read at Source. Arithmetic on the values never traps: an invalid or
// overflowing operation gives a NaN or an infinity.
//
//  - Integer destinations, in two stages: (1) the value cut toward zero to 64 bits (to the
//    unsigned range for dtUInt64): beyond that range or infinite csValueOutOfRange with the
//    result 0, a fraction csFractionTruncated; (2) the result narrowed to the destination
//    (csValueOutOfRange, ignore: its minimum for a negative result, else its maximum).
//    Stage 1's failure wins and stops with ignore off. A NaN gives csFractionTruncated and,
//    with ignore, 0.
//  - Float destinations: widening is exact. Into dtSingle a value beyond +-3.4e38 or
//    infinite gives csValueOutOfRange (ignore: +-3.4e38 as binary32); a NaN is stored.
//    dtExtended into dtFloat rounds without a range check (1e400 becomes +inf).
//  - dtBCD: in 80-bit steps, beyond +-922337203685477 csValueOutOfRange (ignore: the bound);
//    decimals beyond the fourth csFractionTruncated (CurrencyToBCD: only beyond 0.09 of the
//    fourth decimal's unit), the value cut to four decimals; then the dtBCD scale check. A
//    NaN gives csFractionTruncated and, with ignore, 0.
//  - Text, text blobs and dtFMTBCD use the general float text with 10 significant digits for
//    dtSingle and 15 otherwise ("1.5", "1E15", "1E-6", "Nan", "+Inf", "-Inf"). A string
//    destination too short gives csFractionTruncated when only fraction digits are lost,
//    else csValueOverflow; csStringTruncated when only DestOffset took the room.
//  - dtFMTBCD: a text that is no decimal (NaN, infinities, too many digits) gives
//    csValueOutOfRange (ignore: the zero decimal); then NormalizeFMTBCD.
//  - dtBoolean: 0 and -0 are False, everything else (NaN too) True.
//  - Byte types and dtBlob: the value's own 4, 8 or 10 bytes.
//  - dtVariant: a varDouble (dtExtended rounded to binary64).
#pragma once

#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro {

class TFloatConverters : public TDataConverterHelpers {
 public:
  // ---- from dtSingle ----------------------------------------------------------------------------
  static TConvertStatus SingleToInt8(TConvertInfo& convertInfo);
  static TConvertStatus SingleToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus SingleToInt16(TConvertInfo& convertInfo);
  static TConvertStatus SingleToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus SingleToInt32(TConvertInfo& convertInfo);
  static TConvertStatus SingleToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus SingleToInt64(TConvertInfo& convertInfo);
  static TConvertStatus SingleToUInt64(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus SingleToFloat(TConvertInfo& convertInfo);
  static TConvertStatus SingleToExtended(TConvertInfo& convertInfo);
  static TConvertStatus SingleToBCD(TConvertInfo& convertInfo);
  static TConvertStatus SingleToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus SingleToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus SingleToString(TConvertInfo& convertInfo);
  static TConvertStatus SingleToWideString(TConvertInfo& convertInfo);
  static TConvertStatus SingleToExtString(TConvertInfo& convertInfo);
  static TConvertStatus SingleToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus SingleToMemo(TConvertInfo& convertInfo);
  static TConvertStatus SingleToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus SingleToBytes(TConvertInfo& convertInfo);
  static TConvertStatus SingleToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus SingleToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus SingleToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus SingleToVariant(TConvertInfo& convertInfo);
  static TConvertStatus SingleToBlob(TConvertInfo& convertInfo);

  // ---- from dtFloat (and dtCurrency) ------------------------------------------------------------
  static TConvertStatus FloatToInt8(TConvertInfo& convertInfo);
  static TConvertStatus FloatToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus FloatToInt16(TConvertInfo& convertInfo);
  static TConvertStatus FloatToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus FloatToInt32(TConvertInfo& convertInfo);
  static TConvertStatus FloatToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus FloatToInt64(TConvertInfo& convertInfo);
  static TConvertStatus FloatToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus FloatToSingle(TConvertInfo& convertInfo);
  static TConvertStatus FloatToExtended(TConvertInfo& convertInfo);
  // dtFloat only; a dtCurrency source has CurrencyToBCD.
  static TConvertStatus FloatToBCD(TConvertInfo& convertInfo);
  static TConvertStatus FloatToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus FloatToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus FloatToString(TConvertInfo& convertInfo);
  static TConvertStatus FloatToWideString(TConvertInfo& convertInfo);
  static TConvertStatus FloatToExtString(TConvertInfo& convertInfo);
  static TConvertStatus FloatToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus FloatToMemo(TConvertInfo& convertInfo);
  static TConvertStatus FloatToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus FloatToBytes(TConvertInfo& convertInfo);
  static TConvertStatus FloatToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus FloatToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus FloatToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus FloatToVariant(TConvertInfo& convertInfo);
  static TConvertStatus FloatToBlob(TConvertInfo& convertInfo);

  // ---- from dtExtended --------------------------------------------------------------------------
  static TConvertStatus ExtendedToInt8(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToInt16(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToInt32(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToInt64(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus ExtendedToFloat(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToBCD(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToString(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToWideString(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToExtString(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToMemo(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToVariant(TConvertInfo& convertInfo);
  static TConvertStatus ExtendedToBlob(TConvertInfo& convertInfo);
  // ---- from dtCurrency ------------------------------------------------------------------------
  // As FloatToBCD, with the tolerant fraction test.
  static TConvertStatus CurrencyToBCD(TConvertInfo& convertInfo);

 protected:
  TFloatConverters() = default;
};

}  // namespace kestro
