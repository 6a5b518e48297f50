// The Firebird bulk loader: the statement, the batch parameters and the sends.
#include "firebird/IBCLoader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/DAConsts.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCTimeZone.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Scope.h"
#include "platform/Units.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

constexpr char SInvalidColumnNumber[] = "Invalid column number";

// A range test on the type numbers: it holds as long as the numbers from dtBlob to dtWideMemo stay
// contiguous and belong to blob types.
bool IsBlobDataType(Word dataType) { return dataType >= dtBlob && dataType <= dtWideMemo; }

// The items of a parameter: one for a single value, else its array size.
int32_t ItemCountOf(TParamDesc* param) { return param->GetArraySize() < 2 ? 1 : param->GetArraySize(); }

// The bytes of a one-dimensional byte array variant.
TBytes BytesOfArray(const Variant& value) {
  Variant copy = value;
  const int32_t low = VarArrayLowBound(copy, 1);
  const int32_t high = VarArrayHighBound(copy, 1);
  // Both bounds are inclusive, so 0 to 3 gives 4 bytes. An empty array has its high bound one
  // below the low one, which gives 0, and the copy below is then skipped.
  TBytes bytes(static_cast<size_t>(std::max(high - low + 1, 0)));
  const void* data = VarArrayLock(copy);
  if (!bytes.empty()) std::memcpy(bytes.data(), data, bytes.size());
  VarArrayUnlock(copy);
  return bytes;
}

bool IsByteArray(const Variant& value) {
  // The mask strips the array flag from the type and leaves the element type.
  return VarIsArray(value) && (value.VType() & varTypeMask) == varByte && VarArrayDimCount(value) == 1;
}

// Writes a cell's value into a blob.
void PutBlobValue(TBlob& blob, const Variant& value) {
  if (value.VType() == varSharedObject) {
    if (auto* source = dynamic_cast<TBlob*>(TSharedObject::FromVariant(value))) {
      // Equal encodings allow a raw byte copy. Otherwise the content goes through text so that it
      // is converted to the target's encoding. Either way the target keeps its own content and
      // does not share the caller's blob.
      if (source->IsUnicode() == blob.IsUnicode())
        blob.SetAsBytes(source->AsBytes());
      else if (blob.IsUnicode())
        blob.SetAsWideString(source->AsWideString());
      else
        blob.SetAsString(source->AsString());
      return;
    }
  }
  // Bytes are stored as they are, even in a Unicode blob; other values, including shared objects
  // that are not blobs, are turned into text in the target's encoding.
  if (IsByteArray(value)) {
    blob.SetAsBytes(BytesOfArray(value));
  } else if (blob.IsUnicode()) {
    blob.SetAsWideString(VarToWideStr(value));
  } else {
    blob.SetAsString(VarToStr(value));
  }
}

void InitIBCLoader() { GDSClasses.LoaderClass = TGDSLoader::StaticClass(); }

void FinalizeIBCLoader() {
  // Clears the slot only if it still names this class, so a loader class registered later by other
  // code survives.
  if (GDSClasses.LoaderClass == TGDSLoader::StaticClass()) GDSClasses.LoaderClass = nullptr;
}

}  // namespace

const TCRLoaderColumnClass* TGDSLoaderClass::GetColumnClass() const { return TGDSLoaderColumn::StaticClass(); }

TGDSLoader::TGDSLoader() : command_(std::make_unique<TGDSCommand>()) {
  // PutItem chooses its path by the parameter's data type, so the types must be known before the
  // first value arrives.
  command_->SetProp(prOption40, true);  // describe the parameters on prepare
  command_->SetProp(prQueryRowsAffected, false);
}

TGDSLoader::~TGDSLoader() {
  try {
    ReleaseParamObjects();
  } catch (...) {
    // Nothing may leave a destructor; the command frees what is left.
  }
}

void TGDSLoader::SetConnection(TCRConnection* value) {
  TCRLoader::SetConnection(value);
  // Null for no connection or one of another class. PrepareRows then treats the server as not
  // Firebird and sends one row per execution.
  gds_connection_ = dynamic_cast<TGDSConnection*>(value);
}

// The statement text doubles as the prepared mark: PrepareRows sets it, and a failure there or
// Finish empties it.
bool TGDSLoader::IsPutColumnDataAllowed() { return !insert_sql_.empty(); }

bool TGDSLoader::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prInsertMode: {
      const int32_t mode = value.AsInteger();
      if (mode != _imInsert && mode != _imUpdateOrInsert)
        throw Exception(Format(SInternalError, {"TGDSLoader.SetProp", "InsertMode", std::to_string(mode)}));
      insert_mode_ = static_cast<_TIBCInsertMode>(mode);
      return true;
    }
    case prRowsPerBatch: {
      const int32_t rows = value.AsInteger();
      // The new limit takes effect at the next PrepareRows; a batch already built keeps its size
      // in batch_rows_.
      if (rows < 1) throw Exception(Format(SInternalError, {"TGDSLoader.SetProp", "RowsPerBatch", std::to_string(rows)}));
      rows_per_batch_ = rows;
      return true;
    }
    default:
      return TCRLoader::SetProp(prop, value);
  }
}

bool TGDSLoader::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prInsertMode:
      value = Variant(static_cast<uint8_t>(insert_mode_));
      return true;
    case prRowsPerBatch:
      value = Variant(rows_per_batch_);
      return true;
    default:
      return TCRLoader::GetProp(prop, value);
  }
}

int32_t TGDSLoader::RowsPerExecution(bool isFirebird, int32_t serverMajorVersion, int32_t rowCount,
                                     int32_t rowsPerBatch) {
  if (!isFirebird || serverMajorVersion <= 1) return 1;
  // The outer maximum covers a row count of 0, which still needs one item. With a limit of 100, 30
  // rows give 30, 500 rows give 100 and 0 rows give 1.
  return std::max(1, std::min(rowCount, rowsPerBatch));
}

// The number of rows is not known here, so the batch limit stands in for it and full batches are
// prepared.
void TGDSLoader::Prepare() { PrepareRows(rows_per_batch_); }

// Starts a load. The text built here goes to BuildBatch, which has the parameters described and
// sized; PutColumnData then fills their items and sends a batch when a row beyond it begins,
// FlushRows sends the remainder, and Finish ends the load.
void TGDSLoader::PrepareRows(int32_t rowCount) {
  TCRLoader::Prepare();
  const bool isFirebird = gds_connection_ != nullptr && gds_connection_->IsFirebirdServer();
  const int32_t major = isFirebird ? gds_connection_->GetServerMajorVersion() : 0;
  const int32_t rows = RowsPerExecution(isFirebird, major, rowCount, rows_per_batch_);

  TSQLInfo* info = command_->GetSQLInfo();
  AnsiString sql = insert_mode_ == _imUpdateOrInsert ? "UPDATE OR INSERT INTO " : "INSERT INTO ";
  sql += info->NormalizeName(TableName(), false, false);
  sql += "(";
  for (int i = 0; i < Columns().Count(); ++i) {
    TCRLoaderColumn* column = Columns().Items(i);
    if (i > 0) sql += ",";
    sql += info->NormalizeName(column->Name, QuoteNames(), false);
    auto* gdsColumn = dynamic_cast<TGDSLoaderColumn*>(column);
    if (rows > 1 && gdsColumn != nullptr && column->DataType() != 0) {
      // The text the batch statement declares for the column's values. The command types
      // its batch parameters from the described statement itself, so a column whose type
      // has no text here keeps an empty one.
      try {
        gdsColumn->SQLTypeText = GetSQLTypeText(column->DataType(), column->Size, column->Precision,
                                                column->Scale, 0, 0);
      } catch (const Exception&) {
        gdsColumn->SQLTypeText.clear();
      }
    }
  }
  sql += ") VALUES (";
  // Kept open after "VALUES (" for BuildBatch to complete: columns A and B of table T give INSERT
  // INTO T(A,B) VALUES ( here and :P0,:P1) there.
  insert_sql_ = sql;

  command_->SetConnection(GetConnection());
  command_->SetTransaction(GetTransaction());
  // A failed prepare must not leave the text set, or IsPutColumnDataAllowed would report a loader
  // without usable parameters as ready.
  ScopeFail onFailure([&] { insert_sql_.clear(); });
  BuildBatch(rows);
}

void TGDSLoader::BuildBatch(int32_t rows) {
  command_->Unprepare();
  batch_rows_ = 0;
  AnsiString sql;
  sql.reserve(static_cast<size_t>(gds_connection_ != nullptr && gds_connection_->GetConnected()
                                      ? gds_connection_->GetSizeLimit()
                                      : 65536));
  sql = insert_sql_;
  for (int i = 0; i < Columns().Count(); ++i) {
    if (i > 0) sql += ",";
    // Markers follow the column order, so column i is parameter i. PutColumnData and PutItem use
    // the column number as the parameter index on that ground.
    sql += ":P" + std::to_string(i);
  }
  sql += ")";
  batch_rows_ += rows;
  command_->SetSQL(sql);
  // Prepared just to have the parameters described, then released again before their array sizes
  // are set. A size of 1 counts as a single value throughout this unit, where the tests are for
  // less than 2.
  command_->Prepare();
  command_->Unprepare();
  for (int i = 0; i < command_->Params().Count(); ++i) command_->Params().Items(i)->SetArraySize(rows);
}

void TGDSLoader::PutColumnData(int32_t col, int32_t row, const Variant& value) {
  // A column added after Prepare has no parameter.
  if (IsPutColumnDataAllowed() && col >= command_->Params().Count() && col < Columns().Count())
    throw Exception(SInvalidColumnNumber);
  // Row numbers start at 1 while LastRow counts from 0, so LastRow + 2 is the first row not yet
  // begun. With FirstRow 0, LastRow 2 and a batch of 3, a cell of row 4 sends rows 1 to 3 first;
  // sending on arrival of the next row lets the cells of the last row come in any order.
  if (LastRow() != -1 && row == LastRow() + 2 && LastRow() - FirstRow() + 1 >= batch_rows_) SendRows();
  // The base checks the cell, moves LastRow and hands the value to DoPutColumnData, which
  // does nothing; the value goes to the command's parameter here.
  TCRLoader::PutColumnData(col, row, value);
  // FirstRow must be read after a possible send, which moves it. In the example above it has
  // become 3, so row 4 lands in item 4 - 3 - 1 = 0.
  PutItem(col, row - FirstRow() - 1, value);
}

void TGDSLoader::PutItem(int32_t col, int32_t index, const Variant& value) {
  TParamDesc* param = command_->Params().Items(col);
  const bool timeZone = IsTimeZoneValueType(param->GetDataType());
  // Plain values, nulls included, are stored directly. Blob and time-zone parameters hold objects
  // and are handled below.
  if (!IsBlobDataType(param->GetDataType()) && !timeZone) {
    param->SetItemValue(index, value);
    return;
  }
  if (value.IsClear()) {
    param->SetItemNull(index, true);
    return;
  }
  if (timeZone) {
    PutTimeZoneItem(param, index, value);
    return;
  }
  TSharedObject* object = param->GetItemObject(index);
  if (object == nullptr) {
    // Every item without a blob gets its own (the parameter keeps the only reference).
    param->CreateObjects();
    object = param->GetItemObject(index);
  }
  auto* blob = dynamic_cast<TBlob*>(object);
  if (blob == nullptr) throw Exception("Invalid SharedObject");
  PutBlobValue(*blob, value);
  // A single parameter is reused for row after row, so the null mark a previous row may have left
  // is lifted before the object is set.
  if (param->GetArraySize() < 2) param->SetNull(false);
  param->SetItemObject(index, blob);
}

void TGDSLoader::PutTimeZoneItem(TParamDesc* param, int32_t index, const Variant& value) {
  if (value.VType() == varSharedObject) {
    // The caller's object is put into the item itself, not copied, so it must keep its value until
    // the row has been sent.
    if (auto* given = dynamic_cast<TIBCTimeStampTZ*>(TSharedObject::FromVariant(value))) {
      if (param->GetArraySize() < 2) param->SetNull(false);
      param->SetItemObject(index, given);
      return;
    }
  }
  auto* ibcParam = dynamic_cast<TIBCParamDesc*>(param);
  auto* object = dynamic_cast<TIBCTimeStampTZ*>(param->GetItemObject(index));
  TIBCTimeStampTZ* created = nullptr;
  // An object already in the item is reused for the new value; one is created just for an empty
  // item, which needs a TIBCParamDesc.
  if (object == nullptr) {
    if (ibcParam == nullptr) throw Exception("Invalid SharedObject");
    created = dynamic_cast<TIBCTimeStampTZ*>(ibcParam->CreateObject());
    if (created == nullptr) throw Exception("Invalid SharedObject");
    object = created;
  }
  // The reference made here is given up when the item holds its own, or on failure.
  ScopeExit release([&] {
    if (created != nullptr) created->Release();
  });
  if (value.VType() == varDate) object->SetAsDateTime(value.AsDate());
  else object->SetAsString(VarToStr(value));
  if (param->GetArraySize() < 2) param->SetNull(false);
  param->SetItemObject(index, object);
}

void TGDSLoader::SendRows() {
  // Counts the rows put since the last send, which may be fewer than the batch holds: FirstRow 4
  // and LastRow 6 give 3, and ExecuteBatch is told 3 even when the parameters have 100 items.
  const int32_t rows = LastRow() - FirstRow() + 1;
  TParamDescs& params = command_->Params();
  if (params.Count() == 0 || params.Items(0)->GetArraySize() < 2)
    command_->Execute();
  else
    command_->ExecuteBatch(rows, 0);
  // Opens the next batch at item 0. It comes after the execution, so rows whose sending raised an
  // exception are still counted as unsent.
  first_row_ = last_row_ + 1;
  // Without clearing, a cell not put in the next batch would repeat the value its item had in this
  // one.
  if (ClearValues()) {
    for (int i = 0; i < params.Count(); ++i) {
      TParamDesc* param = params.Items(i);
      const int32_t sent = param->GetArraySize() < 2 ? 1 : rows;
      // A time-zone item gives up its object rather than nulling it: the object may be
      // the caller's own value.
      const bool timeZone = IsTimeZoneValueType(param->GetDataType());
      for (int32_t item = 0; item < sent; ++item) {
        if (timeZone) param->SetItemObject(item, nullptr);
        else param->SetItemNull(item, true);
      }
    }
  }
}

void TGDSLoader::FlushRows() {
  // After a send FirstRow is LastRow + 1, so a second flush, or one with no new rows, sends
  // nothing.
  if (LastRow() >= FirstRow()) SendRows();
}

void TGDSLoader::ReleaseParamObjects() {
  TParamDescs& params = command_->Params();
  for (int i = 0; i < params.Count(); ++i) {
    TParamDesc* param = params.Items(i);
    if (IsBlobDataType(param->GetDataType())) {
      param->FreeObjects();
    } else if (IsTimeZoneValueType(param->GetDataType())) {
      // Emptied items are passed over, and a single-value parameter is visited as item 0. Setting
      // null gives up the item's hold on the object without changing the object, which the caller
      // may still use.
      for (int32_t item = 0; item < ItemCountOf(param); ++item)
        if (param->GetItemObject(item) != nullptr) param->SetItemObject(item, nullptr);
    }
  }
}

void TGDSLoader::Reset() {
  TCRLoader::Reset();
  // The order matters: the statement is released before the objects its parameters hold, and the
  // parameters are cleared last, once the text no longer refers to them.
  command_->Unprepare();
  ReleaseParamObjects();
  // An empty text leaves no parameter markers that could still point at the parameters.
  command_->SetSQL("");
  command_->Params().Clear();
}

void TGDSLoader::Finish() {
  Reset();
  // Reset leaves the text in place, so it is emptied here; values are accepted again after the
  // next Prepare.
  insert_sql_.clear();
}

KESTRO_UNIT("IBCLoader", uoIBCLoader, InitIBCLoader, FinalizeIBCLoader);

}  // namespace kestro
