// The abstract record set: updating table and key fields. The base answers: the updating
// table by index, no driver lookup, no detected key or data fields; the cached lists are
// served as they were detected.
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"

namespace kestro {

// Gives null for a missing or empty list and for an index outside it, such as index 2 with 2
// tables, so callers must test the result.
TCRTableInfo* TCRRecordSet::UpdatingTableInfo() const {
  if (tables_info_ == nullptr || tables_info_->Count() == 0 || updating_table_index_ < 0) return nullptr;
  if (updating_table_index_ >= tables_info_->Count()) return nullptr;
  return tables_info_->Items(updating_table_index_);
}

void TCRRecordSet::ResolveUpdatingTable() {}

int32_t TCRRecordSet::FindTableInfoIndex(std::string_view name) {
  (void)name;
  return -1;
}

void TCRRecordSet::DetectKeyField() {
  // Without a single key field, GetKeyFieldDescs turns to DetectKeyFieldDescs.
  key_field_desc_ = nullptr;
  key_field_list_used_ = false;
}

void TCRRecordSet::DetectKeyFieldByName() {}

void TCRRecordSet::DetectKeyFieldDescs(TFieldDescArray& fields, bool alternate) {
  (void)alternate;
  fields.clear();
}

void TCRRecordSet::DetectDataFieldDescs(TFieldDescArray& fields, bool allTables, bool withReadOnly) {
  (void)allTables;
  (void)withReadOnly;
  fields.clear();
}

void TCRRecordSet::GetKeyFieldDescs(TFieldDescArray& fields, bool alternate) {
  // Slot 1 is used only when alternate keys are both asked for and in use; otherwise the request
  // shares slot 0.
  const int i = alternate && UseAlternateKeyFields() ? 1 : 0;
  if (key_fields_cached_[i]) {
    fields = cached_key_fields_[i];
    return;
  }
  if (key_field_desc_ == nullptr || key_field_list_used_)
    DetectKeyFieldDescs(fields, i == 1);
  else
    fields = TFieldDescArray{key_field_desc_};
  cached_key_fields_[i] = fields;
  // Set only after the list is stored, so a detection that throws is tried again on the next call.
  // An empty list counts as detected too.
  key_fields_cached_[i] = true;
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
  // The allTables flag goes in as the alternate argument, so a request for all tables also asks
  // for the alternate key fields.
  GetKeyFieldDescs(keyAndData.KeyFieldDescs, allTables);
  GetDataFieldDescs(keyAndData.DataFieldDescs, allTables, withReadOnly);
}

}  // namespace kestro
