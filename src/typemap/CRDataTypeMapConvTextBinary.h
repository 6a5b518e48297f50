// CRDataTypeMap, text to blobs, byte values, variants and GUIDs: the 34 converters from the
// four string types to dtMemo, dtWideMemo, dtBlob, dtBytes, dtVarBytes, dtExtBytes,
// dtExtVarBytes, dtVariant and dtGuid.
//
//  - Blob writes: the first SourceLen units (negative: none), narrowed to UTF-8 for the 8-bit
//    memo write of a UTF-16 source and widened from UTF-8 for the UTF-16 memo write of an
//    8-bit source; then the units from SourceOffset are written at DestOffset (bytes, or
//    UTF-16 units of two bytes). A positive DestLen limits the units to DestLen - DestOffset
//    (csStringTruncated; ignore off leaves the blob untouched); 0 or less is no limit. The
//    blob is put into cached mode, cleared when DestOffset is 0, and DestLen becomes
//    DestOffset plus the units written. The memo writes make an empty blob 8-bit / UTF-16 and
//    require a non-empty one to be of that kind; the raw blob write leaves the kind alone. A
//    missing blob or one of the other kind fails the assertion (EAssertionFailed).
//  - Byte writes: the source's own bytes, a UTF-16 source giving two little-endian bytes per
//    unit (SourceLen doubled, SourceOffset in bytes; a negative SourceLen measures the
//    zero-terminated source). More bytes than DestLen - DestOffset: csBinaryTruncated (ignore
//    off writes nothing, ignore on what fits). dtVarBytes and dtExtVarBytes get the length
//    word DestOffset + the bytes written; the Ext forms get a new heap block with the kept
//    prefix, the old block losing one reference. No terminating zero is written.
//  - dtVariant: the holder's value becomes the first SourceLen characters as an 8-bit string
//    (8-bit sources) or a UTF-16 string (UTF-16 sources); always csSuccess.
//  - dtGuid: the source text (UTF-16 narrowed) through WriteGuidString: trimmed, braces added,
//    38 characters in the text's own letter case, else csInvalidGUIDValue (ignore: the zero
//    GUID).
#pragma once

#include "typemap/CRDataTypeMapConvTextSource.h"

namespace kestro {

class TTextBinaryConverters : public TTextSourceConverterHelpers {
 public:
  // The 8-bit memo write (dtMemo; dtBlob for the 8-bit sources).
  static TConvertStatus StringToMemo(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToMemo(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToMemo(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToMemo(TConvertInfo& convertInfo);
  // The UTF-16 memo write (dtWideMemo).
  static TConvertStatus StringToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToWideMemo(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToWideMemo(TConvertInfo& convertInfo);
  // The raw UTF-16 blob write (dtBlob for the UTF-16 sources).
  static TConvertStatus WideStringToBlob(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToBlob(TConvertInfo& convertInfo);
  static TConvertStatus StringToBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToBytes(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToBytes(TConvertInfo& convertInfo);
  static TConvertStatus StringToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus StringToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus StringToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus StringToVariant(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToVariant(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToVariant(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToVariant(TConvertInfo& convertInfo);
  static TConvertStatus StringToGuid(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToGuid(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToGuid(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToGuid(TConvertInfo& convertInfo);

 protected:
  TTextBinaryConverters() = default;
};

}  // namespace kestro
