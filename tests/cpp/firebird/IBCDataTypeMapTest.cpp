// The Firebird type map: database type registrations, GetDBType, the Firebird rules and
// the fetch conversions of the Firebird converter manager.
#include <gtest/gtest.h>

#include "firebird/IBCDataTypeMap.h"

namespace kestro {
namespace {

// The rows alone would miss an extra registration, so the test also counts the entries of provider
// 400: 24 in total, matching the 24 rows. A new database type needs both its row and a higher
// count.
TEST(IBCDataTypeMap, RegistersTheFirebirdTypes) {
  struct Row {
    Word dbType;
    const char* name;
    bool length;
    bool scale;
  };
  const Row rows[] = {
      {401, "Boolean", false, false},
      {402, "SmallInt", false, false},
      {403, "Integer", false, false},
      {404, "BigInt", false, false},
      {405, "Float", false, false},
      {406, "Double", false, false},
      {407, "Decimal", true, true},
      {408, "Numeric", true, true},
      {409, "Date", false, false},
      {410, "Time", false, false},
      {411, "TimeStamp", false, false},
      {412, "Char", true, false},
      {413, "Varchar", true, false},
      {414, "Binary", true, false},
      {415, "Varbinary", true, false},
      {416, "Blob", false, false},
      {417, "Text", false, false},
      {419, "Int128", false, false},
      {420, "DecFloat(16)", false, false},
      {421, "DecFloat(34)", false, false},
      {422, "Time With Time Zone", false, false},
      {423, "TimeStamp With Time Zone", false, false},
      {424, "Extended Time With Time Zone", false, false},
      {425, "Extended TimeStamp With Time Zone", false, false},
  };
  // The registry is shared between providers, so entries are filtered by provider number before
  // they are counted.
  int registered = 0;
  for (int i = 0; i < DBTypeInfos().Count(); ++i) {
    if (DBTypeInfos().Items(i)->GetDBProvider() == 400) ++registered;
  }
  EXPECT_EQ(registered, 24);
  for (const Row& row : rows) {
    const TDBTypeInfo* info = DBTypeInfos().FindTypeInfo(row.dbType);
    // A failed lookup has to end the test here, because the next checks dereference the pointer.
    ASSERT_NE(info, nullptr) << row.dbType;
    EXPECT_EQ(info->Name, row.name);
    EXPECT_EQ(info->LengthAllowed, row.length) << row.name;
    EXPECT_EQ(info->ScaleAllowed, row.scale) << row.name;
  }
  // GetDBType does return 418, for SQL type 540, but no type information exists for it. This gap
  // is what makes a mapping rule on 418 invalid.
  EXPECT_EQ(DBTypeInfos().FindTypeInfo(418), nullptr);
}

TEST(IBCDataTypeMap, ManagerOfTheRulesIsTheFirebirdOne) {
  TIBCMapRules rules;
  // The addresses are compared, so the rules must hand out the one shared manager and not an equal
  // copy.
  EXPECT_EQ(rules.GetConverterManager(), &IBCConverterManager());
  EXPECT_EQ(rules.GetConverterManager()->GetDBProvider(), 400);
  EXPECT_TRUE(IBCConverterManager().ClassNameIs("TIBCConverterManager"));
  EXPECT_EQ(rules.GetMapRuleClass(), TIBCMapRule::StaticClass());
}

// GetDBType works on the SQL type plus a second number whose meaning depends on that type. For the
// exact numerics 0 keeps the plain type, 1 gives 408, 2 gives 407 and other values give 0: (496,
// 1) is 408 and (496, 3) is 0. For character and blob types just the value 1 switches the result,
// so (452, 1) is 414 while (452, 4) and (452, -1) stay 412. SQL types without a mapping give 0.
TEST(IBCDataTypeMap, GetDBTypeTable) {
  struct Row {
    Word sqlType;
    int32_t kind;
    Word expected;
  };
  // The odd codes 449 and 453 are 448 and 452 with the low bit set, and both give 0. A caller must
  // therefore clear that bit first, or a nullable column ends up without a database type.
  const Row rows[] = {
      {449, 0, 0},  // the nullable bit is not masked here
      {496, 0, 403},     {496, 1, 408},     {496, 2, 407},     {496, 3, 0},       {496, -1, 0},
      {500, 0, 402},     {500, 1, 408},     {500, 2, 407},     {580, 0, 404},     {580, 1, 408},
      {580, 2, 407},     {32752, 0, 419},   {32752, 1, 408},   {32752, 2, 407},   {32752, 5, 0},
      {452, 1, 414},     {452, 0, 412},     {452, 4, 412},     {452, -1, 412},    {448, 1, 415},
      {448, 0, 413},     {448, 3, 413},     {520, 1, 417},     {520, 0, 416},     {520, 2, 416},
      {550, 1, 417},     {550, 0, 416},     {540, 0, 418},     {540, 7, 418},     {480, 0, 406},
      {482, 0, 405},     {510, 0, 411},     {560, 0, 410},     {570, 0, 409},     {590, 0, 401},
      {32764, 0, 401},   {32760, 0, 420},   {32762, 0, 421},   {32756, 0, 422},   {32754, 0, 423},
      {32750, 0, 424},   {32748, 0, 425},   {0, 0, 0},         {530, 0, 0},       {32766, 0, 0},
      {453, 1, 0},       {65535, 0, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TIBCConverterManager::GetDBType(row.sqlType, row.kind), row.expected)
        << row.sqlType << " kind " << row.kind;
  }
}

// AddRule checks the type first against the registry, then the bounds against what that type
// allows. -1 means that a bound is not given, so 402 with the length bounds 1 to 4 is refused
// because SmallInt takes no length, and 412 with the scale bounds 0 to 2 because Char takes no
// scale.
TEST(IBCDataTypeMap, RulesAreCheckedAgainstTheRegistry) {
  TIBCMapRules rules;
  try {
    // FAIL is reached only when no exception was thrown, so a rule that is silently accepted does
    // not pass.
    rules.AddRule("", 418, -1, -1, -1, -1, dtString, -1, -1, false, "");
    FAIL();
  } catch (const EInvalidDBTypeMapping& e) {
    EXPECT_EQ(e.Message(), "Unsupported database type: 418");
  }
  try {
    rules.AddRule("", 402, 1, 4, -1, -1, dtString, -1, -1, false, "");
    FAIL();
  } catch (const EInvalidDBTypeMapping& e) {
    EXPECT_EQ(e.Message(), "Length can't be specified for the \"SmallInt\" database type");
  }
  try {
    rules.AddRule("", 412, -1, -1, 0, 2, dtString, -1, -1, false, "");
    FAIL();
  } catch (const EInvalidDBTypeMapping& e) {
    EXPECT_EQ(e.Message(), "Scale can't be specified for the \"Char\" database type");
  }
  // A refused rule must not stay behind in the collection, otherwise later lookups could still
  // find it.
  EXPECT_EQ(rules.Count(), 0);
  TCRMapRule* rule = rules.AddRule("", 412, 1, 20, -1, -1, dtString, -1, -1, false, "");
  ASSERT_NE(rule, nullptr);
  // The base form of AddRule also creates the Firebird rule class, with CharsetID left at -1. The
  // static casts in these tests depend on that.
  EXPECT_TRUE(rule->ClassNameIs("TIBCMapRule"));
  EXPECT_EQ(static_cast<TIBCMapRule*>(rule)->CharsetID, -1);
  EXPECT_NE(rules.AddRule("", 408, 10, 18, 2, 4, dtString, -1, -1, false, ""), nullptr);
  // The form with a character set: an invalid rule is still refused, or dropped.
  EXPECT_THROW(rules.AddRule("", 418, -1, -1, -1, -1, dtString, -1, -1, false, "", 4), EInvalidDBTypeMapping);
  // With this flag set an invalid rule gives nullptr instead of an exception, so callers that use
  // it must test the result. The count stays at 2: the rules on 412 and 408.
  rules.IgnoreInvalidRules = true;
  EXPECT_EQ(rules.AddRule("", 418, -1, -1, -1, -1, dtString, -1, -1, false, "", 4), nullptr);
  EXPECT_EQ(rules.Count(), 2);
  TIBCMapRule* withCharset = rules.AddRule("", 413, -1, -1, -1, -1, dtString, -1, -1, false, "", 4);
  ASSERT_NE(withCharset, nullptr);
  EXPECT_EQ(withCharset->CharsetID, 4);
}

// FindRuleByDBType returns the first rule, in the order of adding, whose type, length, scale and
// charset all accept the column. A bound of -1 in the rule is open, and -1 as the column's length
// or scale passes the bounds too.
TEST(IBCDataTypeMap, RuleMatchingByTypeLengthScaleAndCharset) {
  TIBCMapRules rules;
  // 0: by field name only, never found by type even though its DB type would match.
  TCRMapRule* byName = rules.AddRule("F", 0, -1, -1, -1, -1, dtString, -1, -1, false, "");
  ASSERT_NE(byName, nullptr);
  // The specific charset rule has to be added before the general one. Both accept type 412 with
  // charset 4, so in the reverse order the general rule would hide this one.
  TIBCMapRule* utf8 = rules.AddRule("", 412, 10, -1, -1, -1, dtWideString, -1, -1, false, "", 4);
  auto* anyCharset = static_cast<TIBCMapRule*>(rules.AddRule("", 412, 10, -1, -1, -1, dtString, -1, -1, false, ""));
  auto* numeric = static_cast<TIBCMapRule*>(rules.AddRule("", 408, 5, 18, 2, 4, dtString, -1, -1, false, ""));
  ASSERT_NE(utf8, nullptr);
  ASSERT_NE(anyCharset, nullptr);
  ASSERT_NE(numeric, nullptr);

  struct Row {
    Word dbType;
    int32_t length;
    int32_t scale;
    int32_t charset;
    TIBCMapRule* expected;
  };
  // For the numeric rule, length 5 to 18 and scale 2 to 4, both ends are inclusive: (18, 4) and
  // (5, 2) match, while length 19, scale 5 and scale 1 each fall outside.
  const Row rows[] = {
      {412, 10, -1, 4, utf8},          // the first match in collection order
      {412, 500, 0, 4, utf8},          // no upper bound
      {412, 9, -1, 4, nullptr},        // below the lower bound
      {412, -1, -1, 4, utf8},          // an unknown length passes every bound
      {412, 10, -1, 0, anyCharset},    // other charsets skip the UTF8 rule
      {412, 10, -1, 21, anyCharset},   // CharsetID -1 matches every charset
      {413, 10, -1, 4, nullptr},       // another type
      {0, -1, -1, -1, nullptr},        // the field-name rule has DB type 0 and is skipped
      {408, 18, 4, 0, numeric},
      {408, 5, 2, 0, numeric},
      {408, 19, 4, 0, nullptr},
      {408, 10, 5, 0, nullptr},
      {408, 10, 1, 0, nullptr},
      {408, -1, -1, 0, numeric},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(rules.FindRuleByDBType(row.dbType, row.length, row.scale, row.charset), row.expected)
        << row.dbType << " " << row.length << " " << row.scale << " " << row.charset;
  }
}

// Assign has to work between rule classes: Firebird to Firebird carries CharsetID along, and
// Firebird to base copies what the base class can hold.
TEST(IBCDataTypeMap, AssignCopiesTheCharset) {
  TIBCMapRules rules;
  TIBCMapRule* source = rules.AddRule("NAME", 413, 1, 40, -1, -1, dtWideString, 30, -1, true, "", 4);
  ASSERT_NE(source, nullptr);
  TIBCMapRule target;
  target.Assign(source);
  EXPECT_EQ(target.CharsetID, 4);
  EXPECT_EQ(target.FieldName, "NAME");
  EXPECT_EQ(target.DBType, 413);
  EXPECT_EQ(target.DBLengthMax, 40);
  EXPECT_EQ(target.FieldType, dtWideString);
  EXPECT_EQ(target.FieldLength, 30);
  EXPECT_TRUE(target.IgnoreErrors);
  // Into a base rule: the base values only.
  TCRMapRule base;
  base.Assign(source);
  EXPECT_EQ(base.FieldType, dtWideString);
  EXPECT_EQ(base.DBLengthMin, 1);
}

// A lookup takes the database type, the length, the scale and the wanted field type, and yields
// the internal type used for the fetch. That type may differ from the wanted one: 416 fetched as
// dtString goes through dtMemo, and 407 as dtBCD goes through dtFloat.
TEST(IBCDataTypeMap, FetchConversions) {
  struct Row {
    Word dbType;
    int32_t length;
    int32_t scale;
    Word fieldType;
    Word internalType;  // 0: no conversion
  };
  // The length decides for decimal text. 407 with length 18 and dtString uses dtFMTBCD, but with
  // length 19 it uses dtString itself, so both sides of that limit have rows.
  const Row rows[] = {
      {402, -1, -1, dtSingle, dtSingle},
      {402, -1, -1, dtFloat, dtFloat},
      {402, -1, -1, dtExtended, dtExtended},
      {402, -1, -1, dtString, 0},
      {405, -1, -1, dtSingle, dtSingle},
      {405, -1, -1, dtExtended, dtExtended},
      {405, -1, -1, dtFloat, 0},
      {407, 9, 2, dtFloat, dtFloat},
      {407, 9, 2, dtBCD, dtFloat},
      {407, 9, 2, dtFMTBCD, dtFMTBCD},
      {408, 18, 4, dtFloat, dtFloat},
      {408, 18, 4, dtBCD, dtFloat},
      {408, 38, 4, dtFMTBCD, dtFMTBCD},
      {407, 19, 0, dtString, dtString},
      {407, 38, 10, dtWideString, dtWideString},
      {408, 19, 4, dtString, dtString},
      {408, 19, 4, dtWideString, dtWideString},
      // Up to 18 digits the text is made from the exact decimal.
      {407, 18, 4, dtString, dtFMTBCD},
      {407, 1, 0, dtWideString, dtFMTBCD},
      {408, 18, 4, dtString, dtFMTBCD},
      {408, 10, 2, dtWideString, dtFMTBCD},
      {408, 18, 4, dtInt64, 0},
      {412, 10, -1, dtString, dtString},
      {412, 10, -1, dtFixedChar, dtString},
      {412, 10, -1, dtWideString, dtWideString},
      {412, 10, -1, dtFixedWideChar, dtWideString},
      {412, 10, -1, dtMemo, 0},
      {413, 10, -1, dtString, dtString},
      {413, 10, -1, dtWideString, dtWideString},
      {413, 10, -1, dtFixedChar, 0},
      {416, -1, -1, dtMemo, dtMemo},
      {416, -1, -1, dtWideMemo, dtWideMemo},
      {416, -1, -1, dtString, dtMemo},
      {416, -1, -1, dtWideString, dtWideMemo},
      {417, -1, -1, dtMemo, dtMemo},
      {417, -1, -1, dtWideMemo, dtWideMemo},
      {417, -1, -1, dtString, dtMemo},
      {417, -1, -1, dtWideString, dtWideMemo},
      {419, -1, -1, dtFMTBCD, dtFMTBCD},
      {419, -1, -1, dtString, dtString},
      {419, -1, -1, dtWideString, dtWideString},
      {420, -1, -1, dtFMTBCD, dtFMTBCD},
      {420, -1, -1, dtString, dtString},
      {421, -1, -1, dtWideString, dtWideString},
      {422, -1, -1, dtTime, dtTime},
      {422, -1, -1, dtDateTime, dtDateTime},
      {422, -1, -1, dtString, dtString},
      {424, -1, -1, dtWideString, dtWideString},
      {423, -1, -1, dtDateTime, dtDateTime},
      {423, -1, -1, dtTime, 0},
      {425, -1, -1, dtString, dtString},
      {425, -1, -1, dtWideString, dtWideString},
      {403, -1, -1, dtString, 0},
      {411, -1, -1, dtString, 0},
      {418, -1, -1, dtString, 0},
  };
  const TIBCConverterManager& manager = IBCConverterManager();
  for (const Row& row : rows) {
    const TFetchConverter* converter = manager.FindFetchConverter(row.dbType, row.length, row.scale, row.fieldType);
    // Rows without a conversion expect a null converter and must leave the loop body here, before
    // the pointer is dereferenced.
    if (row.internalType == 0) {
      EXPECT_EQ(converter, nullptr) << row.dbType << " -> " << row.fieldType;
      continue;
    }
    ASSERT_NE(converter, nullptr) << row.dbType << " " << row.length << " -> " << row.fieldType;
    EXPECT_EQ(converter->InternalType, row.internalType) << row.dbType << " " << row.length << " -> " << row.fieldType;
    // Both function pointers are null, so these entries select an internal type and carry no
    // conversion routine of their own.
    EXPECT_EQ(converter->GetConverter, nullptr);
    EXPECT_EQ(converter->PutConverter, nullptr);
  }
  // The 52 conversions of the table and the four exact-decimal texts; nothing else.
  EXPECT_EQ(manager.FetchConverters().Count(), 56);
}

}  // namespace
}  // namespace kestro
