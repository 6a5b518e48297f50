// The lookup3 hash (little-endian form) with its initial value of 4 * length.
#include <cstring>

#include "core/CRFunctions.h"

#include "platform/Bytes.h"

namespace kestro {

// Hashes a byte range, or text by its bytes, to 32 bits: twelve-byte blocks go through Lookup3Mix,
// the last 1 to 12 bytes through Lookup3Final, and both work on the same running state a, b and c.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are read in memory order as little-endian numbers");

void Lookup3Mix(uint32_t& a, uint32_t& b, uint32_t& c) noexcept {
  // Each line reads values the lines above have just changed, so their order is part of the
  // result.
  a -= c; a ^= RotateLeft32(c, 4);  c += b;
  b -= a; b ^= RotateLeft32(a, 6);  a += c;
  c -= b; c ^= RotateLeft32(b, 8);  b += a;
  a -= c; a ^= RotateLeft32(c, 16); c += b;
  b -= a; b ^= RotateLeft32(a, 19); a += c;
  c -= b; c ^= RotateLeft32(b, 4);  b += a;
}

uint32_t Lookup3Final(uint32_t& a, uint32_t& b, uint32_t& c) noexcept {
  c ^= b; c -= RotateLeft32(b, 14);
  a ^= c; a -= RotateLeft32(c, 11);
  b ^= a; b -= RotateLeft32(a, 25);
  c ^= b; c -= RotateLeft32(b, 16);
  a ^= c; a -= RotateLeft32(c, 4);
  b ^= a; b -= RotateLeft32(a, 14);
  c ^= b; c -= RotateLeft32(b, 24);
  return c;
}

uint32_t HashLookup3(const void* data, size_t length, uint32_t seed) noexcept {
  uint32_t a, b, c;
  a = b = c = 0xDEADBEEFu + static_cast<uint32_t>(length) * 4u + seed;
  // Empty input returns the starting value unmixed, 0xDEADBEEF + seed, and never reads data.
  if (length == 0) return c;

  const auto* p = static_cast<const uint8_t*>(data);
  // Strictly greater: 12 bytes skip the loop and 13 take one round and leave 1, so Lookup3Final
  // always gets a tail.
  while (length > 12) {
    a += LoadLE32(p);
    b += LoadLE32(p + 4);
    c += LoadLE32(p + 8);
    Lookup3Mix(a, b, c);
    p += 12;
    length -= 12;
  }
  // The last 1 to 12 bytes: byte k goes into a, b or c at bit 8 * (k mod 4).
  uint32_t* const words[3] = {&a, &b, &c};
  for (size_t k = 0; k < length; ++k) *words[k / 4] += static_cast<uint32_t>(p[k]) << (8 * (k % 4));
  return Lookup3Final(a, b, c);
}

uint32_t HashOfText(std::string_view text, uint32_t seed) noexcept {
  return HashLookup3(text.data(), text.size(), seed);
}

uint32_t HashOfWideText(std::u16string_view text, uint32_t seed) noexcept {
  // The length is in bytes: two units hash 4 bytes and add 16 to the starting value.
  return HashLookup3(text.data(), text.size() * sizeof(char16_t), seed);
}

}  // namespace kestro
