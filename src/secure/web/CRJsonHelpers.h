// The value helpers of the JSON and BSON documents: quoting, hex, object identifiers,
// decimal128, the number check and the reader's date and time settings.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/FormatSettings.h"
#include "platform/Types.h"
#include "secure/web/CRJsonModel.h"

namespace kestro {

// --- Value helpers ---------------------------------------------------------------------------

// True when the text is longer than one character and both ends are double quotes.
bool IsQuoted(std::string_view text);
AnsiString QuoteString(std::string_view text);
AnsiString UnquoteString(std::string_view text);
// Two upper-case hex digits per byte, high nibble first.
AnsiString BytesToHex(const uint8_t* bytes, int32_t count);
// Drops blanks, quotes, ":", "{", "}" and "$oid", then reads 24 hex digits of either case;
// JSONException "Invalid ObjectId" otherwise.
void HexToObjectId(std::string_view text, TObjectIdBytes& bytes);

// A decimal128 (binary integer decimal): Low, then High; bit 63 of High is the sign.
struct TDecimal128 {
  uint64_t Low = 0;
  uint64_t High = 0;
};
constexpr uint64_t kDecimal128NaNHigh = 0x7C00000000000000ULL;
constexpr uint64_t kDecimal128InfinityHigh = 0x7800000000000000ULL;

AnsiString Decimal128ToString(const TDecimal128& value);
// True for a valid decimal128 text (only its first 43 characters are read); the value is
// NaN for a text that fails.
bool StringToDecimal128(std::string_view text, TDecimal128& value);

// True when the text is a number as JSON writes it: an optional "-", an integer without
// leading zeros, an optional fraction and an optional exponent.
bool IsJSONNumber(std::string_view text);

// The date and time settings of the text reader: "-", ":", "yyyy-mm-dd", "h:mm:ss".
const TFormatSettings& JSONFormatSettings();

}  // namespace kestro
