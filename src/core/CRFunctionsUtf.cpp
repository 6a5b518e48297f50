// UTF-8 / UTF-16 conversions and the buffer-filling forms.
#include <bit>
#include <cstring>

#include "core/CRFunctions.h"

#include "platform/Bytes.h"

namespace kestro {

namespace {

inline bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool IsSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

size_t Utf16ToUtf8Raw(const WideChar* src, size_t count, uint8_t* dst, size_t capacity,
                      size_t* consumed) noexcept {
  size_t i = 0, out = 0;
  if (dst == nullptr) capacity = SIZE_MAX;
  while (i < count) {
    // Runs of ASCII, four units at a time.
    while (i + 4 <= count && out + 4 <= capacity && (Load<uint64_t>(src + i) & 0xFF80FF80FF80FF80ull) == 0) {
      if (dst != nullptr) {
        dst[out] = static_cast<uint8_t>(src[i]);
        dst[out + 1] = static_cast<uint8_t>(src[i + 1]);
        dst[out + 2] = static_cast<uint8_t>(src[i + 2]);
        dst[out + 3] = static_cast<uint8_t>(src[i + 3]);
      }
      i += 4;
      out += 4;
    }
    if (i >= count) break;
    uint32_t c = src[i];
    size_t units = 1, need;
    if (c < 0x80) {
      need = 1;
    } else if (c < 0x800) {
      need = 2;
    } else if (IsSurrogate(c)) {
      if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(src[i + 1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(src[i + 1]) - 0xDC00);
        units = 2;
        need = 4;
      } else {
        ++i;  // an unpaired surrogate gives nothing
        continue;
      }
    } else {
      need = 3;
    }
    if (out + need > capacity) break;
    if (dst != nullptr) {
      uint8_t* d = dst + out;
      switch (need) {
        case 1:
          d[0] = static_cast<uint8_t>(c);
          break;
        case 2:
          d[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
          d[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
          break;
        case 3:
          d[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
          d[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
          d[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
          break;
        default:
          d[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
          d[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
          d[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
          d[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
          break;
      }
    }
    out += need;
    i += units;
  }
  if (consumed != nullptr) *consumed = i;
  return out;
}

size_t Utf8ToUtf16Raw(const uint8_t* src, size_t count, WideChar* dst, size_t capacity,
                      size_t* consumed) noexcept {
  size_t i = 0, out = 0;
  if (dst == nullptr) capacity = SIZE_MAX;
  while (i < count) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= count && out + 8 <= capacity && (Load<uint64_t>(src + i) & 0x8080808080808080ull) == 0) {
      if (dst != nullptr) {
        for (int k = 0; k < 8; ++k) dst[out + k] = src[i + k];
      }
      i += 8;
      out += 8;
    }
    if (i >= count) break;
    uint8_t b = src[i];
    uint32_t value = '?';
    size_t len = 1, units = 1;
    if (b < 0x80) {
      value = b;
    } else {
      size_t n = static_cast<size_t>(std::countl_one(b));
      if (n >= 2 && i + n <= count) {
        size_t k = 1;
        while (k < n && IsContinuation(src[i + k])) ++k;
        len = k;
        if (k == n) {
          // A complete sequence; anything that is not a valid character of its length
          // stays '?'.
          if (n == 2) {
            uint32_t v = ((b & 0x1Fu) << 6) | (src[i + 1] & 0x3Fu);
            if (v >= 0x80) value = v;
          } else if (n == 3) {
            uint32_t v = ((b & 0x0Fu) << 12) | ((src[i + 1] & 0x3Fu) << 6) | (src[i + 2] & 0x3Fu);
            if (v >= 0x800 && !IsSurrogate(v) && v < 0xFFFE) value = v;
          } else if (n == 4) {
            uint32_t v = ((b & 0x07u) << 18) | ((src[i + 1] & 0x3Fu) << 12) | ((src[i + 2] & 0x3Fu) << 6) |
                         (src[i + 3] & 0x3Fu);
            if (v >= 0x10000 && v <= 0x10FFFF) {
              value = v;
              units = 2;
            }
          }
        }
      }
      // n = 1 (a stray continuation byte) and sequences that the end of the input cuts
      // off count as one byte; a sequence that ends early counts up to its last
      // continuation byte. Both give one '?'.
    }
    if (out + units > capacity) break;
    if (dst != nullptr) {
      if (units == 1) {
        dst[out] = static_cast<WideChar>(value);
      } else {
        value -= 0x10000;
        dst[out] = static_cast<WideChar>(0xD800 + (value >> 10));
        dst[out + 1] = static_cast<WideChar>(0xDC00 + (value & 0x3FF));
      }
    }
    out += units;
    i += len;
  }
  if (consumed != nullptr) *consumed = i;
  return out;
}

AnsiString Utf8EncodeString(std::u16string_view text) {
  AnsiString result;
  if (text.empty()) return result;
  result.resize(3 * text.size());
  size_t n = Utf16ToUtf8Raw(text.data(), text.size(), reinterpret_cast<uint8_t*>(result.data()), result.size());
  result.resize(n);
  return result;
}

WideString Utf8DecodeString(std::string_view text) {
  WideString result;
  if (text.empty()) return result;
  result.resize(text.size());
  size_t n = Utf8ToUtf16Raw(reinterpret_cast<const uint8_t*>(text.data()), text.size(), result.data(),
                            result.size());
  result.resize(n);
  return result;
}

int32_t Utf16ToUtf8Buffer(void* destination, int32_t capacity, const WideChar* source, int32_t count) noexcept {
  size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  if (destination == nullptr) return static_cast<int32_t>(Utf16ToUtf8Raw(source, n, nullptr, 0) + 1);
  if (capacity < 1) return 0;
  auto* dst = static_cast<uint8_t*>(destination);
  size_t written = Utf16ToUtf8Raw(source, n, dst, static_cast<size_t>(capacity) - 1);
  dst[written] = 0;
  return static_cast<int32_t>(written + 1);
}

int32_t Utf16ToUtf8Exact(void* destination, int32_t capacity, const WideChar* source, int32_t count) noexcept {
  if (count <= 0) return 0;
  size_t n = static_cast<size_t>(count);
  if (destination == nullptr) return static_cast<int32_t>(Utf16ToUtf8Raw(source, n, nullptr, 0));
  if (capacity <= 0) return 0;
  auto* dst = static_cast<uint8_t*>(destination);
  size_t cap = static_cast<size_t>(capacity);

  // The final character: the last unit, or the last two units when the last is a
  // surrogate that gives bytes only together with the unit before it.
  size_t finalUnits = 1;
  if (IsSurrogate(source[n - 1]) && n > 1 && Utf16ToUtf8Raw(source + n - 2, 2, nullptr, 0) > 0) finalUnits = 2;
  size_t prefix = n - finalUnits;
  size_t finalBytes = Utf16ToUtf8Raw(source + prefix, finalUnits, nullptr, 0);

  // The characters before it keep one byte back for the final one (or for the '?').
  size_t consumed = 0;
  size_t written = Utf16ToUtf8Raw(source, prefix, dst, finalBytes > 0 ? cap - 1 : cap, &consumed);
  if (consumed < prefix) {
    if (written < cap) dst[written++] = '?';
  } else if (finalBytes > 0) {
    if (written + finalBytes <= cap)
      written += Utf16ToUtf8Raw(source + prefix, finalUnits, dst + written, finalBytes);
    else
      dst[written++] = '?';
  }
  return static_cast<int32_t>(written);
}

int32_t Utf8ToUtf16Exact(WideChar* destination, int32_t capacity, const void* source, int32_t count) noexcept {
  if (count <= 0) return 0;
  const auto* src = static_cast<const uint8_t*>(source);
  size_t n = static_cast<size_t>(count);
  if (destination == nullptr) return static_cast<int32_t>(Utf8ToUtf16Raw(src, n, nullptr, 0));
  if (capacity <= 0) return 0;
  return static_cast<int32_t>(Utf8ToUtf16Raw(src, n, destination, static_cast<size_t>(capacity)));
}

int32_t Utf8LastCharStart(const void* bytes, int32_t count) noexcept {
  if (count <= 0) return -1;
  const auto* b = static_cast<const uint8_t*>(bytes);
  int32_t stop = count > 6 ? count - 6 : 0;
  for (int32_t j = count - 1; j >= stop; --j) {
    if (!IsContinuation(b[j])) return j;
  }
  return count - 1;
}

int32_t Utf8IncompleteTailLength(const void* bytes, int32_t count) noexcept {
  const auto* b = static_cast<const uint8_t*>(bytes);
  int32_t stop = count > 6 ? count - 6 : 0;
  for (int32_t j = count - 1; j >= stop; --j) {
    uint8_t c = b[j];
    if (c < 0x80) return 0;
    if (IsContinuation(c)) continue;
    int32_t announced = std::countl_one(c);  // 2 .. 8
    if (announced > 6) return 0;
    int32_t have = count - j;
    return have < announced ? have : 0;
  }
  return 0;
}

void SwapBytes16(void* address, int32_t byteCount) noexcept {
  auto* p = static_cast<uint8_t*>(address);
  for (int32_t i = 0; i + 1 < byteCount; i += 2) {
    uint8_t t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

void SwapBytes16Copy(const void* source, void* destination, int32_t byteCount) noexcept {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  for (int32_t i = 0; i + 1 < byteCount; i += 2) {
    uint8_t a = s[i], b = s[i + 1];
    d[i] = b;
    d[i + 1] = a;
  }
}

}  // namespace kestro
