// Smart fetch of the abstract record set, driven through a test-only record set that
// switches the mode on, a fake SQL generator and a fake driver that serves the key-only and
// data-by-key results from an in-memory table (rows may vanish between the two steps).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CRAccessRecordSetFakeDriver.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/DASQLGenerator.h"
#include "datavalues/MemDataShared.h"

namespace kestro {
namespace {

using test::TFakeFetchCommand;

// One row of the in-memory table. The three members feed all four columns, because id fills both
// ID and VAL.
struct Row {
  int32_t id;
  std::string name;
  std::string note;
};

// The columns of the table: ID (the key), NAME in the record, NOTE in the string heap and
// VAL, a variant object (ID again), so that every reference mistake shows as a leak or a
// double release.
struct Column {
  const char* name;
  Word type;
  Word length;
};
// The order matters: AddColumn numbers the fields as they arrive, so a statement that selects
// every column has ID at 1, NAME at 2 and NOTE at 3, and the field checks below count on these
// positions.
constexpr Column Columns[] = {
    {"ID", dtInt32, 0}, {"NAME", dtString, 20}, {"NOTE", dtExtString, 20}, {"VAL", dtVariant, 0}};

class TSmartRecordSet;

// The smart-fetch source of the test record set: a fake generator whose statements name
// what they select ("select keys ID,NAME", "select data 3,4,5") and that adds one key
// parameter per row to the command, as a real generator does.
class TFakeSmartGenerator : public TSQLGenerator {
 public:
  explicit TFakeSmartGenerator(TSmartRecordSet& rs) : rs_(rs) {}
  void GenerateEmptyResultSQL(AnsiString& sql) override;
  void GenerateSmartFetchKeyOnlySQL(AnsiString& sql, const TFieldDescArray& requiredFields) override;
  void PrepareSmartFetchDataByKeySQL(std::string_view sql, TSmartFetchInfo& info) override;
  void GenerateSmartFetchDataByKeySQL(AnsiString& sql, TSmartFetchInfo& info, TDAParamsInfo& paramsInfo,
                                      uint8_t* firstItem, int32_t count) override;

 private:
  TSmartRecordSet& rs_;
};

class TFakeSmartSource : public TSmartFetchSource {
 public:
  // The generator gets a reference made from rs, so rs must point to the record set before it is
  // opened. The body follows the record set class, which is still incomplete here.
  std::unique_ptr<TObject> CreateSmartFetchSQLGenerator() override;
  TSmartRecordSet* rs = nullptr;
};

class TSmartRecordSet : public TCRRecordSet {
  KESTRO_CLASS_META(TSmartRecordSet, TCRRecordSet, TCRRecordSetClass)
 public:
  // Four rows per fetch is the window size behind most expected statements, such as "select data
  // 2,3,4,5" after row 2 is read. Two tests override it through prFetchRows.
  TSmartRecordSet() { fetch_rows_ = 4; }

  TFakeFetchCommand& Cmd() const { return *static_cast<TFakeFetchCommand*>(GetCommand()); }
  // Writes the state directly, with no transition logic, so a test can switch the mode on or off
  // and can even plant a value that is no valid state.
  void SetState(TSmartFetchState value) { smart_fetch_state_ = value; }
  TCommandType GetCommandType() const override {
    // rfind with position 0 is a starts-with test. An empty statement therefore counts as
    // ctStatement, which the failed-open test uses to provoke the SELECT-only error.
    return GetCommand()->FinalSQL().rfind("select", 0) == 0 ? ctCursor : ctStatement;
  }

  // The table and what the generator and the driver saw.
  std::vector<Row> table;
  // Only "select data" statements look at this set. A vanished row still shows up in the key-only
  // result and stays in table, which imitates a row deleted between the two steps.
  std::set<int32_t> vanished;  // rows the data-by-key statements no longer find
  // One ordered trace shared by the generator ("meta", "keys", "prepare", "data") and the driver
  // ("exec"), so the tests can check the order of steps as well as their text.
  std::vector<std::string> log;
  AnsiString meta_sql = "select meta";
  bool with_calc = false;
  // Replaces the description of the executed statement (the received fields).
  std::function<void(TSmartRecordSet&, const std::string&)> describe;
  // Lives inside the record set that points to it through SmartFetchSource, so both have the same
  // lifetime and need no separate ownership.
  TFakeSmartSource source;

  // The description of the statement sql: the columns it names, or every column.
  void DescribeDefault(const std::string& sql) {
    const std::string keys = "select keys ";
    if (sql.rfind(keys, 0) == 0) {
      std::stringstream list(sql.substr(keys.size()));
      std::string name;
      // Fields are added in the order the statement names them, and a name that is not in Columns
      // is dropped. "select keys ID,NOTE" gives ID number 1 and NOTE number 2.
      while (std::getline(list, name, ','))
        for (const Column& c : Columns)
          if (name == c.name) AddColumn(c);
      return;
    }
    for (const Column& c : Columns) AddColumn(c);
    // The calculated column is added to the metadata but left out of data statements, so the
    // received fields are one short of the caller's. The field check has to accept exactly this
    // difference.
    if (with_calc && sql.rfind("select data ", 0) != 0) AddColumn({"CALC", dtInt32, 0})->FieldDescKind = fdkCalculated;
  }
  TCRFieldDesc* AddColumn(const Column& c) {
    auto* f = static_cast<TCRFieldDesc*>(CreateFieldDesc());
    f->Name = c.name;
    f->ActualName = c.name;
    f->SetDataType(c.type);
    f->Length = c.length;
    f->Size = DataClass()->GetFieldDataSize(c.type, c.length);
    // Gives each data type its own DBType value, so that a changed DBType or DBLength in the
    // description is a real mismatch for the field check.
    f->DBType = static_cast<Word>(500 + c.type);
    f->DBLength = c.length;
    // Count is read before the field is added, which makes the numbers start at 1: the first field
    // sees an empty list and gets 0 + 1.
    f->FieldNo = static_cast<Word>(Fields().Count() + 1);
    f->ActualFieldNo = Fields().Count() + 1;
    Fields().Add(f);
    return f;
  }

 protected:
  void CreateCommand() override { SetCommand(new TFakeFetchCommand()); }
  void CreateFieldDescs() override {
    const std::string sql = GetCommand()->FinalSQL();
    if (describe)
      describe(*this, sql);
    else
      DescribeDefault(sql);
  }
  void InternalExecute(int32_t iters, int32_t offset) override {
    // The base class runs first; the statement is then turned into a list of ids, and the read
    // position goes back to the start so that rows of the previous statement cannot leak into this
    // one.
    TCRRecordSet::InternalExecute(iters, offset);
    const std::string sql = GetCommand()->FinalSQL();
    log.push_back("exec " + sql);
    result_.clear();
    next_ = 0;
    const std::string data = "select data ";
    if (sql.rfind(data, 0) == 0) {
      std::stringstream list(sql.substr(data.size()));
      std::string id;
      // Served in reverse order: the merge goes by key, not by position.
      while (std::getline(list, id, ','))
        if (vanished.count(std::stoi(id)) == 0) result_.insert(result_.begin(), std::stoi(id));
    } else {
      // Any statement other than a data one serves the whole table in its own order, so the plain
      // and the key-only open see the same rows.
      for (const Row& r : table) result_.push_back(r.id);
    }
  }
  // Fills the block from result_ until either the block or the result is used up. Six rows in
  // blocks of four give 4, then 2 together with csFetched. When the last row exactly fills a
  // block, csFetched comes only with the next call, which places no row.
  void FetchBlock(PBlockHeader block, bool fetchBack, int32_t& rowsObtained) override {
    (void)fetchBack;
    const Word count = BlockHeader::ItemCount(block);
    int32_t placed = 0;
    while (placed < count) {
      if (next_ >= result_.size()) {
        Cmd().state = csFetched;
        break;
      }
      const Row& row = RowOf(result_[next_++]);
      uint8_t* rec = ItemHeader::Data(BlockManager().BlockItem(block, placed++));
      for (int i = 0; i < Fields().Count(); ++i) {
        TFieldDesc* f = Fields().Items(i);
        // Calculated fields have no value from the driver, so their bytes are left alone.
        if (f->FieldDescKind != fdkData) continue;
        // A negative ActualFieldNo marks a column that the executed statement does not return.
        // After a key-only open this is the case for NAME, so its indicator is set to 1 and the
        // field reads as null until the data step.
        if (f->ActualFieldNo < 0) {
          rec[IndicatorOffset(*f)] = 1;
          continue;
        }
        rec[IndicatorOffset(*f)] = 0;
        if (f->Name == "ID") {
          std::memcpy(FieldData(rec, *f), &row.id, sizeof row.id);
        } else if (f->Name == "NAME") {
          SetValueLen(rec, *f, static_cast<Word>(row.name.size()));
          // The value is stored in the record itself, and the extra byte copies the terminator.
          // Names must therefore fit the column length of 20.
          std::memcpy(FieldData(rec, *f), row.name.c_str(), row.name.size() + 1);
        } else if (f->Name == "NOTE") {
          // Each served row gets a heap buffer of its own, and the record stores only the pointer
          // to it. The reference tests start from this single reference, so sharing a buffer
          // between rows would upset their counts.
          void* buf = StringHeap().NewBuf(static_cast<int32_t>(row.note.size() + 1));
          std::memcpy(buf, row.note.c_str(), row.note.size() + 1);
          std::memcpy(FieldData(rec, *f), &buf, sizeof buf);
          SetValueLen(rec, *f, static_cast<Word>(row.note.size()));
        } else if (f->Name == "VAL") {
          // The object is handed over to the record through PutObjectToBuf and is not deleted
          // here. The value is the row's id, which lets a test compare VAL with the row number.
          auto* obj = new TVariantObject();
          obj->Value = Variant(row.id);
          PutObjectToBuf(FieldData(rec, *f), obj);
        }
      }
    }
    rowsObtained = placed;
  }

 private:
  // Returns a reference into table, so the table must not change while it is in use. Vanished rows
  // are found too, because they are filtered out when the statement is executed; an id that is not
  // in the table at all raises an exception.
  const Row& RowOf(int32_t id) const {
    for (const Row& r : table)
      if (r.id == id) return r;
    throw Exception("no row " + std::to_string(id));
  }
  std::vector<int32_t> result_;
  size_t next_ = 0;
};

std::unique_ptr<TObject> TFakeSmartSource::CreateSmartFetchSQLGenerator() {
  return std::make_unique<TFakeSmartGenerator>(*rs);
}

void TFakeSmartGenerator::GenerateEmptyResultSQL(AnsiString& sql) {
  rs_.log.push_back("meta");
  sql = rs_.meta_sql;
}

void TFakeSmartGenerator::GenerateSmartFetchKeyOnlySQL(AnsiString& sql, const TFieldDescArray& requiredFields) {
  std::string names = "ID";
  // The key always comes first and the required fields follow it, so a prefetched NAME gives
  // "select keys ID,NAME" and no required fields give "select keys ID".
  for (TFieldDesc* f : requiredFields) names += "," + f->Name;
  rs_.log.push_back("keys " + names);
  sql = "select keys " + names;
}

void TFakeSmartGenerator::PrepareSmartFetchDataByKeySQL(std::string_view sql, TSmartFetchInfo& info) {
  (void)info;
  rs_.log.push_back("prepare " + std::string(sql));
}

void TFakeSmartGenerator::GenerateSmartFetchDataByKeySQL(AnsiString& sql, TSmartFetchInfo& info,
                                                         TDAParamsInfo& paramsInfo, uint8_t* firstItem,
                                                         int32_t count) {
  // Starting from the saved occurrences keeps the caller's own parameter a ahead of the keys. With
  // a window of four rows the list ends up with 1 + 4 = 5 entries.
  paramsInfo.Assign(info.ParamsInfo.get());
  std::string ids;
  PItemHeader item = firstItem;
  // Stops at count rows or at the end of the item list, whichever comes first, so a count beyond
  // the last item is harmless.
  for (int32_t i = 0; i < count && item != nullptr; ++i, item = ItemHeader::Next(item)) {
    Variant id;
    rs_.GetFieldAsVariant(rs_.FieldByName("ID"), ItemHeader::Data(item), id);
    ids += (i > 0 ? "," : "") + id.AsString();
    TParamDesc* param = rs_.GetCommand()->AddParam();
    // Numbering starts again at K0 for every statement. The names stay unique only if the record
    // set removes the keys of the previous window before it calls here.
    param->SetName("K" + std::to_string(i));
    TDAParamInfo* occurrence = paramsInfo.Add();
    occurrence->ParamName = param->GetName();
    // Ties this occurrence to the parameter object just created, so the command and the occurrence
    // list describe the same key.
    occurrence->ParamRef = param;
  }
  rs_.log.push_back("data " + ids);
  sql = "select data " + ids;
}

// A smart-fetch record set over rows rows (ID n, NAME "n<n>", NOTE "note<n>"), not open.
std::unique_ptr<TSmartRecordSet> NewSmartSet(int32_t rows, const char* prefetched = "") {
  std::unique_ptr<TCRRecordSet> made = TSmartRecordSet::StaticClass()->Create();
  // The metaclass returns the base type, so ownership is moved over with release and a downcast,
  // which is valid because the metaclass belongs to TSmartRecordSet.
  std::unique_ptr<TSmartRecordSet> rs(static_cast<TSmartRecordSet*>(made.release()));
  for (int32_t n = 1; n <= rows; ++n) rs->table.push_back({n, "n" + std::to_string(n), "note" + std::to_string(n)});
  rs->source.rs = rs.get();
  rs->SmartFetchSource = &rs->source;
  rs->SetSQL("select * from t where a = :a");
  rs->SetProp(prKeyFields, Variant("ID"));
  rs->SetProp(prPrefetchedFields, Variant(prefetched));
  // The mode is switched on last, when the source, the SQL and the key fields are in place. Tests
  // of the plain mode set sfNone again before they open.
  rs->SetState(sfMetaInfo);
  return rs;
}

// Counts from 1 and returns null when the list is shorter than n. Items can leave the list during
// a read, so the tests look an item up again instead of keeping the pointer across a read that may
// remove it.
PItemHeader ItemAt(TSmartRecordSet& rs, int n) {
  PItemHeader item = rs.GetFirstItem();
  for (int i = 1; i < n && item != nullptr; ++i) item = ItemHeader::Next(item);
  return item;
}

// Reading is not passive in smart-fetch mode: it may execute a data statement, change recBuf and
// its trailer, move the window and drop vanished rows from the list. The "<null>" marker keeps a
// null apart from an empty string.
std::string Read(TSmartRecordSet& rs, void* recBuf, const char* field) {
  Variant v;
  rs.GetFieldAsVariant(rs.FieldByName(field), recBuf, v);
  return v.IsNull() ? "<null>" : std::string(v.AsString());
}

// Walks the trailers without reading a field value, so taking the picture does not start a fetch
// and change what is being checked.
std::vector<TFetchedStatus> Statuses(TSmartRecordSet& rs) {
  std::vector<TFetchedStatus> result;
  for (PItemHeader p = rs.GetFirstItem(); p != nullptr; p = ItemHeader::Next(p))
    result.push_back(rs.GetFetchStatus(ItemHeader::Data(p)));
  return result;
}

std::vector<int32_t> RecNos(TSmartRecordSet& rs) {
  std::vector<int32_t> result;
  for (PItemHeader p = rs.GetFirstItem(); p != nullptr; p = ItemHeader::Next(p))
    result.push_back(ItemHeader::RecNo(p));
  return result;
}

// The references of a string-heap value (its count word is 100 + references).
int HeapRefs(TSmartRecordSet& rs, void* recBuf) {
  void* buf;
  std::memcpy(&buf, TData::FieldData(recBuf, *rs.FieldByName("NOTE")), sizeof buf);
  if (buf == nullptr) return 0;
  uint16_t count;
  // The count word sits in the two bytes before the text. A stored 102 means two references, and a
  // null pointer is reported as 0 above.
  std::memcpy(&count, static_cast<uint8_t*>(buf) - 2, sizeof count);
  return count - 100;
}

// Returns the raw pointer so that a test can tell a value that was handed over from one that was
// copied: the first keeps its address.
void* NotePtr(TSmartRecordSet& rs, void* recBuf) {
  void* buf;
  std::memcpy(&buf, TData::FieldData(recBuf, *rs.FieldByName("NOTE")), sizeof buf);
  return buf;
}

// A record buffer of the set, freed at the end of the scope.
struct TRecBuf {
  explicit TRecBuf(TSmartRecordSet& rs) : rs_(rs) {
    rs_.AllocRecBuf(buf);
    // Zeroing makes the item pointer nil, so a buffer that was never filled is recognised as
    // belonging to no item.
    std::memset(buf, 0, static_cast<size_t>(rs_.RecordSize()));
  }
  // Frees only the buffer. References taken through AddRefRecBuf or by a fetching read are not
  // given back here, so a test that counts them must call ReleaseRecBuf first. The record set must
  // outlive the buffer.
  ~TRecBuf() { rs_.FreeRecBuf(buf); }
  TRecBuf(const TRecBuf&) = delete;
  TRecBuf& operator=(const TRecBuf&) = delete;
  // Copies the bytes and takes no reference. Copying over a buffer that still holds one would lose
  // it, which is why the tests release before they reuse a buffer.
  void CopyOf(PItemHeader item) { rs_.BlockManager().GetRecord(item, buf); }
  TSmartRecordSet& rs_;
  void* buf = nullptr;
};

using Strings = std::vector<std::string>;

// ---- sfNone ---------------------------------------------------------------------------------

TEST(CRAccessRecordSetSmartFetch, OutsideSmartFetchTheRecordStoreRulesApply) {
  auto rs = NewSmartSet(3);
  rs->SetState(sfNone);
  rs->Open();
  const int32_t plainSize = rs->RecordSize();
  // No smart-fetch bytes in the record.
  EXPECT_EQ(rs->RefIndexOffset(), rs->FetchStatusOffset());
  EXPECT_EQ(rs->ItemPtrOffset(), rs->FetchStatusOffset());
  // Adding 1 and clearing the lowest bit rounds up to even: 27 becomes 28, and 28 stays 28.
  EXPECT_EQ(plainSize, (rs->FetchStatusOffset() + 1) & ~1);
  EXPECT_FALSE(rs->IsFullReopen());
  EXPECT_EQ(rs->RecordCount(), 3);
  PItemHeader item = ItemAt(*rs, 2);
  void* data = ItemHeader::Data(item);
  // The trailer reads fetched, -1 and nil and takes no writes.
  rs->SetFetchStatus(data, fsFree);
  rs->SetRefIndex(data, 7);
  rs->SetItemPtr(data, item);
  EXPECT_EQ(rs->GetFetchStatus(data), fsFetched);
  EXPECT_EQ(rs->GetRefIndex(data), -1);
  EXPECT_EQ(rs->GetItemPtr(data), nullptr);

  TRecBuf copy(*rs);
  copy.CopyOf(item);
  EXPECT_EQ(Read(*rs, copy.buf, "NAME"), "n2");
  EXPECT_EQ(HeapRefs(*rs, data), 1);
  // Outside smart fetch a holder is counted directly on the heap value, and the table of reference
  // entries stays empty.
  rs->AddRefRecBuf(copy.buf);
  EXPECT_EQ(HeapRefs(*rs, data), 2);
  EXPECT_TRUE(rs->RefCounts().empty());
  rs->ReleaseRecBuf(copy.buf);
  EXPECT_EQ(HeapRefs(*rs, data), 1);
  rs->AddRefRecBuf(copy.buf);
  rs->ReleaseRecBuf(copy.buf, false, true);
  EXPECT_EQ(HeapRefs(*rs, data), 1);
  rs->Close();

  // The smart-fetch trailer: status, index and item pointer, rounded up to even.
  auto smart = NewSmartSet(3);
  smart->Open();
  EXPECT_TRUE(smart->IsFullReopen());
  EXPECT_EQ(smart->FetchStatusOffset(), rs->FetchStatusOffset());
  EXPECT_EQ(smart->RefIndexOffset(), smart->FetchStatusOffset() + 1);
  EXPECT_EQ(smart->ItemPtrOffset(), smart->FetchStatusOffset() + 5);
  // The trailer takes 1 byte for the status, 4 for the index and 8 for the pointer, 13 in all.
  // With the status at offset 40 the record ends at 53 and is rounded up to 54.
  EXPECT_EQ(smart->RecordSize(), (smart->FetchStatusOffset() + 13 + 1) & ~1);
  smart->Close();
}

// ---- open and close ---------------------------------------------------------------------------

TEST(CRAccessRecordSetSmartFetch, OpenRunsTheMetadataAndKeyOnlySteps) {
  auto rs = NewSmartSet(6);
  rs->Open();
  // The metadata statement is generated but not executed, and no data statement appears: opening
  // costs one key query, and rows are completed only when they are read.
  EXPECT_EQ(rs->log, (Strings{"meta", "keys ID", "exec select keys ID"}));
  EXPECT_EQ(rs->SmartFetchState(), sfDataByKey);
  EXPECT_EQ(rs->SavedSQL(), "select * from t where a = :a");
  EXPECT_EQ(rs->SavedParamCount(), 1);
  EXPECT_EQ(rs->RecordCount(), 6);
  EXPECT_EQ(Statuses(*rs), std::vector<TFetchedStatus>(6, fsNotFetched));
  auto* id = static_cast<TCRFieldDesc*>(rs->FieldByName("ID"));
  auto* name = static_cast<TCRFieldDesc*>(rs->FieldByName("NAME"));
  EXPECT_TRUE(id->SmartFetchKey);
  EXPECT_FALSE(id->Prefetched);
  EXPECT_EQ(id->ActualFieldNo, 1);
  EXPECT_FALSE(name->SmartFetchKey);
  EXPECT_EQ(name->ActualFieldNo, -1);
  EXPECT_EQ(rs->SmartFetchFields().Count(), 0);
  rs->Close();
  EXPECT_EQ(rs->SQL(), "select * from t where a = :a");
  EXPECT_EQ(rs->GetCommand()->Params().Count(), 1);
  EXPECT_TRUE(rs->SavedSQL().empty());
  // Going back to the first state is what lets the same record set be opened again in smart-fetch
  // mode.
  EXPECT_EQ(rs->SmartFetchState(), sfMetaInfo);

  // Prefetched fields go to the generator and are held by the key rows.
  auto pre = NewSmartSet(3, "NAME");
  pre->Open();
  EXPECT_EQ(pre->log[1], "keys ID,NAME");
  auto* preName = static_cast<TCRFieldDesc*>(pre->FieldByName("NAME"));
  EXPECT_TRUE(preName->Prefetched);
  EXPECT_TRUE(preName->SmartFetchKey);
  TRecBuf copy(*pre);
  copy.CopyOf(ItemAt(*pre, 2));
  EXPECT_EQ(Read(*pre, copy.buf, "NAME"), "n2");
  EXPECT_EQ(pre->log.size(), 3u);  // no data fetch for a prefetched field

  // The hook's statement replaces the generator's.
  auto hooked = NewSmartSet(2);
  // The lambda captures nothing, so it can serve as a plain function with a null context. The
  // generator's "keys" entry is missing from the log because it is not asked once a hook is set.
  hooked->KeyOnlySQLHook = TMethod<void(TCRRecordSet*, AnsiString&)>(
      [](void*, TCRRecordSet*, AnsiString& sql) { sql = "select keys ID,NOTE"; }, nullptr);
  hooked->Open();
  EXPECT_EQ(hooked->log, (Strings{"meta", "exec select keys ID,NOTE"}));
  EXPECT_TRUE(static_cast<TCRFieldDesc*>(hooked->FieldByName("NOTE"))->SmartFetchKey);
}

TEST(CRAccessRecordSetSmartFetch, FailedOpenPutsTheCallersSQLBack) {
  auto rs = NewSmartSet(3);
  // The failure comes when the key-only statement is already in place of the caller's SQL, so the
  // text, the parameters and ParamCheck all have to be restored on the error path.
  rs->Cmd().fail_execute = true;
  EXPECT_EQ(test::RsMessageOf([&] { rs->Open(); }), "execute failed");
  EXPECT_FALSE(rs->Active());
  EXPECT_EQ(rs->SQL(), "select * from t where a = :a");
  EXPECT_EQ(rs->GetCommand()->FinalSQL(), "select * from t where a = ?");
  EXPECT_EQ(rs->GetCommand()->Params().Count(), 1);
  EXPECT_TRUE(rs->GetCommand()->ParamCheck());
  EXPECT_TRUE(rs->SavedSQL().empty());

  auto empty = NewSmartSet(3);
  empty->meta_sql = "";
  EXPECT_EQ(test::RsMessageOf([&] { empty->Open(); }), "Only SELECT statement is allowed");
  EXPECT_EQ(empty->SQL(), "select * from t where a = :a");

  auto prepared = NewSmartSet(3);
  prepared->SetState(sfNone);
  // Prepared in plain mode and then switched: a set that is already prepared must refuse to start
  // the smart-fetch steps.
  prepared->Prepare();
  prepared->SetState(sfMetaInfo);
  EXPECT_TRUE(test::RsRaises<EAssertionFailed>([&] { prepared->Open(); }));

  auto sourceless = NewSmartSet(3);
  sourceless->SmartFetchSource = nullptr;
  EXPECT_TRUE(test::RsRaises<EAssertionFailed>([&] { sourceless->Open(); }));
  EXPECT_EQ(sourceless->SQL(), "select * from t where a = :a");
}

// ---- field checks ---------------------------------------------------------------------------

TEST(CRAccessRecordSetSmartFetch, ReceivedFieldsMustMatchTheCallersFields) {
  constexpr const char* Mismatch = "Fields of received result set do not correspond to fields of source dataset";
  struct Case {
    const char* label;
    bool atData;  // the data-by-key result (first read), else the key-only result (open)
    bool withCalc;
    // Edits the fields after the default description was built, so each case differs from a
    // matching result in a single point. It may be empty, as in the last case.
    std::function<void(TSmartRecordSet&)> change;  // on the default description
    const char* error;
  };
  auto field = [](TSmartRecordSet& rs, const char* name) { return static_cast<TCRFieldDesc*>(rs.FindField(name)); };
  const Case cases[] = {
      {"no key-only fields", false, false, [](TSmartRecordSet& rs) { rs.Fields().Clear(); }, "Key fields not found"},
      {"a field the source lacks", false, false, [&](TSmartRecordSet& rs) { field(rs, "ID")->Name = "OTHER"; },
       "Key fields not found"},
      {"DBType", false, false, [&](TSmartRecordSet& rs) { field(rs, "ID")->DBType = 1; }, Mismatch},
      {"DBLength", false, false, [&](TSmartRecordSet& rs) { field(rs, "ID")->DBLength = 4; }, Mismatch},
      {"DBScale", false, false, [&](TSmartRecordSet& rs) { field(rs, "ID")->DBScale = 2; }, Mismatch},
      {"DataType", false, false, [&](TSmartRecordSet& rs) { field(rs, "ID")->SetDataType(dtInt64); }, Mismatch},
      {"ActualName case", false, false, [&](TSmartRecordSet& rs) { field(rs, "ID")->ActualName = "id"; }, Mismatch},
      {"data: one column more", true, false, [](TSmartRecordSet& rs) { rs.AddColumn({"EXTRA", dtInt32, 0}); },
       Mismatch},
      {"data: a data column missing", true, false,
       [](TSmartRecordSet& rs) { rs.Fields().Delete(rs.Fields().Count() - 1); }, Mismatch},
      {"data: another type at a position", true, false,
       [&](TSmartRecordSet& rs) { field(rs, "NAME")->DBLength = 30; }, Mismatch},
      {"data: only the calculated column missing", true, true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto rs = NewSmartSet(3);
    rs->with_calc = c.withCalc;
    const std::string prefix = c.atData ? "select data " : "select keys ";
    // Only the statement under test is altered; the metadata keeps the correct fields, so the
    // comparison has a sound side. c is captured by reference and stays valid because the record
    // set does not outlive the loop pass.
    rs->describe = [&c, prefix](TSmartRecordSet& self, const std::string& sql) {
      self.DescribeDefault(sql);
      if (c.change && sql.rfind(prefix, 0) == 0) c.change(self);
    };
    // A key-only mismatch already shows at Open, whereas data fields are first received by a read,
    // so those cases have to open successfully before they can fail.
    if (!c.atData) {
      EXPECT_EQ(test::RsMessageOf([&] { rs->Open(); }), c.error);
      continue;
    }
    rs->Open();
    TRecBuf copy(*rs);
    copy.CopyOf(ItemAt(*rs, 1));
    if (c.error != nullptr) {
      EXPECT_EQ(test::RsMessageOf([&] { Read(*rs, copy.buf, "NAME"); }), c.error);
      // A failed check must leave neither received fields nor the fetching flag behind, or the
      // next read would start from a half-finished fetch.
      EXPECT_EQ(rs->SmartFetchFields().Count(), 0);
      EXPECT_FALSE(rs->FetchingByKey());
    } else {
      EXPECT_EQ(Read(*rs, copy.buf, "NAME"), "n1");
      EXPECT_TRUE(rs->SmartFetchFieldsChecked());
      // NOTE was absent from the key-only result; the accepted data result gives it its position
      // there: ID 1, NAME 2, NOTE 3.
      EXPECT_EQ(rs->FieldByName("NOTE")->ActualFieldNo, 3);
    }
    // After a failed read the copy may hold no entry, and releasing a buffer with a negative index
    // raises an assertion.
    if (rs->GetRefIndex(copy.buf) >= 0) rs->ReleaseRecBuf(copy.buf);
  }
}

// ---- statements -------------------------------------------------------------------------------

TEST(CRAccessRecordSetSmartFetch, DataStatementsAndTheirParameters) {
  auto rs = NewSmartSet(10);
  rs->Open();
  TCRCommand& cmd = *rs->GetCommand();
  EXPECT_EQ(test::RsMessageOf([&] { rs->SetSmartFetchSQL(nullptr, 0); }), "There is no data to fetch");
  // The caller's statement was put back and prepared for the data-by-key statements.
  EXPECT_EQ(rs->log.back(), "prepare select * from t where a = ?");

  TRecBuf copy(*rs);
  copy.CopyOf(ItemAt(*rs, 2));
  EXPECT_EQ(Read(*rs, copy.buf, "NOTE"), "note2");
  EXPECT_EQ(rs->log.back(), "exec select data 2,3,4,5");
  // The caller's a plus one key for each of the four rows. The SQL property still shows the
  // caller's text, as only the final statement is replaced.
  EXPECT_EQ(cmd.Params().Count(), 5);
  EXPECT_TRUE(rs->SmartFetchInfo()->DataSQLReady);
  EXPECT_EQ(cmd.SQL(), "select * from t where a = :a");
  EXPECT_TRUE(cmd.ParamCheck());

  // The next window's statement replaces the parameters the previous one added.
  TRecBuf other(*rs);
  other.CopyOf(ItemAt(*rs, 9));
  EXPECT_EQ(Read(*rs, other.buf, "NAME"), "n9");
  // Row 9 has just one row after it, so the window takes 9 and 10 and then grows backward by 8 and
  // 7 to reach four rows.
  EXPECT_EQ(rs->log.back(), "exec select data 7,8,9,10");
  ASSERT_EQ(cmd.Params().Count(), 5);
  EXPECT_EQ(cmd.Params().Items(0)->GetName(), "a");
  for (int i = 1; i < 5; ++i) EXPECT_EQ(cmd.Params().Items(i)->GetName(), "K" + std::to_string(i - 1));
  EXPECT_EQ(cmd.ParamsInfo().Count(), 5);

  rs->SetState(static_cast<TSmartFetchState>(7));
  EXPECT_EQ(test::RsMessageOf([&] { rs->SetSmartFetchSQL(ItemAt(*rs, 1), 1); }),
            "Internal error in TCRRecordSet.SetSmartFetchSQL.\r\nInvalid FSmartFetchState: 7");
  // The valid state has to return before Close, which goes on to restore the statement and its
  // parameters.
  rs->SetState(sfDataByKey);

  rs->Close();
  EXPECT_EQ(cmd.SQL(), "select * from t where a = :a");
  EXPECT_EQ(cmd.FinalSQL(), "select * from t where a = ?");
  EXPECT_EQ(cmd.Params().Count(), 1);
  EXPECT_EQ(cmd.ParamsInfo().Count(), 1);

  // Reopened, the statements are prepared again.
  rs->log.clear();
  rs->Open();
  copy.CopyOf(ItemAt(*rs, 1));
  EXPECT_EQ(Read(*rs, copy.buf, "NAME"), "n1");
  EXPECT_EQ(rs->log, (Strings{"meta", "keys ID", "exec select keys ID", "prepare select * from t where a = ?",
                              "data 1,2,3,4", "exec select data 1,2,3,4"}));

  // Without key fields there is no data-by-key statement.
  auto keyless = NewSmartSet(3);
  keyless->SetProp(prKeyFields, Variant(""));
  // Opening works without key fields, because the key-only step does not need them; the error
  // appears only when a row has to be found by its key.
  keyless->Open();
  TRecBuf k(*keyless);
  k.CopyOf(ItemAt(*keyless, 1));
  EXPECT_EQ(test::RsMessageOf([&] { Read(*keyless, k.buf, "NAME"); }), "Key fields not found");
}

// GetField of a row still to be read by key reads it first, the record set's other
// reads do not.
TEST(CRAccessRecordSetSmartFetch, GetFieldOfARowReadByKeyFetchesItFirst) {
  auto rs = NewSmartSet(10);
  rs->Open();
  TRecBuf copy(*rs);
  copy.CopyOf(ItemAt(*rs, 2));
  char text[64] = {};
  Word len = 0;
  bool blank = true;
  rs->GetField(rs->FieldByName("NAME"), copy.buf, text, len, false, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(std::string(text, len), "n2");
  EXPECT_EQ(rs->log.back(), "exec select data 2,3,4,5");
  rs->Close();

  auto plain = NewSmartSet(3);
  plain->SetState(sfNone);
  plain->Open();
  const size_t logged = plain->log.size();
  TRecBuf row(*plain);
  row.CopyOf(ItemAt(*plain, 3));
  plain->GetField(plain->FieldByName("NAME"), row.buf, text, len, false, blank);
  EXPECT_EQ(std::string(text, len), "n3");
  // In plain mode the row is already complete, so GetField must not execute anything and the log
  // keeps its length.
  EXPECT_EQ(plain->log.size(), logged);
}

// ---- data windows -----------------------------------------------------------------------------

TEST(CRAccessRecordSetSmartFetch, WindowsGrowForwardThenBackward) {
  using S = std::vector<TFetchedStatus>;
  const TFetchedStatus N = fsNotFetched;
  const TFetchedStatus F = fsFetched;
  for (bool release : {true, false}) {
    SCOPED_TRACE(release ? "previous window released" : "rows kept");
    auto rs = NewSmartSet(10);
    rs->SetProp(prReleaseFetchedRows, Variant(release));
    rs->Open();
    TRecBuf copy(*rs);
    copy.CopyOf(ItemAt(*rs, 5));
    EXPECT_EQ(Read(*rs, copy.buf, "NAME"), "n5");
    EXPECT_EQ(rs->log.back(), "exec select data 5,6,7,8");
    // The remembered item is the first one of the window, from which the merge and the later
    // release can walk.
    EXPECT_EQ(rs->NextKeyItem(), ItemAt(*rs, 5));
    EXPECT_EQ(Statuses(*rs), (S{N, N, N, N, F, F, F, F, N, N}));
    // The copy now holds the row's data.
    EXPECT_EQ(rs->GetFetchStatus(copy.buf), fsFetched);
    EXPECT_EQ(rs->GetItemPtr(copy.buf), ItemAt(*rs, 5));
    EXPECT_EQ(Read(*rs, copy.buf, "NOTE"), "note5");
    // The copy became a holder when it was read, so it has to let go before CopyOf overwrites its
    // index.
    rs->ReleaseRecBuf(copy.buf, true, true);

    copy.CopyOf(ItemAt(*rs, 3));
    // Reading even the key starts a data fetch here. With release, rows 5 to 8 are emptied first
    // and the window runs 3, 4, 5, 6. Without it, row 5 already has data and stops the forward run
    // after 3 and 4, so 2 and 1 are added backward.
    EXPECT_EQ(Read(*rs, copy.buf, "ID"), "3");
    // The previous window is released first, so the new one may run over it.
    if (release) {
      EXPECT_EQ(rs->log.back(), "exec select data 3,4,5,6");
      EXPECT_EQ(Statuses(*rs), (S{N, N, F, F, F, F, N, N, N, N}));
      // Row 7 lost its data values; its key stays.
      void* seven = ItemHeader::Data(ItemAt(*rs, 7));
      EXPECT_EQ(NotePtr(*rs, seven), nullptr);
      EXPECT_EQ(rs->GetRefIndex(seven), -1);
      // Compares the raw little-endian bytes of the number 7, since reading the field the usual
      // way would fetch the row again.
      EXPECT_EQ(std::memcmp(TData::FieldData(seven, *rs->FieldByName("ID")), "\x07\0\0\0", 4), 0);
    } else {
      EXPECT_EQ(rs->log.back(), "exec select data 1,2,3,4");
      EXPECT_EQ(Statuses(*rs), (S{F, F, F, F, F, F, F, F, N, N}));
    }

    copy.CopyOf(ItemAt(*rs, 10));
    EXPECT_EQ(Read(*rs, copy.buf, "NAME"), "n10");
    // Nothing follows row 10, so the window grows backward: to 7 when the old window was released,
    // but only to 9 when row 8 still has its data.
    EXPECT_EQ(rs->log.back(), release ? "exec select data 7,8,9,10" : "exec select data 9,10");
    EXPECT_EQ(rs->FetchingByKey(), false);
    // The item's own record reads the same.
    EXPECT_EQ(Read(*rs, ItemHeader::Data(ItemAt(*rs, 6)), "NOTE"), "note6");
    rs->ReleaseRecBuf(copy.buf, true, true);
    rs->Close();
  }
}

TEST(CRAccessRecordSetSmartFetch, RowsGoneFromTheTableLeaveTheList) {
  struct Case {
    const char* label;
    const char* prefetched;
    std::set<int32_t> vanished;
    int read;               // the row read through a fresh copy
    const char* error;      // of that read
    std::vector<int32_t> ids;  // left in the list
  };
  const Case cases[] = {
      {"two inside the window", "", {2, 3}, 1, nullptr, {1, 4, 5, 6, 7, 8}},
      {"the row read and the next", "", {2, 3}, 2, nullptr, {1, 4, 5, 6, 7, 8}},
      {"the row read, prefetched fields set", "NOTE", {2, 3}, 2, "Record is not found", {1, 4, 5, 6, 7, 8}},
      {"the last rows", "", {7, 8}, 8, nullptr, {1, 2, 3, 4, 5, 6}},
      {"every row", "", {1, 2, 3, 4, 5, 6, 7, 8}, 3, "Record is not found", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto rs = NewSmartSet(8, c.prefetched);
    rs->Open();
    int syncs = 0;
    // The counter's address is passed as the hook's context; the record set must report a change
    // of the list at least once when rows drop out.
    rs->SynchronizeHook = TMethod<void()>([](void* n) { ++*static_cast<int*>(n); }, &syncs);
    rs->vanished = c.vanished;
    TRecBuf copy(*rs);
    copy.CopyOf(ItemAt(*rs, c.read));
    if (c.error != nullptr)
      EXPECT_EQ(test::RsMessageOf([&] { Read(*rs, copy.buf, "NAME"); }), c.error);
    else
      Read(*rs, copy.buf, "NAME");
    std::vector<int32_t> ids;
    for (PItemHeader p = rs->GetFirstItem(); p != nullptr; p = ItemHeader::Next(p))
      ids.push_back(std::stoi(Read(*rs, ItemHeader::Data(p), "ID")));
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(rs->RecordCount(), static_cast<int32_t>(c.ids.size()));
    std::vector<int32_t> numbers;
    for (size_t i = 1; i <= c.ids.size(); ++i) numbers.push_back(static_cast<int32_t>(i));
    // The remaining rows are renumbered without gaps: after 2 and 3 have left a list of eight, the
    // numbers are 1 to 6.
    EXPECT_EQ(RecNos(*rs), numbers);
    EXPECT_GE(syncs, 1);
  }

  // The item's own record of a vanished row cannot be read any more.
  {
    auto rs = NewSmartSet(8);
    rs->Open();
    rs->vanished = {1, 2, 3, 4};
    EXPECT_EQ(test::RsMessageOf([&] { Read(*rs, ItemHeader::Data(ItemAt(*rs, 2)), "NAME"); }),
              "Record is not found");
    // Rows 2, 3 and 4 were dropped from eight and row 5 was found, which leaves 1, 5, 6, 7 and 8.
    EXPECT_EQ(rs->RecordCount(), 5);  // the window was rows 2 to 5
    EXPECT_EQ(test::RsMessageOf([&] { Read(*rs, ItemHeader::Data(rs->GetFirstItem()), "NAME"); }),
              "Record is not found");
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_EQ(Read(*rs, ItemHeader::Data(rs->GetFirstItem()), "NAME"), "n5");
  }

  // A copy made before its row vanished: with prefetched fields the read fails, without
  // them the copy stays without data.
  for (const char* prefetched : {"NOTE", ""}) {
    SCOPED_TRACE(prefetched);
    auto rs = NewSmartSet(8, prefetched);
    rs->Open();
    TRecBuf early(*rs);
    early.CopyOf(ItemAt(*rs, 3));
    // Registers the copy as a holder while its row has no data yet. Row 3 then leaves the list
    // when the window of rows 1 to 4 is read through another buffer.
    rs->AddRefRecBuf(early.buf);
    rs->vanished = {3};
    TRecBuf first(*rs);
    first.CopyOf(ItemAt(*rs, 1));
    EXPECT_EQ(Read(*rs, first.buf, "NAME"), "n1");
    EXPECT_EQ(rs->RecordCount(), 7);
    if (*prefetched != 0) {
      EXPECT_EQ(test::RsMessageOf([&] { Read(*rs, early.buf, "NAME"); }), "Record is not found");
    } else {
      EXPECT_EQ(Read(*rs, early.buf, "NAME"), "<null>");
    }
    rs->ReleaseRecBuf(early.buf);
    rs->ReleaseRecBuf(first.buf);
    rs->Close();
  }
}

// ---- reference counts -------------------------------------------------------------------------

TEST(CRAccessRecordSetSmartFetch, HoldersOfFetchedAndUnfetchedRows) {
  auto rs = NewSmartSet(8);
  rs->SetProp(prFetchRows, Variant(2));
  rs->Open();
  PItemHeader item = ItemAt(*rs, 1);
  void* data = ItemHeader::Data(item);

  // A copy of a row without data gets an entry of its own.
  TRecBuf a(*rs);
  a.CopyOf(ItemAt(*rs, 5));
  rs->AddRefRecBuf(a.buf);
  ASSERT_EQ(rs->RefCounts().size(), 64u);
  EXPECT_EQ(rs->GetRefIndex(a.buf), 0);
  // The count uses the base of 100 as well, so 101 means one holder.
  EXPECT_EQ(rs->RefCounts()[0].Count, 101);
  // The search for a free entry goes on behind the one just taken, which is why the next fetch
  // gets entry 1.
  EXPECT_EQ(rs->FreeRefIndex(), 1);

  // Reading row 1 fetches it; the item holds entry 1.
  TRecBuf b(*rs);
  b.CopyOf(item);
  EXPECT_EQ(Read(*rs, b.buf, "NOTE"), "note1");
  const int32_t index = rs->GetRefIndex(data);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(rs->GetRefIndex(b.buf), index);
  EXPECT_EQ(rs->RefCounts()[index].Count, 102);  // the item and b
  // However many buffers share the entry, the heap value is referenced once; the entry's own count
  // tracks the holders.
  EXPECT_EQ(HeapRefs(*rs, data), 1);             // one reference for the entry
  rs->AddRefRecBuf(b.buf);
  EXPECT_EQ(rs->RefCounts()[index].Count, 103);
  rs->ReleaseRecBuf(b.buf, false, true);
  EXPECT_EQ(rs->RefCounts()[index].Count, 102);

  // The own entry of a: released by its last holder, the search starts there again.
  rs->ReleaseRecBuf(a.buf, false, true);
  EXPECT_EQ(rs->GetRefIndex(a.buf), -1);
  EXPECT_EQ(rs->RefCounts()[0].InUse, 0);
  EXPECT_EQ(rs->FreeRefIndex(), 0);

  // The window moves on: the item lets go and b is the last holder (fsFree).
  TRecBuf c(*rs);
  c.CopyOf(ItemAt(*rs, 3));
  EXPECT_EQ(Read(*rs, c.buf, "NAME"), "n3");
  // fsFree says that the item no longer claims the data but a copy still does, so the values stay
  // in the item's record until that copy lets go.
  EXPECT_EQ(rs->GetFetchStatus(data), fsFree);
  EXPECT_EQ(rs->RefCounts()[index].Count, 101);
  EXPECT_EQ(Read(*rs, data, "NOTE"), "note1");  // still readable

  // KeepData True: only the count drops.
  TRecBuf d(*rs);
  // A byte copy takes over the index and item pointer of b but is not counted. Only AddRefRecBuf
  // makes it a holder, raising 101 to 102, and the release takes it back to 101.
  std::memcpy(d.buf, b.buf, static_cast<size_t>(rs->RecordSize()));
  rs->AddRefRecBuf(d.buf);
  rs->ReleaseRecBuf(d.buf, true, true);
  EXPECT_EQ(rs->RefCounts()[index].Count, 101);

  // KeepData False: the last holder takes the values over and the row needs fetching again.
  void* note = NotePtr(*rs, data);
  rs->ReleaseRecBuf(b.buf, false, true);
  // The same address shows that the value was moved. Its heap count stays 1, and the item's
  // pointer is cleared so that it is not released twice.
  EXPECT_EQ(NotePtr(*rs, b.buf), note);
  EXPECT_EQ(NotePtr(*rs, data), nullptr);
  EXPECT_EQ(HeapRefs(*rs, b.buf), 1);
  EXPECT_EQ(rs->GetRefIndex(b.buf), -1);
  EXPECT_EQ(rs->GetRefIndex(data), -1);
  EXPECT_EQ(rs->GetFetchStatus(data), fsNotFetched);
  EXPECT_EQ(rs->GetFetchStatus(b.buf), fsNotFetched);
  // b now owns the values outside the entry table and its destructor frees only the buffer, so
  // they have to be released by hand.
  rs->FreeComplexFields(b.buf, true);
  EXPECT_EQ(Read(*rs, data, "NOTE"), "note1");  // fetched again
  rs->ReleaseRecBuf(c.buf);

  // Holders beyond 64 entries grow the array by 64.
  std::vector<std::unique_ptr<TRecBuf>> many;
  // Row 7 has no data, so every copy takes an entry of its own instead of sharing one. Seventy of
  // them exceed the first 64 entries and force one growth to 128.
  for (int i = 0; i < 70; ++i) {
    many.push_back(std::make_unique<TRecBuf>(*rs));
    many.back()->CopyOf(ItemAt(*rs, 7));
    rs->AddRefRecBuf(many.back()->buf);
  }
  EXPECT_EQ(rs->RefCounts().size(), 128u);
  for (auto& m : many) rs->ReleaseRecBuf(m->buf);

  // Releasing needs an item, an index and a holder.
  TRecBuf bad(*rs);
  EXPECT_TRUE(test::RsRaises<EAssertionFailed>([&] { rs->ReleaseRecBuf(bad.buf, false, true); }));
  bad.CopyOf(ItemAt(*rs, 8));
  EXPECT_TRUE(test::RsRaises<EAssertionFailed>([&] { rs->ReleaseRecBuf(bad.buf, false, true); }));
  // Entry 5 is within the array but nobody holds it, so the index alone must not be enough to
  // release.
  rs->SetRefIndex(bad.buf, 5);
  EXPECT_TRUE(test::RsRaises<EAssertionFailed>([&] { rs->ReleaseRecBuf(bad.buf, false, true); }));
  rs->Close();
}

TEST(CRAccessRecordSetSmartFetch, ManyReadsCopiesAndReleasesStayBalanced) {
  auto rs = NewSmartSet(500);
  rs->SetProp(prFetchRows, Variant(25));
  rs->Open();
  std::vector<std::unique_ptr<TRecBuf>> held;
  // A constant seed makes the sequence repeatable, so a failure can be reproduced step by step.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods; shifting them out gives usable
    // values for small n. The unsigned multiplication wraps by definition.
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 10000; ++step) {
    const int n = static_cast<int>(next(500)) + 1;
    const uint32_t op = next(4);
    // Operation 0 releases a random copy, 1 reads the item's own record, and 2 and 3 make a new
    // copy. With nothing held, operation 0 also falls through to making a copy.
    if (op == 0 && !held.empty()) {
      const size_t k = next(static_cast<uint32_t>(held.size()));
      rs->ReleaseRecBuf(held[k]->buf);
      // The buffer is destroyed only after its reference was released; in the other order the
      // release would read freed memory.
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
      continue;
    }
    PItemHeader item = ItemAt(*rs, n);
    if (op == 1) {
      ASSERT_EQ(Read(*rs, ItemHeader::Data(item), "NOTE"), "note" + std::to_string(n));
      continue;
    }
    auto copy = std::make_unique<TRecBuf>(*rs);
    copy->CopyOf(item);
    rs->AddRefRecBuf(copy->buf);
    ASSERT_EQ(Read(*rs, copy->buf, "NAME"), "n" + std::to_string(n));
    ASSERT_EQ(Read(*rs, copy->buf, "NOTE"), "note" + std::to_string(n));
    ASSERT_EQ(Read(*rs, copy->buf, "VAL"), std::to_string(n));
    // At most 40 copies are kept alive while windows move over their rows; further ones are
    // released at once, which also covers holders that live only briefly.
    if (held.size() < 40)
      held.push_back(std::move(copy));
    else
      rs->ReleaseRecBuf(copy->buf);
  }
  for (auto& h : held) rs->ReleaseRecBuf(h->buf);
  held.clear();
  // With no copies left every entry belongs to a fetched item and holds one reference.
  int entries = 0;
  // InUse is 0 or 1, so the sum is the number of occupied entries. An entry that no item accounts
  // for would make it differ from fetched below.
  for (const auto& e : rs->RefCounts()) entries += e.InUse;
  int fetched = 0;
  for (PItemHeader p = rs->GetFirstItem(); p != nullptr; p = ItemHeader::Next(p)) {
    void* data = ItemHeader::Data(p);
    const int32_t index = rs->GetRefIndex(data);
    if (index < 0) continue;
    ++fetched;
    EXPECT_EQ(rs->GetFetchStatus(data), fsFetched);
    // Only the item itself is left as a holder, hence 100 + 1. A higher count would mean that some
    // copy's release was missed.
    EXPECT_EQ(rs->RefCounts()[static_cast<size_t>(index)].Count, 101);
    EXPECT_EQ(HeapRefs(*rs, data), 1);
  }
  EXPECT_EQ(entries, fetched);
  EXPECT_GT(fetched, 0);
  // Earlier windows are released as reading moves on, so no more than one window of 25 rows can
  // still have data. The check before it makes sure that the loop compared something at all.
  EXPECT_LE(fetched, 25);
  rs->Close();
}

}  // namespace
}  // namespace kestro
