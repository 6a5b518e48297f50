// The Firebird record set over array columns on the embedded engine: every array field has
// the column's array type, every fetched row an array value holding the row's array (read
// at fetch when arrays are cached), values as variant arrays with the declared bounds, a
// null array as Null, element fields named by the element's own index, and record copies.
// The server's own element access (SELECT C[2]) is the reference.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCArray.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCError.h"

namespace kestro {
namespace {

using fbtest::EmbeddedTarget;
using fbtest::NewTargetConnection;

// The fixture builds a table with two array columns on an embedded database, fills three rows
// through array parameters, and lets the tests read them back through a record set. RecordSet
// replaces the shared rs_, and Value and ArrayOf read through it, so they work on the record set
// made last. ServerText asks the server for a single element through a separate record set, which
// gives an expected value that does not pass through the array code under test. The rows stay
// uncommitted: the tests read them in the transaction that wrote them, and TearDown rolls it back.
class RecordSetArrayTest : public fbtest::FirebirdTest {
 protected:
  void SetUp() override {
    FirebirdTest::SetUp();
    connection_ = NewTargetConnection(EmbeddedTarget(CreateEmbeddedDb()));
    connection_->Connect("");
    transaction_ = connection_->GetGDSTransaction();
    transaction_->StartTransaction();
    // C has one dimension with bounds 1 to 3. D has two, 0 to 1 and 1 to 5, so it holds ten
    // elements and its lower bounds differ.
    transaction_->ExecuteImmediate("CREATE TABLE T (ID INTEGER, C INTEGER[1:3], D DOUBLE PRECISION[0:1, 1:5])");
    // Firebird makes a new table usable for other statements at commit, so the inserts need a new
    // transaction.
    transaction_->Commit();
    transaction_->StartTransaction();
    // Row 1 holds both arrays, row 2 a C only, row 3 no array at all.
    InsertRow(1, "(10; 20; 30)", "((0.5; 1.5; 2.5; 3.5; 4.5), (10.25; 11.25; 12.25; 13.25; 14.25))");
    // The last element is the largest 32-bit integer, which would show a loss of width or sign.
    InsertRow(2, "(-1; 0; 2147483647)", nullptr);
    InsertRow(3, nullptr, nullptr);
  }

  void TearDown() override {
    // Record set and command go first because they work on the transaction and connection that are
    // ended next. The null checks cover a SetUp that stopped early.
    rs_.reset();
    command_.reset();
    if (transaction_ != nullptr && transaction_->GetInTransaction()) transaction_->Rollback();
    if (connection_ != nullptr) connection_->Disconnect();
    connection_.reset();
    FirebirdTest::TearDown();
  }

  // One row through the command's array parameters (literal texts; nullptr: null).
  void InsertRow(int id, const char* c, const char* d) {
    command_ = std::make_unique<TGDSCommand>();
    command_->SetConnection(connection_.get());
    command_->SetTransaction(transaction_);
    command_->SetSQL("INSERT INTO T (ID, C, D) VALUES (:ID, :C, :D)");
    TParamDesc* idParam = command_->Params().ParamByName("ID");
    idParam->SetDataType(dtInt32);
    idParam->SetValue(Variant(id));
    const std::pair<const char*, const char*> columns[] = {{"C", c}, {"D", d}};
    std::vector<TIBCArrayType*> types;
    for (const auto& [column, text] : columns) {
      TParamDesc* p = command_->Params().ParamByName(column);
      p->SetDataType(dtArray);
      if (text == nullptr) {
        // A null array needs no array object or type, so the rest of the loop is skipped.
        p->SetNull(true);
        continue;
      }
      // The array object has to exist before GetObject is asked for it.
      p->CreateObjects();
      auto* array = dynamic_cast<TCustomIBCArray*>(p->GetObject());
      // A failed ASSERT leaves InsertRow but not SetUp, which goes on with its next statement.
      ASSERT_NE(array, nullptr);
      array->SetConnection(connection_.get());
      array->SetTransaction(transaction_);
      auto* type = new TIBCArrayType(connection_.get(), transaction_, "T", column, true);
      array->BindArrayType(type);
      // Gives up the reference held here. The array goes on using the type when it parses the text
      // below, through the binding made above.
      type->Release();
      array->SetCached(true);
      // The text is read against the bound type, so the binding must come first. Semicolons
      // separate elements, and inner parentheses form the second dimension.
      array->SetAsString(text);
      p->SetNull(false);
    }
    command_->Execute();
  }

  // A scalar SQL expression of one row of T as text, read through another record set.
  std::string ServerText(const std::string& expression, int id) {
    // A record set of its own keeps rs_ and its current row untouched, so a test can call this in
    // the middle of reading.
    auto rs = NewRecordSet<TGDSRecordSet>();
    rs->SetConnection(connection_.get());
    rs->SetTransaction(transaction_);
    rs->SetSQL("SELECT CAST(" + expression + " AS VARCHAR(40)) AS X FROM T WHERE ID = " + std::to_string(id));
    rs->SetProp(prFetchAll, true);
    rs->Open();
    void* rec = nullptr;
    rs->AllocRecBuf(rec);
    rs->GetNextRecord(rec);
    Variant v;
    rs->GetFieldAsVariant(rs->FieldByName("X"), rec, v);
    rs->FreeRecBuf(rec);
    // A null becomes the word NULL, which no number prints as.
    return v.IsNull() ? std::string("NULL") : v.AsString();
  }

  TGDSRecordSet& RecordSet(const std::string& sql) {
    // Destroys the previous record set, so references from an earlier call and buffers allocated
    // through it must be gone by now.
    rs_ = NewRecordSet<TGDSRecordSet>();
    rs_->SetConnection(connection_.get());
    rs_->SetTransaction(transaction_);
    rs_->SetSQL(sql);
    rs_->SetProp(prFetchAll, true);
    return *rs_;
  }

  Variant Value(void* recBuf, const char* name) {
    Variant v;
    rs_->GetFieldAsVariant(rs_->FieldByName(name), recBuf, v);
    return v;
  }

  TCustomIBCArray* ArrayOf(void* recBuf, const char* name) {
    void* handle = nullptr;
    Word len = 0;
    bool isBlank = false;
    // GetField hands out the object pointer kept in the record. No reference is taken here, so the
    // result must not be released and is of use only while the record holds the object.
    rs_->GetField(rs_->FieldByName(name), recBuf, &handle, len, false, isBlank);
    return dynamic_cast<TCustomIBCArray*>(static_cast<TSharedObject*>(handle));
  }

  fbtest::TGDSConnectionPtr connection_;
  TGDSTransaction* transaction_ = nullptr;
  std::unique_ptr<TGDSCommand> command_;
  std::unique_ptr<TGDSRecordSet> rs_;
};

// Ties a record buffer to a scope. The record set must outlive it, since the destructor frees
// through data, and it must not be copied, or both copies would free the same buffer.
struct TRecBuf {
  TData& data;
  void* buf = nullptr;
  explicit TRecBuf(TData& d) : data(d) { data.AllocRecBuf(buf); }
  ~TRecBuf() { data.FreeRecBuf(buf); }
};

TEST_F(RecordSetArrayTest, FieldsCarryTheColumnTypes) {
  TGDSRecordSet& rs = RecordSet("SELECT ID, C, D FROM T");
  // The field list is complete after Prepare; no row is needed.
  rs.Prepare();
  struct Case {
    const char* field;
    const char* typeName;
    // Both describe the first dimension: D is declared [0:1, 1:5], which gives size 2 and low
    // bound 0.
    int32_t size, lowBound;
  } cases[] = {{"C", "T.C", 3, 1}, {"D", "T.D", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TFieldDesc* f = rs.FieldByName(c.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->DataType(), dtArray);
    auto* type = dynamic_cast<TIBCArrayType*>(f->ObjectType());
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Name, c.typeName);
    EXPECT_EQ(type->Size, c.size);
    EXPECT_EQ(type->LowBound, c.lowBound);
  }
}

TEST_F(RecordSetArrayTest, FetchedRowsHoldTheServersArrays) {
  TGDSRecordSet& rs = RecordSet("SELECT ID, C, D FROM T ORDER BY ID");
  {
    // Cached arrays are read at fetch: one slice per array that is not null.
    KESTRO_COUNT_ENTRY(isc_array_get_slice) reads;
    rs.Open();
    // Row 1 gives two reads, row 2 one and row 3 none. RecordSet sets prFetchAll, so Open has
    // already gone through the three rows.
    EXPECT_EQ(reads.Calls(), 3);
  }
  TRecBuf rec(rs);
  // A new count that starts after the fetch. It has to be zero at the end, which shows that the
  // values below come from the cached arrays; the element queries of ServerText do not use this
  // call either.
  KESTRO_COUNT_ENTRY(isc_array_get_slice) reads;

  rs.GetNextRecord(rec.buf);
  Variant c = Value(rec.buf, "C");
  ASSERT_EQ(VarArrayDimCount(c), 1);
  EXPECT_EQ(VarArrayLowBound(c, 1), 1);
  EXPECT_EQ(VarArrayHighBound(c, 1), 3);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(std::to_string(VarArrayGet(c, {i}).AsInteger()), ServerText("C[" + std::to_string(i) + "]", 1)) << i;
  Variant d = Value(rec.buf, "D");
  ASSERT_EQ(VarArrayDimCount(d), 2);
  EXPECT_EQ(VarArrayLowBound(d, 1), 0);
  EXPECT_EQ(VarArrayHighBound(d, 1), 1);
  EXPECT_EQ(VarArrayLowBound(d, 2), 1);
  EXPECT_EQ(VarArrayHighBound(d, 2), 5);
  for (int i = 0; i <= 1; ++i)
    for (int j = 1; j <= 5; ++j) {
      const std::string server = ServerText("D[" + std::to_string(i) + ", " + std::to_string(j) + "]", 1);
      // The stored values are multiples of a quarter, exact in binary, so the way through text
      // loses nothing.
      EXPECT_DOUBLE_EQ(VarArrayGet(d, {i, j}).AsDouble(), std::stod(server)) << i << ", " << j;
    }
  EXPECT_FALSE(rs.GetNull(rs.FieldByName("C"), rec.buf));

  rs.GetNextRecord(rec.buf);
  EXPECT_EQ(VarArrayGet(Value(rec.buf, "C"), {3}).AsInteger(), 2147483647);
  EXPECT_EQ(ServerText("C[3]", 2), "2147483647");
  // Null arrays: null fields, Null values, no client call.
  EXPECT_TRUE(rs.GetNull(rs.FieldByName("D"), rec.buf));
  EXPECT_TRUE(Value(rec.buf, "D").IsNull());
  EXPECT_EQ(ServerText("D[0, 1]", 2), "NULL");

  rs.GetNextRecord(rec.buf);
  EXPECT_TRUE(rs.GetNull(rs.FieldByName("C"), rec.buf));
  EXPECT_TRUE(Value(rec.buf, "C").IsNull());
  EXPECT_TRUE(Value(rec.buf, "D").IsNull());
  EXPECT_EQ(reads.Calls(), 0);
}

TEST_F(RecordSetArrayTest, ArraysNotCachedOrDeferredAreReadWhenAsked) {
  struct Case {
    // Reading at fetch needs caching on and deferring off; either of the other settings leaves the
    // count at zero.
    bool cacheArrays, deferArrayRead;
    int readsAtFetch;
  } cases[] = {{true, false, 3}, {false, false, 0}, {true, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cacheArrays) + " " + std::to_string(c.deferArrayRead));
    TGDSRecordSet& rs = RecordSet("SELECT ID, C, D FROM T ORDER BY ID");
    // Caching is a property of the command, deferring one of the record set. Both are set before
    // Open because the fetch there acts on them.
    rs.GetCommand()->SetProp(prCacheArrays, c.cacheArrays);
    rs.SetProp(prDeferArrayRead, c.deferArrayRead);
    KESTRO_COUNT_ENTRY(isc_array_get_slice) reads;
    rs.Open();
    EXPECT_EQ(reads.Calls(), c.readsAtFetch);
    TRecBuf rec(rs);
    rs.GetNextRecord(rec.buf);
    TCustomIBCArray* array = ArrayOf(rec.buf, "C");
    ASSERT_NE(array, nullptr);
    // The array object exists in the record in each case; what differs is whether its elements
    // have been loaded.
    EXPECT_EQ(array->HasBuffer(), c.readsAtFetch > 0);
    Variant v = Value(rec.buf, "C");
    EXPECT_EQ(VarArrayGet(v, {2}).AsInteger(), 20);
    // Read at fetch: no further call; otherwise the value reads it now.
    if (c.readsAtFetch > 0)
      EXPECT_EQ(reads.Calls(), c.readsAtFetch);
    else
      EXPECT_GE(reads.Calls(), 1);
  }
}

TEST_F(RecordSetArrayTest, ElementFieldsAreNamedByIndexAndReadTheElements) {
  TGDSRecordSet& rs = RecordSet("SELECT C, D FROM T ORDER BY ID");
  // Set before Open, because the element fields are added when the field list is built.
  rs.SetProp(prArrayElementFields, true);
  rs.Open();
  // Element fields carry the element's own index, so the 0-based D starts at [0].
  auto fieldNamed = [&](const std::string& name) -> TFieldDesc* {
    for (int i = 0; i < rs.Fields().Count(); ++i)
      if (rs.Fields().Items(i)->ActualName == name) return rs.Fields().Items(i);
    return nullptr;
  };
  // A two-dimensional array gives fields for its rows, such as D[0], as well as for single
  // elements, such as D[0][1].
  for (const char* name : {"C[1]", "C[3]", "D[0]", "D[1]", "D[0][1]", "D[1][5]"})
    EXPECT_NE(fieldNamed(name), nullptr) << name;
  EXPECT_EQ(fieldNamed("C[0]"), nullptr);

  TRecBuf rec(rs);
  rs.GetNextRecord(rec.buf);
  // D[1][3] is the third value of the second group, since the first index starts at 0 and the
  // second at 1: 12.25.
  const std::pair<const char*, double> elements[] = {{"C[2]", 20}, {"D[0][1]", 0.5}, {"D[1][3]", 12.25}};
  for (const auto& [name, expected] : elements) {
    TFieldDesc* element = fieldNamed(name);
    ASSERT_NE(element, nullptr) << name;
    Variant v;
    rs.GetFieldAsVariant(element, rec.buf, v);
    EXPECT_DOUBLE_EQ(v.AsDouble(), expected) << name;
  }
}

TEST_F(RecordSetArrayTest, RecordCopiesHoldTheirOwnArray) {
  TGDSRecordSet& rs = RecordSet("SELECT C, D FROM T ORDER BY ID");
  rs.Open();
  TRecBuf rec(rs);
  rs.GetNextRecord(rec.buf);
  TRecBuf copy(rs);
  // The new buffer needs array objects of its own before the copy can fill them.
  rs.CreateComplexFields(copy.buf, true);
  rs.CopyComplexFields(rec.buf, copy.buf, true);
  TCustomIBCArray* source = ArrayOf(rec.buf, "D");
  TCustomIBCArray* target = ArrayOf(copy.buf, "D");
  ASSERT_NE(target, nullptr);
  // Different objects, so the copy does not merely point at the source's array.
  EXPECT_NE(target, source);
  AnsiString text;
  target->GetAsString(text);
  EXPECT_EQ(text, "((0.5; 1.5; 2.5; 3.5; 4.5), (10.25; 11.25; 12.25; 13.25; 14.25))");
  EXPECT_EQ(VarArrayGet(Value(copy.buf, "C"), {1}).AsInteger(), 10);
  // Frees the array objects created for the copy while its buffer still exists; TRecBuf frees the
  // buffer afterwards.
  rs.FreeComplexFields(copy.buf, true);
}

}  // namespace
}  // namespace kestro
