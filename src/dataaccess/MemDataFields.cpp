// MemData, field descriptors.
#include "dataaccess/MemDataFields.h"

#include "dataaccess/MemDataObjects.h"
#include "dataaccess/MemDataStore.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

namespace kestro {

// Holds the descriptor behaviour behind a record store's columns, plus three optional global
// hooks. SetDataType turns a type code into five flags by asking the store's class record, Assign
// copies a description between descriptors, and the TFieldDescs lookups find one by name or source
// position. The hook pointers start empty, so BeginBusy, EndBusy and QueryText work whether or not
// one is installed.
TBusyProc BeginBusyHook = nullptr;
TBusyProc EndBusyHook = nullptr;
TQueryTextProc QueryTextHook = nullptr;

namespace {

bool SameFieldName(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

}  // namespace

// --- TFieldDesc --------------------------------------------------------------------------

TFieldDesc::TFieldDesc(const TDataMeta* recordSetClass) : record_set_class_(recordSetClass) {}

TFieldDesc::~TFieldDesc() { TSharedObject::Release(object_type_); }

void TFieldDesc::SetDataType(Word value) {
  data_type_ = value;
  const TDataMeta* cls = record_set_class_;
  is_blob_ = cls != nullptr && cls->IsBlobDataType(value);
  is_object_ = cls != nullptr && cls->IsObjectDataType(value);
  is_complex_ = cls != nullptr && cls->IsComplexDataType(value);
  is_shared_object_ = cls != nullptr && cls->IsSharedObjectDataType(value);
  has_value_len_ = cls != nullptr && cls->HasValueLen(value);
}

void TFieldDesc::SetObjectType(TObjectType* value) {
  if (object_type_ == value) return;
  if (value != nullptr) value->AddRef();
  // The new type is referenced and stored before the old one is released. Releasing first could
  // destroy value if the old type held its last reference, and would leave the member pointing at
  // a released object meanwhile.
  TObjectType* old = object_type_;
  object_type_ = value;
  TSharedObject::Release(old);
}

void TFieldDesc::Assign(const TFieldDesc& source) {
  Name = source.Name;
  ActualName = source.ActualName;
  SetDataType(source.DataType());
  SetSubDataType(source.SubDataType());
  Length = source.Length;
  Scale = source.Scale;
  Size = source.Size;
  Offset = source.Offset;
  DataOffset = source.DataOffset;
  Required = source.Required;
  FieldNo = source.FieldNo;
  // SetDataType above derived the flags from this descriptor's own record set class, which may
  // judge the type differently from source's class, so source's flags must be copied after that
  // call. ObjectType, ParentField and ActualFieldNo keep their present values.
  is_blob_ = source.is_blob_;
  is_object_ = source.is_object_;
  is_complex_ = source.is_complex_;
  is_shared_object_ = source.is_shared_object_;
  has_value_len_ = source.has_value_len_;
}

// --- TFieldDescs -------------------------------------------------------------------------

TFieldDesc* TFieldDescs::FindField(std::string_view name) const {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = Items(i);
    if (f != nullptr && !f->HasParent() && SameFieldName(f->Name, name)) return f;
  }
  // A second pass keeps top-level names ahead of children: with a child City at index 0 and a
  // top-level City at index 4, the first pass has already answered index 4.
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = Items(i);
    if (f == nullptr) continue;
    if ((f->HasParent() && SameFieldName(f->Name, name)) || SameFieldName(f->ActualName, name)) return f;
  }
  return nullptr;
}

TFieldDesc* TFieldDescs::FieldByName(std::string_view name) const {
  TFieldDesc* f = FindField(name);
  if (f == nullptr) throw Exception("Field " + AnsiString(name) + " not found");
  return f;
}

TFieldDesc* TFieldDescs::FindFieldByActualNo(int32_t number) const {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = Items(i);
    if (f != nullptr && f->ActualFieldNo == number) return f;
  }
  return nullptr;
}

// --- Unit procedures ------------------------------------------------------------------------

int CompareFieldDescNames(TFieldDesc* a, TFieldDesc* b) {
  if (a == b) return 0;
  const int c = AnsiCompareText(a->Name, b->Name);
  if (c != 0) return c < 0 ? -1 : 1;
  // The comparer has a side effect: sorting by it marks the duplicates. The flags are only set
  // here, not cleared. With FieldNo 3 and 5 the answer is -2, so equal names stay in field order.
  a->HasDuplicateName = true;
  b->HasDuplicateName = true;
  return static_cast<int>(a->FieldNo) - static_cast<int>(b->FieldNo);
}

void RaiseDataError(const AnsiString& message) { throw Exception(message); }

void BeginBusy() {
  if (BeginBusyHook != nullptr) BeginBusyHook();
}

void EndBusy() {
  if (EndBusyHook != nullptr) EndBusyHook();
}

void QueryText(AnsiString& text) {
  text.clear();
  if (QueryTextHook != nullptr) QueryTextHook(text);
}

}  // namespace kestro
