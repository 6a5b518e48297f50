// Time-based one-time passwords (RFC 6238 over the HMAC truncation of RFC 4226) and the
// utilities through which other units reach internal operations of keys and certificates.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"
#include "secure/foundation/ScVantor.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

class TTOTPToken {
 public:
  TTOTPToken() = delete;

  // The code of the current time step (the caller pads it to Digits places). Secret is
  // Base32; Period the step in seconds (above 0); Digits 0 to 9; the digest of the hash
  // at least 20 bytes. Other arguments raise seInvalidInputArgs.
  static int32_t GenerateOTP(std::string_view secret, int32_t period, int32_t digits, TScHashAlgorithm hash);
  // The same at a given time: seconds since 1970-01-01 UTC.
  static int32_t GenerateOTPAt(std::string_view secret, int32_t period, int32_t digits, TScHashAlgorithm hash,
                               int64_t unixTime);
};

class TScKeyUtils {
 public:
  TScKeyUtils() = delete;

  // The key is emptied and becomes the RSA key of the parts (N and E public; D and the
  // CRT parts private).
  static void SetRSAData(TScKey* key, const TScRSAParts& parts);
  // By format: 0 PKCS#1 DER of the algorithm, 1 PKCS#8 DER, 2 the OpenSSL DER forms, 3 a
  // key blob; another format raises seWrongDataFormat, a key not ready afterwards
  // seBrokenKey.
  static void ImportKeyData(TScKey* key, const TBytes& data, int32_t format, TScAsymmetricAlgorithm algorithm,
                            bool isPublic);
  // The DER of the key (private form when it holds one); not ready: seKeyNotReady.
  static TBytes ExportKeyData(TScKey* key);
  static void ImportCryptoAPIBlob(TScKey* key, const TBytes& data);
  // The RFC 4253 public key blob; an import saves the key to its storage.
  static void ImportSSHPublicKey(TScKey* key, const TBytes& blob);
  static TBytes ExportSSHPublicKey(TScKey* key);
};

class TScCertificateUtils {
 public:
  TScCertificateUtils() = delete;
  // The certificate keeps the handle and the event that frees it.
  static void SetHandle(TScCertificate* certificate, void* handle, TScFreeHandleEvent freeHandle) {
    if (certificate == nullptr) RaiseScError(seInvalidInputArgs);
    certificate->SetHandle(handle, freeHandle);
  }
};

}  // namespace kestro
