// The bulk loader: the order checks, properties and columns of the base loader, and the
// simple loader's INSERT per row through a command that records what it runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CRAccessFakes.h"
#include "CRAccessTestUtil.h"
#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessLoader.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/MemDataFields.h"
#include "datavalues/MemDataShared.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using test::MessageOf;

// ---- fakes ------------------------------------------------------------------------------------

// Records its calls and, per execution, the parameter values ("NULL" for a null one,
// "obj" for a shared object).
class TRecordingCommand : public TCRCommand {
  KESTRO_CLASS_META(TRecordingCommand, TCRCommand, test::TFakeCommandClass)
 public:
  // The entry goes in before the base call, so calls the base makes in turn would be logged after
  // it and the log reads in call order.
  void Prepare() override {
    log.push_back("Prepare");
    TCRCommand::Prepare();
  }
  void Unprepare() override {
    log.push_back("Unprepare");
    TCRCommand::Unprepare();
  }
  void SetConnection(TCRConnection* value) override {
    log.push_back("SetConnection");
    TCRCommand::SetConnection(value);
  }
  // The cursor state is a plain member here, so preparing and unpreparing need no server: what the
  // base class sets through SetCursorState is read back as it was set.
  TCursorState GetCursorState() override { return state_; }
  void SetCursorState(TCursorState value) override { state_ = value; }
  // Execute leaves state_ alone, so a prepared command still counts as prepared after a row is
  // written, and the loader can run it again for the next row.
  bool GetPrepared() override { return state_ == csPrepared; }
  // Stands in for the database. A failure is thrown before the row is recorded, so rows holds
  // successful executions only.
  void Execute() override {
    if (fail_next) {
      // Cleared before the throw, so one setting fails one execution and a retry of the same row
      // succeeds.
      fail_next = false;
      throw Exception("execute failed");
    }
    // The values are copied out as text at this moment, because the loader may clear or overwrite
    // the parameters once Execute returns.
    std::vector<std::string> row;
    for (int i = 0; i < Params().Count(); ++i) {
      TParamDesc* p = Params().Items(i);
      const Variant v = p->GetValue();
      // Null is tested before the value type, so a null parameter is recorded as "NULL" and not as
      // whatever its value would convert to. Parameters 1 and null give {"1", "NULL"}.
      if (p->GetNull()) {
        row.push_back("NULL");
      } else if (v.VType() == varSharedObject) {
        row.push_back("obj");
      } else {
        row.push_back(v.AsString());
      }
    }
    rows.push_back(row);
  }

  std::vector<std::string> log;
  std::vector<std::vector<std::string>> rows;
  bool fail_next = false;

 private:
  TCursorState state_ = csInactive;
};

// Runs the real simple loader over a TRecordingCommand: CreateCommand is the hook that puts the
// fake in place, and the tests then compare the SQL, the call log and the rows written.
class TTestSimpleLoader : public TCRSimpleLoader {
  KESTRO_CLASS_META(TTestSimpleLoader, TCRSimpleLoader, TCRLoaderClass)
 public:
  // The cast holds because CreateCommand below puts a TRecordingCommand in command_. It
  // dereferences the pointer, so the command has to exist first; the tests call it after Prepare.
  TRecordingCommand& Cmd() const { return static_cast<TRecordingCommand&>(*command_); }

 protected:
  void CreateCommand() override { command_ = std::make_unique<TRecordingCommand>(); }
};

// A base loader that records the cells it takes.
class TRecordingLoader : public TCRLoader {
  KESTRO_CLASS_META(TRecordingLoader, TCRLoader, TCRLoaderClass)
 public:
  // Receives a cell once PutColumnData has accepted it, with the column counted from 0 and the row
  // from 1: PutColumnData(1, 1, "b") is stored as "1,1=b". A refused cell must leave no entry.
  void DoPutColumnData(int32_t col, int32_t row, const Variant& value) override {
    cells.push_back(std::to_string(col) + "," + std::to_string(row) + "=" + value.AsString());
  }
  // Lets a test close the gate that PutColumnData asks about, without a loading event.
  bool IsPutColumnDataAllowed() override { return allowed; }

  std::vector<std::string> cells;
  bool allowed = true;
};

// Columns get their index from the order of these calls, starting at 0. The defaults make an
// integer column with no size.
TCRLoaderColumn* AddColumn(TCRLoader& loader, const char* name, Word dataType = dtInt32, int32_t size = 0) {
  auto column = TCRLoaderColumn::StaticClass()->Create();
  column->Name = name;
  column->SetDataType(dataType);
  column->Size = size;
  // The unique_ptr gives up the column before the list takes it, so there is one owner. The
  // pointer returned is for looking at the column, and the caller must not delete it.
  TCRLoaderColumn* raw = column.release();
  loader.Columns().Add(raw);
  return raw;
}

// Gives a loader with columns 0 and 1 that is ready for row 1. Column 2 is therefore the first
// index too high, which the order tests rely on.
std::unique_ptr<TRecordingLoader> PreparedRecordingLoader() {
  auto loader = NewLoader<TRecordingLoader>();
  loader->SetTableName("T");
  AddColumn(*loader, "A");
  AddColumn(*loader, "B");
  loader->Prepare();
  return loader;
}

// Returns a loader that has a table name but no columns and is not prepared, so a test can still
// add columns and set properties that Prepare has to see.
std::unique_ptr<TTestSimpleLoader> NewSimpleLoader(const char* table = "t") {
  std::unique_ptr<TCRLoader> base = TTestSimpleLoader::StaticClass()->Create();
  // Create returns the base type. The downcast is right because the metaclass asked is that of
  // TTestSimpleLoader, and release() passes the one ownership on.
  std::unique_ptr<TTestSimpleLoader> loader(static_cast<TTestSimpleLoader*>(base.release()));
  loader->SetTableName(table);
  return loader;
}

// ---- the base loader --------------------------------------------------------------------------

TEST(CRLoaderTest, NewLoaderStartsWithItsDefaults) {
  auto loader = TCRLoader::StaticClass()->Create();
  EXPECT_EQ(loader->Columns().Count(), 0);
  // An unprepared loader reports 0, while Prepare and Reset set -1 for "no row yet". LastRow
  // therefore says nothing about rows until Prepare has run.
  EXPECT_EQ(loader->LastRow(), 0);
  EXPECT_EQ(loader->FirstRow(), 0);
  EXPECT_TRUE(loader->SkipReadOnly());
  EXPECT_FALSE(loader->SharedValues());
  Variant v;
  loader->GetProp(prQuoteNames, v);
  EXPECT_FALSE(v.AsBoolean());
  // prOption98 is the property that ClearValues() reports, as the next test shows by switching it
  // off, so a new loader clears its values between rows.
  loader->GetProp(prOption98, v);
  EXPECT_TRUE(v.AsBoolean());
  EXPECT_EQ(loader->GetColumnClass(), TCRLoaderColumn::StaticClass());
}

TEST(CRLoaderTest, PropertiesRoundTripAndUnknownIdsFail) {
  auto loader = TCRLoader::StaticClass()->Create();
  Variant v;
  // A known id is answered with true. An unknown one is not answered with false but raises an
  // error, as the end of this test checks.
  EXPECT_TRUE(loader->SetProp(prQuoteNames, true));
  EXPECT_TRUE(loader->SetProp(prOption98, false));
  loader->GetProp(prQuoteNames, v);
  EXPECT_TRUE(v.AsBoolean());
  loader->GetProp(prOption98, v);
  EXPECT_FALSE(v.AsBoolean());
  EXPECT_TRUE(loader->QuoteNames());
  EXPECT_FALSE(loader->ClearValues());

  // The message names the method and ends with the id, after a CR LF pair. The setter and the
  // getter have to refuse the same id, each under its own name.
  EXPECT_EQ(MessageOf([&] { loader->SetProp(5, true); }), "Internal error in TCRLoader.SetProp.\r\nInvalid Prop: 5");
  EXPECT_EQ(MessageOf([&] { loader->GetProp(5, v); }), "Internal error in TCRLoader.GetProp.\r\nInvalid Prop: 5");
}

TEST(CRLoaderTest, ColumnsAreFoundByNameIgnoringCase) {
  auto loader = TCRLoader::StaticClass()->Create();
  AddColumn(*loader, "Alpha");
  TCRLoaderColumn* beta = AddColumn(*loader, "beta");
  // The three lookups differ in how they report a missing name: IndexOf gives -1, FindColumn gives
  // nullptr and ColumnByName raises an error. Callers of the first two have to check the result.
  EXPECT_EQ(loader->Columns().IndexOf("BETA"), 1);
  EXPECT_EQ(loader->Columns().IndexOf("alpha"), 0);
  EXPECT_EQ(loader->Columns().IndexOf("gamma"), -1);
  EXPECT_EQ(loader->Columns().FindColumn("Beta"), beta);
  EXPECT_EQ(loader->Columns().FindColumn("gamma"), nullptr);
  EXPECT_EQ(loader->Columns().ColumnByName("BETA"), beta);
  EXPECT_EQ(MessageOf([&] { loader->Columns().ColumnByName("gamma"); }), "Invalid column name");
  // A column added by hand is tied to no field, which -1 marks; InitColumn is what copies a field
  // number in.
  EXPECT_EQ(beta->ActualFieldNo, -1);
}

TEST(CRLoaderTest, InitColumnTakesPrecisionForNumbersAndSizeForTheRest) {
  struct Case {
    Word DataType;
    bool Numeric;
  };
  // Both sides of the split are sampled. dtExtended falls on the non-numeric side although dtFloat
  // is numeric, so the rule can't be guessed from the type's name.
  const Case cases[] = {{dtWideString, false}, {dtInt8, true},   {dtFloat, true},  {dtExtended, false},
                        {dtCurrency, true},    {dtFMTBCD, true}, {dtDate, false},  {dtBlob, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.DataType);
    TFieldDesc field(nullptr);
    field.Name = "F";
    field.ActualFieldNo = 3;
    field.SetDataType(c.DataType);
    // The numbers all differ, so a value copied to the wrong member shows up. With Length 12,
    // Scale 4 and Size 26, a numeric column gets Precision 12 and Scale 4 with both sizes 0;
    // another gets Size 12 and DataSize 26 with Precision and Scale 0.
    field.SetSubDataType(9);
    field.Length = 12;
    field.Scale = 4;
    field.Size = 26;
    TCRLoaderColumn column;
    TCRLoader::StaticClass()->InitColumn(column, field);
    EXPECT_EQ(column.Name, "F");
    EXPECT_EQ(column.ActualFieldNo, 3);
    EXPECT_EQ(column.DataType(), c.DataType);
    EXPECT_EQ(column.SubDataType, 9);
    EXPECT_EQ(column.Precision, c.Numeric ? 12 : 0);
    EXPECT_EQ(column.Scale, c.Numeric ? 4 : 0);
    EXPECT_EQ(column.Size, c.Numeric ? 0 : 12);
    EXPECT_EQ(column.DataSize, c.Numeric ? 0 : 26);
  }
}

TEST(CRLoaderTest, BlankTableNameFailsPrepare) {
  // White space counts as blank, tabs and line ends included, so the check can't be a plain test
  // for an empty string.
  for (const char* name : {"", "   ", "\t\r\n "}) {
    SCOPED_TRACE(name);
    auto loader = PreparedRecordingLoader();
    // Row 1 moves LastRow from -1 to 0. Without this cell, a Prepare that reset the loader before
    // it failed would look the same as one that left it alone.
    loader->PutColumnData(0, 1, 5);
    loader->SetTableName(name);
    EXPECT_EQ(MessageOf([&] { loader->Prepare(); }), "TableName must be defined");
    EXPECT_EQ(loader->LastRow(), 0);  // not reset
  }
}

TEST(CRLoaderTest, CellsArriveInRowOrder) {
  struct Step {
    int32_t Col;
    int32_t Row;
  };
  // Rows are numbered from 1 in calls but from 0 in LastRow. A cell is accepted for the current
  // row, LastRow + 1, or for the next, LastRow + 2. With LastRow -1 that leaves row 1: row 2 is
  // too far on, and row 0 is refused although it would match the "current" row.
  struct Case {
    const char* Name;
    std::vector<Step> Accepted;  // put first, all accepted
    Step Refused;
    const char* Message;
  };
  const Case cases[] = {
      {"first cell for row 2", {}, {0, 2}, "Invalid row number"},
      {"row 0", {}, {0, 0}, "Invalid row number"},
      {"row 3 while row 1 is current", {{1, 1}, {0, 1}, {1, 1}}, {0, 3}, "Invalid row number"},
      {"back to row 1", {{0, 1}, {0, 2}}, {1, 1}, "Invalid row number"},
      {"column = column count", {}, {2, 1}, "Invalid column number"},
      {"negative column", {{0, 1}}, {-1, 2}, "Invalid column number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto loader = PreparedRecordingLoader();
    EXPECT_EQ(loader->LastRow(), -1);
    // The value encodes the position, so column 1 of row 1 gets 11.
    for (const Step& s : c.Accepted) loader->PutColumnData(s.Col, s.Row, s.Col * 10 + s.Row);
    // Taken just before the refused call. The checks have to come before the change: a cell such
    // as column -1 of row 2 must not move the loader on to row 2 and then fail.
    const int32_t lastRow = loader->LastRow();
    const size_t cells = loader->cells.size();
    EXPECT_EQ(cells, c.Accepted.size());
    EXPECT_EQ(MessageOf([&] { loader->PutColumnData(c.Refused.Col, c.Refused.Row, 1); }), c.Message);
    EXPECT_EQ(loader->LastRow(), lastRow);
    EXPECT_EQ(loader->cells.size(), cells);
  }
}

TEST(CRLoaderTest, CellsOfTheCurrentRowComeInAnyOrderAndOverwrite) {
  auto loader = PreparedRecordingLoader();
  // The base loader does not gather cells per row: it passes them on as they come. Column 1 may
  // precede column 0, and an overwritten cell reaches DoPutColumnData twice, first as "b" and then
  // as "b2".
  loader->PutColumnData(1, 1, "b");
  loader->PutColumnData(0, 1, "a");
  loader->PutColumnData(1, 1, "b2");
  EXPECT_EQ(loader->LastRow(), 0);
  loader->PutColumnData(0, 2, "c");
  EXPECT_EQ(loader->LastRow(), 1);
  EXPECT_EQ(loader->cells, (std::vector<std::string>{"1,1=b", "0,1=a", "1,1=b2", "0,2=c"}));
  // Steps back by one row, here from 1 to 0, so that row 2 could be given again.
  loader->DiscardLastRow();
  EXPECT_EQ(loader->LastRow(), 0);
  loader->Reset();
  EXPECT_EQ(loader->LastRow(), -1);
  EXPECT_EQ(loader->FirstRow(), 0);
  loader->DiscardLastRow();  // -1 is below FirstRow
  EXPECT_EQ(loader->LastRow(), -1);
}

TEST(CRLoaderTest, CellsAreRefusedWhileNotAllowed) {
  auto loader = PreparedRecordingLoader();
  loader->allowed = false;
  // The permission is checked before the row is advanced, so LastRow is still -1 and no cell has
  // been passed on.
  EXPECT_EQ(MessageOf([&] { loader->PutColumnData(0, 1, 1); }),
            "The PutColumnData method must be called from the OnPutData event only");
  EXPECT_EQ(loader->LastRow(), -1);
  EXPECT_TRUE(loader->cells.empty());
}

// ---- the simple loader ------------------------------------------------------------------------

TEST(CRSimpleLoaderTest, BuildsOneInsertWithAnInputParameterPerColumn) {
  struct Case {
    const char* Table;
    bool QuoteNames;
    const char* Sql;
  };
  // Bare names are upper-cased and quoted only when they need it, so my table becomes "MY TABLE",
  // while a name given in quotes keeps its case. prQuoteNames acts on the column names and keeps
  // their case as well; the table t still becomes T.
  const Case cases[] = {
      {"t", false, "INSERT INTO T(A,B) VALUES (?,?)"},
      {"t", true, "INSERT INTO T(\"a\",\"b\") VALUES (?,?)"},
      {"s.t", false, "INSERT INTO S.T(A,B) VALUES (?,?)"},
      {"my table", false, "INSERT INTO \"MY TABLE\"(A,B) VALUES (?,?)"},
      {"\"Mixed\"", false, "INSERT INTO \"Mixed\"(A,B) VALUES (?,?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto loader = NewSimpleLoader(c.Table);
    AddColumn(*loader, "a", dtInt32, 0);
    AddColumn(*loader, "b", dtString, 20);
    loader->SetProp(prQuoteNames, c.QuoteNames);
    // The gate is closed until Prepare has built the parameters that the cells are written to.
    EXPECT_FALSE(loader->IsPutColumnDataAllowed());
    loader->Prepare();
    TRecordingCommand& cmd = loader->Cmd();
    EXPECT_EQ(cmd.SQL(), c.Sql);
    EXPECT_EQ(cmd.FinalSQL(), c.Sql);  // taken unchanged
    // The connection must be in place before the command is prepared, and preparing happens once,
    // whatever the number of rows to come.
    EXPECT_EQ(cmd.log, (std::vector<std::string>{"Unprepare", "SetConnection", "Prepare"}));
    Variant parseDisabled;
    cmd.GetProp(prParseDisabled, parseDisabled);
    EXPECT_TRUE(parseDisabled.AsBoolean());
    // An assertion that ends the test, because the lines below index the parameters.
    ASSERT_EQ(cmd.Params().Count(), 2);
    EXPECT_EQ(cmd.Params().Items(0)->GetParamType(), pdInput);
    EXPECT_EQ(cmd.Params().Items(0)->GetDataType(), dtInt32);
    EXPECT_EQ(cmd.Params().Items(1)->GetParamType(), pdInput);
    EXPECT_EQ(cmd.Params().Items(1)->GetDataType(), dtString);
    // The declared column size is handed on to the parameter, so the string column's 20 has to
    // arrive here.
    EXPECT_EQ(cmd.Params().Items(1)->GetSize(), 20);
    EXPECT_TRUE(loader->IsPutColumnDataAllowed());
  }
}

TEST(CRSimpleLoaderTest, CellsBeforePrepareAreRefused) {
  auto loader = NewSimpleLoader();
  AddColumn(*loader, "A");
  // The simple loader reports this with the message of the base loader, although the real cause
  // here is that Prepare has not been called.
  EXPECT_EQ(MessageOf([&] { loader->PutColumnData(0, 1, 1); }),
            "The PutColumnData method must be called from the OnPutData event only");
}

TEST(CRSimpleLoaderTest, WritesEachRowWhenTheNextBeginsAndTheLastAtFlush) {
  for (bool clearValues : {true, false}) {
    SCOPED_TRACE(clearValues);
    auto loader = NewSimpleLoader();
    AddColumn(*loader, "A");
    AddColumn(*loader, "B", dtString, 10);
    // With true the parameters are set to null after a row is written; with false they keep their
    // values for the next row.
    loader->SetProp(prOption98, clearValues);
    loader->Prepare();
    TRecordingCommand& cmd = loader->Cmd();
    loader->PutColumnData(0, 1, 1);
    loader->PutColumnData(1, 1, "x");
    // A complete row is still not written: more cells for row 1 could follow, so the loader waits
    // until row 2 begins or FlushRows is called.
    EXPECT_TRUE(cmd.rows.empty());
    loader->PutColumnData(0, 2, 2);  // B of row 2 is not given
    ASSERT_EQ(cmd.rows.size(), 1u);
    EXPECT_EQ(cmd.rows[0], (std::vector<std::string>{"1", "x"}));
    // FirstRow is the first row not yet written and LastRow the current one, both from 0. After
    // row 1 is written and row 2 begun, both are 1: one row is pending.
    EXPECT_EQ(loader->FirstRow(), 1);
    EXPECT_EQ(loader->LastRow(), 1);
    loader->FlushRows();
    ASSERT_EQ(cmd.rows.size(), 2u);
    // The cell left out shows the difference: cleared parameters give null, kept ones repeat the
    // "x" of row 1.
    EXPECT_EQ(cmd.rows[1], (std::vector<std::string>{"2", clearValues ? "NULL" : "x"}));
    EXPECT_EQ(loader->FirstRow(), 2);
    // FirstRow is now 2 and LastRow 1, so nothing is pending, and a second flush must not insert
    // the last row again.
    loader->FlushRows();
    EXPECT_EQ(cmd.rows.size(), 2u);
  }
}

TEST(CRSimpleLoaderTest, RefusedCellDoesNotWriteThePendingRow) {
  auto loader = NewSimpleLoader();
  AddColumn(*loader, "A");
  loader->Prepare();
  loader->PutColumnData(0, 1, 1);
  // Both refused cells name a row after the pending one, which is what normally triggers its
  // INSERT. The column and row checks have to come before that write, or a bad cell would send row
  // 1 to the database as a side effect.
  EXPECT_EQ(MessageOf([&] { loader->PutColumnData(1, 2, 2); }), "Invalid column number");
  EXPECT_EQ(MessageOf([&] { loader->PutColumnData(0, 3, 2); }), "Invalid row number");
  EXPECT_TRUE(loader->Cmd().rows.empty());
  EXPECT_EQ(loader->FirstRow(), 0);
  EXPECT_EQ(loader->LastRow(), 0);
}

TEST(CRSimpleLoaderTest, FailingExecuteKeepsTheRowPending) {
  auto loader = NewSimpleLoader();
  AddColumn(*loader, "A");
  loader->Prepare();
  TRecordingCommand& cmd = loader->Cmd();
  loader->PutColumnData(0, 1, 1);
  cmd.fail_next = true;
  // The first cell of row 2 makes the loader write row 1, and that write fails. Neither counter
  // may move and the value of row 1 must stay in its parameter, so that the caller can repeat the
  // very same call.
  EXPECT_EQ(MessageOf([&] { loader->PutColumnData(0, 2, 2); }), "execute failed");
  EXPECT_EQ(loader->FirstRow(), 0);
  EXPECT_EQ(loader->LastRow(), 0);
  EXPECT_TRUE(cmd.rows.empty());
  loader->PutColumnData(0, 2, 2);  // the retry writes row 1
  loader->FlushRows();
  EXPECT_EQ(cmd.rows, (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
}

TEST(CRSimpleLoaderTest, SharedObjectsAreReferencedWhileAParameterShowsThem) {
  for (bool clearValues : {true, false}) {
    SCOPED_TRACE(clearValues);
    // A new object has a count of 1, which belongs to this test; putting it in the Variant adds
    // none. The counts below are therefore 1 plus what the loader holds.
    auto* obj = new TSharedObject();
    Variant ref;
    SharedObjectToVariant(obj, ref);
    {
      auto loader = NewSimpleLoader();
      AddColumn(*loader, "A", dtBlob);
      AddColumn(*loader, "B");
      loader->SetProp(prOption98, clearValues);
      loader->Prepare();
      loader->PutColumnData(0, 1, ref);
      loader->PutColumnData(0, 1, ref);  // overwritten: still one reference
      loader->PutColumnData(1, 1, 7);
      EXPECT_EQ(obj->RefCount(), 2);
      // Tells that the loader holds a reference it will have to give up later.
      EXPECT_TRUE(loader->SharedValues());
      loader->FlushRows();
      EXPECT_EQ(loader->Cmd().rows[0], (std::vector<std::string>{"obj", "7"}));
      if (clearValues) {
        // Clearing after the INSERT gives the reference back, and the parameter must be nulled
        // along with it, or it would go on showing an object that the loader no longer keeps
        // alive.
        EXPECT_EQ(obj->RefCount(), 1);
        EXPECT_FALSE(loader->SharedValues());
        EXPECT_TRUE(loader->Cmd().Params().Items(0)->GetValue().IsNull());
      } else {
        // kept for the next row, so still referenced; another value gives it up
        EXPECT_EQ(obj->RefCount(), 2);
        // Column 0 takes an integer in place of the object. The old reference has to be dropped at
        // the overwrite, not at the next flush.
        loader->PutColumnData(0, 2, 8);
        EXPECT_EQ(obj->RefCount(), 1);
        loader->PutColumnData(0, 2, ref);
        EXPECT_EQ(obj->RefCount(), 2);
      }
    }
    // the loader gave up what it still held when it was destroyed
    EXPECT_EQ(obj->RefCount(), 1);
    // Drops the test's own reference, the last one; the object must not be used after this.
    obj->Release();
  }
}

TEST(CRSimpleLoaderTest, FinishUnpreparesAndResets) {
  auto* obj = new TSharedObject();
  Variant ref;
  SharedObjectToVariant(obj, ref);
  auto loader = NewSimpleLoader();
  AddColumn(*loader, "A");
  loader->Prepare();
  // The reference is used again after Finish and the second Prepare, so the loader has to keep the
  // same command object throughout.
  TRecordingCommand& cmd = loader->Cmd();
  loader->PutColumnData(0, 1, ref);
  // Forgets the calls made by Prepare, so the log below holds those of Finish alone.
  cmd.log.clear();
  // Finish does not flush: the pending row is dropped, its reference is given up and no INSERT
  // runs. A caller that wants the last row has to call FlushRows first.
  loader->Finish();
  EXPECT_EQ(cmd.log, (std::vector<std::string>{"Unprepare"}));
  EXPECT_EQ(cmd.Params().Count(), 0);
  EXPECT_EQ(loader->LastRow(), -1);
  EXPECT_EQ(loader->FirstRow(), 0);
  EXPECT_EQ(obj->RefCount(), 1);
  EXPECT_TRUE(cmd.rows.empty());

  loader->Prepare();  // a loader can be prepared again
  // One and not two: Finish emptied the parameter list, so preparing again does not add to the old
  // one.
  EXPECT_EQ(cmd.Params().Count(), 1);
  loader->PutColumnData(0, 1, 3);
  loader->FlushRows();
  EXPECT_EQ(cmd.rows, (std::vector<std::vector<std::string>>{{"3"}}));
  obj->Release();
}

}  // namespace
}  // namespace kestro
