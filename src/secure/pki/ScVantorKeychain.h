// The keychain storage and the process-wide system root storage.
//
// TScCryptoAPIStorage keeps keys and certificates in a keychain named by KeychainPath.
// This build has no platform keychain, so the keychain is one of two stand-ins, chosen by
// the path:
//   - a PEM certificate bundle (a path naming a file, or ending in ".crt" or ".pem"): a
//     read-only store of the bundle's certificates, holding no keys;
//   - a folder (any other path; empty means a default folder under the home folder): keys
//     as "<name>.public" and "<name>.private" files holding the key's record (the form of
//     its bytes, PKCS#1, PKCS#8 or the OpenSSL DER forms, its algorithm and the bytes; a
//     file of bare DER holds the OpenSSL forms), certificates as
//     "<SHA-1 fingerprint>.cer" files holding theirs. Files are made with mode 0600, the
//     folder with mode 0700.
// The keychain is opened, and a bundle read, on first use under the storage's lock, and
// dropped by Invalidate. Certificates are named by their subject's display text, a repeated
// name taking a suffix "_1", "_2", ... The storage holds no users and no CRLs, and never
// deletes or renames an item.
//
// The system root storage is one such storage over Debian's CA bundle, created with the key
// and certificate unit and shared by every TLS connection of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "secure/foundation/ScVantorStorage.h"

namespace kestro {

// The trust store of TLS: the CA bundle of the ca-certificates package.
inline constexpr char ScSystemRootBundle[] = "/etc/ssl/certs/ca-certificates.crt";

class TScCryptoAPIStorage : public TScStorage {
  KESTRO_CLASS(TScCryptoAPIStorage, TScStorage)
 public:
  explicit TScCryptoAPIStorage(TComponent* owner = nullptr);
  ~TScCryptoAPIStorage() override;

  // Empty names the default folder until the keychain is opened; then it holds its path.
  AnsiString KeychainPath() const;
  // A different value drops the open keychain and the lists (Invalidate).
  void SetKeychainPath(std::string_view value);

  void Invalidate() override;
  // The storage's own check; a bundle is never changed (seChangingReadOnlyStorage).
  void CheckReadOnly() const override;

  // Another keychain storage takes ReadOnly and KeychainPath (through their setters).
  void AssignTo(TPersistent* dest) const override;

  // The storage's handle-release routine: frees a keychain item reference (nil ignored).
  static void FreeHandle(void* handle);
  // The keychain item references alive in the process (each certificate of a keychain
  // storage holds one until it is cleared or freed).
  static int64_t HandlesAlive();

 protected:
  // Keys: the private entry of the name, else the public one; certificates by name. A name
  // the keychain does not hold raises the keychain's not-found error.
  void LoadItem(TScStorageItem* item) override;
  // Keys as their private or public entry; certificates by their DER (which must be a
  // certificate: seNonCertificate), which then carry a keychain item reference.
  void SaveItem(TScStorageItem* item) override;
  // Never: seNotOverriddenMethod.
  void DeleteItem(TScStorageItem* item) override;
  void RenameItem(TScStorageItem* item, std::string_view newName, bool mustExist) override;
  // Keys: the public entries, then the private ones (a key with both is listed twice);
  // certificates; another class raises seNotOverriddenMethod.
  void GetNames(const TClass* itemClass, TStringList& list) override;
  // Clears the key list (which deletes each key: seNotOverriddenMethod as soon as there is
  // one), then Invalidate.
  void ClearItems() override;
  // Users and CRLs raise seCryptoAPIStorageNotSupportUsers / seCryptoAPIStorageNotSupportCRLs
  // at once.
  void CheckListSupported(const TClass* listClass) const override;
  // "KeychainPath" when it is not empty, read back as it stands.
  void DefineProperties(TFiler* filer) override;

 private:
  struct TKeychain;
  // The keychain, opened on first use (under the lock).
  TKeychain& Keychain();
  bool IsBundle() const;

  AnsiString keychain_path_;
  std::unique_ptr<TKeychain> keychain_;
};

// Creates the process-wide system root storage over ScSystemRootBundle (nothing is opened
// then); FreeSystemRootStorage frees it. Run by the key and certificate unit.
void CreateSystemRootStorage();
void FreeSystemRootStorage();
// The system root storage (nil outside the unit's life).
TScCryptoAPIStorage* SystemRootStorage();

}  // namespace kestro
