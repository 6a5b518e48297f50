/*
 * Supplies the storage layer's imports and its memory and file storages, plus the state set up
 * once for the whole unit. Imports parse certificates or a PFX and hand each new item to one of
 * the storage's lists. The file storage maps an item to one file, built from folder, item name and
 * an extension chosen by class; loading, saving, listing, renaming and clearing go through that
 * mapping. Writes go to a temporary file that is then renamed over the target. Changing the folder
 * or an extension invalidates the storage. InitializeScVantor must run before the start directory
 * and the default CRL storage can be used.
 */
#include "secure/pki/ScVantorStorages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/Filer.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScVantorCRL.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/pki/ScVantorKeychain.h"
#include "secure/pki/ScVantorPKCS12.h"

namespace kestro {

namespace {

// The first three characters of the class name are dropped for the message, so "TScCertificate" is
// reported as "Certificate". The min keeps substr from throwing on a shorter name.
[[noreturn]] void RaiseNotFound(const TClass* itemClass, std::string_view name) {
  const AnsiString className = itemClass->ClassName();
  RaiseScErrorFmt(seObjectNotFound, {className.substr(std::min<size_t>(3, className.size())), AnsiString(name)});
}

// stat follows symbolic links, so a link whose target is gone counts as absent, as does a path
// that cannot be examined.
bool PathExists(const AnsiString& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const AnsiString& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder and its missing parents (mode 0777 less the umask).
void ForceDirectories(const AnsiString& dir) {
  // Ends the recursion: an empty or existing folder needs no work. For "/a/b/c" with only "/a"
  // present, the call for "/a/b" runs first and then "c" is made inside it.
  if (dir.empty() || IsDirectory(dir)) return;
  const size_t slash = dir.find_last_of('/');
  if (slash != AnsiString::npos && slash > 0) ForceDirectories(dir.substr(0, slash));
  // EEXIST is tolerated because another process may have made the folder since the test above.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) RaiseOSError(errno);
  // A plain file of that name also gives EEXIST, so the result is checked once more.
  if (!IsDirectory(dir)) RaiseOSError(ENOTDIR);
}

// An empty path becomes "/", which is also the folder that NamesWithExt searches for an empty
// path.
AnsiString WithSlash(const AnsiString& path) {
  return !path.empty() && path.back() == '/' ? path : path + "/";
}

// A lone "/" is kept, so the root never turns into an empty path.
AnsiString WithoutSlash(AnsiString path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Covers the whole capacity, not just the size, so that bytes beyond the current end are cleared
// too.
void WipeStream(TMemoryStream& stream) {
  if (stream.Capacity() > 0) SecureZero(stream.Memory(), static_cast<size_t>(stream.Capacity()));
}

// The unit's state.
AnsiString startDirectory;
// Owned by this unit; null before InitializeScVantor and after FinalizeScVantor.
TScFileStorage* defaultCRLStorage = nullptr;
IScRandom* unitRandom = nullptr;

}  // namespace

// --- TScStorage: certificate lists and imports ----------------------------------------------------

TScCertificateList* TScStorage::Certificates() { return EnsureList<TScCertificateList>(CertificatesSlot()); }

TScCRLList* TScStorage::CRLs() {
  CheckListSupported(TScCRLList::StaticClass());
  return EnsureList<TScCRLList>(CRLsSlot());
}

// Without a prefix the file name supplies one: "/etc/ca.bundle.pem" gives "ca.bundle_", and the
// certificates become "ca.bundle_0", "ca.bundle_1" and so on. A dot in first place is no
// extension, so ".pem" gives ".pem_".
void TScStorage::ImportCertificates(const AnsiString& fileName, const AnsiString& namePrefix) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  AnsiString prefix = namePrefix;
  if (prefix.empty()) {
    const size_t slash = fileName.find_last_of('/');
    AnsiString base = slash == AnsiString::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != AnsiString::npos && dot > 0) base.resize(dot);
    prefix = base + "_";
  }
  ImportCertificatesFromStream(&stream, prefix);
}

// Reads certificates one after another until only blanks are left. Each is added as soon as it is
// read, so when a later one fails, those before it stay in the list.
void TScStorage::ImportCertificatesFromStream(TStream* stream, const AnsiString& namePrefix) {
  if (stream == nullptr) RaiseScError(seInvalidInputArgs);
  // Blanks and line breaks after the last block end the file.
  const auto moreToRead = [stream] {
    // The position before the blanks is remembered and restored, because the probe must not
    // consume bytes that belong to the next certificate. A DER certificate starts with 0x30, which
    // is above the blank (0x20), so binary input passes the test as well.
    const int64_t at = stream->GetPosition();
    uint8_t byte = 0;
    while (stream->Read(&byte, 1) == 1)
      if (byte > ' ') {
        stream->SetPosition(at);
        return true;
      }
    return false;
  };
  for (int index = 0; moreToRead(); ++index) {
    auto certificate = std::make_unique<TScCertificate>();
    certificate->SetName(namePrefix + std::to_string(index));
    certificate->ImportFrom(stream);
    // The pointer is released only after Add returns; if Add throws, the certificate is still
    // freed here.
    Certificates()->Add(certificate.get());
    (void)certificate.release();  // the list's now
  }
}

namespace {

// Moves the items of the bags into the list under free names; items equal to listed ones
// stay in their bags.
void ImportBags(TScPKCS12Bags& bags, TScStorageList* list) {
  const AnsiString kind = list->GetItemDefaultExt();
  for (const auto& bag : bags) {
    if (bag->Item == nullptr) continue;
    bool listed = false;
    // The list grows during the loop, so a second copy of an item within the same PFX is found
    // here too.
    for (int i = 0; i < list->GetCount() && !listed; ++i) listed = list->GetItem(i)->Equals(bag->Item.get());
    if (listed) continue;
    // Trimmed before the search, so that the name found is the one that is free.
    AnsiString name = Trim(bag->FriendlyName);
    if (name.empty()) name = kind + "0";
    // A friendly name that is taken is dropped, not numbered. With a kind of "key", a bag without
    // a name tries "key0", then "key1", "key2" until one is free; a bag with a taken name starts
    // at "key1".
    for (int counter = 1; list->FindItem(name) != nullptr; ++counter) name = kind + std::to_string(counter);
    bag->Item->SetName(name);
    list->Add(bag->Item.get());
    (void)bag->Item.release();  // the list's now
  }
}

}  // namespace

void TScStorage::ImportFromPKCS12(const AnsiString& fileName, const AnsiString& password) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  ImportFromPKCS12(&stream, password);
}

// The whole PFX is parsed before the first item is added, so a wrong password or broken data
// leaves the lists as they were. Items not moved, and the secret bags, are freed with the
// processor.
void TScStorage::ImportFromPKCS12(TStream* stream, const AnsiString& password) {
  if (stream == nullptr) RaiseScError(seInvalidInputArgs);
  TScPKCS12Processor processor;
  processor.ImportFrom(stream, password);
  ImportBags(processor.KeyBags(), Keys());
  ImportBags(processor.CertificateBags(), Certificates());
  ImportBags(processor.CRLBags(), CRLs());
}

// --- Storage files -----------------------------------------------------------------------------

void WriteAllToFile(int fd, const uint8_t* data, size_t count) {
  // write may accept fewer bytes than asked for, so the loop goes on from where it stopped; a call
  // interrupted by a signal is repeated.
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseOSError(errno);
    }
    data += n;
    count -= static_cast<size_t>(n);
  }
}

// Guards each path built by FileNameOf. A zero byte is refused because the system calls take C
// strings: the rest of the name would be cut off and another file would be meant.
void CheckItemFileName(std::string_view name) {
  if (name.empty()) RaiseScError(seNullName);
  // A name is one file name: nothing may lead out of the folder.
  if (name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    RaiseScError(seInvalidInputArgs);
}

// --- TScMemoryStorage ---------------------------------------------------------------------------

void TScMemoryStorage::LoadItem(TScStorageItem* item) { RaiseNotFound(item->ClassType(), item->Name()); }

void TScMemoryStorage::ClearItems() {
  Keys()->Clear();
  Users()->Clear();
  Certificates()->Clear();
  CRLs()->Clear();
}

// --- TScFileStorage -----------------------------------------------------------------------------

TScFileStorage::TScFileStorage(TComponent* owner) : TScStorage(owner) {}

// The folder decides which files the item names stand for, so a new one invalidates what the
// storage holds.
void TScFileStorage::SetPath(std::string_view value) {
  if (value == path_) return;
  path_ = Trim(value);
  Invalidate();
}

// The emptiness check comes before the assignment, so a refused value leaves the old extension in
// place.
void TScFileStorage::SetExt(AnsiString& field, std::string_view value) {
  if (value == field) return;
  AnsiString trimmed = Trim(value);
  if (trimmed.empty()) RaiseScError(seEmptyFileExtension);
  field = std::move(trimmed);
  Invalidate();
}

// Derived classes get the extension of their base. The value is trimmed and checked again here, so
// a field filled by another way than SetExt cannot yield a file name that ends in a bare dot.
AnsiString TScFileStorage::ExtOf(const TClass* itemClass) const {
  const AnsiString* ext = nullptr;
  if (itemClass->InheritsFrom(TScKey::StaticClass())) ext = &key_ext_;
  else if (itemClass->InheritsFrom(TScUser::StaticClass())) ext = &user_ext_;
  else if (itemClass->InheritsFromName("TScCertificate")) ext = &certificate_ext_;
  else if (itemClass->InheritsFromName("TScCRL")) ext = &crl_ext_;
  else throw EAssertionFailed("Unknown storage item class " + itemClass->ClassName(), "ScVantorStorages", __LINE__);
  AnsiString trimmed = Trim(*ext);
  if (trimmed.empty()) RaiseScError(seEmptyFileExtension);
  return trimmed;
}

// A path that starts with a dot is bound to the directory the process started in, so a later chdir
// does not move the storage: "./keys" with a start in "/home/u" gives "/home/u/./keys". Other
// relative paths, such as "keys", follow the current directory.
AnsiString TScFileStorage::GetFullPath() const {
  if (!path_.empty() && path_[0] == '.' && !startDirectory.empty()) return WithSlash(startDirectory) + path_;
  return path_;
}

// Only a call for writing creates the folder; lookups leave the disk untouched.
AnsiString TScFileStorage::FileNameOf(std::string_view name, const AnsiString& ext, bool forWriting) const {
  CheckItemFileName(name);
  const AnsiString fullPath = GetFullPath();
  if (forWriting) {
    AnsiString dir = WithoutSlash(fullPath);
    // The default path "." expands to something like "/home/u/.", and the last component is cut so
    // that "/home/u" is what gets created.
    if (!dir.empty() && dir.back() == '.') {
      const size_t slash = dir.find_last_of('/');
      dir = slash == AnsiString::npos ? AnsiString() : WithoutSlash(dir.substr(0, slash));
      if (dir == "/") dir.clear();
    }
    if (!dir.empty()) ForceDirectories(dir);
  }
  return WithSlash(fullPath) + AnsiString(name) + "." + ext;
}

AnsiString TScFileStorage::ItemFileName(const TScStorageItem* item, bool forWriting) const {
  return FileNameOf(item->Name(), ExtOf(item->ClassType()), forWriting);
}

// A file that cannot be opened and an empty file are both reported as an item not found; errors in
// the content come from LoadItemFromStream unchanged.
void TScFileStorage::LoadItem(TScStorageItem* item) {
  const AnsiString fileName = ItemFileName(item, false);
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  } catch (const EFOpenError&) {
    RaiseNotFound(item->ClassType(), item->Name());
  }
  if (file->GetSize() == 0) RaiseNotFound(item->ClassType(), item->Name());
  LoadItemFromStream(file.get(), item, algorithm_, AnsiString(password_.View()));
}

// The data is forced to disk before the caller renames the file, so that after a crash the target
// name does not point at content that was never written.
void TScFileStorage::WriteFileData(int fd, const AnsiString& /*fileName*/, const uint8_t* data, size_t count) {
  WriteAllToFile(fd, data, count);
  if (::fsync(fd) != 0) RaiseOSError(errno);
}

// Returns the name of a finished file, which the caller must rename or remove. For "a.key" it
// looks like "a.key.Xy12Zw"; that does not end in ".key", so a listing passes over it if it is
// left behind.
AnsiString TScFileStorage::WriteTempFile(const AnsiString& directory, const AnsiString& baseName,
                                         TMemoryStream& text, bool secret) {
  // A name of its own beside the target; mkstemp makes it with mode 0600.
  AnsiString pattern = WithSlash(directory) + baseName + ".XXXXXX";
  // mkstemp writes the chosen name into the string itself, so from here on pattern is the real
  // file name.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) RaiseOSError(errno);
  ScopeExit closeFile([&] { ::close(fd); });
  try {
    // Certificates and CRLs are public and become readable to others; keys and users keep mode
    // 0600. fchmod is not subject to the umask.
    if (!secret && ::fchmod(fd, 0644) != 0) RaiseOSError(errno);
    WriteFileData(fd, pattern, text.Memory(), static_cast<size_t>(text.GetSize()));
  } catch (...) {
    ::unlink(pattern.c_str());
    throw;
  }
  return pattern;
}

// The old file stays complete until the rename replaces it in one step. The temporary file lies in
// the same folder because rename cannot cross file systems.
void TScFileStorage::SaveItem(TScStorageItem* item) {
  const AnsiString fileName = ItemFileName(item, true);
  TMemoryStream text;
  ScopeExit wipe([&] { WipeStream(text); });
  // A user is written as this storage keeps users, also while it is being added.
  if (auto* user = dynamic_cast<TScUser*>(item))
    SaveUserToStream(&text, user, algorithm_, AnsiString(password_.View()), StoreUserPassword());
  else
    SaveItemToStream(&text, item, algorithm_, AnsiString(password_.View()));
  const bool secret = item->InheritsFrom(TScKey::StaticClass()) || item->InheritsFrom(TScUser::StaticClass());
  // FileNameOf puts a slash before the item name, so one is found here.
  const size_t slash = fileName.find_last_of('/');
  const AnsiString temp =
      WriteTempFile(fileName.substr(0, slash + 1), fileName.substr(slash + 1), text, secret);
  if (::rename(temp.c_str(), fileName.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseOSError(error);
  }
}

void TScFileStorage::DeleteItem(TScStorageItem* item) {
  const AnsiString fileName = ItemFileName(item, false);
  // A missing file is no error: the item may never have been saved.
  if (::unlink(fileName.c_str()) != 0 && errno != ENOENT) RaiseOSError(errno);
}

// The target is tested first because rename would silently replace an existing file. When the old
// file is missing, mustExist decides between an error and doing nothing.
void TScFileStorage::RenameItem(TScStorageItem* item, std::string_view newName, bool mustExist) {
  if (item->Name().empty() || newName.empty()) RaiseScError(seNullName);
  const AnsiString ext = ExtOf(item->ClassType());
  const AnsiString oldFile = FileNameOf(item->Name(), ext, false);
  const AnsiString newFile = FileNameOf(newName, ext, false);
  if (PathExists(oldFile)) {
    if (PathExists(newFile)) RaiseScErrorFmt(seObjectAlreadyExists, {AnsiString(newName)});
    if (::rename(oldFile.c_str(), newFile.c_str()) != 0) RaiseOSError(errno);
  } else if (mustExist) {
    RaiseNotFound(item->ClassType(), item->Name());
  }
}

// Adds to the caller's list without clearing it. A folder that is missing or unreadable yields no
// names instead of an error.
void TScFileStorage::NamesWithExt(const AnsiString& ext, TStringList& list) const {
  const AnsiString fullPath = GetFullPath();
  if (!fullPath.empty() && !IsDirectory(fullPath)) return;
  AnsiString dir = "/";
  if (!fullPath.empty()) {
    char resolved[PATH_MAX];
    if (::realpath(fullPath.c_str(), resolved) == nullptr) return;
    dir = WithSlash(resolved);
  }
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return;
  ScopeExit closeDir([&] { ::closedir(handle); });
  const AnsiString suffix = "." + ext;
  const AnsiString lowerSuffix = "." + ext;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // The folder search: names ending in ".<ext>" (compared as the file system does).
    if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
    // The extension from the last dot, in lower case, must be ".<ext>"; a name whose only
    // dot is its first character has none.
    const size_t dot = name.find_last_of('.');
    if (dot == 0 || LowerCase(name.substr(dot)) != lowerSuffix) continue;
    // stat follows links, so a link to a file is listed, while a folder called "x.key" is not.
    struct stat st {};
    if (::stat((dir + AnsiString(name)).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    // Only the last extension is cut: "a.b.key" is listed as "a.b".
    const AnsiString base(name.substr(0, dot));
    if (list.IndexOf(base) < 0) list.Add(base);
  }
}

void TScFileStorage::GetNames(const TClass* itemClass, TStringList& list) { NamesWithExt(ExtOf(itemClass), list); }

// Works from the files on disk, so items that were never loaded are deleted as well.
void TScFileStorage::ClearItems() {
  const AnsiString dir = WithSlash(GetFullPath());
  for (const AnsiString* field : {&key_ext_, &user_ext_, &certificate_ext_, &crl_ext_}) {
    const AnsiString ext = Trim(*field);
    // A blank extension is skipped here, whereas ExtOf would raise and stop the clearing halfway.
    if (ext.empty()) continue;
    TStringList names;
    NamesWithExt(ext, names);
    for (int i = 0; i < names.Count(); ++i) ::unlink((dir + names.Strings(i) + "." + ext).c_str());
  }
  const AnsiString fullPath = WithoutSlash(GetFullPath());
  // rmdir removes only an empty folder. Its result is ignored, so a folder holding other files
  // simply stays.
  if (!fullPath.empty()) ::rmdir(fullPath.c_str());
  Invalidate();
}

// Certificates and CRLs are not rewritten, since they are stored without the password. Until the
// first rename, a failure leaves the old files and the old password in force.
void TScFileStorage::ChangePassword(std::string_view newPassword) {
  CheckReadOnly();
  if (newPassword == password_.View()) return;
  TLock guard(Lock());
  AnsiString oldPassword(password_.View());
  AnsiString nextPassword(newPassword);
  TWipeOnExit wipePasswords({&oldPassword, &nextPassword});
  const AnsiString dir = WithSlash(GetFullPath());

  // Every key and user is read under the old password and written under the new one into a
  // temporary file "_tmp[<n>].obj"; the old files are replaced only once all are written.
  struct TPending {
    AnsiString temp;
    AnsiString target;
  };
  std::vector<TPending> pending;
  // Runs on each way out, including exceptions, and removes the temporary files that have not been
  // renamed.
  ScopeExit dropTemps([&] {
    for (const TPending& p : pending) ::unlink(p.temp.c_str());
  });
  auto tempName = [&] {
    for (int i = 0;; ++i) {
      AnsiString name = dir + "_tmp" + (i == 0 ? AnsiString() : std::to_string(i)) + ".obj";
      // O_EXCL makes the call fail on an existing file, so one left from elsewhere is not
      // overwritten; the next name is tried: "_tmp.obj", "_tmp1.obj", "_tmp2.obj".
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) return std::make_pair(name, fd);
      if (errno != EEXIST) RaiseOSError(errno);
    }
  };
  // Works on a scratch item outside the storage's lists, so loaded items are not touched. The name
  // must be set first because the file name is derived from it.
  auto rewrite = [&](TScStorageItem& scratch, const AnsiString& name) {
    scratch.SetName(name);
    const AnsiString target = ItemFileName(&scratch, false);
    {
      TFileStream file(target, fmOpenRead | fmShareDenyWrite);
      if (file.GetSize() == 0) RaiseNotFound(scratch.ClassType(), name);
      LoadItemFromStream(&file, &scratch, algorithm_, oldPassword);
    }
    TMemoryStream text;
    ScopeExit wipe([&] { WipeStream(text); });
    if (auto* user = dynamic_cast<TScUser*>(&scratch))
      SaveUserToStream(&text, user, algorithm_, nextPassword, StoreUserPassword());
    else
      SaveItemToStream(&text, &scratch, algorithm_, nextPassword);
    auto [temp, fd] = tempName();
    // Recorded before anything is written, so a failed write still gets its file removed.
    pending.push_back(TPending{temp, target});
    // The init-capture is needed because a C++17 lambda cannot capture a structured binding
    // directly.
    ScopeExit closeFile([&, fd = fd] { ::close(fd); });
    WriteFileData(fd, temp, text.Memory(), static_cast<size_t>(text.GetSize()));
  };

  TStringList names;
  ListNames(TScKey::StaticClass(), names);
  for (int i = 0; i < names.Count(); ++i) {
    TScKey scratch;
    rewrite(scratch, names.Strings(i));
  }
  ListNames(TScUser::StaticClass(), names);
  for (int i = 0; i < names.Count(); ++i) {
    TScUser scratch;
    rewrite(scratch, names.Strings(i));
  }
  for (size_t i = 0; i < pending.size(); ++i) {
    if (::rename(pending[i].temp.c_str(), pending[i].target.c_str()) != 0) RaiseOSError(errno);
    // An emptied name turns the later unlink into a call that fails without effect, so the cleanup
    // leaves files already moved alone.
    pending[i].temp.clear();
  }
  pending.clear();
  // Loads and saves use the new password only from here on, after the last rename.
  password_.Assign(nextPassword);
}

// Copies the settings, not the items. The password is taken over as it is and no file is
// re-encrypted, unlike in ChangePassword. Path and extensions go through their setters, so the
// target is invalidated when they differ.
void TScFileStorage::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TScFileStorage*>(dest);
  if (target == nullptr) {
    TScStorage::AssignTo(dest);
    return;
  }
  target->SetReadOnlyField(ReadOnly());
  target->algorithm_ = algorithm_;
  target->password_ = password_;
  target->SetPath(path_);
  target->SetKeyExt(key_ext_);
  target->SetUserExt(user_ext_);
  target->SetCertificateExt(certificate_ext_);
  target->SetCRLExt(crl_ext_);
}

void TScFileStorage::DefinePublishedProperties(TFiler* filer) {
  TScStorage::DefinePublishedProperties(filer);
  int32_t algorithm = algorithm_;
  filer->DefineProperty(
      "Algorithm",
      [this](TReader& reader) {
        const int64_t value = reader.ReadInteger();
        // Checked before the cast, so a damaged stream cannot put a value outside the enumeration
        // into algorithm_.
        if (value < 0 || value >= ScSymmetricAlgorithmCount) throw EReadError("Invalid property value");
        algorithm_ = static_cast<TScSymmetricAlgorithm>(value);
      },
      [algorithm](TWriter& writer) { writer.WriteInteger(algorithm); }, algorithm_ != saTripleDES_cbc);
  filer->DefineValue("Path", path_, ".");
  filer->DefineValue("KeyExt", key_ext_, "key");
  filer->DefineValue("UserExt", user_ext_, "usr");
  filer->DefineValue("CertificateExt", certificate_ext_, "crt");
  filer->DefineValue("CRLExt", crl_ext_, "crl");
}

// --- The unit's state -----------------------------------------------------------------------

AnsiString ScStartDirectory() { return startDirectory; }

// The caller does not own the result and must expect null outside the unit's lifetime.
TScFileStorage* DefaultCRLStorage() { return defaultCRLStorage; }

void InitializeScVantor() {
  unitRandom = ScRandom();
  // The reference is held until FinalizeScVantor releases it.
  if (unitRandom != nullptr) unitRandom->AddRef();
  // The buffer doubles while the path does not fit. With an empty start directory, GetFullPath
  // returns dotted paths unchanged, relative to the current directory.
  std::vector<char> cwd(4096);
  while (::getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) cwd.resize(cwd.size() * 2);
  startDirectory = cwd[0] != '\0' ? AnsiString(cwd.data()) : AnsiString();
  // Nothing is read or written there until a CRL is looked up.
  defaultCRLStorage = new TScFileStorage(nullptr);
  // Only the path is set here; the folder is created by the first save, through FileNameOf.
  defaultCRLStorage->SetPath(GetHomePath() + "/CRL");
  // The trust store of TLS, read on its first use.
  CreateSystemRootStorage();
}

// Pointers are set to null after release, so DefaultCRLStorage reports no storage from then on and
// a repeated call finds nothing of them to free.
void FinalizeScVantor() {
  delete defaultCRLStorage;
  defaultCRLStorage = nullptr;
  FreeSystemRootStorage();
  if (unitRandom != nullptr) unitRandom->Release();
  unitRandom = nullptr;
  startDirectory.clear();
}

KESTRO_UNIT("ScVantor", uoScVantor, InitializeScVantor, FinalizeScVantor);

}  // namespace kestro
