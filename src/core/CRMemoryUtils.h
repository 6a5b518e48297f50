// CRMemoryUtils: raw memory copies and fills, blank-padded CHAR values, zero-terminated
// UTF-16 text, hexadecimal encoding of binary values, date-times from parts, byte swaps
// and variant equality.
//
// Copies and fills trust their counts: the caller guarantees that count bytes (or units)
// are there. TTimeStamp, TimeStampToDateTime, TryEncodeDate and TryEncodeTime are the
// platform's (platform/DateTime.h), with the same rules and messages.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

// ---- memory ---------------------------------------------------------------------------

// count bytes; the areas may overlap; nothing for count 0 or less.
inline void CopyBuffer(const void* source, void* destination, intptr_t count) noexcept {
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}
// count bytes of the array's data (at most its length); an empty array copies nothing.
inline void CopyArrayToBuffer(const TBytes& bytes, void* destination, intptr_t count) noexcept {
  if (!bytes.empty()) CopyBuffer(bytes.data(), destination, count);
}
inline void FillBuffer(void* destination, intptr_t count, uint8_t value) noexcept {
  if (count > 0) std::memset(destination, value, static_cast<size_t>(count));
}

// The array becomes count bytes copied from source / length bytes and a zero after them.
void BytesFromBuffer(TBytes& bytes, const void* source, int32_t count);
void BytesFromBufferWithZero(TBytes& bytes, const void* source, int32_t length);
// The UTF-16 text of a character array up to its first zero, as bytes in the default
// encoding (UTF-8).
void CharArrayToBytes(TBytes& bytes, std::u16string_view chars);
// count bytes between two arrays at 0-based indexes.
inline void CopyBytes(const TBytes& source, int32_t sourceIndex, TBytes& destination, int32_t destinationIndex,
                      int32_t count) noexcept {
  if (count > 0) std::memmove(destination.data() + destinationIndex, source.data() + sourceIndex, static_cast<size_t>(count));
}
// Two 16-byte values byte for byte equal.
inline bool SameBytes16(const void* a, const void* b) noexcept { return std::memcmp(a, b, 16) == 0; }
// The address of the array's first byte (its data), for client calls.
inline const uint8_t* GetBytesPtr(const TBytes& bytes) noexcept { return bytes.data(); }
inline uint8_t* GetBytesPtr(TBytes& bytes) noexcept { return bytes.data(); }

// ---- text -----------------------------------------------------------------------------

// Length in UTF-16 units of zero-terminated text; 0 for nil.
int32_t StrLenW(const WideChar* text) noexcept;
// Copies the units up to and including the zero; returns destination.
WideChar* StrCopyW(WideChar* destination, const WideChar* source) noexcept;
// Copies at most count units, stopping at a zero, then writes a zero; returns destination.
WideChar* StrLCopyW(WideChar* destination, const WideChar* source, int32_t count) noexcept;

// Drop trailing blanks and zero characters in place and answer the kept length; a zero
// is written after the last kept character when that is inside the length (so an
// all-blank buffer gets a zero in its first byte).
int32_t TrimRightBlanks(char* buffer, int32_t length) noexcept;
int32_t TrimRightBlanksW(WideChar* buffer, int32_t length) noexcept;
// The buffer as a string without its trailing blanks and zero characters; a length of -1
// means up to the first zero.
AnsiString TrimRightBlanksToString(const char* buffer, int32_t length);
WideString TrimRightBlanksToWideString(const WideChar* buffer, int32_t length);

// At most count UTF-16 characters of each (stopping at a zero), compared by the
// platform's locale-aware rule with / without case: -1, 0 or 1.
int StrLCompW(const WideChar* a, const WideChar* b, int32_t count);
int StrLICompW(const WideChar* a, const WideChar* b, int32_t count);
// The platform's locale-aware comparison of wide strings, with / without case.
int CompareWideStr(std::u16string_view a, std::u16string_view b);
int CompareWideText(std::u16string_view a, std::u16string_view b);

// ---- hexadecimal ----------------------------------------------------------------------

// 2 x count upper-case hexadecimal characters, high nibble first.
void BinToHexA(const uint8_t* bytes, char* destination, int32_t count) noexcept;
void BinToHexW(const uint8_t* bytes, WideChar* destination, int32_t count) noexcept;
// Pairs of hexadecimal digits (either case) into at most count bytes, stopping at the
// first pair with another character (a terminating zero stops it too); answers the
// bytes written.
int32_t HexToBinA(const char* text, uint8_t* destination, int32_t count) noexcept;
int32_t HexToBinW(const WideChar* text, uint8_t* destination, int32_t count) noexcept;

// ---- dates and times ------------------------------------------------------------------

// Both parts; the time is added to the date, or subtracted when the date is negative.
// False (value unset) when a part is out of range.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       TDateTime& value);
// The same raising EConvertError "Invalid argument to date encode".
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);

// ---- byte order -----------------------------------------------------------------------

constexpr uint16_t Swap16(uint16_t v) noexcept { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr uint32_t Swap32(uint32_t v) noexcept {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr uint64_t Swap64(uint64_t v) noexcept {
  return (static_cast<uint64_t>(Swap32(static_cast<uint32_t>(v))) << 32) | Swap32(static_cast<uint32_t>(v >> 32));
}

// ---- variants -------------------------------------------------------------------------

// Equality for field values: a UTF-16 text and a text (of either width) by their UTF-16
// forms; Null equals only Null; an empty text equals only an empty text; byte arrays
// (0x2011) by their bytes; everything else by the platform's variant equality.
bool VarEqual(const Variant& a, const Variant& b);

}  // namespace kestro
