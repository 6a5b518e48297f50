// The concrete ciphers on the frame of CRSymmetricAlgorithm.h.
//
//   class                     algorithm                      block  key bits            schedule
//   TCipher_Blowfish          Blowfish                           8  32..448 step 8        4168
//   TCipher_BlowfishLE        Blowfish, little-endian words      8  32..448 step 8        4168
//   TCipher_Rijndael          AES (FIPS 197), GCM (SP 800-38D)  16  128, 192, 256          480
//   TCipher_1DES              DES (FIPS 46-3)                    8  64                     256
//   TCipher_3DES              triple DES, EDE (SP 800-67)        8  128, 192               768
//   TCipher_Cast128           CAST-128 (RFC 2144)                8  40..128 step 8         128
//   TCipher_RC2               RC2 (RFC 2268)                     8  8..1024 step 8         128
//   TCipher_RC4               RC4 stream cipher                 32  40..2048 step 8        512
//   TCipher_Chacha20Poly1305  ChaCha20-Poly1305 (RFC 8439)      64  256                     64
//
// A new cipher has no key, mode cmCBC and KeySize() the largest legal length.
// GCM is open to TCipher_Rijndael and TCipher_Chacha20Poly1305 (whose only
// modes are cmCTR and cmGCM).
#pragma once

#include <cstdint>

#include "crypto/CRAesCore.h"
#include "crypto/CRSymmetricAlgorithm.h"
#include "platform/Types.h"

namespace kestro {

// Blowfish: blocks are two big-endian 32-bit words.
class TCipher_Blowfish : public TSymmetricAlgorithm {
  KESTRO_CLASS_META(TCipher_Blowfish, TSymmetricAlgorithm, TCipherMeta<TCipher_Blowfish>)
 public:
  static constexpr TCipherInfo Info{8, 4168, {448, 32, 8}};

  TCipher_Blowfish();
  void KeySchedule(const TBytes& key, const uint8_t* iv) override;
  void EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  void DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;

 protected:
  void EncryptWords(uint32_t& left, uint32_t& right) const;
  void DecryptWords(uint32_t& left, uint32_t& right) const;
  // The standard P-array and S-boxes (the fractional hexadecimal digits of pi).
  void LoadInitialTables();
  // XORs the key into P (big-endian words, the key bytes repeated cyclically),
  // then replaces P and the S-boxes pair by pair by successive encryptions of a
  // block that starts at zero and, with a salt, is XORed with the next two salt
  // words (big-endian, the salt repeated cyclically) before each encryption.
  void ExpandTables(const TBytes& key, const TBytes* salt);
};

// Blowfish whose block words are read and written little-endian, with the
// expensive key expansion of the bcrypt password hash.
class TCipher_BlowfishLE : public TCipher_Blowfish {
  KESTRO_CLASS_META(TCipher_BlowfishLE, TCipher_Blowfish, TCipherMeta<TCipher_BlowfishLE>)
 public:
  TCipher_BlowfishLE();
  void EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  void DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;

  // One expansion of the current tables by a key of at least one byte.
  void ExpandKey(const TBytes& key);
  // The salted expansion; the salt must be a non-zero multiple of 4 bytes, else
  // "Invalid Initialization Vector". Without a key set it starts from the
  // initial tables and marks the cipher keyed afterwards.
  void ExpandKeyWithSalt(const TBytes& key, const TBytes& salt);
};

// AES with the GCM authenticator GHASH, in constant time: on AES-NI and
// PCLMULQDQ where the processor has them (the parallel modes eight blocks at a
// time, on VAES where present), else by the portable table-free code (crypto/CRAesCore.h). The path is
// chosen when the key is set (see crypto/CRCpu.h).
// In GCM a 12-byte IV gives the counter block IV || 00 00 00 01; any other
// length up to 16 bytes gives the J0 that GHASH derives from it; the counter
// steps only its last 32 bits.
class TCipher_Rijndael : public TSymmetricAlgorithm {
  KESTRO_CLASS_META(TCipher_Rijndael, TSymmetricAlgorithm, TCipherMeta<TCipher_Rijndael>)
 public:
  static constexpr TCipherInfo Info{16, 480, {256, 128, 64}};

  TCipher_Rijndael();
  ~TCipher_Rijndael() override;
  void KeySchedule(const TBytes& key, const uint8_t* iv) override;
  void EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  void DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  // Count 0 or above 16 raises "Invalid Initialization Vector" in every mode.
  void SetIVRange(const void* buffer, int32_t offset, int32_t count) override;
  void IncrementCounter() override;
  void ResetIV() override;
  void ResetState() override;
  // 10, 12 or 14 after a key (0 before).
  int32_t Rounds() const { return rounds_; }
  // True when the current key runs on the processor's AES instructions.
  bool Accelerated() const { return accelerated_; }

 protected:
  void AEADInit() override;
  void AEADStart() override;
  void AEADUpdate(const uint8_t* data, int32_t count) override;
  void AEADFinish(int32_t count) override;
  bool HasAuthenticator() const override { return true; }
  int32_t TransformBlocks(TCipherMode mode, uint8_t* data, int32_t count, bool encrypt) override;

 private:
  // accumulator := (accumulator ^ block) * H for each whole block.
  void GHash(const uint8_t* data, size_t blocks);
  void WipeAuthenticator();

  int32_t rounds_ = 0;
  bool accelerated_ = false;
  bool wide_ = false;  // the parallel modes on VAES
  aescore::TGHashKey ghash_;
  alignas(16) uint8_t accumulator_[16] = {};
  uint8_t j0_tail_[4] = {0, 0, 0, 1};  // the last 4 bytes of J0
};

class TCipher_1DES : public TSymmetricAlgorithm {
  KESTRO_CLASS_META(TCipher_1DES, TSymmetricAlgorithm, TCipherMeta<TCipher_1DES>)
 public:
  static constexpr TCipherInfo Info{8, 256, {64, 64, 0}};

  TCipher_1DES();
  void KeySchedule(const TBytes& key, const uint8_t* iv) override;
  void EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  void DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
};

// Triple DES: encryption is DES-encrypt K1, DES-decrypt K2, DES-encrypt K3, with
// K3 = K1 for a 16-byte key.
class TCipher_3DES : public TSymmetricAlgorithm {
  KESTRO_CLASS_META(TCipher_3DES, TSymmetricAlgorithm, TCipherMeta<TCipher_3DES>)
 public:
  static constexpr TCipherInfo Info{8, 768, {192, 128, 64}};

  TCipher_3DES();
  void KeySchedule(const TBytes& key, const uint8_t* iv) override;
  void EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  void DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
};

// CAST-128: 12 rounds for keys of up to 80 bits, 16 above.
class TCipher_Cast128 : public TSymmetricAlgorithm {
  KESTRO_CLASS_META(TCipher_Cast128, TSymmetricAlgorithm, TCipherMeta<TCipher_Cast128>)
 public:
  static constexpr TCipherInfo Info{8, 128, {128, 40, 8}};

  TCipher_Cast128();
  void KeySchedule(const TBytes& key, const uint8_t* iv) override;
  void EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  void DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  int32_t Rounds() const { return rounds_; }

 private:
  int32_t rounds_ = 16;
};

// RC2 with an effective key length: 0 (after construction) takes the length of
// the next key and keeps it for later keys.
class TCipher_RC2 : public TSymmetricAlgorithm {
  KESTRO_CLASS_META(TCipher_RC2, TSymmetricAlgorithm, TCipherMeta<TCipher_RC2>)
 public:
  static constexpr TCipherInfo Info{8, 128, {1024, 8, 8}};

  TCipher_RC2();
  void KeySchedule(const TBytes& key, const uint8_t* iv) override;
  void EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  void DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  int32_t EffectiveKeyBits() const { return effective_key_bits_; }
  // 0 to 1024; applies from the next key. Other values raise EArgumentError.
  void SetEffectiveKeyBits(int32_t bits);

 private:
  int32_t effective_key_bits_ = 0;
};

// RC4 in blocks of 32 key-stream bytes. It has no IV (GetIVSize 1; SetIVRange
// with count 0 does nothing); ResetChain restarts the key stream.
class TCipher_RC4 : public TSymmetricAlgorithm {
  KESTRO_CLASS_META(TCipher_RC4, TSymmetricAlgorithm, TCipherMeta<TCipher_RC4>)
 public:
  static constexpr TCipherInfo Info{32, 512, {2048, 40, 8}};

  TCipher_RC4();
  void KeySchedule(const TBytes& key, const uint8_t* iv) override;
  // XORs count key-stream bytes (0: 32) into the buffer; the same both ways.
  void EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  void DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  int32_t GetIVSize() override { return 1; }
  void ResetChain() override;
  void ResetState() override;

 protected:
  bool IsStreamCipher() const override { return true; }

 private:
  uint8_t i_ = 0, j_ = 0, saved_i_ = 0, saved_j_ = 0;
};

// ChaCha20 with the Poly1305 authenticator, the AEAD construction of RFC 8439
// through cmGCM. The 64-byte IV buffer holds the ChaCha20 state (constants,
// key, block counter, nonce); SetIVRange takes the first 12 of at least 12
// bytes as the nonce, and IncrementInvocationCounter steps nonce bytes 4-11.
class TCipher_Chacha20Poly1305 : public TSymmetricAlgorithm {
  KESTRO_CLASS_META(TCipher_Chacha20Poly1305, TSymmetricAlgorithm, TCipherMeta<TCipher_Chacha20Poly1305>)
 public:
  static constexpr TCipherInfo Info{64, 64, {256, 256, 0}};

  TCipher_Chacha20Poly1305();
  ~TCipher_Chacha20Poly1305() override;
  void KeySchedule(const TBytes& key, const uint8_t* iv) override;
  // The ChaCha20 block function on the 16 words at the offset, plus the state.
  void EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  void DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t count) override;
  void SetIVRange(const void* buffer, int32_t offset, int32_t count) override;
  void IncrementCounter() override;
  void IncrementInvocationCounter() override;
  // Zeroes the counter, nonce, chaining register and tag; the key stays.
  void ResetIV() override;
  void ResetState() override;

 protected:
  void AEADStart() override;
  void AEADUpdate(const uint8_t* data, int32_t count) override;
  void AEADFinish(int32_t count) override;
  bool HasAuthenticator() const override { return true; }
  bool SupportsBlockModes() const override { return false; }
  int32_t TransformBlocks(TCipherMode mode, uint8_t* data, int32_t count, bool encrypt) override;

 private:
  void PolyBlocks(const uint8_t* data, int32_t count);
  void WipeAuthenticator();

  uint64_t r_[2] = {};  // clamped r
  uint64_t s_[2] = {};
  uint64_t h_[3] = {};  // the accumulator: h_[0] + h_[1] 2^64 + h_[2] 2^128
  bool sse2_ = false;   // several blocks at a time (chosen with the key)
  bool avx2_ = false;
};

}  // namespace kestro
