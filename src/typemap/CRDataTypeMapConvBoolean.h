// CRDataTypeMap, Boolean converters: every converter whose source is a dtBoolean (16 bits
// at Source; 0 is False, any other pattern True). The value reaches the destinations as
// t = 1 or 0:
//
//  - integers and floats: t (never -1); dtBCD: 10000 x t; dtFMTBCD: the decimal 1 or 0
//    fitted by NormalizeFMTBCD (True fails only a precision of 0 with a positive scale:
//    csValueOutOfRange, ignore: the zero decimal).
//  - the four string types and the memos: "True" or "False". A string destination too short
//    gives csValueOverflow (ignore: the leading characters that fit); a memo keeps the blob
//    writer's csStringTruncated.
//  - byte types and dtBlob: the two bytes of the 16-bit t (01 00 or 00 00).
//  - dtVariant: a varBoolean.
#pragma once

#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro {

class TBooleanConverters : public TDataConverterHelpers {
 public:
  static TConvertStatus BooleanToInt8(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToInt16(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToInt32(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToInt64(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus BooleanToFloat(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToExtended(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToBCD(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToString(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToWideString(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToExtString(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToMemo(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToBytes(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToVariant(TConvertInfo& convertInfo);
  static TConvertStatus BooleanToBlob(TConvertInfo& convertInfo);

 protected:
  TBooleanConverters() = default;
};

}  // namespace kestro
