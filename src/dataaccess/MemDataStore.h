// MemData, the record store frame: TData and its class record.
//
// The class functions of a store class are the virtual functions of its class record
// (TDataMeta); a store class that answers differently declares a meta class derived from
// TDataMeta and names it in KESTRO_CLASS_META. A field descriptor keeps the class record
// of its store (TDataClass) and asks it for its type flags.
//
// Record buffer (RecordSize bytes; byte offsets from the record's start; every value may
// sit at any alignment, so it is read and written with memcpy, e.g. Marshal::Read/Write):
//
//   0 .. DataSize-1            the data fields that are neither child nor calculated
//                              fields, in list order, each at its Offset with Size bytes;
//                              a dtWideString field starts at an even offset (one pad byte
//                              is inserted when needed); a value-length type (HasValueLen)
//                              has its 16-bit length at Offset and its value at DataOffset
//                              = Offset + 2, every other type DataOffset = Offset
//   DataSize ..                one indicator of GetIndicatorItemSize bytes per field of the
//                              list (child and calculated fields included): the field with
//                              FieldNo n at DataSize + (n - 1) x item size; 1 means null
//   (pad)                      RecordSize = DataSize + GetIndicatorSize, rounded up to even
//   RecordSize ..              calculated fields (same rules), CalcDataSize bytes, then one
//                              indicator per calculated field: the one numbered k (its
//                              ActualFieldNo) at RecordSize + CalcDataSize + (k - 1) x item
//                              size; CalcRecordSize bytes in all, rounded up to even
//
// Construction and destruction. C++ runs no override of a derived class while TData is
// being built or destroyed, so:
//  - TData() creates the base components (Fields, StringHeap); a derived class whose
//    CreateComponents adds components creates those in its own constructor too, and its
//    CreateComponents override calls the inherited one, then creates the same ones;
//  - ~TData() closes the store as a TData; a derived class whose InternalClose, FreeData
//    or FreeComponents does more calls Close() (and frees its own components) in its own
//    destructor, so that TData's destructor finds the store closed.
//
// Components are shared with clones: a clone uses its source's field list, string heap and
// filter and never frees them; the source owns them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "dataaccess/MemDataCompare.h"
#include "dataaccess/MemDataFields.h"
#include "dataaccess/MemDataValues.h"
#include "datavalues/MemDataStringHeap.h"
#include "platform/Classes.h"
#include "platform/Methods.h"
#include "platform/Threads.h"
#include "platform/Types.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// A number that changes with every layout, open, close and field-list change of any store:
// what a reader learned from a store's layout (an indicator cell, a value's slot) holds
// while the number it was learned under is still the current one. Stores used by several
// threads (clones) read it, hence atomic; relaxed order suffices, the number only says
// "still the same".
inline std::atomic<uint64_t> layout_generation{1};
inline uint64_t LayoutGeneration() { return layout_generation.load(std::memory_order_relaxed); }
inline void NewLayoutGeneration() { layout_generation.fetch_add(1, std::memory_order_relaxed); }

class TData;
class TObjectType;
class TFilter;  // the record filter of the expression language
class TConstraint;
struct TExpressionNode;
class TBlob;
class TSharedObject;
class Variant;

// The cached-update state of a record item.
enum TItemStatus : uint8_t { isUnmodified = 0, isUpdated = 1, isAppended = 2, isDeleted = 3 };
// The outcome of applying one cached change.
enum TUpdateRecAction : uint8_t {
  urFail = 0,
  urAbort = 1,
  urSkip = 2,
  urRetry = 3,
  urApplied = 4,
  urNone = 5,
  urSuspended = 6
};

// The kinds of cached change that ApplyUpdates applies: bit n for kind n.
enum TUpdateRecKind : uint8_t { ukUpdate = 0, ukInsert = 1, ukDelete = 2 };
using TUpdateRecKinds = uint8_t;
constexpr TUpdateRecKinds UpdateRecKindBit(TUpdateRecKind k) { return static_cast<TUpdateRecKinds>(1u << k); }
constexpr TUpdateRecKinds AllUpdateRecKinds = 0x07;

// A remembered position. The base store uses only RecNo (-1: there was no current record);
// the record list also fills the generation and the item.
struct TRecBookmark {
  int32_t RefreshIteration = 0;
  void* Item = nullptr;
  int32_t RecNo = -1;
};

struct TDataMeta : TClass {
  using TClass::TClass;

  // The virtual constructor: a new store of this class (owned by the caller).
  TData* Create() const;

  // The data-type class functions, with the answers of the base store.
  // 31, 32 and 33 (dtBlob, dtMemo, dtWideMemo).
  virtual bool IsBlobDataType(Word dataType) const;
  // None (a driver answers for its own object types).
  virtual bool IsObjectDataType(Word dataType) const;
  // IsBlobDataType or IsObjectDataType (as this class answers them).
  virtual bool IsComplexDataType(Word dataType) const;
  // 2, 4, 30 and 34 (kept outside the record), or IsComplexDataType.
  virtual bool IsSharedObjectDataType(Word dataType) const;
  // 1 to 6, 27, 28, 30 and 39: a 16-bit length precedes the value in the record.
  virtual bool HasValueLen(Word dataType) const;
  // False; a driver may mark types of its own.
  virtual bool IsSpecialDataType(Word dataType) const;
  // The bytes a value of the type takes in a record buffer (length in characters, UTF-16
  // units or bytes as the type counts it): dtString length + 3, dtWideString 2 x length + 4,
  // dtBytes and dtVarBytes length + 2, dtGuid 41, dtExtended 10, dtFMTBCD 34, the
  // timestamps 16 and 20, the Python time codes 12 and 16, the out-of-record types their
  // length word and pointer (10) or handle (8), any other code 8.
  virtual int32_t GetFieldDataSize(Word dataType, Word length) const;
  // The descriptor class of the store's fields.
  virtual TFieldDescClass GetFieldDescClass() const;
};

using TDataClass = const TDataMeta*;

// The abstract record store.
class TData : public TObject {
  KESTRO_CLASS_META(TData, TObject, TDataMeta)
 public:
  // Bof and Eof set, AutoInitFields on, the base components created.
  TData();
  // Close, ClearFields, FreeComponents. A clone that is not open leaves its source without
  // touching the source's fields; clones still attached to this store get components of
  // their own first. Failures of the close are not passed on.
  ~TData() override;
  TData(const TData&) = delete;
  TData& operator=(const TData&) = delete;

  // The class record of this store (the nearest TDataMeta of its class chain).
  TDataClass DataClass() const;

  // ---- state ----
  bool Active() const { return active_; }
  bool Prepared() const { return prepared_; }
  bool IsClone() const { return clone_source_ != nullptr; }
  TData* CloneSource() const { return clone_source_; }
  // The stores attached to this one (nil before the first attach).
  const std::vector<TData*>* Clones() const { return clones_.get(); }
  // The clone lock, nil before first use.
  TCriticalSection* CloneLock() const { return clone_lock_.get(); }

  TFieldDescs& Fields() const { return *fields_; }
  TStringHeap& StringHeap() const { return *string_heap_; }
  TFilter* Filter() const { return filter_; }

  bool HasBlobFields() const { return has_blob_fields_; }
  bool HasComplexFields() const { return has_complex_fields_; }
  int32_t DataSize() const { return data_size_; }
  int32_t RecordSize() const { return record_size_; }
  int32_t CalcDataSize() const { return calc_data_size_; }
  // (the layout step CalcRecordSize has the plain name)
  int32_t GetCalcRecordSize() const { return calc_record_size_; }
  int32_t RecNoOffset() const { return rec_no_offset_; }
  int32_t RecordCount() const { return record_count_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool TrimFixedChar() const { return trim_fixed_char_; }
  bool TrimVarChar() const { return trim_var_char_; }
  bool UseMapping() const { return use_mapping_; }
  bool CachedUpdates() const { return cached_updates_; }
  bool LocalUpdate() const { return local_update_; }
  bool InCacheProcessing() const { return in_cache_processing_; }
  void* NewCacheRecBuf() const { return new_cache_rec_buf_; }
  void* OldCacheRecBuf() const { return old_cache_rec_buf_; }
  void* FilterRecBuf() const { return filter_rec_buf_; }
  // The cached-update statuses that stay visible: bit n for TItemStatus n.
  uint8_t FilterItemTypes() const { return filter_item_types_; }

  // True from construction: the store builds its own field list when it is prepared or
  // opened and clears it when it is unprepared or closed. False: the owner defines the
  // fields and they stay.
  bool AutoInitFields = true;

  // ---- handlers (none is installed by this system) ----
  TMethod<void(void* recBuf)> OnInsert;
  TMethod<void()> OnDelete;
  TMethod<void(void* recBuf)> OnUpdate;
  TMethod<void()> OnRevert;
  TMethod<void()> OnApplied;
  TMethod<void()> OnCancel;
  TMethod<void(uint8_t kind, TUpdateRecAction& action, bool lastItem)> OnApplyRecord;
  TMethod<void()> OnAfterApply;
  // Called on a clone instead of closing it when its source closes.
  TMethod<void()> OnSourceClosed;
  TMethod<void()> OnFieldsChanged;
  TMethod<void()> OnFieldsCreated;
  // Fills the calculated values of dest (source: a record to calculate from, or nil).
  TMethod<void(void* dest, void* source)> CalcFieldsHook;
  // Record tests of the filtering: True keeps the record.
  TMethod<bool(void* recBuf)> FilterFunc;
  TMethod<bool(void* recBuf)> FilterMDFunc;
  TMethod<bool(void* recBuf)> FilterRangeFunc;

  // ---- preparing, opening, closing ----
  // InternalPrepare, then Prepared.
  virtual void Prepare();
  // Nothing when not prepared; else not prepared, ClearFields (AutoInitFields; never on a
  // clone, whose fields are its source's), then InternalUnprepare.
  virtual void Unprepare();
  // Nothing when active. InitData, InternalOpen(false), the filter prepared; when any of
  // it fails FreeData runs, the filter is unprepared and the same failure is passed on
  // (the store stays inactive). Then active.
  virtual void Open();
  // When active: the clones closed (last first, under the clone lock), then a clone leaves
  // its source (DetachFromSource), any other store runs InternalClose. Always, even when
  // that failed: inactive, FreeData, ClearFields (AutoInitFields and not prepared; never on
  // a clone still attached, whose fields are its source's), the filter unprepared; then the
  // failure of the first step is passed on.
  virtual void Close();
  virtual bool IsFullReopen() const { return true; }
  // Close, then Open.
  virtual void Reopen();
  virtual bool NeedConvertEOL() const { return false; }

  virtual void SetTrimFixedChar(bool value) { trim_fixed_char_ = value; }
  virtual void SetTrimVarChar(bool value) { trim_var_char_ = value; }

  // ---- field list ----
  // A new descriptor of the store's descriptor class with this store's class as its
  // RecordSetClass; the caller fills it and adds it to Fields.
  TFieldDesc* CreateFieldDesc() const;
  TFieldDesc* FindField(std::string_view name) const { return fields_->FindField(name); }
  TFieldDesc* FieldByName(std::string_view name) const { return fields_->FieldByName(name); }
  // Some field's DataType is one of types.
  bool HasFieldsOfType(std::initializer_list<Word> types) const;
  // With AutoInitFields: the fields cleared (without the fields-changed handler),
  // CreateFieldDescs, the fields-created handler, the names made unique. Always:
  // HasBlobFields and HasComplexFields from the fields.
  virtual void InitFields();
  // Clears Fields (a clone clears its source's list), then the fields-changed handler.
  virtual void ClearFields();
  // InitFields, CalcRecordSize, the calculated layout, the fields-changed handler.
  virtual void InitFieldsLayout();
  virtual void UpdateFieldsLayout() { InitFieldsLayout(); }
  // Appends the child fields of an object or array field (parentField; nil for a type
  // without a field) right after the fields already there: one per attribute of an
  // object type (35, 38), one per element of an array (at most 100) named "[j]"; nested
  // object and array children follow their parent directly. A nil type or one without
  // attributes adds nothing.
  void CreateObjectFields(TObjectType* objectType, TFieldDesc* parentField);
  // The top-level field that stores a child field's object and the attribute path inside
  // it (B.X, B[0], [3]). A top-level field gives itself and an empty path.
  void GetChildFieldInfo(TFieldDesc* field, TFieldDesc*& rootField, AnsiString& path) const;

  // ---- record layout ----
  // The byte offset of a field's null indicator in a record buffer (behind the record for
  // a calculated field). Not for child fields (they have no indicator of their own).
  int32_t IndicatorOffset(const TFieldDesc& field) const {
    const int32_t item = GetIndicatorItemSize();
    if (field.FieldDescKind == fdkCalculated) return record_size_ + calc_data_size_ + (field.ActualFieldNo - 1) * item;
    return data_size_ + (static_cast<int32_t>(field.FieldNo) - 1) * item;
  }
  // The field's value and its 16-bit length word (value-length types only) in a record.
  static uint8_t* FieldData(void* recBuf, const TFieldDesc& field) {
    return static_cast<uint8_t*>(recBuf) + field.DataOffset;
  }
  static const uint8_t* FieldData(const void* recBuf, const TFieldDesc& field) {
    return static_cast<const uint8_t*>(recBuf) + field.DataOffset;
  }
  static Word GetValueLen(const void* recBuf, const TFieldDesc& field) {
    Word len;
    std::memcpy(&len, static_cast<const uint8_t*>(recBuf) + field.Offset, sizeof len);
    return len;
  }
  static void SetValueLen(void* recBuf, const TFieldDesc& field, Word len);

  // ---- field values (MemDataValues.cpp) ----
  // Values are copied between a field's slot in recBuf and the caller's buffer in the
  // forms listed in MemDataValues.h. Nothing here allocates for a value that the record
  // holds itself.
  //
  // len := 0, isBlank := GetNull. Without dest nothing more. A null field leaves dest
  // untouched unless it holds a shared object other than a heap string or a variant (a
  // null blob still delivers its handle). Text is trimmed by TrimFixedChar (Fixed
  // fields) or TrimVarChar; dtBytes is zero-filled up to GetLength.
  virtual void GetField(TFieldDesc* field, void* recBuf, void* dest, Word& len, bool needConvert,
                        bool& isBlank);
  // One value from its slot (source points at DataOffset) into the caller's buffer; len in:
  // the stored length, out: the delivered length.
  virtual void GetFieldData(TFieldDesc* field, const void* source, Word& len, void* dest, bool needConvert) {
    (void)needConvert;  // the record set's mapping reads it
    const Word dataType = field->DataType();
    if (IsPlainCopyType(dataType)) {
      CopyPlainValue(*field, source, dest);
    } else if ((dataType == dtString || dataType == dtExtString) && !NeedConvertEOL()) {
      CopyText8(Text8Of(dataType, source), len, dest);
    } else {
      GetTypedFieldData(field, source, len, dest);
    }
  }
  // The types whose value GetFieldData copies as the Size bytes of the slot.
  static bool IsPlainCopyType(Word dataType) {
    constexpr uint64_t typed = 1ull << dtString | 1ull << dtExtString | 1ull << dtWideString |
                               1ull << dtExtWideString | 1ull << dtUInt32 | 1ull << dtSingle | 1ull << dtFMTBCD |
                               1ull << dtDate | 1ull << dtTime | 1ull << dtDateTime | 1ull << dtVarBytes |
                               1ull << dtExtVarBytes | 1ull << dtBytes | 1ull << dtGuid | 1ull << dtVariant;
    return dataType >= 64 || ((typed >> dataType) & 1) == 0;
  }
  static void CopyPlainValue(const TFieldDesc& field, const void* source, void* dest) {
    switch (field.Size) {  // the common sizes as fixed copies
      case 4: std::memcpy(dest, source, 4); break;
      case 8: std::memcpy(dest, source, 8); break;
      default:
        if (field.Size > 0) std::memcpy(dest, source, static_cast<size_t>(field.Size));
        break;
    }
  }
  // The characters of an 8-bit text slot of dtString or dtExtString (a heap string through
  // its pointer; nil for none).
  static const char* Text8Of(Word dataType, const void* source) {
    if (dataType != dtExtString) return static_cast<const char*>(source);
    const char* text;
    std::memcpy(&text, source, sizeof text);
    return text;
  }
  // The text's len bytes and a zero into dest (len := 0 for no text).
  static void CopyText8(const char* text, Word& len, void* dest) {
    if (text == nullptr) len = 0;
    auto* out = static_cast<char*>(dest);
    if (len > 0) std::memcpy(out, text, len);
    out[len] = 0;
  }
  // GetFieldData of the other types.
  void GetTypedFieldData(TFieldDesc* field, const void* source, Word& len, void* dest);
  // The buffer a field's value can be read from as plain data: valueBuf here.
  virtual void* GetPlainDataBuf(TFieldDesc* field, void* valueBuf, Word& len, Word& dataType, bool& hasParent,
                                bool& fixed, bool& nativeBuffer);
  // The value buffer of a field as a reader sees it (nil for a null field kept in the
  // record or in the string heap); a buffer that is not native is the caller's to free
  // with Marshal::FreeHGlobal.
  void* GetMappedFieldBuf(void* recBuf, TFieldDesc* field, Word& len, Word& dataType, bool& hasParent, bool& fixed,
                          bool& isNull, bool& nativeBuffer);
  // GetMappedFieldBuf without the plain-data step: the stored value buffer (recBuf +
  // DataOffset, or a child field's buffer from its object), len the length word.
  void* GetFieldValueBuf(void* recBuf, TFieldDesc* field, Word& len, bool& isNull, bool& nativeBuffer);
  // recBuf + DataOffset; lenWord := recBuf + Offset for a value-length type, else nil.
  static void* GetValuePointers(void* recBuf, const TFieldDesc& field, void*& lenWord);
  // The indicator (1 = null); a null blob field with content clears it and answers False.
  virtual bool GetNull(TFieldDesc* field, void* recBuf) {
    if (field->HasParent()) return GetChildFieldIsNull(field, recBuf);
    if (static_cast<const uint8_t*>(recBuf)[IndicatorOffset(*field)] != 1) return false;
    return GetBlobNull(field, recBuf);
  }
  // How GetNull of a field can be answered from its indicator cell alone, for readers of
  // many records (see TIndicatorTest). Valid while the record set stays open.
  virtual TIndicatorTest IndicatorTestOf(const TFieldDesc& field) const;
  bool GetBlobNull(TFieldDesc* field, void* recBuf);
  virtual bool GetChanged(TFieldDesc* field, void* recBuf) {
    (void)field;
    (void)recBuf;
    return false;
  }
  static void GetDateFromBuf(const void* source, void* dest, bool hasParent, TDateFormat format);
  // Raises EConvertError for a time stamp the date-time conversion refuses.
  static void PutDateToBuf(void* dest, const void* source, bool hasParent, TDateFormat format);

  // No source: null (the old bytes stay). Otherwise PutFieldData and not null.
  virtual void PutField(TFieldDesc* field, void* recBuf, const void* source, Word len, bool needConvert = false,
                        bool noRound = false);
  // One value from the caller's buffer into its slot (dest at DataOffset; lenWord at
  // Offset or nil). Too long values are cut.
  virtual void PutFieldData(TFieldDesc* field, void* dest, void* lenWord, const void* source, Word len,
                            bool needConvert, bool noRound);
  // A null blob is also cleared.
  virtual void SetNull(TFieldDesc* field, void* recBuf, bool value);
  virtual void SetChanged(TFieldDesc* field, void* recBuf, bool value) {
    (void)field;
    (void)recBuf;
    (void)value;
  }

  // Child fields: the value lives in the object of the top-level field.
  void GetChildField(TFieldDesc* field, void* recBuf, void*& valueBuf, Word& len, bool& isBlank, bool& nativeBuffer);
  // Frees a value buffer that GetChildField or GetPlainDataBuf handed back, unless it is the
  // record's own (nativeBuffer).
  static void FreeValueBuf(void* valueBuf, bool nativeBuffer);
  void PutChildField(TFieldDesc* field, void* recBuf, const void* valueBuf, Word len);
  bool GetChildFieldIsNull(TFieldDesc* field, void* recBuf);

  // Out-of-record values of a record buffer.
  // Zeroes the record when it has complex fields, then every data field null.
  virtual void InitRecord(void* recBuf);
  virtual void CreateComplexField(void* recBuf, TFieldDesc* field);
  void CreateComplexFields(void* recBuf, bool withBlobs);
  // One more reference for every value (createMissing: a missing object is created).
  void AddRefComplexFields(void* recBuf, bool createMissing = false);
  virtual void FreeComplexField(void* recBuf, TFieldDesc* field);
  void FreeComplexFields(void* recBuf, bool withBlobs);
  // dest gets its own copies of source's heap values and variant values.
  virtual void CopyComplexField(const void* source, void* dest, TFieldDesc* field);
  void CopyComplexFields(const void* source, void* dest, bool withBlobs);
  // Stores recBuf as the current record: the old record's blobs are committed and its
  // other values freed.
  virtual void PostRecord(void* recBuf);
  // Cancels the blobs of recBuf and frees its other values.
  virtual void CancelRecord(void* recBuf);
  void ReplaceComplexFields(void* recBuf);

  // ---- field values as variants (MemDataVariants.cpp) ----
  // Null for a null field; otherwise GetDataAsVariant of the field's value buffer.
  void GetFieldAsVariant(TFieldDesc* field, void* recBuf, Variant& value, bool useRollback = false);
  // One stored value as a variant; EConvertError "Cannot convert type <code>" for a type
  // without a variant form. useRollback reads a blob as it was before the current edit.
  virtual void GetDataAsVariant(const void* valueBuf, Word len, Word dataType, Word subDataType, bool hasParent,
                                bool fixed, Variant& value, bool useRollback);
  // Through the plain-data step; extAsPlain: the heap kinds are read as the plain ones.
  void GetMappedFieldAsVariant(TFieldDesc* field, void* recBuf, Variant& value, bool useRollback, bool extAsPlain);
  void GetMappedDataAsVariant(TFieldDesc* field, void* valueBuf, Word len, Variant& value, bool useRollback,
                              bool extAsPlain);
  // Empty or Null: the field null and changed, nothing else. Otherwise PutDataAsVariant,
  // not null and changed.
  void PutFieldAsVariant(TFieldDesc* field, void* recBuf, const Variant& value, bool noRound = false);
  // One variant into a stored value; the value is unchanged when the variant is refused.
  virtual void PutDataAsVariant(void* valueBuf, void* lenWord, Word dataType, Word sizeLimit, Word scale,
                                bool hasParent, const Variant& value, bool noRound);
  // Null for a null blob, else a byte array of its content.
  static void BlobToVariant(TBlob* blob, Variant& value);

  // ---- blob fields (MemDataBlobFields.cpp) ----
  // A shared-object slot holds the object's handle (8 bytes).
  static TSharedObject* GetObjectFromBuf(const void* buf);
  static void PutObjectToBuf(void* buf, TSharedObject* obj);
  TSharedObject* GetFieldObject(TFieldDesc* field, void* recBuf);
  // Exception "Field is not BLOB" for a field that is not IsBlob; a record without a
  // TBlob fails the assertion "Object for field NAME (n) = nil".
  TBlob* GetBlob(TFieldDesc* field, void* recBuf);
  // Stores the handle; the caller hands its reference over (the old handle is not released).
  void SetBlob(TFieldDesc* field, void* recBuf, TBlob* blob);
  // Positions and counts are in the caller's width (asUnicode: bytes of UTF-16 text);
  // content is converted when the blob's width differs. At most destCapacity bytes are
  // written to dest; answers the bytes written.
  int64_t ReadBlobData(TBlob* blob, int64_t position, int64_t count, void* dest, int64_t destCapacity,
                       bool fromRollback, bool asUnicode);
  int64_t ReadBlob(TFieldDesc* field, void* recBuf, int64_t position, int64_t count, void* dest,
                   int64_t destCapacity, bool fromRollback, bool asUnicode);
  void WriteBlobData(TBlob* blob, int64_t position, int64_t count, const void* source, bool asUnicode);
  // Also marks the field not null.
  void WriteBlob(TFieldDesc* field, void* recBuf, int64_t position, int64_t count, const void* source,
                 bool asUnicode);
  // Answers the size in the blob's own width.
  int64_t TruncateBlobData(TBlob* blob, int64_t size, bool asUnicode);
  // A resulting size 0 marks the field null.
  int64_t TruncateBlob(TFieldDesc* field, void* recBuf, int64_t size, bool asUnicode);
  int64_t GetBlobSizeData(TBlob* blob, bool fromRollback, bool asUnicode);
  // 0 for a null field (the blob is not touched).
  int64_t GetBlobSize(TFieldDesc* field, void* recBuf, bool fromRollback, bool asUnicode);
  void SetBlobSizeData(TBlob* blob, int64_t newSize, bool fromRollback, bool asUnicode);
  // Marks the field not null first.
  void SetBlobSize(TFieldDesc* field, void* recBuf, int64_t newSize, bool fromRollback, bool asUnicode);

  // ---- value comparison (MemDataCompareFields.cpp) ----
  // Each answers the order of a value against a field value: negative when the value sorts
  // before, 0 when equal, positive after (only the sign counts). A value buffer holds the
  // value in the record's stored form of its type (the slot at the field's DataOffset);
  // lengths count characters of the text's width, or bytes.
  //
  // The value against the field value in fieldBuf, by valueType (MemDataCompare.h).
  // hasParent goes on to GetDateFromBuf; isFixed selects TrimFixedChar or TrimVarChar for
  // the text types. A nil buffer sorts before any value. Raises "Cannot convert type"
  // (EConvertError) for a text against a field type without a text form and
  // "Internal error in TData.InternalCompareFieldValuer.\r\nInvalid ValueType: <code>"
  // for a value type without a comparison.
  virtual int InternalCompareFieldValue(const void* valueBuf, int32_t valueLen, Word valueType,
                                        const void* fieldBuf, int32_t fieldLen, Word fieldType, bool hasParent,
                                        bool isFixed, TCompareOptions options);
  // The value against the field in recBuf, nulls not considered: the field's bytes come
  // from its parent object (a child field), from GetMappedFieldBuf (useMapping, with the
  // mapped data type) or from the record; a buffer that is not the record's is freed,
  // also when the comparison raises.
  int CompareFieldValueData(const void* valueBuf, Word valueLen, Word valueType, TFieldDesc* field, void* recBuf,
                            TCompareOptions options, bool useMapping);
  // With the null rules: a null value sorts before a non-null field (after it with
  // coInvertNullOrder), a non-null value after a null field (before it with
  // coInvertNullOrder), two nulls are equal; else CompareFieldValueData.
  int CompareFieldValue(const void* valueBuf, Word valueLen, bool valueIsNull, Word valueType, void* recBuf,
                        TFieldDesc* field, TCompareOptions options, bool useMapping);
  // The field of recBuf1 (the value) against the same field of recBuf2, null rules
  // included.
  int CompareFields(void* recBuf1, void* recBuf2, TFieldDesc* field, TCompareOptions options, bool useMapping);
  // The compare options of a sort column: stCaseInsensitive {coCaseInsensitive},
  // stBinary {coOrdinalCompare}, stCaseSensitive {}.
  virtual TCompareOptions GetSortOptions(const TSortColumn& sortColumn) const;

  // A raw block of RecordSize bytes, not initialised; released by FreeRecBuf.
  void AllocRecBuf(void*& recBuf) const;
  void FreeRecBuf(void* recBuf) const;
  // A fresh record (InitRecord: every field null) stored by AppendRecord; the buffer is
  // released also when that fails.
  void AppendBlankRecord();

  // ---- records (the record list supplies them) ----
  // Abstract: the base raises the abstract-method error.
  virtual void GetRecord(void* recBuf);
  virtual void GetNextRecord(void* recBuf);
  virtual void GetPriorRecord(void* recBuf);
  virtual void PutRecord(void* recBuf);
  virtual void AppendRecord(void* recBuf);
  virtual void InsertRecord(void* recBuf);
  virtual void UpdateRecord(void* recBuf);
  virtual void DeleteRecord();
  // Empty in the base.
  virtual void AddRefRecBuf(void* recBuf) { (void)recBuf; }
  virtual void ReleaseRecBuf(void* recBuf) { (void)recBuf; }
  virtual void CheckFetched(void* recBuf, TFieldDesc* field) {
    (void)recBuf;
    (void)field;
  }

  // ---- navigation ----
  virtual bool GetEOF() const { return eof_; }
  virtual bool GetBOF() const { return bof_; }
  virtual int32_t GetRecordCount() const { return record_count_; }
  virtual int32_t GetRecordNo() const { return -1; }
  virtual void SetRecordNo(int32_t value) { (void)value; }
  virtual void SetToBegin();
  virtual void SetToEnd();
  // bookmark.RecNo := GetRecordNo.
  virtual void GetBookmark(TRecBookmark& bookmark);
  // SetRecordNo(RecNo) when given and RecNo is not -1.
  virtual void SetToBookmark(const TRecBookmark* bookmark);
  virtual bool BookmarkValid(const TRecBookmark* bookmark) const;
  // Both missing 0; only a -1; only b 1; else by RecNo (-1, 0, 1).
  virtual int CompareBookmarks(const TRecBookmark* a, const TRecBookmark* b) const;

  // ---- cached updates (the record list supplies them) ----
  virtual bool GetUpdatesPending() const { return false; }
  virtual bool GetUpdateFlag() const { return false; }
  virtual TItemStatus GetUpdateStatus() const { return isUnmodified; }
  virtual TUpdateRecAction GetUpdateResult() const { return urNone; }
  virtual bool HasPendingUpdatesOrDeletes() const { return false; }
  // Drops every cached change; nothing in the base.
  virtual void CancelUpdates() {}
  // The buffers ApplyUpdates fills for the apply handler (NewCacheRecBuf, OldCacheRecBuf).
  virtual void SetCacheRecBufs(void* newBuf, void* oldBuf) {
    (void)newBuf;
    (void)oldBuf;
  }
  virtual void ApplyUpdates(TUpdateRecKinds kinds) { (void)kinds; }
  virtual void CommitUpdates() {}
  virtual void RestoreUpdates() {}
  virtual void RevertRecord() {}
  // The current record as it was before its cached changes.
  virtual void GetOldRecord(void* recBuf) { (void)recBuf; }
  // Drops the cached filter results and counts the visible records again.
  virtual void FilterUpdated() {}
  // The record the filter expression reads (nil: the current record).
  virtual void SetFilterRecBuf(void* recBuf) { (void)recBuf; }
  // The record the filter expression reads (nil: the current record).
  void* GetFilterRecBuf() const { return filter_rec_buf_; }
  // The store itself, for code that holds one of its parts.
  TData* GetData() { return this; }
  // Between the two every filter test evaluates its record afresh and stores no answer
  // (the record list's filter cache is suspended); nothing in the base.
  virtual void BeginRefilter() {}
  virtual void EndRefilter() {}

  // ---- the filter expression (MemDataFilter.cpp, MemDataFilterEval.cpp) ----
  // Nothing for a clone (it reads through its source's filter). Otherwise the filter is
  // created on first use and takes the text; an active store prepares it at once (the
  // text stays set when that fails). Open prepares a non-empty filter, Close unprepares it.
  virtual void SetFilterText(std::string_view text);
  // The filter's text, or the empty text.
  AnsiString GetFilterText() const;
  // The filter's prepared tree, or nil.
  TExpressionNode* GetFilterExpression() const;
  // Cached updates on, a filter or master-detail function installed, or a prepared filter
  // tree (the range function does not count).
  bool IsFiltered() const;
  // Stores the visible cached-update statuses; the record list refilters.
  virtual void SetFilterItemTypes(uint8_t types);
  // Nothing when unchanged; cached updates that were on are cancelled first; then the
  // flag, and the visible statuses unmodified, updated and appended.
  void SetCachedUpdates(bool value);

  // The evaluator: node against FilterRecBuf, answering a variant (normally a Boolean).
  // A field under check (field, valueBuf, valueLen) is read from valueBuf instead of the
  // record; usesCalcFields is set when a calculated or internal-calc field is read.
  // Conversion and variant errors of the values pass out unchanged.
  void EvalNode(Variant& result, TExpressionNode* node, TFieldDesc* field, void* valueBuf, Word valueLen,
                bool& usesCalcFields);
  void Eval(Variant& result, TExpressionNode* node);
  void EvalEx(Variant& result, TExpressionNode* node, bool& usesCalcFields);
  void EvalForValue(Variant& result, TExpressionNode* node, TFieldDesc* field, void* valueBuf, Word valueLen);
  // The filter test of one record: FilterRecBuf := recBuf, then True when the store has no
  // prepared filter tree or the tree evaluates to True (a Null result is False). The other
  // filter tests (functions, cached-update statuses) are the record list's.
  bool EvalFilter(void* recBuf);
  // FilterRecBuf := recBuf; when the constraint has a tree and its result for the value
  // under check is not True (False or Null), the constraint's ErrorMessage is raised.
  void CheckFieldConstraint(TFieldDesc* field, void* recBuf, void* valueBuf, Word valueLen,
                            TConstraint* constraint);
  // The same for each prepared constraint of the list (nil entries skipped), in order.
  void CheckConstraints(void* recBuf, const std::vector<TConstraint*>& constraints);

  // ---- notifications: each calls its handler when one is installed ----
  virtual void NotifyInsert(void* recBuf);
  virtual void NotifyDelete();
  virtual void NotifyUpdate(void* recBuf);
  virtual void NotifyRevert();
  virtual void NotifyApplied();
  virtual void NotifyCancel();
  virtual void NotifyApplyRecord(uint8_t kind, TUpdateRecAction& action, bool lastItem);
  void NotifyAfterApply();

  // ---- clones ----
  // Close; nothing more for nil. Otherwise clones still attached to this store leave it,
  // the own components are freed and the store shares the source's components, layout and
  // position flags, and joins its Clones. A
  // failure leaves the source again (DetachFromSource) and is passed on. A store cannot
  // attach to itself.
  virtual void AttachToSource(TData* source);
  // Nothing when not a clone. Otherwise the store leaves its source's Clones and gets
  // fresh, empty components.
  virtual void DetachFromSource();
  // Bof, Eof and RecordCount from the source, then on to this store's own clones.
  virtual void SyncWithSource();
  virtual void SynchronizeClone() { SyncWithSource(); }
  void SyncClones();
  void SynchronizeClones();
  // The entered clone lock, or nil when the store has no clones; the caller leaves it.
  TCriticalSection* EnterCloneLock();
  // target attaches to this store and becomes independent again, keeping the field list,
  // string heap and filter; this store starts with fresh components.
  void TransferComponents(TData* target);

 protected:
  // GetField for a store of static type Store: GetNull and GetFieldData are asked through
  // Store (still virtual calls), so that a derived store's GetField, compiled where its
  // own overrides are seen, can have them inlined when they are the ones in force. The
  // usual case (a value that is there, of a top-level field) is done here; null values and
  // child fields go on in GetNullOrChildField, text and bytes are finished in
  // FinishFieldValue.
  template <class Store>
  static void ReadField(Store& store, TFieldDesc* field, void* recBuf, void* dest, Word& len, bool needConvert,
                        bool& isBlank) {
    len = 0;
    isBlank = store.GetNull(field, recBuf);
    if (dest == nullptr) return;
    if (isBlank || field->HasParent()) {
      store.GetNullOrChildField(field, recBuf, dest, len, needConvert, isBlank);
      return;
    }
    if (field->HasValueLen()) len = GetValueLen(recBuf, *field);
    store.GetFieldData(field, FieldData(recBuf, *field), len, dest, needConvert);
    if (len != 0) store.FinishFieldValue(field, dest, len);
  }
  // GetField after GetNull for a null value or a child field.
  void GetNullOrChildField(TFieldDesc* field, void* recBuf, void* dest, Word& len, bool needConvert, bool& isBlank);
  // GetField's last step for a value of len > 0 in dest: text trimmed, dtBytes zero-filled.
  void FinishFieldValue(TFieldDesc* field, void* dest, Word& len);

  // ---- steps a driver fills in (empty in the base) ----
  virtual void InternalPrepare() {}
  virtual void InternalUnprepare() {}
  virtual void InternalOpen(bool keepFields) { (void)keepFields; }
  virtual void InternalClose() {}
  // Bof and Eof set, RecordCount and RecNoOffset 0.
  virtual void InitData();
  // InitData.
  virtual void FreeData();
  // Fields and StringHeap new, no filter.
  virtual void CreateComponents();
  // Nothing for a clone; otherwise Fields, StringHeap and Filter freed.
  virtual void FreeComponents();
  // Builds and appends the descriptors; empty in the base.
  virtual void CreateFieldDescs() {}
  // Lays out the data fields and sets DataSize and RecordSize.
  virtual void CalcRecordSize();
  // "[" + index + "]".
  virtual AnsiString GetChildFieldName(TObjectType* objectType, int index) const;
  virtual int GetIndicatorItemSize() const { return 1; }
  // Field count x GetIndicatorItemSize.
  virtual int GetIndicatorSize() const;

  // Places a field at base + size (the even rule for dtWideString, the DataOffset rule)
  // and adds its bytes to size.
  static void PlaceField(TFieldDesc& field, int32_t base, int64_t& size);

  bool active_ = false;
  bool prepared_ = false;
  bool cached_updates_ = false;
  bool local_update_ = false;
  bool in_cache_processing_ = false;
  void* new_cache_rec_buf_ = nullptr;
  void* old_cache_rec_buf_ = nullptr;
  bool trim_fixed_char_ = false;
  bool trim_var_char_ = false;
  uint8_t filter_item_types_ = 0;
  void* filter_rec_buf_ = nullptr;
  bool use_mapping_ = false;
  bool has_blob_fields_ = false;
  bool has_complex_fields_ = false;
  int32_t data_size_ = 0;
  int32_t record_size_ = 0;
  int32_t calc_data_size_ = 0;
  int32_t calc_record_size_ = 0;
  int32_t rec_no_offset_ = 0;
  int32_t record_count_ = 0;
  bool bof_ = true;
  bool eof_ = true;

 private:
  void CreateBaseComponents();
  void MakeUniqueFieldNames();
  void CalcCalculatedLayout();
  void CloseClones();
  // Every clone still attached leaves this store with components of its own.
  void DetachClones();
  // Leaves the source's Clones and forgets the source (the shared component pointers stay).
  void LeaveSource();
  // The filter's steps of Open, Close and FreeComponents.
  void PrepareFilter();
  void UnprepareFilter();
  void FreeFilter();

  // EvalNode's parts. The field under check and the calculated-field flag travel with each
  // step; a step answers whether a Null result stands (a Null operand was found where it
  // counts, or the node's rule gave it), else a Null result becomes False.
  struct TEvalContext {
    TFieldDesc* Field;
    void* ValueBuf;
    Word ValueLen;
    bool& UsesCalcFields;
  };
  // The operands of a two-operand node as read, and what reading them found.
  struct TEvalOperands {
    Variant Values[2];
    bool BooleanNode = false;  // the left operand a Boolean field
    bool NegatedLike = false;  // NOT x LIKE p
    bool NullFound = false;    // a calculated field read as Null
  };
  void ReadNodeField(const TEvalContext& at, const TExpressionNode* fieldNode, Variant& value);
  // Comparisons, pattern and membership tests and arithmetic.
  bool EvalTwoOperandNode(const TEvalContext& at, Variant& result, TExpressionNode* node);
  // One side of a two-operand node (likeNode: the node is LIKE or NOT LIKE).
  void EvalOperand(const TEvalContext& at, bool likeNode, int side, TExpressionNode* op, TEvalOperands& ops,
                   bool& isDate);
  // AND, OR, NOT, a field, a value, TRUE and FALSE.
  bool EvalOneOperandNode(const TEvalContext& at, Variant& result, TExpressionNode* node);
  bool EvalFieldNode(const TEvalContext& at, Variant& result, TExpressionNode* node);

  // Owned unless this store is a clone.
  TFieldDescs* fields_ = nullptr;
  TStringHeap* string_heap_ = nullptr;
  TFilter* filter_ = nullptr;
  TData* clone_source_ = nullptr;
  std::unique_ptr<std::vector<TData*>> clones_;
  std::unique_ptr<TCriticalSection> clone_lock_;
};

}  // namespace kestro
