// The TLS 1.3 key schedule (RFC 8446 section 7) and protocol service.
//
// THMACDeriveKeyBytes      HKDF-Expand (RFC 5869) as a stream of bytes.
// TTls13HandshakeProtocol  early, handshake, master and resumption secrets, the traffic
//                          secrets and their updates, the AEAD cipher states of each
//                          direction, the transcript restart after HelloRetryRequest,
//                          Finished and the resumption binders.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Types.h"
#include "secure/foundation/ScHMAC.h"
#include "secure/tls/ScLayersServices.h"

namespace kestro {

class THMACDeriveKeyBytes {
 public:
  // A nil hash class or an empty pseudo-random key raises seInvalidInputArgs.
  THMACDeriveKeyBytes(THashAlgorithmClass hashClass, const TBytes& prk, const TBytes& info);
  ~THMACDeriveKeyBytes();
  THMACDeriveKeyBytes(const THMACDeriveKeyBytes&) = delete;
  THMACDeriveKeyBytes& operator=(const THMACDeriveKeyBytes&) = delete;

  // The next count bytes; a negative count raises seInvalidInputArgs.
  TBytes GetBytes(int32_t count);

 private:
  static THMAC MakeHMAC(THashAlgorithmClass hashClass, const TBytes& prk);
  void NextBlock();

  THMAC hmac_;
  TBytes info_;  // the info, then the counter byte
  TBytes block_;
  int32_t block_pos_ = 0;
  TBytes t_;
  bool ready_ = true;  // hmac_ keyed and empty: the first block needs no Initialize
};

class TTls13HandshakeProtocol : public THandshakeProtocolService {
  KESTRO_CLASS_META(TTls13HandshakeProtocol, THandshakeProtocolService,
                    TProtocolServiceMeta<TTls13HandshakeProtocol>)
 public:
  using THandshakeProtocolService::THandshakeProtocolService;
  ~TTls13HandshakeProtocol() override;

  void ResetTranscriptForRetry() override;
  // AEAD suites only (others raise seInvalidInputArgs), keyed from the current traffic
  // secrets.
  std::unique_ptr<TCipherSuite> CreateCipherSuite(const TScCipherSuiteDesc& suite, TScCipherPart part) override;
  void SaveTranscriptHash() override;
  void DeriveEarlySecret(const TBytes& preSharedKey) override;
  void DeriveHandshakeSecret(const TBytes& sharedSecret) override;
  void DeriveApplicationSecrets() override;
  void DeriveResumptionSecret() override;
  void UpdateClientTrafficSecret() override;
  void UpdateServerTrafficSecret() override;
  void ComputeMasterSecret(const TBytes& preMasterSecret, const TBytes& seed, const AnsiString& label) override;
  // The context is empty during the handshake, 16 random bytes after it; the only
  // extension is signature_algorithms with the default list.
  void WriteCertificateRequest(THandshakeMessage& message, const TScDistinguishedNameList* authorities) override;
  // Keeps the context for this side's Certificate; every request is acceptable.
  std::unique_ptr<TScDistinguishedNameList> ReadCertificateRequest(THandshakeMessage& message) override;
  void WriteCertificateList(THandshakeMessage& message, const std::vector<TScCertificate*>* certificates) override;
  // The context must be the one of the request this side sent.
  void ReadCertificateList(THandshakeMessage& message, TScCertificateList& certificates) override;
  // RSAE-PSS SHA-256 for RSA keys, the curve's ECDSA scheme, Ed25519; on the server the
  // first scheme of the client's signature_algorithms that fits the key and is not SHA-1.
  void WriteCertificateVerify(THandshakeMessage& message, TScCertificate* certificate) override;
  void VerifyCertificateVerify(THandshakeMessage& message, TScCertificate* certificate) override;
  // 64 spaces, the side's context string, a zero byte and the transcript hash.
  TBytes CertificateVerifyContent(TScSSLConnectionEnd side);
  const TBytes& OwnRequestContext() const { return own_request_context_; }
  const TBytes& PeerRequestContext() const { return peer_request_context_; }
  void WriteFinished(THandshakeMessage& message) override;
  void VerifyFinished(const TBytes& data, int32_t offset, int32_t count) override;
  // The session's master secret becomes the resumption master secret.
  void WriteNewSessionTicket(THandshakeMessage& message, TScSSLSessionInfo& session) override;
  void ReadNewSessionTicket(THandshakeMessage& message, TScSSLSessionInfo& session) override;
  // The index of the first pre_shared_key identity whose ticket decodes and whose binder
  // matches the received ClientHello; -1 when none does.
  int32_t ResumeFromTicket(THandshakeMessage& message, const TTLSHelloExtensions& extensions,
                           TScSSLSessionInfo& session) override;
  void WritePskBinders(THandshakeMessage& message, const TBytes& resumptionSecret, const TBytes& nonce) override;
  // SHA-384 for the SHA-384 suites, else SHA-256.
  std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() override;
  TScSSLProtocol GetProtocol() const override { return spTls13; }

  // ---- HKDF (RFC 5869) and its TLS 1.3 labels, with the transcript's digest ----
  TBytes HkdfExtract(const TBytes& salt, const TBytes& ikm);
  TBytes HkdfExpand(const TBytes& prk, const TBytes& info, int32_t length);
  // A context longer than 255 bytes is answered with decode_error.
  TBytes HkdfExpandLabel(const TBytes& secret, const AnsiString& label, const TBytes& context, int32_t length);
  TBytes DeriveSecret(const TBytes& secret, const AnsiString& label, const TBytes& transcriptHash);
  const TBytes& GetEmptyHash();
  // The binder of count bytes of data from offset for the ticket's resumption secret and
  // nonce (this also runs DeriveEarlySecret with the ticket's key).
  TBytes ComputeBinder(const TBytes& data, int32_t offset, int32_t count, const TBytes& resumptionSecret,
                       const TBytes& nonce);
  int32_t HashLength() const;

  const TBytes& ScheduleSecret() const { return schedule_secret_; }
  const TBytes& BinderKey() const { return binder_key_; }
  const TBytes& ClientTrafficSecret() const { return client_traffic_secret_; }
  const TBytes& ServerTrafficSecret() const { return server_traffic_secret_; }
  const TBytes& ClientHandshakeTrafficSecret() const { return client_handshake_traffic_secret_; }
  const TBytes& ServerHandshakeTrafficSecret() const { return server_handshake_traffic_secret_; }
  const TBytes& ClientApplicationTrafficSecret() const { return client_application_traffic_secret_; }
  const TBytes& ServerApplicationTrafficSecret() const { return server_application_traffic_secret_; }
  const TBytes& ResumptionMasterSecret() const { return resumption_master_secret_; }
  void SetResumptionMasterSecret(const TBytes& value);

 protected:
  THashAlgorithmClass HashClass() const;
  // The verify data of a side's Finished; the handshake traffic secret used is emptied.
  TBytes ComputeVerifyData(TScSSLConnectionEnd side);
  // A stage's client and server traffic secrets, from the stage's secret with the two
  // labels and the transcript hash, into the stage's pair and the current pair (the old
  // ones wiped).
  void DeriveTrafficSecrets(const TBytes& secret, const AnsiString& clientLabel, const AnsiString& serverLabel,
                            TBytes& clientSecret, TBytes& serverSecret);
  // One direction's cipher and nonce base from a traffic secret.
  std::unique_ptr<TSymmetricAlgorithm> MakeTrafficCipher(const TScCipherSuiteDesc& suite, const TBytes& secret,
                                                         TBytes& iv);

  TBytes empty_hash_;
  TBytes retry_hash_;
  TBytes schedule_secret_;
  TBytes binder_key_;
  TBytes binder_finished_key_;
  TBytes client_traffic_secret_;
  TBytes server_traffic_secret_;
  TBytes client_handshake_traffic_secret_;
  TBytes server_handshake_traffic_secret_;
  TBytes client_application_traffic_secret_;
  TBytes server_application_traffic_secret_;
  TBytes resumption_master_secret_;
  TBytes own_request_context_;
  TBytes peer_request_context_;
};

}  // namespace kestro
