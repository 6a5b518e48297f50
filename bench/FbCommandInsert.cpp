// The Firebird command on the embedded engine: 200,000 INSERTs of a six-column row
// (INTEGER, BIGINT, DOUBLE PRECISION, VARCHAR(50), TIMESTAMP, NUMERIC(18,4)) through one
// prepared TGDSCommand, parameters set per row, beside the raw client API loop (one
// prepared statement, the same values written into its own XSQLDA buffers). Each run
// works on a new database file in one transaction; the time covers the inserts and the
// commit (forced writes are off). Prints rows/s of both and the command's rate as a share
// of the raw one, also with the command's row counters (property 1012) switched off.
#include <benchmark/benchmark.h>
#include <ibase.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "BenchReport.h"
#include "FbBenchClient.h"
#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCClasses.h"
#include "platform/DateTime.h"
#include "platform/Units.h"
#include "typemap/CRDataTypeMap.h"

namespace {

using namespace kestro;
using namespace kestro::bench;

constexpr int kRows = 200000;
constexpr const char* kInsert = "INSERT INTO BENCH_ROWS (I, B, D, V, T, N) VALUES (:I, :B, :D, :V, :T, :N)";

// A new database file with the table; its path.
std::string NewDatabase(const char* name) {
  const std::string path = (TempRoot() / name).string();
  std::filesystem::remove(path);
  TGDS* gds = Client();
  ISC_STATUS_ARRAY status = {};
  isc_db_handle db = CreateDatabaseWithTable("CREATE DATABASE '" + path + "' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
  Check(gds->isc_detach_database(status, &db), status, "detach");
  // Without forced writes: the page writes of the engine are not what is measured.
  const char dpb[] = {isc_dpb_version1, isc_dpb_force_write, 1, 0};
  Check(gds->isc_attach_database(status, static_cast<short>(path.size()), path.c_str(), &db, sizeof dpb, dpb), status,
        "attach");
  Check(gds->isc_detach_database(status, &db), status, "detach");
  return path;
}

// The row values, shared by both loops.
struct TRowValues {
  int32_t I;
  int64_t B;
  double D;
  char V[32];
  int32_t VLength;
  TDateTime T;
  Currency N;
};

const TDateTime kBaseMoment = EncodeDate(2024, 1, 1);

inline void MakeRow(int row, TRowValues& v) {
  v.I = row;
  v.B = static_cast<int64_t>(row) * 1000003;
  v.D = row * 0.5;
  v.VLength = std::snprintf(v.V, sizeof v.V, "row %d", row);
  v.T = kBaseMoment + row / 86400.0;
  v.N = static_cast<Currency>(row) * 10000 + 1234;
}

void BM_CommandInsert(benchmark::State& state) {
  for (auto _ : state) {
    const std::string path = NewDatabase("command.fdb");
    auto connection = NewConnection<TGDSConnection>();
    connection->SetProp(prClientLibrary, kClientLibrary);
    connection->SetProp(prDatabase, path);
    connection->Connect("");
    TGDSTransaction* transaction = connection->GetGDSTransaction();
    transaction->StartTransaction();
    TGDSCommand command;
    command.SetConnection(connection.get());
    command.SetTransaction(transaction);
    command.SetSQL(kInsert);
    // Argument 1: the row counters are read after each execution (the default).
    command.SetProp(prQueryRowsAffected, state.range(0) != 0);
    const Word types[] = {dtInt32, dtInt64, dtFloat, dtString, dtDateTime, dtCurrency};
    TParamDesc* params[6];
    for (int i = 0; i < 6; ++i) {
      params[i] = command.Params().Items(i);
      params[i]->SetDataType(types[i]);
    }
    params[3]->SetSize(50);
    command.Prepare();

    const auto start = std::chrono::steady_clock::now();
    TRowValues v;
    for (int row = 0; row < kRows; ++row) {
      MakeRow(row, v);
      params[0]->SetValue(Variant(v.I));
      params[1]->SetValue(Variant(static_cast<long long>(v.B)));
      params[2]->SetValue(Variant(v.D));
      params[3]->SetValue(Variant(std::string_view(v.V, static_cast<size_t>(v.VLength))));
      params[4]->SetValue(Variant::FromDate(v.T));
      params[5]->SetValue(Variant::FromCurrency(v.N));
      command.Execute();
    }
    transaction->Commit();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    command.Unprepare();
    connection->Disconnect();
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_RawInsert(benchmark::State& state) {
  for (auto _ : state) {
    const std::string path = NewDatabase("raw.fdb");
    TGDS* gds = Client();
    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_stmt_handle stmt = 0;
    const char dpb[] = {isc_dpb_version1};
    Check(gds->isc_attach_database(status, static_cast<short>(path.size()), path.c_str(), &db, sizeof dpb, dpb), status,
          "attach");
    Check(StartTransaction(status, &tr, &db), status, "start");
    Check(gds->isc_dsql_alloc_statement2(status, &db, &stmt), status, "alloc");
    const char* sql = "INSERT INTO BENCH_ROWS (I, B, D, V, T, N) VALUES (?, ?, ?, ?, ?, ?)";
    Check(gds->isc_dsql_prepare(status, &tr, &stmt, 0, sql, SQL_DIALECT_V6, nullptr), status, "prepare");

    alignas(8) unsigned char buffer[6][64] = {};
    short indicators[6] = {};
    XSQLDA* in = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(6)));
    in->version = SQLDA_VERSION1;
    in->sqln = in->sqld = 6;
    const short sqlTypes[] = {SQL_LONG + 1, SQL_INT64 + 1, SQL_DOUBLE + 1, SQL_TEXT + 1, SQL_TIMESTAMP + 1,
                              SQL_INT64 + 1};
    const short lengths[] = {4, 8, 8, 0, 8, 8};
    for (int i = 0; i < 6; ++i) {
      in->sqlvar[i].sqltype = sqlTypes[i];
      in->sqlvar[i].sqllen = lengths[i];
      in->sqlvar[i].sqlscale = i == 5 ? -4 : 0;
      in->sqlvar[i].sqldata = reinterpret_cast<ISC_SCHAR*>(buffer[i]);
      in->sqlvar[i].sqlind = &indicators[i];
    }

    const auto start = std::chrono::steady_clock::now();
    TRowValues v;
    for (int row = 0; row < kRows; ++row) {
      MakeRow(row, v);
      std::memcpy(buffer[0], &v.I, 4);
      std::memcpy(buffer[1], &v.B, 8);
      std::memcpy(buffer[2], &v.D, 8);
      std::memcpy(buffer[3], v.V, static_cast<size_t>(v.VLength));
      in->sqlvar[3].sqllen = static_cast<short>(v.VLength);
      ISC_TIMESTAMP ts;
      DateTimeToISCTimeStamp(v.T, ts);
      std::memcpy(buffer[4], &ts, sizeof ts);
      std::memcpy(buffer[5], &v.N, 8);
      Check(gds->isc_dsql_execute(status, &tr, &stmt, SQL_DIALECT_V6, in), status, "execute");
    }
    Check(gds->isc_commit_transaction(status, &tr), status, "commit");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    gds->isc_dsql_free_statement(status, &stmt, DSQL_drop);
    std::free(in);
    Check(gds->isc_detach_database(status, &db), status, "detach");
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RawInsert)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandInsert)->Arg(1)->Arg(0)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The console output, then rows/s of the best run of each loop and their ratio.
class TInsertReporter : public kestro::bench::TTimesReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    TTimesReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      double& best = run.run_name.function_name == "BM_RawInsert" ? raw_
                     : run.run_name.args == "0"                    ? uncounted_
                                                                   : command_;
      if (best == 0 || seconds < best) best = seconds;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (raw_ == 0 || command_ == 0) return;
    const double rawRate = kRows / raw_;
    const double commandRate = kRows / command_;
    std::printf("\n%-22s %14s\n", "200,000 INSERTs", "rows/s");
    std::printf("%-22s %14.0f\n", "raw client API", rawRate);
    std::printf("%-22s %14.0f\n", "TGDSCommand", commandRate);
    std::printf("%-22s %14.3f  (goal 0.8 or more)\n", "command / raw", commandRate / rawRate);
    if (uncounted_ != 0) {
      const double uncountedRate = kRows / uncounted_;
      std::printf("%-22s %14.0f\n", "without row counters", uncountedRate);
      std::printf("%-22s %14.3f\n", "that / raw", uncountedRate / rawRate);
    }
  }

 private:
  double raw_ = 0;
  double command_ = 0;
  double uncounted_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  kestro::InitializeUnits();
  TInsertReporter reporter;
  int result = 0;
  try {
    result = kestro::bench::RunBenchmarks(argc, argv, reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    result = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(TempRoot(), ec);
  kestro::FinalizeUnits();
  return result;
}
