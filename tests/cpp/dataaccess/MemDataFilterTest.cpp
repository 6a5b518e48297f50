/*
 * Checks how expression texts are turned into trees, without evaluating them against a record. A
 * condition is built on a store and a text, Prepare parses it into nodes reachable from Root, and
 * the Print helpers turn the tree into a compact string that is compared with the expected shape.
 * Other tests cover the token tables and lexer, error messages, and how field constraints bind
 * names. After a failed Prepare neither Root nor FirstNode may point to anything.
 */
#include <gtest/gtest.h>

#include <string>

#include "dataaccess/MemDataFilter.h"
#include "dataaccess/MemDataTestStore.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "platform/Variant.h"

namespace kestro {
namespace {

using testing_memdata::TSpecData;

// A store with the fields the parse cases name.
class FilterParseTest : public ::testing::Test {
 protected:
  // Several names are awkward for a parser: "Order Date" holds a blank, "It's" a quote, "T.Col" a
  // dot, and "YEAR" is also a function keyword.
  FilterParseTest()
      : data({{"Price", dtFloat},   {"Qty", dtInt32},      {"Name", dtString, 20}, {"OrderDate", dtDate},
              {"Order Date", dtInt32}, {"It's", dtInt32},  {"YEAR", dtInt32},      {"A", dtInt32},
              {"X", dtInt32},       {"Other", dtInt32},    {"T.Col", dtInt32},     {"Code", dtString, 10}}) {
    data.AutoInitFields = false;
  }

  TSpecData data;
};

const char* OpText(TExpressionType t) {
  switch (t) {
    case ntEqual: return "=";
    case ntMore: return ">";
    case ntLess: return "<";
    case ntMoreEqual: return ">=";
    case ntLessEqual: return "<=";
    case ntNoEqual: return "<>";
    case ntAnd: return "AND";
    case ntOr: return "OR";
    case ntLike: return "LIKE";
    case ntNotLike: return "NOT LIKE";
    case ntIn: return "IN";
    case ntNotIn: return "NOT IN";
    case ntPlus: return "+";
    case ntMinus: return "-";
    case ntMul: return "*";
    case ntDiv: return "/";
    // An unexpected node type prints as "?", which makes the tree comparison fail visibly. BETWEEN
    // and IS have no entry because the parser rewrites them into the operators above.
    default: return "?";
  }
}

const char* FunctionText(TExpressionType t) {
  switch (t) {
    case ntLower: return "LOWER";
    case ntUpper: return "UPPER";
    case ntYear: return "YEAR";
    case ntMonth: return "MONTH";
    case ntDay: return "DAY";
    case ntHour: return "HOUR";
    case ntMinute: return "MINUTE";
    case ntSecond: return "SECOND";
    case ntDate: return "DATE";
    case ntTime: return "TIME";
    case ntTrim: return "TRIM";
    case ntTrimLeft: return "TRIMLEFT";
    case ntTrimRight: return "TRIMRIGHT";
    case ntSubstring: return "SUBSTRING";
    default: return "?";
  }
}

std::string Literal(const Variant& v) {
  switch (v.VType()) {
    case varNull: return "NULL";
    case varBoolean: return v.AsBoolean() ? "TRUE" : "FALSE";
    // The content is printed without doubling quotes, so 'O''Brien' in a filter appears as
    // 'O'Brien' in the expected tree.
    case varString: return "'" + v.AsString() + "'";
    case varInteger:
    case varInt64: return v.AsString();
    // The suffix separates doubles from integers: 1.5 prints as "1.5d" and 3 as "3", so a wrong
    // literal type changes the tree text.
    case varDouble: return v.AsString() + "d";
    case varDate: return "<date>";
    default:
      // The list of an IN operator is held as one variant array. Both bounds are inclusive, and
      // each element is printed by the same function, giving for example [-1.5d, 'x', 2].
      if (VarIsArray(v)) {
        std::string s = "[";
        for (int32_t i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i) {
          if (i > VarArrayLowBound(v, 1)) s += ", ";
          s += Literal(VarArrayGet(v, {i}));
        }
        return s + "]";
      }
      return "<" + VarTypeAsText(v.VType()) + ">";
  }
}

// Declared ahead because PrintOperand and Print call each other for nested functions.
std::string Print(const TExpressionNode* n);

// A field or value node without the function that hangs from it.
std::string PrintOperand(const TExpressionNode* n) {
  if (n->NodeType == ntField) return n->FieldDesc->Name;
  // When a function is applied to another function's result, the node holds an inner expression
  // instead of a value, as in UPPER(LOWER(Name)), so this must be tested before Value is read.
  if (n->ValueExpr != nullptr) return Print(n->ValueExpr);
  return Literal(n->Value);
}

// The compact form: fields by name, literals, "(l op r)", NOT(x), F(args).
std::string Print(const TExpressionNode* n) {
  if (n == nullptr) return "<nil>";
  switch (n->NodeType) {
    case ntField:
    case ntValue: {
      // On a field or value node LeftOperand is not an operand but the function applied to it. For
      // SUBSTRING(Name, 2, 3) the Name node has the function on its left and the value 2 on its
      // right, whose own right is 3.
      if (n->LeftOperand == nullptr) return PrintOperand(n);
      std::string s = std::string(FunctionText(n->LeftOperand->NodeType)) + "(" + PrintOperand(n);
      for (const TExpressionNode* a = n->RightOperand; a != nullptr; a = a->RightOperand) s += ", " + Print(a);
      return s + ")";
    }
    case ntNot:
      return "NOT(" + Print(n->LeftOperand) + ")";
    default:
      // Parentheses are always written, so the printed text shows how the parser grouped the
      // operators.
      return "(" + Print(n->LeftOperand) + " " + OpText(n->NodeType) + " " + Print(n->RightOperand) + ")";
  }
}

TEST(MemDataFilterTablesTest, SymbolAndKeywordTables) {
  struct Entry {
    const char* text;
    int32_t code;
  };
  const Entry symbols[] = {{"=", 1},  {">", 2},  {"<", 3},   {">=", 4},  {"<=", 5}, {"<>", 6}, {"(", 7},
                           {")", 9},  {"-", 10}, {"+", 11},  {"*", 12},  {"/", 13}, {"[", 14}, {"]", 15}};
  const Entry keywords[] = {{"AND", 16},     {"FALSE", 17},    {"IS", 18},        {"LIKE", 19},     {"NOT", 20},
                            {"NULL", 21},    {"OR", 22},       {"TRUE", 23},      {"IN", 24},       {"LOWER", 25},
                            {"UPPER", 26},   {"BETWEEN", 27},  {"YEAR", 28},      {"MONTH", 29},    {"DAY", 30},
                            {"HOUR", 31},    {"MINUTE", 32},   {"SECOND", 33},    {"GETDATE", 34},  {"DATE", 35},
                            {"TIME", 36},    {"TRIM", 37},     {"TRIMLEFT", 38},  {"TRIMRIGHT", 39},
                            {"SUBSTRING", 40}, {"SUBSTR", 40}};
  TLexemList* st = FilterSymbolTable();
  TLexemList* kt = FilterKeywordTable();
  // These stop the test before a missing table is dereferenced.
  ASSERT_NE(st, nullptr);
  ASSERT_NE(kt, nullptr);
  ASSERT_EQ(st->Count(), static_cast<int>(std::size(symbols)));
  // Comparing the counts catches surplus entries that looking up the known words would miss. There
  // are 26 keywords for codes 16 to 40, since SUBSTR shares code 40 with SUBSTRING.
  ASSERT_EQ(kt->Count(), static_cast<int>(std::size(keywords)));
  for (const Entry& e : symbols) EXPECT_EQ(st->LexemCode(e.text), e.code) << e.text;
  for (const Entry& e : keywords) EXPECT_EQ(kt->LexemCode(e.text), e.code) << e.text;
  // Code 8 is skipped between "(" and ")", and neither table may use it.
  for (int i = 0; i < st->Count(); ++i) EXPECT_NE(st->Values(i), 8);
  for (int i = 0; i < kt->Count(); ++i) EXPECT_NE(kt->Values(i), 8);
}

TEST(MemDataFilterTablesTest, LexerQuotesAndBrackets) {
  auto parser = CreateParser<TBoolParser>("like 'It''s' [a 'b]");
  AnsiString text;
  EXPECT_EQ(parser->GetNext(text), lxfLIKE);
  EXPECT_EQ(parser->GetNext(text), lcString);
  EXPECT_EQ(text, "It''s");  // the pair stays in the lexem; the string does not end there
  EXPECT_EQ(parser->GetNext(text), lxfLeftBracket);
  // Within brackets a quote is an ordinary symbol and does not open a string, and with OmitBlank
  // off each blank is returned as a lexem. Names such as [It's] and [Order Date] depend on this.
  parser->InBrackets = true;
  parser->OmitBlank = false;
  EXPECT_EQ(parser->GetNext(text), lcIdent);
  EXPECT_EQ(parser->GetNext(text), lcBlank);
  EXPECT_EQ(text, " ");
  EXPECT_EQ(parser->GetNext(text), lcSymbol);
  EXPECT_EQ(text, "'");
}

// BETWEEN becomes two comparisons joined by AND, and its negation becomes "<" OR ">". IS NULL
// turns into "=" with a Null literal. A leading minus is a multiplication by -1, but inside an IN
// list the sign goes into the number itself. AND binds tighter than OR, and NOT takes in the whole
// comparison after it. YEAR without a parenthesis is read as the field of that name.
TEST_F(FilterParseTest, TreeShapes) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"Price BETWEEN 10 AND 20", "((Price >= 10) AND (Price <= 20))"},
      {"Qty NOT BETWEEN 1 AND 5", "((Qty < 1) OR (Qty > 5))"},
      {"Qty NOT BETWEEN -1 AND -5", "((Qty < (-1 * 1)) OR (Qty > (-1 * 5)))"},
      {"A IN (1 2 3)", "(A IN [1, 2, 3])"},
      {"A IN (1, 2, 3)", "(A IN [1, 2, 3])"},
      {"A NOT IN (-1.5, 'x', +2)", "(A NOT IN [-1.5d, 'x', 2])"},
      {"Name IN ('O''Brien')", "(Name IN ['O'Brien'])"},
      {"Name = 'O''Brien'", "(Name = 'O'Brien')"},
      {"Name = ''", "(Name = '')"},
      {"Name = \"It's\"", "(Name = 'It's')"},
      {"Name = \"a''b\"", "(Name = 'a'b')"},
      {"X IS NULL", "(X = NULL)"},
      {"X IS NOT NULL", "(X <> NULL)"},
      {"-Price > 5", "((-1 * Price) > 5)"},
      {"+ +3 = X", "(3 = X)"},
      {"Price > 1.5", "(Price > 1.5d)"},
      {"name like 'A%' and not x = 1", "((Name LIKE 'A%') AND NOT((X = 1)))"},
      {"Name NOT LIKE 'A%'", "(Name NOT LIKE 'A%')"},
      {"A = 1 OR A = 2 AND NOT A = 3", "((A = 1) OR ((A = 2) AND NOT((A = 3))))"},
      {"A + 2 * 3 - 4 / X > 1", "(((A + (2 * 3)) - (4 / X)) > 1)"},
      {"(A + 2) * 3 = TRUE", "(((A + 2) * 3) = TRUE)"},
      {"A = NOT FALSE", "(A = NOT(FALSE))"},
      {"YEAR = 5", "(YEAR = 5)"},
      {"YEAR((OrderDate)) = 2020", "(YEAR(OrderDate) = 2020)"},
      {"UPPER(LOWER(Name)) = 'A'", "(UPPER(LOWER(Name)) = 'A')"},
      {"SUBSTRING(Name, 2) = 'b'", "(SUBSTRING(Name, 2) = 'b')"},
      {"SUBSTR(Name, 2, 3) = 'b'", "(SUBSTRING(Name, 2, 3) = 'b')"},
      {"TRIM('  x ') = Name", "(TRIM('  x ') = Name)"},
      {"[Order Date] > 5", "(Order Date > 5)"},
      {"[It's] = 1", "(It's = 1)"},
      {"T.Col = 1", "(T.Col = 1)"},
      {"Qty", "Qty"},
  };
  for (const Case& c : cases) {
    TFilter filter(&data, c.text);
    // Catching per text lets the remaining cases run after one fails to parse.
    try {
      filter.Prepare();
      EXPECT_EQ(Print(filter.Root), c.tree) << c.text;
    } catch (const Exception& e) {
      ADD_FAILURE() << c.text << ": " << e.Message();
    }
  }
}

TEST_F(FilterParseTest, BetweenSharesTheTestedNode) {
  TFilter filter(&data, "Price BETWEEN 10 AND 20");
  filter.Prepare();
  ASSERT_EQ(filter.Root->NodeType, ntAnd);
  // Both comparisons point to the same Price node, so the structure is not a strict tree. Code
  // that freed nodes by following the operands would reach this one twice.
  EXPECT_EQ(filter.Root->LeftOperand->LeftOperand, filter.Root->RightOperand->LeftOperand);
  EXPECT_EQ(filter.Root->LeftOperand->LeftOperand->FieldDesc, data.FindField("Price"));
}

TEST_F(FilterParseTest, InListIgnoresTheLocaleSeparator) {
  TFormatSettings saved = DefaultFormatSettings();
  // The separators are swapped so that "-1.5" is not a valid number for the locale. The list must
  // still read it as -1.5 and treat the comma as the gap between items.
  DefaultFormatSettings().DecimalSeparator = ',';
  DefaultFormatSettings().ThousandSeparator = '.';
  std::string tree;
  std::string single;
  try {
    TFilter filter(&data, "A IN (-1.5, 'x')");
    filter.Prepare();
    const Variant& list = filter.Root->RightOperand->Value;
    ASSERT_EQ(VarArrayHighBound(list, 1), 1);
    EXPECT_EQ(VarArrayGet(list, {0}).VType(), varDouble);
    EXPECT_DOUBLE_EQ(VarArrayGet(list, {0}).AsDouble(), -1.5);
    EXPECT_EQ(VarArrayGet(list, {1}).AsString(), "x");
    // Outside a list a number follows the locale.
    TFilter outside(&data, "Price > 1,5");
    outside.Prepare();
    EXPECT_DOUBLE_EQ(outside.Root->RightOperand->Value.AsDouble(), 1.5);
  } catch (...) {
    // The settings are global, so they are restored before the exception goes on to gtest.
    DefaultFormatSettings() = saved;
    throw;
  }
  DefaultFormatSettings() = saved;
}

TEST_F(FilterParseTest, GetDateIsTakenAtPrepare) {
  TFilter filter(&data, "OrderDate < GETDATE");
  // GETDATE is replaced by a constant here, so the filter goes on comparing with this moment until
  // it is prepared again.
  filter.Prepare();
  const Variant& now = filter.Root->RightOperand->Value;
  EXPECT_EQ(now.VType(), varDate);
  // Dates count days from 1899-12-30, so 40000 falls in 2009. The check shows that a real current
  // date was stored, not zero.
  EXPECT_GT(now.AsDouble(), 40000.0);
}

// Some texts name existing fields and are still rejected, because the bounds of BETWEEN and the
// items of an IN list must be literals: "A IN (1, X)" fails although X is a field. YEAR(5) and the
// chained "A = 1 = 2" are refused too.
TEST_F(FilterParseTest, IllegalTexts) {
  const char* illegal[] = {"A IN ",        "A IN ()",          "X IS 5",
                           "A = 1 = 2",    "-'a' = A",         "YEAR(5) = 1",
                           "SUBSTRING(Name) = 'a'",            "SUBSTRING(Name, 1, 2, 3) = 'a'",
                           "GETDATE()",    "Qty BETWEEN 1 AND Other", "(A = 1",
                           "A NOT 5",      "A NOT IN 5",       "A NOT BETWEEN Other AND 5",
                           "A BETWEEN 1 OR 2", "A IN (1, X)",  "A IN (1",
                           "YEAR(OrderDate = 1", "= 1",         "A = BETWEEN",
                           "YEAR(OrderDate) = 1)"};
  for (const char* text : illegal) {
    TFilter filter(&data, text);
    try {
      filter.Prepare();
      ADD_FAILURE() << text << " parsed as " << Print(filter.Root);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Illegal filter expression") << text;
    }
    // Some of these texts fail only after nodes have been made, such as "YEAR(OrderDate) = 1)".
    // Nothing of the partial tree may remain.
    EXPECT_EQ(filter.Root, nullptr) << text;
    EXPECT_EQ(filter.FirstNode, nullptr) << text;
  }
}

TEST_F(FilterParseTest, UnknownNames) {
  // The message gives the name without its brackets and a dotted name in full. MONTH is a keyword
  // and no field here has that name, so it gets the general message instead, unlike YEAR, which is
  // a field.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {{"Foo = 1", "Field Foo not found"},
               {"A = 1 AND [No Such] = 2", "Field No Such not found"},
               {"T.Foo = 1", "Field T.Foo not found"},
               {"MONTH = 1", "Illegal filter expression"}};
  for (const auto& c : cases) {
    TFilter filter(&data, c.text);
    try {
      filter.Prepare();
      ADD_FAILURE() << c.text;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.text;
    }
    EXPECT_EQ(filter.FirstNode, nullptr);
  }
}

TEST_F(FilterParseTest, BlankTextHasNoTree) {
  TFilter filter(&data, " \t\r\n ");
  // Blank text is not an error; preparing it simply leaves no tree.
  filter.Prepare();
  EXPECT_EQ(filter.Root, nullptr);
  EXPECT_EQ(filter.FirstNode, nullptr);
}

TEST_F(FilterParseTest, UsesCalcFieldsMarksTheRoot) {
  // The kind has to be set before Prepare, because the mark is made while parsing. It must reach
  // the root even though Other sits in the right branch of the AND.
  data.FindField("Other")->FieldDescKind = fdkInternalCalc;
  TFilter calc(&data, "A = 1 AND Other > 2");
  calc.Prepare();
  EXPECT_TRUE(calc.Root->UsesCalcFields);
  TFilter plain(&data, "A = 1");
  plain.Prepare();
  EXPECT_FALSE(plain.Root->UsesCalcFields);
}

TEST_F(FilterParseTest, ConditionClassMessages) {
  TAggregateExpression aggregate(&data, "A = ");
  TInternalCalcExpression calc(&data, "A = ");
  // The last argument is false, so the unfinished text is stored without being parsed and the
  // error comes only from Prepare below.
  TConstraint constraint(&data, "A = ", "bad", false);
  const struct {
    TCondition* condition;
    const char* message;
  } cases[] = {{&aggregate, "Illegal aggregate expression"},
               {&calc, "Illegal internal calc expression"},
               {&constraint, "Illegal constraint expression"}};
  for (const auto& c : cases) {
    try {
      c.condition->Prepare();
      ADD_FAILURE() << c.message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  try {
    // With true the constructor itself parses the text, so the exception leaves the constructor
    // and no object is created.
    TConstraint now(&data, "(", "bad", true);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Illegal constraint expression");
  }
}

TEST_F(FilterParseTest, FieldConstraintNames) {
  TFieldDesc* qty = data.FindField("Qty");
  // The first name that is no field of the store becomes the alias of the constrained field, here
  // "Value". Later uses match it whatever their case, so "value" refers to Qty as well.
  TFieldConstraint own(&data, "Value > 0 AND value < 10", "range", qty, true);
  EXPECT_EQ(own.OwnFieldAlias, "Value");
  EXPECT_FALSE(own.ReferencesOtherFields);
  EXPECT_EQ(own.Root->LeftOperand->LeftOperand->FieldDesc, qty);
  EXPECT_EQ(own.Root->RightOperand->LeftOperand->FieldDesc, qty);

  // Using the field's real name, in any case, needs no alias and does not count as a reference to
  // another field.
  TFieldConstraint self(&data, "qty > 0", "m", qty, true);
  EXPECT_FALSE(self.ReferencesOtherFields);
  EXPECT_TRUE(self.OwnFieldAlias.empty());

  TFieldConstraint other(&data, "V > Price", "m", qty, true);
  EXPECT_TRUE(other.ReferencesOtherFields);
  EXPECT_EQ(other.OwnFieldAlias, "V");

  try {
    // Only one alias is allowed. V takes it, so W is looked up as an ordinary field and fails.
    TFieldConstraint second(&data, "V > W", "m", qty, true);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Field W not found");
  }

  // Preparing again starts over.
  other.Text = "Z < 5";
  // The alias "V" and the reference to Price from the first text must not survive; otherwise Z
  // would be refused as a second unknown name.
  other.Prepare();
  EXPECT_FALSE(other.ReferencesOtherFields);
  EXPECT_EQ(other.OwnFieldAlias, "Z");
  // Unprepare clears the alias together with the tree.
  other.Unprepare();
  EXPECT_TRUE(other.OwnFieldAlias.empty());
  EXPECT_EQ(other.Root, nullptr);
}

}  // namespace
}  // namespace kestro
