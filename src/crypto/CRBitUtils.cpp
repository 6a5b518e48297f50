/*
 * Stateless helpers over raw buffers that swap byte order, XOR, mix, compare and reverse; lengths
 * are the caller's to get right.
 */
#include "crypto/CRBitUtils.h"

namespace kestro {

void SwapEndianArray32(const uint32_t* source, uint32_t* destination, int32_t count) {
  for (int32_t i = 0; i < count; ++i) destination[i] = SwapEndian32(source[i]);
}

void SwapEndianArray64(const uint64_t* source, uint64_t* destination, int32_t count) {
  for (int32_t i = 0; i < count; ++i) destination[i] = SwapEndian64(source[i]);
}

// wordIndex counts 4-byte words but count is in bytes: 7 bytes take one word and three single
// bytes. memcpy allows any alignment.
void XorBuffer(void* buffer, int32_t wordIndex, const void* data, int32_t count) {
  if (buffer == nullptr || count <= 0) return;
  uint8_t* dst = static_cast<uint8_t*>(buffer) + static_cast<intptr_t>(wordIndex) * 4;
  const uint8_t* src = static_cast<const uint8_t*>(data);
  int32_t words = count / 4;
  for (int32_t i = 0; i < words; ++i, dst += 4, src += 4) {
    uint32_t a, b;
    std::memcpy(&a, dst, 4);
    std::memcpy(&b, src, 4);
    a ^= b;
    std::memcpy(dst, &a, 4);
  }
  for (int32_t i = 0; i < count % 4; ++i) dst[i] ^= src[i];
}

uint32_t MixBytes(uint32_t state, void* buffer, int32_t length) {
  if (buffer == nullptr || length < 1) return state;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < length; ++i) {
    // The old byte enters the state before the state's top byte replaces it; passing the returned
    // state on continues the sequence over another buffer.
    state = (state ^ p[i]) * MixBytesMultiplier + 1;
    p[i] = static_cast<uint8_t>(state >> 24);
  }
  return state;
}

// The sign is the reverse of memcmp: positive when a has the smaller byte at the first difference.
int32_t CompareBuf(const void* a, const void* b, int32_t count) {
  const uint8_t* pa = static_cast<const uint8_t*>(a);
  const uint8_t* pb = static_cast<const uint8_t*>(b);
  for (int32_t i = 0; i < count; ++i)
    if (pa[i] != pb[i]) return static_cast<int32_t>(pb[i]) - static_cast<int32_t>(pa[i]);
  return 0;
}

int32_t CompareBytes(const void* a, const void* b, int32_t count) { return CompareBuf(a, b, count); }

// Reads all count bytes wherever they differ, so timing does not show the position; zero means
// equal.
uint32_t CompareBufConstTime(const void* a, const void* b, int32_t count) {
  const volatile uint8_t* pa = static_cast<const volatile uint8_t*>(a);
  const volatile uint8_t* pb = static_cast<const volatile uint8_t*>(b);
  uint32_t diff = 0;
  for (int32_t i = 0; i < count; ++i) diff |= static_cast<uint32_t>(pa[i] ^ pb[i]);
  return diff;
}

// offset and count are in bytes; with an odd count the middle byte stays.
void ReverseBytes(void* buffer, int32_t offset, int32_t count) {
  if (count < 2) return;
  uint8_t* lo = static_cast<uint8_t*>(buffer) + offset;
  uint8_t* hi = lo + count - 1;
  while (lo < hi) {
    uint8_t t = *lo;
    *lo++ = *hi;
    *hi-- = t;
  }
}

}  // namespace kestro
