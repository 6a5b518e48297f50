// The abstract cipher and its modes.
//
// A cipher class supplies its sizes (GetInfo), its key schedule and the
// transformation of one block; TSymmetricAlgorithm owns the key-size rules, the
// key and IV buffers, the chaining register and the four modes:
//
//   cmECB  whole blocks, each on its own. A block cipher refuses a length that is
//          not a multiple of the block; the stream cipher RC4 takes any length.
//   cmCBC  cipher-block chaining. A partial last block of c bytes is XORed with
//          the first c bytes of the encryption of the chaining register, which
//          then becomes register XOR that encryption (the same in both
//          directions). Successive calls continue one chain until ResetChain,
//          SetIV, SetIVRange, ResetIV or a new key.
//   cmCTR  counter mode: the encryption of the counter block (IV) is XORed into
//          each block, and the counter advances after every block, a partial
//          last one included, so the next call continues the key stream.
//   cmGCM  the authenticated flow: counter-mode encryption plus a 16-byte tag
//          over the additional data (SetAAD) and the cipher text. Only ciphers
//          with an authenticator take it (AES with GHASH, ChaCha20-Poly1305). A
//          decryption whose tag differs from the one given by SetTag zeroes the
//          output and raises "Encrypted data is corrupt".
//
// Everything runs in place on the caller's buffer and nothing pads: the output
// is as long as the input. The buffers (IV, chaining register, work block, key
// schedule, tag) live inside the object, so no call allocates, and the
// destructor wipes them all.
//
// Class references: TSymmetricAlgorithmClass is a `const TSymmetricAlgorithmMeta*`;
// GetInfo() is the class's sizes and Create() the virtual constructor.
//
// Ownership: a cipher is owned outright (std::unique_ptr or a member) or held by
// reference count (IntfPtr); CreateEncryptor/CreateDecryptor answer the object's
// own interface, which the last Release of a counted holder frees. A cipher is
// used by one thread at a time.
#pragma once

#include <cstdint>

#include "crypto/CRCryptoTransformIntf.h"
#include "platform/Classes.h"
#include "platform/Interfaces.h"
#include "platform/Secret.h"
#include "platform/Types.h"

namespace kestro {

// Legal key lengths in bits: MinSize, MinSize + SkipSize, ... up to MaxSize
// (with SkipSize 0 only MinSize).
struct TKeySizes {
  int32_t MaxSize = 0;
  int32_t MinSize = 0;
  int32_t SkipSize = 0;

  bool IsLegal(int32_t bits) const;
};

// What a cipher class announces: bytes per block, bytes of key schedule, key sizes.
struct TCipherInfo {
  int32_t BlockSize = 0;
  int32_t KeyScheduleSize = 0;
  TKeySizes KeySizes;
};

class TSymmetricAlgorithm;

struct TSymmetricAlgorithmMeta : TClass {
  using TClass::TClass;
  // The sizes of the class (all 0 in the abstract base).
  virtual TCipherInfo GetInfo() const { return {}; }
  // A new cipher object owned by the caller (nullptr for an abstract class).
  TSymmetricAlgorithm* Create() const;
};

using TSymmetricAlgorithmClass = const TSymmetricAlgorithmMeta*;

// The meta class of a cipher class T whose sizes are T::Info.
template <class T>
struct TCipherMeta : TSymmetricAlgorithmMeta {
  using TSymmetricAlgorithmMeta::TSymmetricAlgorithmMeta;
  TCipherInfo GetInfo() const override { return T::Info; }
};

class TSymmetricAlgorithm : public TInterfacedObject, public ICryptoTransform {
  KESTRO_CLASS_META(TSymmetricAlgorithm, TInterfacedObject, TSymmetricAlgorithmMeta)
 public:
  // The largest block and key schedule any cipher of the system has.
  static constexpr int32_t MaxBlockSize = 64;
  static constexpr int32_t MaxKeyScheduleSize = 4168;
  static constexpr int32_t TagSize = 16;

  explicit TSymmetricAlgorithm(const TCipherInfo& info);
  ~TSymmetricAlgorithm() override;
  TSymmetricAlgorithm(const TSymmetricAlgorithm&) = delete;
  TSymmetricAlgorithm& operator=(const TSymmetricAlgorithm&) = delete;

  // --- Keys and IVs ---
  // Builds the key schedule; afterwards the IV and the chaining register are
  // all zero. An illegal length raises "Length from Encryption key is
  // invalid." CR LF "Keysize for <class> must be <min>-<max> bytes" and leaves
  // the cipher without a key.
  void SetKey(const TBytes& key);
  // Checks the key length, builds the schedule and starts the IV: iv nullptr
  // makes the IV the encryption of a zero block, the cipher's own IV() buffer
  // keeps the (zeroed) IV, any other address gives BlockSize IV bytes.
  virtual void KeySchedule(const TBytes& key, const uint8_t* iv);
  // An empty array does nothing; otherwise SetIVRange over the whole array.
  void SetIV(const TBytes& iv);
  // Copies count bytes at buffer + offset into the first count IV bytes (the
  // others keep their contents) and restarts the chain from the IV. Count 0 or
  // above the block raises "Invalid Initialization Vector", except that a
  // cipher without IV (GetIVSize 1) takes count 0 without effect.
  void SetIVRange(const void* buffer, int32_t offset, int32_t count) override;
  // The IV length in bytes: the block size unless a cipher says otherwise.
  int32_t GetIVSize() override;
  // A random key of KeySize() bytes / a random IV of a block, from the
  // operating system's generator (getrandom).
  virtual void GenerateKey();
  virtual void GenerateIV();

  // --- Counters ---
  // Adds 1 to the IV as a big-endian number over bytes BlockSize-1 down to 1;
  // byte 0 never changes.
  void IncrementCounter() override;
  // Adds 1 to the 64-bit big-endian number in IV bytes 4 to 11 (the carry
  // stops at byte 4; blocks shorter than 12 bytes use bytes 4 to the end).
  void IncrementInvocationCounter() override;

  // --- Modes and tags ---
  TCipherMode GetMode() override { return mode_; }
  // cmGCM needs a cipher with an authenticator whose block is a multiple of 16
  // bytes, else "GCM supports only symmetric block ciphers whose block size is
  // 128 bits"; with a key set it prepares the authenticator.
  void SetMode(TCipherMode mode) override;
  // The additional authenticated data of the next GCM calls (a copy is kept).
  void SetAAD(const TBytes& data) override;
  void SetAADRange(const void* buffer, int32_t offset, int32_t count) override;
  // The expected tag of the next GCM decryption (must be 16 bytes to match).
  void SetTag(const void* buffer, int32_t offset, int32_t count) override;
  // The tag of the last GCM call; "GCM mode must be used" outside GCM.
  TBytes GetTag() override;
  // The tag over the additional data and count bytes taken as cipher text,
  // without enciphering anything (GCM only).
  TBytes ComputeTag(const void* buffer, int32_t offset, int32_t count) override;

  // --- Encryption and decryption ---
  // Copies count source bytes to the destination (unless they are the same
  // place), then transforms the destination in place by the mode. Without a
  // key: "<class> is not initialized. Set Key first".
  void Encrypt(const TBytes& source, int32_t sourceOffset, int32_t count, TBytes& destination,
               int32_t destinationOffset);
  void EncryptPtr(const void* source, void* destination, int32_t count);
  void Decrypt(const TBytes& source, int32_t sourceOffset, int32_t count, TBytes& destination,
               int32_t destinationOffset);
  void DecryptPtr(const void* source, void* destination, int32_t count);
  // Encrypts in place, then ResetChain: every call starts from the same IV.
  void EncryptInPlace(void* address, int32_t count);

  // Copies the IV into the chaining register.
  virtual void ResetChain();
  // Zeroes the IV, the chaining register and the tag.
  virtual void ResetIV();
  // Forgets the key: KeySet false; IV, chaining register, work block, key
  // schedule and tag zeroed.
  virtual void ResetState();

  // --- One block ---
  // Encrypt / decrypt the block at byte 4 * wordOffset of buffer in place. count
  // matters only to RC4 (bytes of key stream, 0 for a whole block).
  virtual void EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count);
  virtual void DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count);

  // --- The transform interface ---
  // Set the block calls of the interface to Encrypt / Decrypt and answer it.
  ICryptoTransform* CreateEncryptor();
  ICryptoTransform* CreateDecryptor();
  void TransformBlock(TBytes& buffer, int32_t offset, int32_t count) override;
  int32_t TransformBlock(const TBytes& input, int32_t inputOffset, int32_t count, TBytes& output,
                         int32_t outputOffset) override;
  void TransformFinalBlock(TBytes& buffer, int32_t offset, int32_t count) override;

  // --- State ---
  bool KeySet() const { return key_set_; }
  // The length of the last key set (the largest legal length before that).
  int32_t KeySize() const { return key_size_; }
  int32_t BlockSize() const { return block_size_; }
  int32_t KeyScheduleSize() const { return key_schedule_size_; }
  const TKeySizes& LegalKeySizes() const { return legal_key_sizes_; }
  // The BlockSize bytes of the IV (the counter block in CTR and GCM).
  const uint8_t* IV() const { return iv_; }

 protected:
  // Clears KeySet and the key material, then accepts the length or raises the
  // key-size message.
  void CheckKeySize(int32_t length);
  // Starts the IV after a key schedule (see KeySchedule) and marks the cipher keyed.
  void InitIV(const uint8_t* iv);
  [[noreturn]] void RaiseNotInitialized() const;
  [[noreturn]] static void RaiseInvalidIV();

  // The authenticated flow (no-ops in the base): prepare after a key schedule,
  // start a message (feeding the additional data), absorb count bytes of cipher
  // text, close for a message of count bytes leaving the tag in TagBuffer().
  virtual void AEADInit() {}
  virtual void AEADStart() {}
  virtual void AEADUpdate(const uint8_t* data, int32_t count);
  virtual void AEADFinish(int32_t count);

  // RC4: ECB takes any length, a partial block going through EncodeBlock with its count.
  virtual bool IsStreamCipher() const { return false; }
  // AES and ChaCha20-Poly1305: the cipher has an authenticator for cmGCM.
  virtual bool HasAuthenticator() const { return false; }
  // False for a key-stream function (ChaCha20), which runs only in cmCTR and cmGCM.
  virtual bool SupportsBlockModes() const { return true; }
  // A cipher's faster path for the leading whole blocks of count bytes in the
  // mode: answers the bytes it has transformed (0 in the base), leaving the IV,
  // chaining register and authenticator as the block-by-block path would; the
  // frame does the rest.
  virtual int32_t TransformBlocks(TCipherMode mode, uint8_t* data, int32_t count, bool encrypt);

  uint8_t* IVBuffer() { return iv_; }
  uint8_t* ChainBuffer() { return chain_; }
  uint8_t* WorkBuffer() { return work_; }
  uint8_t* TagBuffer() { return tag_; }
  uint8_t* KeyScheduleBuffer() { return schedule_; }
  template <class T>
  T* Schedule() { return reinterpret_cast<T*>(schedule_); }
  template <class T>
  const T* Schedule() const { return reinterpret_cast<const T*>(schedule_); }
  const TBytes& AAD() const { return aad_; }

 private:
  using TTransform = void (TSymmetricAlgorithm::*)(const TBytes&, int32_t, int32_t, TBytes&, int32_t);

  void Transform(uint8_t* data, int32_t count, bool encrypt);
  void TransformECB(uint8_t* data, int32_t count, bool encrypt);
  void TransformCBC(uint8_t* data, int32_t count, bool encrypt);
  void TransformCTR(uint8_t* data, int32_t count);
  void TransformGCM(uint8_t* data, int32_t count, bool encrypt);

  TKeySizes legal_key_sizes_;
  int32_t block_size_ = 0;
  int32_t key_schedule_size_ = 0;
  int32_t key_size_ = 0;
  bool key_set_ = false;
  TCipherMode mode_ = cmCBC;
  TTransform transform_ = nullptr;
  TBytes aad_;
  TBytes expected_tag_;
  alignas(16) uint8_t iv_[MaxBlockSize] = {};
  alignas(16) uint8_t chain_[MaxBlockSize] = {};
  alignas(16) uint8_t work_[MaxBlockSize] = {};
  alignas(16) uint8_t tag_[TagSize] = {};
  alignas(16) uint8_t schedule_[MaxKeyScheduleSize] = {};
};

// SecureZero is the platform's (platform/Secret.h).

// Fills count bytes from the operating system's random generator (EOSError on failure).
void SystemRandomBytes(void* buffer, size_t count);

}  // namespace kestro
