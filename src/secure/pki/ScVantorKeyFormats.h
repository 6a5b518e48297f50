// The encodings of TScKey: what its DER, SSH and file-format sources share.
//
// TScKey (secure/foundation/ScVantor.h) declares the imports and exports; they are built
// here, above the DER engine and the SSH reader and writer:
//   ScVantorKeyFormats.cpp   PKCS#1, SubjectPublicKeyInfo, PKCS#8 and its encrypted form,
//                            the algorithm parameters, the key blob, the by-format import
//   ScVantorKeySSH.cpp       the SSH public and SSH2 private blobs, OpenSSH, RFC 4716,
//                            SSH2 private key files and PuTTY files
//   ScVantorKeyFiles.cpp     format detection (ImportFrom), ExportTo and traditional PEM
#pragma once

#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "crypto/CRSymmetricAlgorithm.h"
#include "platform/Types.h"
#include "secure/foundation/ScVantor.h"

namespace kestro::keyformats {

// Wipes a buffer of key material when it goes out of scope.
struct TWipeBytes {
  TBytes& bytes;
  ~TWipeBytes() {
    if (!bytes.empty()) SecureZero(bytes.data(), bytes.size());
  }
};

// The length of a buffer for the 32-bit interfaces (ciphers, SSH fields); 2 GiB or more
// raises seBrokenKey.
inline int32_t Length32(const TBytes& bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) RaiseScError(seBrokenKey);
  return static_cast<int32_t>(bytes.size());
}

// Bounds on work counts read from files: beyond them a reader fails instead of hanging.
inline constexpr int64_t MaxFileIterations = 10000000;
inline constexpr int64_t MaxBcryptRounds = 10000;
inline constexpr int64_t MaxArgon2MemoryKiB = 1024 * 1024;
inline constexpr int64_t MaxArgon2Passes = 1000;

// Runs an import on an emptied key under its lock: decoding failures (EScError other than
// a cipher or algorithm refusal) become seBrokenKey, every failure leaves the key empty,
// and a key that is not ready afterwards raises seBrokenKey. The outermost import ends as
// every change of the key does: saved to its list's storage and checked by its owners,
// which may refuse it (the key then holds what it held before).
template <class F>
void GuardedImport(TScKey& key, F&& body) {
  // A change of the key: its list's lock (its owner's), then its own.
  const TScStorageItem::TChangeLock guard(key);
  {
    const TScKey::TImportScope importing(key);
    key.SetReady(false);
    try {
      body();
    } catch (const EScError& e) {
      key.SetReady(false);
      switch (e.ErrorCode()) {
        case seCipherNotSupported:
        case seInvalidCipherAlgorithm:
        case seInvalidPublicKeyAlgorithm:
        case seBrokenKey:
          throw;
        default:
          RaiseScError(seBrokenKey);
      }
    } catch (...) {
      key.SetReady(false);
      throw;
    }
    if (!key.Ready()) RaiseScError(seBrokenKey);
  }
  if (!key.Importing()) key.SaveIfReady();
}

// The named curve of an identifier; false for none (x25519 is not looked up).
bool CurveByOid(std::string_view oid, TScECName& curve);
// The curve of SSH name ("nistp256", or an identifier); false for none.
bool CurveBySSHName(std::string_view name, TScECName& curve);

// The lines of a text (split at line feeds), each without trailing carriage returns and
// blanks.
std::vector<std::string_view> TextLines(std::string_view text);

// The PKCS#7 padding of a block cipher: added up to a whole block / checked and removed
// (false when it is not well formed).
void AddBlockPadding(TBytes& data, int32_t blockSize);
bool RemoveBlockPadding(TBytes& data, int32_t blockSize);

// A key as armoured text: the begin line, the header lines, an RFC 4716 "Comment" header
// when there is a comment, the Base64 of the body in lines of lineLength, the end line.
struct TKeyText {
  AnsiString begin, end;
  AnsiString headers;  // whole lines, each ended by a line feed
  AnsiString comment;
  TBytes body;
  int32_t lineLength = 64;
  ~TKeyText() {
    if (!body.empty()) SecureZero(body.data(), body.size());
  }
};
// PEM: "-----BEGIN <label>-----", lines of 64, "-----END <label>-----".
TKeyText PemKeyText(std::string_view label, TBytes der, AnsiString headers = AnsiString());

// The traditional private form: RSAPrivateKey, the OpenSSL DSA SEQUENCE, ECPrivateKey; the
// PEM label that goes with it ("" for Curve25519 keys, which have none).
TBytes ExportTraditionalPrivate(TScKey& key, AnsiString& label);
// Any DER form of a key: SubjectPublicKeyInfo, PKCS#8, the traditional forms, the PKCS#1
// public forms; false when none matches (the key is left empty).
bool ImportAnyDER(TScKey& key, const TBytes& der);
// A traditional private key of the PEM label ("RSA PRIVATE KEY", ...); false when the DER
// does not match.
bool ImportTraditional(TScKey& key, std::string_view label, const TBytes& der);
// The key blob (PUBLICKEYBLOB / PRIVATEKEYBLOB of RSA); false when the bytes are not one.
bool ImportKeyBlob(TScKey& key, const TBytes& blob);
bool LooksLikeKeyBlob(const TBytes& data);

// The decoded body of "OPENSSH PRIVATE KEY" ("openssh-key-v1"; bcrypt_pbkdf under a pass
// phrase).
void ImportOpenSSHPrivate(TScKey& key, const TBytes& data, const AnsiString& password);
// "<algorithm> <Base64 blob> [comment]"; false when the text is not such a line.
bool ImportPublicKeyLine(TScKey& key, std::string_view text);
// An RFC 4716 public key or an SSH2 private key file; false when the text holds neither.
bool ImportSSH2Armoured(TScKey& key, std::string_view text, const AnsiString& password);
// The RFC 4716 public key and the SSH2 private key file (3des-cbc under a password).
TKeyText SSH2PublicText(TScKey& key, const AnsiString& comment);
TKeyText SSH2PrivateText(TScKey& key, const AnsiString& password, const AnsiString& comment);
// A PuTTY key file of version 2 or 3; false when the text is not one.
bool ImportPuTTY(TScKey& key, std::string_view text, const AnsiString& password);

}  // namespace kestro::keyformats
