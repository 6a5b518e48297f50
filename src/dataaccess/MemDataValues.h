// MemData, field values: the unit procedures beside the value access of the record store
// (TData::GetField, PutField and their kin live with TData in MemDataStore.h and are
// implemented in MemDataValues.cpp).
//
// Caller's buffer forms of GetFieldData / PutFieldData (Len is the 16-bit length beside):
//   dtString, dtExtString         Len bytes of text and a zero (room for Length + 1)
//   dtWideString, dtExtWideString Len UTF-16 units and a zero unit
//   dtUInt32                      read: uint64 (zero-extended); write: the 4 bytes
//   dtSingle                      double both ways
//   dtFloat                       double; written rounded to Scale unless NoRound
//   dtFMTBCD                      the 34-byte TBcd
//   dtDate                        int32 day number, 0001-01-01 = 1 (1899-12-30 = 693594)
//   dtTime                        int32 milliseconds since midnight
//   dtDateTime                    double: day number x 86400000 + milliseconds
//   dtBytes                       Len bytes
//   dtVarBytes, dtExtVarBytes     uint16 length, then the bytes
//   dtVariant                     a Variant object
//   dtGuid                        Len bytes of GUID text and a zero
//   any other type                the Size bytes of the slot (a blob: its 8-byte handle)
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/Bcd.h"
#include "platform/Types.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// A field's null test that reads its indicator cell alone: the cell's offset in the record
// and the value that means null, or Offset -1 when the record set's GetNull itself must be
// asked (child fields, blobs, object values, rows still to be fetched).
struct TIndicatorTest {
  int32_t Offset = -1;
  int16_t NullMark = 1;
  bool Wide = false;  // a 16-bit cell; else the cell's first byte
  bool IsNull(const void* recBuf) const {
    const uint8_t* cell = static_cast<const uint8_t*>(recBuf) + Offset;
    if (!Wide) return *cell == static_cast<uint8_t>(NullMark);
    int16_t value;
    std::memcpy(&value, cell, sizeof value);
    return value == NullMark;
  }
};

class TFieldDesc;

// The data types whose value sits in the string heap, the record holding its reference.
inline bool IsHeapDataType(Word dataType) {
  return dataType == dtExtString || dataType == dtExtWideString || dataType == dtExtVarBytes;
}

// The caller's form of a stored date-time (GetDateFromBuf / PutDateToBuf).
enum TDateFormat : uint8_t { dfMSecs = 0, dfDateTime = 1, dfTime = 2, dfDate = 3 };

// value rounded to scale decimal digits, halves away from zero; unchanged for scale <= 0,
// zero, subnormal values and values of binary exponent 50 or more (infinities and NaN).
double RoundToScale(int scale, double value) noexcept;

// Copies source (sourceLen characters) to dest turning each lone LF into CR LF, stopping
// at a zero character or when destLen characters are written; a zero is written at the
// end (dest needs destLen + 1 characters). Answers the characters before that zero.
int32_t ConvertLFToCRLF(const char* source, int32_t sourceLen, char* dest, int32_t destLen) noexcept;
int32_t ConvertLFToCRLFW(const WideChar* source, int32_t sourceLen, WideChar* dest, int32_t destLen) noexcept;
// The reverse: each CR LF pair becomes one LF (a lone CR or LF is copied), with the same
// end rules (dest needs destLen + 1 characters).
int32_t ConvertCRLFToLF(const char* source, int32_t sourceLen, char* dest, int32_t destLen) noexcept;
int32_t ConvertCRLFToLFW(const WideChar* source, int32_t sourceLen, WideChar* dest, int32_t destLen) noexcept;
// Both directions for UTF-16 text whose units are stored big-endian (source and dest alike).
int32_t ConvertLFToCRLFWBE(const WideChar* source, int32_t sourceLen, WideChar* dest, int32_t destLen) noexcept;
int32_t ConvertCRLFToLFWBE(const WideChar* source, int32_t sourceLen, WideChar* dest, int32_t destLen) noexcept;

// The same data type (for dtBytes also the same Length), and not a blob: a value of one
// field can be copied into the other as it is.
bool IsCopyCompatible(const TFieldDesc& a, const TFieldDesc& b);

// The variant form of a 34-byte decimal (dtFMTBCD): a custom variant type named "FMTBcd"
// holding a TBcd; it converts to and from numbers and text through the decimal text.
TVarType VarFMTBcd();
Variant VarFMTBcdCreate(const TBcd& value);
bool VarIsFMTBcd(const Variant& v);

}  // namespace kestro
