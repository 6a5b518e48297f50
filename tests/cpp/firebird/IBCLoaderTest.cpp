// The Firebird bulk loader: rows per execution by server, the statement of both modes, the
// misuse errors, and loads read back from the table (batches sent at the first cell of the
// next row and by FlushRows, blobs and nulls included) on the embedded engine and on the
// test server.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "IBCTimeZoneTestUtil.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCLoader.h"
#include "firebird/IBCTimeZone.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// Reaches the loader's item step and its release of the parameters' objects.
class TGDSLoaderTestAccess {
 public:
  static void PutItem(TGDSLoader& loader, int32_t col, int32_t index, const Variant& value) {
    loader.PutItem(col, index, value);
  }
  static void ReleaseParamObjects(TGDSLoader& loader) { loader.ReleaseParamObjects(); }
};

namespace {

using fbtest::TDbTarget;
using fbtest::MessageOf;

void AddColumns(TCRLoader& loader, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // The loader's own column class makes the column, so a TGDSLoader gets TGDSLoaderColumn
    // objects, as PropertiesAndMisuse checks.
    std::unique_ptr<TCRLoaderColumn> column = loader.GetColumnClass()->Create();
    column->Name = name;
    // release() ends the unique_ptr's ownership; from here on the column belongs to the
    // collection.
    loader.Columns().Add(column.release());
  }
}

// ---- without a database ---------------------------------------------------------------------------

TEST(IBCLoaderTest, RowsPerExecutionByServer) {
  struct Case {
    bool isFirebird;
    int32_t major, rowCount, rowsPerBatch, rows;
  } cases[] = {
      {false, 0, 50, 50, 1},  // not a Firebird server
      {true, 1, 50, 50, 1},   // Firebird 1.5: one row at a time
      {true, 2, 50, 50, 50}, {true, 3, 120, 50, 50}, {true, 3, 10, 50, 10}, {true, 3, 0, 50, 1},
  };
  // From version 2 on the result is the smaller of rowCount and rowsPerBatch, but at least 1: 120
  // and 50 give 50, 10 and 50 give 10, 0 and 50 give 1. In the first two cases the result is 1
  // whatever the counts are.
  for (const Case& c : cases) {
    EXPECT_EQ(TGDSLoader::RowsPerExecution(c.isFirebird, c.major, c.rowCount, c.rowsPerBatch), c.rows)
        << c.isFirebird << " " << c.major << " " << c.rowCount;
  }
}

// The steps build on each other: the loader first has no table name, then a blank one, then
// columns but no successful Prepare. Moving a step changes which error is met first.
TEST(IBCLoaderTest, PropertiesAndMisuse) {
  auto loader = NewLoader<TGDSLoader>();
  Variant value;
  loader->GetProp(prInsertMode, value);
  EXPECT_EQ(value.AsInteger(), _imInsert);
  loader->GetProp(prRowsPerBatch, value);
  EXPECT_EQ(value.AsInteger(), 50);
  EXPECT_TRUE(loader->SetProp(prInsertMode, 1));
  EXPECT_EQ(loader->InsertMode(), _imUpdateOrInsert);
  // A refused value must leave the property as it was, which the check after this one confirms.
  EXPECT_EQ(MessageOf([&] { loader->SetProp(prInsertMode, 2); }),
            "Internal error in TGDSLoader.SetProp.\r\nInvalid InsertMode: 2");
  EXPECT_EQ(loader->InsertMode(), _imUpdateOrInsert);
  EXPECT_EQ(MessageOf([&] { loader->SetProp(prRowsPerBatch, 0); }),
            "Internal error in TGDSLoader.SetProp.\r\nInvalid RowsPerBatch: 0");
  // A property unknown to TGDSLoader ends up in the base class, so the message names TCRLoader.
  EXPECT_EQ(MessageOf([&] { loader->SetProp(1099, 0); }), "Internal error in TCRLoader.SetProp.\r\nInvalid Prop: 1099");

  EXPECT_EQ(MessageOf([&] { loader->Prepare(); }), "TableName must be defined");
  // A name made of blanks counts as no name.
  loader->SetTableName("  ");
  EXPECT_EQ(MessageOf([&] { loader->Prepare(); }), "TableName must be defined");
  AddColumns(*loader, {"A", "B"});
  // Column 0 exists, so the error is about the missing Prepare.
  EXPECT_EQ(MessageOf([&] { loader->PutColumnData(0, 1, 1); }),
            "The PutColumnData method must be called from the OnPutData event only");
  // With two columns the valid numbers are 0 and 1. The column number is checked before the
  // loader's state, so 2 gets this message although nothing is prepared.
  EXPECT_EQ(MessageOf([&] { loader->PutColumnData(2, 1, 1); }), "Invalid column number");
  EXPECT_TRUE(loader->Columns().Items(0)->InheritsFrom(TGDSLoaderColumn::StaticClass()));
}

// ---- time-zone items (offset-mode utilities over the installed client) --------------------------

class LoaderTimeZoneTest : public tztest::TOffsetModeTest {};

TEST_F(LoaderTimeZoneTest, ItemsTakeObjectsDatesAndTexts) {
  // Fixes the process's zone for the whole test, since the date item below is converted through
  // it.
  tztest::TZoneScope utc("UTC0");
  auto loader = NewLoader<TGDSLoader>();
  // The parameters are set up by hand, without Prepare or a connection. The column number given to
  // PutItem is the parameter's index: column 0 is the array of three items, column 1 the single
  // value.
  TGDSCommand& command = *loader->GetCommand();
  TParamDesc* rows = command.AddParam();
  rows->SetDataType(dtTimeStampTZ);
  rows->SetArraySize(3);
  TParamDesc* single = command.AddParam();
  single->SetDataType(dtTimeTZ);

  // Text: the item gets an object of its own, holding the only reference.
  TGDSLoaderTestAccess::PutItem(*loader, 0, 0, Variant("7/15/2024 12:00:00 +02:00"));
  auto* fromText = dynamic_cast<TIBCTimeStampTZ*>(rows->GetItemObject(0));
  ASSERT_NE(fromText, nullptr);
  EXPECT_EQ(fromText->RefCount(), 1);
  AnsiString text;
  fromText->GetAsString(text);
  EXPECT_EQ(text, "7/15/2024 12:00:00.0000 +02:00");
  EXPECT_FALSE(rows->GetItemNull(0));
  // A second text goes into the same object.
  TGDSLoaderTestAccess::PutItem(*loader, 0, 0, Variant("7/15/2024 13:00:00 +02:00"));
  // The same pointer shows that the item's object is reused instead of being replaced for each new
  // text.
  EXPECT_EQ(rows->GetItemObject(0), fromText);

  // A date goes through the date setter (the process's zone: UTC here).
  const TDateTime summer = EncodeDate(2024, 7, 15) + 0.5;
  // EncodeDate gives midnight and 0.5 adds half a day, so this is noon on 15 July 2024.
  TGDSLoaderTestAccess::PutItem(*loader, 0, 1, Variant::FromDate(summer));
  auto* fromDate = dynamic_cast<TIBCTimeStampTZ*>(rows->GetItemObject(1));
  ASSERT_NE(fromDate, nullptr);
  // The values are in days, so 1e-9 allows a difference of less than a tenth of a millisecond.
  EXPECT_NEAR(fromDate->GetAsDateTime(), summer, 1e-9);

  // A value holding a time-zone object puts that object into the item.
  auto* given = new TIBCTimeStampTZ(nullptr, dtTimeStampTZ);
  given->SetAsString("1/1/2024 00:00:00 -03:00");
  Variant holder;
  SharedObjectToVariant(given, holder);
  TGDSLoaderTestAccess::PutItem(*loader, 0, 2, holder);
  EXPECT_EQ(rows->GetItemObject(2), given);
  // The two references are the test's own from the creation and the item's. The variant adds none:
  // it is still in scope when the count falls to 1 below.
  EXPECT_EQ(given->RefCount(), 2);

  // A single value; a null cell makes the item null.
  TGDSLoaderTestAccess::PutItem(*loader, 1, 0, Variant("12:30:00 +05:30"));
  ASSERT_NE(single->GetItemObject(0), nullptr);
  EXPECT_FALSE(single->GetNull());
  // Item 1 held the object made from the date, so this covers a null put over an earlier value.
  TGDSLoaderTestAccess::PutItem(*loader, 0, 1, Variant::Null());
  EXPECT_TRUE(rows->GetItemNull(1));

  // Reset's release: every item gives its object up; the caller's object keeps its own.
  TGDSLoaderTestAccess::ReleaseParamObjects(*loader);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rows->GetItemObject(i), nullptr) << i;
  EXPECT_EQ(single->GetItemObject(0), nullptr);
  EXPECT_EQ(given->RefCount(), 1);
  given->GetAsString(text);
  EXPECT_EQ(text, "1/1/2024 00:00:00.0000 -03:00");
  // Gives up the reference that came with the creation; the object must not be used after this.
  given->Release();
}

TEST_F(LoaderTimeZoneTest, ATextThatIsNoTimeIsRefusedAndLeavesTheItemEmpty) {
  auto loader = NewLoader<TGDSLoader>();
  TParamDesc* param = loader->GetCommand()->AddParam();
  param->SetDataType(dtTimeStampTZ);
  // With an array of two, the refused text concerns a single item of a batch, not a whole
  // parameter.
  param->SetArraySize(2);
  EXPECT_EQ(MessageOf([&] { TGDSLoaderTestAccess::PutItem(*loader, 0, 0, Variant("no time here")); }),
            "Invalid data conversion");
  EXPECT_EQ(param->GetItemObject(0), nullptr);  // the object made for it is gone again
  EXPECT_TRUE(param->GetItemNull(0));
}

TEST(IBCLoaderTest, TheConnectionNamesTheClass) {
  EXPECT_EQ(TGDSConnection::StaticClass()->GetLoaderClass(), TGDSLoader::StaticClass());
}

// ---- loads ----------------------------------------------------------------------------------------

class LoaderLiveBase : public fbtest::TLiveDb {
 protected:
  void Open(const TDbTarget& target) {
    // The table can be created once the connection is open, and its definition is committed before
    // a load begins.
    ConnectDb(target);
    CommitDdl({"CREATE TABLE T (A INTEGER NOT NULL PRIMARY KEY, B VARCHAR(20), C BLOB SUB_TYPE TEXT, D BLOB SUB_TYPE "
               "BINARY)"});
  }
  void Close() {
    // The loader was given the connection and the transaction as plain pointers, so it goes before
    // CloseDb takes them down.
    loader_.reset();
    CloseDb();
  }

  // Replaces the loader of an earlier call, so a reference returned before is no longer valid.
  // Connection, transaction, table name and columns are all set here; the caller sets further
  // properties and then calls Prepare.
  TGDSLoader& Loader(std::initializer_list<const char*> columns) {
    loader_ = NewLoader<TGDSLoader>();
    loader_->SetConnection(connection_.get());
    loader_->SetTransaction(transaction_);
    // The name is given in lower case and appears as T in the statements checked below.
    loader_->SetTableName("t");
    AddColumns(*loader_, columns);
    return *loader_;
  }

  // Runs in the loader's own transaction, so it counts rows that were sent but not yet committed.
  // Rows still held by the loader are not in the count, which is how the tests see when a batch
  // goes out.
  int64_t Query(const std::string& sql) {
    return fbtest::QueryInt64(*connection_, transaction_->TransactionHandlePtr(), sql);
  }

  static Variant BytesOf(const std::string& s) {
    // The bounds are inclusive, so the upper one is the length minus one: the four bytes of "bin1"
    // give 0 to 3.
    Variant array = VarArrayCreate({0, static_cast<int32_t>(s.size()) - 1}, varByte);
    for (size_t i = 0; i < s.size(); ++i) VarArrayPut(array, Variant(static_cast<uint8_t>(s[i])), {int32_t(i)});
    return array;
  }

  // 120 rows in batches of 50: the server has 50 rows once row 51 begins, 100 once row 101
  // begins and all of them after FlushRows; every seventh row has nulls.
  void RunBatches() {
    TGDSLoader& loader = Loader({"A", "B", "C", "D"});
    loader.Prepare();
    EXPECT_EQ(loader.GetCommand()->SQL(), "INSERT INTO T(A,B,C,D) VALUES (:P0,:P1,:P2,:P3)");
    EXPECT_EQ(loader.BatchRows(), 50);
    for (int row = 1; row <= 120; ++row) {
      const bool nulls = row % 7 == 0;
      loader.PutColumnData(0, row, row);
      // The first cell of row 51 sends rows 1 to 50, so the count is already 50 before the row's
      // other cells are put. Row 52 must not change it: one new row does not send anything.
      if (row == 51 || row == 52) {
        EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 50);
      } else if (row == 101) {
        EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 100);
      }
      loader.PutColumnData(1, row, nulls ? Variant::Null() : Variant(AnsiString("b" + std::to_string(row))));
      loader.PutColumnData(2, row, nulls ? Variant::Null() : Variant(AnsiString("text " + std::to_string(row))));
      // D gets an empty Variant where B and C get Null; both must arrive as a database null.
      loader.PutColumnData(3, row, nulls ? Variant() : BytesOf("bin" + std::to_string(row)));
    }
    // Rows 101 to 120 are still held by the loader, as no row 121 came to push them out.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 100);
    loader.FlushRows();
    EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 120);
    EXPECT_EQ(Query("SELECT SUM(A) FROM T"), 120 * 121 / 2);
    // Integer division gives 17 rows, 7, 14 and so on up to 119. The remaining 103 rows must match
    // in all three columns in the next query.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE B IS NULL AND C IS NULL AND D IS NULL"), 120 / 7);
    // Each expected value is rebuilt from the key, so a cell that landed in the wrong row is
    // noticed. The casts to OCTETS make the blob comparison one of bytes, not of characters.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE B = 'b' || A AND C = 'text ' || A AND "
                    "CAST(D AS VARCHAR(10) CHARACTER SET OCTETS) = CAST('bin' || A AS VARCHAR(10) CHARACTER SET "
                    "OCTETS)"),
              120 - 120 / 7);
    loader.FlushRows();  // nothing left
    EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 120);

    // Finish releases the parameters; a new Prepare is needed.
    loader.Finish();
    EXPECT_EQ(loader.GetCommand()->Params().Count(), 0);
    EXPECT_EQ(MessageOf([&] { loader.PutColumnData(0, 1, 121); }),
              "The PutColumnData method must be called from the OnPutData event only");
    loader.Prepare();
    // Row numbers start at 1 again after the new Prepare. Only A is given a value; the nullable
    // columns are left out and the row can still be sent.
    loader.PutColumnData(0, 1, 500);
    // Rows must follow one another: after row 1, row 3 would skip row 2.
    EXPECT_EQ(MessageOf([&] { loader.PutColumnData(0, 3, 502); }), "Invalid row number");
    EXPECT_EQ(MessageOf([&] { loader.PutColumnData(4, 1, 1); }), "Invalid column number");
    // The two refused cells left no trace, so exactly one row is added to the 120.
    loader.FlushRows();
    EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 121);
    transaction_->Commit();
    // The count after this comes from a new transaction, so it shows that the rows outlived the
    // old one.
    transaction_->StartTransaction();
    EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 121);  // committed
  }

  // Loads the keys 1 to 3 twice under the row numbers 1 to 6. With two rows per batch, rows 3 and
  // 4 share one although they come from different passes: key 3 of the first and key 1 of the
  // second. Three rows must remain, all with the text of the second pass.
  void RunUpdateOrInsert() {
    TGDSLoader& loader = Loader({"A", "B"});
    loader.SetProp(prInsertMode, _imUpdateOrInsert);
    loader.SetProp(prRowsPerBatch, 2);
    loader.Prepare();
    EXPECT_EQ(loader.GetCommand()->SQL(), "UPDATE OR INSERT INTO T(A,B) VALUES (:P0,:P1)");
    for (int pass = 0; pass < 2; ++pass) {
      for (int row = 1; row <= 3; ++row) {
        // The row number keeps rising over both passes while the key starts again: in the second
        // pass, row 4 carries key 1.
        loader.PutColumnData(0, row + pass * 3, row);
        loader.PutColumnData(1, row + pass * 3, AnsiString(pass == 0 ? "first" : "second"));
      }
    }
    loader.FlushRows();
    EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 3);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE B = 'second'"), 3);
  }

  std::unique_ptr<TGDSLoader> loader_;
};

using LoaderLiveTest = fbtest::TEmbeddedLiveTest<LoaderLiveBase>;

TEST_F(LoaderLiveTest, BatchesOfFiftyAndTheRest) { RunBatches(); }
TEST_F(LoaderLiveTest, UpdateOrInsert) { RunUpdateOrInsert(); }

TEST_F(LoaderLiveTest, OneRowPerExecution) {
  TGDSLoader& loader = Loader({"A", "B"});
  loader.SetProp(prRowsPerBatch, 1);
  loader.Prepare();
  // With one row per execution the parameter has a single item instead of an array of rows.
  EXPECT_EQ(loader.GetCommand()->Params().Items(0)->GetArraySize(), 1);
  for (int row = 1; row <= 3; ++row) {
    loader.PutColumnData(0, row, row);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), row - 1);  // the previous row went at this row's first cell
    loader.PutColumnData(1, row, Variant::Null());
  }
  // The last row has no successor whose first cell would send it, so it needs the flush.
  loader.FlushRows();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE B IS NULL"), 3);
}

TEST_F(LoaderLiveTest, ServerErrorsPassAndTheRowsStay) {
  TGDSLoader& loader = Loader({"A"});
  loader.SetProp(prRowsPerBatch, 2);
  loader.Prepare();
  loader.PutColumnData(0, 1, 1);
  // Both rows fit into one batch of two, so nothing is sent here and the error comes from
  // FlushRows.
  loader.PutColumnData(0, 2, 1);  // a duplicate key
  EXPECT_THROW(loader.FlushRows(), EIBCError);
  // The loader still holds both rows after the error, counted from 0: the first is 0 and the last
  // is 1.
  EXPECT_EQ(loader.LastRow(), 1);
  EXPECT_EQ(loader.FirstRow(), 0);
  // Not even the first row of the failed batch, which had no conflict by itself, stays in the
  // table.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 0);
}

using LoaderServerTest = fbtest::TServerLiveTest<LoaderLiveBase>;

TEST_F(LoaderServerTest, BatchesOfFiftyAndTheRest) { RunBatches(); }
TEST_F(LoaderServerTest, UpdateOrInsert) { RunUpdateOrInsert(); }

}  // namespace
}  // namespace kestro
