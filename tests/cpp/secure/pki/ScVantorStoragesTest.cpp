// Memory and file storages: the lists and their life, the files of a folder (names,
// extensions, paths from the start directory, renames, clearing), the files against
// openssl, sound saving and password changes under failing writes, the unit's start-up,
// free notification and a bounded stress of lists under several threads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "../../common/ExpectError.h"
#include "core/CRBase64.h"
#include "platform/Filer.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScCertificateFixtures.h"
#include "secure/pki/ScVantorStorages.h"
#include "secure/pki/ScVantorUsers.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using sctest::Bytes;
using sctest::ReadFile;
using sctest::RunOk;
using sctest::WriteFile;

std::string Text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::unique_ptr<TScKey> NewECKey(const char* name = nullptr) {
  auto key = std::make_unique<TScKey>();
  key->GenerateEC(secp256r1);
  if (name != nullptr) key->SetName(name);
  return key;
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) names.insert(entry.path().filename().string());
  return names;
}

std::string Names(TScStorageList* list) {
  TStringList names;
  list->GetItemNames(names);
  names.Sort();
  return names.CommaText();
}

// Runs the tests in a folder of their own that is also the unit's start directory, with
// HOME pointing into it; the real start directory and HOME come back afterwards.
class ScFileStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path().string();
    const char* home = std::getenv("HOME");
    hadHome_ = home != nullptr;
    if (hadHome_) oldHome_ = home;
    fs::create_directory(dir_.File("home"));
    ASSERT_EQ(::setenv("HOME", dir_.File("home").c_str(), 1), 0);
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
    FinalizeScVantor();
    InitializeScVantor();
  }
  void TearDown() override {
    EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    if (hadHome_) ::setenv("HOME", oldHome_.c_str(), 1);
    else ::unsetenv("HOME");
    FinalizeScVantor();
    InitializeScVantor();
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

  sctest::TTempDir dir_;

 private:
  std::string oldCwd_, oldHome_;
  bool hadHome_ = false;
};

TEST_F(ScFileStorageTest, StartUpRecordsTheDirectoryAndMakesTheCRLStorage) {
  EXPECT_EQ(fs::path(ScStartDirectory()), fs::canonical(dir_.Path()));
  ASSERT_NE(DefaultCRLStorage(), nullptr);
  EXPECT_EQ(DefaultCRLStorage()->Path(), File("home") + "/CRL");
  EXPECT_TRUE(Entries(File("home")).empty());  // nothing is made at start-up
  FinalizeScVantor();
  EXPECT_EQ(DefaultCRLStorage(), nullptr);
  EXPECT_EQ(ScStartDirectory(), "");
  InitializeScVantor();
}

TEST_F(ScFileStorageTest, DefaultsAndWhereFilesGo) {
  TScFileStorage storage;
  EXPECT_EQ(storage.Path(), ".");
  EXPECT_EQ(storage.KeyExt(), "key");
  EXPECT_EQ(storage.UserExt(), "usr");
  EXPECT_EQ(storage.CertificateExt(), "crt");
  EXPECT_EQ(storage.CRLExt(), "crl");
  EXPECT_EQ(storage.Algorithm(), saTripleDES_cbc);
  EXPECT_EQ(storage.Password(), "");
  EXPECT_FALSE(storage.StoreUserPassword());
  EXPECT_EQ(storage.GetFullPath(), ScStartDirectory() + "/.");

  storage.Keys()->Add(NewECKey("k1").release());
  EXPECT_TRUE(fs::is_regular_file(File("k1.key")));
  EXPECT_EQ(Entries(dir_.Path()), (std::set<std::string>{"home", "k1.key"}));  // no folder, no temporary file

  storage.SetPath(" keys/. ");
  EXPECT_EQ(storage.Path(), "keys/.");
  storage.Keys()->Add(NewECKey("k2").release());
  EXPECT_TRUE(fs::is_regular_file(File("keys/k2.key")));
  storage.SetPath("deeper/keys");
  storage.Keys()->Add(NewECKey("k3").release());
  EXPECT_TRUE(fs::is_regular_file(File("deeper/keys/k3.key")));
  // An absolute path is taken as it stands.
  storage.SetPath(File("abs"));
  storage.Keys()->Add(NewECKey("k4").release());
  EXPECT_TRUE(fs::is_regular_file(File("abs/k4.key")));
}

// A key of a storage changed through its setters is saved as every change is: the file then
// holds the new key.
TEST_F(ScFileStorageTest, KeySettersSaveTheKey) {
  TScFileStorage storage;
  storage.Keys()->Add(NewECKey("k1").release());
  const TBytes before = ReadFile(File("k1.key"));
  TScKey* key = storage.Keys()->FindKey("k1");
  const std::unique_ptr<TScKey> other = NewECKey();
  key->SetECParts(secp256r1, other->GetECPrivateScalar(), TBytes());
  EXPECT_NE(ReadFile(File("k1.key")), before);
  TScFileStorage again;
  EXPECT_TRUE(again.Keys()->FindKey("k1")->Equals(other.get()));
}

TEST_F(ScFileStorageTest, ExtensionsAndListing) {
  TScFileStorage storage;
  ExpectError<EScError>([&] { storage.SetKeyExt("   "); }, "Empty file extension is not supported");
  EXPECT_EQ(storage.KeyExt(), "key");

  for (const char* file : {"k1.key", "k2.key.bak", ".key", "K5.KEY", "p.pem"}) WriteFile(File(file), Bytes("x"));
  fs::create_directory(File("k3.key"));
  TScKeyList* keys = storage.Keys();
  EXPECT_EQ(Names(keys), "k1");
  storage.SetKeyExt(" pem ");
  EXPECT_EQ(storage.KeyExt(), "pem");
  EXPECT_EQ(Names(keys), "p");  // the lists were dropped and read again
  storage.SetKeyExt("pem");
  EXPECT_EQ(Names(storage.Keys()), "p");

  // Missing or empty files are not found.
  WriteFile(File("empty.pem"), {});
  storage.Invalidate();
  ExpectError<EScError>([&] { storage.Keys()->FindKey("empty"); }, "Key \"empty\" not found");
  auto* key = new TScKey(storage.Keys());
  key->SetName("missing");
  ExpectError<EScError>([&] { key->SetReady(true); }, "Key \"missing\" not found");
  TScKey unnamed;
  ExpectError<EScError>([&] { storage.Load(&unnamed); }, "Name cannot be empty");
}

TEST_F(ScFileStorageTest, RenamesAndDeletes) {
  TScFileStorage storage;
  storage.Keys()->Add(NewECKey("k1").release());
  storage.Keys()->Add(NewECKey("k2").release());
  TScKey* k1 = storage.Keys()->FindKey("k1");
  // The file of k2 exists, but the list no longer knows it: the storage refuses.
  storage.Invalidate();
  k1 = storage.Keys()->FindKey("k1");
  ASSERT_NE(k1, nullptr);
  WriteFile(File("k9.key"), Bytes("placeholder"));
  ExpectError<EScError>([&] { k1->SetName("k9"); }, "An object named k9 already exists");
  EXPECT_TRUE(fs::exists(File("k1.key")));
  k1->SetName("k5");
  EXPECT_TRUE(fs::exists(File("k5.key")));
  EXPECT_FALSE(fs::exists(File("k1.key")));
  // A rename the file system refuses is reported.
  const std::string tooLong(300, 'n');
  EXPECT_THROW(k1->SetName(tooLong), EOSError);
  EXPECT_EQ(k1->Name(), "k5");

  // Renaming an unloaded item whose file is gone is quiet; a loaded one must find it.
  auto* ghost = new TScKey(storage.Keys());
  ghost->SetName("ghost");
  ghost->SetName("ghost2");
  fs::remove(File("k5.key"));
  ExpectError<EScError>([&] { k1->SetName("k6"); }, "Key \"k5\" not found");

  std::unique_ptr<TScStorageItem> k2 = storage.Keys()->Remove(storage.Keys()->FindKey("k2"));
  EXPECT_FALSE(fs::exists(File("k2.key")));
}

TEST_F(ScFileStorageTest, ReadOnlyStoragesRefuseChanges) {
  TScFileStorage storage;
  storage.Keys()->Add(NewECKey("k1").release());
  storage.SetReadOnly(true);
  TScKey* key = storage.Keys()->KeyByName("k1");  // read again from the file
  EXPECT_TRUE(key->Ready());
  const std::string message = "Cannot change read-only storage";
  ExpectError<EScError>([&] { storage.Keys()->Add(NewECKey("k2").get()); }, message);
  ExpectError<EScError>([&] { (void)storage.Keys()->Remove(key); }, message);
  ExpectError<EScError>([&] { key->SetName("k3"); }, message);
  ExpectError<EScError>([&] { storage.Keys()->Clear(); }, message);
  ExpectError<EScError>([&] { storage.Clear(); }, message);
  EXPECT_EQ(Entries(dir_.Path()), (std::set<std::string>{"home", "k1.key"}));
  EXPECT_EQ(Names(storage.Keys()), "k1");
}

TEST_F(ScFileStorageTest, UnsafeNamesAreRefused) {
  TScFileStorage storage;
  storage.SetPath("store");
  for (const std::string& name : {std::string("../escape"), std::string("a/b"), std::string("."),
                                  std::string(".."), std::string("nul\0here", 8)}) {
    SCOPED_TRACE(name);
    auto key = NewECKey();
    key->SetName(name);
    ExpectError<EScError>([&] { storage.Keys()->Add(key.get()); }, "Invalid input arguments");
  }
  EXPECT_FALSE(fs::exists(File("escape.key")));
  EXPECT_TRUE(Entries(File("store")).empty());
}

TEST_F(ScFileStorageTest, SecretFilesAreTheOwnersOnly) {
  TScFileStorage storage;
  storage.Keys()->Add(NewECKey("k1").release());
  auto* user = new TScUser();
  user->SetName("u1");
  storage.Users()->Add(user);
  for (const char* file : {"k1.key", "u1.usr"}) {
    struct stat st {};
    ASSERT_EQ(::stat(File(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

TEST_F(ScFileStorageTest, ClearDeletesTheItemFilesAndTheEmptiedFolder) {
  TScFileStorage storage;
  storage.SetPath("items");
  fs::create_directory(File("items"));
  for (const char* file : {"a.key", "b.usr", "c.crt", "d.crl", "other.txt"}) WriteFile(File("items/") + file, Bytes("x"));
  storage.Clear();
  EXPECT_EQ(Entries(File("items")), (std::set<std::string>{"other.txt"}));
  fs::remove(File("items/other.txt"));
  WriteFile(File("items/e.key"), Bytes("x"));
  storage.Clear();
  EXPECT_FALSE(fs::exists(File("items")));
}

TEST_F(ScFileStorageTest, FilesOpenWithOpenssl) {
  TScFileStorage storage;
  storage.SetPassword("pass word");
  RunOk("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + File("rsa.pem"));
  auto rsa = std::make_unique<TScKey>();
  rsa->ImportFrom(File("rsa.pem"));
  const std::string spki = RunOk("openssl pkey -in " + File("rsa.pem") + " -pubout");
  rsa->SetName("private");
  storage.Keys()->Add(rsa.release());
  EXPECT_NE(Text(ReadFile(File("private.key"))).find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
  EXPECT_EQ(RunOk("openssl pkey -in " + File("private.key") + " -passin 'pass:pass word' -pubout"), spki);

  auto publicKey = std::make_unique<TScKey>();
  publicKey->ImportFrom(File("rsa.pem"));
  auto onlyPublic = std::make_unique<TScKey>();
  onlyPublic->ImportFromSSHPublicBlob(publicKey->ExportToSSHPublicBlob());
  onlyPublic->SetName("public");
  storage.Keys()->Add(onlyPublic.release());
  EXPECT_EQ(sctest::Run("openssl rsa -RSAPublicKey_in -in " + File("public.key") + " -pubout 2>/dev/null"), spki);

  // openssl's own files load: an encrypted PKCS#8 key under the storage password.
  RunOk("openssl pkcs8 -topk8 -in " + File("rsa.pem") + " -passout 'pass:pass word' -out " + File("theirs.key"));
  storage.Invalidate();
  TScKey* theirs = storage.Keys()->KeyByName("theirs");
  EXPECT_TRUE(theirs->Ready());
  EXPECT_TRUE(theirs->Equals(storage.Keys()->KeyByName("private")));
}

TEST_F(ScFileStorageTest, CertificatesAndCRLsAreOpensslFiles) {
  sctest::TCertFiles& fixtures = sctest::TCertFiles::Get();
  TScFileStorage storage;
  storage.SetPath("certs");
  auto certificate = sctest::LoadCertificate("leaf");
  certificate->SetName("leaf");
  storage.Certificates()->Add(certificate.release());
  auto crl = sctest::LoadCRL("inter-crl");
  crl->SetName("inter");
  storage.CRLs()->Add(crl.release());
  const auto der = [](const std::string& command) { return RunOk(command + " -outform DER | od -An -tx1"); };
  EXPECT_EQ(der("openssl x509 -in " + File("certs/leaf.crt")), der("openssl x509 -in " + fixtures.Pem("leaf")));
  EXPECT_EQ(der("openssl crl -in " + File("certs/inter.crl")), der("openssl crl -in " + fixtures.Pem("inter-crl")));
  struct stat st {};
  ASSERT_EQ(::stat(File("certs/leaf.crt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // openssl's files load, PEM and DER alike.
  fs::copy_file(fixtures.Pem("root"), File("certs/root.crt"));
  RunOk("openssl x509 -in " + fixtures.Pem("inter") + " -outform DER -out " + File("certs/inter.crt"));
  storage.Invalidate();
  EXPECT_EQ(Names(storage.Certificates()), "inter,leaf,root");
  EXPECT_EQ(Names(storage.CRLs()), "inter");
  for (const char* name : {"root", "inter", "leaf"}) {
    SCOPED_TRACE(name);
    TScCertificate* loaded = storage.Certificates()->CertificateByName(name);
    EXPECT_TRUE(loaded->Ready());
    EXPECT_TRUE(loaded->Equals(sctest::LoadCertificate(name).get()));
  }
  EXPECT_TRUE(storage.CRLs()->FindItem("inter")->Ready());
}

TEST_F(ScFileStorageTest, ImportCertificatesNamesThemAfterTheFile) {
  sctest::TCertFiles& fixtures = sctest::TCertFiles::Get();
  std::string bundle;
  for (const char* name : {"root", "inter", "leaf"}) bundle += Text(ReadFile(fixtures.Pem(name)));
  WriteFile(File("roots.pem"), Bytes(bundle + "\n"));
  TScMemoryStorage storage;
  storage.ImportCertificates(File("roots.pem"));
  EXPECT_EQ(Names(storage.Certificates()), "roots_0,roots_1,roots_2");
  EXPECT_TRUE(storage.Certificates()->CertificateByName("roots_2")->Equals(sctest::LoadCertificate("leaf").get()));

  // A fourth block that is no certificate raises after the first three were added.
  WriteFile(File("bad.pem"), Bytes(bundle + "-----BEGIN NOTHING-----\nAAAA\n-----END NOTHING-----\n"));
  TScMemoryStorage other;
  EXPECT_THROW(other.ImportCertificates(File("bad.pem"), "ca-"), EScError);
  EXPECT_EQ(Names(other.Certificates()), "ca-0,ca-1,ca-2");
}

TEST_F(ScFileStorageTest, UsersAreStoredWithoutTheirPasswordByDefault) {
  TScFileStorage storage;
  auto* user = new TScUser();
  user->SetName("alice");
  user->SetAuthentications(UserAuthenticationBit(uaPassword));
  user->SetPassword("hunter2");
  storage.Users()->Add(user);
  // With the default empty storage password the text is plain Base64: no password in it.
  const std::string text = Text(ReadFile(File("alice.usr")));
  ASSERT_EQ(text.substr(0, 4), "SVP2");
  const TBytes decoded = TBase64::Decode(Bytes(text.substr(4)));
  EXPECT_EQ(Text(decoded).find("hunter2"), std::string::npos);
  EXPECT_NE(Text(decoded).find(TScUser::HashPassword("hunter2")), std::string::npos);

  storage.Invalidate();
  TScUser* back = storage.Users()->UserByName("alice");
  EXPECT_EQ(back->Password(), "");
  TScSSHClientInfo info;
  bool accept = true;
  back->CheckPassword(&info, "hunter2", accept);
  EXPECT_TRUE(accept);

  // Storing the passwords is the owner's choice.
  storage.SetStoreUserPassword(true);
  back->SetPassword("hunter3");
  EXPECT_NE(Text(TBase64::Decode(Bytes(Text(ReadFile(File("alice.usr"))).substr(4)))).find("hunter3"),
            std::string::npos);
  // A changed key of a stored user saves the user again.
  back->SetAuthentications(UserAuthenticationBit(uaPublicKey));
  auto key = NewECKey();
  back->SetKey(key.get());
  storage.Invalidate();
  EXPECT_TRUE(storage.Users()->UserByName("alice")->Key()->Equals(key.get()));
}

// A file storage whose writes fail from the n-th on.
class TFailingStorage : public TScFileStorage {
 public:
  int writesLeft = 1000;
  int writes = 0;

 protected:
  void WriteFileData(int fd, const AnsiString& fileName, const uint8_t* data, size_t count) override {
    ++writes;
    if (writesLeft-- <= 0) {
      // Half a file, then the failure.
      TScFileStorage::WriteFileData(fd, fileName, data, count / 2);
      throw EWriteError("Stream write error");
    }
    TScFileStorage::WriteFileData(fd, fileName, data, count);
  }
};

TEST_F(ScFileStorageTest, AFailedSaveKeepsTheOldFile) {
  TFailingStorage storage;
  storage.Keys()->Add(NewECKey("k1").release());
  const TBytes before = ReadFile(File("k1.key"));
  storage.writesLeft = 0;
  TScKey* key = storage.Keys()->FindKey("k1");
  EXPECT_THROW(key->Assign(NewECKey().get()), EWriteError);
  EXPECT_EQ(ReadFile(File("k1.key")), before);
  EXPECT_EQ(Entries(dir_.Path()), (std::set<std::string>{"home", "k1.key"}));
}

TEST_F(ScFileStorageTest, ChangePasswordIsAllOrNothing) {
  TFailingStorage storage;
  storage.SetPassword("old");
  std::vector<std::unique_ptr<TScKey>> copies;
  for (const char* name : {"k1", "k2", "k3"}) {
    auto key = NewECKey(name);
    copies.push_back(std::make_unique<TScKey>());
    copies.back()->Assign(key.get());
    storage.Keys()->Add(key.release());
  }
  auto* user = new TScUser();
  user->SetName("u1");
  user->SetAuthentications(UserAuthenticationBit(uaPassword));
  user->SetPassword("pw");
  storage.Users()->Add(user);
  WriteFile(File("_tmp.obj"), Bytes("someone else's"));

  // Every item loads with the password (a wrong one fails the key imports).
  const auto loadsWith = [&](const char* password) {
    TScFileStorage reader;
    reader.SetPassword(password);
    try {
      for (size_t i = 0; i < copies.size(); ++i) {
        TScKey* key = reader.Keys()->KeyByName("k" + std::to_string(i + 1));
        if (!key->Ready() || !key->Equals(copies[i].get())) return false;
      }
      return reader.Users()->UserByName("u1")->PasswordHash() == TScUser::HashPassword("pw");
    } catch (const EScError&) {
      return false;
    }
  };
  ASSERT_TRUE(loadsWith("old"));

  for (int failAt : {0, 2, 3}) {
    SCOPED_TRACE(failAt);
    storage.writesLeft = failAt;
    EXPECT_THROW(storage.ChangePassword("new"), EWriteError);
    EXPECT_EQ(storage.Password(), "old");
    EXPECT_TRUE(loadsWith("old"));
    EXPECT_EQ(Entries(dir_.Path()),
              (std::set<std::string>{"home", "k1.key", "k2.key", "k3.key", "u1.usr", "_tmp.obj"}));
  }
  storage.writesLeft = 1000;
  storage.writes = 0;
  storage.ChangePassword("old");  // the same password: nothing is written
  EXPECT_EQ(storage.writes, 0);
  storage.ChangePassword("new");
  EXPECT_EQ(storage.Password(), "new");
  EXPECT_TRUE(loadsWith("new"));
  EXPECT_FALSE(loadsWith("old"));
  EXPECT_EQ(Text(ReadFile(File("_tmp.obj"))), "someone else's");
  EXPECT_EQ(Text(ReadFile(File("u1.usr"))).substr(0, 4), "SVE2");

  storage.SetReadOnly(true);
  ExpectError<EScError>([&] { storage.ChangePassword("newer"); }, "Cannot change read-only storage");
}

TEST_F(ScFileStorageTest, PathSettingsStream) {
  TScFileStorage storage;
  storage.SetPath("keys");
  storage.SetCRLExt("pem");
  storage.SetAlgorithm(saAES256_cbc);
  storage.SetPassword("never streamed");
  TMemoryStream stream;
  TWriter(stream).WriteProperties(storage);
  const std::string written(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
  EXPECT_EQ(written.find("never streamed"), std::string::npos);
  EXPECT_EQ(written.find("KeyExt"), std::string::npos);  // defaults are not written
  stream.SetPosition(0);
  TScFileStorage back;
  TReader(stream).ReadProperties(back);
  EXPECT_EQ(back.Path(), "keys");
  EXPECT_EQ(back.CRLExt(), "pem");
  EXPECT_EQ(back.KeyExt(), "key");
  EXPECT_EQ(back.Algorithm(), saAES256_cbc);

  TScFileStorage copy;
  copy.Assign(&storage);
  EXPECT_EQ(copy.Path(), "keys");
  EXPECT_EQ(copy.Password(), "never streamed");
  EXPECT_EQ(copy.Algorithm(), saAES256_cbc);
}

// --- Memory storage and the storage component ----------------------------------------------------

TEST(ScMemoryStorage, HoldsOnlyWhatWasAdded) {
  TScMemoryStorage storage;
  auto* key = new TScKey(storage.Keys());
  key->SetName("k1");
  ExpectError<EScError>([&] { key->SetReady(true); }, "Key \"k1\" not found");
  storage.Keys()->Clear();
  storage.Keys()->Add(NewECKey("k2").release());
  TScKeyList* keys = storage.Keys();
  storage.SetReadOnly(false);  // the same value: nothing dropped
  EXPECT_EQ(keys->GetCount(), 1);
  storage.SetReadOnly(true);
  EXPECT_EQ(keys->GetCount(), 0);  // nothing to read them back from
  ExpectError<EScError>([&] { keys->Add(NewECKey("k3").get()); }, "Cannot change read-only storage");
  ExpectError<EScError>([&] { storage.Clear(); }, "Cannot change read-only storage");
  storage.SetReadOnly(false);
  keys->Add(NewECKey("k3").release());
  auto* user = new TScUser();
  user->SetName("u");
  storage.Users()->Add(user);
  storage.Clear();
  EXPECT_EQ(keys->GetCount(), 0);
  EXPECT_EQ(storage.Users()->GetCount(), 0);
}

// A component holding a storage, as the TLS client and the CMS processor do.
class THolder : public TComponent {
 public:
  TScStorage* storage = nullptr;
  void SetStorage(TScStorage* value) {
    if (storage != nullptr) storage->RemoveFreeNotification(this);
    storage = value;
    if (storage != nullptr) storage->FreeNotification(this);
  }

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == opRemove && component == storage) storage = nullptr;
  }
};

TEST(ScMemoryStorage, AFreedStorageTellsItsHolders) {
  THolder first, second, unhooked;
  auto* storage = new TScMemoryStorage();
  first.SetStorage(storage);
  second.SetStorage(storage);
  unhooked.SetStorage(storage);
  unhooked.SetStorage(nullptr);
  unhooked.storage = storage;  // no longer registered: not told
  delete storage;
  EXPECT_EQ(first.storage, nullptr);
  EXPECT_EQ(second.storage, nullptr);
  EXPECT_EQ(unhooked.storage, storage);
  // A holder that goes first leaves the storage's list.
  auto* other = new TScMemoryStorage();
  {
    THolder gone;
    gone.SetStorage(other);
  }
  delete other;
}

// A stored key imported anew from bytes in memory is saved, as one read from a file is.
TEST(ScFileStorageKeys, AnImportIntoAStoredKeyIsSaved) {
  sctest::TTempDir dir;
  TScFileStorage storage;
  storage.SetPath(dir.Path());
  storage.Keys()->Add(NewECKey("k").release());
  const auto replacement = NewECKey();
  storage.Keys()->KeyByName("k")->ImportFromPKCS8(replacement->ExportToPKCS8());
  TScFileStorage reader;
  reader.SetPath(dir.Path());
  EXPECT_TRUE(reader.Keys()->KeyByName("k")->Equals(replacement.get()));
}

// Several threads reading the lists, adding and removing items and dropping the lists at
// once: nothing deadlocks, nothing is used after it was freed.
// Runs the bodies on threads of their own and joins them; threads that have not ended
// within the bound are taken for a deadlock, which ends the test program (they could not
// be joined).
void RunOrDie(std::vector<std::function<void()>> bodies, const char* what) {
  std::atomic<int> running{static_cast<int>(bodies.size())};
  std::vector<std::thread> threads;
  for (auto& body : bodies)
    threads.emplace_back([&running, body] {
      body();
      running.fetch_sub(1);
    });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (running.load() > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "%s: the threads did not end, a deadlock\n", what);
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (auto& thread : threads) thread.join();
}

// A stored user changed as a whole in one thread while its key changes in another: the
// assignment holds the user and then takes its key, the key's change saves the user. The
// two share one lock, so no order between them can deadlock; every save writes a record
// that reads back whole.
TEST(ScStorageThreaded, AUserAndItsKeyChangingAtOnce) {
  sctest::TTempDir dir;
  TScFileStorage storage;
  storage.SetPath(dir.Path());
  const std::unique_ptr<TScKey> keys[] = {NewECKey(), NewECKey()};
  auto* user = new TScUser();
  user->SetName("u");
  user->SetAuthentications(UserAuthenticationBit(uaPublicKey));
  user->SetKey(keys[0].get());
  storage.Users()->Add(user);
  TScUser other;
  other.SetName("u");
  other.SetAuthentications(UserAuthenticationBit(uaPublicKey) | UserAuthenticationBit(uaPassword));
  other.SetKey(keys[1].get());
  std::atomic<int> failures{0};
  RunOrDie({[&] {
              for (int i = 0; i < 40; ++i) {
                try {
                  user->Assign(&other);
                  user->SetUserText1("round " + std::to_string(i));
                } catch (const std::exception&) {
                  failures.fetch_add(1);
                }
              }
            },
            [&] {
              for (int i = 0; i < 40; ++i) {
                try {
                  user->Key()->Assign(keys[i % 2].get());
                } catch (const std::exception&) {
                  failures.fetch_add(1);
                }
              }
            }},
           "a user and its key");
  EXPECT_EQ(failures.load(), 0);
  // What the file holds is one whole record of the user.
  TScFileStorage reader;
  reader.SetPath(dir.Path());
  TScUser* back = reader.Users()->FindUser("u");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->UserText1(), "round 39");
  ASSERT_NE(back->Key(), nullptr);
  EXPECT_TRUE(back->Key()->Equals(user->Key()));
}

// Items moved between the lists of two storages, one thread each way: each move holds both
// lists at once, taken in one order whatever the direction.
TEST(ScStorageThreaded, MovesBetweenTwoListsInOppositeDirections) {
  TScMemoryStorage storages[2];
  std::vector<TScUser*> users[2];
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < 4; ++i) {
      auto* user = new TScUser();
      user->SetName(std::string(1, static_cast<char>('a' + s)) + std::to_string(i));
      storages[s].Users()->Add(user);
      users[s].push_back(user);
    }
  constexpr int kRounds = 30;
  std::atomic<int> failures{0};
  const auto mover = [&](int s) {
    return [&, s] {
      for (int round = 0; round < kRounds; ++round)
        for (TScUser* user : users[s]) {
          try {
            // Out to the other storage on even rounds, back home on odd ones.
            storages[(s + round + 1) % 2].Users()->Add(user);
          } catch (const std::exception&) {
            failures.fetch_add(1);
          }
        }
    };
  };
  RunOrDie({mover(0), mover(1)}, "two moves");
  EXPECT_EQ(failures.load(), 0);
  // An even count of moves: every user is home again, listed once.
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(storages[s].Users()->GetCount(), 4);
    for (TScUser* user : users[s]) EXPECT_EQ(user->UserList(), storages[s].Users()) << user->Name();
  }
}

TEST(ScStorageThreaded, ListsUnderReadsSavesAndInvalidate) {
  sctest::TTempDir dir;
  TScFileStorage storage;
  storage.SetPath(dir.Path());
  for (int i = 0; i < 4; ++i) storage.Keys()->Add(NewECKey(("k" + std::to_string(i)).c_str()).release());
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200 && !failed; ++i) {
        try {
          TScKeyList* keys = storage.Keys();
          if (keys->GetCount() < 1) failed = true;
          TStringList names;
          keys->GetItemNames(names);
          if (keys->FindKey("k0") == nullptr) failed = true;
        } catch (...) {
          failed = true;
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 60 && !failed; ++i) {
      try {
        const std::string name = "s" + std::to_string(i % 5);
        TScKeyList* keys = storage.Keys();
        TLock guard(storage.Lock());
        if (TScKey* old = keys->FindKey(name)) (void)keys->Remove(old);
        keys->Add(NewECKey(name.c_str()).release());
      } catch (...) {
        failed = true;
      }
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 200 && !failed; ++i) {
      storage.Invalidate();
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(Names(storage.Keys()), "k0,k1,k2,k3,s0,s1,s2,s3,s4");
}


// A certificate's key changed from several threads at once: another key, by assignment and
// by its parts, which the certificate refuses and takes back, and the key's own private
// parts, which pair it. The key and its certificate lock in one order, whichever of them a
// change starts from.
TEST(ScStorageThreaded, ACertificateAndItsKeyChangingAtOnce) {
  auto certificate = sctest::LoadCertificate("self-rsa");
  TScKey* key = certificate->GetKey();
  const auto other = sctest::LoadPrivateKey("other");
  const TScRSAParts otherParts = other->GetRSAParts();
  const auto own = sctest::LoadPrivateKey("rsa");
  const TScRSAParts ownParts = own->GetRSAParts();
  constexpr int kRounds = 40;
  std::atomic<int> refused{0}, wrong{0};
  const auto refusedChange = [&](std::function<void()> change) {
    return [&, change] {
      for (int i = 0; i < kRounds; ++i) {
        try {
          change();
          wrong.fetch_add(1);
        } catch (const EScError& e) {
          (e.ErrorCode() == seCertKeyCannotBeChanged ? refused : wrong).fetch_add(1);
        }
      }
    };
  };
  RunOrDie({refusedChange([&] { key->Assign(other.get()); }),
            refusedChange([&] { key->SetRSAParts(otherParts); }),
            [&] {
              for (int i = 0; i < kRounds; ++i) {
                try {
                  key->SetRSAParts(ownParts);
                } catch (const std::exception&) {
                  wrong.fetch_add(1);
                }
              }
            }},
           "a certificate and its key");
  EXPECT_EQ(refused.load(), 2 * kRounds);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(key->GetIsPrivate());
  EXPECT_TRUE(key->Equals(own.get()));
  EXPECT_TRUE(certificate->Equals(certificate.get()));
}

// A key made again and again from the parts of one key or another by each setter, while
// other threads read it whole (compare it, export its public part, copy it, sign with it):
// a reader sees one key or the other, never a key half made, and a signature made while
// the key changes is one of either key.
TEST(ScStorageThreaded, KeyPartsSetWhileTheKeyIsRead) {
  const auto rsa = sctest::LoadPrivateKey("rsa");
  const auto rsaOther = sctest::LoadPrivateKey("other");
  const TScRSAParts rsaParts[] = {rsa->GetRSAParts(), rsaOther->GetRSAParts()};
  const TBigInteger scalars[] = {TBigInteger::CreateFromInt64(0x1234567), TBigInteger::CreateFromInt64(0x7654321)};
  const TBytes bits[] = {TBytes(32, 0x11), TBytes(32, 0x42)};
  struct TRow {
    const char* what;
    std::function<void(TScKey&, int)> set;
    bool signs;
  };
  const TRow rows[] = {
      {"RSA", [&](TScKey& key, int i) { key.SetRSAParts(rsaParts[i]); }, true},
      {"EC", [&](TScKey& key, int i) { key.SetECParts(secp256r1, scalars[i], TBytes()); }, true},
      {"X25519", [&](TScKey& key, int i) { key.SetCurve25519Private(bits[i], false); }, false},
      {"Ed25519", [&](TScKey& key, int i) { key.SetCurve25519Private(bits[i], true); }, true},
  };
  const TBytes digest(32, 0x5A);
  constexpr int kRounds = 60;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    TScKey known[2], publics[2];
    for (int i = 0; i < 2; ++i) {
      row.set(known[i], i);
      publics[i].ImportFromPublicKeyInfo(known[i].ExportToPublicKeyInfo());
    }
    TScKey key;
    row.set(key, 0);
    std::atomic<int> torn{0};
    RunOrDie({[&] {
                for (int i = 1; i <= kRounds; ++i) row.set(key, i % 2);
              },
              [&] {
                for (int i = 0; i < kRounds; ++i) {
                  // Both comparisons with one key: its lock held around them.
                  TLock guard(key.ItemLock());
                  if (!key.Equals(&known[0]) && !key.Equals(&known[1])) torn.fetch_add(1);
                }
              },
              [&] {
                for (int i = 0; i < kRounds; ++i) {
                  try {
                    TScKey back;
                    back.ImportFromPublicKeyInfo(key.ExportToPublicKeyInfo());
                    if (!back.Equals(&publics[0]) && !back.Equals(&publics[1])) torn.fetch_add(1);
                  } catch (const std::exception&) {
                    torn.fetch_add(1);
                  }
                }
              },
              [&] {
                for (int i = 0; i < kRounds; ++i) {
                  TScKey copy;
                  copy.Assign(&key);
                  if (!copy.Equals(&known[0]) && !copy.Equals(&known[1])) torn.fetch_add(1);
                }
              },
              [&] {
                for (int i = 0; row.signs && i < kRounds / 4; ++i) {
                  const TBytes signature = key.SignHash(digest, TScHashAlgorithm::haSHA2_256, pmPKCS1);
                  if (!known[0].VerifyHashSign(digest, signature, TScHashAlgorithm::haSHA2_256, pmPKCS1) &&
                      !known[1].VerifyHashSign(digest, signature, TScHashAlgorithm::haSHA2_256, pmPKCS1))
                    torn.fetch_add(1);
                }
              }},
             row.what);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(key.Equals(&known[0]));
  }
}

// A certificate and a CRL of a storage read again from their files in one thread while
// another uses them as the storage's users do, under the storage's lock, and assigns them:
// the import empties, fills and saves the item under its list's lock and then its own, the
// order of every other change. What the files hold afterwards reads back whole.
TEST(ScStorageThreaded, CertificatesAndCRLsImportedWhileUsedUnderTheStorageLock) {
  sctest::TCertFiles& fixtures = sctest::TCertFiles::Get();
  sctest::TTempDir dir;
  TScFileStorage storage;
  storage.SetPath(dir.Path());
  auto certificate = sctest::LoadCertificate("leaf");
  certificate->SetName("leaf");
  TScCertificate* storedCertificate = certificate.get();
  storage.Certificates()->Add(certificate.release());
  auto crl = sctest::LoadCRL("inter-crl");
  crl->SetName("inter");
  TScCRL* storedCRL = crl.get();
  storage.CRLs()->Add(crl.release());
  const auto certificateCopy = sctest::LoadCertificate("leaf");
  const auto crlCopy = sctest::LoadCRL("inter-crl");
  struct TRow {
    const char* what;
    TScDerItem* item;
    const TScDerItem* copy;
    std::string pem;
    std::function<void()> read;
  };
  const TRow rows[] = {
      {"certificate", storedCertificate, certificateCopy.get(), Text(ReadFile(fixtures.Pem("leaf"))),
       [&] { (void)storedCertificate->GetSerialNumber(); }},
      {"CRL", storedCRL, crlCopy.get(), Text(ReadFile(fixtures.Pem("inter-crl"))),
       [&] { (void)storedCRL->GetThisUpdate(); }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::atomic<int> failures{0};
    RunOrDie({[&] {
                for (int i = 0; i < 40; ++i) {
                  try {
                    row.item->ImportFrom(sctest::StreamOf(row.pem).get());
                  } catch (const std::exception&) {
                    failures.fetch_add(1);
                  }
                }
              },
              [&] {
                for (int i = 0; i < 40; ++i) {
                  try {
                    {
                      TLock guard(storage.Lock());
                      row.read();
                    }
                    row.item->Assign(row.copy);
                  } catch (const std::exception&) {
                    failures.fetch_add(1);
                  }
                }
              }},
             row.what);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(row.item->Equals(row.copy));
  }
  TScFileStorage reader;
  reader.SetPath(dir.Path());
  EXPECT_TRUE(reader.Certificates()->CertificateByName("leaf")->Equals(certificateCopy.get()));
  EXPECT_TRUE(reader.CRLs()->CRLByName("inter")->Equals(crlCopy.get()));
}

}  // namespace
}  // namespace kestro
