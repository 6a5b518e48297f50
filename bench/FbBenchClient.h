// What the Firebird benchmarks share: the installed client library, its error texts, a
// folder of the process for database files (and the engine's lock files), a transaction
// of the default kind over the raw client API, and a new database with the six-column
// table the benchmarks write and read.
#pragma once

#include <ibase.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "firebird/IBCCall.h"

namespace kestro::bench {

inline constexpr const char* kClientLibrary = "libfbclient.so.2";
inline constexpr const char* kCreateTable =
    "CREATE TABLE BENCH_ROWS (I INTEGER, B BIGINT, D DOUBLE PRECISION, V VARCHAR(50), T TIMESTAMP, "
    "N NUMERIC(18,4))";

// A new folder of this process under the temporary folder (made at the first call; the
// program removes it at its end). The engine's lock files go into it unless FIREBIRD_LOCK
// names a folder.
inline std::filesystem::path TempRoot() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-bench-fb-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const char* lock = std::getenv("FIREBIRD_LOCK");
    if (lock == nullptr || *lock == '\0') setenv("FIREBIRD_LOCK", (std::filesystem::path(pattern) / "lock").c_str(), 1);
    return std::filesystem::path(pattern);
  }();
  return root;
}

inline TGDS* Client() { return GDSList->GetGDS(kClientLibrary); }

inline std::string StatusText(ISC_STATUS* status) {
  TGDS* gds = Client();
  int32_t number = 0;
  AnsiString msg, sqlMsg, sqlState;
  gds->GetErrorInfo(static_cast<int32_t>(gds->isc_sqlcode(status)), false, status, number, msg, sqlMsg, sqlState);
  return msg;
}

// Throws the status's error text, after the step's name, when the call failed.
inline void Check(ISC_STATUS result, ISC_STATUS* status, const char* step) {
  if (result != 0) throw std::runtime_error(std::string(step) + ": " + StatusText(status));
}

// A transaction of the default kind on one attachment (isc_start_multiple's block).
inline ISC_STATUS StartTransaction(ISC_STATUS* status, isc_tr_handle* tr, isc_db_handle* db) {
  struct {
    isc_db_handle* Db;
    ISC_LONG TpbLength;
    const char* Tpb;
  } block{db, 0, nullptr};
  return Client()->isc_start_multiple(status, tr, 1, &block);
}

// Runs the CREATE DATABASE statement and makes the table in the new database; the
// attachment it leaves open.
inline isc_db_handle CreateDatabaseWithTable(const std::string& createDatabase) {
  TGDS* gds = Client();
  ISC_STATUS_ARRAY status = {};
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  Check(gds->isc_dsql_execute_immediate(status, &db, &tr, 0, createDatabase.c_str(), SQL_DIALECT_V6, nullptr), status,
        "create database");
  Check(StartTransaction(status, &tr, &db), status, "start");
  Check(gds->isc_dsql_execute_immediate(status, &db, &tr, 0, kCreateTable, SQL_DIALECT_V6, nullptr), status,
        "create table");
  Check(gds->isc_commit_transaction(status, &tr), status, "commit");
  return db;
}

}  // namespace kestro::bench
