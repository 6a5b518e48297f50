// The RC4 stream cipher in blocks of 32 key-stream bytes.
#include <cstring>
#include <utility>

#include "crypto/CRCipher.h"

namespace kestro {

// XORs an RC4 key stream into the data, so decoding is the same operation as encoding. EncodeBlock
// advances the permutation together with i_ and j_, so calls must follow the order of the data.
// ResetChain goes back to the state saved by KeySchedule.
TCipher_RC4::TCipher_RC4() : TSymmetricAlgorithm(Info) {}

// The schedule holds the working state S, then the saved copy it restarts from.
void TCipher_RC4::KeySchedule(const TBytes& key, const uint8_t* iv) {
  const size_t length = key.size();
  CheckKeySize(static_cast<int32_t>(length));
  uint8_t* s = KeyScheduleBuffer();
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (size_t i = 0, k = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + s[i] + key[k]);
    std::swap(s[i], s[j]);
    // A short key repeats: with 5 bytes, step 5 uses key[0] again.
    if (++k == length) k = 0;
  }
  i_ = j_ = 0;
  InitIV(iv);
  std::memcpy(s + 256, s, 256);
  saved_i_ = i_;
  saved_j_ = j_;
}

void TCipher_RC4::EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) {
  uint8_t* b = buffer + 4 * wordOffset;
  uint8_t* s = KeyScheduleBuffer();
  // A count of zero means a full block. A shorter count uses up only that many key-stream bytes,
  // and the next call continues from there.
  const int32_t n = count == 0 ? 32 : count;
  uint8_t i = i_, j = j_;
  for (int32_t k = 0; k < n; ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    b[k] ^= s[static_cast<uint8_t>(s[i] + s[j])];
  }
  i_ = i;
  j_ = j;
}

void TCipher_RC4::DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) {
  EncodeBlock(buffer, wordOffset, count);
}

void TCipher_RC4::ResetChain() {
  TSymmetricAlgorithm::ResetChain();
  uint8_t* s = KeyScheduleBuffer();
  std::memcpy(s, s + 256, 256);
  i_ = saved_i_;
  j_ = saved_j_;
}

void TCipher_RC4::ResetState() {
  TSymmetricAlgorithm::ResetState();
  i_ = j_ = saved_i_ = saved_j_ = 0;
}

}  // namespace kestro
