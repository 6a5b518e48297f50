// MemData, the record store frame.
#include "dataaccess/MemDataStore.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/CLRClasses.h"
#include "dataaccess/MemDataObjects.h"
#include "platform/Bcd.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// Provides the frame of a record store: it opens and closes the store, builds the field list,
// computes where each field lies in a record buffer and lets clones share one source's components.
// Open and Close surround the InternalOpen and InternalClose steps with filter and clean-up work.
// InitFieldsLayout creates the fields, then places the stored ones and after them the calculated
// ones. A clone borrows the field list, string heap and filter of its source, so code that frees
// or clears them first checks IsClone. The record operations themselves raise the abstract-method
// error here.
constexpr const char* UnitName = "MemData";
// The separator of made-unique field names.
constexpr const char* UniqueNameSeparator = "_";
// Children made for one array dimension at most.
constexpr int32_t MaxArrayChildFields = 100;

// Record slots of the fixed-size types whose size is not the slot of a plain number.
constexpr int32_t ExtSlotSize = 10;        // 16-bit length and an 8-byte heap pointer
constexpr int32_t HandleSlotSize = 8;      // an 8-byte shared-object pointer
constexpr int32_t ExtendedSlotSize = 10;   // 80-bit float
constexpr int32_t GuidSlotSize = 41;       // length, 38 characters and a zero
constexpr int32_t SQLTimeStampSlotSize = 16;
constexpr int32_t SQLTimeStampOffsetSlotSize = 20;
constexpr int32_t PythonTimeSlotSize = 12;
constexpr int32_t PythonTimeStampSlotSize = 16;
constexpr int32_t DefaultSlotSize = 8;

static_assert(TBcd::Size == 34, "the dtFMTBCD slot is the 34-byte decimal record");
static_assert(sizeof(void*) == 8, "record slots hold 8-byte pointers");

// A layout size as the 32-bit value the store keeps; larger layouts are refused.
int32_t CheckedSize(int64_t size) {
  // Callers add up in 64 bits and narrow only here, so an oversized layout raises an error instead
  // of wrapping to a negative size.
  if (size > std::numeric_limits<int32_t>::max()) RaiseAssertion(UnitName, __LINE__, "Record size too large");
  return static_cast<int32_t>(size);
}

// 15 becomes 16 and 16 stays. The step up happens before the check, so 2147483647 is refused as
// well.
int32_t RoundUpToEven(int64_t size) { return CheckedSize((size & 1) != 0 ? size + 1 : size); }

}  // namespace

// --- TDataMeta ---------------------------------------------------------------------------

TData* TDataMeta::Create() const { return static_cast<TData*>(CreateInstance()); }

bool TDataMeta::IsBlobDataType(Word dataType) const {
  return dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo;
}

// IsComplexDataType and IsSharedObjectDataType both ask this, so with the answer given here object
// types count as neither.
bool TDataMeta::IsObjectDataType(Word) const { return false; }

bool TDataMeta::IsComplexDataType(Word dataType) const {
  return IsBlobDataType(dataType) || IsObjectDataType(dataType);
}

bool TDataMeta::IsSharedObjectDataType(Word dataType) const {
  switch (dataType) {
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes:
    case dtVariant:
      return true;
    default:
      return IsComplexDataType(dataType);
  }
}

// PlaceField relies on the same distinction: a field with a value length has its data 2 bytes
// after its offset, behind the 16-bit length.
bool TDataMeta::HasValueLen(Word dataType) const {
  switch (dataType) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtFixedChar:
    case dtFixedWideChar:
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
    case dtGuid:
      return true;
    default:
      return false;
  }
}

bool TDataMeta::IsSpecialDataType(Word) const { return false; }

// The size covers the whole slot, including a length prefix and a terminator where the type has
// them. A dtString of length 20 takes 23 bytes (2 for the length, 20 characters, a zero), and a
// dtWideString of length 20 takes 44.
int32_t TDataMeta::GetFieldDataSize(Word dataType, Word length) const {
  switch (dataType) {
    case dtString:
      return static_cast<int32_t>(length) + 3;
    case dtWideString:
      return 2 * static_cast<int32_t>(length) + 4;
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes:
      return ExtSlotSize;
    case dtFixedChar:
    case dtFixedWideChar:
      return 8;
    case dtInt8:
    case dtUInt8:
    case dtInt16:
    case dtUInt16:
    case dtBoolean:
      return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle:
      return 4;
    case dtInt64:
    case dtUInt64:
    case dtFloat:
    case dtCurrency:
    case dtBCD:
    case dtDate:
    case dtTime:
    case dtDateTime:
    case dtExtBytes:
      return 8;
    case dtExtended:
      return ExtendedSlotSize;
    case dtFMTBCD:
      return TBcd::Size;
    case dtSQLTimeStamp:
      return SQLTimeStampSlotSize;
    case dtSQLTimeStampOffset:
      return SQLTimeStampOffsetSlotSize;
    case dtBytes:
    case dtVarBytes:
      return static_cast<int32_t>(length) + 2;
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtVariant:
    case dtArray:
      return HandleSlotSize;
    case dtGuid:
      return GuidSlotSize;
    case dtPythonTime:
      return PythonTimeSlotSize;
    case dtPythonTimeStamp:
      return PythonTimeStampSlotSize;
    default:
      return DefaultSlotSize;
  }
}

TFieldDescClass TDataMeta::GetFieldDescClass() const { return TFieldDesc::StaticClass(); }

// --- construction ------------------------------------------------------------------------

TData::TData() { CreateBaseComponents(); }

// Runs in an order that never frees a source's components: an open clone gets fresh ones of its
// own through Close, a closed one drops its pointers first. The store's own clones are detached
// before the field list and the heap they share are deleted.
TData::~TData() {
  try {
    // An attached clone that is not open gives its source back untouched.
    if (IsClone() && !active_) {
      // LeaveSource ends the clone state, after which ClearFields and FreeComponents would treat
      // the shared components as this store's own. The pointers are therefore set to nil at once.
      LeaveSource();
      fields_ = nullptr;
      string_heap_ = nullptr;
      filter_ = nullptr;
    }
    Close();
  } catch (...) {
    // A destructor may not throw; the data goes with the object.
  }
  try {
    DetachClones();
  } catch (...) {
    // A destructor may not throw; clones find their source gone when they next look.
  }
  ClearFields();
  FreeComponents();
}

TDataClass TData::DataClass() const {
  // Takes the nearest class in the ancestry that carries store metadata, so a subclass without its
  // own still gets that of its parent.
  for (const TClass* c = ClassType(); c != nullptr; c = c->ClassParent()) {
    if (auto* meta = dynamic_cast<const TDataMeta*>(c)) return meta;
  }
  return TData::StaticClass();
}

// Overwrites the pointers without freeing what they held. That suits a new store and one whose
// components belong to another store; elsewhere FreeComponents has to come first.
void TData::CreateBaseComponents() {
  fields_ = new TFieldDescs();
  string_heap_ = new TStringHeap();
  filter_ = nullptr;
}

void TData::CreateComponents() { CreateBaseComponents(); }

void TData::FreeComponents() {
  // A clone's components are its source's to delete.
  if (IsClone()) return;
  FreeFilter();
  delete string_heap_;
  string_heap_ = nullptr;
  delete fields_;
  fields_ = nullptr;
}

// The filter steps PrepareFilter, UnprepareFilter and FreeFilter are in MemDataFilter.cpp.

// --- preparing, opening, closing ------------------------------------------------------------

void TData::Prepare() {
  // The flag is set after the work, so a failing InternalPrepare leaves the store unprepared.
  InternalPrepare();
  prepared_ = true;
}

void TData::Unprepare() {
  if (!prepared_) return;
  // Goes before InternalUnprepare, with prepared_ already false, so a failure there does not leave
  // the store marked as prepared.
  prepared_ = false;
  // A clone's field list is its source's: it is not the clone's to clear.
  if (AutoInitFields && !IsClone()) ClearFields();
  InternalUnprepare();
}

// The failure handlers undo the steps in reverse: when PrepareFilter throws, InternalClose runs
// first, then FreeData and UnprepareFilter. When InternalOpen itself throws, only the outer
// handler runs. active_ becomes true last, so a failed open leaves the store closed.
void TData::Open() {
  if (active_) return;
  InitData();
  {
    // The caller gets the failure of the open, not one of the clean-up.
    ScopeFail freeOnFailure([&] {
      try {
        FreeData();
      } catch (...) {
        // The open's failure is the one the caller gets (see above).
      }
      UnprepareFilter();
    });
    InternalOpen(false);
    ScopeFail closeOnFailure([&] { InternalClose(); });
    PrepareFilter();
  }
  NewLayoutGeneration();
  active_ = true;
}

void TData::Close() {
  // The first failure is kept while the rest of the clean-up goes on, so the store ends up
  // inactive even when closing fails; the caller gets the exception at the end.
  std::exception_ptr failure;
  if (active_) {
    try {
      // Clones go first, while the data they share still exists. A store that is a clone itself
      // only detaches, because InternalClose would close what belongs to its source.
      CloseClones();
      if (IsClone())
        DetachFromSource();
      else
        InternalClose();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  active_ = false;
  NewLayoutGeneration();
  FreeData();
  // A prepared store keeps its field list over a close, and Unprepare clears it later. An inactive
  // clone is still attached here, so its list must not be touched.
  if (AutoInitFields && !prepared_ && !IsClone()) ClearFields();
  UnprepareFilter();
  if (failure) std::rethrow_exception(failure);
}

void TData::Reopen() {
  Close();
  Open();
}

void TData::InitData() {
  // Both flags true together with a count of 0 describe an empty store; SetToBegin and SetToEnd
  // leave just one of them true.
  bof_ = true;
  eof_ = true;
  record_count_ = 0;
  rec_no_offset_ = 0;
}

void TData::FreeData() { InitData(); }

// --- field list ------------------------------------------------------------------------------

TFieldDesc* TData::CreateFieldDesc() const {
  TDataClass cls = DataClass();
  // The descriptor class comes from the store's metadata, so a subclass gets its own kind of field
  // descriptors without overriding this method.
  return cls->GetFieldDescClass()->Create(cls);
}

bool TData::HasFieldsOfType(std::initializer_list<Word> types) const {
  const int count = fields_->Count();
  for (int i = 0; i < count; ++i) {
    const TFieldDesc* f = fields_->Items(i);
    if (f == nullptr) continue;
    if (std::find(types.begin(), types.end(), f->DataType()) != types.end()) return true;
  }
  return false;
}

void TData::ClearFields() {
  // The list is nil in the destructor of a closed clone.
  if (fields_ == nullptr) return;
  fields_->Clear();
  NewLayoutGeneration();
  if (OnFieldsChanged) OnFieldsChanged();
}

// With AutoInitFields off, the existing list is kept and only the blob and shared-object flags are
// computed again.
void TData::InitFields() {
  if (AutoInitFields) {
    // The handler is taken off while the old list is cleared, so that listeners do not see an
    // empty list halfway. It is put back even when clearing throws, and InitFieldsLayout announces
    // the finished layout.
    TMethod<void()> changed = OnFieldsChanged;
    OnFieldsChanged = nullptr;
    {
      ScopeExit atExit([&] { OnFieldsChanged = changed; });
      ClearFields();
    }
    CreateFieldDescs();
    // Comes before the names are made unique, so fields that the handler adds or renames are
    // covered too.
    if (OnFieldsCreated) OnFieldsCreated();
    MakeUniqueFieldNames();
  }
  NewLayoutGeneration();
  bool blobs = false;
  bool complex = false;
  const int count = fields_->Count();
  for (int i = 0; i < count; ++i) {
    const TFieldDesc* f = fields_->Items(i);
    if (f == nullptr) continue;
    blobs = blobs || f->IsBlob();
    complex = complex || f->IsSharedObject();
  }
  has_blob_fields_ = blobs;
  has_complex_fields_ = complex;
}

namespace {

// A multiset of field names compared as TFieldDescs::FindField compares them (AnsiSameText:
// equal upper-case mappings).
class TTakenFieldNames {
 public:
  void Add(std::string_view name) {
    // Empty names are not recorded, so an unnamed field never blocks a candidate.
    if (!name.empty()) ++counts_[AnsiUpperCase(name)];
  }
  void Rename(std::string_view from, std::string_view to) {
    if (!from.empty()) {
      auto it = counts_.find(AnsiUpperCase(from));
      // The entry goes only when its last user is renamed: with two fields named A, renaming one
      // leaves A taken.
      if (it != counts_.end() && --it->second == 0) counts_.erase(it);
    }
    Add(to);
  }
  bool Contains(std::string_view name) const { return counts_.contains(AnsiUpperCase(name)); }

 private:
  std::unordered_map<AnsiString, int> counts_;
};

}  // namespace

// Gives repeated and empty names of top-level fields a numbered suffix. Three fields A, A, A
// become A, A_1, A_2; if another field is already called A_1, the second A becomes A_2 and the
// third A_3. A field without a name starts at "_0". ActualName is left as it is.
void TData::MakeUniqueFieldNames() {
  std::vector<TFieldDesc*> list;
  const int count = fields_->Count();
  list.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = fields_->Items(i);
    // Child fields are not renamed, but their names still count as taken below.
    if (f != nullptr && f->ParentField() == nullptr) list.push_back(f);
  }
  // Names ascending without regard to case, equal names by FieldNo; the comparer marks
  // every field that shares its name.
  std::stable_sort(list.begin(), list.end(),
                   [](TFieldDesc* a, TFieldDesc* b) { return CompareFieldDescNames(a, b) < 0; });
  // The marking is a side effect of the comparison. This pass makes sure that each pair of
  // neighbours is compared once in the final order, whichever pairs the sort looked at.
  for (size_t i = 1; i < list.size(); ++i) CompareFieldDescNames(list[i - 1], list[i]);

  // The names FindField would find, as they change: every field's Name and ActualName, in
  // the case rule of field names, with a count each. A candidate is looked up in it
  // instead of in the whole list, so that many equal names take linear time.
  TTakenFieldNames taken;
  for (int i = 0; i < count; ++i) {
    const TFieldDesc* f = fields_->Items(i);
    if (f == nullptr) continue;
    taken.Add(f->Name);
    taken.Add(f->ActualName);
  }

  int n = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    TFieldDesc* f = list[i];
    if (!f->HasDuplicateName && !f->Name.empty()) {
      n = 0;
      continue;
    }
    if (n > 1) {
      // A new group of equal names begins when the previous name, less its suffix, differs
      // (in the case rule the names were sorted and grouped by).
      const AnsiString& prev = list[i - 1]->Name;
      // The previous field was already renamed with n - 1, so its suffix is cut off before
      // comparing. After A and A_1, n is 2: "A_1" less "_1" is "A", which differs from a following
      // B, so B starts again at 0 and keeps its name.
      const AnsiString suffix = UniqueNameSeparator + std::to_string(n - 1);
      const size_t keep = prev.size() > suffix.size() ? prev.size() - suffix.size() : 0;
      if (!AnsiSameText(std::string_view(prev).substr(0, keep), f->Name)) n = 0;
    }
    if (n != 0 || f->Name.empty()) {
      AnsiString candidate = f->Name + UniqueNameSeparator + std::to_string(n);
      while (taken.Contains(candidate)) {
        ++n;
        candidate = f->Name + UniqueNameSeparator + std::to_string(n);
      }
      taken.Rename(f->Name, candidate);
      f->Name = candidate;
    }
    ++n;
  }
}

// The order matters: the record size depends on the number of fields, and the calculated fields
// are placed behind the stored record. Listeners are told only when all offsets are valid.
void TData::InitFieldsLayout() {
  InitFields();
  CalcRecordSize();
  CalcCalculatedLayout();
  NewLayoutGeneration();
  if (OnFieldsChanged) OnFieldsChanged();
}

// Offsets count from the start of the buffer, while size grows by the slot and any padding. With
// base 0 and size 5, a dtWideString of 24 bytes moves to offset 6, has its data at 8 and raises
// size to 30.
void TData::PlaceField(TFieldDesc& field, int32_t base, int64_t& size) {
  int64_t offset = base + size;
  int64_t pad = 0;
  if (field.DataType() == dtWideString && (offset & 1) != 0) {
    ++offset;
    pad = 1;
  }
  // The margin of 2 keeps DataOffset within 32 bits as well.
  if (offset + 2 > std::numeric_limits<int32_t>::max()) RaiseAssertion(UnitName, __LINE__, "Record size too large");
  field.Offset = static_cast<int32_t>(offset);
  field.DataOffset = field.HasValueLen() ? field.Offset + 2 : field.Offset;
  size += field.Size + pad;
}

void TData::CalcRecordSize() {
  int64_t size = 0;
  const int count = fields_->Count();
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = fields_->Items(i);
    // A child field has no slot of its own, as its value lies within that of its parent, and
    // calculated fields are laid out in CalcCalculatedLayout.
    if (f == nullptr || f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
    PlaceField(*f, 0, size);
  }
  data_size_ = CheckedSize(size);
  // The indicators need room for each entry of the field list, children and calculated fields
  // included. As the fields start at offset 0, that room lies behind the data.
  record_size_ = RoundUpToEven(static_cast<int64_t>(GetIndicatorSize()) + size);
}

void TData::CalcCalculatedLayout() {
  int64_t size = 0;
  int32_t k = 0;
  const int count = fields_->Count();
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = fields_->Items(i);
    if (f == nullptr || f->FieldDescKind != fdkCalculated) continue;
    // The base is record_size_, so calculated fields follow the stored record in a larger buffer.
    // CalcRecordSize must have run before.
    PlaceField(*f, record_size_, size);
    ++k;
    // Numbers calculated fields from 1 in list order, separately from the stored ones.
    f->ActualFieldNo = k;
  }
  calc_data_size_ = CheckedSize(size);
  // The calculated part has its own indicators, one per calculated field, and its size stays 0
  // when there are none.
  const int64_t total = static_cast<int64_t>(k) * GetIndicatorItemSize() + size;
  calc_record_size_ = total > 0 ? RoundUpToEven(total) : 0;
}

int TData::GetIndicatorSize() const { return fields_->Count() * GetIndicatorItemSize(); }

AnsiString TData::GetChildFieldName(TObjectType*, int index) const { return "[" + std::to_string(index) + "]"; }

// Adds a field for each member of a structured type and goes down into nested objects and arrays.
// An array LINES of objects with a member TEXT gives LINES[0], LINES[0].TEXT, LINES[1] and so on.
// Each parent is added before its children.
void TData::CreateObjectFields(TObjectType* objectType, TFieldDesc* parentField) {
  if (objectType == nullptr) return;
  const bool named = objectType->DataType == dtObject || objectType->DataType == dtTable;
  // An array of 250 elements gets 100 children, and one with a size of 0 or less gets none.
  const int32_t count = named ? 1 : std::clamp<int32_t>(objectType->Size, 0, MaxArrayChildFields);
  const int attributes = objectType->GetAttributeCount();
  for (int a = 0; a < attributes; ++a) {
    TAttribute* attribute = objectType->GetAttribute(a);
    for (int32_t j = 0; j < count; ++j) {
      std::unique_ptr<TFieldDesc> child(CreateFieldDesc());
      child->SetParentField(parentField);
      if (named) {
        child->Name = attribute->Name;
        child->ActualName = parentField == nullptr ? child->Name : parentField->ActualName + "." + child->Name;
      } else {
        child->Name = GetChildFieldName(objectType, j);
        child->ActualName = parentField == nullptr ? child->Name : parentField->ActualName + child->Name;
      }
      child->SetDataType(attribute->DataType);
      child->Size = attribute->Size;
      child->Fixed = attribute->Fixed;
      child->Length = attribute->Length;
      // Taken before the field is added, so numbering starts at 1.
      child->FieldNo = static_cast<Word>(fields_->Count() + 1);  // field lists stay below 32767 (XSQLDA)
      child->SetObjectType(attribute->ObjectType());
      if (parentField != nullptr) child->ReadOnly = parentField->ReadOnly;
      TFieldDesc* added = child.get();
      fields_->Add(child.release());
      // Only dtObject and dtArray children are expanded further; a nested dtTable stays a single
      // field.
      if (added->DataType() == dtObject || added->DataType() == dtArray)
        CreateObjectFields(added->ObjectType(), added);
    }
  }
}

// Walks outwards from the field, putting each name in front. For TEXT inside [2] inside LINES
// inside ADDRESS, path grows from "TEXT" to "[2].TEXT" to "LINES[2].TEXT" and rootField is
// ADDRESS, whose name is not part of the path. A field without a parent gives an empty path and
// itself as the root.
void TData::GetChildFieldInfo(TFieldDesc* field, TFieldDesc*& rootField, AnsiString& path) const {
  path.clear();
  TFieldDesc* f = field;
  while (f != nullptr && f->HasParent()) {
    if (path.empty())
      path = f->Name;
    else if (f->DataType() == dtArray)
      path = f->Name + path;
    else
      path = f->Name + "." + path;
    f = f->ParentField();
  }
  rootField = f;
}

// --- record layout ---------------------------------------------------------------------------

void TData::SetValueLen(void* recBuf, const TFieldDesc& field, Word len) {
  // Only for fields with a value length; in others these two bytes are part of the data.
  Marshal::WriteUInt16(recBuf, field.Offset, len);
}

// Holds the stored record alone, without room for calculated fields, which start at record_size_.
void TData::AllocRecBuf(void*& recBuf) const { recBuf = Marshal::AllocHGlobal(record_size_); }

void TData::FreeRecBuf(void* recBuf) const { Marshal::FreeHGlobal(recBuf); }

void TData::AppendBlankRecord() {
  void* recBuf = nullptr;
  AllocRecBuf(recBuf);
  // The buffer is freed whether or not the append succeeds, so an AppendRecord override must not
  // keep a pointer to it.
  ScopeExit release([&] { FreeRecBuf(recBuf); });
  InitRecord(recBuf);
  AppendRecord(recBuf);
}

// --- records, navigation ---------------------------------------------------------------------

void TData::GetRecord(void*) { RaiseAbstractError(); }
void TData::GetNextRecord(void*) { RaiseAbstractError(); }
void TData::GetPriorRecord(void*) { RaiseAbstractError(); }
void TData::PutRecord(void*) { RaiseAbstractError(); }
void TData::AppendRecord(void*) { RaiseAbstractError(); }
void TData::InsertRecord(void*) { RaiseAbstractError(); }
void TData::UpdateRecord(void*) { RaiseAbstractError(); }
void TData::DeleteRecord() { RaiseAbstractError(); }

void TData::SetToBegin() {
  bof_ = true;
  eof_ = false;
}

void TData::SetToEnd() {
  eof_ = true;
  bof_ = false;
}

void TData::GetBookmark(TRecBookmark& bookmark) { bookmark.RecNo = GetRecordNo(); }

void TData::SetToBookmark(const TRecBookmark* bookmark) {
  // A nil bookmark or one with record number -1 leaves the position as it is.
  if (bookmark != nullptr && bookmark->RecNo != -1) SetRecordNo(bookmark->RecNo);
}

bool TData::BookmarkValid(const TRecBookmark* bookmark) const {
  return bookmark != nullptr && bookmark->RecNo != -1;
}

// A nil bookmark sorts after a real one, and two nil bookmarks are equal.
int TData::CompareBookmarks(const TRecBookmark* a, const TRecBookmark* b) const {
  if (a == nullptr && b == nullptr) return 0;
  if (b == nullptr) return -1;
  if (a == nullptr) return 1;
  if (a->RecNo < b->RecNo) return -1;
  return a->RecNo == b->RecNo ? 0 : 1;
}

// --- notifications ---------------------------------------------------------------------------

void TData::NotifyInsert(void* recBuf) {
  if (OnInsert) OnInsert(recBuf);
}
void TData::NotifyDelete() {
  if (OnDelete) OnDelete();
}
void TData::NotifyUpdate(void* recBuf) {
  if (OnUpdate) OnUpdate(recBuf);
}
void TData::NotifyRevert() {
  if (OnRevert) OnRevert();
}
void TData::NotifyApplied() {
  if (OnApplied) OnApplied();
}
void TData::NotifyCancel() {
  if (OnCancel) OnCancel();
}
void TData::NotifyApplyRecord(uint8_t kind, TUpdateRecAction& action, bool lastItem) {
  // Without a handler, action keeps the value the caller gave it.
  if (OnApplyRecord) OnApplyRecord(kind, action, lastItem);
}
void TData::NotifyAfterApply() {
  if (OnAfterApply) OnAfterApply();
}

// --- clones ----------------------------------------------------------------------------------

TCriticalSection* TData::EnterCloneLock() {
  if (clones_ == nullptr || clones_->empty()) return nullptr;
  if (clone_lock_ == nullptr) clone_lock_ = std::make_unique<TCriticalSection>();
  clone_lock_->Enter();
  return clone_lock_.get();
}

void TData::CloseClones() {
  if (clones_ == nullptr) return;
  // The pointer is kept for the way out, because the list may be empty by then and asking again
  // would give nil.
  TCriticalSection* cloneLock = EnterCloneLock();
  ScopeExit leaveCloneLock([&] {
    if (cloneLock != nullptr) cloneLock->Leave();
  });
  // Last first; a clone that closes leaves the list, so the index is checked each time.
  for (size_t i = clones_->size(); i-- > 0;) {
    // Closing one clone can remove others. With three clones, if closing the last also closes the
    // second, one is left: index 1 is skipped and index 0 follows.
    if (i >= clones_->size()) continue;
    TData* clone = (*clones_)[i];
    if (clone->OnSourceClosed)
      clone->OnSourceClosed();
    else
      clone->Close();
  }
}

void TData::AttachToSource(TData* source) {
  Close();
  if (source == nullptr) return;
  if (source == this) RaiseAssertion(UnitName, __LINE__, "A store cannot be its own clone");
  // This store's own clones point at the components that FreeComponents is about to delete, so
  // they have to let go first.
  DetachClones();
  FreeComponents();
  ScopeFail onFailure([&] {
    if (clone_source_ == nullptr) clone_source_ = source;  // so that the detach gives fresh components
    DetachFromSource();
  });
  // Pointers are shared, whereas sizes, flags and position are copied as they stand now.
  // SyncWithSource later refreshes only bof_, eof_ and the record count.
  fields_ = source->fields_;
  string_heap_ = source->string_heap_;
  filter_ = source->filter_;
  prepared_ = source->prepared_;
  has_blob_fields_ = source->has_blob_fields_;
  has_complex_fields_ = source->has_complex_fields_;
  data_size_ = source->data_size_;
  record_size_ = source->record_size_;
  calc_data_size_ = source->calc_data_size_;
  calc_record_size_ = source->calc_record_size_;
  filter_rec_buf_ = source->filter_rec_buf_;
  rec_no_offset_ = source->rec_no_offset_;
  record_count_ = source->record_count_;
  bof_ = source->bof_;
  eof_ = source->eof_;
  clone_source_ = source;
  if (source->clones_ == nullptr) source->clones_ = std::make_unique<std::vector<TData*>>();
  source->clones_->push_back(this);
  NewLayoutGeneration();
}

// Cuts the link in both directions but leaves the component pointers as they are. The caller
// decides what becomes of them: DetachFromSource replaces them, the destructor sets them to nil
// and TransferComponents lets the store keep them.
void TData::LeaveSource() {
  TData* source = clone_source_;
  clone_source_ = nullptr;
  if (source != nullptr && source->clones_ != nullptr) {
    auto& list = *source->clones_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) list.erase(it);
  }
}

void TData::DetachClones() {
  // Clones that stayed attached (closed ones) must not keep pointing at components that
  // are about to go.
  while (clones_ != nullptr && !clones_->empty()) {
    TData* clone = clones_->back();
    clone->DetachFromSource();
    // Normally the clone has already removed itself. If it is still last, it is taken off here, as
    // otherwise the loop would not end.
    if (!clones_->empty() && clones_->back() == clone) clones_->pop_back();
  }
}

void TData::DetachFromSource() {
  if (clone_source_ == nullptr) return;
  LeaveSource();
  // The old pointers are overwritten without a delete, because those components still belong to
  // the source.
  CreateComponents();
  NewLayoutGeneration();
}

void TData::SyncWithSource() {
  if (clone_source_ != nullptr) {
    bof_ = clone_source_->bof_;
    eof_ = clone_source_->eof_;
    record_count_ = clone_source_->record_count_;
  }
  // Passes the new state on to this store's own clones, so it reaches a clone of a clone after the
  // level above it.
  SyncClones();
}

void TData::SyncClones() {
  if (clones_ == nullptr) return;
  for (size_t i = 0; i < clones_->size(); ++i) (*clones_)[i]->SyncWithSource();
}

void TData::SynchronizeClones() {
  if (clones_ == nullptr) return;
  for (size_t i = 0; i < clones_->size(); ++i) (*clones_)[i]->SynchronizeClone();
}

// Hands the components over without copying: target attaches and so shares them, then leaves while
// keeping the pointers and becomes their owner. This store must not free them afterwards, so it
// simply starts again with new ones.
void TData::TransferComponents(TData* target) {
  if (target == nullptr || target == this) RaiseAssertion(UnitName, __LINE__);
  target->AttachToSource(this);
  target->LeaveSource();
  CreateComponents();
}

}  // namespace kestro
