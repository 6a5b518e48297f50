// The statements of TDASQLGenerator for a record set's updating table: insert, update,
// delete, lock, the three refresh kinds, and the record-count, table, select-values and
// empty-result statements.
#include <vector>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/DASQLGenerator.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

constexpr const char* UnitName = "DASQLGenerator";

inline TCRFieldDesc* AsCRField(TFieldDesc* field) {
  KESTRO_ASSERT(field != nullptr, UnitName);
  return static_cast<TCRFieldDesc*>(field);
}

void SetText(AnsiStringBuilder& sb, std::string_view text) {
  sb.SetLength(0);
  sb.Append(text);
}

}  // namespace

// ---- GenerateSQL ----------------------------------------------------------------------------------

void TDASQLGenerator::GenerateSQL(AnsiString& sql, TDAParamsInfo& paramsInfo, _TStatementType statementType,
                                  bool modifiedFieldsOnly, int32_t index) {
  select_list_written_ = false;
  KESTRO_ASSERT(record_set_ != nullptr, UnitName);
  sql.clear();
  TCRTableInfo* tableInfo = record_set_->UpdatingTableInfo();
  if (record_set_->UpdatingTableIndex() == -1 || tableInfo == nullptr) return;

  const bool allTables = statementType == _stRefresh && GetFullRefresh() && !SingleTable();
  TKeyAndDataFields fields;
  record_set_->GetKeyAndDataFields(fields, allTables, false);

  if (tableInfo->GetTableName().empty()) service_->RaiseError("TableInfo name must be provided");

  Clear();
  paramsInfo.Clear();
  table_info_ = tableInfo;
  const TFieldDescArray& keys = fields.KeyFieldDescs;
  const TFieldDescArray& data = fields.DataFieldDescs;
  switch (statementType) {
    case _stInsert:
      GenerateInsertSQL(paramsInfo, keys, data, modifiedFieldsOnly, index);
      break;
    case _stUpdate:
      GenerateUpdateSQL(paramsInfo, keys, data, modifiedFieldsOnly, index);
      break;
    case _stDelete:
      GenerateDeleteSQL(paramsInfo, keys, data, index);
      break;
    case _stLock:
      GenerateLockSQL(paramsInfo, keys, data, index);
      break;
    case _stRefresh:
      GenerateRefreshSQL(paramsInfo, keys, data);
      break;
    case _stRefreshQuick:
      GenerateRefreshQuickSQL(paramsInfo, keys, data);
      break;
    case _stRefreshCheckDeleted:
      GenerateRefreshCheckDeletedSQL(keys, data);
      break;
    case _stRecCount: {
      AnsiString ignored;
      GenerateRecCountSQL(ignored, true);
      break;
    }
    default:
      service_->RaiseError("Bad statement type");
  }
  AssembleSQL(sql);
}

// ---- conditions ------------------------------------------------------------------------------------

void TDASQLGenerator::AddFieldCondition(TDAParamsInfo& paramsInfo, AnsiStringBuilder& sb, TCRFieldDesc* field,
                                        _TStatementType statementType, int32_t index) {
  KESTRO_ASSERT(field != nullptr, UnitName);
  if (sb.Length() > 0) sb.Append(" AND ");
  AnsiString column;
  GetActualFieldName(column, field, statementType == _stRefresh && GetFullRefresh());
  sb.Append(column);
  // A refresh reads the row as it is now; every other kind finds it by its old values.
  if (!NoNullCheck && FieldIsNull(field, statementType != _stRefresh)) {
    sb.Append(" IS NULL");
    return;
  }
  sb.Append(" = ");
  const bool old = statementType != _stRefresh || (GetCachedUpdates() && !GetInCacheProcessing());
  AddParam(paramsInfo, sb, field, statementType, pdInput, index, old, true);
}

void TDASQLGenerator::GenerateConditions(TDAParamsInfo& paramsInfo, AnsiStringBuilder& sb,
                                         _TStatementType statementType, const TFieldDescArray& keyFields,
                                         const TFieldDescArray& dataFields, int32_t index) {
  if (!keyFields.empty()) {
    for (TFieldDesc* field : keyFields) AddFieldCondition(paramsInfo, sb, AsCRField(field), statementType, index);
    return;
  }
  if (record_set_ != nullptr && record_set_->KeyFieldDesc() != nullptr) {
    AddFieldCondition(paramsInfo, sb, record_set_->KeyFieldDesc(), statementType, index);
    return;
  }
  if (dataFields.empty()) service_->RaiseError("Key fields not found");
  int written = 0;
  for (TFieldDesc* field : dataFields) {
    if (AsCRField(field)->IsBlob()) continue;
    AddFieldCondition(paramsInfo, sb, AsCRField(field), statementType, index);
    ++written;
  }
  if (written == 0) service_->RaiseError("Key fields not found");
}

// ---- insert, update, delete, lock ------------------------------------------------------------------

void TDASQLGenerator::AddFieldToInsertSQL(TDAParamsInfo& paramsInfo, TCRFieldDesc* field, int32_t index) {
  AddInsertField(paramsInfo, field, index);
}

void TDASQLGenerator::AddInsertField(TDAParamsInfo& paramsInfo, TCRFieldDesc* field, int32_t index) {
  if (fields_sb_->Length() > 0) {
    fields_sb_->Append(", ");
    values_sb_->Append(", ");
  }
  AnsiString column;
  GetActualFieldName(column, field, false);
  fields_sb_->Append(column);
  AddParam(paramsInfo, *values_sb_, field, _stInsert, pdInput, index, false, true);
}

void TDASQLGenerator::GenerateInsertSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                        const TFieldDescArray& dataFields, bool modifiedFieldsOnly, int32_t index) {
  (void)keyFields;
  for (TFieldDesc* item : dataFields) {
    TCRFieldDesc* field = AsCRField(item);
    if (modifiedFieldsOnly && FieldIsNull(field, false) && !record_set_->GetChanged(field, NewRecBuf())) continue;
    AddFieldToInsertSQL(paramsInfo, field, index);
  }
  SetText(*header_sb_, "INSERT INTO " + TableText() + "\n  (");
  SetText(*middle_sb_, ")\nVALUES\n  (");
  SetText(*footer_sb_, ")");
}

void TDASQLGenerator::AddFieldToUpdateSQL(TDAParamsInfo& paramsInfo, TCRFieldDesc* field, bool modifiedFieldsOnly,
                                          int32_t index) {
  (void)modifiedFieldsOnly;
  if (fields_sb_->Length() > 0) fields_sb_->Append(", ");
  AnsiString column;
  GetActualFieldName(column, field, false);
  fields_sb_->Append(column);
  fields_sb_->Append(" = ");
  AddParam(paramsInfo, *fields_sb_, field, _stUpdate, pdInput, index, false, true);
}

void TDASQLGenerator::GenerateUpdateSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                        const TFieldDescArray& dataFields, bool modifiedFieldsOnly, int32_t index) {
  for (TFieldDesc* item : dataFields) {
    TCRFieldDesc* field = AsCRField(item);
    if (!modifiedFieldsOnly || FieldModified(field)) AddFieldToUpdateSQL(paramsInfo, field, modifiedFieldsOnly, index);
  }
  // Nothing to set: no statement.
  if (fields_sb_->Length() == 0) return;
  SetText(*header_sb_, "UPDATE " + TableText() + "\nSET\n  ");
  SetText(*middle_sb_, "\nWHERE\n  ");
  GenerateConditions(paramsInfo, *conditions_sb_, _stUpdate, keyFields, dataFields, index);
}

void TDASQLGenerator::GenerateDeleteSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                        const TFieldDescArray& dataFields, int32_t index) {
  SetText(*header_sb_, "DELETE FROM " + TableText() + "\nWHERE\n  ");
  GenerateConditions(paramsInfo, *conditions_sb_, _stDelete, keyFields, dataFields, index);
}

void TDASQLGenerator::GenerateLockSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                      const TFieldDescArray& dataFields, int32_t index) {
  (void)paramsInfo;
  (void)keyFields;
  (void)dataFields;
  (void)index;
}

// ---- refresh ------------------------------------------------------------------------------------------

void TDASQLGenerator::AddFieldToRefreshSQL(TCRFieldDesc* field) {
  if (fields_sb_->Length() > 0) fields_sb_->Append(", ");
  AnsiString column;
  GetActualFieldName(column, field, false);
  fields_sb_->Append(column);
  if (NoNullCheck) return;
  // The alias names the field's place in the record set, so that the owner maps the result
  // column back with DecodeFieldIndex.
  AnsiString alias;
  IndexToAlias(alias, IntToStr(record_set_->Fields().IndexOf(field)));
  fields_sb_->Append(" AS ");
  fields_sb_->Append(alias);
  if (field->EncryptMethod) encrypted_aliases_ += ";" + alias;
}

void TDASQLGenerator::GenerateSelectHead(const TFieldDescArray& keyFields, const TFieldDescArray& dataFields) {
  header_sb_->Append("SELECT ");
  const TFieldDescArray& fields = dataFields.empty() ? keyFields : dataFields;
  for (TFieldDesc* field : fields) AddFieldToRefreshSQL(AsCRField(field));
  select_list_written_ = true;
}

void TDASQLGenerator::GenerateRefreshSQLFromPart() {
  middle_sb_->Append(TableText());
  if (!table_info_->TableAlias().empty()) {
    middle_sb_->Append(" ");
    middle_sb_->Append(NormalizedTableName(table_info_->TableAlias()));
  }
}

void TDASQLGenerator::GenerateRefreshSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                         const TFieldDescArray& dataFields) {
  GenerateConditions(paramsInfo, *conditions_sb_, _stRefresh, keyFields, dataFields, -1);
  if (!GetFullRefresh()) {
    GenerateSelectHead(keyFields, dataFields);
    middle_sb_->Append(" FROM ");
    GenerateRefreshSQLFromPart();
    middle_sb_->Append("\nWHERE\n  ");
    return;
  }
  if (conditions_sb_->Length() == 0) {
    AnsiString finalSQL;
    service_->GetFinalSQL(finalSQL);
    SetText(*header_sb_, finalSQL);
    return;
  }
  // The owner's own statement, restricted to the current key.
  AnsiString baseSQL;
  service_->GetBaseSQL(baseSQL);
  AnsiString restricted;
  AddWhere(restricted, baseSQL, "\n  " + conditions_sb_->ToString());
  SetText(*header_sb_, restricted);
  conditions_sb_->SetLength(0);
}

void TDASQLGenerator::GenerateRefreshQuickSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                              const TFieldDescArray& dataFields) {
  GenerateConditions(paramsInfo, *conditions_sb_, _stRefreshQuick, keyFields, dataFields, -1);
  AnsiString finalSQL;
  service_->GetFinalSQL(finalSQL);
  AnsiString restricted;
  AddWhere(restricted, finalSQL, conditions_sb_->ToString());
  SetText(*header_sb_, restricted);
  conditions_sb_->SetLength(0);
}

void TDASQLGenerator::GenerateRefreshCheckDeletedSQL(const TFieldDescArray& keyFields,
                                                     const TFieldDescArray& dataFields) {
  (void)dataFields;
  SetText(*header_sb_, "SELECT ");
  bool first = true;
  for (TFieldDesc* item : keyFields) {
    TCRFieldDesc* field = AsCRField(item);
    if (!first) {
      fields_sb_->Append(", ");
      footer_sb_->Append(", ");
    }
    first = false;
    AnsiString ref;
    GetActualFieldName(ref, field, true);
    fields_sb_->Append(ref);
    footer_sb_->Append(ref);
    if (!SameText(field->ActualName, field->Name)) {
      AnsiString quoted;
      QuoteName(quoted, field->Name);
      fields_sb_->Append(" AS ");
      fields_sb_->Append(quoted);
    }
  }
  AnsiString finalSQL;
  service_->GetFinalSQL(finalSQL);
  AnsiString from;
  GetFromClause(from, finalSQL);
  middle_sb_->Append(" FROM ");
  middle_sb_->Append(from);
  AnsiString where;
  GetWhereClause(where, finalSQL);
  if (!where.empty()) {
    middle_sb_->Append(" WHERE ");
    middle_sb_->Append(where);
  }
  middle_sb_->Append(" ORDER BY ");
}

// ---- the other statements ------------------------------------------------------------------------------

void TDASQLGenerator::GenerateTableSQL(AnsiString& sql, std::string_view tableName, std::string_view orderFields) {
  sql = "SELECT * FROM " + NormalizedTableName(tableName) + "\n";
  const AnsiString order = Trim(orderFields);
  if (!order.empty()) sql += "ORDER BY " + order + "\n";
}

void TDASQLGenerator::GenerateRecCountSQL(AnsiString& sql, bool useBaseSQL) {
  AnsiString text;
  if (useBaseSQL) {
    service_->GetBaseSQL(text);
  } else {
    service_->GetFinalSQL(text);
  }
  if (text.empty()) service_->RaiseError("No SQL statement provided");
  Clear();
  header_sb_->Append("SELECT COUNT(*) FROM (");
  middle_sb_->Append(text);
  footer_sb_->Append(")");
  AssembleSQL(sql);
}

void TDASQLGenerator::GenerateSelectValues(AnsiString& sql, std::string_view values) {
  sql = "SELECT " + AnsiString(values);
}

void TDASQLGenerator::GenerateEmptyTableSQL(AnsiString& sql, std::string_view tableName) {
  sql = "DELETE FROM " + NormalizedTableName(tableName);
}

void TDASQLGenerator::GenerateEmptyResultSQL(AnsiString& sql) { AddWhere(sql, RecordSetSQL(), "1=0"); }

}  // namespace kestro
