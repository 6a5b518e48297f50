// CRDataTypeMap, blob converters: every converter whose source is a dtBlob (bytes), dtMemo
// (8-bit text) or dtWideMemo (UTF-16 text) field, whose slot refers to a TBlob.
//
//  - dtBlob into the fixed-width types: the content is the destination's raw little-endian
//    image and must have exactly its width; an empty blob is the zero value (csSuccess).
//    Another size gives csInvalidBlobValue (ignore: the bytes that fit, the rest of the width
//    zeroed). Booleans become -1 / 0, dates and times are sign-tested
//    (csInvalidDateTimeValue) and timestamps validated (csInvalidSQLTimeStampValue).
//  - Any blob into the four byte types: the content copied as bytes from SourceOffset.
//  - dtMemo / dtWideMemo into values: the whole text from SourceOffset parsed exactly as the
//    dtString / dtWideString converter to the same destination parses it.
//  - Into the string types: the text read with the destination's room as the limit and
//    written by the string writers (csStringTruncated when it does not fit). A UTF-16 memo
//    narrowed to 8 bits is cut at a whole UTF-8 character.
//  - dtBlob into dtVariant: a byte array 0 .. n - 1.
//  - An 8-bit reader on a UTF-16 blob, a UTF-16 reader on an 8-bit one, or a slot without a
//    blob fail the assertion.
#pragma once

#include "typemap/CRDataTypeMapHelpersDate.h"

namespace kestro {

class TBlobConverters : public TDateTimeConverterHelpers {
 public:
  static TConvertStatus BlobToInt8(TConvertInfo& convertInfo);
  static TConvertStatus BlobToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus BlobToInt16(TConvertInfo& convertInfo);
  static TConvertStatus BlobToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus BlobToInt32(TConvertInfo& convertInfo);
  static TConvertStatus BlobToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus BlobToInt64(TConvertInfo& convertInfo);
  static TConvertStatus BlobToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus BlobToSingle(TConvertInfo& convertInfo);
  static TConvertStatus BlobToFloat(TConvertInfo& convertInfo);
  static TConvertStatus BlobToExtended(TConvertInfo& convertInfo);
  static TConvertStatus BlobToBCD(TConvertInfo& convertInfo);
  static TConvertStatus BlobToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus BlobToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus BlobToDate(TConvertInfo& convertInfo);
  static TConvertStatus BlobToTime(TConvertInfo& convertInfo);
  static TConvertStatus BlobToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus BlobToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus BlobToSQLTimeStampOffset(TConvertInfo& convertInfo);
  // Byte copies, for dtBlob, dtMemo and dtWideMemo sources alike.
  static TConvertStatus BlobToBytes(TConvertInfo& convertInfo);
  static TConvertStatus BlobToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus BlobToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus BlobToExtVarBytes(TConvertInfo& convertInfo);
  // The content as UTF-16 units from unit SourceOffset (no kind check).
  static TConvertStatus BlobToWideString(TConvertInfo& convertInfo);
  static TConvertStatus BlobToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus BlobToVariant(TConvertInfo& convertInfo);

  static TConvertStatus MemoToInt8(TConvertInfo& convertInfo);
  static TConvertStatus MemoToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus MemoToInt16(TConvertInfo& convertInfo);
  static TConvertStatus MemoToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus MemoToInt32(TConvertInfo& convertInfo);
  static TConvertStatus MemoToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus MemoToInt64(TConvertInfo& convertInfo);
  static TConvertStatus MemoToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus MemoToSingle(TConvertInfo& convertInfo);
  static TConvertStatus MemoToFloat(TConvertInfo& convertInfo);
  static TConvertStatus MemoToExtended(TConvertInfo& convertInfo);
  static TConvertStatus MemoToBCD(TConvertInfo& convertInfo);
  static TConvertStatus MemoToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus MemoToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus MemoToDate(TConvertInfo& convertInfo);
  static TConvertStatus MemoToTime(TConvertInfo& convertInfo);
  static TConvertStatus MemoToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus MemoToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus MemoToSQLTimeStampOffset(TConvertInfo& convertInfo);
  // The bytes from SourceOffset unchanged; also for dtBlob sources.
  static TConvertStatus MemoToString(TConvertInfo& convertInfo);
  static TConvertStatus MemoToExtString(TConvertInfo& convertInfo);
  static TConvertStatus MemoToWideString(TConvertInfo& convertInfo);
  static TConvertStatus MemoToExtWideString(TConvertInfo& convertInfo);

  static TConvertStatus WideMemoToInt8(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToInt16(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToInt32(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToInt64(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToSingle(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToFloat(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToExtended(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToBCD(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToDate(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToTime(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToDateTime(TConvertInfo& convertInfo);
  // Parsed with the settings' short date format, a blank and the long time format.
  static TConvertStatus WideMemoToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToString(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToExtString(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToWideString(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToExtWideString(TConvertInfo& convertInfo);
  // The whole text from SourceOffset as a UTF-16 / an 8-bit string variant.
  static TConvertStatus WideMemoToVariant(TConvertInfo& convertInfo);
  static TConvertStatus WideMemoToAnsiVariant(TConvertInfo& convertInfo);

 protected:
  TBlobConverters() = default;
};

}  // namespace kestro
