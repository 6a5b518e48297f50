// Keyed digests: the keyed-hash base, HMAC (RFC 2104) and the MD5 + SHA-1 pair of the
// TLS 1.0/1.1 transcript.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/CRHash.h"
#include "crypto/CRHashAlgorithm.h"
#include "platform/Types.h"

namespace kestro {

// A digest with a key. The key is wiped when it is replaced and when the object goes.
class TKeyedHashAlgorithm : public THashAlgorithm {
  KESTRO_CLASS(TKeyedHashAlgorithm, THashAlgorithm)
 public:
  TKeyedHashAlgorithm() = default;
  ~TKeyedHashAlgorithm() override;

  const TBytes& Key() const { return key_; }
  // Takes a copy of the key and restarts the message.
  virtual void SetKey(const TBytes& key);

 protected:
  TBytes key_;
};

// HMAC over a digest class. The object is ready for a message after construction and
// after every ComputeHash; its value is the digest length of the class.
class THMAC : public TKeyedHashAlgorithm {
  KESTRO_CLASS(THMAC, TKeyedHashAlgorithm)
 public:
  // A nil class raises "Invalid input arguments"; an empty key is allowed.
  THMAC(THashAlgorithmClass hashClass, const TBytes& key);
  ~THMAC() override;

  void HashCore(const uint8_t* data, int32_t offset, int32_t count) override;
  TBytes HashFinal() override;
  int32_t GetHashSize() override { return hash_size_; }
  void Initialize() override;
  void SetKey(const TBytes& key) override;

  THashAlgorithmClass HashClass() const { return hash_class_; }
  // The block length of the digest class in bytes (64, 128 for SHA-384/512 and BLAKE2b,
  // 16 for MD2).
  static int32_t BlockSizeOf(THashAlgorithmClass hashClass);

 private:
  void PrepareKey();

  THashAlgorithmClass hash_class_;
  int32_t hash_size_;
  int32_t block_size_;
  std::unique_ptr<THashAlgorithm> inner_;
  std::unique_ptr<THashAlgorithm> outer_;
  TBytes block_key_;  // the key padded (or hashed) to one block
};

// MD5 and SHA-1 over the same data. In the plain form (after construction) the value is
// the 16-byte MD5 followed by the 20-byte SHA-1.
class TMD5SHA1CryptoServiceProvider : public THashAlgorithm {
  KESTRO_CLASS_META(TMD5SHA1CryptoServiceProvider, THashAlgorithm, THashSizeMeta<36>)
 public:
  TMD5SHA1CryptoServiceProvider() = default;

  void HashCore(const uint8_t* data, int32_t offset, int32_t count) override;
  TBytes HashFinal() override;
  void Initialize() override;

  // True for the plain form; cleared by the creator of the SSL 3.0 form.
  bool IsPlain() const { return plain_; }
  void SetPlain(bool value) { plain_ = value; }

 private:
  THash_MD5 md5_;
  THash_SHA1 sha1_;
  bool plain_ = true;
};

}  // namespace kestro
