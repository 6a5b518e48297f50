// ASCII character rules on views, with no allocation: case folding of 'a'..'z' / 'A'..'Z'
// only, the blank test the trimming helpers use (every byte <= ' ', controls included),
// digit, hexadecimal digit and letter tests, trimming to a view and case-insensitive matching at a position.
// Bytes above 127 are never changed and never blank. The allocating text forms (UpperCase,
// LowerCase, Trim, SameText, CompareText) are in StrUtils.h and follow the same rules.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestro {

constexpr char AsciiUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }
constexpr char AsciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

constexpr bool IsAsciiBlank(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }
constexpr bool IsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiUpperLetter(char c) noexcept { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLowerLetter(char c) noexcept { return c >= 'a' && c <= 'z'; }
// A code unit of any width, so that UTF-16 text is tested as it stands.
constexpr bool IsAsciiHexDigit(char32_t c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// The value of a hexadecimal digit (either case); -1 for any other byte.
constexpr int AsciiHexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// s without the blanks (bytes <= ' ') at both ends / the start / the end.
constexpr std::string_view AsciiTrimLeft(std::string_view s) noexcept {
  size_t b = 0;
  while (b < s.size() && IsAsciiBlank(s[b])) ++b;
  return s.substr(b);
}
constexpr std::string_view AsciiTrimRight(std::string_view s) noexcept {
  size_t e = s.size();
  while (e > 0 && IsAsciiBlank(s[e - 1])) --e;
  return s.substr(0, e);
}
constexpr std::string_view AsciiTrim(std::string_view s) noexcept { return AsciiTrimRight(AsciiTrimLeft(s)); }

// True when the text at s[pos...] begins with pattern, ASCII letters compared without
// case; false when fewer than pattern.size() bytes are left (pos beyond the end included).
constexpr bool AsciiMatchesAt(std::string_view s, size_t pos, std::string_view pattern) noexcept {
  if (pos > s.size() || s.size() - pos < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (AsciiUpper(s[pos + i]) != AsciiUpper(pattern[i])) return false;
  return true;
}

}  // namespace kestro
