// Loading client libraries: the installed client, the list of loaded libraries, the
// entries a client lacks, the version rules (with the stand-in libraries) and the
// notifications of a library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FbTestEnv.h"
#include "firebird/IBCCall.h"

namespace kestro {
namespace {

using fbtest::kClientLibrary;
using fbtest::RealClient;
using fbtest::StubLibraryPath;

// ---- the installed client ---------------------------------------------------------

TEST(IBCCallLoad, DefaultLibraryIsOpenedOnceAndFoundByAnySpelling) {
  uint8_t kind = GDSClientKind;
  GDSClientKind = 1;
  TGDS* first = GDSList->GetGDS("");
  GDSClientKind = kind;
  EXPECT_EQ(first->ClientLibrary, "libfbclient.so.2");
  EXPECT_EQ(first->XMLLibrary, "libibxml.so");
  EXPECT_EQ(GDSList->GetGDS(" LIBFBCLIENT.SO.2 "), first);
  EXPECT_EQ(GDSList->GetGDS(""), first);
  EXPECT_EQ(GDSList->Find("\tlibfbclient.so.2\n"), first);

  // dlopen(RTLD_LAZY) and never closed: the same handle as a fresh dlopen of that name.
  void* handle = dlopen(kClientLibrary, RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle, first->LibraryHandle);
  dlclose(handle);  // drops only the reference this test took
}

TEST(IBCCallLoad, InstalledClientVersion) {
  // Debian 12's client writes "LI-V6.3.11.33637 Firebird 3.0".
  const TClientVersion& v = RealClient()->ClientVersion;
  EXPECT_TRUE(v.IsFirebird);
  EXPECT_EQ(v.PlatformCode, "li");
  EXPECT_EQ(v.Distribution, 'v');
  EXPECT_EQ(v.Major, 6);
  EXPECT_EQ(v.Minor, 3);
  EXPECT_EQ(v.MinorMinor, 11);
  EXPECT_EQ(v.Build, 33637);
  EXPECT_EQ(v.VerStr, "3.0");
  EXPECT_EQ(v.Version, 30000);
}

TEST(IBCCallLoad, InstalledClientEntries) {
  TGDS* gds = RealClient();
  void* lib = gds->LibraryHandle;
  auto same = [&](auto entry, const char* name) {
    return reinterpret_cast<void*>(entry) == dlsym(lib, name);
  };
  EXPECT_TRUE(same(gds->isc_attach_database, "isc_attach_database"));
  EXPECT_TRUE(same(gds->isc_array_gen_sdl, "isc_array_gen_sdl"));  // a 3.0 client: the plain forms
  EXPECT_TRUE(same(gds->isc_array_put_slice, "isc_array_put_slice"));
  EXPECT_TRUE(same(gds->isc_decode_sql_date, "isc_decode_sql_date"));
  EXPECT_TRUE(same(gds->isc_get_client_minor_version, "isc_get_client_minor_version"));
  EXPECT_TRUE(same(gds->CancelEntry, "fb_cancel_operation"));
  EXPECT_TRUE(same(gds->fb_sqlstate, "fb_sqlstate"));
  EXPECT_TRUE(same(gds->fb_interpret, "fb_interpret"));
  EXPECT_TRUE(same(gds->isc_vax_integer, "isc_vax_integer"));
  {
    TGDS fresh(kClientLibrary);  // the library loaded last decides the cancel option
    EXPECT_EQ(GDSCancelOption, fb_cancel_raise);
  }

  // Rows 9, 11, 14, 16, 46, 48, 60, 66 to 70 and 78 hold the stub with a 3.0 client.
  EXPECT_TRUE(IsGDSStub(gds->isc_blob_default_desc2));
  EXPECT_TRUE(IsGDSStub(gds->isc_blob_gen_bpb2));
  EXPECT_TRUE(IsGDSStub(gds->isc_blob_lookup_desc2));
  EXPECT_TRUE(IsGDSStub(gds->isc_blob_set_desc2));
  EXPECT_TRUE(IsGDSStub(gds->isc_release_savepoint));
  EXPECT_TRUE(IsGDSStub(gds->isc_rollback_savepoint));
  EXPECT_TRUE(IsGDSStub(gds->isc_start_savepoint));
  EXPECT_TRUE(IsGDSStub(gds->isc_dsql_batch_execute_immed));
  EXPECT_TRUE(IsGDSStub(gds->isc_dsql_batch_execute));
  EXPECT_TRUE(IsGDSStub(gds->isc_dsql_xml_fetch));
  EXPECT_TRUE(IsGDSStub(gds->isc_dsql_xml_fetch_all));
  EXPECT_TRUE(IsGDSStub(gds->isc_dsql_xml_buffer_fetch));
  EXPECT_TRUE(IsGDSStub(gds->fb_get_statement_interface));
  EXPECT_FALSE(IsGDSStub(gds->isc_sqlcode));
  EXPECT_FALSE(IsGDSStub(gds->fb_get_master_interface));

  // Calling a missing entry raises, whatever its arguments.
  try {
    gds->fb_get_statement_interface(nullptr, nullptr, nullptr);
    FAIL() << "the stub returned";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "GDS function is not linked");
    EXPECT_TRUE(e.ClassNameIs("Exception"));
  }
}

TEST(IBCCallLoad, InstalledClientObjectApi) {
  TGDS* gds = RealClient();
  ASSERT_NE(gds->OOApi, nullptr);
  EXPECT_EQ(gds->GetOOApiVersion(), ooVer3);
  EXPECT_EQ(gds->OOApi->TimeZoneUtils, nullptr);
  EXPECT_FALSE(gds->OOApi->HasError());  // no status object yet
  EXPECT_EQ(gds->OOApi->GetStatusVector(), nullptr);
  EXPECT_EQ(gds->OOApi->GetSQLCode(), 0);
  EXPECT_EQ(gds->OOApi->GDS(), gds);
  EXPECT_EQ(gds->OOApi->GetOutputMetadata(nullptr), nullptr);
  EXPECT_THROW(gds->OOApi->Int128ToStr(nullptr, 2), Exception);
}

TEST(IBCCallLoad, ObjectApiStatusStartsClean) {
  // A private TGDS: the status object it makes stays out of the shared one.
  TGDS gds(kClientLibrary);
  TOOApi* api = gds.OOApi.get();
  ASSERT_NE(api, nullptr);
  ASSERT_NE(api->GetStatus(), nullptr);
  EXPECT_FALSE(api->HasError());
  ASSERT_NE(api->GetStatusVector(), nullptr);
  EXPECT_EQ(api->GetSQLCode(), 0);
  EXPECT_NE(api->GetUtil(), nullptr);
}

TEST(IBCCallLoad, MissingFileRaisesAndLeavesTheListAlone) {
  int before = GDSList->Count();
  for (int attempt = 0; attempt < 2; ++attempt) {  // the next call tries again
    try {
      GDSList->GetGDS(" /nonexistent/libnothing.so ");
      FAIL() << "loaded a missing file";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Cannot load client library: /nonexistent/libnothing.so");
    }
    EXPECT_EQ(GDSList->Count(), before);
    EXPECT_EQ(GDSList->Find("/nonexistent/libnothing.so"), nullptr);
  }
}

// ---- a list of its own ------------------------------------------------------------

TEST(IBCCallLoad, EmptyNameFindsTheFirstLoadedLibraryWhateverTheKind) {
  TGDSList list;
  EXPECT_EQ(list.Find(""), nullptr);
  TGDS* stub = list.GetGDS(StubLibraryPath("full"));
  TGDS* real = list.GetGDS(kClientLibrary);
  EXPECT_NE(stub, real);
  uint8_t kind = GDSClientKind;
  GDSClientKind = 1;
  EXPECT_EQ(list.GetGDS(""), stub);
  GDSClientKind = 0;
  EXPECT_EQ(list.GetGDS("  "), stub);
  GDSClientKind = kind;
  EXPECT_EQ(list.GetGDS(kClientLibrary), real);
  EXPECT_EQ(list.Count(), 2);
}

TEST(IBCCallLoad, ThreadedGetGDSLoadsOnce) {
  TGDSList list;
  std::string name = StubLibraryPath("full");
  std::atomic<TGDS*> seen[8] = {};
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&] { slot = list.GetGDS(name); });
  for (auto& t : threads) t.join();
  for (auto& slot : seen) EXPECT_EQ(slot.load(), seen[0].load());
  EXPECT_EQ(list.Count(), 1);
}

// ---- other clients, through the stand-in libraries --------------------------------

using TConfigure = void (*)(const char* text, int major, int minor, int master);

// Loads the full stand-in with a version text, its major and minor numbers and whether
// it answers an object API.
std::unique_ptr<TGDS> LoadStub(const char* text, int major, int minor, bool master = true) {
  std::string path = StubLibraryPath("full");
  void* handle = dlopen(path.c_str(), RTLD_LAZY);
  if (handle == nullptr) throw std::runtime_error("cannot open " + path + " (is it built?)");
  auto configure = reinterpret_cast<TConfigure>(dlsym(handle, "kestro_fbstub_configure"));
  configure(text, major, minor, master ? 1 : 0);
  auto gds = std::make_unique<TGDS>(path);
  dlclose(handle);  // the TGDS keeps its own reference, so the settings stay
  return gds;
}

bool Holds(TGDS& gds, void* entry, const char* name) { return entry == dlsym(gds.LibraryHandle, name); }

template <class F>
void* Ptr(F entry) {
  return reinterpret_cast<void*>(entry);
}

struct TStubRow {
  const char* text;
  int major, minor;
  Currency version;
  const char* verStr;
  bool isFirebird;
  bool longDescriptors;  // rows 2-7 hold the "...2" functions, 9, 11, 14, 16 are bound
  bool savepoints;       // 46, 48, 60
  bool batch;            // 66, 67
};

TEST(IBCCallLoad, VersionDecidesTheOptionalEntries) {
  const TStubRow rows[] = {
      {"LI-V2.5.9.27139 Firebird 2.5", 2, 5, 25000, "2.5", true, false, false, false},
      {"LI-T7.0.0.100 InterBase", 7, 0, 70000, "7.0", false, true, false, false},
      {"LI-T7.1.0.100 InterBase", 7, 1, 71000, "7.1", false, true, true, false},
      {"LI-T9.0.0.100 InterBase", 9, 0, 90000, "9.0", false, true, true, true},
      {"LI-V5.0.1.1469 Firebird 5.0", 5, 0, 50000, "5.0", true, false, false, false},
  };
  for (const TStubRow& row : rows) {
    SCOPED_TRACE(row.text);
    auto gds = LoadStub(row.text, row.major, row.minor);
    const TClientVersion& v = gds->ClientVersion;
    EXPECT_EQ(v.Version, row.version);
    EXPECT_EQ(v.VerStr, row.verStr);
    EXPECT_EQ(v.IsFirebird, row.isFirebird);
    EXPECT_EQ(v.Major, row.major);
    EXPECT_EQ(v.Minor, row.minor);

    EXPECT_TRUE(Holds(*gds, Ptr(gds->isc_array_gen_sdl), row.longDescriptors ? "isc_array_gen_sdl2" : "isc_array_gen_sdl"));
    if (row.longDescriptors) {
      EXPECT_TRUE(Holds(*gds, Ptr(gds->isc_array_get_slice), "isc_array_get_slice2"));
      EXPECT_TRUE(Holds(*gds, Ptr(gds->isc_array_lookup_bounds), "isc_array_lookup_bounds2"));
      EXPECT_TRUE(Holds(*gds, Ptr(gds->isc_array_lookup_desc), "isc_array_lookup_desc2"));
      EXPECT_TRUE(Holds(*gds, Ptr(gds->isc_array_set_desc), "isc_array_set_desc2"));
      EXPECT_TRUE(Holds(*gds, Ptr(gds->isc_array_put_slice), "isc_array_put_slice2"));
    }
    EXPECT_EQ(!IsGDSStub(gds->isc_blob_default_desc2), row.longDescriptors);
    EXPECT_EQ(!IsGDSStub(gds->isc_blob_gen_bpb2), row.longDescriptors);
    EXPECT_EQ(!IsGDSStub(gds->isc_blob_lookup_desc2), row.longDescriptors);
    EXPECT_EQ(!IsGDSStub(gds->isc_blob_set_desc2), row.longDescriptors);
    EXPECT_EQ(!IsGDSStub(gds->isc_release_savepoint), row.savepoints);
    EXPECT_EQ(!IsGDSStub(gds->isc_rollback_savepoint), row.savepoints);
    EXPECT_EQ(!IsGDSStub(gds->isc_start_savepoint), row.savepoints);
    EXPECT_EQ(!IsGDSStub(gds->isc_dsql_batch_execute_immed), row.batch);
    EXPECT_EQ(!IsGDSStub(gds->isc_dsql_batch_execute), row.batch);
    // The XML companion library is never opened, whatever the version.
    EXPECT_TRUE(IsGDSStub(gds->isc_dsql_xml_fetch));
    EXPECT_FALSE(IsGDSStub(gds->isc_decode_sql_time));
    // fb_get_statement_interface is there: the Firebird 4 level of the object API.
    EXPECT_EQ(gds->GetOOApiVersion(), ooVer4);
    EXPECT_EQ(GDSCancelOption, fb_cancel_raise);
  }
}

TEST(IBCCallLoad, ObjectApiWithoutMasterObjectIsNotSupported) {
  auto gds = LoadStub("LI-V4.0.0.0 Firebird 4.0", 4, 0, /*master=*/false);
  EXPECT_FALSE(IsGDSStub(gds->fb_get_master_interface));
  EXPECT_EQ(gds->OOApi, nullptr);
  EXPECT_EQ(gds->GetOOApiVersion(), ooNotSupported);
}

TEST(IBCCallLoad, BareClient) {
  // No isc_rollback_retaining and no version text: version 5.
  TGDS gds(StubLibraryPath("bare"));
  EXPECT_EQ(gds.ClientVersion.Version, 50000);
  EXPECT_EQ(gds.ClientVersion.VerStr, "5");
  EXPECT_FALSE(gds.ClientVersion.IsFirebird);
  EXPECT_EQ(gds.ClientVersion.PlatformCode, "");
  EXPECT_EQ(gds.ClientVersion.Major, 0);
  EXPECT_TRUE(IsGDSStub(gds.isc_decode_sql_date));
  EXPECT_TRUE(IsGDSStub(gds.isc_decode_sql_time));
  EXPECT_TRUE(IsGDSStub(gds.isc_encode_sql_date));
  EXPECT_TRUE(IsGDSStub(gds.isc_encode_sql_time));
  EXPECT_TRUE(IsGDSStub(gds.isc_get_client_major_version));
  EXPECT_TRUE(IsGDSStub(gds.isc_get_client_minor_version));
  EXPECT_TRUE(IsGDSStub(gds.isc_blob_gen_bpb2));
  // No fb_cancel_operation: the cancel entry stays the stub (never another function).
  EXPECT_TRUE(IsGDSStub(gds.CancelEntry));
  EXPECT_EQ(GDSCancelOption, fb_cancel_abort);
  EXPECT_EQ(gds.OOApi, nullptr);
  EXPECT_EQ(gds.GetOOApiVersion(), ooNotSupported);
  EXPECT_TRUE(IsGDSStub(gds.fb_get_statement_interface));
  EXPECT_FALSE(IsGDSStub(gds.isc_attach_database));
}

TEST(IBCCallLoad, BadFirebirdVersionNumberFailsTheLoad) {
  TGDSList list;
  std::string path = StubLibraryPath("full");
  void* handle = dlopen(path.c_str(), RTLD_LAZY);
  ASSERT_NE(handle, nullptr);
  auto configure = reinterpret_cast<TConfigure>(dlsym(handle, "kestro_fbstub_configure"));
  configure("LI-V3.0.0.1 Firebird x.y", 3, 0, 1);
  EXPECT_THROW(list.GetGDS(path), EConvertError);
  EXPECT_EQ(list.Count(), 0);
  configure("LI-V3.0.0.1 Firebird 3.0", 3, 0, 1);
  EXPECT_EQ(list.GetGDS(path)->ClientVersion.Version, 30000);
  dlclose(handle);
}

// ---- version texts ----------------------------------------------------------------

TEST(IBCCallLoad, ParseClientVersionTable) {
  struct TRow {
    const char* text;  // lower-cased, as the loader hands it over
    const char* platform;
    char distribution;
    int major, minor, minorMinor, build;
    bool isFirebird;
    const char* verStr;
    Currency version;
  };
  // The text without "firebird" asks the library for its major and minor numbers: 6 and 3
  // for the installed client.
  const TRow rows[] = {
      {"li-v6.3.11.33637 firebird 3.0", "li", 'v', 6, 3, 11, 33637, true, "3.0", 30000},
      {"wi-v2.5.9.27139 firebird 2.5", "wi", 'v', 2, 5, 9, 27139, true, "2.5", 25000},
      {"li-t7.0.1.12 interbase", "li", 't', 7, 0, 1, 12, false, "6.3", 63000},
      {"li-v2.5'9.27139 firebird 2.5", "li", 'v', 2, 5, 0, 0, true, "2.5", 25000},
      {"li-v4.0.5.3140 firebird4.0", "li", 'v', 4, 0, 5, 3140, true, "4.0", 40000},
      {"li-v1", "li", 'v', 1, 0, 0, 0, false, "6.3", 63000},
  };
  TGDS* gds = RealClient();
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.text);
    // The loader's text is 64 characters padded with NULs.
    AnsiString text(row.text);
    text.resize(64, '\0');
    TClientVersion v;
    gds->ParseClientVersion(v, text);
    EXPECT_EQ(v.PlatformCode, row.platform);
    EXPECT_EQ(v.Distribution, row.distribution);
    EXPECT_EQ(v.Major, row.major);
    EXPECT_EQ(v.Minor, row.minor);
    EXPECT_EQ(v.MinorMinor, row.minorMinor);
    EXPECT_EQ(v.Build, row.build);
    EXPECT_EQ(v.IsFirebird, row.isFirebird);
    EXPECT_EQ(v.VerStr, row.verStr);
    EXPECT_EQ(v.Version, row.version);
  }
}

// ---- notifications ----------------------------------------------------------------

struct TListener {
  std::vector<int>* calls;
  int id;
  TGDS* gds = nullptr;
  bool removeSelf = false;
  bool lockHeld = false;
  void Released() {
    calls->push_back(id);
    // Another thread cannot take the notification lock while the callback runs.
    std::thread other([this] {
      bool got = GDSNotificationLock->TryEnter();
      if (got) GDSNotificationLock->Leave();
      lockHeld = !got;
    });
    other.join();
    if (removeSelf) gds->RemoveNotification(TGDSNotificationEvent::Of<&TListener::Released>(this));
  }
  void Other() { calls->push_back(-id); }
};

TEST(IBCCallLoad, NotificationsOnePerObjectCalledBackLastToFirst) {
  std::vector<int> calls;
  TListener a{&calls, 1}, b{&calls, 2}, c{&calls, 3};
  {
    auto gds = std::make_unique<TGDS>(kClientLibrary);
    for (TListener* l : {&a, &b, &c}) l->gds = gds.get();
    b.removeSelf = true;  // may remove itself while it is called back
    gds->AddNotification(TGDSNotificationEvent::Of<&TListener::Released>(&a));
    gds->AddNotification(TGDSNotificationEvent::Of<&TListener::Other>(&a));  // same object: ignored
    gds->AddNotification(TGDSNotificationEvent::Of<&TListener::Released>(&b));
    gds->AddNotification(TGDSNotificationEvent::Of<&TListener::Released>(&c));
    EXPECT_EQ(gds->NotificationCount(), 3);

    // Removal matches the object, whatever the code.
    gds->RemoveNotification(TGDSNotificationEvent::Of<&TListener::Other>(&c));
    EXPECT_EQ(gds->NotificationCount(), 2);
    gds->AddNotification(TGDSNotificationEvent::Of<&TListener::Released>(&c));
  }
  EXPECT_EQ(calls, (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(a.lockHeld && b.lockHeld && c.lockHeld);
}

}  // namespace
}  // namespace kestro
