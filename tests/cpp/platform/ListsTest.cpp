/*
 * Checks the list classes, from plain pointer lists to a locked list, string lists and collections
 * of owned items. Subclasses and counters record what the lists report, so the tests cover not
 * just the contents but also which notifications arrive, in what order, and when owned objects are
 * freed. Many steps build on the state left by earlier ones, so moving or removing a line changes
 * the indexes and counts expected further down.
 */
#include "platform/Lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ExpectError.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

// Records every notification as "+x", "-x" (deleted) or "~x" (extracted).
class TRecordingList : public TList {
 public:
  std::vector<std::string> log;
  // Clears here because once this destructor has finished, virtual calls no longer reach this
  // class's Notify; the log member is still alive at this point.
  ~TRecordingList() override { Clear(); }

 protected:
  // Reads each item as a pointer to char, so non-null items must point to one. There is no null
  // check because null items are not reported.
  void Notify(void* item, TListNotification action) override {
    const char sign = action == lnAdded ? '+' : action == lnDeleted ? '-' : '~';
    log.push_back(std::string(1, sign) + *static_cast<const char*>(item));
  }
};

TEST(Lists, ListReportsAddedExtractedAndDeleted) {
  char a = 'a', b = 'b', c = 'c', d = 'd';
  TRecordingList list;
  EXPECT_EQ(list.Add(&a), 0);
  list.Insert(0, &b);                 // b a
  list.SetItem(0, &c);                // c a: b leaves, c enters
  list.SetItem(0, &c);                // the same item: nothing
  list.Add(nullptr);                  // c a nil: null items are not reported
  list.Add(&d);                       // c a nil d
  EXPECT_EQ(list.Extract(&a), &a);    // c nil d
  EXPECT_EQ(list.Extract(&a), nullptr);
  list.Exchange(0, 2);                // d nil c
  list.Move(0, 2);                    // nil c d
  // Orders by descending character code, with null counting as 0, so null c d becomes d c null.
  list.Sort([](void* x, void* y) {
    const int vx = x ? *static_cast<char*>(x) : 0, vy = y ? *static_cast<char*>(y) : 0;
    return vy - vx;
  });                                 // d c nil
  EXPECT_EQ(list.Items(0), &d);
  EXPECT_EQ(list.Last(), nullptr);
  EXPECT_EQ(list.Remove(&c), 1);      // d nil
  EXPECT_EQ(list.Remove(&c), -1);
  list.Add(&a);                       // d nil a
  list.Clear();                       // last index first
  EXPECT_EQ(list.Count(), 0);
  // Replacing b by c logs "-b" before "+c". The last two entries come from Clear on d null a,
  // which runs from the end and passes over the null.
  const std::vector<std::string> expected = {"+a", "+b", "-b", "+c", "+d", "~a", "-c", "+a", "-a", "-d"};
  EXPECT_EQ(list.log, expected);

  list.log.clear();
  list.SetCount(2);                   // two nil items, nothing reported
  EXPECT_EQ(list.Items(1), nullptr);
  // Replaces a null item, so only the arrival is logged; shrinking to zero then reports the item
  // as deleted.
  list.SetItem(1, &a);
  list.SetCount(0);
  EXPECT_EQ(list.log, (std::vector<std::string>{"+a", "-a"}));
}

TEST(Lists, ListIndexErrors) {
  TList list;
  ExpectError<EListError>([&] { list.First(); }, "List index (0) out of bounds");
  // On an empty list Last asks for Count - 1, hence the -1 in the message.
  ExpectError<EListError>([&] { list.Last(); }, "List index (-1) out of bounds");
  int x = 0;
  list.Add(&x);
  ExpectError<EListError>([&] { list.Items(1); }, "List index (1) out of bounds");
  ExpectError<EListError>([&] { list.Delete(-1); }, "List index (-1) out of bounds");
  ExpectError<EListError>([&] { list.Insert(2, &x); }, "List index (2) out of bounds");
  ExpectError<EListError>([&] { list.Move(0, 1); }, "List index (1) out of bounds");
  // The list holds one item, and capacity may not fall below Count.
  ExpectError<EListError>([&] { list.SetCapacity(0); }, "List capacity out of bounds (0)");
  list.Insert(1, &x);  // at Count is allowed
  EXPECT_EQ(list.Count(), 2);
  list.SetCapacity(100);
  EXPECT_GE(list.Capacity(), 100);
}

// A new TThreadList ignores duplicates, which the first three calls rely on. Each LockList needs
// its own UnlockList, including the nested one.
TEST(Lists, ThreadListDuplicatesAndRecursiveLock) {
  TThreadList list;
  int a = 0, b = 0;
  list.Add(&a);
  list.Add(&a);  // ignored
  list.Add(&b);
  TList* locked = list.LockList();
  EXPECT_EQ(locked->Count(), 2);
  EXPECT_EQ(list.LockList(), locked);  // the same thread may take it again
  list.Remove(&a);                     // ... also through the list's own calls
  list.UnlockList();
  list.UnlockList();
  list.SetDuplicates(dupError);
  ExpectError<EListError>([&] { list.Add(&b); }, "List does not allow duplicates");
  list.SetDuplicates(dupAccept);
  list.Add(&b);
  EXPECT_EQ(list.LockList()->Count(), 2);
  list.UnlockList();
}

TEST(Lists, ThreadListThreadedAdds) {
  TThreadList list;
  constexpr int kThreads = 4, kPerThread = 500;
  // Sized once before the threads start, so the element addresses handed to the list stay valid.
  std::vector<int> values(kThreads * kPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Every thread uses its own range of elements: thread 2 with i = 3 adds element 1003.
        // Since no address repeats, the default handling of duplicates drops nothing and the total
        // must be 2000.
        list.Add(&values[static_cast<size_t>(t * kPerThread + i)]);
        TList* l = list.LockList();
        EXPECT_GE(l->Count(), 1);
        list.UnlockList();
      }
    });
  }
  // All threads must finish before the count is read, and before the list and values they refer to
  // are destroyed.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(list.LockList()->Count(), kThreads * kPerThread);
  list.UnlockList();
}

// An object that counts how many of its kind are alive.
class TCounted : public TObject {
 public:
  // The counter belongs to the test and has to outlive every object that points to it.
  explicit TCounted(int* alive) : alive_(alive) { ++*alive_; }
  ~TCounted() override { --*alive_; }

 private:
  int* alive_;
};

TEST(Lists, SortedCaseInsensitiveStringListWithObjectsAndValues) {
  int alive = 0;
  TStringList list(/*ownsObjects=*/true);
  // Set before the first line is added, so each Add inserts at the sorted place and the object
  // moves with its string.
  list.SetSorted(true);
  list.AddObject("charlie=3", new TCounted(&alive));
  list.AddObject("Alpha=1", new TCounted(&alive));
  list.AddObject("bravo=2", new TCounted(&alive));
  list.Add("\xC3\x84rger=4");  // Ärger sorts after the ASCII letters
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Text(), "Alpha=1\nbravo=2\ncharlie=3\n\xC3\x84rger=4\n");

  int index = -1;
  EXPECT_TRUE(list.Find("BRAVO=2", index));
  EXPECT_EQ(index, 1);
  // Only whole lines match. "b" sorts after "Alpha=1" and before "bravo=2", so index is set to 1
  // although the result is false.
  EXPECT_FALSE(list.Find("b", index));
  EXPECT_EQ(index, 1);  // where it would go
  EXPECT_EQ(list.IndexOf("\xC3\xA4RGER=4"), 3);  // Unicode case folding
  EXPECT_EQ(list.IndexOfName("CHARLIE"), 2);
  EXPECT_EQ(list.Names(0), "Alpha");
  EXPECT_EQ(list.ValueFromIndex(1), "2");
  EXPECT_EQ(list.Values("alpha"), "1");
  EXPECT_EQ(list.Values("delta"), "");
  EXPECT_NE(list.Objects(2), nullptr);

  // Duplicates: ignored by default, refused with dupError, accepted (before the equal one).
  EXPECT_EQ(list.Add("ALPHA=1"), 0);
  EXPECT_EQ(list.Count(), 4);
  list.SetDuplicates(dupError);
  ExpectError<EStringListError>([&] { list.Add("alpha=1"); }, "String list does not allow duplicates");
  ExpectError<EStringListError>([&] { list.Insert(0, "x"); }, "Operation not allowed on sorted list");
  ExpectError<EStringListError>([&] { list.SetStrings(0, "x"); }, "Operation not allowed on sorted list");
  list.SetDuplicates(dupAccept);
  EXPECT_EQ(list.Add("alpha=1"), 0);
  EXPECT_EQ(list.Strings(1), "Alpha=1");
  // Removes the duplicate just added at index 0. It carried no object, so the count of living
  // objects stays at 3.
  list.Delete(0);

  // A new value moves the line to its sorted place; an empty one deletes it.
  list.SetValues("alpha", "zz");
  EXPECT_EQ(list.Strings(0), "Alpha=zz");  // the line keeps its name
  list.SetValues("bravo", "0");
  EXPECT_EQ(list.Names(1), "bravo");
  list.SetValueFromIndex(1, "0a");
  EXPECT_EQ(list.Strings(1), "bravo=0a");
  // An unknown name adds a new line, which sorts between charlie and the non-ASCII entry, at index
  // 3.
  list.SetValues("delta", "9");
  EXPECT_EQ(list.IndexOfName("delta"), 3);
  // Changing values has moved and rewritten lines without freeing the objects attached to them.
  EXPECT_EQ(alive, 3);
  list.SetValues("charlie", "");  // deleted with its object
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(list.IndexOfName("charlie"), -1);

  // Case-sensitive: re-sorted, and lookups respect case.
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("ALPHA=ZZ"), -1);
  EXPECT_EQ(list.IndexOf("Alpha=zz"), 0);
}

TEST(Lists, StringListOwnsObjectsAndAssign) {
  int alive = 0;
  {
    TStringList owner(true);
    owner.AddObject("a", new TCounted(&alive));
    owner.AddObject("b", new TCounted(&alive));
    owner.AddObject("c", new TCounted(&alive));
    owner.Delete(1);
    EXPECT_EQ(alive, 2);

    // Declared after owner and so destroyed first, which keeps the shared object pointers valid
    // for as long as copy exists.
    TStringList copy;  // not owning: shares the objects
    copy.SetDelimiter(';');
    copy.Add("old");
    // Replaces the old content and also the ';' set above, which is why CommaText and Delimiter
    // are checked afterwards.
    copy.Assign(&owner);
    EXPECT_EQ(copy.CommaText(), "a,c");
    EXPECT_EQ(copy.Objects(1), owner.Objects(1));
    EXPECT_EQ(copy.Delimiter(), ',');  // separators come along
    copy.Clear();
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);

  TStringList list;
  ExpectError<EAssignError>([&] { list.Assign(nullptr); }, "Cannot assign a nil to a TStringList");
}

TEST(Lists, StringListDelimitedAndText) {
  struct Case {
    std::vector<std::string> items;
    char delimiter;
    bool strict;
    const char* text;
  };
  // Without the strict setting, pieces with blanks, control characters, quotes or the delimiter
  // are quoted, and inner quotes doubled: d"e becomes "d""e". Strict mode leaves blanks alone. An
  // empty last item shows only as a trailing delimiter, but a list of one empty string is written
  // as "" to tell it from an empty list.
  const Case cases[] = {
      {{"a", "b c", "d\"e", "f;g", ""}, ';', false, "a;\"b c\";\"d\"\"e\";\"f;g\";"},
      {{"x", "y z"}, ',', true, "x,y z"},
      {{""}, ',', false, "\"\""},
      {{}, ',', false, ""},
      {{"tab\there", "\xC3\xA4"}, ',', false, "\"tab\there\",\xC3\xA4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    list.SetDelimiter(c.delimiter);
    list.SetStrictDelimiter(c.strict);
    for (const std::string& s : c.items) list.Add(s);
    EXPECT_EQ(list.DelimitedText(), c.text);
    TStringList back;
    back.SetDelimiter(c.delimiter);
    back.SetStrictDelimiter(c.strict);
    back.SetDelimitedText(c.text);
    std::vector<std::string> got;
    for (int i = 0; i < back.Count(); ++i) got.push_back(back.Strings(i));
    if (c.items.size() == 1 && c.items[0].empty()) {
      EXPECT_EQ(got, std::vector<std::string>{""});
    } else {
      EXPECT_EQ(got, c.items);
    }
  }

  // Parsing: blanks end pieces and are dropped unless StrictDelimiter; text after a
  // closing quote starts a new piece.
  TStringList list;
  // The comma inside the quotes belongs to th,ree, the x directly after the closing quote becomes
  // its own piece, and the final comma adds an empty one, making six.
  list.SetCommaText("  one two, \"th,ree\" , \"q\"x,");
  std::vector<std::string> got;
  for (int i = 0; i < list.Count(); ++i) got.push_back(list.Strings(i));
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "th,ree", "q", "x", ""}));

  // \r\n, a lone \r and \n each end one line, so \n\n yields the empty line at index 3. Text
  // writes \n after every line, including the last, which had none.
  list.SetText("l1\r\nl2\rl3\n\nl5");
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Strings(3), "");
  EXPECT_EQ(list.Text(), "l1\nl2\nl3\n\nl5\n");
}

// Counts the events of a list. Both methods take the sender to fit the event signature and ignore
// it.
class TChangeCounter : public TObject {
 public:
  int changes = 0;
  int changings = 0;
  void Changed(TObject*) { ++changes; }
  void Changing(TObject*) { ++changings; }
};

TEST(Lists, StringListChangeEventsAndUpdates) {
  TChangeCounter counter;
  TStringList list;
  // Binds the event to this particular counter, which is declared before the list and therefore
  // outlives it.
  list.OnChange = MethodOf<&TChangeCounter::Changed>(&counter);
  list.OnChanging = MethodOf<&TChangeCounter::Changing>(&counter);
  list.Add("b");
  list.Add("a");
  EXPECT_EQ(counter.changes, 2);
  EXPECT_EQ(counter.changings, 2);
  list.BeginUpdate();
  // Updates nest: OnChanging fires once as the outermost update begins and OnChange once as it
  // ends, so Add and Sort together raise each count from 2 to 3.
  list.BeginUpdate();
  list.Add("c");
  list.Sort();
  list.EndUpdate();
  EXPECT_EQ(counter.changes, 2);
  list.EndUpdate();
  EXPECT_EQ(counter.changes, 3);
  EXPECT_EQ(counter.changings, 3);
  list.SetSorted(true);  // sorts once more, reported
  list.Clear();
  EXPECT_EQ(counter.changes, 5);
}

// --- Collections ----------------------------------------------------------------------------

class TPointItem : public TCollectionItem {
  KESTRO_CLASS(TPointItem, TCollectionItem)
 public:
  int X = 0;
  // A source of another type, or null, makes the cast yield null and falls through to the
  // inherited Assign, which raises the error for mismatched classes.
  void Assign(const TPersistent* source) override {
    if (const auto* p = dynamic_cast<const TPointItem*>(source)) {
      X = p->X;
      return;
    }
    TCollectionItem::Assign(source);
  }
};

class TPoints : public TCollection {
  KESTRO_CLASS(TPoints, TCollection)
 public:
  // Passing the item class makes Add and Insert create TPointItem objects, which the static_cast
  // in Point depends on.
  TPoints() : TCollection(TPointItem::StaticClass()) {}
  TPointItem* Point(int i) const { return static_cast<TPointItem*>(Items(i)); }
  int updates = 0;
  std::vector<std::string> notes;

 protected:
  void Update(TCollectionItem*) override { ++updates; }
  // Logs the ID rather than the index, since the ID stays with an item when others are inserted or
  // removed. The item must still be readable when this is called.
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    notes.push_back((action == cnAdded ? "+" : action == cnExtracting ? "~" : "-") +
                    std::to_string(item->ID()));
  }
};

// Has no Assign of its own and is neither a collection nor an item, so it serves as the mismatched
// partner in the error checks.
class TUnrelated : public TPersistent {
  KESTRO_CLASS(TUnrelated, TPersistent)
};

TEST(Lists, CollectionItemsAndAssign) {
  TPoints points;
  TPointItem* p0 = static_cast<TPointItem*>(points.Add());
  p0->X = 10;
  // IDs follow creation and indexes follow position: p1 goes in front of p0 but gets ID 1, moving
  // p0 to index 1 with ID 0.
  TPointItem* p1 = static_cast<TPointItem*>(points.Insert(0));
  p1->X = 20;
  static_cast<TPointItem*>(points.Add())->X = 30;
  ASSERT_EQ(points.Count(), 3);
  EXPECT_EQ(points.Point(0), p1);
  EXPECT_EQ(p0->Index(), 1);
  EXPECT_EQ(p1->ID(), 1);
  EXPECT_EQ(points.FindItemID(0), p0);
  EXPECT_EQ(p0->Collection(), &points);

  points.Delete(0);                      // frees p1
  EXPECT_EQ(points.Point(0), p0);
  EXPECT_EQ(points.FindItemID(1), nullptr);
  delete points.Items(1);                // an item deleted by its owner's user leaves the list
  EXPECT_EQ(points.Count(), 1);
  // Delete reports an item twice, first as deleted and then as extracted ("-1", "~1"). Destroying
  // an item directly reports only the extraction, so there is no "-2".
  EXPECT_EQ(points.notes, (std::vector<std::string>{"+0", "+1", "+2", "-1", "~1", "~2"}));

  TPoints copy;
  copy.Add();
  // Taken after Add, so the difference covers Assign alone; clearing and refilling must count as a
  // single update.
  const int updatesBefore = copy.updates;
  copy.Assign(&points);                  // Clear, then one item per source item
  EXPECT_EQ(copy.updates, updatesBefore + 1);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Point(0)->X, 10);
  EXPECT_NE(copy.Point(0), p0);
  copy.SetItems(0, points.Point(0));
  EXPECT_EQ(copy.Point(0)->X, 10);

  TUnrelated other;
  // The message names the source first and the target second, so swapping the two objects swaps
  // the names.
  ExpectError<EAssignError>([&] { copy.Assign(&other); }, "Cannot assign a TUnrelated to a TPoints");
  ExpectError<EAssignError>([&] { other.Assign(&copy); }, "Cannot assign a TPoints to a TUnrelated");
  ExpectError<EAssignError>([&] { copy.Point(0)->Assign(&other); },
                            "Cannot assign a TUnrelated to a TPointItem");
  // The item class has to descend from TCollectionItem; TUnrelated comes directly from
  // TPersistent, so the constructor raises.
  ExpectError<EInvalidCast>([] { TCollection bad(TUnrelated::StaticClass()); }, "Invalid class typecast");
  ExpectError<EListError>([&] { copy.Items(1); }, "List index (1) out of bounds");

  // An item moved to another collection.
  TPointItem* moved = copy.Point(0);
  // Moves the same object instead of copying it: copy drops to 0 items while points grows from 1
  // to 2. SetIndex then brings it from the end to the front.
  moved->SetCollection(&points);
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(points.Count(), 2);
  moved->SetIndex(0);
  EXPECT_EQ(points.Point(0), moved);
}

}  // namespace
}  // namespace kestro
