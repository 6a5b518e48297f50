// The abstract record set: block fetch into the record list, navigation, cancel, hooks and
// clones, driven by the fake driver of CRAccessRecordSetFakeDriver.h.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CRAccessRecordSetFakeDriver.h"
#include "dataaccess/CRAccessProps.h"

namespace kestro::test {
namespace {

using namespace ItemHeader;

int32_t IdOf(TCRRecordSet& rs, PItemHeader item) {
  int32_t v;
  std::memcpy(&v, TData::FieldData(Data(item), *rs.FieldByName("ID")), sizeof v);
  return v;
}

int CountBlocks(TCRRecordSet& rs) {
  int n = 0;
  for (PBlockHeader b = rs.BlockManager().FirstBlock(); b != nullptr; b = BlockHeader::Next(b)) ++n;
  return n;
}

// The free items, each checked for the free marker.
int CountFree(TCRRecordSet& rs) {
  int n = 0;
  for (PItemHeader i = rs.BlockManager().FirstFree(); i != nullptr; i = ItemHeader::Next(i)) {
    EXPECT_EQ(Marker(i), MarkerFree);
    ++n;
  }
  return n;
}

// Walks the whole result with GetNextRecord; every row must be numbered by its ID.
struct Walk {
  std::vector<int32_t> ids;
  std::string error;
};

Walk WalkAll(TCRRecordSet& rs, bool checkNumbers = true) {
  Walk w;
  try {
    for (;;) {
      rs.GetNextRecord(nullptr);
      if (rs.GetEOF()) break;
      const int32_t id = IdOf(rs, rs.GetCurrentItem());
      if (checkNumbers) {
        EXPECT_EQ(rs.GetRecordNo(), id);
      }
      w.ids.push_back(id);
    }
  } catch (const Exception& e) {
    w.error = e.Message();
  }
  return w;
}

TEST(CRAccessRecordSetFetch, ResultsFetchedBlockByBlock) {
  struct Case {
    const char* name;
    int32_t rows;
    uint32_t fetchRows;
    bool uni;
    int32_t failAt;
    int32_t rowsSeen;       // rows walked before the end or the error
    int32_t recordCount;    // RecordCount afterwards
    int blocksAfterOpen;    // record blocks held right after Open
    int blocksAtEnd;        // record blocks held after the walk
    int freeAtEnd;          // items on the free list after the walk
  };
  const Case cases[] = {
      {"empty result", 0, 25, false, -1, 0, 0, 0, 0, 0},
      {"short block", 7, 25, false, -1, 7, 7, 1, 1, 18},
      {"exactly one block", 25, 25, false, -1, 25, 25, 1, 1, 0},
      {"one row more", 26, 25, false, -1, 26, 26, 1, 2, 24},
      {"thousand rows in forty blocks", 1000, 25, false, -1, 1000, 1000, 1, 40, 0},
      {"block of one row", 3, 1, false, -1, 3, 3, 1, 3, 0},
      {"largest block", 70000, 65535, false, -1, 70000, 70000, 1, 2, 65535 - 4465},
      // The empty last fetch returns the one block, which empties the list.
      {"one-directional", 1000, 25, true, -1, 1000, 0, 1, 0, 0},
      {"one-directional short end", 60, 25, true, -1, 60, 60, 1, 1, 15},
      {"failure in the second block", 40, 25, false, 31, 25, 25, 1, 1, 0},
      {"failure one-directional", 40, 25, true, 31, 25, 25, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rs = NewFakeRecordSet(c.rows);
    rs->SetProp(prFetchRows, Variant(c.fetchRows));
    rs->SetProp(prUniDirectional, c.uni);
    rs->fail_at = c.failAt;
    rs->Open();
    EXPECT_EQ(CountBlocks(*rs), c.blocksAfterOpen);
    Walk w = WalkAll(*rs);
    ASSERT_EQ(static_cast<int32_t>(w.ids.size()), c.rowsSeen);
    for (size_t i = 0; i < w.ids.size(); ++i) ASSERT_EQ(w.ids[i], static_cast<int32_t>(i + 1));
    EXPECT_EQ(w.error, c.failAt > 0 ? "fetch failed at row " + std::to_string(c.failAt) : "");
    EXPECT_EQ(rs->RecordCount(), c.recordCount);
    EXPECT_EQ(CountBlocks(*rs), c.blocksAtEnd);
    EXPECT_EQ(CountFree(*rs), c.freeAtEnd);
    EXPECT_TRUE(rs->Eof());
    if (c.failAt < 0) {
      EXPECT_EQ(rs->Cmd().state, csFetched);
      EXPECT_EQ(rs->FetchBuffer(), nullptr);  // freed at the end of the data
    }
    rs->Close();
  }
}

TEST(CRAccessRecordSetFetch, FullBlockThenAnEmptyOne) {
  auto rs = NewFakeRecordSet(25);
  rs->Open();
  EXPECT_FALSE(rs->FetchEnded());
  EXPECT_EQ(rs->RecordCount(), 25);
  EXPECT_NE(rs->Cmd().state, csFetched);
  EXPECT_EQ(CountBlocks(*rs), 1);
  EXPECT_FALSE(rs->Fetch(false));  // the empty block goes back
  EXPECT_EQ(CountBlocks(*rs), 1);
  EXPECT_EQ(rs->Cmd().state, csFetched);
  EXPECT_EQ(rs->FetchBuffer(), nullptr);
  EXPECT_EQ(rs->fetch_blocks, 2);
  EXPECT_FALSE(rs->Fetch(false));  // csFetched: the driver is not asked again
  EXPECT_EQ(rs->fetch_blocks, 2);
}

TEST(CRAccessRecordSetFetch, ShortBlockLeavesItsItemsFree) {
  auto rs = NewFakeRecordSet(7);
  rs->Open();
  EXPECT_TRUE(rs->FetchEnded());
  EXPECT_EQ(rs->RecordCount(), 7);
  EXPECT_EQ(CountFree(*rs), 18);
  EXPECT_EQ(BlockHeader::UsedItems(rs->BlockManager().FirstBlock()), 7);
  EXPECT_EQ(RecNo(rs->GetFirstItem()), 1);
  EXPECT_EQ(RecNo(rs->GetLastItem()), 7);
  EXPECT_EQ(Prev(rs->GetFirstItem()), nullptr);
  EXPECT_EQ(Next(rs->GetLastItem()), nullptr);
  EXPECT_EQ(rs->buffers_allocated, 1);
  EXPECT_EQ(rs->buffers_freed, 1);
}

TEST(CRAccessRecordSetFetch, EmptyResultInitialisesTheList) {
  auto rs = NewFakeRecordSet(0);
  rs->Open();
  EXPECT_TRUE(rs->Bof());
  EXPECT_TRUE(rs->Eof());
  EXPECT_EQ(rs->GetFirstItem(), nullptr);
  EXPECT_EQ(CountBlocks(*rs), 0);
  EXPECT_EQ(rs->RecordCount(), 0);
}

TEST(CRAccessRecordSetFetch, DriverErrorLeavesTheListAsBefore) {
  for (bool swallow : {false, true}) {
    SCOPED_TRACE(swallow);
    auto rs = NewFakeRecordSet(60);
    rs->swallow_errors = swallow;
    rs->Open();
    PItemHeader first = rs->GetFirstItem();
    PItemHeader last = rs->GetLastItem();
    rs->fail_at = 40;  // in the middle of the second block
    bool fetched = true;
    const std::string message = RsMessageOf([&] { fetched = rs->Fetch(false); });
    EXPECT_EQ(message, swallow ? "no error" : "fetch failed at row 40");
    if (swallow) {
      EXPECT_FALSE(fetched);
    }
    EXPECT_EQ(rs->GetFirstItem(), first);
    EXPECT_EQ(rs->GetLastItem(), last);
    EXPECT_EQ(Prev(first), nullptr);
    EXPECT_EQ(Next(last), nullptr);
    EXPECT_EQ(CountBlocks(*rs), 1);
    EXPECT_EQ(rs->RecordCount(), 25);
    EXPECT_EQ(rs->Eof(), !swallow);  // a swallowed error is no end of the data
    EXPECT_FALSE(rs->FetchingBlock());
  }
}

TEST(CRAccessRecordSetFetch, FetchRowsOutsideTheRangeRaises) {
  auto rs = NewFakeRecordSet(5);
  rs->SetFetchRowsForTest(0);
  EXPECT_EQ(RsMessageOf([&] { rs->Open(); }), "FetchRows must be between 1 and 65535");
  rs->SetFetchRowsForTest(65536);
  EXPECT_EQ(RsMessageOf([&] { rs->Open(); }), "FetchRows must be between 1 and 65535");
}

// ---- navigation ---------------------------------------------------------------------------

TEST(CRAccessRecordSetNavigation, PositionsAreRememberedAndRestored) {
  auto rs = NewFakeRecordSet(1000);
  rs->Open();
  for (int i = 0; i < 30; ++i) rs->GetNextRecord(nullptr);
  PItemHeader mark = rs->GetCurrentItem();
  EXPECT_EQ(IdOf(*rs, mark), 30);
  for (int i = 0; i < 100; ++i) rs->GetNextRecord(nullptr);
  EXPECT_EQ(rs->GetRecordNo(), 130);
  EXPECT_EQ(rs->fetch_blocks, 6);
  EXPECT_TRUE(rs->SetCurrentItem(mark));
  rs->GetNextRecord(nullptr);
  EXPECT_EQ(rs->GetRecordNo(), 31);
  rs->GetPriorRecord(nullptr);
  rs->GetPriorRecord(nullptr);
  EXPECT_EQ(rs->GetRecordNo(), 29);
}

TEST(CRAccessRecordSetNavigation, OneDirectionalKeepsOneBlock) {
  auto rs = NewFakeRecordSet(60);
  rs->SetProp(prUniDirectional, true);
  rs->Open();
  for (int i = 0; i < 25; ++i) rs->GetNextRecord(nullptr);
  EXPECT_EQ(rs->GetRecordNo(), 25);
  rs->GetNextRecord(nullptr);  // past the block: the same block is refilled
  EXPECT_EQ(rs->GetRecordNo(), 26);
  EXPECT_EQ(IdOf(*rs, rs->GetCurrentItem()), 26);
  EXPECT_EQ(CountBlocks(*rs), 1);
  EXPECT_EQ(Prev(rs->GetFirstItem()), nullptr);
  EXPECT_EQ(RecNo(rs->GetFirstItem()), 26);
  rs->GetPriorRecord(nullptr);
  EXPECT_EQ(rs->GetCurrentItem(), nullptr);
  EXPECT_TRUE(rs->GetBOF());
}

TEST(CRAccessRecordSetNavigation, OneDirectionalDelete) {
  auto rs = NewFakeRecordSet(60);
  rs->SetProp(prUniDirectional, true);
  rs->Open();
  rs->GetNextRecord(nullptr);
  rs->GetNextRecord(nullptr);
  rs->DeleteRecord();  // a row with a successor: removed as the list removes it
  EXPECT_EQ(IdOf(*rs, rs->GetCurrentItem()), 3);
  EXPECT_EQ(rs->RecordCount(), 24);
  while (Next(rs->GetCurrentItem()) != nullptr) rs->GetNextRecord(nullptr);
  EXPECT_EQ(IdOf(*rs, rs->GetCurrentItem()), 25);
  const int32_t n = RecNo(rs->GetCurrentItem());
  rs->DeleteRecord();  // the last row: the next block arrives and its first row is current
  EXPECT_EQ(IdOf(*rs, rs->GetCurrentItem()), 26);
  EXPECT_EQ(RecNo(rs->GetCurrentItem()), n);
  EXPECT_EQ(CountBlocks(*rs), 1);
  Walk rest = WalkAll(*rs, false);
  EXPECT_EQ(rest.ids.front(), 27);
  EXPECT_EQ(rest.ids.back(), 60);
}

TEST(CRAccessRecordSetNavigation, SortingFetchesEveryRowFirst) {
  auto rs = NewFakeRecordSet(100);
  rs->Open();
  rs->SortItems();  // nothing to sort: nothing fetched
  EXPECT_EQ(rs->RecordCount(), 25);
  rs->SetProp(prIndexFieldNames, Variant("ID"));
  rs->SortItems();
  EXPECT_EQ(rs->RecordCount(), 100);
  EXPECT_EQ(rs->Cmd().state, csFetched);
}

// ---- cancel and hooks -----------------------------------------------------------------------

TEST(CRAccessRecordSetNavigation, HiddenRowsAreSkippedAcrossBlocks) {
  // Rows 25k and 25k + 1 are hidden: the last row of one block and the first of the next.
  struct Case {
    const char* what;
    bool range;  // the range function instead of the filter function
  };
  for (const Case& c : {Case{"filter function", false}, Case{"range function", true}}) {
    SCOPED_TRACE(c.what);
    auto rs = NewFakeRecordSet(60);
    auto visible = +[](void* rec) {
      int32_t id;
      std::memcpy(&id, rec, sizeof id);  // ID is the first field
      return id % 25 > 1;
    };
    if (c.range)
      rs->FilterRangeFunc = visible;
    else
      rs->FilterFunc = visible;
    rs->Open();
    ASSERT_EQ(rs->FieldByName("ID")->DataOffset, 0);
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= 60; ++id)
      if (id % 25 > 1) expected.push_back(id);
    EXPECT_EQ(WalkAll(*rs, false).ids, expected);
    EXPECT_EQ(rs->fetch_blocks, 3);
  }
}

TEST(CRAccessRecordSetHooks, GetFieldOfNullAndTrimmedText) {
  auto rs = NewFakeRecordSet(3);
  rs->null_every = 3;
  rs->Open();
  TFieldDesc* name = rs->FieldByName("NAME");
  PItemHeader first = rs->GetFirstItem();
  char text[32];
  std::memset(text, 'x', sizeof text);
  Word len = 7;
  bool blank = false;
  rs->GetField(name, Data(Next(Next(first))), text, len, false, blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(text[0], 'x');  // a null value leaves the buffer alone

  rs->PutField(name, Data(first), "ab  ", 4);
  rs->GetField(name, Data(first), text, len, false, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(std::string(text, len), "ab  ");
  rs->SetTrimVarChar(true);
  rs->GetField(name, Data(first), text, len, false, blank);
  EXPECT_EQ(len, 2);
  EXPECT_STREQ(text, "ab");
}

// Opened again with its fields in the other order, the record set has new descriptors
// (perhaps at the old addresses) with other slots, field numbers and indicators: GetField
// reads each value from the layout in force.
TEST(CRAccessRecordSetHooks, GetFieldReadsTheLayoutInForce) {
  auto rs = NewFakeRecordSet(3);
  rs->null_every = 2;
  for (bool nameFirst : {false, true, false, true}) {
    SCOPED_TRACE(nameFirst ? "NAME first" : "ID first");
    rs->Close();
    rs->name_first = nameFirst;
    rs->Open();
    TFieldDesc* id = rs->FieldByName("ID");
    TFieldDesc* name = rs->FieldByName("NAME");
    EXPECT_EQ(id->FieldNo, nameFirst ? 2 : 1);
    PItemHeader first = rs->GetFirstItem();
    PItemHeader second = Next(first);
    for (PItemHeader item : {first, second}) {
      int32_t value = -1;
      Word len = 9;
      bool blank = true;
      rs->GetField(id, Data(item), &value, len, false, blank);
      EXPECT_EQ(value, item == first ? 1 : 2);
      EXPECT_EQ(len, 0);
      EXPECT_FALSE(blank);
    }
    char text[32];
    std::memset(text, 'x', sizeof text);
    Word len = 9;
    bool blank = true;
    rs->GetField(name, Data(first), text, len, false, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(std::string(text, len), "r1");
    EXPECT_EQ(text[len], 0);
    std::memset(text, 'x', sizeof text);
    rs->GetField(name, Data(second), text, len, false, blank);
    EXPECT_TRUE(blank);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(text[0], 'x');
  }
}

TEST(CRAccessRecordSetHooks, BreakFetchStopsUntilTheNextExecute) {
  auto rs = NewFakeRecordSet(60);
  rs->Open();
  rs->BreakFetch();
  for (int i = 0; i < 25; ++i) rs->GetNextRecord(nullptr);  // the rows held are still there
  EXPECT_EQ(RsMessageOf([&] { rs->GetNextRecord(nullptr); }), "Query opening was canceled during data fetching");
  EXPECT_TRUE(rs->FetchCanceled());
  rs->Close();
  rs->Open();
  EXPECT_FALSE(rs->FetchCanceled());
  EXPECT_EQ(WalkAll(*rs).ids.size(), 60u);
}

TEST(CRAccessRecordSetHooks, ReservedOperationLeavesTheFetchAlone) {
  auto rs = NewFakeRecordSet(60);
  rs->Open();
  rs->ReservedOperation();
  EXPECT_EQ(rs->RecordCount(), 25);
  EXPECT_FALSE(rs->FetchCanceled());
  EXPECT_EQ(WalkAll(*rs).ids.size(), 60u);
}

TEST(CRAccessRecordSetHooks, BeforeFetchHookCancels) {
  auto rs = NewFakeRecordSet(60);
  bool cancelNext = false;
  int afterFetch = 0;
  rs->BeforeFetchHook = TBeforeFetchHook([](void* ctx, bool& cancel) { cancel = *static_cast<bool*>(ctx); },
                                         &cancelNext);
  rs->AfterFetchHook = TRecordSetNotifyHook([](void* ctx) { ++*static_cast<int*>(ctx); }, &afterFetch);
  rs->Open();
  EXPECT_EQ(afterFetch, 1);
  cancelNext = true;
  EXPECT_FALSE(rs->Fetch(false));
  EXPECT_EQ(rs->Cmd().state, csFetched);
  EXPECT_EQ(afterFetch, 1);
  EXPECT_EQ(rs->RecordCount(), 25);
}

TEST(CRAccessRecordSetHooks, GetNullSkipsTheFetchCheckWhileABlockIsFetched) {
  auto rs = NewFakeRecordSet(3);
  int checksInside = -1;
  rs->on_fetch_block = [&](TFakeRecordSetDriver& self, PBlockHeader block) {
    const int before = self.check_fetched_calls;
    self.GetNull(self.FieldByName("ID"), Data(self.BlockManager().BlockItem(block, 0)));
    checksInside = self.check_fetched_calls - before;
  };
  rs->Open();
  EXPECT_EQ(checksInside, 0);
  const int before = rs->check_fetched_calls;
  rs->GetNull(rs->FieldByName("ID"), Data(rs->GetFirstItem()));
  EXPECT_EQ(rs->check_fetched_calls - before, 1);
}

TEST(CRAccessRecordSetHooks, NullIndicatorsWrittenByTheDriverAreRead) {
  auto rs = NewFakeRecordSet(6);
  rs->null_every = 3;
  rs->Open();
  std::vector<bool> nulls;
  for (PItemHeader i = rs->GetFirstItem(); i != nullptr; i = Next(i))
    nulls.push_back(rs->GetNull(rs->FieldByName("NAME"), Data(i)));
  EXPECT_EQ(nulls, (std::vector<bool>{false, false, true, false, false, true}));
  char text[32] = {};
  Word len = 0;
  bool blank = true;
  rs->GetField(rs->FieldByName("NAME"), Data(rs->GetFirstItem()), text, len, false, blank);
  EXPECT_FALSE(blank);
  EXPECT_STREQ(text, "r1");
}

// ---- clones ---------------------------------------------------------------------------------

TEST(CRAccessRecordSetClones, CloneFetchAsksItsSource) {
  auto source = NewFakeRecordSet(60);
  int syncs = 0;
  source->Open();
  auto clone = NewFakeRecordSet(0);
  clone->AttachToSource(source.get());
  clone->SynchronizeHook = TRecordSetNotifyHook([](void* ctx) { ++*static_cast<int*>(ctx); }, &syncs);
  EXPECT_EQ(clone->TablesInfo(), source->TablesInfo());
  EXPECT_EQ(clone->RecordCount(), 25);
  EXPECT_TRUE(clone->Fetch(false));  // runs the source's fetch under its clone lock
  EXPECT_EQ(source->RecordCount(), 50);
  EXPECT_EQ(clone->RecordCount(), 50);  // DoAfterFetch synced the clone
  EXPECT_EQ(clone->fetch_blocks, 0);
  EXPECT_EQ(source->fetch_blocks, 2);
  source->SynchronizeClones();
  EXPECT_EQ(syncs, 1);
  clone->DetachFromSource();
  EXPECT_NE(clone->TablesInfo(), source->TablesInfo());
}

}  // namespace
}  // namespace kestro::test
