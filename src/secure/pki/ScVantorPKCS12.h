// PKCS #12 (PFX, RFC 7292) reading: the password-based MAC, the encrypted parts and the safe
// bags, turned into keys, certificates, CRLs and secrets. There is no writer.
//
// Public-key integrity (a SignedData authenticated safe) and public-key privacy
// (EnvelopedData parts) are read when the caller gives the certificates they need.
#pragma once

#include <memory>
#include <vector>

#include "platform/Streams.h"
#include "platform/Types.h"
#include "secure/foundation/ScVantor.h"

namespace kestro {

class TScCertificate;

// One safe bag: its item (a key, certificate or CRL, owned until taken), its friendly name
// and local key identifier, and for a secret bag the secret.
class TScPKCS12Bag : public TObject {
  KESTRO_CLASS(TScPKCS12Bag, TObject)
 public:
  TScPKCS12Bag() = default;
  ~TScPKCS12Bag() override;
  TScPKCS12Bag(const TScPKCS12Bag&) = delete;
  TScPKCS12Bag& operator=(const TScPKCS12Bag&) = delete;

  // The caller who keeps the item releases it here.
  std::unique_ptr<TScStorageItem> Item;
  AnsiString FriendlyName;
  TBytes LocalKeyId;
  AnsiString SecretTypeId;
  TBytes SecretValue;
};

using TScPKCS12Bags = std::vector<std::unique_ptr<TScPKCS12Bag>>;

class TScPKCS12Processor : public TObject {
  KESTRO_CLASS(TScPKCS12Processor, TObject)
 public:
  // Nested safe contents deeper than this are refused.
  static constexpr int MaxNestingDepth = 8;

  TScPKCS12Processor() = default;
  ~TScPKCS12Processor() override;
  TScPKCS12Processor(const TScPKCS12Processor&) = delete;
  TScPKCS12Processor& operator=(const TScPKCS12Processor&) = delete;

  // Opens the file for reading (others may read, nobody may write) and imports it.
  void ImportFromFile(const AnsiString& fileName, const AnsiString& password);
  // Reads one PFX from the stream's position (from its start when it stands at its end);
  // the bags of an earlier import are freed first. Data that is no PFX of version 3
  // raises seWrongPKCS12Context, a MAC that does not match (a wrong password)
  // sePKCS12DataBroken. A PFX without MacData is read without an integrity check. After
  // an error the bags read so far stay until the next import.
  void ImportFrom(TStream* stream, const AnsiString& password);

  // In file order; a certificate whose public key matches a key bag of the same local key
  // identifier carries that private key.
  TScPKCS12Bags& KeyBags() { return key_bags_; }
  TScPKCS12Bags& CertificateBags() { return certificate_bags_; }
  TScPKCS12Bags& CRLBags() { return crl_bags_; }
  TScPKCS12Bags& SecretBags() { return secret_bags_; }

  // With its private key: decrypts enveloped parts (not owned).
  TScCertificate* CertificateEnc = nullptr;
  // Verifies a signed authenticated safe (not owned).
  TScCertificate* CertificateSign = nullptr;

 private:
  void FreeBags();
  void ReadSafeContents(const TBytes& data, const AnsiString& password, int depth);
  void PairKeysWithCertificates();

  TScPKCS12Bags key_bags_;
  TScPKCS12Bags certificate_bags_;
  TScPKCS12Bags crl_bags_;
  TScPKCS12Bags secret_bags_;
};

}  // namespace kestro
