// The bulk loader of the data-access core.
//
// A loader inserts many rows into one table. The caller sets the connection, the
// transaction, the table name and the columns, prepares the loader, hands it the values
// cell by cell (PutColumnData: column Col, 0-based, of row Row, 1-based), row after row,
// writes what is left with FlushRows and ends with Finish:
//
//   loader->SetConnection (c); loader->SetTransaction (t);
//   loader->SetTableName ("T"); add columns to loader->Columns ();
//   loader->Prepare ();
//   for each row r, each column c: loader->PutColumnData (c, r, value);
//   loader->FlushRows (); loader->Finish ();
//
// TCRLoader keeps the state and checks the order in which cells arrive: a cell belongs to
// the current row or the next one, the first after Prepare to row 1; a cell in any column
// order and a repeated cell (which overwrites) are accepted. A failed check raises and
// changes nothing. TCRSimpleLoader writes one parameterised INSERT per row through a
// command of its database (CreateCommand): the previous row is written when the first
// cell of the next row arrives, the last one by FlushRows. A failing execution keeps the
// row pending.
//
// Creating. Loaders are made by the class record's Create or by NewLoader<T> (...), which
// construct the object and then run AfterConstruction, where the simple loader asks its
// subclass for the command.
//
// Properties (SetProp / GetProp): 21 quote every column name (False at creation), 98 set
// every parameter to null after each written row (True at creation). Any other id raises
// "Internal error in TCRLoader.SetProp.\r\nInvalid Prop: <id>" ("TCRLoader.GetProp" for
// reads).
//
// Shared objects. A cell whose value is a 0x400D reference to a shared object (a blob)
// takes one reference to the object for as long as a parameter of the simple loader shows
// it: the reference is given up after the row when the parameters are cleared (option
// 98), when the cell is overwritten, at Reset and when the loader is destroyed. So a value
// kept for the next row (option 98 off) can never outlive its object.
//
// Threads: a loader belongs to one connection and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/CRTypes.h"
#include "platform/Classes.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TCRCommand;
class TCRConnection;
class TCRLoader;
class TCRLoaderColumn;
class TCRTransaction;
class TFieldDesc;
class TSharedObject;

// --- Columns -----------------------------------------------------------------------------------

// The class record of the column classes: the virtual constructor.
class TCRLoaderColumnClass : public TClass {
 public:
  using TClass::TClass;
  // A new column of this class (EAssertionFailed when the class cannot be created without
  // arguments).
  std::unique_ptr<TCRLoaderColumn> Create() const;
};

// One target column.
class TCRLoaderColumn : public TObject {
  KESTRO_CLASS_META(TCRLoaderColumn, TObject, TCRLoaderColumnClass)
 public:
  TCRLoaderColumn() = default;
  TCRLoaderColumn(const TCRLoaderColumn&) = delete;
  TCRLoaderColumn& operator=(const TCRLoaderColumn&) = delete;

  Word DataType() const { return data_type_; }
  virtual void SetDataType(Word value) { data_type_ = value; }

  // The column's number in the table when known, else -1.
  int32_t ActualFieldNo = -1;
  AnsiString Name;
  Word SubDataType = 0;
  // Length of string and byte columns, and the bytes a value takes.
  int32_t Size = 0;
  int32_t DataSize = 0;
  // Numeric columns.
  int32_t Precision = 0;
  int32_t Scale = 0;

 private:
  Word data_type_ = 0;
};

// The columns in load order; the list owns them.
class TCRLoaderColumns : public TCRObjectList {
  KESTRO_CLASS(TCRLoaderColumns, TCRObjectList)
 public:
  TCRLoaderColumns() = default;

  TCRLoaderColumn* Items(int index) const { return static_cast<TCRLoaderColumn*>(TCRObjectList::Items(index)); }
  // The list frees the column it replaces.
  void SetItems(int index, TCRLoaderColumn* column) { TCRObjectList::SetItem(index, column); }
  int Add(TCRLoaderColumn* column) { return TCRObjectList::Add(column); }

  using TCRObjectList::IndexOf;
  // The index of the first column whose name equals name when both are upper-cased; -1
  // when there is none.
  int IndexOf(std::string_view name) const;
  // That column, or nullptr.
  TCRLoaderColumn* FindColumn(std::string_view name) const;
  // That column; Exception "Invalid column name" when there is none.
  TCRLoaderColumn* ColumnByName(std::string_view name) const;
};

// --- The loader --------------------------------------------------------------------------------

// The class record of the loader classes: the virtual constructor and the class functions.
class TCRLoaderClass : public TClass {
 public:
  using TClass::TClass;
  // A new loader of this class, constructed and then AfterConstruction run
  // (EAssertionFailed when the class cannot be created without arguments).
  std::unique_ptr<TCRLoader> Create() const;
  // Fills a column from a field descriptor: the actual field number, the name, the data
  // type and sub type; for the numeric types (codes 7 to 16 and 18 to 20) precision :=
  // the field's length and scale := its scale, for every other type (17 included) size :=
  // the field's length and data size := its size.
  virtual void InitColumn(TCRLoaderColumn& column, const TFieldDesc& field) const;
  // TCRLoaderColumn.
  virtual const TCRLoaderColumnClass* GetColumnClass() const;
};

class TCRLoader : public TObject {
  KESTRO_CLASS_META(TCRLoader, TObject, TCRLoaderClass)
 public:
  // No connection, transaction or table; no columns; both counters 0; skip read-only
  // fields on, quote names off, clear values on.
  TCRLoader();
  TCRLoader(const TCRLoader&) = delete;
  TCRLoader& operator=(const TCRLoader&) = delete;
  ~TCRLoader() override;

  // The second half of the virtual constructor; nothing here.
  virtual void AfterConstruction() {}

  const TCRLoaderClass* LoaderClass() const;

  // --- virtual operations ---

  virtual void SetConnection(TCRConnection* value) { connection_ = value; }
  virtual void SetTransaction(TCRTransaction* value) { transaction_ = value; }
  // Class functions; see TCRLoaderClass.
  void InitColumn(TCRLoaderColumn& column, const TFieldDesc& field) const { LoaderClass()->InitColumn(column, field); }
  const TCRLoaderColumnClass* GetColumnClass() const { return LoaderClass()->GetColumnClass(); }
  // Readies the statement after the checks of Prepare; nothing here.
  virtual void DoPrepare() {}
  // Takes one checked cell; nothing here.
  virtual void DoPutColumnData(int32_t col, int32_t row, const Variant& value);
  // Whether cells are accepted now; True here.
  virtual bool IsPutColumnDataAllowed() { return true; }
  // 21 quote names, 98 clear values (read as Booleans); any other id raises the internal
  // error with "TCRLoader.SetProp".
  virtual bool SetProp(int32_t prop, const Variant& value);
  virtual bool GetProp(int32_t prop, Variant& value);
  // Clears the shared-values flag, CheckTableName, Reset, DoPrepare.
  virtual void Prepare();
  // Prepare; the row count is a hint for drivers that write rows in batches.
  virtual void PrepareRows(int32_t rowCount);
  // LastRow := -1, FirstRow := 0.
  virtual void Reset();
  // Writes the rows received and not yet written; nothing here.
  virtual void FlushRows() {}
  // Ends the load; nothing here.
  virtual void Finish() {}
  // CheckPutColumnData, LastRow := row - 1, DoPutColumnData.
  virtual void PutColumnData(int32_t col, int32_t row, const Variant& value);

  // --- the rest ---

  TCRConnection* GetConnection() const { return connection_; }
  TCRTransaction* GetTransaction() const { return transaction_; }
  const AnsiString& TableName() const { return table_name_; }
  void SetTableName(std::string_view value) { table_name_ = AnsiString(value); }
  TCRLoaderColumns& Columns() const { return *columns_; }
  // The 0-based row that received the last cell (-1 after Reset) and the first row not
  // yet written (0 after Reset).
  int32_t LastRow() const { return last_row_; }
  int32_t FirstRow() const { return first_row_; }
  bool SkipReadOnly() const { return skip_read_only_; }
  void SetSkipReadOnly(bool value) { skip_read_only_ = value; }
  bool QuoteNames() const { return quote_names_; }
  bool ClearValues() const { return clear_values_; }
  bool SharedValues() const { return shared_values_; }

  // Exception "TableName must be defined" when the table name is empty after blanks and
  // control characters are trimmed.
  void CheckTableName() const;
  // The checks of PutColumnData, in order: Exception "Invalid column number" unless
  // 0 <= col < column count; "Invalid row number" unless row >= 1 and row is the current
  // row (LastRow + 1) or the next one; "The PutColumnData method must be called from the
  // OnPutData event only" when IsPutColumnDataAllowed is False.
  void CheckPutColumnData(int32_t col, int32_t row);

  // Column building from the table: both check the table name and read the columns of
  // "SELECT * FROM " + the table name normalised by the connection's SQL information
  // (quoted when it needs quotes) + " WHERE 1=0", opened in a record set of the
  // connection's record-set class with the loader's connection and transaction (record-set
  // property 12 True), which is closed and freed afterwards. A connection is required
  // (assertion).
  // Empties the columns and adds one column of GetColumnClass per field of the result,
  // filled by InitColumn; fields marked read-only are left out while SkipReadOnly is set.
  void CreateColumnsFromTable();
  // Keeps the columns; a column whose actual field number is negative takes the actual
  // number of the result field of the same name, when there is one.
  void FillColumnNumbersFromTable();
  // Steps LastRow back by one when it is not below FirstRow.
  void DiscardLastRow();

 protected:
  TCRConnection* connection_ = nullptr;
  TCRTransaction* transaction_ = nullptr;
  AnsiString table_name_;
  std::unique_ptr<TCRLoaderColumns> columns_;
  int32_t last_row_ = 0;
  int32_t first_row_ = 0;
  bool skip_read_only_ = true;
  bool shared_values_ = false;
  bool quote_names_ = false;
  bool clear_values_ = true;
};

using TCRLoaderClassRef = const TCRLoaderClass*;

// A loader of the class T made with the arguments, then AfterConstruction run; when that
// fails the object is deleted and the failure passes on.
template <class T, class... Args>
std::unique_ptr<T> NewLoader(Args&&... args) {
  static_assert(std::is_base_of_v<TCRLoader, T>, "NewLoader makes TCRLoader objects");
  std::unique_ptr<T> loader(new T(std::forward<Args>(args)...));
  loader->AfterConstruction();
  return loader;
}

// --- The simple loader -------------------------------------------------------------------------

// One parameterised INSERT per row through a command of the database.
class TCRSimpleLoader : public TCRLoader {
  KESTRO_CLASS_META(TCRSimpleLoader, TCRLoader, TCRLoaderClass)
 public:
  TCRSimpleLoader();
  // Gives up the references of shared values; the command and its parameters are freed.
  ~TCRSimpleLoader() override;

  // CreateCommand (which must store a command, assertion), then command property 20
  // (take the SQL text unchanged) True.
  void AfterConstruction() override;

  // The command unprepared and given the connection (and the transaction, when one is
  // set); the SQL "INSERT INTO " + table + "(" + columns joined by "," + ") VALUES (" +
  // one "?" per column joined by "," + ")", every name normalised by the command's SQL
  // information (columns always quoted with option 21); a pdInput parameter with the
  // column's data type and size for every column not yet covered by one; the text set
  // as the command's SQL and the command prepared. For columns A and B of table T:
  // INSERT INTO T(A,B) VALUES (?,?).
  void DoPrepare() override;
  // The value goes into parameter col; a shared object takes one reference.
  void DoPutColumnData(int32_t col, int32_t row, const Variant& value) override;
  // True when the command has an SQL text.
  bool IsPutColumnDataAllowed() override;
  // The base counters; the references of shared values given up and the command's
  // parameters emptied.
  void Reset() override;
  // LoadRow when LastRow >= FirstRow.
  void FlushRows() override;
  // The command unprepared, then Reset.
  void Finish() override;
  // After the checks: a cell of a later row than the last one writes the last row first
  // (LoadRow); then the base stores the cell.
  void PutColumnData(int32_t col, int32_t row, const Variant& value) override;

  // The command that writes the rows (owned; none until AfterConstruction).
  TCRCommand* GetCommand() const { return command_.get(); }

 protected:
  // Creates the command of the database into command_.
  virtual void CreateCommand() = 0;
  // Executes the command; then FirstRow := LastRow + 1 and, with option 98, every
  // parameter null (the references of shared values given up). A failing execution
  // passes on and leaves the row pending.
  virtual void LoadRow();

  std::unique_ptr<TCRCommand> command_;

 private:
  // Gives up the reference held for parameter index; with clearParam a parameter that
  // still shows the object becomes null.
  void ReleaseSharedValue(size_t index, bool clearParam);
  void ReleaseSharedValues();

  // Per parameter, the shared object it holds a reference to (or nullptr).
  std::vector<TSharedObject*> shared_refs_;
};

}  // namespace kestro
