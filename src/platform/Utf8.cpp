// Runs of UTF-8 read into UTF-16, and checks of UTF-8 text, whole or in pieces.
#include "platform/Utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestro {

TUtf8Scan ScanInvalidUtf8(const unsigned char* p, size_t left) {
  const auto n = static_cast<uint32_t>(std::countl_one(p[0]));  // 1 (a continuation byte) to 8
  if (n < 2 || n > left) return {0, 1, false};
  uint32_t k = 1;
  while (k < n && IsUtf8Continuation(p[k])) ++k;
  return {0, k, false};
}

namespace {

// Which of the 16 bytes at p are no ASCII: none when 0; none of the first 8 when the low 8
// bits are 0.
inline unsigned NonAscii16(const unsigned char* p) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
#else
  uint64_t first, second;
  std::memcpy(&first, p, 8);
  std::memcpy(&second, p + 8, 8);
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  return ((first & kHigh) != 0 ? 1u : 0u) | ((second & kHigh) != 0 ? 0x100u : 0u);
#endif
}

// Whether the 8 bytes at p are all ASCII.
inline bool IsAscii8(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080ULL) == 0;
}

// Writes the N ASCII bytes at p (8 or 16) as N units.
template <size_t N>
inline void WidenAscii(const unsigned char* p, char16_t* out) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  if constexpr (N == 8) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
  } else {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
  }
#else
  for (size_t k = 0; k < N; ++k) out[k] = p[k];
#endif
}

// ReadUtf8Run writing (kWrite) or counting. bmpEnd is the first code point below U+10000
// that is no character: 0x10000 itself, or 0xFFFE under TUtfFFFE::Invalid.
template <bool kWrite>
TUtf8Run ReadRun(const unsigned char* const src, const size_t count, char16_t* const dst, const size_t capacity,
                 const TUtfInvalid onInvalid, const TUtf8Span span, const char32_t bmpEnd) {
  const unsigned char* p = src;
  const unsigned char* const end = src + count;
  size_t out = 0;
  for (;;) {
    // While 4 bytes are left and 2 units of room, no character can reach the end of either:
    // well-formed ASCII and 2-, 3- and 4-byte sequences without a bound to check.
    while (end - p >= 4 && capacity - out >= 2) {
      const unsigned b = p[0];
      if (b < 0x80) {
        // ASCII 16 or 8 bytes at a time where both ends leave room; a shorter run byte by byte.
        const size_t left = static_cast<size_t>(end - p), room = capacity - out;
        if (left >= 16 && room >= 16) {
          const unsigned nonAscii = NonAscii16(p);
          if (nonAscii == 0) {
            if constexpr (kWrite) WidenAscii<16>(p, dst + out);
            p += 16;
            out += 16;
            continue;
          }
          if ((nonAscii & 0xFF) == 0) {
            if constexpr (kWrite) WidenAscii<8>(p, dst + out);
            p += 8;
            out += 8;
            continue;
          }
        } else if (left >= 8 && room >= 8 && IsAscii8(p)) {
          if constexpr (kWrite) WidenAscii<8>(p, dst + out);
          p += 8;
          out += 8;
          continue;
        }
        if constexpr (kWrite) dst[out] = static_cast<char16_t>(b);
        ++p;
        ++out;
        continue;
      }
      if (b >= 0xC2 && b <= 0xDF) {
        if (IsUtf8Continuation(p[1])) {
          if constexpr (kWrite) dst[out] = static_cast<char16_t>(((b & 0x1Fu) << 6) | (p[1] & 0x3Fu));
          p += 2;
          ++out;
          continue;
        }
      } else if ((b & 0xF0) == 0xE0) {
        if (IsUtf8Continuation(p[1]) && IsUtf8Continuation(p[2])) {
          const char32_t c = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
          if (c >= 0x800 && !IsSurrogate(c) && c < bmpEnd) {
            if constexpr (kWrite) dst[out] = static_cast<char16_t>(c);
            p += 3;
            ++out;
            continue;
          }
        }
      } else if ((b & 0xF8) == 0xF0) {
        if (IsUtf8Continuation(p[1]) && IsUtf8Continuation(p[2]) && IsUtf8Continuation(p[3])) {
          const char32_t c =
              ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
          if (c >= 0x10000 && c <= 0x10FFFF) {
            if constexpr (kWrite) {
              dst[out] = static_cast<char16_t>(0xD7C0 + (c >> 10));
              dst[out + 1] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
            }
            p += 4;
            out += 2;
            continue;
          }
        }
      }
      break;
    }
    if (p == end) break;
    // One character with every check: near the end of the input or of the room, and what
    // the loop above leaves (invalid input, U+FFFE and U+FFFF).
    const TUtf8Scan scan = ScanUtf8(p, static_cast<size_t>(end - p));
    char32_t c = scan.value;
    size_t length = scan.length;
    if (!scan.valid || (c >= bmpEnd && c < 0x10000)) {
      length = 0;
      c = ReadInvalidUtf8(*p, scan.length, length, onInvalid, span);
      if (c == kUtfNone) {
        if (length == 0) break;  // Fail: stop on it
        p += length;
        continue;
      }
      if (IsUtf8RawByte(c)) c = 0xFFFD;
    }
    const size_t units = Utf16Length(c);
    if constexpr (kWrite) {
      if (capacity - out < units) break;
      WriteUtf16(c, dst + out);
    }
    p += length;
    out += units;
  }
  return {static_cast<size_t>(p - src), out};
}

}  // namespace

TUtf8Run ReadUtf8Run(std::string_view s, char16_t* out, size_t capacity, TUtfInvalid onInvalid, TUtf8Span span,
                     TUtfFFFE ffff) noexcept {
  const auto* src = reinterpret_cast<const unsigned char*>(s.data());
  const char32_t bmpEnd = ffff == TUtfFFFE::Invalid ? 0xFFFE : 0x10000;
  if (out == nullptr) return ReadRun<false>(src, s.size(), nullptr, SIZE_MAX, onInvalid, span, bmpEnd);
  return ReadRun<true>(src, s.size(), out, capacity, onInvalid, span, bmpEnd);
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
