// The revocation check against the CRLs of the distribution points, and the standard CRL
// source with its cache: openssl ca's certificates and CRLs, delta CRLs built with the DER
// builder, and an HTTP GET that serves the fixture files and logs what it was asked.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../common/ExpectError.h"
#include "net/CRVioOptions.h"
#include "platform/Scope.h"
#include "secure/pki/ScCertificateFixtures.h"
#include "secure/pki/ScVantorStorages.h"

namespace kestro {
namespace {

using S = TScCertificateStatus;
using Flags = TScCertificateStatusSet;
using sctest::BuildCRL;
using sctest::Concat;
using sctest::Extension;
using sctest::FromHex;
using sctest::ReadFile;
using sctest::TCRLEntry;
using sctest::Tlv;
using sctest::TTempDir;

// The host is never contacted: ScCRLSourceTest looks the URLs up in a map and TSource keeps just
// the file name. The text must still match the distribution points in the fixture certificates,
// because ThroughTheRevocationCheck serves its CRL under this address.
constexpr char kBase[] = "http://127.0.0.1:1/";

// The certificates, keys and CRLs made by the fixture script, shared by all tests of the process
// because they are made once, on the first call of Get.
class TRevocationFiles {
 public:
  static TRevocationFiles& Get() {
    static TRevocationFiles files;
    return files;
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  // dir_ is constructed before this body runs, so the script finds its directory ready.
  TRevocationFiles() { sctest::RunFixtureScript("revocation-fixtures.sh", dir_); }
  TTempDir dir_;
};

// Loads a new object on each call, so a reason or status left on one certificate does not reach
// another test.
std::unique_ptr<TScCertificate> Certificate(const std::string& name) {
  auto certificate = std::make_unique<TScCertificate>();
  certificate->ImportFrom(AnsiString(TRevocationFiles::Get().File(name + ".pem")));
  return certificate;
}

std::unique_ptr<TScCRL> CRLFile(const std::string& file) {
  auto crl = std::make_unique<TScCRL>();
  crl->ImportFrom(AnsiString(TRevocationFiles::Get().File(file)));
  return crl;
}

std::unique_ptr<TScCRL> FromDer(const TBytes& der) {
  auto crl = std::make_unique<TScCRL>();
  crl->SetRawData(der);
  return crl;
}

// A delta CRL of the test CA: its key identifier (or none), the entries, a next update or none.
std::unique_ptr<TScCRL> Delta(const std::vector<TCRLEntry>& entries, bool withKeyId, bool withNextUpdate) {
  // The CA certificate and its key are loaded on the first call and kept, since all deltas are
  // signed by the same CA.
  static auto ca = Certificate("ca");
  static auto key = [] {
    auto k = std::make_unique<TScKey>();
    k->ImportFrom(AnsiString(TRevocationFiles::Get().File("ca.key")));
    return k;
  }();
  const auto base = CRLFile("base.crl");
  // The authority key identifier is copied unchanged from the base CRL, criticality included, so
  // that base and delta agree on it. Leaving it out, as withKeyId = false does, produces the delta
  // that the table calls incompatible.
  const auto* aki = base->GetCRLExtensions().Find<TScCertAuthorityKeyIdExtension>();
  const TBytes keyId = Extension(aki->OID().GetValue(), aki->Critical(), aki->RawData());
  const TBytes indicator = Extension("2.5.29.27", true, FromHex("020102"));
  const TBytes extensions = withKeyId ? Concat({keyId, indicator}) : indicator;
  return FromDer(BuildCRL(ca->GetSubjectName(), *key, entries, Tlv(0x30, extensions), withNextUpdate));
}

// A delta entry for the certificate with a reason code.
TCRLEntry EntryFor(TScCertificate& certificate, uint8_t reason) {
  const TBytes reasonCode = Extension("2.5.29.21", false, TBytes{0x0a, 0x01, reason});
  return TCRLEntry{certificate.GetSerialNumber(), Tlv(0x30, reasonCode)};
}

// A CRL source of the test: per URL the CRL for a first ask and for an update, or a failure;
// every call is logged as "<file>" or "<file>!" (update).
class TSource {
 public:
  // What to hand out for one file: first for a normal ask, update for a refresh. The pointers are
  // borrowed, so the CRLs must outlive the source; a null pointer means that no CRL is found.
  struct TAnswer {
    TScCRL* first = nullptr;
    TScCRL* update = nullptr;
    bool fails = false;
  };
  std::map<std::string, TAnswer> answers;
  std::vector<std::string> calls;

  void Obtain(TObject*, const TScGeneralNames& names, bool update, TScCRL*& crl) {
    const std::string url = names.GetItem(0)->Value;
    const std::string file = url.substr(url.rfind('/') + 1);
    // Logged before the answer is looked up, so that an ask that fails is recorded too.
    calls.push_back(file + (update ? "!" : ""));
    // A file without an entry gets an empty answer here and so yields null, which is how the row
    // without a delta CRL works. The lookup can therefore change the map, and a source must not be
    // shared between threads.
    const TAnswer& answer = answers[file];
    if (answer.fails) throw Exception("no CRL here");
    crl = update ? answer.update : answer.first;
  }
  // The event is bound to this object, which has to stay alive as long as the event may be called.
  TScObtainCRLEvent Event() { return TScObtainCRLEvent::Of<&TSource::Obtain>(this); }
};

// The name doubles as the file name in the cache, with .crl added. Hex digits are valid there
// whatever characters the URL contains, and a changed hash would make CRLs already cached
// unfindable.
TEST(ScRevocation, CRLNameIsTheSha1OfTheUrl) {
  // hashlib.sha1(url.encode()).hexdigest()
  EXPECT_EQ(TScCRLList::GetCRLNameByUrl("http://127.0.0.1/inter.crl"), "5758e34ed3fb33126b1791673b66f7905b827a39");
  // The escapes are the UTF-8 bytes of one accented letter. The hash runs over these bytes as they
  // stand, as Python's encode() does.
  EXPECT_EQ(TScCRLList::GetCRLNameByUrl("http://h\xc3\xa9.example/r.crl"), "6dc719841de6ab9aa1e56e6d40accdebf49fb283");
  EXPECT_EQ(TScCRLList::GetCRLNameByUrl(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Each row runs one certificate against a scripted source and checks two things: the flags, and
// the exact sequence of asks. The sequence shows whether a refresh, a second distribution point or
// a delta CRL was tried at all.
TEST(ScRevocation, CheckRevocationTable) {
  auto base = CRLFile("base.crl");
  auto stale = CRLFile("stale.crl");
  auto empty = CRLFile("empty.crl");
  auto ca = Certificate("ca");
  auto root = Certificate("root");
  auto good = Certificate("leaf-good");
  auto revoked = Certificate("leaf-revoked");
  auto two = Certificate("leaf-two");
  auto delta = Certificate("leaf-delta");
  // A CRL of another issuer: outside the certificate's scope, and the CA is not its issuer.
  auto rootKey = std::make_unique<TScKey>();
  // Signed with the root's own key under the root's name. Checked with the CA as issuer it
  // therefore raises both the name and the signature flag, besides being not valid for the
  // certificate.
  rootKey->ImportFrom(AnsiString(TRevocationFiles::Get().File("root.key")));
  auto foreign = FromDer(BuildCRL(root->GetSubjectName(), *rootKey, {}, {}, true));
  // Four deltas for the four outcomes: code 8 lifts the entry of the base list, code 6 puts a
  // certificate on hold, one has no next update and so counts as out of date, and one lacks the
  // key identifier and does not go with the base.
  auto removed = Delta({EntryFor(*delta, 8)}, true, true);
  auto onHold = Delta({EntryFor(*good, 6)}, true, true);
  auto deltaStale = Delta({}, true, false);
  auto deltaForeign = Delta({EntryFor(*delta, 8)}, false, true);

  // The certificate and CRL pointers are borrowed from the locals above, apart from the first two
  // certificates. The issuer may be null: a revoked certificate is still found, as the row
  // "listed" shows.
  struct Row {
    const char* what;
    TScCertificate* certificate;
    std::map<std::string, TSource::TAnswer> answers;
    TScCertificate* issuer;
    Flags expected;
    std::vector<std::string> calls;
  } rows[] = {
      {"no distribution point", Certificate("leaf-none").release(), {}, nullptr, {}, {}},
      {"only an LDAP point, no CRL", Certificate("leaf-ldap").release(), {}, nullptr, {S::csCRLNotFound}, {"cn=CRL"}},
      {"listed", revoked.get(), {{"base.crl", {base.get()}}}, nullptr, {S::csCertificateIsRevoked}, {"base.crl"}},
      {"not listed", good.get(), {{"base.crl", {base.get()}}}, ca.get(), {}, {"base.crl"}},
      {"out of date, then fresh", revoked.get(), {{"base.crl", {stale.get(), base.get()}}}, nullptr,
       {S::csCertificateIsRevoked}, {"base.crl", "base.crl!"}},
      {"still out of date after the refresh", good.get(), {{"base.crl", {stale.get(), stale.get()}}}, nullptr,
       {S::csCRLIsNotValid}, {"base.crl", "base.crl!"}},
      {"out of date, no fresh one", good.get(), {{"base.crl", {stale.get(), nullptr}}}, nullptr,
       {S::csCRLNotFound}, {"base.crl", "base.crl!"}},
      {"a failing source", revoked.get(), {{"base.crl", {nullptr, nullptr, true}}}, nullptr, {S::csCRLNotFound},
       {"base.crl"}},
      {"first point lists it: the second is not asked", two.get(),
       {{"base.crl", {base.get()}}, {"second.crl", {empty.get()}}}, nullptr, {S::csCertificateIsRevoked},
       {"base.crl"}},
      {"second point lists it", two.get(), {{"base.crl", {empty.get()}}, {"second.crl", {base.get()}}}, nullptr,
       {S::csCertificateIsRevoked}, {"base.crl", "second.crl"}},
      {"out of scope, issuer flags", good.get(), {{"base.crl", {foreign.get()}}}, ca.get(),
       {S::csCRLIsNotValid, S::csIssuerNotEqualSubject, S::csInvalidSignature}, {"base.crl"}},
      {"a delta takes it off the list", delta.get(),
       {{"base.crl", {base.get()}}, {"delta.crl", {removed.get()}}}, ca.get(), {}, {"base.crl", "delta.crl"}},
      {"no delta CRL", delta.get(), {{"base.crl", {base.get()}}}, nullptr, {S::csCertificateIsRevoked},
       {"base.crl", "delta.crl"}},
      {"a stale delta", delta.get(), {{"base.crl", {base.get()}}, {"delta.crl", {deltaStale.get(), deltaStale.get()}}},
       nullptr, {S::csCRLIsNotValid, S::csCertificateIsRevoked}, {"base.crl", "delta.crl", "delta.crl!"}},
      {"a delta that cannot be refreshed", delta.get(),
       {{"base.crl", {base.get()}}, {"delta.crl", {deltaStale.get(), nullptr}}}, nullptr,
       {S::csCRLNotFound, S::csCertificateIsRevoked}, {"base.crl", "delta.crl", "delta.crl!"}},
      {"an incompatible delta", delta.get(), {{"base.crl", {base.get()}}, {"delta.crl", {deltaForeign.get()}}},
       nullptr, {S::csCRLIsNotValid}, {"base.crl", "delta.crl"}},
  };
  // Takes over the two certificates that were released into the table. They are found by index, so
  // those rows must stay first; the other certificates already belong to the locals above.
  std::unique_ptr<TScCertificate> owned[] = {std::unique_ptr<TScCertificate>(rows[0].certificate),
                                             std::unique_ptr<TScCertificate>(rows[1].certificate)};
  // An out-of-date CRL leads to exactly one second ask, marked "!". If the answer is still stale
  // the result is csCRLIsNotValid, if there is none csCRLNotFound. A delta that is missing or
  // stale leaves the verdict of the base list in place, so csCertificateIsRevoked remains; with
  // the incompatible delta csCRLIsNotValid stands alone.
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new source for each row keeps the log of one row out of the next.
    TSource source;
    source.answers = row.answers;
    Flags status;
    row.certificate->CheckRevocation(source.Event(), row.issuer, status);
    EXPECT_EQ(status, row.expected);
    EXPECT_EQ(source.calls, row.calls);
  }
  // The delta step alone: an entry of the delta sets the reason (certificate hold).
  {
    TSource source;
    source.answers = {{"delta.crl", {onHold.get()}}};
    TScGeneralNames names;
    names.Add(std::make_unique<TScGeneralName>("URL", std::string(kBase) + "delta.crl"));
    Flags status;
    // Starting from 0xFF, the value for no reason, shows that the reason read afterwards was set
    // by CheckDeltaCRL.
    good->SetRevocationReason(0xFF);
    good->CheckDeltaCRL(source.Event(), names, base.get(), ca.get(), status);
    // The delta lists the certificate, yet no flag is set: this step reports its finding through
    // the reason.
    EXPECT_EQ(status, Flags{});
    EXPECT_EQ(good->RevocationReason(), 5);
  }
  TSource source;
  Flags status;
  // A missing event or base CRL is a caller's mistake and raises an error, whereas a source that
  // throws during the check is turned into csCRLNotFound.
  ExpectError<EScError>([&] { good->CheckRevocation(nullptr, nullptr, status); }, "Invalid input arguments");
  ExpectError<EScError>([&] { good->CheckDeltaCRL(source.Event(), TScGeneralNames(), nullptr, nullptr, status); },
                        "Invalid input arguments");
  ExpectError<EScError>([&] { good->CheckDeltaCRL(nullptr, TScGeneralNames(), base.get(), nullptr, status); },
                        "Invalid input arguments");
}

// The CRL source against the default CRL storage in a temporary home, a caller's memory
// storage and an HTTP GET over the fixture files.
class ScCRLSourceTest : public ::testing::Test {
 protected:
  // These members are static because Get is installed as a plain function and has no fixture
  // object to reach. The lock is needed because the threaded tests download from several threads
  // at once.
  static inline std::mutex served_lock_;
  static inline std::map<std::string, std::string> served_;  // URL -> fixture file
  // The log tells a download from a cache hit, which the returned CRL alone would not show.
  static inline std::vector<std::string> requests_;
  static inline std::string last_proxy_;

  static TBytes Get(const AnsiString& url, const TProxyOptions* proxy) {
    std::string file;
    {
      std::lock_guard<std::mutex> guard(served_lock_);
      // Recorded before the lookup, so a request that ends in the 404 counts as well; the row
      // "download fails" expects 1.
      requests_.push_back(url);
      last_proxy_ = proxy != nullptr ? proxy->Hostname + ":" + std::to_string(proxy->Port) : "";
      auto found = served_.find(url);
      if (found == served_.end()) throw Exception("HTTP/1.1 404 Not Found");
      file = found->second;
    }
    // The fixture is read after the lock is released. The file name was copied under it, so
    // nothing here depends on the map any more, and parallel downloads wait for each other just
    // briefly.
    return ReadFile(TRevocationFiles::Get().File(file));
  }

  // The default storage is one object for the whole process, so it is pointed at this test's own
  // directory first and then refreshed; the other way round, the list would be reread from the old
  // path.
  void SetUp() override {
    saved_path_ = DefaultCRLStorage()->Path();
    DefaultCRLStorage()->SetPath(home_.File("CRL"));
    DefaultCRLStorage()->CRLs()->Refresh();
    SetCRLHttpGet(&Get);
    // The static members survive from one test to the next and have to be emptied by hand.
    served_.clear();
    requests_.clear();
  }
  // Undoes SetUp, so that later tests see neither the replaced GET nor CRLs from the temporary
  // directory.
  void TearDown() override {
    SetCRLHttpGet(nullptr);
    DefaultCRLStorage()->SetPath(saved_path_);
    DefaultCRLStorage()->CRLs()->Refresh();
  }

  static std::unique_ptr<TScGeneralNames> Names(std::initializer_list<std::pair<const char*, std::string>> names) {
    auto list = std::make_unique<TScGeneralNames>();
    for (const auto& [kind, value] : names) list->Add(std::make_unique<TScGeneralName>(kind, value));
    return list;
  }
  // The directory may not exist before a CRL has been stored, which counts as no files. The
  // iteration order is unspecified; the tests compare at most one name, so it does not matter to
  // them.
  std::vector<std::string> CacheFiles() const {
    std::vector<std::string> files;
    if (std::filesystem::exists(home_.File("CRL")))
      for (const auto& entry : std::filesystem::directory_iterator(home_.File("CRL")))
        files.push_back(entry.path().filename().string());
    return files;
  }

  // GoogleTest builds a new fixture object for each test, so the directory, the memory storage and
  // the event source start out fresh, unlike the static members.
  TTempDir home_;
  AnsiString saved_path_;
  TScMemoryStorage storage_;
  TSource event_;
};

TEST_F(ScCRLSourceTest, DownloadsCachesAndRefreshes) {
  const std::string url = std::string(kBase) + "base.crl";
  const std::string name = TScCRLList::GetCRLNameByUrl(url);
  served_[url] = "base.crl";
  // The first name starting exactly "http" is taken, whatever its kind.
  const auto names = Names({{"URL", "ldap://127.0.0.1/cn=CRL"}, {"URL", "HTTP://127.0.0.1:1/x.crl"},
                                       {"DNS", url}, {"URL", std::string(kBase) + "other.crl"}});
  TScCRL* crl = nullptr;
  // First call with nothing stored: one download, whose result goes to the cache directory, the
  // default storage and the caller's storage. The event is supplied to show that a successful
  // download does not ask it.
  TScCRLList::LoadByDistributionPoint(nullptr, &storage_, true, nullptr, *names, event_.Event(), false, crl);
  ASSERT_NE(crl, nullptr);
  EXPECT_EQ(requests_, std::vector<std::string>{url});
  EXPECT_TRUE(crl->Equals(CRLFile("base.crl").get()));
  EXPECT_EQ(crl->Name(), name);
  EXPECT_EQ(crl->GetCRLList(), DefaultCRLStorage()->CRLs());  // the cache keeps what is handed back
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{name + ".crl"});
  TScCRL* copy = storage_.CRLs()->FindCRL(name);
  ASSERT_NE(copy, nullptr);
  // The two storages hold separate objects with equal content, so replacing one does not pull the
  // CRL away from the other.
  EXPECT_NE(copy, crl);
  EXPECT_TRUE(copy->Equals(crl));
  EXPECT_TRUE(event_.calls.empty());

  // Not asked to update: no request; of two copies with one next update the caller's.
  TScCRL* again = nullptr;
  TScCRLList::LoadByDistributionPoint(nullptr, &storage_, true, nullptr, *names, event_.Event(), false, again);
  EXPECT_EQ(again, copy);
  // Without a caller's storage the cached object itself comes back, the same pointer as from the
  // first call.
  TScCRLList::LoadByDistributionPoint(nullptr, nullptr, true, nullptr, *names, event_.Event(), false, again);
  EXPECT_EQ(again, crl);
  EXPECT_EQ(requests_.size(), 1u);

  // An update downloads again and replaces both copies (DER this time).
  served_[url] = "empty.crl";
  TScCRL* fresh = nullptr;
  // With update set, the stored copies do not satisfy the call even though they are current.
  // Afterwards the test looks the CRLs up again, because crl and copy pointed to the entries that
  // were replaced.
  TScCRLList::LoadByDistributionPoint(nullptr, &storage_, true, nullptr, *names, event_.Event(), true, fresh);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(requests_.size(), 2u);
  EXPECT_TRUE(fresh->Equals(CRLFile("empty.crl").get()));
  EXPECT_TRUE(storage_.CRLs()->FindCRL(name)->Equals(fresh));
  // The new CRL has the same name as the old one and takes its place; adding it without removing
  // the old one would make the count 2.
  EXPECT_EQ(storage_.CRLs()->GetCount(), 1);
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{name + ".crl"});
  // Refresh reloads the list from the directory, so the next comparison checks the file on disk
  // and not the object left in memory.
  DefaultCRLStorage()->CRLs()->Refresh();  // what the file holds now
  EXPECT_TRUE(DefaultCRLStorage()->CRLs()->FindCRL(name)->Equals(CRLFile("empty.crl").get()));

  // The server now sends DER where it sent the .crl file before; the same CRL must come out of
  // either form.
  served_[url] = "base.der";
  TScCRLList::LoadByDistributionPoint(nullptr, nullptr, true, nullptr, *names, event_.Event(), true, fresh);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->Equals(CRLFile("base.crl").get()));
}

TEST_F(ScCRLSourceTest, TheLaterNextUpdateWinsOfCacheAndStorage) {
  const std::string url = std::string(kBase) + "base.crl";
  const AnsiString name = TScCRLList::GetCRLNameByUrl(url);
  // Puts a fixture CRL into a storage under the cache name. The name has to be set before Add,
  // since that is what the lookup uses. The pointer is released after Add because the storage owns
  // the CRL from then on.
  auto put = [&](TScStorage& storage, const std::string& file) {
    auto crl = CRLFile(file);
    crl->SetName(name);
    storage.CRLs()->Add(crl.get());
    return crl.release();
  };
  TScCRL* cached = put(*DefaultCRLStorage(), "stale.crl");
  TScCRL* local = put(storage_, "base.crl");
  TScCRL* crl = nullptr;
  const auto names = Names({{"URL", url}});
  // Downloads are switched off, so the result can only be one of the two stored copies. The cache
  // holds the stale CRL and the storage the later one, so the storage's copy must win.
  TScCRLList::LoadByDistributionPoint(nullptr, &storage_, false, nullptr, *names, event_.Event(), false, crl);
  EXPECT_EQ(crl, local);
  (void)DefaultCRLStorage()->CRLs()->Remove(cached);
  (void)storage_.CRLs()->Remove(local);
  // The same with the places exchanged. A lookup that simply preferred one of the two storages
  // would pass one half of this test and fail the other.
  cached = put(*DefaultCRLStorage(), "base.crl");
  put(storage_, "stale.crl");
  TScCRLList::LoadByDistributionPoint(nullptr, &storage_, false, nullptr, *names, event_.Event(), false, crl);
  EXPECT_EQ(crl, cached);
  EXPECT_TRUE(requests_.empty());
  EXPECT_TRUE(event_.calls.empty());
}

TEST_F(ScCRLSourceTest, FailuresAskTheCallersEvent) {
  auto own = CRLFile("empty.crl");
  // The same CRL serves for a normal ask and an update; which of the two was asked is seen in the
  // call log.
  event_.answers["base.crl"] = {own.get(), own.get()};
  event_.answers["cn=CRL"] = {own.get(), own.get()};
  TProxyOptions proxy;
  proxy.Hostname = "127.0.0.1";
  proxy.Port = 3128;
  // Three ways to get no download: the server has no such file, downloading is forbidden, or no
  // name starts with http. In the last two no request may be made at all.
  struct Row {
    const char* what;
    std::string name;
    bool allowDownload;
    bool update;
    size_t requests;
  } rows[] = {
      {"download fails", std::string(kBase) + "base.crl", true, false, 1},
      {"download not allowed", std::string(kBase) + "base.crl", false, true, 0},
      {"no http name", "ldap://127.0.0.1/cn=CRL", true, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    requests_.clear();
    event_.calls.clear();
    TScCRL* crl = nullptr;
    TScCRLList::LoadByDistributionPoint(nullptr, &storage_, row.allowDownload, &proxy, *Names({{"URL", row.name}}),
                                        event_.Event(), row.update, crl);
    EXPECT_EQ(crl, own.get());
    EXPECT_EQ(requests_.size(), row.requests);
    // The proxy can be seen only if a request was made; it must reach the GET unchanged, as host
    // and port.
    if (row.requests > 0) {
      EXPECT_EQ(last_proxy_, "127.0.0.1:3128");
    }
    EXPECT_EQ(event_.calls.size(), 1u);
    // The caller's update flag is passed on to the event, which logs an update with a trailing
    // "!".
    EXPECT_EQ(event_.calls[0].back() == '!', row.update);
  }
  // Without an event nothing is found.
  TScCRL* crl = own.get();
  // crl starts out pointing to a CRL, so the null afterwards proves that the call clears the
  // result when it finds nothing.
  TScCRLList::LoadByDistributionPoint(nullptr, nullptr, true, nullptr, *Names({{"URL", "ftp://x/y.crl"}}), nullptr,
                                      false, crl);
  EXPECT_EQ(crl, nullptr);
  // The CRLs that the event supplied were handed back but not written to the cache directory.
  EXPECT_TRUE(CacheFiles().empty());
}

TEST_F(ScCRLSourceTest, ThroughTheRevocationCheck) {
  // LoadByDistributionPoint as the check's source, as the TLS client wires it.
  served_[std::string(kBase) + "base.crl"] = "base.crl";
  // Adapts LoadByDistributionPoint to the event's signature and adds the storage to use. It passes
  // no event of its own, so a name that cannot be downloaded yields null and the check reports
  // csCRLNotFound, as leaf-ldap expects.
  struct TClient {
    TScStorage* storage;
    void Obtain(TObject*, const TScGeneralNames& names, bool update, TScCRL*& crl) {
      TScCRLList::LoadByDistributionPoint(nullptr, storage, true, nullptr, names, nullptr, update, crl);
    }
  } client{&storage_};
  const auto source = TScObtainCRLEvent::Of<&TClient::Obtain>(&client);
  struct Row {
    const char* certificate;
    Flags expected;
  } rows[] = {
      {"leaf-revoked", {S::csCertificateIsRevoked}},
      {"leaf-good", {}},
      {"leaf-ldap", {S::csCRLNotFound}},
      {"leaf-none", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.certificate);
    Flags status;
    Certificate(row.certificate)->CheckRevocation(source, nullptr, status);
    EXPECT_EQ(status, row.expected);
  }
  // leaf-revoked causes the download and leaf-good finds the stored CRL; the other two have no
  // http point to ask.
  EXPECT_EQ(requests_.size(), 1u);  // downloaded once, then found in the cache
  // VerifyCertificate runs the check when a source is given.
  Flags status;
  Certificate("leaf-revoked")->VerifyCertificate(source, Certificate("ca").get(), status);
  // VerifyCertificate may set other flags as well, so just this one is tested. Without a source
  // the same revoked certificate goes through without the flag.
  EXPECT_TRUE(status.Contains(S::csCertificateIsRevoked));
  status = {};
  Certificate("leaf-revoked")->VerifyCertificate(nullptr, Certificate("ca").get(), status);
  EXPECT_FALSE(status.Contains(S::csCertificateIsRevoked));
}

TEST_F(ScCRLSourceTest, TwoThreadsReplacingOneCachedCRL) {
  const std::string url = std::string(kBase) + "base.crl";
  served_[url] = "base.crl";
  const auto names = Names({{"URL", url}});
  // Repeated because a single round may happen to run the threads one after the other.
  for (int round = 0; round < 20; ++round) {
    TScCRL* got[2] = {nullptr, nullptr};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
      threads[t] = std::thread([&, t] {
        // update is true, so both threads download and replace the entry even if the other has
        // just done so. Each writes to its own slot of got, which needs no lock.
        TScCRLList::LoadByDistributionPoint(nullptr, &storage_, true, nullptr, *names, nullptr, true, got[t]);
      });
    for (auto& thread : threads) thread.join();
    // The pointers are only tested for null: the other thread may have replaced the CRL behind
    // them in the meantime, so they must not be dereferenced.
    ASSERT_NE(got[0], nullptr);
    ASSERT_NE(got[1], nullptr);
    // Finding, removing and adding have to act as one step. If two threads interleaved them, both
    // could add a CRL and the count would be 2.
    EXPECT_EQ(DefaultCRLStorage()->CRLs()->GetCount(), 1);
    EXPECT_EQ(storage_.CRLs()->GetCount(), 1);
    EXPECT_EQ(CacheFiles().size(), 1u);
    EXPECT_TRUE(DefaultCRLStorage()->CRLs()->GetCRL(0)->Equals(CRLFile("base.crl").get()));
  }
}

// One certificate checked from three threads at once: two through the standard source with
// a CRL that is always out of date, so that each of their checks downloads it again and
// replaces the copy the other one may still be reading; the third through a source of its
// own whose CRL lists nothing. Each check's flags and reason are its caller's own.
TEST_F(ScCRLSourceTest, ThreadedChecksOfOneCertificateWhileUpdatesReplaceTheCRL) {
  const std::string url = std::string(kBase) + "base.crl";
  // What the server sends is out of date as well, so the refresh never helps: each check through
  // the standard source asks for an update, downloads again and replaces the stored copy.
  served_[url] = "stale.crl";
  struct TClient {
    TScStorage* storage;
    void Obtain(TObject*, const TScGeneralNames& names, bool update, TScCRL*& crl) {
      TScCRLList::LoadByDistributionPoint(nullptr, storage, true, nullptr, names, nullptr, update, crl);
    }
  } client{&storage_};
  const auto standard = TScObtainCRLEvent::Of<&TClient::Obtain>(&client);
  auto empty = CRLFile("empty.crl");
  TSource own;
  own.answers["base.crl"] = {empty.get(), empty.get()};
  const auto certificate = Certificate("leaf-revoked");
  constexpr int kRounds = 25;
  // The threads just count deviations, and the total is checked once after they have been joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      const bool standardSource = t < 2;
      // The stale CRL still lists the certificate, so both flags are expected together, with key
      // compromise as the reason. The empty list gives no flags and leaves the reason at 0xFF.
      const Flags expected = standardSource ? Flags{S::csCRLIsNotValid, S::csCertificateIsRevoked} : Flags{};
      const uint8_t expectedReason = standardSource ? static_cast<uint8_t>(TScCRLReason::crKeyCompromise) : 0xFF;
      for (int round = 0; round < kRounds; ++round) {
        Flags status;
        uint8_t reason = 0;
        if (standardSource) {
          // This overload returns the reason in the caller's variable. Read back from the
          // certificate, which all three threads share, it could belong to another thread's check.
          certificate->CheckRevocation(standard, nullptr, status, reason);
        } else {
          // The own source is not shared with the other threads; its call log is.
          TSource mine;
          // The copy only reads own.answers, which no thread changes. Obtain writes to the log and
          // may write to the map, so both have to belong to this thread.
          mine.answers = own.answers;
          certificate->CheckRevocation(mine.Event(), nullptr, status, reason);
        }
        if (!(status == expected) || reason != expectedReason) wrong.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // After 50 checks with a refresh in each, both storages must still hold a single CRL.
  EXPECT_EQ(DefaultCRLStorage()->CRLs()->GetCount(), 1);
  EXPECT_EQ(storage_.CRLs()->GetCount(), 1);
}

}  // namespace
}  // namespace kestro
