// The Firebird bulk loader.
//
// TGDSLoader collects the rows of a load in the array parameters of one TGDSCommand and
// sends them to the server in batches: the statement is
//
//   INSERT INTO T(A,B) VALUES (:P0,:P1)              (InsertMode _imInsert)
//   UPDATE OR INSERT INTO T(A,B) VALUES (:P0,:P1)    (InsertMode _imUpdateOrInsert)
//
// and every parameter holds RowsPerBatch items (50 by default). The rows collected are sent
// when the first cell of the row after a full batch arrives and by FlushRows: a batch of
// two or more rows goes through the command's ExecuteBatch (EXECUTE BLOCK chunks), one row
// through a plain execution. Servers that are not Firebird 2 or later get one row per
// execution.
//
//   loader->SetConnection (c); loader->SetTransaction (t); loader->SetTableName ("T");
//   add columns; loader->Prepare ();
//   for every row r (from 1) and column c (from 0): loader->PutColumnData (c, r, value);
//   loader->FlushRows (); loader->Finish ();
//
// Values: blob columns take a blob (copied), a byte array (as bytes) or any other value as
// text (UTF-16 into a Unicode blob); Null or Empty makes the cell null. Other columns take
// the value as it is (the command converts it when it binds the row). The time-zone types
// have no value class in this build and are handled as other columns.
//
// Properties: 1030 InsertMode (0 or 1; other values are refused), 1031 RowsPerBatch (1 or
// more); the base's 21 (quote every column name) and 98 (null every sent cell, on by
// default).
//
// Threads: a loader belongs to one connection and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "dataaccess/CRAccessLoader.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TParamDesc;
class TGDSCommand;
class TGDSConnection;

constexpr int32_t prInsertMode = 1030;
constexpr int32_t prRowsPerBatch = 1031;

enum _TIBCInsertMode : uint8_t { _imInsert = 0, _imUpdateOrInsert = 1 };

// A target column and, for batches, the SQL type text of its values.
class TGDSLoaderColumn : public TCRLoaderColumn {
  KESTRO_CLASS_META(TGDSLoaderColumn, TCRLoaderColumn, TCRLoaderColumnClass)
 public:
  AnsiString SQLTypeText;
};

class TGDSLoaderClass : public TCRLoaderClass {
 public:
  using TCRLoaderClass::TCRLoaderClass;
  const TCRLoaderColumnClass* GetColumnClass() const override;  // TGDSLoaderColumn
};

class TGDSLoader : public TCRLoader {
  KESTRO_CLASS_META(TGDSLoader, TCRLoader, TGDSLoaderClass)
 public:
  // The command (describing its parameters, not asking row counts), _imInsert, 50 rows
  // per batch.
  TGDSLoader();
  // The parameters' objects released; the command freed.
  ~TGDSLoader() override;

  void SetConnection(TCRConnection* value) override;
  // True once PrepareRows has built the statement (and until Finish).
  bool IsPutColumnDataAllowed() override;
  bool SetProp(int32_t prop, const Variant& value) override;
  bool GetProp(int32_t prop, Variant& value) override;
  // PrepareRows (RowsPerBatch).
  void Prepare() override;
  // The base's checks and Reset, the statement, the command bound to the connection and
  // the transaction and prepared once to describe its parameters, which get one item per
  // row of a batch.
  void PrepareRows(int32_t rowCount) override;
  // The base counters; the parameters' objects released and the parameters removed.
  void Reset() override;
  // Sends the rows collected since the last send.
  void FlushRows() override;
  // Reset; the statement is forgotten, so a new Prepare is needed before more rows.
  void Finish() override;
  // Sends the collected rows first when this is the first cell of the row after a full
  // batch; then the base's checks; then the value into item (row - FirstRow - 1) of
  // parameter col.
  void PutColumnData(int32_t col, int32_t row, const Variant& value) override;

  // The rows one execution sends: 1 for a server that is not Firebird 2 or later, else
  // rowCount lowered to rowsPerBatch.
  static int32_t RowsPerExecution(bool isFirebird, int32_t serverMajorVersion, int32_t rowCount,
                                  int32_t rowsPerBatch);

  TGDSCommand* GetCommand() const { return command_.get(); }
  const AnsiString& InsertSQL() const { return insert_sql_; }
  int32_t BatchRows() const { return batch_rows_; }
  _TIBCInsertMode InsertMode() const { return insert_mode_; }
  int32_t RowsPerBatch() const { return rows_per_batch_; }

 protected:
  // The statement for rows per execution; the command prepared once and unprepared, its
  // parameters given rows items.
  virtual void BuildBatch(int32_t rows);
  // Executes the rows FirstRow .. LastRow (a batch, or one plain execution), then
  // FirstRow := LastRow + 1 and, with option 98, the sent cells null.
  virtual void SendRows();

 private:
  friend class TGDSLoaderTestAccess;
  void PutItem(int32_t col, int32_t index, const Variant& value);
  // A time-zone parameter's item (data types 102 .. 105): a value holding a time-zone
  // object is stored as it is (the item takes a reference); otherwise the item's object,
  // made for it when it has none, receives a date through SetAsDateTime and anything else
  // as text. An object made here that the value refuses is released and the item left as
  // it was.
  void PutTimeZoneItem(TParamDesc* param, int32_t index, const Variant& value);
  // Every blob and time-zone parameter gives up the objects of its items.
  void ReleaseParamObjects();

  std::unique_ptr<TGDSCommand> command_;
  TGDSConnection* gds_connection_ = nullptr;
  AnsiString insert_sql_;
  int32_t batch_rows_ = 0;
  _TIBCInsertMode insert_mode_ = _imInsert;
  int32_t rows_per_batch_ = 50;
};

}  // namespace kestro
