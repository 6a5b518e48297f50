// Reading fetched values: GetField of one field over 1M records of the record list,
// walked with GetNextRecord as the Python cursor walks it, beside reading the same value
// from a plain struct array. Argument: 0 int32, 1 int64, 2 double, 3 dtString(50),
// 4 dtExtString(50). At the end, GetField time / struct time per field type.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "dataaccess/MemDataList.h"
#include "typemap/CRDataTypeMap.h"

namespace {

using namespace kestro;

constexpr int kRecords = 1000000;
const char* const kNames[] = {"int32", "int64", "double", "string50", "extstring50"};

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
    const Word types[] = {dtInt32, dtInt64, dtFloat, dtString, dtExtString};
    for (Word t : types) {
      TFieldDesc* f = CreateFieldDesc();
      f->Name = "F" + std::to_string(Fields().Count());
      f->SetDataType(t);
      f->Length = (t == dtString || t == dtExtString) ? 50 : 0;
      f->Size = DataClass()->GetFieldDataSize(t, f->Length);
      f->FieldNo = static_cast<Word>(Fields().Count() + 1);
      Fields().Add(f);
    }
  }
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

std::string TextOf(int i) { return "value number " + std::to_string(i) + " of the bench"; }

TBenchData& Data() {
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

std::vector<TPlain>& Plain() {
  static std::vector<TPlain> plain = [] {
    std::vector<TPlain> v(kRecords);
    static std::vector<std::string> texts(kRecords);
    for (int i = 0; i < kRecords; ++i) {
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
  }();
  return plain;
}

void BM_GetField(benchmark::State& state) {
  TBenchData& d = Data();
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
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetLabel(kNames[state.range(0)]);
}

void BM_Struct(benchmark::State& state) {
  std::vector<TPlain>& v = Plain();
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
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetLabel(kNames[state.range(0)]);
}

BENCHMARK(BM_GetField)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Struct)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

class TRatioReporter : public kestro::bench::TTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-12s %16s %16s %10s\n", "field", "GetField ms/1M", "struct ms/1M", "ratio");
    ForEachArgument("BM_GetField", "BM_Struct", [](const std::string& arg, double a, double b) {
      const int i = std::stoi(arg);
      std::printf("%-12s %16.2f %16.2f %10.2f\n", kNames[i], a, b, b > 0 ? a / b : 0.0);
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  TRatioReporter reporter;
  return kestro::bench::RunBenchmarks(argc, argv, reporter);
}
