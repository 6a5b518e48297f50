// GUIDs: the 16-byte record, its text form and random (version 4) GUIDs.
//
// The text form is 38 characters: "{" 8-4-4-4-12 hexadecimal digits "}", e.g.
// "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}": D1 as 8 digits, D2 and D3 as 4 each, then
// D4[0..1] and D4[2..7] as two digits per byte. Written in upper case; read in either case.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Types.h"

namespace kestro {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  friend bool operator==(const TGUID& a, const TGUID& b);
};
static_assert(sizeof(TGUID) == 16, "a GUID is 16 bytes");

inline constexpr TGUID GUID_NULL{};

bool IsEqualGUID(const TGUID& a, const TGUID& b);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
AnsiString GUIDToString(const TGUID& guid);

// Parses the 38-character text form; EConvertError "'<text>' is not a valid GUID value".
TGUID StringToGUID(std::string_view text);
// The same without raising: false (and guid unchanged) for an invalid text.
bool TryStringToGUID(std::string_view text, TGUID& guid);
// True when text is a valid GUID text in braces; never raises.
bool TryStrToGUID(std::string_view text);

// A new random GUID (version 4, RFC 4122 variant) from the system's random source.
// EOSError when no random bytes can be had.
TGUID CreateGUID();

}  // namespace kestro
