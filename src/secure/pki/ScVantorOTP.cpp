/*
 * Computes time-based one-time codes and gives other units checked entry points to the import and
 * export of keys. The code path turns the time into a step counter, signs it with an HMAC keyed by
 * the decoded secret and cuts the digest down to a decimal number. The key utilities hold no
 * state: they refuse a null key, pass the work to the key itself, and the exports demand a ready
 * key first.
 */
#include "secure/pki/ScVantorOTP.h"

#include "core/CRBase64.h"
#include "platform/Scope.h"
#include "platform/Secret.h"
#include "secure/foundation/ScHMAC.h"

namespace kestro {

int32_t TTOTPToken::GenerateOTP(std::string_view secret, int32_t period, int32_t digits, TScHashAlgorithm hash) {
  return GenerateOTPAt(secret, period, digits, hash, static_cast<int64_t>(GetUnixTimeUTC()));
}

int32_t TTOTPToken::GenerateOTPAt(std::string_view secret, int32_t period, int32_t digits, TScHashAlgorithm hash,
                                  int64_t unixTime) {
  // Indexed by digits, which is why 9 is the limit: ten to the ninth is the largest power of ten
  // an int32_t holds. With digits 0 the remainder by 1 is 0.
  static constexpr int32_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  if (digits < 0 || digits > 9 || period <= 0) RaiseScError(seInvalidInputArgs);
  // The truncation reads four bytes from an offset of up to 15.
  if (CipherFactory::GetHashSize(hash) < 20) RaiseScError(seInvalidInputArgs);
  TBytes key = TBase32::Decode(secret);
  // Runs on every way out, so the decoded secret is also wiped when a later step throws.
  ScopeExit wipe([&] { SecureZero(key.data(), key.size()); });
  THMAC hmac(CipherFactory::GetHashClass(hash), key);
  const int64_t counter = unixTime / period;
  TBytes message(8);
  // The counter goes in with its highest byte first: time 59 with period 30 gives counter 1, so
  // seven zero bytes and then 01.
  for (int i = 0; i < 8; ++i) message[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(counter) >> (56 - 8 * i));
  const TBytes digest = hmac.ComputeHash(message);
  const size_t offset = digest.back() & 0x0F;
  // Masking the top bit keeps the value within 31 bits, so the result is never negative. A value
  // of 1234567890 with 6 digits gives 567890.
  const uint32_t code = (static_cast<uint32_t>(digest[offset] & 0x7F) << 24) |
                        (static_cast<uint32_t>(digest[offset + 1]) << 16) |
                        (static_cast<uint32_t>(digest[offset + 2]) << 8) | digest[offset + 3];
  return static_cast<int32_t>(code % static_cast<uint32_t>(kPowers[digits]));
}

void TScKeyUtils::SetRSAData(TScKey* key, const TScRSAParts& parts) {
  if (key == nullptr) RaiseScError(seInvalidInputArgs);
  key->SetRSAParts(parts);
}

void TScKeyUtils::ImportKeyData(TScKey* key, const TBytes& data, int32_t format, TScAsymmetricAlgorithm algorithm,
                                bool isPublic) {
  if (key == nullptr) RaiseScError(seInvalidInputArgs);
  key->ImportKeyData(data, format, algorithm, isPublic);
  if (!key->Ready()) RaiseScError(seBrokenKey);
}

TBytes TScKeyUtils::ExportKeyData(TScKey* key) {
  if (key == nullptr) RaiseScError(seInvalidInputArgs);
  if (!key->Ready()) RaiseScError(seKeyNotReady);
  return key->ExportToDER();
}

void TScKeyUtils::ImportCryptoAPIBlob(TScKey* key, const TBytes& data) { ImportKeyData(key, data, 3, aaRSA, false); }

void TScKeyUtils::ImportSSHPublicKey(TScKey* key, const TBytes& blob) {
  if (key == nullptr) RaiseScError(seInvalidInputArgs);
  key->ImportFromSSHPublicBlob(blob);  // saved as every import is
}

TBytes TScKeyUtils::ExportSSHPublicKey(TScKey* key) {
  if (key == nullptr) RaiseScError(seInvalidInputArgs);
  if (!key->Ready()) RaiseScError(seKeyNotReady);
  return key->ExportToSSHPublicBlob();
}

}  // namespace kestro
