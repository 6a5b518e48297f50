// The concrete storages: TScMemoryStorage (items only in the lists) and TScFileStorage
// (one file per item in a folder), the storage utilities, and the state of the key and
// certificate unit (the start directory, the default CRL storage and the system root
// storage of ScVantorKeychain.h).
//
// A file storage writes the file of an item as <Path>/<name>.<extension of its kind>:
// keys and certificates in PEM, users as "SVP2"/"SVE2" texts. Every write goes to a
// temporary file in the same folder that is then renamed over the item's file, so a failed
// write leaves the old file as it was. Key and user files are made with mode 0600. Item
// names holding "/" or NUL, and the names "." and "..", are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Secret.h"
#include "platform/Streams.h"
#include "secure/foundation/ScVantorStorage.h"
#include "secure/pki/ScVantorUsers.h"

namespace kestro {

class TScMemoryStorage : public TScStorage {
  KESTRO_CLASS(TScMemoryStorage, TScStorage)
 public:
  using TScStorage::TScStorage;

 protected:
  // Nothing is ever stored: '<Kind> "<name>" not found'.
  void LoadItem(TScStorageItem* item) override;
  void SaveItem(TScStorageItem*) override {}
  void DeleteItem(TScStorageItem*) override {}
  void RenameItem(TScStorageItem*, std::string_view, bool) override {}
  void GetNames(const TClass*, TStringList&) override {}
  // Removes and frees every item of the four lists.
  void ClearItems() override;
};

class TScFileStorage : public TScStorage {
  KESTRO_CLASS(TScFileStorage, TScStorage)
 public:
  // Path ".", extensions "key", "usr", "crt", "crl", saTripleDES_cbc, no password.
  explicit TScFileStorage(TComponent* owner = nullptr);

  // The password of "SVE2" user texts and of the private key files. Setting it re-encrypts
  // nothing (ChangePassword does).
  std::string_view Password() const { return password_.View(); }
  void SetPassword(std::string_view value) { password_.Assign(value); }
  TScSymmetricAlgorithm Algorithm() const { return algorithm_; }
  void SetAlgorithm(TScSymmetricAlgorithm value) { algorithm_ = value; }

  // The folder of the files; a path beginning with "." is taken from the start directory.
  // A new value is trimmed and drops the lists.
  const AnsiString& Path() const { return path_; }
  void SetPath(std::string_view value);
  // The extensions of the four kinds: a new value is trimmed (blank raises
  // seEmptyFileExtension "Empty file extension is not supported") and drops the lists.
  const AnsiString& KeyExt() const { return key_ext_; }
  void SetKeyExt(std::string_view value) { SetExt(key_ext_, value); }
  const AnsiString& UserExt() const { return user_ext_; }
  void SetUserExt(std::string_view value) { SetExt(user_ext_, value); }
  const AnsiString& CertificateExt() const { return certificate_ext_; }
  void SetCertificateExt(std::string_view value) { SetExt(certificate_ext_, value); }
  const AnsiString& CRLExt() const { return crl_ext_; }
  void SetCRLExt(std::string_view value) { SetExt(crl_ext_, value); }

  // Rewrites every key and user file under the new password. The new files are all written
  // before any old one is replaced: on a failure nothing changes (the old files and
  // Password stay, the temporary files are removed) and the error propagates.
  void ChangePassword(std::string_view newPassword);

  // Path with the start directory in front when it begins with ".".
  AnsiString GetFullPath() const;

  // Another file storage takes ReadOnly (without dropping its lists), Algorithm, Password
  // and, through their setters, Path and the extensions.
  void AssignTo(TPersistent* dest) const override;

 protected:
  void LoadItem(TScStorageItem* item) override;
  void SaveItem(TScStorageItem* item) override;
  void DeleteItem(TScStorageItem* item) override;
  void RenameItem(TScStorageItem* item, std::string_view newName, bool mustExist) override;
  void GetNames(const TClass* itemClass, TStringList& list) override;
  // Deletes the files of the four kinds, then the folder when it is empty.
  void ClearItems() override;

  // The component stream: Path and the extensions when they differ from their defaults
  // (read back as they stand), Algorithm. The password is never streamed.
  void DefinePublishedProperties(TFiler* filer) override;

  // Writes the bytes of one new file (the temporary file, already open as fd). Tests
  // replace it to make a write fail.
  virtual void WriteFileData(int fd, const AnsiString& fileName, const uint8_t* data, size_t count);

 private:
  void SetExt(AnsiString& field, std::string_view value);
  // The extension of an item class (the kind's trimmed extension).
  AnsiString ExtOf(const TClass* itemClass) const;
  // <full path>/<name>.<ext>; the name is checked (empty: seNullName; "/", NUL, ".", "..":
  // seInvalidInputArgs). forWriting creates the folder.
  AnsiString FileNameOf(std::string_view name, const AnsiString& ext, bool forWriting) const;
  AnsiString ItemFileName(const TScStorageItem* item, bool forWriting) const;
  // The names of the files with the extension in the folder.
  void NamesWithExt(const AnsiString& ext, TStringList& list) const;
  // Writes a new file beside target (mode by kind) holding the text; answers its name.
  // The file is removed again when the write fails.
  AnsiString WriteTempFile(const AnsiString& directory, const AnsiString& baseName, TMemoryStream& text,
                           bool secret);

  TSecret password_;
  TScSymmetricAlgorithm algorithm_ = saTripleDES_cbc;
  AnsiString path_ = ".";
  AnsiString key_ext_ = "key";
  AnsiString user_ext_ = "usr";
  AnsiString certificate_ext_ = "crt";
  AnsiString crl_ext_ = "crl";
};

// Calls into a storage for the SSH server side.
class TScStorageUtils {
 public:
  TScStorageUtils() = delete;
  static void CheckUserPass(TScStorage* storage, TScSSHClientInfo* clientInfo, const AnsiString& password,
                            bool& accept) {
    storage->CheckUserPass(clientInfo, password, accept);
  }
  static void CheckUserKey(TScStorage* storage, TScSSHClientInfo* clientInfo, TScKey* key, bool& accept) {
    storage->CheckUserKey(clientInfo, key, accept);
  }
  static void Invalidate(TScStorage* storage) { storage->Invalidate(); }
};

// --- Storage files ---------------------------------------------------------------------------

// Writes every byte to the open file (interrupted writes are retried); a failure raises the
// system's error.
void WriteAllToFile(int fd, const uint8_t* data, size_t count);
// An item name that is one file name of a folder: empty raises seNullName; "/", NUL, "." and
// ".." raise seInvalidInputArgs.
void CheckItemFileName(std::string_view name);

// --- The key and certificate unit's state ---------------------------------------------------

// The current directory when the unit started (empty before and after).
AnsiString ScStartDirectory();
// The file storage of downloaded CRLs over <home>/CRL (nil before and after the unit's life).
TScFileStorage* DefaultCRLStorage();
// The unit's start-up and shut-down, run at load and unload; tests run them again.
void InitializeScVantor();
void FinalizeScVantor();

}  // namespace kestro
