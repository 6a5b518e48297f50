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

// The SSL 3.0 keyed form of a digest that already holds the message:
// hash(secret + pad2 + hash(message + secret + pad1)), with pads of padLength bytes of 0x36
// and 0x5C (48 for MD5, 40 for SHA-1). The digest is left initialised.
TBytes Ssl3KeyedHashFinal(THashAlgorithm& hash, const TBytes& secret, int32_t padLength);
// The SSL 3.0 pad length of a digest size: 48 for 16 (MD5), 40 for 20 (SHA-1), else 0.
int32_t Ssl3PadLength(int32_t hashSize);

// MD5 and SHA-1 over the same data. In the plain form (after construction) the value is
// the 16-byte MD5 followed by the 20-byte SHA-1; in the SSL 3.0 form it is the SSL 3.0
// handshake MAC of each digest keyed with the master secret (again 16 + 20 bytes).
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
  // The master secret of the SSL 3.0 form (a copy; the old one is wiped).
  void SetMasterSecret(const TBytes& secret);
  ~TMD5SHA1CryptoServiceProvider() override;

 private:
  THash_MD5 md5_;
  THash_SHA1 sha1_;
  bool plain_ = true;
  TBytes master_secret_;
};

}  // namespace kestro
