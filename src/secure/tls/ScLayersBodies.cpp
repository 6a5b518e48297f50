// The Certificate and CertificateRequest bodies of SSL 3.0 to TLS 1.2.
#include <algorithm>
#include <vector>

#include "platform/Numbers.h"
#include "platform/Streams.h"
#include "secure/pki/ScCertificateNames.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/tls/ScLayersServices.h"
#include "secure/tls/ScLayers.h"

namespace kestro {

namespace {

// TLS client certificate types. WriteCertificateRequest offers both; ReadCertificateRequest looks
// for either in the peer's list.
constexpr uint8_t kRsaSign = 1;
constexpr uint8_t kEcdsaSign = 64;

}  // namespace

std::unique_ptr<TScCertificate> THandshakeProtocolService::DecodeCertificate(const TBytes& der) {
  auto certificate = std::make_unique<TScCertificate>();
  try {
    TMemoryStream stream;
    stream.Write(der.data(), static_cast<int64_t>(der.size()));
    stream.Seek(0, soBeginning);
    certificate->ImportFrom(&stream);
  } catch (const std::exception&) {
    certificate.reset();
  }
  // Raised after the catch, so a bad encoding reaches the peer as a decode alert instead of an
  // import exception, and the returned pointer is never null.
  if (!certificate) RaiseAlert(adDecodeError, seInvalidMessage);
  return certificate;
}

void THandshakeProtocolService::WriteCertificateList(THandshakeMessage& message,
                                                     const std::vector<TScCertificate*>* certificates) {
  const int32_t lengthPos = message.WriteOffset();
  // Placeholder for the list length, filled in below once the entries are written. For a null list
  // it stays and is already the right length, zero.
  message.WriteInt24(0);
  if (certificates == nullptr) return;
  for (TScCertificate* certificate : *certificates) {
    if (certificate == nullptr) continue;
    message.WriteBuf24(certificate->GetRawData());
  }
  // The 3 bytes of the length field itself do not count: one certificate of 500 bytes takes 3 +
  // 500 and gives 503.
  message.WriteInt24At(static_cast<uint32_t>(message.WriteOffset() - lengthPos - 3), lengthPos);
}

void THandshakeProtocolService::ReadCertificateEntries(THandshakeMessage& message, TScCertificateList& certificates,
                                                       bool withExtensions) {
  const uint32_t total = message.ReadInt24();
  if (total > static_cast<uint32_t>(message.RestCount())) RaiseAlert(adDecodeError, seInvalidMessage);
  while (message.RestCount() > 0) {
    const uint32_t length = message.ReadInt24();
    if (length > static_cast<uint32_t>(message.RestCount())) RaiseAlert(adDecodeError, seInvalidMessage);
    const TBytes der = message.ReadBytes(static_cast<int32_t>(length));
    std::unique_ptr<TScCertificate> certificate = DecodeCertificate(der);
    // The name is the certificate's place in the list, so the leaf becomes "0" when the list
    // starts out empty. The list owns the certificate once it is added.
    certificate->SetName(IntToStr(certificates.GetCount()));
    certificates.Add(certificate.release());
    // TLS 1.3 follows each certificate with its own extension block; its content is passed over,
    // not read.
    if (withExtensions) message.Skip(message.ReadInt16());
  }
}

void THandshakeProtocolService::ReadCertificateList(THandshakeMessage& message, TScCertificateList& certificates) {
  ReadCertificateEntries(message, certificates, false);
}

void THandshakeProtocolService::WriteCertificateRequest(THandshakeMessage& message,
                                                        const TScDistinguishedNameList* authorities) {
  message.WriteInt8(2);
  message.WriteInt8(kRsaSign);
  message.WriteInt8(kEcdsaSign);
  WriteSignatureAlgorithms(message);
  const int32_t lengthPos = message.WriteOffset();
  message.WriteInt16(0);
  if (authorities == nullptr) return;
  for (int i = 0; i < authorities->GetCount(); ++i) message.WriteBuf16(authorities->GetItem(i)->Encode());
  message.WriteInt16At(static_cast<uint32_t>(message.WriteOffset() - lengthPos - 2), lengthPos);
}

std::unique_ptr<TScDistinguishedNameList> THandshakeProtocolService::ReadCertificateRequest(THandshakeMessage& message) {
  const uint8_t count = message.ReadInt8();
  bool acceptable = false;
  for (int i = 0; i < count; ++i) {
    const uint8_t type = message.ReadInt8();
    if (type == kRsaSign || type == kEcdsaSign) acceptable = true;
  }
  // Has to run between the types and the names, where the list stands in the message; it also
  // moves the read position on to the names.
  ReadSignatureAlgorithms(message);
  auto names = std::make_unique<TScDistinguishedNameList>();
  if (message.RestCount() == 0) return names;
  bool malformed = false;
  // Read errors, overlong names and names that do not decode all end in the malformed flag, so one
  // alert after the block answers them.
  try {
    int32_t total = message.ReadInt16();
    while (total > 0) {
      const uint16_t length = message.ReadInt16();
      if (length == 0) break;
      if (length > message.RestCount()) {
        malformed = true;
        break;
      }
      const TBytes der = message.ReadBytes(length);
      auto name = std::make_unique<TScDistinguishedName>();
      name->Decode(der, 0, static_cast<int64_t>(der.size()));
      names->Add(std::move(name));
      // Each name has a 2-byte length prefix: a total of 104 with names of 40 and 60 bytes goes to
      // 62 and then to 0.
      total -= length + 2;
    }
  } catch (const std::exception&) {
    malformed = true;
  }
  if (malformed) RaiseAlert(adDecodeError, seInvalidMessage);
  // Null means that neither certificate type was offered. It comes after the malformed check, so a
  // broken name list is answered with its alert first.
  if (!acceptable) return nullptr;
  return names;
}

}  // namespace kestro

// --- TLS 1.2 signature-scheme lists ----------------------------------------------------

#include "secure/tls/ScTLS1HandshakeLayer.h"

namespace kestro {

void TTls12HandshakeProtocol::WriteSignatureAlgorithms(THandshakeMessage& message) {
  // Every scheme but the two of SHA-1, in the order of the enumeration.
  message.WriteInt16(2 * (ssEd25519 + 1));
  for (int scheme = ssRSA_PKCS1_SHA256; scheme <= ssEd25519; ++scheme) {
    message.WriteInt16(TCipherSuites::GetSignatureSchemeCode(static_cast<TScSSLSignatureScheme>(scheme)));
  }
}

void TTls12HandshakeProtocol::ReadSignatureAlgorithms(THandshakeMessage& message) {
  const uint16_t length = message.ReadInt16();
  // An empty list leaves the schemes stored earlier in place.
  if (length == 0) return;
  peer_signature_schemes_.clear();
  for (int i = 0; i < length / 2; ++i) {
    const TScSSLSignatureScheme scheme = TCipherSuites::GetSignatureSchemeByCode(message.ReadInt16());
    // A code without a known scheme comes back at or above the count and is left out, so the
    // stored list holds known schemes in the peer's order.
    if (static_cast<int>(scheme) < ScSSLSignatureSchemeCount) peer_signature_schemes_.push_back(scheme);
  }
}

}  // namespace kestro

// --- TLS 1.3 certificate messages ------------------------------------------------------

#include "secure/foundation/ScRandom.h"
#include "secure/tls/ScTLS13HandshakeLayer.h"

namespace kestro {

void TTls13HandshakeProtocol::WriteCertificateRequest(THandshakeMessage& message,
                                                      const TScDistinguishedNameList* authorities) {
  (void)authorities;
  // During the handshake the context is empty; a later request gets 16 random bytes, which
  // ReadCertificateList compares with those the answer carries.
  if (layer_ != nullptr && layer_->Handshaking) {
    own_request_context_.clear();
  } else {
    own_request_context_ = TBytes(16);
    RequireScRandom().Random(own_request_context_, 0, 16);
  }
  message.WriteBuf8(own_request_context_);
  const int32_t blockPos = message.WriteOffset();
  // Two nested lengths are filled in at the end: 20 bytes of extension data give 20 for the
  // extension and 2 + 2 + 20 = 24 for the whole block.
  message.WriteInt16(0);
  message.WriteInt16(13);  // signature_algorithms
  const int32_t dataPos = message.WriteOffset();
  message.WriteInt16(0);
  TTLSSignatureAlgorithmsExtension::CreateDefault()->WriteData(message);
  message.WriteInt16At(static_cast<uint32_t>(message.WriteOffset() - dataPos - 2), dataPos);
  message.WriteInt16At(static_cast<uint32_t>(message.WriteOffset() - blockPos - 2), blockPos);
}

std::unique_ptr<TScDistinguishedNameList> TTls13HandshakeProtocol::ReadCertificateRequest(THandshakeMessage& message) {
  // Kept for WriteCertificateList, which sends it back ahead of the certificates.
  peer_request_context_ = message.ReadBytes(message.ReadInt8());
  // The request's extensions are read by their own rules, not as hello extensions:
  // certificate_authorities names the CAs the server takes, signature_algorithms must be
  // there, and every other kind (status_request, signed_certificate_timestamp,
  // oid_filters, unknown ones) is skipped.
  constexpr uint16_t kSignatureAlgorithms = 13;
  constexpr uint16_t kCertificateAuthorities = 47;
  auto names = std::make_unique<TScDistinguishedNameList>();
  if (message.RestCount() < 2) RaiseAlert(adDecodeError, seInvalidMessage);
  int32_t rest = message.ReadInt16();
  // The block must fill the rest of the message exactly; from here on rest counts its unread
  // bytes.
  if (rest != message.RestCount()) RaiseAlert(adDecodeError, seInvalidMessage);
  std::vector<uint16_t> seen;
  while (rest > 0) {
    if (rest < 4) RaiseAlert(adDecodeError, seInvalidMessage);
    const uint16_t type = message.ReadInt16();
    const int32_t length = message.ReadInt16();
    rest -= 4;
    if (length > rest || std::find(seen.begin(), seen.end(), type) != seen.end())
      RaiseAlert(adDecodeError, seInvalidMessage);
    seen.push_back(type);
    const TBytes data = message.ReadBytes(length);
    rest -= length;
    if (type != kCertificateAuthorities) continue;
    // DistinguishedName authorities<3..2^16-1>, each DistinguishedName<1..2^16-1>.
    bool malformed = data.size() < 2 || ((data[0] << 8) | data[1]) != static_cast<int32_t>(data.size()) - 2;
    // Starts behind the list length. With 12 bytes of data the list length must be 10; a name
    // length of 8 at offset 2 then ends at 2 + 2 + 8 = 12, and the loop is done.
    size_t at = 2;
    while (!malformed && at < data.size()) {
      // A single byte left over gives length 0, which counts as malformed just like an empty name.
      const size_t nameLength = at + 2 <= data.size() ? static_cast<size_t>((data[at] << 8) | data[at + 1]) : 0;
      if (nameLength == 0 || at + 2 + nameLength > data.size()) {
        malformed = true;
        break;
      }
      try {
        auto name = std::make_unique<TScDistinguishedName>();
        name->Decode(data, static_cast<int64_t>(at + 2), static_cast<int64_t>(nameLength));
        names->Add(std::move(name));
      } catch (const std::exception&) {
        malformed = true;
      }
      at += 2 + nameLength;
    }
    if (malformed) RaiseAlert(adDecodeError, seInvalidMessage);
  }
  // Can be told only once the whole block is read, as the extensions may come in any order.
  if (std::find(seen.begin(), seen.end(), kSignatureAlgorithms) == seen.end())
    RaiseAlert(adMissingExtension, seInvalidMessage);
  return names;
}

void TTls13HandshakeProtocol::WriteCertificateList(THandshakeMessage& message,
                                                   const std::vector<TScCertificate*>* certificates) {
  if (certificates == nullptr) {
    message.WriteInt8(0);
    message.WriteInt24(0);
    return;
  }
  message.WriteBuf8(peer_request_context_);
  const int32_t lengthPos = message.WriteOffset();
  message.WriteInt24(0);
  for (TScCertificate* certificate : *certificates) {
    if (certificate == nullptr) continue;
    message.WriteBuf24(certificate->GetRawData());
    // Each entry ends in an empty extension block, so a 500-byte certificate adds 3 + 500 + 2 =
    // 505 bytes to the list.
    message.WriteInt16(0);
  }
  message.WriteInt24At(static_cast<uint32_t>(message.WriteOffset() - lengthPos - 3), lengthPos);
}

void TTls13HandshakeProtocol::ReadCertificateList(THandshakeMessage& message, TScCertificateList& certificates) {
  const TBytes context = message.ReadBytes(message.ReadInt8());
  // The sizes are compared first because EqualConstTime alone would accept a context that is a
  // mere prefix of the expected one.
  if (context.size() != own_request_context_.size() ||
      (!context.empty() && !EqualConstTime(context, 0, own_request_context_, TlsLength(context)))) {
    RaiseAlert(adDecodeError, seInvalidMessage);
  }
  ReadCertificateEntries(message, certificates, true);
}

}  // namespace kestro
