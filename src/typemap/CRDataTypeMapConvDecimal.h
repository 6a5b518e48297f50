// CRDataTypeMap, decimal converters: every converter whose source is dtBCD (an int64 holding
// the value x 10000) or dtFMTBCD (the 34-byte TBcd record).
//
// Numeric destinations take DestLen / DestScale only as the precision and scale of a decimal
// destination. Decimal destinations run the two checks of the helpers: CheckBCDScale for
// dtBCD (FMTBCDToBCDValue from a record) and NormalizeFMTBCD for dtFMTBCD. Text destinations
// get the value's text (BCDToText, or the record's text with all its places) after a length
// pre-check (csValueOverflow when the sign and integer digits do not fit DestLen, else
// csFractionTruncated); byte destinations get the value's own 8 or 34 bytes.
//
// The dtFMTBCD converters to the integer types and to dtBoolean raise EConvertError
// "\"<whole part>\" is an invalid integer" for a whole part beyond 64 bits (the one to
// dtUInt64 for any negative value as well). A record with a precision above 64 or a digit
// above 9 is not a decimal: the converters that read its digits return csInvalidNumericValue
// and write nothing.
#pragma once

#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro {

class TDecimalConverters : public TDataConverterHelpers {
 public:
  // ---- from dtBCD ---------------------------------------------------------------------------
  static TConvertStatus BCDToInt8(TConvertInfo& convertInfo);
  static TConvertStatus BCDToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus BCDToInt16(TConvertInfo& convertInfo);
  static TConvertStatus BCDToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus BCDToInt32(TConvertInfo& convertInfo);
  static TConvertStatus BCDToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus BCDToInt64(TConvertInfo& convertInfo);
  static TConvertStatus BCDToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus BCDToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus BCDToFloat(TConvertInfo& convertInfo);
  static TConvertStatus BCDToExtended(TConvertInfo& convertInfo);
  static TConvertStatus BCDToBCD(TConvertInfo& convertInfo);
  static TConvertStatus BCDToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus BCDToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus BCDToString(TConvertInfo& convertInfo);
  static TConvertStatus BCDToWideString(TConvertInfo& convertInfo);
  static TConvertStatus BCDToExtString(TConvertInfo& convertInfo);
  static TConvertStatus BCDToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus BCDToMemo(TConvertInfo& convertInfo);
  static TConvertStatus BCDToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus BCDToBytes(TConvertInfo& convertInfo);
  static TConvertStatus BCDToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus BCDToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus BCDToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus BCDToVariant(TConvertInfo& convertInfo);
  static TConvertStatus BCDToBlob(TConvertInfo& convertInfo);

  // ---- from dtFMTBCD ------------------------------------------------------------------------
  static TConvertStatus FMTBCDToInt8(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToInt16(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToInt32(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToInt64(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus FMTBCDToFloat(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToExtended(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToBCD(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToString(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToWideString(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToExtString(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToMemo(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToBytes(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToVariant(TConvertInfo& convertInfo);
  static TConvertStatus FMTBCDToBlob(TConvertInfo& convertInfo);

 protected:
  TDecimalConverters() = default;
};

}  // namespace kestro
