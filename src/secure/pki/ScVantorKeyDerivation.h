// Password-based key derivation: PBKDF1 (with the OpenSSL chaining), PBKDF2, the PKCS#12
// derivation, OpenBSD bcrypt_pbkdf, and the password-based encryption schemes by their
// object identifiers.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "crypto/CRSymmetricAlgorithm.h"
#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

// The diversifier of the PKCS#12 derivation: 1 key, 2 IV, 3 MAC key.
enum TKeyPurpose : uint8_t { kpEncKey, kpIV, kpMacKey };

class TScKeyDerivationProcessor {
 public:
  TScKeyDerivationProcessor() = delete;

  // The first min(8, salt length) salt bytes follow the password. Blocks after the first
  // hash the previous digest before the data (OpenSSL) or, with digestLast, after it.
  static TBytes DeriveKeyPBKDF1(TScHashAlgorithm hash, const AnsiString& password, const TBytes& salt,
                                int32_t keyLength, int32_t iterations, bool digestLast);
  // PBKDF2 with HMAC-SHA-256 when keyLength >= 32 and iterations >= 2048, else HMAC-SHA-1.
  static TBytes DeriveKeyPBKDF2(const AnsiString& password, const TBytes& salt, int32_t keyLength,
                                int32_t iterations);
  // PBKDF2 with HMAC over the given digest (the PRF named by the data).
  static TBytes DeriveKeyPBKDF2(TScHashAlgorithm prf, const AnsiString& password, const TBytes& salt,
                                int32_t keyLength, int32_t iterations);
  // The password is used as UTF-16 big-endian text with a two-byte terminator. An empty
  // password is no bytes at all, or with emptyTerminated the terminator alone (the form
  // openssl writes for an empty password; a reader tries both). A purpose outside
  // TKeyPurpose raises EArgumentException.
  static TBytes DeriveKeyPKCS12(TScHashAlgorithm hash, const AnsiString& password, const TBytes& salt,
                                TKeyPurpose purpose, int32_t iterations, int32_t keyLength,
                                bool emptyTerminated = false);
  static TBytes DeriveKeyBcryptPbkdf(const AnsiString& password, const TBytes& salt, int32_t rounds,
                                     int32_t keyLength);

  // A cipher with key and IV set for a PBES1, PBES2 or PKCS#12 PBE scheme and its DER
  // parameters; nullptr for an unknown scheme, parameters that do not parse, an unknown
  // PRF, a key length other than the cipher's or an iteration count outside 1 to
  // MaxPBEIterations. A PBES2 cipher outside AES-CBC and 3DES-CBC raises seCipherNotSupported.
  // emptyTerminated chooses the form of an empty password for the PKCS#12 schemes, as in
  // DeriveKeyPKCS12.
  static std::unique_ptr<TSymmetricAlgorithm> CreateCipherByOid(std::string_view oid, const TBytes& parameters,
                                                                const AnsiString& password,
                                                                bool emptyTerminated = false);
  // Whether the scheme derives its key as DeriveKeyPKCS12 does (an empty password has two forms).
  static bool IsPKCS12Scheme(std::string_view oid);

  // The largest iteration count read from data.
  static constexpr int64_t MaxPBEIterations = 10000000;
};

}  // namespace kestro
