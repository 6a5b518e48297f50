// The abstract record set: the updating table among the statement's tables, the key fields
// and data fields handed to SQL generation (cached per request), and the column origins
// worked out from the parsed select list when the driver does not supply them.
#include <memory>
#include <string_view>

#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

constexpr const char* UnitName = "CRAccess";

TSQLInfo* SQLInfoOf(TCRCommand* command) { return command != nullptr ? command->GetSQLInfo() : DefaultSQLInfo(); }

}  // namespace

// ---- updating table ---------------------------------------------------------------------------

TCRTableInfo* TCRRecordSet::UpdatingTableInfo() const {
  if (tables_info_ == nullptr || tables_info_->Count() == 0 || updating_table_index_ < 0) return nullptr;
  if (updating_table_index_ >= tables_info_->Count()) return nullptr;
  return tables_info_->Items(updating_table_index_);
}

void TCRRecordSet::ResolveUpdatingTable() {
  KESTRO_ASSERT(tables_info_ != nullptr, UnitName);
  const AnsiString name = SQLInfoOf(command_)->NormalizeName(updating_table_, false, false);
  updating_table_added_ = false;
  if (tables_info_->Count() > 0) {
    int32_t index = 0;
    if (!name.empty()) {
      index = tables_info_->IndexByName(name);
      if (index == -1) index = tables_info_->IndexByAlias(name);
      if (index == -1) index = FindTableInfoIndex(name);
      if (index == -1) throw Exception(Format("Wrong UpdatingTable value - table %s is unknown", {name}));
    }
    updating_table_index_ = index;
  } else if (!name.empty()) {
    tables_info_->Add()->SetTableName(name);
    updating_table_index_ = 0;
    updating_table_added_ = true;
  } else {
    updating_table_index_ = -1;
  }
}

int32_t TCRRecordSet::FindTableInfoIndex(std::string_view name) {
  (void)name;
  return -1;
}

void TCRRecordSet::PrepareUpdatingInfo() {
  if (updating_info_ready_) return;
  ResolveUpdatingTable();
  DetectFieldOrigins();
  DetectKeyField();
  updating_info_ready_ = true;
}

void TCRRecordSet::ApplyReadOnly() {
  TCRTableInfo* table = IsClone() ? nullptr : UpdatingTableInfo();
  for (int i = 0; i < Fields().Count(); ++i) {
    if (auto* field = dynamic_cast<TCRFieldDesc*>(Fields().Items(i))) {
      field->ApplyUpdatingTable(read_only_outside_updating_table_, table);
    }
  }
}

// ---- key fields -------------------------------------------------------------------------------

void TCRRecordSet::DetectKeyField() {
  key_field_desc_ = nullptr;
  key_field_list_used_ = false;
  TCRTableInfo* table = UpdatingTableInfo();
  if (table == nullptr) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TCRFieldDesc*>(Fields().Items(i));
    if (field != nullptr && field->FieldDescKind == fdkData && field->IsKey && field->TableInfo == table) {
      key_field_desc_ = field;
      return;
    }
  }
}

void TCRRecordSet::DetectKeyFieldByName() {
  key_field_by_name_ = nullptr;
  if (key_fields_.empty()) return;
  int32_t pos = 1;
  const AnsiString name = ExtractFieldName(key_fields_, pos);
  if (name.empty()) return;
  key_field_by_name_ =
      static_cast<TCRFieldDesc*>(FindField(SQLInfoOf(command_)->NormalizeName(name, false, true)));
}

void TCRRecordSet::ParseFieldNames(TFieldDescArray& fields, std::string_view names, bool raiseIfMissing) {
  fields.clear();
  TSQLInfo* info = SQLInfoOf(command_);
  const int32_t length = static_cast<int32_t>(names.size());
  int32_t pos = 1;
  while (pos <= length) {
    const AnsiString raw = ExtractFieldName(names, pos);
    if (raw.empty()) continue;
    const AnsiString name = info->NormalizeName(raw, false, true);
    if (name.empty()) continue;
    TFieldDesc* field = FindField(name);
    if (field != nullptr) {
      fields.push_back(field);
    } else if (raiseIfMissing) {
      throw Exception(Format("Field %s not found", {name}));
    }
  }
}

void TCRRecordSet::DetectKeyFieldDescs(TFieldDescArray& fields, bool alternate) {
  fields.clear();
  TCRTableInfo* table = UpdatingTableInfo();
  if (table == nullptr) return;
  KESTRO_ASSERT(static_cast<bool>(GetKeyFieldsHook), UnitName);
  AnsiString names;
  GetKeyFieldsHook(names, table->GetTableName(), alternate);
  ParseFieldNames(fields, names, false);
}

void TCRRecordSet::GetKeyFieldDescs(TFieldDescArray& fields, bool alternate) {
  const int i = alternate && UseAlternateKeyFields() ? 1 : 0;
  if (key_fields_cached_[i]) {
    fields = cached_key_fields_[i];
    return;
  }
  if (!key_fields_.empty()) {
    ParseFieldNames(fields, key_fields_, true);
  } else if (key_field_desc_ == nullptr || key_field_list_used_) {
    DetectKeyFieldDescs(fields, i == 1);
  } else {
    fields = TFieldDescArray{key_field_desc_};
  }
  cached_key_fields_[i] = fields;
  key_fields_cached_[i] = true;
}

// ---- data fields ------------------------------------------------------------------------------

void TCRRecordSet::DetectDataFieldDescs(TFieldDescArray& fields, bool allTables, bool withReadOnly) {
  fields.clear();
  TCRTableInfo* table = UpdatingTableInfo();
  for (int i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TCRFieldDesc*>(Fields().Items(i));
    if (field == nullptr) continue;
    // A child field stands for its top-level field, taken once in a row.
    TCRFieldDesc* top = field;
    if (field->HasParent()) {
      if (!field->Updatable) continue;
      while (top->ParentField() != nullptr) top = static_cast<TCRFieldDesc*>(top->ParentField());
      if (!fields.empty() && fields.back() == top) continue;
    } else if (!field->Updatable && field->DataType() != 38) {
      continue;
    }
    if (top->FieldDescKind != fdkData) continue;
    if (!allTables && (table == nullptr || top->TableInfo != table)) continue;
    if (!withReadOnly && (top->ReadOnly || (top == key_field_desc_ && !KeyFieldIsDataField()))) continue;
    fields.push_back(top);
  }
}

void TCRRecordSet::GetDataFieldDescs(TFieldDescArray& fields, bool allTables, bool withReadOnly) {
  const int i = allTables ? 1 : 0;
  if (data_fields_cached_[i]) {
    fields = cached_data_fields_[i];
    return;
  }
  DetectDataFieldDescs(fields, allTables, withReadOnly);
  cached_data_fields_[i] = fields;
  data_fields_cached_[i] = true;
}

void TCRRecordSet::GetKeyAndDataFields(TKeyAndDataFields& keyAndData, bool allTables, bool withReadOnly) {
  keyAndData.KeyFieldDescs.clear();
  keyAndData.DataFieldDescs.clear();
  GetKeyFieldDescs(keyAndData.KeyFieldDescs, allTables);
  GetDataFieldDescs(keyAndData.DataFieldDescs, allTables, withReadOnly);
}

// ---- column origins -----------------------------------------------------------------------------

void TCRRecordSet::DetectFieldOrigins() {
  if (FieldOriginsFromDriver() || tables_info_ == nullptr || tables_info_->Count() == 0 || command_ == nullptr) {
    return;
  }
  TSQLInfo* info = command_->GetSQLInfo();

  // The tables' name parts, unquoted.
  TSQLObjectsInfo parts;
  for (int i = 0; i < tables_info_->Count(); ++i) {
    TSQLObjectInfo p = info->SplitObjectName(tables_info_->Items(i)->GetTableName());
    p.Name = info->NormalizeName(p.Name, false, true);
    p.Schema = info->NormalizeName(p.Schema, false, true);
    p.Catalog = info->NormalizeName(p.Catalog, false, true);
    p.Extra = info->NormalizeName(p.Extra, false, true);
    parts.push_back(std::move(p));
  }

  TCRColumnsInfo columns;
  info->ParseColumnsInfo(command_->FinalSQL(), columns);

  bool ambiguous = false;
  int32_t defaultTable = 0;
  int32_t starCount = 0;
  int32_t firstStarTable = -1;
  const TSQLParserClass* parserClass = command_->CommandClass()->GetParserClass();
  for (int c = 0; c < columns.Count(); ++c) {
    TCRColumnInfo* column = columns.Items(c);
    if (!column->Table.empty() && !updating_table_added_) {
      for (int t = 0; t < tables_info_->Count(); ++t) {
        TCRTableInfo* table = tables_info_->Items(t);
        const AnsiString& alias = table->TableAlias();
        const AnsiString key = info->NormalizeName(alias.empty() ? table->GetTableName() : alias, false, true);
        if (key == column->Table || (alias.empty() && parts[static_cast<size_t>(t)].Name == column->Table)) {
          column->TableIndex = t;
          break;
        }
      }
    }
    column->Expression = AnsiUpperCase(column->Expression);
    if (column->Name != "*" && column->Alias.empty()) {
      column->Alias = column->Name.empty() ? column->Expression : column->Name;
    }

    if (column->Name == "*") {
      ++starCount;
      if (column->Table.empty()) {
        ambiguous = true;
      } else if (starCount > 1 && column->TableIndex != firstStarTable) {
        ambiguous = true;
      }
      if (starCount == 1) {
        firstStarTable = column->TableIndex;
        defaultTable = column->Table.empty() || updating_table_added_ ? 0 : column->TableIndex;
      }
    } else if (!column->Name.empty() && column->Table.empty()) {
      if (parserClass != nullptr && parserClass->IsTablelessColumn(column->Name)) {
        column->TableIndex = 0;
      } else {
        ambiguous = true;
      }
    }
  }

  ambiguous = ambiguous && (request_field_origins_ || field_origins_level_ != 0);
  if (ambiguous || always_report_origins_) ProcessFieldOrigins();
  AssignFieldOrigins(columns, ambiguous, defaultTable, starCount);
}

void TCRRecordSet::AssignFieldOrigins(TCRColumnsInfo& columns, bool ambiguous, int32_t defaultTable,
                                      int32_t starCount) {
  (void)starCount;
  const bool caseInsensitive = command_ != nullptr && command_->GetSQLInfo()->IdentCase() == icMixed;
  TCRTableInfo* fallback =
      defaultTable >= 0 && defaultTable < tables_info_->Count() ? tables_info_->Items(defaultTable) : nullptr;
  for (int i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TCRFieldDesc*>(Fields().Items(i));
    if (field == nullptr || field->FieldDescKind != fdkData) continue;
    TCRColumnInfo* match = nullptr;
    for (int c = 0; c < columns.Count(); ++c) {
      TCRColumnInfo* column = columns.Items(c);
      if (column->Used) continue;
      const bool same = caseInsensitive ? SameText(column->Alias, field->ActualName) : column->Alias == field->ActualName;
      if (!same || (ambiguous && column->TableIndex == -1)) continue;
      match = column;
      break;
    }
    if (match != nullptr && !match->Name.empty()) {
      match->Used = true;
      if (match->TableIndex >= 0 && match->TableIndex < tables_info_->Count()) {
        field->TableInfo = tables_info_->Items(match->TableIndex);
      } else if (match->Table.empty() && !ambiguous && field->TableInfo == nullptr && tables_info_->Count() > 0) {
        field->TableInfo = tables_info_->Items(0);
      }
      if (!match->Alias.empty()) field->ActualName = match->Name;
      field->ColumnExpression = match->Expression;
    } else if (!ambiguous && field->TableInfo == nullptr) {
      field->TableInfo = fallback;
    }
  }
}

}  // namespace kestro
