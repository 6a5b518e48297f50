/*
 * Checks what filter expressions yield when they are evaluated against one record. The fixture
 * writes a row of variants into a record buffer, sets and prepares the filter text, points the
 * store at the buffer and evaluates the expression tree to a variant. Later tests take the store's
 * own route instead: opening and closing, EvalFilter, a clone that shares its source's filter, and
 * constraints. Date texts depend on the global format settings, so each test switches them to
 * yyyy-mm-dd and puts them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dataaccess/MemDataFilter.h"
#include "dataaccess/MemDataTestStore.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Variant.h"

namespace kestro {
namespace {

using testing_memdata::TestRecord;
using testing_memdata::TSpecData;

// The pattern must cover the whole value, and case counts. "%" and "*" stand for any run of
// characters, including none, and "_" for exactly one. A backslash makes a following wildcard or
// backslash literal; before an ordinary character, or at the end, it stands for itself, so the
// pattern a\b matches the value a\b.
TEST(MemDataFilterMatchTest, MatchLikeTable) {
  struct Case {
    const char* value;
    const char* pattern;
    bool match;
  } cases[] = {
      {"", "", true},          {"a", "", false},         {"", "a", false},          {"abc", "abc", true},
      {"abc", "abC", false},   {"abc", "ab", false},     {"ab", "abc", false},      {"", "%", true},
      {"", "*", true},         {"abc", "%", true},       {"abc", "a%", true},       {"abc", "a*", true},
      {"abc", "%c", true},     {"abc", "*b*", true},     {"abc", "%d", false},      {"abc", "a%%c", true},
      {"abc", "%a%b%c%", true}, {"aXbXc", "a%b%c", true}, {"abcb", "%b", true},     {"abca", "%b", false},
      {"abc", "a_c", true},    {"ac", "a_c", false},     {"abbc", "a_c", false},    {"a", "_", true},
      {"", "_", false},        {"a%", "a\\%", true},     {"ab", "a\\%", false},     {"a*", "a\\*", true},
      {"ab", "a\\*", false},   {"a\\", "a\\\\", true},   {"a_", "a\\_", true},      {"ab", "a\\_", false},
      {"a\\b", "a\\b", true},  {"a\\", "a\\", true},     {"abc", "%\\%", false},    {"50%", "%\\%", true},
      {"ab", "a%b%", true},    {"a", "a%b", false},      {"abcabd", "%abd", true},  {"aaaaaaaaaaaaaaaab", "%a%a%a%a%c", false},
  };
  // Two rows need the matcher to retry. For "abcabd" against "%abd" the first "ab" runs into "c",
  // so matching must resume further on and succeed at the second "ab". The row of many "a" against
  // "%a%a%a%a%c" has no "c", and a matcher that tries every split would do a great deal of work
  // before failing.
  for (const Case& c : cases) EXPECT_EQ(MatchLike(c.value, c.pattern), c.match) << c.value << " ~ " << c.pattern;
}

// Values of one record: Empty leaves the field null.
struct Row {
  // Rows are brace-initialised by position, so {{}, {}, 5} sets only qty. The order must stay that
  // of the values array in Fill and of the field specs in the fixture.
  Variant name{};
  Variant code{};
  Variant qty{};
  Variant price{};
  Variant orderDate{};
  Variant flag{};
  Variant calc{};
};

// The test store with the record under test set directly.
class TFilterStore : public TSpecData {
 public:
  using TSpecData::TSpecData;
  // Only the pointer is kept, so the buffer has to outlive the evaluation. The fixture's rec
  // member does.
  void UseRecord(void* recBuf) { filter_rec_buf_ = recBuf; }
};

class FilterEvalTest : public ::testing::Test {
 protected:
  FilterEvalTest()
      : data({{"Name", dtString, 20},
              {"Code", dtString, 10},
              {"Qty", dtInt32},
              {"Price", dtFloat},
              {"OrderDate", dtDate},
              {"Flag", dtBoolean},
              {"Calc", dtInt32}}),
        rec(data) {
    data.AutoInitFields = false;
    // Marks Calc as a calculated field before any filter is prepared. The result table depends on
    // it: a null "Calc" on its own gives Null, whereas a null "Qty" gives False.
    data.FindField("Calc")->FieldDescKind = fdkInternalCalc;
  }

  void SetUp() override {
    // The settings are global, so a full copy is kept for TearDown, which gtest also runs after a
    // failed test.
    saved_ = DefaultFormatSettings();
    DefaultFormatSettings().ShortDateFormat = "yyyy-mm-dd";
    DefaultFormatSettings().DateSeparator = '-';
  }
  void TearDown() override { DefaultFormatSettings() = saved_; }

  // InitRecord clears what the previous row left, so a field that is not written stays null. An
  // empty string is not an Empty variant: {""} stores a non-null empty name, which is why "Name IS
  // NULL" is false for it.
  void Fill(const Row& row) {
    data.InitRecord(rec);
    const Variant* values[] = {&row.name, &row.code, &row.qty, &row.price, &row.orderDate, &row.flag, &row.calc};
    // The bound is the number of fields in the constructor and of pointers in the array; a new
    // field has to be added in all of these places.
    for (int i = 0; i < 7; ++i) {
      if (!values[i]->IsEmpty()) data.PutFieldAsVariant(data.F(i), rec, *values[i]);
    }
  }

  // Prepares the text as the store's filter and evaluates it against the row.
  Variant Evaluate(const char* text, const Row& row) {
    Fill(row);
    data.SetFilterText(text);
    // The store is not open here, so setting the text does not prepare it. Without this call there
    // would be no expression to evaluate.
    data.Filter()->Prepare();
    data.UseRecord(rec);
    Variant result;
    // Evaluates the tree directly instead of through EvalFilter, so the caller sees the raw
    // variant with its type, or Null, and not just pass or fail.
    data.Eval(result, data.GetFilterExpression());
    return result;
  }

  // Declared before rec because rec is built from it; members are constructed in declaration order
  // and destroyed in reverse.
  TFilterStore data;
  TestRecord rec;

 private:
  TFormatSettings saved_;
};

Variant Date(Word y, Word m, Word d) { return Variant::FromDate(EncodeDate(y, m, d)); }

// The 1899 rows cover dates on both sides of day zero, 1899-12-30. The 31st is day 1 and the 29th
// is day -1, so a comparison that lost the sign would call them equal.
TEST_F(FilterEvalTest, ResultTable) {
  // expected: "T" / "F" for a Boolean result, "N" for Null, "!" when evaluating raises.
  struct Case {
    const char* filter;
    Row row;
    // A null operand makes "=", "<" and ">" false but "<>" true, and a null name still passes LIKE
    // '%'. A bare null "Qty" is false, while UPPER of a null name stays Null.
    const char* expected;
  } cases[] = {
      // "=" and "<>" match strings as patterns.
      {"Name = 'A%'", {"Alpha"}, "T"},
      {"Name = 'A%'", {"A%"}, "T"},
      {"Name = 'A%'", {"Beta"}, "F"},
      {"Name <> 'A%'", {"Alpha"}, "F"},
      {"Name <> 'A%'", {"A%"}, "F"},
      {"Name = 'A\\%'", {"Alpha"}, "F"},
      {"Name = 'A\\%'", {"A%"}, "T"},
      {"Name LIKE 'a_c'", {"abc"}, "T"},
      {"Name LIKE 'a_c'", {"ABC"}, "F"},
      {"Name LIKE '%'", {""}, "T"},
      {"Name NOT LIKE 'a%'", {"abc"}, "F"},
      {"NOT NOT Name LIKE 'a%'", {"abc"}, "T"},
      {"Code IN ('A%', 'B%')", {{}, "Bravo"}, "T"},
      {"Code IN ('A%', 'B%')", {{}, "Charlie"}, "F"},
      {"Code NOT IN ('A%', 'B%')", {{}, "Charlie"}, "T"},
      {"Name IN ('O''Brien')", {"O'Brien"}, "T"},
      {"Name = 'O''Brien'", {"O'Brien"}, "T"},
      // Numbers: "=" against text is the variant equality, the other operators match the text.
      {"Qty = '5'", {{}, {}, 5}, "T"},
      {"Qty = '5'", {{}, {}, 50}, "F"},
      {"Qty <> '5%'", {{}, {}, 50}, "F"},
      {"Qty <> '5%'", {{}, {}, 60}, "T"},
      {"Qty LIKE '5%'", {{}, {}, 50}, "T"},
      {"Qty IN (4, 5)", {{}, {}, 5}, "T"},
      {"Qty IN (4, 6)", {{}, {}, 5}, "F"},
      {"Qty * 2 + 1 = 11", {{}, {}, 5}, "T"},
      {"-Qty > -6", {{}, {}, 5}, "T"},
      {"Qty BETWEEN 1 AND 5", {{}, {}, 5}, "T"},
      {"Qty BETWEEN 1 AND 5", {{}, {}, 6}, "F"},
      {"Qty NOT BETWEEN 1 AND 5", {{}, {}, 6}, "T"},
      {"Qty > 3 AND Name LIKE 'a%'", {"abc", {}, 5}, "T"},
      {"Qty > 9 OR Name LIKE 'a%'", {"abc", {}, 5}, "T"},
      {"NOT Qty > 3", {{}, {}, 5}, "F"},
      {"Price > 'abc'", {{}, {}, {}, 1.5}, "!"},
      // Dates: text read as a date, equal to the millisecond.
      {"OrderDate = '2020-01-31'", {{}, {}, {}, {}, Date(2020, 1, 31)}, "T"},
      {"OrderDate = '2020-02-01'", {{}, {}, {}, {}, Date(2020, 1, 31)}, "F"},
      {"OrderDate = '2020-01-31 00:00:01'", {{}, {}, {}, {}, Date(2020, 1, 31)}, "F"},
      {"OrderDate > '2020-01-01'", {{}, {}, {}, {}, Date(2020, 1, 31)}, "T"},
      {"OrderDate = '1899-12-31'", {{}, {}, {}, {}, Date(1899, 12, 29)}, "F"},
      {"OrderDate = '1899-12-29'", {{}, {}, {}, {}, Date(1899, 12, 29)}, "T"},
      {"OrderDate = 'someday'", {{}, {}, {}, {}, Date(2020, 1, 31)}, "!"},
      {"YEAR(OrderDate) = 2020", {{}, {}, {}, {}, Date(2020, 1, 31)}, "T"},
      {"MONTH(OrderDate) = 1 AND DAY(OrderDate) = 31", {{}, {}, {}, {}, Date(2020, 1, 31)}, "T"},
      {"YEAR('2021-03-04') = 2021", {}, "T"},
      {"DATE(OrderDate) = OrderDate", {{}, {}, {}, {}, Date(2020, 1, 31)}, "T"},
      // Nulls.
      {"Price > 10", {}, "F"},
      {"Price < 10", {}, "F"},
      {"Price = 10", {}, "F"},
      {"Price <> 10", {}, "T"},
      {"Price IS NULL", {}, "T"},
      {"Price IS NOT NULL", {}, "F"},
      {"Price IS NULL", {{}, {}, {}, 5.0}, "F"},
      {"Name IS NULL", {""}, "F"},
      {"Name IS NOT NULL", {""}, "T"},
      {"Name IS NULL", {}, "T"},
      {"Name = NULL", {"x"}, "F"},
      {"Name LIKE '%'", {}, "T"},
      {"UPPER(Name) = 'ABC'", {}, "F"},
      {"Price / 0", {}, "F"},
      {"Qty", {}, "F"},
      {"UPPER(Name)", {}, "N"},
      {"Calc", {}, "N"},
      {"Calc + 1", {}, "N"},
      {"Calc > 1", {}, "F"},
      // Booleans compare as Booleans.
      {"Flag = TRUE", {{}, {}, {}, {}, {}, true}, "T"},
      {"Flag = 1", {{}, {}, {}, {}, {}, true}, "T"},
      {"Flag = 'True'", {{}, {}, {}, {}, {}, true}, "T"},
      {"Flag = FALSE", {{}, {}, {}, {}, {}, true}, "F"},
      {"Flag IS NULL", {}, "T"},
      {"Flag = TRUE", {}, "F"},
      // Functions.
      {"UPPER(Name) = 'ABC'", {"abc"}, "T"},
      {"LOWER(Name) = 'abc'", {"ABC"}, "T"},
      {"TRIM(Name) = 'x'", {" \t x \r\n"}, "T"},
      {"TRIMLEFT(Name) = 'x '", {"  x "}, "T"},
      {"TRIMRIGHT(Name) = '  x'", {"  x "}, "T"},
      {"SUBSTRING(Name, 2, 3) = 'bcd'", {"abcdef"}, "T"},
      {"SUBSTRING(Name, 2, 3) = 'bc'", {"abcdef"}, "F"},
      {"SUBSTRING(Name, 3) = 'cdef'", {"abcdef"}, "T"},
      {"SUBSTRING(Name, Qty) = 'a'", {"abcdef", {}, 2}, "!"},
      {"UPPER(TRIM(Name)) = 'X'", {" x "}, "T"},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      const Variant r = Evaluate(c.filter, c.row);
      // Null is tested first, since it has no Boolean value to read. A result of another type is
      // shown by its type name, so it can't be taken for "T" or "F".
      got = r.IsNull() ? "N" : r.VType() != varBoolean ? "<" + VarTypeAsText(r.VType()) + ">" : r.AsBoolean() ? "T" : "F";
    } catch (const EAssertionFailed& e) {
      // Handled ahead of the general Exception case, so a failed assertion appears as text and
      // does not count as the expected "!".
      got = "assertion: " + e.Message();
    } catch (const Exception&) {
      got = "!";
    }
    EXPECT_EQ(got, c.expected) << c.filter;
  }
}

TEST_F(FilterEvalTest, ValuesOfArithmeticAndFunctions) {
  const struct {
    int qty;
    int kind;  // 1 +Inf, -1 -Inf, 0 NaN
  } divisions[] = {{5, 1}, {-5, -1}, {0, 0}};
  // Dividing by zero does not raise. It yields a single-precision variant: 5 / 0 is +Inf, -5 / 0
  // is -Inf and 0 / 0 is NaN.
  for (const auto& d : divisions) {
    const Variant r = Evaluate("Qty / 0", {{}, {}, d.qty});
    ASSERT_EQ(r.VType(), varSingle);
    const float f = r.AsSingle();
    // NaN is unequal to everything, itself included, so it needs isnan. The other kinds multiply
    // infinity by 1 or -1 to get the expected sign.
    if (d.kind == 0)
      EXPECT_TRUE(std::isnan(f));
    else
      EXPECT_EQ(f, d.kind * std::numeric_limits<float>::infinity());
  }
  // Dividing two integers keeps the fraction: 5 / 4 is 1.25, not 1.
  EXPECT_DOUBLE_EQ(Evaluate("Qty / 4", {{}, {}, 5}).AsDouble(), 1.25);
  EXPECT_EQ(Evaluate("YEAR(OrderDate)", {{}, {}, {}, {}, Date(2020, 1, 31)}).VType(), varWord);
  EXPECT_EQ(Evaluate("SUBSTRING(Name, 2, 3)", {"abcdef"}).AsString(), "bcd");
  EXPECT_EQ(Evaluate("TRIM(Name)", {" x "}).VType(), varOleStr);
}

TEST_F(FilterEvalTest, DateParseErrorIsTheConversionError) {
  // The result table accepts any exception as "!"; this pins down the type that reaches the
  // caller.
  EXPECT_THROW(Evaluate("OrderDate = 'someday'", {{}, {}, {}, {}, Date(2020, 1, 31)}), EConvertError);
}

TEST_F(FilterEvalTest, StoreFilterMembers) {
  // Qty stays 5 in this record, so "Qty > 1" passes it and "Qty > 7" rejects it.
  Fill({{}, {}, 5});
  EXPECT_FALSE(data.IsFiltered());
  EXPECT_TRUE(data.EvalFilter(rec));  // no filter: every record passes
  EXPECT_EQ(data.GetFilterText(), "");

  data.SetFilterText("Qty > 1");
  EXPECT_EQ(data.GetFilterExpression(), nullptr);  // not active: not prepared yet
  EXPECT_FALSE(data.IsFiltered());
  // Opening prepares the text that was stored while the store was closed.
  data.Open();
  ASSERT_NE(data.GetFilterExpression(), nullptr);
  EXPECT_TRUE(data.IsFiltered());
  EXPECT_TRUE(data.EvalFilter(rec));
  data.SetFilterText("Qty > 7");  // active: prepared at once
  EXPECT_FALSE(data.EvalFilter(rec));

  // On an open store a bad text raises at once. The text is kept all the same, but the old
  // expression is gone, so every record passes again.
  EXPECT_THROW(data.SetFilterText("Qty >"), Exception);
  EXPECT_EQ(data.GetFilterText(), "Qty >");
  EXPECT_EQ(data.GetFilterExpression(), nullptr);
  EXPECT_TRUE(data.EvalFilter(rec));
  data.Close();
  try {
    // The bad text is still stored, so opening tries to prepare it, fails, and leaves the store
    // closed.
    data.Open();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Illegal filter expression");
  }
  EXPECT_FALSE(data.Active());

  // A text of blanks counts as no filter: opening succeeds and there is no expression.
  data.SetFilterText("   ");
  data.Open();
  EXPECT_EQ(data.GetFilterExpression(), nullptr);
  EXPECT_TRUE(data.EvalFilter(rec));
  data.SetFilterText("Qty = 5");
  EXPECT_NE(data.GetFilterExpression(), nullptr);
  // Closing drops the expression but keeps the text, so the next Open can prepare it again.
  data.Close();
  EXPECT_EQ(data.GetFilterExpression(), nullptr);
  EXPECT_EQ(data.GetFilterText(), "Qty = 5");

  // The unary plus turns the lambda into a plain function pointer before the assignment.
  data.FilterFunc = +[](void*) { return true; };
  EXPECT_TRUE(data.IsFiltered());
  data.FilterFunc.Clear();
  // A range function alone does not make the store count as filtered, unlike the other two
  // functions.
  data.FilterRangeFunc = +[](void*) { return true; };
  EXPECT_FALSE(data.IsFiltered());
  data.FilterRangeFunc.Clear();
  data.FilterMDFunc = +[](void*) { return true; };
  EXPECT_TRUE(data.IsFiltered());
  data.FilterMDFunc.Clear();
  // Cached updates alone are enough to count as filtered: the three functions are cleared and the
  // closed store has no expression.
  data.SetCachedUpdates(true);
  EXPECT_TRUE(data.IsFiltered());
  EXPECT_EQ(data.FilterItemTypes(), 0x07);
}

TEST_F(FilterEvalTest, CloneSharesTheSourceFilter) {
  data.SetFilterText("Qty = 5");
  data.Open();
  TSpecData clone(std::vector<testing_memdata::FieldSpec>{});
  clone.AttachToSource(&data);
  // An attached clone uses the source's filter object, and a text set through the clone is
  // ignored: the source still has "Qty = 5".
  clone.SetFilterText("Qty = 6");
  EXPECT_EQ(clone.Filter(), data.Filter());
  EXPECT_EQ(data.GetFilterText(), "Qty = 5");
  clone.Open();
  // Closing the clone must not unprepare the shared filter while the source is still open.
  clone.Close();
  EXPECT_NE(data.GetFilterExpression(), nullptr);  // the source still filters
  // Ends the sharing before the source is closed and before the clone is destroyed.
  clone.DetachFromSource();
  data.Close();
}

TEST_F(FilterEvalTest, FieldConstraints) {
  TFieldDesc* qty = data.FindField("Qty");
  Fill({{}, {}, 1, {}});
  // "Value" is not a field of the store; in a field constraint such a name stands for the field
  // being checked. The final true prepares the expression in the constructor.
  TFieldConstraint positive(&data, "Value > 0", "Qty must be positive", qty, true);
  int32_t value = 5;
  EXPECT_NO_THROW(data.CheckFieldConstraint(qty, rec, &value, sizeof value, &positive));
  value = -1;
  try {
    // The value is passed as raw bytes with its size and replaces the record's own Qty. The record
    // holds 1, which would pass, so the exception proves that -1 was tested.
    data.CheckFieldConstraint(qty, rec, &value, sizeof value, &positive);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Qty must be positive");
  }
  // The record's own value is not the one under check.
  value = 3;
  TFieldConstraint belowPrice(&data, "Value < Price", "Qty below price", qty, true);
  EXPECT_THROW(data.CheckFieldConstraint(qty, rec, &value, sizeof value, &belowPrice), Exception);  // Price is Null

  TConstraint nonNull(&data, "Price IS NOT NULL", "Price is required", true);
  TConstraint unprepared(&data, "Price > 100", "never checked", false);
  // Null entries and unprepared constraints are skipped. "Price > 100" would fail for this record
  // and comes first, yet the message raised is the one of nonNull.
  std::vector<TConstraint*> list = {nullptr, &unprepared, &nonNull};
  try {
    data.CheckConstraints(rec, list);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Price is required");
  }
  // With Price at 2.5 the list passes, although "Price > 100" would still be false: the unprepared
  // constraint is not evaluated.
  Fill({{}, {}, 1, 2.5});
  EXPECT_NO_THROW(data.CheckConstraints(rec, list));
}

}  // namespace
}  // namespace kestro
