// The keychain framework binding, the keychain storage over a certificate bundle (the
// machine's CA bundle against Python's cryptography) and over a folder, the system root
// storage of the unit's start-up, and several threads opening one bundle storage at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "../../common/ExpectError.h"
#include "platform/Filer.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScCertificateFixtures.h"
#include "secure/pki/ScKeyFixtures.h"
#include "secure/pki/ScSecurityFramework.h"
#include "secure/pki/ScVantorKeychain.h"
#include "secure/pki/ScVantorStorages.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using sctest::ReadFile;
using sctest::RunOk;
using sctest::WriteFile;

// Gives the permission bits alone, since the mask 0777 cuts off the file type. A failed stat gives
// -1, which equals no real mode, so a missing path fails a comparison with 0600 or 0700.
int Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Copies the names in list order and keeps repeats, so a test can compare order and duplicates
// with one vector.
std::vector<std::string> ListedNames(TScStorageList* list) {
  TStringList names;
  list->GetItemNames(names);
  std::vector<std::string> out;
  for (int i = 0; i < names.Count(); ++i) out.push_back(names.Strings(i));
  return out;
}

// The name without the suffix that made it unique.
std::string BaseName(const std::string& name, const std::multiset<std::string>& known) {
  // The full name is looked up first, so a subject that itself holds an underscore is not cut.
  if (known.count(name) != 0) return name;
  const size_t underscore = name.find_last_of('_');
  // With "Test Root" known, "Test Root_1" is cut at its last underscore to "Test Root". A name
  // without an underscore comes back as it is and then fails the comparison with the known
  // subjects.
  return underscore == std::string::npos ? name : name.substr(0, underscore);
}

// --- The binding --------------------------------------------------------------------------

TEST(ScSecurityFrameworkTest, EveryFunctionAndConstantIsNotLinked) {
  EXPECT_TRUE(ScSecurityFrameworkBound());
  // The set drops repeated names, so its size counts distinct functions.
  std::set<std::string> names(std::begin(ScSecFunctionNames), std::end(ScSecFunctionNames));
  EXPECT_EQ(names.size(), 29u);
  // The enumerators index the name table. These two spot checks catch an enumerator that has
  // slipped against its string.
  EXPECT_STREQ(ScSecFunctionNames[sfSecKeyGetCSSMKey], "SecKeyGetCSSMKey");
  EXPECT_STREQ(ScSecFunctionNames[sfSecTrustEvaluate], "SecTrustEvaluate");
  for (int i = 0; i < ScSecFunctionCount; ++i) {
    const auto function = static_cast<TScSecFunction>(i);
    EXPECT_FALSE(IsLinked(function)) << ScSecFunctionNames[i];
    EXPECT_FALSE(IsLinked(ScSecFunctionNames[i]));
    try {
      CallScSecFunction(function);
      // Reached only if the call comes back without throwing. It records a failure and lets the
      // loop go on to the next function.
      ADD_FAILURE() << ScSecFunctionNames[i] << " returned";
    } catch (const Exception& e) {
      // The handler also takes classes derived from Exception, so the exact class has to be
      // compared by name.
      EXPECT_EQ(e.ClassName(), "Exception");  // the plain class, no EScError
      EXPECT_EQ(e.Message(), "Function is not linked");
    }
  }
  EXPECT_FALSE(IsLinked("NoSuchFunction"));
  // The count is one past the last valid enumerator, the nearest value that the range check must
  // refuse.
  EXPECT_THROW(ScSecFunction(static_cast<TScSecFunction>(ScSecFunctionCount)), ERangeError);

  // The constants are read through functions, so the list holds their addresses and the error
  // comes when one is called, not when its address is taken.
  for (auto getter : {&kSecClass, &kSecClassKey, &kSecValueRef, &kSecValueData, &kSecReturnRef, &kSecReturnData,
                      &kSecAttrKeyClass, &kSecAttrKeyClassPublic, &kSecAttrKeyClassPrivate})
    ExpectError<Exception>([&] { getter(); }, "Function is not linked");
}

// --- The bundle storage -------------------------------------------------------------------

class ScKeychainBundleTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so Python reads the bundle a single time for the
  // tests that share the result.
  static void SetUpTestSuite() {
    // The display names Python's cryptography reads from the same bundle: common name,
    // else unit, organisation, e-mail address, else the first attribute.
    const std::string script =
        "import re, sys\n"
        "from cryptography import x509\n"
        "from cryptography.x509.oid import NameOID as N\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "for block in re.findall(rb'-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----', data, re.S):\n"
        "    s = x509.load_pem_x509_certificate(block).subject\n"
        "    v = None\n"
        "    for oid in (N.COMMON_NAME, N.ORGANIZATIONAL_UNIT_NAME, N.ORGANIZATION_NAME, N.EMAIL_ADDRESS):\n"
        "        a = s.get_attributes_for_oid(oid)\n"
        "        if a:\n"
        "            v = a[0].value\n"
        "            break\n"
        "    if v is None and len(s):\n"
        "        v = list(s)[0].value\n"
        "    print(v or '')\n";
    sctest::TTempDir dir;
    WriteFile(dir.File("names.py"), TBytes(script.begin(), script.end()));
    std::istringstream lines(RunOk("/usr/bin/python3 " + dir.File("names.py") + " " + ScSystemRootBundle));
    // One output line stands for one certificate. A subject without attributes prints an empty
    // line, which getline still delivers, so the number of entries can be compared with the number
    // of blocks.
    for (std::string line; std::getline(lines, line);) subjects_.insert(line);
  }
  // A multiset, because several certificates may share a display name and the repeats must be
  // counted. It is static because gtest builds a new fixture object for each test.
  static std::multiset<std::string> subjects_;
};
std::multiset<std::string> ScKeychainBundleTest::subjects_;

TEST_F(ScKeychainBundleTest, SystemRootStorageHoldsTheMachineBundle) {
  TScCryptoAPIStorage* roots = SystemRootStorage();
  ASSERT_NE(roots, nullptr);
  EXPECT_EQ(roots->KeychainPath(), ScSystemRootBundle);

  const TBytes bundle = ReadFile(ScSystemRootBundle);
  const std::string text(bundle.begin(), bundle.end());
  size_t blocks = 0;
  // Counts the opening lines of the PEM blocks independently of the storage. The search restarts
  // one character after the last hit, so it moves on and ends at npos.
  for (size_t at = text.find("BEGIN CERTIFICATE"); at != std::string::npos; at = text.find("BEGIN CERTIFICATE", at + 1))
    ++blocks;
  // An empty bundle would let the comparisons below pass without checking anything, so the test
  // stops here instead.
  ASSERT_GT(blocks, 0u);
  ASSERT_EQ(static_cast<size_t>(roots->Certificates()->GetCount()), blocks);
  EXPECT_EQ(subjects_.size(), blocks);

  // Each name is a subject of the bundle, the repeated ones made unique.
  const std::vector<std::string> names = ListedNames(roots->Certificates());
  // Putting the names into a set leaves the size unchanged only if no name occurs twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  std::multiset<std::string> bases;
  for (const std::string& name : names) bases.insert(BaseName(name, subjects_));
  // Comparing multisets also checks how often a subject occurs: a subject found twice by Python
  // must be left over twice once the suffixes are cut.
  EXPECT_EQ(bases, subjects_);
  // Ties the two views together: the certificate loaded at an index must be the one whose name is
  // listed there. Both sides go through BaseName, so a suffix on either does not matter.
  for (int i = 0; i < roots->Certificates()->GetCount(); ++i)
    EXPECT_EQ(BaseName(roots->Certificates()->GetCertificate(i)->GetSubject(), subjects_),
              BaseName(names[static_cast<size_t>(i)], subjects_));

  // A root found by its distinguished name: the first block of the bundle.
  TScCertificate first;
  first.ImportFrom(AnsiString(ScSystemRootBundle));
  TScCertificate* found = roots->Certificates()->FindCertificateBySubject(first.GetSubjectName());
  ASSERT_NE(found, nullptr);
  // The encoded bytes are compared, as an equal subject alone would not prove that it is the same
  // certificate.
  EXPECT_EQ(found->GetRawData(), first.GetRawData());
  EXPECT_NE(found->Handle(), nullptr);

  EXPECT_EQ(roots->Keys()->GetCount(), 0);
  auto added = sctest::LoadCertificate("root");
  added->SetName("extra");
  // The refused Add takes nothing over: the pointer comes from get(), so the unique_ptr still owns
  // and frees the certificate. The key below stays an ordinary local for the same reason.
  ExpectError<EScError>([&] { roots->Certificates()->Add(added.get()); }, "Cannot change read-only storage");
  TScKey key;
  key.GenerateEC(secp256r1);
  key.SetName("k");
  ExpectError<EScError>([&] { roots->Keys()->Add(&key); }, "Cannot change read-only storage");
  ExpectError<EScError>([&] { roots->Clear(); }, "Cannot change read-only storage");
  // The three refused changes must also leave the list as it was.
  EXPECT_EQ(static_cast<size_t>(roots->Certificates()->GetCount()), blocks);
}

TEST_F(ScKeychainBundleTest, BundleIsReadOnFirstUseAndHandlesAreReleasedOnce) {
  sctest::TTempDir dir;
  const std::string path = dir.File("roots.pem");
  // The counter covers the whole process, and the system root storage may already hold handles
  // from an earlier test. The checks therefore compare with this starting value, not with zero.
  const int64_t before = TScCryptoAPIStorage::HandlesAlive();
  {
    TScCryptoAPIStorage storage;
    // The file does not exist yet at this point, and setting the path must not fail because of
    // that.
    storage.SetKeychainPath(path);
    // Written after the storage was set up: nothing was read before this first use.
    const TBytes root = ReadFile(sctest::TCertFiles::Get().Pem("root"));
    TBytes two = root;
    // The same certificate stands in the file twice, which forces a name clash.
    two.insert(two.end(), root.begin(), root.end());
    WriteFile(path, two);
    ASSERT_EQ(ListedNames(storage.Certificates()), (std::vector<std::string>{"Test Root", "Test Root_1"}));
    // The suffix belongs to the name in the list. The subject of the second certificate stays as
    // it is encoded.
    EXPECT_EQ(storage.Certificates()->GetCertificate(1)->GetSubject(), "Test Root");
    // Two certificates are listed but one has been loaded, and the count rises by one: a handle
    // comes with loading, not with listing.
    EXPECT_EQ(TScCryptoAPIStorage::HandlesAlive(), before + 1);

    // The same path keeps the open keychain and its certificates; another drops them.
    TScCertificate* kept = storage.Certificates()->GetCertificate(1);
    storage.SetKeychainPath(path);
    EXPECT_EQ(TScCryptoAPIStorage::HandlesAlive(), before + 1);
    // Comparing pointers shows that the loaded object itself survived, not that an equal one was
    // read again.
    EXPECT_EQ(storage.Certificates()->FindCertificate("Test Root_1"), kept);
    // The change of path drops the loaded certificate, so the pointer kept above must not be used
    // from here on.
    storage.SetKeychainPath(dir.File("other.pem"));
    EXPECT_EQ(TScCryptoAPIStorage::HandlesAlive(), before);
    EXPECT_EQ(storage.Certificates()->GetCount(), 0);  // a missing bundle holds nothing
    // Going back to the first path reads the file anew. The handle count starts again from the
    // base and reaches one after the next load.
    storage.SetKeychainPath(path);
    EXPECT_EQ(storage.Certificates()->GetCount(), 2);
    (void)storage.Certificates()->GetCertificate(0);
    EXPECT_EQ(TScCryptoAPIStorage::HandlesAlive(), before + 1);
  }
  // The storage is gone and must have released its last handle. Equality matters here: a handle
  // released twice would bring the count below the starting value.
  EXPECT_EQ(TScCryptoAPIStorage::HandlesAlive(), before);
  // Freeing a null handle is allowed and must not lower the count.
  TScCryptoAPIStorage::FreeHandle(nullptr);
  EXPECT_EQ(TScCryptoAPIStorage::HandlesAlive(), before);
}

TEST(ScKeychainStorageTest, UnsupportedListsAndOperations) {
  sctest::TTempDir dir;
  TScCryptoAPIStorage storage;
  // At once, before the keychain is opened (its default path is not looked up yet).
  ExpectError<EScError>([&] { storage.Users(); }, "TScCryptoAPIStorage does not support the Users list");
  ExpectError<EScError>([&] { storage.CRLs(); }, "TScCryptoAPIStorage does not support the CRLs list");
  // Still empty, so the two refused calls did not make the storage work out its default path.
  EXPECT_EQ(storage.KeychainPath(), "");

  // The folder does not exist yet. The calls below start from an empty keychain.
  storage.SetKeychainPath(dir.File("chain"));
  SCOPED_TRACE("folder");
  TStringList names;
  ExpectError<EScError>([&] { storage.ListNames(TScCRL::StaticClass(), names); },
                        "Method must be overridden in the inherited class");
  // Clear fails once the storage holds keys, as the folder test below shows. With nothing to
  // delete it returns normally.
  storage.Clear();  // no keys: gets through
  auto certificate = sctest::LoadCertificate("root");
  certificate->SetName("root");
  storage.Certificates()->Add(certificate.get());
  // Ownership passes in two steps: Add receives the pointer while the unique_ptr still guards it,
  // and release follows only when Add has succeeded. From then on the storage owns the certificate
  // and this pointer merely observes it.
  TScCertificate* listed = certificate.release();
  ExpectError<EScError>([&] { (void)storage.Certificates()->Remove(listed); },
                        "Method must be overridden in the inherited class");
  ExpectError<EScError>([&] { listed->SetName("renamed"); }, "Method must be overridden in the inherited class");
  // Neither the failed removal nor the failed renaming may leave a trace: the same object is still
  // found under its old name.
  EXPECT_EQ(storage.Certificates()->FindCertificate("root"), listed);
}

// --- The folder storage -------------------------------------------------------------------

class ScKeychainFolderTest : public ::testing::Test {
 protected:
  // Points HOME at a temporary folder, so a storage without a path works there and not in the real
  // home of the user. The variable belongs to the whole process, so TearDown has to put it back.
  void SetUp() override {
    const char* home = std::getenv("HOME");
    hadHome_ = home != nullptr;
    // The text is copied before setenv runs, because the pointer from getenv may become invalid
    // when the variable changes.
    if (hadHome_) oldHome_ = home;
    fs::create_directory(dir_.File("home"));
    ASSERT_EQ(::setenv("HOME", dir_.File("home").c_str(), 1), 0);
  }
  // Runs even if an assertion ended the test early. A HOME that was unset before is removed again,
  // not set to an empty value.
  void TearDown() override {
    if (hadHome_) ::setenv("HOME", oldHome_.c_str(), 1);
    else ::unsetenv("HOME");
  }
  sctest::TTempDir dir_;
  bool hadHome_ = false;
  std::string oldHome_;
};

TEST_F(ScKeychainFolderTest, DefaultFolderKeysAndCertificates) {
  const std::string folder = dir_.File("home") + "/Keychain";
  const int64_t before = TScCryptoAPIStorage::HandlesAlive();
  auto key = std::make_unique<TScKey>();
  key->GenerateEC(secp256r1);
  key->SetName("signer");
  // Taken while the key is still at hand. These bytes later become the contents of the public
  // entry.
  const TBytes publicDer = key->ExportToPublicKeyInfo();
  {
    TScCryptoAPIStorage storage;
    EXPECT_EQ(storage.Keys()->GetCount(), 0);
    // The default path is filled in by the listing above, so the order of these two checks
    // matters.
    EXPECT_EQ(storage.KeychainPath(), folder);  // shown after the first listing
    EXPECT_FALSE(fs::exists(folder));           // nothing written by a listing
    storage.Keys()->Add(key.get());
    (void)key.release();
    auto certificate = sctest::LoadCertificate("root");
    certificate->SetName("mine");
    storage.Certificates()->Add(certificate.get());
    TScCertificate* saved = certificate.release();
    EXPECT_NE(saved->Handle(), nullptr);
    // Asking the saved certificate for its handle raises the count by one. The key adds nothing to
    // it.
    EXPECT_EQ(TScCryptoAPIStorage::HandlesAlive(), before + 1);
  }
  EXPECT_EQ(TScCryptoAPIStorage::HandlesAlive(), before);
  // The folder is open to its owner alone, and the files in it can be read and written by the
  // owner alone. The loop below includes the certificate's file as well.
  EXPECT_EQ(Mode(folder), 0700);
  ASSERT_TRUE(fs::exists(folder + "/signer.private"));
  EXPECT_EQ(Mode(folder + "/signer.private"), 0600);
  for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ(Mode(entry.path().string()), 0600);

  // The keychain gets a public entry of the same name: the key is listed twice.
  WriteFile(folder + "/signer.public", publicDer);
  // A new storage has to read the entries from disk and cannot fall back on objects kept by the
  // first one. The trailing slash in the path must make no difference.
  TScCryptoAPIStorage storage;
  storage.SetKeychainPath(folder + "/");
  // The two files differ in their suffix, .private and .public, and give the same key name. Key
  // names are not made unique, unlike the certificate names of a bundle.
  EXPECT_EQ(ListedNames(storage.Keys()), (std::vector<std::string>{"signer", "signer"}));
  TScKey* loaded = storage.Keys()->GetKey(0);
  EXPECT_TRUE(loaded->GetIsPrivate());  // the private entry is taken first
  EXPECT_EQ(loaded->ExportToPublicKeyInfo(), storage.Keys()->GetKey(1)->ExportToPublicKeyInfo());
  // Now there are keys to delete, so the same Clear that passes on an empty folder throws.
  ExpectError<EScError>([&] { storage.Clear(); }, "Method must be overridden in the inherited class");

  // Certificates are listed under their subject.
  EXPECT_EQ(ListedNames(storage.Certificates()), std::vector<std::string>{"Test Root"});
  TScCertificate* certificate = storage.Certificates()->GetCertificate(0);
  EXPECT_EQ(certificate->GetRawData(), sctest::LoadCertificate("root")->GetRawData());
  EXPECT_EQ(TScCryptoAPIStorage::HandlesAlive(), before + 1);
  // Drops the loaded objects along with their handle, so the key and certificate pointers from
  // above are not used any more.
  storage.Invalidate();
  EXPECT_EQ(TScCryptoAPIStorage::HandlesAlive(), before);

  // Key names are file names in the folder.
  TScKey bad;
  bad.GenerateEC(secp256r1);
  bad.SetName("../escape");
  EXPECT_THROW(storage.Keys()->Add(&bad), EScError);
  // Joined to the folder, the name would lead to home/Keychain/../escape.private, which is
  // home/escape.private. That is the place checked here.
  EXPECT_FALSE(fs::exists(dir_.File("home") + "/escape.private"));
}

// Each key is kept in the form of its kind: RSA and DSA keys as PKCS#1 (format 0), other
// private keys as PKCS#8 (1), other public keys as SubjectPublicKeyInfo (2); each reads
// back as the same key.
TEST_F(ScKeychainFolderTest, KeysAreKeptInTheFormsOfTheirKind) {
  const sctest::TKeyFiles& files = sctest::TKeyFiles::Get();
  const std::string folder = dir_.File("chain");
  // One expected entry: the format and algorithm are compared with the fourth and fifth byte of
  // the file.
  struct TRow {
    std::string kind;
    bool isPrivate;
    int format;
    TScAsymmetricAlgorithm algorithm;
  };
  std::vector<TRow> rows;
  for (const sctest::TKeyKind& k : sctest::KeyKinds()) {
    const bool pkcs1 = k.name == "rsa" || k.name == "dsa";
    // Kinds other than rsa and dsa count as elliptic curve keys, so a new kind of another
    // algorithm needs its own case here.
    const TScAsymmetricAlgorithm algorithm = k.name == "rsa" ? aaRSA : k.name == "dsa" ? aaDSA : aaEC;
    rows.push_back({k.name, true, pkcs1 ? 0 : 1, algorithm});
    rows.push_back({k.name, false, pkcs1 ? 0 : 2, algorithm});
  }
  // Filled before the keys are handed over, to compare with what the second storage reads back.
  std::map<std::string, TBytes> privateForms;
  {
    TScCryptoAPIStorage storage;
    storage.SetKeychainPath(folder);
    for (const TRow& row : rows) {
      auto key = std::make_unique<TScKey>();
      key->ImportFrom(AnsiString(row.isPrivate ? files.Pem(row.kind) : files.PublicPem(row.kind)));
      // The kind and the role together make the name, so the private RSA key ends up in
      // rsa-private.private and cannot be confused with rsa-public.public.
      const std::string name = row.kind + (row.isPrivate ? "-private" : "-public");
      key->SetName(name);
      if (row.isPrivate) privateForms[name] = key->ExportToPKCS8();
      storage.Keys()->Add(key.get());
      (void)key.release();
    }
  }
  // The first storage is already destroyed, so FindKey must load from the files and not from keys
  // still in memory.
  TScCryptoAPIStorage storage;
  storage.SetKeychainPath(folder);
  for (const TRow& row : rows) {
    const std::string name = row.kind + (row.isPrivate ? "-private" : "-public");
    SCOPED_TRACE(name);
    const TBytes entry = ReadFile(folder + "/" + name + (row.isPrivate ? ".private" : ".public"));
    // Guards the reads of bytes 3 and 4 below.
    ASSERT_GE(entry.size(), 5u);
    // An entry starts with these three letters, then one byte for the form and one for the
    // algorithm. A private EC key, for example, has 1 and aaEC there.
    EXPECT_EQ(std::string(entry.begin(), entry.begin() + 3), "KCK");
    EXPECT_EQ(entry[3], row.format);
    EXPECT_EQ(entry[4], row.algorithm);
    TScKey* loaded = storage.Keys()->FindKey(name);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetIsPrivate(), row.isPrivate);
    // Holds for both rows of a kind, since a private key also yields its public part.
    EXPECT_EQ(loaded->ExportToPublicKeyInfo(), files.Spki(row.kind));
    if (row.isPrivate) {
      EXPECT_EQ(loaded->ExportToPKCS8(), privateForms[name]);
    }
  }

  // A record of a form the key import does not have.
  TBytes unknown = ReadFile(folder + "/rsa-public.public");
  // Only the form byte changes. The rest is still the entry that was read back without error
  // above.
  unknown[3] = 3;
  WriteFile(folder + "/odd.public", unknown);
  // Makes the storage list the folder again, so that it sees the file written behind its back.
  storage.Invalidate();
  // The entry is found by name and fails while loading. The caller gets an exception here, not a
  // null pointer.
  ExpectError<EScError>([&] { (void)storage.Keys()->FindKey("odd"); }, "Wrong data format");
}

TEST_F(ScKeychainFolderTest, AssignAndStream) {
  TScCryptoAPIStorage storage;
  storage.SetReadOnly(true);
  storage.SetKeychainPath(dir_.File("chain"));
  TScCryptoAPIStorage copy;
  // Both the read-only flag and the path must reach the copy.
  copy.Assign(&storage);
  EXPECT_TRUE(copy.ReadOnly());
  EXPECT_EQ(copy.KeychainPath(), dir_.File("chain"));

  TMemoryStream stream;
  TWriter(stream).WriteProperties(storage);
  // Writing leaves the position at the end of the stream, so it must go back to the start before
  // reading.
  stream.SetPosition(0);
  TScCryptoAPIStorage back;
  TReader(stream).ReadProperties(back);
  EXPECT_EQ(back.KeychainPath(), dir_.File("chain"));

  TScCryptoAPIStorage empty;
  TMemoryStream none;
  TWriter(none).WriteProperties(empty);
  const std::string written(reinterpret_cast<const char*>(none.Memory()), static_cast<size_t>(none.GetSize()));
  // A path that was never set is left out of the stream. The raw bytes are searched for the
  // property name, and the check after it shows that writing did not fill in the default path.
  EXPECT_EQ(written.find("KeychainPath"), std::string::npos);
  EXPECT_EQ(empty.KeychainPath(), "");
}

// --- The unit -----------------------------------------------------------------------------

TEST(ScKeychainUnitTest, ShutDownFreesTheSystemRootStorage) {
  ASSERT_NE(SystemRootStorage(), nullptr);
  (void)SystemRootStorage()->Certificates()->GetCertificate(0);
  // A root certificate was loaded just before, so there is something to release when the unit
  // shuts down.
  FinalizeScVantor();
  EXPECT_EQ(SystemRootStorage(), nullptr);
  // Compared with zero and not with a starting value: the storages of the other tests were locals
  // and are gone, so no handle may be left in the process.
  EXPECT_EQ(TScCryptoAPIStorage::HandlesAlive(), 0);
  // Sets the unit up again, because tests that run later in this process use the system root
  // storage too.
  InitializeScVantor();
  ASSERT_NE(SystemRootStorage(), nullptr);
  EXPECT_EQ(SystemRootStorage()->KeychainPath(), ScSystemRootBundle);
}

// Threads that share one bundle storage open and read it at once.
TEST(ScKeychainStorageTest, ThreadedOpeningOfOneBundle) {
  TScCryptoAPIStorage storage;
  storage.SetKeychainPath(ScSystemRootBundle);
  TScCertificate first;
  first.ImportFrom(AnsiString(ScSystemRootBundle));
  const TBytes expected = first.GetRawData();
  // The threads only count their failures, and the main thread checks the sum after joining them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      // An exception that leaves a thread function would end the whole process, so it is counted
      // as a failure instead.
      try {
        TScCertificateList* list = storage.Certificates();
        if (list->GetCount() <= 0) ++failures;
        // Thread 0 visits 0, 3, 6 and so on, and thread 3 visits 3, 6, 9: the paths overlap, so
        // several threads ask for the same certificate while it may still be loading. At most the
        // first 24 are read.
        for (int i = t; i < std::min(list->GetCount(), 24); i += 3)
          if (list->GetCertificate(i)->GetSubject().empty() && list->GetCertificate(i)->GetIssuer().empty())
            ++failures;
        TScCertificate* found = list->FindCertificateBySubject(first.GetSubjectName());
        // Each thread must find the same bytes that were read from the bundle before the threads
        // started.
        if (found == nullptr || found->GetRawData() != expected) ++failures;
      } catch (...) {
        ++failures;
      }
    });
  // The lambdas refer to locals of this test, so the threads must end before it returns.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace kestro
