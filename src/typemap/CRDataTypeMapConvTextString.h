// CRDataTypeMap, text to text: the 16 converters between dtString, dtExtString, dtWideString
// and dtExtWideString.
//
// The units from SourceOffset on are written at DestOffset with a terminating zero, the
// units before DestOffset staying; DestLen comes in as the capacity and goes out as
// DestOffset plus the units written, SourceLen as the units available from SourceOffset.
// More units than the room (DestLen - DestOffset): csStringTruncated; ignore off writes
// nothing, ignore on writes what fits. An Ext destination always gets a new string-heap
// block holding the kept prefix of the old one, which loses one reference.
//
//  - Same width: the characters are copied straight from the source (an Ext source: from its
//    block); a negative SourceLen measures the zero-terminated source.
//  - 8-bit to UTF-16: the first SourceLen bytes (negative: none) widened from UTF-8, an
//    invalid sequence becoming "?"; SourceLen and SourceOffset then count UTF-16 units.
//  - UTF-16 to 8-bit: the first SourceLen units (negative: none) narrowed to UTF-8, a lone
//    surrogate becoming "?"; SourceLen, SourceOffset and DestLen count bytes. A cut with ignore
//    on never splits a character: it ends before the character that does not fit whole
//    (DestLen tells the bytes written).
#pragma once

#include "typemap/CRDataTypeMapConvTextSource.h"

namespace kestro {

class TTextStringConverters : public TTextSourceConverterHelpers {
 public:
  static TConvertStatus StringToString(TConvertInfo& convertInfo);
  static TConvertStatus StringToExtString(TConvertInfo& convertInfo);
  static TConvertStatus StringToWideString(TConvertInfo& convertInfo);
  static TConvertStatus StringToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToString(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToExtString(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToWideString(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToString(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToExtString(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToWideString(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToString(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToExtString(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToWideString(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToExtWideString(TConvertInfo& convertInfo);

 protected:
  TTextStringConverters() = default;
};

}  // namespace kestro
