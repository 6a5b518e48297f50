#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataaccess/MemDataSortTestList.h"

namespace kestro {
namespace {

using testing_memdata::TSortTestList;
using namespace ItemHeader;

int32_t IdOf(void* rec) {
  int32_t id;
  std::memcpy(&id, rec, 4);
  return id;
}

// Counts the filter updates.
class TCountingFilterList : public TSortTestList {
 public:
  using TSortTestList::TSortTestList;
  void FilterUpdated() override {
    ++updates;
    TSortTestList::FilterUpdated();
  }
  int updates = 0;
};

TEST(MemDataFilterViewTest, AllFourTestsMustPass) {
  // Each test hides one record: the function 1, the master-detail function 2, the
  // expression 3, the range function 4.
  for (int mask = 0; mask < 16; ++mask) {
    SCOPED_TRACE("mask " + std::to_string(mask));
    TSortTestList data({{"ID", dtInt32}});
    for (int i = 1; i <= 6; ++i) data.Append({i});
    if (mask & 1) data.FilterFunc = +[](void* rec) { return IdOf(rec) != 1; };
    if (mask & 2) data.FilterMDFunc = +[](void* rec) { return IdOf(rec) != 2; };
    if (mask & 4) data.SetFilterText("ID <> 3");
    if (mask & 8) data.FilterRangeFunc = +[](void* rec) { return IdOf(rec) != 4; };
    data.FilterUpdated();
    std::vector<int32_t> expected;
    for (int i = 1; i <= 6; ++i)
      if (i > 4 || (mask & (1 << (i - 1))) == 0) expected.push_back(i);
    EXPECT_EQ(data.VisibleIds(), expected);
    EXPECT_EQ(data.GetRecordCount(), static_cast<int32_t>(expected.size()));
    data.SetRecordNo(2);
    EXPECT_EQ(data.Id(data.GetCurrentItem()), expected[1]);
  }
}

TEST(MemDataFilterViewTest, ResultsAreCachedUntilTheRecordOrTheFilterChanges) {
  static int calls;
  calls = 0;
  TSortTestList data({{"ID", dtInt32}, {"V", dtInt32}});
  for (int i = 1; i <= 4; ++i) data.Append({i, i});
  data.FilterFunc = +[](void* rec) {
    ++calls;
    int32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(rec) + 4, 4);
    return v < 10;
  };
  data.FilterUpdated();
  const int afterUpdate = calls;
  EXPECT_EQ(afterUpdate, 4);
  EXPECT_EQ(data.VisibleIds().size(), 4u);
  EXPECT_EQ(calls, afterUpdate);  // answered from FilterState
  EXPECT_EQ(FilterState(data.ItemOf(2)), fsNotOmitted);

  // A record that stops passing leaves the count; only it is tested again.
  ASSERT_TRUE(data.Locate(2));
  data.Update(1, 50);
  EXPECT_EQ(data.GetRecordCount(), 3);
  EXPECT_EQ(FilterState(data.ItemOf(2)), fsOmitted);
  EXPECT_EQ(data.VisibleIds(), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(calls, afterUpdate + 1);

  // Between BeginRefilter and EndRefilter every test runs again and nothing is stored;
  // afterwards the stored answers serve again.
  TData& store = data;
  store.BeginRefilter();
  EXPECT_TRUE(data.SuspendFilterCache);
  data.VisibleIds();
  EXPECT_EQ(calls, afterUpdate + 5);
  data.VisibleIds();
  EXPECT_EQ(calls, afterUpdate + 9);
  store.EndRefilter();
  EXPECT_FALSE(data.SuspendFilterCache);
  data.VisibleIds();
  EXPECT_EQ(calls, afterUpdate + 9);
  EXPECT_EQ(FilterState(data.ItemOf(2)), fsOmitted);

  data.FilterUpdated();
  EXPECT_EQ(calls, afterUpdate + 13);
}

TEST(MemDataFilterViewTest, FilterRecBufIsTheRecordSetForTheFilter) {
  TSortTestList data({{"ID", dtInt32}});
  data.Append({1});
  TData& store = data;
  EXPECT_EQ(store.GetData(), static_cast<TData*>(&data));
  EXPECT_EQ(store.GetFilterRecBuf(), store.FilterRecBuf());
  uint8_t record[8] = {};
  store.SetFilterRecBuf(record);
  EXPECT_EQ(store.GetFilterRecBuf(), record);
  // None given: the current record's data.
  ASSERT_TRUE(data.Locate(1));
  store.SetFilterRecBuf(nullptr);
  EXPECT_NE(store.GetFilterRecBuf(), nullptr);
  EXPECT_NE(store.GetFilterRecBuf(), static_cast<void*>(record));
}

TEST(MemDataFilterViewTest, FilterUpdatedSetsEofExactlyWhenNothingIsVisible) {
  static bool showAll;
  showAll = false;
  TSortTestList data({{"ID", dtInt32}});
  for (int i = 1; i <= 3; ++i) data.Append({i});
  data.FilterFunc = +[](void*) { return showAll; };
  data.SetToBegin();
  data.FilterUpdated();
  EXPECT_EQ(data.GetRecordCount(), 0);
  EXPECT_TRUE(data.GetEOF());
  showAll = true;
  data.FilterUpdated();
  EXPECT_EQ(data.GetRecordCount(), 3);
  EXPECT_FALSE(data.GetEOF());
  EXPECT_EQ(data.VisibleIds(), (std::vector<int32_t>{1, 2, 3}));
}

TEST(MemDataFilterViewTest, FilterItemTypesRefilterAnActiveStore) {
  TCountingFilterList data({{"ID", dtInt32}});
  for (int i = 1; i <= 3; ++i) data.Append({i});
  data.SetCached(true);  // the visible statuses: unmodified, updated, appended
  const int afterSwitch = data.updates;
  EXPECT_EQ(afterSwitch, 1);
  ASSERT_TRUE(data.Locate(2));
  data.DeleteRecord();
  EXPECT_EQ(data.VisibleIds(), (std::vector<int32_t>{1, 3}));
  data.SetFilterItemTypes(data.FilterItemTypes());
  EXPECT_EQ(data.updates, afterSwitch);  // unchanged: nothing
  data.SetFilterItemTypes(1u << isDeleted);
  EXPECT_EQ(data.updates, afterSwitch + 1);
  EXPECT_EQ(data.VisibleIds(), (std::vector<int32_t>{2}));
  EXPECT_EQ(data.GetRecordCount(), 1);
  data.SetFilterItemTypes(0x0F);
  EXPECT_EQ(data.VisibleIds(), (std::vector<int32_t>{1, 2, 3}));
  data.Close();
  data.SetFilterItemTypes(0x01);
  EXPECT_EQ(data.updates, afterSwitch + 2);  // a closed store only keeps the set
  EXPECT_EQ(data.FilterItemTypes(), 0x01);
}

TEST(MemDataFilterViewTest, ExpressionReadsCalculatedFieldsThroughTheHook) {
  TSortTestList data({{"ID", dtInt32}, {"C", dtInt32, 0, true}});
  for (int i = 1; i <= 5; ++i) data.Append({i});
  testing_memdata::TModuloCalc ctx(data, 1, 2);  // C = ID mod 2
  data.SetFilterText("C = 1");
  data.FilterUpdated();
  EXPECT_EQ(data.VisibleIds(), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(ctx.calls, 5);
  data.CalcFieldsHook = nullptr;
}

TEST(MemDataFilterViewTest, FilterRecBuf) {
  TSortTestList data({{"ID", dtInt32}});
  data.Append({1});
  std::vector<uint8_t> rec(static_cast<size_t>(data.RecordSize()));
  data.SetFilterRecBuf(rec.data());
  EXPECT_EQ(data.FilterRecBuf(), rec.data());
  data.SetFilterRecBuf(nullptr);
  EXPECT_EQ(data.FilterRecBuf(), Data(data.GetCurrentItem()));
  data.SetToEnd();
  data.SetFilterRecBuf(nullptr);
  EXPECT_EQ(data.FilterRecBuf(), nullptr);
}

}  // namespace
}  // namespace kestro
