// CRDataTypeMap, text to integers and Booleans: the converters from the four string types
// to dtInt8 .. dtUInt64 and dtBoolean (the source text: CRDataTypeMapConvTextSource.h).
// DestOffset and DestLen are neither read nor written; SourceLen is not written either.
//
// Integers: the text without the bytes 0..32 at its ends is read as an integer literal
// (signed 64-bit; unsigned 64-bit for dtUInt64): optional sign, radix prefix "$" / "x" /
// "0x" (hex), "%" (binary), "&" (octal), digits up to the end or a zero byte. A prefixed
// signed literal may fill all 64 bits ('$FFFFFFFFFFFFFFFF' is -1). Otherwise it is read as
// a float text with the process-wide settings: no number gives csInvalidIntegerValue (ignore:
// 0); beyond the 64-bit range (unsigned for dtUInt64) csValueOutOfRange (ignore: 0); a
// fraction is cut toward zero with csFractionTruncated; "Nan" stores 0 with
// csFractionTruncated. A text of 256 or more characters is no number. The narrower
// destinations then clamp (ignore: the minimum for a negative value, else the maximum) with
// csValueOutOfRange; the greater status is returned.
//
// Booleans: a number (not zero, NaN included, is True) or "True" / "False" in any case;
// -1 or 0 stored. Anything else csInvalidBooleanValue (ignore: 0).
#pragma once

#include "typemap/CRDataTypeMapConvTextSource.h"

namespace kestro {

class TTextNumberConverters : public TTextSourceConverterHelpers {
 public:
  static TConvertStatus StringToInt8(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToInt8(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToInt8(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToInt8(TConvertInfo& convertInfo);
  static TConvertStatus StringToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus StringToInt16(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToInt16(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToInt16(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToInt16(TConvertInfo& convertInfo);
  static TConvertStatus StringToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus StringToInt32(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToInt32(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToInt32(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToInt32(TConvertInfo& convertInfo);
  static TConvertStatus StringToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus StringToInt64(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToInt64(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToInt64(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToInt64(TConvertInfo& convertInfo);
  static TConvertStatus StringToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus StringToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToBoolean(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToBoolean(TConvertInfo& convertInfo);

  // The integer reading of a made source text into a 64-bit value: the status and the
  // value (0 for a failure other than csFractionTruncated).
  static TConvertStatus ReadTextAsInt64(std::string_view text, int64_t& value);
  static TConvertStatus ReadTextAsUInt64(std::string_view text, uint64_t& value);
  // The Boolean reading: false when the text is neither a number nor a Boolean word.
  static bool ReadTextAsBoolean(std::string_view text, bool& value);

 protected:
  TTextNumberConverters() = default;
};

}  // namespace kestro
