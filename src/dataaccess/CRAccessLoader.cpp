// The bulk loader: columns, the order checks of the base loader and the simple loader's
// INSERT per row. The column probe of the table is in CRAccessLoaderProbe.cpp.
#include "dataaccess/CRAccessLoader.h"

#include "core/CLRClasses.h"
#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/MemDataFields.h"
#include "datavalues/MemDataShared.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// Builds loader columns, checks the order in which cells arrive and turns each completed row into
// one execution of a prepared INSERT. Two counters carry the state: last_row_ is the 0-based row
// of the latest cell and first_row_ the first row not yet written, so a row is pending while
// last_row_ >= first_row_. Prepare resets both and lets DoPrepare build the statement;
// PutColumnData then fills parameters and writes the previous row when a later one begins. The
// final row has no successor to trigger it, so FlushRows must come before Finish. References to
// shared objects are held beside the parameters and given up in step with them.
constexpr const char* UnitName = "CRAccess";

constexpr char SInvalidColumnName[] = "Invalid column name";
constexpr char SInvalidColumnNumber[] = "Invalid column number";
constexpr char SInvalidRowNumber[] = "Invalid row number";
// Raised whenever IsPutColumnDataAllowed says no. For the simple loader that means the command has
// no SQL text.
constexpr char SPutColumnDataNotAllowed[] = "The PutColumnData method must be called from the OnPutData event only";
constexpr char STableNameNotDefined[] = "TableName must be defined";

bool IsNumericLoaderType(Word dataType) {
  // Relies on the numeric order of the type codes. Code 17 lies between the ranges and fails both
  // tests (17 > 16 and 17 < 18), so it counts as not numeric.
  return (dataType >= dtInt8 && dataType <= dtFloat) || (dataType >= dtCurrency && dataType <= dtFMTBCD);
}

}  // namespace

// --- Columns -----------------------------------------------------------------------------------

std::unique_ptr<TCRLoaderColumn> TCRLoaderColumnClass::Create() const {
  TObject* object = CreateInstance();
  auto* column = dynamic_cast<TCRLoaderColumn*>(object);
  if (column == nullptr) {
    // The cast gives null for a missing object as well as for one of another class. Deleting null
    // is harmless, and the delete must precede the assertion, which does not return.
    delete object;
    RaiseAssertion(UnitName, __LINE__, "Loader column class cannot be created");
  }
  return std::unique_ptr<TCRLoaderColumn>(column);
}

int TCRLoaderColumns::IndexOf(std::string_view name) const {
  const AnsiString wanted = UpperCase(name);
  for (int i = 0; i < Count(); ++i) {
    const TCRLoaderColumn* column = Items(i);
    // Empty slots are skipped and the first match wins: with columns "Id" and "ID", a search for
    // "id" returns 0.
    if (column != nullptr && UpperCase(column->Name) == wanted) return i;
  }
  return -1;
}

TCRLoaderColumn* TCRLoaderColumns::FindColumn(std::string_view name) const {
  const int index = IndexOf(name);
  return index >= 0 ? Items(index) : nullptr;
}

TCRLoaderColumn* TCRLoaderColumns::ColumnByName(std::string_view name) const {
  TCRLoaderColumn* column = FindColumn(name);
  if (column == nullptr) throw Exception(SInvalidColumnName);
  return column;
}

// --- The loader --------------------------------------------------------------------------------

std::unique_ptr<TCRLoader> TCRLoaderClass::Create() const {
  TObject* object = CreateInstance();
  auto* raw = dynamic_cast<TCRLoader*>(object);
  if (raw == nullptr) {
    delete object;
    RaiseAssertion(UnitName, __LINE__, "Loader class cannot be created");
  }
  std::unique_ptr<TCRLoader> loader(raw);
  // Runs after the constructor because virtual calls made inside it would not reach the subclass.
  // The unique_ptr already owns the loader, so an exception here frees it.
  loader->AfterConstruction();
  return loader;
}

// Writes just the pair of size fields that suits the type; the other pair keeps what the column
// held before.
void TCRLoaderClass::InitColumn(TCRLoaderColumn& column, const TFieldDesc& field) const {
  column.ActualFieldNo = field.ActualFieldNo;
  column.Name = field.Name;
  column.SetDataType(field.DataType());
  column.SubDataType = field.SubDataType();
  if (IsNumericLoaderType(field.DataType())) {
    column.Precision = field.Length;
    column.Scale = field.Scale;
  } else {
    column.Size = field.Length;
    column.DataSize = field.Size;
  }
}

const TCRLoaderColumnClass* TCRLoaderClass::GetColumnClass() const { return TCRLoaderColumn::StaticClass(); }

TCRLoader::TCRLoader() : columns_(std::make_unique<TCRLoaderColumns>()) {}

TCRLoader::~TCRLoader() = default;

const TCRLoaderClass* TCRLoader::LoaderClass() const {
  // Climbs from the object's actual class to the nearest class record that is a TCRLoaderClass, so
  // a subclass without its own record uses its ancestor's.
  for (const TClass* c = ClassType(); c != nullptr; c = c->ClassParent()) {
    if (const auto* meta = dynamic_cast<const TCRLoaderClass*>(c)) return meta;
  }
  return StaticClass();
}

void TCRLoader::DoPutColumnData(int32_t col, int32_t row, const Variant& value) {
  (void)col;
  (void)row;
  (void)value;
}

bool TCRLoader::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prQuoteNames:
      // The simple loader reads this while building the SQL, so a change takes effect at the next
      // Prepare.
      quote_names_ = value.AsBoolean();
      break;
    case prOption98:
      // Read after each written row, so it can be switched during a load.
      clear_values_ = value.AsBoolean();
      break;
    default:
      RaiseInvalidProp("TCRLoader.SetProp", prop);
  }
  return true;
}

bool TCRLoader::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prQuoteNames:
      value = quote_names_;
      break;
    case prOption98:
      value = clear_values_;
      break;
    default:
      RaiseInvalidProp("TCRLoader.GetProp", prop);
  }
  return true;
}

void TCRLoader::Prepare() {
  shared_values_ = false;
  // Comes before Reset, so a missing table name raises while the row counters are still untouched.
  CheckTableName();
  Reset();
  DoPrepare();
}

void TCRLoader::PrepareRows(int32_t rowCount) {
  (void)rowCount;
  Prepare();
}

void TCRLoader::Reset() {
  // With -1 and 0 no row is pending, and row 1 is the sole row the order check accepts next.
  last_row_ = -1;
  first_row_ = 0;
}

void TCRLoader::PutColumnData(int32_t col, int32_t row, const Variant& value) {
  CheckPutColumnData(col, row);
  last_row_ = row - 1;
  DoPutColumnData(col, row, value);
}

void TCRLoader::CheckTableName() const {
  // Trimming serves the test alone; the stored name keeps its blanks.
  if (Trim(table_name_).empty()) throw Exception(STableNameNotDefined);
}

void TCRLoader::CheckPutColumnData(int32_t col, int32_t row) {
  if (col < 0 || col >= columns_->Count()) throw Exception(SInvalidColumnNumber);
  // Rows are 1-based: the current row is LastRow + 1, the next one LastRow + 2.
  const int64_t current = static_cast<int64_t>(last_row_) + 1;
  // With last_row_ at 2, rows 3 and 4 pass while 2 and 5 are refused. After Reset current is 0,
  // and row < 1 rules that one out. The 64-bit sum cannot overflow at the top of the int32 range.
  if (row < 1 || (row != current && row != current + 1)) throw Exception(SInvalidRowNumber);
  if (!IsPutColumnDataAllowed()) throw Exception(SPutColumnDataNotAllowed);
}

void TCRLoader::DiscardLastRow() {
  // With both counters at 2 this gives 1, so FlushRows finds nothing to write. A second call
  // changes nothing, as 1 < 2.
  if (last_row_ >= first_row_) --last_row_;
}

// --- The simple loader -------------------------------------------------------------------------

TCRSimpleLoader::TCRSimpleLoader() = default;

// Done in the body, while the command and its parameters still exist. The command may be null if
// AfterConstruction failed, which ReleaseSharedValue allows for.
TCRSimpleLoader::~TCRSimpleLoader() { ReleaseSharedValues(); }

void TCRSimpleLoader::AfterConstruction() {
  TCRLoader::AfterConstruction();
  CreateCommand();
  KESTRO_ASSERT(command_ != nullptr, UnitName);
  command_->SetProp(prParseDisabled, true);
}

void TCRSimpleLoader::DoPrepare() {
  command_->Unprepare();
  command_->SetConnection(connection_);
  if (transaction_ != nullptr) command_->SetTransaction(transaction_);

  const TSQLInfo* info = command_->GetSQLInfo();
  const int count = columns_->Count();
  AnsiStringBuilder sql(1024);
  sql.Append("INSERT INTO ");
  sql.Append(info->NormalizeName(table_name_, false, false));
  sql.Append("(");
  for (int i = 0; i < count; ++i) {
    if (i > 0) sql.Append(",");
    sql.Append(info->NormalizeName(columns_->Items(i)->Name, quote_names_, false));
  }
  sql.Append(") VALUES (");
  // Marks follow column order, so parameter i belongs to column i; DoPutColumnData relies on this
  // when it uses col as the index.
  for (int i = 0; i < count; ++i) sql.Append(i == 0 ? "?" : ",?");
  sql.Append(")");

  // Adds just what is lacking: 2 parameters and 5 columns add numbers 2, 3 and 4. Parameters
  // already present keep their type and size.
  for (int i = command_->Params().Count(); i < count; ++i) {
    const TCRLoaderColumn* column = columns_->Items(i);
    TParamDesc* param = command_->AddParam();
    param->SetDataType(column->DataType());
    param->SetSize(column->Size);
    param->SetParamType(pdInput);
  }
  command_->SetSQL(sql.ToString());
  command_->Prepare();
}

void TCRSimpleLoader::DoPutColumnData(int32_t col, int32_t row, const Variant& value) {
  (void)row;
  // Columns added after Prepare have no parameter.
  if (col >= command_->Params().Count()) throw Exception(SInvalidColumnNumber);
  const auto index = static_cast<size_t>(col);
  TParamDesc* param = command_->Params().Items(col);
  TSharedObject* obj = value.VType() == varSharedObject ? TSharedObject::FromVariant(value) : nullptr;
  param->SetValue(value);
  // Grows on demand: column 3 on an empty list makes four slots, the unused ones null.
  if (shared_refs_.size() <= index) shared_refs_.resize(index + 1, nullptr);
  // Taken before the old reference is given up. If the same object is stored again while this is
  // its sole reference, the count goes 1, 2, 1 and never touches 0.
  if (obj != nullptr) obj->AddRef();
  // The parameter shows the new value already: the old reference only is given up.
  ReleaseSharedValue(index, false);
  if (obj != nullptr) {
    shared_refs_[index] = obj;
    shared_values_ = true;
  }
}

bool TCRSimpleLoader::IsPutColumnDataAllowed() { return !command_->SQL().empty(); }

void TCRSimpleLoader::Reset() {
  TCRLoader::Reset();
  // Must precede ClearParams, because releasing looks at the parameters to see which still show an
  // object.
  ReleaseSharedValues();
  command_->ClearParams();
}

void TCRSimpleLoader::FlushRows() {
  if (last_row_ >= first_row_) LoadRow();
}

void TCRSimpleLoader::Finish() {
  // Writes nothing: the Reset that follows forgets a row that was not flushed.
  command_->Unprepare();
  Reset();
}

void TCRSimpleLoader::PutColumnData(int32_t col, int32_t row, const Variant& value) {
  // Checked first, so that a refused cell does not write the pending row.
  CheckPutColumnData(col, row);
  // With row 1 received last_row_ is 0, so a cell of row 2 writes row 1 first (2 > 1), while
  // another cell of row 1 does not. If the write raises, the new cell is not stored.
  if (last_row_ != -1 && row > last_row_ + 1) LoadRow();
  TCRLoader::PutColumnData(col, row, value);
}

void TCRSimpleLoader::LoadRow() {
  command_->Execute();
  // Reached only when Execute succeeded; otherwise the counters and values stay and the row
  // remains pending.
  first_row_ = last_row_ + 1;
  // Without clearing, a column that gets no cell in the next row repeats this row's value, and its
  // shared reference stays held.
  if (!clear_values_) return;
  if (shared_values_) ReleaseSharedValues();
  TParamDescs& params = command_->Params();
  // Columns that receive no cell in the next row are therefore inserted as null.
  for (int i = 0; i < params.Count(); ++i) params.Items(i)->SetNull(true);
}

void TCRSimpleLoader::ReleaseSharedValue(size_t index, bool clearParam) {
  if (index >= shared_refs_.size() || shared_refs_[index] == nullptr) return;
  TSharedObject* obj = shared_refs_[index];
  // Emptied before the release, so one reference cannot be given up twice.
  shared_refs_[index] = nullptr;
  // A parameter that still shows the object must not outlive the reference.
  if (clearParam && command_ != nullptr && index < static_cast<size_t>(command_->Params().Count())) {
    TParamDesc* param = command_->Params().Items(static_cast<int>(index));
    const Variant shown = param->GetValue();
    // Only a parameter still showing this very object is set to null; a newer value stays.
    if (shown.VType() == varSharedObject && shown.RefPointer() == static_cast<TObject*>(obj)) {
      param->SetValue(Variant::Null());
    }
  }
  // Comes last, since it may end the object's life and no parameter should show it by then.
  obj->Release();
}

void TCRSimpleLoader::ReleaseSharedValues() {
  for (size_t i = 0; i < shared_refs_.size(); ++i) ReleaseSharedValue(i, true);
  shared_refs_.clear();
  shared_values_ = false;
}

}  // namespace kestro
