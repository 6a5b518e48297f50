// Checks of UTF-8 text (the strict form of StrUtils' conversions).
#pragma once

#include <cstddef>
#include <string_view>

namespace kestro {

// The length of the longest prefix of s made of whole, valid characters: no overlong forms,
// no surrogates, at most U+10FFFF. IsValidUtf8 when that is all of s.
size_t Utf8ValidLength(std::string_view s);
inline bool IsValidUtf8(std::string_view s) { return Utf8ValidLength(s) == s.size(); }

}  // namespace kestro
