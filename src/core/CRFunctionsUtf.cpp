// UTF-8 / UTF-16 conversions and the buffer-filling forms.
#include <bit>
#include <cstring>

#include "core/CRFunctions.h"

#include "platform/Bytes.h"
#include "platform/Utf8.h"

namespace kestro {

// Converts text between UTF-16 and UTF-8 and swaps the bytes of 16-bit units. The two Raw
// functions do the converting: they stop at the capacity, report the input used through consumed,
// and write no terminating zero. The string functions call them with a worst-case size and shrink
// the result; the Buffer and Exact forms wrap them in int32_t counts, and a null destination there
// asks only for the size needed. The two tail functions look back over the end of a UTF-8 block to
// find where its last character starts or is cut off.
size_t Utf16ToUtf8Raw(const WideChar* src, size_t count, uint8_t* dst, size_t capacity,
                      size_t* consumed) noexcept {
  const std::u16string_view text(src, count);
  size_t i = 0, out = 0;
  // With no destination the limit is lifted, so the same loop only counts bytes.
  if (dst == nullptr) capacity = SIZE_MAX;
  while (i < count) {
    // Runs of ASCII, four units at a time.
    while (i + 4 <= count && out + 4 <= capacity && (Load<uint64_t>(src + i) & 0xFF80FF80FF80FF80ull) == 0) {
      // The mask tests four units at once: 0xFF80 in each lane is nonzero for a unit of 0x80 or
      // more, which sends the group to the single-character path below.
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
    // An unpaired surrogate gives nothing.
    const size_t start = i;
    const char32_t c = ReadUtf16(text, i);
    // Four bytes is the longest UTF-8 form, so with that much room the character needs no
    // measuring first.
    if (dst != nullptr && out + 4 <= capacity) {
      out += WriteUtf8(c, reinterpret_cast<char*>(dst + out), TUtfInvalid::Drop);
      continue;
    }
    const size_t need = Utf8Length(c, TUtfInvalid::Drop);
    if (out + need > capacity) {
      // A character that does not fit whole is given back, so consumed never points into the
      // middle of a surrogate pair.
      i = start;
      break;
    }
    if (dst != nullptr && need > 0) WriteUtf8(c, reinterpret_cast<char*>(dst + out), TUtfInvalid::Drop);
    out += need;
  }
  if (consumed != nullptr) *consumed = i;
  return out;
}

size_t Utf8ToUtf16Raw(const uint8_t* src, size_t count, WideChar* dst, size_t capacity,
                      size_t* consumed) noexcept {
  // What is no character becomes one '?': the lead byte and the continuation bytes it
  // announces, or one byte when the end of the input cuts them off. U+FFFE and U+FFFF
  // are read as no character either.
  const TUtf8Run run = ReadUtf8Run(std::string_view(reinterpret_cast<const char*>(src), count), dst, capacity,
                                   TUtfInvalid::Question, TUtf8Span::Sequence, TUtfFFFE::Invalid);
  if (consumed != nullptr) *consumed = run.read;
  return run.written;
}

AnsiString Utf8EncodeString(std::u16string_view text) {
  AnsiString result;
  if (text.empty()) return result;
  // Three bytes per unit is the upper bound: a single unit gives at most 3, and a surrogate pair
  // gives 4 for its 2 units.
  result.resize(3 * text.size());
  size_t n = Utf16ToUtf8Raw(text.data(), text.size(), reinterpret_cast<uint8_t*>(result.data()), result.size());
  result.resize(n);
  return result;
}

WideString Utf8DecodeString(std::string_view text) {
  WideString result;
  if (text.empty()) return result;
  // One unit per byte is enough: 4 bytes give 2 units at most, and each '?' stands for at least
  // one byte.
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
  // One byte is held back for the zero, so a capacity of 1 gives just the zero and answers 1.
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
  // A surrogate alone measures 0 bytes, while the pair D83D DE00 measures 4 and is taken as one
  // final character.
  if (IsSurrogate(source[n - 1]) && n > 1 && Utf16ToUtf8Raw(source + n - 2, 2, nullptr, 0) > 0) finalUnits = 2;
  size_t prefix = n - finalUnits;
  size_t finalBytes = Utf16ToUtf8Raw(source + prefix, finalUnits, nullptr, 0);

  // The characters before it keep one byte back for the final one (or for the '?').
  size_t consumed = 0;
  // With cap 4 and "ab" before a 3-byte character, the prefix takes 2 bytes; 2 + 3 exceeds 4, so
  // the result is "ab?".
  size_t written = Utf16ToUtf8Raw(source, prefix, dst, finalBytes > 0 ? cap - 1 : cap, &consumed);
  if (consumed < prefix) {
    // When the final unit gives no bytes the prefix had all of cap and may have filled it, hence
    // the test.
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

// For 41 E2 82 AC the scan passes the two continuation bytes and answers 1. It looks back at most
// six bytes; no input answers -1.
int32_t Utf8LastCharStart(const void* bytes, int32_t count) noexcept {
  if (count <= 0) return -1;
  const auto* b = static_cast<const uint8_t*>(bytes);
  int32_t stop = count > 6 ? count - 6 : 0;
  for (int32_t j = count - 1; j >= stop; --j) {
    if (!IsUtf8Continuation(b[j])) return j;
  }
  // No lead byte among the bytes looked at: the last byte counts as its own start.
  return count - 1;
}

// Answers how many bytes at the end belong to a character cut off there: E2 82 gives 2, the whole
// E2 82 AC gives 0.
int32_t Utf8IncompleteTailLength(const void* bytes, int32_t count) noexcept {
  const auto* b = static_cast<const uint8_t*>(bytes);
  int32_t stop = count > 6 ? count - 6 : 0;
  for (int32_t j = count - 1; j >= stop; --j) {
    uint8_t c = b[j];
    if (c < 0x80) return 0;
    if (IsUtf8Continuation(c)) continue;
    // The leading one bits of a lead byte are its sequence length: E2 is 1110 0010, so 3.
    int32_t announced = std::countl_one(c);  // 2 .. 8
    if (announced > 6) return 0;
    int32_t have = count - j;
    return have < announced ? have : 0;
  }
  return 0;
}

void SwapBytes16(void* address, int32_t byteCount) noexcept {
  auto* p = static_cast<uint8_t*>(address);
  // With an odd byteCount the last byte has no partner and stays as it is.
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
    // Both bytes are read before either is written, so source and destination may be the same
    // address.
    uint8_t a = s[i], b = s[i + 1];
    d[i] = b;
    d[i + 1] = a;
  }
}

}  // namespace kestro
