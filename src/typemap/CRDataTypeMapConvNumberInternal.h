// CRDataTypeMap, number converters: the routines that the integer, float and Boolean families
// share to read their source and to put a value's text or bytes into a destination. Not for
// other callers: they use the family classes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/Numbers.h"
#include "platform/Types.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro::convnumber_detail {

// Fixed-width values at a record address: Load and Store (platform/Bytes.h).

// dtExtended in its 10-byte x87 image.
inline Extended LoadExtended(const void* p) { return ExtendedFromBytes(static_cast<const uint8_t*>(p)); }

inline void StoreExtended(void* p, Extended v) {
  uint8_t bytes[SizeOfExtended];
  ExtendedToBytes(v, bytes);
  std::memcpy(p, bytes, SizeOfExtended);
}

// What converters write for True into a dtBoolean.
constexpr int16_t BooleanTrue = -1;

// The text from its first character, at DestOffset, into a dtString, dtWideString (widened
// unit by unit: the texts are ASCII digits, signs and the separator), dtExtString or
// dtExtWideString destination by the matching writer. SourceLen becomes the text's length;
// DestLen comes back as the writer leaves it. Returns the writer's status.
TConvertStatus WriteStringDest(TConvertInfo& ci, std::string_view text, Word destType);

// The text into the blob of a dtMemo (8-bit) or dtWideMemo (UTF-16, kind checked) slot with
// SourceOffset, SourceLen, DestOffset and DestLen by reference. Returns the writer's status.
// A missing blob or one of the other kind fails the writer's assertion.
TConvertStatus WriteMemoDest(TConvertInfo& ci, std::string_view text, Word destType);

// `width` bytes into a dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes or dtBlob destination at
// offset 0. SourceLen becomes the width. Only dtExtBytes reports the bytes written in DestLen.
TConvertStatus WriteBytesDest(TConvertInfo& ci, const void* bytes, int32_t width, Word destType);

}  // namespace kestro::convnumber_detail
