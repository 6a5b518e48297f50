// Poly1305 on 26-bit limbs.
#include "crypto/CRPoly1305.h"

#include <cstring>

#include "platform/Bytes.h"
#include "platform/Secret.h"

namespace kestro {

namespace {

constexpr uint32_t kLimb = 0x3FFFFFF;

struct TPoly1305 {
  uint32_t r[5];
  uint32_t h[5] = {};

  explicit TPoly1305(const uint8_t* key) {
    // r clamped as the RFC asks.
    r[0] = LoadLE32(key) & 0x3FFFFFF;
    r[1] = (LoadLE32(key + 3) >> 2) & 0x3FFFF03;
    r[2] = (LoadLE32(key + 6) >> 4) & 0x3FFC0FF;
    r[3] = (LoadLE32(key + 9) >> 6) & 0x3F03FFF;
    r[4] = (LoadLE32(key + 12) >> 8) & 0x00FFFFF;
  }

  // One 16-byte block; hibit 2^128 for a whole block, 0 for the padded last one.
  void Block(const uint8_t* m, uint32_t hibit) {
    const uint32_t s1 = r[1] * 5, s2 = r[2] * 5, s3 = r[3] * 5, s4 = r[4] * 5;
    uint32_t h0 = h[0] + (LoadLE32(m) & kLimb);
    uint32_t h1 = h[1] + ((LoadLE32(m + 3) >> 2) & kLimb);
    uint32_t h2 = h[2] + ((LoadLE32(m + 6) >> 4) & kLimb);
    uint32_t h3 = h[3] + ((LoadLE32(m + 9) >> 6) & kLimb);
    uint32_t h4 = h[4] + ((LoadLE32(m + 12) >> 8) | hibit);
    const uint64_t d0 = uint64_t{h0} * r[0] + uint64_t{h1} * s4 + uint64_t{h2} * s3 + uint64_t{h3} * s2 +
                        uint64_t{h4} * s1;
    uint64_t d1 = uint64_t{h0} * r[1] + uint64_t{h1} * r[0] + uint64_t{h2} * s4 + uint64_t{h3} * s3 +
                  uint64_t{h4} * s2;
    uint64_t d2 = uint64_t{h0} * r[2] + uint64_t{h1} * r[1] + uint64_t{h2} * r[0] + uint64_t{h3} * s4 +
                  uint64_t{h4} * s3;
    uint64_t d3 = uint64_t{h0} * r[3] + uint64_t{h1} * r[2] + uint64_t{h2} * r[1] + uint64_t{h3} * r[0] +
                  uint64_t{h4} * s4;
    uint64_t d4 = uint64_t{h0} * r[4] + uint64_t{h1} * r[3] + uint64_t{h2} * r[2] + uint64_t{h3} * r[1] +
                  uint64_t{h4} * r[0];
    h0 = static_cast<uint32_t>(d0) & kLimb;
    d1 += d0 >> 26;
    h1 = static_cast<uint32_t>(d1) & kLimb;
    d2 += d1 >> 26;
    h2 = static_cast<uint32_t>(d2) & kLimb;
    d3 += d2 >> 26;
    h3 = static_cast<uint32_t>(d3) & kLimb;
    d4 += d3 >> 26;
    h4 = static_cast<uint32_t>(d4) & kLimb;
    h0 += static_cast<uint32_t>(d4 >> 26) * 5;
    h1 += h0 >> 26;
    h0 &= kLimb;
    h[0] = h0;
    h[1] = h1;
    h[2] = h2;
    h[3] = h3;
    h[4] = h4;
  }

  // h fully reduced mod 2^130 - 5, plus s, mod 2^128.
  void Finish(const uint8_t* s, uint8_t* tag) {
    uint32_t h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4];
    uint32_t c = h1 >> 26;
    h1 &= kLimb;
    h2 += c;
    c = h2 >> 26;
    h2 &= kLimb;
    h3 += c;
    c = h3 >> 26;
    h3 &= kLimb;
    h4 += c;
    c = h4 >> 26;
    h4 &= kLimb;
    h0 += c * 5;
    c = h0 >> 26;
    h0 &= kLimb;
    h1 += c;
    // g = h + 5 - 2^130: taken when h >= 2^130 - 5.
    uint32_t g0 = h0 + 5;
    c = g0 >> 26;
    g0 &= kLimb;
    uint32_t g1 = h1 + c;
    c = g1 >> 26;
    g1 &= kLimb;
    uint32_t g2 = h2 + c;
    c = g2 >> 26;
    g2 &= kLimb;
    uint32_t g3 = h3 + c;
    c = g3 >> 26;
    g3 &= kLimb;
    const uint32_t g4 = h4 + c - (1u << 26);
    const uint32_t mask = (g4 >> 31) - 1;
    h0 = (h0 & ~mask) | (g0 & mask);
    h1 = (h1 & ~mask) | (g1 & mask);
    h2 = (h2 & ~mask) | (g2 & mask);
    h3 = (h3 & ~mask) | (g3 & mask);
    h4 = (h4 & ~mask) | (g4 & mask);
    const uint32_t w0 = h0 | (h1 << 26), w1 = (h1 >> 6) | (h2 << 20), w2 = (h2 >> 12) | (h3 << 14),
                   w3 = (h3 >> 18) | (h4 << 8);
    uint64_t f = uint64_t{w0} + LoadLE32(s);
    StoreLE32(tag, static_cast<uint32_t>(f));
    f = uint64_t{w1} + LoadLE32(s + 4) + (f >> 32);
    StoreLE32(tag + 4, static_cast<uint32_t>(f));
    f = uint64_t{w2} + LoadLE32(s + 8) + (f >> 32);
    StoreLE32(tag + 8, static_cast<uint32_t>(f));
    f = uint64_t{w3} + LoadLE32(s + 12) + (f >> 32);
    StoreLE32(tag + 12, static_cast<uint32_t>(f));
  }

  ~TPoly1305() {
    SecureZero(r, sizeof r);
    SecureZero(h, sizeof h);
  }
};

}  // namespace

void Poly1305Tag(const uint8_t* key, const uint8_t* data, size_t count, uint8_t* tag) {
  TPoly1305 poly(key);
  size_t pos = 0;
  for (; pos + 16 <= count; pos += 16) poly.Block(data + pos, 1u << 24);
  if (pos < count) {
    // The last bytes, a 1 byte after them, zeros up to the block.
    uint8_t last[16] = {};
    std::memcpy(last, data + pos, count - pos);
    last[count - pos] = 1;
    poly.Block(last, 0);
    SecureZero(last, sizeof last);
  }
  poly.Finish(key + 16, tag);
}

}  // namespace kestro
