// The signatures of CertificateVerify and ServerKeyExchange: the MD5 + SHA-1 form of
// SSL 3.0, TLS 1.0 and 1.1, and the signature schemes of TLS 1.2 and TLS 1.3.
#include <cstring>

#include "crypto/CRHash.h"
#include "platform/Secret.h"
#include "secure/tls/ScLayersServices.h"
#include "secure/tls/ScLayers.h"
#include "secure/tls/ScTLS13HandshakeLayer.h"
#include "secure/tls/ScTLS1HandshakeLayer.h"

namespace kestro {

namespace {

// The body bytes from BodyOffset to end, after the 64 hello randoms.
TBytes SignedParams(const TBytes& randoms, const THandshakeMessage& message, int32_t end) {
  // The 64 random bytes lead and the parameters follow. P-256 ECDHE parameters take 69 bytes
  // (curve type 1, curve 2, length 1, point 65), so 133 bytes are signed.
  TBytes data = randoms;
  // end is an index into the message's data, not a count, and must not lie before BodyOffset.
  // Writers pass WriteOffset and readers ReadOffset, each taken before the signature's own fields
  // are written or read.
  data.insert(data.end(), message.Data().begin() + message.BodyOffset(), message.Data().begin() + end);
  return data;
}

bool IsEd25519Key(TScKey& key) { return key.Algorithm() == aaEC && key.IsEd25519(); }

// The TLS 1.3 ECDSA scheme of the key's curve (P-256, P-384, P-521); 255 for another.
TScSSLSignatureScheme CurveScheme(TScKey& key) {
  // The last case is 521, the true size of the P-521 field, although its scheme pairs it with
  // SHA-512.
  switch (key.GetBitCount()) {
    case 256: return ssECDSA_SECP256r1_SHA256;
    case 384: return ssECDSA_SECP384r1_SHA384;
    case 521: return ssECDSA_SECP521r1_SHA512;
    // The result for another curve is no index into the scheme table, so a caller must compare it
    // with ScSSLSignatureSchemeCount before looking up its parameters.
    default: return static_cast<TScSSLSignatureScheme>(255);
  }
}

// The hash an SSL 3.0, TLS 1.0 or 1.1 signature is made over, its algorithm and padding:
// ECDSA keys sign the SHA-1 value (RFC 4492 section 5.4), RSA keys the MD5 + SHA-1 value
// as it is.
struct TLegacyHash {
  // 20 bytes for an EC key, 36 (MD5's 16, then SHA-1's 20) for any other.
  TBytes Hash;
  TScHashAlgorithm Algorithm;
  TScPaddingMode Padding;
};

// Takes no account of the protocol: an EC key gets the plain SHA-1 value under SSL 3.0 too,
// without the master secret that Md5Sha1Of mixes in there. ECDSA has no padding, hence pmNone.
TLegacyHash Sha1Hash(const uint8_t* data, int32_t count) {
  THash_SHA1 sha1;
  sha1.HashCore(data, 0, count);
  return {sha1.HashFinal(), TScHashAlgorithm::haSHA1, pmNone};
}

// haNone because no single algorithm names the joined MD5 and SHA-1 value.
TLegacyHash RsaHash(TBytes md5Sha1) { return {std::move(md5Sha1), TScHashAlgorithm::haNone, pmPKCS1}; }

// Selects between the two legacy forms; any key that is not aaEC takes the RSA one.
bool IsECCertificate(TScCertificate& certificate) { return certificate.GetKey()->Algorithm() == aaEC; }

// Stores the PSS settings in the key object itself, where they remain after the call. It therefore
// has to run before each signature made or checked with a scheme, as the key may still hold
// another scheme's hash.
void PreparePss(TScKey& key, const TScSignatureSchemeParams& params) {
  if (params.Padding != pmPSS) return;
  key.PSSParams().HashAlgorithm = params.Hash;
  key.PSSParams().MGF1HashAlgorithm = params.Hash;
  // TLS fixes the PSS salt to the length of the digest, so it follows the scheme's hash.
  key.PSSParams().SaltLength = CipherFactory::GetHashSize(params.Hash);
}

}  // namespace

bool SchemeFitsKey(TScSSLSignatureScheme scheme, TScKey& key, bool tls13) {
  // The range check precedes the table lookup, because scheme may be the out-of-range value given
  // for an unknown code or curve.
  if (static_cast<int>(scheme) >= ScSSLSignatureSchemeCount) return false;
  const TScSignatureSchemeParams& params = GetSignatureSchemeParams(scheme);
  if (params.KeyAlgorithm != key.Algorithm()) return false;
  if (key.Algorithm() == aaEC) {
    // Ed25519 keys also report aaEC, so the algorithm comparison above does not tell them from
    // ECDSA keys; these two lines do, in both directions.
    if (IsEd25519Key(key)) return scheme == ssEd25519;
    if (scheme == ssEd25519) return false;
    // Before TLS 1.3 an ECDSA scheme fixes only the hash, not the curve. A P-384 key thus fits
    // ssECDSA_SECP256r1_SHA256 with tls13 false, but with tls13 true only
    // ssECDSA_SECP384r1_SHA384.
    return !tls13 || scheme == CurveScheme(key);
  }
  // rsaEncryption keys cannot make RSASSA-PSS-key signatures.
  return !(params.Padding == pmPSS && params.CertificatePadding == pmPSS);
}

// --- SSL 3.0, TLS 1.0 and 1.1 ----------------------------------------------------------

TBytes THandshakeProtocolService::Md5Sha1Of(const uint8_t* data, int32_t count) {
  TMD5SHA1CryptoServiceProvider provider;
  if (GetProtocol() == spSsl3) {
    // The mode and the secret are set before the first byte is hashed, since the SSL 3.0 form
    // starts from them.
    provider.SetPlain(false);
    provider.SetMasterSecret(master_secret_);
  }
  provider.HashCore(data, 0, count);
  return provider.HashFinal();
}

void THandshakeProtocolService::WriteCertificateVerify(THandshakeMessage& message, TScCertificate* certificate) {
  if (certificate == nullptr) RaiseScError(seInvalidInputArgs);
  // The count is transcript_length_, not the array's size: the buffer is allocated ahead of need
  // and its tail is not part of the handshake. The transcript must not yet contain the
  // CertificateVerify being written.
  const TLegacyHash h = IsECCertificate(*certificate) ? Sha1Hash(transcript_.data(), transcript_length_)
                                                      : RsaHash(Md5Sha1Of(transcript_.data(), transcript_length_));
  // The value is already a digest, so SignHash is used; the TLS 1.2 and 1.3 paths hand the
  // unhashed data to Sign instead.
  message.WriteBuf16(certificate->SignHash(h.Hash, h.Algorithm, h.Padding));
}

void THandshakeProtocolService::VerifyCertificateVerify(THandshakeMessage& message, TScCertificate* certificate) {
  if (certificate == nullptr) RaiseAlert(adHandshakeFailure, seServerCertificateNotReceived);
  const TBytes signature = message.ReadBytes(message.ReadInt16());
  // Nothing in these versions' messages names the algorithm, so the verifier derives it from the
  // certificate's key, by the same test as the signer.
  const TLegacyHash h = IsECCertificate(*certificate) ? Sha1Hash(transcript_.data(), transcript_length_)
                                                      : RsaHash(Md5Sha1Of(transcript_.data(), transcript_length_));
  if (!certificate->VerifyHashSign(h.Hash, signature, h.Algorithm, h.Padding)) {
    RaiseAlert(adDecryptError, seHashVerificationNotCorrespond);
  }
}

void THandshakeProtocolService::WriteServerKeyExchangeSignature(THandshakeMessage& message,
                                                                TScCertificate* certificate) {
  if (certificate == nullptr) RaiseAlert(adHandshakeFailure, seServerCertificateNotSpecified);
  // Copied before WriteBuf16 moves WriteOffset, so that the signature does not cover itself.
  const TBytes data = SignedParams(layer_->HelloRandoms, message, message.WriteOffset());
  const TLegacyHash h = IsECCertificate(*certificate) ? Sha1Hash(data.data(), TlsLength(data))
                                                      : RsaHash(Md5Sha1Of(data.data(), TlsLength(data)));
  message.WriteBuf16(certificate->SignHash(h.Hash, h.Algorithm, h.Padding));
}

void THandshakeProtocolService::VerifyServerKeyExchangeSignature(THandshakeMessage& message,
                                                                 TScCertificate* certificate) {
  if (certificate == nullptr) RaiseAlert(adHandshakeFailure, seServerCertificateNotReceived);
  // ReadOffset must stand just behind the parameters here. Reading the length first would draw its
  // two bytes into the signed data.
  const TBytes data = SignedParams(layer_->HelloRandoms, message, message.ReadOffset());
  const TBytes signature = message.ReadBytes(message.ReadInt16());
  const TLegacyHash h = IsECCertificate(*certificate) ? Sha1Hash(data.data(), TlsLength(data))
                                                      : RsaHash(Md5Sha1Of(data.data(), TlsLength(data)));
  if (!certificate->VerifyHashSign(h.Hash, signature, h.Algorithm, h.Padding)) {
    RaiseAlert(adDecryptError, seHashVerificationNotCorrespond);
  }
}

// --- TLS 1.2 ---------------------------------------------------------------------------

namespace {

// Signs the data with the scheme and writes code and signature.
void WriteSchemeSignature(THandshakeMessage& message, TScCertificate& certificate, TScSSLSignatureScheme scheme,
                          const TBytes& data) {
  const TScSignatureSchemeParams& params = GetSignatureSchemeParams(scheme);
  // Must come before Sign, which takes only hash and padding as arguments; the salt length and
  // MGF1 hash reach it through the key.
  PreparePss(*certificate.GetKey(), params);
  message.WriteInt16(TCipherSuites::GetSignatureSchemeCode(scheme));
  message.WriteBuf16(certificate.Sign(data, params.Hash, params.Padding));
}

bool VerifySchemeSignature(TScCertificate& certificate, TScSSLSignatureScheme scheme, const TBytes& data,
                           const TBytes& signature) {
  // The caller has already read the scheme code and the signature, and has checked that scheme is
  // within the table.
  const TScSignatureSchemeParams& params = GetSignatureSchemeParams(scheme);
  PreparePss(*certificate.GetKey(), params);
  return certificate.VerifySign(data, signature, params.Hash, params.Padding);
}

// The scheme of the client's signature_algorithms that fits the key and is not SHA-1,
// else the given default.
TScSSLSignatureScheme ChooseFromClientList(const TScSecurityOptions* options, TScKey& key, bool tls13,
                                           TScSSLSignatureScheme fallback) {
  const TTLSSignatureAlgorithmsExtension* list =
      options != nullptr && options->ClientHelloExtensions != nullptr
          ? options->ClientHelloExtensions->Find<TTLSSignatureAlgorithmsExtension>()
          : nullptr;
  // Without options, a stored ClientHello or the extension in it, the caller's default for the key
  // stands.
  if (list == nullptr) return fallback;
  for (int32_t i = 0; i < list->Count(); ++i) {
    const TScSSLSignatureScheme scheme = list->Schemes(i);
    // SchemeFitsKey goes first because it rejects out-of-range schemes before the table is
    // indexed. The client's order decides: for an RSA key and a list of PKCS #1 with SHA-1, then
    // RSAE-PSS with SHA-256, the first is skipped and the second returned.
    if (SchemeFitsKey(scheme, key, tls13) && GetSignatureSchemeParams(scheme).Hash != TScHashAlgorithm::haSHA1) {
      return scheme;
    }
  }
  return fallback;
}

// Cuts the used part out of the larger buffer, as Sign and VerifySign take a whole array.
TBytes TranscriptBytes(const TBytes& transcript, int32_t length) {
  return TBytes(transcript.begin(), transcript.begin() + length);
}

}  // namespace

void TTls12HandshakeProtocol::WriteCertificateVerify(THandshakeMessage& message, TScCertificate* certificate) {
  if (certificate == nullptr) RaiseScError(seInvalidInputArgs);
  TScKey& key = *certificate->GetKey();
  // The peer's order decides, and the first scheme that fits the key is used. There is no default
  // as in ServerKeyExchange: if none fits, the handshake ends with an alert.
  for (TScSSLSignatureScheme scheme : peer_signature_schemes_) {
    if (!SchemeFitsKey(scheme, key, false)) continue;
    // The messages themselves are signed, not the cached transcript hash, because the scheme's
    // hash may differ from the suite's.
    TBytes data = TranscriptBytes(transcript_, transcript_length_);
    WriteSchemeSignature(message, *certificate, scheme, data);
    WipeBytes(data);
    return;
  }
  RaiseAlert(adUnsupportedCertificate, seCertificateNotCorrespondToCertificateRequest);
}

void TTls12HandshakeProtocol::VerifyCertificateVerify(THandshakeMessage& message, TScCertificate* certificate) {
  if (certificate == nullptr) RaiseScError(sePeerCertificateNotReceived);
  const TScSSLSignatureScheme scheme = TCipherSuites::GetSignatureSchemeByCode(message.ReadInt16());
  // An unknown code has no table entry, so it has to be refused before the parameter lookup below.
  if (static_cast<int>(scheme) >= ScSSLSignatureSchemeCount) {
    RaiseAlert(adDecryptError, seInvalidSignatureSchemeAlgorithm);
  }
  if (GetSignatureSchemeParams(scheme).KeyAlgorithm != certificate->GetKey()->Algorithm()) {
    RaiseAlert(adDecryptError, seCertificateNotCorrespondToRequiredSignatureAlgorithms);
  }
  // Depends on the declaration order of the enum: every scheme placed after ssEd25519 is refused
  // here, so a new or moved enumerator changes what TLS 1.2 accepts.
  if (scheme > ssEd25519) RaiseAlert(adInsufficientSecurity, seCertificateNotCorrespondToRequiredSignatureAlgorithms);
  const TBytes signature = message.ReadBytes(message.ReadInt16());
  if (signature.empty()) RaiseAlert(adDecodeError, seInvalidMessage);
  TBytes data = TranscriptBytes(transcript_, transcript_length_);
  const bool ok = VerifySchemeSignature(*certificate, scheme, data, signature);
  // Wiped before the result is examined, since RaiseAlert does not return.
  WipeBytes(data);
  if (!ok) RaiseAlert(adDecryptError, seHashVerificationNotCorrespond);
}

void TTls12HandshakeProtocol::WriteServerKeyExchangeSignature(THandshakeMessage& message,
                                                              TScCertificate* certificate) {
  if (certificate == nullptr) RaiseScError(seServerCertificateNotSpecified);
  TScKey& key = *certificate->GetKey();
  TScSSLSignatureScheme fallback;
  if (key.Algorithm() == aaRSA) {
    fallback = ssRSA_PKCS1_SHA256;
  } else if (key.Algorithm() == aaEC) {
    // SHA-256 serves as the default on every ECDSA curve, because the scheme's curve is not
    // binding in TLS 1.2.
    fallback = IsEd25519Key(key) ? ssEd25519 : ssECDSA_SECP256r1_SHA256;
  } else {
    RaiseAlert(adUnsupportedCertificate, seCannotSignData);
  }
  const TScSSLSignatureScheme scheme = ChooseFromClientList(layer_->Options, key, false, fallback);
  // The signed bytes are built as an argument, hence before the scheme code is written and while
  // WriteOffset still marks the end of the parameters.
  WriteSchemeSignature(message, *certificate, scheme, SignedParams(layer_->HelloRandoms, message, message.WriteOffset()));
}

void TTls12HandshakeProtocol::VerifyServerKeyExchangeSignature(THandshakeMessage& message,
                                                               TScCertificate* certificate) {
  if (certificate == nullptr) RaiseScError(seServerCertificateNotReceived);
  // Taken before the scheme code is read; the two code bytes are not part of what the server
  // signed.
  const TBytes data = SignedParams(layer_->HelloRandoms, message, message.ReadOffset());
  const TScSSLSignatureScheme scheme = TCipherSuites::GetSignatureSchemeByCode(message.ReadInt16());
  if (static_cast<int>(scheme) >= ScSSLSignatureSchemeCount) {
    RaiseAlert(adDecryptError, seInvalidSignatureSchemeAlgorithm);
  }
  if (GetSignatureSchemeParams(scheme).KeyAlgorithm != certificate->GetKey()->Algorithm()) {
    RaiseAlert(adDecryptError, seHashVerificationNotCorrespond);
  }
  const TBytes signature = message.ReadBytes(message.ReadInt16());
  if (!VerifySchemeSignature(*certificate, scheme, data, signature)) {
    RaiseAlert(adDecryptError, seHashVerificationNotCorrespond);
  }
}

// --- TLS 1.3 ---------------------------------------------------------------------------

TBytes TTls13HandshakeProtocol::CertificateVerifyContent(TScSSLConnectionEnd side) {
  static constexpr char kServer[] = "TLS 1.3, server CertificateVerify";
  static constexpr char kClient[] = "TLS 1.3, client CertificateVerify";
  const char* text = side == ceServer ? kServer : kClient;
  const TBytes hash = GetTranscriptHash();
  // Filling with 0x20 yields the 64 leading spaces at once; the rest is overwritten. With a
  // 32-byte hash the content is 64 + 33 + 1 + 32 = 130 bytes.
  TBytes content(64 + 33 + 1 + hash.size(), 0x20);
  // Both texts are 33 characters long, so one count serves either side; the separating zero falls
  // at 64 + 33 = 97 and the hash starts at 98.
  std::memcpy(content.data() + 64, text, 33);
  content[97] = 0;
  std::memcpy(content.data() + 98, hash.data(), hash.size());
  return content;
}

void TTls13HandshakeProtocol::WriteCertificateVerify(THandshakeMessage& message, TScCertificate* certificate) {
  if (certificate == nullptr) RaiseScError(seInvalidInputArgs);
  TScKey& key = *certificate->GetKey();
  TScSSLSignatureScheme fallback;
  if (key.Algorithm() == aaRSA) {
    fallback = ssRSA_PSS_RSAE_SHA256;
  } else if (key.Algorithm() == aaEC) {
    fallback = IsEd25519Key(key) ? ssEd25519 : CurveScheme(key);
    // Catches the 255 that CurveScheme gives for a curve without a TLS 1.3 scheme, before it can
    // be used as a table index.
    if (static_cast<int>(fallback) >= ScSSLSignatureSchemeCount) RaiseAlert(adUnsupportedCertificate, seCannotSignData);
  } else {
    RaiseAlert(adUnsupportedCertificate, seCannotSignData);
  }
  // Only a server consults the ClientHello's list; a client signs with the default for its key.
  const TScSSLSignatureScheme scheme =
      connection_end_ == ceServer ? ChooseFromClientList(layer_->Options, key, true, fallback) : fallback;
  WriteSchemeSignature(message, *certificate, scheme, CertificateVerifyContent(connection_end_));
}

void TTls13HandshakeProtocol::VerifyCertificateVerify(THandshakeMessage& message, TScCertificate* certificate) {
  if (certificate == nullptr) RaiseScError(sePeerCertificateNotReceived);
  const TScSSLSignatureScheme scheme = TCipherSuites::GetSignatureSchemeByCode(message.ReadInt16());
  if (static_cast<int>(scheme) >= ScSSLSignatureSchemeCount) {
    RaiseAlert(adDecryptError, seInvalidSignatureSchemeAlgorithm);
  }
  const TBytes signature = message.ReadBytes(message.ReadInt16());
  if (signature.empty()) RaiseAlert(adDecodeError, seInvalidMessage);
  const TScSignatureSchemeParams& params = GetSignatureSchemeParams(scheme);
  if (params.KeyAlgorithm != certificate->GetKey()->Algorithm()) {
    RaiseAlert(adDecryptError, seCertificateNotCorrespondToRequiredSignatureAlgorithms);
  }
  // SHA-1 schemes exist in the table for older versions, so they pass the range check and need
  // their own refusal, with a different alert.
  if (params.Hash == TScHashAlgorithm::haSHA1) RaiseAlert(adInsufficientSecurity, seInvalidHashAlgorithm);
  // The content is rebuilt with the peer's label, the opposite of this side's; with the own label
  // a genuine signature would not verify.
  const TBytes content = CertificateVerifyContent(connection_end_ == ceServer ? ceClient : ceServer);
  if (!VerifySchemeSignature(*certificate, scheme, content, signature)) {
    RaiseAlert(adDecryptError, seHashVerificationNotCorrespond);
  }
}

}  // namespace kestro
