/*
 * Sets sort texts on in-memory record lists and checks the resulting record order, links, record
 * numbers and parse errors. Lists come from TSortTestList, which is already open after
 * construction, so a new sort text takes effect at once; the tests then read the order back
 * through Ids, VisibleIds or a direct walk over the items. The larger tests rebuild the expected
 * order with std::stable_sort and hand it to ExpectSortedLike, which treats records with equal
 * keys as interchangeable. Later tests cover the return to natural order, the placing of inserted
 * and updated records, and a calculated sort column.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dataaccess/MemDataSortTestList.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

using testing_memdata::TSortTestList;
using namespace ItemHeader;

// Turns the outcome into text, so that the caller's table can compare successes and failures with
// one EXPECT_EQ. An exception not derived from Exception passes through and fails the test.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}

// Counts the sorts, so that a text set twice shows whether it sorted again.
class TCountingList : public TSortTestList {
 public:
  using TSortTestList::TSortTestList;
  void SortItems() override {
    ++sorts;
    TSortTestList::SortItems();
  }
  TCompareOptions GetSortOptions(const TSortColumn& column) const override {
    // The bit is added to the column's own options with OR, so direction and case handling stay as
    // the base class chose them.
    return TSortTestList::GetSortOptions(column) | (invertNulls ? CompareOptionBit(coInvertNullOrder) : 0);
  }
  int sorts = 0;
  bool invertNulls = false;
};

TEST(MemDataSortTest, IndexFieldNamesTexts) {
  // The field is given by name and resolved with FindField in the check, so the expected column
  // must point at the very descriptor the list holds.
  struct Column {
    const char* field;
    bool desc;
    TSortType type;
  };
  struct Case {
    const char* text;
    const char* error;  // nullptr: parsed
    std::vector<Column> columns;  // the columns built (also those before an error)
  };
  const Case cases[] = {
      {"Name DESC; [First Name] CIS, 'Order'", nullptr,
       {{"Name", true, stCaseSensitive}, {"First Name", false, stCaseInsensitive}, {"Order", false, stCaseSensitive}}},
      {";;Name;", nullptr, {{"Name", false, stCaseSensitive}}},
      {"   ", nullptr, {}},
      {"name cis desc, \"Order\" bin ASC", nullptr,
       {{"Name", true, stCaseInsensitive}, {"Order", false, stBinary}}},
      {"[Name]DESC,[First Name]", nullptr, {{"Name", true, stCaseSensitive}, {"First Name", false, stCaseSensitive}}},
      {"'It''s'", nullptr, {{"It's", false, stCaseSensitive}}},
      {"Name, Name CS", nullptr, {{"Name", false, stCaseSensitive}, {"Name", false, stCaseSensitive}}},
      {"Name DESC ASC", "Invalid IndexFieldNames format!", {{"Name", true, stCaseSensitive}}},
      {"Name CIS BIN", "Invalid IndexFieldNames format!", {{"Name", false, stCaseInsensitive}}},
      {"Name FOO", "Invalid IndexFieldNames format!", {{"Name", false, stCaseSensitive}}},
      {"Name = 1", "Invalid IndexFieldNames format!", {{"Name", false, stCaseSensitive}}},
      {"Name 'DESC'", "Invalid IndexFieldNames format!", {{"Name", false, stCaseSensitive}}},
      {"Date", "Invalid IndexFieldNames format!", {}},  // a keyword of the filter language
      {"(Name)", "Invalid IndexFieldNames format!", {}},
      {"Name; Nope", "Field Nope not found", {{"Name", false, stCaseSensitive}}},
      {"'Nope'", "Field Nope not found", {}},
      {"[No pe]", "Field No pe not found", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TSortTestList data({{"Name", dtString, 20}, {"First Name", dtString, 20}, {"Order", dtInt32}, {"It's", dtInt32}});
    const std::string message = MessageOf([&] { data.SetIndexFieldNames(c.text); });
    EXPECT_EQ(message, c.error != nullptr ? c.error : "no error");
    EXPECT_EQ(data.IndexFieldNames(), c.text);  // the text stays set also when refused
    // Checked with ASSERT because the loop below indexes the columns by the expected count. For a
    // refused text the count includes what was built before the error: "Name DESC ASC" leaves one
    // descending column, while "(Name)" leaves none.
    ASSERT_EQ(data.GetSortColumnCount(), static_cast<int>(c.columns.size()));
    for (size_t i = 0; i < c.columns.size(); ++i) {
      const TSortColumn* column = data.GetSortColumn(static_cast<int>(i));
      EXPECT_EQ(column->FieldDesc, data.FindField(c.columns[i].field)) << i;
      EXPECT_EQ(column->DescendingOrder, c.columns[i].desc) << i;
      EXPECT_EQ(column->SortType, c.columns[i].type) << i;
    }
  }
}

TEST(MemDataSortTest, SameTextDoesNothingAndClosedStoreParsesLater) {
  TCountingList data({{"ID", dtInt32}, {"Name", dtString, 20}});
  data.SetIndexFieldNames("Name");
  // The list is open but empty, and the sort still runs once; the counter therefore follows
  // accepted texts and not the number of records.
  EXPECT_EQ(data.sorts, 1);
  data.SetIndexFieldNames("Name");
  EXPECT_EQ(data.sorts, 1);
  data.SetIndexFieldNames("NAME");  // another text, though the same field
  EXPECT_EQ(data.sorts, 2);

  // Closed and not prepared: only kept; the layout parses it.
  data.Close();
  data.SetIndexFieldNames("ID DESC");
  // The count alone proves nothing here, since the old text "NAME" also had one column. The
  // ascending direction shows that the old column is still in place, and the same check after
  // InitFieldsLayout shows the new one.
  EXPECT_EQ(data.GetSortColumnCount(), 1);
  EXPECT_FALSE(data.GetSortColumn(0)->DescendingOrder);
  data.InitFieldsLayout();
  ASSERT_EQ(data.GetSortColumnCount(), 1);
  EXPECT_TRUE(data.GetSortColumn(0)->DescendingOrder);
}

TEST(MemDataSortTest, NullOrder) {
  // The rows hold V = 20, null, 10, null for ids 1 to 4. Nulls count as lowest by default, so
  // ascending gives 2, 4, 3, 1 and descending puts them last. Inverting swaps the end at which
  // they stand in both directions. ID as second column settles the tie between the two nulls,
  // which makes the expected order exact.
  struct Case {
    const char* text;
    bool invert;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {"V, ID", false, {2, 4, 3, 1}},
      {"V DESC, ID", false, {1, 3, 2, 4}},
      {"V, ID", true, {3, 1, 2, 4}},
      {"V DESC, ID", true, {2, 4, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.invert ? " inverted" : ""));
    TCountingList data({{"ID", dtInt32}, {"V", dtInt32}});
    // Set before the sort text, because that call sorts at once and the options must already be
    // right.
    data.invertNulls = c.invert;
    data.Append({1, 20});
    data.Append({2, Variant::Null()});
    data.Append({3, 10});
    data.Append({4, Variant::Null()});
    data.SetIndexFieldNames(c.text);
    EXPECT_EQ(data.Ids(), c.ids);
  }
}

// Checks a sorted list against the model order of the same items: equal keys position by
// position, every item still in the list exactly once at its old address with its old
// data, links consistent, record numbers 1..n.
void ExpectSortedLike(TSortTestList& data, const std::vector<PItemHeader>& model,
                      const std::vector<int32_t>& idOfModel) {
  // The links are checked before the walk below relies on them. A failed ASSERT leaves just this
  // function, so the calling test carries on with its next statement.
  ASSERT_TRUE(data.LinksConsistent());
  std::vector<PItemHeader> actual;
  for (PItemHeader p = data.GetFirstItem(); p != nullptr; p = Next(p)) actual.push_back(p);
  ASSERT_EQ(actual.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) {
    // Compares keys and not item addresses: records with equal keys may stand in another order
    // than in the stable model, and that is accepted.
    ASSERT_EQ(data.CompareRecords(Data(actual[i]), Data(model[i])), 0) << "position " << i;
    ASSERT_EQ(RecNo(actual[i]), static_cast<int32_t>(i + 1));
  }
  std::set<PItemHeader> a(actual.begin(), actual.end()), m(model.begin(), model.end());
  // Sizes already match and the model's items are distinct, so equal sets rule out both a lost
  // item and one linked twice.
  ASSERT_EQ(a, m);
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(data.Id(model[i]), idOfModel[i]);
}

TEST(MemDataSortTest, RandomRecordsSortLikeStableSort) {
  // A fixed seed gives the same records on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  const char* names[] = {"a", "A", "b", "B", "ab", "Ab", "", "c"};
  TSortTestList data({{"ID", dtInt32}, {"A", dtInt32}, {"B", dtString, 4}});
  for (int i = 1; i <= 10000; ++i) {
    // Values 0 to 19 are keys and 20 stands for null. Ignoring case, the eight names make five
    // different texts, so there are at most 21 * 5 = 105 distinct key pairs for 10000 records, and
    // long runs of equal keys are certain.
    const int a = static_cast<int>(rng() % 21);
    data.Append({i, a == 20 ? Variant::Null() : Variant(a), Variant(names[rng() % 8])});
  }
  data.SetIndexFieldNames("A DESC; B CIS");
  // The model: the items in their natural order, stable-sorted by the same comparison.
  std::vector<PItemHeader> model;
  for (int id = 1; id <= 10000; ++id) model.push_back(nullptr);
  // The list is already sorted here, so the natural order is rebuilt from the ids: the item with
  // id 1 goes to slot 0, id 10000 to slot 9999.
  for (PItemHeader p = data.GetFirstItem(); p != nullptr; p = Next(p)) model[data.Id(p) - 1] = p;
  std::vector<PItemHeader> natural = model;
  // The model uses the list's own CompareRecords, so this test checks the sorting and relinking,
  // not the comparison itself.
  std::stable_sort(model.begin(), model.end(),
                   [&](PItemHeader x, PItemHeader y) { return data.CompareRecords(Data(x), Data(y)) < 0; });
  std::vector<int32_t> ids;
  for (PItemHeader p : model) ids.push_back(data.Id(p));
  ExpectSortedLike(data, model, ids);
  EXPECT_EQ(data.GetRecordCount(), 10000);
  // The natural order comes back.
  data.SetIndexFieldNames("");
  std::vector<int32_t> expected(10000);
  for (int i = 0; i < 10000; ++i) expected[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(data.Ids(), expected);
  EXPECT_FALSE(data.OrderSaved());
  (void)natural;
}

TEST(MemDataSortTest, SmallListsOfEveryShape) {
  std::mt19937 rng(99);
  // Starts at 0 and 1, where there is nothing to reorder, and covers each length up to 40 with six
  // key patterns, 246 lists in total.
  for (int n = 0; n <= 40; ++n) {
    for (int shape = 0; shape < 6; ++shape) {
      SCOPED_TRACE("n=" + std::to_string(n) + " shape=" + std::to_string(shape));
      TSortTestList data({{"ID", dtInt32}, {"K", dtInt32}});
      for (int i = 1; i <= n; ++i) {
        int k;
        switch (shape) {
          case 0: k = i; break;                            // sorted
          case 1: k = n - i; break;                        // reversed
          case 2: k = 7; break;                            // all equal
          case 3: k = static_cast<int>(rng() % 3); break;  // many duplicates
          case 4: k = (i % 2) ? i : -i; break;             // zigzag
          default: k = static_cast<int>(rng() % 1000); break;
        }
        data.Append({i, k});
      }
      data.SetIndexFieldNames("K");
      std::vector<PItemHeader> model;
      for (PItemHeader p = data.GetFirstItem(); p != nullptr; p = Next(p)) model.push_back(p);
      // The items were collected after the sort. Ids were given in append order, so sorting by id
      // first restores the natural order on which the stable sort below depends.
      std::sort(model.begin(), model.end(), [&](PItemHeader x, PItemHeader y) { return data.Id(x) < data.Id(y); });
      // Compares the integer keys directly, so the model's order does not depend on the list's
      // comparison.
      std::stable_sort(model.begin(), model.end(), [&](PItemHeader x, PItemHeader y) {
        return data.Value(x, 1).AsInteger() < data.Value(y, 1).AsInteger();
      });
      std::vector<int32_t> ids;
      for (PItemHeader p : model) ids.push_back(data.Id(p));
      ExpectSortedLike(data, model, ids);
      // Sorts a list that is at this point already ascending by the same key, so the new order is
      // the reverse apart from ties.
      data.SetIndexFieldNames("K DESC");
      std::vector<int32_t> keys;
      for (PItemHeader p = data.GetFirstItem(); p != nullptr; p = Next(p)) keys.push_back(data.Value(p, 1).AsInteger());
      // Descending keys read backwards must not decrease; equal neighbours and an empty list pass
      // as well.
      EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));
      ASSERT_TRUE(data.LinksConsistent());
    }
  }
}

TEST(MemDataSortTest, NaturalOrderPutsHiddenAndLaterRecordsLast) {
  TSortTestList data({{"ID", dtInt32}, {"K", dtInt32}});
  // Record 2 is hidden from the start: it has no record number when the first sort saves
  // the natural order.
  data.FilterFunc = +[](void* rec) {
    int32_t id;
    // ID is the first field, so its four bytes lie at the start of the record.
    std::memcpy(&id, rec, 4);
    return id != 2;
  };
  const int keys[] = {50, 20, 40, 10, 30};
  for (int i = 0; i < 5; ++i) data.Append({i + 1, keys[i]});
  data.SetIndexFieldNames("K");
  // Keys by id are 50, 20, 40, 10, 30. Without the hidden record 2 the ascending order is 4 (10),
  // 5 (30), 3 (40), 1 (50).
  EXPECT_EQ(data.VisibleIds(), (std::vector<int32_t>{4, 5, 3, 1}));
  data.Append({6, 25});  // lands at its sorted place
  EXPECT_EQ(data.VisibleIds(), (std::vector<int32_t>{4, 6, 5, 3, 1}));
  data.FilterFunc.Clear();
  data.FilterUpdated();
  data.SetIndexFieldNames("");
  const std::vector<int32_t> ids = data.Ids();
  ASSERT_EQ(ids.size(), 6u);
  EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 4), (std::vector<int32_t>{1, 3, 4, 5}));
  // Records 2 and 6 have no number in the saved natural order, so they follow the four that do.
  // Their order between themselves is left open, hence the set.
  EXPECT_EQ(std::set<int32_t>(ids.begin() + 4, ids.end()), (std::set<int32_t>{2, 6}));
  EXPECT_EQ(data.GetRecordCount(), 6);
  EXPECT_TRUE(data.LinksConsistent());
}

TEST(MemDataSortTest, InsertLandsAtItsPlace) {
  // The new record is put before the current one and then moves until its neighbours fit. Key 25
  // inserted before id 1 passes 10 and the three 20s and stops before 30; key 15 inserted before
  // id 5 goes back past the 20s and stops after 10.
  struct Case {
    int at;  // the current record's id before the insert; 0 Bof, -1 Eof
    int key;
    std::vector<int32_t> ids;
  };
  // Keys by id: 1:10 2:20 3:20 4:20 5:30.
  const Case cases[] = {
      {3, 20, {1, 2, 9, 3, 4, 5}},  // equal to both neighbours: stays where inserted
      {2, 20, {1, 9, 2, 3, 4, 5}},
      {1, 25, {1, 2, 3, 4, 9, 5}},  // moves forward
      {5, 15, {1, 9, 2, 3, 4, 5}},  // moves back
      {0, 40, {1, 2, 3, 4, 5, 9}},  // before the first, moves to the end
      {-1, 5, {9, 1, 2, 3, 4, 5}},  // appended, moves to the front
      {-1, 30, {1, 2, 3, 4, 5, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " " + std::to_string(c.key));
    TSortTestList data({{"ID", dtInt32}, {"K", dtInt32}});
    const int keys[] = {10, 20, 20, 20, 30};
    for (int i = 0; i < 5; ++i) data.Append({i + 1, keys[i]});
    data.SetIndexFieldNames("K");
    if (c.at == 0)
      data.SetToBegin();
    else if (c.at < 0)
      data.SetToEnd();
    else
      ASSERT_TRUE(data.Locate(c.at));
    data.Insert({9, c.key});
    EXPECT_EQ(data.Ids(), c.ids);
    EXPECT_EQ(data.Id(data.GetCurrentItem()), 9);
    // Record numbers start at 1: for the first case id 9 is at index 2 of the expected ids, so its
    // number is 3.
    const auto pos = std::find(c.ids.begin(), c.ids.end(), 9) - c.ids.begin() + 1;
    EXPECT_EQ(data.GetRecordNo(), pos);
    EXPECT_TRUE(data.LinksConsistent());
  }
}

TEST(MemDataSortTest, UpdateMovesAndRenumbers) {
  TSortTestList data({{"ID", dtInt32}, {"K", dtInt32}});
  for (int i = 1; i <= 4; ++i) data.Append({i, i * 10});
  data.SetIndexFieldNames("K");
  ASSERT_TRUE(data.Locate(1));
  // Key 10 becomes 35 among 20, 30 and 40, so record 1 moves to third place. It stays current
  // after the move, which is why the next Update needs no new Locate.
  data.Update(1, 35);
  EXPECT_EQ(data.Ids(), (std::vector<int32_t>{2, 3, 1, 4}));
  EXPECT_EQ(data.GetRecordNo(), 3);
  data.Update(1, 5);
  EXPECT_EQ(data.Ids(), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(data.GetRecordNo(), 1);
}

TEST(MemDataSortTest, CalculatedColumnGoesThroughTheHook) {
  TSortTestList data({{"ID", dtInt32}, {"C", dtInt32, 0, true}});
  // Just ID is given; C is computed when the sort needs it. The values are 1, 2, 0, 1, 2, so C
  // descending with ID as tie-breaker gives 2, 5, then 1, 4, then 3.
  for (int i = 1; i <= 5; ++i) data.Append({i});
  // The hook copies the record and computes C = ID mod 3.
  testing_memdata::TModuloCalc ctx(data, 1, 3);
  data.SetIndexFieldNames("C DESC, ID");
  EXPECT_EQ(data.Ids(), (std::vector<int32_t>{2, 5, 1, 4, 3}));
  EXPECT_GT(ctx.calls, 0);
  // The hook points at ctx, which is declared after the list and so destroyed before it. Clearing
  // the hook keeps the list from calling into a dead object while it closes.
  data.CalcFieldsHook = nullptr;
}

}  // namespace
}  // namespace kestro
