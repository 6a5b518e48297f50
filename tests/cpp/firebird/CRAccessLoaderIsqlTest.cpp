// The simple loader's INSERT, built with Firebird's identifier rules, is valid Firebird
// SQL: isql-fb prepares it (SET PLANONLY ON) against a fixture table on an embedded
// database. isql-fb runs as a child process on its own database file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FbTestEnv.h"
#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessLoader.h"
#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCParser.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

constexpr const char* kIsql = "/usr/bin/isql-fb";

// Supplies Firebird's SQL info and parser classes, from which the loader's identifier handling
// follows.
struct TIsqlCommandClass : TCRCommandClass {
  using TCRCommandClass::TCRCommandClass;
  const TSQLInfoClass* GetSQLInfoClass() const override { return TIBCSQLInfo::StaticClass(); }
  const TSQLParserClass* GetParserClass() const override { return TIBCParser::StaticClass(); }
};

// Keeps the text; nothing runs on a server.
class TIsqlCommand : public TCRCommand {
  KESTRO_CLASS_META(TIsqlCommand, TCRCommand, TIsqlCommandClass)
 public:
  TCursorState GetCursorState() override { return state_; }
  void SetCursorState(TCursorState value) override { state_ = value; }
  bool GetPrepared() override { return state_ == csPrepared; }
  void Execute() override {}

 private:
  TCursorState state_ = csInactive;
};

class TIsqlLoader : public TCRSimpleLoader {
  KESTRO_CLASS_META(TIsqlLoader, TCRSimpleLoader, TCRLoaderClass)
 protected:
  void CreateCommand() override { command_ = std::make_unique<TIsqlCommand>(); }
};

struct TRun {
  // Stays -1 when the child cannot be started or does not exit normally, so it is never mistaken
  // for success.
  int ExitCode = -1;
  std::string Output;
};

TRun RunIsql(const std::filesystem::path& script) {
  TRun run;
  // The time limit ends a hanging isql after 120 seconds. popen passes on standard output only, so
  // 2>&1 brings the error messages into Output too. The path stands in single quotes and must not
  // contain one.
  const std::string command = "timeout 120 " + std::string(kIsql) + " -q -b -i '" + script.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.Output += buffer;
  // pclose waits for the child and returns an encoded wait status, from which the exit code has to
  // be extracted.
  const int status = pclose(pipe);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class CRLoaderIsqlTest : public fbtest::FirebirdTest {
 protected:
  void SetUp() override {
    // The skip returns at once, before the base class sets anything up.
    if (!std::filesystem::exists(kIsql)) GTEST_SKIP() << kIsql << " is not installed";
    fbtest::FirebirdTest::SetUp();
  }

  // Creates the fixture database and prepares each statement; isql stops at the first
  // that fails (-b).
  TRun Prepare(const std::vector<std::string>& statements) {
    // Each call gets its own script and database file, since CREATE DATABASE refuses a file that
    // exists.
    const std::string n = std::to_string(++runs_);
    const std::filesystem::path script = TempDir() / ("check" + n + ".sql");
    std::ofstream out(script);
    // Dialect 3 makes double-quoted text an identifier. The table must be created and committed
    // before PLANONLY is switched on, because from there on statements are prepared but not run.
    out << "SET SQL DIALECT 3;\n"
        << "CREATE DATABASE " << fbtest::SqlQuoted(EmbeddedDbPath("isql" + n + ".fdb")) << " DEFAULT CHARACTER SET UTF8;\n"
        << "CREATE TABLE \"Order Items\" (ID INTEGER NOT NULL, \"Name\" VARCHAR(20), PRICE NUMERIC(18,2),\n"
        << "  NOTE BLOB SUB_TYPE TEXT, CREATED TIMESTAMP);\n"
        << "COMMIT;\n"
        << "SET PLANONLY ON;\n";
    for (const std::string& s : statements) out << s << ";\n";
    // Closing flushes the script to disk before isql reads it.
    out.close();
    return RunIsql(script);
  }

 private:
  int runs_ = 0;
};

std::string LoaderInsert(const char* table, const std::vector<const char*>& columns, bool quoteNames) {
  auto loader = NewLoader<TIsqlLoader>();
  loader->SetTableName(table);
  for (const char* name : columns) {
    auto column = TCRLoaderColumn::StaticClass()->Create();
    column->Name = name;
    column->SetDataType(dtString);
    column->Size = 20;
    loader->Columns().Add(column.release());
  }
  // Must come before Prepare, which builds the SQL with the quoting chosen here.
  loader->SetProp(prQuoteNames, quoteNames);
  loader->Prepare();
  return loader->GetCommand()->SQL();
}

TEST_F(CRLoaderIsqlTest, GeneratedInsertPreparesOnFirebird) {
  const std::string plain =
      LoaderInsert("\"Order Items\"", {"id", "\"Name\"", "Price", "note", "created"}, false);
  // Unquoted names are folded to upper case, as Price to PRICE, while a name given in quotes keeps
  // its case.
  EXPECT_EQ(plain, "INSERT INTO \"Order Items\"(ID,\"Name\",PRICE,NOTE,CREATED) VALUES (?,?,?,?,?)");
  const std::string quoted = LoaderInsert("\"Order Items\"", {"ID", "Name", "PRICE"}, true);
  // With quoting on, the column names are quoted as given; the table name already has its quotes
  // and gets no second pair.
  EXPECT_EQ(quoted, "INSERT INTO \"Order Items\"(\"ID\",\"Name\",\"PRICE\") VALUES (?,?,?)");

  const TRun ok = Prepare({plain, quoted});
  EXPECT_EQ(ok.ExitCode, 0) << ok.Output;
  EXPECT_EQ(ok.Output, "");

  // The check itself refuses a statement the table does not take.
  const TRun bad = Prepare({LoaderInsert("\"Order Items\"", {"ID", "Name"}, false)});
  // Without quotes Name becomes NAME, but the table has only "Name". The exit code would also
  // differ from 0 if isql never ran, so the message is checked as well.
  EXPECT_NE(bad.ExitCode, 0);
  EXPECT_NE(bad.Output.find("Column unknown"), std::string::npos) << bad.Output;
}

}  // namespace
}  // namespace kestro
