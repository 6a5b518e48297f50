// Word and buffer routines shared by the digests and ciphers.
//
// Plain, stateless functions: none allocates, locks or throws, and none checks
// its arguments beyond what each comment says. Counts, offsets and indexes are
// signed 32-bit; the platform is little-endian.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/Bytes.h"
#include "platform/Types.h"

namespace kestro {

static_assert(std::endian::native == std::endian::little, "the crypto units assume a little-endian platform");

// x rotated left by n bits (n in 0..31; 0 gives x).
inline constexpr uint32_t RotateLeft(uint32_t x, int32_t n) {
  return (x << (n & 31)) | (x >> ((32 - n) & 31));
}

// The 4 low bits of x in reverse order (bit 0 becomes bit 3 ...); 0..15.
inline constexpr uint32_t ReverseNibbleBits(uint32_t x) {
  return ((x & 1) << 3) | ((x & 2) << 1) | ((x & 4) >> 1) | ((x & 8) >> 3);
}

inline constexpr uint32_t SwapEndian32(uint32_t x) { return __builtin_bswap32(x); }
inline constexpr uint64_t SwapEndian64(uint64_t x) { return __builtin_bswap64(x); }

// destination[i] := SwapEndian(source[i]) for i in 0..count-1; the arrays may be the same.
void SwapEndianArray32(const uint32_t* source, uint32_t* destination, int32_t count);
void SwapEndianArray64(const uint64_t* source, uint64_t* destination, int32_t count);

// XORs count bytes of data into buffer starting at byte wordIndex * 4: whole
// 32-bit words first, then the remaining bytes. A null buffer does nothing.
void XorBuffer(void* buffer, int32_t wordIndex, const void* data, int32_t count);

// The multiplier of MixBytes' linear congruential step (M mod 4 = 1: full period).
constexpr uint32_t MixBytesMultiplier = 1664525u;

// For each byte in order: state := (state XOR byte) * M + 1 (mod 2^32), then the
// byte is replaced by the state's top byte. Answers the final state; a null
// buffer or a length below 1 leaves everything unchanged.
uint32_t MixBytes(uint32_t state, void* buffer, int32_t length);

// 0 when the first count bytes are equal, else b[i] - a[i] (unsigned bytes) at
// the first index where they differ.
int32_t CompareBuf(const void* a, const void* b, int32_t count);
int32_t CompareBytes(const void* a, const void* b, int32_t count);

// The OR of a[i] XOR b[i] over all count bytes: 0 exactly when they are equal.
// Always reads every byte, so the time taken does not depend on the contents.
uint32_t CompareBufConstTime(const void* a, const void* b, int32_t count);

// Reverses count bytes starting at offset, in place.
void ReverseBytes(void* buffer, int32_t offset, int32_t count);

// 32-bit words in native (little-endian) order. PutIntLE needs offset + 4 <= length.
inline uint32_t GetIntLE(const void* buffer, int32_t offset) { return LoadLE32(static_cast<const uint8_t*>(buffer) + offset); }
inline void PutIntLE(uint32_t value, TBytes& bytes, int32_t offset) { StoreLE32(bytes.data() + offset, value); }

// Big-endian reads and writes: the most significant byte at offset.
inline uint32_t GetIntBE(const void* buffer, int32_t offset) { return LoadBE32(static_cast<const uint8_t*>(buffer) + offset); }
inline void PutIntBE(uint32_t value, void* buffer, int32_t offset) { StoreBE32(static_cast<uint8_t*>(buffer) + offset, value); }
inline uint64_t GetInt64BE(const void* buffer, int32_t offset) { return LoadBE64(static_cast<const uint8_t*>(buffer) + offset); }
inline void PutInt64BE(uint64_t value, void* buffer, int32_t offset) { StoreBE64(static_cast<uint8_t*>(buffer) + offset, value); }

}  // namespace kestro
