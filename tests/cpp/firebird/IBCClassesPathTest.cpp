// The database path rule, the SSL suffix and options, and the reverse path parser.
#include <gtest/gtest.h>

#include <ibase.h>

#include "firebird/IBCClassesPath.h"
#include "platform/Exceptions.h"
#include "platform/Persistent.h"

namespace kestro {
namespace {

// The tests compare tables of inputs with the exact string or number expected. BuildDatabasePath
// joins server, port, protocol, IP version and SSL suffix into one path. FindDatabaseStart and
// ParseDatabasePath take such a path apart again, the second working from the position the first
// returns. BuildSSLSuffix and TGDSSSLOptions produce the suffix text, and DPBCodeOfName turns item
// names into codes. ForceExplicitPort is global state, so the test that sets it has to put it
// back.
struct PathCase {
  const char* server;
  const char* port;
  TIBCProtocol protocol;
  TIPVersion ip;
  const char* ssl;
  const char* database;
  const char* expected;
};

constexpr TIBCProtocol TCP = TIBCProtocol::TCP;
constexpr TIBCProtocol NetBEUI = TIBCProtocol::NetBEUI;
constexpr TIBCProtocol SPX = TIBCProtocol::SPX;
constexpr TIBCProtocol Local = TIBCProtocol::Local;
constexpr const char* kDb = "/data/x.fdb";
// The shape BuildSSLSuffix gives when enabled with a server public file alone: one question mark
// before each option and two to close the list.
constexpr const char* kSsl = "?ssl=true?serverPublicFile=ca.pem??";

TEST(IBCClassesPathTest, PathTable) {
  const PathCase cases[] = {
      {"srv", "3050", TCP, ivIPBoth, "", kDb, "srv:/data/x.fdb"},
      {"srv", "3051", TCP, ivIPBoth, "", kDb, "srv/3051:/data/x.fdb"},
      {"srv", "3051", TCP, ivIPBoth, kSsl, kDb, "srv/3051?ssl=true?serverPublicFile=ca.pem??:/data/x.fdb"},
      {"srv", "3050", TCP, ivIPBoth, kSsl, kDb, "srv:/data/x.fdb"},  // a default port carries no suffix
      {"srv", "3050", TCP, ivIPv4, kSsl, kDb, "inet4://srv:3050//data/x.fdb"},
      {"srv", "3050", TCP, ivIPv6, "", kDb, "inet6://srv:3050//data/x.fdb"},
      {"srv/3052", "3051", TCP, ivIPv4, "", kDb, "inet4://srv:3052//data/x.fdb"},
      {"", "3050", Local, ivIPv4, "", kDb, "inet4://:3050//data/x.fdb"},
      {"srv", "", TCP, ivIPv4, "", kDb, "inet4://srv//data/x.fdb"},
      {"srv", "3051", NetBEUI, ivIPBoth, "", kDb, "\\\\srv@3051\\/data/x.fdb"},
      {"srv@", "3051", NetBEUI, ivIPBoth, "", kDb, "\\\\srv@3051\\/data/x.fdb"},
      {"srv", "3050", NetBEUI, ivIPBoth, "", kDb, "\\\\srv\\/data/x.fdb"},
      {"srv@3052", "3051", NetBEUI, ivIPBoth, "", kDb, "\\\\srv@3052\\/data/x.fdb"},
      {"srv", "3051", SPX, ivIPBoth, "", kDb, "srv@/data/x.fdb"},
      {"srv", "3051", Local, ivIPBoth, "", kDb, "/data/x.fdb"},
      {"srv/3052", "3051", TCP, ivIPBoth, "", kDb, "srv/3052:/data/x.fdb"},
      {"srv/3052", "3051", TCP, ivIPBoth, kSsl, kDb, "srv/3052?ssl=true?serverPublicFile=ca.pem??:/data/x.fdb"},
      {"srv/", "3051", TCP, ivIPBoth, "", kDb, "srv/3051:/data/x.fdb"},
      {"srv", "GDS_DB", TCP, ivIPBoth, "", kDb, "srv:/data/x.fdb"},
      {"srv", "0", TCP, ivIPBoth, "", kDb, "srv:/data/x.fdb"},
      {"srv", "", TCP, ivIPBoth, "", kDb, "srv:/data/x.fdb"},
      {"srv", "3051", TCP, ivIPv4, "", "inet://srv/db", "inet://srv/db"},
      {"srv", "3051", NetBEUI, ivIPBoth, "", "inet://srv/db", "inet://srv/db"},
      {"", "3051", TCP, ivIPBoth, kSsl, kDb, "/data/x.fdb"},  // embedded
  };
  for (const PathCase& c : cases) {
    // Rows that differ in protocol, IP version or SSL alone print the same trace; the expected
    // string in the failure tells them apart.
    SCOPED_TRACE(std::string(c.server) + " | " + c.port + " | " + c.database);
    EXPECT_EQ(BuildDatabasePath(c.server, c.port, c.protocol, c.database, c.ip, c.ssl), c.expected);
  }
}

TEST(IBCClassesPathTest, ForceExplicitPortWritesDefaultPorts) {
  // A global switch. The checks below are EXPECTs, which go on after a failure, so the reset at
  // the end is still reached; left on, it would break the default port rows of PathTable.
  ForceExplicitPort = true;
  EXPECT_EQ(BuildDatabasePath("srv", "GDS_DB", TCP, kDb, ivIPBoth, ""), "srv/GDS_DB:/data/x.fdb");
  EXPECT_EQ(BuildDatabasePath("srv", "3050", NetBEUI, kDb, ivIPBoth, ""), "\\\\srv@3050\\/data/x.fdb");
  EXPECT_EQ(BuildDatabasePath("srv", "", TCP, kDb, ivIPBoth, ""), "srv:/data/x.fdb");  // no port at all
  ForceExplicitPort = false;
}

TEST(IBCClassesPathTest, SSLSuffixAndOptions) {
  EXPECT_EQ(BuildSSLSuffix(false, "a", "b", "c", "d", "e"), "");
  // Options with empty values add no key, which leaves the opening and the closing marks.
  EXPECT_EQ(BuildSSLSuffix(true, "", "", "", "", ""), "?ssl=true??");
  EXPECT_EQ(BuildSSLSuffix(true, "f", "p", "c", "pf", "pp"),
            "?ssl=true?serverPublicFile=f?serverPublicPath=p?clientCertFile=c?clientPassPhraseFile=pf"
            "?clientPassPhrase=pp??");

  TGDSSSLOptions options;
  options.Enabled = true;
  options.ServerPublicPath = "/certs";
  options.ClientPassPhrase = "secret";
  EXPECT_EQ(options.GetSSLSuffix(), "?ssl=true?serverPublicPath=/certs?clientPassPhrase=secret??");

  TGDSSSLOptions copy;
  EXPECT_FALSE(copy.IsEqual(&options));
  copy.Assign(&options);
  EXPECT_TRUE(copy.IsEqual(&options));
  EXPECT_FALSE(copy.IsEqual(nullptr));
  // A change of case in the pass phrase alone must make the options unequal.
  copy.ClientPassPhrase = "Secret";
  EXPECT_FALSE(copy.IsEqual(&options));

  TPersistent other;
  EXPECT_THROW(options.AssignTo(&other), EAssignError);
}

TEST(IBCClassesPathTest, ReversePath) {
  // Positions count from 1: two backslashes, srv and a third backslash take 1 to 6, so the
  // database starts at 7.
  EXPECT_EQ(FindDatabaseStart("\\\\srv\\x"), 7);
  EXPECT_EQ(FindDatabaseStart("\\\\srv"), 3);
  EXPECT_EQ(FindDatabaseStart("srv@db"), 5);
  EXPECT_EQ(FindDatabaseStart("srv:/data/x.fdb"), 5);
  EXPECT_EQ(FindDatabaseStart("[::1]:/db"), 7);
  // The colon of a drive letter does not end a server name. Nor does one without a slash after it,
  // as in srv:x below, and the result is -1.
  EXPECT_EQ(FindDatabaseStart("C:\\db.fdb"), -1);
  EXPECT_EQ(FindDatabaseStart("/data/x.fdb"), -1);
  EXPECT_EQ(FindDatabaseStart("srv:x"), -1);

  struct Case {
    const char* path;
    // When false, the port stays inside the server text and the port argument is left as it was.
    bool split;
    const char* server;
    const char* port;
    TIBCProtocol protocol;
    const char* database;
  } cases[] = {
      {"srv/3051:/data/x.fdb", true, "srv", "3051", TCP, "/data/x.fdb"},
      {"srv/3051:/data/x.fdb", false, "srv/3051", "keep", TCP, "/data/x.fdb"},
      {"srv:/data/x.fdb", true, "srv", "3050", TCP, "/data/x.fdb"},
      {"srv@/data/x.fdb", true, "srv", "", SPX, "/data/x.fdb"},
      {"\\\\srv@3051\\db", true, "srv", "3051", NetBEUI, "db"},
      {"\\\\srv\\db", true, "srv", "gds_db", NetBEUI, "db"},
      {"/data/x.fdb", true, "", "3050", TCP, "/data/x.fdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The starting values show what the parser writes: "keep" survives in the row that does not
    // split, while "old" is replaced even by an empty server.
    AnsiString server = "old", port = "keep", database;
    TIBCProtocol protocol = Local;
    ParseDatabasePath(c.path, server, port, protocol, database, c.split, FindDatabaseStart(c.path));
    EXPECT_EQ(server, c.server);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(protocol, c.protocol);
    EXPECT_EQ(database, c.database);
  }
}

TEST(IBCClassesPathTest, DPBNamesGiveTheItemCodes) {
  EXPECT_EQ(DPBCodeOfName("num_buffers"), isc_dpb_num_buffers);
  EXPECT_EQ(DPBCodeOfName("user_name"), isc_dpb_user_name);
  EXPECT_EQ(DPBCodeOfName("sql_dialect"), isc_dpb_sql_dialect);
  EXPECT_EQ(DPBCodeOfName("utf8_filename"), isc_dpb_utf8_filename);
  EXPECT_EQ(DPBCodeOfName("sys_encrypt_password"), 85);
  EXPECT_EQ(DPBCodeOfName("session_time_zone"), 91);
  EXPECT_EQ(DPBCodeOfName("decfloat_traps"), 95);
  // An empty name and "config" give 0 instead of an exception.
  EXPECT_EQ(DPBCodeOfName(""), 0);
  EXPECT_EQ(DPBCodeOfName("config"), 0);
}

}  // namespace
}  // namespace kestro
