// CRDataTypeMap, Variant and GUID converters: every converter whose source is a dtVariant
// (the value of the TVariantObject the slot refers to) or a dtGuid (38 characters of GUID
// text and a zero byte).
//
//  - Scalar destinations: the variant is converted to an intermediate type by the variant
//    rule set (integers to 32 or 64 bits, floats, Boolean, date-time) and then checked and
//    stored. A conversion that fails gives csInvalidIntegerValue, csInvalidNumericValue,
//    csInvalidBooleanValue or csInvalidDateTimeValue (ignore: the zero value).
//  - String destinations: the variant's text; a variant without text gives
//    csInvalidDataMapping (ignore: the empty text is written).
//  - Byte and blob destinations: the variant's own value bytes (GetVariantBytes).
//  - GUID to strings: the text unchanged; GUID to bytes: the 32 hexadecimal digits as 16
//    bytes in text order (no group byte-swapped).
#pragma once

#include <cstdint>

#include "platform/Variant.h"
#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro {

class TVariantConverters : public TDataConverterHelpers {
 public:
  // The address and byte count of the variant's own value: the scalar for the numeric,
  // date and Boolean types; the characters and their terminating zero for both texts; the
  // storage of an array, whose count is the element count of its first dimension (never
  // more than the storage holds). Empty and Null give (nullptr, 0) and csSuccess; every
  // other type (objects, interfaces, references, custom types) (nullptr, 0) and
  // csInvalidDataMapping.
  static TConvertStatus GetVariantBytes(const Variant& value, const void*& address, int32_t& count);

  // The GUID text as 16 bytes. A capacity below 16 gives csBinaryTruncated (ignore: the
  // capacity filled with zero bytes). Otherwise a leading "{" is dropped together with
  // everything after the 37th character, then every "-"; the rest is read as hexadecimal
  // digit pairs into 16 zero bytes. Anything but exactly 32 digits gives csInvalidGUIDValue
  // (ignore: the bytes read up to the first character that is no digit, zeros after them).
  // With ignore off a failure writes nothing.
  static TConvertStatus GuidTextToBytes(const char* text, int32_t textLen, void* dest, int32_t capacity,
                                        bool ignore);

  static TConvertStatus VariantToInt8(TConvertInfo& convertInfo);
  static TConvertStatus VariantToUInt8(TConvertInfo& convertInfo);
  static TConvertStatus VariantToInt16(TConvertInfo& convertInfo);
  static TConvertStatus VariantToUInt16(TConvertInfo& convertInfo);
  static TConvertStatus VariantToInt32(TConvertInfo& convertInfo);
  static TConvertStatus VariantToUInt32(TConvertInfo& convertInfo);
  static TConvertStatus VariantToInt64(TConvertInfo& convertInfo);
  static TConvertStatus VariantToUInt64(TConvertInfo& convertInfo);
  static TConvertStatus VariantToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus VariantToFloat(TConvertInfo& convertInfo);
  static TConvertStatus VariantToExtended(TConvertInfo& convertInfo);
  // Through an 80-bit float with the destination length as precision and scale as scale.
  static TConvertStatus VariantToBCD(TConvertInfo& convertInfo);
  static TConvertStatus VariantToFMTBCD(TConvertInfo& convertInfo);
  // -1 or 0.
  static TConvertStatus VariantToBoolean(TConvertInfo& convertInfo);
  // The day number; a time part gives csDataTruncated (ignore off: nothing stored).
  static TConvertStatus VariantToDate(TConvertInfo& convertInfo);
  // The milliseconds; a day other than 0 and 1899-12-30 gives csDataTruncated.
  static TConvertStatus VariantToTime(TConvertInfo& convertInfo);
  static TConvertStatus VariantToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus VariantToString(TConvertInfo& convertInfo);
  static TConvertStatus VariantToExtString(TConvertInfo& convertInfo);
  static TConvertStatus VariantToWideString(TConvertInfo& convertInfo);
  static TConvertStatus VariantToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus VariantToBytes(TConvertInfo& convertInfo);
  static TConvertStatus VariantToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus VariantToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus VariantToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus VariantToBlob(TConvertInfo& convertInfo);

  static TConvertStatus GuidToString(TConvertInfo& convertInfo);
  static TConvertStatus GuidToWideString(TConvertInfo& convertInfo);
  static TConvertStatus GuidToExtString(TConvertInfo& convertInfo);
  static TConvertStatus GuidToExtWideString(TConvertInfo& convertInfo);
  // The destination length is the capacity and is not changed.
  static TConvertStatus GuidToBytes(TConvertInfo& convertInfo);
  // The length word becomes 16 (or the zero-filled capacity with ignore on).
  static TConvertStatus GuidToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus GuidToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus GuidToExtVarBytes(TConvertInfo& convertInfo);

 protected:
  TVariantConverters() = default;
};

}  // namespace kestro
