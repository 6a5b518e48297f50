// The server side of the TLS handshake, SSL 3.0 to TLS 1.3.
//
// TServerHandshakeLayer waits for the ClientHello (a server never starts a handshake), then
// chooses the version (the highest both sides have), the cipher suite (the first of the
// client's list that the server allows), the compression and, under TLS 1.3, the key-share
// group, asking for a second ClientHello (HelloRetryRequest) when the client sent no share
// the server takes. It resumes sessions from its own tickets (RFC 5077, and the TLS 1.3
// pre-shared keys of RFC 8446 section 4.2.11), sends its flight with the downgrade
// sentinel of RFC 8446 section 4.1.3 in its random, runs the ECDHE, DHE or RSA key
// exchange, issues tickets, asks for and checks client certificates, and answers KeyUpdate
// and (when allowed) renegotiation.
//
// Full TLS 1.2 handshake, by the state the layer is in when a message arrives:
//
//   nothing        ClientHello       -> ServerHello, Certificate, [ServerKeyExchange],
//                                       [CertificateRequest], ServerHelloDone
//   ClientHello    [Certificate]
//   ...            ClientKeyExchange, [CertificateVerify], ChangeCipherSpec
//   ChangeCipher   Finished          -> [NewSessionTicket], ChangeCipherSpec, Finished
//
// TLS 1.3: ClientHello -> [HelloRetryRequest and a second ClientHello] -> ServerHello,
// EncryptedExtensions, [CertificateRequest], Certificate, CertificateVerify, Finished;
// then the client's [Certificate, CertificateVerify,] Finished, and the session tickets.
//
// The RSA key transport never tells the peer (nor the clock) whether its block decrypted:
// a bad block, a wrong length and a wrong version all become 48 random bytes, chosen
// without a branch, and only the Finished check fails (RFC 5246 section 7.4.7.1).
//
// Runs, as every handshake layer, on the thread that reads records, inside the record
// layer's send lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Types.h"
#include "secure/foundation/ScBigInteger.h"
#include "secure/tls/ScLayers.h"

namespace kestro {

class TScKey;
class TTLSKeyShareExtension;

class TServerHandshakeLayer : public THandshakeLayer {
  KESTRO_CLASS(TServerHandshakeLayer, THandshakeLayer)
 public:
  TServerHandshakeLayer(TRecordLayer* recordLayer, TScSecurityOptions* options);
  ~TServerHandshakeLayer() override;

  void ResetState() override;
  void ClearSecrets() override;
  // Nothing: the server answers the client's hello.
  void StartHandshake() override {}
  // TLS 1.2 and older: a HelloRequest; TLS 1.3: a KeyUpdate that asks for one back.
  void Renegotiate() override;

  // What was negotiated, for the options' callbacks and for tests.
  TScSSLProtocol GetClientVersion() const { return ClientVersion; }
  bool GetHelloRetrySent() const { return HelloRetrySent; }
  bool GetResumed() const { return Resumed; }

 protected:
  void ProcessMessage(THandshakeMessage& message) override;
  void ContinueHandshake(TScHandshakeType messageType) override;

 private:
  // ---- ClientHello and the choices ----
  void ProcessClientHello(THandshakeMessage& message);
  void ParseClientHello(THandshakeMessage& message, std::vector<TScSSLCipherAlgorithm>& suites, bool& offersNull,
                        bool& offersDeflate);
  void ReadClientExtensions(THandshakeMessage& message);
  // Drops what an earlier handshake of this connection left in the server's list.
  void ClearOwnExtensions();
  void ApplyClientExtensions();
  void TryResumption(THandshakeMessage& message);
  void CheckRenegotiationAndEms();
  void ChooseCipherSuite(const std::vector<TScSSLCipherAlgorithm>& suites);
  void ChooseCompression(bool offersNull, bool offersDeflate);
  // LocalCertificates from the options' certificate-selection callback.
  void SelectLocalCertificates();
  // Whether the leaf certificate can serve the suite (its key algorithm).
  bool SuiteFitsCertificate(TScSSLCipherAlgorithm suite);

  // ---- the server flight ----
  void SendServerFlight();
  void SendTls13Flight();
  void SendTls12Flight();
  void ChooseKeyShare();
  void WriteServerHello();
  void SendCertificateRequest();
  void SendNewSessionTicket();
  // Starts OutMessage for the type (SendOutMessage sends it).
  THandshakeMessage& StartOutMessage(TScHandshakeType type);

  // ---- key exchange ----
  void SendServerKeyExchange();
  void ProcessClientKeyExchange(THandshakeMessage& message);
  void ReadDHEClientKey(THandshakeMessage& message);
  void ReadECDHEClientKey(THandshakeMessage& message);
  void ReadRSAClientKey(THandshakeMessage& message);
  // The TLS 1.3 shared secret of the chosen group.
  TBytes ComputeTls13SharedSecret();

  // ---- the client's Finished ----
  void ProcessClientFinished(THandshakeMessage& message);
  void FinishHandshake();

  // A HelloRetryRequest was sent in this handshake.
  bool HelloRetrySent = false;
  // The ClientHello after the handshake was ignored (renegotiation not allowed).
  bool HelloIgnored = false;
  TBytes PreMasterSecret;
  // The highest version the client offers.
  TScSSLProtocol ClientVersion = spSsl3;
  TBigInteger DHPrime;
  TBigInteger DHGenerator;
  TBigInteger DHPrivate;
  std::unique_ptr<TScKey> ECKey;
  // The session a ticket or pre-shared key decoded to.
  std::unique_ptr<TScSSLSessionInfo> ResumptionInfo;
  bool SignatureAlgorithmsReceived = false;
  bool SupportedGroupsReceived = false;
  bool KeyShareReceived = false;
  // The index of the client's key share of the chosen group (TLS 1.3).
  int32_t ClientShareIndex = -1;
  // The ClientHello listed the signalling suite of secure renegotiation.
  bool RenegotiationScsv = false;
  // The client's renegotiation_info of this ClientHello; not owned.
  TTLSRenegotiationIndicationExtension* ClientRenegotiationInfo = nullptr;
};

}  // namespace kestro
