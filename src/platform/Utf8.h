// Checks of UTF-8 text (the strict form of StrUtils' conversions).
#pragma once

#include <cstddef>
#include <string_view>

namespace kestro {

// The length of the longest prefix of s made of whole, valid characters: no overlong forms,
// no surrogates, at most U+10FFFF. IsValidUtf8 when that is all of s.
size_t Utf8ValidLength(std::string_view s);
inline bool IsValidUtf8(std::string_view s) { return Utf8ValidLength(s) == s.size(); }

// The same check over text that comes in pieces (a character may be split between two):
// Add answers false as soon as the bytes so far cannot begin valid text, Complete whether
// they end on a whole character.
class TUtf8Checker {
 public:
  bool Add(std::string_view piece);
  bool Complete() const { return pending_ == 0; }
  void Reset() { pending_ = 0; }

 private:
  // The bytes of a character begun in an earlier piece.
  char head_[4] = {};
  size_t pending_ = 0;
};

}  // namespace kestro
