// The Firebird command: one DSQL statement of the client library.
//
// TGDSCommand allocates and prepares its statement with the connection's SQL dialect,
// reads the statement type the server reports, executes it (isc_dsql_execute2 with the
// input descriptor for selects and for procedures with the output one too, isc_dsql_execute
// otherwise), reads the row counters and frees the statement again (always DSQL_drop). A
// command that was not prepared when an execution started is prepared for it and dropped
// after it. BreakExec is the one call meant for a second thread: it cancels the running
// statement through the client's cancel entry with its own status vector.
//
// Setting the SQL text scans it with TIBCParser: ":name", ":1", ":"quoted"" and "?" markers
// become "?", each with its own parameter and occurrence (0-based offsets of the name in
// the text as set); markers inside PSQL blocks and DDL stay as they are; the statement
// kind is told (qtSelect, qtInsert, qtUpdate, qtDelete, qtUpdateOrInsert, qtExecuteBlock,
// qtCallProc, qtInsertReturning), and the names of a RETURNING list become output
// parameters RET_<name>. CreateProcCall builds the call text of a stored procedure from
// the bound input parameters (the form that describes the procedure from the system tables
// needs the record set and is not here yet).
//
// Batches (IBCClassesCommandBatch.cpp): ExecuteBatch runs rows Offset .. Offset + Iters - 1
// of the parameters' DML arrays. INSERT, UPDATE, DELETE and UPDATE OR INSERT on a Firebird 2
// or later server go in chunks, each one EXECUTE BLOCK (BuildBatchSQL) run by the internal
// batch command; the chunk size keeps the block within the server's statement size limit
// (GetSizeLimit), is capped at 256 rows (128 for UPDATE, 64 for UPDATE OR INSERT) and
// preferably divides the row count, so that one prepared block serves every chunk. More
// than one chunk runs under a savepoint (BatchSavepointName). RETURNING statements,
// procedure calls, batches of one row and servers before Firebird 2 run the statement once
// per row under the savepoint, the outputs read after each row. A failure rolls back to
// the savepoint and propagates; a successful batch releases its savepoint.
//
// Properties: 8 StatementType, 9 RowsAffected, 40 DescribeParams, 49 HasOutParams, 1011
// plan, 1012 QueryRowsAffected, 1013 parsed kind, 1016 StreamedBlobs, 1017 CacheBlobs,
// 1019 CacheArrays, 1026 to 1028 the inserted, updated and deleted rows, 1046 detailed
// plan; the others go to TCRCommand.
//
// Threads: one thread at a time uses a command; only BreakExec may come from another.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "datavalues/MemDataShared.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCConsts.h"
#include "platform/SharedRef.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TGDSConnection;
class TGDSTransaction;
class TIBCParamDesc;
struct TIBCItemSizeFacts;
class TSQLVARAccessor;

inline constexpr char SCmdConnectionNotDefined[] = "Connection is not defined";
inline constexpr char SCmdTransactionNotAssigned[] = "Transaction not assigned";
inline constexpr char SEmptySQLStatement[] = "SQL statement cannot be empty";
inline constexpr char SUnsupportedSQLType[] = "Unsupported SQL type";
inline constexpr char SSQLInfoError[] = "SQL information exception";
inline constexpr char SCursorNotOpened[] = "Cursor must be opened";
inline constexpr char SInvalidProcName[] = "Invalid stored procedure name: %s";
inline constexpr char SUnknownParamDataType[] = "Unknown data type of parameter %s";
// A text or byte value too long to travel inline (its length field is signed 16-bit) for a
// parameter that is not a blob.
// A NaN or an infinity for a parameter of an exact numeric type.
inline constexpr char SNonFiniteParamValue[] = "%s cannot be stored in parameter %s: its type holds exact numbers only";
inline constexpr char SLongParamValue[] =
    "string right truncation: the value of parameter %s is %d bytes long, a parameter of this type takes at most "
    "%d bytes";
inline constexpr char SUnknownDataType[] = "Unknown data type";
inline constexpr char SNotRowsReturned[] = "Can't execute statement that doesn't return dataset";

// The SQL type text of a value of the data type (an EXECUTE BLOCK parameter declaration):
// SqlType and SqlSubType are those of the descriptor entry the value goes to (the
// character set for texts), Length its length in characters. "Unknown data type" for a
// data type without one.
AnsiString GetSQLTypeText(Word dataType, int32_t length, int32_t precision, int32_t scale, int16_t sqlType,
                          int16_t sqlSubType);
// True for the database type Int128, and for Decimal and Numeric above 19 digits.
bool IsInt128DBType(Word dbType, int32_t precision);

// Statement types the server reports, by the client's names.
constexpr uint16_t stmtSelect = isc_info_sql_stmt_select;
constexpr uint16_t stmtInsert = isc_info_sql_stmt_insert;
constexpr uint16_t stmtUpdate = isc_info_sql_stmt_update;
constexpr uint16_t stmtDelete = isc_info_sql_stmt_delete;
constexpr uint16_t stmtDDL = isc_info_sql_stmt_ddl;
constexpr uint16_t stmtGetSegment = isc_info_sql_stmt_get_segment;
constexpr uint16_t stmtPutSegment = isc_info_sql_stmt_put_segment;
constexpr uint16_t stmtExecProcedure = isc_info_sql_stmt_exec_procedure;
constexpr uint16_t stmtStartTrans = isc_info_sql_stmt_start_trans;
constexpr uint16_t stmtCommit = isc_info_sql_stmt_commit;
constexpr uint16_t stmtRollback = isc_info_sql_stmt_rollback;
constexpr uint16_t stmtSelectForUpdate = isc_info_sql_stmt_select_for_upd;
constexpr uint16_t stmtSetGenerator = isc_info_sql_stmt_set_generator;
constexpr uint16_t stmtSavepoint = isc_info_sql_stmt_savepoint;

// Command property ids of the Firebird classes.
constexpr int32_t prCmdPlan = 1011;
constexpr int32_t prQueryRowsAffected = 1012;
constexpr int32_t prParsedSQLType = 1013;
constexpr int32_t prStreamedBlobs = 1016;
constexpr int32_t prCacheBlobs = 1017;
constexpr int32_t prCacheArrays = 1019;
constexpr int32_t prInsertedRows = 1026;
constexpr int32_t prUpdatedRows = 1027;
constexpr int32_t prDeletedRows = 1028;
constexpr int32_t prDetailedPlan = 1046;

// Statement handle cells that the client still holds after a drop that failed or was not
// asked (a lost or closed connection). The client writes 0 into such a cell when it drops the
// statement with its attachment; the cells of one attachment (TGDSConnection::AttachSerial)
// are freed after its detach returned, those the client did not clear stay parked.
void ParkClientStatementCell(isc_stmt_handle* cell, uint64_t attachSerial) noexcept;
void ReleaseClientStatementCells(uint64_t attachSerial) noexcept;
size_t ParkedClientStatementCells() noexcept;

class TGDSCommandClass : public TCRCommandClass {
 public:
  using TCRCommandClass::TCRCommandClass;
  const TSQLInfoClass* GetSQLInfoClass() const override;     // TIBCSQLInfo
  const TSQLParserClass* GetParserClass() const override;    // TIBCParser
  const TParamDescClass* GetParamDescClass() const override; // TIBCParamDesc
  const TClass* GetMapRulesClass() const override;           // TIBCMapRules
  // The base answer, or the time-zone types 102 to 105.
  bool IsAllowedArrayType(Word dataType) const override;
};

class TGDSCommand : public TCRCommand {
  KESTRO_CLASS_META(TGDSCommand, TCRCommand, TGDSCommandClass)
 public:
  TGDSCommand();
  // Frees a statement still allocated (failures dropped).
  ~TGDSCommand() override;

  // ---- statement life ----

  // Nothing when a statement is allocated. Checks the connection and the transaction,
  // refuses a blank final text, allocates, prepares in the connection's dialect and reads
  // the statement type; types 6, 7 and 9 are refused. Any failure frees the statement.
  void Prepare() override;
  // Frees the statement, then the base (csInactive).
  void Unprepare() override;
  bool GetPrepared() override { return cursor_state_ > csParsed; }
  // Returns at once while csExecuting; else InternalExecute and the after-execute
  // notification (False after a failure, which propagates).
  void Execute() override;
  // Prepares when needed, executes by statement type, reads the row counters; an
  // execution that prepared the statement frees it again.
  void InternalExecute() override;
  void Close() override;
  void SetConnection(TCRConnection* value) override;
  void SetTransaction(TCRTransaction* value) override;
  TCRTransaction* GetTransaction() override;
  TCursorState GetCursorState() override { return cursor_state_; }
  void SetCursorState(TCursorState value) override { cursor_state_ = value; }
  bool GetNoParamDescribe() override { return !describe_params_; }
  bool SetProp(int32_t prop, const Variant& value) override;
  bool GetProp(int32_t prop, Variant& value) override;
  // Cancels the running statement (from another thread). Nothing while nothing executes;
  // the server's "nothing to cancel" is not an error. A client without
  // fb_cancel_operation raises "Operation is not supported by the database".
  void BreakExec() override;

  // Drops the statement (DSQL_drop); a lost connection (335544741) is not an error. The
  // state is csInactive afterwards in every case.
  void FreeStatement();
  // The plan of the prepared statement (isc_info_sql_explain_plan when detailed), line
  // feeds as CR LF; empty when not prepared or for a statement without plan.
  AnsiString GetPlan(bool detailed);

  // ---- SQL text ----

  // Stores the text and scans it (ParamCheck off for the call when KeepParams is on).
  void SetSQL(std::string_view value) override;
  // The Firebird scan (see the file head); prefix is not used.
  AnsiString ParseSQL(std::string_view sql, TParamDescs* params, std::string_view prefix) override;
  // The base answer, or True for qtCallProc and qtUpdateOrInsert.
  bool IsDMLStatement() override;
  // "SELECT * FROM NAME(:P, ...)" (isQuery) or "EXECUTE PROCEDURE NAME(:P, ...)" over the
  // bound input parameters; the final text has "?" markers. The name must be an
  // identifier (plain, quoted or package-qualified). needDescribe is not supported yet
  // ("Operation is not supported by the database").
  AnsiString CreateProcCall(std::string_view name, bool needDescribe, bool isQuery) override;

  // ---- batches (IBCClassesCommandBatch.cpp) ----

  // Runs rows offset .. offset + iters - 1 of the parameters (see the file head). Nothing
  // while the statement executes. "The SQL statement is not allowable for a bulk
  // operation" for anything but INSERT (with or without RETURNING), UPDATE, DELETE, UPDATE
  // OR INSERT and EXECUTE PROCEDURE; "Invalid batch parameters count" when the first
  // parameter holds fewer than offset + iters rows (or either number is negative). An
  // unprepared command is prepared for the batch and unprepared after it. Afterwards
  // RowsAffected is the total of all rows, RowsProcessed the rows run; AfterExecute and
  // AfterBatchExecute are told the outcome. Output parameters of a row-by-row batch that
  // hold fewer items are given offset + iters items, so that every row's outputs stay.
  void ExecuteBatch(int32_t iters, int32_t offset) override;
  // The base's batch command, given KeepParams, this command's connection and transaction
  // and its AfterExecute.
  void CreateBatchCommand() override;
  // The EXECUTE BLOCK text that runs the statement for rows rows: one parameter p<k> per
  // occurrence and row, typed by GetSQLTypeText from the parameter's data type and the
  // prepared statement's input descriptor entry of the occurrence; the statement once per
  // row with its markers replaced by :p<k> and ";" added where its tail has none.
  AnsiString BuildBatchSQL(int32_t rows);
  // The rows of one chunk: the statement limit (BatchRowLimit) and the size limit shared
  // by the message (28 + SqlLen bytes per described input and output entry and row) and
  // the text (200 bytes per entry and the statement's bytes + 4 per row); at most iters;
  // below iters a divisor of iters (FindDivisorUpTo) when one reaches a fifth of the
  // rows.
  static int32_t BatchChunkRows(int32_t iters, int32_t rowLimit, int32_t rowSize, int32_t entries,
                                int32_t textBytes, int32_t sizeLimit);
  // 128 for an UPDATE statement (StatementType 3), 64 for UPDATE OR INSERT, else 256.
  static int32_t BatchRowLimit(uint16_t statementType, TParsedSQLType kind);
  // Runs the texts with one isc_dsql_batch_execute_immed call (InterBase clients); a
  // client without it raises "GDS function is not linked". Nothing for an empty list.
  void ExecuteImmediateBatch(const std::vector<AnsiString>& statements);

  // ---- parameters ----
  //
  // The binding walk visits one entry per parameter (row 0, item BatchOffset); an internal
  // batch command walks the occurrences of its parent command BatchIters times (entry i:
  // occurrence i mod n, row i div n, item BatchOffset + i div n). Input entries are those
  // of direction pdUnknown, pdInput and pdInputOutput; they fill InSQLDA in order, skipping
  // unbound parameters; pdOutput and pdResult entries fill OutSQLDA.

  // Fills InSQLDA and OutSQLDA for the next execution: types, lengths, scales, data and
  // indicator pointers into the parameters' item buffers, input values converted. Output
  // parameters without a usable type or length (and every RETURNING statement) have the
  // statement's outputs described first.
  void WriteParams();
  // WriteParams' steps: the entries counted (inputs, the unbound among them) and whether an
  // output needs the statement's outputs described (a text or bytes output of no size or of
  // the connection's open size, a decimal without a scale, an unknown type: maxString the
  // open size, asked once); the facts that size an item buffer; a chunk's variable-size
  // columns sized for their longest value; every entry bound into its descriptor.
  bool CountBindEntries(int32_t entries, int32_t& inCount, int32_t& unbound);
  bool OutputNeedsDescribe(TIBCParamDesc* param, int32_t& maxString);
  TIBCItemSizeFacts ItemSizeFacts() const;
  void SizeChunkColumns(int32_t entries, int32_t columns);
  void BindEntries(int32_t entries, bool chunk, int32_t columns, const TIBCItemSizeFacts& facts);
  // The value of entry i and whether it is null (read once, into bind_nulls_): a direct
  // chunk column's from its DML array, else the parameter's item.
  Variant& BindItem(int32_t column, TIBCParamDesc* param, int32_t item);
  bool BindItemNull(int32_t i, int32_t column, TIBCParamDesc* param, int32_t item);
  // Converts one value into data and sets its length (and for some types scale or sub
  // type) in var; answers the pointer for sqldata (data, the blob's id cell, or none for a
  // missing object). Only lengths are set for parameters that are not input.
  void* WriteParamValue(TIBCParamDesc* param, Variant& value, void* data, TSQLVARAccessor* var);
  // The input side of WriteParamValue, one writer per type family: texts (a wide text as
  // UTF-8), integers and booleans, floating-point values, currency and decimals, dates and
  // times (a time-zone kind in the process's zone), bytes, and the blob or array objects.
  void* WriteInputValue(TIBCParamDesc* param, Variant& value, void* data, TSQLVARAccessor* var);
  void* WriteInputText(TIBCParamDesc* param, const Variant& value, void* data, TSQLVARAccessor* var);
  // At most the item's capacity of text into data (cut at a character with Unicode), or a
  // long value's blob (WriteLongParamValue); answers sqldata.
  void* WriteInlineText(TIBCParamDesc* param, std::string_view text, void* data, TSQLVARAccessor* var);
  static void WriteInputInteger(Word dataType, const Variant& value, void* data);
  void WriteInputFloat(TIBCParamDesc* param, const Variant& value, void* data);
  void* WriteInputDecimal(TIBCParamDesc* param, const Variant& value, void* data, TSQLVARAccessor* var);
  void WriteInputMoment(TIBCParamDesc* param, const Variant& value, void* data);
  void* WriteInputBytes(TIBCParamDesc* param, const Variant& value, void* data, TSQLVARAccessor* var);
  // A blob or array value object takes the command's connection and transaction and gives
  // its id cell; without one an input sends none and an output receives the id in data.
  void* BindBlobValue(const Variant& value, void* data, TSQLVARAccessor* var, bool input);
  void* BindArrayValue(const Variant& value, void* data, TSQLVARAccessor* var, bool input);
  // The output side of WriteParamValue: the length a text or bytes output may take, a
  // decimal's scale and precision (or its text length), a blob's or array's id cell.
  void* DescribeOutputSlot(TIBCParamDesc* param, const Variant& value, void* data, TSQLVARAccessor* var);
  void DescribeOutputDecimal(TIBCParamDesc* param, TSQLVARAccessor* var);
  // A text or byte value longer than an inline value may be (sqllen is signed 16-bit) for
  // a blob parameter: written to a new server blob held until the next binding; answers
  // the blob's id cell and marks the entry to go as a blob. Any other parameter fails with
  // SLongParamValue.
  void* WriteLongParamValue(TIBCParamDesc* param, std::string_view bytes);
  // Writes the cached blobs of input parameters to the server (each gets its new id).
  void WriteBlobsAndArrays();
  // Fills the parameter list from the descriptors: with describeInput the inputs (existing
  // parameters first, then new pdInput ones) and the outputs; without, the outputs past the
  // inCount inputs. Answers the column count of a select, else minus the number of output
  // parameters made (named RET_<alias> for INSERT ... RETURNING).
  int32_t DescribeParams(bool describeInput, int32_t inCount);
  // One parameter from one XSQLVAR: name (the alias when name is empty), database type,
  // data type, sub type, size, precision and scale.
  void DescribeParam(std::string_view name, TIBCParamDesc* param, TSQLVARAccessor* var);
  // What DescribeParam chose for a parameter: a data type (stored directly, without the
  // setter's side effects, for a text or bytes entry) and a size.
  struct TDescribedType {
    bool TypeSet = false;
    Word DataType = 0;
    bool Direct = false;
    bool SizeSet = false;
    int32_t Size = 0;
    static TDescribedType Of(Word dataType) {
      TDescribedType chosen;
      chosen.Choose(dataType);
      return chosen;
    }
    void Choose(Word dataType) {
      DataType = dataType;
      TypeSet = true;
    }
  };
  // DescribeParam's families: texts and bytes (a Unicode connection counts characters),
  // exact numbers (integers, scaled integers as BCD, float or FMTBCD, INT128 and the
  // DECFLOATs), dates and times with their time-zone kinds, blobs and arrays.
  TDescribedType DescribeTextParam(TIBCParamDesc* param, TSQLVARAccessor* var);
  TDescribedType DescribeExactParam(TIBCParamDesc* param, TSQLVARAccessor* var);
  TDescribedType DescribeTemporalParam(TIBCParamDesc* param, TSQLVARAccessor* var);
  TDescribedType DescribeObjectParam(TSQLVARAccessor* var);
  // Copies the output values of the last execution into the output parameters.
  void ReadOutParams();
  // ReadOutParams per entry: the value by the entry's SQL type family (texts and bytes,
  // floating point, integers and booleans, 64-bit and scaled integers, dates and times,
  // time-zone values into the item's value object, INT128 and the DECFLOATs), then the
  // item's blob or array object given the new id.
  void ReadOutValue(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, int32_t item);
  void ReadOutText(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, Variant& value);
  static void ReadOutInteger(Word dataType, int16_t sqlType, const void* data, Variant& value);
  static void ReadOutInt64(Word dataType, int16_t sqlScale, int64_t v, Variant& value);
  static TDateTime ReadOutMoment(int16_t sqlType, const void* data);
  void ReadOutTimeZone(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, int32_t item);
  void ReadOutBlob(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, int32_t item);
  void ReadOutArray(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, int32_t item);
  // The next row of an executed statement into the output parameters; false when there is
  // none. "Can't execute statement that doesn't return dataset" for a statement without
  // rows.
  bool FetchToParams();

  // ---- checks and state ----

  void CheckConnection() const;
  void CheckTransaction() const;
  void CheckCursorOpened() const;
  // Result > 0: the connection's error processing with the status vector.
  void CheckStatus(ISC_STATUS result);
  [[noreturn]] static void RaiseError(std::string_view message);

  bool IsActive() const { return cursor_state_ != csInactive; }
  // True while the server cursor of the last execution can still be open: its transaction
  // is the one active now (a hard commit or rollback in between has closed it).
  bool CursorTransactionActive() const;
  isc_stmt_handle GetStatementHandle() const { return *statement_cell_; }
  isc_stmt_handle* StatementHandlePtr() { return statement_cell_; }
  bool IsFirebirdServer() const;
  bool IsServerVersionAtLeast(uint16_t major) const;
  TGDS* GetGDS() const;
  TGDSConnection* GDSConnection() const { return gds_connection_; }
  TGDSTransaction* GDSTransaction() const { return transaction_; }

  uint16_t StatementType() const { return statement_type_; }
  uint16_t RecordSetStatementType() const { return record_set_statement_type_; }
  // The object API's status object; none without an object API.
  Firebird::IStatus* GetOOStatus() const;
  // An error in the object API's status object goes to the connection's error processing.
  void CheckOOStatus();
  // The output metadata of the statement's IStatement (object API level 4), taken once;
  // the record set reads the long column names from it.
  Firebird::IMessageMetadata* GetOutputMetadata();

  // 100 for an EXECUTE BLOCK (the parsed kind qtExecuteBlock), else StatementType.
  uint16_t StatementTypeOrBlock() const {
    return SQLType() == qtExecuteBlock ? uint16_t{100} : statement_type_;
  }
  // A command reference kept in the command, set to the command itself on first request.
  TGDSCommand* GetSelfReference() {
    if (self_reference_ == nullptr) self_reference_ = this;
    return self_reference_;
  }
  int32_t InsertedRows() const { return inserted_rows_; }
  int32_t UpdatedRows() const { return updated_rows_; }
  int32_t DeletedRows() const { return deleted_rows_; }
  int32_t RowsAffected() const { return rows_affected_; }
  bool HasOutParams() const { return has_out_params_; }
  bool QueryRowsAffected() const { return query_rows_affected_; }
  const char* CursorName() const { return cursor_name_; }
  ISC_STATUS* StatusVector() { return status_vector_; }
  TSQLDA* InSQLDA() const { return in_sqlda_.get(); }
  TSQLDA* OutSQLDA() const { return out_sqlda_.get(); }
  // Keep the parameter list when a new text is set.
  bool KeepParams() const { return keep_params_; }
  void SetKeepParams(bool value) { keep_params_ = value; }

  // Told after each execution: True after success, False after a failure.
  TAfterBatchExecuteMethod AfterExecute;

  // Fills InSQLDA (with describeInput) and, for anything but a select, OutSQLDA from the
  // server, growing each to the count the server reports.
  void DescribeStatement(bool describeInput);
  // Makes both descriptors exist in the client's layout with the given counts.
  void AllocSQLDAs(int32_t inCount, int32_t outCount);
  // What the server describes for each input marker of the prepared statement, in marker
  // order: its SQL type (without the null bit), its SQL scale, and the character set of a
  // text or text blob entry (-1 for any other). Asked of the server once per prepare, into
  // a descriptor of its own; empty when nothing is prepared.
  struct TInputDescription {
    int16_t SqlType;
    int16_t SqlScale;
    int16_t Charset;
  };
  const std::vector<TInputDescription>& DescribedInputs();
  // On a connection without a character set (NONE), once DescribedInputs was asked: marks a
  // text entry with the set described for its marker (0-based), so that the server reads
  // its bytes in that set, the count of its characters included.
  void MarkInputCharset(TSQLVARAccessor* var, int32_t marker);

  // Parses the row-counter reply of isc_info_sql_records by sub-item code (13 select,
  // 14 insert, 15 update, 16 delete); false when the reply is not item 23.
  static bool ParseRecordCounts(const uint8_t* reply, int32_t size, int32_t& inserted, int32_t& updated,
                                int32_t& deleted);
  // The statement type of an isc_info_sql_stmt_type reply (2- or 4-byte value); false
  // when the reply is not item 21.
  static bool ParseStatementType(const uint8_t* reply, int32_t size, uint16_t& type);

 protected:
  void ReadRowCounts();
  // The decimal step of reading an output value: INT128 and DECFLOAT through the object
  // API, Firebird 4 decimal texts; the value is stored as a float or a decimal by the
  // parameter's data type.
  void ReadDecimalOutValue(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, Variant& value);
  void ReleaseInterfaces() noexcept;
  // The procedure name in the form the call text uses (dialect 3: the SQL information's
  // normalisation; else trimmed and upper-cased).
  AnsiString NormalizeProcName(std::string_view name) const;

 private:
  void FreeStatementNoRaise() noexcept;
  // Hands a cell that still holds a handle to the client's attachment and takes an empty one.
  void ParkStatementCell() noexcept;
  struct TBindEntry {
    TIBCParamDesc* Param;
    int32_t Row;
    int32_t Item;
  };
  int32_t BindEntryCount() const;
  TBindEntry BindEntry(int32_t index) const;
  // Every bind entry in order, into bind_entries_ (its room kept from chunk to chunk).
  void CollectBindEntries(int32_t entries);
  std::vector<TBindEntry> bind_entries_;
  // The parent's parameters of a chunk's row, one per column (CollectBindEntries).
  std::vector<TIBCParamDesc*> bind_columns_;
  // Per entry of bind_entries_: the item is null (read once per write of the parameters).
  std::vector<uint8_t> bind_nulls_;
  // An INT128 or DECFLOAT value from its text through the object API.
  void WriteDecimalText(TIBCParamDesc* param, const AnsiString& text, void* data);
  void SetSqlTypeAndLength(TIBCParamDesc* param, TSQLVARAccessor* var, bool isNull, const Variant& value);
  // What SetSqlTypeAndLength stores: the type, the scale (1: left as it is) and the length
  // (-1: the one the value's write set); nothing at all when Set is false.
  struct TSqlTypeChoice {
    bool Set = false;
    int16_t Type = 0;
    int32_t Scale = 1;
    int32_t Len = -1;
  };
  TSqlTypeChoice SqlTypeChoice(TIBCParamDesc* param, bool isNull, const Variant& value);
  static void ApplySqlTypeChoice(TSQLVARAccessor* var, const TSqlTypeChoice& choice) {
    if (!choice.Set) return;
    var->SetSqlType(choice.Type);
    if (choice.Scale != 1) var->SetSqlScale(static_cast<int16_t>(choice.Scale));  // 0 or -4
    if (choice.Len >= 0) var->SetSqlLen(choice.Len);  // the setter refuses a length above 32767
  }
  // Per column of a chunk (WriteParams). A parameter of the command's own descriptor class
  // that holds neither objects nor time-zone values keeps its rows' values in its DML
  // array, each null when clear: those are read there directly (Direct). The entry type is
  // the same for every row of a column whose data type alone decides it.
  struct TChunkColumn {
    bool Direct = false;
    int32_t ItemSize = 0;
    bool BufferSized = false;  // the shared buffer is sized (once is enough for an input)
    bool ChoiceKnown = false;
    TSqlTypeChoice Choice;
  };
  std::vector<TChunkColumn> chunk_columns_;
  // One entry's value, indicator, type and data (plan: the entry's chunk column, if any).
  void WriteEntry(TIBCParamDesc* param, TSQLVARAccessor* var, Variant& value, bool isNull, int32_t row, TChunkColumn* plan);
  // WriteParams for a batch chunk whose every column is a plain bound input (see the
  // conditions there): the same entries without the general walk. False, having done
  // nothing, for any other chunk or command.
  bool WritePlainChunk();
  // The plan through IStatement (object API level 4).
  AnsiString GetOOPlan(bool detailed);

  uint16_t statement_type_ = 0;
  TGDSCommand* self_reference_ = nullptr;
  uint16_t record_set_statement_type_ = 0;
  bool query_rows_affected_ = true;
  bool cache_blobs_ = true;
  bool streamed_blobs_ = false;
  bool cache_arrays_ = true;
  bool describe_params_ = false;
  std::vector<TInputDescription> input_descriptions_;
  bool input_charsets_known_ = false;
  bool keep_params_ = false;
  int32_t inserted_rows_ = 0;
  int32_t updated_rows_ = 0;
  int32_t deleted_rows_ = 0;
  int32_t rows_affected_ = 0;
  bool has_out_params_ = false;
  TCursorState cursor_state_ = csInactive;
  std::atomic<bool> running_{false};
  // The statement handle lives in a cell of its own: the client keeps the cell's address
  // (isc_dsql_alloc_statement2) and writes 0 into it when it forgets the statement, at a
  // drop that worked or at the detach. While the cell holds a handle it is the client's;
  // a drop that failed leaves it to the client (ParkStatementCell) and takes a new one.
  isc_stmt_handle* statement_cell_ = new isc_stmt_handle(0);
  char cursor_name_[34] = {};
  ISC_STATUS status_vector_[ISC_STATUS_LENGTH] = {};
  ISC_STATUS cancel_status_[ISC_STATUS_LENGTH] = {};
  std::unique_ptr<TSQLDA> in_sqlda_;
  std::unique_ptr<TSQLDA> out_sqlda_;
  uint8_t info_request_[5] = {};
  uint8_t info_buffer_[1024] = {};
  TGDSConnection* gds_connection_ = nullptr;
  TGDSTransaction* transaction_ = nullptr;
  // The transaction's Instance when the last execution opened a cursor.
  uint64_t cursor_instance_ = 0;
  // Set by WriteParams: a bound parameter holds blobs or arrays.
  bool object_params_ = false;
  // Set by WriteParamValue when the entry's value went into a blob of long_values_.
  bool value_sent_as_blob_ = false;
  // The blobs of the long text and byte values of the last binding (one reference each).
  std::vector<TSharedRef<TSharedObject>> long_values_;
  Firebird::IStatement* statement_ = nullptr;
  Firebird::IMessageMetadata* output_metadata_ = nullptr;
};

}  // namespace kestro
