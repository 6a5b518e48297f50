// TDataHelper: one record buffer over a record store for writing rows one by one and for
// reading them back.
#include "dataaccess/CRAccessMetaData.h"

#include "dataaccess/MemDataFields.h"
#include "dataaccess/MemDataStore.h"
#include "platform/Exceptions.h"

namespace kestro {

namespace {
constexpr const char* UnitName = "CRAccess";
}  // namespace

// The store is used but not deleted here, and it must outlive the helper because the destructor
// still calls it.
TDataHelper::TDataHelper(TData* data) : data_(data) { KESTRO_ASSERT(data != nullptr, UnitName); }

TDataHelper::~TDataHelper() { FreeBuffer(); }

void TDataHelper::AllocBuffer() {
  FreeBuffer();
  data_->AllocRecBuf(buffer_);
}

void TDataHelper::FreeBuffer() {
  if (buffer_ == nullptr) return;
  // Objects of an unposted row are reached through the buffer, so they are freed while it still
  // exists.
  DropAppendedObjects();
  data_->FreeRecBuf(buffer_);
  buffer_ = nullptr;
}

void TDataHelper::DropAppendedObjects() {
  // The flag is true only from AppendRecord creating complex fields until PostRecord hands them
  // over or they are dropped.
  if (!owns_objects_) return;
  owns_objects_ = false;
  data_->FreeComplexFields(buffer_, true);
}

void TDataHelper::AppendRecord() {
  KESTRO_ASSERT(buffer_ != nullptr, UnitName);
  // A second AppendRecord without PostRecord abandons the earlier row, so its objects go before
  // the buffer is initialised again.
  DropAppendedObjects();
  data_->InitRecord(buffer_);
  if (data_->HasComplexFields()) {
    data_->CreateComplexFields(buffer_, true);
    owns_objects_ = true;
  }
}

void TDataHelper::PostRecord() {
  KESTRO_ASSERT(buffer_ != nullptr, UnitName);
  data_->AppendRecord(buffer_);
  // The record now holds the objects.
  owns_objects_ = false;
}

bool TDataHelper::NextRecord() {
  KESTRO_ASSERT(buffer_ != nullptr, UnitName);
  DropAppendedObjects();
  data_->GetNextRecord(buffer_);
  // End of data is tested after the fetch, so false means this call delivered no further row.
  return !data_->GetEOF();
}

TFieldDesc* TDataHelper::FieldOf(int32_t column) const {
  KESTRO_ASSERT(buffer_ != nullptr, UnitName);
  // Columns count from 1 and the field list from 0: column 3 reads Items(2).
  return data_->Fields().Items(column - 1);
}

void TDataHelper::GetFieldValue(int32_t column, Variant& value) {
  data_->GetFieldAsVariant(FieldOf(column), buffer_, value);
}

Variant TDataHelper::GetFieldValue(int32_t column) {
  Variant value;
  GetFieldValue(column, value);
  return value;
}

void TDataHelper::SetFieldValue(int32_t column, const Variant& value) {
  data_->PutFieldAsVariant(FieldOf(column), buffer_, value);
}

}  // namespace kestro
