// Metadata of a Firebird database, read from the RDB$ system tables.
//
// TGDSMetaData answers the metadata kinds of TCRMetaData with one query per kind on the
// system tables, run through its internal TGDSRecordSet in the caller's connection and
// transaction (which must be active); the rows are copied into the result table, whose
// columns are fixed per kind. Roles and generators answer with the open internal record
// set itself (one column ROLE_NAME or GENERATOR_NAME).
//
//   Tables               TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, DESCRIPTION
//   Columns              TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, POSITION,
//                        DATA_TYPE, DATA_SUBTYPE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE,
//                        NULLABLE, DEFAULT_VALUE, DESCRIPTION
//   Procedures           PROCEDURE_CATALOG, PROCEDURE_SCHEMA, [PROCEDURE_PACKAGE,]
//                        PROCEDURE_NAME, PROCEDURE_TYPE, IN_PARAMETERS, OUT_PARAMETERS
//   ProcedureParameters  PROCEDURE_CATALOG, PROCEDURE_SCHEMA, [PROCEDURE_PACKAGE,]
//                        PROCEDURE_NAME, PARAMETER_NAME, POSITION, DIRECTION, DATA_TYPE,
//                        DATA_SUBTYPE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE
//   Indexes              TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_CATALOG,
//                        INDEX_SCHEMA, INDEX_NAME, UNIQUE, SORT_ORDER
//   IndexColumns         ... INDEX_NAME, COLUMN_NAME, COLUMN_POSITION (from 0), SORT_ORDER
//   Constraints          TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME,
//                        CONSTRAINT_TYPE, INDEX_CATALOG, INDEX_SCHEMA, INDEX_NAME
//   ConstraintColumns    ... CONSTRAINT_NAME, COLUMN_NAME, COLUMN_POSITION (from 1)
// (PROCEDURE_PACKAGE only on Firebird 3 and later, where procedures include the stored
// functions; catalog and schema columns are always null; DATA_TYPE and the other DATA_
// columns are the system tables' own codes).
//
// Restrictions are name=value lines; every value is trimmed, and a value takes the
// database's identifier case unless it is quoted. Values go into the query as SQL string
// literals only. Type lists (TABLE_TYPE, PROCEDURE_TYPE, CONSTRAINT_TYPE) are comma
// separated and compared ignoring case.
//
// Threads: used by one thread at a time.
#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "dataaccess/CRAccessMetaData.h"
#include "platform/Lists.h"
#include "platform/Types.h"

namespace kestro {

class TGDSConnection;

class TGDSMetaData : public TCRMetaData {
  KESTRO_CLASS_META(TGDSMetaData, TCRMetaData, TCRMetaDataClass)
 public:
  TGDSMetaData() = default;

 protected:
  // A TGDSRecordSet that unprepares once every row is fetched, asks no field origins and
  // trims trailing blanks of fixed-length text.
  std::unique_ptr<TCRRecordSet> CreateRecordSet() override;
  // "generators" here; every other kind by the base.
  TMemData* InternalGetMetaData(const AnsiString& kind, const TStringList& restrictions) override;
  // The base's kinds, Roles and Generators, sorted.
  void GetMetaDataKindsList(TStringList& list) override;
  // ROLE_NAME for roles, GENERATOR_NAME for generators, else the base's list.
  void GetRestrictionsList(TStringList& list, std::string_view kind) override;

  void CreateTablesFields() override;
  TMemData* GetTables(const TStringList& restrictions) override;
  void CreateColumnsFields() override;
  TMemData* GetColumns(const TStringList& restrictions) override;
  void CreateProceduresFields() override;
  TMemData* GetProcedures(const TStringList& restrictions) override;
  void CreateProcedureParametersFields() override;
  TMemData* GetProcedureParameters(const TStringList& restrictions) override;
  void CreateIndexesFields() override;
  TMemData* GetIndexes(const TStringList& restrictions) override;
  void CreateIndexColumnsFields() override;
  TMemData* GetIndexColumns(const TStringList& restrictions) override;
  void CreateConstraintsFields() override;
  TMemData* GetConstraints(const TStringList& restrictions) override;
  void CreateConstraintColumnsFields() override;
  TMemData* GetConstraintColumns(const TStringList& restrictions) override;
  TMemData* GetRoles(const TStringList& restrictions) override;

  // Copy the internal record set's rows into the result (its columns declared first).
  virtual void CopyTablesData();
  virtual void CopyColumnsData();
  virtual void CopyProceduresData();
  virtual void CopyProcedureParametersData();
  virtual void CopyIndexesData();
  virtual void CopyIndexColumnsData();
  virtual void CopyConstraintsData();
  virtual void CopyConstraintColumnsData();

  TMemData* GetGenerators(const TStringList& restrictions);

  // The internal record set's connection answers a Firebird 3 or later server.
  bool IsFirebird3();

 private:
  // The condition text with "WHERE " in front (empty stays empty).
  static AnsiString WhereClause(const AnsiString& condition);
  // Sets the internal record set's SQL and opens it.
  void OpenQuery(const AnsiString& sql);

  // A column and the restriction whose value it must equal.
  struct TRestrictedColumn {
    const char* Column;
    const char* Name;
  };
  // AddWhereCondition for every column with its restriction's trimmed value, in order.
  void AddRestrictionConditions(AnsiString& where, const TStringList& restrictions,
                                std::initializer_list<TRestrictedColumn> columns);
  // Runs copy, closes the internal record set and answers the result.
  TMemData* CopyIntoResult(void (TGDSMetaData::*copy)());
  // Opens sql (one %s for the WHERE clause of condition) and answers CopyIntoResult(copy).
  TMemData* QueryIntoResult(const AnsiString& condition, const char* sql, void (TGDSMetaData::*copy)());

  // A value that must be met by the procedure column in the procedures' half of a
  // Firebird 3 query and by the function column in the stored functions' half.
  struct TRoutineCondition {
    AnsiString Value;
    const char* ProcedureColumn;
    const char* FunctionColumn;
  };
  // Opens a Firebird 3 query over procedures and stored functions (%0:s and %1:s for the
  // WHERE clauses of the two halves, whose tables go by the aliases): PROCEDURE_NAME, then
  // the conditions of more, then PROCEDURE_PACKAGE; a PROCEDURE_TYPE naming only one of
  // PROCEDURE and FUNCTION makes the other half answer no rows.
  void OpenRoutinesQuery(const char* sql, const TStringList& restrictions, std::string_view procedureAlias,
                         std::string_view functionAlias, std::initializer_list<TRoutineCondition> more);
  // NameFields, but the catalog and schema columns (always null) are strings of no set
  // length.
  static std::vector<TFieldSpec> GDSNameFields(std::initializer_list<const char*> names,
                                               std::initializer_list<TFieldSpec> others = {});
  // The result's columns of procedures and their parameters: PROCEDURE_PACKAGE goes in
  // after PROCEDURE_SCHEMA on Firebird 3.
  void SetRoutineResultFields(std::vector<TFieldSpec> fields);
  // Declares the columns (create), opens the result and reads every row of the internal
  // record set into it through row (one call per source row, between AppendRecord and
  // PostRecord); answers the result, moved to its first row.
  template <class CreateFn, class RowFn>
  TMemData* CopyRows(CreateFn create, RowFn row);
};

}  // namespace kestro
