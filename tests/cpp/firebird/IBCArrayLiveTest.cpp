// Firebird arrays against the embedded engine and the loopback server: array types read
// from a table with array columns of each element type, array parameters written by the
// command, arrays read back through RETURNING outputs and by id as the record set reads
// them, with the server's own element access (SELECT C[2]) as the reference.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "firebird/IBCArray.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCError.h"
#include "platform/DateTime.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using fbtest::EmbeddedTarget;
using fbtest::NewTargetConnection;
using fbtest::ServerTarget;
using fbtest::StatusText;

// Returns the text of the Exception that the action throws, so a test can compare messages in one
// expression. A normal return gives "(no error)", which turns a missing throw into a readable text
// mismatch. An exception of another kind passes through to gtest.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// Gives up the pointer's one reference through Release instead of deleting the object. The objects
// are reference counted, so one that another owner still refers to lives on after the smart
// pointer is gone.
struct TSharedDeleter {
  void operator()(TSharedObject* obj) const { obj->Release(); }
};
using TArrayPtr = std::unique_ptr<TCustomIBCArray, TSharedDeleter>;
using TArrayTypePtr = std::unique_ptr<TIBCArrayType, TSharedDeleter>;

// D starts its first dimension at 0 and the second at 1, so code that confuses an index with an
// offset gives wrong results there. The array columns are nullable, which lets a test leave one
// out of the INSERT and read a null array.
constexpr char kTable[] =
    "CREATE TABLE T (ID INTEGER, C INTEGER[1:3], D DOUBLE PRECISION[0:1, 1:5], S SMALLINT[1:3], "
    "G CHAR(5)[1:2] CHARACTER SET ASCII, V VARCHAR(5)[1:2] CHARACTER SET ASCII, TS TIMESTAMP[1:2], "
    "N NUMERIC(9,2)[1:2], DT DATE[1:2], B BIGINT[1:2], M INTEGER[1:2, 1:3])";

// Each test runs twice, with the parameter false for the embedded engine and true for the server.
// The helpers share one connection, one open transaction, one current command and a list of array
// types, and QueryText and QueryArrayId read through that same transaction, so they see rows that
// are not committed.
class ArrayLiveTest : public fbtest::FirebirdTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // The skip comes before anything is created, so connection_ stays null. gtest still calls
    // TearDown after a skip, which is why TearDown tests the pointer first.
    if (GetParam() && fbtest::TestServer() == nullptr) GTEST_SKIP() << "no test server (FB_TEST_PORT is not set)";
    FirebirdTest::SetUp();
    const fbtest::TDbTarget target = GetParam() ? ServerTarget(CreateServerDb()) : EmbeddedTarget(CreateEmbeddedDb());
    connection_ = NewTargetConnection(target);
    connection_->Connect("");
    transaction_ = connection_->GetGDSTransaction();
    transaction_->StartTransaction();
    transaction_->ExecuteImmediate(kTable);
    // Firebird carries out table definitions at commit. The tests can use T only in the
    // transaction started after this line.
    transaction_->Commit();
    transaction_->StartTransaction();
  }

  // Order matters here: the command and the array types were made with this connection, so they go
  // first, then the open transaction is rolled back, and the connection goes last. Rows written by
  // a test are thrown away with the rollback.
  void TearDown() override {
    if (connection_ != nullptr) {
      command_.reset();
      types_.clear();
      if (transaction_->GetInTransaction()) transaction_->Rollback();
      connection_->Disconnect();
      connection_.reset();
    }
    FirebirdTest::TearDown();
  }

  // Makes a new type object on each call, even for a column asked for before. types_ keeps it
  // until TearDown, so the plain pointer stays good when the vector grows: only the smart pointers
  // move, not the objects. If the constructor throws, as for an unknown column, nothing is added
  // to the list.
  TIBCArrayType* Type(const char* column) {
    types_.emplace_back(new TIBCArrayType(connection_.get(), transaction_, "T", column, true));
    return types_.back().get();
  }

  // A cached array value for a column of T, bound to its type.
  TArrayPtr Value(const char* column) {
    TArrayPtr array(CreateFieldArray(connection_.get(), transaction_, Type(column), "T", column));
    array->SetCached(true);
    return array;
  }

  // Replaces the current command, so a reference returned by an earlier call, and the parameters
  // and array objects reached through it, must not be used afterwards. QueryText does not come
  // through here, which lets a test query between two executions of one command.
  TGDSCommand& Command(const std::string& sql) {
    command_ = std::make_unique<TGDSCommand>();
    command_->SetConnection(connection_.get());
    command_->SetTransaction(transaction_);
    command_->SetSQL(sql);
    return *command_;
  }

  // INSERT of one row whose array columns come from fill (one call per column, on the
  // array parameter's value) through the command.
  void InsertRow(int id, const std::vector<const char*>& columns,
                 const std::function<void(const char*, TCustomIBCArray&)>& fill) {
    // Parameters carry the names of their columns, so they can be looked up by column below. For
    // the columns C and M the statement is INSERT INTO T (ID, C, M) VALUES (:ID, :C, :M).
    std::string names = "ID", marks = ":ID";
    for (const char* c : columns) {
      names += std::string(", ") + c;
      marks += std::string(", :") + c;
    }
    TGDSCommand& command = Command("INSERT INTO T (" + names + ") VALUES (" + marks + ")");
    TParamDesc* idParam = command.Params().ParamByName("ID");
    idParam->SetDataType(dtInt32);
    idParam->SetValue(Variant(id));
    for (const char* c : columns) {
      TParamDesc* p = command.Params().ParamByName(c);
      // The data type is set before CreateObjects because it decides which kind of object the
      // parameter gets; the cast below checks that it is an array.
      p->SetDataType(dtArray);
      p->CreateObjects();
      auto* array = dynamic_cast<TCustomIBCArray*>(p->GetObject());
      // A fatal assertion returns from this helper only, not from the test that called it. The
      // INSERT is then not executed and later queries fail for lack of the row.
      ASSERT_NE(array, nullptr);
      array->SetConnection(connection_.get());
      array->SetTransaction(transaction_);
      array->BindArrayType(Type(c));
      // With the cache on, the elements that fill sets are collected in the client's buffer and
      // travel to the server when the command executes. It is set before fill runs, since without
      // it a write would reach the server at once.
      array->SetCached(true);
      fill(c, *array);
      // fill writes to the array object and not through the parameter, so the parameter has to be
      // told separately that it is not null.
      p->SetNull(false);
    }
    command.Execute();
  }

  // The first column of a one-row query as text (cast to VARCHAR(60) by the server), or
  // "NULL"; over the raw client API in the test's transaction.
  std::string QueryText(const std::string& expression, int id) {
    // The server picks the element and turns it into text, so the expected values do not depend on
    // the array classes under test. C[2] for row 1 becomes SELECT CAST(C[2] AS VARCHAR(60)) FROM T
    // WHERE ID = 1.
    const std::string sql = "SELECT CAST(" + expression + " AS VARCHAR(60)) FROM T WHERE ID = " + std::to_string(id);
    // Adding 1 to an SQL type marks the column as nullable, which makes the server fill in the
    // indicator.
    return RawSelect(sql, SQL_VARYING + 1, 62, [](const char* data, short) {
      // A varying value starts with a two-byte length, low byte first. Both bytes go through
      // uint8_t because a plain char of 0x80 or more could be negative and would spoil the sum.
      const uint16_t n = static_cast<uint8_t>(data[0]) | (static_cast<uint8_t>(data[1]) << 8);
      return std::string(data + 2, n);
    });
  }

  // The array id of a column of one row, as a fetch hands it to the record set.
  ISC_QUAD QueryArrayId(const char* column, int id, bool& isNull) {
    // Selecting a whole array column yields its eight-byte id, not the elements. The reader runs
    // only for a value that is not null, so a null column leaves the id at 0:0. The text "id" is
    // just a marker that differs from "NULL".
    ISC_QUAD quad{0, 0};
    const std::string sql = std::string("SELECT ") + column + " FROM T WHERE ID = " + std::to_string(id);
    const std::string text = RawSelect(sql, SQL_ARRAY + 1, 8, [&](const char* data, short) {
      std::memcpy(&quad, data, 8);
      return std::string("id");
    });
    isNull = text == "NULL";
    return quad;
  }

  // Runs a query for a single row and column without the library's command class. It returns
  // "NULL" for a null value, "error" after recording a test failure, and otherwise what read makes
  // of the data.
  std::string RawSelect(const std::string& sql, short type, short length,
                        const std::function<std::string(const char*, short)>& read) {
    TGDS* gds = connection_->GetGDS();
    ISC_STATUS_ARRAY status = {};
    isc_stmt_handle statement = 0;
    XSQLDA out = {};
    out.version = SQLDA_VERSION1;
    out.sqln = 1;
    // The two extra bytes hold the length prefix of a varying value, which sqllen does not count.
    std::vector<char> data(static_cast<size_t>(length) + 2, 0);
    short indicator = 0;
    // The message is built before the statement is freed, because the free call writes to the same
    // status vector and would wipe out the error. The failure is not fatal, so the caller carries
    // on with "error" as the result.
    auto failed = [&](const char* step) {
      ADD_FAILURE() << step << " " << sql << ": " << StatusText(gds, status);
      if (statement != 0) gds->isc_dsql_free_statement(status, &statement, DSQL_drop);
      return std::string("error");
    };
    if (gds->isc_dsql_alloc_statement2(status, connection_->DatabaseHandlePtr(), &statement) != 0) return failed("alloc");
    if (gds->isc_dsql_prepare(status, transaction_->TransactionHandlePtr(), &statement, 0, sql.c_str(), SQL_DIALECT_V6,
                              &out) != 0)
      return failed("prepare");
    // These fields are set after the prepare call, which fills the same structure with the
    // server's own description of the column. Set earlier, the type and length would be
    // overwritten and the buffer pointers would not match them.
    out.sqlvar[0].sqltype = type;
    out.sqlvar[0].sqllen = length;
    out.sqlvar[0].sqldata = data.data();
    out.sqlvar[0].sqlind = &indicator;
    if (gds->isc_dsql_execute2(status, transaction_->TransactionHandlePtr(), &statement, SQL_DIALECT_V6, nullptr, &out) != 0)
      return failed("execute");
    // The statement can go before the value is read, since the row is already in the local buffer.
    gds->isc_dsql_free_statement(status, &statement, DSQL_drop);
    return indicator == -1 ? std::string("NULL") : read(data.data(), length);
  }

  // The value the record set gives a fetched array column: the column's type, the row's id
  // and, cached, the content read at once.
  TArrayPtr Fetched(const char* column, int id, bool cached = true) {
    // Makes a new value and a new type on every call, so two values fetched for one column do not
    // share a descriptor. With cached false the value holds just the id and no buffer, and each
    // later access goes to the server.
    bool isNull = false;
    const ISC_QUAD quad = QueryArrayId(column, id, isNull);
    TArrayPtr array(CreateFieldArray(connection_.get(), transaction_, Type(column), "T", column));
    ReadFieldArray(*array, &quad, isNull, cached);
    return array;
  }

  // Members are destroyed in reverse order, so the types and the command go before the connection.
  // The transaction comes from the connection as a plain pointer, and the fixture does not free
  // it.
  fbtest::TGDSConnectionPtr connection_;
  TGDSTransaction* transaction_ = nullptr;
  std::unique_ptr<TGDSCommand> command_;
  std::vector<TArrayTypePtr> types_;
};

// ---- types -------------------------------------------------------------------------------------

TEST_P(ArrayLiveTest, TypesOfTheColumns) {
  TIBCArrayType* c = Type("C");
  EXPECT_EQ(c->Name, "T.C");
  EXPECT_EQ(c->DataType, dtArray);
  // Size is the number of elements in the first dimension, 3 - 1 + 1 = 3 here. The lower bound is
  // kept beside it, because the size alone cannot tell [1:3] from [0:2].
  EXPECT_EQ(c->Size, 3);
  EXPECT_EQ(c->LowBound, 1);
  ASSERT_EQ(c->GetAttributeCount(), 1);
  EXPECT_EQ(c->GetAttribute(0)->DataType, dtInt32);
  EXPECT_EQ(c->GetAttribute(0)->Size, 4);
  EXPECT_EQ(c->GetAttribute(0)->AttributeNo, 1);
  EXPECT_EQ(c->GetAttribute(0)->Owner, c);
  EXPECT_EQ(c->GetAttribute(0)->ObjectType(), nullptr);

  // An array of two dimensions is described as an array of arrays. D[0:1, 1:5] gives an outer type
  // of 1 - 0 + 1 = 2 elements, whose single attribute refers to an inner type of five doubles with
  // its own lower bound.
  TIBCArrayType* d = Type("D");
  EXPECT_EQ(d->Name, "T.D");
  EXPECT_EQ(d->Size, 2);
  EXPECT_EQ(d->LowBound, 0);
  ASSERT_EQ(d->GetAttributeCount(), 1);
  TAttribute* outer = d->GetAttribute(0);
  EXPECT_EQ(outer->DataType, dtArray);
  EXPECT_EQ(outer->Size, 8);
  auto* inner = dynamic_cast<TIBCArrayType*>(outer->ObjectType());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Name, "T.D[1]");
  EXPECT_EQ(inner->Size, 5);
  EXPECT_EQ(inner->LowBound, 1);
  EXPECT_EQ(inner->DataType, dtArray);
  // The single reference belongs to the outer type's side. The pointer from the cast adds none, so
  // the test must not release it.
  EXPECT_EQ(inner->RefCount(), 1);
  ASSERT_EQ(inner->GetAttributeCount(), 1);
  EXPECT_EQ(inner->GetAttribute(0)->DataType, dtFloat);
  EXPECT_EQ(inner->GetAttribute(0)->Size, 8);

  // Element types: scaled and 64-bit integers become doubles; the scale stays positive.
  struct Case {
    const char* column;
    Word dataType;
    int32_t size;
    Word scale;
  } cases[] = {
      {"S", dtInt16, 2, 0},       {"G", dtString, 6, 0}, {"V", dtString, 6, 0}, {"TS", dtDateTime, 8, 0},
      {"N", dtFloat, 8, 2},       {"DT", dtDate, 8, 0},  {"B", dtFloat, 8, 0},
  };
  // For example, V is VARCHAR(5) and reports size 6, one more than its declared length, while N is
  // NUMERIC(9,2) and reports an eight-byte double with scale 2.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.column);
    TIBCArrayType* t = Type(k.column);
    ASSERT_EQ(t->GetAttributeCount(), 1);
    EXPECT_EQ(t->GetAttribute(0)->DataType, k.dataType);
    EXPECT_EQ(t->GetAttribute(0)->Size, k.size);
    EXPECT_EQ(t->GetAttribute(0)->Scale, k.scale);
  }

  // A column that is no array has a descriptor without dimensions: size 0 and no
  // attribute.
  TIBCArrayType* none = Type("ID");
  EXPECT_EQ(none->DescAccessor().GetDimensions(), 0);
  EXPECT_EQ(none->Name, "T.ID");
  EXPECT_EQ(none->Size, 0);
  EXPECT_EQ(none->GetAttributeCount(), 0);
  // An unknown column is refused by the server.
  EXPECT_THROW(Type("NOSUCH"), EIBCError);
}

// ---- values ------------------------------------------------------------------------------------

TEST_P(ArrayLiveTest, WrittenByTheCommandReadBackByIdAndReturning) {
  {
    // The counter lives in its own block, so that it covers just this insert.
    KESTRO_COUNT_ENTRY(isc_array_put_slice) puts;
    InsertRow(1, {"C", "M"}, [](const char* column, TCustomIBCArray& array) {
      if (std::string(column) == "C") {
        array.SetAsString("(10; 20; 30)");
      } else {
        // Each value spells out its own indices: element [2, 1] is 21 and [1, 2] is 12, so swapped
        // indices show up at once.
        for (int i = 1; i <= 2; ++i)
          for (int j = 1; j <= 3; ++j) array.SetItemAsInteger(std::vector<int32_t>{i, j}, 10 * i + j);
      }
    });
    // One put per array column, although M was filled by six separate element writes.
    EXPECT_EQ(puts.Calls(), 2);
  }
  EXPECT_EQ(QueryText("C[2]", 1), "20");
  EXPECT_EQ(QueryText("M[2, 1]", 1), "21");
  EXPECT_EQ(QueryText("M[1, 3]", 1), "13");
  // The insert left D out, so the column is null and so is an element taken from it.
  EXPECT_EQ(QueryText("D[0, 1]", 1), "NULL");

  // As the record set reads it: one isc_array_get_slice at fetch.
  TArrayPtr m;
  {
    KESTRO_COUNT_ENTRY(isc_array_get_slice) reads;
    m = Fetched("M", 1);
    EXPECT_EQ(reads.Calls(), 1);
    Variant v;
    m->GetArrayAsVariant(v);
    // The count is still 1 after the conversion, which shows that the variant was built from the
    // buffer and not from a second read.
    EXPECT_EQ(reads.Calls(), 1);
    ASSERT_EQ(VarArrayDimCount(v), 2);
    // Variant arrays count dimensions from 1, while GetDescHighBound and GetDescLowBound count
    // them from 0.
    EXPECT_EQ(VarArrayHighBound(v, 2), 3);
    EXPECT_EQ(VarArrayGet(v, {2, 1}).AsInteger(), 21);
    EXPECT_EQ(VarArrayGet(v, {1, 3}).AsInteger(), 13);
  }
  EXPECT_EQ(m->BufferSize(), 24);
  int32_t at12 = 0;
  // The last index runs fastest, so [2, 1] lies at ((2 - 1) * 3 + 0) * 4 = 12 bytes in a buffer of
  // 2 * 3 * 4 = 24.
  std::memcpy(&at12, m->Buffer() + 12, 4);
  EXPECT_EQ(at12, 21);
  AnsiString text;
  m->GetAsString(text);
  EXPECT_EQ(text, "((11; 12; 13), (21; 22; 23))");

  // A cached slice read places the slice's elements where element access finds them.
  m->FreeBuffer();
  {
    KESTRO_COUNT_ENTRY(isc_array_get_slice) reads;
    // One pair per dimension: row 2 and columns 2 to 3. The buffer was freed just before, so these
    // two elements are all that the read brings in.
    const TArrayPair row2[] = {{2, 2}, {2, 3}};
    Variant part;
    m->GetSliceAsVariant(part, row2);
    EXPECT_EQ(VarArrayGet(part, {2, 3}).AsInteger(), 23);
    EXPECT_EQ(m->GetItemAsInteger(std::vector<int32_t>{2, 2}), 22);
    EXPECT_EQ(m->GetItemAsInteger(std::vector<int32_t>{1, 1}), 0);  // not read
    EXPECT_EQ(reads.Calls(), 1);
    // The slice was narrower, but the cached value still reports the full bounds of the column.
    EXPECT_EQ(m->GetDescHighBound(0), 2);
    EXPECT_EQ(m->GetDescLowBound(0), 1);
  }

  // A null column: id 0 and no buffer, and no read.
  {
    KESTRO_COUNT_ENTRY(isc_array_get_slice) reads;
    TArrayPtr d = Fetched("D", 1);
    EXPECT_TRUE(d->GetIsNull());
    Variant v;
    d->GetArrayAsVariant(v);
    EXPECT_TRUE(v.IsNull());
    // The text starts as "x" so that the empty result proves GetAsString has written to it.
    AnsiString empty = "x";
    d->GetAsString(empty);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(reads.Calls(), 0);
  }

  // RETURNING gives the output parameter an array value read at once.
  TGDSCommand& update = Command("UPDATE T SET ID = ID WHERE ID = 1 RETURNING C, M");
  update.Execute();
  TParamDesc* retC = update.Params().ParamByName("RET_C");
  ASSERT_NE(retC, nullptr);
  ASSERT_EQ(retC->GetDataType(), dtArray);
  auto* c = dynamic_cast<TCustomIBCArray*>(retC->GetObject());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->HasBuffer());
  EXPECT_EQ(c->GetItemAsInteger(std::vector<int32_t>{3}), 30);
  EXPECT_EQ(c->GetTableName(), "T");
  EXPECT_EQ(c->GetColumnName(), "C");
  auto* retM = dynamic_cast<TCustomIBCArray*>(update.Params().ParamByName("RET_M")->GetObject());
  ASSERT_NE(retM, nullptr);
  EXPECT_EQ(retM->GetItemAsInteger(std::vector<int32_t>{2, 2}), 22);
}

TEST_P(ArrayLiveTest, NotCachedAccessReadsAndWritesOneElement) {
  InsertRow(1, {"C"}, [](const char*, TCustomIBCArray& array) { array.SetAsString("(1; 2; 3)"); });
  TArrayPtr c = Fetched("C", 1, false);
  EXPECT_FALSE(c->GetCached());
  EXPECT_FALSE(c->HasBuffer());
  {
    KESTRO_COUNT_ENTRY(isc_array_get_slice) reads;
    EXPECT_EQ(c->GetItemAsInteger(std::vector<int32_t>{2}), 2);
    EXPECT_EQ(c->GetItemAsInteger(std::vector<int32_t>{3}), 3);
    // Two element reads cost two calls: without the cache nothing is kept between them.
    EXPECT_EQ(reads.Calls(), 2);
  }
  EXPECT_FALSE(c->HasBuffer());
  // The one-element reads leave the descriptor's bounds as they were.
  EXPECT_EQ(c->GetDescLowBound(0), 1);
  EXPECT_EQ(c->GetDescHighBound(0), 3);
  // A slice of two elements, read alone.
  const TArrayPair pairs[] = {{2, 3}};
  Variant slice;
  c->GetSliceAsVariant(slice, pairs);
  // The variant keeps the array's own indices, so a slice of elements 2 to 3 starts at 2 and not
  // at 0 or 1.
  EXPECT_EQ(VarArrayLowBound(slice, 1), 2);
  EXPECT_EQ(VarArrayGet(slice, {3}).AsInteger(), 3);
  EXPECT_EQ(MessageOf([&] { c->GetItemAsInteger(std::vector<int32_t>{4}); }), "Array index out of bounds (4)");

  // Values of one field keep their own descriptors: a slice read of one leaves another.
  TArrayPtr other = Fetched("C", 1, false);
  const TArrayPair one[] = {{2, 2}};
  other->ReadArraySlice(one);
  // Reading a slice without the cache narrows the value's own descriptor to 2..2. Neither c nor
  // the type object that other was made from, the last one in types_, may change with it.
  EXPECT_EQ(other->GetDescLowBound(0), 2);
  EXPECT_EQ(c->GetDescLowBound(0), 1);
  EXPECT_EQ(types_.back()->DescAccessor().GetLowerBound(0), 1);

  // Writing one element without the cache makes a new array with that element.
  c->SetItemAsInteger(std::vector<int32_t>{2}, 99);
  TGDSCommand& update = Command("UPDATE T SET C = :C WHERE ID = 1");
  TParamDesc* p = update.Params().ParamByName("C");
  p->SetDataType(dtArray);
  p->CreateObjects();
  auto* sent = dynamic_cast<TCustomIBCArray*>(p->GetObject());
  ASSERT_NE(sent, nullptr);
  sent->Assign(*c);
  // Assign takes over the caching mode too, so the parameter's array is not cached, as c is not.
  EXPECT_FALSE(sent->GetCached());
  p->SetNull(false);
  update.Execute();
  EXPECT_EQ(QueryText("C[2]", 1), "99");

  // A variant array sent without the cache goes to the server at once as a whole array.
  TArrayPtr fresh(CreateFieldArray(connection_.get(), transaction_, Type("C"), "T", "C"));
  Variant values = VarArrayCreate({1, 3}, varInteger);
  // Only element 3 is put, so the others keep the variant array's initial 0. The server later
  // shows 7 for C[3] and 0 for C[1].
  VarArrayPut(values, Variant(7), {3});
  {
    KESTRO_COUNT_ENTRY(isc_array_put_slice) puts;
    fresh->SetArrayFromVariant(values);
    EXPECT_EQ(puts.Calls(), 1);
  }
  // After the put the value holds the id of the new array and no buffer. Assigning it to the
  // parameter is enough to store it with the same command.
  EXPECT_TRUE(fresh->HasArrayID());
  EXPECT_FALSE(fresh->HasBuffer());
  sent->Assign(*fresh);
  update.Execute();
  EXPECT_EQ(QueryText("C[3]", 1), "7");
  EXPECT_EQ(QueryText("C[1]", 1), "0");
}

// ---- elements checked against the server ------------------------------------------------------

TEST_P(ArrayLiveTest, ElementsAgainstServerElementAccess) {
  // Day 0 is 1899-12-30, so the date alone is -1. In a negative TDateTime the fraction is a time
  // of day counted away from zero: -1.5 is day -1 at noon, and the sum here is -1 + 0.5 - 1.
  const TDateTime before = EncodeDate(1899, 12, 29) + 0.5 - 1;  // 1899-12-29 12:00 is -1.5
  InsertRow(1, {"S", "G", "V", "TS", "N", "DT", "D"}, [&](const char* column, TCustomIBCArray& array) {
    const std::string c = column;
    if (c == "S") {
      // The literal on the next line overwrites this element, so the step only shows that an
      // in-range 32-bit variant is accepted. After the last write S holds 1, 2 and -7.
      array.PutItem(std::vector<int32_t>{1}, Variant(-300));  // a 32-bit variant within range
      array.SetAsString("(1; 2; 3)");
      array.PutItem(std::vector<int32_t>{3}, Variant(static_cast<short>(-7)));
    } else if (c == "G") {
      array.SetItemAsAnsiString(std::vector<int32_t>{1}, "ab");
      // Seven characters do not fit CHAR(5) and are cut to "abcde", while the shorter "ab" comes
      // back padded with spaces to five.
      array.SetItemAsAnsiString(std::vector<int32_t>{2}, "abcdefg");
    } else if (c == "V") {
      array.SetItemAsAnsiString(std::vector<int32_t>{1}, "xy");
      array.SetItemAsAnsiString(std::vector<int32_t>{2}, "it's");
    } else if (c == "TS") {
      array.SetItemAsDateTime(std::vector<int32_t>{1}, -1.5);
      array.SetItemAsDateTime(std::vector<int32_t>{2}, EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 0));
    } else if (c == "N") {
      array.SetAsString("(1.25; -3.5)");
    } else if (c == "DT") {
      array.SetItemAsDateTime(std::vector<int32_t>{2}, EncodeDate(2001, 1, 2));
    } else {
      // The list gives a low and a high bound per dimension, 0..1 and 1..5, to match D. Only [1,
      // 5] is set, so the server must show 0 and not NULL for [0, 1].
      Variant v = VarArrayCreate({0, 1, 1, 5}, varDouble);
      VarArrayPut(v, Variant(2.5), {1, 5});
      array.SetArrayFromVariant(v);
    }
  });
  struct Case {
    const char* expression;
    const char* server;
  } cases[] = {
      {"S[1]", "1"},          {"S[3]", "-7"},         {"G[1]", "ab   "},
      {"G[2]", "abcde"},      {"V[1]", "xy"},         {"V[2]", "it's"},
      {"TS[1]", "1899-12-29 12:00:00.0000"},          {"TS[2]", "2024-02-29 13:14:15.0000"},
      {"N[1]", "1.25"},       {"N[2]", "-3.50"},      {"DT[2]", "2001-01-02"},
      {"D[1, 5]", "2.500000000000000"},              {"D[0, 1]", "0.000000000000000"},
  };
  // The expected texts are the server's own formats: -3.5 reads as -3.50 because the column has
  // two decimals.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(QueryText(c.expression, 1), c.server);
  }
  EXPECT_DOUBLE_EQ(before, -1.5);

  TArrayPtr ts = Fetched("TS", 1);
  EXPECT_DOUBLE_EQ(ts->GetItemAsDateTime(std::vector<int32_t>{1}), -1.5);
  TArrayPtr g = Fetched("G", 1);
  EXPECT_EQ(g->GetItemAsAnsiString(std::vector<int32_t>{1}), "ab   ");
  TArrayPtr v = Fetched("V", 1);
  EXPECT_EQ(v->GetItemAsAnsiString(std::vector<int32_t>{2}), "it's");
  AnsiString text;
  v->GetAsString(text);
  EXPECT_EQ(text, "('xy'; 'it''s')");
  TArrayPtr n = Fetched("N", 1);
  EXPECT_DOUBLE_EQ(n->GetItemAsFloat(std::vector<int32_t>{2}), -3.5);
  TArrayPtr s = Fetched("S", 1);
  EXPECT_EQ(s->GetItemAsSmallInt(std::vector<int32_t>{2}), 2);
  // 70000 is above 32767, the largest 16-bit value, so the write is refused instead of being cut.
  EXPECT_EQ(MessageOf([&] { s->PutItem(std::vector<int32_t>{1}, Variant(70000)); }),
            "Overflow while converting variant of type (Integer) into type (Smallint)");
  // An empty string leaves the element's old bytes.
  g->SetItemAsAnsiString(std::vector<int32_t>{1}, "");
  EXPECT_EQ(g->GetItemAsAnsiString(std::vector<int32_t>{1}), "ab   ");
}

TEST_P(ArrayLiveTest, ConnectionMakesArrayObjects) {
  // The caller receives a plain pointer together with a reference and returns it with Release at
  // the end of the test.
  TDBObject* object = connection_->CreateObject(dtArray, transaction_);
  auto* array = dynamic_cast<TCustomIBCArray*>(object);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->GetConnection(), connection_.get());
  EXPECT_EQ(array->GetTransaction(), transaction_);
  EXPECT_EQ(array->GetDbHandle(), connection_->GetDatabaseHandle());
  // Named, it reads its descriptor from the server itself.
  array->SetTableName("T");
  array->SetColumnName("M");
  // Both names have to be set before the lookup, which uses them to find the column's descriptor.
  // Dimensions count from 0 afterwards, so GetHighBound(1) is the 3 of M[1:2, 1:3].
  array->LookupBounds();
  EXPECT_EQ(array->GetDimensionCount(), 2);
  EXPECT_EQ(array->GetHighBound(1), 3);
  EXPECT_EQ(array->GetItemType(), dtInt32);
  object->Release();
  EXPECT_EQ(MessageOf([&] { connection_->CreateObject(dtObject, transaction_); }), "Invalid object type");
}

// The generated names end in Embedded or Server, which lets a test filter pick one of the two
// targets.
INSTANTIATE_TEST_SUITE_P(Fixtures, ArrayLiveTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Server" : "Embedded"; });

}  // namespace
}  // namespace kestro
