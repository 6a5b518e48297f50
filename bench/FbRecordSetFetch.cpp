// The Firebird record set: 200,000 rows of a six-column table (INTEGER, BIGINT, DOUBLE
// PRECISION, VARCHAR(50), TIMESTAMP, NUMERIC(18,4)) fetched into the record store through
// TGDSRecordSet (with the options the Python cursor uses: all rows at open, long strings
// out of the record, CHAR trimmed), beside the raw client API loop (isc_dsql_fetch into one
// XSQLDA of its own buffers). On the embedded engine and, when the FB_TEST_* variables name
// the loopback test server (tools/fb-test-server), over TCP. Each run attaches, prepares,
// executes and fetches to the end in a new transaction; prints rows/s and the ratio.
#include <benchmark/benchmark.h>
#include <ibase.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "FbBenchClient.h"
#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCClasses.h"
#include "platform/Units.h"

namespace {

using namespace kestro;
using namespace kestro::bench;

constexpr int kRows = 200000;
constexpr const char* kFill =
    "EXECUTE BLOCK AS DECLARE R INTEGER = 0; BEGIN WHILE (R < 200000) DO BEGIN "
    "INSERT INTO BENCH_ROWS VALUES (:R, :R * 1000003, :R * 0.5, 'row ' || :R, "
    "DATEADD(:R SECOND TO TIMESTAMP '2024-01-01 00:00:00'), :R + 0.1234); R = R + 1; END END";
constexpr const char* kSelect = "SELECT I, B, D, V, T, N FROM BENCH_ROWS";

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Where the rows lie: the embedded file, or the test server's database.
struct TTarget {
  bool Tcp = false;
  std::string Dsn;  // the client's connection string
  std::string Host, Port, File, User, Password;
};

std::string LoginDpb(const TTarget& t) {
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  auto add = [&](int tag, const std::string& value) {
    dpb += static_cast<char>(tag);
    dpb += static_cast<char>(value.size());
    dpb += value;
  };
  if (!t.User.empty()) add(isc_dpb_user_name, t.User);
  if (!t.Password.empty()) add(isc_dpb_password, t.Password);
  return dpb;
}

// A new database with the filled table (made once per kind of target and process).
const TTarget* Target(bool tcp) {
  static std::map<bool, std::unique_ptr<TTarget>> targets;
  auto it = targets.find(tcp);
  if (it != targets.end()) return it->second.get();
  auto t = std::make_unique<TTarget>();
  t->Tcp = tcp;
  if (tcp) {
    if (EnvOr("FB_TEST_PORT", "").empty()) return targets.emplace(tcp, nullptr).first->second.get();
    t->Host = EnvOr("FB_TEST_HOST", "127.0.0.1");
    t->Port = EnvOr("FB_TEST_PORT", "");
    t->User = EnvOr("FB_TEST_USER", "SYSDBA");
    t->Password = EnvOr("FB_TEST_PASSWORD", "");
    t->File = EnvOr("FB_TEST_DIR", "/tmp") + "/bench-fetch-" + std::to_string(getpid()) + ".fdb";
    t->Dsn = t->Host + "/" + t->Port + ":" + t->File;
  } else {
    t->File = (TempRoot() / "fetch.fdb").string();
    t->Dsn = t->File;
  }
  std::string create = "CREATE DATABASE '" + t->Dsn + "'";
  if (tcp) create += " USER '" + t->User + "' PASSWORD '" + t->Password + "'";
  create += " PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8";
  TGDS* gds = Client();
  ISC_STATUS_ARRAY status = {};
  isc_db_handle db = CreateDatabaseWithTable(create);
  isc_tr_handle tr = 0;
  Check(StartTransaction(status, &tr, &db), status, "start");
  Check(gds->isc_dsql_execute_immediate(status, &db, &tr, 0, kFill, SQL_DIALECT_V6, nullptr), status, "fill");
  Check(gds->isc_commit_transaction(status, &tr), status, "commit");
  Check(gds->isc_detach_database(status, &db), status, "detach");
  return targets.emplace(tcp, std::move(t)).first->second.get();
}

void DropTargets() {
  for (bool tcp : {false, true}) {
    const TTarget* t = Target(tcp);
    if (t == nullptr || !t->Tcp) continue;
    TGDS* gds = Client();
    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    const std::string dpb = LoginDpb(*t);
    if (gds->isc_attach_database(status, static_cast<short>(t->Dsn.size()), t->Dsn.c_str(), &db,
                                 static_cast<short>(dpb.size()), dpb.data()) == 0)
      gds->isc_drop_database(status, &db);
  }
}

void BM_RawFetch(benchmark::State& state) {
  const TTarget* t = Target(state.range(0) != 0);
  if (t == nullptr) {
    state.SkipWithError("no test server (FB_TEST_PORT is not set)");
    return;
  }
  TGDS* gds = Client();
  int64_t checksum = 0;
  for (auto _ : state) {
    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_stmt_handle stmt = 0;
    const std::string dpb = LoginDpb(*t);
    const auto start = std::chrono::steady_clock::now();
    Check(gds->isc_attach_database(status, static_cast<short>(t->Dsn.size()), t->Dsn.c_str(), &db,
                                   static_cast<short>(dpb.size()), dpb.data()),
          status, "attach");
    Check(StartTransaction(status, &tr, &db), status, "start");
    Check(gds->isc_dsql_alloc_statement2(status, &db, &stmt), status, "alloc");
    XSQLDA* out = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(6)));
    out->version = SQLDA_VERSION1;
    out->sqln = 6;
    Check(gds->isc_dsql_prepare(status, &tr, &stmt, 0, kSelect, SQL_DIALECT_V6, out), status, "prepare");
    std::vector<std::vector<char>> buffers(6);
    short indicators[6] = {};
    for (int i = 0; i < 6; ++i) {
      buffers[i].resize(static_cast<size_t>(out->sqlvar[i].sqllen) + 2);
      out->sqlvar[i].sqldata = buffers[i].data();
      out->sqlvar[i].sqlind = &indicators[i];
    }
    Check(gds->isc_dsql_execute(status, &tr, &stmt, SQL_DIALECT_V6, nullptr), status, "execute");
    int rows = 0;
    for (;;) {
      const ISC_STATUS result = gds->isc_dsql_fetch(status, &stmt, SQL_DIALECT_V6, out);
      if (result == 100) break;
      Check(result, status, "fetch");
      int32_t i;
      std::memcpy(&i, buffers[0].data(), 4);
      checksum += i;
      ++rows;
    }
    gds->isc_dsql_free_statement(status, &stmt, DSQL_drop);
    Check(gds->isc_commit_transaction(status, &tr), status, "commit");
    Check(gds->isc_detach_database(status, &db), status, "detach");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    std::free(out);
    if (rows != kRows) throw std::runtime_error("raw fetch: " + std::to_string(rows) + " rows");
  }
  benchmark::DoNotOptimize(checksum);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_RecordSetFetch(benchmark::State& state) {
  const TTarget* t = Target(state.range(0) != 0);
  if (t == nullptr) {
    state.SkipWithError("no test server (FB_TEST_PORT is not set)");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto connection = NewConnection<TGDSConnection>();
    connection->SetProp(prClientLibrary, kClientLibrary);
    if (t->Tcp) {
      connection->SetProp(prServer, t->Host);
      connection->SetProp(prPort, t->Port);
      connection->SetProp(prUsername, t->User);
      connection->SetProp(prPassword, t->Password);
    }
    connection->SetProp(prDatabase, t->File);
    connection->Connect("");
    TGDSTransaction* transaction = connection->GetGDSTransaction();
    transaction->StartTransaction();
    auto rs = NewRecordSet<TGDSRecordSet>();
    rs->SetConnection(connection.get());
    rs->SetTransaction(transaction);
    rs->SetSQL(kSelect);
    rs->SetProp(prStringsInRecord, false);
    rs->SetProp(prKeepLongStrings, true);
    rs->SetProp(prFetchAll, true);
    rs->SetTrimFixedChar(true);
    rs->Open();
    const int32_t rows = rs->RecordCount();
    rs->Close();
    rs.reset();
    transaction->Commit();
    connection->Disconnect();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    if (rows != kRows) throw std::runtime_error("record set: " + std::to_string(rows) + " rows");
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// Argument 0: embedded; 1: loopback TCP.
BENCHMARK(BM_RawFetch)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSetFetch)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The console output, then rows/s of the best run of each loop and target and their ratio.
class TFetchReporter : public kestro::bench::TTimesReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    TTimesReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const bool raw = run.run_name.function_name == "BM_RawFetch";
      double& best = best_[run.run_name.args][raw ? 0 : 1];
      if (best == 0 || seconds < best) best = seconds;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-26s %14s %14s %8s\n", "200,000 rows fetched", "raw rows/s", "record set", "ratio");
    for (const auto& [arg, times] : best_) {
      if (times[0] == 0 || times[1] == 0) continue;
      const char* name = arg == "0" ? "embedded" : "loopback TCP";
      std::printf("%-26s %14.0f %14.0f %8.3f%s\n", name, kRows / times[0], kRows / times[1], times[0] / times[1],
                  arg == "0" ? "  (goal 0.8 or more)" : "");
    }
  }

 private:
  std::map<std::string, std::array<double, 2>> best_;
};

}  // namespace

int main(int argc, char** argv) {
  kestro::InitializeUnits();
  TFetchReporter reporter;
  int result = 0;
  try {
    result = kestro::bench::RunBenchmarks(argc, argv, reporter);
    DropTargets();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    result = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(TempRoot(), ec);
  kestro::FinalizeUnits();
  return result;
}
