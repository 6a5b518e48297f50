#include "secure/pki/ScVantorKeychain.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "core/CRBase64.h"
#include "platform/Filer.h"
#include "platform/Scope.h"
#include "platform/Secret.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScVantorCRL.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/pki/ScVantorOTP.h"
#include "secure/pki/ScVantorStorages.h"
#include "secure/pki/ScVantorUsers.h"

namespace kestro {

namespace {

// The keychain statuses the storage reacts to.
constexpr int32_t errSecItemNotFound = -25300;

// A failure status of the keychain. The framework that would give its message text is not
// linked here, so the message is the status as a number.
[[noreturn]] void RaiseStatus(int32_t status) { throw EScError(seCSPError, std::to_string(status)); }

// A reference to one keychain item: the certificate's bytes as the keychain holds them.
struct TKeychainItem {
  TBytes data;
};
std::atomic<int64_t> handlesAlive{0};

TKeychainItem* NewHandle(const TBytes& data) {
  auto* handle = new TKeychainItem{data};
  ++handlesAlive;
  return handle;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IsRegularFile(const AnsiString& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TBytes ReadWholeFile(const AnsiString& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  TBytes data(static_cast<size_t>(file.GetSize()));
  if (!data.empty()) file.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  return data;
}

constexpr char kPublicExt[] = ".public";
constexpr char kPrivateExt[] = ".private";
constexpr char kCertificateExt[] = ".cer";

// A key entry is the record a keychain keeps of a key: "KCK", the form of the key bytes
// (the key import's format: 0 PKCS#1 DER of the algorithm, 1 PKCS#8 DER, 2 the OpenSSL
// DER forms), the algorithm, then the bytes. RSA and DSA keys are kept in their PKCS#1
// forms, other private keys as PKCS#8 and other public keys as SubjectPublicKeyInfo.
// An entry without the head (bare DER, which starts with 0x30) holds the OpenSSL forms.
constexpr char kKeyRecordMagic[3] = {'K', 'C', 'K'};
constexpr size_t kKeyRecordHead = sizeof kKeyRecordMagic + 2;

TBytes KeyRecord(TScKey& key) {
  if (!key.Ready()) RaiseScError(seKeyNotReady);
  const bool isPrivate = key.GetIsPrivate();
  const TScAsymmetricAlgorithm algorithm = key.Algorithm();
  uint8_t format;
  TBytes der;
  if (algorithm == aaRSA || algorithm == aaDSA) {
    format = 0;
    der = key.ExportToPKCS1(!isPrivate);
  } else if (isPrivate) {
    format = 1;
    der = key.ExportToPKCS8();
  } else {
    format = 2;
    der = TScKeyUtils::ExportKeyData(&key);
  }
  ScopeExit wipe([&] { SecureZero(der.data(), der.size()); });
  if (der.empty()) RaiseScError(seBadKeyData);
  TBytes record(kKeyRecordHead + der.size());
  std::memcpy(record.data(), kKeyRecordMagic, sizeof kKeyRecordMagic);
  record[3] = format;
  record[4] = static_cast<uint8_t>(algorithm);
  std::memcpy(record.data() + kKeyRecordHead, der.data(), der.size());
  return record;
}

// The key of an entry's bytes.
void ImportKeyRecord(TScKey* key, const TBytes& entry, bool isPrivate) {
  if (entry.size() < kKeyRecordHead || std::memcmp(entry.data(), kKeyRecordMagic, sizeof kKeyRecordMagic) != 0) {
    TScKeyUtils::ImportKeyData(key, entry, 2, aaRSA, !isPrivate);
    return;
  }
  const int32_t format = entry[3];
  if (format > 2 || entry[4] > aaEC) RaiseScError(seWrongDataFormat);
  TBytes der(entry.begin() + kKeyRecordHead, entry.end());
  ScopeExit wipe([&] { SecureZero(der.data(), der.size()); });
  TScKeyUtils::ImportKeyData(key, der, format, static_cast<TScAsymmetricAlgorithm>(entry[4]), !isPrivate);
}

}  // namespace

// The opened keychain: the certificates it holds (decoded once, named by subject) and, for a
// folder, where its files are.
struct TScCryptoAPIStorage::TKeychain {
  struct TCertificateEntry {
    AnsiString name;
    TBytes der;
  };

  bool bundle = false;
  AnsiString folder;
  std::vector<TCertificateEntry> certificates;
  std::set<AnsiString> names;

  // Adds a certificate under its subject's display text, made unique by a suffix. Bytes
  // that are no certificate are skipped: a broken entry adds no trust.
  void AddCertificate(const TBytes& der) {
    TScCertificate certificate;
    AnsiString name;
    try {
      certificate.SetRawData(nullptr, nullptr, der);
      name = certificate.GetSubject();
      if (name.empty()) name = certificate.GetFingerprintString(TScHashAlgorithm::haSHA1);
    } catch (const EScError&) {
      return;
    }
    AnsiString unique = name;
    for (int n = 1; names.count(unique) != 0; ++n) unique = name + "_" + std::to_string(n);
    names.insert(unique);
    certificates.push_back(TCertificateEntry{unique, certificate.GetRawData()});
  }

  // Every "CERTIFICATE" block of a PEM bundle; a missing bundle holds none.
  void ReadBundle(const AnsiString& path) {
    if (!IsRegularFile(path)) return;
    const TBytes bytes = ReadWholeFile(path);
    std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (;;) {
      AnsiString block;
      int64_t end = 0;
      TScStorageItem::FindPEMBlock(rest, "CERTIFICATE", block, end);
      if (end <= 0) break;
      AddCertificate(TBase64::Decode(TBytes(block.begin(), block.end())));
      rest.remove_prefix(std::min(rest.size(), static_cast<size_t>(end - 1)));
    }
  }

  // The files of the folder with the extension, without it, in name order.
  std::vector<AnsiString> FolderEntries(std::string_view ext) const {
    std::vector<AnsiString> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return entries;
    ScopeExit closeDir([&] { ::closedir(dir); });
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (name.size() <= ext.size() || !EndsWith(name, ext)) continue;
      if (!IsRegularFile(folder + "/" + AnsiString(name))) continue;
      entries.emplace_back(name.substr(0, name.size() - ext.size()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  void ReadFolder() {
    for (const AnsiString& entry : FolderEntries(kCertificateExt))
      AddCertificate(ReadWholeFile(folder + "/" + entry + kCertificateExt));
  }

  const TCertificateEntry* FindCertificate(std::string_view name) const {
    for (const TCertificateEntry& entry : certificates)
      if (entry.name == name) return &entry;
    return nullptr;
  }

  // The folder, made with mode 0700 (its missing parents too).
  void ForceFolder() const {
    AnsiString path;
    size_t from = 0;
    while (from <= folder.size()) {
      size_t slash = folder.find('/', from);
      if (slash == AnsiString::npos) slash = folder.size();
      path = folder.substr(0, slash);
      from = slash + 1;
      if (path.empty()) continue;
      if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) RaiseOSError(errno);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) RaiseOSError(errno);
    if (!S_ISDIR(st.st_mode)) RaiseOSError(ENOTDIR);
  }

  // Writes the file through a temporary file of mode 0600 renamed over it, so a failed
  // write leaves the old file as it was.
  void WriteEntry(const AnsiString& fileName, const TBytes& data) const {
    ForceFolder();
    const AnsiString target = folder + "/" + fileName;
    AnsiString temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) RaiseOSError(errno);
    bool written = false;
    ScopeExit cleanUp([&] {
      ::close(fd);
      if (!written) ::unlink(temp.c_str());
    });
    WriteAllToFile(fd, data.data(), data.size());
    if (::fsync(fd) != 0) RaiseOSError(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) RaiseOSError(errno);
    written = true;
  }
};

// --- TScCryptoAPIStorage ------------------------------------------------------------------------

TScCryptoAPIStorage::TScCryptoAPIStorage(TComponent* owner) : TScStorage(owner) {}

TScCryptoAPIStorage::~TScCryptoAPIStorage() {
  // The lists go first: their certificates release their item references.
  TLock guard(Lock());
  TScStorage::Invalidate();
  keychain_.reset();
}

AnsiString TScCryptoAPIStorage::KeychainPath() const {
  TLock guard(Lock());
  return keychain_path_;
}

void TScCryptoAPIStorage::SetKeychainPath(std::string_view value) {
  TLock guard(Lock());
  if (value == keychain_path_) return;
  keychain_path_ = AnsiString(value);
  Invalidate();
}

void TScCryptoAPIStorage::CheckListSupported(const TClass* listClass) const {
  if (listClass->InheritsFrom(TScUserList::StaticClass())) RaiseScError(seCryptoAPIStorageNotSupportUsers);
  if (listClass->InheritsFrom(TScCRLList::StaticClass())) RaiseScError(seCryptoAPIStorageNotSupportCRLs);
}

void TScCryptoAPIStorage::Invalidate() {
  TLock guard(Lock());
  TScStorage::Invalidate();
  keychain_.reset();
}

bool TScCryptoAPIStorage::IsBundle() const {
  return !keychain_path_.empty() &&
         (EndsWith(keychain_path_, ".crt") || EndsWith(keychain_path_, ".pem") || IsRegularFile(keychain_path_));
}

void TScCryptoAPIStorage::CheckReadOnly() const {
  TScStorage::CheckReadOnly();
  TLock guard(Lock());
  if (IsBundle()) RaiseScError(seChangingReadOnlyStorage);
}

TScCryptoAPIStorage::TKeychain& TScCryptoAPIStorage::Keychain() {
  TLock guard(Lock());
  if (keychain_) return *keychain_;
  // The default keychain: a folder under the home folder, whose path the storage shows from
  // now on.
  if (keychain_path_.empty()) keychain_path_ = GetHomePath() + "/Keychain";
  auto keychain = std::make_unique<TKeychain>();
  keychain->bundle = IsBundle();
  if (keychain->bundle) {
    keychain->ReadBundle(keychain_path_);
  } else {
    keychain->folder = keychain_path_;
    while (keychain->folder.size() > 1 && keychain->folder.back() == '/') keychain->folder.pop_back();
    keychain->ReadFolder();
  }
  keychain_ = std::move(keychain);
  return *keychain_;
}

void TScCryptoAPIStorage::GetNames(const TClass* itemClass, TStringList& list) {
  TKeychain& keychain = Keychain();
  if (itemClass->InheritsFrom(TScKey::StaticClass())) {
    if (keychain.bundle) return;
    for (const char* ext : {kPublicExt, kPrivateExt})
      for (const AnsiString& name : keychain.FolderEntries(ext)) list.Add(name);
  } else if (itemClass->InheritsFrom(TScCertificate::StaticClass())) {
    for (const auto& entry : keychain.certificates) list.Add(entry.name);
  } else {
    RaiseScError(seNotOverriddenMethod);
  }
}

void TScCryptoAPIStorage::LoadItem(TScStorageItem* item) {
  TKeychain& keychain = Keychain();
  if (auto* key = dynamic_cast<TScKey*>(item)) {
    if (keychain.bundle) RaiseStatus(errSecItemNotFound);
    CheckItemFileName(key->Name());
    for (const bool isPrivate : {true, false}) {
      const AnsiString fileName = keychain.folder + "/" + key->Name() + (isPrivate ? kPrivateExt : kPublicExt);
      if (!IsRegularFile(fileName)) continue;
      TBytes data = ReadWholeFile(fileName);
      ScopeExit wipe([&] { SecureZero(data.data(), data.size()); });
      ImportKeyRecord(key, data, isPrivate);
      return;
    }
    RaiseStatus(errSecItemNotFound);
  }
  if (auto* certificate = dynamic_cast<TScCertificate*>(item)) {
    const TKeychain::TCertificateEntry* entry = keychain.FindCertificate(certificate->Name());
    if (entry == nullptr) RaiseStatus(errSecItemNotFound);
    certificate->SetRawData(NewHandle(entry->der), &TScCryptoAPIStorage::FreeHandle, entry->der);
    return;
  }
  RaiseScError(seNotOverriddenMethod);
}

void TScCryptoAPIStorage::SaveItem(TScStorageItem* item) {
  if (auto* key = dynamic_cast<TScKey*>(item)) {
    TKeychain& keychain = Keychain();
    CheckItemFileName(key->Name());
    TBytes data = KeyRecord(*key);
    ScopeExit wipe([&] { SecureZero(data.data(), data.size()); });
    keychain.WriteEntry(key->Name() + (key->GetIsPrivate() ? kPrivateExt : kPublicExt), data);
    return;
  }
  if (auto* certificate = dynamic_cast<TScCertificate*>(item)) {
    const TBytes der = certificate->GetRawData();
    if (der.empty()) RaiseScError(seNonCertificate);
    // The bytes must read as a certificate before the keychain takes them.
    TScCertificate check;
    try {
      check.SetRawData(nullptr, nullptr, der);
    } catch (const EScError&) {
      RaiseScError(seNonCertificate);
    }
    TKeychain& keychain = Keychain();
    TScCertificateUtils::SetHandle(certificate, NewHandle(der), &TScCryptoAPIStorage::FreeHandle);
    keychain.WriteEntry(check.GetFingerprintString(TScHashAlgorithm::haSHA1) + kCertificateExt, der);
    if (keychain.FindCertificate(certificate->Name()) == nullptr) {
      // Found under its own name from now on, and under its subject after a new listing.
      keychain.names.insert(certificate->Name());
      keychain.certificates.push_back(TKeychain::TCertificateEntry{certificate->Name(), der});
    }
    return;
  }
  RaiseScError(seNotOverriddenMethod);
}

void TScCryptoAPIStorage::DeleteItem(TScStorageItem* /*item*/) { RaiseScError(seNotOverriddenMethod); }

void TScCryptoAPIStorage::RenameItem(TScStorageItem* /*item*/, std::string_view /*newName*/, bool /*mustExist*/) {
  RaiseScError(seNotOverriddenMethod);
}

void TScCryptoAPIStorage::ClearItems() {
  Keys()->Clear();
  Invalidate();
}

void TScCryptoAPIStorage::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TScCryptoAPIStorage*>(dest);
  if (target == nullptr) {
    TScStorage::AssignTo(dest);
    return;
  }
  target->SetReadOnly(ReadOnly());
  target->SetKeychainPath(KeychainPath());
}

void TScCryptoAPIStorage::DefineProperties(TFiler* filer) {
  TScStorage::DefineProperties(filer);
  filer->DefineValue("KeychainPath", keychain_path_, "");
}

void TScCryptoAPIStorage::FreeHandle(void* handle) {
  if (handle == nullptr) return;
  delete static_cast<TKeychainItem*>(handle);
  --handlesAlive;
}

int64_t TScCryptoAPIStorage::HandlesAlive() { return handlesAlive; }

// --- The system root storage --------------------------------------------------------------------

namespace {
TScCryptoAPIStorage* systemRootStorage = nullptr;
}  // namespace

void CreateSystemRootStorage() {
  // Nothing is read until the first use.
  auto storage = std::make_unique<TScCryptoAPIStorage>(nullptr);
  storage->SetKeychainPath(ScSystemRootBundle);
  systemRootStorage = storage.release();
}

void FreeSystemRootStorage() {
  delete systemRootStorage;
  systemRootStorage = nullptr;
}

TScCryptoAPIStorage* SystemRootStorage() { return systemRootStorage; }

}  // namespace kestro
