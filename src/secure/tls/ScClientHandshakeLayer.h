// The client side of the TLS handshake, SSL 3.0 to TLS 1.3.
//
// TClientHandshakeLayer writes the ClientHello (the enabled versions, the suites of the
// options that one of them allows, the groups and one x25519 share when an ECDHE or TLS 1.3
// suite is offered, a pre-shared key from a TLS 1.3 ticket of the session), then checks
// every message of the server against the handshake's state:
//
//   TLS 1.2 and older  ServerHello, Certificate, [ServerKeyExchange], [CertificateRequest],
//                      ServerHelloDone -> [Certificate], ClientKeyExchange,
//                      [CertificateVerify], ChangeCipherSpec, Finished;
//                      [NewSessionTicket], ChangeCipherSpec, Finished
//   resumed            ServerHello, [NewSessionTicket], ChangeCipherSpec, Finished ->
//                      ChangeCipherSpec, Finished
//   TLS 1.3            ServerHello [HelloRetryRequest -> second ClientHello -> ServerHello],
//                      EncryptedExtensions, [CertificateRequest], Certificate,
//                      CertificateVerify, Finished -> [Certificate, CertificateVerify,]
//                      Finished; later NewSessionTicket, KeyUpdate and CertificateRequest
//
// The ServerHello's random is checked for the downgrade sentinels of RFC 8446 section
// 4.1.3; an extension the client did not offer ends the handshake. HelloRequest starts a
// renegotiation only with secure renegotiation (RFC 5746).
//
// Runs, as every handshake layer, on the thread that reads records, inside the record
// layer's send lock.
#pragma once

#include <memory>
#include <vector>

#include "secure/foundation/ScBigInteger.h"
#include "secure/tls/ScLayers.h"

namespace kestro {

class TScCustomECPoint;
class TScKey;
class TTLSRenegotiationIndicationExtension;

class TClientHandshakeLayer : public THandshakeLayer {
  KESTRO_CLASS(TClientHandshakeLayer, THandshakeLayer)
 public:
  TClientHandshakeLayer(TRecordLayer* recordLayer, TScSecurityOptions* options);
  ~TClientHandshakeLayer() override;

  // Also frees the key exchange values.
  void ClearSecrets() override;
  // Writes and sends a ClientHello.
  void StartHandshake() override;
  // A new ClientHello on the established connection; nothing while a handshake runs.
  void Renegotiate() override;

  // The last ServerHello was a HelloRetryRequest.
  bool HelloRetryReceived = false;
  // The server asked for this side's certificate in this handshake.
  bool CertificateRequested = false;
  // p, g and Ys of a DHE or anonymous DH ServerKeyExchange.
  TBigInteger DHPrime;
  TBigInteger DHGenerator;
  TBigInteger DHServerPublic;
  // The ephemeral key and the server's point of an ECDHE suite (TLS 1.2 and older).
  std::unique_ptr<TScKey> ECKey;
  std::unique_ptr<TScCustomECPoint> ServerECPoint;

 protected:
  void ProcessMessage(THandshakeMessage& message) override;
  void ContinueHandshake(TScHandshakeType messageType) override;

 private:
  // ---- the ClientHello ----
  // The suites of the options that an enabled protocol allows, in the options' order.
  std::vector<TScSSLCipherAlgorithm> OfferableSuites() const;
  void PrepareGroupExtensions(const std::vector<TScSSLCipherAlgorithm>& suites);
  // A resumable session whose protocol is enabled.
  bool CanResume() const;
  void PreparePreSharedKey();
  void WriteClientHello(const std::vector<TScSSLCipherAlgorithm>& suites, TScCompression compression,
                        uint16_t version);

  // ---- the server's messages ----
  bool IsStateAccepted(TScHandshakeType type) const;
  void ProcessServerHello(THandshakeMessage& message);
  // The checks of the received extension list (ServerHello or EncryptedExtensions).
  void CheckServerExtensions(bool helloRetry, uint16_t legacyVersion, bool encrypted, TScSSLProtocol& protocol);
  void ApplyFragmentLimit(TTLSHelloExtension* extension, bool& maxFragmentSeen, bool& recordLimitSeen,
                          bool encrypted);
  void CheckDowngrade(TScSSLProtocol negotiated);
  void PrepareRetry();
  void ComputeTls13SharedSecret();
  void ProcessEncryptedExtensions(THandshakeMessage& message);
  void ProcessServerKeyExchange(THandshakeMessage& message);
  void ProcessCertificateRequest(THandshakeMessage& message);
  void ProcessServerHelloDone(THandshakeMessage& message);
  void ProcessFinished(THandshakeMessage& message);
  void ProcessNewSessionTicket(THandshakeMessage& message);
  void ProcessHelloRequest(THandshakeMessage& message);

  // ---- this side's answers ----
  void SendClientFlight();
  // Sends ClientKeyExchange and computes the master secret.
  void SendClientKeyExchange();
  TBytes MakeDHEPreMasterSecret(THandshakeMessage& message);
  TBytes MakeRSAPreMasterSecret(THandshakeMessage& message);
  TBytes MakeECDHEPreMasterSecret(THandshakeMessage& message);
  void AfterServerFinished();
  void SendPostHandshakeCertificate();

  TTLSRenegotiationIndicationExtension* ClientRenegotiationInfo() const;
  bool SecureRenegotiation() const;

  // The wire version of the highest enabled protocol, at most TLS 1.2's (RSA pre-master).
  uint16_t offered_version_ = 0;
  // The ClientHello carried a pre-shared key.
  bool psk_offered_ = false;
  // The transcript's length at the end of the handshake (TLS 1.3 post-handshake
  // authentication).
  int32_t handshake_transcript_length_ = 0;
};

}  // namespace kestro
