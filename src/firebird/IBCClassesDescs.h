// IBCClasses, descriptors: the Firebird SQL information (TIBCSQLInfo), field descriptor
// (TIBCFieldDesc) and parameter descriptor (TIBCParamDesc).
#pragma once

#include <cstdint>
#include <vector>

#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/MemDataFields.h"
#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

// ---- SQL information -------------------------------------------------------------------------

// Firebird's identifier rules: the base quoting ('"'), parameter character (':') and name
// handling, with unquoted identifiers upper-cased, and RETURNING recognised, so that the
// command reads INSERT ... RETURNING and UPDATE ... RETURNING as statements returning values.
class TIBCSQLInfo : public TSQLInfo {
  KESTRO_CLASS_META(TIBCSQLInfo, TSQLInfo, TSQLInfoClass)
 public:
  TIBCSQLInfo() = default;
  explicit TIBCSQLInfo(const TSQLParserClass* parserClass) : TSQLInfo(parserClass) {}

  // icUpper.
  TIdentCase IdentCase() const override { return icUpper; }
  // True: statements may return values with RETURNING.
  bool GetFlag26() const override { return true; }
  bool ReturningSupported() const { return GetFlag26(); }
};

// ---- Field descriptor ------------------------------------------------------------------------

class TCRTableInfo;

// A column of a Firebird record set: its character set, the server's sub type, its domain,
// whether it is computed, and two flags derived from the data type that the fetch relies
// on. The flags follow the Firebird record set's data-type rules (IsGDSSharedObjectDataType).
//
class TIBCFieldDesc : public TCRFieldDesc {
  KESTRO_CLASS_META(TIBCFieldDesc, TCRFieldDesc, TFieldDescMetaFor<TIBCFieldDesc>)
 public:
  // CharsetID 0, CharLength 1, SQLSubType 0, no domain, flags False.
  explicit TIBCFieldDesc(const TDataMeta* recordSetClass) : TCRFieldDesc(recordSetClass) {}

  // The base step, then NeedsFetchBuffer and NeedsConversion for the new type.
  void SetDataType(Word value) override;
  // Nothing for a computed field; otherwise the record-set descriptor's rule: for a data
  // field, True marks it read-only when it belongs to no table or to another one than the
  // updating table; False clears ReadOnly, and Required too when it belongs to no table or
  // another one.
  void ApplyUpdatingTable(bool value, const TCRTableInfo* updatingTable) override;

  // The data types whose values come through the fetch buffer: those the Firebird record
  // keeps as a pointer or a shared object, and dtWideString.
  static bool IsFetchBufferDataType(Word dataType);
  // The data types visited by the conversion pass after a fetch: dtString, dtFMTBCD,
  // dtDate, dtTime, dtDateTime, dtBytes, dtVarBytes and every fetch-buffer type.
  static bool IsConversionDataType(Word dataType);

  int32_t CharsetID = 0;
  int32_t CharLength = 1;
  int32_t SQLSubType = 0;
  AnsiString Domain;
  bool NeedsFetchBuffer = false;
  bool NeedsConversion = false;
  bool IsComputed = false;
};

// ---- Parameter descriptor --------------------------------------------------------------------

class TSQLVARAccessor;

// What the item size of a parameter depends on besides the parameter itself: the facts of
// the connection of the parameter's command.
struct TIBCItemSizeFacts {
  bool UseUnicode = false;  // texts travel as UTF-8 (connection property 93)
  int32_t CharLength = 1;   // bytes per character of the connection character set
  int32_t SQLDialect = 3;
  bool Firebird4 = false;   // the server is Firebird 4 or later
};

// A statement parameter of a Firebird command. On top of the base descriptor it knows its
// database type, makes the value objects of blob, array and time-zone parameters, and keeps
// the item buffer of array DML: ItemCount rows of ItemSize bytes, each with a 16-bit null
// indicator (-1 null, 0 not null), in the client's format for the parameter's data type.
//
// Value objects are made by CreateObject: a Firebird blob (TIBCBlob), array
// (TCustomIBCArray) or time-zone value (TIBCTimeStampTZ).
class TIBCParamDesc : public TParamDesc {
  KESTRO_CLASS_META(TIBCParamDesc, TParamDesc, TParamDescClass)
 public:
  // The base descriptor, DBType -1, no item buffer.
  TIBCParamDesc() = default;
  // Frees the item buffer.
  ~TIBCParamDesc() override;

  // A DML array this descriptor allocated is no longer its own; then the base step.
  void FreeValue() override;
  // A time-zone parameter item holding an object answers that object's null state (no
  // object: null); anything else the base.
  bool GetItemNull(int32_t index) override;
  // A time-zone parameter item holding an object sets that object's null state (no object:
  // nothing); anything else the base.
  void SetItemNull(int32_t index, bool value) override;
  void Clear() override { TParamDesc::Clear(); }
  // Fixed-length text (dtFixedChar, dtFixedWideChar) with an encryption method is
  // encrypted as dtString / dtWideString; anything else is the base SetValue. Then an
  // unsigned 64-bit value on a parameter of unknown data type makes it dtInt64.
  void SetValue(const Variant& value) override;
  // Blob-or-object parameters: a single value without an object gets one from
  // CreateObject (kept as the parameter's object and shown in Value); in a DML array every
  // item without an object gets its own. Other parameters: the base.
  void CreateObjects() override;
  // The array type 37, or the base answer (31 to 33, 35).
  bool IsBlobOrObjectDataType() const override;

  // DataType or SubDataType is a time-zone type (102 to 105).
  bool IsTimeZoneParam() const {
    return static_cast<Word>(data_type_ - 102) <= 3 || static_cast<Word>(sub_data_type_ - 102) <= 3;
  }
  // A new value object for the parameter (one reference, the caller's): an array value
  // for data type 37, a time-zone value for a time-zone parameter, otherwise a blob
  // (UTF-16 for dtWideMemo).
  virtual TSharedObject* CreateObject();

  // With ArraySize 2 or more: Value becomes a DML array of ArraySize empty items that this
  // descriptor allocated (OwnsArrayValue).
  void AllocArrayValue();

  // Makes the item buffer for count rows (0: ArraySize; at least 1) with the item size of
  // the parameter (ItemSize). A buffer for the same data type, row count and item size is
  // kept as it is, contents included; otherwise a new zero-filled block with every
  // indicator -1. entry (may be nullptr) gives the length of output text parameters whose
  // Size is 0 or the connection's longest string size. Raises "Unknown data type" for a
  // data type without a client format.
  void AllocItemBuffer(int32_t count, const TSQLVARAccessor* entry);
  // The same with items of at least minItemSize bytes (an input text longer than its Size
  // still fits its item).
  void AllocItemBuffer(int32_t count, const TSQLVARAccessor* entry, int32_t minItemSize);
  // The same with the connection facts given (a binding pass asks them once).
  void AllocItemBuffer(int32_t count, const TSQLVARAccessor* entry, int32_t minItemSize,
                       const TIBCItemSizeFacts& facts);
  void FreeItemBuffer();
  // Row index of the item buffer, or the address of item index's variant when there is
  // no item buffer. ERangeError "Array index out of range" for a row outside the buffer.
  void* GetItemBuffer(int32_t index) {
    if (item_buffer_.empty()) return &GetItemRef(index);
    if (index < 0 || index >= item_count_) RaiseItemIndexOutOfRange();
    return item_buffer_.data() + static_cast<size_t>(index) * static_cast<size_t>(item_size_);
  }
  int16_t* GetItemIndicator(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= indicators_.size()) RaiseItemIndexOutOfRange();
    return &indicators_[static_cast<size_t>(index)];
  }
  void SetItemIndicator(int32_t index, bool isNull);

  // Sets the data type as the server described it, keeping the value and objects (unlike
  // SetDataType, which rebuilds them).
  void StoreDataType(Word value) { data_type_ = value; }
  // Makes obj (whose one reference it takes) the object of item index: for a single value
  // the parameter's own object shown in Value (a different one held before is released);
  // in a DML array the item's counted reference.
  void AdoptItemObject(int32_t index, TSharedObject* obj);

  // The bytes of a byte-array value (0x2011; nullptr for an unassigned array), nullptr for
  // Empty, Null and an interface; "Unknown value type" for anything else.
  static const void* GetVariantBytes(const Variant& value);

  // The bytes one item of the parameter takes in the client's format (the table of the
  // parameter writer); "Unknown data type" for a data type without one, "Invalid size of
  // parameter <name>: <size>" for a negative size or an item beyond 2 GB.
  int32_t GetItemSize(const TIBCItemSizeFacts& facts) const;
  // The facts of the connection of the owner command; the defaults without one.
  TIBCItemSizeFacts GetConnectionFacts(bool askServerVersion) const;
  TCRCommand* GetOwnerCommand() const { return GetOwner(); }
  // The owner command's batch iteration count and offset (its properties 96 and 97); 1
  // and 0, a single row, without an owner.
  int32_t GetBatchIters() const;
  int32_t GetBatchOffset() const;

  const uint8_t* ItemBuffer() const { return item_buffer_.empty() ? nullptr : item_buffer_.data(); }
  int32_t ItemCount() const { return item_count_; }
  int32_t ItemSize() const { return item_size_; }
  Word ItemDataType() const { return item_data_type_; }
  const std::vector<int16_t>& Indicators() const { return indicators_; }
  bool OwnsArrayValue() const { return owns_array_value_; }

  // The database type number of the parameter; -1 until the command sets it.
  int32_t DBType = -1;

 private:
  [[noreturn]] static void RaiseItemIndexOutOfRange();
  bool ItemHoldsTimeZoneObject(int32_t index, TSharedObject*& object);
  int64_t ItemSizeOf(const TIBCItemSizeFacts& facts) const;

  std::vector<uint8_t> item_buffer_;
  int32_t item_count_ = 0;
  int32_t item_size_ = 0;
  Word item_data_type_ = 0;
  std::vector<int16_t> indicators_;
  bool owns_array_value_ = false;
};

// The Firebird record set's answer to "is this data type held outside the record as a
// pointer or a shared object": the record store's types (2, 4, 30, 34 and the blobs 31 to
// 33), the array 37 and the time-zone types 102 to 105.
bool IsGDSSharedObjectDataType(Word dataType);

}  // namespace kestro
