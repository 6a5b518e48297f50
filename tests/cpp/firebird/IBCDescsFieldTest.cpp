// The Firebird field descriptor and SQL information.
#include <gtest/gtest.h>

#include <memory>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/MemDataStore.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCDataTypeMap.h"
#include "firebird/IBCParser.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

// The descriptor is created through its class object and comes back as a base pointer owned by the
// unique_ptr. The dynamic_cast proves the real type before the Firebird fields are read.
TEST(IBCDescsField, NewFieldDefaults) {
  std::unique_ptr<TFieldDesc> created(TIBCFieldDesc::StaticClass()->Create(TData::StaticClass()));
  auto* field = dynamic_cast<TIBCFieldDesc*>(created.get());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->CharsetID, 0);
  EXPECT_EQ(field->CharLength, 1);
  EXPECT_EQ(field->SQLSubType, 0);
  EXPECT_TRUE(field->Domain.empty());
  EXPECT_FALSE(field->NeedsFetchBuffer);
  EXPECT_FALSE(field->NeedsConversion);
  EXPECT_FALSE(field->IsComputed);
}

// For Char and Varchar the byte length is divided by the bytes per character: 40 / 4 gives 10, and
// 7 / 4 is rounded down to 1. Other types keep DBLength as it is, so an integer with length 10 and
// CharLength 4 still gives 10.
TEST(IBCDescsField, CharLengthOfTextColumns) {
  const struct {
    Word dbType;
    int32_t dbLength, charLength, chars;
  } rows[] = {{ibcChar, 40, 4, 10},   {ibcVarchar, 30, 3, 10}, {ibcVarchar, 10, 1, 10},
              {ibcChar, 7, 4, 1},     {ibcInteger, 10, 4, 10}, {ibcBlob, 8, 4, 8},
              {ibcVarchar, 12, 0, 12}};  // no bytes per character: taken as 1
  for (const auto& row : rows) {
    TIBCFieldDesc field(TData::StaticClass());
    field.DBType = row.dbType;
    field.DBLength = row.dbLength;
    field.CharLength = row.charLength;
    EXPECT_EQ(GetFieldCharLength(field), row.chars) << row.dbType << " " << row.dbLength;
  }
}

// One field object runs through the types 0 to 255, so a flag left over from the previous type
// shows up as a mismatch at the next one.
TEST(IBCDescsField, FlagsFollowTheDataType) {
  TIBCFieldDesc field(TData::StaticClass());
  for (int type = 0; type <= 255; ++type) {
    const Word dataType = static_cast<Word>(type);
    // The expected flags are spelled out as numbers, independent of the implementation. A type
    // that needs a fetch buffer also needs conversion; types such as 1, 20 and 27 need conversion
    // without a buffer.
    const bool fetchBuffer = dataType == 2 || dataType == 3 || dataType == 4 || dataType == 30 ||
                             (dataType >= 31 && dataType <= 34) || dataType == 37 ||
                             (dataType >= 102 && dataType <= 105);
    const bool conversion = fetchBuffer || dataType == 1 || dataType == 20 || (dataType >= 21 && dataType <= 23) ||
                            dataType == 27 || dataType == 28;
    field.SetDataType(dataType);
    EXPECT_EQ(field.DataType(), dataType);
    EXPECT_EQ(field.NeedsFetchBuffer, fetchBuffer) << type;
    EXPECT_EQ(field.NeedsConversion, conversion) << type;
  }
  // Setting another type clears what no longer applies, and the store's flags are kept.
  field.SetDataType(dtMemo);
  EXPECT_TRUE(field.IsBlob());
  field.SetDataType(dtInt32);
  EXPECT_FALSE(field.NeedsFetchBuffer);
  EXPECT_FALSE(field.NeedsConversion);
  EXPECT_FALSE(field.IsBlob());
}

// ApplyUpdatingTable leaves computed fields alone, whichever value is passed. With True it makes a
// data field read-only when its table is not the updating one, and a null table counts as not
// updating. With False it clears ReadOnly, and clears Required too if the field belongs to another
// table.
TEST(IBCDescsField, ComputedFieldIsNeverMarkedByTheUpdatingTable) {
  TCRTableInfo updating;
  TCRTableInfo other;
  struct Row {
    const TCRTableInfo* table;
    bool computed;
    TFieldDescKind kind;
    bool value;
    bool readOnlyAfter;  // the field starts read-only only when value is False
    bool requiredAfter;  // the field starts required
  };
  // Compare the two rows with &other, fdkData and value False: the plain field ends writable and
  // not required, while the computed one keeps both flags as they started.
  const Row rows[] = {
      {&other, false, fdkData, true, true, true},
      {nullptr, false, fdkData, true, true, true},
      {&updating, false, fdkData, true, false, true},
      {&other, true, fdkData, true, false, true},
      {nullptr, true, fdkData, true, false, true},
      {&other, false, fdkCalculated, true, false, true},
      {&other, false, fdkData, false, false, false},
      {&updating, false, fdkData, false, false, true},
      {&other, true, fdkData, false, true, true},
  };
  for (const Row& row : rows) {
    TIBCFieldDesc field(TData::StaticClass());
    field.TableInfo = row.table;
    field.IsComputed = row.computed;
    field.FieldDescKind = row.kind;
    // ReadOnly starts as the opposite of the value passed, so a change made by the call can be
    // told from a field that was skipped.
    field.ReadOnly = !row.value;
    field.Required = true;
    field.ApplyUpdatingTable(row.value, &updating);
    // The pointer difference is the index of the row, which identifies the failing case in the
    // message.
    EXPECT_EQ(field.ReadOnly, row.readOnlyAfter) << (&row - rows);
    EXPECT_EQ(field.Required, row.requiredAfter) << (&row - rows);
  }
}

// The SQL information is built with the Firebird parser class, and that pairing is checked as well
// as the quoting rules.
TEST(IBCDescsSQLInfo, FirebirdIdentifierRules) {
  std::unique_ptr<TSQLInfo> info = TIBCSQLInfo::StaticClass()->Create(TIBCParser::StaticClass());
  ASSERT_TRUE(info->ClassNameIs("TIBCSQLInfo"));
  EXPECT_EQ(info->IdentCase(), icUpper);
  EXPECT_TRUE(info->GetFlag26());
  EXPECT_FALSE(TSQLInfo().GetFlag26());
  EXPECT_EQ(info->ParserClass(), TIBCParser::StaticClass());
  EXPECT_EQ(info->LeftQuote(), '"');
  EXPECT_EQ(info->ParamChar(), ':');
  // Unquoted identifiers are upper case: lower-case names need quotes, upper-case ones not.
  EXPECT_FALSE(info->QuotesNeeded("ORDERS"));
  EXPECT_TRUE(info->QuotesNeeded("orders"));
  EXPECT_EQ(info->QuoteIfNeed("Orders"), "\"Orders\"");
  // Each part of a dotted name is normalized separately: unquoted parts become upper case, while a
  // quoted part keeps its case and its quotes.
  EXPECT_EQ(info->NormalizeName("orders.id", false, false), "ORDERS.ID");
  EXPECT_EQ(info->NormalizeName("\"Mixed\".id", false, false), "\"Mixed\".ID");
}

// A command whose class names the Firebird SQL information and lexer (or the base ones),
// for the statement-kind detection.
template <bool Firebird>
struct TTestCommandClass : TCRCommandClass {
  using TCRCommandClass::TCRCommandClass;
  // Both overrides switch on the same template flag, so the SQL information and the lexer come
  // from the same family.
  const TSQLInfoClass* GetSQLInfoClass() const override {
    return Firebird ? TIBCSQLInfo::StaticClass() : TSQLInfo::StaticClass();
  }
  const TSQLParserClass* GetParserClass() const override {
    return Firebird ? TIBCParser::StaticClass() : TSQLParser::StaticClass();
  }
};

class TIBCTestCommand : public TCRCommand {
  KESTRO_CLASS_META(TIBCTestCommand, TCRCommand, TTestCommandClass<true>)
};

class TBaseTestCommand : public TCRCommand {
  KESTRO_CLASS_META(TBaseTestCommand, TCRCommand, TTestCommandClass<false>)
};

// The same text is classified by two commands that differ in their command class. Just the
// Firebird one reports the RETURNING kinds; the base one reports plain insert and update. The
// statements without RETURNING must give the same kind in both.
TEST(IBCDescsSQLInfo, ReturningStatementsAreRecognised) {
  struct Row {
    const char* sql;
    TParsedSQLType firebird;
    TParsedSQLType base;
  };
  const Row rows[] = {
      {"INSERT INTO T (A) VALUES (1) RETURNING A", qtInsertReturning, qtInsert},
      {"UPDATE T SET A = 2 WHERE B = 1 RETURNING A", qtUpdateReturning, qtUpdate},
      {"INSERT INTO T (A) VALUES (1)", qtInsert, qtInsert},
      {"DELETE FROM T", qtDelete, qtDelete},
  };
  for (const Row& row : rows) {
    // A new command is made for each row, so the kind found for one statement cannot carry over to
    // the next.
    TIBCTestCommand firebird;
    EXPECT_TRUE(firebird.GetSQLInfo()->ClassNameIs("TIBCSQLInfo"));
    firebird.DetectSQLTypeOf(row.sql);
    EXPECT_EQ(firebird.SQLType(), row.firebird) << row.sql;
    TBaseTestCommand base;
    base.DetectSQLTypeOf(row.sql);
    EXPECT_EQ(base.SQLType(), row.base) << row.sql;
  }
}

}  // namespace
}  // namespace kestro
