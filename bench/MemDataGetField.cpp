// Reading fetched values: GetField of one field over 1M records of the record list,
// walked with GetNextRecord as the Python cursor walks it, beside reading the same value
// from a plain struct array. Argument: 0 int32, 1 int64, 2 double, 3 dtString(50),
// 4 dtExtString(50).
//
// Where the time goes: BM_GetFieldSmall / BM_StructSmall do the same over 2,000 records,
// a store that stays in the L2 cache (the walk's own instructions, without memory
// stalls); BM_Walk is the walk without GetField (GetNextRecord and GetEOF), BM_Chase
// only the chain of Next pointers through the items (what the layout costs in memory),
// each for both sizes.
//
// BM_GetField walks a record set filled by the record set's own fetch (FetchRowsBlock and
// LinkFetchedBlock: blocks of FetchRows items linked in ascending order), its FetchBlock
// writing each row into the block's items as a database driver does; that is the store
// the cursor walks. BM_GetFieldAppended walks a store filled with AppendRecord (items
// from the free list, last item of each block first). At the end, GetField time / struct
// time per field type for both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../tests/cpp/dataaccess/CRAccessRecordSetFakeDriver.h"
#include "BenchReport.h"
#include "dataaccess/MemDataList.h"
#include "typemap/CRDataTypeMap.h"

namespace {

using namespace kestro;

constexpr int kRecords = 1000000;
constexpr int kSmallRecords = 2000;  // 264 KB of items: within the L2 cache
std::string TextOf(int i) { return "value number " + std::to_string(i) + " of the bench"; }
const char* const kNames[] = {"int32", "int64", "double", "string50", "extstring50"};

constexpr Word kTypes[] = {dtInt32, dtInt64, dtFloat, dtString, dtExtString};

// A new descriptor f of the bench's field type t made the store's field number count + 1.
TFieldDesc* DescribeField(TFieldDesc* f, Word t, int count, const TDataMeta& store) {
  f->Name = "F" + std::to_string(count);
  f->ActualName = f->Name;
  f->SetDataType(t);
  f->Length = (t == dtString || t == dtExtString) ? 50 : 0;
  f->Size = store.GetFieldDataSize(t, f->Length);
  f->FieldNo = static_cast<Word>(count + 1);
  return f;
}

class TBenchData : public TMemData {
  KESTRO_CLASS(TBenchData, TMemData)
 public:
  TBenchData() {
    InitFieldsLayout();
    AutoInitFields = false;
    Open();
  }
  ~TBenchData() override { Close(); }

 protected:
  void CreateFieldDescs() override {
    for (Word t : kTypes) Fields().Add(DescribeField(CreateFieldDesc(), t, Fields().Count(), *DataClass()));
  }
};

// The fetched store: a record set over the fake driver's command (it only walks its cursor
// states), FetchBlock writing the rows of TextOf and the numbers of the appended store
// into the block's items as a database driver does.
class TBenchRecordSet : public TCRRecordSet {
  KESTRO_CLASS_META(TBenchRecordSet, TCRRecordSet, TCRRecordSetClass)
 public:
  TBenchRecordSet() { fetch_rows_ = 25; }  // the driver's block of rows
  TCommandType GetCommandType() const override { return ctCursor; }
  int32_t rows = 0;

 protected:
  void CreateCommand() override { SetCommand(new kestro::test::TFakeFetchCommand()); }
  void CreateFieldDescs() override {
    for (Word t : kTypes) Fields().Add(DescribeField(CreateFieldDesc(), t, Fields().Count(), *DataClass()));
  }
  void FetchBlock(PBlockHeader block, bool, int32_t& rowsObtained) override {
    const Word count = BlockHeader::ItemCount(block);
    TFieldDesc* const f[] = {Fields().Items(0), Fields().Items(1), Fields().Items(2), Fields().Items(3),
                             Fields().Items(4)};
    int32_t placed = 0;
    for (; placed < count && next_row < rows; ++placed, ++next_row) {
      const int i = next_row;
      uint8_t* rec = ItemHeader::Data(BlockManager().BlockItem(block, placed));
      const int64_t i64 = i * 1000003LL;
      const double d = i * 0.5;
      const std::string s = TextOf(i);
      const auto n = static_cast<Word>(s.size());
      std::memcpy(FieldData(rec, *f[0]), &i, sizeof i);
      std::memcpy(FieldData(rec, *f[1]), &i64, sizeof i64);
      std::memcpy(FieldData(rec, *f[2]), &d, sizeof d);
      std::memcpy(FieldData(rec, *f[3]), s.c_str(), s.size() + 1);
      SetValueLen(rec, *f[3], n);
      const char* copy = StringHeap().AllocStr(s.data(), n);
      std::memcpy(FieldData(rec, *f[4]), &copy, sizeof copy);
      SetValueLen(rec, *f[4], n);
      for (TFieldDesc* field : f) rec[IndicatorOffset(*field)] = 0;
    }
    if (next_row >= rows) static_cast<kestro::test::TFakeFetchCommand*>(GetCommand())->state = csFetched;
    rowsObtained = placed;
  }

 private:
  int32_t next_row = 0;
};

struct TPlain {
  int32_t i32;
  int64_t i64;
  double f;
  char s[51];
  Word slen;
  const char* ext;
  Word extLen;
};

std::unique_ptr<TBenchRecordSet> FetchedOf(int records) {
  std::unique_ptr<TCRRecordSet> made = TBenchRecordSet::StaticClass()->Create();
  std::unique_ptr<TBenchRecordSet> rs(static_cast<TBenchRecordSet*>(made.release()));
  rs->rows = records;
  rs->SetSQL("select * from bench");
  rs->Open();
  rs->FetchAll();
  return rs;
}

TBenchRecordSet& Fetched(int records = kRecords) {
  static std::unique_ptr<TBenchRecordSet> large = FetchedOf(kRecords);
  static std::unique_ptr<TBenchRecordSet> small = FetchedOf(kSmallRecords);
  return records == kRecords ? *large : *small;
}

TBenchData& Appended() {
  static std::unique_ptr<TBenchData> data = [] {
    auto d = std::make_unique<TBenchData>();
    std::vector<uint8_t> rec(static_cast<size_t>(d->RecordSize()));
    for (int i = 0; i < kRecords; ++i) {
      d->InitRecord(rec.data());
      d->CreateComplexFields(rec.data(), true);
      const int64_t i64 = i * 1000003LL;
      const double f = i * 0.5;
      const std::string s = TextOf(i);
      d->PutField(d->Fields().Items(0), rec.data(), &i, 0);
      d->PutField(d->Fields().Items(1), rec.data(), &i64, 0);
      d->PutField(d->Fields().Items(2), rec.data(), &f, 0, false, true);
      d->PutField(d->Fields().Items(3), rec.data(), s.data(), static_cast<Word>(s.size()));
      d->PutField(d->Fields().Items(4), rec.data(), s.data(), static_cast<Word>(s.size()));
      d->AppendRecord(rec.data());
    }
    return d;
  }();
  return *data;
}

std::vector<TPlain> PlainOf(int records, std::vector<std::string>& texts) {
  std::vector<TPlain> v(static_cast<size_t>(records));
  texts.resize(static_cast<size_t>(records));
  for (int i = 0; i < records; ++i) {
      TPlain& p = v[static_cast<size_t>(i)];
      texts[static_cast<size_t>(i)] = TextOf(i);
      p.i32 = i;
      p.i64 = i * 1000003LL;
      p.f = i * 0.5;
      p.slen = static_cast<Word>(texts[static_cast<size_t>(i)].size());
      std::memcpy(p.s, texts[static_cast<size_t>(i)].data(), p.slen);
      p.s[p.slen] = 0;
      p.ext = texts[static_cast<size_t>(i)].data();
      p.extLen = p.slen;
  }
  return v;
}

std::vector<TPlain>& Plain(int records = kRecords) {
  static std::vector<std::string> large_texts, small_texts;
  static std::vector<TPlain> large = PlainOf(kRecords, large_texts);
  static std::vector<TPlain> small = PlainOf(kSmallRecords, small_texts);
  return records == kRecords ? large : small;
}

// The cursor's walk: GetNextRecord, then GetField of the current item's record, through
// the store's type as the cursor holds it (a record set is held as TCRRecordSet).
template <class Store>
void Walk(benchmark::State& state, Store& d, int records) {
  TFieldDesc* field = d.Fields().Items(static_cast<int>(state.range(0)));
  alignas(8) char dest[64];
  for (auto _ : state) {
    d.SetToBegin();
    int64_t sum = 0;
    for (d.GetNextRecord(nullptr); !d.GetEOF(); d.GetNextRecord(nullptr)) {
      Word len = 0;
      bool blank = true;
      d.GetField(field, ItemHeader::Data(d.GetCurrentItem()), dest, len, false, blank);
      sum += dest[0] + len;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.SetLabel(kNames[state.range(0)]);
}

void BM_GetField(benchmark::State& state) { Walk<TCRRecordSet>(state, Fetched(), kRecords); }
void BM_GetFieldSmall(benchmark::State& state) { Walk<TCRRecordSet>(state, Fetched(kSmallRecords), kSmallRecords); }
void BM_GetFieldAppended(benchmark::State& state) { Walk<TMemData>(state, Appended(), kRecords); }

// The walk alone, over a fetched store of range(0) records.
void BM_Walk(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  TCRRecordSet& d = Fetched(records);
  for (auto _ : state) {
    d.SetToBegin();
    int64_t n = 0;
    for (d.GetNextRecord(nullptr); !d.GetEOF(); d.GetNextRecord(nullptr)) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * records);
}

// The Next pointers alone, from the first item to the last.
void BM_Chase(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  TMemData& d = Fetched(records);
  for (auto _ : state) {
    int64_t n = 0;
    for (PItemHeader p = d.GetFirstItem(); p != nullptr; p = ItemHeader::Next(p)) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * records);
}

void StructWalk(benchmark::State& state, int records) {
  std::vector<TPlain>& v = Plain(records);
  const int which = static_cast<int>(state.range(0));
  alignas(8) char dest[64];
  for (auto _ : state) {
    int64_t sum = 0;
    for (const TPlain& p : v) {
      Word len = 0;
      switch (which) {
        case 0: std::memcpy(dest, &p.i32, 4); break;
        case 1: std::memcpy(dest, &p.i64, 8); break;
        case 2: std::memcpy(dest, &p.f, 8); break;
        case 3: len = p.slen; std::memcpy(dest, p.s, len + 1u); break;
        default: len = p.extLen; std::memcpy(dest, p.ext, len); dest[len] = 0; break;
      }
      benchmark::DoNotOptimize(dest);
      sum += dest[0] + len;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.SetLabel(kNames[state.range(0)]);
}

void BM_Struct(benchmark::State& state) { StructWalk(state, kRecords); }
void BM_StructSmall(benchmark::State& state) { StructWalk(state, kSmallRecords); }

BENCHMARK(BM_GetField)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFieldAppended)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Struct)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFieldSmall)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StructSmall)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Walk)->Arg(kSmallRecords)->Arg(kRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chase)->Arg(kSmallRecords)->Arg(kRecords)->Unit(benchmark::kMicrosecond);

class TRatioReporter : public kestro::bench::TTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    Table("fetched store (the cursor's layout)", "BM_GetField", "BM_Struct", 1e6 / kRecords);
    Table("appended store (free-list order)", "BM_GetFieldAppended", "BM_Struct", 1e6 / kRecords);
    Table("fetched store of 2,000 records (in the L2 cache)", "BM_GetFieldSmall", "BM_StructSmall",
          1e3 / kSmallRecords);
    std::printf("\n%-40s %12s %12s\n", "ns per record", "2,000", "1,000,000");
    Line("walk alone (GetNextRecord, GetEOF)", "BM_Walk");
    Line("Next pointers alone", "BM_Chase");
  }

 private:
  // Times in ns per record: a run's time (in its unit) x scale.
  void Table(const char* title, const char* walk, const char* plain, double scale) const {
    std::printf("\n%s\n%-12s %16s %16s %10s\n", title, "field", "GetField ns/rec", "struct ns/rec", "ratio");
    ForEachArgument(walk, plain, [scale](const std::string& arg, double a, double b) {
      const int i = std::stoi(arg);
      std::printf("%-12s %16.2f %16.2f %10.2f\n", kNames[i], a * scale, b * scale, b > 0 ? a / b : 0.0);
    });
  }
  void Line(const char* what, const std::string& name) const {
    const double small = Time(name + "/" + std::to_string(kSmallRecords)) * 1e3 / kSmallRecords;
    const double large = Time(name + "/" + std::to_string(kRecords)) * 1e3 / kRecords;
    std::printf("%-40s %12.2f %12.2f\n", what, small, large);
  }
};

}  // namespace

int main(int argc, char** argv) {
  TRatioReporter reporter;
  return kestro::bench::RunBenchmarks(argc, argv, reporter);
}
