// AES (FIPS 197) and the GCM authenticator GHASH (NIST SP 800-38D) on the
// block functions of crypto/CRAesCore.h: the processor's instructions where it
// has them, else the portable constant-time code.
#include <cstring>

#include "crypto/CRAesCore.h"
#include "crypto/CRBitUtils.h"
#include "crypto/CRCipher.h"
#include "crypto/CRCpu.h"

namespace kestro {

namespace {

// Runs AES blocks and the GCM authenticator on buffers owned by the base class. KeySchedule
// expands the key and fixes the code path in accelerated_ and wide_, which the block methods,
// TransformBlocks and GHash then follow. For GCM, AEADInit derives the hash tables from the key,
// SetIVRange forms the first counter block, AEADStart begins the tag and hashes the associated
// data, AEADUpdate hashes more data, and AEADFinish completes the tag. Between those calls
// accumulator_ carries the running hash, and j0_tail_ keeps the end of the first counter block.
constexpr size_t kDecryptKeys = aescore::kRoundKeysSize;  // the inverse keys follow the forward ones
constexpr uint8_t kCounterOne[4] = {0, 0, 0, 1};

}  // namespace

TCipher_Rijndael::TCipher_Rijndael() : TSymmetricAlgorithm(Info) {}

TCipher_Rijndael::~TCipher_Rijndael() { WipeAuthenticator(); }

void TCipher_Rijndael::KeySchedule(const TBytes& key, const uint8_t* iv) {
  const int32_t length = static_cast<int32_t>(key.size());
  CheckKeySize(length);
  uint8_t* schedule = KeyScheduleBuffer();
  rounds_ = aescore::ExpandKey(key.data(), length, schedule, schedule + kDecryptKeys);
  // The path is read once per key, so a later SetCryptoPaths does not move an already keyed cipher
  // to other code.
  accelerated_ = CryptoFeatures().AesNi;
  wide_ = accelerated_ && CryptoFeatures().Vaes;
  InitIV(iv);
}

// The offset counts 32-bit words: 4 addresses the second 16-byte block.
void TCipher_Rijndael::EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t) {
  uint8_t* b = buffer + 4 * wordOffset;
  if (accelerated_)
    aescore::AesNiEncryptBlocks(KeyScheduleBuffer(), rounds_, b, 1);
  else
    aescore::EncryptPortable(KeyScheduleBuffer(), rounds_, b);
}

void TCipher_Rijndael::DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t) {
  uint8_t* b = buffer + 4 * wordOffset;
  if (accelerated_)
    aescore::AesNiDecryptBlocks(KeyScheduleBuffer() + kDecryptKeys, rounds_, b, 1);
  else
    aescore::DecryptPortable(KeyScheduleBuffer() + kDecryptKeys, rounds_, b);
}

// Returns the bytes it handled, whole blocks only: a count of 100 gives 96 and leaves 4 to the
// caller. Zero means that nothing was touched.
int32_t TCipher_Rijndael::TransformBlocks(TCipherMode mode, uint8_t* data, int32_t count, bool encrypt) {
  const size_t blocks = static_cast<size_t>(count) / 16;
  if (!accelerated_ || blocks == 0) return 0;
  const uint8_t* enc = KeyScheduleBuffer();
  const uint8_t* dec = enc + kDecryptKeys;
  switch (mode) {
    case cmECB:
      if (encrypt)
        (wide_ ? aescore::VaesEncryptBlocks : aescore::AesNiEncryptBlocks)(enc, rounds_, data, blocks);
      else
        (wide_ ? aescore::VaesDecryptBlocks : aescore::AesNiDecryptBlocks)(dec, rounds_, data, blocks);
      break;
    case cmCBC:
      if (encrypt)
        aescore::AesNiEncryptCBC(enc, rounds_, ChainBuffer(), data, blocks);  // serial by nature
      else
        (wide_ ? aescore::VaesDecryptCBC : aescore::AesNiDecryptCBC)(dec, rounds_, ChainBuffer(), data, blocks);
      break;
    case cmCTR: (wide_ ? aescore::VaesCTR : aescore::AesNiCTR)(enc, rounds_, IVBuffer(), data, blocks); break;
    case cmGCM:
      (wide_ ? aescore::VaesGCM : aescore::AesNiGCM)(enc, rounds_, ghash_, accumulator_, IVBuffer(), data, blocks,
                                                   encrypt);
      break;
  }
  return static_cast<int32_t>(blocks * 16);
}

// ---------------------------------------------------------------------------
// GCM

void TCipher_Rijndael::SetIVRange(const void* buffer, int32_t offset, int32_t count) {
  if (count <= 0 || count > 16 || buffer == nullptr) RaiseInvalidIV();
  const uint8_t* src = static_cast<const uint8_t*>(buffer) + offset;
  if (GetMode() != cmGCM) {
    std::memcpy(j0_tail_, kCounterOne, 4);
    TSymmetricAlgorithm::SetIVRange(buffer, offset, count);
    return;
  }
  uint8_t* iv = IVBuffer();
  // A 12-byte IV is used as it stands, followed by a 32-bit counter of 1.
  if (count == 12) {
    std::memcpy(iv, src, 12);
    iv[12] = iv[13] = iv[14] = 0;
    iv[15] = 1;
  } else {
    // J0 = GHASH(IV zero-padded to a block || 0^64 || the IV length in bits).
    if (!KeySet()) RaiseNotInitialized();
    // One block for the padded IV and one for its length: an 8-byte IV puts 64 in bytes 24 to 31.
    uint8_t blocks[32] = {};
    std::memcpy(blocks, src, static_cast<size_t>(count));
    PutInt64BE(static_cast<uint64_t>(count) * 8, blocks, 24);
    // This borrows the running hash, so an IV must not be set in the middle of a message.
    std::memset(accumulator_, 0, 16);
    GHash(blocks, 2);
    std::memcpy(iv, accumulator_, 16);
    SecureZero(accumulator_, 16);
    SecureZero(blocks, sizeof(blocks));
  }
  // Counting overwrites these four bytes; AEADStart needs them to rebuild the first counter block.
  std::memcpy(j0_tail_, iv + 12, 4);
  std::memcpy(ChainBuffer(), iv, 16);
}

void TCipher_Rijndael::IncrementCounter() {
  if (GetMode() != cmGCM) {
    TSymmetricAlgorithm::IncrementCounter();
    return;
  }
  uint8_t* iv = IVBuffer();
  // Only the last four bytes count; no carry reaches the 12 bytes before them.
  PutIntBE(GetIntBE(iv, 12) + 1, iv, 12);
}

void TCipher_Rijndael::ResetIV() {
  TSymmetricAlgorithm::ResetIV();
  std::memcpy(j0_tail_, kCounterOne, 4);
  // The hash tables stay, since they depend on the key alone.
  SecureZero(accumulator_, sizeof(accumulator_));
}

void TCipher_Rijndael::ResetState() {
  TSymmetricAlgorithm::ResetState();
  WipeAuthenticator();
  rounds_ = 0;
  accelerated_ = wide_ = false;
}

void TCipher_Rijndael::WipeAuthenticator() {
  SecureZero(&ghash_, sizeof(ghash_));
  SecureZero(accumulator_, sizeof(accumulator_));
  std::memcpy(j0_tail_, kCounterOne, 4);
}

void TCipher_Rijndael::AEADInit() {
  if (!KeySet()) RaiseNotInitialized();
  uint8_t h[16] = {};
  EncodeBlock(h, 0, 0);
  // The portable tables are filled on both paths; the carry-less multiply ones are added only
  // where GHash will use them.
  aescore::GHashInitPortable(ghash_, h);
  if (accelerated_) aescore::ClMulGHashInit(ghash_, h);
  SecureZero(h, sizeof(h));
}

void TCipher_Rijndael::GHash(const uint8_t* data, size_t blocks) {
  if (accelerated_)
    aescore::ClMulGHash(ghash_, accumulator_, data, blocks);
  else
    aescore::GHashPortable(ghash_, accumulator_, data, blocks);
}

void TCipher_Rijndael::AEADStart() {
  uint8_t* iv = IVBuffer();
  std::memcpy(iv + 12, j0_tail_, 4);
  uint8_t* tag = TagBuffer();
  // The tag starts as the encrypted first counter block; AEADFinish XORs the hash onto it.
  std::memcpy(tag, iv, 16);
  EncodeBlock(tag, 0, 0);
  std::memset(accumulator_, 0, 16);
  const TBytes& aad = AAD();
  AEADUpdate(aad.data(), static_cast<int32_t>(aad.size()));
}

// Padding closes the input, so only the last piece of a run may have a length that is not a
// multiple of 16. Of 20 bytes, 16 are hashed directly and 4 go in with 12 zeros.
void TCipher_Rijndael::AEADUpdate(const uint8_t* data, int32_t count) {
  if (count <= 0) return;
  const size_t whole = static_cast<size_t>(count) / 16;
  if (whole > 0) GHash(data, whole);
  const size_t tail = static_cast<size_t>(count) % 16;
  if (tail != 0) {
    // A partial block is zero-padded.
    uint8_t last[16] = {};
    std::memcpy(last, data + 16 * whole, tail);
    GHash(last, 1);
    SecureZero(last, sizeof(last));
  }
}

void TCipher_Rijndael::AEADFinish(int32_t count) {
  uint8_t lengths[16];
  // Both lengths are in bits: 20 bytes of associated data and 64 of data give 160 and 512.
  PutInt64BE(static_cast<uint64_t>(AAD().size()) * 8, lengths, 0);
  PutInt64BE(static_cast<uint64_t>(count) * 8, lengths, 8);
  GHash(lengths, 1);
  XorBuffer(TagBuffer(), 0, accumulator_, 16);
}

}  // namespace kestro
