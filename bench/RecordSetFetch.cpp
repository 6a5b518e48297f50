// Fetching a result: 1M rows of (int32, int64, double, dtString(50)) written by a fake
// driver's FetchBlock straight into the record items of the record set's blocks (25 rows
// per block, as the Firebird record set fetches), walked with GetNextRecord and read with
// GetField field by field, as the Python cursor reads them; beside filling a std::vector of
// structs with the same rows and reading them back. Counts the heap allocations of one run
// per row (one per block expected: 0.04) and prints the record set's time as a ratio of
// the vector's.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "dataaccess/CRAccessRecordSet.h"

// Heap allocations counted while g_counting is set (every allocation of the process goes
// through malloc, calloc or realloc).
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);

namespace {
// The std::atomic constructors are constexpr, so both variables are initialised before any dynamic
// initialiser runs; malloc may be called that early and reads g_counting at once.
std::atomic<bool> g_counting{false};
std::atomic<long long> g_allocations{0};
inline void CountAllocation() {
  // This runs inside malloc itself, so it must not allocate: an allocation here would call back
  // into malloc without end. Relaxed order is enough because the counter publishes no other data.
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// Replaces the C library's malloc for the whole program, so operator new of the standard library
// is counted too. The work goes on to __libc_malloc, since a call to malloc here would be a call
// to itself.
extern "C" void* malloc(size_t size) {
  CountAllocation();
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  CountAllocation();
  return __libc_calloc(count, size);
}
// Each call counts as one allocation, even when the block is resized in place.
extern "C" void* realloc(void* p, size_t size) {
  CountAllocation();
  return __libc_realloc(p, size);
}

namespace {

using namespace kestro;

constexpr int32_t kRows = 1000000;
constexpr Word kTextLength = 50;

// The "server" rows the driver copies from.
struct TPlain {
  int32_t i32;
  int64_t i64;
  double f;
  Word len;
  char s[kTextLength + 1];
};

// Built once, on the first call, and shared by both benchmarks. They call it before their timing
// loops, so that neither the time nor the allocations of building the rows are charged to a run.
const std::vector<TPlain>& Source() {
  static const std::vector<TPlain> rows = [] {
    std::vector<TPlain> v(static_cast<size_t>(kRows));
    for (int32_t i = 0; i < kRows; ++i) {
      TPlain& p = v[static_cast<size_t>(i)];
      p.i32 = i;
      // The LL suffix makes the product 64-bit: in 32-bit int it would overflow from i = 2148 on
      // (2148 * 1000003 = 2148006444).
      p.i64 = i * 1000003LL;
      p.f = i * 0.5;
      // The text is 27 to 32 characters long (26 fixed ones and one to six digits), so with its
      // terminator it stays within s.
      const std::string text = "value number " + std::to_string(i) + " of the bench";
      p.len = static_cast<Word>(text.size());
      std::memcpy(p.s, text.c_str(), text.size() + 1);
    }
    return v;
  }();
  return rows;
}

// A command with no server behind it: each operation just moves the cursor state, which the record
// set then reads back.
class TBenchCommand : public TCRCommand {
  KESTRO_CLASS_META(TBenchCommand, TCRCommand, TCRCommandClass)
 public:
  void Prepare() override { state = csPrepared; }
  void Unprepare() override { state = csInactive; }
  // Relies on the order of TCursorState: the states that follow preparation must compare greater
  // than csPrepared.
  bool GetPrepared() override { return state >= csPrepared; }
  void Execute() override { state = csExecuted; }
  TCursorState GetCursorState() override { return state; }
  void SetCursorState(TCursorState value) override { state = value; }
  TCursorState state = csInactive;
};

class TBenchRecordSet : public TCRRecordSet {
  KESTRO_CLASS_META(TBenchRecordSet, TCRRecordSet, TCRRecordSetClass)
 public:
  TBenchRecordSet() { fetch_rows_ = 25; }
  TCommandType GetCommandType() const override { return ctCursor; }
  // The cast holds because CreateCommand installs a TBenchCommand; call this only once the command
  // exists.
  TBenchCommand& Cmd() { return *static_cast<TBenchCommand*>(GetCommand()); }
  int32_t blocks = 0;

 protected:
  void CreateCommand() override { SetCommand(new TBenchCommand()); }
  void InternalExecute(int32_t iters, int32_t offset) override {
    TCRRecordSet::InternalExecute(iters, offset);
    // Rewinds the source, so that every Open delivers the rows from the first one again.
    next_ = 0;
  }
  void InternalClose() override {
    TCRRecordSet::InternalClose();
    // Set after the base class has closed, so this state is the one that remains. The benchmark
    // prepares once and then opens and closes repeatedly, which needs the command to be left
    // prepared.
    Cmd().state = csPrepared;
  }
  // Describes the four columns in the order FetchBlock writes them. The count is read before Add,
  // so the names run from F0 to F3 and the field numbers from 1 to 4.
  void CreateFieldDescs() override {
    const Word types[] = {dtInt32, dtInt64, dtFloat, dtString};
    for (Word t : types) {
      TFieldDesc* f = CreateFieldDesc();
      f->Name = "F" + std::to_string(Fields().Count());
      f->SetDataType(t);
      f->Length = t == dtString ? kTextLength : 0;
      f->Size = DataClass()->GetFieldDataSize(t, f->Length);
      f->FieldNo = static_cast<Word>(Fields().Count() + 1);
      Fields().Add(f);
    }
  }
  void InitFieldsLayout() override {
    // The base class lays the record out first; the indicator offsets read below depend on that
    // layout. Descriptors and offsets are kept so FetchBlock need not look them up for each row.
    TCRRecordSet::InitFieldsLayout();
    for (int i = 0; i < 4; ++i) {
      fields_[i] = Fields().Items(i);
      indicators_[i] = IndicatorOffset(*fields_[i]);
    }
  }
  // Fills the block's items in place and reports how many were filled. With 25 items to a block
  // the million rows fill 40000 blocks exactly, so the end is noticed only by a further call,
  // which sets csFetched and obtains 0 rows.
  void FetchBlock(PBlockHeader block, bool, int32_t& rowsObtained) override {
    ++blocks;
    const std::vector<TPlain>& source = Source();
    const Word count = BlockHeader::ItemCount(block);
    int32_t placed = 0;
    for (; placed < count; ++placed) {
      if (next_ >= kRows) {
        Cmd().state = csFetched;
        break;
      }
      const TPlain& p = source[static_cast<size_t>(next_++)];
      uint8_t* rec = ItemHeader::Data(BlockManager().BlockItem(block, placed));
      std::memcpy(FieldData(rec, *fields_[0]), &p.i32, 4);
      std::memcpy(FieldData(rec, *fields_[1]), &p.i64, 8);
      std::memcpy(FieldData(rec, *fields_[2]), &p.f, 8);
      SetValueLen(rec, *fields_[3], p.len);
      // The extra byte copies the terminating zero along with the text.
      std::memcpy(FieldData(rec, *fields_[3]), p.s, p.len + 1u);
      // Every source row has all four values, so each field's indicator byte is cleared.
      for (int32_t off : indicators_) rec[off] = 0;
    }
    rowsObtained = placed;
  }

 private:
  int32_t next_ = 0;
  TFieldDesc* fields_[4] = {};
  int32_t indicators_[4] = {};
};

// Carry the figures of the latest iteration from the benchmark to the reporter, which prints them
// after all runs have ended.
double g_allocationsPerRow = 0;
double g_blocks = 0;

void BM_RecordSetFetch(benchmark::State& state) {
  Source();
  auto rs = NewRecordSet<TBenchRecordSet>();
  rs->Prepare();
  // Large enough for the longest value, 50 characters and a terminator, and aligned for the 64-bit
  // ones.
  alignas(8) char dest[64];
  for (auto _ : state) {
    rs->blocks = 0;
    g_allocations = 0;
    g_counting = true;
    rs->Open();
    int64_t sum = 0;
    TFieldDescs& fields = rs->Fields();
    // GetNextRecord also makes the first step after Open, and the end is tested after each step,
    // so an empty result would skip the body.
    for (rs->GetNextRecord(nullptr); !rs->GetEOF(); rs->GetNextRecord(nullptr)) {
      void* rec = ItemHeader::Data(rs->GetCurrentItem());
      for (int i = 0; i < 4; ++i) {
        Word len = 0;
        bool blank = true;
        rs->GetField(fields.Items(i), rec, dest, len, false, blank);
        // Uses something of each value read, so the compiler can't drop the reads as dead.
        sum += dest[0] + len;
      }
    }
    g_counting = false;
    benchmark::DoNotOptimize(sum);
    // Bookkeeping and Close stay outside the measured time; counting has already been switched
    // off.
    state.PauseTiming();
    g_allocationsPerRow = static_cast<double>(g_allocations.load()) / kRows;
    g_blocks = rs->blocks;
    rs->Close();
    state.ResumeTiming();
  }
  state.counters["allocs/row"] = g_allocationsPerRow;
  state.counters["blocks"] = g_blocks;
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_VectorOfStructs(benchmark::State& state) {
  const std::vector<TPlain>& source = Source();
  alignas(8) char dest[64];
  double perRow = 0;
  for (auto _ : state) {
    g_allocations = 0;
    g_counting = true;
    std::vector<TPlain> rows;
    // Reserving all rows at once keeps emplace_back from ever reallocating, which leaves one
    // allocation for the million rows.
    rows.reserve(static_cast<size_t>(kRows));
    for (const TPlain& p : source) {
      TPlain& r = rows.emplace_back();
      r.i32 = p.i32;
      r.i64 = p.i64;
      r.f = p.f;
      r.len = p.len;
      std::memcpy(r.s, p.s, p.len + 1u);
    }
    int64_t sum = 0;
    for (const TPlain& r : rows) {
      std::memcpy(dest, &r.i32, 4);
      sum += dest[0];
      std::memcpy(dest, &r.i64, 8);
      sum += dest[0];
      std::memcpy(dest, &r.f, 8);
      sum += dest[0];
      std::memcpy(dest, r.s, r.len + 1u);
      // Makes the whole buffer count as used; otherwise the compiler could shrink the string copy
      // to the single byte that is summed.
      benchmark::DoNotOptimize(dest);
      sum += dest[0] + r.len;
    }
    g_counting = false;
    benchmark::DoNotOptimize(sum);
    perRow = static_cast<double>(g_allocations.load()) / kRows;
  }
  state.counters["allocs/row"] = perRow;
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The reporter prints these times under an "ms" heading, so unit and heading have to change
// together.
BENCHMARK(BM_RecordSetFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorOfStructs)->Unit(benchmark::kMillisecond);

class TRatioReporter : public kestro::bench::TTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double rs = Time("BM_RecordSetFetch");
    const double vec = Time("BM_VectorOfStructs");
    std::printf("\n%-24s %14s\n", "1M rows fetched and read", "ms");
    std::printf("%-24s %14.2f\n", "record set", rs);
    std::printf("%-24s %14.2f\n", "vector of structs", vec);
    // Without a time for the vector benchmark, for example when it was filtered out, the ratio
    // prints as 0 instead of dividing by zero.
    std::printf("%-24s %14.2f\n", "ratio", vec > 0 ? rs / vec : 0.0);
    std::printf("%-24s %14.4f (blocks %.0f)\n", "allocations per row", g_allocationsPerRow, g_blocks);
  }
};

}  // namespace

int main(int argc, char** argv) {
  TRatioReporter reporter;
  return kestro::bench::RunBenchmarks(argc, argv, reporter);
}
