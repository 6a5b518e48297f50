// ChaCha20-Poly1305 (RFC 8439) on the frame's authenticated flow.
//
// The IV buffer is the ChaCha20 state: words 0-3 the constants, 4-11 the key,
// 12 the block counter, 13-15 the nonce. The key schedule keeps a copy of
// words 0-11 so that ResetIV can clear the nonce without losing the key.
// Poly1305 runs on 26-bit limbs.
#include <cstring>

#include "crypto/CRBitUtils.h"
#include "crypto/CRCipher.h"
#include "platform/Bytes.h"

namespace kestro {

namespace {

constexpr uint32_t kConstants[4] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
constexpr uint32_t kLimb = 0x3FFFFFF;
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
  const uint32_t w0 = LoadLE32(block) & 0x0FFFFFFF, w1 = LoadLE32(block + 4) & 0x0FFFFFFC;
  const uint32_t w2 = LoadLE32(block + 8) & 0x0FFFFFFC, w3 = LoadLE32(block + 12) & 0x0FFFFFFC;
  r_[0] = w0 & kLimb;
  r_[1] = ((w0 >> 26) | (w1 << 6)) & kLimb;
  r_[2] = ((w1 >> 20) | (w2 << 12)) & kLimb;
  r_[3] = ((w2 >> 14) | (w3 << 18)) & kLimb;
  r_[4] = w3 >> 8;
  for (int i = 0; i < 4; ++i) s_[i] = LoadLE32(block + 16 + 4 * i);
  SecureZero(block, 64);
  std::memset(h_, 0, sizeof(h_));
  const TBytes& aad = AAD();
  if (!aad.empty()) AEADUpdate(aad.data(), static_cast<int32_t>(aad.size()));
}

void TCipher_Chacha20Poly1305::PolyBlocks(const uint8_t* data, int32_t count) {
  const uint32_t r0 = r_[0], r1 = r_[1], r2 = r_[2], r3 = r_[3], r4 = r_[4];
  const uint32_t s1 = r1 * 5, s2 = r2 * 5, s3 = r3 * 5, s4 = r4 * 5;
  uint32_t h0 = h_[0], h1 = h_[1], h2 = h_[2], h3 = h_[3], h4 = h_[4];
  for (int32_t pos = 0; pos + 16 <= count; pos += 16) {
    const uint8_t* m = data + pos;
    const uint32_t t0 = LoadLE32(m), t1 = LoadLE32(m + 4), t2 = LoadLE32(m + 8), t3 = LoadLE32(m + 12);
    h0 += t0 & kLimb;
    h1 += ((t0 >> 26) | (t1 << 6)) & kLimb;
    h2 += ((t1 >> 20) | (t2 << 12)) & kLimb;
    h3 += ((t2 >> 14) | (t3 << 18)) & kLimb;
    h4 += (t3 >> 8) | (1u << 24);
    const uint64_t d0 = uint64_t{h0} * r0 + uint64_t{h1} * s4 + uint64_t{h2} * s3 + uint64_t{h3} * s2 +
                        uint64_t{h4} * s1;
    uint64_t d1 = uint64_t{h0} * r1 + uint64_t{h1} * r0 + uint64_t{h2} * s4 + uint64_t{h3} * s3 +
                  uint64_t{h4} * s2;
    uint64_t d2 = uint64_t{h0} * r2 + uint64_t{h1} * r1 + uint64_t{h2} * r0 + uint64_t{h3} * s4 +
                  uint64_t{h4} * s3;
    uint64_t d3 = uint64_t{h0} * r3 + uint64_t{h1} * r2 + uint64_t{h2} * r1 + uint64_t{h3} * r0 +
                  uint64_t{h4} * s4;
    uint64_t d4 = uint64_t{h0} * r4 + uint64_t{h1} * r3 + uint64_t{h2} * r2 + uint64_t{h3} * r1 +
                  uint64_t{h4} * r0;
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
  }
  h_[0] = h0;
  h_[1] = h1;
  h_[2] = h2;
  h_[3] = h3;
  h_[4] = h4;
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

  uint32_t h0 = h_[0], h1 = h_[1], h2 = h_[2], h3 = h_[3], h4 = h_[4];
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
  uint32_t g4 = h4 + c - (1u << 26);
  uint32_t mask = (g4 >> 31) - 1;
  h0 = (h0 & ~mask) | (g0 & mask);
  h1 = (h1 & ~mask) | (g1 & mask);
  h2 = (h2 & ~mask) | (g2 & mask);
  h3 = (h3 & ~mask) | (g3 & mask);
  h4 = (h4 & ~mask) | (g4 & mask);
  const uint32_t w0 = h0 | (h1 << 26), w1 = (h1 >> 6) | (h2 << 20), w2 = (h2 >> 12) | (h3 << 14),
                 w3 = (h3 >> 18) | (h4 << 8);
  uint8_t* tag = TagBuffer();
  uint64_t f = uint64_t{w0} + s_[0];
  StoreLE32(tag, static_cast<uint32_t>(f));
  f = uint64_t{w1} + s_[1] + (f >> 32);
  StoreLE32(tag + 4, static_cast<uint32_t>(f));
  f = uint64_t{w2} + s_[2] + (f >> 32);
  StoreLE32(tag + 8, static_cast<uint32_t>(f));
  f = uint64_t{w3} + s_[3] + (f >> 32);
  StoreLE32(tag + 12, static_cast<uint32_t>(f));
  WipeAuthenticator();
}

}  // namespace kestro
