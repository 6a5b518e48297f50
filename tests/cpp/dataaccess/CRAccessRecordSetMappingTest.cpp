// The abstract record set: value mapping through test-double map rules and a converter
// manager with recording converters, the changed-fields and plain-value bitmaps, and the
// decryption of encrypted fields right after a block fetch with the real encryptor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CRAccessRecordSetFakeDriver.h"
#include "core/CLRClasses.h"
#include "core/CRTimeStamp.h"
#include "crypto/CREncryption.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessTransaction.h"
#include "datavalues/MemDataBlob.h"
#include "platform/FormatSettings.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro::test {
namespace {

// ---- test doubles --------------------------------------------------------------------------

// A converter manager without the built-in matrix: each test registers what it needs.
class TMappingTestManager : public TConverterManager {
 public:
  // Drops whatever the base constructor registered, so a lookup succeeds only for type pairs that
  // a test has added itself.
  TMappingTestManager() { ClearOnDemandConverters(); }
};

// Built on first use and shared by all tests of the program, so registrations outlive a test. The
// fixture's SetUp empties the on-demand converters, while a test that adds fetch converters has to
// remove them itself.
TMappingTestManager& TestManager() {
  static TMappingTestManager manager;
  return manager;
}

struct TMappingTestRulesMeta : TCRMapRulesMeta {
  using TCRMapRulesMeta::TCRMapRulesMeta;
  // Map rules find their converter manager through their class object. This override is what sends
  // lookups from either rule source to TestManager() and so to the recording converters.
  TConverterManager* GetConverterManager() const override { return &TestManager(); }
};

class TMappingTestRules : public TCRMapRules {
  KESTRO_CLASS_META(TMappingTestRules, TCRMapRules, TMappingTestRulesMeta)
 public:
  TMappingTestRules() : TCRMapRules(StaticClass()) {}
};

// What the recording converter saw and what it does.
struct TRecorder {
  int gets = 0;
  int puts = 0;
  // A copy taken on entry. Its pointers may lead to a temporary buffer that is gone once the call
  // returns, so tests compare them but don't read through them; bytes needed later go into source.
  TConvertInfo seen;
  uint8_t source[16] = {};
  size_t sourceCount = 0;           // bytes of Source copied into source
  TConvertStatus status = csSuccess;
  std::vector<uint8_t> write;       // bytes written at Dest
  int32_t destLen = -1;             // DestLen handed back (-1: left as it came)
};
TRecorder g_rec;

// Shared body of both directions. The caller of the test must keep sourceCount within the 16 bytes
// of source and within what Source really holds, and write within the room at Dest, because
// nothing here checks either.
TConvertStatus RecordCall(TConvertInfo& info) {
  // Has to come before DestLen is changed below, so that seen.DestLen still shows the length that
  // was passed in, such as 7 for a rule of length 7, and not the one handed back.
  g_rec.seen = info;
  if (g_rec.sourceCount > 0) std::memcpy(g_rec.source, info.Source, g_rec.sourceCount);
  if (!g_rec.write.empty()) std::memcpy(info.Dest, g_rec.write.data(), g_rec.write.size());
  // A DestLen of 0 is a real answer and is handed back; only a negative destLen leaves the
  // incoming length in place.
  if (g_rec.destLen >= 0) info.DestLen = g_rec.destLen;
  return g_rec.status;
}
TConvertStatus RecordGet(TConvertInfo& info) {
  ++g_rec.gets;
  return RecordCall(info);
}
TConvertStatus RecordPut(TConvertInfo& info) {
  ++g_rec.puts;
  return RecordCall(info);
}

// A scale function with a visible effect: a field of scale 3 gets the mapped scale 5.
int32_t PlusTwo(int32_t value) { return value + 2; }

// One registration serves both directions: RecordGet turns the stored source type into dest on a
// read, RecordPut turns dest back into source on a write. The length and scale functions work out
// the mapped size when the rule gives none.
void AddConverter(Word source, Word dest, TCalcSizeFunc length = nullptr, TCalcSizeFunc scale = nullptr) {
  TestManager().AddOnDemandConverter(source, dest, &RecordGet, &RecordPut, length, scale);
}

// An empty fieldName makes a rule that matches by database type alone, and a dbType of 0 one that
// matches by name alone. A length or scale of -1 means that the rule leaves it open.
TCRMapRule* AddRule(TCRMapRules& rules, const char* fieldName, Word dbType, Word fieldType, int32_t length = -1,
                    int32_t scale = -1, bool ignoreErrors = false, const char* format = "") {
  auto* rule = static_cast<TCRMapRule*>(rules.Add());
  rule->FieldName = fieldName;
  rule->DBType = dbType;
  rule->FieldType = fieldType;
  rule->FieldLength = length;
  rule->FieldScale = scale;
  rule->IgnoreErrors = ignoreErrors;
  rule->Format = format;
  return rule;
}

class TMappingTestTransaction : public TCRTransaction {
  KESTRO_CLASS_META(TMappingTestTransaction, TCRTransaction, TCRTransactionClass)
};

struct TMappingTestConnectionClass : TCRConnectionClass {
  using TCRConnectionClass::TCRConnectionClass;
  // The connection class names the classes of its helper objects. ConnectionRules() casts the
  // result of MapRules() to TCRMapRules, so the class given below must derive from it.
  const TCRTransactionClass* GetTransactionClass() const override { return TMappingTestTransaction::StaticClass(); }
  const TClass* GetMapRulesClass() const override { return TMappingTestRules::StaticClass(); }
};

class TMappingTestConnection : public TCRConnection {
  KESTRO_CLASS_META(TMappingTestConnection, TCRConnection, TMappingTestConnectionClass)
};

struct TMappingTestCommandClass : TFakeFetchCommandClass {
  using TFakeFetchCommandClass::TFakeFetchCommandClass;
  const TClass* GetMapRulesClass() const override { return TMappingTestRules::StaticClass(); }
};

class TMappingTestCommand : public TFakeFetchCommand {
  KESTRO_CLASS_META(TMappingTestCommand, TFakeFetchCommand, TMappingTestCommandClass)
};

// When set, the type under which every stored value is decrypted.
Word g_encryption_type = 0;

struct TMappingTestRecordSetClass : TCRRecordSetClass {
  using TCRRecordSetClass::TCRRecordSetClass;
  // Zero stands for no override. A test sets the global to a type that has no decryption, which
  // lets the field pass its set-up as a string and fail only when a fetched value is decrypted.
  Word GetEncryptionDataType(Word dataType) const override {
    return g_encryption_type != 0 ? g_encryption_type : dataType;
  }
};

// The tests fill this by position, so the order of the members matters: {"NAME", dtString, 20, 0,
// 901, 20, 0} is length 20, scale 0, database type 901, database length 20 and database scale 0.
// New members belong at the end.
struct TFieldSpec {
  const char* name;
  Word type;
  Word length = 0;
  Word scale = 0;
  Word dbType = 0;
  int32_t dbLength = 0;
  int32_t dbScale = 0;
  TFieldDescKind kind = fdkData;
  const char* parent = nullptr;  // a child field of that field
  const char* actualName = nullptr;
};

// A record set over fields described by specs; FetchBlock marks every field not null and
// lets fill write row n (1-based) into the record.
class TMappingTestRecordSet : public TCRRecordSet {
  KESTRO_CLASS_META(TMappingTestRecordSet, TCRRecordSet, TMappingTestRecordSetClass)
 public:
  TMappingTestRecordSet() { fetch_rows_ = 25; }
  TCommandType GetCommandType() const override { return ctCursor; }
  // The cast holds because CreateCommand installs a TMappingTestCommand, which derives from
  // TFakeFetchCommand. It dereferences the command, so one must have been created.
  TFakeFetchCommand& Cmd() const { return *static_cast<TFakeFetchCommand*>(GetCommand()); }

  std::vector<TFieldSpec> specs;
  int32_t rows = 0;
  std::function<void(TMappingTestRecordSet&, uint8_t* rec, int32_t row)> fill;

 protected:
  void CreateCommand() override { SetCommand(new TMappingTestCommand()); }
  // Turns the specs into field descriptors in the same order. The specs must therefore be in place
  // before Prepare, and changing them later has no effect on fields already made.
  void CreateFieldDescs() override {
    for (const TFieldSpec& s : specs) {
      auto* f = static_cast<TCRFieldDesc*>(CreateFieldDesc());
      f->Name = s.name;
      // Without an actual name the field goes by the same name twice. The encrypted-list test sets
      // a different one to show that the list is matched against it too.
      f->ActualName = s.actualName != nullptr ? s.actualName : s.name;
      f->SetDataType(s.type);
      f->Length = s.length;
      f->Scale = s.scale;
      f->DBType = s.dbType;
      f->DBLength = s.dbLength;
      f->DBScale = s.dbScale;
      f->FieldDescKind = s.kind;
      f->Size = DataClass()->GetFieldDataSize(s.type, s.length);
      // Numbers start at 1: the field isn't in the list yet, so the count before Add plus one is
      // its position.
      f->FieldNo = static_cast<Word>(Fields().Count() + 1);
      // The parent is looked up among the fields already added, so a parent's spec has to stand
      // before those of its children.
      if (s.parent != nullptr) f->SetParentField(FieldByName(s.parent));
      Fields().Add(f);
    }
  }
  void InternalExecute(int32_t iters, int32_t offset) override {
    TCRRecordSet::InternalExecute(iters, offset);
    // Executing again starts the result from its first row.
    next_row_ = 0;
  }
  void InternalClose() override {
    TCRRecordSet::InternalClose();
    // The fetch leaves the command in csFetched at the end of the rows. Closing takes it back to
    // the state that fits the record set, so that a later open isn't taken for a finished result.
    Cmd().state = Prepared() ? csPrepared : csInactive;
    next_row_ = 0;
  }
  // Fills the block item by item until it is full or the rows run out. With rows = 4 and a larger
  // block, four records are placed and the fifth pass sets csFetched. If the rows end exactly with
  // the block, the state changes only on the next call, which places none.
  void FetchBlock(PBlockHeader block, bool, int32_t& rowsObtained) override {
    const Word count = BlockHeader::ItemCount(block);
    int32_t placed = 0;
    while (placed < count) {
      if (next_row_ >= rows) {
        Cmd().state = csFetched;
        break;
      }
      uint8_t* rec = ItemHeader::Data(BlockManager().BlockItem(block, placed));
      for (int i = 0; i < Fields().Count(); ++i) {
        TFieldDesc* f = Fields().Items(i);
        // An indicator of 0 means not null. It is cleared before fill runs, so that fill can still
        // mark a value null, as PutStored does by writing 1. Child and calculated fields are left
        // out.
        if (!f->HasParent() && f->FieldDescKind != fdkCalculated) rec[IndicatorOffset(*f)] = 0;
      }
      ++next_row_;
      // next_row_ has already moved on, so the first record is passed as row 1. An empty fill
      // leaves the values as they were in the block.
      if (fill) fill(*this, rec, next_row_);
      ++placed;
    }
    rowsObtained = placed;
  }

 private:
  int32_t next_row_ = 0;
};

// Create() goes through the class object and returns the base type. Ownership moves from one
// unique_ptr to the other by release() and a downcast, which holds because the class object is
// that of TMappingTestRecordSet. The result isn't prepared yet, so rules, properties and the
// encryptor can still be set.
std::unique_ptr<TMappingTestRecordSet> NewMappingRecordSet(std::vector<TFieldSpec> specs) {
  std::unique_ptr<TCRRecordSet> made = TMappingTestRecordSet::StaticClass()->Create();
  std::unique_ptr<TMappingTestRecordSet> rs(static_cast<TMappingTestRecordSet*>(made.release()));
  rs->specs = std::move(specs);
  rs->SetSQL("select * from t");
  return rs;
}

TCRFieldDesc* Field(TCRRecordSet& rs, const char* name) { return static_cast<TCRFieldDesc*>(rs.FieldByName(name)); }

// One record buffer of a prepared record set, zeroed and initialised.
struct TRecord {
  // The record set must be prepared, since RecordSize() depends on its fields. The fill value is
  // written before InitRecord, so a test can pass 0xFF and see which parts InitRecord really
  // resets.
  explicit TRecord(TCRRecordSet& recordSet, uint8_t fill = 0) : rs(recordSet) {
    rs.AllocRecBuf(buf);
    std::memset(buf, fill, static_cast<size_t>(rs.RecordSize()));
    rs.InitRecord(buf);
  }
  // The buffer goes back to the record set it came from, so a TRecord must be declared after its
  // record set and be destroyed first.
  ~TRecord() { rs.FreeRecBuf(buf); }
  // A copy would free the same buffer twice.
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;
  uint8_t* Slot(TFieldDesc* f) const { return TData::FieldData(buf, *f); }

  TCRRecordSet& rs;
  void* buf = nullptr;
};

class RecordSetMappingTest : public ::testing::Test {
 protected:
  // The converter manager, the recorder and the encryption type are globals. Without this reset a
  // test would see the converters and call counts of the one before it. Tests that loop over cases
  // repeat the first two steps for each case.
  void SetUp() override {
    TestManager().ClearOnDemandConverters();
    g_rec = TRecorder();
    g_encryption_type = 0;
  }
  // Runs even when a failed ASSERT leaves the test early, so the override can't reach tests
  // outside this fixture.
  void TearDown() override { g_encryption_type = 0; }

  // A connection (with test-double rules) attached to the record set.
  TCRMapRules& ConnectionRules(TCRRecordSet& rs) {
    // One connection serves all cases of a test, and its rules stay on it from case to case.
    // Callers that loop therefore clear the rules themselves.
    if (!connection_) {
      connection_ = std::make_unique<TMappingTestConnection>();
      // make_unique runs only the constructor, so this second construction step has to be called
      // by hand.
      connection_->AfterConstruction();
    }
    // Done on every call, because each case brings a new record set.
    rs.SetConnection(connection_.get());
    return *static_cast<TCRMapRules*>(connection_->MapRules());
  }

  // As a fixture member it outlives the record sets that are local to a test body and point to it.
  std::unique_ptr<TMappingTestConnection> connection_;
};

// ---- rule lookup ------------------------------------------------------------------------------

TEST_F(RecordSetMappingTest, RuleLookupTakesTheFirstSourceThatMatches) {
  // Each source maps the column to its own type, so the winner shows in the rule's type.
  struct Case {
    const char* name;
    bool ownByName, connectionByName, ownByType, connectionByType;
    Word expected;        // 0: no rule
    Word expectedByType;  // the lookup without a field name
  };
  // The order of precedence is own rule by name, connection's rule by name, own rule by type,
  // connection's rule by type. In the second case the named connection rule gives dtInt16 for the
  // column, yet the lookup without a name gives dtInt32, because the record set's own type rule
  // comes before anything on the connection.
  const Case cases[] = {
      {"all four", true, true, true, true, dtInt8, dtInt32},
      {"connection by name before types", false, true, true, true, dtInt16, dtInt32},
      {"record set by type", false, false, true, true, dtInt32, dtInt32},
      {"connection by type", false, false, false, true, dtInt64, dtInt64},
      // The connection's rule names the field and a database type: the lookup without a
      // name finds it by that type.
      {"names only", true, true, false, false, dtInt8, dtInt16},
      {"none", false, false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestManager().ClearOnDemandConverters();
    // All four target types need a converter from dtString, or the winning rule would come back
    // without one. dtBoolean gets none, as the rules that use it must not match.
    for (Word t : {dtInt8, dtInt16, dtInt32, dtInt64}) AddConverter(dtString, t);
    auto rs = NewMappingRecordSet({{"NAME", dtString, 20, 0, 901, 20, 0}});
    TCRMapRules& own = *rs->CRMapRules();
    TCRMapRules& connection = ConnectionRules(*rs);
    connection.Clear();
    // Rules that must never match come first: another field's name, another type.
    AddRule(own, "OTHER", 0, dtBoolean);
    AddRule(own, "", 902, dtBoolean);
    // Written in lower case while the column is NAME, so a match also shows that names are
    // compared without regard to case.
    if (c.ownByName) AddRule(own, "name", 0, dtInt8);
    // Carries a name and a type at once, so it can win both lookups.
    if (c.connectionByName) AddRule(connection, "Name", 901, dtInt16);
    if (c.ownByType) AddRule(own, "", 901, dtInt32);
    if (c.connectionByType) AddRule(connection, "", 901, dtInt64);

    TCRMapRule* rule = nullptr;
    TCRMapRule* byType = nullptr;
    // This overload has no field name, so only the database type can select a rule. It runs before
    // the named lookup and fills its own out parameter, which keeps the two results apart.
    TOnDemandConverter* typeConverter = rs->FindMapRule(dtString, 901, 20, 0, byType);
    EXPECT_EQ(byType != nullptr ? byType->FieldType : 0, c.expectedByType);
    EXPECT_EQ(typeConverter != nullptr ? typeConverter->DestDataType : 0, c.expectedByType);
    TOnDemandConverter* converter = rs->FindMapRule("NAME", dtString, 901, 20, 0, rule);
    EXPECT_EQ(rs->FindRule("NAME", 901, 20, 0), rule);
    if (c.expected == 0) {
      EXPECT_EQ(rule, nullptr);
      EXPECT_EQ(converter, nullptr);
      continue;
    }
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->FieldType, c.expected);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->SourceDataType, dtString);
    EXPECT_EQ(converter->DestDataType, c.expected);

    rs->Prepare();
    TCRFieldDesc* f = Field(*rs, "NAME");
    // Preparing must arrive at the very same rule object as the direct lookup and keep it in the
    // field, so the pointers are compared and not just the types.
    EXPECT_EQ(rs->FindFieldRule(*f), rule);
    EXPECT_EQ(f->MapRule, rule);
    EXPECT_EQ(f->GetDataType(), c.expected);
    rs->Unprepare();
  }
}

TEST_F(RecordSetMappingTest, RuleAloneAndTypeTestIgnoreWhetherTheRuleChangesAnything) {
  auto rs = NewMappingRecordSet({{"S", dtExtString, 40, 0, 901, 40, 0}});
  // The rule presents the column as it is stored: FindMapRule gives nothing, the rule alone
  // is still the rule.
  TCRMapRule* same = AddRule(*rs->CRMapRules(), "S", 0, dtString, 40);
  TCRMapRule* rule = same;  // cleared by the lookup
  EXPECT_EQ(rs->FindMapRule("S", dtExtString, 901, 40, 0, rule), nullptr);
  EXPECT_EQ(rule, nullptr);
  EXPECT_EQ(rs->FindRule("s", 901, 40, 0), same);
  EXPECT_EQ(rs->FindRule("T", 901, 40, 0), nullptr);

  // The test is one-sided. A rule for the plain string type also covers the dtExt form of the
  // column, but a rule for the dtExt form doesn't cover the plain one, and the byte types have no
  // such pairing at all.
  const struct {
    Word ruleType, dataType;
    bool equal;
  } types[] = {{dtString, dtString, true},          {dtString, dtExtString, true},
               {dtWideString, dtExtWideString, true}, {dtExtString, dtString, false},
               {dtString, dtWideString, false},      {dtWideString, dtExtString, false},
               {dtInt32, dtInt32, true},             {dtVarBytes, dtExtVarBytes, false}};
  for (const auto& t : types)
    EXPECT_EQ(TCRRecordSet::IsMappedTypeEqual(t.ruleType, t.dataType), t.equal) << t.ruleType << " " << t.dataType;
}

TEST_F(RecordSetMappingTest, VariableByteTypesLookUpTheirFixedConverters) {
  AddConverter(dtBytes, dtString);
  AddConverter(dtExtBytes, dtString);
  // FindMapRule takes the whole column description as arguments, so the record set needs neither
  // fields nor Prepare.
  auto rs = NewMappingRecordSet({});
  AddRule(*rs->CRMapRules(), "", 903, dtString);
  TCRMapRule* rule = nullptr;
  TOnDemandConverter* c = rs->FindMapRule("B", dtVarBytes, 903, 10, 0, rule);
  ASSERT_NE(c, nullptr);
  // The column is dtVarBytes but the converter found is the one registered for dtBytes: the lookup
  // swaps the type before it asks the manager. A converter for variable bytes therefore has to be
  // registered under the fixed type.
  EXPECT_EQ(c->SourceDataType, dtBytes);
  c = rs->FindMapRule("B", dtExtVarBytes, 903, 10, 0, rule);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->SourceDataType, dtExtBytes);
}

// ---- field set-up ------------------------------------------------------------------------------

TEST_F(RecordSetMappingTest, FieldSetUpDecidesTypeLengthAndScale) {
  struct Case {
    const char* name;
    TFieldSpec field;
    Word ruleType;
    int32_t ruleLength, ruleScale;
    bool onConnection;       // the rule belongs to the connection (the record set has none)
    bool withConverter;      // a converter for (field type, rule type) is registered
    TCalcSizeFunc calcLength, calcScale;
    bool disabled;           // the record set's rules switched off
    // expected
    bool mapRule, converter;
    Word dataType, length;
    // This and hasValueLen are compared only when a converter is expected. The -1 and false in the
    // other rows are mere fillers.
    int32_t mappedScale;
    bool hasValueLen;
  };
  // A length or scale comes first from the rule, then from the converter's function, then from the
  // field. With length 20 and scale 3, the functions give 40 and 5, while a rule of 7 and 1 wins
  // over both. A target with a value length gets 32 when the field has no length either.
  const Case cases[] = {
      {"rule equal to the column", {"F", dtString, 20, 0, 901, 20}, dtString, 20, -1, false, true, nullptr,
       nullptr, false, false, false, dtString, 20, -1, false},
      {"dtString rule on a dtExtString column", {"F", dtExtString, 20, 0, 901, 20}, dtString, -1, -1, false, true,
       nullptr, nullptr, false, false, false, dtExtString, 20, -1, false},
      {"same type, other length", {"F", dtString, 20, 0, 901, 20}, dtString, 10, -1, false, true, nullptr, nullptr,
       false, true, true, dtString, 10, 0, true},
      {"decimal of another scale", {"F", dtBCD, 18, 2, 901, 18, 2}, dtBCD, -1, 4, false, true, nullptr, nullptr,
       false, true, true, dtBCD, 18, 4, false},
      {"integer of another length counts as the same", {"F", dtInt32, 0, 0, 901, 4}, dtInt32, 8, -1, false, true,
       nullptr, nullptr, false, false, false, dtInt32, 0, -1, false},
      {"no converter for the pair", {"F", dtString, 20, 0, 901, 20}, dtGuid, -1, -1, false, false, nullptr,
       nullptr, false, true, false, dtString, 20, -1, false},
      {"value-length target without a length", {"F", dtInt32, 0, 0, 901, 4}, dtString, -1, -1, false, true,
       nullptr, nullptr, false, true, true, dtString, 32, 0, true},
      {"fixed target keeps the field's length", {"F", dtInt16, 5, 1, 901, 2}, dtInt64, -1, -1, false, true,
       nullptr, nullptr, false, true, true, dtInt64, 5, 1, false},
      {"length and scale functions", {"F", dtString, 20, 3, 901, 20}, dtWideString, -1, -1, false, true,
       &TSizeConverters::DoubleSize, &PlusTwo, false, true, true, dtWideString, 40, 5, true},
      {"rule values beat the functions", {"F", dtString, 20, 3, 901, 20}, dtWideString, 7, 1, false, true,
       &TSizeConverters::DoubleSize, &PlusTwo, false, true, true, dtWideString, 7, 1, true},
      {"connection rule alone", {"F", dtInt32, 0, 0, 901, 4}, dtInt64, -1, -1, true, true, nullptr, nullptr, false,
       true, true, dtInt64, 0, 0, false},
      {"disabled rules map nothing", {"F", dtInt32, 0, 0, 901, 4}, dtInt64, -1, -1, false, true, nullptr, nullptr,
       true, false, false, dtInt32, 0, -1, false},
      {"disabled rules ignore the connection's too", {"F", dtInt32, 0, 0, 901, 4}, dtInt64, -1, -1, true, true,
       nullptr, nullptr, true, false, false, dtInt32, 0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestManager().ClearOnDemandConverters();
    // Without a converter for the pair the field still keeps its rule, but it goes on presenting
    // its stored type and length.
    if (c.withConverter) AddConverter(c.field.type, c.ruleType, c.calcLength, c.calcScale);
    auto rs = NewMappingRecordSet({c.field});
    TCRMapRules& rules = c.onConnection ? ConnectionRules(*rs) : *rs->CRMapRules();
    rules.Clear();
    AddRule(rules, "F", 0, c.ruleType, c.ruleLength, c.ruleScale);
    // The switch is set on the record set's own rules even when the rule belongs to the
    // connection, which shows that it turns off both sources.
    rs->CRMapRules()->Enabled = !c.disabled;
    rs->Prepare();
    TCRFieldDesc* f = Field(*rs, "F");
    EXPECT_EQ(f->MapRule != nullptr, c.mapRule);
    EXPECT_EQ(f->Converter != nullptr, c.converter);
    EXPECT_EQ(f->GetDataType(), c.dataType);
    // DataType() is the stored type and isn't touched by the mapping; GetDataType() and
    // GetLength() give the mapped view.
    EXPECT_EQ(f->DataType(), c.field.type);
    EXPECT_EQ(f->GetLength(), c.length);
    if (c.converter) {
      EXPECT_EQ(f->MappedScale, c.mappedScale);
      EXPECT_EQ(f->MappedHasValueLen, c.hasValueLen);
    }
    rs->Unprepare();
    if (c.onConnection) rules.Clear();
  }
}

TEST_F(RecordSetMappingTest, UnmappedFieldWithRuleReadsStoredValue) {
  // A rule without a converter leaves every read and write in the stored form.
  auto rs = NewMappingRecordSet({{"F", dtString, 20}});
  AddRule(*rs->CRMapRules(), "F", 0, dtGuid);
  rs->Prepare();
  TCRFieldDesc* f = Field(*rs, "F");
  ASSERT_NE(f->MapRule, nullptr);
  TRecord rec(*rs);
  // The last argument asks for the mapped form. With no converter on the field it makes no
  // difference, and the text is stored as it is.
  rs->PutField(f, rec.buf, "abc", 3, true);
  char text[32] = {};
  Word len = 0;
  bool blank = true;
  rs->GetField(f, rec.buf, text, len, true, blank);
  EXPECT_EQ(std::string(text, len), "abc");
  EXPECT_EQ(g_rec.gets + g_rec.puts, 0);
}

// ---- converted reads and writes ----------------------------------------------------------------

TEST_F(RecordSetMappingTest, RecordingConverterSeesTheConvertInfo) {
  // A stored dtString(20) of scale 2, mapped with rule length 7 and scale 3 to a target
  // with or without a value length.
  struct Case {
    Word target;
    Word readLen;          // length handed back by the read
    int32_t writeSourceLen;
  };
  // dtString has a value length, so the 3 of the read and the 3 of the write are the caller's own.
  // dtInt32 has none: the read hands back 0, and the write passes the mapped length 7 as the
  // source length.
  const Case cases[] = {{dtString, 3, 3}, {dtInt32, 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TestManager().ClearOnDemandConverters();
    g_rec = TRecorder();
    AddConverter(dtString, c.target);
    auto rs = NewMappingRecordSet({{"F", dtString, 20, 2}});
    AddRule(*rs->CRMapRules(), "F", 0, c.target, 7, 3, true, "fmt");
    rs->Prepare();
    TCRFieldDesc* f = Field(*rs, "F");
    ASSERT_NE(f->Converter, nullptr);
    TRecord rec(*rs);
    // The false writes the stored form directly, without the converter, so the record holds 5
    // bytes before the first recorded call.
    rs->PutField(f, rec.buf, "hello", 5, false);

    g_rec.write = {'a', 'b', 'c'};
    g_rec.destLen = 3;
    uint8_t dest[32] = {};
    Word len = 0;
    bool blank = true;
    rs->GetField(f, rec.buf, dest, len, true, blank);
    ASSERT_EQ(g_rec.gets, 1);
    const TConvertInfo& in = g_rec.seen;
    EXPECT_EQ(in.StringHeap, &rs->StringHeap());
    // For a string the converter works on the record's slot itself, without a copy. The date types
    // differ in this.
    EXPECT_EQ(in.Source, rec.Slot(f));
    EXPECT_EQ(in.SourceOffset, 0);
    EXPECT_EQ(in.SourceLen, 5);
    EXPECT_EQ(in.SourceScale, 2);
    EXPECT_EQ(in.Dest, dest);
    EXPECT_EQ(in.DestOffset, 0);
    EXPECT_EQ(in.DestLen, 7);
    EXPECT_EQ(in.DestScale, 3);
    EXPECT_TRUE(in.IgnoreConvertErrors);
    EXPECT_EQ(in.Format, "fmt");
    EXPECT_EQ(in.FormatSettings, &DefaultFormatSettings());
    EXPECT_EQ(len, c.readLen);

    g_rec.write = {'q', 'q'};
    g_rec.destLen = 2;
    const char source[] = "xyz";
    rs->PutField(f, rec.buf, source, 3, true);
    ASSERT_EQ(g_rec.puts, 1);
    const TConvertInfo& out = g_rec.seen;
    EXPECT_EQ(out.Source, source);
    EXPECT_EQ(out.SourceLen, c.writeSourceLen);
    // On a write the roles change: the mapped scale 3 now belongs to the source, and the field's
    // own length 20 and scale 2 to the destination.
    EXPECT_EQ(out.SourceScale, 3);
    EXPECT_EQ(out.Dest, rec.Slot(f));
    // The declared length of the field, thus the room to write in, and not the length 5 of the
    // value that is there now.
    EXPECT_EQ(out.DestLen, 20);
    EXPECT_EQ(out.DestScale, 2);
    // The DestLen handed back by the converter becomes the length of the stored value.
    EXPECT_EQ(TData::GetValueLen(rec.buf, *f), 2);
    EXPECT_EQ(std::memcmp(rec.Slot(f), "qq", 2), 0);
    rs->Unprepare();
  }

  // A stored type without a value length gives the field's length as the source length.
  TestManager().ClearOnDemandConverters();
  AddConverter(dtInt64, dtString);
  auto rs = NewMappingRecordSet({{"N", dtInt64, 19}});
  AddRule(*rs->CRMapRules(), "N", 0, dtString, 20);
  rs->Prepare();
  TCRFieldDesc* f = Field(*rs, "N");
  TRecord rec(*rs);
  const int64_t n = 5;
  rs->PutField(f, rec.buf, &n, 0, false);
  // The recorder wasn't reset after the loop, so this read still writes the two bytes of the last
  // case; the buffer has room for them.
  char text[32] = {};
  Word len = 0;
  bool blank = true;
  rs->GetField(f, rec.buf, text, len, true, blank);
  EXPECT_EQ(g_rec.seen.SourceLen, 19);
}

TEST_F(RecordSetMappingTest, DatesPassThroughTheCallersForm) {
  // A stored date type reaches the converter as a day number or milliseconds, and the
  // converter's result comes back into the record as TDateTime.
  struct Case {
    Word type;
    size_t size;
    int32_t asInt;     // the caller's form of dtDate / dtTime
    double asDouble;   // the caller's form of dtDateTime
  };
  // 45000 is the day number of a TDateTime, and 693594 shifts it to the count used in the caller's
  // form. 3723000 milliseconds are 1 h 2 min 3 s, so the value is a whole timestamp in
  // milliseconds.
  const double msecs = (693594.0 + 45000.0) * 86400000.0 + 3723000.0;
  const Case cases[] = {{dtDate, 4, 693594 + 45000, 0}, {dtTime, 4, 3723000, 0}, {dtDateTime, 8, 0, msecs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TestManager().ClearOnDemandConverters();
    g_rec = TRecorder();
    AddConverter(c.type, dtString);
    auto rs = NewMappingRecordSet({{"D", c.type}});
    AddRule(*rs->CRMapRules(), "D", 0, dtString, 30);
    rs->Prepare();
    TCRFieldDesc* f = Field(*rs, "D");
    TRecord rec(*rs);
    uint8_t value[8] = {};
    if (c.size == 4) std::memcpy(value, &c.asInt, 4);
    else std::memcpy(value, &c.asDouble, 8);
    rs->PutField(f, rec.buf, value, 0, false);

    // The bytes must be copied during the call, because the converter gets a temporary buffer with
    // the caller's form and not the slot, which holds a TDateTime.
    g_rec.sourceCount = c.size;
    char text[64] = {};
    Word len = 0;
    bool blank = true;
    rs->GetField(f, rec.buf, text, len, true, blank);
    ASSERT_EQ(g_rec.gets, 1);
    EXPECT_EQ(std::memcmp(g_rec.source, value, c.size), 0);
    EXPECT_NE(g_rec.seen.Source, rec.Slot(f));

    // The put converter writes another value in the caller's form.
    uint8_t other[8] = {};
    // A different value for each type: 1000 days earlier for dtDate, one second earlier for
    // dtTime. The dtDateTime case uses the double below, one day earlier.
    const int32_t otherInt = c.asInt - 1000;
    const double otherDouble = c.asDouble - 86400000.0;
    if (c.size == 4) std::memcpy(other, &otherInt, 4);
    else std::memcpy(other, &otherDouble, 8);
    g_rec.write.assign(other, other + c.size);
    // The put's source is only the two bytes of "x", so copying 4 or 8 bytes from it would read
    // past its end.
    g_rec.sourceCount = 0;
    rs->PutField(f, rec.buf, "x", 1, true);
    EXPECT_NE(g_rec.seen.Dest, rec.Slot(f));
    uint8_t back[8] = {};
    len = 0;
    // Read without the converter, the value comes back in the caller's form. It can equal what the
    // converter wrote only if the write turned that into a TDateTime in the record.
    rs->GetField(f, rec.buf, back, len, false, blank);
    EXPECT_EQ(std::memcmp(back, other, c.size), 0);
    rs->Unprepare();
  }
}

TEST_F(RecordSetMappingTest, DateTimeBuffersOfTheClassFunctions) {
  double stored = 45000.5;  // 2023-03-15 12:00
  const Word other[] = {dtInt32, dtString};
  // Types other than the three date types get the same pointer back, so there is no new buffer and
  // nothing to free.
  for (Word t : other) EXPECT_EQ(TCRRecordSet::GetDateTimeBuf(&stored, t, false, true), &stored);

  void* date = TCRRecordSet::GetDateTimeBuf(&stored, dtDate, false, true);
  int32_t day = 0;
  std::memcpy(&day, date, 4);
  EXPECT_EQ(day, 693594 + 45000);
  Marshal::FreeHGlobal(date);

  void* time = TCRRecordSet::GetDateTimeBuf(&stored, dtTime, false, true);
  int32_t ms = 0;
  std::memcpy(&ms, time, 4);
  // The fraction .5 is half a day, 43200000 milliseconds; the day part is dropped for dtTime.
  EXPECT_EQ(ms, 43200000);
  // The buffer is used again in the other direction: 3600000 milliseconds are one hour, thus 1/24
  // of a day.
  ms = 3600000;
  std::memcpy(time, &ms, 4);
  double back = 0;
  TCRRecordSet::PutDateTimeBuf(time, &back, dtTime, false);
  EXPECT_DOUBLE_EQ(back, 1.0 / 24);
  Marshal::FreeHGlobal(time);

  void* stamp = TCRRecordSet::GetDateTimeBuf(&stored, dtDateTime, false, true);
  double m = 0;
  std::memcpy(&m, stamp, 8);
  EXPECT_DOUBLE_EQ(m, (693594.0 + 45000.0) * 86400000.0 + 43200000.0);
  back = 0;
  TCRRecordSet::PutDateTimeBuf(stamp, &back, dtDateTime, false);
  EXPECT_DOUBLE_EQ(back, stored);
  Marshal::FreeHGlobal(stamp);

  // A type that isn't a date leaves the target untouched, so the 7 has to survive.
  back = 7;
  TCRRecordSet::PutDateTimeBuf(&ms, &back, dtInt32, false);
  EXPECT_EQ(back, 7);
}

TEST_F(RecordSetMappingTest, FailedConversionsRaiseWithTheFieldAndTheValue) {
  TSQLTimeStamp ts{};
  ts.Year = 2024;
  ts.Month = 1;
  ts.Day = 31;
  ts.Hour = 10;
  ts.Minute = 20;
  ts.Second = 30;
  const int32_t number = 1234;
  const double date = 45000.0;
  struct Case {
    const char* name;
    Word stored;
    Word length;
    Word target;
    const void* value;  // the stored value in the caller's form
    Word valueLen;
    TConvertStatus status;
    bool ignore;
    std::string valueText;
  };
  // The texts show how a value is named in the message: a timestamp in the rule's format, which
  // drops its 30 seconds, a number in decimal, and a string as it is. The last case carries an
  // error status too, but its rule ignores errors.
  const Case cases[] = {
      {"timestamp in the rule's format", dtSQLTimeStamp, 0, dtInt32, &ts, 0, csInvalidSQLTimeStampValue, false,
       "31.01.2024 10:20"},
      {"integer", dtInt32, 0, dtString, &number, 0, csValueOutOfRange, false, "1234"},
      {"date as its variant text", dtDateTime, 0, dtInt32, nullptr, 0, csInvalidDateTimeValue, false,
       VarToStr(Variant::FromDate(date))},
      {"text", dtString, 10, dtInt32, "12x", 3, csInvalidIntegerValue, false, "12x"},
      {"ignored", dtString, 10, dtString, "12x", 3, csStringTruncated, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestManager().ClearOnDemandConverters();
    g_rec = TRecorder();
    AddConverter(c.stored, c.target);
    auto rs = NewMappingRecordSet({{"FLD", c.stored, c.length}});
    AddRule(*rs->CRMapRules(), "FLD", 0, c.target, 5, -1, c.ignore, "dd.mm.yyyy hh:nn");
    rs->Prepare();
    TCRFieldDesc* f = Field(*rs, "FLD");
    TRecord rec(*rs);
    if (c.stored == dtDateTime) {
      // The TDateTime is put straight into the slot, which doesn't touch the null state, so the
      // field has to be marked not null afterwards.
      std::memcpy(rec.Slot(f), &date, sizeof date);
      rs->SetNull(f, rec.buf, false);
    } else {
      rs->PutField(f, rec.buf, c.value, c.valueLen, false);
    }
    g_rec.status = c.status;
    g_rec.destLen = 4;
    uint8_t dest[64] = {};
    // A value that no outcome gives: the ignored error must turn it into 4 and a raised one into
    // 0.
    Word len = 99;
    bool blank = true;
    const std::string message = RsMessageOf([&] { rs->GetField(f, rec.buf, dest, len, true, blank); });
    if (c.ignore) {
      EXPECT_EQ(message, "no error");
      EXPECT_EQ(len, 4);  // the written length
    } else {
      EXPECT_EQ(message, DataMappingErrorText("FLD", c.status, c.valueText));
      // rfind with position 0 finds the text only at the start, so this is a test for the prefix.
      EXPECT_EQ(message.rfind("Field: FLD\r\n", 0), 0u);
      // The conversion is run a second time, as the first call was used up for the message text.
      EXPECT_TRUE(RsRaises<EDataMappingError>([&] { rs->GetField(f, rec.buf, dest, len, true, blank); }));
      EXPECT_EQ(len, 0);
    }
    rs->Unprepare();
  }
}

TEST_F(RecordSetMappingTest, FailedWriteClearsTheLengthAndNamesTheCallersValue) {
  AddConverter(dtString, dtInt32);
  auto rs = NewMappingRecordSet({{"S", dtString, 10}});
  AddRule(*rs->CRMapRules(), "S", 0, dtInt32);
  rs->Prepare();
  TCRFieldDesc* f = Field(*rs, "S");
  TRecord rec(*rs);
  rs->PutField(f, rec.buf, "old", 3, false);
  g_rec.status = csValueOverflow;
  const int32_t value = 77;
  const std::string message = RsMessageOf([&] { rs->PutField(f, rec.buf, &value, 0, true); });
  EXPECT_EQ(message, DataMappingErrorText("S", csValueOverflow, "77"));
  // The failed write has already reset the value length, so the earlier "old" with its length 3
  // isn't left as the value.
  EXPECT_EQ(TData::GetValueLen(rec.buf, *f), 0);

  // A later write that succeeds must set the length again, so the failure leaves nothing behind in
  // the field.
  g_rec.status = csSuccess;
  g_rec.write = {'7', '7'};
  g_rec.destLen = 2;
  rs->PutField(f, rec.buf, &value, 0, true);
  EXPECT_EQ(TData::GetValueLen(rec.buf, *f), 2);
}

TEST_F(RecordSetMappingTest, PlainDataBufIsASeparateBufferTheCallerFrees) {
  AddConverter(dtString, dtInt32);
  AddConverter(dtInt32, dtDate);
  AddConverter(dtInt16, dtVarBytes);
  auto rs = NewMappingRecordSet({{"S", dtString, 10}, {"D", dtInt32}, {"B", dtInt16}, {"PLAIN", dtInt32}});
  AddRule(*rs->CRMapRules(), "S", 0, dtInt32);
  AddRule(*rs->CRMapRules(), "D", 0, dtDate);
  AddRule(*rs->CRMapRules(), "B", 0, dtVarBytes, 6);
  rs->Prepare();
  TRecord rec(*rs);
  const int32_t zero = 0;
  const int16_t small = 0;
  // The recording converter doesn't look at these values. They are written so that the fields
  // aren't null, since a null field would give no buffer.
  rs->PutField(Field(*rs, "S"), rec.buf, "42", 2, false);
  rs->PutField(Field(*rs, "D"), rec.buf, &zero, 0, false);
  rs->PutField(Field(*rs, "B"), rec.buf, &small, 0, false);
  rs->PutField(Field(*rs, "PLAIN"), rec.buf, &zero, 0, false);

  struct Case {
    const char* field;
    std::vector<uint8_t> write;  // what the converter produces
    int32_t destLen;
    Word type;
    Variant expected;
  };
  const int32_t i42 = 42;
  const int32_t day = 693594 + 45000;
  std::vector<uint8_t> w42(4), wday(4);
  std::memcpy(w42.data(), &i42, 4);
  std::memcpy(wday.data(), &day, 4);
  // For the bytes field the converter writes a length word, low byte first, and then the data: 3,
  // 0, a, b, c. A destLen of -1 leaves the length as it came, which is enough for types of fixed
  // size.
  const Case cases[] = {
      {"S", w42, -1, dtInt32, Variant(42)},
      {"D", wday, -1, dtDate, Variant::FromDate(45000.0)},
      {"B", {3, 0, 'a', 'b', 'c'}, 3, dtVarBytes, Variant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TCRFieldDesc* f = Field(*rs, c.field);
    g_rec.write = c.write;
    g_rec.destLen = c.destLen;
    Word len = 0;
    // The outputs start with the opposite of what is expected, so a value that the call fails to
    // set shows up.
    Word type = 0;
    bool hasParent = true;
    bool fixed = true;
    bool native = true;
    bool isNull = true;
    void* buf = rs->GetMappedFieldBuf(rec.buf, f, len, type, hasParent, fixed, isNull, native);
    EXPECT_FALSE(isNull);
    ASSERT_NE(buf, nullptr);
    EXPECT_NE(buf, rec.Slot(f));
    EXPECT_FALSE(native);
    EXPECT_FALSE(hasParent);
    EXPECT_FALSE(fixed);
    EXPECT_EQ(type, c.type);
    if (c.type == dtVarBytes) {
      EXPECT_EQ(len, 3);
      EXPECT_EQ(std::memcmp(buf, "abc", 3), 0);
    }
    // native came back false, which means that the buffer is a separate one and the caller has to
    // free it.
    Marshal::FreeHGlobal(buf);
    if (c.type != dtVarBytes) {
      Variant v;
      // Goes through the conversion again and takes the result as a variant. The day number 693594
      // + 45000 must come out as the date 45000.
      rs->GetMappedFieldAsVariant(f, rec.buf, v, false, false);
      EXPECT_EQ(VarToStr(v), VarToStr(c.expected));
    }
  }

  // A field without a converter hands back its slot.
  TCRFieldDesc* plain = Field(*rs, "PLAIN");
  Word len = 0;
  Word type = 0;
  bool hasParent = false;
  bool fixed = false;
  bool native = false;
  bool isNull = true;
  // With native true the pointer leads into the record, so it must not be freed.
  EXPECT_EQ(rs->GetMappedFieldBuf(rec.buf, plain, len, type, hasParent, fixed, isNull, native), rec.Slot(plain));
  EXPECT_TRUE(native);
  EXPECT_EQ(type, dtInt32);

  // A failing conversion frees the new buffer and raises.
  g_rec.status = csInvalidIntegerValue;
  g_rec.write.clear();
  Variant v;
  EXPECT_TRUE(RsRaises<EDataMappingError>([&] { rs->GetMappedFieldAsVariant(Field(*rs, "S"), rec.buf, v, false, false); }));

  // Without the plain-data step a mapped field gives its stored slot and length word.
  TCRFieldDesc* mapped = Field(*rs, "S");
  native = false;
  isNull = true;
  // The slot still holds the stored text "42", so the length is 2 although the field is mapped to
  // an integer.
  EXPECT_EQ(rs->GetFieldValueBuf(rec.buf, mapped, len, isNull, native), rec.Slot(mapped));
  EXPECT_EQ(len, 2);
  EXPECT_TRUE(native);
  EXPECT_FALSE(isNull);
  rs->SetNull(mapped, rec.buf, true);
  // A null value gives no pointer at all, and the length is reset from the 2 of the call before.
  EXPECT_EQ(rs->GetFieldValueBuf(rec.buf, mapped, len, isNull, native), nullptr);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(len, 0);
}

// ---- bitmaps ------------------------------------------------------------------------------------

// Ten fields F1 .. F10 of the given type.
std::vector<TFieldSpec> TenFields(Word type, Word length) {
  // Ten fields are enough to need a second byte in a bitmap, so the tests cover the step from bit
  // 7 of one byte to bit 0 of the next.
  static const char* const names[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
  std::vector<TFieldSpec> specs;
  for (const char* name : names) specs.push_back({name, type, length});
  return specs;
}

TEST_F(RecordSetMappingTest, ChangedFieldsBitmapFollowsTheProperty) {
  for (bool track : {false, true}) {
    SCOPED_TRACE(track);
    auto rs = NewMappingRecordSet(TenFields(dtInt32, 0));
    rs->SetProp(prTrackChangedFields, Variant(track));
    rs->Prepare();
    TRecord rec(*rs, 0xFF);  // InitRecord must clear whatever the buffer held
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(rs->GetChanged(rs->Fields().Items(i), rec.buf)) << i;
    TFieldDesc* f3 = rs->FieldByName("F3");
    TFieldDesc* f9 = rs->FieldByName("F9");
    // Without tracking, SetChanged is accepted but has no effect, and GetChanged stays false.
    rs->SetChanged(f3, rec.buf, true);
    rs->SetChanged(f9, rec.buf, true);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(rs->GetChanged(rs->Fields().Items(i), rec.buf), track && (i == 2 || i == 8)) << i;
    if (track) {
      const auto* bits = static_cast<const uint8_t*>(rec.buf) + rs->ChangedBitsOffset();
      // F3 has index 2, which is bit 2 of the first byte, 0x04. F9 has index 8, which is bit 0 of
      // the second byte, 0x01.
      EXPECT_EQ(bits[0], 0x04);
      EXPECT_EQ(bits[1], 0x01);
    }
    rs->SetChanged(f3, rec.buf, false);
    EXPECT_FALSE(rs->GetChanged(f3, rec.buf));
    EXPECT_EQ(rs->GetChanged(f9, rec.buf), track);
  }
}

std::unique_ptr<TCREncryptor> NewEncryptor() {
  auto e = std::make_unique<TCREncryptor>();
  e->SetPassword("field secret");
  // With this action a value whose digest doesn't match becomes null after the fetch and raises no
  // error. The fourth row of the decryption test depends on it.
  e->SetInvalidHashAction(ihSkipData);
  return e;
}

TEST_F(RecordSetMappingTest, EncryptedFieldsGetTheirBitsInListOrder) {
  std::vector<TFieldSpec> specs = TenFields(dtString, 10);
  // Placed between F4 and F5 and left out of the list, so the expected bits show that encrypted
  // fields are counted among themselves and not by field position.
  specs.insert(specs.begin() + 4, TFieldSpec{"ID", dtInt32});
  specs.push_back({"X", dtVarBytes, 10, 0, 0, 0, 0, fdkData, nullptr, "COL"});
  auto rs = NewMappingRecordSet(specs);
  auto encryptor = NewEncryptor();
  rs->Encryptor = encryptor.get();
  // The list mixes both separators, stray blanks and letter cases. The entry col refers to X by
  // its actual name.
  rs->SetProp(prEncryptedFields, Variant(" f1;F2 , f3;F4;F5;F6,F7;F8;F9;f10;col "));
  rs->Prepare();
  int k = 0;
  for (int i = 0; i < rs->Fields().Count(); ++i) {
    auto* f = static_cast<TCRFieldDesc*>(rs->Fields().Items(i));
    SCOPED_TRACE(f->Name);
    if (f->Name == "ID") {
      EXPECT_EQ(f->EncryptedBit, -1);
      EXPECT_FALSE(f->DecryptMethod);
      EXPECT_FALSE(f->EncryptMethod);
      continue;
    }
    // The low byte is the mask and the high byte the index of the byte in the bitmap. The tenth
    // encrypted field has k = 9, thus mask 1 << 1 and byte 1, together 0x0102. A field that isn't
    // encrypted has -1.
    EXPECT_EQ(f->EncryptedBit, (1 << (k % 8)) | ((k / 8) << 8));
    EXPECT_TRUE(f->DecryptMethod);
    EXPECT_TRUE(f->EncryptMethod);
    ++k;
  }
  EXPECT_EQ(k, 11);
  // Eleven bits take two bytes, and the fetch status follows directly after them.
  EXPECT_EQ(rs->FetchStatusOffset() - rs->EncryptedBitsOffset(), 2);

  // The plain-value bit of the tenth encrypted field: bit 1 of the second byte.
  TRecord rec(*rs);
  TFieldDesc* f10 = rs->FieldByName("F10");
  EXPECT_FALSE(rs->IsPlainValue(f10, rec.buf));
  // Marking the value as not null also sets its plain-value bit, and setting it to null clears the
  // bit again.
  rs->SetNull(f10, rec.buf, false);
  EXPECT_TRUE(rs->IsPlainValue(f10, rec.buf));
  EXPECT_EQ(static_cast<const uint8_t*>(rec.buf)[rs->EncryptedBitsOffset() + 1], 0x02);
  rs->SetNull(f10, rec.buf, true);
  EXPECT_FALSE(rs->IsPlainValue(f10, rec.buf));
}

TEST_F(RecordSetMappingTest, EncryptedFieldListNeedsAnEncryptor) {
  auto rs = NewMappingRecordSet({});
  rs->SetProp(prEncryptedFields, Variant("a; B ,c"));
  // The list alone isn't enough: without an encryptor no field counts as encrypted.
  EXPECT_FALSE(rs->InEncryptedFieldList("b"));
  auto encryptor = NewEncryptor();
  rs->Encryptor = encryptor.get();
  EXPECT_TRUE(rs->InEncryptedFieldList("b"));
  EXPECT_TRUE(rs->InEncryptedFieldList("C"));
  EXPECT_FALSE(rs->InEncryptedFieldList("d"));
  rs->SetProp(prEncryptedFields, Variant(""));
  EXPECT_FALSE(rs->InEncryptedFieldList("b"));
}

TEST_F(RecordSetMappingTest, FetchConverterOfTheRuleButNotForEncryptedFields) {
  // SetUp doesn't touch the fetch converters, so they are cleared here and again at the end.
  TestManager().ClearFetchConverters();
  TestManager().AddFetchConverter(901, dtInt64);
  auto rs = NewMappingRecordSet({});
  AddRule(*rs->CRMapRules(), "", 901, dtInt64);
  AddRule(*rs->CRMapRules(), "OTHER", 0, dtBoolean);
  TFetchConverter* converter = rs->FindFetchConverter("A", 901, 10, 0);
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(converter->DBType, 901);
  EXPECT_EQ(converter->FieldType, dtInt64);
  // A rule without a fetch converter for its type, and no rule at all.
  EXPECT_EQ(rs->FindFetchConverter("OTHER", 901, 10, 0), nullptr);
  EXPECT_EQ(rs->FindFetchConverter("A", 902, 10, 0), nullptr);

  // An encrypted column is fetched as it is stored, whatever the rules say.
  auto encryptor = NewEncryptor();
  rs->Encryptor = encryptor.get();
  rs->SetProp(prEncryptedFields, Variant("a"));
  EXPECT_EQ(rs->FindFetchConverter("A", 901, 10, 0), nullptr);
  EXPECT_EQ(rs->FindFetchConverter("B", 901, 10, 0), converter);
  TestManager().ClearFetchConverters();
}

TEST_F(RecordSetMappingTest, FieldsThatCannotBeEncryptedAreRefused) {
  // Gives 9990 a name for the error message. 9991 has to stay unregistered, because its case
  // expects the number of the data type in place of a name.
  DBTypeInfos().Add(9990, "TESTINT", false, false);
  struct Case {
    const char* name;
    std::vector<TFieldSpec> fields;
    const char* message;
  };
  // The numbers in the messages are those of the field's data type, such as 1 for dtString. The
  // calculated and the child field have types that could be encrypted otherwise, so it is their
  // kind that is refused.
  const Case cases[] = {
      {"calculated", {{"E", dtString, 10, 0, 0, 0, 0, fdkCalculated}}, "Data type can't be encrypted: 1"},
      {"child", {{"P", dtString, 10}, {"E", dtWideString, 10, 0, 0, 0, 0, fdkData, "P"}},
       "Data type can't be encrypted: 3"},
      {"fixed type without a registered database type", {{"E", dtInt32, 0, 0, 9991}},
       "Data type can't be encrypted: 9"},
      {"fixed type with its database type's name", {{"E", dtInt32, 0, 0, 9990}},
       "Data type can't be encrypted: TESTINT"},
      {"bytes of fixed length", {{"E", dtBytes, 10}}, "Data type can't be encrypted: 27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rs = NewMappingRecordSet(c.fields);
    auto encryptor = NewEncryptor();
    rs->Encryptor = encryptor.get();
    rs->SetProp(prEncryptedFields, Variant("E"));
    // Setting the property raises nothing; the check comes when the fields are set up in Prepare.
    EXPECT_EQ(RsMessageOf([&] { rs->Prepare(); }), c.message);
  }
}

// ---- decryption after a fetch ----------------------------------------------------------------

TBytes VariantBytes(const Variant& v) {
  const TVarArray* a = v.ArrayDesc();
  // A variant that holds no array gives an empty result.
  if (a == nullptr) return {};
  const auto* p = static_cast<const uint8_t*>(a->Data);
  return TBytes(p, p + a->Count);
}

TBytes Utf16Bytes(std::u16string_view s) {
  // Two bytes for each character in the machine's byte order and no terminator, so "abc" gives 6
  // bytes.
  TBytes b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// These types count their length in characters, so the number of bytes is twice the length.
bool IsWideType(Word type) { return type == dtWideString || type == dtExtWideString || type == dtWideMemo; }

// The form a field stores for the encryptor's kind (the raw bytes of its slot or blob).
TBytes StoredForm(TCREncryptor& e, Word kind, const TBytes& plain) {
  int32_t size = static_cast<int32_t>(plain.size());
  // Blob data is encrypted to raw bytes. The other kinds go through a variant, whose content
  // depends on the kind: a narrow string, a wide string, or else an array of bytes.
  if (kind == ecBlob) {
    TBytes out;
    e.EncryptData(out, plain.data(), size);
    return out;
  }
  Variant v;
  e.EncryptValue(v, plain.data(), kind, size);
  if (kind == ecString) {
    const AnsiString s = v.AsString();
    return TBytes(s.begin(), s.end());
  }
  if (kind == ecWideString) return Utf16Bytes(v.AsWideString());
  return VariantBytes(v);
}

// A damaged last digest byte (for hexadecimal texts: its last digit).
TBytes Damaged(TBytes stored, Word kind) {
  const bool hex = kind == ecString || kind == ecWideString || kind == ecMemo || kind == ecWideMemo;
  const bool wide = kind == ecWideString || kind == ecWideMemo;
  // A wide text ends in a two-byte character, whose low byte stands second from the end.
  uint8_t& b = stored[stored.size() - (wide ? 2 : 1)];
  // A digit is replaced by another digit, so the text remains valid hexadecimal and only the
  // digest is wrong. For raw bytes, flipping the lowest bit is certain to change the value.
  b = hex ? static_cast<uint8_t>(b == '0' ? '1' : '0') : static_cast<uint8_t>(b ^ 1);
  return stored;
}

// Writes raw as the stored value of f the way a driver's fetch does; isNull marks the
// value null.
void PutStored(TCRRecordSet& rs, uint8_t* rec, TFieldDesc* f, const TBytes& raw, bool isNull) {
  uint8_t* slot = TData::FieldData(rec, *f);
  const Word type = f->DataType();
  const auto n = static_cast<Word>(raw.size());
  switch (type) {
    case dtString:
    case dtVarBytes:
      TData::SetValueLen(rec, *f, n);
      if (n > 0) std::memcpy(slot, raw.data(), n);
      // The terminator comes after the value and isn't part of its length, so the slot needs one
      // byte more than the text.
      if (type == dtString) slot[n] = 0;
      break;
    case dtWideString:
      // The value length is in characters, thus half the number of bytes.
      TData::SetValueLen(rec, *f, static_cast<Word>(n / 2));
      if (n > 0) std::memcpy(slot, raw.data(), n);
      slot[n] = slot[n + 1] = 0;
      break;
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes: {
      const Word len = type == dtExtWideString ? static_cast<Word>(n / 2) : n;
      TData::SetValueLen(rec, *f, len);
      void* block = nullptr;
      if (!isNull) {
        // The slot of these types holds only a pointer, and the data lies in the record set's
        // string heap. Two extra bytes leave room for a terminator of either width. A null value
        // keeps a null pointer.
        block = rs.StringHeap().NewBuf(n + 2);
        std::memcpy(block, raw.data(), n);
        static_cast<uint8_t*>(block)[n] = static_cast<uint8_t*>(block)[n + 1] = 0;
      }
      std::memcpy(slot, &block, sizeof block);
      break;
    }
    default: {
      // Even a null value gets an empty blob object, because the reading side expects one in the
      // slot.
      auto* blob = new TBlob(type == dtWideMemo);
      if (n > 0) blob->Write(0, n, raw.data());
      blob->SetCached();
      TData::PutObjectToBuf(slot, blob);
      break;
    }
  }
  // Only null needs marking here, since FetchBlock has already set the indicator to 0.
  if (isNull) rec[rs.IndicatorOffset(*f)] = 1;
}

// The raw stored value of f; a text must end in a zero character.
TBytes ReadStored(TCRRecordSet& rs, void* rec, TFieldDesc* f) {
  const uint8_t* slot = TData::FieldData(rec, *f);
  const Word type = f->DataType();
  if (f->IsBlob()) return rs.GetBlob(f, rec)->AsBytes();
  const uint8_t* value = slot;
  // The slot holds a pointer, so the value is read through it. A null value would have no data
  // there, which is why the test reads only rows that aren't null.
  if (type == dtExtString || type == dtExtWideString || type == dtExtVarBytes) std::memcpy(&value, slot, sizeof value);
  const Word len = TData::GetValueLen(rec, *f);
  const size_t bytes = IsWideType(type) ? 2u * len : len;
  TBytes out(value, value + bytes);
  if (type != dtVarBytes && type != dtExtVarBytes) {
    EXPECT_EQ(value[bytes], 0);
    if (IsWideType(type)) {
      EXPECT_EQ(value[bytes + 1], 0);
    }
  }
  return out;
}

TEST_F(RecordSetMappingTest, EncryptedValuesAreDecryptedRightAfterTheFetch) {
  struct TEncField {
    const char* name;
    Word type;
    Word kind;
  };
  const TEncField fields[] = {
      {"S", dtString, ecString},       {"ES", dtExtString, ecString},   {"W", dtWideString, ecWideString},
      {"EW", dtExtWideString, ecWideString}, {"VB", dtVarBytes, ecBytes}, {"EVB", dtExtVarBytes, ecBytes},
      {"B", dtBlob, ecBlob},           {"M", dtMemo, ecMemo},           {"WM", dtWideMemo, ecWideMemo},
  };
  std::vector<TFieldSpec> specs{{"ID", dtInt32}};
  // The encrypted form is much longer than the three characters of the value, as it carries a
  // digest and may be hexadecimal, so the fields need ample length.
  for (const TEncField& f : fields) specs.push_back({f.name, f.type, 200});
  auto rs = NewMappingRecordSet(specs);
  auto encryptor = NewEncryptor();
  rs->Encryptor = encryptor.get();
  rs->SetProp(prEncryptedFields, Variant("S;ES;W;EW;VB;EVB;B;M;WM"));

  // Row 1 encrypted, row 2 plain, row 3 null, row 4 encrypted with a damaged digest.
  const TBytes abc{'a', 'b', 'c'};
  const TBytes plainText{'p', 'l', 'a', 'i', 'n'};
  struct TRowValues {
    TBytes plain, stored, damaged, untouched;
  };
  std::vector<TRowValues> values;
  for (const TEncField& f : fields) {
    const bool wide = IsWideType(f.type);
    TRowValues v;
    v.plain = wide ? Utf16Bytes(u"abc") : abc;
    v.stored = StoredForm(*encryptor, f.kind, v.plain);
    v.damaged = Damaged(v.stored, f.kind);
    v.untouched = wide ? Utf16Bytes(u"plain") : plainText;
    values.push_back(v);
  }
  rs->rows = 4;
  rs->fill = [&](TMappingTestRecordSet& self, uint8_t* rec, int32_t row) {
    std::memcpy(TData::FieldData(rec, *self.FieldByName("ID")), &row, sizeof row);
    for (size_t i = 0; i < std::size(fields); ++i) {
      const TRowValues& v = values[i];
      // The last choice is a temporary, so the whole expression is one too; binding it to a const
      // reference keeps it alive until the end of the loop pass.
      const TBytes& raw = row == 1 ? v.stored : row == 2 ? v.untouched : row == 4 ? v.damaged : TBytes();
      PutStored(self, rec, self.FieldByName(fields[i].name), raw, row == 3);
    }
  };
  rs->Open();
  for (int32_t row = 1; row <= 4; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    rs->GetNextRecord(nullptr);
    ASSERT_FALSE(rs->GetEOF());
    void* rec = ItemHeader::Data(rs->GetCurrentItem());
    for (size_t i = 0; i < std::size(fields); ++i) {
      SCOPED_TRACE(fields[i].name);
      TFieldDesc* f = rs->FieldByName(fields[i].name);
      const bool isNull = rs->GetNull(f, rec);
      // Row 3 was fetched as null. Row 4 had a value, but its digest doesn't match and the
      // encryptor skips such data, so it turns null as well.
      EXPECT_EQ(isNull, row >= 3);
      // The bit marks values that were really decrypted. Row 2 holds a text that was never
      // encrypted, which is left as it is with the bit clear.
      EXPECT_EQ(rs->IsPlainValue(f, rec), row == 1);
      if (row <= 2) {
        EXPECT_EQ(ReadStored(*rs, rec, f), row == 1 ? values[i].plain : values[i].untouched);
      }
      if (f->IsBlob()) {
        auto* blob = dynamic_cast<TBlob*>(TData::GetObjectFromBuf(TData::FieldData(rec, *f)));
        ASSERT_NE(blob, nullptr);
        // Decryption replaces the content of the blob, and this must not count as an edit that
        // could be rolled back to the encrypted data.
        EXPECT_FALSE(blob->CanRollback());
        if (row == 4) {
          EXPECT_EQ(blob->GetSize(), 0);
        }
      }
    }
  }
}

TEST_F(RecordSetMappingTest, FetchedValueOfATypeWithoutDecryptionRaises) {
  // The field itself is a dtString and passes the set-up. Only the decryption of the fetched value
  // sees dtInt32, while the message still names the field's own type, 1.
  g_encryption_type = dtInt32;
  auto rs = NewMappingRecordSet({{"S", dtString, 20}});
  auto encryptor = NewEncryptor();
  rs->Encryptor = encryptor.get();
  rs->SetProp(prEncryptedFields, Variant("S"));
  rs->rows = 1;
  rs->fill = [](TMappingTestRecordSet& self, uint8_t* rec, int32_t) {
    PutStored(self, rec, self.FieldByName("S"), TBytes{'x'}, false);
  };
  // Opening and fetching are both inside the call, so the test doesn't depend on which of them
  // reads the first block.
  EXPECT_EQ(RsMessageOf([&] {
              rs->Open();
              rs->GetNextRecord(nullptr);
            }),
            "Data type can't be encrypted: 1");
}

}  // namespace
}  // namespace kestro::test
