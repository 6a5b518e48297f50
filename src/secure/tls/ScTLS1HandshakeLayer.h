// The key derivation of TLS 1.0 to 1.2 (RFC 2246, RFC 4346 and RFC 5246, section 5) and
// the protocol services of these versions.
//
// TExpansionDeriveBytes       P_hash as a stream of bytes.
// TPseudoRandomDeriveBytes1   the TLS 1.0/1.1 PRF: P_MD5 XOR P_SHA-1 over the two halves of
//                             the secret (which share the middle byte of an odd length).
// TPseudoRandomDeriveBytes12  the TLS 1.2 PRF: P_SHA-384 for the SHA-384 suites, else
//                             P_SHA-256.
// TTlsCustomHandshakeProtocol master secret, key block and Finished of the three versions;
// TTls10/11/12HandshakeProtocol choose the PRF, the transcript hash and the version.
//
// Every derivation object lives for one derivation: consecutive GetBytes calls continue
// the same byte stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Types.h"
#include "secure/foundation/ScHMAC.h"
#include "secure/tls/ScLayersServices.h"

namespace kestro {

class TExpansionDeriveBytes {
 public:
  // A nil hash class or an empty seed raises seInvalidInputArgs; an empty secret is
  // allowed. The seed is held by reference and must outlive the object.
  TExpansionDeriveBytes(THashAlgorithmClass hashClass, const TBytes& secret, const TBytes& seed);
  ~TExpansionDeriveBytes();
  TExpansionDeriveBytes(const TExpansionDeriveBytes&) = delete;
  TExpansionDeriveBytes& operator=(const TExpansionDeriveBytes&) = delete;

  // The next count bytes; a negative count raises seInvalidInputArgs.
  TBytes GetBytes(int32_t count);
  // The same into a caller's buffer.
  void GetBytes(uint8_t* out, int32_t count);

 private:
  void NextBlock();

  THMAC hmac_;
  int32_t hash_size_;
  const TBytes& seed_;
  TBytes block_;
  int32_t block_pos_ = 0;
  TBytes a_;
};

class TPseudoRandomDeriveBytes;
// The class of a PRF, with its virtual constructor.
struct TPseudoRandomDeriveBytesMeta : TClass {
  using TClass::TClass;
  virtual std::unique_ptr<TPseudoRandomDeriveBytes> Create(const TBytes& secret, const AnsiString& label,
                                                           const TBytes& seed, TScHashAlgorithm prfHash) const;
};
using TPseudoRandomDeriveBytesClass = const TPseudoRandomDeriveBytesMeta*;

template <class T>
struct TPseudoRandomMetaFor : TPseudoRandomDeriveBytesMeta {
  using TPseudoRandomDeriveBytesMeta::TPseudoRandomDeriveBytesMeta;
  std::unique_ptr<TPseudoRandomDeriveBytes> Create(const TBytes& secret, const AnsiString& label,
                                                   const TBytes& seed, TScHashAlgorithm prfHash) const override {
    auto prf = std::make_unique<T>(prfHash);
    prf->Start(secret, label, seed);
    return prf;
  }
};

class TPseudoRandomDeriveBytes : public TObject {
  KESTRO_CLASS_META(TPseudoRandomDeriveBytes, TObject, TPseudoRandomDeriveBytesMeta)
 public:
  explicit TPseudoRandomDeriveBytes(TScHashAlgorithm prfHash) : prf_hash_(prfHash) {}
  ~TPseudoRandomDeriveBytes() override;
  TPseudoRandomDeriveBytes(const TPseudoRandomDeriveBytes&) = delete;
  TPseudoRandomDeriveBytes& operator=(const TPseudoRandomDeriveBytes&) = delete;

  // An empty label raises seInvalidInputArgs; then Prepare over label + seed.
  void Start(const TBytes& secret, const AnsiString& label, const TBytes& seed);
  virtual TBytes GetBytes(int32_t count) = 0;

 protected:
  virtual void Prepare(const TBytes& secret) = 0;

  TScHashAlgorithm prf_hash_;
  // The label followed by the seed.
  TBytes seed_;
};

class TPseudoRandomDeriveBytes1 : public TPseudoRandomDeriveBytes {
  KESTRO_CLASS_META(TPseudoRandomDeriveBytes1, TPseudoRandomDeriveBytes,
                    TPseudoRandomMetaFor<TPseudoRandomDeriveBytes1>)
 public:
  using TPseudoRandomDeriveBytes::TPseudoRandomDeriveBytes;
  ~TPseudoRandomDeriveBytes1() override;
  TBytes GetBytes(int32_t count) override;

 protected:
  void Prepare(const TBytes& secret) override;

 private:
  std::unique_ptr<TExpansionDeriveBytes> md5_expansion_;
  std::unique_ptr<TExpansionDeriveBytes> sha1_expansion_;
};

class TPseudoRandomDeriveBytes12 : public TPseudoRandomDeriveBytes {
  KESTRO_CLASS_META(TPseudoRandomDeriveBytes12, TPseudoRandomDeriveBytes,
                    TPseudoRandomMetaFor<TPseudoRandomDeriveBytes12>)
 public:
  using TPseudoRandomDeriveBytes::TPseudoRandomDeriveBytes;
  ~TPseudoRandomDeriveBytes12() override;
  TBytes GetBytes(int32_t count) override;

 protected:
  void Prepare(const TBytes& secret) override;

 private:
  std::unique_ptr<TExpansionDeriveBytes> expansion_;
};

class TTlsCustomHandshakeProtocol : public THandshakeProtocolService {
  KESTRO_CLASS_META(TTlsCustomHandshakeProtocol, THandshakeProtocolService, THandshakeProtocolServiceMeta)
 public:
  using THandshakeProtocolService::THandshakeProtocolService;

  std::unique_ptr<TCipherSuite> CreateCipherSuite(const TScCipherSuiteDesc& suite, TScCipherPart part) override;
  void ComputeMasterSecret(const TBytes& preMasterSecret, const TBytes& seed, const AnsiString& label) override;
  void WriteFinished(THandshakeMessage& message) override;
  void VerifyFinished(const TBytes& data, int32_t offset, int32_t count) override;

  virtual TPseudoRandomDeriveBytesClass GetPRFClass() const = 0;

 protected:
  // The 12 bytes of verify data of the side's label.
  TBytes ComputeVerifyData(TScSSLConnectionEnd side);
};

class TTls10HandshakeProtocol : public TTlsCustomHandshakeProtocol {
  KESTRO_CLASS_META(TTls10HandshakeProtocol, TTlsCustomHandshakeProtocol,
                    TProtocolServiceMeta<TTls10HandshakeProtocol>)
 public:
  using TTlsCustomHandshakeProtocol::TTlsCustomHandshakeProtocol;
  // MD5 followed by SHA-1.
  std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() override;
  TScSSLProtocol GetProtocol() const override { return spTls1; }
  TPseudoRandomDeriveBytesClass GetPRFClass() const override { return TPseudoRandomDeriveBytes1::StaticClass(); }
};

class TTls11HandshakeProtocol : public TTls10HandshakeProtocol {
  KESTRO_CLASS_META(TTls11HandshakeProtocol, TTls10HandshakeProtocol,
                    TProtocolServiceMeta<TTls11HandshakeProtocol>)
 public:
  using TTls10HandshakeProtocol::TTls10HandshakeProtocol;
  TScSSLProtocol GetProtocol() const override { return spTls11; }
};

class TTls12HandshakeProtocol : public TTlsCustomHandshakeProtocol {
  KESTRO_CLASS_META(TTls12HandshakeProtocol, TTlsCustomHandshakeProtocol,
                    TProtocolServiceMeta<TTls12HandshakeProtocol>)
 public:
  using TTlsCustomHandshakeProtocol::TTlsCustomHandshakeProtocol;
  // SHA-384 for the SHA-384 suites, else SHA-256.
  std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() override;
  TScSSLProtocol GetProtocol() const override { return spTls12; }
  TPseudoRandomDeriveBytesClass GetPRFClass() const override { return TPseudoRandomDeriveBytes12::StaticClass(); }
  // The 13 schemes of the library without the two of SHA-1.
  void WriteSignatureAlgorithms(THandshakeMessage& message) override;
  // The peer's known schemes in its order; unknown codes are skipped, an empty list keeps
  // the earlier one.
  void ReadSignatureAlgorithms(THandshakeMessage& message) override;
  // CertificateVerify with the first scheme of the peer's request that fits the key.
  void WriteCertificateVerify(THandshakeMessage& message, TScCertificate* certificate) override;
  void VerifyCertificateVerify(THandshakeMessage& message, TScCertificate* certificate) override;
  // RSA PKCS #1 SHA-256, ECDSA P-256 SHA-256 or Ed25519, or the first scheme of the
  // client's signature_algorithms that fits the key and is not SHA-1.
  void WriteServerKeyExchangeSignature(THandshakeMessage& message, TScCertificate* certificate) override;
  void VerifyServerKeyExchangeSignature(THandshakeMessage& message, TScCertificate* certificate) override;
  const std::vector<TScSSLSignatureScheme>& PeerSignatureSchemes() const { return peer_signature_schemes_; }

 private:
  std::vector<TScSSLSignatureScheme> peer_signature_schemes_;
};

}  // namespace kestro
