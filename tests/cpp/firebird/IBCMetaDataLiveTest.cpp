// Firebird metadata against a schema made for the test (tables, a view, indexes,
// constraints, a procedure, a function, a sequence and a role), on the embedded engine and
// on the test server: the rows of every kind compared with what the schema declares.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../dataaccess/CRAccessMetaDataTestUtil.h"
#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "dataaccess/CRAccessMetaData.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCMetaData.h"

namespace kestro {
namespace {

using fbtest::TDbTarget;

// The order matters: DEPT comes before the foreign key that refers to it, EMP before its comment,
// index and view, and the package before its body. Several checks compare complete lists or
// counts, so an added table, view, routine or sequence changes what they expect.
const char* const kSchema[] = {
    "CREATE TABLE DEPT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(30) NOT NULL UNIQUE)",
    "CREATE TABLE EMP (ID INTEGER NOT NULL, DEPT_ID INTEGER, SALARY NUMERIC(10,2) DEFAULT 0, NOTE VARCHAR(20), "
    "CONSTRAINT PK_EMP PRIMARY KEY (ID), CONSTRAINT FK_EMP_DEPT FOREIGN KEY (DEPT_ID) REFERENCES DEPT (ID), "
    "CONSTRAINT CK_SAL CHECK (SALARY >= 0))",
    "COMMENT ON TABLE EMP IS 'employees'",
    "CREATE DESCENDING INDEX IX_EMP_SAL ON EMP (SALARY, NOTE)",
    "CREATE VIEW V_EMP AS SELECT ID, NOTE FROM EMP",
    "CREATE PROCEDURE GET_EMP (P_ID INTEGER) RETURNS (O_NOTE VARCHAR(20), O_SAL NUMERIC(10,2)) AS BEGIN SUSPEND; "
    "END",
    "CREATE FUNCTION ADD_ONE (X INTEGER) RETURNS INTEGER AS BEGIN RETURN X + 1; END",
    "CREATE PACKAGE PKG AS BEGIN FUNCTION TWICE (Y INTEGER, Z INTEGER) RETURNS INTEGER; END",
    "CREATE PACKAGE BODY PKG AS BEGIN FUNCTION TWICE (Y INTEGER, Z INTEGER) RETURNS INTEGER AS BEGIN RETURN 2 * Y; "
    "END END",
    "CREATE SEQUENCE GEN_EMP",
    "CREATE ROLE R_READER",
};

class MetaDataLiveBase : public fbtest::TLiveDb {
 protected:
  void Open(const TDbTarget& target) {
    ConnectDb(target);
    CommitDdl(kSchema);
    md_ = NewMetaData<TGDSMetaData>();
  }
  void Close() {
    // The metadata object goes before the connection it was used with.
    md_.reset();
    CloseDb();
  }

  // Each line is one restriction in the form NAME=value; an empty list asks for everything of the
  // kind. The result belongs to the metadata object and is not freed here. The checks read one
  // result to the end before they ask for the next, and new ones should do the same.
  TMemData& Get(const char* kind, std::initializer_list<const char*> lines) {
    TStringList restrictions;
    for (const char* line : lines) restrictions.Add(line);
    return *md_->GetMetaData(connection_.get(), transaction_, kind, restrictions);
  }

  // The rows of a result, the named columns of each joined by "|" ("NULL" for null).
  static std::vector<std::string> Rows(TMemData& data, std::initializer_list<const char*> columns) {
    std::vector<int> numbers;
    for (const char* name : columns) {
      TFieldDesc* field = data.FieldByName(name);
      EXPECT_NE(field, nullptr) << name;
      // An unknown column is recorded as a failure, and column 1 stands in for it, so the test
      // goes on without using a null pointer.
      numbers.push_back(field != nullptr ? field->FieldNo : 1);
    }
    return test::RowsOf(data, numbers);
  }

  // Only the rows whose first column does not start with "RDB$", "MON$" or "SEC$".
  static std::vector<std::string> UserRows(std::vector<std::string> rows) {
    // The prefix is looked for at the start of the joined row, so the name must be the first
    // column requested. For example, "RDB$DATABASE|SYSTEM TABLE|NULL" is dropped and
    // "EMP|TABLE|employees" is kept.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const std::string& r) {
                                return r.rfind("RDB$", 0) == 0 || r.rfind("MON$", 0) == 0 ||
                                       r.rfind("SEC$", 0) == 0;
                              }),
               rows.end());
    return rows;
  }

  // Gives the statement of the latest request, so it must be read straight after the Get call it
  // is meant to check.
  std::string LastSQL() const { return md_->RecordSet()->SQL(); }

  void CheckTables() {
    TMemData& all = Get("Tables", {});
    std::vector<std::string> names = Rows(all, {"TABLE_NAME"});
    // Without restrictions each relation of the database has to appear, system tables included, so
    // the count is compared with the server's own instead of a fixed number.
    EXPECT_EQ(static_cast<int64_t>(names.size()),
              fbtest::QueryInt64(*connection_, transaction_->TransactionHandlePtr(), "SELECT COUNT(*) FROM RDB$RELATIONS"));
    // The rows come ordered by name, which lets the lists below be compared in a fixed order.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    std::vector<std::string> typed = Rows(all, {"TABLE_NAME", "TABLE_TYPE", "DESCRIPTION"});
    EXPECT_NE(std::find(typed.begin(), typed.end(), "RDB$DATABASE|SYSTEM TABLE|NULL"), typed.end());
    EXPECT_EQ(UserRows(typed),
              (std::vector<std::string>{"DEPT|TABLE|NULL", "EMP|TABLE|employees", "V_EMP|VIEW|NULL"}));
    EXPECT_EQ(Rows(all, {"TABLE_CATALOG", "TABLE_SCHEMA"}).front(), "NULL|NULL");

    // The local scope leaves out the system tables by itself, so UserRows is not needed here.
    EXPECT_EQ(Rows(Get("Tables", {"SCOPE=local"}), {"TABLE_NAME", "TABLE_TYPE"}),
              (std::vector<std::string>{"DEPT|TABLE", "EMP|TABLE", "V_EMP|VIEW"}));
    // Both values are in lower case, yet they find the view V_EMP.
    EXPECT_EQ(Rows(Get("Tables", {"TABLE_TYPE=view", "TABLE_NAME=v_emp"}), {"TABLE_NAME"}),
              (std::vector<std::string>{"V_EMP"}));
    EXPECT_NE(LastSQL().find("AND (NOT (RDB$VIEW_BLR IS NULL) AND RDB$SYSTEM_FLAG = 0)"), std::string::npos)
        << LastSQL();
    // One restriction can name several types, separated by commas.
    std::vector<std::string> tablesAndSystem =
        Rows(Get("Tables", {"TABLE_TYPE=TABLE, SYSTEM TABLE"}), {"TABLE_NAME", "TABLE_TYPE"});
    EXPECT_EQ(UserRows(tablesAndSystem), (std::vector<std::string>{"DEPT|TABLE", "EMP|TABLE"}));
    // V_EMP is the one relation that is neither a table nor a system table, hence one row fewer
    // than in the full list. A second view in the schema would change this number.
    EXPECT_EQ(tablesAndSystem.size(), names.size() - 1);
    // A quote in a value is part of the compared name.
    EXPECT_TRUE(Rows(Get("Tables", {"TABLE_NAME=EMP' OR 'A'='A"}), {"TABLE_NAME"}).empty());
  }

  void CheckColumns() {
    TMemData& columns = Get("Columns", {"TABLE_NAME=emp"});
    // Positions count from 0. By the schema, INTEGER reads as type 8, NUMERIC(10,2) as 16 with
    // precision 10 and scale -2, and VARCHAR as 37 with no precision. NULLABLE is 0 just for ID,
    // and the default of SALARY comes without the DEFAULT keyword.
    EXPECT_EQ(Rows(columns, {"TABLE_NAME", "COLUMN_NAME", "POSITION", "DATA_TYPE", "DATA_PRECISION", "DATA_SCALE",
                             "NULLABLE", "DEFAULT_VALUE"}),
              (std::vector<std::string>{"EMP|ID|0|8|0|0|0|NULL", "EMP|DEPT_ID|1|8|0|0|1|NULL",
                                        "EMP|SALARY|2|16|10|-2|1|0", "EMP|NOTE|3|37|NULL|0|1|NULL"}));
    EXPECT_EQ(Rows(Get("Columns", {"TABLE_NAME=EMP", "COLUMN_NAME=NOTE"}), {"DATA_LENGTH"}),
              (std::vector<std::string>{"80"}));  // bytes: 20 UTF8 characters
  }

  void CheckIndexes() {
    EXPECT_EQ(Rows(Get("Indexes", {"TABLE_NAME=EMP", "INDEX_NAME=IX_EMP_SAL"}),
                   {"TABLE_NAME", "INDEX_NAME", "UNIQUE", "SORT_ORDER"}),
              (std::vector<std::string>{"EMP|IX_EMP_SAL|0|DESC"}));
    std::vector<std::string> dept = Rows(Get("Indexes", {"TABLE_NAME=DEPT"}), {"UNIQUE", "SORT_ORDER"});
    EXPECT_EQ(dept, (std::vector<std::string>{"1|ASC", "1|ASC"}));  // the primary key and the unique key
    // The columns come in the order of the index, counted from 0, and each repeats the sort
    // direction of the whole index.
    EXPECT_EQ(Rows(Get("IndexColumns", {"INDEX_NAME=IX_EMP_SAL"}),
                   {"TABLE_NAME", "INDEX_NAME", "COLUMN_NAME", "COLUMN_POSITION", "SORT_ORDER"}),
              (std::vector<std::string>{"EMP|IX_EMP_SAL|SALARY|0|DESC", "EMP|IX_EMP_SAL|NOTE|1|DESC"}));
    // Of the indexes on EMP only the one behind the primary key is unique; those on DEPT_ID and on
    // SALARY and NOTE drop out.
    EXPECT_EQ(Rows(Get("IndexColumns", {"TABLE_NAME=EMP", "UNIQUE=1"}), {"COLUMN_NAME"}),
              (std::vector<std::string>{"ID"}));
  }

  void CheckConstraints() {
    std::vector<std::string> emp = Rows(Get("Constraints", {"TABLE_NAME=EMP"}), {"CONSTRAINT_NAME", "CONSTRAINT_TYPE"});
    std::vector<std::string> named, notNull;
    // The server names the unnamed NOT NULL constraint itself, as INTEG_ and a number that the
    // test can't know. Such rows are set apart so that the named ones can be compared exactly.
    for (const std::string& r : emp) (r.rfind("INTEG_", 0) == 0 ? notNull : named).push_back(r);
    EXPECT_EQ(named, (std::vector<std::string>{"CK_SAL|CHECK", "FK_EMP_DEPT|FOREIGN KEY", "PK_EMP|PRIMARY KEY"}));
    // Stops this group if the row is missing, because the next line reads element 0.
    ASSERT_EQ(notNull.size(), 1u);  // ID NOT NULL
    // Compares from the separator on, without the generated name: "INTEG_5|CHECK" would leave
    // "|CHECK". A NOT NULL constraint is thus reported as CHECK.
    EXPECT_EQ(notNull[0].substr(notNull[0].find('|')), "|CHECK");
    EXPECT_EQ(Rows(Get("Constraints", {"TABLE_NAME=DEPT", "CONSTRAINT_TYPE=unique"}), {"CONSTRAINT_TYPE"}),
              (std::vector<std::string>{"UNIQUE"}));
    EXPECT_EQ(Rows(Get("Constraints", {"TABLE_NAME=EMP", "CONSTRAINT_TYPE=PRIMARY KEY"}), {"INDEX_NAME"}).size(), 1u);
    EXPECT_TRUE(Rows(Get("Constraints", {"CONSTRAINT_TYPE=foo"}), {"CONSTRAINT_NAME"}).empty());
    // A type that is not recognised still runs a statement, with a condition that is never true,
    // so the caller gets an empty result and no error.
    EXPECT_NE(LastSQL().find("WHERE 0 = 1"), std::string::npos) << LastSQL();
    // Unlike foo, the word unknown is a recognised type: it asks for constraints outside the list
    // of known ones. None exist here, so the result is empty too, and only the statement tells the
    // two cases apart.
    EXPECT_TRUE(Rows(Get("Constraints", {"CONSTRAINT_TYPE=unknown"}), {"CONSTRAINT_NAME"}).empty());
    EXPECT_NE(LastSQL().find("NOT RDB$CONSTRAINT_TYPE IN ('PCHECK', 'NOT NULL', 'CHECK', 'PRIMARY KEY', 'UNIQUE', "
                             "'FOREIGN KEY')"),
              std::string::npos);
    // The CHECK filter finds the check constraint and the NOT NULL one.
    EXPECT_EQ(Rows(Get("Constraints", {"TABLE_NAME=EMP", "CONSTRAINT_TYPE=check"}), {"CONSTRAINT_TYPE"}),
              (std::vector<std::string>{"CHECK", "CHECK"}));
    // The position of a constraint's column counts from 1, while IndexColumns counts from 0.
    EXPECT_EQ(Rows(Get("ConstraintColumns", {"CONSTRAINT_NAME=PK_EMP"}),
                   {"TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME", "COLUMN_POSITION"}),
              (std::vector<std::string>{"EMP|PK_EMP|ID|1"}));
  }

  void CheckProcedures() {
    // The schema's function and package need server version 3. A failed ASSERT leaves just this
    // method, so CheckAll would still go on to the next group.
    ASSERT_TRUE(connection_->IsFirebirdServerAtLeast(3));
    TMemData& all = Get("Procedures", {});
    // Procedures and functions share one list, and routines outside a package come first. A
    // function's return value counts as one output parameter, so ADD_ONE has 1 in and 1 out.
    EXPECT_EQ(Rows(all, {"PROCEDURE_PACKAGE", "PROCEDURE_NAME", "PROCEDURE_TYPE", "IN_PARAMETERS", "OUT_PARAMETERS"}),
              (std::vector<std::string>{"NULL|ADD_ONE|FUNCTION|1|1", "NULL|GET_EMP|PROCEDURE|1|2",
                                        "PKG|TWICE|FUNCTION|2|1"}));
    EXPECT_EQ(Rows(Get("Procedures", {"PROCEDURE_PACKAGE=pkg"}), {"PROCEDURE_PACKAGE", "PROCEDURE_NAME"}),
              (std::vector<std::string>{"PKG|TWICE"}));
    EXPECT_EQ(Rows(Get("Procedures", {"PROCEDURE_TYPE=function"}), {"PROCEDURE_NAME"}),
              (std::vector<std::string>{"ADD_ONE", "TWICE"}));
    // The statement joins a procedure half and a function half. Asking for functions switches the
    // first half off with a false condition and keeps the shape of the union.
    EXPECT_NE(LastSQL().find("FROM RDB$PROCEDURES P  WHERE 1 = 0 UNION ALL"), std::string::npos) << LastSQL();
    EXPECT_EQ(Rows(Get("Procedures", {"PROCEDURE_NAME=get_emp"}), {"PROCEDURE_NAME"}),
              (std::vector<std::string>{"GET_EMP"}));

    // For a procedure the positions start at 0 separately in each direction, so P_ID and O_NOTE
    // both have 0.
    EXPECT_EQ(Rows(Get("ProcedureParameters", {"PROCEDURE_NAME=GET_EMP"}),
                   {"PROCEDURE_NAME", "PARAMETER_NAME", "POSITION", "DIRECTION", "DATA_TYPE", "DATA_SCALE"}),
              (std::vector<std::string>{"GET_EMP|P_ID|0|IN|8|0", "GET_EMP|O_NOTE|0|OUT|37|0",
                                        "GET_EMP|O_SAL|1|OUT|16|-2"}));
    // Functions are numbered differently: the return value, named Result, has position 1 and the
    // arguments start at 2. The inputs are still listed first, so the rows are not in the order of
    // their positions.
    EXPECT_EQ(Rows(Get("ProcedureParameters", {"PROCEDURE_NAME=ADD_ONE"}),
                   {"PROCEDURE_NAME", "PARAMETER_NAME", "POSITION", "DIRECTION"}),
              (std::vector<std::string>{"ADD_ONE|X|2|IN", "ADD_ONE|Result|1|OUT"}));
    EXPECT_EQ(Rows(Get("ProcedureParameters", {"PROCEDURE_PACKAGE=PKG"}),
                   {"PROCEDURE_PACKAGE", "PROCEDURE_NAME", "PARAMETER_NAME", "POSITION", "DIRECTION"}),
              (std::vector<std::string>{"PKG|TWICE|Y|2|IN", "PKG|TWICE|Z|3|IN", "PKG|TWICE|Result|1|OUT"}));
    // PARAM_NAME is accepted as a restriction here, and PARAMETER_NAME in the request after it.
    EXPECT_EQ(Rows(Get("ProcedureParameters", {"PARAM_NAME=x"}), {"PROCEDURE_NAME", "PARAMETER_NAME"}),
              (std::vector<std::string>{"ADD_ONE|X"}));
    EXPECT_EQ(Rows(Get("ProcedureParameters", {"PROCEDURE_TYPE=procedure", "PARAMETER_NAME=O_SAL"}),
                   {"PARAMETER_NAME"}),
              (std::vector<std::string>{"O_SAL"}));
  }

  void CheckRolesAndGenerators() {
    std::vector<std::string> roles = Rows(Get("Roles", {}), {"ROLE_NAME"});
    // The server has roles of its own, so the test looks for its role in the list instead of
    // comparing the whole list.
    EXPECT_NE(std::find(roles.begin(), roles.end(), "R_READER"), roles.end());
    EXPECT_EQ(Rows(Get("Roles", {"ROLE_NAME=r_reader"}), {"ROLE_NAME"}), (std::vector<std::string>{"R_READER"}));
    EXPECT_EQ(Rows(Get("Generators", {"SCOPE=local"}), {"GENERATOR_NAME"}), (std::vector<std::string>{"GEN_EMP"}));
    EXPECT_EQ(Rows(Get("Generators", {"SCOPE=Local", "GENERATOR_NAME=gen_emp"}), {"GENERATOR_NAME"}),
              (std::vector<std::string>{"GEN_EMP"}));
    EXPECT_GT(Rows(Get("Generators", {}), {"GENERATOR_NAME"}).size(), 1u);  // system generators too
    // An unsupported kind must raise an error and not give an empty result. ADD_FAILURE records
    // the missing error without leaving the method.
    try {
      Get("users", {});
      ADD_FAILURE() << "users answered";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Unsupported metadata kind");
    }
  }

  // Runs all groups over one opened database, as the server test does, while the embedded tests
  // call each group on its own. The groups just read the schema, so none depends on another having
  // run.
  void CheckAll() {
    CheckTables();
    CheckColumns();
    CheckIndexes();
    CheckConstraints();
    CheckProcedures();
    CheckRolesAndGenerators();
  }

  std::unique_ptr<TGDSMetaData> md_;
};

using MetaDataLiveTest = fbtest::TEmbeddedLiveTest<MetaDataLiveBase>;

TEST_F(MetaDataLiveTest, Tables) { CheckTables(); }
TEST_F(MetaDataLiveTest, Columns) { CheckColumns(); }
TEST_F(MetaDataLiveTest, IndexesAndTheirColumns) { CheckIndexes(); }
TEST_F(MetaDataLiveTest, ConstraintsAndTheirColumns) { CheckConstraints(); }
TEST_F(MetaDataLiveTest, ProceduresFunctionsAndParameters) { CheckProcedures(); }
TEST_F(MetaDataLiveTest, RolesGeneratorsAndUnsupportedKinds) { CheckRolesAndGenerators(); }

// Takes the way of code that knows just the connection: it gets the class from there, creates the
// object through the base type and asks it for tables. The kind and the scope are written in
// another case than in CheckTables and must give the same three relations.
TEST_F(MetaDataLiveTest, TheConnectionMakesTheMetaData) {
  const auto* metaClass = static_cast<const TCRMetaDataClass*>(connection_->GetMetaDataClass());
  std::unique_ptr<TCRMetaData> made = metaClass->Create();
  // The request below makes sense just for the Firebird class, so the test ends here if the
  // connection names another one.
  ASSERT_TRUE(made->InheritsFrom(TGDSMetaData::StaticClass()));
  TStringList restrictions;
  restrictions.Add("SCOPE=LOCAL");
  TMemData* tables = made->GetMetaData(connection_.get(), transaction_, "tables", restrictions);
  EXPECT_EQ(Rows(*tables, {"TABLE_NAME"}), (std::vector<std::string>{"DEPT", "EMP", "V_EMP"}));
}

using MetaDataServerTest = fbtest::TServerLiveTest<MetaDataLiveBase>;

TEST_F(MetaDataServerTest, EveryKind) { CheckAll(); }

}  // namespace
}  // namespace kestro
