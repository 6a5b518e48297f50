// Parameter descriptors: values, DML arrays, objects, encryption; the parameter list and the
// occurrence records.
#include "dataaccess/CRAccessParams.h"

#include <string>
#include <utility>

#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/DAConsts.h"
#include "datavalues/MemDataBlob.h"
#include "platform/Format.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

void RaiseParamIndexOutOfRange() { throw ERangeError(SArrayIndexOutOfRange); }

namespace {

constexpr const char* UnitName = "CRAccess";


[[noreturn]] void RaiseCannotEncrypt(Word dataType) {
  throw Exception(Format(SCannotEncryptType, {std::to_string(dataType)}));
}

// A one-dimensional byte array (0x2011).
const TVarArray* ByteArrayOf(const Variant& value) {
  const TVarArray* desc = value.ArrayDesc();
  // Any other shape, including a byte array of two dimensions, gives nullptr, and the encryption
  // code then falls back to the value's text.
  if (value.VType() != (varArray | varByte) || desc == nullptr || desc->Bounds.size() != 1) return nullptr;
  return desc;
}

// Works for 8-bit and UTF-16 strings alike, since the zero is built from the string's own
// character type. Text of the four characters A, B, zero, C becomes "AB"; text without a zero is
// left as it is.
template <class S>
void CutAtZero(S& text) {
  const auto zero = text.find(typename S::value_type(0));
  if (zero != S::npos) text.resize(zero);
}

}  // namespace

// ---- class record and life ---------------------------------------------------------------------

void TParamDescDeleter::operator()(TParamDesc* param) const noexcept { TParamDesc::Free(param); }

TParamDescPtr TParamDescClass::Create() const {
  TObject* object = CreateInstance();
  auto* param = dynamic_cast<TParamDesc*>(object);
  if (param == nullptr) {
    // The instance is of an unrelated class, so it is deleted as a plain TObject before the
    // assertion is raised; otherwise nothing would own it.
    delete object;
    RaiseAssertion(UnitName, __LINE__, "Parameter class cannot be created");
  }
  return TParamDescPtr(param);
}

int32_t TParamDescClass::GetMaxStringSize(TCRConnection* connection) const {
  KESTRO_ASSERT(connection != nullptr, UnitName);
  Variant value;
  connection->GetProp(prMaxStringSize, value);
  return value.AsInteger();
}

TParamDesc::~TParamDesc() {
  // Only this class's operations are reachable here; Free has run the overrides before.
  try {
    // After Free this is a second pass. It does no harm because each clean-up step resets its
    // pointer or value before or while giving the object back, so nothing is released twice.
    TParamDesc::BeforeDestruction();
  } catch (...) {
    // A destructor may not throw; the value is freed below in any case.
  }
}

void TParamDesc::BeforeDestruction() {
  FreeObjects();
  ReleaseEncryptedObject();
  FreeValue();
}

void TParamDesc::Free(TParamDesc* param) noexcept {
  if (param == nullptr) return;
  try {
    param->BeforeDestruction();
  } catch (...) {
    // Free is noexcept: the parameter is deleted below in any case.
  }
  delete param;
}

const TParamDescClass* TParamDesc::ParamDescClass() const {
  const auto* meta = dynamic_cast<const TParamDescClass*>(ClassType());
  KESTRO_ASSERT(meta != nullptr, UnitName);
  return meta;
}

// ---- value forms ------------------------------------------------------------------------------

TSharedObject* TParamDesc::ObjectOf(const Variant& value) {
  return value.VType() == varSharedObject ? TSharedObject::FromVariant(value) : nullptr;
}

void TParamDesc::CreateArrayValue() {
  if (array_size_ < 2) return;
  // Only an old array is freed here. A plain value needs no clean-up and is simply overwritten
  // below.
  if (HoldsDMLArray()) FreeValue();
  auto items = std::make_unique<TDMLArray>(static_cast<size_t>(array_size_));
  // The variant carries just the pointer and does not own the array, so DropDMLArray has to delete
  // it explicitly.
  value_ = Variant::ByRef(varDMLArray, items.release());
}

void TParamDesc::DropDMLArray() {
  if (TDMLArray* items = GetDMLArray()) {
    // Value is emptied before the delete so that it never points to a freed array.
    value_.Clear();
    delete items;
  }
}

void TParamDesc::FreeValue() {
  // Objects go first: the items hold counted references that ReleaseItemObjects gives back one by
  // one, and it can reach them only while the array exists. A plain single value passes through
  // both steps unchanged.
  FreeObjects();
  DropDMLArray();
}

void TParamDesc::ReleaseItemObjects() {
  TDMLArray* items = GetDMLArray();
  if (items == nullptr) return;
  for (Variant& item : *items) {
    if (TSharedObject* obj = ObjectOf(item)) {
      // The item is made null before the release, so it never refers to an object whose last
      // reference may just have gone.
      item.SetNull();
      obj->Release();
    }
  }
}

void TParamDesc::ReleaseEncryptedObject() {
  if (encrypted_object_ == nullptr) return;
  TBlob* blob = encrypted_object_;
  encrypted_object_ = nullptr;
  // Value may show the encrypted copy without a reference of its own, so it is emptied before the
  // release. If Value has moved on to something else, it is left alone.
  if (value_.VType() == varSharedObject && value_.RefPointer() == static_cast<TObject*>(blob)) value_.Clear();
  blob->Release();
}

// ---- items ------------------------------------------------------------------------------------

bool TParamDesc::ObjectItemNull(const Variant& item) {
  TSharedObject* obj = ObjectOf(item);
  if (obj == nullptr) return true;
  if (auto* blob = dynamic_cast<TBlob*>(obj)) return blob->IsNull();
  // A shared object that is not a blob has no null state to ask for and counts as not null.
  return false;
}

void TParamDesc::SetItemNull(int32_t index, bool value) {
  if (!value) return;
  if (!HoldsDMLArray()) {
    // For a single value the index is not looked at; the whole parameter becomes null.
    SetNull(true);
    return;
  }
  Variant& item = GetItemRef(index);
  if (IsBlobOrObjectDataType() && item.VType() == varSharedObject) {
    // The item keeps its blob (and its reference); the content goes.
    if (auto* blob = dynamic_cast<TBlob*>(ObjectOf(item))) blob->Clear();
    return;
  }
  item.Clear();
}

TSharedObject* TParamDesc::GetItemObject(int32_t index) { return ObjectOf(GetItemRef(index)); }

void TParamDesc::SetItemObject(int32_t index, TSharedObject* obj) {
  Variant& item = GetItemRef(index);
  TSharedObject* old = ObjectOf(item);
  if (obj == nullptr) {
    item.SetNull();
  } else if (obj != old) {
    // The new reference is taken before the old object is released at the end. When obj is already
    // the item's object, neither step runs and the count stays as it was.
    obj->AddRef();
    SharedObjectToVariant(obj, item);
  }
  // The descriptor's own blob and encrypted copy are shown without a reference of their
  // own: only counted references are given back.
  if (old != nullptr && old != obj && old != object_ && old != encrypted_object_) old->Release();
}

Variant TParamDesc::GetItemValue(int32_t index) { return GetItemRef(index); }

void TParamDesc::SetItemValue(int32_t index, const Variant& value) {
  Variant& item = GetItemRef(index);
  if (value.VType() == varDMLArray) {
    // A DML array is never an item: as the single value it is adopted, inside an array
    // it is refused.
    if (!HoldsDMLArray()) {
      SetValue(value);
      return;
    }
    RaiseVarBadType();
  }
  // The null flag belongs to the single value only. Inside a DML array, GetItemNull judges each
  // item by its own content, so the flag is not touched.
  const bool single = !HoldsDMLArray();
  if (encrypt_method_.Assigned()) {
    item = EncryptValue(data_type_, value);
  } else {
    item = value;
  }
  if (single) is_null_ = value.IsClear();
}


// ---- the single value -----------------------------------------------------------------------

void TParamDesc::SetValue(const Variant& value) {
  if (value.VType() == varDMLArray) {
    // Adopted; the array held already is recognised by SetArrayValue and kept.
    SetArrayValue(std::unique_ptr<TDMLArray>(static_cast<TDMLArray*>(value.RefPointer())));
    return;
  }
  // The new value is copied or encrypted before anything is freed. The argument may be an item of
  // the very array that is about to go, and an encryption that throws leaves the old value in
  // place.
  Variant stored = encrypt_method_.Assigned() ? EncryptValue(data_type_, value) : value;
  if (HoldsDMLArray()) {
    FreeValue();
    // FreeValue leaves the array size alone, so it is reset here to match the single value.
    array_size_ = 1;
  }
  value_ = std::move(stored);
  is_null_ = value_.IsClear();
}

void TParamDesc::SetArrayValue(std::unique_ptr<TDMLArray> holder) {
  // GetValue hands out a marker with the same array pointer, so SetValue(GetValue()) arrives here.
  // Without this branch FreeValue would delete the array the holder still points to. The size is
  // read again because the vector may have changed its length since it was adopted.
  if (holder != nullptr && holder.get() == GetDMLArray()) {
    // The array held already: it stays, owned once.
    array_size_ = static_cast<int32_t>(holder->size());
    holder.release();
    is_null_ = false;
    return;
  }
  if (holder == nullptr) holder = std::make_unique<TDMLArray>();
  FreeValue();
  // The length is taken before release() empties the holder. An adopted array may have 0 or 1
  // items, so ArraySize alone does not tell whether Value holds an array; HoldsDMLArray does.
  const auto size = static_cast<int32_t>(holder->size());
  value_.Clear();
  value_ = Variant::ByRef(varDMLArray, holder.release());
  array_size_ = size;
  is_null_ = false;
}

void TParamDesc::SetNull(bool value) {
  is_null_ = value;
  // For an object or a DML array only the flag changes and the content stays. SetNull(false) on a
  // plain value therefore leaves an empty value with the flag saying not null.
  if (value_.VType() != varSharedObject && !HoldsDMLArray() && array_size_ == 1) {
    if (value) {
      value_.SetNull();
    } else {
      value_.Clear();
    }
  }
}

// ---- objects ------------------------------------------------------------------------------------

TSharedObject* TParamDesc::GetObject() const { return ObjectOf(value_); }

void TParamDesc::SetObject(TSharedObject* obj) {
  TSharedObject* shown = obj;
  if (encrypt_method_.Assigned()) {
    auto* blob = dynamic_cast<TBlob*>(obj);
    // Only blobs can be encrypted. The check comes before Value is touched, so a refused object
    // leaves the present value as it was.
    if (obj != nullptr && blob == nullptr) RaiseCannotEncrypt(data_type_);
    shown = EncryptObject(data_type_, blob);
  }
  if (HoldsDMLArray()) {
    FreeValue();
    array_size_ = 1;
  }
  SharedObjectToVariant(shown, value_);
}

void TParamDesc::CreateObjects() {
  if (!IsBlobOrObjectDataType()) return;
  const bool unicode = data_type_ == dtWideMemo;
  if (TDMLArray* items = GetDMLArray()) {
    const auto count = static_cast<int32_t>(items->size());
    for (int32_t i = 0; i < count; ++i) {
      // Items that already have an object keep it, so repeated calls add blobs only where they are
      // missing.
      if (GetItemObject(i) != nullptr) continue;
      auto* blob = new TBlob(unicode);
      // The blob is created with one reference and the item adds a second; the Release that
      // follows brings the count from 2 back to 1.
      SetItemObject(i, blob);
      blob->Release();  // the item holds the only reference
    }
  } else if (object_ == nullptr) {
    object_ = new TBlob(unicode);
    // object_ holds the creation reference, while Value shows the blob, or its encrypted copy when
    // a method is set, without counting it.
    SetObject(object_);
  }
}

void TParamDesc::FreeObjects() {
  // The test uses the current data type, so this has to run before the type changes; under a plain
  // type the objects would no longer be reached.
  if (!IsBlobOrObjectDataType()) return;
  if (HoldsDMLArray()) {
    ReleaseItemObjects();
  } else if (object_ != nullptr) {
    TSharedObject* obj = object_;
    object_ = nullptr;
    // Value shows the object without a reference of its own: it must not outlive it.
    if (value_.VType() == varSharedObject && value_.RefPointer() == static_cast<TObject*>(obj)) value_.Clear();
    obj->Release();
  }
}

// ---- settings ------------------------------------------------------------------------------------

void TParamDesc::Assign(const TParamDesc* source) {
  KESTRO_ASSERT(source != nullptr, UnitName);
  if (source == this) return;
  name_ = source->name_;
  // The setter compares with the type still stored here, and frees objects and rebuilds a DML
  // array only when the type really differs. The same holds for SetSize.
  SetDataType(source->data_type_);
  sub_data_type_ = source->sub_data_type_;
  param_type_ = source->param_type_;
  SetSize(source->size_);
  // The flag is copied directly and not through SetNull, so this descriptor's own value stays
  // untouched.
  is_null_ = source->is_null_;
  is_bound_ = source->is_bound_;
  line_break_flag_ = source->line_break_flag_;
  field_flag_ = source->field_flag_;
}

void TParamDesc::Clear() {
  if (array_size_ > 1) SetArraySize(1);
  if (auto* blob = dynamic_cast<TBlob*>(object_)) blob->Clear();
}

void TParamDesc::SetDataType(Word value) {
  if (value == data_type_) return;
  // Runs while data_type_ still has the old code, because FreeObjects does nothing unless the
  // current type is a blob or object type.
  FreeObjects();
  if (array_size_ > 1) {
    FreeValue();
    CreateArrayValue();
  }
  data_type_ = value;
}

void TParamDesc::SetArraySize(int32_t value) {
  if (value == array_size_) return;
  FreeValue();
  array_size_ = value;
  // Going from 1 to 3 creates three empty items; going from 3 to 1 creates nothing, since
  // CreateArrayValue ignores sizes below 2, and Value stays empty after FreeValue.
  CreateArrayValue();
}

void TParamDesc::SetSize(int32_t value) {
  if (value == size_) return;
  if (array_size_ > 1) FreeValue();
  size_ = value;
  if (array_size_ > 1) CreateArrayValue();
}

// ---- encryption ---------------------------------------------------------------------------------

Variant TParamDesc::EncryptValue(Word dataType, const Variant& value) {
  KESTRO_ASSERT(encrypt_method_.Assigned(), UnitName);
  if (value.IsClear()) return value;

  Word kind = 0;
  // These strings live at function level because data points into them until the encryption method
  // has run.
  AnsiString text;
  WideString wide;
  const void* data = nullptr;
  int32_t length = 0;
  switch (dataType) {
    case dtString:
    case dtExtString:
      kind = ekString;
      text = value.AsString();
      if (VarIsStr(value)) CutAtZero(text);
      data = text.data();
      length = static_cast<int32_t>(text.size());
      break;
    case dtWideString:
    case dtExtWideString:
      kind = ekWideString;
      wide = value.AsWideString();
      if (VarIsStr(value)) CutAtZero(wide);
      data = wide.data();
      // The length is in bytes: two UTF-16 units give 4.
      length = static_cast<int32_t>(wide.size() * 2);
      break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
      kind = ekBytes;
      if (const TVarArray* bytes = ByteArrayOf(value)) {
        data = bytes->Data;
        length = static_cast<int32_t>(bytes->Count);
      } else {
        text = value.AsString();
        data = text.data();
        length = static_cast<int32_t>(text.size());
      }
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      kind = ekBytes;
      text = value.AsString();
      data = text.data();
      length = static_cast<int32_t>(text.size());
      break;
    default:
      RaiseCannotEncrypt(dataType);
  }

  Variant result;
  // length goes in as the source size and comes back as the size of the result, so the test below
  // looks at what the method produced.
  encrypt_method_(result, data, kind, length);
  if (length == 0) return value;
  return result;
}

TBlob* TParamDesc::EncryptObject(Word dataType, TBlob* blob) {
  KESTRO_ASSERT(encrypt_method_.Assigned(), UnitName);
  if (blob == nullptr) return nullptr;
  // The former copy is released first, which also empties Value if it was showing that copy.
  ReleaseEncryptedObject();
  encrypted_object_ = blob->Clone(/*fromRollback=*/false, /*shareData=*/false);
  if (dataType < dtBlob || dataType > dtWideMemo) RaiseCannotEncrypt(dataType);

  TBytes content = blob->AsBytes();
  // For types other than dtBlob the blob's own content decides, not the data type: a dtMemo
  // parameter whose blob is UTF-16 is passed as ekWideMemo.
  const Word kind = dataType == dtBlob ? ekBytes : (blob->IsUnicode() ? ekWideMemo : ekMemo);
  Variant result;
  auto length = static_cast<int32_t>(content.size());
  encrypt_method_(result, content.data(), kind, length);
  if (length != 0) {
    TBytes encrypted;
    if (const TVarArray* bytes = ByteArrayOf(result)) {
      const auto* first = static_cast<const uint8_t*>(bytes->Data);
      encrypted.assign(first, first + bytes->Count);
    } else {
      const AnsiString text = result.AsString();
      encrypted.assign(text.begin(), text.end());
    }
    encrypted_object_->SetAsBytes(encrypted);
  }
  return encrypted_object_;
}

// ---- TParamDescs ---------------------------------------------------------------------------

TParamDescs::~TParamDescs() { Clear(); }

void TParamDescs::Notify(void* item, TListNotification action) {
  if (action == lnDeleted) {
    // The list stores plain pointers, so the entry is turned back into a TObject before the
    // checked cast. A nil entry stays nil and Free ignores it. Other notifications, which do not
    // end ownership by deletion, go to the inherited handler.
    TParamDesc::Free(dynamic_cast<TParamDesc*>(static_cast<TObject*>(item)));
    return;
  }
  TCRObjectList::Notify(item, action);
}

int TParamDescs::FindParamIndex(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const TParamDesc* param = Items(i);
    // Names may occur more than once; the search stops at the lowest index, so later duplicates
    // are not found by name.
    if (param != nullptr && SameText(param->GetName(), name)) return i;
  }
  return -1;
}

TParamDesc* TParamDescs::FindParam(std::string_view name) const {
  const int index = FindParamIndex(name);
  return index >= 0 ? Items(index) : nullptr;
}

TParamDesc* TParamDescs::ParamByName(std::string_view name) const {
  TParamDesc* param = FindParam(name);
  KESTRO_ASSERT(param != nullptr, UnitName);
  return param;
}

// ---- occurrences --------------------------------------------------------------------------------

void TDAParamInfo::AssignTo(TPersistent* dest) const {
  if (auto* target = dynamic_cast<TDAParamInfo*>(dest)) {
    // The pointers are copied as they are, so both occurrences then refer to the same field,
    // descriptor and builder, and neither owns them.
    target->FieldDesc = FieldDesc;
    target->Old = Old;
    target->ParamName = ParamName;
    target->ParamType = ParamType;
    target->ParamRef = ParamRef;
    target->SB = SB;
    target->StartPosition = StartPosition;
    target->EndPosition = EndPosition;
    return;
  }
  TCollectionItem::AssignTo(dest);
}

}  // namespace kestro
