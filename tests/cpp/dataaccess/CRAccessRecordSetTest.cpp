// The abstract record set: field descriptor, record layout, properties and life cycle,
// driven by the fake driver of CRAccessRecordSetFakeDriver.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CRAccessFakes.h"
#include "CRAccessRecordSetFakeDriver.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessSQLInfo.h"

namespace kestro::test {
namespace {

// ---- field descriptor ------------------------------------------------------------------------

TEST(CRAccessRecordSetFieldDesc, MappedLengthAndTypeOnlyWithAConverter) {
  TCRFieldDesc f(TCRRecordSet::StaticClass());
  f.SetDataType(dtString);
  f.Length = 30;
  EXPECT_EQ(f.GetLength(), 30);
  EXPECT_EQ(f.GetDataType(), dtString);
  EXPECT_EQ(f.MappedLength, -1);
  EXPECT_EQ(f.EncryptedBit, -1);

  TOnDemandConverter converter;
  converter.DestDataType = dtInt64;
  // A converter switches both getters: GetLength goes from Length, 30, to MappedLength, and
  // GetDataType from the stored type to the converter's DestDataType.
  f.Converter = &converter;
  EXPECT_EQ(f.GetLength(), static_cast<Word>(-1));  // MappedLength, still -1
  EXPECT_EQ(f.GetDataType(), dtInt64);
  EXPECT_EQ(f.DataType(), dtString);  // the record keeps the database form
  f.MappedLength = 8;
  EXPECT_EQ(f.GetLength(), 8);
}

TEST(CRAccessRecordSetFieldDesc, AssignCopiesTheMappingAndTakesThePlainLength) {
  TCRFieldDesc source(TCRRecordSet::StaticClass());
  source.SetDataType(dtInt32);
  source.Length = 12;
  source.DBType = 404;
  source.DBLength = 4;
  source.DBScale = 2;
  source.MappedScale = 3;
  source.EncryptedBit = 1;
  // Filled by hand so that a copied cache would show up as "cached" in the target.
  source.QuotedName = "cached";
  TCRFieldDesc dest(TCRRecordSet::StaticClass());
  // The source has no converter and its own MappedLength is still the default -1; the target gets
  // 12, the length GetLength reports for the source.
  dest.Assign(source);
  EXPECT_EQ(dest.MappedLength, 12);  // no converter: the plain Length
  EXPECT_EQ(dest.DBType, 404);
  EXPECT_EQ(dest.DBLength, 4);
  EXPECT_EQ(dest.DBScale, 2);
  EXPECT_EQ(dest.MappedScale, 3);
  EXPECT_EQ(dest.EncryptedBit, -1);  // encryption and caches are not copied
  EXPECT_EQ(dest.QuotedName, "");

  TFieldDesc plain(TData::StaticClass());
  // A plain TFieldDesc lacks the database mapping members, so assigning from one is refused with
  // an assertion.
  EXPECT_TRUE(RsRaises<EAssertionFailed>([&] { dest.Assign(plain); }));
}

TEST(CRAccessRecordSetFieldDesc, ApplyUpdatingTable) {
  TCRTablesInfo tables;
  TCRTableInfo* t = tables.Add();
  TCRTableInfo* other = tables.Add();
  struct Case {
    const char* name;
    TFieldDescKind kind;
    const TCRTableInfo* table;
    bool value;
    bool readOnlyAfter;
    bool requiredAfter;
  };
  // True makes data fields outside T read-only and leaves Required alone. False clears ReadOnly on
  // data fields of any table, and also drops Required when the field belongs to another table. A
  // calculated field is left as it is.
  const Case cases[] = {
      {"calculated field unchanged", fdkCalculated, nullptr, true, false, true},
      {"field of T keeps its flag", fdkData, t, true, false, true},
      {"field of another table", fdkData, other, true, true, true},
      {"field without table", fdkData, nullptr, true, true, true},
      {"False on a field of T", fdkData, t, false, false, true},
      {"False on another table", fdkData, other, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCRFieldDesc f(TCRRecordSet::StaticClass());
    f.FieldDescKind = c.kind;
    f.TableInfo = c.table;
    f.Required = true;
    // The False rows start out read-only, so their expected false proves that the flag was
    // cleared; the True rows start writable, so a true afterwards was set by the call.
    f.ReadOnly = !c.value && c.kind == fdkData;  // False must clear it
    f.ApplyUpdatingTable(c.value, t);
    EXPECT_EQ(f.ReadOnly, c.readOnlyAfter);
    EXPECT_EQ(f.Required, c.requiredAfter);
  }
}

TEST(CRAccessRecordSetFieldDesc, QuotedActualNameIsKeptOnceWorkedOut) {
  TSQLInfo info(nullptr);
  TCRFieldDesc f(TCRRecordSet::StaticClass());
  f.ActualName = "my col";
  const AnsiString first = f.GetQuotedActualName(info, false);
  EXPECT_EQ(first, "\"my col\"");
  f.ActualName = "plain";  // a second call answers from the cache
  EXPECT_EQ(f.GetQuotedActualName(info, false), first);
  // Forced quoting goes past the cache: the kept text is still "my col", yet the answer is built
  // from the current name.
  EXPECT_EQ(f.GetQuotedActualName(info, true), "\"plain\"");
  // A new descriptor is needed, since f would go on answering with its cached quoted name and
  // could not show that a plain name stays unquoted.
  TCRFieldDesc g(TCRRecordSet::StaticClass());
  g.ActualName = "plain";
  EXPECT_EQ(g.GetQuotedActualName(info, false), "plain");
}

// ---- record layout --------------------------------------------------------------------------

TEST(CRAccessRecordSetLayout, TrailerOffsets) {
  // ID dtInt32 at 0 (4 bytes), NAME dtString(20) at 4 (length word, value at 6, 23 bytes).
  struct Case {
    const char* name;
    bool track;
    int encrypted;
    bool smart;
    bool calculated;
    bool wide;
    int32_t dataSize, changed, encryptedOff, status, refIndex, itemPtr, recordSize;
  };
  // After the data comes one byte per field: 27 + 2 = 29, or 27 + 3 = 30 with the calculated
  // field. The changed-fields bitmap and the encrypted bitmap add one byte each when used. Smart
  // fetch adds a status byte, a 4-byte index and an 8-byte pointer: 29, 30, 34, end 42. The record
  // size is rounded up to an even number, so the full row ends at 37 + 8 = 45 and takes 46.
  const Case cases[] = {
      {"plain", false, 0, false, false, false, 27, 29, 29, 29, 29, 29, 30},
      {"changed-fields bitmap", true, 0, false, false, false, 27, 29, 30, 30, 30, 30, 30},
      {"bitmap and one encrypted field", true, 1, false, false, false, 27, 29, 30, 31, 31, 31, 32},
      {"two encrypted fields", false, 2, false, false, false, 27, 29, 29, 30, 30, 30, 30},
      {"smart fetch bytes", false, 0, true, false, false, 27, 29, 29, 29, 30, 34, 42},
      {"everything with a calculated field", true, 1, true, true, false, 27, 30, 31, 32, 33, 37, 46},
      {"wide string on an even offset", false, 0, false, false, true, 38, 41, 41, 41, 41, 41, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rs = NewFakeRecordSet(0);
    rs->SetProp(prTrackChangedFields, c.track);
    static const char* const names[] = {"ID", "NAME"};
    // Takes the names in order: one encrypted field means ID, two mean ID and NAME. Two still
    // share one bitmap byte.
    for (int i = 0; i < c.encrypted; ++i) rs->encrypted.push_back(names[i]);
    rs->with_calculated = c.calculated;
    rs->with_wide = c.wide;
    rs->SetSmartFetchState(c.smart ? sfKeyOnly : sfNone);
    // Tracking, encryption, extra fields and the smart fetch state are all set before this call,
    // because the offsets are worked out while preparing.
    rs->Prepare();
    EXPECT_EQ(rs->DataSize(), c.dataSize);
    EXPECT_EQ(rs->ChangedBitsOffset(), c.changed);
    EXPECT_EQ(rs->EncryptedBitsOffset(), c.encryptedOff);
    EXPECT_EQ(rs->FetchStatusOffset(), c.status);
    EXPECT_EQ(rs->RefIndexOffset(), c.refIndex);
    EXPECT_EQ(rs->ItemPtrOffset(), c.itemPtr);
    EXPECT_EQ(rs->RecordSize(), c.recordSize);
    EXPECT_EQ(rs->FieldByName("NAME")->DataOffset, 6);
    if (c.wide) {
      // NAME ends at 27, so the wide field moves up to 28. Its length word fills 28 and 29, the
      // value starts at 30, and 8 bytes of value bring the data size to 38.
      EXPECT_EQ(rs->FieldByName("W")->Offset, 28);
      EXPECT_EQ(rs->FieldByName("W")->DataOffset, 30);
    }
    rs->SetSmartFetchState(sfNone);
  }
}

TEST(CRAccessRecordSetLayout, ChangedAndPlainValueBits) {
  auto rs = NewFakeRecordSet(0);
  rs->SetProp(prTrackChangedFields, true);
  rs->encrypted = {"NAME"};
  rs->Prepare();
  // Starting from all ones makes InitRecord clear the bits itself; a zeroed buffer would pass
  // without it.
  std::vector<uint8_t> rec(static_cast<size_t>(rs->RecordSize()), 0xFF);
  TFieldDesc* id = rs->FieldByName("ID");
  TFieldDesc* name = rs->FieldByName("NAME");
  rs->InitRecord(rec.data());
  EXPECT_FALSE(rs->GetChanged(id, rec.data()));
  EXPECT_FALSE(rs->GetChanged(name, rec.data()));
  rs->SetChanged(name, rec.data(), true);
  EXPECT_TRUE(rs->GetChanged(name, rec.data()));
  EXPECT_FALSE(rs->GetChanged(id, rec.data()));
  rs->InitRecord(rec.data());
  EXPECT_FALSE(rs->GetChanged(name, rec.data()));

  // The plain-value bit follows SetNull for the encrypted field only.
  rec[static_cast<size_t>(rs->EncryptedBitsOffset())] = 0;
  rs->SetNull(id, rec.data(), false);
  EXPECT_EQ(rec[static_cast<size_t>(rs->EncryptedBitsOffset())], 0);
  rs->SetNull(name, rec.data(), false);
  // NAME is the second field but the first encrypted one, so it owns bit 0 and the byte reads 1.
  // The bitmap is numbered by encrypted field, not by position in the record.
  EXPECT_EQ(rec[static_cast<size_t>(rs->EncryptedBitsOffset())], 1);
  EXPECT_TRUE(rs->IsPlainValue(name, rec.data()));
  rs->SetNull(name, rec.data(), true);
  EXPECT_EQ(rec[static_cast<size_t>(rs->EncryptedBitsOffset())], 0);

  rs->SetProp(prTrackChangedFields, false);
  EXPECT_FALSE(rs->GetChanged(name, rec.data()));
}

// ---- properties ----------------------------------------------------------------------------

bool FetchAllProp(TCRRecordSet& rs) {
  Variant v;
  rs.GetProp(prFetchAll, v);
  return v.AsBoolean();
}

TEST(CRAccessRecordSetProps, FetchAllFollowsUniDirectionalAndTheLock) {
  auto rs = NewFakeRecordSet(0);
  rs->SetProp(prUniDirectional, true);
  // The property is accepted, so SetProp answers True, but the value stays False while the record
  // set is one-directional.
  EXPECT_TRUE(rs->SetProp(prFetchAll, true));
  EXPECT_FALSE(FetchAllProp(*rs));
  rs->SetProp(prUniDirectional, false);
  rs->SetProp(prFetchAll, true);
  EXPECT_TRUE(FetchAllProp(*rs));
  rs->SetProp(prUniDirectional, true);
  EXPECT_FALSE(FetchAllProp(*rs));
  rs->SetProp(prUniDirectional, false);
  // Leaving one-directional mode does not bring FetchAll back by itself, so it is set again before
  // the lock is tried.
  rs->SetProp(prFetchAll, true);
  rs->SetProp(prFetchAllLocked, true);
  // Under the lock the call still answers True and raises nothing; the new value is just not
  // taken.
  EXPECT_TRUE(rs->SetProp(prFetchAll, false));
  EXPECT_TRUE(FetchAllProp(*rs));
}

TEST(CRAccessRecordSetProps, FetchRowsKeepsOrDropsTheFetchBuffer) {
  auto rs = NewFakeRecordSet(100);
  rs->Open();
  ASSERT_NE(rs->FetchBuffer(), nullptr);
  // 25 is the block size already in force, so nothing changes and the buffer stays. The 10 below
  // changes the row size of a block, and the buffer allocated for 25 rows has to go.
  rs->SetProp(prFetchRows, 25);
  EXPECT_NE(rs->FetchBuffer(), nullptr);
  EXPECT_EQ(rs->buffers_freed, 0);
  rs->SetProp(prFetchRows, 10);
  EXPECT_EQ(rs->FetchBuffer(), nullptr);
  EXPECT_EQ(rs->buffers_freed, 1);
  EXPECT_EQ(rs->FetchRows(), 10u);
  // The bounds are checked on the wide value: 65536 cut to 16 bits would be 0 and -1 would be
  // 65535, which is allowed. A refused value leaves the old 10 in place.
  for (int64_t bad : {int64_t{0}, int64_t{-1}, int64_t{65536}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(RsMessageOf([&] { rs->SetProp(prFetchRows, Variant(static_cast<long long>(bad))); }),
              "FetchRows must be between 1 and 65535");
    EXPECT_EQ(rs->FetchRows(), 10u);
  }
  rs->SetProp(prFetchRows, 65535);
  EXPECT_EQ(rs->FetchRows(), 65535u);
}

TEST(CRAccessRecordSetProps, StoredValuesAndRefusedIds) {
  auto rs = NewFakeRecordSet(0);
  struct Case {
    int32_t id;
    Variant value;
  };
  const Case readable[] = {{prOption30, Variant(true)},         {prRequestFieldOrigins, Variant(true)},
                           {prAlwaysReportOrigins, Variant(true)}, {prFieldOriginsLevel, Variant(uint8_t{2})},
                           {prOption84, Variant(true)},         {prReadOnlyOutsideUpdatingTable, Variant(true)},
                           {prKeyFields, Variant("ID;NAME")},   {prTrackChangedFields, Variant(true)}};
  for (const Case& c : readable) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(rs->SetProp(c.id, c.value));
    Variant v;
    EXPECT_TRUE(rs->GetProp(c.id, v));
    // Compared as text, so the property may come back in another Variant type than the one it was
    // set with, such as the uint8_t level.
    EXPECT_EQ(v.AsString(), c.value.AsString());
  }
  EXPECT_TRUE(rs->SetProp(prOption41, Variant("anything")));
  rs->SetProp(prKeepLongStrings, false);
  rs->SetProp(prStringsInRecord, false);
  rs->SetProp(prEncryptedFields, Variant("NAME"));
  // These three are checked through their own accessors and not through GetProp.
  EXPECT_FALSE(rs->KeepLongStrings());
  EXPECT_FALSE(rs->StringsInRecord());
  EXPECT_EQ(rs->EncryptedFields(), "NAME");

  Variant v;
  // UniDirectional can be set but not read back, and Server is refused on writing; both errors
  // carry the numeric property id, 10 and 3.
  EXPECT_EQ(RsMessageOf([&] { rs->GetProp(prUniDirectional, v); }),
            "Internal error in TCRRecordSet.GetProp.\r\nInvalid Prop: 10");
  EXPECT_EQ(RsMessageOf([&] { rs->SetProp(prServer, Variant("x")); }),
            "Internal error in TCRRecordSet.SetProp.\r\nInvalid Prop: 3");
}

TEST(CRAccessRecordSetProps, KeyFieldsAndUpdatingTableDropTheirCaches) {
  auto rs = NewFakeRecordSet(3);
  rs->Prepare();
  TFieldDescArray fields;
  rs->GetKeyFieldDescs(fields, false);
  rs->GetKeyFieldDescs(fields, false);
  rs->GetDataFieldDescs(fields, false, false);
  EXPECT_EQ(rs->detect_key_calls, 1);
  EXPECT_EQ(rs->detect_data_calls, 1);
  // Even an empty KeyFields drops the key cache, so detection runs a second time. The data fields
  // do not depend on it and stay cached at one detection.
  rs->SetProp(prKeyFields, Variant(""));
  rs->GetKeyFieldDescs(fields, false);
  rs->GetDataFieldDescs(fields, false, false);
  EXPECT_EQ(rs->detect_key_calls, 2);
  EXPECT_EQ(rs->detect_data_calls, 1);
  // A new updating table affects both lists, so both caches go and the counters move to 3 and 2.
  // The index returns to -1 until the table is resolved again.
  rs->SetProp(prUpdatingTable, Variant("T"));
  EXPECT_EQ(rs->UpdatingTableIndex(), -1);
  rs->GetKeyFieldDescs(fields, false);
  rs->GetDataFieldDescs(fields, false, false);
  EXPECT_EQ(rs->detect_key_calls, 3);
  EXPECT_EQ(rs->detect_data_calls, 2);
}

TEST(CRAccessRecordSetProps, IndexFieldNamesIsRefusedOneDirectional) {
  auto rs = NewFakeRecordSet(0);
  rs->Prepare();  // the names are checked once there are fields
  EXPECT_TRUE(rs->SetProp(prIndexFieldNames, Variant("ID")));
  rs->SetProp(prIndexFieldNames, Variant(""));
  rs->SetProp(prUniDirectional, true);
  EXPECT_EQ(RsMessageOf([&] { rs->SetProp(prIndexFieldNames, Variant("NAME")); }),
            "IndexFieldNames must be empty when UniDirectional is True");
  EXPECT_EQ(RsMessageOf([&] { rs->CheckIndexFieldNames(); }),
            "IndexFieldNames must be empty when UniDirectional is True");
}

// ---- life cycle ----------------------------------------------------------------------------

TEST(CRAccessRecordSetLife, CreateMakesTheCommandAndTheMapRules) {
  auto rs = NewFakeRecordSet(0);
  ASSERT_NE(rs->GetCommand(), nullptr);
  EXPECT_TRUE(rs->GetCommand()->Is<TFakeFetchCommand>());
  // The command's class record names the rules class, so the record set's rules have to be an
  // instance of exactly that class.
  const TClass* rulesClass = rs->GetCommand()->CommandClass()->GetMapRulesClass();
  EXPECT_EQ(rulesClass, TFakeRecordSetMapRules::StaticClass());
  ASSERT_NE(rs->MapRules(), nullptr);
  EXPECT_EQ(rs->MapRules()->ClassType(), rulesClass);
  EXPECT_EQ(rs->CRMapRules(), nullptr);  // not the typed collection
  EXPECT_NE(rs->TablesInfo(), nullptr);
  EXPECT_TRUE(rs->KeepLongStrings());
  EXPECT_TRUE(rs->StringsInRecord());
  EXPECT_TRUE(rs->ReleaseFetchedRows());
  EXPECT_EQ(rs->SmartFetchState(), sfNone);
  EXPECT_TRUE(rs->DataClass()->GetFieldDescClass() == TCRFieldDesc::StaticClass());
  // No connection is set, so the options that come from one fall back to no line-end conversion
  // and sort type 0.
  EXPECT_FALSE(rs->NeedConvertEOL());
  EXPECT_EQ(rs->DefaultSortType(), 0);

  // The abstract class has no command to make.
  EXPECT_TRUE(RsRaises<EAbstractError>([] { TCRRecordSet::StaticClass()->Create(); }));
}

TEST(CRAccessRecordSetLife, PrepareBuildsTheFieldsOrStaysUnprepared) {
  auto rs = NewFakeRecordSet(0);
  rs->Prepare();
  EXPECT_TRUE(rs->Prepared());
  ASSERT_EQ(rs->Fields().Count(), 2);
  EXPECT_TRUE(rs->Fields().Items(0)->Is<TCRFieldDesc>());
  // The plain layout: 27 bytes of data and 2 field bytes make 29, rounded up to 30.
  EXPECT_EQ(rs->RecordSize(), 30);
  rs->Unprepare();
  EXPECT_FALSE(rs->Prepared());
  EXPECT_EQ(rs->Fields().Count(), 0);

  // A statement without rows: prepared, no fields.
  auto statement = NewFakeRecordSet(0, "update t");
  statement->Prepare();
  EXPECT_TRUE(statement->Prepared());
  EXPECT_EQ(statement->Fields().Count(), 0);

  auto failing = NewFakeRecordSet(0);
  failing->Cmd().fail_prepare = true;
  EXPECT_EQ(RsMessageOf([&] { failing->Prepare(); }), "prepare failed");
  EXPECT_FALSE(failing->Prepared());
  // A failed prepare is rolled back by unpreparing the command before the error reaches the
  // caller.
  EXPECT_EQ(failing->Cmd().log, (std::vector<std::string>{"Prepare", "Unprepare"}));
}

TEST(CRAccessRecordSetLife, OpenExecutesAndFetchesOneBlockOrAll) {
  auto rs = NewFakeRecordSet(60);
  bool hookResult = false;
  int hookCalls = 0;
  auto hook = [&](bool success) {
    ++hookCalls;
    hookResult = success;
  };
  // The inner lambda captures nothing, so it can serve as a plain function; the local hook reaches
  // it through the context pointer. The hook object therefore has to outlive all the Open calls
  // below.
  rs->AfterExecuteHook = TAfterExecuteHook(
      [](void* ctx, bool success) { (*static_cast<decltype(hook)*>(ctx))(success); }, &hook);
  rs->Open();
  EXPECT_EQ(rs->Cmd().log, (std::vector<std::string>{"Execute"}));
  EXPECT_EQ(rs->fetch_blocks, 1);
  EXPECT_EQ(rs->RecordCount(), 25);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_TRUE(hookResult);
  rs->Close();

  rs->SetProp(prFetchAll, true);
  rs->fetch_blocks = 0;
  rs->Open();
  EXPECT_EQ(rs->RecordCount(), 60);
  // Blocks hold 25 rows, so 60 rows take 25 + 25 + 10, three blocks. Reaching the end moves the
  // cursor to csFetched, unlike the first open, which stopped after one block.
  EXPECT_EQ(rs->fetch_blocks, 3);
  EXPECT_TRUE(rs->FetchEnded());
  EXPECT_EQ(rs->Cmd().state, csFetched);
  rs->Close();

  // A failing fetch after the execute tells the hook False.
  rs->fail_at = 30;
  // FetchAll is still on, so the open reads past the first 25 rows and fails in the second block.
  // The hook runs once per open, the failed one included, hence three calls.
  EXPECT_EQ(RsMessageOf([&] { rs->Open(); }), "fetch failed at row 30");
  EXPECT_FALSE(hookResult);
  EXPECT_EQ(hookCalls, 3);
  EXPECT_FALSE(rs->Active());
}

TEST(CRAccessRecordSetLife, FailingOpenPutsTheCursorStateBack) {
  // Unprepared: the statement is unprepared and the state goes to csInactive.
  auto rs = NewFakeRecordSet(10);
  rs->fail_at = 1;
  EXPECT_EQ(RsMessageOf([&] { rs->Open(); }), "fetch failed at row 1");
  EXPECT_EQ(rs->Cmd().state, csInactive);
  // The open began unprepared, so it undoes its own preparation. The record set prepared in
  // advance goes back to csPrepared instead.
  EXPECT_EQ(rs->Cmd().log, (std::vector<std::string>{"Execute", "Unprepare"}));
  EXPECT_FALSE(rs->Active());

  // Prepared: back to csPrepared, still prepared.
  auto prepared = NewFakeRecordSet(10);
  prepared->Prepare();
  prepared->fail_at = 1;
  EXPECT_EQ(RsMessageOf([&] { prepared->Open(); }), "fetch failed at row 1");
  EXPECT_EQ(prepared->Cmd().state, csPrepared);
  EXPECT_TRUE(prepared->Prepared());

  // A failing execute leaves the state below csExecuted alone.
  auto execute = NewFakeRecordSet(10);
  execute->Prepare();
  execute->Cmd().fail_execute = true;
  EXPECT_EQ(RsMessageOf([&] { execute->Open(); }), "execute failed");
  EXPECT_EQ(execute->Cmd().state, csPrepared);
}

TEST(CRAccessRecordSetLife, InternalExecuteRunsABatchOrOneExecute) {
  auto rs = NewFakeRecordSet(0);
  // Leftover batch values; a single execute has to overwrite them with its own arguments, 1 and 0.
  rs->Cmd().SetBatchIters(7);
  rs->Cmd().SetBatchOffset(3);
  // Leaves the fetch marked as cancelled, so that the check below shows that executing clears the
  // mark.
  rs->BreakFetch();
  rs->InternalExecute(1, 0);
  EXPECT_EQ(rs->Cmd().BatchIters(), 1);
  EXPECT_EQ(rs->Cmd().BatchOffset(), 0);
  EXPECT_FALSE(rs->FetchCanceled());
  // A batch runs when the iteration count is not 1, when the offset is not 0, or when a parameter
  // holds an array. The three calls up to array size 2 meet these in turn; back at size 1 the same
  // arguments give a plain execute.
  rs->InternalExecute(5, 0);
  rs->InternalExecute(1, 2);
  TParamDesc* p = rs->Cmd().AddParam();
  p->SetArraySize(2);
  rs->InternalExecute(1, 0);
  p->SetArraySize(1);
  rs->InternalExecute(1, 0);
  EXPECT_EQ(rs->Cmd().log, (std::vector<std::string>{"Execute", "ExecuteBatch(5,0)", "ExecuteBatch(1,2)",
                                                     "ExecuteBatch(1,0)", "Execute"}));
}

TEST(CRAccessRecordSetLife, ReopenExecutesAgainAndKeepsTheFields) {
  auto rs = NewFakeRecordSet(40);
  int reopenCalls = 0;
  rs->ReopenHook = TRecordSetNotifyHook([](void* ctx) { ++*static_cast<int*>(ctx); }, &reopenCalls);
  rs->Open();
  // Reads all 40 rows first, so the 25 rows and the open end after Reopen show that fetching
  // started over with one block.
  rs->FetchAll();
  TFieldDesc* id = rs->FieldByName("ID");
  const int32_t size = rs->RecordSize();
  rs->Cmd().log.clear();
  rs->Reopen();
  EXPECT_EQ(reopenCalls, 1);
  EXPECT_EQ(rs->Cmd().log, (std::vector<std::string>{"Execute"}));
  // Holders of a descriptor rely on this: the pointer taken before Reopen must still belong to the
  // field list.
  EXPECT_EQ(rs->FieldByName("ID"), id);  // the same descriptor
  EXPECT_EQ(rs->RecordSize(), size);
  EXPECT_EQ(rs->RecordCount(), 25);
  EXPECT_FALSE(rs->FetchEnded());
  EXPECT_TRUE(rs->Active());
}

TEST(CRAccessRecordSetLife, UnprepareAfterFetchKeepsTheCommandType) {
  auto rs = NewFakeRecordSet(3);
  rs->unprepare_after_fetch = true;
  rs->SetCommandType(ctCursor);
  rs->Prepare();
  // Three rows fit into the first block, so the end is reached inside Open and the statement is
  // unprepared there. The rows already read stay available.
  rs->Open();
  EXPECT_EQ(rs->Cmd().state, csInactive);  // unprepared at csFetched
  EXPECT_FALSE(rs->Prepared());
  EXPECT_EQ(rs->Cmd().log.back(), "Unprepare");
  EXPECT_EQ(rs->RecordCount(), 3);
}

TEST(CRAccessRecordSetLife, ConnectionCreatesRecordSetsThroughTheClassRecord) {
  std::unique_ptr<TCRRecordSet> rs = TFakeRecordSetDriver::StaticClass()->Create();
  EXPECT_NE(rs->GetCommand(), nullptr);
  auto direct = NewRecordSet<TFakeRecordSetDriver>();
  EXPECT_NE(direct->GetCommand(), nullptr);
  // The setting is handed on to the command, which is where it is read back.
  direct->SetTrimFixedChar(true);
  EXPECT_TRUE(direct->GetCommand()->TrimFixedChar());
}

}  // namespace
}  // namespace kestro::test

namespace kestro::test {
namespace {

TEST(CRAccessRecordSetLife, ConnectionOptionsReadDirectly) {
  auto rs = NewFakeRecordSet(0);
  TSortColumn column;
  // Both members start with values other than the expected ones, so InitSortColumn has to write
  // them itself.
  column.DescendingOrder = true;
  column.SortType = stBinary;
  rs->InitSortColumn(column);
  EXPECT_FALSE(column.DescendingOrder);
  EXPECT_EQ(column.SortType, stCaseSensitive);

  TCRConnectionPtr conn(NewConnection<TMinimalConnection>().release());
  rs->SetConnection(conn.get());
  EXPECT_EQ(rs->GetConnection(), conn.get());
  conn->SetProp(prConvertEOL, true);
  // With this value on the connection the default sort type of a new sort column changes from
  // case-sensitive to case-insensitive.
  conn->SetProp(prBlockFlag34, Variant(uint8_t{1}));
  EXPECT_TRUE(rs->NeedConvertEOL());
  rs->InitSortColumn(column);
  EXPECT_EQ(column.SortType, stCaseInsensitive);
  // conn is declared after rs and so is destroyed first; the record set lets go of the connection
  // before that happens.
  rs->SetConnection(nullptr);
}

}  // namespace
}  // namespace kestro::test
