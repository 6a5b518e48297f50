// The AES block function and GCM's GHASH behind TCipher_Rijndael: the portable
// constant-time code and the paths on the processor's AES and carry-less
// multiply instructions. Internal to the crypto subsystem.
//
// Round keys are stored as bytes in the order of the standard (16 per round):
// the encryption keys, and the keys of the equivalent inverse cipher (reverse
// order, the middle ones through InvMixColumns), which both paths share.
//
// GHASH values are 128-bit numbers read big-endian from the block, held as two
// 64-bit words (hi, lo); the field's bit order is reflected, so bit 127 is the
// coefficient of x^0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro::aescore {

constexpr int kMaxRounds = 14;
constexpr size_t kRoundKeysSize = 16 * (kMaxRounds + 1);

// Expands a 16, 24 or 32-byte key; answers the rounds (10, 12, 14). No table
// lookup depends on the key.
int ExpandKey(const uint8_t* key, int length, uint8_t* enc, uint8_t* dec);

// The portable block function, in place, in constant time (no table lookups).
void EncryptPortable(const uint8_t* enc, int rounds, uint8_t* block);
void DecryptPortable(const uint8_t* dec, int rounds, uint8_t* block);

// H and the powers H^1..H^8 that the aggregated carry-less path multiplies by.
struct TGHashKey {
  uint64_t hi = 0, lo = 0;
  alignas(16) uint64_t powers[8][2] = {};  // {lo, hi} of H^(i+1)
  bool ready = false;
};

// accumulator := (accumulator ^ block) * H for each of the blocks, portable and
// in constant time (no secret-indexed read, no secret-dependent branch).
void GHashInitPortable(TGHashKey& key, const uint8_t h[16]);
void GHashPortable(const TGHashKey& key, uint8_t accumulator[16], const uint8_t* data, size_t blocks);

// The processor paths (AES-NI, PCLMULQDQ, SSE4.1); only called when CryptoFeatures().AesNi.
void AesNiEncryptBlocks(const uint8_t* enc, int rounds, uint8_t* data, size_t blocks);
void AesNiDecryptBlocks(const uint8_t* dec, int rounds, uint8_t* data, size_t blocks);
void AesNiEncryptCBC(const uint8_t* enc, int rounds, uint8_t* chain, uint8_t* data, size_t blocks);
void AesNiDecryptCBC(const uint8_t* dec, int rounds, uint8_t* chain, uint8_t* data, size_t blocks);
// Counter mode; the counter block steps as a big-endian number over bytes 15 to 1
// and is left at the next unused value.
void AesNiCTR(const uint8_t* enc, int rounds, uint8_t* counter, uint8_t* data, size_t blocks);
void ClMulGHashInit(TGHashKey& key, const uint8_t h[16]);
void ClMulGHash(const TGHashKey& key, uint8_t accumulator[16], const uint8_t* data, size_t blocks);
// GCM's encryption or decryption of whole blocks with the authenticator: the
// counter steps its last 32 bits before each block and is left at the last used.
void AesNiGCM(const uint8_t* enc, int rounds, const TGHashKey& key, uint8_t accumulator[16], uint8_t* counter,
              uint8_t* data, size_t blocks, bool encrypt);
// The same parallel modes on VAES's 256-bit registers; only when CryptoFeatures().Vaes.
void VaesEncryptBlocks(const uint8_t* enc, int rounds, uint8_t* data, size_t blocks);
void VaesDecryptBlocks(const uint8_t* dec, int rounds, uint8_t* data, size_t blocks);
void VaesDecryptCBC(const uint8_t* dec, int rounds, uint8_t* chain, uint8_t* data, size_t blocks);
void VaesCTR(const uint8_t* enc, int rounds, uint8_t* counter, uint8_t* data, size_t blocks);
void VaesGCM(const uint8_t* enc, int rounds, const TGHashKey& key, uint8_t accumulator[16], uint8_t* counter,
             uint8_t* data, size_t blocks, bool encrypt);

}  // namespace kestro::aescore
