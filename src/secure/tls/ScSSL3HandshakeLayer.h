// SSL 3.0 (RFC 6101): its key derivation, record MAC, handshake MAC and protocol service.
//
// TSsl3DeriveBytes        the MD5/SHA-1 key stream of sections 6.1 and 6.2.2 (at most 26
//                         blocks, 416 bytes).
// TSsl3RecordMAC          hash(key + pad2 + hash(key + pad1 + data)).
// TSsl3HandshakeMac       hash(master + pad2 + hash(messages + master + pad1)) over a digest
//                         that already holds the messages.
// TSsl3HandshakeProtocol  master secret, key block and the 36-byte Finished.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/CRHash.h"
#include "platform/Types.h"
#include "secure/foundation/ScHMAC.h"
#include "secure/tls/ScLayersServices.h"

namespace kestro {

class TSsl3DeriveBytes {
 public:
  static constexpr int32_t MaxOutput = 416;

  // Randoms other than 64 bytes raise seInvalidInputArgs. With keepOrder the seed is the
  // randoms as given (client then server), else server random then client random.
  TSsl3DeriveBytes(const TBytes& secret, const TBytes& randoms, bool keepOrder);
  ~TSsl3DeriveBytes();
  TSsl3DeriveBytes(const TSsl3DeriveBytes&) = delete;
  TSsl3DeriveBytes& operator=(const TSsl3DeriveBytes&) = delete;

  // The next count bytes; a negative count raises seInvalidInputArgs, more than 416 in all
  // seSsl3PseudoRandomError.
  TBytes GetBytes(int32_t count);

 private:
  void NextBlock();

  TBytes secret_;
  TBytes seed_;
  THash_MD5 md5_;
  THash_SHA1 sha1_;
  int32_t counter_ = 1;
  TBytes block_;
  int32_t block_pos_ = 0;
};

// The SSL 3.0 MAC of one record, keyed with the MAC secret.
class TSsl3RecordMAC : public TKeyedHashAlgorithm {
  KESTRO_CLASS(TSsl3RecordMAC, TKeyedHashAlgorithm)
 public:
  // An empty key raises seInvalidInputArgs; a digest other than MD5 or SHA-1 the internal
  // error "Internal error in TSsl3RecordMAC.Create.\r\nInvalid HashAlg: <value>".
  TSsl3RecordMAC(TScHashAlgorithm hashAlg, const TBytes& key);

  void HashCore(const uint8_t* data, int32_t offset, int32_t count) override;
  TBytes HashFinal() override;
  void Initialize() override;
  int32_t GetHashSize() override { return hash_->GetHashSize(); }
  int32_t PadLength() const { return pad_length_; }

 private:
  std::unique_ptr<THashAlgorithm> hash_;
  int32_t pad_length_;
  bool started_ = false;
};

// The SSL 3.0 handshake MAC over a digest of the handshake messages (taken over).
class TSsl3HandshakeMac : public THashAlgorithm {
  KESTRO_CLASS(TSsl3HandshakeMac, THashAlgorithm)
 public:
  // An empty master secret raises seInvalidInputArgs, a digest other than MD5 or SHA-1 the
  // internal error naming "TSsl3HandshakeMac.Create".
  TSsl3HandshakeMac(TScHashAlgorithm hashAlg, std::unique_ptr<THashAlgorithm> hash, const TBytes& masterSecret);
  ~TSsl3HandshakeMac() override;

  void HashCore(const uint8_t* data, int32_t offset, int32_t count) override;
  TBytes HashFinal() override;
  void Initialize() override;
  int32_t GetHashSize() override { return hash_->GetHashSize(); }

 private:
  std::unique_ptr<THashAlgorithm> hash_;
  int32_t pad_length_;
  TBytes master_secret_;
};

class TSsl3HandshakeProtocol : public THandshakeProtocolService {
  KESTRO_CLASS_META(TSsl3HandshakeProtocol, THandshakeProtocolService, TProtocolServiceMeta<TSsl3HandshakeProtocol>)
 public:
  using THandshakeProtocolService::THandshakeProtocolService;

  std::unique_ptr<TCipherSuite> CreateCipherSuite(const TScCipherSuiteDesc& suite, TScCipherPart part) override;
  // The label is not used; the seed must be the 64 hello-random bytes.
  void ComputeMasterSecret(const TBytes& preMasterSecret, const TBytes& seed, const AnsiString& label) override;
  void WriteFinished(THandshakeMessage& message) override;
  void VerifyFinished(const TBytes& data, int32_t offset, int32_t count) override;
  // MD5 + SHA-1 in the SSL 3.0 form.
  std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() override;
  TScSSLProtocol GetProtocol() const override { return spSsl3; }

 private:
  // The 36 bytes of the sender's Finished ("CLNT" or "SRVR").
  TBytes ComputeFinished(TScSSLConnectionEnd side);
};

}  // namespace kestro
