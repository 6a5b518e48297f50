// The message digests: MD2 (RFC 1319), MD4 (RFC 1320), MD5 (RFC 1321), SHA-1,
// SHA-224, SHA-256, SHA-384, SHA-512, SHA-512/256 (FIPS 180-4) and BLAKE2b
// (RFC 7693).
//
// Every class is ready for a message after construction; see CRHashAlgorithm.h
// for the calls. The class function HashSize (StaticClass()->HashSize()) gives
// each class's digest length.
#pragma once

#include <cstdint>

#include "crypto/CRHashAlgorithm.h"
#include "platform/Types.h"

namespace kestro {

class THash_MD2 : public THashAlgorithm {
  KESTRO_CLASS_META(THash_MD2, THashAlgorithm, THashSizeMeta<16>)
 public:
  THash_MD2();
  void HashCore(const uint8_t* data, int32_t offset, int32_t count) override;
  TBytes HashFinal() override;
  void Initialize() override;

 private:
  void Compress(const uint8_t* block, bool updateChecksum);

  uint64_t count_ = 0;
  uint8_t buffer_[16];
  uint8_t checksum_[16];
  uint8_t x_[48];
};

// The 64-byte-block family. The byte counter is 64-bit, so the bit length in the
// padding is the standard one for messages of any size.
class THash_MD4 : public THashAlgorithm {
  KESTRO_CLASS_META(THash_MD4, THashAlgorithm, THashSizeMeta<16>)
 public:
  THash_MD4();
  void HashCore(const uint8_t* data, int32_t offset, int32_t count) override;
  TBytes HashFinal() override;
  // The four MD4 words (shared by MD5 and SHA-1) and SHA-1's fifth word.
  void Initialize() override;

 protected:
  // One compression of a 64-byte block into the chaining words.
  virtual void Transform(const uint8_t* block);
  // The final padding and last compression(s); the bit length goes little-endian.
  virtual void Finish();
  // Pads the buffered bytes and stores the 64-bit bit length at bytes 56-63.
  void PadAndCompress(bool bigEndianLength);

  uint64_t count_ = 0;
  uint8_t buffer_[64];
  uint32_t digest_[8];
};

class THash_MD5 : public THash_MD4 {
  KESTRO_CLASS_META(THash_MD5, THash_MD4, THashSizeMeta<16>)
 public:
  THash_MD5();

 protected:
  void Transform(const uint8_t* block) override;
};

// The SHA members of the family: big-endian message layout and digest.
// SHA-1 and SHA-256 compress on the processor's SHA extensions where it has them
// (chosen at construction, see crypto/CRCpu.h).
class THash_SHA : public THash_MD4 {
  KESTRO_CLASS_META(THash_SHA, THash_MD4, THashSizeMeta<0>)
 public:
  THash_SHA();

 protected:
  void Transform(const uint8_t* block) override = 0;
  void Finish() override;

  bool sha_ni_ = false;
};

class THash_SHA1 : public THash_SHA {
  KESTRO_CLASS_META(THash_SHA1, THash_SHA, THashSizeMeta<20>)
 public:
  THash_SHA1();

 protected:
  void Transform(const uint8_t* block) override;
};

class THash_SHA2_256 : public THash_SHA {
  KESTRO_CLASS_META(THash_SHA2_256, THash_SHA, THashSizeMeta<32>)
 public:
  THash_SHA2_256();
  void Initialize() override;

 protected:
  void Transform(const uint8_t* block) override;
};

class THash_SHA2_224 : public THash_SHA2_256 {
  KESTRO_CLASS_META(THash_SHA2_224, THash_SHA2_256, THashSizeMeta<28>)
 public:
  THash_SHA2_224();
  void Initialize() override;
};

class THash_SHA2_512 : public THashAlgorithm {
  KESTRO_CLASS_META(THash_SHA2_512, THashAlgorithm, THashSizeMeta<64>)
 public:
  THash_SHA2_512();
  void HashCore(const uint8_t* data, int32_t offset, int32_t count) override;
  TBytes HashFinal() override;
  void Initialize() override;

 protected:
  void Transform(const uint8_t* block);
  void TransformBlocks(const uint8_t* blocks, size_t n);

  uint64_t count_ = 0;
  uint8_t buffer_[128];
  uint64_t digest_[8];
  // The compression (chosen at construction): with BMI2's rotations, and with the
  // message schedule on AVX2 beside them.
  bool bmi2_ = false;
  bool avx2_ = false;
};

class THash_SHA2_384 : public THash_SHA2_512 {
  KESTRO_CLASS_META(THash_SHA2_384, THash_SHA2_512, THashSizeMeta<48>)
 public:
  THash_SHA2_384();
  void Initialize() override;
};

// SHA-512/256: SHA-512 with its own initial values, the digest cut to 32 bytes.
class THash_SHA2_512_256 : public THash_SHA2_512 {
  KESTRO_CLASS_META(THash_SHA2_512_256, THash_SHA2_512, THashSizeMeta<32>)
 public:
  THash_SHA2_512_256();
  void Initialize() override;
};

// BLAKE2b with a digest length of 1 to 64 bytes (64 by default) and an optional
// key of up to 64 bytes. The key belongs to one message: Initialize (and so
// SetDigestSize and the reset at the end of ComputeHash) forgets it.
class THash_Blake2b : public THashAlgorithm {
  KESTRO_CLASS_META(THash_Blake2b, THashAlgorithm, THashSizeMeta<64>)
 public:
  THash_Blake2b();
  void HashCore(const uint8_t* data, int32_t offset, int32_t count) override;
  TBytes HashFinal() override;
  // DigestSize: the length HashFinal returns.
  int32_t GetHashSize() override { return digest_size_; }
  void Initialize() override;

  int32_t DigestSize() const { return digest_size_; }
  // Sets the digest length (1 to 64, else "Invalid input arguments") and initialises.
  void SetDigestSize(int32_t size);
  // Keys the current message: call after Initialize (or construction), before
  // the data. More than 64 bytes raises "Invalid input arguments"; an empty key
  // does nothing.
  void SetKey(const TBytes& key);

 private:
  void Compress(const uint8_t* block, bool last);

  int32_t digest_size_ = 64;
  uint64_t iv_[8];
  uint64_t t_ = 0;           // bytes compressed so far
  int32_t buffered_ = 0;     // bytes waiting in buffer_
  uint8_t buffer_[128];
  uint64_t h_[8];
};

}  // namespace kestro
