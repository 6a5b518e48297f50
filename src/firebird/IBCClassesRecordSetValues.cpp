// The Firebird record set: field values. 16-bit null indicators, the objects kept in records
// for blobs, arrays and time-zone values, blob, array and time-zone values as variants, the
// comparison of time-zone fields and the sort options of old servers.
#include <cstring>

#include "dataaccess/CRAccessProps.h"
#include "dataaccess/MemDataObjects.h"
#include "datavalues/MemDataBlob.h"
#include "firebird/IBCArray.h"
#include "firebird/IBCClassesBlob.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCClassesTransaction.h"
#include "firebird/IBCTimeZone.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"

namespace kestro {

namespace {

// A range test: it holds only while the time-zone types stay next to each other in the numbering,
// with these two at the ends.
bool IsTimeZoneType(Word t) { return t >= dtTimeTZEx && t <= dtTimeStampTZ; }

bool IsTextBlobField(const TFieldDesc& f) {
  const Word s = f.SubDataType();
  return s == dtString || s == dtWideString || s == dtFixedChar || s == dtFixedWideChar;
}

// The offset counts bytes from the start of the record and need not be aligned for 16 bits, so
// callers go through memcpy instead of dereferencing the result.
int16_t* IndicatorCell(void* recBuf, int32_t offset) {
  return reinterpret_cast<int16_t*>(static_cast<uint8_t*>(recBuf) + offset);
}

}  // namespace

// Null state lives in two places: arrays and time-zone values carry it in their object, all other
// plain fields in a 16-bit indicator in the record. A missing object counts as null.
bool TGDSRecordSet::GetNull(TFieldDesc* field, void* recBuf) {
  if (!FetchingBlock()) CheckFetched(recBuf, field);
  // Fields of a parent object have no indicator of their own here, so this must come before the
  // record is read by offset.
  if (field->HasParent()) return GetChildFieldIsNull(field, recBuf);
  const Word t = field->DataType();
  bool isNull;
  if (t == dtArray) {
    auto* obj = dynamic_cast<TDBObject*>(GetObjectFromBuf(FieldData(recBuf, *field)));
    isNull = obj == nullptr || obj->GetIsNull();
  } else if (IsTimeZoneType(t)) {
    // The value object is null until the fetch or a write gives it a value.
    auto* obj = dynamic_cast<TIBCTimeStampTZ*>(GetObjectFromBuf(FieldData(recBuf, *field)));
    isNull = obj == nullptr || obj->IsNull();
  } else {
    int16_t indicator;
    std::memcpy(&indicator, IndicatorCell(recBuf, IndicatorOffset(*field)), sizeof indicator);
    // Only -1 marks null; 0 or another value means the field has one.
    isNull = indicator == -1;
  }
  // A clear indicator is final, but a null one is passed on to GetBlobNull, which gives the last
  // word.
  return isNull ? GetBlobNull(field, recBuf) : false;
}

// Describes to the base class how to test null directly in the record. Arrays and time-zone fields
// get the default test, as their state is in an object, and a negative offset from the base is
// passed on unchanged. For the rest, the mark -1 and the wide cell must agree with what SetNull
// writes and GetNull reads.
TIndicatorTest TGDSRecordSet::IndicatorTestOf(const TFieldDesc& field) const {
  const Word t = field.DataType();
  if (t == dtArray || IsTimeZoneType(t)) return {};
  TIndicatorTest test = TCRRecordSet::IndicatorTestOf(field);
  if (test.Offset < 0) return test;
  test.NullMark = -1;
  test.Wide = true;
  return test;
}

void TGDSRecordSet::SetNull(TFieldDesc* field, void* recBuf, bool value) {
  if (field->HasParent()) {
    PutChildField(field, recBuf, nullptr, 0);
  } else {
    // The same encoding as GetNull reads: -1 for null, 0 for a value.
    const int16_t indicator = value ? -1 : 0;
    std::memcpy(IndicatorCell(recBuf, IndicatorOffset(*field)), &indicator, sizeof indicator);
    // Setting null also empties the blob, so that old contents don't outlive the indicator;
    // clearing null leaves the blob as it is.
    if (value && field->IsBlob()) {
      auto* blob = dynamic_cast<TBlob*>(GetObjectFromBuf(FieldData(recBuf, *field)));
      if (blob != nullptr) blob->Clear();
    }
    // GetNull asks the object and ignores the indicator for these types, so the object must be set
    // to null too.
    if (value && IsTimeZoneType(field->DataType())) {
      auto* obj = dynamic_cast<TIBCTimeStampTZ*>(GetObjectFromBuf(FieldData(recBuf, *field)));
      if (obj != nullptr) obj->SetNull(true);
    }
  }
  // The bit has the opposite sense of value and is kept in step for child fields as well.
  SetNotNullBit(field, recBuf, !value);
}

// Puts a fresh value object into the record's slot for a blob, array or time-zone field and leaves
// other types to the base class. Without an open connection, blobs and arrays are made unbound,
// with null handles, so records can also be built offline.
void TGDSRecordSet::CreateComplexField(void* recBuf, TFieldDesc* field) {
  const Word t = field->DataType();
  auto* f = dynamic_cast<TIBCFieldDesc*>(field);
  const bool connected = gds_connection_ != nullptr && gds_connection_->GetConnected();
  if (t >= dtBlob && t <= dtWideMemo) {
    if (IsTextBlobField(*field)) {
      TCRRecordSet::CreateComplexField(recBuf, field);
      auto* blob = dynamic_cast<TBlob*>(GetObjectFromBuf(FieldData(recBuf, *field)));
      // The base class has made the blob; it is marked Unicode only if the record set uses Unicode
      // and the column's charset id isn't 1. A field that isn't a TIBCFieldDesc follows the record
      // set alone.
      if (blob != nullptr) blob->SetIsUnicode(GetUseUnicode() && (f == nullptr || f->CharsetID != 1));
      return;
    }
    auto* transaction = dynamic_cast<TGDSTransaction*>(GetTransaction());
    auto* blob = connected ? new TIBCBlob(gds_connection_, transaction, t == dtWideMemo)
                           : new TIBCBlob(nullptr, nullptr, t == dtWideMemo);
    {
      // Until SetBlob has stored it, the blob belongs to this function, so a throw from any step
      // in this block must release it.
      ScopeFail onFailure([&] { blob->Release(); });
      if (f != nullptr) blob->SetCharsetId(f->CharsetID);
      Variant v;
      gds_command_->GetProp(prCacheBlobs, v);
      blob->SetCached(v.AsBoolean());
      gds_command_->GetProp(prStreamedBlobs, v);
      blob->SetStreamed(v.AsBoolean());
      if (f != nullptr) blob->AssignSubType(f->SQLSubType);
      // The cast selects the base class's SetCached without argument, a different call from the
      // one with a flag above.
      static_cast<TBlob*>(blob)->SetCached();
      SetBlob(field, recBuf, blob);
    }
    return;
  }
  if (t == dtArray) {
    // One value per record, bound to the column's type; its id arrives with each fetched row.
    auto* transaction = connected ? dynamic_cast<TGDSTransaction*>(GetTransaction()) : nullptr;
    TGDSConnection* connection = connected ? gds_connection_ : nullptr;
    auto* type = dynamic_cast<TIBCArrayType*>(field->ObjectType());
    TCustomIBCArray* array;
    // A known column type gives an array made for its table and column; otherwise a plain
    // unbound-type array is stored.
    if (type != nullptr) {
      array = CreateFieldArray(connection, transaction, type, type->GetTableName(), type->GetColumnName());
    } else {
      array = new TCustomIBCArray(connection, transaction);
    }
    {
      // The guard covers only the setup; once the block ends, the array is handed to the record's
      // slot.
      ScopeFail onFailure([&] { array->Release(); });
      Variant v;
      gds_command_->GetProp(prCacheArrays, v);
      array->SetCached(v.AsBoolean());
    }
    PutObjectToBuf(FieldData(recBuf, *field), array);
    return;
  }
  if (IsTimeZoneType(t)) {
    PutObjectToBuf(FieldData(recBuf, *field), new TIBCTimeStampTZ(gds_connection_, t));
    return;
  }
  TCRRecordSet::CreateComplexField(recBuf, field);
}

// Arrays and time-zone objects are shared by reference count, so freeing a field drops one
// reference. With a count of 1 the object goes away and the slot is cleared; with 2 it lives on
// and the slot keeps its pointer.
void TGDSRecordSet::FreeComplexField(void* recBuf, TFieldDesc* field) {
  const Word t = field->DataType();
  if (t == dtArray || IsTimeZoneType(t)) {
    uint8_t* slot = FieldData(recBuf, *field);
    TSharedObject* obj = GetObjectFromBuf(slot);
    if (obj == nullptr) return;
    // The count must be read before Release, since the object may no longer exist afterwards.
    const bool last = obj->RefCount() == 1;
    obj->Release();
    if (last) PutObjectToBuf(slot, nullptr);
    return;
  }
  TCRRecordSet::FreeComplexField(recBuf, field);
}

// Copies contents between the objects already in both records and never the pointers, so each
// record keeps its own object. If either object is missing, the array and time-zone branches copy
// nothing; CreateComplexField must have filled the destination first.
void TGDSRecordSet::CopyComplexField(const void* source, void* dest, TFieldDesc* field) {
  const Word t = field->DataType();
  if (t == dtArray) {
    auto* from = dynamic_cast<TCustomIBCArray*>(GetObjectFromBuf(FieldData(source, *field)));
    auto* to = dynamic_cast<TCustomIBCArray*>(GetObjectFromBuf(FieldData(dest, *field)));
    if (from != nullptr && to != nullptr) to->Assign(*from);
    return;
  }
  if (IsTimeZoneType(t)) {
    auto* from = dynamic_cast<TIBCTimeStampTZ*>(GetObjectFromBuf(FieldData(source, *field)));
    auto* to = dynamic_cast<TIBCTimeStampTZ*>(GetObjectFromBuf(FieldData(dest, *field)));
    if (from == nullptr || to == nullptr) return;
    // Assign keeps the destination's structure for a null source; a copy is null too.
    to->Assign(from);
    if (from->IsNull()) to->SetNull(true);
    return;
  }
  TCRRecordSet::CopyComplexField(source, dest, field);
}

// Turns a raw field value into a variant according to its type: blob contents as a string, arrays
// as variant arrays, time-zone values as text. Blobs with a string subtype and all remaining types
// go to the base class.
void TGDSRecordSet::GetDataAsVariant(const void* valueBuf, Word len, Word dataType, Word subDataType, bool hasParent,
                                     bool fixed, Variant& value, bool useRollback) {
  const bool textMemo = subDataType == dtString || subDataType == dtWideString;
  if (dataType >= dtBlob && dataType <= dtWideMemo && !textMemo) {
    auto* blob = dynamic_cast<TBlob*>(GetObjectFromBuf(valueBuf));
    if (blob == nullptr) {
      value = Variant::Null();
      return;
    }
    // The blob is switched to its rollback value only when that was asked for, isn't active yet
    // and is available. The flag also records whether there is anything to undo.
    const bool switchIn = useRollback && !blob->GetUseRollback() && blob->CanRollback();
    if (switchIn) blob->SetUseRollback(true);
    {
      // The switch belongs to the shared blob object, so it is undone even if reading the string
      // throws; a blob already in rollback mode stays in it.
      ScopeExit atExit([&] { if (switchIn) blob->SetUseRollback(false); });
      value = Variant(blob->AsString());
    }
    return;
  }
  if (dataType == dtArray) {
    // The whole array as a variant array with the declared bounds; a null array gives Null.
    auto* array = dynamic_cast<TCustomIBCArray*>(GetObjectFromBuf(valueBuf));
    if (array == nullptr)
      value = Variant::Null();
    else
      array->GetArrayAsVariant(value);
    return;
  }
  if (IsTimeZoneType(dataType)) {
    // The text form; a client without time-zone utilities leaves it empty.
    auto* obj = dynamic_cast<TIBCTimeStampTZ*>(GetObjectFromBuf(valueBuf));
    if (obj == nullptr || obj->IsNull()) {
      value = Variant::Null();
      return;
    }
    AnsiString text;
    obj->GetAsString(text);
    value = Variant(text);
    return;
  }
  TCRRecordSet::GetDataAsVariant(valueBuf, len, dataType, subDataType, hasParent, fixed, value, useRollback);
}

// Local sorting has to place nulls as the server does. Firebird before version 2 and servers that
// aren't Firebird get the inverted null order for ascending columns: version 1 sets the bit,
// version 2 doesn't. Descending columns keep the base options. The cast is needed because the
// server getters aren't const.
TCompareOptions TGDSRecordSet::GetSortOptions(const TSortColumn& sortColumn) const {
  TCompareOptions options = TCRRecordSet::GetSortOptions(sortColumn);
  auto* self = const_cast<TGDSRecordSet*>(this);
  if (!sortColumn.DescendingOrder && !(self->GetIsFirebirdServer() && self->GetServerMajorVersion() >= 2))
    options |= CompareOptionBit(coInvertNullOrder);
  return options;
}

// Only the field's type decides the route; the other value may have another type, which is passed
// along for the time-zone comparison. If the field holds the later moment, that comparison gives 1
// and the result here is -1: the value sorts first.
int TGDSRecordSet::InternalCompareFieldValue(const void* valueBuf, int32_t valueLen, Word valueType,
                                             const void* fieldBuf, int32_t fieldLen, Word fieldType, bool hasParent,
                                             bool isFixed, TCompareOptions options) {
  if (!IsTimeZoneType(fieldType))
    return TCRRecordSet::InternalCompareFieldValue(valueBuf, valueLen, valueType, fieldBuf, fieldLen, fieldType,
                                                   hasParent, isFixed, options);
  // That comparison answers 1 when the field's value is the greater; here, as in the base,
  // the sign is that of the value against the field, so that local sorts run ascending.
  return -CompareTimeStampTZFieldValue(valueBuf, valueLen, valueType, fieldBuf, fieldType, gds_connection_);
}

}  // namespace kestro
