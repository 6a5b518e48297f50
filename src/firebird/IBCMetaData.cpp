// Firebird metadata: the system-table queries of every kind and the copy of their rows.
#include "firebird/IBCMetaData.h"

#include <vector>

#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/MemDataList.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesRecordSet.h"
#include "platform/Format.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// The order of a SELECT list here is a contract with the Copy method that reads it: source columns
// are addressed by number from 1, so a column inserted in the middle shifts the later numbers.
// Here CopyTablesData reads 1 name, 2 view BLR, 3 system flag and 4 description. The %s stands
// before ORDER BY and takes a whole WHERE clause or nothing.
constexpr char STablesSQL[] =
    "SELECT RDB$RELATION_NAME, RDB$VIEW_BLR, RDB$SYSTEM_FLAG, RDB$DESCRIPTION FROM RDB$RELATIONS %s ORDER BY "
    "RDB$RELATION_NAME";

// The type columns come from RDB$FIELDS, the domain behind each column, reached through
// RDB$FIELD_SOURCE. For the default (column 10) and the description (column 11) the column's own
// text wins and the domain's is the fallback.
constexpr char SColumnsSQL[] =
    "SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, RF.RDB$FIELD_POSITION, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, "
    "F.RDB$FIELD_LENGTH, F.RDB$FIELD_PRECISION, F.RDB$FIELD_SCALE, RF.RDB$NULL_FLAG, CASE WHEN RF.RDB$DEFAULT_SOURCE "
    "IS NOT NULL THEN RF.RDB$DEFAULT_SOURCE ELSE F.RDB$DEFAULT_SOURCE END, CASE WHEN RF.RDB$DESCRIPTION IS NOT NULL "
    "THEN RF.RDB$DESCRIPTION ELSE F.RDB$DESCRIPTION END FROM RDB$RELATION_FIELDS RF INNER JOIN RDB$FIELDS F ON "
    "(RF.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME) %s ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION";

// Both halves must give the same five columns in the same order, because UNION ALL pairs them by
// position and the copy reads them by number. A function's inputs are its arguments above position
// 0: positions 0, 1 and 2 count as 2. The LEFT JOIN keeps functions that have no argument rows,
// with a count of 0. COALESCE lets two null packages match, which a plain comparison of nulls
// would not. The second WHERE clause has to stay in front of GROUP BY.
constexpr char SProcedures3SQL[] =
    "SELECT P.RDB$PACKAGE_NAME, P.RDB$PROCEDURE_NAME PROC_NAME, p.RDB$PROCEDURE_INPUTS AS INPUT_COUNT, "
    "p.RDB$PROCEDURE_OUTPUTS AS OUTPUT_COUNT, 'PROCEDURE' AS OBJ_TYPE FROM RDB$PROCEDURES P  %0:s UNION ALL SELECT "
    "F.RDB$PACKAGE_NAME, F.RDB$FUNCTION_NAME PROC_NAME, SUM( CASE WHEN A.RDB$ARGUMENT_POSITION > 0 THEN 1 ELSE 0 END "
    ") AS INPUT_COUNT, 1 AS OUTPUT_COUNT, 'FUNCTION' AS OBJ_TYPE FROM RDB$FUNCTIONS F LEFT JOIN RDB$FUNCTION_ARGUMENTS "
    "A ON A.RDB$FUNCTION_NAME = F.RDB$FUNCTION_NAME AND COALESCE(A.RDB$PACKAGE_NAME, '') = "
    "COALESCE(F.RDB$PACKAGE_NAME, '')  %1:s GROUP BY F.RDB$PACKAGE_NAME, F.RDB$FUNCTION_NAME, F.RDB$RETURN_ARGUMENT "
    "ORDER BY 1, 2 ";

// These are the columns of the Firebird 3 query without the leading package and the trailing type,
// so a column number here is one lower than there.
constexpr char SProceduresSQL[] =
    "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_INPUTS, RDB$PROCEDURE_OUTPUTS FROM RDB$PROCEDURES %s ORDER BY "
    "RDB$PROCEDURE_NAME";

// A function's argument 0 is its return value: it is listed as 'Result' with parameter type 1,
// which the copy turns into OUT, while the other arguments get type 0. ORDER BY 2, 5, 4 sorts by
// routine name, then inputs before outputs, then position; it uses numbers because the two halves
// name their columns differently.
constexpr char SProcedureParameters3SQL[] =
    "SELECT PP.RDB$PACKAGE_NAME, PP.RDB$PROCEDURE_NAME, PP.RDB$PARAMETER_NAME  AS PPARAM_NAME, PP.RDB$PARAMETER_NUMBER "
    "AS PARAM_POSITION, PP.RDB$PARAMETER_TYPE AS PARAM_TYPE, FP.RDB$FIELD_TYPE, FP.RDB$FIELD_SUB_TYPE, "
    "FP.RDB$FIELD_LENGTH, FP.RDB$FIELD_PRECISION, FP.RDB$FIELD_SCALE FROM RDB$PROCEDURE_PARAMETERS PP INNER JOIN "
    "RDB$FIELDS FP ON (PP.RDB$FIELD_SOURCE = FP.RDB$FIELD_NAME)  %0:s UNION ALL SELECT FA.RDB$PACKAGE_NAME, "
    "FA.RDB$FUNCTION_NAME, CASE WHEN FA.RDB$ARGUMENT_POSITION = 0 THEN 'Result' ELSE FA.RDB$ARGUMENT_NAME END AS "
    "FPARAM_NAME, FA.RDB$ARGUMENT_POSITION + 1 AS PARAM_POSITION, CASE WHEN FA.RDB$ARGUMENT_POSITION = 0 THEN 1 ELSE 0 "
    "END AS PARAM_TYPE, FF.RDB$FIELD_TYPE, FF.RDB$FIELD_SUB_TYPE, FF.RDB$FIELD_LENGTH, FF.RDB$FIELD_PRECISION, "
    "FF.RDB$FIELD_SCALE FROM RDB$FUNCTION_ARGUMENTS FA INNER JOIN RDB$FIELDS FF ON (FA.RDB$FIELD_SOURCE = "
    "FF.RDB$FIELD_NAME)  %1:s ORDER BY 2, 5, 4";

// The column order equals that of the Firebird 3 query after its package column, so
// CopyProcedureParametersData can serve both with one offset.
constexpr char SProcedureParametersSQL[] =
    "SELECT P.RDB$PROCEDURE_NAME, P.RDB$PARAMETER_NAME, P.RDB$PARAMETER_NUMBER, P.RDB$PARAMETER_TYPE, "
    "F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_LENGTH, F.RDB$FIELD_PRECISION, F.RDB$FIELD_SCALE FROM "
    "RDB$PROCEDURE_PARAMETERS P INNER JOIN RDB$FIELDS F ON (P.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME) %s ORDER BY "
    "P.RDB$PROCEDURE_NAME, P.RDB$PARAMETER_TYPE, P.RDB$PARAMETER_NUMBER";

constexpr char SIndexesSQL[] =
    "SELECT RDB$RELATION_NAME, RDB$INDEX_NAME, RDB$UNIQUE_FLAG, RDB$INDEX_TYPE FROM RDB$INDICES %s ORDER BY "
    "RDB$RELATION_NAME, RDB$INDEX_NAME";

// RDB$INDEX_TYPE belongs to the index and not to the segment, so the columns of one index all show
// the same sort order.
constexpr char SIndexColumnsSQL[] =
    "SELECT I.RDB$RELATION_NAME TABLE_NAME, I.RDB$INDEX_NAME INDEX_NAME, S.RDB$FIELD_NAME COLUMN_NAME, "
    "S.RDB$FIELD_POSITION COLUMN_POSITION, I.RDB$INDEX_TYPE FROM RDB$INDICES I INNER JOIN RDB$INDEX_SEGMENTS S ON "
    "(I.RDB$INDEX_NAME = S.RDB$INDEX_NAME) %s ORDER BY S.RDB$INDEX_NAME, S.RDB$FIELD_POSITION";

constexpr char SConstraintsSQL[] =
    "SELECT RDB$RELATION_NAME, RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, RDB$INDEX_NAME FROM RDB$RELATION_CONSTRAINTS "
    "%s ORDER BY RDB$RELATION_NAME, RDB$CONSTRAINT_NAME";

// Columns are found through the segments of the constraint's index, so a constraint without an
// index, such as CHECK or NOT NULL, yields no rows. Segment positions start at 0 and are moved up
// by one: the first column of a key is 1.
constexpr char SConstraintColumnsSQL[] =
    "SELECT I.RDB$RELATION_NAME, RC.RDB$CONSTRAINT_NAME, S.RDB$FIELD_NAME AS COLUMN_NAME, (S.RDB$FIELD_POSITION + 1) "
    "AS COLUMN_POSITION FROM RDB$INDEX_SEGMENTS S INNER JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME "
    "INNER JOIN RDB$RELATION_CONSTRAINTS RC ON RC.RDB$INDEX_NAME = S.RDB$INDEX_NAME %s ORDER BY S.RDB$FIELD_POSITION ";

// The alias matters: this record set is handed to the caller as it is, so ROLE_NAME is the column
// name the caller sees. GENERATOR_NAME below works the same way.
constexpr char SRolesSQL[] = "SELECT RDB$ROLE_NAME ROLE_NAME FROM RDB$ROLES %s ORDER BY RDB$ROLE_NAME";

constexpr char SGeneratorsSQL[] =
    "SELECT RDB$GENERATOR_NAME GENERATOR_NAME FROM RDB$GENERATORS %s ORDER BY RDB$GENERATOR_NAME";

// A restriction's value, trimmed ("" when the line is missing).
AnsiString Restriction(const TStringList& restrictions, std::string_view name) {
  return Trim(restrictions.Values(AnsiString(name)));
}

// Appends a condition with " AND " (or joiner) between it and the text before.
void AddCondition(AnsiString& where, std::string_view condition, std::string_view joiner = " AND ") {
  // No parentheses are added, so a caller that mixes " AND " with " OR " relies on AND binding
  // tighter and must bracket the result itself before joining it to more conditions.
  if (!where.empty()) where += joiner;
  where += condition;
}

bool IsNullValue(const Variant& value) { return value.IsClear(); }

// The integer of a value; null reads as 0.
int32_t IntOf(const Variant& value) { return IsNullValue(value) ? 0 : value.AsInteger(); }

// Index type 1 means descending; null and other values read as ascending.
AnsiString SortOrderOf(const Variant& indexType) {
  return !IsNullValue(indexType) && indexType.AsInteger() == 1 ? "DESC" : "ASC";
}

// Enters the class in GDSClasses, so that code can reach it there without naming it.
void InitIBCMetaData() { GDSClasses.MetaDataClass = TGDSMetaData::StaticClass(); }

void FinalizeIBCMetaData() {
  // The entry is cleared only while it still holds this class; a different class registered in the
  // meantime stays in place.
  if (GDSClasses.MetaDataClass == TGDSMetaData::StaticClass()) GDSClasses.MetaDataClass = nullptr;
}

}  // namespace

// --- the frame ---------------------------------------------------------------------------------

std::unique_ptr<TCRRecordSet> TGDSMetaData::CreateRecordSet() {
  std::unique_ptr<TCRRecordSet> recordSet = TGDSRecordSet::StaticClass()->Create();
  recordSet->SetProp(prUnprepareAfterFetch, true);
  recordSet->SetProp(prRequestFieldOrigins, false);
  // The system tables keep names in blank-padded fixed-length columns; without the trim the
  // padding would end up in the names of the result.
  recordSet->SetTrimFixedChar(true);
  return recordSet;
}

// This answer picks the query, the result columns and the offsets used while copying. The three
// must agree for one request, so they all ask here. A missing connection, or one of another class,
// makes the cast null and selects the queries for older servers.
bool TGDSMetaData::IsFirebird3() {
  auto* connection = dynamic_cast<TGDSConnection*>(RecordSet()->GetConnection());
  return connection != nullptr && connection->IsFirebirdServerAtLeast(3);
}

AnsiString TGDSMetaData::WhereClause(const AnsiString& condition) {
  return condition.empty() ? AnsiString() : "WHERE " + condition;
}

void TGDSMetaData::OpenQuery(const AnsiString& sql) {
  RecordSet()->SetSQL(sql);
  RecordSet()->Open();
}

void TGDSMetaData::AddRestrictionConditions(AnsiString& where, const TStringList& restrictions,
                                            std::initializer_list<TRestrictedColumn> columns) {
  for (const TRestrictedColumn& c : columns) AddWhereCondition(where, c.Column, Restriction(restrictions, c.Name), false);
}

// The pointers passed in name virtual methods, so the call reaches an override in a derived class.
TMemData* TGDSMetaData::CopyIntoResult(void (TGDSMetaData::*copy)()) {
  (this->*copy)();
  // Closing must wait until the copy has read the rows. The result lives in a separate table and
  // outlasts the close, unlike the answers of GetRoles and GetGenerators, which are the record set
  // itself.
  RecordSet()->Close();
  return &Data();
}

TMemData* TGDSMetaData::QueryIntoResult(const AnsiString& condition, const char* sql, void (TGDSMetaData::*copy)()) {
  OpenQuery(Format(sql, {WhereClause(condition)}));
  return CopyIntoResult(copy);
}

void TGDSMetaData::OpenRoutinesQuery(const char* sql, const TStringList& restrictions, std::string_view procedureAlias,
                                     std::string_view functionAlias, std::initializer_list<TRoutineCondition> more) {
  std::vector<bool> flags;
  ParseTypeList(flags, Restriction(restrictions, "PROCEDURE_TYPE"), {"PROCEDURE", "FUNCTION"});
  AnsiString procedureWhere, functionWhere;
  // Adds one value to both halves under the column name each half uses, so the procedures and the
  // functions are filtered alike.
  auto add = [&](const AnsiString& value, const AnsiString& procedureColumn, const AnsiString& functionColumn) {
    AddWhereCondition(procedureWhere, procedureColumn, value, false);
    AddWhereCondition(functionWhere, functionColumn, value, false);
  };
  const AnsiString p(procedureAlias), f(functionAlias);
  add(Restriction(restrictions, "PROCEDURE_NAME"), p + ".RDB$PROCEDURE_NAME", f + ".RDB$FUNCTION_NAME");
  for (const TRoutineCondition& c : more) add(c.Value, c.ProcedureColumn, c.FunctionColumn);
  add(Restriction(restrictions, "PROCEDURE_PACKAGE"), p + ".RDB$PACKAGE_NAME", f + ".RDB$PACKAGE_NAME");
  // The flags differ when exactly one type is named. For "PROCEDURE" they are true and false, so
  // the functions' conditions are replaced by "1 = 0" and that half returns nothing. Equal flags
  // leave both halves as they are. This has to come after the conditions above, since it
  // overwrites them.
  if (flags[0] != flags[1]) (flags[0] ? functionWhere : procedureWhere) = "1 = 0";
  // The order of the two clauses matches %0:s (procedures) and %1:s (functions).
  OpenQuery(Format(sql, {WhereClause(procedureWhere), WhereClause(functionWhere)}));
}

std::vector<TGDSMetaData::TFieldSpec> TGDSMetaData::GDSNameFields(std::initializer_list<const char*> names,
                                                                   std::initializer_list<TFieldSpec> others) {
  std::vector<TFieldSpec> fields = NameFields(names, others);
  // Relies on NameFields placing the names first and in the given order; the entries of others
  // behind them are not touched. TABLE_SCHEMA and INDEX_CATALOG get length 0, for example, while
  // TABLE_NAME keeps the length NameFields gave it.
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = fields[i].Name;
    if (name.ends_with("_CATALOG") || name.ends_with("_SCHEMA")) fields[i].Length = 0;
  }
  return fields;
}

void TGDSMetaData::SetRoutineResultFields(std::vector<TFieldSpec> fields) {
  // Index 2 is the place right after catalog and schema, so fields must begin with those two. The
  // insertion moves the routine name from column 3 to 4 and the later columns likewise, which is
  // the offset p in the Copy methods.
  if (IsFirebird3()) fields.insert(fields.begin() + 2, {"PROCEDURE_PACKAGE", dtString, 100});
  SetResultFields(fields);
}

template <class CreateFn, class RowFn>
TMemData* TGDSMetaData::CopyRows(CreateFn create, RowFn row) {
  // The columns have to be declared before the result is opened, and the result has to be open
  // before records are appended.
  create();
  OpenResult();
  RecordSetHelper().AllocBuffer();
  while (RecordSetHelper().NextRecord()) {
    DataHelper().AppendRecord();
    // row reads the current source record and writes the record just appended. Columns it does not
    // set, such as catalog and schema, stay null.
    row();
    DataHelper().PostRecord();
  }
  return FinishResult();
}

TMemData* TGDSMetaData::InternalGetMetaData(const AnsiString& kind, const TStringList& restrictions) {
  // The comparison is exact, so kind has to arrive in lower case here, while GetRestrictionsList
  // ignores case. Roles need no branch because GetRoles overrides a method of the base.
  if (kind == "generators") return GetGenerators(restrictions);
  return TCRMetaData::InternalGetMetaData(kind, restrictions);
}

void TGDSMetaData::GetMetaDataKindsList(TStringList& list) {
  TCRMetaData::GetMetaDataKindsList(list);
  list.Add("Roles");
  list.Add("Generators");
}

void TGDSMetaData::GetRestrictionsList(TStringList& list, std::string_view kind) {
  if (SameText(kind, "roles")) {
    list.Clear();
    list.Add("ROLE_NAME");
  } else if (SameText(kind, "generators")) {
    list.Clear();
    list.Add("GENERATOR_NAME");
  } else {
    TCRMetaData::GetRestrictionsList(list, kind);
  }
}

// --- tables ------------------------------------------------------------------------------------

void TGDSMetaData::CreateTablesFields() {
  // The order fixes the numbers CopyTablesData writes to: TABLE_NAME is 3, TABLE_TYPE 4 and
  // DESCRIPTION 5.
  SetResultFields(GDSNameFields({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME"},
                                {{"TABLE_TYPE", dtString, 20}, {"DESCRIPTION", dtMemo, 0}}));
}

TMemData* TGDSMetaData::GetTables(const TStringList& restrictions) {
  const AnsiString tableName = Restriction(restrictions, "TABLE_NAME");
  const AnsiString scope = UpperCase(Restriction(restrictions, "SCOPE"));
  AnsiString tableType = Restriction(restrictions, "TABLE_TYPE");
  // A local scope without a type list means user tables and views, so system tables are left out.
  // An explicit TABLE_TYPE takes precedence over SCOPE.
  if (tableType.empty() && scope == "LOCAL") tableType = "TABLE, VIEW";

  AnsiString where;
  AddWhereCondition(where, "RDB$RELATION_NAME", tableName, false);
  // Without a type list there is no type condition at all, and system relations are returned too.
  if (!tableType.empty()) {
    std::vector<bool> flags;
    ParseTypeList(flags, tableType, {"TABLE", "VIEW", "SYSTEM TABLE"});
    AnsiString typeCondition;
    // Each type that was not asked for adds a condition that excludes it. "TABLE" gives
    // "RDB$VIEW_BLR IS NULL AND RDB$SYSTEM_FLAG = 0"; "TABLE, VIEW" gives just the flag test. With
    // both flags off the two BLR conditions contradict each other, so no user relation passes.
    if (!flags[0]) AddCondition(typeCondition, "NOT (RDB$VIEW_BLR IS NULL)");
    if (!flags[1]) AddCondition(typeCondition, "RDB$VIEW_BLR IS NULL");
    AddCondition(typeCondition, "RDB$SYSTEM_FLAG = 0");
    // AND binds tighter than OR, so this adds the system relations to whatever the conditions
    // before it select. For "SYSTEM TABLE" alone the part before OR is never true and only system
    // relations remain.
    if (flags[2]) AddCondition(typeCondition, "RDB$SYSTEM_FLAG <> 0", " OR ");
    // The brackets in the second case are needed because of the OR: without them a name
    // restriction would apply to the user relations only, and all system relations would be
    // returned whatever their name.
    if (where.empty())
      where = typeCondition;
    else
      where += " AND (" + typeCondition + ")";
  }
  return QueryIntoResult(where, STablesSQL, &TGDSMetaData::CopyTablesData);
}

void TGDSMetaData::CopyTablesData() {
  TDataHelper& source = RecordSetHelper();
  CopyRows([this] { CreateTablesFields(); },
           [&] {
             // CopyRecord pairs the two lists by position: source column 1 goes to result column 3
             // and source 4 to result 5. Source columns 2 and 3 are not copied but decide the type
             // below.
             CopyRecord({1, 4}, {3, 5});
             // The system flag is tested before the view BLR, so a system view is reported as
             // SYSTEM TABLE and not as VIEW.
             const Variant flag = source.GetFieldValue(3);
             AnsiString type;
             if (!IsNullValue(flag) && flag.AsInteger() == 1)
               type = "SYSTEM TABLE";
             else if (IsNullValue(source.GetFieldValue(2)))
               type = "TABLE";
             else
               type = "VIEW";
             DataHelper().SetFieldValue(4, type);
           });
}

// --- columns -----------------------------------------------------------------------------------

void TGDSMetaData::CreateColumnsFields() {
  // CopyColumnsData depends on these numbers: COLUMN_NAME is 4, POSITION 5, the DATA_ columns 6 to
  // 10, NULLABLE 11, DEFAULT_VALUE 12 and DESCRIPTION 13.
  SetResultFields(GDSNameFields({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"},
                                {{"POSITION", dtInt32, 0},
                                 {"DATA_TYPE", dtInt32, 0},
                                 {"DATA_SUBTYPE", dtInt32, 0},
                                 {"DATA_LENGTH", dtInt32, 0},
                                 {"DATA_PRECISION", dtInt32, 0},
                                 {"DATA_SCALE", dtInt32, 0},
                                 {"NULLABLE", dtInt32, 0},
                                 {"DEFAULT_VALUE", dtMemo, 0},
                                 {"DESCRIPTION", dtMemo, 0}}));
}

TMemData* TGDSMetaData::GetColumns(const TStringList& restrictions) {
  AnsiString where;
  AddRestrictionConditions(where, restrictions,
                           {{"RF.RDB$RELATION_NAME", "TABLE_NAME"}, {"RF.RDB$FIELD_NAME", "COLUMN_NAME"}});
  return QueryIntoResult(where, SColumnsSQL, &TGDSMetaData::CopyColumnsData);
}

void TGDSMetaData::CopyColumnsData() {
  TDataHelper& source = RecordSetHelper();
  CopyRows([this] { CreateColumnsFields(); },
           [&] {
             // Source columns 9 (null flag) and 10 (default) are left out because they are
             // converted below.
             CopyRecord({1, 2, 3, 4, 5, 6, 7, 8, 11}, {3, 4, 5, 6, 7, 8, 9, 10, 13});
             // RDB$NULL_FLAG marks NOT NULL, so the sense is reversed: a null flag gives NULLABLE
             // 1.
             DataHelper().SetFieldValue(11, IsNullValue(source.GetFieldValue(9)) ? 1 : 0);
             const Variant defaultSource = source.GetFieldValue(10);
             if (!IsNullValue(defaultSource)) {
               AnsiString text = VarToStr(defaultSource);
               // The system table stores the default with its keyword. "DEFAULT 0" is found at 0,
               // and skipping the 8 characters of "DEFAULT " leaves "0". The search runs on an
               // upper-case copy so that "default" matches too, but the text is cut from the
               // original to keep the case of the value. Text without the keyword is stored whole,
               // and a null default leaves the cell null.
               const size_t at = UpperCase(text).find("DEFAULT ");
               if (at != AnsiString::npos) text = text.substr(at + 8);
               DataHelper().SetFieldValue(12, text);
             }
           });
}

// --- procedures --------------------------------------------------------------------------------

void TGDSMetaData::CreateProceduresFields() {
  // Without a package the name is column 3, the type 4 and the counts 5 and 6; with
  // PROCEDURE_PACKAGE at 3 they become 4, 5, 6 and 7.
  SetRoutineResultFields(GDSNameFields({"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PROCEDURE_TYPE"},
                                       {{"IN_PARAMETERS", dtInt32, 0}, {"OUT_PARAMETERS", dtInt32, 0}}));
}

TMemData* TGDSMetaData::GetProcedures(const TStringList& restrictions) {
  if (IsFirebird3()) {
    // "P" and "F" must be the aliases used inside the SQL text, since the conditions are built
    // from them.
    OpenRoutinesQuery(SProcedures3SQL, restrictions, "P", "F", {});
  } else {
    AnsiString where;
    AddRestrictionConditions(where, restrictions, {{"RDB$PROCEDURE_NAME", "PROCEDURE_NAME"}});
    OpenQuery(Format(SProceduresSQL, {WhereClause(where)}));
  }
  return CopyIntoResult(&TGDSMetaData::CopyProceduresData);
}

void TGDSMetaData::CopyProceduresData() {
  TDataHelper& source = RecordSetHelper();
  // The Firebird 3 rows start with the package and carry the type; every later column of
  // both the source and the result stands one further on.
  const int32_t p = IsFirebird3() ? 1 : 0;
  CopyRows([this] { CreateProceduresFields(); },
           [&] {
             // Package and type exist in the Firebird 3 rows only; older servers list nothing but
             // procedures here, so the type is a constant.
             if (p != 0)
               CopyRecord({1, 5}, {3, 5});
             else
               DataHelper().SetFieldValue(4, "PROCEDURE");
             CopyRecord({1 + p}, {3 + p});
             // A null count is written as 0. On Firebird 3 the inputs go from source 3 to result 6
             // and the outputs from 4 to 7; otherwise from 2 to 5 and from 3 to 6.
             DataHelper().SetFieldValue(5 + p, IntOf(source.GetFieldValue(2 + p)));
             DataHelper().SetFieldValue(6 + p, IntOf(source.GetFieldValue(3 + p)));
           });
}

// --- procedure parameters ----------------------------------------------------------------------

void TGDSMetaData::CreateProcedureParametersFields() {
  SetRoutineResultFields(GDSNameFields({"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME"},
                                       {{"POSITION", dtInt32, 0},
                                        {"DIRECTION", dtString, 10},
                                        {"DATA_TYPE", dtInt32, 0},
                                        {"DATA_SUBTYPE", dtInt32, 0},
                                        {"DATA_LENGTH", dtInt32, 0},
                                        {"DATA_PRECISION", dtInt32, 0},
                                        {"DATA_SCALE", dtInt32, 0}}));
}

TMemData* TGDSMetaData::GetProcedureParameters(const TStringList& restrictions) {
  // The restriction is PARAM_NAME; PARAMETER_NAME, the name the restrictions list gives,
  // is read when it is absent.
  AnsiString paramName = Restriction(restrictions, "PARAM_NAME");
  // The test is for the presence of the line, not for its value: a PARAM_NAME line that is blank
  // still wins, and PARAMETER_NAME is then not read.
  if (restrictions.IndexOfName("PARAM_NAME") < 0) paramName = Restriction(restrictions, "PARAMETER_NAME");
  if (IsFirebird3()) {
    OpenRoutinesQuery(SProcedureParameters3SQL, restrictions, "PP", "FA",
                      {{paramName, "PP.RDB$PARAMETER_NAME", "FA.RDB$ARGUMENT_NAME"}});
  } else {
    AnsiString where;
    AddRestrictionConditions(where, restrictions, {{"P.RDB$PROCEDURE_NAME", "PROCEDURE_NAME"}});
    AddWhereCondition(where, "P.RDB$PARAMETER_NAME", paramName, false);
    OpenQuery(Format(SProcedureParametersSQL, {WhereClause(where)}));
  }
  return CopyIntoResult(&TGDSMetaData::CopyProcedureParametersData);
}

void TGDSMetaData::CopyProcedureParametersData() {
  TDataHelper& source = RecordSetHelper();
  // As for procedures: on Firebird 3 the package comes first and moves the rest by one.
  const int32_t p = IsFirebird3() ? 1 : 0;
  // The column lists are the same for all rows, so they are built once before the loop.
  std::vector<int32_t> from, to;
  if (p != 0) {
    from.push_back(1);
    to.push_back(3);
  }
  // The two lists run in parallel. With p = 1 the pairs are 1 to 3, 2 to 4, 3 to 5, 4 to 6, then 6
  // to 8 up to 10 to 12. Source column 4 + p, the parameter type, is skipped because it is turned
  // into text for DIRECTION.
  for (int32_t column : {1, 2, 3, 5, 6, 7, 8, 9}) from.push_back(column + p);
  for (int32_t column : {3, 4, 5, 7, 8, 9, 10, 11}) to.push_back(column + p);
  CopyRows([this] { CreateProcedureParametersFields(); },
           [&] {
             CopyRecord(from, to);
             // Type 0 is an input and anything else an output. A null type reads as 0 and so
             // counts as IN.
             DataHelper().SetFieldValue(6 + p, IntOf(source.GetFieldValue(4 + p)) == 0 ? "IN" : "OUT");
           });
}

// --- indexes -----------------------------------------------------------------------------------

void TGDSMetaData::CreateIndexesFields() {
  // CopyIndexesData writes by these numbers: TABLE_NAME is 3, INDEX_NAME 6, UNIQUE 7 and
  // SORT_ORDER 8.
  SetResultFields(
      GDSNameFields({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"},
                    {{"UNIQUE", dtInt32, 0}, {"SORT_ORDER", dtString, 4}}));
}

TMemData* TGDSMetaData::GetIndexes(const TStringList& restrictions) {
  AnsiString where;
  AddRestrictionConditions(where, restrictions, {{"RDB$RELATION_NAME", "TABLE_NAME"}, {"RDB$INDEX_NAME", "INDEX_NAME"}});
  return QueryIntoResult(where, SIndexesSQL, &TGDSMetaData::CopyIndexesData);
}

void TGDSMetaData::CopyIndexesData() {
  TDataHelper& source = RecordSetHelper();
  CopyRows([this] { CreateIndexesFields(); },
           [&] {
             CopyRecord({1, 2}, {3, 6});
             const Variant unique = source.GetFieldValue(3);
             // The flag may be null in the system table; the result then holds 0, so callers see 0
             // or 1 and no null.
             DataHelper().SetFieldValue(7, !IsNullValue(unique) && unique.AsInteger() == 1 ? 1 : 0);
             DataHelper().SetFieldValue(8, SortOrderOf(source.GetFieldValue(4)));
           });
}

void TGDSMetaData::CreateIndexColumnsFields() {
  // COLUMN_NAME is 7, COLUMN_POSITION 8 and SORT_ORDER 9 for the copy below.
  SetResultFields(GDSNameFields(
      {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME", "COLUMN_NAME"},
      {{"COLUMN_POSITION", dtInt32, 0}, {"SORT_ORDER", dtString, 4}}));
}

TMemData* TGDSMetaData::GetIndexColumns(const TStringList& restrictions) {
  AnsiString where;
  AddRestrictionConditions(where, restrictions,
                           {{"I.RDB$RELATION_NAME", "TABLE_NAME"}, {"I.RDB$INDEX_NAME", "INDEX_NAME"}});
  const AnsiString unique = Restriction(restrictions, "UNIQUE");
  // Any text other than 0 or 1 is ignored: it sets no condition and does not reach the query.
  if (unique == "0" || unique == "1") AddWhereCondition(where, "I.RDB$UNIQUE_FLAG", unique, false);
  return QueryIntoResult(where, SIndexColumnsSQL, &TGDSMetaData::CopyIndexColumnsData);
}

void TGDSMetaData::CopyIndexColumnsData() {
  TDataHelper& source = RecordSetHelper();
  CopyRows([this] { CreateIndexColumnsFields(); },
           [&] {
             CopyRecord({1, 2, 3, 4}, {3, 6, 7, 8});
             DataHelper().SetFieldValue(9, SortOrderOf(source.GetFieldValue(5)));
           });
}

// --- constraints -------------------------------------------------------------------------------

void TGDSMetaData::CreateConstraintsFields() {
  SetResultFields(GDSNameFields({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME",
                                 "CONSTRAINT_TYPE", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"}));
}

TMemData* TGDSMetaData::GetConstraints(const TStringList& restrictions) {
  AnsiString where;
  AddRestrictionConditions(where, restrictions,
                           {{"RDB$RELATION_NAME", "TABLE_NAME"}, {"RDB$CONSTRAINT_NAME", "CONSTRAINT_NAME"}});
  const AnsiString constraintType = Restriction(restrictions, "CONSTRAINT_TYPE");
  if (!constraintType.empty()) {
    std::vector<bool> flags;
    ParseTypeList(flags, constraintType, {"CHECK", "PRIMARY KEY", "UNIQUE", "FOREIGN KEY", "UNKNOWN"});
    // With all five types named, nothing needs filtering. The case must be caught here, because
    // the loop below would then leave the list empty and produce "0 = 1", which returns no rows.
    const bool all = flags[0] && flags[1] && flags[2] && flags[3] && flags[4];
    if (!all) {
      // Firebird stores a CHECK constraint as "CHECK"; "PCHECK" is kept for databases that
      // carry the older spelling.
      static const char* const storedTypes[4] = {"'PCHECK', 'NOT NULL', 'CHECK'", "'PRIMARY KEY'", "'UNIQUE'",
                                                 "'FOREIGN KEY'"};
      // UNKNOWN means a stored type outside the four groups, which can only be expressed by
      // exclusion. So with flags[4] set the list collects the types not asked for and is negated.
      // "UNIQUE" gives IN ('UNIQUE'); "UNIQUE,UNKNOWN" gives NOT ... IN with the check, primary
      // key and foreign key types. storedTypes must stay in the order of the first four names
      // given to ParseTypeList.
      AnsiString list;
      for (int i = 0; i < 4; ++i) {
        if (flags[static_cast<size_t>(i)] != flags[4]) AddCondition(list, storedTypes[i], ", ");
      }
      AnsiString typeCondition;
      // The list can be empty here only when no flag is set, since the case of all five was
      // handled above. "0 = 1" then answers no rows and avoids the invalid "IN ()".
      if (list.empty())
        typeCondition = "0 = 1";
      else
        typeCondition = AnsiString(flags[4] ? "NOT " : "") + "RDB$CONSTRAINT_TYPE IN (" + list + ")";
      AddCondition(where, typeCondition);
    }
  }
  return QueryIntoResult(where, SConstraintsSQL, &TGDSMetaData::CopyConstraintsData);
}

void TGDSMetaData::CopyConstraintsData() {
  TDataHelper& source = RecordSetHelper();
  CopyRows([this] { CreateConstraintsFields(); },
           [&] {
             CopyRecord({1, 2, 4}, {3, 4, 8});
             // The comparisons below are exact, so trailing blanks have to go first.
             const AnsiString stored = TrimRight(VarToStr(source.GetFieldValue(3)));
             // A stored type that matches none of the tests keeps this value. The grouping mirrors
             // storedTypes in GetConstraints, with NOT NULL reported as CHECK; change both
             // together, or a filter will return rows labelled with another type.
             AnsiString type = "UNKNOWN";
             if (stored == "PRIMARY KEY" || stored == "FOREIGN KEY" || stored == "UNIQUE")
               type = stored;
             else if (stored == "CHECK" || stored == "PCHECK" || stored == "NOT NULL")
               type = "CHECK";
             DataHelper().SetFieldValue(5, type);
           });
}

void TGDSMetaData::CreateConstraintColumnsFields() {
  SetResultFields(GDSNameFields({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME"},
                                {{"COLUMN_POSITION", dtInt32, 0}}));
}

TMemData* TGDSMetaData::GetConstraintColumns(const TStringList& restrictions) {
  AnsiString where;
  AddRestrictionConditions(where, restrictions,
                           {{"I.RDB$RELATION_NAME", "TABLE_NAME"},
                            {"RC.RDB$CONSTRAINT_NAME", "CONSTRAINT_NAME"},
                            {"S.RDB$FIELD_NAME", "COLUMN_NAME"}});
  return QueryIntoResult(where, SConstraintColumnsSQL, &TGDSMetaData::CopyConstraintColumnsData);
}

void TGDSMetaData::CopyConstraintColumnsData() {
  // The rows need no conversion, as the query already numbers the positions from 1.
  CopyRows([this] { CreateConstraintColumnsFields(); }, [&] { CopyRecord({1, 2, 3, 4}, {3, 4, 5, 6}); });
}

// --- roles and generators ----------------------------------------------------------------------

TMemData* TGDSMetaData::GetRoles(const TStringList& restrictions) {
  AnsiString where;
  AddRestrictionConditions(where, restrictions, {{"RDB$ROLE_NAME", "ROLE_NAME"}});
  OpenQuery(Format(SRolesSQL, {WhereClause(where)}));
  // The rows are not copied, so the record set has to stay open for the caller. The next metadata
  // query sets new SQL on this same record set, so the answer is usable only until then.
  return RecordSet();
}

TMemData* TGDSMetaData::GetGenerators(const TStringList& restrictions) {
  AnsiString where;
  // A local scope, in any letter case, leaves out the generators that belong to the system. The
  // name condition is added to this text afterwards.
  if (UpperCase(Restriction(restrictions, "SCOPE")) == "LOCAL") where = "RDB$SYSTEM_FLAG = 0";
  AddRestrictionConditions(where, restrictions, {{"RDB$GENERATOR_NAME", "GENERATOR_NAME"}});
  OpenQuery(Format(SGeneratorsSQL, {WhereClause(where)}));
  return RecordSet();
}

KESTRO_UNIT("IBCMetaData", uoIBCMetaData, InitIBCMetaData, FinalizeIBCMetaData);

}  // namespace kestro
