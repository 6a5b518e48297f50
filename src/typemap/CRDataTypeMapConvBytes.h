// CRDataTypeMap, byte-type converters: every converter whose source is a dtBytes (SourceLen
// bytes at Source), dtVarBytes (a 16-bit length word, then the bytes), dtExtBytes or
// dtExtVarBytes (the same in the string-heap block the slot refers to). A byte value is never
// parsed:
//
//  - fixed-width destinations: exactly the destination's width, taken as its raw image;
//    another count (0 included) gives csInvalidBinaryValue (ignore: the bytes that fit, the
//    rest of the width zeroed); Booleans, dates and timestamps as for blobs.
//  - strings: the bytes as 8-bit characters or little-endian UTF-16 units (dtBytes and
//    dtExtBytes drop trailing zeros); byte types: a copy with csBinaryTruncated; blobs: the
//    bytes written from DestOffset (0: the content replaced); dtGuid: 16 bytes as GUID text.
//  - a length word of 32768 or more, a missing heap block and a SourceOffset beyond the
//    count all count as no bytes.
#pragma once

#include "typemap/CRDataTypeMapHelpersDate.h"

namespace kestro {

class TBytesConverters : public TDateTimeConverterHelpers {
 public:
  static TConvertStatus BytesToInt8(TConvertInfo& convertInfo);
  static TConvertStatus BytesToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus BytesToInt16(TConvertInfo& convertInfo);
  static TConvertStatus BytesToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus BytesToInt32(TConvertInfo& convertInfo);
  static TConvertStatus BytesToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus BytesToInt64(TConvertInfo& convertInfo);
  static TConvertStatus BytesToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus BytesToSingle(TConvertInfo& convertInfo);
  static TConvertStatus BytesToFloat(TConvertInfo& convertInfo);
  static TConvertStatus BytesToExtended(TConvertInfo& convertInfo);
  static TConvertStatus BytesToBCD(TConvertInfo& convertInfo);
  static TConvertStatus BytesToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus BytesToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus BytesToDate(TConvertInfo& convertInfo);
  static TConvertStatus BytesToTime(TConvertInfo& convertInfo);
  static TConvertStatus BytesToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus BytesToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus BytesToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus BytesToString(TConvertInfo& convertInfo);
  static TConvertStatus BytesToExtString(TConvertInfo& convertInfo);
  static TConvertStatus BytesToWideString(TConvertInfo& convertInfo);
  static TConvertStatus BytesToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus BytesToBytes(TConvertInfo& convertInfo);
  static TConvertStatus BytesToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus BytesToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus BytesToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus BytesToVariant(TConvertInfo& convertInfo);
  static TConvertStatus BytesToBlob(TConvertInfo& convertInfo);
  static TConvertStatus BytesToGuid(TConvertInfo& convertInfo);

  static TConvertStatus VarBytesToInt8(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToInt16(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToInt32(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToInt64(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToSingle(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToFloat(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToExtended(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToBCD(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToDate(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToTime(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToString(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToExtString(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToWideString(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToBytes(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToVariant(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToBlob(TConvertInfo& convertInfo);
  static TConvertStatus VarBytesToGuid(TConvertInfo& convertInfo);

  static TConvertStatus ExtBytesToInt8(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToInt16(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToInt32(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToInt64(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToSingle(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToFloat(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToExtended(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToBCD(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToDate(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToTime(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToString(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToExtString(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToWideString(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToVariant(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToBlob(TConvertInfo& convertInfo);
  static TConvertStatus ExtBytesToGuid(TConvertInfo& convertInfo);

  static TConvertStatus ExtVarBytesToInt8(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToInt16(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToInt32(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToInt64(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToSingle(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToFloat(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToExtended(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToBCD(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToDate(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToTime(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToString(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToExtString(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToWideString(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToVariant(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToBlob(TConvertInfo& convertInfo);
  static TConvertStatus ExtVarBytesToGuid(TConvertInfo& convertInfo);

 protected:
  TBytesConverters() = default;
};

}  // namespace kestro
