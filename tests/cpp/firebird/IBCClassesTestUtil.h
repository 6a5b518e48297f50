// Helpers of the connection and transaction tests: connections to the fixture databases,
// a one-value query over the raw client API, isql-fb as an outside reader, and counters
// put into the shared client library's entries for the length of a test (FbClientFault.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "FbClientFault.h"
#include "FbTestEnv.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesTransaction.h"

namespace kestro::fbtest {

using TGDSConnectionPtr = std::unique_ptr<TGDSConnection, TCRConnectionDeleter>;

// Where a fixture database lies: the connection settings that reach it.
struct TDbTarget {
  std::string Server;    // empty: the embedded engine
  std::string Port;
  std::string Database;  // the file, on the server's side for a server database
  std::string User;
  std::string Password;

  // The connection string of the client ("host/port:file" or the file).
  std::string Dsn() const { return Server.empty() ? Database : Server + "/" + Port + ":" + Database; }
};

inline TDbTarget EmbeddedTarget(const std::string& path) { return TDbTarget{"", "", path, "", ""}; }

// A server database's settings from the fixture's "host/port:file".
inline TDbTarget ServerTarget(const std::string& dsn) {
  const TFbTestServer* server = TestServer();
  const size_t colon = dsn.find(':');
  return TDbTarget{server->Host, std::to_string(server->Port), dsn.substr(colon + 1), server->User,
                   server->Password};
}

// A connection with the target's settings (not connected). The real client is named, so
// that no default library choice is involved.
inline TGDSConnectionPtr NewTargetConnection(const TDbTarget& target) {
  TGDSConnectionPtr connection = NewConnection<TGDSConnection>();
  connection->SetProp(prClientLibrary, kClientLibrary);
  connection->SetProp(prServer, target.Server);
  if (!target.Port.empty()) connection->SetProp(prPort, target.Port);
  connection->SetProp(prDatabase, target.Database);
  connection->SetProp(prUsername, target.User);
  connection->SetProp(prPassword, target.Password);
  return connection;
}

// The first column of the first row of a query, as a 64-bit integer, run in the given
// transaction over the raw client API. Fails the test (and answers -1) on an error.
inline int64_t QueryInt64(TGDSConnection& connection, isc_tr_handle* transaction, const std::string& sql) {
  TGDS* gds = connection.GetGDS();
  ISC_STATUS_ARRAY status = {};
  isc_stmt_handle statement = 0;
  XSQLDA out = {};
  out.version = SQLDA_VERSION1;
  out.sqln = 1;
  int64_t value = -1;
  short indicator = 0;
  auto failed = [&](const char* step) {
    ADD_FAILURE() << step << " " << sql << ": " << StatusText(gds, status);
    if (statement != 0) gds->isc_dsql_free_statement(status, &statement, DSQL_drop);
    return int64_t{-1};
  };
  if (gds->isc_dsql_alloc_statement2(status, connection.DatabaseHandlePtr(), &statement) != 0) return failed("alloc");
  if (gds->isc_dsql_prepare(status, transaction, &statement, 0, sql.c_str(), SQL_DIALECT_V6, &out) != 0)
    return failed("prepare");
  out.sqlvar[0].sqltype = SQL_INT64 + 1;
  out.sqlvar[0].sqlscale = 0;
  out.sqlvar[0].sqllen = sizeof value;
  out.sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&value);
  out.sqlvar[0].sqlind = &indicator;
  if (gds->isc_dsql_execute2(status, transaction, &statement, SQL_DIALECT_V6, nullptr, &out) != 0)
    return failed("execute");
  gds->isc_dsql_free_statement(status, &statement, DSQL_drop);
  return value;
}

// Runs SQL in isql-fb against the target (login given inside the script, not on the
// command line) and answers its output; the last line of "set list on" output ends in the
// value.
inline std::string Isql(const TDbTarget& target, const std::string& sql) {
  std::string script = "set list on;\nconnect " + SqlQuoted(target.Dsn());
  if (!target.User.empty()) script += " user " + SqlQuoted(target.User) + " password " + SqlQuoted(target.Password);
  script += ";\n" + sql + "\n";
  const std::string scriptPath = (MakeTempDir("kestro-isql-") / "script.sql").string();
  FILE* file = std::fopen(scriptPath.c_str(), "w");
  if (file == nullptr) return "cannot write the script";
  std::fputs(script.c_str(), file);
  std::fclose(file);
  const std::string command = "env -u FIREBIRD isql-fb -q -i " + scriptPath + " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(scriptPath).parent_path(), ec);
  return output;
}

// The count of a table as isql-fb reads it; -1 when its output holds no count.
inline int64_t IsqlCount(const TDbTarget& target, const std::string& table) {
  const std::string output = Isql(target, "select count(*) as N from " + table + ";");
  const size_t at = output.rfind("N ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "isql-fb: " << output;
    return -1;
  }
  return std::stoll(output.substr(at + 1));
}

// Counts the calls of one entry of the shared client library for a scope (a fault that
// never fails).
#define KESTRO_COUNT_ENTRY(name) ::kestro::fbtest::ScopedClientFault<&TGDS::name>

}  // namespace kestro::fbtest
