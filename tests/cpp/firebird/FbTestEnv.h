// The Firebird test setup shared by the C++ tests.
//
//  - the installed client library (Debian's libfbclient.so.2), loaded through GDSList;
//  - the embedded engine: FirebirdTest gives each test a private folder and creates new
//    dialect-3 database files in it (FIREBIRD_LOCK is set to a private folder before the
//    first attach when the environment does not set it);
//  - the private loopback server of tools/fb-test-server, read from the FB_TEST_*
//    variables; FirebirdServerTest skips its tests when FB_TEST_PORT is unset, and the
//    databases it creates there are dropped after the test;
//  - the stand-in client libraries built with the tests (fbstub/ next to the executable).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "firebird/IBCCall.h"

namespace kestro::fbtest {

inline const char* const kClientLibrary = "libfbclient.so.2";

struct TFbTestServer {
  std::string Host;
  int Port = 0;
  std::string User;
  std::string Password;
  std::string Dir;  // a folder on the server's side for test databases

  // "host/port:dir/file"
  std::string Dsn(const std::string& file) const { return Host + "/" + std::to_string(Port) + ":" + Dir + "/" + file; }
};

inline std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

// The test server, or nullptr when FB_TEST_PORT is unset.
inline const TFbTestServer* TestServer() {
  static const TFbTestServer* server = [] () -> const TFbTestServer* {
    const char* port = std::getenv("FB_TEST_PORT");
    if (port == nullptr || *port == '\0') return nullptr;
    static TFbTestServer s;
    s.Host = EnvOr("FB_TEST_HOST", "127.0.0.1");
    s.Port = std::atoi(port);
    s.User = EnvOr("FB_TEST_USER", "SYSDBA");
    s.Password = EnvOr("FB_TEST_PASSWORD", "");
    s.Dir = EnvOr("FB_TEST_DIR", "");
    return &s;
  }();
  return server;
}

// A new folder under the system's temporary folder.
inline std::filesystem::path MakeTempDir(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  return std::filesystem::path(buffer.data());
}

// FIREBIRD_LOCK := a private folder of this process, unless it is set. The engine reads
// it at the first attach; the folder goes when the process ends.
inline void EnsurePrivateFirebirdLock() {
  struct TLockDir {
    std::filesystem::path root;
    TLockDir() {
      const char* lock = std::getenv("FIREBIRD_LOCK");
      if (lock != nullptr && *lock != '\0') return;
      root = MakeTempDir("kestro-fb-lock-");
      setenv("FIREBIRD_LOCK", (root / "lock").c_str(), 1);
    }
    ~TLockDir() {
      std::error_code ec;
      if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
  };
  static TLockDir dir;
}

// The installed client library (shared by every test of the process).
inline TGDS* RealClient() { return GDSList->GetGDS(kClientLibrary); }

// The path of a stand-in client library: "full" or "bare". KESTRO_FBSTUB_DIR overrides
// the folder.
inline std::string StubLibraryPath(const std::string& variant) {
  std::string dir = EnvOr("KESTRO_FBSTUB_DIR", "");
  if (dir.empty()) dir = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fbstub").string();
  return dir + "/libkestro_fbstub_" + variant + ".so";
}

// The texts of a failed status vector, for test failure messages.
inline std::string StatusText(TGDS* gds, ISC_STATUS* status) {
  int32_t number = 0;
  AnsiString msg, sqlMsg, state;
  gds->GetErrorInfo(gds->isc_sqlcode(status), false, status, number, msg, sqlMsg, state);
  return msg + " [" + std::to_string(number) + "]";
}

// A text between single quotes for SQL, quotes inside doubled.
inline std::string SqlQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A database parameter buffer with a user name and password.
inline std::string LoginDpb(const std::string& user, const std::string& password) {
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  auto add = [&](int tag, const std::string& value) {
    dpb += static_cast<char>(tag);
    dpb += static_cast<char>(value.size());
    dpb += value;
  };
  if (!user.empty()) add(isc_dpb_user_name, user);
  if (!password.empty()) add(isc_dpb_password, password);
  return dpb;
}

class FirebirdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsurePrivateFirebirdLock();
    dir_ = MakeTempDir("kestro-fb-test-");
  }

  void TearDown() override {
    for (const std::string& dsn : server_dbs_) DropServerDb(dsn);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::filesystem::path& TempDir() const { return dir_; }

  // A path in the test's folder (no file is made).
  std::string EmbeddedDbPath(const std::string& name = "test.fdb") const { return (dir_ / name).string(); }

  // A new dialect-3 database file in the test's folder, for the embedded engine.
  std::string CreateEmbeddedDb(const std::string& name = "test.fdb") {
    std::string path = EmbeddedDbPath(name);
    CreateDatabase("CREATE DATABASE " + SqlQuoted(path) + " PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
    return path;
  }

  // A new dialect-3 database on the test server (FirebirdServerTest makes sure there is
  // one); its connection string. Dropped after the test.
  std::string CreateServerDb() {
    const TFbTestServer* server = TestServer();
    if (server == nullptr) throw std::runtime_error("no test server (FB_TEST_PORT is not set)");
    std::random_device random;
    std::string dsn = server->Dsn("cpp-" + std::to_string(getpid()) + "-" + std::to_string(random()) + ".fdb");
    CreateDatabase("CREATE DATABASE " + SqlQuoted(dsn) + " USER " + SqlQuoted(server->User) + " PASSWORD " +
                   SqlQuoted(server->Password) + " PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
    server_dbs_.push_back(dsn);
    return dsn;
  }

  // Attaches a database: the embedded engine for a file path, the test server's login for
  // a server's connection string. Fails the test (and answers 0) on an error.
  isc_db_handle Attach(const std::string& dsn) {
    TGDS* gds = RealClient();
    const TFbTestServer* server = TestServer();
    std::string dpb = server != nullptr && dsn.find(':') != std::string::npos
                          ? LoginDpb(server->User, server->Password)
                          : std::string(1, static_cast<char>(isc_dpb_version1));
    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    if (gds->isc_attach_database(status, static_cast<short>(dsn.size()), dsn.c_str(), &db,
                                 static_cast<short>(dpb.size()), dpb.data()) != 0) {
      ADD_FAILURE() << "attach " << dsn << ": " << StatusText(gds, status);
      return 0;
    }
    return db;
  }

  void Detach(isc_db_handle& db) {
    TGDS* gds = RealClient();
    ISC_STATUS_ARRAY status = {};
    if (db != 0 && gds->isc_detach_database(status, &db) != 0) ADD_FAILURE() << "detach: " << StatusText(gds, status);
  }

 private:
  // CREATE DATABASE through isc_dsql_execute_immediate in dialect 3, then detach.
  void CreateDatabase(const std::string& sql) {
    TGDS* gds = RealClient();
    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    if (gds->isc_dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(), SQL_DIALECT_V6, nullptr) != 0)
      throw std::runtime_error(sql + ": " + StatusText(gds, status));
    if (gds->isc_detach_database(status, &db) != 0) throw std::runtime_error("detach: " + StatusText(gds, status));
  }

  void DropServerDb(const std::string& dsn) {
    TGDS* gds = RealClient();
    const TFbTestServer* server = TestServer();
    if (server == nullptr) return;
    std::string dpb = LoginDpb(server->User, server->Password);
    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    if (gds->isc_attach_database(status, static_cast<short>(dsn.size()), dsn.c_str(), &db,
                                 static_cast<short>(dpb.size()), dpb.data()) == 0)
      gds->isc_drop_database(status, &db);
  }

  std::filesystem::path dir_;
  std::vector<std::string> server_dbs_;
};

// FirebirdTest whose tests need the test server: skipped without FB_TEST_PORT.
class FirebirdServerTest : public FirebirdTest {
 protected:
  void SetUp() override {
    if (TestServer() == nullptr) GTEST_SKIP() << "no test server (FB_TEST_PORT is not set; see tools/fb-test-server)";
    FirebirdTest::SetUp();
  }
};

}  // namespace kestro::fbtest
