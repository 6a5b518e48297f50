/*
 * Tests cached updates of an in-memory record list: changes are kept as cache entries, offered one
 * by one to an apply handler, and then committed, cancelled, reverted or restored. CachedList
 * fills a store, switches caching on and installs an ApplyScript, which answers the handler calls
 * from a prepared list and logs them. The records are added before caching starts, so they begin
 * as unmodified and have no entries. Each item header carries a status, the result of the last
 * apply and a link to a rollback record with earlier values, and the tests read these directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataaccess/MemDataSortTestList.h"
#include "datavalues/MemDataBlob.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

using testing_memdata::TSortTestList;
using namespace ItemHeader;

// The apply handler of a test: answers the actions of a script in turn (the last one
// again when the script runs out) and logs what it was given.
struct ApplyScript {
  // Set by Install and not owned; the handler reaches the list through it.
  TSortTestList* data = nullptr;
  std::vector<TUpdateRecAction> answers;
  // Counts the answers given and may run past the end of answers. A test that installs a new
  // script of several answers sets it back to 0.
  size_t next = 0;
  struct Call {
    int32_t id;
    uint8_t kind;
    bool last;
    TUpdateRecAction resultBefore;
  };
  std::vector<Call> calls;
  std::function<void(int32_t id)> extra;  // runs inside the handler before it answers

  // The list keeps the address of this script as handler context, so the script must stay in place
  // for as long as the list may call it.
  void Install(TSortTestList& list) {
    data = &list;
    list.OnApplyRecord = TMethod<void(uint8_t, TUpdateRecAction&, bool)>(
        +[](void* context, uint8_t kind, TUpdateRecAction& action, bool last) {
          auto* s = static_cast<ApplyScript*>(context);
          // The list makes the record being applied its current one before it calls the handler.
          PItemHeader item = s->data->GetCurrentItem();
          const int32_t id = s->data->Id(item);
          // Logged before extra runs, because extra may throw or remove the record; item is not
          // used after that point.
          s->calls.push_back({id, kind, last, UpdateResult(item)});
          if (s->extra) s->extra(id);
          // With two answers the third call has next = 2, which is cut to index 1, the last
          // answer. An empty script answers urApplied.
          action = s->answers.empty() ? urApplied : s->answers[std::min(s->next, s->answers.size() - 1)];
          ++s->next;
        },
        this);
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> out;
    for (const Call& c : calls) out.push_back(c.id);
    return out;
  }
};

// Records ID 1..n with V 10, 20, ... under cached updates.
struct CachedList {
  TSortTestList data{{{"ID", dtInt32}, {"V", dtInt32}}};
  ApplyScript script;
  explicit CachedList(int n = 3) {
    // V is ten times the ID, so an expected value such as 20 shows at once which record it came
    // from.
    for (int i = 1; i <= n; ++i) data.Append({i, i * 10});
    data.SetCached(true);
    script.Install(data);
  }
  int32_t RollbackV(PItemHeader item) {
    PItemHeader rollback = Rollback(item);
    // The tests use positive values of V, so -1 can stand for a missing rollback record.
    if (rollback == nullptr) return -1;
    Variant v;
    data.GetFieldAsVariant(data.F(1), Data(rollback), v);
    return v.AsInteger();
  }
};

// Each row builds a new list, brings one record into the start state, fires one event and compares
// the outcome. A change in the rules for one state therefore shows up as a single failing row.
TEST(MemDataCachedUpdatesTest, StateTable) {
  enum Start { Unmodified, Updated, Appended, AppendedApplied, UpdatedApplied, Deleted };
  enum Event { Update, Delete, Revert, Cancel, Apply, Commit, Restore };
  constexpr int Gone = -1;
  struct Row {
    Start start;
    Event event;
    TUpdateRecAction action;  // the handler's answer for Apply and Commit
    int status;               // TItemStatus, or Gone when the record left the list
    TUpdateRecAction result;
    // The number of cache entries left after the event. Applied entries still count until they are
    // committed.
    int entries;
    // The number of visible records: deleted ones stay in the list until commit but are not
    // counted.
    int count;
    int v;         // the record's V
    int rollback;  // the rollback record's V, -1 without one
  };
  // The target is record 2 (V 20), or the appended record 4 (V 40). Updates write V 21
  // at the start and V 99 as the event.
  const Row rows[] = {
      {Unmodified, Update, urNone, isUpdated, urNone, 1, 3, 99, 20},
      {Updated, Update, urNone, isUpdated, urNone, 1, 3, 99, 20},  // the rollback of the first change
      {Appended, Update, urNone, isAppended, urNone, 1, 4, 99, -1},
      {AppendedApplied, Update, urNone, isUpdated, urNone, 1, 4, 99, 40},
      {UpdatedApplied, Update, urNone, isUpdated, urNone, 1, 3, 99, 21},
      {Unmodified, Delete, urNone, isDeleted, urNone, 1, 2, 20, -1},
      {Updated, Delete, urNone, isDeleted, urNone, 1, 2, 20, -1},
      {Appended, Delete, urNone, Gone, urNone, 0, 3, 0, 0},
      {AppendedApplied, Delete, urNone, isDeleted, urNone, 1, 3, 40, -1},
      {Deleted, Delete, urNone, isDeleted, urNone, 1, 2, 20, -1},
      {Unmodified, Revert, urNone, isUnmodified, urNone, 0, 3, 20, -1},
      {Updated, Revert, urNone, isUnmodified, urNone, 0, 3, 20, -1},
      {Appended, Revert, urNone, Gone, urNone, 0, 3, 0, 0},
      {Deleted, Revert, urNone, isUnmodified, urNone, 0, 3, 20, -1},
      {UpdatedApplied, Revert, urNone, isUnmodified, urNone, 0, 3, 21, -1},  // back to the applied values
      {Updated, Cancel, urNone, isUnmodified, urNone, 0, 3, 20, -1},
      {Appended, Cancel, urNone, Gone, urNone, 0, 3, 0, 0},
      {AppendedApplied, Cancel, urNone, Gone, urNone, 0, 3, 0, 0},
      {Deleted, Cancel, urNone, isUnmodified, urNone, 0, 3, 20, -1},
      {Unmodified, Apply, urApplied, isUnmodified, urNone, 0, 3, 20, -1},
      {Updated, Apply, urApplied, isUpdated, urApplied, 1, 3, 21, 21},
      {Updated, Apply, urSkip, isUpdated, urSkip, 1, 3, 21, 20},
      {Updated, Apply, urFail, isUpdated, urFail, 1, 3, 21, 21},
      {Appended, Apply, urApplied, isAppended, urApplied, 1, 4, 40, -1},
      {Deleted, Apply, urApplied, isDeleted, urApplied, 1, 2, 20, -1},
      {Deleted, Apply, urAbort, isDeleted, urAbort, 1, 2, 20, -1},
      {Updated, Commit, urApplied, isUnmodified, urNone, 0, 3, 21, -1},
      {Updated, Commit, urFail, isUpdated, urFail, 1, 3, 21, 21},
      {Appended, Commit, urApplied, isUnmodified, urNone, 0, 4, 40, -1},
      {Deleted, Commit, urApplied, Gone, urNone, 0, 2, 0, 0},
      {UpdatedApplied, Commit, urFail, isUnmodified, urNone, 0, 3, 21, -1},  // nothing pending
      {UpdatedApplied, Restore, urNone, isUpdated, urNone, 1, 3, 21, 20},
      {Updated, Restore, urNone, isUpdated, urNone, 1, 3, 21, 20},
  };
  for (const Row& r : rows) {
    // The distance from the start of the table is the row's index, counted from 0.
    SCOPED_TRACE("row " + std::to_string(&r - rows));
    CachedList l;
    TSortTestList& d = l.data;
    int32_t targetId = 2;
    switch (r.start) {
      case Unmodified:
        break;
      case Updated:
      case UpdatedApplied:
        // Update and DeleteRecord act on the current record, so the target must be located first.
        ASSERT_TRUE(d.Locate(2));
        d.Update(1, 21);
        break;
      case Appended:
      case AppendedApplied:
        d.SetToEnd();
        d.Insert({4, 40});
        targetId = 4;
        break;
      case Deleted:
        ASSERT_TRUE(d.Locate(2));
        d.DeleteRecord();
        break;
    }
    // Answers the pending change with urApplied but does not commit, so the entry stays in the
    // cache with its result set.
    if (r.start == AppendedApplied || r.start == UpdatedApplied) {
      l.script.answers = {urApplied};
      d.ApplyUpdates(AllUpdateRecKinds);
    }
    // ItemOf also finds a record that is marked deleted, so the pointer is valid for the Deleted
    // start state as well.
    PItemHeader target = d.ItemOf(targetId);
    ASSERT_NE(target, nullptr);
    // One answer is enough although next may already be 1, as the last answer is repeated.
    l.script.answers = {r.action};
    switch (r.event) {
      case Update:
        ASSERT_TRUE(d.SetCurrentItem(target));
        d.Update(1, 99);
        break;
      case Delete:
        ASSERT_TRUE(d.SetCurrentItem(target));
        d.DeleteRecord();
        break;
      case Revert:
        ASSERT_TRUE(d.SetCurrentItem(target));
        d.RevertRecord();
        break;
      case Cancel:
        d.CancelUpdates();
        break;
      case Apply:
        d.ApplyUpdates(AllUpdateRecKinds);
        break;
      case Commit:
        // Commit applies pending entries first, so the row's answer matters here. After urFail the
        // entry stays; an entry applied earlier is committed without asking the handler.
        d.CommitUpdates();
        break;
      case Restore:
        d.RestoreUpdates();
        break;
    }
    EXPECT_EQ(d.CacheCount(), r.entries);
    EXPECT_EQ(d.GetRecordCount(), r.count);
    // The stored count must agree with a walk over the visible records.
    EXPECT_EQ(static_cast<int>(d.VisibleIds().size()), r.count);
    EXPECT_TRUE(d.LinksConsistent());
    if (r.status == Gone) {
      // The record has been freed, so target must not be read any more and the remaining checks
      // are skipped.
      EXPECT_EQ(d.ItemOf(targetId), nullptr);
      continue;
    }
    // The item must be the same one as before the event, so pointers to it that are held elsewhere
    // keep working.
    ASSERT_EQ(d.ItemOf(targetId), target);
    EXPECT_EQ(Status(target), r.status);
    EXPECT_EQ(UpdateResult(target), r.result);
    EXPECT_EQ(d.Value(target, 1).AsInteger(), r.v);
    // Changing V from 20 to 21 leaves 20 in the rollback. An apply answered with urApplied or
    // urFail moves it to 21, urSkip keeps 20, and RestoreUpdates brings 20 back.
    EXPECT_EQ(l.RollbackV(target), r.rollback);
  }
}

TEST(MemDataCachedUpdatesTest, CancelBringsBackDeletedRecordsAndTheCount) {
  CachedList l;
  TSortTestList& d = l.data;
  ASSERT_TRUE(d.Locate(1));
  d.DeleteRecord();
  ASSERT_TRUE(d.Locate(3));
  d.Update(1, 33);
  // Deleting a changed record first takes its old values back, so V is 30 again and the change to
  // 33 is gone.
  d.DeleteRecord();
  d.SetToEnd();
  d.Insert({4, 40});
  // Records 1 and 3 are hidden but still in the list, which is how the cancel can return them to
  // their old places.
  EXPECT_EQ(d.VisibleIds(), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(d.GetRecordCount(), 2);
  EXPECT_TRUE(d.HasPendingUpdatesOrDeletes());
  d.CancelUpdates();
  EXPECT_EQ(d.VisibleIds(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(d.GetRecordCount(), 3);
  EXPECT_EQ(d.Value(d.ItemOf(3), 1).AsInteger(), 30);
  EXPECT_EQ(d.CacheCount(), 0);
  EXPECT_FALSE(d.GetUpdatesPending());
  // Record numbers follow the list again.
  d.SetRecordNo(3);
  // The third visible record is found by number only if the numbering was refreshed when 1 and 3
  // came back.
  EXPECT_EQ(d.Id(d.GetCurrentItem()), 3);
}

TEST(MemDataCachedUpdatesTest, PendingQueriesAndOldRecord) {
  CachedList l;
  TSortTestList& d = l.data;
  EXPECT_FALSE(d.GetUpdatesPending());
  d.SetToEnd();
  d.Insert({4, 40});
  EXPECT_TRUE(d.GetUpdatesPending());
  EXPECT_FALSE(d.HasPendingUpdatesOrDeletes());  // appended records do not count
  EXPECT_EQ(d.GetUpdateStatus(), isAppended);
  EXPECT_EQ(d.GetUpdateResult(), urNone);

  ASSERT_TRUE(d.Locate(2));
  d.Update(1, 21);
  d.Update(1, 22);
  // GetOldRecord writes a whole record, so the buffer has to be RecordSize bytes long.
  std::vector<uint8_t> rec(static_cast<size_t>(d.RecordSize()));
  d.GetOldRecord(rec.data());
  Variant v;
  d.GetFieldAsVariant(d.F(1), rec.data(), v);
  // The rollback is taken at the first change, so after 21 and 22 the old value is still 20.
  EXPECT_EQ(v.AsInteger(), 20);
  EXPECT_TRUE(d.HasPendingUpdatesOrDeletes());
  // Without a rollback the old record is the record itself.
  ASSERT_TRUE(d.Locate(1));
  d.GetOldRecord(rec.data());
  d.GetFieldAsVariant(d.F(1), rec.data(), v);
  EXPECT_EQ(v.AsInteger(), 10);
  // A deleted current record is hidden: the old record is that of the next one.
  ASSERT_TRUE(d.Locate(3));
  d.DeleteRecord();
  // The deleted record is still the current item, while GetOldRecord steps on to the next visible
  // one, record 4.
  EXPECT_EQ(d.Id(d.GetCurrentItem()), 3);
  d.GetOldRecord(rec.data());
  d.GetFieldAsVariant(d.F(0), rec.data(), v);
  EXPECT_EQ(v.AsInteger(), 4);
  d.SetToEnd();
  d.GetOldRecord(nullptr);  // nothing at Eof

  l.script.answers = {urApplied};
  d.ApplyUpdates(AllUpdateRecKinds);
  // Applied entries are no longer pending, yet they stay in the cache until the commit empties it.
  EXPECT_FALSE(d.GetUpdatesPending());
  EXPECT_FALSE(d.HasPendingUpdatesOrDeletes());
  d.CommitUpdates();
  EXPECT_EQ(d.CacheCount(), 0);
  EXPECT_EQ(d.Ids(), (std::vector<int32_t>{1, 2, 4}));
}

// The cache order of the apply tests: 1 updated, 5 appended, 3 deleted, 4 updated.
struct ApplyList : CachedList {
  // Entries keep the order in which the records were first changed, not the order of the list, so
  // the handler is called for 1, 5, 3 and 4.
  ApplyList() : CachedList(4) {
    data.Locate(1);
    data.Update(1, 11);
    data.SetToEnd();
    data.Insert({5, 50});
    data.Locate(3);
    data.DeleteRecord();
    data.Locate(4);
    data.Update(1, 41);
  }
  // To be asked only for records still in the list, as ItemOf gives nullptr for others.
  TUpdateRecAction ResultOf(int32_t id) { return UpdateResult(data.ItemOf(id)); }
};

TEST(MemDataCachedUpdatesTest, ApplyRunsSuspendedRetryAndHandlerFlags) {
  {
    SCOPED_TRACE("suspended run retried from its start");
    ApplyList l;
    int afterApply = 0, applied = 0;
    l.data.OnAfterApply = TMethod<void()>(+[](void* c) { ++*static_cast<int*>(c); }, &afterApply);
    l.data.OnApplied = TMethod<void()>(+[](void* c) { ++*static_cast<int*>(c); }, &applied);
    ASSERT_TRUE(l.data.Locate(2));
    // Records 1 and 5 are suspended and the retry for 3 sends the whole run back to 1. The script
    // then stays at urApplied, which makes 3 + 3 + 1 = 7 calls.
    l.script.answers = {urSuspended, urSuspended, urRetry, urApplied};
    l.data.ApplyUpdates(AllUpdateRecKinds);
    EXPECT_EQ(l.script.Ids(), (std::vector<int32_t>{1, 5, 3, 1, 5, 3, 4}));
    const auto& c = l.script.calls;
    EXPECT_EQ(c[0].kind, ukUpdate);
    EXPECT_FALSE(c[0].last);  // record 4 is updated too
    EXPECT_EQ(c[1].kind, ukInsert);
    // The flag marks the last entry of its kind, not of the whole cache: 5 is the only appended
    // record, whereas 1 is followed by 4, which is also an update.
    EXPECT_TRUE(c[1].last);
    EXPECT_EQ(c[2].kind, ukDelete);
    EXPECT_TRUE(c[6].last);
    // The retry closed the run: its items took the Action before they came again.
    EXPECT_EQ(c[3].resultBefore, urRetry);
    EXPECT_EQ(c[4].resultBefore, urRetry);
    for (int id : {1, 5, 3, 4}) EXPECT_EQ(l.ResultOf(id), urApplied) << id;
    EXPECT_EQ(l.data.Id(l.data.GetCurrentItem()), 2);  // the position comes back
    EXPECT_FALSE(l.data.InCacheProcessing());
    EXPECT_EQ(afterApply, 1);
    EXPECT_EQ(applied, 1);
  }
  {
    SCOPED_TRACE("a run closed by another action, skip");
    ApplyList l;
    // The urFail given for 5 ends the run begun at 1, so both records take it as their result.
    l.script.answers = {urSuspended, urFail, urApplied, urSkip};
    l.data.ApplyUpdates(AllUpdateRecKinds);
    EXPECT_EQ(l.script.Ids(), (std::vector<int32_t>{1, 5, 3, 4}));
    EXPECT_EQ(l.ResultOf(1), urFail);
    EXPECT_EQ(l.ResultOf(5), urFail);
    EXPECT_EQ(l.ResultOf(3), urApplied);
    EXPECT_EQ(l.ResultOf(4), urSkip);
    EXPECT_TRUE(l.data.HasPendingUpdatesOrDeletes());
    // Applied entries are passed over by the next apply.
    l.script.calls.clear();
    l.script.answers = {urApplied};
    // Without this reset the calls would start beyond the script's first answer.
    l.script.next = 0;
    l.data.ApplyUpdates(AllUpdateRecKinds);
    // Record 3 was applied and is passed over; failed and skipped entries are offered again.
    EXPECT_EQ(l.script.Ids(), (std::vector<int32_t>{1, 5, 4}));
  }
  {
    SCOPED_TRACE("retry of a single entry");
    ApplyList l;
    // With no suspended run before it, a retry repeats just its own entry, so record 1 comes three
    // times.
    l.script.answers = {urRetry, urRetry, urApplied};
    l.data.ApplyUpdates(AllUpdateRecKinds);
    EXPECT_EQ(l.script.Ids(), (std::vector<int32_t>{1, 1, 1, 5, 3, 4}));
  }
}

TEST(MemDataCachedUpdatesTest, RaisingHandlerLeavesTheFailingRecordCurrent) {
  ApplyList l;
  int afterApply = 0;
  l.data.OnAfterApply = TMethod<void()>(+[](void* c) { ++*static_cast<int*>(c); }, &afterApply);
  l.script.extra = [](int32_t id) {
    // Thrown after the call is logged but before an answer is given, so record 3 gets no result.
    if (id == 3) throw Exception("server refused");
  };
  ASSERT_TRUE(l.data.Locate(2));
  try {
    l.data.ApplyUpdates(AllUpdateRecKinds);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "server refused");
  }
  // A completed apply would return to record 2; after an error the position stays at the record
  // that caused it.
  EXPECT_EQ(l.data.Id(l.data.GetCurrentItem()), 3);
  EXPECT_FALSE(l.data.InCacheProcessing());
  // OnAfterApply belongs to a completed apply and is not called when the handler raises.
  EXPECT_EQ(afterApply, 0);
  EXPECT_EQ(l.ResultOf(1), urApplied);
  EXPECT_EQ(l.ResultOf(5), urApplied);
  EXPECT_EQ(l.ResultOf(3), urNone);
  EXPECT_EQ(l.ResultOf(4), urNone);
  // Commit applies what is left first.
  l.script.extra = nullptr;
  l.script.calls.clear();
  // Records 1 and 5 keep their results from the failed apply, so the handler sees 3 and 4 only.
  // Record 3 then leaves the list for good, as its delete is committed.
  l.data.CommitUpdates();
  EXPECT_EQ(l.script.Ids(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(l.data.CacheCount(), 0);
  EXPECT_EQ(l.data.Ids(), (std::vector<int32_t>{1, 2, 4, 5}));
  EXPECT_EQ(l.data.GetRecordCount(), 4);
}

TEST(MemDataCachedUpdatesTest, HandlerRemovingItsEntry) {
  // The walk goes on with the next entry, which takes the Action as its result and so is
  // passed over when that Action is urApplied.
  ApplyList l;
  l.script.extra = [&l](int32_t id) {
    // Reverting an appended record removes both the record and its cache entry while the apply is
    // still walking the cache.
    if (id == 5) l.data.RevertRecord();  // the appended record leaves the list
  };
  l.script.answers = {urApplied};
  l.data.ApplyUpdates(AllUpdateRecKinds);
  // Record 3 is missing here: it took over the urApplied meant for 5, and the walk went on to 4.
  EXPECT_EQ(l.script.Ids(), (std::vector<int32_t>{1, 5, 4}));
  EXPECT_EQ(l.data.ItemOf(5), nullptr);
  EXPECT_EQ(l.ResultOf(3), urApplied);
  // Of the four entries, 1, 3 and 4 remain until a commit.
  EXPECT_EQ(l.data.CacheCount(), 3);
}

TEST(MemDataCachedUpdatesTest, ApplyOnAClosedStoreRaises) {
  TSortTestList data({{"ID", dtInt32}});
  data.Close();
  data.SetCached(true);
  std::string message = "no error";
  try {
    data.ApplyUpdates(AllUpdateRecKinds);
  } catch (const Exception& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "Cannot apply cached updates: the record store is not open");
  // The store is still closed, but with caching off ApplyUpdates returns before that matters.
  data.SetCached(false);
  data.ApplyUpdates(AllUpdateRecKinds);  // without cached updates: nothing
}

TEST(MemDataCachedUpdatesTest, HandlerValuesAndRestore) {
  // The handler may change the new record; an apply that is not committed is undone by
  // RestoreUpdates, and a sorted list moves the record by the handler's values.
  CachedList l;
  TSortTestList& d = l.data;
  // Sorting by V starts with the order 1, 2, 3 for the values 10, 20, 30.
  d.SetIndexFieldNames("V");
  void* newBuf = nullptr;
  void* oldBuf = nullptr;
  d.AllocRecBuf(newBuf);
  d.AllocRecBuf(oldBuf);
  // The list uses these two buffers to hand the new and the old record to the handler; the test
  // keeps ownership of them.
  d.SetCacheRecBufs(newBuf, oldBuf);
  ASSERT_TRUE(d.Locate(1));
  d.Update(1, 15);
  std::vector<int32_t> oldSeen;
  l.script.extra = [&](int32_t) {
    Variant v;
    d.GetFieldAsVariant(d.F(1), d.OldCacheRecBuf(), v);
    oldSeen.push_back(v.AsInteger());
    // Overrides the 15 written by the update. The old buffer still shows 10, the value before the
    // change.
    d.PutFieldAsVariant(d.F(1), d.NewCacheRecBuf(), Variant(25));
  };
  d.ApplyUpdates(AllUpdateRecKinds);
  EXPECT_EQ(oldSeen, (std::vector<int32_t>{10}));
  // With V = 25 record 1 now belongs between 20 and 30.
  EXPECT_EQ(d.Ids(), (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ(l.RollbackV(d.ItemOf(1)), 25);
  d.RestoreUpdates();
  // The apply had moved the rollback to 25; restoring returns the value from before the update and
  // clears the result.
  EXPECT_EQ(l.RollbackV(d.ItemOf(1)), 10);
  EXPECT_EQ(UpdateResult(d.ItemOf(1)), urNone);
  // The buffers are detached before they are freed, so the list is not left with pointers to
  // released memory.
  d.SetCacheRecBufs(nullptr, nullptr);
  d.FreeRecBuf(newBuf);
  d.FreeRecBuf(oldBuf);
}

TEST(MemDataCachedUpdatesTest, BlobChangedInCachedModeIsSplitFromTheRollback) {
  TSortTestList d({{"ID", dtInt32}, {"M", dtMemo}});
  d.Append({1, "old"});
  d.SetCached(true);
  ASSERT_TRUE(d.Locate(1));
  std::vector<uint8_t> rec(static_cast<size_t>(d.RecordSize()));
  // The copied record refers to the same blob object as the stored one, so the change below goes
  // through that shared object.
  d.GetRecord(rec.data());
  TBlob* blob = d.GetBlob(d.F(1), rec.data());
  // From here on the blob keeps its previous content beside the new one, which UpdateRecord needs
  // to fill the rollback record.
  blob->SetCached();
  blob->SetAsString("new content");
  ASSERT_TRUE(blob->CanRollback());
  d.UpdateRecord(rec.data());

  PItemHeader item = d.ItemOf(1);
  PItemHeader rollback = Rollback(item);
  ASSERT_NE(rollback, nullptr);
  TBlob* current = d.GetBlob(d.F(1), Data(item));
  TBlob* old = d.GetBlob(d.F(1), Data(rollback));
  // The record keeps its blob object and a second object takes the old content, so a pointer to
  // the current blob remains valid.
  EXPECT_EQ(current, blob);
  EXPECT_NE(old, blob);
  EXPECT_EQ(old->AsString(), "old");
  EXPECT_EQ(current->AsString(), "new content");
  // The old content now lives in the rollback record's blob, so the current one has nothing left
  // to roll back to.
  EXPECT_FALSE(current->CanRollback());

  // Revert: the current blob object takes the old content back.
  d.RevertRecord();
  EXPECT_EQ(d.GetBlob(d.F(1), Data(item)), blob);
  EXPECT_EQ(blob->AsString(), "old");
  EXPECT_EQ(Rollback(item), nullptr);

  // The same through delete and cancel.
  d.GetRecord(rec.data());
  blob->SetAsString("again");
  d.UpdateRecord(rec.data());
  d.DeleteRecord();
  // The delete takes the old content back into the same object at once, before any cancel.
  EXPECT_EQ(blob->AsString(), "old");
  d.CancelUpdates();
  EXPECT_EQ(d.GetRecordCount(), 1);
  EXPECT_EQ(d.GetBlob(d.F(1), Data(d.ItemOf(1)))->AsString(), "old");
}

TEST(MemDataCachedUpdatesTest, LocalUpdateDeleteRevertsFirst) {
  // With local updating the change is not recorded; a delete reverts and removes.
  struct TLocal : TSortTestList {
    using TSortTestList::TSortTestList;
    // Opens a member of the base class that the test has no other way to set.
    void SetLocal(bool v) { local_update_ = v; }
  };
  TLocal d({{"ID", dtInt32}, {"V", dtInt32}});
  for (int i = 1; i <= 3; ++i) d.Append({i, i});
  d.SetCached(true);
  ASSERT_TRUE(d.Locate(2));
  d.Update(1, 22);
  d.SetToEnd();
  d.Insert({4, 4});
  // Switched on after the changes to 2 and 4, so both records still have cache entries when they
  // are deleted.
  d.SetLocal(true);
  ASSERT_TRUE(d.Locate(4));
  d.DeleteRecord();
  ASSERT_TRUE(d.Locate(2));
  // The update of record 2 is reverted, which drops its entry, and the record is then removed
  // instead of being marked deleted.
  d.DeleteRecord();
  EXPECT_EQ(d.Ids(), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(d.GetRecordCount(), 2);
  EXPECT_EQ(d.CacheCount(), 0);
  d.SetToEnd();
  d.Insert({5, 5});
  EXPECT_EQ(d.CacheCount(), 0);
  // An insert under local updating makes no entry, so the record counts as unmodified from the
  // start.
  EXPECT_EQ(Status(d.ItemOf(5)), isUnmodified);
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

TEST(MemDataCachedUpdatesTest, CloseFreesEntriesWithHeapStrings) {
  // Saved copies and rollback records of heap strings, freed when the store closes
  // (with the heap cleared as a whole or value by value).
  for (Word length : {Word{20}, Word{4000}}) {
    SCOPED_TRACE(length);
    TSortTestList d({{"ID", dtInt32}, {"S", dtExtString, length}});
    d.Append({1, "one"});
    // Fills the field to its full declared length, so the old values to be freed include the
    // largest possible string.
    d.Append({2, std::string(length, 'x').c_str()});
    d.SetCached(true);
    ApplyScript script;
    script.Install(d);
    for (int id : {1, 2}) {
      ASSERT_TRUE(d.Locate(id));
      d.Update(1, "changed");
    }
    // Leaves applied entries uncommitted, so the values saved for a restore still exist at Close.
    d.ApplyUpdates(AllUpdateRecKinds);
    ASSERT_TRUE(d.Locate(2));
    // A second change on top of the applied one reuses the entry of record 2, so the count stays
    // at 2 while more string copies hang on it.
    d.Update(1, "again");
    EXPECT_EQ(d.CacheCount(), 2);
    // Closes with both entries still in the cache; Close has to free them itself, without a commit
    // or cancel before it.
    d.Close();
    EXPECT_EQ(d.CacheCount(), 0);
  }
}

}  // namespace
}  // namespace kestro
