// Data type map rules.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Lists.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

// Tests how mapping rules are added, checked, found and copied, and where default formats come
// from. AddRule checks a rule against the process-wide type registry, which is why the fixture
// registers its types before each test and takes them out afterwards. Lookups go by field name or
// by database type and return the first rule in the list that fits. The last part derives a
// provider collection whose metaclass supplies a converter manager, needed for date and time rules
// without a format.
constexpr Word kDecimal = 407;
constexpr Word kVarChar = 414;
constexpr Word kTimestamp = 410;

// Registers the database types of these tests in the process-wide registry for the test's
// duration (types that were there before stay).
class MapRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Register(kDecimal, "Decimal", true, true);
    Register(kVarChar, "VarChar", true, false);
    Register(kTimestamp, "TimeStamp", false, false);
  }
  void TearDown() override {
    for (Word dbType : added_) {
      // Runs from the end so that a deletion does not shift entries still to be visited.
      for (int i = DBTypeInfos().Count() - 1; i >= 0; --i) {
        if (DBTypeInfos().Items(i)->DBType == dbType) DBTypeInfos().Delete(i);
      }
    }
  }
  void Register(Word dbType, const char* name, bool lengthAllowed, bool scaleAllowed) {
    // A type that was already there is not recorded in added_, so TearDown leaves it in place.
    if (DBTypeInfos().FindTypeInfo(dbType) != nullptr) return;
    DBTypeInfos().Add(dbType, name, lengthAllowed, scaleAllowed);
    added_.push_back(dbType);
  }

  // A rule without a field name, so it is found by type and bounds. Its empty format is harmless
  // as long as fieldType is no date or time type.
  TCRMapRule* AddByType(Word dbType, int32_t lmin, int32_t lmax, int32_t smin, int32_t smax,
                        Word fieldType = dtFloat) {
    return rules.AddRule("", dbType, lmin, lmax, smin, smax, fieldType, -1, -1, true, "");
  }
  // All bounds are open here, and the default type 0 makes the rule fit columns of any database
  // type.
  TCRMapRule* AddByName(const char* name, Word dbType = 0, Word fieldType = dtString) {
    return rules.AddRule(name, dbType, -1, -1, -1, -1, fieldType, 20, -1, true, "");
  }

  TCRMapRules rules;

 private:
  // Codes this test registered itself, and so the ones it may delete.
  std::vector<Word> added_;
};

TEST_F(MapRulesTest, NewCollectionAndRuleDefaults) {
  EXPECT_TRUE(rules.Enabled);
  EXPECT_FALSE(rules.IgnoreInvalidRules);
  EXPECT_EQ(rules.ItemClass(), TCRMapRule::StaticClass());
  EXPECT_EQ(rules.GetMapRuleClass(), TCRMapRule::StaticClass());
  TCRMapRule rule;
  EXPECT_EQ(rule.FieldName, "");
  EXPECT_EQ(rule.DBType, 0);
  // -1 means "not given" for bounds, length and scale, since 0 is a usable value there.
  EXPECT_EQ(rule.DBLengthMin, -1);
  EXPECT_EQ(rule.DBLengthMax, -1);
  EXPECT_EQ(rule.DBScaleMin, -1);
  EXPECT_EQ(rule.DBScaleMax, -1);
  EXPECT_EQ(rule.FieldLength, -1);
  EXPECT_EQ(rule.FieldScale, -1);
  EXPECT_EQ(rule.Format, "");
  EXPECT_FALSE(rule.IgnoreErrors);
  EXPECT_EQ(rule.FieldType, 0);
}

TEST_F(MapRulesTest, CollectionsAreCreatedThroughTheirClass) {
  TCRMapRulesClass cls = TCRMapRules::StaticClass();
  // CreateInstance returns a plain TObject that the caller owns, hence the unique_ptr and the cast
  // that proves the real class.
  std::unique_ptr<TObject> made(cls->CreateInstance());
  auto* created = dynamic_cast<TCRMapRules*>(made.get());
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->Enabled);
  EXPECT_EQ(created->ItemClass(), TCRMapRule::StaticClass());
}

TEST_F(MapRulesTest, AddRuleStoresTheArgumentsAtTheEnd) {
  // With one rule already present, position 1 below shows that new rules are appended.
  AddByName("FIRST");
  TCRMapRule* rule = rules.AddRule("", kDecimal, 1, 18, 0, 4, dtInt32, 10, 2, false, "0.00");
  ASSERT_NE(rule, nullptr);
  ASSERT_EQ(rules.Count(), 2);
  EXPECT_EQ(rules.GetItem(1), rule);
  EXPECT_EQ(rule->FieldName, "");
  EXPECT_EQ(rule->DBType, kDecimal);
  EXPECT_EQ(rule->DBLengthMin, 1);
  EXPECT_EQ(rule->DBLengthMax, 18);
  EXPECT_EQ(rule->DBScaleMin, 0);
  EXPECT_EQ(rule->DBScaleMax, 4);
  EXPECT_EQ(rule->FieldType, dtInt32);
  EXPECT_EQ(rule->FieldLength, 10);
  EXPECT_EQ(rule->FieldScale, 2);
  EXPECT_FALSE(rule->IgnoreErrors);
  EXPECT_EQ(rule->Format, "0.00");
  EXPECT_EQ(rule->GetDBProvider(), 400);
}

TEST_F(MapRulesTest, InvalidRulesRaiseAndChangeNothing) {
  // This rule keeps the count at 1, so both a leftover invalid rule and a lost valid one would be
  // noticed.
  AddByName("KEEP");
  struct Row {
    const char* name;
    Word dbType;
    int32_t lmin, smin;
    const char* message;
  };
  // A field name does not excuse an unknown type: "NAMED" with 999 fails just as the nameless rule
  // does.
  const Row rows[] = {
      {"", 0, -1, -1, "Database type is not defined"},
      {"", 999, -1, -1, "Unsupported database type: 999"},
      {"NAMED", 999, -1, -1, "Unsupported database type: 999"},
      {"", kTimestamp, 5, -1, "Length can't be specified for the \"TimeStamp\" database type"},
      {"", kVarChar, 5, 1, "Scale can't be specified for the \"VarChar\" database type"},
  };
  for (const Row& row : rows) {
    try {
      rules.AddRule(row.name, row.dbType, row.lmin, -1, row.smin, -1, dtString, -1, -1, false, "");
      ADD_FAILURE() << "no error for " << row.message;
    } catch (const EInvalidDBTypeMapping& e) {
      EXPECT_EQ(e.Message(), row.message);
    }
    EXPECT_EQ(rules.Count(), 1) << row.message;
  }
  // With the flag set, the same rows give a null result instead of an exception, so callers must
  // be ready for null.
  rules.IgnoreInvalidRules = true;
  for (const Row& row : rows) {
    EXPECT_EQ(rules.AddRule(row.name, row.dbType, row.lmin, -1, row.smin, -1, dtString, -1, -1, false, ""),
              nullptr);
  }
  EXPECT_EQ(rules.Count(), 1);
}

TEST_F(MapRulesTest, FieldNameRulesFoldCase) {
  TCRMapRule* price = AddByName("PRICE");
  // Folding has to cover letters beyond ASCII: the lower-case umlauts below must find this rule.
  TCRMapRule* street = AddByName("STRASSE_ÄÖÜ");
  EXPECT_EQ(rules.FindRuleByFieldName("price", kDecimal, 10, 2), price);
  EXPECT_EQ(rules.FindRuleByFieldName("Price", kVarChar, -1, -1), price);
  // The rule has no type or bounds, so any column type, length and scale will do, even type 0.
  EXPECT_EQ(rules.FindRuleByFieldName("PRICE", 0, -1, -1), price);
  EXPECT_EQ(rules.FindRuleByFieldName("strasse_äöü", kVarChar, 5, -1), street);
  EXPECT_EQ(rules.FindRuleByFieldName("PRICES", kDecimal, 10, 2), nullptr);
  // Name rules without a database type are not found by type.
  EXPECT_EQ(rules.FindRuleByDBType(kDecimal, 10, 2), nullptr);
}

TEST_F(MapRulesTest, NamedRuleWithATypeMatchesOnlyThatType) {
  TCRMapRule* rule = rules.AddRule("AMOUNT", kDecimal, 5, 18, -1, 2, dtFloat, -1, -1, true, "");
  EXPECT_EQ(rules.FindRuleByFieldName("amount", kDecimal, 10, 2), rule);
  EXPECT_EQ(rules.FindRuleByFieldName("amount", kVarChar, 10, -1), nullptr);
  // Once a named rule has a type, its bounds count too: length 4 is below the minimum of 5, and on
  // the next line scale 3 is above the maximum of 2.
  EXPECT_EQ(rules.FindRuleByFieldName("amount", kDecimal, 4, 2), nullptr);
  EXPECT_EQ(rules.FindRuleByFieldName("amount", kDecimal, 10, 3), nullptr);
  // By type the rule serves every column of the type, whatever its name.
  EXPECT_EQ(rules.FindRuleByDBType(kDecimal, 10, 2), rule);
  EXPECT_EQ(rules.FindRuleByDBType(kDecimal, 4, 2), nullptr);
}

TEST_F(MapRulesTest, DatabaseTypeBounds) {
  // Length at least 10 with no upper limit, scale at most 2 with no lower limit.
  TCRMapRule* rule = AddByType(kDecimal, 10, -1, -1, 2);
  struct Row {
    Word dbType;
    int32_t length, scale;
    bool found;
  };
  // Length 9 is too short and scale 3 too large, while 99 passes because the maximum is open. A
  // length or scale of -1 is unknown and is let through, but the type must be equal, so 0 does not
  // match.
  const Row rows[] = {
      {kDecimal, 10, 2, true},  {kDecimal, -1, -1, true}, {kDecimal, 9, 2, false},
      {kDecimal, 10, 3, false}, {kDecimal, 99, 0, true},  {kDecimal, 10, -1, true},
      {kVarChar, 10, 2, false}, {0, 10, 2, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(rules.FindRuleByDBType(row.dbType, row.length, row.scale) == rule, row.found)
        << row.dbType << " " << row.length << " " << row.scale;
    // The static check must agree with the search on each row.
    EXPECT_EQ(TCRMapRules::MatchDBType(rule, row.dbType, row.length, row.scale), row.found);
  }
}

TEST_F(MapRulesTest, TheFirstRuleAddedWins) {
  TCRMapRule* first = AddByName("NAME", 0, dtString);
  // The same name in another case is accepted as a second rule, but the search never gets to it.
  AddByName("name", 0, dtInt32);
  EXPECT_EQ(rules.FindRuleByFieldName("Name", kVarChar, 10, -1), first);

  // The narrow rule has to be added first. Length 5 fits both, and the open rule would hide this
  // one if it came before it; length 15 is outside 1 to 9 and falls through to the open rule.
  TCRMapRule* narrow = AddByType(kDecimal, 1, 9, -1, -1, dtInt32);
  TCRMapRule* wide = AddByType(kDecimal, -1, -1, -1, -1, dtFloat);
  EXPECT_EQ(rules.FindRuleByDBType(kDecimal, 5, 0), narrow);
  EXPECT_EQ(rules.FindRuleByDBType(kDecimal, 15, 0), wide);
}

TEST_F(MapRulesTest, AssignCopiesWhatTheTargetClassHolds) {
  TCRMapRule* source = rules.AddRule("F", kDecimal, 1, 2, 3, 4, dtInt32, 5, 6, true, "fmt");

  // TMapRule has no FieldType, so just the base values can be copied into it.
  TMapRule plain;
  plain.Assign(source);
  EXPECT_EQ(plain.FieldName, "F");
  EXPECT_EQ(plain.DBType, kDecimal);
  EXPECT_EQ(plain.DBLengthMin, 1);
  EXPECT_EQ(plain.DBLengthMax, 2);
  EXPECT_EQ(plain.DBScaleMin, 3);
  EXPECT_EQ(plain.DBScaleMax, 4);
  EXPECT_EQ(plain.FieldLength, 5);
  EXPECT_EQ(plain.FieldScale, 6);
  EXPECT_EQ(plain.Format, "fmt");
  EXPECT_TRUE(plain.IgnoreErrors);

  TCRMapRule full;
  full.Assign(source);
  EXPECT_EQ(full.FieldType, dtInt32);
  EXPECT_EQ(full.Format, "fmt");
  EXPECT_EQ(full.DBScaleMax, 4);

  // A TMapRule into a TCRMapRule: the base values, FieldType stays.
  TCRMapRule target;
  // Set to a value different from the source rule's dtInt32, so that an unwanted copy would show.
  target.FieldType = dtString;
  target.Assign(&plain);
  EXPECT_EQ(target.FieldName, "F");
  EXPECT_EQ(target.FieldType, dtString);

  // Another class: nothing changes and nothing is raised.
  TStringList other;
  other.Add("line");
  EXPECT_NO_THROW(source->AssignTo(&other));
  EXPECT_NO_THROW(other.Assign(source));
  EXPECT_EQ(other.Count(), 1);
}

TEST_F(MapRulesTest, DateRuleWithoutFormatAsksTheConverterManager) {
  // A given format is returned as it is. The rule is not needed for that, so null is accepted
  // here.
  EXPECT_EQ(rules.GetDefaultFormat(nullptr, "given"), "given");
  try {
    // An empty format on a date rule makes AddRule ask for the manager, which the base collection
    // does not have.
    rules.AddRule("D", 0, -1, -1, -1, -1, dtDate, -1, -1, false, "");
    ADD_FAILURE() << "no error raised";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The TCRMapRules.GetConverterManager function must be overriden");
  }
  EXPECT_EQ(rules.Count(), 0);  // the half-made rule is gone again
  // With a format, or for another field type, the manager is not asked.
  EXPECT_NE(rules.AddRule("D", 0, -1, -1, -1, -1, dtDate, -1, -1, false, "yyyy"), nullptr);
  EXPECT_NE(rules.AddRule("S", 0, -1, -1, -1, -1, dtString, -1, -1, false, ""), nullptr);
  EXPECT_EQ(rules.Count(), 2);
}

// A provider's collection: its own manager, whose default formats new date and time rules
// receive.
class TTestConverterManager : public TConverterManager {
 public:
  // The three formats differ, so a rule's format shows which getter it came from.
  AnsiString GetDefaultDateFormat() const override { return "dd.mm.yyyy"; }
  AnsiString GetDefaultTimeFormat() const override { return "hh:nn"; }
  AnsiString GetDefaultDateTimeFormat() const override { return "dd.mm.yyyy hh:nn"; }
  Word GetDBProvider() const override { return 400; }
};

struct TTestMapRulesMeta : TCRMapRulesMeta {
  using TCRMapRulesMeta::TCRMapRulesMeta;
  // The manager belongs to the collection's metaclass, not to the instance. It is a function
  // static, built on the first call and shared by all TTestMapRules; callers must not delete it.
  TConverterManager* GetConverterManager() const override {
    static TTestConverterManager manager;
    return &manager;
  }
};

class TTestMapRules : public TCRMapRules {
  KESTRO_CLASS_META(TTestMapRules, TCRMapRules, TTestMapRulesMeta)
 public:
  // Passing its own StaticClass() to the base links the instance to TTestMapRulesMeta, through
  // which GetConverterManager reaches the manager above.
  TTestMapRules() : TCRMapRules(StaticClass()) {}
};

TEST_F(MapRulesTest, ProviderCollectionGivesItsManagersDefaults) {
  TTestMapRules provider;
  EXPECT_EQ(provider.GetConverterManager()->GetDBProvider(), 400);
  struct Row {
    Word fieldType;
    const char* format;
  };
  // Both timestamp types take the date and time format. A string rule has no default and keeps the
  // empty one.
  const Row rows[] = {{dtDate, "dd.mm.yyyy"},       {dtTime, "hh:nn"},
                      {dtDateTime, "dd.mm.yyyy hh:nn"}, {dtSQLTimeStamp, "dd.mm.yyyy hh:nn"},
                      {dtSQLTimeStampOffset, "dd.mm.yyyy hh:nn"}, {dtString, ""}};
  for (const Row& row : rows) {
    TCRMapRule* rule = provider.AddRule("F", 0, -1, -1, -1, -1, row.fieldType, -1, -1, false, "");
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->Format, row.format) << row.fieldType;
  }
  // A format given by the caller takes precedence over the manager's default.
  EXPECT_EQ(provider.AddRule("F", 0, -1, -1, -1, -1, dtDate, -1, -1, false, "yy")->Format, "yy");
}

}  // namespace
}  // namespace kestro
