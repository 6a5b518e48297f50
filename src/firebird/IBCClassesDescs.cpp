// The Firebird descriptors: field descriptor flags and the updating-table rule; the
// parameter descriptor's value objects, DML array and item buffer.
#include "firebird/IBCClassesDescs.h"

#include <limits>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCArray.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCClassesBlob.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCDataTypeMap.h"
#include "firebird/IBCTimeZone.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Scope.h"
#include "platform/SharedRef.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// Implements the Firebird field and parameter descriptors that fetching and parameter binding rely
// on. For fields, setting the data type derives the fetch flags, and the updating-table rule
// adjusts what may be edited. For parameters, CreateObjects and AdoptItemObject attach
// reference-counted blob, array and time-zone objects, while AllocItemBuffer lays out equally
// sized rows with one null indicator per row. The row size comes from ItemSizeOf, which combines
// data type, sub type, DBType and size with facts read from the owner command's connection, so
// these must be settled before the buffer is allocated.
constexpr char kSUnknownDataType[] = "Unknown data type";
constexpr char kSUnknownValueType[] = "Unknown value type";
constexpr char kSArrayIndexOutOfRange[] = "Array index out of range";
constexpr char kSInvalidParamSize[] = "Invalid size of parameter %s: %d";

// The byte arrays a variant carries for binary values.
constexpr TVarType varByteArray = varArray | varByte;  // 0x2011

// The time-zone data types (TIME / TIMESTAMP WITH TIME ZONE, extended and plain forms).
constexpr Word kFirstTimeZoneType = 102;
// Both ends of the range are included. IsTimeZoneParam in the header tests the same four numbers
// on its own, so the two must change together.
constexpr Word kLastTimeZoneType = 105;

bool IsTimeZoneDataType(Word dataType) { return dataType >= kFirstTimeZoneType && dataType <= kLastTimeZoneType; }

}  // namespace

// The field predicates build on this answer: a type added here also turns on NeedsFetchBuffer and
// NeedsConversion in TIBCFieldDesc.
bool IsGDSSharedObjectDataType(Word dataType) {
  switch (dataType) {
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes:
    case dtVariant:
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtArray:
      return true;
    default:
      return IsTimeZoneDataType(dataType);
  }
}

// ---- TIBCFieldDesc ---------------------------------------------------------------------------

bool TIBCFieldDesc::IsFetchBufferDataType(Word dataType) {
  return dataType == dtWideString || IsGDSSharedObjectDataType(dataType);
}

// The sets are nested, so a field that needs the fetch buffer also needs conversion, but not the
// reverse: dtBlob sets both flags, dtDate only conversion, dtInt32 neither.
bool TIBCFieldDesc::IsConversionDataType(Word dataType) {
  switch (dataType) {
    case dtString:
    case dtFMTBCD:
    case dtDate:
    case dtTime:
    case dtDateTime:
    case dtBytes:
    case dtVarBytes:
      return true;
    default:
      return IsFetchBufferDataType(dataType);
  }
}

void TIBCFieldDesc::SetDataType(Word value) {
  TFieldDesc::SetDataType(value);
  // Both flags are computed only here, so a data type stored by another route would leave them
  // describing the old type.
  NeedsFetchBuffer = IsFetchBufferDataType(value);
  NeedsConversion = IsConversionDataType(value);
}

void TIBCFieldDesc::ApplyUpdatingTable(bool value, const TCRTableInfo* updatingTable) {
  if (IsComputed) return;
  if (FieldDescKind != fdkData) return;
  // The null test matters when updatingTable is null as well: the two would compare equal and a
  // field without a table would pass as belonging to it.
  const bool otherTable = TableInfo == nullptr || TableInfo != updatingTable;
  // With table A updating and a joined column from B, true makes the B column read-only and leaves
  // the A column as it was. False makes both writable and also drops Required on the B column.
  if (value) {
    if (otherTable) ReadOnly = true;
  } else {
    ReadOnly = false;
    if (otherTable) Required = false;
  }
}

// ---- TIBCParamDesc ---------------------------------------------------------------------------

TIBCParamDesc::~TIBCParamDesc() { FreeItemBuffer(); }

void TIBCParamDesc::FreeValue() {
  // The base step frees a DML array whoever made it.
  owns_array_value_ = false;
  TParamDesc::FreeValue();
}


// Writes object only when it returns true. False covers both a parameter of another type and an
// item holding a plain variant, and sends the callers to the base behaviour.
bool TIBCParamDesc::ItemHoldsTimeZoneObject(int32_t index, TSharedObject*& object) {
  if (!IsTimeZoneParam()) return false;
  const Variant& item = GetItemRef(index);
  if (item.VType() != varSharedObject) return false;
  object = TSharedObject::FromVariant(item);
  return true;
}

bool TIBCParamDesc::GetItemNull(int32_t index) {
  TSharedObject* object = nullptr;
  if (!IsTimeZoneParam() || !ItemHoldsTimeZoneObject(index, object)) return TParamDesc::GetItemNull(index);
  // The cast yields nullptr for an object of another class too, so such an item also counts as
  // null.
  auto* value = dynamic_cast<TIBCTimeStampTZ*>(object);
  return value == nullptr || value->IsNull();
}

void TIBCParamDesc::SetItemNull(int32_t index, bool value) {
  TSharedObject* object = nullptr;
  if (!ItemHoldsTimeZoneObject(index, object)) {
    TParamDesc::SetItemNull(index, value);
    return;
  }
  // Changes the state inside the existing object; the item's variant goes on holding the same
  // object.
  if (auto* tz = dynamic_cast<TIBCTimeStampTZ*>(object)) tz->SetNull(value);
}

void TIBCParamDesc::SetValue(const Variant& value) {
  const Word dataType = GetDataType();
  // Only fixed-length text is encrypted here. A DML array goes to the base step whole, whatever
  // the data type.
  if (value.VType() != varDMLArray && GetEncryptMethod() && (dataType == dtFixedChar || dataType == dtFixedWideChar)) {
    Variant encrypted = EncryptValue(dataType == dtFixedChar ? dtString : dtWideString, value);
    // The base step stores the value as it is given while no method is set.
    const TEncryptValueMethod method = GetEncryptMethod();
    SetEncryptMethod(TEncryptValueMethod());
    // Puts the method back even when the base step throws; otherwise later values would be stored
    // without encryption.
    ScopeExit atExit([&] { SetEncryptMethod(method); });
    TParamDesc::SetValue(encrypted);
  } else {
    TParamDesc::SetValue(value);
  }
  // Written straight to the field because SetDataType would rebuild the value just stored. Running
  // after the base step, it acts only if the type is still unknown by then.
  if (value.VType() == varUInt64 && data_type_ == dtUnknown) data_type_ = dtInt64;
}

bool TIBCParamDesc::IsBlobOrObjectDataType() const {
  return GetDataType() == dtArray || TParamDesc::IsBlobOrObjectDataType();
}

TSharedObject* TIBCParamDesc::CreateObject() {
  // Not yet bound: the command gives the array its connection and transaction.
  if (GetDataType() == dtArray) return new TCustomIBCArray(nullptr, nullptr);
  if (IsTimeZoneParam()) {
    TCRCommand* command = GetOwner();
    auto* connection = command != nullptr ? dynamic_cast<TGDSConnection*>(command->GetConnection()) : nullptr;
    // The type may come from either field: data type dtDateTime with sub type 103 creates a value
    // of type 103. A null connection is passed on when there is no owner command or its connection
    // is of another class.
    return new TIBCTimeStampTZ(connection, IsTimeZoneDataType(GetDataType()) ? GetDataType() : GetSubDataType());
  }
  // Not yet bound: the command gives the blob its connection and transaction.
  return new TIBCBlob(nullptr, nullptr, GetDataType() == dtWideMemo);
}

void TIBCParamDesc::CreateObjects() {
  if (!IsBlobOrObjectDataType()) {
    TParamDesc::CreateObjects();
    return;
  }
  // An array size below 2 means a single value, whose object is held in object_ and keeps the
  // reference it was created with.
  if (GetArraySize() < 2) {
    if (object_ == nullptr) {
      TSharedObject* object = CreateObject();
      object_ = object;
      SetObject(object);
    }
    return;
  }
  for (int32_t i = 0; i < GetArraySize(); ++i) {
    // Items that already have an object keep it, so a repeated call only fills the gaps.
    if (GetItemObject(i) != nullptr) continue;
    // The item takes a reference of its own; this one goes at the end of the step.
    const auto object = TSharedRef<TSharedObject>::Adopt(CreateObject());
    SetItemObject(i, object.Get());
  }
}

void TIBCParamDesc::AllocArrayValue() {
  if (GetArraySize() < 2) return;
  SetArrayValue(std::make_unique<TDMLArray>(static_cast<size_t>(GetArraySize())));
  // Set after the array is stored, because FreeValue clears this flag and a release of the old
  // value during the store would otherwise undo it.
  owns_array_value_ = true;
}

int32_t TIBCParamDesc::GetBatchIters() const {
  const TCRCommand* owner = GetOwnerCommand();
  return owner != nullptr ? owner->BatchIters() : 1;
}

int32_t TIBCParamDesc::GetBatchOffset() const {
  const TCRCommand* owner = GetOwnerCommand();
  return owner != nullptr ? owner->BatchOffset() : 0;
}

TIBCItemSizeFacts TIBCParamDesc::GetConnectionFacts(bool askServerVersion) const {
  TIBCItemSizeFacts facts;
  TCRCommand* command = GetOwner();
  auto* connection = command != nullptr ? dynamic_cast<TGDSConnection*>(command->GetConnection()) : nullptr;
  // The defaults describe a connection without UTF-8, one byte per character and dialect 3, so a
  // parameter without a command can still be sized.
  if (connection == nullptr) return facts;
  facts.UseUnicode = connection->UseUnicode();
  facts.CharLength = connection->GetCharLength();
  facts.SQLDialect = connection->SQLDialect();
  // Without the request Firebird4 stays false, so callers sizing a dtFMTBCD parameter must pass
  // true.
  if (askServerVersion) facts.Firebird4 = connection->IsFirebirdServerAtLeast(4);
  return facts;
}

int32_t TIBCParamDesc::GetItemSize(const TIBCItemSizeFacts& facts) const {
  // The size is computed in 64 bits so that the range test sees the true product. A UTF-8 dtString
  // of size 1000000000 at 4 bytes per character needs 4000000003 bytes and is refused; in 32 bits
  // it would have wrapped.
  const int64_t itemSize = ItemSizeOf(facts);
  // A negative size, or one whose buffer could not be addressed, is a caller's mistake.
  if (itemSize < 0 || itemSize > std::numeric_limits<int32_t>::max()) {
    throw Exception(Format(kSInvalidParamSize, {GetName(), GetSize()}));
  }
  return static_cast<int32_t>(itemSize);
}

int64_t TIBCParamDesc::ItemSizeOf(const TIBCItemSizeFacts& facts) const {
  const Word dataType = GetDataType();
  const Word subDataType = GetSubDataType();
  const int64_t size = GetSize();
  // Bytes per character of UTF-8 text; 4 (the longest UTF-8 character) while the
  // connection does not know its character set yet.
  const int64_t charLength = facts.CharLength > 0 ? facts.CharLength : 4;
  auto either = [&](Word code) { return dataType == code || subDataType == code; };
  // An item whose length comes from the size; -1 (refused) for a negative size.
  auto sized = [&](int64_t bytes) -> int64_t { return size < 0 ? -1 : bytes; };

  // Must come before the switch, which knows nothing of DBType: a dtFloat parameter bound to
  // ibcInt128 takes 16 bytes here, not the 8 given below.
  if (dataType == dtFMTBCD || dataType == dtFloat) {
    if (DBType == ibcInt128 || DBType == ibcDecFloat34) return 16;
    if (DBType == ibcDecFloat16) return 8;
  }
  // The time-zone tests also look at the sub type and so override the switch: dtDateTime with sub
  // type 105 takes 12 bytes instead of 8.
  if (either(104)) return 8;
  if (either(105)) return 12;
  if (either(102)) return 8;
  if (either(103)) return 12;
  switch (dataType) {
    case dtUnknown:
      return 0;
    case dtString:
    case dtFixedChar:
      // Size 10 gives 13 bytes, or 43 when text travels as UTF-8 with 4 bytes per character.
      return sized((facts.UseUnicode ? size * charLength : size) + 3);
    case dtWideString:
    case dtFixedWideChar:
      // Without UTF-8 each character is given 4 bytes, so size 10 takes 44 bytes. With UTF-8 and 3
      // bytes per character it takes 34.
      return sized((facts.UseUnicode ? size * charLength : size * 4) + 4);
    case dtInt8:
    case dtInt16:
    case dtUInt8:
    case dtBoolean:
      return 2;
    // Unsigned types move up one width because 65535 does not fit a signed 16-bit number; dtUInt32
    // takes 8 bytes for the same reason.
    case dtInt32:
    case dtUInt16:
    case dtSingle:
      return 4;
    case dtInt64:
    case dtUInt32:
    case dtUInt64:
    case dtFloat:
    case dtCurrency:
    case dtBCD:
    // Blobs and arrays travel as their 8-byte id, so the size of their contents plays no part.
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtArray:
      return 8;
    // With text at 4 bytes per character this comes to 1024 * 4 + 3 = 4099 bytes, and to 1027
    // without UTF-8.
    case dtFMTBCD:
      // Firebird 4 takes wide decimals as text.
      if (facts.Firebird4) return 1024 * (facts.UseUnicode ? charLength : 1) + 3;
      return 8;
    case dtDate:
    case dtTime:
      // Dialect 3 has separate 4-byte DATE and TIME types; otherwise the value travels as an
      // 8-byte timestamp.
      return facts.SQLDialect == 3 ? 4 : 8;
    case dtDateTime:
    case dtSQLTimeStamp:
      return 8;
    case dtBytes:
    case dtVarBytes:
      return sized(size + 2);
    case dtGuid:
      // Only parameters that return a value are widened for UTF-8: size 38 at 4 bytes per
      // character gives 154 bytes for an output, 40 for an input.
      return sized((GetParamType() > pdInput && facts.UseUnicode ? size * charLength : size) + 2);
    default:
      throw Exception(kSUnknownDataType);
  }
}

void TIBCParamDesc::AllocItemBuffer(int32_t count, const TSQLVARAccessor* entry) { AllocItemBuffer(count, entry, 0); }

void TIBCParamDesc::AdoptItemObject(int32_t index, TSharedObject* obj) {
  if (HoldsDMLArray()) {
    // The item takes a reference of its own; the one handed in goes here.
    const auto adopted = TSharedRef<TSharedObject>::Adopt(obj);
    SetItemObject(index, obj);
    return;
  }
  CheckIndex(index);
  // The comparison keeps an object that is handed in again from being released just before it is
  // stored.
  if (object_ != nullptr && object_ != obj) FreeObjects();
  object_ = obj;
  SetObject(obj);
}

void TIBCParamDesc::AllocItemBuffer(int32_t count, const TSQLVARAccessor* entry, int32_t minItemSize) {
  // The server version is asked only for dtFMTBCD, the one type whose item size depends on it.
  AllocItemBuffer(count, entry, minItemSize, GetConnectionFacts(GetDataType() == dtFMTBCD));
}

void TIBCParamDesc::AllocItemBuffer(int32_t count, const TSQLVARAccessor* entry, int32_t minItemSize,
                                    const TIBCItemSizeFacts& facts) {
  if (count == 0) count = GetArraySize();
  if (count < 1) count = 1;

  const Word dataType = GetDataType();
  TCRCommand* command = GetOwner();
  TCRConnection* connection = command != nullptr ? command->GetConnection() : nullptr;
  // A size is open when nobody has fixed it: 0, or the connection's longest string size. Any other
  // size set by the caller is kept.
  auto sizeIsOpen = [&] {
    const int32_t size = GetSize();
    if (size == 0) return true;
    return connection != nullptr && size == GetMaxStringSize(connection);
  };
  switch (dataType) {
    case dtString:
    case dtWideString:
    case dtFixedChar:
    case dtFixedWideChar:
    case dtBytes:
    case dtVarBytes:
    case dtGuid:
      // Stored without SetSize: the size describes the buffer here and must not rebuild a
      // DML array of values.
      if (GetParamType() > pdInput && entry != nullptr && sizeIsOpen()) {
        // For a dtString output of Size 0 and a described length of 40, size_ becomes 40 and,
        // without UTF-8, the item takes 43 bytes.
        size_ = entry->SqlLen();
      } else if (dataType == dtGuid && GetParamType() == pdUnknown && sizeIsOpen()) {
        // A GUID in binary form is 16 bytes long.
        size_ = 16;
      }
      break;
    default:
      break;
  }

  // Has to follow the adjustment above, since the item size is computed from size_.
  int32_t itemSize = GetItemSize(facts);
  if (itemSize < minItemSize) itemSize = minItemSize;
  // A matching buffer still holds the rows and indicators of the previous use, so the caller must
  // write both for each row it sends.
  if (!item_buffer_.empty() && item_data_type_ == dataType && item_count_ == count && item_size_ == itemSize) {
    return;
  }
  FreeItemBuffer();
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(itemSize);
  // At least one byte is kept because an empty vector means "no buffer" to GetItemBuffer and
  // ItemBuffer. This happens with dtUnknown, whose item size is 0.
  item_buffer_.assign(bytes == 0 ? 1 : bytes, 0);
  indicators_.assign(static_cast<size_t>(count), -1);
  item_count_ = count;
  item_size_ = itemSize;
  item_data_type_ = dataType;
}

void TIBCParamDesc::FreeItemBuffer() {
  indicators_.clear();
  item_buffer_.clear();
  // clear() keeps the capacity, so this asks for the memory to be given back. With the vector
  // empty, GetItemBuffer returns the items' variants again.
  item_buffer_.shrink_to_fit();
  item_count_ = 0;
  item_size_ = 0;
  item_data_type_ = 0;
}

void TIBCParamDesc::RaiseItemIndexOutOfRange() { throw ERangeError(kSArrayIndexOutOfRange); }

// The range check is in GetItemIndicator, which raises for a row without an indicator.
void TIBCParamDesc::SetItemIndicator(int32_t index, bool isNull) { *GetItemIndicator(index) = isNull ? -1 : 0; }

const void* TIBCParamDesc::GetVariantBytes(const Variant& value) {
  switch (value.VType()) {
    case varByteArray: {
      // The result points into the variant's own array: it must not be freed and is valid only
      // while that array exists.
      const TVarArray* array = value.ArrayDesc();
      return array != nullptr ? array->Data : nullptr;
    }
    case varEmpty:
    case varNull:
    case varUnknown:
      return nullptr;
    default:
      throw Exception(kSUnknownValueType);
  }
}

}  // namespace kestro
