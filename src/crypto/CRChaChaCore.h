// ChaCha20 key streams several blocks at a time, behind TCipher_Chacha20Poly1305
// (crypto/CRCipher.h), and Poly1305 on 64-bit limbs, for that AEAD and for Poly1305Tag
// (crypto/CRPoly1305.h): the key's clamp, the serial block function, four lanes on AVX2
// for long inputs, and the final reduction. Internal to the crypto subsystem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/Bytes.h"

namespace kestro::chachacore {

// XORs the key stream of blocks 64-byte blocks into data: block i from the
// state (sixteen words) with its counter word 12 advanced by i (mod 2^32).
void ChaChaXorSse2(const uint32_t state[16], uint8_t* data, size_t blocks);
// The same on AVX2 (only when CryptoFeatures().Avx2).
void ChaChaXorAvx2(const uint32_t state[16], uint8_t* data, size_t blocks);
// ChaCha20 on AVX2 over a multiple of eight blocks with Poly1305 (h, r as in
// Poly1305Blocks) over the cipher text, run between the rounds of the next
// eight blocks: the output when encrypting, the input when decrypting.
void ChaChaPolyAvx2(const uint32_t state[16], uint8_t* data, size_t blocks, uint64_t h[3], const uint64_t r[2],
                    bool encrypt);

// Poly1305 over groups of four 16-byte blocks on AVX2, one block of each group in each
// of four lanes (only when CryptoFeatures().Avx2): h and r as in Poly1305Blocks, h
// carried in and out in its serial form (h[2] below 8 on the way out).
void Poly1305BlocksAvx2(uint64_t h[3], const uint64_t r[2], const uint8_t* data, size_t groups);

// r, the first half of a one-time key, clamped as RFC 8439 asks.
inline void Poly1305Clamp(const uint8_t* key, uint64_t r[2]) {
  r[0] = LoadLE64(key) & 0x0FFFFFFC0FFFFFFFull;
  r[1] = LoadLE64(key + 8) & 0x0FFFFFFC0FFFFFFCull;
}

// h := (h + m + hibit 2^128) * r mod 2^130 - 5 for each 16-byte block m, with h as
// h[0] + h[1] 2^64 + h[2] 2^128 (h[2] small) and r the clamped key half; hibit is 1 but
// for a last short block that carries its own padding byte. As r1 is a multiple of 4,
// the products at 2^128 and above fold back as multiples of r1 + r1 / 4 = 5 r1 / 4.
__attribute__((always_inline)) inline void Poly1305Blocks(uint64_t h[3], const uint64_t r[2], const uint8_t* data,
                                                          size_t blocks, uint64_t hibit = 1) {
  using u128 = unsigned __int128;
  const uint64_t r0 = r[0], r1 = r[1], s1 = r1 + (r1 >> 2);
  uint64_t h0 = h[0], h1 = h[1], h2 = h[2];
  for (; blocks > 0; --blocks, data += 16) {
    uint64_t m0, m1;
    std::memcpy(&m0, data, 8);  // little-endian, as x86-64
    std::memcpy(&m1, data + 8, 8);
    h0 += m0;
    uint64_t carry = h0 < m0;
    h1 += carry;
    carry = h1 < carry;
    h1 += m1;
    carry += h1 < m1;
    h2 += hibit + carry;
    const u128 d0 = static_cast<u128>(h0) * r0 + static_cast<u128>(h1) * s1;
    u128 d1 = static_cast<u128>(h0) * r1 + static_cast<u128>(h1) * r0 + static_cast<u128>(h2 * s1);
    uint64_t d2 = h2 * r0;
    h0 = static_cast<uint64_t>(d0);
    d1 += static_cast<uint64_t>(d0 >> 64);
    h1 = static_cast<uint64_t>(d1);
    d2 += static_cast<uint64_t>(d1 >> 64);
    // d2 2^128 = (d2 & 3) 2^128 + (d2 >> 2) 2^130, and 2^130 = 5.
    h2 = d2 & 3;
    const uint64_t fold = (d2 & ~uint64_t{3}) + (d2 >> 2);
    h0 += fold;
    carry = h0 < fold;
    h1 += carry;
    h2 += h1 < carry;
  }
  h[0] = h0;
  h[1] = h1;
  h[2] = h2;
}

// The tag: h (h[2] below 8) fully reduced mod 2^130 - 5, plus s (the key's second half
// as two little-endian words), mod 2^128, without a branch on h.
inline void Poly1305Finish(const uint64_t h[3], const uint64_t s[2], uint8_t tag[16]) {
  using u128 = unsigned __int128;
  uint64_t h0 = h[0], h1 = h[1], h2 = h[2];
  // Fold the bits from 2^130 up once more (h < 2^130 + 2^66 after it), then take
  // g = h + 5 - 2^130 when h >= 2^130 - 5.
  u128 t = static_cast<u128>(h0) + (h2 >> 2) * 5;
  h2 &= 3;
  h0 = static_cast<uint64_t>(t);
  t = static_cast<u128>(h1) + static_cast<uint64_t>(t >> 64);
  h1 = static_cast<uint64_t>(t);
  h2 += static_cast<uint64_t>(t >> 64);
  t = static_cast<u128>(h0) + 5;
  const uint64_t g0 = static_cast<uint64_t>(t);
  t = static_cast<u128>(h1) + static_cast<uint64_t>(t >> 64);
  const uint64_t g1 = static_cast<uint64_t>(t);
  const uint64_t g2 = h2 + static_cast<uint64_t>(t >> 64);
  const uint64_t mask = 0 - (g2 >> 2);
  h0 = (h0 & ~mask) | (g0 & mask);
  h1 = (h1 & ~mask) | (g1 & mask);
  t = static_cast<u128>(h0) + s[0];
  StoreLE64(tag, static_cast<uint64_t>(t));
  StoreLE64(tag + 8, h1 + s[1] + static_cast<uint64_t>(t >> 64));
}

}  // namespace kestro::chachacore
