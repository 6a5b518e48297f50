// Checks of UTF-8 text, whole or in pieces.
#include "platform/Utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestro {

TUtf8Scan ScanInvalidUtf8(const unsigned char* p, size_t left) {
  const auto n = static_cast<uint32_t>(std::countl_one(p[0]));  // 1 (a continuation byte) to 8
  if (n < 2 || n > left) return {0, 1, false};
  uint32_t k = 1;
  while (k < n && IsUtf8Continuation(p[k])) ++k;
  return {0, k, false};
}

size_t Utf8ValidLength(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const TUtf8Scan scan = ScanUtf8(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
    if (!scan.valid) return i;
    i += scan.length;
  }
  return s.size();
}

namespace {

// The length of the character that begins with lead byte b; 0 for a byte that begins none.
size_t Utf8SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Whether s (shorter than its character) can still begin a valid character: the second
// byte's range depends on the lead (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8Prefix(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  const size_t length = Utf8SequenceLength(lead);
  if (length < 2 || s.size() >= length) return false;
  for (size_t k = 1; k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    unsigned char low = 0x80, high = 0xBF;
    if (k == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (b < low || b > high) return false;
  }
  return true;
}

}  // namespace

bool TUtf8Checker::Add(std::string_view piece) {
  // An empty piece changes nothing; it may be a view of no storage at all (an empty
  // message fragment), which no copy below may take from.
  if (piece.empty()) return true;
  if (pending_ > 0) {
    // Complete the character begun before, then go on after it.
    const size_t length = Utf8SequenceLength(static_cast<unsigned char>(head_[0]));
    const size_t take = std::min(length - pending_, piece.size());
    std::memcpy(head_ + pending_, piece.data(), take);
    const std::string_view head(head_, pending_ + take);
    piece.remove_prefix(take);
    if (head.size() < length) {
      if (!IsUtf8Prefix(head)) return false;
      pending_ = head.size();
      return true;
    }
    if (!IsValidUtf8(head)) return false;
    pending_ = 0;
  }
  const size_t valid = Utf8ValidLength(piece);
  if (valid == piece.size()) return true;
  const std::string_view tail = piece.substr(valid);
  if (!IsUtf8Prefix(tail)) return false;
  std::memcpy(head_, tail.data(), tail.size());
  pending_ = tail.size();
  return true;
}

}  // namespace kestro
