// The loader's column probe over a fake driver whose record set describes a table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CRAccessFakes.h"
#include "CRAccessTestUtil.h"
#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessLoader.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/CRAccessTransaction.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using test::MessageOf;

// Runs a loader's table probe against a scripted driver and checks both the SQL it sends and the
// columns it builds. A test fixture fills one global state with column descriptions, and the
// loader then opens a record set through the connection's metaclass. That record set's command
// logs the SQL and may fail, and its field descriptions come from the same state. The tests read
// the logs and the loader's column list afterwards, so the state has to be reset before each test.
struct TProbeColumn {
  const char* Name;
  Word DataType;
  Word Length;
  Word Scale;
  bool ReadOnly;
};

// What the fake driver describes and what it saw.
struct TProbeState {
  std::vector<TProbeColumn> columns;
  std::vector<std::string> executed;
  std::vector<std::string> props;
  // Last transaction handed to a probe command; not owned here.
  TCRTransaction* transaction = nullptr;
  bool fail = false;
  // Record sets alive now; the constructor and destructor keep the count.
  int live = 0;
};
// Global because the loader creates the record set itself, so a test has no pointer to it or to
// its command.
TProbeState probe;

class TProbeCommand : public TCRCommand {
  KESTRO_CLASS_META(TProbeCommand, TCRCommand, test::TFakeCommandClass)
 public:
  void SetTransaction(TCRTransaction* value) override { probe.transaction = value; }
  TCursorState GetCursorState() override { return state_; }
  void SetCursorState(TCursorState value) override { state_ = value; }
  // Relies on csPrepared and csExecuted ordering at or above each other in the enum, so an
  // executed command also counts as prepared.
  bool GetPrepared() override { return state_ >= csPrepared; }
  void Execute() override {
    // Logged before the failure check, so a failing statement is still recorded; the cursor state
    // advances only on success.
    probe.executed.push_back(SQL());
    if (probe.fail) throw Exception("no such table");
    state_ = csExecuted;
  }

 private:
  TCursorState state_ = csInactive;
};

class TProbeRecordSet : public TCRRecordSet {
  KESTRO_CLASS_META(TProbeRecordSet, TCRRecordSet, TCRRecordSetClass)
 public:
  TProbeRecordSet() { ++probe.live; }
  ~TProbeRecordSet() override { --probe.live; }
  TCommandType GetCommandType() const override { return ctCursor; }
  bool SetProp(int32_t prop, const Variant& value) override {
    probe.props.push_back(std::to_string(prop) + "=" + value.AsString());
    return TCRRecordSet::SetProp(prop, value);
  }
  // There are never rows to fetch: the probe works from field descriptions alone.
  bool Fetch(bool) override { return false; }

 protected:
  void CreateCommand() override { SetCommand(new TProbeCommand()); }
  void CreateFieldDescs() override {
    for (const TProbeColumn& c : probe.columns) {
      TFieldDesc* f = CreateFieldDesc();
      f->Name = c.Name;
      f->ActualName = c.Name;
      f->SetDataType(c.DataType);
      f->Length = c.Length;
      f->Scale = c.Scale;
      f->Size = DataClass()->GetFieldDataSize(c.DataType, c.Length);
      f->ReadOnly = c.ReadOnly;
      // Count is read before Add, so numbering starts at 1. The offset of 10 keeps ActualFieldNo
      // distinct from FieldNo: PRICE, the second column, gets 2 and 12.
      f->FieldNo = static_cast<Word>(Fields().Count() + 1);
      f->ActualFieldNo = 10 + f->FieldNo;
      Fields().Add(f);
    }
  }
};

class TProbeTransaction : public TCRTransaction {
  KESTRO_CLASS_META(TProbeTransaction, TCRTransaction, TCRTransactionClass)
};

struct TProbeConnectionClass : TCRConnectionClass {
  using TCRConnectionClass::TCRConnectionClass;
  const TCRCommandClass* GetCommandClass() const override { return TProbeCommand::StaticClass(); }
  const TCRRecordSetClass* GetRecordSetClass() const override { return TProbeRecordSet::StaticClass(); }
  const TCRTransactionClass* GetTransactionClass() const override { return TProbeTransaction::StaticClass(); }
};

class TProbeConnection : public TCRConnection {
  KESTRO_CLASS_META(TProbeConnection, TCRConnection, TProbeConnectionClass)
 public:
  void Disconnect() override {}
};

void AddColumnTo(TCRLoader* loader) {
  auto column = TCRLoaderColumn::StaticClass()->Create();
  column->Name = "OLD";
  // release() gives up the only owning pointer, leaving the column to the loader's list.
  loader->Columns().Add(column.release());
}

class CRLoaderProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also clears the failure switch, the logs and the transaction pointer left by the previous
    // test.
    probe = TProbeState();
    probe.columns = {{"ID", dtInt32, 0, 0, false},
                     {"PRICE", dtBCD, 18, 2, false},
                     {"NAME", dtString, 40, 0, false},
                     {"TOTAL", dtFloat, 0, 0, true}};
    connection_ = NewConnection<TProbeConnection>();
    loader_ = TCRLoader::StaticClass()->Create();
    loader_->SetConnection(connection_.get());
    loader_->SetTransaction(connection_->GetInternalTransaction());
  }
  // Runs while the loader and connection still exist, so a record set that either of them kept
  // after the probe would fail here, including after a failed open.
  void TearDown() override { EXPECT_EQ(probe.live, 0); }

  std::vector<std::string> ColumnNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < loader_->Columns().Count(); ++i) names.push_back(loader_->Columns().Items(i)->Name);
    return names;
  }

  TCRConnectionPtr connection_;
  // Declared after connection_ so that it is destroyed first, while the connection it points to is
  // still alive.
  std::unique_ptr<TCRLoader> loader_;
};

// Unquoted names are upper-cased and quoted ones keep their case. A name that is not a plain
// identifier is quoted whole, so the semicolon case remains one table name instead of becoming a
// second statement.
TEST_F(CRLoaderProbeTest, OpensAnEmptySelectOfTheNormalisedTable) {
  struct Case {
    const char* Table;
    const char* Sql;
  };
  const Case cases[] = {
      {"items", "SELECT * FROM ITEMS WHERE 1=0"},
      {"s.items", "SELECT * FROM S.ITEMS WHERE 1=0"},
      {"\"Mixed\"", "SELECT * FROM \"Mixed\" WHERE 1=0"},
      {"x; DROP TABLE y", "SELECT * FROM \"X; DROP TABLE Y\" WHERE 1=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Table);
    probe.executed.clear();
    probe.props.clear();
    loader_->SetTableName(c.Table);
    loader_->CreateColumnsFromTable();
    EXPECT_EQ(probe.executed, (std::vector<std::string>{c.Sql}));
    EXPECT_EQ(probe.props, (std::vector<std::string>{"12=True"}));
    EXPECT_EQ(probe.transaction, connection_->GetInternalTransaction());
  }
}

TEST_F(CRLoaderProbeTest, BuildsColumnsFromTheFields) {
  loader_->SetTableName("items");
  // This stale column must be gone after the first call, which shows that the list is replaced,
  // not extended.
  AddColumnTo(loader_.get());
  loader_->CreateColumnsFromTable();
  EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"ID", "PRICE", "NAME"}));  // TOTAL is read-only
  const TCRLoaderColumn* price = loader_->Columns().Items(1);
  EXPECT_EQ(price->ActualFieldNo, 12);
  EXPECT_EQ(price->DataType(), dtBCD);
  EXPECT_EQ(price->Precision, 18);
  EXPECT_EQ(price->Scale, 2);
  const TCRLoaderColumn* name = loader_->Columns().Items(2);
  EXPECT_EQ(name->Size, 40);
  EXPECT_EQ(name->DataSize, 43);

  loader_->SetSkipReadOnly(false);
  // A second call on the filled list must give four columns, not seven.
  loader_->CreateColumnsFromTable();
  EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"ID", "PRICE", "NAME", "TOTAL"}));
}

// Only entries numbered -1 are looked up, ignoring case: "name" finds NAME, the third field, and
// gets 13. ID keeps 5 although its field has 11, and GONE matches nothing and stays -1.
TEST_F(CRLoaderProbeTest, FillsMissingNumbersByName) {
  loader_->SetTableName("items");
  const char* names[] = {"name", "ID", "GONE"};
  const int32_t numbers[] = {-1, 5, -1};
  for (int i = 0; i < 3; ++i) {
    auto column = TCRLoaderColumn::StaticClass()->Create();
    column->Name = names[i];
    column->ActualFieldNo = numbers[i];
    loader_->Columns().Add(column.release());
  }
  loader_->FillColumnNumbersFromTable();
  EXPECT_EQ(loader_->Columns().Items(0)->ActualFieldNo, 13);
  EXPECT_EQ(loader_->Columns().Items(1)->ActualFieldNo, 5);  // known already
  EXPECT_EQ(loader_->Columns().Items(2)->ActualFieldNo, -1);
}

// A blank name is rejected before any SQL runs, and a failed execute raises before the existing
// columns are cleared, so OLD survives both.
TEST_F(CRLoaderProbeTest, FailuresLeaveTheColumnsAlone) {
  AddColumnTo(loader_.get());
  loader_->SetTableName("  ");
  EXPECT_EQ(MessageOf([&] { loader_->CreateColumnsFromTable(); }), "TableName must be defined");
  EXPECT_TRUE(probe.executed.empty());
  loader_->SetTableName("items");
  probe.fail = true;
  EXPECT_EQ(MessageOf([&] { loader_->CreateColumnsFromTable(); }), "no such table");
  EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"OLD"}));
}

}  // namespace
}  // namespace kestro
