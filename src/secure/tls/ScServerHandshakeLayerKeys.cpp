// The server's key exchange: the ServerKeyExchange of the ECDHE and DHE suites, the
// client's ClientKeyExchange (ECDHE, DHE, RSA key transport) and the TLS 1.3 shared secret.
#include <algorithm>
#include <cstring>

#include "platform/Secret.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScVantor.h"
#include "secure/tls/ScCipherSuites.h"
#include "secure/tls/ScLayersServices.h"
#include "secure/tls/ScServerHandshakeLayer.h"

namespace kestro {

namespace {

// The curve type of a ServerKeyExchange that names its group (RFC 8422 section 5.4).
constexpr uint8_t kNamedCurve = 3;

// Rests on the order of TScKExNamedGroupType: the finite-field groups come last, from
// kex_ffDHE2048 on, so a curve added after them would be taken for a prime group. Callers also
// subtract kex_ffDHE2048 to get a TScFiniteFieldGroupType, which needs both enums to list these
// groups in the same order.
bool IsFiniteFieldGroup(TScKExNamedGroupType group) { return group >= kex_ffDHE2048; }

// 0xFF when a == b, else 0, without a branch.
uint8_t EqualMask(uint32_t a, uint32_t b) {
  // A nonzero diff has its top bit set either in itself or in its negation. For 3 and 3, diff is
  // 0, the shift gives 0, and 0 - 1 narrows to 0xFF; for 3 and 1, diff is 2, 2 | 0xFFFFFFFE shifts
  // down to 1, and 1 - 1 gives 0.
  const uint32_t diff = a ^ b;
  return static_cast<uint8_t>(((diff | (0u - diff)) >> 31) - 1u);
}

}  // namespace

// =====================================================================================
// ServerKeyExchange
// =====================================================================================

void TServerHandshakeLayer::SendServerKeyExchange() {
  const TScKeyExchangeKind exchange = KeyExchangeOf(SessionInfo->CipherAlgorithm);
  // RSA key transport has no ServerKeyExchange, so nothing is sent. A certificate without its
  // private key fails here, before the client encrypts a secret that ReadRSAClientKey could not
  // decrypt.
  if (exchange != TScKeyExchangeKind::DHE && exchange != TScKeyExchangeKind::ECDHE) {
    TScCertificate* leaf = GetLocalCertificate();
    if (leaf == nullptr || leaf->GetKey() == nullptr || !leaf->GetKey()->GetIsPrivate()) {
      RaiseAlert(adHandshakeFailure, seCertificateMustBePrivate);
    }
    return;
  }
  const auto* groups = Options->ClientHelloExtensions->Find<TTLSSupportedGroupsExtension>();
  THandshakeMessage& m = StartOutMessage(htServerKeyExchange);
  if (exchange == TScKeyExchangeKind::ECDHE) {
    // The client's order decides: its first curve with arithmetic here wins, and finite-field
    // entries are passed over. x25519 stands when no entry qualifies, as when the client sent no
    // list.
    TScKExNamedGroupType group = kex_x25519;
    for (int32_t i = 0; groups != nullptr && i < groups->Count(); ++i) {
      const TScKExNamedGroupType candidate = groups->Groups(i);
      if (!IsFiniteFieldGroup(candidate) && GetECCurveInfo(static_cast<TScECName>(candidate)).HasArithmetic) {
        group = candidate;
        break;
      }
    }
    // The ephemeral key outlives this call: ReadECDHEClientKey combines its private half with the
    // client's point.
    ECKey = std::make_unique<TScKey>();
    ECKey->GenerateEC(static_cast<TScECName>(group));
    m.WriteInt8(kNamedCurve);
    m.WriteInt16(TCipherSuites::GetNamedGroupCode(group));
    m.WriteBuf8(ECKey->ECCryptography()->EncodePoint(*ECKey->PublicPoint()));
  } else {
    TScFiniteFieldGroupType group = ffDHE2048;
    for (int32_t i = 0; groups != nullptr && i < groups->Count(); ++i) {
      if (IsFiniteFieldGroup(groups->Groups(i))) {
        group = static_cast<TScFiniteFieldGroupType>(groups->Groups(i) - kex_ffDHE2048);
        break;
      }
    }
    DHPrime = GetFFDHEPrime(group);
    DHGenerator = GetFFDHEGenerator();
    TBytes exponent(DHPrime.BitCount() < 2048 ? 64 : 128);
    Random->Random(exponent, 0, static_cast<int32_t>(exponent.size()));
    // The first byte ends up between 0x01 and 0x7F: 0xC5 becomes 0x62, and 0 becomes 1. DHPrivate
    // is therefore never zero here, and ReadDHEClientKey can take zero to mean that no exchange is
    // pending.
    if ((exponent[0] & 0x80) != 0) exponent[0] >>= 1;
    if (exponent[0] == 0) exponent[0] = 1;
    DHPrivate = TBigInteger::CreateFromBytes(exponent);
    SecureZero(exponent.data(), exponent.size());
    const TBigInteger publicValue = DHGenerator.ModPow(DHPrivate, DHPrime);
    m.WriteBuf16(DHPrime.GetBytes());
    m.WriteBuf16(DHGenerator.GetBytes());
    m.WriteBuf16(publicValue.GetBytes());
  }
  // The signature covers the parameters already written, so it must follow them, with nothing
  // added after it.
  ProtocolService->WriteServerKeyExchangeSignature(m, GetLocalCertificate());
  SendOutMessage();
}

// =====================================================================================
// ClientKeyExchange
// =====================================================================================

void TServerHandshakeLayer::ProcessClientKeyExchange(THandshakeMessage& message) {
  // Wiped before the message is read, so that one refused early leaves no earlier secret behind.
  WipeBytes(PreMasterSecret);
  switch (KeyExchangeOf(SessionInfo->CipherAlgorithm)) {
    case TScKeyExchangeKind::DHE: ReadDHEClientKey(message); break;
    case TScKeyExchangeKind::ECDHE: ReadECDHEClientKey(message); break;
    default: ReadRSAClientKey(message); break;
  }
  // Each reader takes just its own fields; bytes left over make the message malformed, even though
  // PreMasterSecret is already set by then.
  if (message.RestCount() != 0) RaiseAlert(adDecodeError, seInvalidMessage);
}

void TServerHandshakeLayer::ReadDHEClientKey(THandshakeMessage& message) {
  // SendServerKeyExchange sets DHPrivate and the end of this method clears it, so a
  // ClientKeyExchange without a preceding ServerKeyExchange, or a second one, is refused here.
  if (DHPrivate.IsZero()) RaiseAlert(adUnexpectedMessage, seUnexpectedPacketType);
  const uint16_t length = message.ReadInt16();
  if (length > message.RestCount()) RaiseAlert(adDecodeError, seInvalidMessage);
  const TBigInteger yc = TBigInteger::CreateFromBytes(message.ReadBytes(length));
  // 2 .. p - 2: 0, 1 and p - 1 would give a secret the client knows without the exchange.
  if (yc.BitCount() < 2 || yc.GreaterOrEqual(DHPrime.AddInt64(-1))) {
    RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
  }
  TBigInteger z = yc.ModPow(DHPrivate, DHPrime);
  // The pre-master secret is Z without its leading zero bytes (RFC 5246 section 8.1.2).
  PreMasterSecret = z.GetBytes();
  DHPrivate = TBigInteger();  // wipes the exponent
}

void TServerHandshakeLayer::ReadECDHEClientKey(THandshakeMessage& message) {
  // ECKey comes from SendServerKeyExchange; without it there is no private half for the client's
  // point.
  if (!ECKey) RaiseAlert(adUnexpectedMessage, seUnexpectedPacketType);
  const uint8_t length = message.ReadInt8();
  if (length > message.RestCount()) RaiseAlert(adDecodeError, seInvalidMessage);
  const TBytes encoded = message.ReadBytes(length);
  const TScCustomECCryptography* curve = ECKey->ECCryptography();
  std::unique_ptr<TScCustomECPoint> point;
  try {
    point = curve->DecodePoint(encoded);
  } catch (const EScError&) {
    // Not a point of the curve.
    RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
  }
  PreMasterSecret = ECSharedSecret(*ECKey, *point);
  // A low-order x25519 point gives an all-zero result whatever ECKey holds, so the secret would
  // not depend on the server's key at all.
  if (IsAllZero(PreMasterSecret)) RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
}

void TServerHandshakeLayer::ReadRSAClientKey(THandshakeMessage& message) {
  // SSL 3.0 sends the encrypted block bare, filling the message; TLS puts a two-byte length before
  // it.
  const TBytes encrypted =
      GetProtocol() == spSsl3 ? message.ReadBytes(message.RestCount()) : message.ReadBytes(message.ReadInt16());
  TScCertificate* leaf = GetLocalCertificate();
  // The lines below use leaf without another check, so they rely on RaiseAlert not returning.
  if (leaf == nullptr || leaf->GetKey() == nullptr) RaiseAlert(adHandshakeFailure, seServerCertificateNotSpecified);
  // Whatever the block holds, the handshake goes on with 48 bytes: the decrypted ones when
  // they are sound, else random ones, picked without a branch on which.
  TBytes substitute(48);
  // Drawn for every message, used or not: drawing it only after a failed decryption would show the
  // failure in the time taken.
  Random->Random(substitute, 0, 48);
  // The bytes are indexed up to 47 below with no length check, so this call has to give at least
  // 48 even for a bad block.
  TBytes decrypted = leaf->GetKey()->DecryptPKCS2Fixed(encrypted, substitute);
  const uint16_t version = TScSSLVersionHelper::ProtocolToWire(ClientVersion);
  const uint8_t versionOk = EqualMask(decrypted[0], version & 0xFF) & EqualMask(decrypted[1], version >> 8);
  PreMasterSecret.assign(48, 0);
  // A mask of 0xFF keeps the decrypted byte and 0 keeps the substitute: 0x5A and 0x3C under mask 0
  // give 0x3C. Both arrays are read in full either way.
  for (size_t i = 0; i < 48; ++i) {
    PreMasterSecret[i] = static_cast<uint8_t>((decrypted[i] & versionOk) | (substitute[i] & ~versionOk));
  }
  SecureZero(decrypted.data(), decrypted.size());
  SecureZero(substitute.data(), substitute.size());
}

// =====================================================================================
// TLS 1.3 shared secret
// =====================================================================================

TBytes TServerHandshakeLayer::ComputeTls13SharedSecret() {
  // The server's share carries the private key and the client's the public value. They fit
  // together only when the server settled on one share and ClientShareIndex names a client share
  // of that same group.
  const auto* own = Options->ServerHelloExtensions->Find<TTLSKeyShareExtension>();
  const auto* client = Options->ClientHelloExtensions->Find<TTLSKeyShareExtension>();
  if (own == nullptr || client == nullptr || own->Count() != 1 || ClientShareIndex < 0 ||
      ClientShareIndex >= client->Count() || client->GroupAt(ClientShareIndex) != own->GroupAt(0)) {
    RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
  }
  const TScKExNamedGroupType group = own->GroupAt(0);
  if (IsFiniteFieldGroup(group)) {
    const TBigInteger& p = GetFFDHEPrime(static_cast<TScFiniteFieldGroupType>(group - kex_ffDHE2048));
    const TBigInteger& y = client->DHPublicAt(ClientShareIndex);
    if (y.BitCount() < 2 || y.GreaterOrEqual(p)) RaiseAlert(adIllegalParameter, seWrongExtensionData);
    TBigInteger z = y.ModPow(own->DHPrivateAt(0), p);
    // TLS 1.3 keeps the leading zero bytes, unlike the pre-master secret of ReadDHEClientKey: for
    // a 2048-bit prime the secret has (2048 + 7) / 8 = 256 bytes. A shortened one would give other
    // keys than the client's.
    TBytes secret = z.GetBytesPadded((p.BitCount() + 7) / 8);
    return secret;
  }
  TScKey* key = own->KeyAt(0);
  const TScCustomECPoint* point = client->PeerPointAt(ClientShareIndex);
  if (key == nullptr || point == nullptr) RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
  TBytes secret = ECSharedSecret(*key, *point);
  if (group == kex_x25519 && IsAllZero(secret)) RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
  return secret;
}

}  // namespace kestro
