// MemData, field descriptors: one TFieldDesc per column of a record store, owned by the
// store's TFieldDescs; the busy hooks; the name comparer that makes field names unique.
//
// A descriptor is created through its class record with the class of the store that
// owns it (RecordSetClass); that class's data-type class functions decide the five type
// flags (IsBlob, IsObject, IsComplex, IsSharedObject, HasValueLen) whenever the data type
// is set. Names are found without regard to case (the locale-aware compare of StrUtils).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/CRTypes.h"
#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

struct TDataMeta;   // the class record of a record store (MemDataStore.h)
class TObjectType;  // MemDataObjects.h
class TFieldDesc;

// How a field gets its value; only fdkCalculated changes the record layout.
enum TFieldDescKind : uint8_t { fdkData = 0, fdkCached = 1, fdkCalculated = 2, fdkInternalCalc = 3 };

// The class record of a descriptor class: its virtual constructor.
struct TFieldDescMeta : TClass {
  using TClass::TClass;
  // A new descriptor of this class for a store of recordSetClass (owned by the caller).
  virtual TFieldDesc* Create(const TDataMeta* recordSetClass) const = 0;
};

// The class record of descriptor class T (Base: the meta class T's family uses).
template <class T, class Base = TFieldDescMeta>
struct TFieldDescMetaFor : Base {
  using Base::Base;
  TFieldDesc* Create(const TDataMeta* recordSetClass) const override { return new T(recordSetClass); }
};

using TFieldDescClass = const TFieldDescMeta*;

class TFieldDesc : public TObject {
  KESTRO_CLASS_META(TFieldDesc, TObject, TFieldDescMetaFor<TFieldDesc>)
 public:
  // ActualFieldNo -1; everything else zero, empty or false.
  explicit TFieldDesc(const TDataMeta* recordSetClass);
  // Releases the object type.
  ~TFieldDesc() override;
  TFieldDesc(const TFieldDesc&) = delete;
  TFieldDesc& operator=(const TFieldDesc&) = delete;

  const TDataMeta* RecordSetClass() const { return record_set_class_; }

  // The length and the data type a reader sees (a record set's descriptor may answer a
  // mapped length and type).
  virtual Word GetLength() const { return Length; }
  virtual Word GetDataType() const { return data_type_; }
  // Stores the type, then IsBlob, IsObject, IsComplex, IsSharedObject and HasValueLen
  // from the class functions of RecordSetClass, in that order (all false without one).
  virtual void SetDataType(Word value);
  virtual void SetSubDataType(Word value) { sub_data_type_ = value; }
  // Copies Name, ActualName, DataType (through SetDataType), SubDataType, Length, Scale,
  // Size, Offset, DataOffset, Required and FieldNo, then source's five type flags as they
  // are. Nothing else.
  virtual void Assign(const TFieldDesc& source);

  Word DataType() const { return data_type_; }
  Word SubDataType() const { return sub_data_type_; }

  TObjectType* ObjectType() const { return object_type_; }
  // Nothing when value is the current type; otherwise the current one is released and
  // value (when set) gets one reference.
  void SetObjectType(TObjectType* value);

  TFieldDesc* ParentField() const { return parent_field_; }
  bool HasParent() const { return has_parent_; }
  void SetParentField(TFieldDesc* value) {
    parent_field_ = value;
    has_parent_ = value != nullptr;
  }

  bool IsBlob() const { return is_blob_; }
  bool IsObject() const { return is_object_; }
  bool IsComplex() const { return is_complex_; }
  bool IsSharedObject() const { return is_shared_object_; }
  bool HasValueLen() const { return has_value_len_; }

  AnsiString Name;        // unique within the store once its fields are built
  AnsiString ActualName;  // the column's name at its source; a child's dotted path
  Word Length = 0;        // characters, UTF-16 units or bytes by type
  Word Scale = 0;
  Word FieldNo = 0;            // 1-based position in the list; selects the indicator
  int32_t ActualFieldNo = -1;  // position in the source row, or the calculated number
  int32_t Size = 0;            // bytes in the record buffer
  int32_t Offset = 0;          // of the field (the length word for value-length types)
  int32_t DataOffset = 0;      // of the value itself
  bool Required = false;
  bool ReadOnly = false;
  bool Fixed = false;  // fixed-length character column
  bool HasDuplicateName = false;
  TFieldDescKind FieldDescKind = fdkData;

 protected:
  bool is_blob_ = false;
  bool is_object_ = false;
  bool is_complex_ = false;
  bool is_shared_object_ = false;
  bool has_value_len_ = false;

 private:
  const TDataMeta* record_set_class_;
  Word data_type_ = 0;
  Word sub_data_type_ = 0;
  TObjectType* object_type_ = nullptr;
  TFieldDesc* parent_field_ = nullptr;
  bool has_parent_ = false;
};

// The owning, ordered list of a store's descriptors. Items may be nil; lookups skip them.
class TFieldDescs : public TCRObjectList {
  KESTRO_CLASS(TFieldDescs, TCRObjectList)
 public:
  TFieldDescs() = default;

  TFieldDesc* Items(int index) const { return static_cast<TFieldDesc*>(TCRObjectList::Items(index)); }
  int Add(TFieldDesc* field) { return TCRObjectList::Add(field); }

  // First a top-level field (no parent) named name; else a child field named name or any
  // field whose ActualName is name (list order both times); else nil.
  TFieldDesc* FindField(std::string_view name) const;
  // FindField, raising Exception "Field <name> not found" for nil.
  TFieldDesc* FieldByName(std::string_view name) const;
  // The first field whose ActualFieldNo is number, or nil.
  TFieldDesc* FindFieldByActualNo(int32_t number) const;
};

// Sort comparer of two descriptors: 0 for the same one; else their names (case
// ignored); equal names mark both HasDuplicateName and answer A.FieldNo - B.FieldNo.
int CompareFieldDescNames(TFieldDesc* a, TFieldDesc* b);

// Raises Exception with the message.
[[noreturn]] void RaiseDataError(const AnsiString& message);

// Optional hooks (nil at load; nothing in this system installs one).
using TBusyProc = void (*)();
using TQueryTextProc = void (*)(AnsiString& text);
extern TBusyProc BeginBusyHook;
extern TBusyProc EndBusyHook;
extern TQueryTextProc QueryTextHook;

// Call the busy hooks when installed.
void BeginBusy();
void EndBusy();
// text := what QueryTextHook gives, or the empty text without a hook.
void QueryText(AnsiString& text);

}  // namespace kestro
