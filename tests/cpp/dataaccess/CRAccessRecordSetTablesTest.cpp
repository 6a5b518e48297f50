// The record set's updating table, key fields, data fields and column origins.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CRAccessFakes.h"
#include "CRAccessRecordSetFakeDriver.h"
#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro::test_rstables {
namespace {

// The parser is picked on the class record, so both command classes whose record derives from this
// one parse with the base TSQLParser. The column-origin tests need it because they hand the
// command real SELECT text.
struct TTablesCommandClass : TCRCommandClass {
  using TCRCommandClass::TCRCommandClass;
  const TSQLParserClass* GetParserClass() const override { return TSQLParser::StaticClass(); }
};

class TTablesCommand : public TCRCommand {
  KESTRO_CLASS_META(TTablesCommand, TCRCommand, TTablesCommandClass)
};

// Column origins come from the SQL text.
struct TOriginsRecordSetClass : TCRRecordSetClass {
  using TCRRecordSetClass::TCRRecordSetClass;
  bool FieldOriginsFromDriver() const override { return false; }
};

class TTablesRecordSet : public TCRRecordSet {
  KESTRO_CLASS_META(TTablesRecordSet, TCRRecordSet, TOriginsRecordSetClass)
 public:
  TTablesRecordSet() { AutoInitFields = false; }
  // Builds a descriptor the way the record set itself does, through CreateFieldDesc; the cast
  // relies on the field class being TCRFieldDesc. Name and ActualName start out equal, so a later
  // difference such as BB against B shows that origin detection ran. A null table means the origin
  // is not known yet.
  TCRFieldDesc* Add(std::string_view name, TCRTableInfo* table = nullptr) {
    auto* f = static_cast<TCRFieldDesc*>(CreateFieldDesc());
    f->Name = AnsiString(name);
    f->ActualName = AnsiString(name);
    f->SetDataType(dtInt32);
    f->Size = 4;
    // Field numbers start at 1. The count is read before the descriptor joins the list, so the
    // first field gets 0 + 1; reading it after Fields().Add would start at 2.
    f->FieldNo = static_cast<Word>(Fields().Count() + 1);
    f->TableInfo = table;
    Fields().Add(f);
    return f;
  }
  // The order of calls fixes the table index: the first table added is index 0, which is the one
  // an empty updating table name resolves to.
  TCRTableInfo* Table(std::string_view name, std::string_view alias = {}) {
    TCRTableInfo* t = TablesInfo()->Add();
    t->SetTableName(name);
    t->SetTableAlias(alias);
    return t;
  }
  // Writes the index directly, past ResolveUpdatingTable, so a test can set up the state without
  // an updating table (-1) while statement tables exist.
  void SetIndex(int32_t index) { updating_table_index_ = index; }
  // Goes through property 87 and not a member, because setting the property also drops the
  // resolved index back to -1.
  void SetUpdatingTableName(std::string_view name) { SetProp(87, Variant(AnsiString(name))); }
  int detect_key_calls = 0;

 protected:
  void CreateCommand() override { SetCommand(new TTablesCommand()); }
  // Counts detections, not requests: an answer from the cache or from a detected key field leaves
  // the counter alone. The count goes up before the base call, so a detection that throws is
  // counted too.
  void DetectKeyFieldDescs(TFieldDescArray& fields, bool alternate) override {
    ++detect_key_calls;
    TCRRecordSet::DetectKeyFieldDescs(fields, alternate);
  }
};

// The same record set in an upper-casing dialect; it records the name the driver's own
// table lookup was asked for.
struct TUpperTablesCommandClass : TTablesCommandClass {
  using TTablesCommandClass::TTablesCommandClass;
  const TSQLInfoClass* GetSQLInfoClass() const override { return test::TUpperSQLInfo::StaticClass(); }
};

class TUpperTablesCommand : public TCRCommand {
  KESTRO_CLASS_META(TUpperTablesCommand, TCRCommand, TUpperTablesCommandClass)
};

class TUpperTablesRecordSet : public TTablesRecordSet {
  KESTRO_CLASS_META(TUpperTablesRecordSet, TTablesRecordSet, TOriginsRecordSetClass)
 public:
  // The start value differs from all the expected names, so the first case fails if the lookup is
  // skipped; in later cases the name left over from the case before does the same job.
  AnsiString find_name = "(not asked)";

 protected:
  void CreateCommand() override { SetCommand(new TUpperTablesCommand()); }
  // Keeps the name it was asked for and answers -1, not found, so that resolving goes on to the
  // error about an unknown table.
  int32_t FindTableInfoIndex(std::string_view name) override {
    find_name = AnsiString(name);
    return -1;
  }
};

// The record set of a driver that supplies the column origins itself (the base answer).
class TDriverOriginsRecordSet : public TTablesRecordSet {
  KESTRO_CLASS_META(TDriverOriginsRecordSet, TTablesRecordSet, TCRRecordSetClass)
 public:
  int process_origins_calls = 0;
  // Leaves out the base call, so any origin work that reached this method would show in the
  // counter and not in the fields.
  void ProcessFieldOrigins() override { ++process_origins_calls; }
};

// Keeps list order and duplicates, so comparing the result checks the order of the descriptors as
// well as which ones are there.
std::vector<std::string> Names(const TFieldDescArray& fields) {
  std::vector<std::string> names;
  for (TFieldDesc* f : fields) names.push_back(f->Name);
  return names;
}

TEST(RecordSetTables, ParseFieldNamesAndApplyReadOnly) {
  auto rs = NewRecordSet<TTablesRecordSet>();
  TCRTableInfo* t = rs->Table("T");
  TCRTableInfo* u = rs->Table("U");
  rs->Add("ID", t);
  rs->Add("NAME", t);
  TCRFieldDesc* other = rs->Add("OTHER", u);
  TFieldDescArray fields;
  // The list splits at semicolons into ID, a quoted ID, an empty item and NAME. Blanks and quotes
  // are stripped, the empty item is skipped and the repeated name is kept, which gives three
  // fields.
  rs->ParseFieldNames(fields, "ID; \"ID\" ;; NAME", true);
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"ID", "ID", "NAME"}));
  // With False an unknown name is passed over. The array still holds three fields from the call
  // before, so getting just ID also shows that the result replaces the old content.
  rs->ParseFieldNames(fields, "NOPE;ID", false);
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"ID"}));
  try {
    rs->ParseFieldNames(fields, "ID;NOPE", true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Field NOPE not found");
  }

  // Property 85 makes the fields outside the updating table read-only.
  rs->SetProp(85, Variant(true));
  rs->ApplyReadOnly();
  EXPECT_TRUE(other->ReadOnly);
  EXPECT_FALSE(rs->FieldByName("ID")->ReadOnly);
  // Changing the property is followed by another ApplyReadOnly, which has to clear the flag it set
  // on OTHER as well as set it.
  rs->SetProp(85, Variant(false));
  rs->ApplyReadOnly();
  EXPECT_FALSE(other->ReadOnly);
}

TEST(RecordSetTables, ResolveUpdatingTable) {
  auto rs = NewRecordSet<TTablesRecordSet>();
  rs->Table("T");
  TCRTableInfo* u = rs->Table("U", "X");
  struct Case {
    const char* name;
    int32_t index;
  };
  // An empty name takes the first table, "t" finds T without regard to case, and U is found both
  // by its name and by its alias X, so the last two cases give index 1.
  for (const Case& c : {Case{"", 0}, Case{"t", 0}, Case{"U", 1}, Case{"X", 1}}) {
    rs->SetUpdatingTableName(c.name);
    // The index falls back to -1 as soon as the name is set, so the value checked after resolving
    // cannot be left over from the previous case.
    EXPECT_EQ(rs->UpdatingTableIndex(), -1);
    rs->ResolveUpdatingTable();
    EXPECT_EQ(rs->UpdatingTableIndex(), c.index) << c.name;
    EXPECT_FALSE(rs->UpdatingTableAdded());
  }
  EXPECT_EQ(rs->UpdatingTableInfo(), u);
  // With statement tables present an unknown name is an error; the table is added from the name
  // alone when the statement has none, as the bare record set below shows.
  rs->SetUpdatingTableName("NOPE");
  try {
    rs->ResolveUpdatingTable();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Wrong UpdatingTable value - table NOPE is unknown");
  }

  // No tables: the named table is added; neither: no updating table.
  auto bare = NewRecordSet<TTablesRecordSet>();
  bare->SetUpdatingTableName("W");
  bare->ResolveUpdatingTable();
  EXPECT_EQ(bare->UpdatingTableIndex(), 0);
  EXPECT_TRUE(bare->UpdatingTableAdded());
  // An ASSERT, because Items(0) on the next line must not be read from an empty list.
  ASSERT_EQ(bare->TablesInfo()->Count(), 1);
  EXPECT_EQ(bare->TablesInfo()->Items(0)->TableName(), "W");
  auto none = NewRecordSet<TTablesRecordSet>();
  none->ResolveUpdatingTable();
  EXPECT_EQ(none->UpdatingTableIndex(), -1);
  EXPECT_EQ(none->UpdatingTableInfo(), nullptr);
}

TEST(RecordSetTables, KeyFieldsParsedCachedAndDetected) {
  auto rs = NewRecordSet<TTablesRecordSet>();
  TCRTableInfo* t = rs->Table("T");
  TCRFieldDesc* id = rs->Add("ID", t);
  rs->Add("NAME", t);
  TFieldDescArray fields;

  // KeyFields follows the splitting rules of ParseFieldNames in its strict form. Setting it drops
  // the cached keys; otherwise the second list, with NOPE in it, would be answered from the cache
  // and would not throw.
  rs->SetProp(86, Variant("ID; \"ID\" ;; NAME"));
  rs->GetKeyFieldDescs(fields, false);
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"ID", "ID", "NAME"}));
  rs->SetProp(86, Variant("ID;NOPE"));
  EXPECT_THROW(rs->GetKeyFieldDescs(fields, false), Exception);

  // Data fields stay cached while the key list is parsed again.
  TFieldDescArray data1;
  TFieldDescArray data2;
  rs->GetDataFieldDescs(data1, false, false);
  // LATER joins the list after the data fields were cached, so its absence from data2 is the proof
  // that they were not worked out again.
  rs->Add("LATER", t);
  rs->SetProp(86, Variant("NAME"));
  rs->GetKeyFieldDescs(fields, false);
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"NAME"}));
  rs->GetDataFieldDescs(data2, false, false);
  EXPECT_EQ(data1, data2);
  EXPECT_EQ(Names(data2), (std::vector<std::string>{"ID", "NAME"}));

  // Without KeyFields: the detected key field, else the key-fields hook.
  rs->SetProp(86, Variant(""));
  id->IsKey = true;
  rs->DetectKeyField();
  EXPECT_EQ(rs->KeyFieldDesc(), id);
  // A detected key field answers the request before DetectKeyFieldDescs is reached, which is why
  // the counter is still 0 afterwards.
  rs->GetKeyFieldDescs(fields, false);
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"ID"}));
  EXPECT_EQ(rs->detect_key_calls, 0);

  rs->SetKeyFieldDesc(nullptr);
  rs->ClearKeyFieldsCache();
  // With a statement table but no KeyFields, key field or hook, detection raises an assertion.
  // This is detection number 1; the request after the hook is set is number 2, and the alternate
  // one adds none.
  EXPECT_THROW(rs->GetKeyFieldDescs(fields, false), EAssertionFailed);
  struct THookTarget {
    AnsiString table;
    void Keys(AnsiString& names, const AnsiString& tableName, bool alternate) {
      (void)alternate;
      table = tableName;
      // MISSING matches no field and is dropped without an error, unlike an unknown name in
      // KeyFields, which throws.
      names = "NAME;MISSING";
    }
  } target;
  rs->GetKeyFieldsHook = MethodOf<&THookTarget::Keys>(&target);
  rs->ClearKeyFieldsCache();
  rs->GetKeyFieldDescs(fields, false);
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"NAME"}));
  EXPECT_EQ(target.table, "T");
  rs->GetKeyFieldDescs(fields, true);
  EXPECT_EQ(rs->detect_key_calls, 2);  // the alternate request is served from the same cache

  rs->SetProp(86, Variant("ID"));
  rs->DetectKeyFieldByName();
  EXPECT_EQ(rs->KeyFieldByName(), id);
}

TEST(RecordSetTables, DataFieldDescs) {
  auto rs = NewRecordSet<TTablesRecordSet>();
  TCRTableInfo* t = rs->Table("T");
  TCRTableInfo* u = rs->Table("U");
  TCRFieldDesc* a = rs->Add("A", t);
  TCRFieldDesc* ro = rs->Add("RO", t);
  ro->ReadOnly = true;
  rs->Add("OTHER", u);
  TCRFieldDesc* calc = rs->Add("CALC", t);
  calc->FieldDescKind = fdkCalculated;
  TCRFieldDesc* fixed = rs->Add("FIXED", t);
  fixed->Updatable = false;
  TCRFieldDesc* obj = rs->Add("OBJ", t);
  TCRFieldDesc* c1 = rs->Add("OBJ.X");
  c1->SetParentField(obj);
  TCRFieldDesc* c2 = rs->Add("OBJ.Y");
  c2->SetParentField(obj);
  obj->Updatable = false;  // written through its children
  TCRFieldDesc* key = rs->Add("K", t);
  rs->SetKeyFieldDesc(key);

  struct Case {
    bool allTables;
    bool withReadOnly;
    std::vector<std::string> names;
  };
  // The updating table is T. RO drops out as read-only and K as the key field, and withReadOnly
  // brings both back; allTables adds OTHER from U. CALC and FIXED stay out in all three cases. OBJ
  // is taken although it is not updatable, because it has children, and the children are not
  // listed themselves.
  const Case cases[] = {
      {false, false, {"A", "OBJ"}},
      {false, true, {"A", "RO", "OBJ", "K"}},
      {true, false, {"A", "OTHER", "OBJ"}},
  };
  for (const Case& c : cases) {
    TFieldDescArray fields;
    rs->DetectDataFieldDescs(fields, c.allTables, c.withReadOnly);
    EXPECT_EQ(Names(fields), c.names) << c.allTables << c.withReadOnly;
  }
  // Without an updating table no field can belong to it, so the result is empty even though
  // read-only fields are asked for.
  rs->SetIndex(-1);
  TFieldDescArray fields;
  rs->DetectDataFieldDescs(fields, false, true);
  EXPECT_TRUE(fields.empty());
  (void)a;
}

TEST(RecordSetTables, ColumnOriginsFromTheSelectList) {
  auto rs = NewRecordSet<TTablesRecordSet>();
  rs->GetCommand()->SetSQL("SELECT t.A, B AS BB, u.C, 1 + 2 FROM T t, U u");
  TCRTableInfo* t = rs->Table("T", "t");
  TCRTableInfo* u = rs->Table("U", "u");
  TCRFieldDesc* a = rs->Add("A");
  TCRFieldDesc* bb = rs->Add("BB");
  TCRFieldDesc* c = rs->Add("C");
  // Needs the SQL text, the tables and the fields in place first. It matches t.A to T and u.C to U
  // through the aliases, gives BB the actual name B, and resolves the updating table, which is T
  // as no name was set.
  rs->PrepareUpdatingInfo();
  EXPECT_TRUE(rs->UpdatingInfoReady());
  EXPECT_EQ(a->TableInfo, t);
  EXPECT_EQ(c->TableInfo, u);
  EXPECT_EQ(bb->ActualName, "B");
  // B has no qualifier: not ambiguous unless origins are requested, so the first table.
  EXPECT_EQ(bb->TableInfo, t);
  EXPECT_EQ(rs->UpdatingTableInfo(), t);

  // Origins requested: the unqualified column stays without a table.
  auto strict = NewRecordSet<TTablesRecordSet>();
  strict->SetProp(37, Variant(true));
  strict->GetCommand()->SetSQL("SELECT t.A, B FROM T t, U u");
  strict->Table("T", "t");
  strict->Table("U", "u");
  strict->Add("A");
  TCRFieldDesc* b = strict->Add("B");
  // B could come from T or U. With origins requested that doubt is kept as a null table, where the
  // record set above settled for the first table.
  strict->DetectFieldOrigins();
  EXPECT_EQ(b->TableInfo, nullptr);
}

TEST(RecordSetTables, ObjectsInfoEmptied) {
  auto rs = NewRecordSet<TTablesRecordSet>();
  TSQLInfo* info = rs->GetCommand()->GetSQLInfo();
  TSQLObjectsInfo parts;
  for (const char* name : {"S.T", "C.S.U", "V"}) parts.push_back(info->SplitObjectName(name));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1].Catalog, "C");
  TCRRecordSet::ClearSQLObjectsInfo(parts);
  EXPECT_TRUE(parts.empty());
  // A capacity of 0 means the storage is released too; clear() on a vector does not promise that.
  EXPECT_EQ(parts.capacity(), 0u);
  TCRRecordSet::ClearSQLObjectsInfo(parts);  // an empty array stays empty
  EXPECT_TRUE(parts.empty());
}

TEST(RecordSetTables, UnknownUpdatingTableIsReportedNormalised) {
  auto rs = NewRecordSet<TUpperTablesRecordSet>();
  rs->Table("T");
  rs->Table("U", "X");
  // Bare names are found in upper case.
  rs->SetUpdatingTableName("x");
  rs->ResolveUpdatingTable();
  EXPECT_EQ(rs->UpdatingTableIndex(), 1);

  struct Case {
    const char* name;
    const char* normalised;
  };
  const Case cases[] = {
      {"nope", "NOPE"},
      {"my table", "\"MY TABLE\""},  // needs quotes: quoted after upper-casing
      {"\"lower\"", "\"lower\""},      // quoted: the case is kept
      {"s.nope", "S.NOPE"},
  };
  for (const Case& c : cases) {
    rs->SetUpdatingTableName(c.name);
    EXPECT_EQ(test::RsMessageOf([&] { rs->ResolveUpdatingTable(); }),
              std::string("Wrong UpdatingTable value - table ") + c.normalised + " is unknown")
        << c.name;
    // The driver's lookup has to see the same normalised text as the message, not the name as it
    // was typed.
    EXPECT_EQ(rs->find_name, c.normalised) << c.name;
  }

  // Without statement tables the normalised name is the one added.
  auto bare = NewRecordSet<TUpperTablesRecordSet>();
  bare->SetUpdatingTableName("w");
  bare->ResolveUpdatingTable();
  ASSERT_EQ(bare->TablesInfo()->Count(), 1);
  EXPECT_EQ(bare->TablesInfo()->Items(0)->TableName(), "W");
}

TEST(RecordSetTables, TableTypedFieldIsDataFieldWithoutUpdatable) {
  auto rs = NewRecordSet<TTablesRecordSet>();
  TCRTableInfo* t = rs->Table("T");
  TCRTableInfo* u = rs->Table("U");
  struct Case {
    const char* name;
    Word dataType;
    TCRTableInfo* table;
  };
  // None of them is updatable; only the nested-table field of the updating table is taken.
  const Case cases[] = {
      {"NESTED", dtTable, t},
      {"PLAIN", dtInt32, t},
      {"NESTED_U", dtTable, u},
  };
  for (const Case& c : cases) {
    TCRFieldDesc* f = rs->Add(c.name, c.table);
    // Add gives all its fields dtInt32, so the type of the case has to be set afterwards.
    f->SetDataType(c.dataType);
    f->Updatable = false;
  }
  TFieldDescArray fields;
  rs->DetectDataFieldDescs(fields, false, false);
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"NESTED"}));
  // Asking for all tables lets NESTED_U in. PLAIN belongs to the updating table but stays out both
  // times, since it is neither updatable nor a nested table.
  rs->DetectDataFieldDescs(fields, true, false);
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"NESTED", "NESTED_U"}));
}

TEST(RecordSetTables, ColumnOriginsLeftToTheDriver) {
  auto rs = NewRecordSet<TDriverOriginsRecordSet>();
  // Both origin properties are on, so the class record's answer alone is what keeps the SQL text
  // from being used.
  rs->SetProp(prAlwaysReportOrigins, Variant(true));
  rs->SetProp(prRequestFieldOrigins, Variant(true));
  rs->GetCommand()->SetSQL("SELECT t.A, B AS BB, 1 + 2 FROM T t, U u");
  TCRTableInfo* t = rs->Table("T", "t");
  rs->Table("U", "u");
  TCRFieldDesc* a = rs->Add("A");
  TCRFieldDesc* bb = rs->Add("BB");
  rs->PrepareUpdatingInfo();
  // The updating table is still resolved; the fields keep what the driver gave them.
  EXPECT_TRUE(rs->UpdatingInfoReady());
  EXPECT_EQ(rs->UpdatingTableInfo(), t);
  EXPECT_EQ(a->TableInfo, nullptr);
  EXPECT_EQ(bb->TableInfo, nullptr);
  EXPECT_EQ(bb->ActualName, "BB");
  EXPECT_EQ(bb->ColumnExpression, "");
  // The override does nothing, so null tables alone would not show whether origin processing was
  // entered; the counter does.
  EXPECT_EQ(rs->process_origins_calls, 0);
}

TEST(RecordSetTables, RepeatedRequestsAnswerFromTheCache) {
  auto rs = NewRecordSet<TTablesRecordSet>();
  TCRTableInfo* t = rs->Table("T");
  rs->Add("ID", t);
  rs->Add("NAME", t);
  rs->Add("OTHER", rs->Table("U"));
  struct THookTarget {
    int calls = 0;
    void Keys(AnsiString& names, const AnsiString& tableName, bool alternate) {
      (void)tableName;
      (void)alternate;
      ++calls;
      names = "NAME;ID";
    }
  } target;
  rs->GetKeyFieldsHook = MethodOf<&THookTarget::Keys>(&target);

  // Key fields from KeyFields, from the hook; data fields of the updating table, of all.
  for (const char* keyFields : {"ID;NAME", ""}) {
    SCOPED_TRACE(keyFields);
    rs->SetProp(prKeyFields, Variant(keyFields));
    for (bool allTables : {false, true}) {
      TKeyAndDataFields first;
      TKeyAndDataFields second;
      rs->GetKeyAndDataFields(first, allTables, false);
      // Taken after the first request, so the checks below count just the work of the second one,
      // which must be none.
      const int hookCalls = target.calls;
      const int detectCalls = rs->detect_key_calls;
      rs->GetKeyAndDataFields(second, allTables, false);
      EXPECT_EQ(second.KeyFieldDescs, first.KeyFieldDescs);
      EXPECT_EQ(second.DataFieldDescs, first.DataFieldDescs);
      // The test on the first character tells an empty KeyFields from a filled one. The hook
      // returns the names in the opposite order, so the order shows which source was used.
      EXPECT_EQ(Names(first.KeyFieldDescs), *keyFields != 0 ? (std::vector<std::string>{"ID", "NAME"})
                                                             : (std::vector<std::string>{"NAME", "ID"}));
      EXPECT_EQ(target.calls, hookCalls);
      EXPECT_EQ(rs->detect_key_calls, detectCalls);
    }
  }
  EXPECT_EQ(target.calls, 1);  // the alternate request shares the ordinary cache
}

// Rebuilding the field list (a reopen after the fields were dropped) must not hand out the
// key and data fields cached from the old list.
TEST(RecordSetTables, RebuiltFieldListDropsCachedKeyAndDataFields) {
  // Closing is enough to drop the fields of an unprepared record set, while a prepared one keeps
  // them until Unprepare, so both routes to a rebuilt list are run.
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared);
    auto rs = test::NewFakeRecordSet(3);
    if (prepared) rs->Prepare();
    rs->Open();
    rs->SetKeyFieldDesc(static_cast<TCRFieldDesc*>(rs->FieldByName("ID")));
    TFieldDescArray keys;
    TFieldDescArray data;
    rs->GetKeyFieldDescs(keys, false);
    rs->GetDataFieldDescs(data, true, true);
    EXPECT_EQ(Names(keys), (std::vector<std::string>{"ID"}));
    EXPECT_EQ(Names(data), (std::vector<std::string>{"ID", "NAME"}));

    // Close alone keeps a prepared record set's fields and its caches.
    rs->Close();
    if (prepared) {
      TFieldDescArray again;
      rs->GetDataFieldDescs(again, true, true);
      EXPECT_EQ(again, data);
      rs->Unprepare();
    }
    rs->with_wide = true;
    rs->Open();
    // The key field pointed into the old list, so it has to be reset along with that list and not
    // kept across the rebuild.
    EXPECT_EQ(rs->KeyFieldDesc(), nullptr);
    rs->GetKeyFieldDescs(keys, false);
    EXPECT_TRUE(keys.empty());  // no detected key field, no statement tables
    rs->GetDataFieldDescs(data, true, true);
    EXPECT_EQ(Names(data), (std::vector<std::string>{"ID", "NAME", "W"}));
    // Compares descriptor pointers, because equal names would not show that they come from the new
    // list.
    EXPECT_EQ(data, (TFieldDescArray{rs->FieldByName("ID"), rs->FieldByName("NAME"), rs->FieldByName("W")}));
    // The request before the rebuild was answered by the key field that had been set, so only the
    // one after it runs detection. Data fields were detected once for each list, and the repeat
    // after Close came from the cache.
    EXPECT_EQ(rs->detect_key_calls, 1);
    EXPECT_EQ(rs->detect_data_calls, 2);

    // Key fields parsed from KeyFields point into the new list after the next rebuild.
    rs->SetProp(prKeyFields, Variant("NAME"));
    // Fills the cache with the descriptor of the current list, so that the rebuild below has a
    // stale entry to drop.
    rs->GetKeyFieldDescs(keys, false);
    rs->Close();
    if (prepared) rs->Unprepare();
    rs->with_wide = false;
    rs->Open();
    rs->GetKeyFieldDescs(keys, false);
    EXPECT_EQ(keys, (TFieldDescArray{rs->FieldByName("NAME")}));
    rs->GetDataFieldDescs(data, true, true);
    EXPECT_EQ(Names(data), (std::vector<std::string>{"ID", "NAME"}));
    rs->Close();
  }
}

}  // namespace
}  // namespace kestro::test_rstables
