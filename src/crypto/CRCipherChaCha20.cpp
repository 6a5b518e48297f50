// ChaCha20-Poly1305 (RFC 8439) on the frame's authenticated flow.
//
// The IV buffer is the ChaCha20 state: words 0-3 the constants, 4-11 the key,
// 12 the block counter, 13-15 the nonce. The key schedule keeps a copy of
// words 0-11 so that ResetIV can clear the nonce without losing the key.
// Runs of whole blocks go eight at a time on AVX2 or four on SSE2
// (crypto/CRChaChaCore.h), as does Poly1305, on 64-bit limbs with 128-bit products.
#include <cstring>

#include "crypto/CRBitUtils.h"
#include "crypto/CRChaChaCore.h"
#include "crypto/CRCipher.h"
#include "crypto/CRCpu.h"
#include "platform/Bytes.h"

namespace kestro {

namespace {

constexpr uint32_t kConstants[4] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
constexpr int32_t kCounterByte = 48;
constexpr int32_t kNonceByte = 52;

inline void QuarterRound(uint32_t* x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = RotateLeft(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = RotateLeft(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = RotateLeft(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = RotateLeft(x[b] ^ x[c], 7);
}

}  // namespace

TCipher_Chacha20Poly1305::TCipher_Chacha20Poly1305() : TSymmetricAlgorithm(Info) {}

TCipher_Chacha20Poly1305::~TCipher_Chacha20Poly1305() { WipeAuthenticator(); }

void TCipher_Chacha20Poly1305::KeySchedule(const TBytes& key, const uint8_t* iv) {
  CheckKeySize(static_cast<int32_t>(key.size()));
  uint8_t* state = IVBuffer();
  for (int i = 0; i < 4; ++i) StoreLE32(state + 4 * i, kConstants[i]);
  std::memcpy(state + 16, key.data(), 32);
  std::memcpy(KeyScheduleBuffer(), state, 48);
  const TCpuFeatures& features = CryptoFeatures();
  avx2_ = features.Avx2;
  sse2_ = features.Sse2;
  // An IV given here is a nonce; without one the nonce stays zero.
  if (iv != nullptr && iv != state) std::memcpy(state + kNonceByte, iv, 12);
  InitIV(state);
}

void TCipher_Chacha20Poly1305::EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t) {
  uint8_t* b = buffer + 4 * wordOffset;
  const uint8_t* state = IV();
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(b + 4 * i);
  for (int round = 0; round < 10; ++round) {
    QuarterRound(x, 0, 4, 8, 12);
    QuarterRound(x, 1, 5, 9, 13);
    QuarterRound(x, 2, 6, 10, 14);
    QuarterRound(x, 3, 7, 11, 15);
    QuarterRound(x, 0, 5, 10, 15);
    QuarterRound(x, 1, 6, 11, 12);
    QuarterRound(x, 2, 7, 8, 13);
    QuarterRound(x, 3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) StoreLE32(b + 4 * i, x[i] + LoadLE32(state + 4 * i));
  SecureZero(x, sizeof(x));
}

void TCipher_Chacha20Poly1305::DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) {
  EncodeBlock(buffer, wordOffset, count);
}

void TCipher_Chacha20Poly1305::SetIVRange(const void* buffer, int32_t offset, int32_t count) {
  if (count < 12 || buffer == nullptr) RaiseInvalidIV();
  uint8_t* state = IVBuffer();
  StoreLE32(state + kCounterByte, 0);
  std::memcpy(state + kNonceByte, static_cast<const uint8_t*>(buffer) + offset, 12);
  std::memcpy(ChainBuffer(), state, 64);
}

void TCipher_Chacha20Poly1305::IncrementCounter() {
  uint8_t* state = IVBuffer();
  StoreLE32(state + kCounterByte, LoadLE32(state + kCounterByte) + 1);
}

void TCipher_Chacha20Poly1305::IncrementInvocationCounter() {
  uint8_t* state = IVBuffer();
  for (int32_t i = kNonceByte + 11; i >= kNonceByte + 4; --i)
    if (++state[i] != 0) break;
}

void TCipher_Chacha20Poly1305::ResetIV() {
  TSymmetricAlgorithm::ResetIV();
  if (KeySet()) {
    std::memcpy(IVBuffer(), KeyScheduleBuffer(), 48);
    ResetChain();
  }
}

void TCipher_Chacha20Poly1305::ResetState() {
  TSymmetricAlgorithm::ResetState();
  WipeAuthenticator();
}

void TCipher_Chacha20Poly1305::WipeAuthenticator() {
  SecureZero(r_, sizeof(r_));
  SecureZero(s_, sizeof(s_));
  SecureZero(h_, sizeof(h_));
}

void TCipher_Chacha20Poly1305::AEADStart() {
  uint8_t* state = IVBuffer();
  StoreLE32(state + kCounterByte, 0);
  uint8_t* block = WorkBuffer();
  std::memcpy(block, state, 64);
  EncodeBlock(block, 0, 0);
  chachacore::Poly1305Clamp(block, r_);
  s_[0] = LoadLE64(block + 16);
  s_[1] = LoadLE64(block + 24);
  SecureZero(block, 64);
  std::memset(h_, 0, sizeof(h_));
  const TBytes& aad = AAD();
  if (!aad.empty()) AEADUpdate(aad.data(), static_cast<int32_t>(aad.size()));
}

void TCipher_Chacha20Poly1305::PolyBlocks(const uint8_t* data, int32_t count) {
  if (count >= 16) chachacore::Poly1305Blocks(h_, r_, data, static_cast<size_t>(count) / 16);
}

int32_t TCipher_Chacha20Poly1305::TransformBlocks(TCipherMode mode, uint8_t* data, int32_t count, bool encrypt) {
  // Whole groups of four blocks; the frame does the rest block by block.
  const size_t blocks = (static_cast<size_t>(count) / 64) & ~size_t{3};
  if (!sse2_ || blocks == 0) return 0;
  uint8_t* state = IVBuffer();
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = LoadLE32(state + 4 * i);
  // CTR uses the counter, then steps it; GCM steps it first.
  const uint32_t first = words[12] + (mode == cmGCM ? 1 : 0);
  words[12] = first;
  size_t done = 0;
  if (mode == cmGCM && avx2_ && blocks >= 8) {
    // Eight blocks at a time with Poly1305 run between the rounds.
    done = blocks & ~size_t{7};
    chachacore::ChaChaPolyAvx2(words, data, done, h_, r_, encrypt);
    words[12] += static_cast<uint32_t>(done);
  }
  constexpr size_t kChunk = 16;  // blocks enciphered, then authenticated, while in the cache
  while (done < blocks) {
    const size_t n = blocks - done < kChunk ? blocks - done : kChunk;
    uint8_t* p = data + 64 * done;
    const int32_t bytes = static_cast<int32_t>(64 * n);
    if (mode == cmGCM && !encrypt) AEADUpdate(p, bytes);
    if (avx2_)
      chachacore::ChaChaXorAvx2(words, p, n);
    else
      chachacore::ChaChaXorSse2(words, p, n);
    if (mode == cmGCM && encrypt) AEADUpdate(p, bytes);
    words[12] += static_cast<uint32_t>(n);
    done += n;
  }
  StoreLE32(state + kCounterByte, first + static_cast<uint32_t>(blocks) - (mode == cmGCM ? 1 : 0));
  SecureZero(words, sizeof(words));
  return static_cast<int32_t>(64 * blocks);
}

void TCipher_Chacha20Poly1305::AEADUpdate(const uint8_t* data, int32_t count) {
  if (count <= 0) return;
  const int32_t whole = count & ~15;
  PolyBlocks(data, whole);
  if (whole < count) {
    // A partial last block is zero-padded to 16 bytes.
    uint8_t last[16] = {};
    std::memcpy(last, data + whole, static_cast<size_t>(count - whole));
    PolyBlocks(last, 16);
    SecureZero(last, sizeof(last));
  }
}

void TCipher_Chacha20Poly1305::AEADFinish(int32_t count) {
  uint8_t lengths[16];
  const uint64_t aadLength = AAD().size(), dataLength = static_cast<uint64_t>(count);
  std::memcpy(lengths, &aadLength, 8);
  std::memcpy(lengths + 8, &dataLength, 8);
  PolyBlocks(lengths, 16);
  chachacore::Poly1305Finish(h_, s_, TagBuffer());
  WipeAuthenticator();
}

}  // namespace kestro
