/*
 * Runs the cipher modes over a block function that derived classes supply. The public calls check
 * key and count, move the source into the destination and hand it to Transform, which picks the
 * mode; each mode first offers the data to TransformBlocks and then takes what is left block by
 * block. The modes share the IV, the chaining register and the work block, so one call's end state
 * is the next call's start. Set the key before the IV, since a new key wipes it, and give
 * additional data and expected tag before the GCM call that uses them.
 */
#include "crypto/CRSymmetricAlgorithm.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string.h>
#include <sys/random.h>

#include "crypto/CRBitUtils.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Scope.h"

namespace kestro {

// Loops because getrandom may deliver fewer bytes than asked for, or be interrupted by a signal
// before it delivers any.
void SystemRandomBytes(void* buffer, size_t count) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    ssize_t n = getrandom(p, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved at once, because the calls that build the message may change errno.
      int error = errno;
      throw EOSError(error, Format("Cannot read random bytes from the system: %s", {strerror(error)}));
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
}

// With MinSize 128, MaxSize 256 and SkipSize 64, 192 bits pass (64 % 64 = 0) and 160 do not (32 %
// 64 = 32). SkipSize 0 is handled first, as it would divide by zero.
bool TKeySizes::IsLegal(int32_t bits) const {
  if (bits < MinSize || bits > MaxSize) return false;
  if (SkipSize == 0) return bits == MinSize;
  return (bits - MinSize) % SkipSize == 0;
}

TSymmetricAlgorithm* TSymmetricAlgorithmMeta::Create() const {
  return static_cast<TSymmetricAlgorithm*>(CreateInstance());
}

namespace {

// A buffer form's offset and count must lie inside the array.
void CheckRange(const TBytes& buffer, int32_t offset, int32_t count) {
  // The signs are tested first and the sum is taken in size_t, so two large values cannot
  // overflow. In a 20-byte array, offset 8 with count 16 fails (24 > 20), while offset 20 with
  // count 0 passes.
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.size())
    throw EArgumentError(Format("Buffer offset %d and count %d are out of range for %d bytes",
                                {offset, count, static_cast<int>(buffer.size())}));
}

void CheckCount(int32_t count) {
  if (count < 0) throw EArgumentError(Format("Invalid byte count %d", {count}));
}

}  // namespace

TSymmetricAlgorithm::TSymmetricAlgorithm(const TCipherInfo& info)
    : legal_key_sizes_(info.KeySizes),
      block_size_(info.BlockSize),
      key_schedule_size_(info.KeyScheduleSize),
      key_size_(info.KeySizes.MaxSize / 8) {
  // The buffers inside the object have fixed sizes and the modes copy block_size_ bytes without
  // another check, so a cipher with larger sizes must raise MaxBlockSize or MaxKeyScheduleSize
  // first.
  KESTRO_ASSERT(block_size_ >= 0 && block_size_ <= MaxBlockSize && block_size_ % 4 == 0, "CRSymmetricAlgorithm");
  KESTRO_ASSERT(key_schedule_size_ >= 0 && key_schedule_size_ <= MaxKeyScheduleSize, "CRSymmetricAlgorithm");
}

TSymmetricAlgorithm::~TSymmetricAlgorithm() {
  // Named with its class because a virtual call in a destructor no longer reaches an override.
  // ResetState leaves the additional data and the expected tag alone, so they are wiped
  // separately.
  TSymmetricAlgorithm::ResetState();
  SecureZero(aad_.data(), aad_.size());
  SecureZero(expected_tag_.data(), expected_tag_.size());
}

// ---------------------------------------------------------------------------
// Keys and IVs

void TSymmetricAlgorithm::SetKey(const TBytes& key) {
  // Passing iv_ itself tells InitIV to keep the buffer, which CheckKeySize has just zeroed. If the
  // length is refused, the exception leaves key_size_ at its former value.
  KeySchedule(key, iv_);
  key_size_ = static_cast<int32_t>(key.size());
}

// An override has to build its schedule between these two steps: CheckKeySize wipes the schedule
// buffer, and InitIV may already encrypt with the new key.
void TSymmetricAlgorithm::KeySchedule(const TBytes& key, const uint8_t* iv) {
  CheckKeySize(static_cast<int32_t>(key.size()));
  InitIV(iv);
}

void TSymmetricAlgorithm::CheckKeySize(int32_t length) {
  // The old key is dropped before the length is tested, so a refused key leaves the cipher unkeyed
  // instead of running on with the previous one.
  key_set_ = false;
  ResetState();
  // The cap of 2^24 bytes keeps length * 8 at 2^27 or less, well inside int32_t.
  if (length >= 0 && length <= (1 << 24) && legal_key_sizes_.IsLegal(length * 8)) return;
  throw Exception(Format("Length from Encryption key is invalid.\r\nKeysize for %s must be %d-%d bytes",
                         {ClassName(), legal_key_sizes_.MinSize / 8, legal_key_sizes_.MaxSize / 8}));
}

void TSymmetricAlgorithm::InitIV(const uint8_t* iv) {
  // iv_ is all zero after CheckKeySize, so encrypting it in place yields the encryption of a zero
  // block.
  if (iv == nullptr)
    EncodeBlock(iv_, 0, 0);
  else if (iv != iv_)
    std::memcpy(iv_, iv, static_cast<size_t>(block_size_));
  std::memcpy(chain_, iv_, static_cast<size_t>(block_size_));
  key_set_ = true;
  // Covers a key set after GCM was chosen; SetMode covers the opposite order.
  if (mode_ == cmGCM) AEADInit();
}

void TSymmetricAlgorithm::SetIV(const TBytes& iv) {
  if (!iv.empty()) SetIVRange(iv.data(), 0, static_cast<int32_t>(iv.size()));
}

void TSymmetricAlgorithm::SetIVRange(const void* buffer, int32_t offset, int32_t count) {
  if (GetIVSize() == 1 && count == 0) return;
  if (count <= 0 || count > block_size_ || buffer == nullptr) RaiseInvalidIV();
  std::memcpy(iv_, static_cast<const uint8_t*>(buffer) + offset, static_cast<size_t>(count));
  // The whole block is copied, not just count bytes, so the chaining register also takes the IV
  // bytes that were left as they were.
  std::memcpy(chain_, iv_, static_cast<size_t>(block_size_));
}

int32_t TSymmetricAlgorithm::GetIVSize() { return block_size_; }

void TSymmetricAlgorithm::GenerateKey() {
  // Uses the length of the last accepted key, or the largest legal one if there was none.
  size_t n = static_cast<size_t>(std::max(key_size_, 0));
  TBytes bytes(n);
  SystemRandomBytes(bytes.data(), n);
  // The local copy of the key is wiped even when SetKey throws.
  ScopeExit atExit([&] { SecureZero(bytes.data(), n); });
  SetKey(bytes);
}

void TSymmetricAlgorithm::GenerateIV() {
  uint8_t iv[MaxBlockSize];
  SystemRandomBytes(iv, static_cast<size_t>(block_size_));
  // A block size of 0 would make SetIVRange raise the invalid-IV error, so it is skipped.
  if (block_size_ > 0) SetIVRange(iv, 0, block_size_);
}

[[noreturn]] void TSymmetricAlgorithm::RaiseNotInitialized() const {
  throw Exception(Format("%s is not initialized. Set Key first", {ClassName()}));
}

[[noreturn]] void TSymmetricAlgorithm::RaiseInvalidIV() { throw Exception("Invalid Initialization Vector"); }

// ---------------------------------------------------------------------------
// Counters

void TSymmetricAlgorithm::IncrementCounter() {
  // The carry moves left only while a byte wraps to 0: final bytes 00 FF become 01 00. When bytes
  // 1 to the end are all FF they become 0 and the carry is dropped.
  for (int32_t i = block_size_ - 1; i >= 1; --i)
    if (++iv_[i] != 0) break;
}

void TSymmetricAlgorithm::IncrementInvocationCounter() {
  for (int32_t i = std::min(11, block_size_ - 1); i >= 4; --i)
    if (++iv_[i] != 0) break;
}

// ---------------------------------------------------------------------------
// Modes and tags

void TSymmetricAlgorithm::SetMode(TCipherMode mode) {
  if (mode == mode_) return;
  if (mode > cmGCM) throw EArgumentError(Format("Invalid cipher mode %d", {static_cast<int>(mode)}));
  if (mode == cmGCM) {
    // The checks come before mode_ changes, so a refused GCM request leaves the former mode in
    // force.
    if (block_size_ % 16 != 0 || !HasAuthenticator())
      throw Exception("GCM supports only symmetric block ciphers whose block size is 128 bits");
    mode_ = mode;
    if (key_set_) AEADInit();
    return;
  }
  mode_ = mode;
}

void TSymmetricAlgorithm::SetAAD(const TBytes& data) {
  // Wiped before the assignment, which may free the old storage or leave old bytes beyond a
  // shorter new content.
  SecureZero(aad_.data(), aad_.size());
  aad_ = data;
}

void TSymmetricAlgorithm::SetAADRange(const void* buffer, int32_t offset, int32_t count) {
  SecureZero(aad_.data(), aad_.size());
  if (count < 1 || buffer == nullptr) {
    aad_.clear();
    return;
  }
  const uint8_t* p = static_cast<const uint8_t*>(buffer) + offset;
  aad_.assign(p, p + count);
}

void TSymmetricAlgorithm::SetTag(const void* buffer, int32_t offset, int32_t count) {
  if (count < 1 || buffer == nullptr) {
    expected_tag_.clear();
    return;
  }
  const uint8_t* p = static_cast<const uint8_t*>(buffer) + offset;
  expected_tag_.assign(p, p + count);
}

TBytes TSymmetricAlgorithm::GetTag() {
  if (mode_ != cmGCM) throw Exception("GCM mode must be used");
  return TBytes(tag_, tag_ + TagSize);
}

TBytes TSymmetricAlgorithm::ComputeTag(const void* buffer, int32_t offset, int32_t count) {
  if (mode_ != cmGCM) throw Exception("GCM mode must be used");
  if (!key_set_) RaiseNotInitialized();
  CheckCount(count);
  // With count 0 the buffer may be null, so no offset is added to it.
  const uint8_t* p = count > 0 ? static_cast<const uint8_t*>(buffer) + offset : nullptr;
  AEADStart();
  // Advances the counter by one step whatever the count is, so a ComputeTag call does change the
  // IV.
  IncrementCounter();
  // The authenticator gets one block at a time with a shorter last piece: 40 bytes with a 16-byte
  // block arrive as 16, 16 and 8.
  for (int32_t pos = 0; pos < count; pos += block_size_) AEADUpdate(p + pos, std::min(block_size_, count - pos));
  AEADFinish(count);
  return TBytes(tag_, tag_ + TagSize);
}

// With these defaults a cipher need not supply an authenticator or a fast path: a result of 0 from
// TransformBlocks leaves every block to the loops below.
void TSymmetricAlgorithm::AEADUpdate(const uint8_t*, int32_t) {}
int32_t TSymmetricAlgorithm::TransformBlocks(TCipherMode, uint8_t*, int32_t, bool) { return 0; }
void TSymmetricAlgorithm::AEADFinish(int32_t) {}

// ---------------------------------------------------------------------------
// Encryption and decryption

void TSymmetricAlgorithm::Encrypt(const TBytes& source, int32_t sourceOffset, int32_t count, TBytes& destination,
                                  int32_t destinationOffset) {
  CheckRange(source, sourceOffset, count);
  CheckRange(destination, destinationOffset, count);
  EncryptPtr(source.data() + sourceOffset, destination.data() + destinationOffset, count);
}

void TSymmetricAlgorithm::Decrypt(const TBytes& source, int32_t sourceOffset, int32_t count, TBytes& destination,
                                  int32_t destinationOffset) {
  CheckRange(source, sourceOffset, count);
  CheckRange(destination, destinationOffset, count);
  DecryptPtr(source.data() + sourceOffset, destination.data() + destinationOffset, count);
}

void TSymmetricAlgorithm::EncryptPtr(const void* source, void* destination, int32_t count) {
  if (!key_set_) RaiseNotInitialized();
  CheckCount(count);
  // memmove allows source and destination to overlap. The copy comes before the mode's own checks,
  // so the destination is already overwritten if Transform then throws, for example over an ECB
  // length.
  if (count > 0 && source != destination) std::memmove(destination, source, static_cast<size_t>(count));
  Transform(static_cast<uint8_t*>(destination), count, true);
}

void TSymmetricAlgorithm::DecryptPtr(const void* source, void* destination, int32_t count) {
  if (!key_set_) RaiseNotInitialized();
  CheckCount(count);
  if (count > 0 && source != destination) std::memmove(destination, source, static_cast<size_t>(count));
  Transform(static_cast<uint8_t*>(destination), count, false);
}

void TSymmetricAlgorithm::EncryptInPlace(void* address, int32_t count) {
  EncryptPtr(address, address, count);
  ResetChain();
}

void TSymmetricAlgorithm::Transform(uint8_t* data, int32_t count, bool encrypt) {
  // Tested on use because the mode starts as CBC and SetMode here does not refuse ECB or CBC for a
  // key-stream cipher.
  if (!SupportsBlockModes() && (mode_ == cmECB || mode_ == cmCBC))
    throw Exception(Format("%s supports only the CTR and GCM modes", {ClassName()}));
  switch (mode_) {
    case cmECB: TransformECB(data, count, encrypt); break;
    case cmCBC: TransformCBC(data, count, encrypt); break;
    case cmCTR: TransformCTR(data, count); break;
    case cmGCM: TransformGCM(data, count, encrypt); break;
  }
}

void TSymmetricAlgorithm::TransformECB(uint8_t* data, int32_t count, bool encrypt) {
  const int32_t b = block_size_;
  const int32_t tail = count % b;
  if (tail != 0 && !IsStreamCipher())
    throw Exception(Format("Data size for %s in ECB mode must be a multiple of %d bytes", {ClassName(), b}));
  // The fast path is given the whole blocks without the tail, and the loop goes on from the
  // position it returns.
  int32_t pos = TransformBlocks(cmECB, data, count - tail, encrypt);
  for (; pos + b <= count; pos += b) {
    if (encrypt)
      EncodeBlock(data + pos, 0, 0);
    else
      DecodeBlock(data + pos, 0, 0);
  }
  if (tail != 0) {
    // A stream cipher XORs tail bytes of key stream, the same in both directions.
    std::memcpy(work_, data + pos, static_cast<size_t>(tail));
    EncodeBlock(work_, 0, tail);
    std::memcpy(data + pos, work_, static_cast<size_t>(tail));
  }
}

void TSymmetricAlgorithm::TransformCBC(uint8_t* data, int32_t count, bool encrypt) {
  const int32_t b = block_size_;
  const size_t bs = static_cast<size_t>(b);
  int32_t pos = TransformBlocks(cmCBC, data, count, encrypt);
  for (; pos + b <= count; pos += b) {
    uint8_t* block = data + pos;
    if (encrypt) {
      XorBuffer(block, 0, chain_, b);
      EncodeBlock(block, 0, 0);
      std::memcpy(chain_, block, bs);
    } else {
      // Decoding in place destroys the cipher block that the next block needs as its chain value,
      // so it is kept in work_ meanwhile. DecodeBlock must therefore not use the work block.
      std::memcpy(work_, block, bs);
      DecodeBlock(block, 0, 0);
      XorBuffer(block, 0, chain_, b);
      std::memcpy(chain_, work_, bs);
    }
  }
  const int32_t tail = count - pos;
  if (tail > 0) {
    // The tail is XORed with the encryption of the register, which inverts
    // itself; the chain goes on from register XOR that encryption.
    std::memcpy(work_, chain_, bs);
    // Encrypts in both directions, since the tail is only XORed with the result. With a 16-byte
    // block, 20 bytes take one chained block and then 4 bytes here.
    EncodeBlock(work_, 0, 0);
    XorBuffer(data + pos, 0, work_, tail);
    XorBuffer(chain_, 0, work_, b);
  }
}

void TSymmetricAlgorithm::TransformCTR(uint8_t* data, int32_t count) {
  const int32_t b = block_size_;
  // Encryption and decryption are the same XOR, so the direction passed is fixed. A partial block
  // uses up a whole counter value: with a 16-byte block, two calls of 10 bytes give a different
  // result from one call of 20.
  for (int32_t pos = TransformBlocks(cmCTR, data, count, true); pos < count; pos += b) {
    std::memcpy(work_, iv_, static_cast<size_t>(b));
    EncodeBlock(work_, 0, 0);
    XorBuffer(data + pos, 0, work_, std::min(b, count - pos));
    IncrementCounter();
  }
}

// Each call is one complete message, from AEADStart to its own tag, so data split over two calls
// gets two tags and not one over the whole.
void TSymmetricAlgorithm::TransformGCM(uint8_t* data, int32_t count, bool encrypt) {
  const int32_t b = block_size_;
  AEADStart();
  for (int32_t pos = TransformBlocks(cmGCM, data, count, encrypt); pos < count; pos += b) {
    const int32_t c = std::min(b, count - pos);
    // The authenticator covers the cipher text, so it must read the data before the XOR when
    // decrypting and after it when encrypting.
    if (!encrypt) AEADUpdate(data + pos, c);
    // The counter advances before use here, unlike in CTR, so the block IV held on entry to this
    // loop never masks data.
    IncrementCounter();
    std::memcpy(work_, iv_, static_cast<size_t>(b));
    EncodeBlock(work_, 0, 0);
    XorBuffer(data + pos, 0, work_, c);
    if (encrypt) AEADUpdate(data + pos, c);
  }
  AEADFinish(count);
  if (!encrypt) {
    // The size is compared first so that the comparison cannot read past a short tag; with no
    // expected tag set, decryption always fails. The constant-time comparison does not show
    // through its timing how many bytes matched.
    bool ok = expected_tag_.size() == static_cast<size_t>(TagSize) &&
              CompareBufConstTime(expected_tag_.data(), tag_, TagSize) == 0;
    if (!ok) {
      // Unauthenticated plain text never reaches the caller.
      SecureZero(data, static_cast<size_t>(count));
      throw Exception("Encrypted data is corrupt");
    }
  }
}

// CBC is the mode here that reads the chaining register. CTR and GCM count in iv_ itself, which
// this call does not rewind.
void TSymmetricAlgorithm::ResetChain() { std::memcpy(chain_, iv_, static_cast<size_t>(block_size_)); }

// The key and its schedule stay, so the cipher remains usable and continues from a zero IV.
void TSymmetricAlgorithm::ResetIV() {
  SecureZero(iv_, sizeof(iv_));
  SecureZero(chain_, sizeof(chain_));
  SecureZero(tag_, sizeof(tag_));
}

// Mode, additional data, expected tag, key size and the chosen transform direction survive, so
// they still apply once a new key is set.
void TSymmetricAlgorithm::ResetState() {
  key_set_ = false;
  SecureZero(iv_, sizeof(iv_));
  SecureZero(chain_, sizeof(chain_));
  SecureZero(work_, sizeof(work_));
  SecureZero(tag_, sizeof(tag_));
  SecureZero(schedule_, sizeof(schedule_));
}

void TSymmetricAlgorithm::EncodeBlock(uint8_t*, int32_t, int32_t) {}
void TSymmetricAlgorithm::DecodeBlock(uint8_t*, int32_t, int32_t) {}

// ---------------------------------------------------------------------------
// The transform interface

ICryptoTransform* TSymmetricAlgorithm::CreateEncryptor() {
  // Both Create calls return this same object and share one direction, so calling CreateDecryptor
  // also turns an encryptor obtained earlier into a decryptor.
  transform_ = &TSymmetricAlgorithm::Encrypt;
  return this;
}

ICryptoTransform* TSymmetricAlgorithm::CreateDecryptor() {
  transform_ = &TSymmetricAlgorithm::Decrypt;
  return this;
}

void TSymmetricAlgorithm::TransformBlock(TBytes& buffer, int32_t offset, int32_t count) {
  if (transform_ == nullptr)
    throw EInvalidOperation(Format("%s: call CreateEncryptor or CreateDecryptor first", {ClassName()}));
  (this->*transform_)(buffer, offset, count, buffer, offset);
}

int32_t TSymmetricAlgorithm::TransformBlock(const TBytes& input, int32_t inputOffset, int32_t count, TBytes& output,
                                            int32_t outputOffset) {
  CheckRange(input, inputOffset, count);
  CheckRange(output, outputOffset, count);
  // The copy is skipped only when input and output are the same place; ranges that overlap within
  // one array are handled by memmove. The work then runs in place on the output.
  if (count > 0 && (&input != &output || inputOffset != outputOffset))
    std::memmove(output.data() + outputOffset, input.data() + inputOffset, static_cast<size_t>(count));
  TransformBlock(output, outputOffset, count);
  return count;
}

void TSymmetricAlgorithm::TransformFinalBlock(TBytes& buffer, int32_t offset, int32_t count) {
  // Nothing is padded and the chain is not reset, so a final block is treated like any other and a
  // later call continues from it.
  TransformBlock(buffer, offset, count);
}

}  // namespace kestro
