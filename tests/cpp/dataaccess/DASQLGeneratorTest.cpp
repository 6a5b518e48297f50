// The SQL generator: frame, parameter naming, offsets, null and modification tests, the
// update statements and the smart-fetch statements over a fake record set.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CRAccessFakes.h"
#include "DASQLGeneratorFakes.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/DASQLGenerator.h"
#include "datavalues/MemDataBlob.h"

namespace kestro::test_sqlgen {
namespace {

// A record set with table T and the fields A (int), B (string), K (int); keys [K], data
// [A, B]; a generator with the test service bound to it, and an old and a new record.
class SQLGen : public ::testing::Test {
 protected:
  // Some tests call this again in mid-body to start over with an empty record set. It renews the
  // record set and its three fields; no_keys, params, table, the generator and the records keep
  // their values, so Ready has to follow before the generator or the records are used.
  void SetUp() override {
    rs = NewRecordSet<TGenRecordSet>();
    // The order of these calls matters: aliases count fields from 0, so A becomes _0, B _1 and K
    // _2, and a field that a test adds next gets _3. The numbers in parameter names such as Old_4
    // count from 1.
    A = rs->AddField("A", dtInt32);
    B = rs->AddField("B", dtString, 20);
    K = rs->AddField("K", dtInt32);
  }
  // Lays out the fields, makes the records and the generator.
  void Ready(const TSQLGeneratorClass* generatorClass = TDASQLGenerator::StaticClass(),
             TSQLGeneratorServiceClassRef serviceClass = TTestService::StaticClass()) {
    // Tests that store values in an extra field add that field before they call Ready, so that the
    // layout and the two records include it.
    rs->Layout();
    // The defaults below fill just what a test has left empty, so tables, keys and data fields set
    // before Ready win. The table member is set only when T is added here; a test that adds its
    // own table must keep the returned pointer itself.
    if (rs->TablesInfo()->Count() == 0) table = rs->AddTable("T");
    if (rs->keys.empty() && !no_keys) rs->keys = {K};
    if (rs->data.empty()) rs->data = {A, B};
    oldRec = rs->NewRecord();
    newRec = rs->NewRecord();
    // Both records start equal and non-null (A = 1, K = 1, B = "x"), so no field counts as
    // modified until a test changes one side.
    for (TFieldDesc* f : {A, K}) {
      rs->PutFieldAsVariant(f, oldRec, Variant(1));
      rs->PutFieldAsVariant(f, newRec, Variant(1));
    }
    rs->PutFieldAsVariant(B, oldRec, Variant("x"));
    rs->PutFieldAsVariant(B, newRec, Variant("x"));
    // Create returns the base type, so ownership is moved into gen through a cast. The reset also
    // destroys a generator left from an earlier Ready.
    std::unique_ptr<TSQLGenerator> made = generatorClass->Create(serviceClass);
    gen.reset(static_cast<TDASQLGenerator*>(made.release()));
    gen->SetRecordSet(rs.get());
    // svc points at the service that belongs to the current generator, so settings such as
    // base_sql must be made again after each Ready. The cast requires that every service class
    // given to Ready derives from TTestService.
    svc = static_cast<TTestService*>(gen->Service());
    svc->old_buf = oldRec;
    svc->new_buf = newRec;
  }
  // The parameters go to the params member, where Occurrences reads them afterwards. An index of
  // -1 means no row prefix; an index of 3 gives names such as P_3_A.
  std::string Generate(_TStatementType kind, bool modifiedOnly = false, int32_t index = -1) {
    AnsiString sql;
    gen->GenerateSQL(sql, params, kind, modifiedOnly, index);
    return sql;
  }
  // "Name@start" for every occurrence, and each must point at a "?" of sql.
  std::vector<std::string> Occurrences(const std::string& sql, bool absolute = false) {
    std::vector<std::string> result;
    for (int i = 0; i < params.Count(); ++i) {
      TDAParamInfo* p = params.Items(i);
      // StartPosition counts from 1 inside the builder that holds the marker, and GetParamOffset
      // adds the length of the builders before it. For "HEAD f=?" the marker is third in "f=?" and
      // the header has 5 characters, so the result is 8. With absolute set the stored position is
      // already the one in the whole text.
      const int32_t start = p->StartPosition + (absolute || p->SB == nullptr ? 0 : gen->GetParamOffset(*p));
      EXPECT_EQ(sql.substr(static_cast<size_t>(start - 1), 1), "?") << p->ParamName << " in " << sql;
      // EndPosition is one past the marker, so a single "?" gives a difference of 1.
      EXPECT_EQ(p->EndPosition - p->StartPosition, 1);
      result.push_back(p->ParamName + "@" + std::to_string(start));
    }
    return result;
  }

  // Members are destroyed in reverse order: params first, whose items point at the generator's
  // builders, then the generator, which refers to the record set, and the record set last. Keep
  // this order.
  std::unique_ptr<TGenRecordSet> rs;
  std::unique_ptr<TDASQLGenerator> gen;
  TTestService* svc = nullptr;
  TCRFieldDesc* A = nullptr;
  TCRFieldDesc* B = nullptr;
  TCRFieldDesc* K = nullptr;
  TCRTableInfo* table = nullptr;
  void* oldRec = nullptr;
  void* newRec = nullptr;
  // Set before Ready to keep the key list empty; otherwise Ready puts K in it. SetUp does not
  // reset it.
  bool no_keys = false;
  TDAParamsInfo params;
};

// ---- frame -------------------------------------------------------------------------------------

TEST_F(SQLGen, FrameBuildersClearServiceAndClone) {
  // A derived generator class is used so that the clone check below can tell a copy of the real
  // class from a plain TDASQLGenerator.
  Ready(TIBCAliasGenerator::StaticClass());
  AnsiStringBuilder* builders[] = {&gen->HeaderSB(), &gen->FieldsSB(),     &gen->MiddleSB(),
                                   &gen->ValuesSB(), &gen->ConditionsSB(), &gen->FooterSB()};
  // One letter for each builder, in the order in which AssembleSQL joins them: header, fields,
  // middle, values, conditions, footer.
  const char* texts[] = {"H", "F", "M", "V", "C", "T"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(builders[i]->Capacity(), 100);
    builders[i]->Append(texts[i]);
  }
  AnsiString sql;
  gen->AssembleSQL(sql);
  EXPECT_EQ(sql, "HFMVCT");

  // Buffers are asked once until Clear.
  gen->NewRecBuf();
  // The second call is answered from the kept buffer, so the service has counted one request.
  // After Clear the next call has to ask again and the count becomes 2.
  gen->NewRecBuf();
  EXPECT_EQ(svc->new_calls, 1);
  rs->data = {A};
  gen->Clear();
  gen->AssembleSQL(sql);
  EXPECT_EQ(sql, "");
  gen->NewRecBuf();
  EXPECT_EQ(svc->new_calls, 2);

  std::unique_ptr<TSQLGenerator> clone = gen->Clone();
  auto* copy = dynamic_cast<TDASQLGenerator*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ClassType(), TIBCAliasGenerator::StaticClass());
  EXPECT_EQ(copy->Service()->ClassType(), TTestService::StaticClass());
  // The clone has its own service of the same class, but shares the record set and the command
  // with the original.
  EXPECT_NE(copy->Service(), gen->Service());
  EXPECT_EQ(copy->RecordSet(), rs.get());
  EXPECT_EQ(copy->Command(), rs->GetCommand());
}

TEST_F(SQLGen, FrameWithoutCommandQuotingAndFullRefresh) {
  // A generator with no record set has no command to ask, so each query below must fall back to a
  // default instead of failing.
  TDASQLGenerator bare(TTestService::StaticClass());
  EXPECT_EQ(bare.GetSQLInfo(), DefaultSQLInfo());
  EXPECT_EQ(bare.GetParserClass(), TSQLParser::StaticClass());
  EXPECT_FALSE(bare.GetQuoteNames());
  EXPECT_FALSE(bare.GetFullRefresh());
  EXPECT_TRUE(bare.UsePositionalMarkers());
  AnsiString q;
  bare.QuoteName(q, "A");
  EXPECT_EQ(q, "A");
  // A name with a blank is quoted even though GetQuoteNames is false; that option matters for
  // names that could stand unquoted.
  bare.QuoteName(q, "A B");
  EXPECT_EQ(q, "\"A B\"");

  Ready();
  EXPECT_EQ(gen->GetSQLInfo(), rs->GetCommand()->GetSQLInfo());
  // Property 21 of the command is what GetQuoteNames reflects, and it makes even the plain name A
  // come out quoted.
  rs->GetCommand()->SetProp(21, Variant(true));
  EXPECT_TRUE(gen->GetQuoteNames());
  gen->QuoteName(q, "A");
  EXPECT_EQ(q, "\"A\"");
  // Either record set property alone turns full refresh on. Each round switches its property off
  // again, so the next one starts from false and tests one property at a time.
  for (int prop : {84, 30}) {
    EXPECT_FALSE(gen->GetFullRefresh());
    rs->SetProp(prop, Variant(true));
    EXPECT_TRUE(gen->GetFullRefresh()) << prop;
    rs->SetProp(prop, Variant(false));
  }
}

TEST(SQLGenService, BaseAnswersAndPythonService) {
  TSQLGeneratorService base;
  EXPECT_THROW(base.GetOldRecBuf(), EAbstractError);
  // The text starts as "x" to show that GetText20 overwrites its argument with an empty string and
  // does not just leave it alone.
  AnsiString text = "x";
  base.GetText20(text);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(base.ParamExists("A"));
  EXPECT_EQ(base.GetUpdateCommand(), nullptr);
  EXPECT_THROW(base.GetBaseSQL(text), EAbstractError);
  try {
    base.RaiseError("boom");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "boom");
  }

  // Created through its class object, the service has no cursor command yet, so the base text is
  // empty. Once a command is set, the base text keeps the named marker :K, while the final text
  // has the "?" that the command made of it.
  std::unique_ptr<TSQLGeneratorService> made = TPythonSQLGeneratorService::StaticClass()->Create();
  auto* python = dynamic_cast<TPythonSQLGeneratorService*>(made.get());
  ASSERT_NE(python, nullptr);
  python->GetBaseSQL(text);
  EXPECT_EQ(text, "");
  TGenCommand command;
  command.SetSQL("SELECT A FROM T WHERE K = :K");
  python->SetCursorCommand(&command);
  python->GetBaseSQL(text);
  EXPECT_EQ(text, "SELECT A FROM T WHERE K = :K");
  python->GetFinalSQL(text);
  EXPECT_EQ(text, "SELECT A FROM T WHERE K = ?");
  text = "x";
  python->GetText24(text);
  EXPECT_EQ(text, "");
}

// ---- parameter naming ------------------------------------------------------------------------

struct NamingCase {
  const char* field;
  // Chooses the generator class: true takes TDASQLGenerator, which may quote parameter names,
  // false takes TUnquotedParamGenerator, which has to build a name that needs no quotes.
  bool quotable;
  bool positional;
  bool quoteNames;
  _TStatementType kind;
  int32_t index;
  bool old;
  // The marker is the text expected in the SQL and the name is what the parameter item stores.
  // With positional markers they differ, "?" against "P_2_Old_A"; with named markers the first is
  // the second with a colon before it.
  const char* marker;
  const char* name;
};

TEST_F(SQLGen, AddParamNaming) {
  rs->AddField("ORDER DATE", dtInt32);  // field number 4
  rs->AddField("ORDER-DATE", dtInt32);  // field number 5
  // A name is built from the row prefix, then Old_, then the field name: index 2 with the old
  // value of A gives P_2_Old_A. Without quoting, a blank becomes an underscore when the name has
  // no prefix (ORDER_DATE), while the prefixed cases use the field number (Old_4, P_0_5).
  const NamingCase cases[] = {
      {"A", true, true, false, _stUpdate, -1, false, "?", "A"},
      {"A", true, true, false, _stUpdate, 2, true, "?", "P_2_Old_A"},
      {"A", true, true, true, _stUpdate, -1, false, "?", "\"A\""},
      {"A", true, false, false, _stUpdate, -1, true, ":Old_A", "Old_A"},
      {"ORDER DATE", true, true, false, _stUpdate, -1, false, "?", "\"ORDER DATE\""},
      {"ORDER DATE", true, false, false, _stUpdate, -1, false, ":\"ORDER DATE\"", "\"ORDER DATE\""},
      {"ORDER DATE", false, false, false, _stUpdate, -1, false, ":ORDER_DATE", "ORDER_DATE"},
      {"ORDER DATE", false, true, false, _stUpdate, -1, true, "?", "Old_4"},
      {"ORDER-DATE", false, false, false, _stUpdate, 0, false, ":P_0_5", "P_0_5"},
      // The owner already has a parameter of the name: a refresh parameter takes Index 1.
      {"B", true, true, false, _stRefresh, -1, false, "?", "P_1_B"},
      {"B", true, true, false, _stUpdate, -1, false, "?", "B"},
  };
  // Ready is not used here because every case makes its own generator; the record set still needs
  // its layout.
  rs->Layout();
  for (const NamingCase& c : cases) {
    std::unique_ptr<TSQLGenerator> made =
        (c.quotable ? static_cast<const TSQLGeneratorClass*>(TDASQLGenerator::StaticClass())
                    : TUnquotedParamGenerator::StaticClass())
            ->Create(TTestService::StaticClass());
    auto* g = static_cast<TDASQLGenerator*>(made.get());
    g->SetRecordSet(rs.get());
    // This is set for every case, but it changes just the refresh of B. The update case for B
    // keeps the plain name although the same parameter is reported as existing.
    static_cast<TTestService*>(g->Service())->existing_param = "B";
    rs->GetCommand()->SetProp(21, Variant(c.quoteNames));
    g->SetUsePositionalMarkers(c.positional);
    AnsiStringBuilder sb(10);
    // The prefix has 4 characters, so the marker starts at position 5. For ":Old_A", 6 characters
    // long, EndPosition is 5 + 6 = 11, one past its last character.
    sb.Append("X = ");
    TDAParamsInfo list;
    auto* field = static_cast<TCRFieldDesc*>(rs->FieldByName(c.field));
    g->AddParam(list, sb, field, c.kind, pdInput, c.index, c.old, true);
    SCOPED_TRACE(std::string(c.field) + " -> " + c.name);
    EXPECT_EQ(sb.ToString(), std::string("X = ") + c.marker);
    ASSERT_EQ(list.Count(), 1);
    TDAParamInfo* p = list.Items(0);
    EXPECT_EQ(p->ParamName, c.name);
    EXPECT_EQ(p->FieldDesc, field);
    EXPECT_EQ(p->Old, c.old);
    EXPECT_EQ(p->ParamType, pdInput);
    EXPECT_EQ(p->SB, &sb);
    EXPECT_EQ(p->StartPosition, 5);
    EXPECT_EQ(p->EndPosition, 5 + static_cast<int32_t>(std::string(c.marker).size()));
  }
  rs->GetCommand()->SetProp(21, Variant(false));
}

TEST_F(SQLGen, AddParamDuplicates) {
  Ready();
  AnsiStringBuilder sb(10);
  gen->AddParam(params, sb, A, _stUpdate, pdInput, -1, false, false);
  // With duplicates off, a parameter of the same name is merged into the existing item. pdOutput
  // does not replace pdInput, but pdInputOutput in the next call does.
  gen->AddParam(params, sb, A, _stUpdate, pdOutput, -1, false, false);
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0)->ParamType, pdInput);
  gen->AddParam(params, sb, A, _stUpdate, pdInputOutput, -1, false, false);
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0)->ParamType, pdInputOutput);
  // Another name (old value) or duplicates allowed: a new item.
  gen->AddParam(params, sb, A, _stUpdate, pdInput, -1, true, false);
  gen->AddParam(params, sb, A, _stUpdate, pdInput, -1, false, true);
  EXPECT_EQ(params.Count(), 3);
  // Merging affects the list and not the text: five calls wrote five markers, while the list holds
  // three items.
  EXPECT_EQ(sb.ToString(), "?????");
}

TEST(SQLGenDecode, DecodeFieldIndexAndAlias) {
  // A valid name is an underscore followed by a decimal number; anything else gives -1. "_$1" is
  // refused although it could be read as hexadecimal, and "_2147483648" is one above the largest
  // int32_t. "_-2" is decoded as -2, so a result below zero is not always -1.
  const std::pair<const char*, int32_t> cases[] = {{"_12", 12}, {"_0", 0}, {"_", -1}, {"_x1", -1},
                                                   {"12", -1},  {"", -1},  {"x_1", -1}, {"_$1", -1}, {"_-2", -2}, {"_2147483648", -1}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(TDASQLGenerator::DecodeFieldIndex(name), expected) << name;
  TDASQLGenerator g(TTestService::StaticClass());
  AnsiString alias;
  // The alias and its decoding must stay inverse to each other: "0" becomes "_0", which decodes to
  // 0 again.
  g.IndexToAlias(alias, "0");
  EXPECT_EQ(alias, "_0");
  EXPECT_EQ(TDASQLGenerator::DecodeFieldIndex(alias), 0);
}

// One statement over all six builders: every parameter's offset is the summed length of the
// builders before its own.
TEST_F(SQLGen, ParamOffsetAcrossBuilders) {
  // With this service class an internal error arrives as EGenTestError, whose message is checked
  // below.
  Ready(TDASQLGenerator::StaticClass(), TRaisingService::StaticClass());
  gen->HeaderSB().Append("HEAD ");
  gen->FieldsSB().Append("f=");
  gen->AddParam(params, gen->FieldsSB(), A, _stUpdate, pdInput, -1, false, true);
  gen->MiddleSB().Append(" MIDDLE ");
  gen->ValuesSB().Append("vv ");
  gen->AddParam(params, gen->ValuesSB(), B, _stInsert, pdInput, -1, false, true);
  gen->ConditionsSB().Append(" c=");
  gen->AddParam(params, gen->ConditionsSB(), K, _stDelete, pdInput, -1, true, true);
  gen->FooterSB().Append(" foot ");
  gen->AddParam(params, gen->FooterSB(), A, _stCustom, pdInput, 0, false, true);
  AnsiString sql;
  gen->AssembleSQL(sql);
  EXPECT_EQ(sql, "HEAD f=? MIDDLE vv ? c=? foot ?");
  // The third parameter stands in the conditions, after "HEAD " (5), "f=?" (3), " MIDDLE " (8) and
  // "vv ?" (4), so its offset is 20. It is the fourth character of " c=?", which puts it at 24 in
  // the whole text.
  EXPECT_EQ(gen->GetParamOffset(*params.Items(2)), 5 + 3 + 8 + 4);
  EXPECT_EQ(Occurrences(sql), (std::vector<std::string>{"A@8", "B@20", "Old_K@24", "P_0_A@31"}));

  TDAParamInfo stray;
  // Parameters are located in the fields, values, conditions and footer builders. One that claims
  // to be in the header or the middle builder has no valid offset and raises an error instead of
  // returning a wrong position.
  stray.SB = &gen->HeaderSB();
  try {
    gen->GetParamOffset(stray);
    FAIL();
  } catch (const EGenTestError& e) {
    EXPECT_EQ(e.Message(), "Internal error in TDASQLGenerator.GetParamOffset.\r\nInvalid ParamInfo.SB: Unknown");
  }
  stray.SB = &gen->MiddleSB();
  EXPECT_THROW(gen->GetParamOffset(stray), EGenTestError);
}

// ---- null and modification tests -------------------------------------------------------------------

TEST_F(SQLGen, NullAndModifiedValues) {
  TCRFieldDesc* S = rs->AddField("S", dtString, 10);
  Ready();
  struct Case {
    TCRFieldDesc* field;
    Variant oldValue;  // empty: null
    Variant newValue;
    bool modified;
  };
  // Null is settled before values are compared: null on one side is a change, null on both is
  // none. The string cases show that case and length count, so "abc" to "ABC" and "ab" to "abc"
  // are both changes.
  const Case cases[] = {
      {K, Variant(), Variant(5), true},        {K, Variant(5), Variant(), true},
      {K, Variant(), Variant(), false},        {K, Variant(5), Variant(5), false},
      {K, Variant(5), Variant(6), true},       {S, Variant("abc"), Variant("abc"), false},
      {S, Variant("abc"), Variant("ABC"), true}, {S, Variant("ab"), Variant("abc"), true},
  };
  for (const Case& c : cases) {
    rs->PutFieldAsVariant(c.field, oldRec, c.oldValue);
    rs->PutFieldAsVariant(c.field, newRec, c.newValue);
    // Clear drops the buffers the generator has kept, so each case asks the service for them
    // afresh.
    gen->Clear();
    EXPECT_EQ(gen->FieldModified(c.field), c.modified)
        << c.field->Name << " " << c.oldValue.AsString() << " -> " << c.newValue.AsString();
    EXPECT_EQ(gen->FieldIsNull(c.field, true), c.oldValue.IsEmpty());
    EXPECT_EQ(gen->FieldIsNull(c.field, false), c.newValue.IsEmpty());
  }
}

TEST_F(SQLGen, BlobModified) {
  TCRFieldDesc* M = rs->AddField("M", dtBlob);
  Ready();
  EXPECT_FALSE(gen->FieldModified(M));
  // The service's answer alone is enough to make a blob field modified, even though neither
  // record's blob was written.
  svc->blob_modified = true;
  EXPECT_TRUE(gen->FieldModified(M));
  svc->blob_modified = false;
  TBlob* blob = rs->GetBlob(M, newRec);
  // The blob must be cached before the write, so that there is an earlier state to roll back to.
  // That state marks the field as modified although the service now says no.
  blob->SetCached();
  blob->Write(0, 3, "abc");
  EXPECT_TRUE(blob->CanRollback());
  EXPECT_TRUE(gen->FieldModified(M));

  // While cached updates are applied: different blob objects in the two records.
  rs->SetCached(true, true);
  EXPECT_TRUE(gen->FieldModified(M));
  TBlob* shared = rs->GetBlob(M, oldRec);
  // With the same record on both sides the blob object is the same too, so nothing differs.
  EXPECT_FALSE(gen->InternalFieldModified(M, rs.get(), oldRec, oldRec));
  (void)shared;
}

TEST_F(SQLGen, ObjectFieldNullWhenAllChildrenAre) {
  TCRFieldDesc* O = rs->AddField("O", dtObject);
  TCRFieldDesc* X = rs->AddChild(O, "O.X", dtInt32);
  // C sits between O.X and O.Y, so the search for children must go past fields of another parent
  // and not stop at the first one. Otherwise the non-null Y would be missed.
  TCRFieldDesc* C = rs->AddField("C", dtInt32);  // a field between the children
  TCRFieldDesc* Y = rs->AddChild(O, "O.Y", dtInt32);
  TCRFieldDesc* E = rs->AddField("E", dtObject);  // no child fields at all
  Ready();
  ASSERT_TRUE(O->IsObject());
  rs->child_nulls = {{X, true}, {Y, true}};
  EXPECT_TRUE(gen->FieldIsNull(O, false));
  rs->child_nulls = {{X, true}, {Y, false}};
  EXPECT_FALSE(gen->FieldIsNull(O, false));
  // An object field without child fields does not count as null, although no non-null child can be
  // found for it.
  EXPECT_FALSE(gen->FieldIsNull(E, false));
  (void)C;
}

// ---- statements ---------------------------------------------------------------------------------------

struct StatementCase {
  const char* title;
  _TStatementType kind;
  bool modifiedOnly;
  const char* sql;
  // Written as Name@start, counted from 1 in the whole text. In the insert, "INSERT INTO T\n" has
  // 14 characters, "  (A, B)\n" 9 and "VALUES\n" 7, so the first marker in "  (?" is at 34.
  std::vector<std::string> occurrences;
};

TEST_F(SQLGen, StatementTexts) {
  // Update and delete find the row by the old key value (Old_K), while a refresh outside cached
  // updates uses the current one (K). The lock statement is empty in this generator, and the
  // record count wraps the service's base text.
  const StatementCase cases[] = {
      {"insert", _stInsert, false, "INSERT INTO T\n  (A, B)\nVALUES\n  (?, ?)", {"A@34", "B@37"}},
      {"update", _stUpdate, false, "UPDATE T\nSET\n  A = ?, B = ?\nWHERE\n  K = ?", {"A@20", "B@27", "Old_K@41"}},
      {"delete", _stDelete, false, "DELETE FROM T\nWHERE\n  K = ?", {"Old_K@27"}},
      {"lock", _stLock, false, "", {}},
      {"refresh", _stRefresh, false, "SELECT A AS _0, B AS _1 FROM T\nWHERE\n  K = ?", {"K@44"}},
      {"record count", _stRecCount, false, "SELECT COUNT(*) FROM (SELECT A FROM T)", {}},
  };
  for (const StatementCase& c : cases) {
    // The record set and generator are new for each case, but params is not. The lock case follows
    // the delete case, which left one item, and expects none, so GenerateSQL itself must empty the
    // list.
    SetUp();
    Ready();
    svc->base_sql = "SELECT A FROM T";
    SCOPED_TRACE(c.title);
    const std::string sql = Generate(c.kind, c.modifiedOnly);
    EXPECT_EQ(sql, c.sql);
    EXPECT_EQ(Occurrences(sql), c.occurrences);
  }
}

TEST_F(SQLGen, UpdateModifiedOnlyAndInsertModifiedOnly) {
  Ready();
  // A now differs (1 to 2) and B does not, so just A remains in the SET list. The key condition
  // does not depend on modification.
  rs->PutFieldAsVariant(A, newRec, Variant(2));
  std::string sql = Generate(_stUpdate, true);
  EXPECT_EQ(sql, "UPDATE T\nSET\n  A = ?\nWHERE\n  K = ?");
  EXPECT_EQ(Occurrences(sql), (std::vector<std::string>{"A@20", "Old_K@34"}));

  rs->PutFieldAsVariant(A, newRec, Variant(1));
  // A leftover item shows that an update with nothing to write returns empty text and still clears
  // the parameter list.
  params.Add();
  EXPECT_EQ(Generate(_stUpdate, true), "");
  EXPECT_EQ(params.Count(), 0);

  // Insert of changed or non-null fields only: B is null and unchanged.
  rs->SetNull(B, newRec, true);
  // A is the same in both records but not null, so it stays in the insert; B is left out because
  // its new value is null.
  EXPECT_EQ(Generate(_stInsert, true), "INSERT INTO T\n  (A)\nVALUES\n  (?)");
  // With index: the row prefix.
  sql = Generate(_stInsert, false, 3);
  // Without the modified-only flag B is written again, although it is null: the value travels in
  // the parameter.
  EXPECT_EQ(Occurrences(sql), (std::vector<std::string>{"P_3_A@34", "P_3_B@37"}));
}

TEST_F(SQLGen, ConditionsWithoutKeysAndNullKeys) {
  TCRFieldDesc* M = rs->AddField("M", dtBlob);
  no_keys = true;
  // With no key fields the data fields form the condition. The blob M is skipped, and the null old
  // value of B becomes IS NULL, which needs no parameter, so A's is the only one.
  rs->data = {A, M, B};
  Ready();
  rs->SetNull(B, oldRec, true);
  std::string sql = Generate(_stDelete);
  EXPECT_EQ(sql, "DELETE FROM T\nWHERE\n  A = ? AND B IS NULL");
  EXPECT_EQ(Occurrences(sql), (std::vector<std::string>{"Old_A@27"}));

  // A detected key field stands in for the key list.
  SetUp();
  no_keys = true;
  Ready();
  // The detected key is tried before falling back to the data fields; otherwise the condition
  // would also contain A and B.
  rs->SetKeyFieldDesc(K);
  EXPECT_EQ(Generate(_stDelete), "DELETE FROM T\nWHERE\n  K = ?");

  // An update of K from null: the old value finds the row, the new one is written.
  SetUp();
  // K is a data field here and, through Ready, the key as well, so the same field appears in SET
  // with its new value and in WHERE with its old one.
  rs->data = {K};
  Ready();
  rs->SetNull(K, oldRec, true);
  rs->PutFieldAsVariant(K, newRec, Variant(7));
  sql = Generate(_stUpdate, true);
  EXPECT_EQ(sql, "UPDATE T\nSET\n  K = ?\nWHERE\n  K IS NULL");
  EXPECT_EQ(Occurrences(sql), (std::vector<std::string>{"K@20"}));

  // The no-null-check flag always writes comparisons.
  gen->NoNullCheck = true;
  EXPECT_EQ(Generate(_stDelete), "DELETE FROM T\nWHERE\n  K = ?");
}

TEST_F(SQLGen, RefreshForms) {
  // Cached updates not being applied: the old value; being applied: the current one.
  struct Case {
    bool cached;
    bool processing;
    const char* name;
  };
  // The old value is used just in the middle case, where updates are cached but not being applied.
  // The marker position is the same in all three, since the name does not show in the positional
  // text.
  for (const Case& c : {Case{false, false, "K"}, Case{true, false, "Old_K"}, Case{true, true, "K"}}) {
    SetUp();
    Ready();
    rs->SetCached(c.cached, c.processing);
    const std::string sql = Generate(_stRefresh);
    EXPECT_EQ(Occurrences(sql), (std::vector<std::string>{std::string(c.name) + "@44"}));
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params.Items(0)->Old, c.cached && !c.processing);
    EXPECT_TRUE(gen->SelectListWritten());
  }

  // The null test of a refresh looks at the new value.
  SetUp();
  Ready();
  rs->SetNull(K, oldRec, true);
  EXPECT_EQ(Generate(_stRefresh), "SELECT A AS _0, B AS _1 FROM T\nWHERE\n  K = ?");
  rs->SetNull(K, newRec, true);
  EXPECT_EQ(Generate(_stRefresh), "SELECT A AS _0, B AS _1 FROM T\nWHERE\n  K IS NULL");

  // Encrypted columns, a table alias, no aliases with the no-null-check flag, key fields
  // when there are no data fields.
  SetUp();
  TCRFieldDesc* E = rs->AddField("E", dtString, 10);
  // The callback does nothing; its presence is what marks the column as encrypted and puts its
  // alias in EncryptedAliases.
  E->EncryptMethod = TEncryptValueMethod([](void*, Variant&, const void*, Word, int32_t&) {}, nullptr);
  rs->data = {A, E};
  // Adding the table before Ready keeps Ready from adding a plain T, so the FROM clause carries
  // the alias t.
  rs->AddTable("T", "t");
  Ready();
  // E is second in the select list but fourth in the record set, and its alias is _3. Aliases
  // follow the field's place in the record set, so DecodeFieldIndex can lead back to the field.
  EXPECT_EQ(Generate(_stRefresh), "SELECT A AS _0, E AS _3 FROM T t\nWHERE\n  K = ?");
  EXPECT_EQ(gen->EncryptedAliases(), ";_3");
  gen->NoNullCheck = true;
  EXPECT_EQ(Generate(_stRefresh), "SELECT A, E FROM T t\nWHERE\n  K = ?");
  EXPECT_EQ(gen->EncryptedAliases(), "");
}

TEST_F(SQLGen, FullRefreshOfTwoTables) {
  TCRTableInfo* t = rs->AddTable("T", "t");
  TCRTableInfo* u = rs->AddTable("U");
  Ready();
  // The owning table of each field decides the qualifier in the condition: K belongs to t here,
  // which gives t.K.
  A->TableInfo = t;
  K->TableInfo = t;
  B->TableInfo = u;
  rs->SetProp(84, Variant(true));
  svc->base_sql = "SELECT t.A, t.K, U.B FROM T t JOIN U ON U.K = t.K WHERE t.A > 0";
  svc->final_sql = svc->base_sql;
  std::string sql = Generate(_stRefresh);
  // A full refresh keeps the whole statement and adds the key condition. The existing condition is
  // put in parentheses first, so that an OR inside it could not escape the added AND.
  EXPECT_EQ(sql, "SELECT t.A, t.K, U.B FROM T t JOIN U ON U.K = t.K WHERE (t.A > 0) AND \n  t.K = ? ");
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0)->ParamName, "K");

  // Without a table alias the table name qualifies the column.
  K->TableInfo = u;
  sql = Generate(_stRefresh);
  EXPECT_NE(sql.find("\n  U.K = ?"), std::string::npos) << sql;
}

TEST_F(SQLGen, QuickRefreshAndDeletedRowsCheck) {
  Ready();
  svc->final_sql = "SELECT A, B, K FROM T WHERE A > 0 ORDER BY A";
  std::string sql = Generate(_stRefreshQuick);
  // The key condition goes between the existing WHERE and the ORDER BY, both of which are kept.
  // The key here is Old_K, unlike the plain refresh, which names it K when updates are not cached.
  EXPECT_EQ(sql, "SELECT A, B, K FROM T WHERE (A > 0) AND K = ?  ORDER BY A");
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0)->ParamName, "Old_K");

  // The column is named LNO in the table and L in the record set. The select list therefore needs
  // LNO AS L, while ORDER BY uses the column name.
  TCRFieldDesc* L = rs->AddField("L", dtInt32, 0, "LNO");
  rs->keys = {K, L};
  // The key fields are cached, so after a change to the key list the cache must be cleared for the
  // next statement to see it.
  rs->ClearKeyFieldsCache();
  // The select list is reduced to the keys and the old order is replaced by the key order. No key
  // condition is added, so the statement has no parameters.
  EXPECT_EQ(Generate(_stRefreshCheckDeleted), "SELECT K, LNO AS L FROM T WHERE A > 0 ORDER BY K, LNO");
  EXPECT_EQ(params.Count(), 0);
  svc->final_sql = "SELECT K FROM T";
  rs->keys = {K};
  rs->ClearKeyFieldsCache();
  EXPECT_EQ(Generate(_stRefreshCheckDeleted), "SELECT K FROM T ORDER BY K");
}

TEST_F(SQLGen, StatementKindsAndErrors) {
  Ready(TDASQLGenerator::StaticClass(), TRaisingService::StaticClass());
  for (_TStatementType kind : {_stQuery, _stCustom, _stBatchUpdate}) {
    try {
      Generate(kind);
      FAIL() << kind;
    } catch (const EGenTestError& e) {
      EXPECT_EQ(e.Message(), "Bad statement type");
    }
  }

  // No updating table: every kind gives nothing and leaves the list alone.
  rs->SetUpdatingIndex(-1);
  params.Add();
  // The loop includes the three kinds that raised an error above, so the check for an updating
  // table must come before the one on the statement kind. The list keeps its item, unlike after an
  // update without changes.
  for (int kind = _stQuery; kind <= _stRecCount; ++kind) {
    EXPECT_EQ(Generate(static_cast<_TStatementType>(kind)), "") << kind;
    EXPECT_EQ(params.Count(), 1);
  }
  rs->SetUpdatingIndex(0);

  table->SetTableName("");
  try {
    Generate(_stInsert);
    FAIL();
  } catch (const EGenTestError& e) {
    EXPECT_EQ(e.Message(), "TableInfo name must be provided");
  }
  table->SetTableName("T");

  // Neither key nor data fields; only blob data fields.
  SetUp();
  no_keys = true;
  TCRFieldDesc* M = rs->AddField("M", dtBlob);
  // A blob cannot be part of a condition, so with no keys this single data field leaves nothing to
  // find the row by.
  rs->data = {M};
  Ready(TDASQLGenerator::StaticClass(), TRaisingService::StaticClass());
  try {
    Generate(_stDelete);
    FAIL();
  } catch (const EGenTestError& e) {
    EXPECT_EQ(e.Message(), "Key fields not found");
  }
  AnsiStringBuilder sb(10);
  // GenerateConditions raises the error itself when called directly with empty key and data lists,
  // not just by way of GenerateSQL.
  EXPECT_THROW(gen->GenerateConditions(params, sb, _stDelete, {}, {}, -1), EGenTestError);

  svc->base_sql = "";
  try {
    Generate(_stRecCount);
    FAIL();
  } catch (const EGenTestError& e) {
    EXPECT_EQ(e.Message(), "No SQL statement provided");
  }
}

TEST_F(SQLGen, QuotedNamesAndTableNormalisation) {
  TCRFieldDesc* D = rs->AddField("ORDER DATE", dtInt32);
  rs->data = {A, D};
  rs->AddTable("my table");
  Ready();
  // Just the names that need it are quoted: the table and ORDER DATE, but not A. The parameter
  // name below carries the quotes too.
  EXPECT_EQ(Generate(_stInsert), "INSERT INTO \"my table\"\n  (A, \"ORDER DATE\")\nVALUES\n  (?, ?)");
  EXPECT_EQ(params.Items(1)->ParamName, "\"ORDER DATE\"");
}

TEST_F(SQLGen, OtherStatements) {
  Ready();
  AnsiString sql;
  // The order list is trimmed, and one made of blanks and tabs counts as empty, so no bare ORDER
  // BY is written.
  gen->GenerateTableSQL(sql, "T", "  A  ");
  EXPECT_EQ(sql, "SELECT * FROM T\nORDER BY A\n");
  gen->GenerateTableSQL(sql, "T", " \t");
  EXPECT_EQ(sql, "SELECT * FROM T\n");
  gen->GenerateTableSQL(sql, "a b", "");
  EXPECT_EQ(sql, "SELECT * FROM \"a b\"\n");
  gen->GenerateEmptyTableSQL(sql, "T");
  EXPECT_EQ(sql, "DELETE FROM T");
  gen->GenerateSelectValues(sql, "1, 2");
  EXPECT_EQ(sql, "SELECT 1, 2");
  svc->base_sql = "SELECT A FROM T";
  svc->final_sql = "SELECT B FROM T";
  // The flag selects the wrapped text: true takes the service's base text, false its final text.
  gen->GenerateRecCountSQL(sql, true);
  EXPECT_EQ(sql, "SELECT COUNT(*) FROM (SELECT A FROM T)");
  gen->GenerateRecCountSQL(sql, false);
  EXPECT_EQ(sql, "SELECT COUNT(*) FROM (SELECT B FROM T)");
  // The opening part is still in the header builder after the call, so the statement is built
  // through the builders and not written straight to the argument.
  EXPECT_EQ(gen->HeaderSB().ToString(), "SELECT COUNT(*) FROM (");
  rs->SetSQL("SELECT A FROM T WHERE K = 1");
  gen->GenerateEmptyResultSQL(sql);
  AnsiString expected;
  gen->AddWhere(expected, "SELECT A FROM T WHERE K = 1", "1=0");
  EXPECT_EQ(sql, expected);
  // The result must match AddWhere exactly, trailing blank included. 1=0 is never true, so the
  // statement returns columns but no rows.
  EXPECT_EQ(sql, "SELECT A FROM T WHERE (K = 1) AND 1=0 ");
}

// ---- smart fetch ------------------------------------------------------------------------------------

TEST_F(SQLGen, SmartFetchKeyOnly) {
  TCRFieldDesc* L = rs->AddField("L", dtInt32, 0, "LNO");
  Ready();
  rs->keys = {A};
  rs->ClearKeyFieldsCache();
  struct Case {
    const char* sql;
    TFieldDescArray required;
    const char* expected;
  };
  // The select list keeps the key A and the required fields. Columns are cut by position in the
  // original text, so keyword case survives while a dropped part takes its line break along, and
  // the inner query of a WITH stays as it is. A statement other than SELECT gives empty text.
  const Case cases[] = {
      {"SELECT A, B FROM T", {}, "SELECT A FROM T"},
      {"SELECT A, B FROM T", {A, B}, "SELECT A, B FROM T"},
      {"SELECT A, LNO AS L FROM T WHERE B = 'x'", {L}, "SELECT A, LNO AS L FROM T WHERE B = 'x'"},
      {"select /* list */ A,\n B from T", {}, "select A from T"},
      {"WITH W AS (SELECT A, B FROM T) SELECT A, B FROM W", {}, "WITH W AS (SELECT A, B FROM T) SELECT A FROM W"},
      {"UPDATE T SET A = 1", {}, ""},
  };
  for (const Case& c : cases) {
    rs->SetSQL(c.sql);
    // The initial text shows that the argument is overwritten even when no statement can be made,
    // as for the UPDATE case.
    AnsiString sql = "stale";
    gen->GenerateSmartFetchKeyOnlySQL(sql, c.required);
    EXPECT_EQ(sql, c.expected) << c.sql;
  }

  rs->keys = {};
  rs->ClearKeyFieldsCache();
  AnsiString sql;
  try {
    gen->GenerateSmartFetchKeyOnlySQL(sql, {});
    FAIL();
  } catch (const ESmartFetchError& e) {
    EXPECT_EQ(e.Message(), "Key fields not found");
  }
}

// TSmartFetchInfo needs a source to be built. These tests call gen directly, so the source has no
// generator to offer.
class TNullSource : public TSmartFetchSource {
 public:
  std::unique_ptr<TObject> CreateSmartFetchSQLGenerator() override { return nullptr; }
};

TEST_F(SQLGen, SmartFetchPrepare) {
  Ready();
  TNullSource source;
  struct Case {
    const char* sql;
    const char* before;
    const char* after;
    // Positions count from 1 within the part that holds the marker, not in the whole statement.
    // The added parenthesis moves the first marker from 27 to 28 and the second from 36 to 37; the
    // one in " ORDER BY ?" is at 11 of the text after.
    std::vector<int32_t> starts;  // of the occurrences after preparing
    std::vector<bool> inFooter;
  };
  const Case cases[] = {
      {"SELECT A FROM T", "SELECT A FROM T\nWHERE ", "", {}, {}},
      {"SELECT A FROM T ORDER BY A", "SELECT A FROM T\nWHERE ", " ORDER BY A", {}, {}},
      {"SELECT A FROM T WHERE A = ? OR B = ? ORDER BY ?",
       "SELECT A FROM T WHERE (A = ? OR B = ?) AND ",
       " ORDER BY ?",
       {28, 37, 11},
       {false, false, true}},
  };
  for (const Case& c : cases) {
    TSmartFetchInfo info(source);
    rs->GetCommand()->SetSQL(c.sql);
    // The occurrences of the command are handed over before preparing, because that step splits
    // the statement and moves their positions to the new parts.
    info.ParamsInfo->Assign(&rs->GetCommand()->ParamsInfo());
    gen->PrepareSmartFetchDataByKeySQL(rs->GetCommand()->FinalSQL(), info);
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(TDASQLGenerator::SmartFetchTextBefore(info), c.before);
    EXPECT_EQ(TDASQLGenerator::SmartFetchTextAfter(info), c.after);
    ASSERT_EQ(info.ParamsInfo->Count(), static_cast<int>(c.starts.size()));
    for (int i = 0; i < info.ParamsInfo->Count(); ++i) {
      TDAParamInfo* p = info.ParamsInfo->Items(i);
      EXPECT_EQ(p->StartPosition, c.starts[static_cast<size_t>(i)]) << i;
      // The footer builder marks the parameters that come after the key condition; their final
      // position depends on how many keys are inserted before them.
      EXPECT_EQ(p->SB == &gen->FooterSB(), c.inFooter[static_cast<size_t>(i)]) << i;
      const std::string text = c.inFooter[static_cast<size_t>(i)] ? c.after : c.before;
      EXPECT_EQ(text.substr(static_cast<size_t>(p->StartPosition - 1), 1), "?") << i;
    }
  }

  TSmartFetchInfo info(source);
  // This item and the check after the error show that a refused statement leaves the info object
  // as it was.
  info.ParamsInfo->Add()->StartPosition = 3;
  try {
    gen->PrepareSmartFetchDataByKeySQL("DELETE FROM T", info);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Only SELECT statement is allowed");
  }
  EXPECT_EQ(info.ParamsInfo->Items(0)->StartPosition, 3);
  EXPECT_EQ(info.GeneratorData1, nullptr);
}

TEST_F(SQLGen, SmartFetchDataByKey) {
  TCRFieldDesc* H = rs->AddField("H", dtExtString, 30);
  Ready();
  TNullSource source;
  TCRCommand* command = rs->GetCommand();

  // One key, two rows, and a null key in a third.
  {
    TSmartFetchInfo info(source);
    info.KeyFieldDescs = {K};
    command->SetSQL("SELECT A FROM T");
    gen->PrepareSmartFetchDataByKeySQL(command->FinalSQL(), info);
    uint8_t* first = rs->NewItem(nullptr);
    // Each item is linked after the previous one, and generation walks this chain from the item it
    // is given.
    uint8_t* second = rs->NewItem(first);
    uint8_t* third = rs->NewItem(second);
    rs->PutFieldAsVariant(K, ItemHeader::Data(first), Variant(10));
    rs->PutFieldAsVariant(K, ItemHeader::Data(second), Variant(20));
    AnsiString sql;
    // The count of 2 ends the walk before the third item. The text before the keys has 22
    // characters, so the marker in "((K=?" is at 27 and the next one 9 further on, at 36.
    gen->GenerateSmartFetchDataByKeySQL(sql, info, params, first, 2);
    EXPECT_EQ(sql, "SELECT A FROM T\nWHERE ((K=?) OR (K=?)) ");
    EXPECT_EQ(Occurrences(sql, true), (std::vector<std::string>{"P_0_K@27", "P_1_K@36"}));
    ASSERT_EQ(command->Params().Count(), 2);
    EXPECT_EQ(params.Items(0)->ParamRef, command->Params().Items(0));
    EXPECT_EQ(command->Params().Items(0)->GetName(), "P_0_K");
    EXPECT_EQ(command->Params().Items(1)->GetValue().AsInteger(), 20);
    EXPECT_EQ(command->Params().Items(0)->GetParamType(), pdInput);

    // Five rows are asked for but the chain ends after one. Its key is null, so it gives IS NULL
    // with no parameter, and the two parameters of the previous call are gone.
    gen->GenerateSmartFetchDataByKeySQL(sql, info, params, third, 5);
    EXPECT_EQ(sql, "SELECT A FROM T\nWHERE ((K IS NULL)) ");
    EXPECT_EQ(params.Count(), 0);
  }

  // Two keys, one row; the heap string type travels as the plain one, and the parameters
  // take the connection's line-break option.
  {
    TCRConnectionPtr conn(NewConnection<test::TFakeConnection>().release());
    rs->SetConnection(conn.get());
    conn->SetProp(prConvertEOL, true);
    // Parameters left from earlier calls are removed, so the two counted below come from this
    // statement.
    command->ClearParams();
    TSmartFetchInfo info(source);
    info.KeyFieldDescs = {A, H};
    command->SetSQL("SELECT A FROM T");
    gen->PrepareSmartFetchDataByKeySQL(command->FinalSQL(), info);
    uint8_t* item = rs->NewItem(nullptr);
    rs->PutFieldAsVariant(A, ItemHeader::Data(item), Variant(1));
    rs->PutFieldAsVariant(H, ItemHeader::Data(item), Variant("h"));
    AnsiString sql;
    gen->GenerateSmartFetchDataByKeySQL(sql, info, params, item, 1);
    EXPECT_EQ(sql, "SELECT A FROM T\nWHERE (((A=?) AND (H=?))) ");
    ASSERT_EQ(command->Params().Count(), 2);
    EXPECT_EQ(command->Params().Items(0)->GetDataType(), dtInt32);
    EXPECT_EQ(command->Params().Items(1)->GetDataType(), dtString);
    EXPECT_EQ(command->Params().Items(1)->GetSize(), 30);
    EXPECT_EQ(command->Params().Items(1)->GetValue().AsString(), "h");
    EXPECT_TRUE(command->Params().Items(0)->GetLineBreakFlag());
    // The record set outlives this block, so it must let go of the connection before conn is
    // released.
    rs->SetConnection(nullptr);
  }
}

// Parameters of the statement before and after the key condition: the key parameters come
// between them, in text order, and the command's descriptors follow.
TEST_F(SQLGen, SmartFetchParametersAroundTheKeyCondition) {
  Ready();
  TNullSource source;
  TCRCommand* command = rs->GetCommand();
  command->SetSQL("SELECT A FROM T WHERE A > :lo ORDER BY :o1, :o2");
  ASSERT_EQ(command->Params().Count(), 3);
  // The descriptors are remembered as pointers, so the checks at the end can tell whether the same
  // objects were kept and not replaced by new ones of the same name.
  TParamDesc* lo = command->Params().Items(0);
  TParamDesc* o1 = command->Params().Items(1);
  TParamDesc* o2 = command->Params().Items(2);
  TSmartFetchInfo info(source);
  info.KeyFieldDescs = {K};
  info.ParamsInfo->Assign(&command->ParamsInfo());
  gen->PrepareSmartFetchDataByKeySQL(command->FinalSQL(), info);
  uint8_t* first = rs->NewItem(nullptr);
  uint8_t* second = rs->NewItem(first);
  rs->PutFieldAsVariant(K, ItemHeader::Data(first), Variant(1));
  rs->PutFieldAsVariant(K, ItemHeader::Data(second), Variant(2));
  AnsiString sql;
  gen->GenerateSmartFetchDataByKeySQL(sql, info, params, first, 2);
  // Two blanks stand before ORDER BY: one ends the key condition and one begins the text after it.
  // That text starts at 52, so the marker of o1, eleventh in it, lands at 62.
  EXPECT_EQ(sql, "SELECT A FROM T WHERE (A > ?) AND ((K=?) OR (K=?))  ORDER BY ?, ?");
  EXPECT_EQ(Occurrences(sql, true),
            (std::vector<std::string>{"lo@28", "P_0_K@39", "P_1_K@48", "o1@62", "o2@65"}));
  ASSERT_EQ(command->Params().Count(), 5);
  std::vector<TParamDesc*> order;
  for (int i = 0; i < 5; ++i) order.push_back(command->Params().Items(i));
  EXPECT_EQ(order[0], lo);
  EXPECT_EQ(order[1]->GetName(), "P_0_K");
  EXPECT_EQ(order[2]->GetName(), "P_1_K");
  EXPECT_EQ(order[3], o1);
  EXPECT_EQ(order[4], o2);
}

}  // namespace
}  // namespace kestro::test_sqlgen
