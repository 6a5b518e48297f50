#include "core/CRTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ExpectError.h"

namespace kestro {
namespace {

// --- Errors --------------------------------------------------------------------------------

TEST(CRTypes, ErrorsKeepTheirCodes) {
  const ECRError e(-1, "connection lost");
  EXPECT_EQ(e.ErrorCode(), -1);
  EXPECT_EQ(e.Message(), "connection lost");
  EXPECT_TRUE(e.Is<Exception>());

  const ESafeArrayError given(5, "own text");
  EXPECT_EQ(given.Message(), "own text");
  EXPECT_EQ(given.ErrorCode(), 5);
}

TEST(CRTypes, SafeArrayCheckRaisesByCode) {
  EXPECT_EQ(SafeArrayCheck(0), 0);
  EXPECT_EQ(SafeArrayCheck(1), 1);
  EXPECT_EQ(SafeArrayCheck(0x7FFFFFFF), 0x7FFFFFFF);

  struct Case {
    uint32_t code;
    const char* className;
    const char* message;
  };
  const Case cases[] = {
      {0x8002000B, "ESafeArrayBoundsError", "Variant array bounds error"},
      {0x8002000D, "ESafeArrayLockedError", "Variant array locked"},
      {0x8002000E, "ESafeArrayError", "Unexpected variant or safe array error: 8002000E"},
      {0x8002000C, "ESafeArrayError", "Unexpected variant or safe array error: 8002000C"},
      {0xFFFFFFFF, "ESafeArrayError", "Unexpected variant or safe array error: FFFFFFFF"},
      {0x80000000, "ESafeArrayError", "Unexpected variant or safe array error: 80000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const int32_t code = static_cast<int32_t>(c.code);
    try {
      SafeArrayCheck(code);
      ADD_FAILURE() << "no exception";
    } catch (const ESafeArrayError& e) {
      EXPECT_EQ(e.ClassName(), c.className);
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.ErrorCode(), code);
    }
  }
  EXPECT_THROW(SafeArrayError(0), ESafeArrayError);  // raises even for a success code
}

// --- TCRObjectList -------------------------------------------------------------------------

// Items that record their destruction in a shared log.
class TTracked : public TObject {
 public:
  TTracked(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  ~TTracked() override { log_->push_back(name_); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// An object whose TObject part does not start it: the list must delete it through that part.
struct TPayload {
  virtual ~TPayload() = default;
  char bytes[24] = {};
};
class TMixed : public TPayload, public TTracked {
 public:
  using TTracked::TTracked;
};

TEST(CRTypes, ObjectListOwnsItsItems) {
  std::vector<std::string> log;
  auto make = [&](const char* name) { return new TTracked(&log, name); };
  {
    TCRObjectList list;
    list.Add(make("a"));
    TObject* b = make("b");
    list.Add(b);
    list.Add(new TMixed(&log, "m"));
    list.Insert(0, make("z"));           // z a b m

    EXPECT_EQ(list.Extract(b), b);        // handed back alive
    list.Clear();                         // m a z, last index first
    EXPECT_EQ(log, (std::vector<std::string>{"m", "a", "z"}));
    log.clear();
    delete b;
    EXPECT_EQ(log, std::vector<std::string>{"b"});
    log.clear();

    list.Add(make("old"));
    TObject* fresh = make("new");
    list.SetItem(0, fresh);               // only the replaced object goes
    EXPECT_EQ(log, std::vector<std::string>{"old"});
    EXPECT_EQ(list.Items(0), fresh);
    list.SetItem(0, fresh);               // the same object: nothing happens
    EXPECT_EQ(log.size(), 1u);

    list.Add(make("d"));
    list.Add(make("e"));
    list.Add(make("f"));                  // new d e f
    list.Delete(1);
    EXPECT_EQ(list.Remove(list.Items(1)), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"old", "d", "e"}));
    log.clear();
    list.Add(new TMixed(&log, "m2"));
    list.Add(make("g"));                  // new f m2 g
    ExpectError<EListError>([&] { list.Delete(4); }, "List index (4) out of bounds");
  }
  // Destroying the list destroys what is left, last index first.
  EXPECT_EQ(log, (std::vector<std::string>{"g", "m2", "f", "new"}));
}

// --- TIntValueStringList ------------------------------------------------------------------

// Counts the change hook.
class TCountingIntList : public TIntValueStringList {
 public:
  int changes = 0;

 protected:
  void Changed() override { ++changes; }
};

TEST(CRTypes, IntValueListFind) {
  struct Case {
    std::vector<const char*> keys;  // inserted in this order with Insert
    bool sorted;                    // marked sorted (without reordering: keys are given in order)
    const char* key;
    bool found;
    int index;
  };
  const Case cases[] = {
      {{"A", "C"}, true, "B", false, 1},
      {{"A", "C"}, true, "c", true, 1},
      {{"A", "C"}, true, "0", false, 0},
      {{"A", "C"}, true, "D", false, 2},
      {{}, true, "A", false, 0},
      {{"A", "B", "B", "B", "C"}, true, "b", true, 1},  // the lowest of equal keys
      {{"B", "B"}, true, "B", true, 0},
      {{"X", "a", "A"}, false, "A", true, 1},           // unsorted: the first equal key
      {{"X", "a"}, false, "B", false, -1},
      {{"AB", "ABC"}, true, "abc", true, 1},            // a prefix sorts first
      {{"\xC3\x84"}, true, "\xC3\xA4", false, 1},       // Ä and ä: bytes above 127 do not fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TIntValueStringList list;
    if (c.sorted) list.Sort();  // empty: only sets the flag
    for (const char* k : c.keys) list.Insert(list.Count(), k, 0);
    int index = 99;
    EXPECT_EQ(list.Find(c.key, index), c.found);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(list.IndexOf(c.key), c.found ? c.index : -1);
  }
}

TEST(CRTypes, IntValueListAddSortAndDuplicates) {
  TCountingIntList list;
  list.Add("SELECT", 148);
  list.Add("abc", 1);
  list.Add("From", 120);
  EXPECT_EQ(list.Keys(2), "From");      // unsorted: appended
  list.Sort();
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(list.Keys(0), "abc");
  EXPECT_EQ(list.Keys(1), "From");
  EXPECT_EQ(list.changes, 4);

  ExpectError<Exception>([&] { list.Add("ABC", 2); }, "String \"ABC\" is already in the list");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.changes, 4);
  EXPECT_EQ(list.Add("AND", 29), 1);    // sorted position
  EXPECT_EQ(list.Add("\xC3\xA4nd", 7), 4);
  EXPECT_EQ(list.Add("\xC3\x84ND", 8), 4);  // differs from the one above: no fold above 127

  int32_t value = -5;
  EXPECT_TRUE(list.TryGetValue("select", value));
  EXPECT_EQ(value, 148);
  EXPECT_FALSE(list.TryGetValue("where", value));
  EXPECT_EQ(value, 0);

  const int before = list.changes;
  list.SetValues(0, 42);                // in place, no hook
  EXPECT_EQ(list.Values(0), 42);
  EXPECT_EQ(list.changes, before);
  list.Delete(0);
  list.Clear();
  EXPECT_EQ(list.changes, before + 2);
  ExpectError<EListError>([&] { list.Keys(0); }, "List index (0) out of bounds");
  ExpectError<EListError>([&] { list.Insert(1, "x", 0); }, "List index (1) out of bounds");

  // Assign: Add of every pair in the source's order; a sorted target refuses a repeat.
  TIntValueStringList source;
  source.Add("b", 2);
  source.Add("a", 1);
  source.Add("B", 3);
  TIntValueStringList unsortedTarget;
  unsortedTarget.Assign(source);
  EXPECT_EQ(unsortedTarget.Count(), 3);
  EXPECT_EQ(unsortedTarget.Values(2), 3);
  TIntValueStringList sortedTarget;
  sortedTarget.Add("old", 0);
  sortedTarget.Sort();
  ExpectError<Exception>([&] { sortedTarget.Assign(source); }, "String \"B\" is already in the list");
  EXPECT_EQ(sortedTarget.Count(), 2);
  EXPECT_EQ(sortedTarget.Keys(0), "a");
}

TEST(CRTypes, IntValueListIsCreatedThroughItsClass) {
  std::unique_ptr<TObject> obj(TIntValueStringList::StaticClass()->CreateInstance());
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->ClassName(), "TIntValueStringList");
}

// --- TStrValueStringList ------------------------------------------------------------------

class TListener : public TObject {
 public:
  int changes = 0;
  void Changed(TObject*) { ++changes; }
};

// Refuses empty names through the insert check.
class TCheckedList : public TStrValueStringList {
 protected:
  void CheckName(std::string_view name, std::string_view) override {
    if (name.empty()) throw Exception("empty name");
  }
};

std::vector<std::pair<std::string, std::string>> Pairs(const TStrValueStringList& list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < list.Count(); ++i) out.emplace_back(list.Keys(i), list.ValueFromIndex(i));
  return out;
}

TEST(CRTypes, StrValueListNotifications) {
  TListener listener;
  TStrValueStringList list;
  list.OnChange = MethodOf<&TListener::Changed>(&listener);

  list.BeginUpdate();
  list.Add("user", "sysdba");
  list.Add("host", "");
  list.Add("port", "3050");
  EXPECT_EQ(listener.changes, 0);
  list.EndUpdate();
  EXPECT_EQ(listener.changes, 1);

  list.Sort();
  EXPECT_EQ(listener.changes, 1);
  EXPECT_EQ(list.Keys(0), "host");
  list.SetValueFromIndex(0, "localhost");
  EXPECT_EQ(listener.changes, 2);

  list.SetValue("PORT", "3051");          // found: replaced
  EXPECT_EQ(list.Values("port"), "3051");
  list.SetValue("charset", "UTF8");       // absent: at its sorted place
  EXPECT_EQ(list.Keys(0), "charset");
  list.Remove("HOST");
  list.Remove("nothing");
  list.Delete(0);
  EXPECT_EQ(listener.changes, 6);
  EXPECT_EQ(Pairs(list), (std::vector<std::pair<std::string, std::string>>{{"port", "3051"}, {"user", "sysdba"}}));
  list.Clear();
  EXPECT_EQ(listener.changes, 7);

  // Destroying a list sends nothing.
  {
    TStrValueStringList doomed;
    doomed.Add("a", "1");
    doomed.OnChange = MethodOf<&TListener::Changed>(&listener);
  }
  EXPECT_EQ(listener.changes, 7);
}

TEST(CRTypes, StrValueListValuesAndAddStrings) {
  TStrValueStringList list;
  list.Add("empty", "");
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_EQ(list.Values("EMPTY"), "");
  AnsiString value = "x";
  EXPECT_FALSE(list.TryGetValue("missing", value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(list.TryGetValue("empty", value));

  TStringList lines;
  lines.Add("a=1");
  lines.Add("b");
  lines.Add("=x");
  lines.Add("c=d=e");
  TStrValueStringList parsed;
  parsed.AddStrings(lines);
  EXPECT_EQ(Pairs(parsed), (std::vector<std::pair<std::string, std::string>>{
                               {"a", "1"}, {"", ""}, {"", "x"}, {"c", "d=e"}}));

  // A duplicate in a sorted list stops AddStrings; the update still closes with one notice.
  TListener listener;
  TStrValueStringList sorted;
  sorted.Sort();
  sorted.OnChange = MethodOf<&TListener::Changed>(&listener);
  TStringList dup;
  dup.Add("k=1");
  dup.Add("K=2");
  ExpectError<Exception>([&] { sorted.AddStrings(dup); }, "String \"K\" is already in the list");
  EXPECT_EQ(sorted.UpdateCount(), 0);
  EXPECT_EQ(listener.changes, 1);
  EXPECT_EQ(Pairs(sorted), (std::vector<std::pair<std::string, std::string>>{{"k", "1"}}));

  TStrValueStringList more;
  more.AddStrings(parsed);
  more.AddStrings(more);  // adding a list to itself doubles it once
  EXPECT_EQ(more.Count(), 8);

  TCheckedList checked;
  ExpectError<Exception>([&] { checked.AddStrings(lines); }, "empty name");
  EXPECT_EQ(Pairs(checked), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}}));
}

TEST(CRTypes, StrValueListAssignTo) {
  TStrValueStringList source;
  source.Add("b", "2");
  source.Add("a", "1");

  TListener listener;
  TStrValueStringList target;
  target.Add("old", "0");
  target.OnChange = MethodOf<&TListener::Changed>(&listener);
  target.Assign(&source);
  EXPECT_EQ(listener.changes, 1);
  EXPECT_EQ(Pairs(target), Pairs(source));

  TStrValueStringList sortedTarget;
  sortedTarget.Sort();
  source.Add("B", "3");
  ExpectError<Exception>([&] { sortedTarget.Assign(&source); }, "String \"B\" is already in the list");
  EXPECT_EQ(sortedTarget.UpdateCount(), 0);

  TStringList other;
  ExpectError<EAssignError>([&] { other.Assign(&source); },
                            "Cannot assign a TStrValueStringList to a TStringList");
  ExpectError<EAssignError>([&] { target.Assign(&other); },
                            "Cannot assign a TStringList to a TStrValueStringList");
}

}  // namespace
}  // namespace kestro
