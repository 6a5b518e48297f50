// Parameter descriptors of the data-access commands and the occurrence records of
// parameter markers.
//
// TParamDesc carries one statement parameter: its name, field data type and sub type,
// direction, size, precision and scale, and its value. The value takes one of three
// forms, told apart by the variant type of Value:
//   - a plain value (any variant); IsNull follows it;
//   - a shared object (0x400D, varSharedObject): a blob or another TSharedObject;
//     GetObject answers it;
//   - a DML array (0x600C, varDMLArray): a pointer to a TDMLArray that the descriptor
//     owns, one variant per batch row. ArraySize is its length. Every item operation
//     (GetItemRef and the GetItem.../SetItem... family) addresses that array; without one,
//     item 0 is Value itself.
// Blob-or-object parameters (data types 31, 32, 33 and 35; a driver may add more) hold
// TBlob objects: the single value keeps its own blob as Object and shows it in Value; in
// a DML array every item holds one counted reference to its blob.
//
// Encryption: with an encryption method set, SetValue, SetItemValue and SetObject store the
// encrypted form of what they are given (EncryptValue, EncryptObject).
//
// Creating and destroying. A driver derives its own descriptor and names its class through
// the command class's GetParamDescClass. Destruction runs the virtual BeforeDestruction
// (FreeObjects, the encrypted copy, FreeValue) so that a derived descriptor's overrides
// take part: destroy descriptors with TParamDesc::Free or TParamDescPtr (TParamDescs does).
// Deleting one directly runs only this class's clean-up.
//
// Failures: "Array index out of range" (ERangeError) for a bad item index; "Data type can't
// be encrypted: <code>"; the assertion (unit CRAccess) for ParamByName of a missing name
// and for encrypting without a method.
//
// Threads: a descriptor belongs to the command that owns it and is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CRTypes.h"
#include "datavalues/MemDataShared.h"
#include "typemap/CRDataTypeMap.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Methods.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class AnsiStringBuilder;
class TBlob;
class TCRCommand;
class TCRConnection;
class TCRFieldDesc;
class TParamDesc;

// A range check that failed is an ERangeError (platform/Exceptions.h): "Array index out of
// range" for parameter items.
[[noreturn]] void RaiseParamIndexOutOfRange();

// The variant form of a DML array: by reference, array of variants.
constexpr TVarType varDMLArray = varByRef | varArray | varVariant;  // 0x600C
// The items of a DML array, one per batch row.
using TDMLArray = std::vector<Variant>;

enum TParamDirection : uint8_t { pdUnknown, pdInput, pdOutput, pdInputOutput, pdResult };

// The kinds of source an encryption method is given.
constexpr Word ekString = 1;      // 8-bit text
constexpr Word ekWideString = 3;  // UTF-16 text
constexpr Word ekBytes = 27;      // bytes
constexpr Word ekMemo = 32;       // 8-bit text blob
constexpr Word ekWideMemo = 33;   // UTF-16 text blob

// An encryption method: (out encrypted, source bytes, source kind, in/out length in bytes).
// It leaves the encrypted value in the first argument (hexadecimal text for the text
// kinds, a byte array for the others) and its length in the last; a length of 0 means
// nothing was produced.
using TEncryptValueMethod = TMethod<void(Variant& encrypted, const void* source, Word kind, int32_t& length)>;

// Destroys a descriptor as TParamDesc::Free does.
struct TParamDescDeleter {
  void operator()(TParamDesc* param) const noexcept;
};
using TParamDescPtr = std::unique_ptr<TParamDesc, TParamDescDeleter>;

// The class record of the descriptor classes: the virtual constructor and the class function.
class TParamDescClass : public TClass {
 public:
  using TClass::TClass;
  // A new descriptor of this class (EAssertionFailed when the class cannot be created
  // without arguments).
  TParamDescPtr Create() const;
  // The connection's property 26 (the longest string parameter) as an integer. The
  // connection must be given (assertion).
  virtual int32_t GetMaxStringSize(TCRConnection* connection) const;
};

class TParamDesc : public TObject {
  KESTRO_CLASS_META(TParamDesc, TObject, TParamDescClass)
 public:
  // Null, bound, a single value (ArraySize 1), data type 0, direction pdUnknown.
  TParamDesc() = default;
  TParamDesc(const TParamDesc&) = delete;
  TParamDesc& operator=(const TParamDesc&) = delete;
  // This class's share of BeforeDestruction (which Free runs first).
  ~TParamDesc() override;

  // FreeObjects, the encrypted copy released, FreeValue.
  virtual void BeforeDestruction();
  // BeforeDestruction, then delete; nothing for nullptr.
  static void Free(TParamDesc* param) noexcept;

  const TParamDescClass* ParamDescClass() const;

  // --- virtual operations ---

  // With ArraySize 2 or more: a new DML array of ArraySize empty items in Value (a DML
  // array held before is freed first).
  virtual void CreateArrayValue();
  // FreeObjects; then a DML array in Value is freed and Value becomes empty.
  virtual void FreeValue();
  // Single value: GetNull. DML array: for a blob-or-object parameter whose item holds an
  // object, the blob's IsNull (True without an object); otherwise item empty or null.
  virtual bool GetItemNull(int32_t index) {
    if (!HoldsDMLArray()) return GetNull();
    const Variant& item = ItemRef(index);
    if (item.VType() == varSharedObject && IsBlobOrObjectDataType()) return ObjectItemNull(item);
    return item.IsClear();
  }
  // False changes nothing. True: single value SetNull (True); in a DML array the blob
  // of a blob-or-object item is cleared, any other item becomes empty.
  virtual void SetItemNull(int32_t index, bool value);
  // The shared object of item index (0x400D), nullptr for anything else. A 0x400D item
  // whose pointer is no shared object raises "Invalid SharedObject".
  virtual TSharedObject* GetItemObject(int32_t index);
  // Stores a counted reference: when obj differs from the item's object, the old one is
  // released and the item refers to obj, which gets one reference; nullptr makes the item
  // null. For a single value the blob shown by SetObject (held without a reference) is not
  // released; a reference stored here into a single value is given back by storing
  // nullptr (or another object) the same way.
  virtual void SetItemObject(int32_t index, TSharedObject* obj);
  virtual Variant GetItemValue(int32_t index);
  // Stores the value (encrypted when a method is set) into the item; for a single value
  // IsNull follows it.
  virtual void SetItemValue(int32_t index, const Variant& value);
  // The same, taking the value over instead of copying it.
  void SetItemValue(int32_t index, Variant&& value) {
    if (value.VType() == varDMLArray || encrypt_method_.Assigned()) {
      SetItemValue(index, static_cast<const Variant&>(value));
      return;
    }
    const bool clear = value.IsClear();
    ItemRef(index) = std::move(value);
    if (!HoldsDMLArray()) is_null_ = clear;
  }
  // Copies Name, DataType, SubDataType, ParamType, Size, IsNull, IsBound, LineBreakFlag and
  // FieldFlag; not Value, Precision, Scale, ArraySize, the encryption method or objects.
  // DataType and Size go through SetDataType and SetSize, so objects and DML arrays of
  // this descriptor stay consistent with them.
  virtual void Assign(const TParamDesc* source);
  // Back to a single value (SetArraySize (1)) and the own blob emptied.
  virtual void Clear();
  // Class function; see TParamDescClass::GetMaxStringSize.
  int32_t GetMaxStringSize(TCRConnection* connection) const { return ParamDescClass()->GetMaxStringSize(connection); }
  // A new code frees the objects and rebuilds a DML array with empty items.
  virtual void SetDataType(Word value);
  virtual void SetSubDataType(Word value) { sub_data_type_ = value; }
  virtual void SetParamType(TParamDirection value) { param_type_ = value; }
  // A new size frees the value and makes a new DML array of the size (ArraySize 1: a
  // single empty value).
  virtual void SetArraySize(int32_t value);
  // A new size rebuilds a DML array with empty items.
  virtual void SetSize(int32_t value);
  // A copy of Value (for a DML array the 0x600C marker, still owned here).
  virtual Variant GetValue() const { return value_; }
  // A 0x600C value is adopted as the DML array (SetArrayValue). Anything else is stored
  // (encrypted when a method is set) as the single value, IsNull following it; a DML array
  // held before is freed first and ArraySize becomes 1.
  virtual void SetValue(const Variant& value);
  // FreeValue, then the array is adopted (not copied): ArraySize := its length, IsNull
  // False. nullptr adopts an empty array. The array already held is kept as it is.
  virtual void SetArrayValue(std::unique_ptr<TDMLArray> holder);
  virtual void AssignArrayValue(std::unique_ptr<TDMLArray> holder) { SetArrayValue(std::move(holder)); }
  // The variant of item index: Value for a single value, else the array item. Index 0 is
  // valid for a single value; any other index must lie below ArraySize, and an adopted
  // empty DML array has no item at all (ERangeError "Array index out of range").
  virtual Variant& GetItemRef(int32_t index) { return ItemRef(index); }
  // Blob-or-object parameters only: a DML array gives each item without an object its own
  // TBlob (holding the only reference); a single value without Object gets a new TBlob as
  // Object, shown through SetObject. The blobs are UTF-16 for dtWideMemo.
  virtual void CreateObjects();
  // Blob-or-object parameters only: every DML array item releases its object and becomes
  // null; a single value's Object is released, and Value, when it showed that object,
  // becomes empty.
  virtual void FreeObjects();
  // Data types 31 to 33 and 35.
  virtual bool IsBlobOrObjectDataType() const {
    return (data_type_ >= dtBlob && data_type_ <= dtWideMemo) || data_type_ == 35;
  }
  // Value's object when Value is a 0x400D reference, else nullptr.
  virtual TSharedObject* GetObject() const;
  // Value := a 0x400D reference to obj (to its encrypted copy when a method is set); no
  // reference is added. A DML array held before is freed and ArraySize becomes 1.
  virtual void SetObject(TSharedObject* obj);
  virtual bool GetNull() const { return is_null_; }
  // IsNull := value; a single plain value also becomes null (True) or empty (False).
  virtual void SetNull(bool value);
  virtual void SetIsBound(bool value) { is_bound_ = value; }
  virtual bool GetFieldFlag() const { return field_flag_; }
  virtual void SetFieldFlag(bool value) { field_flag_ = value; }

  // --- the rest ---

  TCRCommand* GetOwner() const { return owner_; }
  void SetOwner(TCRCommand* value) { owner_ = value; }
  const AnsiString& GetName() const { return name_; }
  void SetName(std::string_view value) { name_ = AnsiString(value); }
  Word GetDataType() const { return data_type_; }
  Word GetSubDataType() const { return sub_data_type_; }
  TParamDirection GetParamType() const { return param_type_; }
  int32_t GetSize() const { return size_; }
  int32_t GetPrecision() const { return precision_; }
  void SetPrecision(int32_t value) { precision_ = value; }
  int32_t GetScale() const { return scale_; }
  void SetScale(int32_t value) { scale_ = value; }
  int32_t GetArraySize() const { return array_size_; }
  bool GetIsBound() const { return is_bound_; }
  bool GetLineBreakFlag() const { return line_break_flag_; }
  void SetLineBreakFlag(bool value) { line_break_flag_ = value; }
  const TEncryptValueMethod& GetEncryptMethod() const { return encrypt_method_; }
  void SetEncryptMethod(const TEncryptValueMethod& value) { encrypt_method_ = value; }
  // The blob of a single blob-or-object value (owned), and the last encrypted copy made by
  // SetObject (owned).
  TSharedObject* GetParamObject() const { return object_; }
  TBlob* GetEncryptedObject() const { return encrypted_object_; }
  // The DML array Value holds, or nullptr.
  TDMLArray* GetDMLArray() const {
    return HoldsDMLArray() ? static_cast<TDMLArray*>(value_.RefPointer()) : nullptr;
  }

  // ERangeError "Array index out of range" for index < 0, and for index > 0 not below
  // ArraySize.
  void CheckIndex(int32_t index) const {
    if (index < 0 || (index > 0 && index >= array_size_)) RaiseParamIndexOutOfRange();
  }
  // The encrypted form of value for the data type. Requires a method (assertion). Empty
  // and null come back unchanged, so does value when the method produced nothing. Kinds:
  // 1 for data types 1 and 2 (8-bit text up to its first zero character), 3 for 3 and 4
  // (UTF-16 text, length 2 x characters), 27 for 27, 28 and 30 (a 0x2011 byte array, else
  // the value's text as bytes) and for 31 to 33 (the value's text); any other type raises
  // "Data type can't be encrypted: <code>".
  Variant EncryptValue(Word dataType, const Variant& value);
  // A new encrypted copy of the blob (replacing the previous one, which is released), or
  // nullptr without a blob. Requires a method (assertion); data types 31 to 33 only. The
  // method gets the blob's bytes with kind 27 for dtBlob, else 33 (UTF-16 content) or 32.
  TBlob* EncryptObject(Word dataType, TBlob* blob);

 protected:
  // GetItemRef's own step.
  Variant& ItemRef(int32_t index) {
    CheckIndex(index);
    if (TDMLArray* items = GetDMLArray()) {
      if (static_cast<size_t>(index) >= items->size()) RaiseParamIndexOutOfRange();
      return (*items)[static_cast<size_t>(index)];
    }
    return value_;
  }
  // GetItemNull of a DML array item that holds a shared object.
  static bool ObjectItemNull(const Variant& item);
  // The DML array without FreeObjects' share; used where a single value replaces it.
  void DropDMLArray();
  bool HoldsDMLArray() const { return value_.VType() == varDMLArray; }
  // The object a variant refers to when it is a 0x400D reference, else nullptr.
  static TSharedObject* ObjectOf(const Variant& value);

  TCRCommand* owner_ = nullptr;
  AnsiString name_;
  Word data_type_ = 0;
  Word sub_data_type_ = 0;
  TParamDirection param_type_ = pdUnknown;
  int32_t size_ = 0;
  int32_t precision_ = 0;
  int32_t scale_ = 0;
  Variant value_;
  bool is_null_ = true;
  bool is_bound_ = true;
  bool line_break_flag_ = false;
  bool field_flag_ = false;
  TSharedObject* object_ = nullptr;
  int32_t array_size_ = 1;
  TEncryptValueMethod encrypt_method_;
  TBlob* encrypted_object_ = nullptr;

 private:
  void ReleaseEncryptedObject();
  void ReleaseItemObjects();
};

using TParamDescClassRef = const TParamDescClass*;

// The parameters of a command, in statement order. The list owns them: a parameter that
// leaves the list by Delete, Clear, SetCount or replacement is destroyed (TParamDesc::Free).
class TParamDescs : public TCRObjectList {
  KESTRO_CLASS(TParamDescs, TCRObjectList)
 public:
  TParamDescs() = default;
  ~TParamDescs() override;

  TParamDesc* Items(int index) const { return static_cast<TParamDesc*>(TCRObjectList::Items(index)); }
  // The index of the first parameter whose name equals name with 'a'..'z' folded to
  // 'A'..'Z' (no other folding), skipping nil entries; -1 when none.
  int FindParamIndex(std::string_view name) const;
  TParamDesc* FindParam(std::string_view name) const;
  // FindParam; a missing name fails the assertion (unit CRAccess).
  TParamDesc* ParamByName(std::string_view name) const;

 protected:
  void Notify(void* item, TListNotification action) override;
};

// --- Parameter occurrences -------------------------------------------------------------------

// One parameter marker in an SQL text: written by a command's parser (ParamRef, ParamName,
// the positions) or by an SQL generator (all fields). Positions are 1-based within SB's
// text, or within the final SQL text when SB is nil.
class TDAParamInfo : public TCollectionItem {
  KESTRO_CLASS(TDAParamInfo, TCollectionItem)
 public:
  TDAParamInfo() = default;

  // The field whose value the parameter carries (generated statements); not owned.
  TCRFieldDesc* FieldDesc = nullptr;
  // The parameter carries the field's old value.
  bool Old = false;
  AnsiString ParamName;
  TParamDirection ParamType = pdUnknown;
  // The descriptor bound to the occurrence, or nil; not owned.
  TParamDesc* ParamRef = nullptr;
  // The builder the marker was written into; nil for a command's own SQL text.
  AnsiStringBuilder* SB = nullptr;
  // Where the marker starts and the position just after it.
  int32_t StartPosition = 0;
  int32_t EndPosition = 0;

  // Into another occurrence: every field. Anything else: the inherited refusal.
  void AssignTo(TPersistent* dest) const override;
};

// The occurrences of an SQL text, in text order.
class TDAParamsInfo : public TCollection {
  KESTRO_CLASS(TDAParamsInfo, TCollection)
 public:
  TDAParamsInfo() : TCollection(TDAParamInfo::StaticClass()) {}
  explicit TDAParamsInfo(const TClass* itemClass) : TCollection(itemClass) {}

  TDAParamInfo* Items(int index) const { return static_cast<TDAParamInfo*>(TCollection::Items(index)); }
  TDAParamInfo* Add() { return static_cast<TDAParamInfo*>(TCollection::Add()); }
};

}  // namespace kestro
