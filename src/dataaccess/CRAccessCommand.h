// The abstract command of the data-access core.
//
// TCRCommand holds an SQL text and its parameters (TParamDescs). Setting the text
// (SetSQL) rewrites every parameter marker (":name", ":@name", ":1", a ":" or "?" before
// ")", ",", a blank or the end) into the positional marker "?", records each occurrence
// (TDAParamsInfo, 1-based position of the '?' in FinalSQL) and, with ParamCheck on, makes
// one parameter per marker; unnamed markers are named p0, p1, ... by their number among
// all markers of the text. A marker inside a string literal, a quoted identifier or a
// comment is text. The command tells the kind of statement (TParsedSQLType) and runs DML
// arrays (parameters of ArraySize n) as batches, inside a transaction or a savepoint when
// the driver asks for one.
//
// A driver derives its command (KESTRO_CLASS_META with a descendant of TCRCommandClass
// that names its SQL information, parser, parameter and map-rules classes) and supplies
// preparing, executing and fetching. Connections create commands through the virtual
// constructor TCRCommandClass::Create.
//
// Properties (SetProp / GetProp): 5 auto-commit flag (set), 7 ParamCheck, 20 ParseDisabled,
// 21 QuoteNames, 27 EnableBCD (set), 28 EnableFMTBCD (set), 31 (stored), 96 BatchIters and
// 97 BatchOffset (set); 29, 49, 91, 92 and 95 are accepted and not stored; GetProp answers
// 29 True, 32, 40 and 95 False, 49 the 64-bit 2, 91 RowsProcessed and 92 the small integer
// 0. Any other id raises "Internal error in TCRCommand.SetProp.\r\nInvalid Prop: <id>"
// ("TCRCommand.GetProp" for reads).
//
// Batches (ExecuteBatch): only for DML statements ("The SQL statement is not allowable for
// a bulk operation") whose first parameter holds at least offset + iters rows ("Invalid
// batch parameters count"); both are checked before anything runs. The rows run through an
// internal batch command of the connection's command class. Inside an active internal
// transaction the transaction's lock is held for the whole batch, and a savepoint
// (BatchSavepointName) is made when the driver asks for one; on an idle transaction the
// batch starts one when the driver asks for it and commits it afterwards. A failing batch
// undoes what it started (rolls back to its savepoint, or rolls back the transaction it
// started), reports False to AfterBatchExecute and raises the failure again.
//
// Threads: a command belongs to one connection and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/CRParser.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "platform/Classes.h"
#include "platform/Methods.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class AnsiStringBuilder;
class TCRConnection;
class TCRCommand;
class TCRTransaction;

// The kind of a statement. The base command tells 0 to 8, 13 and 14; drivers the others.
enum TParsedSQLType : uint8_t {
  qtUnparsed,
  qtUnknown,
  qtSelect,
  qtCursor,
  qtInsert,
  qtUpdate,
  qtDelete,
  qtInsertReturning,
  qtUpdateReturning,
  qtExecuteBlock,
  qtCreate,
  qtDrop,
  qtCallProc,
  qtSelectProc,
  qtSelectInto,
  qtDeleteReturning,
  qtInsertOnConflict,
  qtUpdateOrInsert,
  qtInsertOnConflictReturning,
  qtCopyIn,
  qtCopyOut,
  qtMerge,
};

// The state of a command's statement; the base moves only between csInactive and
// csPrepared, the driver walks the others.
enum TCursorState : uint8_t {
  csInactive,
  csOpen,
  csParsed,
  csPrepared,
  csBound,
  csExecuteFetchAll,
  csExecuting,
  csExecuted,
  csFetching,
  csFetchingAll,
  csFetched,
};

enum TCommandType : uint8_t { ctUnknown, ctStatement, ctCursor };

// Called after a batch: True when it succeeded, False when it failed.
using TAfterBatchExecuteMethod = TMethod<void(bool succeeded)>;

// The map-rules class of the base command: the type mapping's base collection, set by this
// unit's start-up and cleared by its shut-down. nullptr outside them (a connection then has
// no map rules unless its driver names a class).
const TClass* DefaultMapRulesClass();
void SetDefaultMapRulesClass(const TClass* mapRulesClass);

// The class record of the command classes: the virtual constructor and class functions.
class TCRCommandClass : public TClass {
 public:
  using TClass::TClass;
  // A new command of this class (EAssertionFailed when the class cannot be created
  // without arguments).
  std::unique_ptr<TCRCommand> Create() const;
  // TCRTableInfo.
  virtual const TClass* GetTableInfoClass() const;
  // TSQLInfo.
  virtual const TSQLInfoClass* GetSQLInfoClass() const;
  // Raises "The TCRCommand.GetParserClass function must be overriden".
  virtual const TSQLParserClass* GetParserClass() const;
  // TParamDesc.
  virtual const TParamDescClass* GetParamDescClass() const;
  // DefaultMapRulesClass().
  virtual const TClass* GetMapRulesClass() const;
  // Whether parameters of the data type may carry DML arrays: codes below 34.
  virtual bool IsAllowedArrayType(Word dataType) const;
};

class TCRCommand : public TObject {
  KESTRO_CLASS_META(TCRCommand, TObject, TCRCommandClass)
 public:
  // No text (qtUnparsed), ParamCheck on, BatchIters 1, BatchOffset 0, empty lists.
  TCRCommand();
  TCRCommand(const TCRCommand&) = delete;
  TCRCommand& operator=(const TCRCommand&) = delete;
  // Frees the batch command, the parameters, the occurrences and the own SQL information.
  ~TCRCommand() override;

  // The class record of this object (its class functions).
  const TCRCommandClass* CommandClass() const;

  // --- virtual operations ---

  // An instance of the SQL information class with the parser class.
  virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();
  // Called after each parameter marker has been rewritten; nothing here.
  virtual void AfterParamMarker(AnsiStringBuilder& builder, TParser& parser, TParamDesc* param);
  // True makes a marker ordinary text (nextCode: the lexem after the marker, previousCode:
  // the lexem before it). False here.
  virtual bool SkipParamMarker(int32_t nextCode, int32_t previousCode);
  // Makes the batch command when there is none: a command of the connection's command
  // class on the same connection, with this one as parent, property 20 True and
  // TrimFixedChar copied. Requires a connection (assertion).
  virtual void CreateBatchCommand();
  // The SQL the batch command runs: FinalSQL here.
  virtual AnsiString GetBatchSQL(int32_t iters, int32_t offset);
  // The rows one execution takes: iters here.
  virtual int32_t GetBatchIters(int32_t iters);
  // Whether a batch on an idle transaction needs one / inside an active one a savepoint.
  // False here.
  virtual bool BatchNeedsTransaction();
  virtual bool BatchNeedsSavepoint();
  // The batch command (which must exist, assertion) takes GetBatchSQL as its SQL, BatchIters
  // iters, BatchOffset offset and RowsProcessed 0, and executes.
  virtual void InternalExecuteBatch(int32_t iters, int32_t offset);
  // SetCursorState (csPrepared).
  virtual void Prepare();
  // SetCursorState (csInactive); a prepared batch command is unprepared too.
  virtual void Unprepare();
  // Abstract (EAbstractError).
  virtual bool GetPrepared();
  virtual void Execute();
  // The batch of iters rows from array item offset on (see the file head).
  virtual void ExecuteBatch(int32_t iters, int32_t offset);
  // Nothing here.
  virtual void Close() {}
  virtual void SetConnection(TCRConnection* value) { connection_ = value; }
  // Nothing here / none.
  virtual void SetTransaction(TCRTransaction* value);
  virtual TCRTransaction* GetTransaction();
  // Abstract (EAbstractError).
  virtual TCursorState GetCursorState();
  virtual void SetCursorState(TCursorState value);
  // Resets the kind (qtUnparsed) and the batch range (BatchIters 1, BatchOffset 0,
  // BatchCounter 0), keeps the text, and sets FinalSQL: the text itself with
  // ParseDisabled, else ParseSQL (text, Params, no prefix).
  virtual void SetSQL(std::string_view value);
  // The text with its parameter markers rewritten. The occurrences are emptied first, and
  // so is params when ParamCheck is on. A text without ':' and '?' comes back as it is and
  // the kind stays as it was; otherwise the kind is taken from the first deciding lexem
  // (SELECT, WITH ... AS, DELETE, INSERT, UPDATE, a cursor keyword; then RETURNING when
  // the SQL information's GetFlag26 allows it). With params every parameter marker becomes
  // "?" and is recorded as an occurrence: ParamCheck on makes a new parameter (AddParam),
  // ParamCheck off refers to the params item at the occurrence's index (none beyond the
  // list). Without params the marker becomes prefix + name.
  virtual AnsiString ParseSQL(std::string_view sql, TParamDescs* params, std::string_view prefix);
  // DetectSQLTypeOf (FinalSQL).
  virtual void DetectSQLType();
  // The kind by the first lexem: DELETE, INSERT and UPDATE (the last two with RETURNING
  // anywhere when GetFlag26 allows it), WITH (qtSelect), SELECT (qtSelectProc without FROM
  // or INTO at parenthesis level 0, qtSelectInto when INTO comes first or follows FROM,
  // else qtSelect), a cursor keyword (qtCursor), else qtUnknown.
  virtual void DetectSQLTypeOf(std::string_view sql);
  // True for qtInsert, qtUpdate, qtDelete, qtInsertReturning and qtUpdateReturning; an
  // unparsed kind is detected first.
  virtual bool IsDMLStatement();
  // Abstract (EAbstractError).
  virtual void InternalExecute();
  // The text that calls a stored procedure (a query with isQuery), after describing its
  // parameters with needDescribe. Abstract (EAbstractError).
  virtual AnsiString CreateProcCall(std::string_view name, bool needDescribe, bool isQuery);
  // False here.
  virtual bool GetNoParamDescribe();
  virtual bool GetFlag45() const { return false; }
  // Class function; see TCRCommandClass::IsAllowedArrayType.
  bool IsAllowedArrayType(Word dataType) const { return CommandClass()->IsAllowedArrayType(dataType); }
  // A new parameter of the parameter class, appended to params (to Params when nullptr),
  // with this command as owner.
  virtual TParamDesc* AddParam(TParamDescs* params = nullptr);
  // "Operation is not supported by the database".
  [[noreturn]] virtual void RaiseNotSupported();
  virtual bool SetProp(int32_t prop, const Variant& value);
  virtual bool GetProp(int32_t prop, Variant& value);
  // Nothing here; a driver cancels a running statement.
  virtual void BreakExec() {}

  // --- the rest ---

  TCRConnection* GetConnection() const { return connection_; }
  // The connection's SQL information, else the command's own (made on first use with
  // CreateSQLInfo).
  TSQLInfo* GetSQLInfo();
  TCRCommand* GetBatchCommand() const { return batch_command_.get(); }
  TCRCommand* GetParentCommand() const { return parent_command_; }
  void SetParentCommand(TCRCommand* value) { parent_command_ = value; }
  // An opaque reference to the object that owns the command; not owned.
  void* GetComponent() const { return component_; }
  void SetComponent(void* value) { component_ = value; }

  const AnsiString& SQL() const { return sql_; }
  const AnsiString& FinalSQL() const { return final_sql_; }
  TParsedSQLType SQLType() const { return sql_type_; }
  void SetSQLType(TParsedSQLType value) { sql_type_ = value; }
  TParamDescs& Params() { return *params_; }
  const TParamDescs& Params() const { return *params_; }
  TDAParamsInfo& ParamsInfo() { return *params_info_; }
  const TDAParamsInfo& ParamsInfo() const { return *params_info_; }
  // Empties Params.
  void ClearParams();
  // Appends an occurrence.
  TDAParamInfo* AddParamInfo(std::string_view name, int32_t start, int32_t end, TParamDesc* param);
  // FinalSQL := ParseSQL (SQL, Params, no prefix).
  void ReparseSQL();
  // "SAVEPOINT_BU_" and 16 upper-case hexadecimal digits that identify this command
  // among the live ones (its address).
  AnsiString BatchSavepointName() const;

  TAfterBatchExecuteMethod AfterBatchExecute;

  bool AutoCommit() const { return flag5_; }
  bool ParamCheck() const { return param_check_; }
  bool ParseDisabled() const { return parse_disabled_; }
  bool QuoteNames() const { return quote_names_; }
  bool TrimFixedChar() const { return trim_fixed_char_; }
  void SetTrimFixedChar(bool value) { trim_fixed_char_ = value; }
  bool EnableBCD() const { return enable_bcd_; }
  bool EnableFMTBCD() const { return enable_fmtbcd_; }
  bool Flag31() const { return flag31_; }
  // The rows and the first array item of the current batch.
  int32_t BatchIters() const { return batch_iters_; }
  void SetBatchIters(int32_t value) { batch_iters_ = value; }
  int32_t BatchOffset() const { return batch_offset_; }
  void SetBatchOffset(int32_t value) { batch_offset_ = value; }
  // For the driver: reset by SetSQL (the size of the last batch chunk).
  int32_t BatchCounter() const { return batch_counter_; }
  void SetBatchCounter(int32_t value) { batch_counter_ = value; }
  // Rows processed by the last batch (property 91).
  int32_t RowsProcessed() const { return rows_processed_; }
  void SetRowsProcessed(int32_t value) { rows_processed_ = value; }
  // For the driver: set while a batch runs.
  bool Executing() const { return executing_; }
  void SetExecuting(bool value) { executing_ = value; }

 protected:
  // The fields, for drivers that rewrite or build the texts themselves or switch the
  // options for the time of a call (without the side effects of SetProp).
  AnsiString final_sql_;
  AnsiString sql_;
  TParsedSQLType sql_type_ = qtUnparsed;
  std::unique_ptr<TSQLInfo> own_sql_info_;
  TCRCommand* parent_command_ = nullptr;
  std::unique_ptr<TCRCommand> batch_command_;
  void* component_ = nullptr;
  TCRConnection* connection_ = nullptr;
  std::unique_ptr<TParamDescs> params_;
  std::unique_ptr<TDAParamsInfo> params_info_;
  bool flag5_ = false;
  bool param_check_ = true;
  bool parse_disabled_ = false;
  bool quote_names_ = false;
  bool trim_fixed_char_ = false;
  bool enable_bcd_ = false;
  bool enable_fmtbcd_ = false;
  int32_t batch_iters_ = 1;
  int32_t batch_offset_ = 0;
  int32_t batch_counter_ = 0;
  int32_t rows_processed_ = 0;
  bool flag31_ = false;
  bool executing_ = false;
};

using TCRCommandClassRef = const TCRCommandClass*;

}  // namespace kestro
