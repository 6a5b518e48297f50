// The server handshake: the ClientHello and the choices it leads to, the server flight, the
// client's Finished and the messages after the handshake.
#include "secure/tls/ScServerHandshakeLayer.h"

#include <algorithm>
#include <cstring>

#include "platform/Units.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScVantor.h"
#include "secure/tls/ScCipherSuites.h"
#include "secure/tls/ScLayersServices.h"
#include "secure/tls/ScSecureSocket.h"

namespace kestro {

namespace {

// Server connections of the secure sockets use this layer.
void InitializeScServerHandshakeLayer() { ServerHandshakeLayerClass() = &CreateHandshakeLayer<TServerHandshakeLayer>; }
void FinalizeScServerHandshakeLayer() { ServerHandshakeLayerClass() = nullptr; }

// These suites name no signing algorithm, which is why SuiteFitsCertificate lets them pass with
// whatever key the certificate has.
bool IsTls13Suite(TScSSLCipherAlgorithm suite) {
  return suite == caAES_128_GCM_SHA256 || suite == caAES_256_GCM_SHA384 || suite == caCHACHA20_POLY1305_SHA256;
}

// A range test on the enumeration: the anonymous suites have to stay contiguous between these two
// values, and a suite added outside the range would not be recognised here.
bool IsAnonymousSuite(TScSSLCipherAlgorithm suite) {
  return suite >= caAnon_RC4_128_MD5 && suite <= caAnon_AES_256_CBC_SHA256;
}

// Relies on the enumeration order in the same way, from the first to the last ECDHE_ECDSA suite.
bool IsECDSASuite(TScSSLCipherAlgorithm suite) {
  return suite >= caECDHE_ECDSA_RC4_128_SHA && suite <= caECDHE_ECDSA_CHACHA20_POLY1305_SHA256;
}

// TLS_EMPTY_RENEGOTIATION_INFO_SCSV.
constexpr uint16_t kEmptyRenegotiationInfoScsv = 0x00FF;

// caNone is turned down before its description is looked up; ChooseCipherSuite can hand in entries
// of the client's list unfiltered because of this.
bool SuiteAllowedFor(TScSSLCipherAlgorithm suite, TScSSLProtocol protocol) {
  return suite != caNone && HasProtocol(TCipherSuites::GetCipherSuiteDesc(suite).Protocols, protocol);
}

}  // namespace

KESTRO_UNIT("ScServerHandshakeLayer", uoScServerHandshakeLayer, InitializeScServerHandshakeLayer,
            FinalizeScServerHandshakeLayer);

// =====================================================================================
// Life cycle
// =====================================================================================

TServerHandshakeLayer::TServerHandshakeLayer(TRecordLayer* recordLayer, TScSecurityOptions* options)
    : THandshakeLayer(recordLayer, options) {
  // The base ran its own part of ResetState; this class adds its fields.
  ResetState();
}

// The premaster secret is wiped separately because this class's ClearSecrets does not touch it.
// ContinueHandshake wipes it after use; this covers a handshake that ended between the two.
TServerHandshakeLayer::~TServerHandshakeLayer() {
  ClearSecrets();
  WipeBytes(PreMasterSecret);
}

// Clearing HelloRetrySent makes ProcessMessage expect a first ClientHello again. ResumptionInfo is
// created once and then reused, so its content survives a reset.
void TServerHandshakeLayer::ResetState() {
  THandshakeLayer::ResetState();
  HelloRetrySent = false;
  if (!ResumptionInfo) ResumptionInfo = std::make_unique<TScSSLSessionInfo>();
}

// Drops the ephemeral key exchange values. FinishHandshake calls this once the last message is
// built, and the destructor calls it for a handshake that never got so far.
void TServerHandshakeLayer::ClearSecrets() {
  THandshakeLayer::ClearSecrets();
  ECKey.reset();
  DHPrime = TBigInteger();
  DHGenerator = TBigInteger();
  DHPrivate = TBigInteger();  // wipes the exponent
}

// TLS 1.3 has no renegotiation, so there the keys are renewed and the client is asked to renew its
// own. In older versions the server can merely invite the client with a HelloRequest; the new
// handshake starts when a ClientHello comes back.
void TServerHandshakeLayer::Renegotiate() {
  if (GetProtocol() == spTls13) {
    SendKeyUpdate(kurUpdateRequested);
    return;
  }
  if (Options->ClientHelloExtensions != nullptr) {
    if (auto* info = Options->ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>()) {
      info->SetRenegotiating(true);
    }
  }
  // A HelloRequest has an empty body, and TLS leaves it out of the handshake hashes.
  StartOutMessage(htHelloRequest);
  SendOutMessage(false);
}

// =====================================================================================
// Messages and states
// =====================================================================================

void TServerHandshakeLayer::ProcessMessage(THandshakeMessage& message) {
  // The version in force before this message. A ClientHello may change it later through
  // SwitchProtocol, so the order checks below judge by the state the connection was in.
  const bool tls13 = GetProtocol() == spTls13;
  // Mirrors the condition under which the flights send a CertificateRequest: a resumed handshake
  // sends none, so no certificate may be waited for.
  const bool certificateRequested = Options->RequestClientCertificate && !Resumed;
  bool accepted = false;
  switch (message.MessageType()) {
    case htClientHello:
      if (tls13) {
        // After a HelloRetryRequest the second ClientHello arrives while State is still
        // htClientHello. A first one needs htNothing, and a finished TLS 1.3 connection takes no
        // further hello.
        accepted = HelloRetrySent ? State == htClientHello : State == htNothing;
      } else {
        // htNothing is the first handshake, htFinished a renegotiation on an established
        // connection.
        accepted = State == htNothing || State == htFinished;
      }
      if (!accepted) break;
      if (!tls13 && FinishedSent && !Options->AcceptRenegotiation) {
        // A renegotiation the server does not allow gets no answer at all.
        HelloIgnored = true;
        return;
      }
      ProcessClientHello(message);
      return;
    case htCertificate:
      accepted = State == htClientHello;
      if (accepted) ProcessCertificate(message);
      break;
    case htCertificateVerify:
      // TLS 1.3 puts the proof directly after the certificate; older versions put it after the key
      // exchange, which the signature covers too.
      accepted = State == (tls13 ? htCertificate : htClientKeyExchange);
      if (accepted) ProcessCertificateVerify(message);
      break;
    case htClientKeyExchange:
      // A client that was asked for a certificate must send a Certificate message before its key
      // exchange. TLS 1.3 has no ClientKeyExchange at all.
      accepted = !tls13 && State == (certificateRequested ? htCertificate : htClientHello);
      if (accepted) ProcessClientKeyExchange(message);
      break;
    case htFinished:
      if (!tls13) {
        // In older versions Finished is the first message under the new keys, so a
        // ChangeCipherSpec must come directly before it.
        accepted = State == htChangeCipherSpec;
      } else if (!certificateRequested) {
        accepted = State == htClientHello;
      } else if (RemoteCertificate != nullptr) {
        // A certificate without the proof that its key is the client's is no certificate.
        accepted = State == htCertificateVerify;
      } else {
        // Without a client certificate the Certificate message itself must still have come, since
        // the server asked for it.
        accepted = State == htCertificate || State == htCertificateVerify;
      }
      if (accepted) ProcessClientFinished(message);
      break;
    case htKeyUpdate:
      // Only once the client finished too: its keys are the application keys then.
      accepted = tls13 && FinishedSent && !Handshaking;
      if (accepted) ProcessKeyUpdate(message);
      break;
    default:
      break;
  }
  // Both a message type not handled above and a known one in the wrong state end here.
  if (!accepted) RaiseAlert(adUnexpectedMessage, seUnexpectedPacketType);
}

// The answering half of message handling: ProcessMessage checks a message and records the choices,
// and this sends or derives what follows from them.
void TServerHandshakeLayer::ContinueHandshake(TScHandshakeType messageType) {
  switch (messageType) {
    case htClientHello:
      // The refused renegotiation changed neither extensions nor keys, so putting State back to
      // htFinished lets the connection go on as if the hello had not come.
      if (HelloIgnored) {
        HelloIgnored = false;
        State = htFinished;
        return;
      }
      SendServerFlight();
      break;
    case htClientKeyExchange: {
      // The guard wipes the premaster secret when the block is left, also when the calculation
      // throws.
      TWipeBytesOnExit wipe{&PreMasterSecret};
      ProtocolService->CalculateMasterSecret(PreMasterSecret);
      break;
    }
    case htFinished:
      FinishHandshake();
      break;
    case htKeyUpdate:
      // The answer asks for no update in return; otherwise the two ends would keep requesting
      // updates from each other.
      if (KeyUpdateRequested) SendKeyUpdate(kurUpdateNotRequested);
      break;
    default:
      break;
  }
}

THandshakeMessage& TServerHandshakeLayer::StartOutMessage(TScHandshakeType type) {
  // One message object is reused for all output, so a message must be sent before the next one is
  // started.
  OutMessage->Init(type);
  return *OutMessage;
}

// =====================================================================================
// ClientHello
// =====================================================================================

void TServerHandshakeLayer::ProcessClientHello(THandshakeMessage& message) {
  // The steps below dereference both lists without testing them again.
  if (Options->ClientHelloExtensions == nullptr || Options->ServerHelloExtensions == nullptr) {
    RaiseScError(seInvalidInputArgs);
  }
  SetHandshaking(true);
  KeyUpdatePending = false;
  // In a renegotiation the flag is still true from the previous handshake. Left so,
  // FinishHandshake would take the server's Finished as sent and skip it.
  FinishedSent = false;
  // The second ClientHello after a HelloRetryRequest keeps the server's key share.
  if (!HelloRetrySent) ClearOwnExtensions();

  std::vector<TScSSLCipherAlgorithm> suites;
  bool offersNull = false;
  bool offersDeflate = false;
  ParseClientHello(message, suites, offersNull, offersDeflate);
  // Must run before the version is chosen: supported_versions replaces the ClientVersion read from
  // the header. A TLS 1.3 client writes 3, 3 in the header, which is TLS 1.2, and names 1.3 in the
  // extension.
  ApplyClientExtensions();

  // The highest version both sides have; none is refused without an alert.
  TScSSLProtocol protocol;
  if (!TScSSLVersionHelper::FindProtocol(Options->Protocols, ClientVersion, protocol)) {
    RaiseScError(seNotAgreeOnProtocol);
  }
  SwitchProtocol(protocol);
  // Needs the protocol switched already, because it looks for a pre-shared key or a session ticket
  // according to the version; it may then switch once more, to the version of the session.
  TryResumption(message);

  if (GetProtocol() == spTls13) {
    Options->ServerHelloExtensions->FindOrCreate<TTLSSupportedVersionsExtension>()->SelectedVersion = spTls13;
    // Asked for even when a ticket was accepted: ChooseKeyShare needs the groups and shares in
    // every case, and a resumption dropped later turns into a full handshake with a signature.
    if (!SignatureAlgorithmsReceived || !SupportedGroupsReceived || !KeyShareReceived) {
      RaiseAlert(adMissingExtension, seMissingExtension);
    }
    ExtendedMasterSecret = false;
  } else {
    CheckRenegotiationAndEms();
  }

  // This call and the next may still clear Resumed, so the kind of flight is settled after both.
  ChooseCipherSuite(suites);
  ChooseCompression(offersNull, offersDeflate);

  // The handler sees the finished choices while nothing of the server's flight has been sent, so a
  // refusal reaches the client as a handshake_failure alert in place of a ServerHello.
  if (Options->OnClientHello) {
    bool refuse = false;
    Options->OnClientHello(this, this, refuse);
    if (refuse) RaiseAlert(adHandshakeFailure, seSSLNegotiationCommandFailed);
  }
}

// Removes the answers left from an earlier handshake so that they are not sent to a client that
// did not ask for them this time. Extensions of other classes stay in the list.
void TServerHandshakeLayer::ClearOwnExtensions() {
  TTLSHelloExtensions& own = *Options->ServerHelloExtensions;
  own.RemoveClass(TTLSSupportedVersionsExtension::StaticClass());
  own.RemoveClass(TTLSKeyShareExtension::StaticClass());
  own.RemoveClass(TTLSPreSharedKeyExtension::StaticClass());
  own.RemoveClass(TTLSSessionTicketExtension::StaticClass());
  own.RemoveClass(TTLSExtendedMasterSecretExtension::StaticClass());
  own.RemoveClass(TTLSMaxFragmentLengthExtension::StaticClass());
  own.RemoveClass(TTLSRecordSizeLimitExtension::StaticClass());
  // The verify data of secure renegotiation live as long as the connection.
  if (!ProtocolFixed) own.RemoveClass(TTLSRenegotiationIndicationExtension::StaticClass());
}

void TServerHandshakeLayer::ParseClientHello(THandshakeMessage& message, std::vector<TScSSLCipherAlgorithm>& suites,
                                             bool& offersNull, bool& offersDeflate) {
  try {
    const uint8_t major = message.ReadInt8();
    const uint8_t minor = message.ReadInt8();
    if (major < 3) RaiseAlert(adProtocolVersion, seNotAgreeOnProtocol);
    // The first byte on the wire goes into the low half: bytes 3 and 1 (TLS 1.0) give 0x0103.
    // WriteServerHello splits the value in the same order.
    ClientVersion = TScSSLVersionHelper::ProtocolFromWire(static_cast<uint16_t>(major | (minor << 8)));

    // HelloRandoms holds both randoms: the client's at 0 to 31, the server's at 32 to 63.
    message.ReadBuf(HelloRandoms, 0, 32);
    const uint8_t idLength = message.ReadInt8();
    if (idLength > 32) RaiseAlert(adDecodeError, seInvalidMessage);
    // Kept because the ServerHello repeats it in TLS 1.3 and in a resumption; WriteServerHello
    // clears it for a full handshake of an older version.
    SessionInfo->SessionID = message.ReadBytes(idLength);

    const uint16_t suitesLength = message.ReadInt16();
    // Each suite takes two bytes, so a length of 5 is malformed, and an empty list leaves nothing
    // to choose.
    if (suitesLength == 0 || suitesLength % 2 != 0) RaiseAlert(adDecodeError, seInvalidMessage);
    suites.clear();
    suites.reserve(suitesLength / 2);
    RenegotiationScsv = false;
    for (int i = 0; i < suitesLength / 2; ++i) {
      const uint16_t code = message.ReadInt16();
      if (code == kEmptyRenegotiationInfoScsv) RenegotiationScsv = true;
      // The client's order is kept, since ChooseCipherSuite takes the first suite that fits.
      suites.push_back(TCipherSuites::GetCipherSuiteByCode(code));
    }

    const uint8_t methods = message.ReadInt8();
    if (methods == 0 || methods > 3) RaiseAlert(adDecodeError, seInvalidMessage);
    for (int i = 0; i < methods; ++i) {
      if (TScCompressionHelper::FromWire(message.ReadInt8()) == csNone) {
        offersNull = true;
      } else {
        offersDeflate = true;
      }
    }
  } catch (const EScAlertError&) {
    // A check above has already picked its alert; it must not be turned into another one by the
    // handler below.
    throw;
  } catch (const EScError& e) {
    // A field that runs past the message.
    if (e.ErrorCode() == seInvalidMessage) RaiseAlert(adDecodeError, seInvalidMessage);
    throw;
  }
  ReadClientExtensions(message);
}

void TServerHandshakeLayer::ReadClientExtensions(THandshakeMessage& message) {
  ExtendedMasterSecret = false;
  SignatureAlgorithmsReceived = false;
  SupportedGroupsReceived = false;
  KeyShareReceived = false;
  // The pointer leads into the client's extension list, so it is dropped before Clear frees what
  // it points to.
  ClientRenegotiationInfo = nullptr;
  ClientShareIndex = -1;
  // Limits are negotiated anew by each ClientHello; one without such an extension goes back to the
  // default.
  RecordLayer->SetMaxFragmentLength(TRecordLayer::DefaultMaxFragmentLength);
  TTLSHelloExtensions& client = *Options->ClientHelloExtensions;
  client.Clear();
  // Older clients may end the message after the compression methods. The list then stays empty and
  // the flags above stay false.
  if (message.RestCount() == 0) return;
  try {
    client.Read(message, ceServer);
  } catch (const EScAlertError&) {
    throw;
  } catch (const EScError& e) {
    if (e.ErrorCode() == seInvalidMessage) RaiseAlert(adDecodeError, seInvalidMessage);
    // The extension could be read but its content was refused, so the alert is illegal_parameter
    // and the error code is passed on.
    RaiseAlert(adIllegalParameter, e.ErrorCode());
  } catch (const std::exception&) {
    RaiseAlert(adDecodeError, seInvalidMessage);
  }
  // Nothing may follow the extensions: the pre-shared key's binders end the message.
  if (message.RestCount() != 0) RaiseAlert(adDecodeError, seInvalidMessage);
}

void TServerHandshakeLayer::ApplyClientExtensions() {
  TTLSHelloExtensions& client = *Options->ClientHelloExtensions;
  TTLSHelloExtensions& own = *Options->ServerHelloExtensions;
  bool recordSizeLimitSeen = false;
  for (int i = 0; i < client.Count(); ++i) {
    TTLSHelloExtension* extension = client.Items(i);
    if (auto* versions = dynamic_cast<TTLSSupportedVersionsExtension*>(extension)) {
      // Version sets are bit masks. If the client lists 1.3 and 1.2 and the options enable 1.2 and
      // 1.1, the common set holds 1.2 alone, and that becomes ClientVersion.
      const TScSSLProtocols common = versions->Versions & Options->Protocols;
      if (common == 0) RaiseAlert(adProtocolVersion, seNotAgreeOnProtocol);
      ClientVersion = TScSSLVersionHelper::GetMaxProtocol(common);
    } else if (extension->Is<TTLSExtendedMasterSecretExtension>()) {
      ExtendedMasterSecret = Options->ExtendedMasterSecretMode != emsmDisable;
    } else if (auto* fragment = dynamic_cast<TTLSMaxFragmentLengthExtension*>(extension)) {
      // record_size_limit wins over max_fragment_length in either order: seen earlier, it makes
      // this one be skipped; seen later, it removes the answer made here and replaces the length.
      if (recordSizeLimitSeen) continue;
      RecordLayer->SetMaxFragmentLength(fragment->GetLength());
      own.FindOrCreate<TTLSMaxFragmentLengthExtension>()->MaxFragmentLength = fragment->MaxFragmentLength;
    } else if (auto* limit = dynamic_cast<TTLSRecordSizeLimitExtension*>(extension)) {
      recordSizeLimitSeen = true;
      own.RemoveClass(TTLSMaxFragmentLengthExtension::StaticClass());
      RecordLayer->SetMaxFragmentLength(
          std::min<int32_t>(limit->RecordSizeLimit(), TRecordLayer::DefaultMaxFragmentLength));
      if (Options->RecordSizeLimit > 0) {
        // The client's limit holds for what the server writes in any case; the server's own limit
        // is announced when the options set one.
        own.FindOrCreate<TTLSRecordSizeLimitExtension>()->SetRecordSizeLimit(Options->RecordSizeLimit);
      }
    } else if (auto* info = dynamic_cast<TTLSRenegotiationIndicationExtension*>(extension)) {
      ClientRenegotiationInfo = info;
    } else if (extension->Is<TTLSSignatureAlgorithmsExtension>() &&
               !extension->Is<TTLSSignatureAlgorithmsCertExtension>()) {
      // A signature_algorithms_cert extension alone does not count, as it speaks of the signatures
      // inside certificates and not of those in the handshake.
      SignatureAlgorithmsReceived = true;
    } else if (extension->Is<TTLSSupportedGroupsExtension>()) {
      SupportedGroupsReceived = true;
    } else if (extension->Is<TTLSKeyShareExtension>()) {
      KeyShareReceived = true;
    } else if (extension->Is<TTLSPreSharedKeyExtension>()) {
      // TLS 1.3 requires pre_shared_key to be last, because its binders cover everything before
      // them. Among five extensions it must have index 4.
      if (i != client.Count() - 1) RaiseAlert(adIllegalParameter, seInvalidMessage);
    }
  }
}

void TServerHandshakeLayer::TryResumption(THandshakeMessage& message) {
  Resumed = false;
  // A renegotiation never resumes, and neither does the second ClientHello after a
  // HelloRetryRequest, as WriteServerHello has set ProtocolFixed by then.
  if (ProtocolFixed) return;
  TTLSHelloExtensions& client = *Options->ClientHelloExtensions;
  TTLSHelloExtensions& own = *Options->ServerHelloExtensions;
  const bool tls13 = GetProtocol() == spTls13;
  if (tls13) {
    if (client.Count() == 0 || !client.Items(client.Count() - 1)->Is<TTLSPreSharedKeyExtension>()) return;
    const auto* modes = client.Find<TTLSPskKeyExchangeModesExtension>();
    // A client that lists its modes without the one combined with ECDHE gets a full handshake,
    // since SendTls13Flight mixes in a key share secret in every case.
    if (modes != nullptr && (modes->Modes & PskModeBit(kemPskWithECDHE)) == 0) return;
    const int32_t index = ProtocolService->ResumeFromTicket(message, client, *ResumptionInfo);
    if (index < 0) return;
    // The ServerHello tells the client by position which of its offered keys was taken.
    own.FindOrCreate<TTLSPreSharedKeyExtension>()->SelectedIdentity = static_cast<uint16_t>(index);
  } else {
    if (client.Find<TTLSSessionTicketExtension>() == nullptr) return;
    // Done before the ticket is tried, so that a client whose ticket is refused still gets a new
    // one at the end of the full handshake.
    if (Options->NewSessionTicketCount > 0) own.FindOrCreate<TTLSSessionTicketExtension>();
    if (ProtocolService->ResumeFromTicket(message, client, *ResumptionInfo) != 0) return;
  }
  // A session of the other kind of handshake, or of a version no longer enabled, is not
  // resumed: the handshake goes on in full.
  const TScSSLProtocol resumed = ResumptionInfo->Protocol;
  if ((resumed == spTls13) != tls13 || !HasProtocol(Options->Protocols, resumed)) {
    own.RemoveClass(TTLSPreSharedKeyExtension::StaticClass());
    return;
  }
  Resumed = true;
  // A resumed session keeps its version: with ClientVersion 1.2 and a session made under 1.1, the
  // handshake goes on as 1.1.
  if (resumed <= ClientVersion) SwitchProtocol(resumed);
}

void TServerHandshakeLayer::CheckRenegotiationAndEms() {
  TTLSHelloExtensions& own = *Options->ServerHelloExtensions;
  auto* ownInfo = own.Find<TTLSRenegotiationIndicationExtension>();
  // The signalling suite of a first ClientHello stands for an empty renegotiation_info
  // (RFC 5746 section 3.6); in a renegotiation it is refused (section 3.7).
  TTLSRenegotiationIndicationExtension signalled;
  if (ClientRenegotiationInfo == nullptr && RenegotiationScsv) {
    if (ProtocolFixed) RaiseAlert(adHandshakeFailure, seRenegotiationDenied);
    ClientRenegotiationInfo = &signalled;
  }
  if (ClientRenegotiationInfo != nullptr) {
    // On the first handshake the server's entry is created with nothing to compare. Later it holds
    // the verify data of the previous handshake, and marking it as renegotiating lets Check
    // compare the client's data with them.
    if (ownInfo == nullptr) {
      ownInfo = own.FindOrCreate<TTLSRenegotiationIndicationExtension>();
    } else {
      ownInfo->SetRenegotiating(true);
    }
    ownInfo->ConnectionEnd = ceServer;
    try {
      ownInfo->Check(*ClientRenegotiationInfo);
    } catch (const EScAlertError&) {
      throw;
    } catch (const EScError& e) {
      RaiseAlert(e.ErrorCode() == seInvalidRenegotiationInfo ? adHandshakeFailure : adIllegalParameter,
                 e.ErrorCode());
    }
  } else if (ownInfo != nullptr || ProtocolFixed) {
    // A client that used the indication earlier must repeat it, and a renegotiation without it is
    // refused even when the first handshake had none.
    RaiseAlert(adMissingExtension, seRenegotiationDenied);
  }
  // May point at the local object above, which is gone once this method returns.
  ClientRenegotiationInfo = nullptr;
  // SSL 3.0 has no extended master secret, so even the mode that requires it is not enforced
  // there.
  if (GetProtocol() == spSsl3) {
    ExtendedMasterSecret = false;
  } else {
    if (Options->ExtendedMasterSecretMode == emsmRequire && !ExtendedMasterSecret) {
      RaiseAlert(adHandshakeFailure, seExtendedMasterSecretModeRequired);
    }
    if (ExtendedMasterSecret) own.FindOrCreate<TTLSExtendedMasterSecretExtension>();
  }
  // RFC 7627 5.3: a session of the extended master secret resumes only with it (a hello
  // without it ends the handshake); one without it never resumes, the hello then gets a
  // full handshake.
  const bool offeredEms = Options->ClientHelloExtensions->Find<TTLSExtendedMasterSecretExtension>() != nullptr;
  if (Resumed && GetProtocol() != spTls13) {
    // Looks at the offer itself and not at the flag, which is also false when the options disable
    // the feature. In that case the client did nothing wrong, and the session is merely not
    // resumed.
    if (ResumptionInfo->ExtendedMasterSecret && !offeredEms)
      RaiseAlert(adHandshakeFailure, seExtendedMasterSecretModeRequired);
    if (!ResumptionInfo->ExtendedMasterSecret || !ExtendedMasterSecret) Resumed = false;
  } else if (!ExtendedMasterSecret) {
    Resumed = false;
  }
}

// Without a handler the list stays empty: SuiteFitsCertificate then sets no limit, and no leaf is
// there to sign with.
void TServerHandshakeLayer::SelectLocalCertificates() {
  LocalCertificates->Clear();
  if (Options->OnCertificateRequest) Options->OnCertificateRequest(this, nullptr, LocalCertificates.get());
}

bool TServerHandshakeLayer::SuiteFitsCertificate(TScSSLCipherAlgorithm suite) {
  TScCertificate* leaf = GetLocalCertificate();
  if (leaf == nullptr || IsTls13Suite(suite)) return true;
  TScKey* key = leaf->GetKey();
  if (key == nullptr) return true;
  // The key type must match the suite's signature: with an EC leaf an ECDHE_RSA suite is passed
  // over and an ECDHE_ECDSA one is taken.
  return IsECDSASuite(suite) ? key->Algorithm() == aaEC : key->Algorithm() == aaRSA;
}

void TServerHandshakeLayer::ChooseCipherSuite(const std::vector<TScSSLCipherAlgorithm>& suites) {
  const TScSSLProtocol protocol = GetProtocol();
  const TScSSLCipherAlgorithmArray& allowed = Options->CipherAlgorithms;
  auto acceptable = [&](TScSSLCipherAlgorithm suite) {
    // Anonymous suites are refused even when the options list them.
    return SuiteAllowedFor(suite, protocol) && !IsAnonymousSuite(suite) &&
           std::find(allowed.begin(), allowed.end(), suite) != allowed.end();
  };
  // The certificate decides which signing suites can be served (also when a resumption
  // falls back to a full handshake later).
  if (protocol != spTls13) SelectLocalCertificates();
  TScSSLCipherAlgorithm chosen = caNone;
  if (Resumed) {
    const TScSSLCipherAlgorithm previous = ResumptionInfo->CipherAlgorithm;
    // The session's suite must be offered again and still be enabled. The certificate is not asked
    // about, because a resumed handshake sends none; if the test fails, the normal search below
    // runs.
    if (acceptable(previous) && std::find(suites.begin(), suites.end(), previous) != suites.end()) {
      chosen = previous;
    } else {
      Resumed = false;
    }
  }
  if (chosen == caNone) {
    // The client's order decides and the options merely filter: if the client offers A, B and the
    // options list B, A, then A is chosen.
    for (TScSSLCipherAlgorithm suite : suites) {
      if (acceptable(suite) && SuiteFitsCertificate(suite)) {
        chosen = suite;
        break;
      }
    }
  }
  if (chosen == caNone) RaiseAlert(adHandshakeFailure, seVerifyEncAlgFailed);
  // Another range over the enumeration, from the first ECDHE_RSA to the last ECDHE_ECDSA suite.
  // These need a group from the client; the TLS 1.3 suites had theirs checked before.
  const bool ecdhe = chosen >= caECDHE_RSA_RC4_128_SHA && chosen <= caECDHE_ECDSA_CHACHA20_POLY1305_SHA256;
  if (ecdhe && !SupportedGroupsReceived) RaiseAlert(adMissingExtension, seMissingExtension);
  if (ProtocolFixed) {
    // Once a ServerHello or a HelloRetryRequest has named a suite, a later ClientHello on this
    // connection must lead to the same one.
    if (chosen != SessionInfo->CipherAlgorithm) RaiseAlert(adHandshakeFailure, seVerifyEncAlgFailed);
  } else {
    SessionInfo->CipherAlgorithm = chosen;
  }
}

void TServerHandshakeLayer::ChooseCompression(bool offersNull, bool offersDeflate) {
  TScCompression compression = csNone;
  switch (Options->Compression) {
    case csRequired:
      if (!offersDeflate) RaiseAlert(adHandshakeFailure, seVerifyCompressAlgFailed);
      compression = csRequired;
      break;
    default:
      // csAllowed chooses no compression.
      if (!offersNull) RaiseAlert(adHandshakeFailure, seVerifyCompressAlgFailed);
      break;
  }
  if (Resumed) {
    // A session made with another compression cannot be continued, so a full handshake follows.
    if (ResumptionInfo->Compression != compression) {
      Resumed = false;
    }
  }
  // TLS 1.3 has no compression, so options that require it end the handshake here.
  if (GetProtocol() == spTls13 && compression != csNone) RaiseAlert(adIllegalParameter, seVerifyCompressAlgFailed);
  if (ProtocolFixed) {
    if (compression != SessionInfo->Compression) RaiseAlert(adHandshakeFailure, seVerifyCompressAlgFailed);
    if (ExtendedMasterSecret != SessionInfo->ExtendedMasterSecret) {
      RaiseAlert(adHandshakeFailure, seExtendedMasterSecretModeRequired);
    }
  } else {
    SessionInfo->Compression = compression;
    SessionInfo->ExtendedMasterSecret = ExtendedMasterSecret;
  }
}

// =====================================================================================
// The server flight
// =====================================================================================

void TServerHandshakeLayer::SendServerFlight() {
  if (GetProtocol() == spTls13) {
    SendTls13Flight();
  } else {
    SendTls12Flight();
  }
}

void TServerHandshakeLayer::ChooseKeyShare() {
  TTLSHelloExtensions& client = *Options->ClientHelloExtensions;
  const auto* groups = client.Find<TTLSSupportedGroupsExtension>();
  const auto* shares = client.Find<TTLSKeyShareExtension>();
  if (groups == nullptr || shares == nullptr) RaiseAlert(adMissingExtension, seVerifyKeyExAlgFailed);
  const TScKExNamedGroupTypes accepted = Options->NamedGroups;
  TScKExNamedGroupType chosen = kex_x25519;
  ClientShareIndex = -1;
  // Takes the first share whose group the options accept, in the client's order.
  for (int32_t i = 0; i < shares->Count(); ++i) {
    if ((accepted & NamedGroupBit(shares->GroupAt(i))) != 0) {
      ClientShareIndex = i;
      chosen = shares->GroupAt(i);
      break;
    }
  }
  if (ClientShareIndex >= 0) {
    // From here the flag tells whether the message about to be written is a retry, so it is
    // cleared once a usable share is there.
    HelloRetrySent = false;
  } else {
    // One retry is all a client gets; a second hello that still lacks a usable share fails.
    if (HelloRetrySent) RaiseAlert(adIllegalParameter, seVerifyKeyExAlgFailed);
    HelloRetrySent = true;
    bool found = false;
    // The retry names a group the client supports but sent no share for. If it sends a share for
    // x25519 and also lists secp256r1, and the options accept just secp256r1, the retry asks for
    // secp256r1.
    for (int32_t i = 0; i < groups->Count() && !found; ++i) {
      if ((accepted & NamedGroupBit(groups->Groups(i))) != 0) {
        chosen = groups->Groups(i);
        found = true;
      }
    }
    if (!found) RaiseAlert(adIllegalParameter, seVerifyKeyExAlgFailed);
  }
  TTLSHelloExtensions& own = *Options->ServerHelloExtensions;
  auto* ownShare = own.Find<TTLSKeyShareExtension>();
  if (ownShare == nullptr) {
    ownShare = own.FindOrCreate<TTLSKeyShareExtension>();
    ownShare->Add(chosen);
  } else if (ownShare->Count() != 1 || ownShare->GroupAt(0) != chosen) {
    // After a retry the server's share is still in the list, since ClearOwnExtensions was skipped.
    // The client must come back with exactly the group it was asked for.
    RaiseAlert(adIllegalParameter, seVerifyKeyExAlgFailed);
  }
  ownShare->HelloRetryRequest = HelloRetrySent;
}

void TServerHandshakeLayer::WriteServerHello() {
  if (Options->ServerHelloExtensions == nullptr) RaiseScError(seInvalidInputArgs);
  const TScSSLProtocol protocol = GetProtocol();
  // An empty ID tells the client that the session cannot be resumed by ID; here resumption works
  // through tickets. In a resumption the client's own ID goes back, which it reads as acceptance.
  if (protocol != spTls13 && !Resumed) SessionInfo->SessionID.clear();
  if (HelloRetrySent) {
    // A HelloRetryRequest has the form of a ServerHello; this fixed random is how the client tells
    // them apart.
    std::memcpy(HelloRandoms.data() + 32, HelloRetryRequestRandom.data(), 32);
  } else {
    // Four bytes of time and 28 random bytes fill the server's half, offsets 32 to 63.
    const TBytes time = MakeRandomTime();
    std::memcpy(HelloRandoms.data() + 32, time.data(), 4);
    Random->Random(HelloRandoms, 36, 28);
    // The downgrade sentinel (RFC 8446 section 4.1.3) tells a client of a higher version
    // that it was not offered ours.
    const TScSSLProtocols enabled = Options->Protocols;
    const std::array<uint8_t, 8>* sentinel = nullptr;
    // With 1.2 enabled and 1.1 chosen the first sentinel applies; with 1.3 enabled and 1.2 chosen,
    // the second. It replaces the last eight bytes of the random, offsets 56 to 63.
    if ((HasProtocol(enabled, spTls12) || HasProtocol(enabled, spTls13)) && protocol <= spTls11) {
      sentinel = &DowngradeTls11Sentinel;
    } else if (HasProtocol(enabled, spTls13) && protocol == spTls12) {
      sentinel = &DowngradeTls12Sentinel;
    }
    if (sentinel != nullptr) std::memcpy(HelloRandoms.data() + 56, sentinel->data(), 8);
  }
  THandshakeMessage& m = StartOutMessage(htServerHello);
  const uint16_t version = TScSSLVersionHelper::ProtocolToWire(protocol);
  m.WriteInt8(static_cast<uint8_t>(version & 0xFF));
  m.WriteInt8(static_cast<uint8_t>(version >> 8));
  m.WriteBuf(HelloRandoms, 32, 32);
  m.WriteBuf8(SessionInfo->SessionID);
  m.WriteInt16(TCipherSuites::GetCipherSuiteCode(SessionInfo->CipherAlgorithm));
  m.WriteInt8(SessionInfo->Compression == csRequired ? 1 : 0);
  Options->ServerHelloExtensions->Write(m, ceServer, protocol);
  SendOutMessage();
  // Set after a retry as well. From now on TryResumption does nothing, and the suite, compression
  // and extended master secret may no longer change.
  ProtocolFixed = true;
}

void TServerHandshakeLayer::SendTls13Flight() {
  ChooseKeyShare();
  // A HelloRetryRequest carries no pre_shared_key, and the key is not tried again on the
  // second ClientHello: the handshake goes on in full. Nor does a key whose session the
  // choices above turned down stay in the ServerHello.
  if (HelloRetrySent) Resumed = false;
  if (!Resumed) Options->ServerHelloExtensions->RemoveClass(TTLSPreSharedKeyExtension::StaticClass());
  // Runs for the first hello of a full handshake, with no pre-shared key as input. The pass after
  // a retry skips it, as the early secret exists by then.
  if (!ProtocolFixed && !Resumed) {
    ProtocolService->SaveTranscriptHash();
    ProtocolService->DeriveEarlySecret(TBytes());
    // TLS 1.3 replaces the first ClientHello in the transcript by its hash when a retry follows,
    // so this must happen before the retry is written.
    if (HelloRetrySent) ProtocolService->ResetTranscriptForRetry();
  }
  WriteServerHello();
  SendChangeCipherSpec();
  // The flight ends here; the second ClientHello leads into this method again, then with a usable
  // share.
  if (HelloRetrySent) return;

  TBytes shared = ComputeTls13SharedSecret();
  {
    TWipeBytesOnExit wipe{&shared};
    ProtocolService->DeriveHandshakeSecret(shared);
  }
  // Everything after the ServerHello is sent under the handshake keys, so they must be in force
  // before EncryptedExtensions.
  ChangeCipher(cpBoth);

  THandshakeMessage& extensions = StartOutMessage(htEncryptedExtensions);
  const int32_t start = extensions.WriteOffset();
  Options->ServerHelloExtensions->Write(extensions, ceServer, spTls13);
  // The message needs its length field even without extensions. An unmoved offset shows that Write
  // put nothing there, so an empty list is written as two zero bytes.
  if (extensions.WriteOffset() == start) extensions.WriteInt16(0);
  SendOutMessage();

  // In a resumption the pre-shared key proves the server's identity, so no certificate messages
  // are sent.
  if (!Resumed) {
    if (Options->RequestClientCertificate) SendCertificateRequest();
    SelectLocalCertificates();
    SendCertificate(LocalCertificates.get());
    if (TScCertificate* leaf = GetLocalCertificate()) SendCertificateVerify(leaf);
  }
  SendFinished();
  // These secrets depend on the transcript up to and including the server's Finished, so they
  // cannot be derived earlier.
  ProtocolService->DeriveApplicationSecrets();
  // Writing with the application keys, reading on with the handshake keys.
  ChangeCipher(cpLocal);
}

void TServerHandshakeLayer::SendTls12Flight() {
  WriteServerHello();
  if (Resumed) {
    // TryResumption put the extension there when the options ask for tickets, and the ServerHello
    // has just announced the ticket.
    if (Options->ServerHelloExtensions->Find<TTLSSessionTicketExtension>() != nullptr) SendNewSessionTicket();
    // In a resumption the server finishes first; FinishHandshake later sees FinishedSent and does
    // not send these two again.
    SendChangeCipherSpec();
    SendFinished();
    return;
  }
  SendCertificate(LocalCertificates.get());
  SendServerKeyExchange();
  if (Options->RequestClientCertificate) SendCertificateRequest();
  // An empty message that tells the client its turn has come.
  StartOutMessage(htServerHelloDone);
  SendOutMessage();
}

void TServerHandshakeLayer::SendCertificateRequest() {
  THandshakeMessage& m = StartOutMessage(htCertificateRequest);
  ProtocolService->WriteCertificateRequest(m, Options->CertificateAuthorities);
  SendOutMessage();
}

void TServerHandshakeLayer::SendNewSessionTicket() {
  if (GetProtocol() == spSsl3) return;
  THandshakeMessage& m = StartOutMessage(htNewSessionTicket);
  ProtocolService->WriteNewSessionTicket(m, *SessionInfo);
  // In older versions the ticket precedes the server's Finished and belongs to the handshake
  // hashes; in TLS 1.3 it is sent after the handshake.
  SendOutMessage(GetProtocol() != spTls13);
}

// =====================================================================================
// The client's Finished
// =====================================================================================

void TServerHandshakeLayer::ProcessClientFinished(THandshakeMessage& message) {
  // Kept for a later renegotiation, in which the client's renegotiation_info must repeat this
  // value.
  if (auto* own = Options->ServerHelloExtensions->Find<TTLSRenegotiationIndicationExtension>()) {
    own->SetClientVerifyData(message.Data(), message.ReadOffset(), message.RestCount());
  }
  ProtocolService->VerifyFinished(message.Data(), message.ReadOffset(), message.RestCount());
}

void TServerHandshakeLayer::FinishHandshake() {
  if (GetProtocol() == spTls13) {
    // Reading moves to the application keys here, after the client's Finished was verified under
    // the handshake keys; writing moved at the end of the server flight.
    ChangeCipher(cpRemote);
    // Must come before the tickets, whose keys TLS 1.3 derives from this secret.
    ProtocolService->DeriveResumptionSecret();
    for (int32_t i = 0; i < Options->NewSessionTicketCount; ++i) SendNewSessionTicket();
  } else if (!FinishedSent) {
    if (Options->NewSessionTicketCount > 0 &&
        Options->ServerHelloExtensions->Find<TTLSSessionTicketExtension>() != nullptr) {
      SendNewSessionTicket();
    }
    SendChangeCipherSpec();
    SendFinished();
  }
  SetHandshaking(false);
  // Wiped last, since the messages sent above still need the handshake's secrets.
  ClearSecrets();
  ClearProtocolSecrets();
}

}  // namespace kestro
