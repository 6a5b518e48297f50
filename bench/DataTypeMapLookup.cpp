// FindOnDemandConverter over random pairs of a full converter manager, side by side with
// std::unordered_map and a plain 2-D array holding the same entries.
//   bench_DataTypeMapLookup --benchmark_counters_tabular=true
// The figure of interest is the ratio of the manager's ns per lookup to the others'.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "typemap/CRDataTypeMap.h"

namespace {

using kestro::TConverterManager;
using kestro::TOnDemandConverter;
using kestro::Word;

// The pairs of the built-in matrix: a source and its destinations.
struct TMatrixRow {
  Word source;
  std::vector<Word> dests;
};

const std::vector<TMatrixRow>& MatrixRows() {
  static const std::vector<Word> numericDests = {7,  11, 8,  12, 9, 13, 10, 14, 15, 16, 18,
                                                 17, 19, 20, 1,  2, 3,  4,  27, 28, 30, 34};
  static const std::vector<TMatrixRow> rows = [] {
    std::vector<TMatrixRow> r;
    // Boolean, the integers and the floats: every other numeric code plus text and bytes.
    for (Word source : {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17}) {
      std::vector<Word> dests;
      if (source != 26) dests.push_back(26);
      for (Word d : numericDests) {
        if (d != source) dests.push_back(d);
      }
      r.push_back({source, dests});
    }
    for (Word source : {19, 20}) {
      std::vector<Word> dests{26};
      dests.insert(dests.end(), numericDests.begin(), numericDests.end());
      r.push_back({source, dests});
    }
    r.push_back({21, {23, 24, 25, 1, 2, 3, 4, 27, 28, 30, 34}});
    r.push_back({22, {23, 24, 25, 1, 2, 3, 4, 27, 28, 30, 34}});
    r.push_back({23, {21, 22, 24, 25, 1, 2, 3, 4, 27, 28, 30, 34}});
    r.push_back({24, {21, 22, 23, 25, 1, 2, 3, 4, 27, 28, 30}});
    r.push_back({25, {21, 22, 23, 24, 1, 2, 3, 4, 27, 28, 30}});
    const std::vector<Word> head = {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17,
                                    19, 20, 21, 22, 23, 24, 25, 1, 2, 3, 4};
    auto with = [&](std::initializer_list<Word> tail) {
      std::vector<Word> dests = head;
      dests.insert(dests.end(), tail);
      return dests;
    };
    for (Word source : {1, 3, 2, 4}) r.push_back({source, with({32, 33, 27, 28, 30, 34, 39})});
    r.push_back({32, with({33, 27, 28, 29, 30})});
    r.push_back({33, with({32, 27, 28, 29, 30})});
    r.push_back({31, with({32, 33, 27, 28, 30, 34})});
    for (Word source : {27, 28, 29, 30}) r.push_back({source, with({27, 28, 29, 30, 34, 31, 39})});
    r.push_back({34, {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21, 22, 23, 1, 2, 3, 4, 27, 28, 30}});
    r.push_back({39, {1, 2, 3, 4, 27, 28, 30}});
    return r;
  }();
  return rows;
}

kestro::TConvertStatus NoConversion(kestro::TConvertInfo&) { return kestro::csSuccess; }

struct TFixture {
  std::unique_ptr<TConverterManager> manager = std::make_unique<TConverterManager>();
  std::unordered_map<uint32_t, const TOnDemandConverter*> map;
  std::vector<const TOnDemandConverter*> table = std::vector<const TOnDemandConverter*>(256 * 256, nullptr);
  std::vector<std::pair<Word, Word>> queries;

  TFixture() {
    // The manager registers the matrix itself once the converter families exist.
    if (manager->OnDemandConverters().Count() == 0) {
      for (const TMatrixRow& row : MatrixRows()) {
        for (Word dest : row.dests) manager->AddOnDemandConverter(row.source, dest, &NoConversion, &NoConversion);
      }
    }
    std::vector<std::pair<Word, Word>> pairs;
    for (const auto& item : manager->OnDemandConverters().Items()) {
      if (item.Hash == 0) continue;
      const auto* entry = static_cast<const TOnDemandConverter*>(item.Value.get());
      pairs.emplace_back(entry->SourceDataType, entry->DestDataType);
      map.emplace((uint32_t{entry->SourceDataType} << 16) | entry->DestDataType, entry);
      table[(entry->SourceDataType & 0xFF) * 256u + (entry->DestDataType & 0xFF)] = entry;
    }
    // Random pairs: three quarters registered, one quarter of codes 0..40 that may not be.
    std::mt19937 random(12345);
    std::uniform_int_distribution<size_t> pick(0, pairs.size() - 1);
    std::uniform_int_distribution<int> code(0, 40);
    for (int i = 0; i < 4096; ++i) {
      if (i % 4 == 3) {
        queries.emplace_back(static_cast<Word>(code(random)), static_cast<Word>(code(random)));
      } else {
        queries.push_back(pairs[pick(random)]);
      }
    }
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void BM_FindOnDemandConverter(benchmark::State& state) {
  TFixture& f = Fixture();
  size_t i = 0;
  for (auto _ : state) {
    const auto& q = f.queries[i++ & 4095];
    benchmark::DoNotOptimize(f.manager->FindOnDemandConverter(q.first, q.second));
  }
  state.counters["entries"] = f.manager->OnDemandConverters().Count();
}
BENCHMARK(BM_FindOnDemandConverter);

void BM_UnorderedMap(benchmark::State& state) {
  TFixture& f = Fixture();
  size_t i = 0;
  for (auto _ : state) {
    const auto& q = f.queries[i++ & 4095];
    const auto it = f.map.find((uint32_t{q.first} << 16) | q.second);
    benchmark::DoNotOptimize(it == f.map.end() ? nullptr : it->second);
  }
}
BENCHMARK(BM_UnorderedMap);

void BM_PlainArray(benchmark::State& state) {
  TFixture& f = Fixture();
  size_t i = 0;
  for (auto _ : state) {
    const auto& q = f.queries[i++ & 4095];
    benchmark::DoNotOptimize(f.table[(q.first & 0xFF) * 256u + (q.second & 0xFF)]);
  }
}
BENCHMARK(BM_PlainArray);

}  // namespace

BENCHMARK_MAIN();
