// The Firebird command: statement life, row counters, cancel, plan, the SQL scan and the
// procedure call text.
#include "firebird/IBCClassesCommand.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "core/CLRClasses.h"
#include "core/CRParser.h"
#include "dataaccess/DAConsts.h"
#include "firebird/IBCBuffers.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCConsts.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCClassesTransaction.h"
#include "firebird/IBCDataTypeMap.h"
#include "firebird/IBCParser.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Guid.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"

namespace kestro {

namespace {

// Lexem codes of the Firebird lexer the scan reacts to.
constexpr int32_t lcEndCode = 0;
constexpr int32_t lcCloseParen = 9;
constexpr int32_t lcCommaCode = 12;
constexpr int32_t lcColon = 16;
constexpr int32_t lcQuestion = 21;
constexpr int32_t lcIdentCode = -103;
constexpr int32_t lcNumberCode = -105;
constexpr int32_t lcBlankCode = -107;
constexpr int32_t lcCommentCode = -108;
// The codes have to equal those that TIBCParser returns. A wrong number still compiles, but the
// scan then misses the word.
constexpr int32_t kwBEGIN = 104;
constexpr int32_t kwDELETE = 109;
constexpr int32_t kwEXECUTE = 114;
constexpr int32_t kwINSERT = 122;
constexpr int32_t kwOR = 135;
constexpr int32_t kwRETURNING = 144;
constexpr int32_t kwSELECT = 148;
constexpr int32_t kwUPDATE = 154;
constexpr int32_t kwWITH = 157;

// Compares plain ASCII ranges, so the result does not depend on the locale, and an accented letter
// needs a quoted name.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '_' || c == '$'; }

// A plain identifier, or a double-quoted one (inner quotes doubled).
bool IsOneIdentifier(std::string_view s) {
  if (s.empty()) return false;
  if (s.front() == '"') {
    // Two quotes and at least one character between them: an empty quoted name is refused.
    if (s.size() < 3 || s.back() != '"') return false;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] == '"') {
        // A quote inside must be followed by a second one that is not the closing quote. "a""b"
        // passes, "a"b" fails on the b, and "a"" fails because its second quote is already the
        // closing one.
        if (i + 2 >= s.size() || s[i + 1] != '"') return false;
        ++i;
      }
    }
    return true;
  }
  if (!IsIdentStart(s.front())) return false;
  for (char c : s)
    if (!IsIdentChar(c)) return false;
  return true;
}

// An identifier or PACKAGE.NAME (dots outside quotes split the parts).
bool IsProcIdentifier(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    // A doubled quote flips the flag twice, so it does not end the quoted part. PKG."My.Proc"
    // gives the two parts PKG and "My.Proc".
    if (s[i] == '"') quoted = !quoted;
    if (s[i] == '.' && !quoted) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  if (parts.size() > 2) return false;
  // An empty part fails here as well, which refuses "PKG." and ".NAME". CreateProcCall puts the
  // name into the SQL text, so a blank or a semicolon outside quotes must not get through.
  for (std::string_view part : parts)
    if (!IsOneIdentifier(part)) return false;
  return true;
}

}  // namespace

// ---- class functions ------------------------------------------------------------------------

const TSQLInfoClass* TGDSCommandClass::GetSQLInfoClass() const { return TIBCSQLInfo::StaticClass(); }
const TSQLParserClass* TGDSCommandClass::GetParserClass() const { return TIBCParser::StaticClass(); }
const TParamDescClass* TGDSCommandClass::GetParamDescClass() const { return TIBCParamDesc::StaticClass(); }
const TClass* TGDSCommandClass::GetMapRulesClass() const { return TIBCMapRules::StaticClass(); }
bool TGDSCommandClass::IsAllowedArrayType(Word dataType) const {
  return TCRCommandClass::IsAllowedArrayType(dataType) || (dataType >= 102 && dataType <= 105);
}

// ---- life -----------------------------------------------------------------------------------

TGDSCommand::TGDSCommand() {
  sql_type_ = qtUnknown;
  const TGUID g = CreateGUID();
  // The letter A and 8 + 4 + 4 + 16 = 32 hex digits, 33 characters in all. The letter comes first
  // because an SQL name cannot start with a digit, and the GUID keeps the cursor names of two
  // commands apart.
  std::snprintf(cursor_name_, sizeof cursor_name_, "A%.8x%.4x%.4x%.2x%.2x%.2x%.2x%.2x%.2x%.2x%.2x",
                static_cast<unsigned>(g.D1), static_cast<unsigned>(g.D2), static_cast<unsigned>(g.D3), g.D4[0],
                g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
}

TGDSCommand::~TGDSCommand() {
  // A handle can be left without an active cursor state, so both are tested.
  if (cursor_state_ != csInactive || *statement_cell_ != 0) FreeStatementNoRaise();
  ReleaseInterfaces();
  // FreeStatementNoRaise left an empty cell: the client knows it no more.
  delete statement_cell_;
}

void TGDSCommand::RaiseError(std::string_view message) { throw Exception(AnsiString(message)); }

TGDS* TGDSCommand::GetGDS() const { return gds_connection_ != nullptr ? gds_connection_->GetGDS() : nullptr; }

void TGDSCommand::CheckConnection() const {
  // Callers use the connection pointer right after this check without testing it again.
  if (gds_connection_ == nullptr) RaiseError(SCmdConnectionNotDefined);
  if (!gds_connection_->GetConnected()) RaiseError(SConnectionClosed);
}

void TGDSCommand::CheckTransaction() const {
  if (transaction_ == nullptr) RaiseError(SCmdTransactionNotAssigned);
  if (!transaction_->GetInTransaction()) RaiseError(STransactionInactive);
}

void TGDSCommand::CheckCursorOpened() const {
  if (cursor_state_ == csInactive) RaiseError(SCursorNotOpened);
}

void TGDSCommand::CheckStatus(ISC_STATUS result) {
  // The error goes through the connection's own error processing. The connection must exist here;
  // the callers reach the client through it and so have one.
  if (result > 0) gds_connection_->ProcessError(status_vector_, true, component_);
}

bool TGDSCommand::CursorTransactionActive() const {
  // An active transaction is not enough. After a commit and a new start the same object is active
  // again, but the cursor ended with the earlier transaction; the instance number taken at
  // execution tells the two apart.
  return transaction_ != nullptr && transaction_->GetInTransaction() && transaction_->Instance() == cursor_instance_;
}

bool TGDSCommand::IsFirebirdServer() const {
  // Without a connection the server counts as Firebird, so SQL text set before connecting still
  // gets its RETURNING clause scanned.
  if (gds_connection_ == nullptr || !gds_connection_->GetConnected()) return true;
  return gds_connection_->IsFirebirdServer();
}

bool TGDSCommand::IsServerVersionAtLeast(uint16_t major) const {
  // The version is unknown without a connection, so the answer is the cautious one: features tied
  // to a version stay off.
  if (gds_connection_ == nullptr || !gds_connection_->GetConnected()) return false;
  return gds_connection_->IsFirebirdServerAtLeast(major);
}

void TGDSCommand::SetConnection(TCRConnection* value) {
  if (value == connection_) return;
  // The statement belongs to the old attachment and has to be dropped while gds_connection_ still
  // points to it.
  if (cursor_state_ != csInactive) FreeStatement();
  TCRCommand::SetConnection(value);
  gds_connection_ = value != nullptr ? static_cast<TGDSConnection*>(value) : nullptr;
  KESTRO_ASSERT(value == nullptr || value->InheritsFrom(TGDSConnection::StaticClass()), "IBCClasses");
}

void TGDSCommand::SetTransaction(TCRTransaction* value) {
  if (value == transaction_) return;
  // A prepared or open statement is dropped first, so that it is not used under a transaction
  // other than its own.
  if (cursor_state_ != csInactive) FreeStatement();
  KESTRO_ASSERT(value == nullptr || value->InheritsFrom(TGDSTransaction::StaticClass()), "IBCClasses");
  transaction_ = static_cast<TGDSTransaction*>(value);
}

TCRTransaction* TGDSCommand::GetTransaction() { return transaction_; }

bool TGDSCommand::ParseStatementType(const uint8_t* reply, int32_t size, uint16_t& type) {
  type = 0;
  TInfoReader reader(reply, size > 0 ? static_cast<size_t>(size) : 0);
  TInfoItem item;
  // The reply has an item code, a 2-byte length with the low byte first, and the value. A length
  // of 4, 0 and a value of 1, 0, 0, 0 gives type 1. A reply that starts with another item answers
  // false.
  if (!reader.Next(item) || item.Code != isc_info_sql_stmt_type) return false;
  // A value that is cut off or has another length leaves the type at 0 but still answers true.
  if (item.Complete() && (item.Length == 2 || item.Length == 4)) type = static_cast<uint16_t>(item.Unsigned(0, 2));
  return true;
}

// Allocates a statement, prepares the text in the transaction, asks the server for the statement
// type and, if wanted, describes the parameters. InternalExecute chooses its client call by the
// type found here.
void TGDSCommand::Prepare() {
  CheckConnection();
  CheckTransaction();
  // A command that is already prepared keeps its statement; Unprepare must come first to prepare a
  // new text.
  if (cursor_state_ != csInactive) return;
  statement_type_ = 0;
  record_set_statement_type_ = 0;
  input_charsets_known_ = false;
  if (Trim(final_sql_).empty()) RaiseError(SEmptySQLStatement);
  TGDS* gds = GetGDS();
  // From the next call on a server statement may exist, so a later failure has to drop it. The
  // variant that does not raise is needed, because the first exception is still on its way.
  ScopeFail onFailure([&] { FreeStatementNoRaise(); });
  CheckStatus(gds->Call([&] {
    return gds->isc_dsql_alloc_statement2(status_vector_, gds_connection_->DatabaseHandlePtr(), statement_cell_);
  }));
  // The whole text with its length: a NUL inside must not cut the statement short.
  const AnsiString text = ToClientBytes(final_sql_, gds_connection_->UseUnicode());
  const unsigned short length = ClientTextLength(text);
  const ISC_STATUS prepared = gds->Call([&] {
    return gds->isc_dsql_prepare(status_vector_, transaction_->TransactionHandlePtr(), statement_cell_, length,
                                 text.c_str(), static_cast<unsigned short>(gds_connection_->SQLDialect()), nullptr);
  });
  CheckStatus(prepared);
  info_request_[0] = isc_info_sql_stmt_type;
  // A 4-byte type takes 1 + 2 + 4 = 7 bytes, which leaves one for the end mark.
  uint8_t reply[8] = {};
  CheckStatus(gds->Call([&] {
    return gds->isc_dsql_sql_info(status_vector_, statement_cell_, 1,
                                  reinterpret_cast<const ISC_SCHAR*>(info_request_), sizeof reply,
                                  reinterpret_cast<ISC_SCHAR*>(reply));
  }));
  uint16_t type = 0;
  if (!ParseStatementType(reply, sizeof reply, type)) RaiseError(SSQLInfoError);
  statement_type_ = type;
  record_set_statement_type_ = type;
  // These kinds are refused after the server has named them, and the scope guard above then drops
  // the statement.
  if (statement_type_ == stmtGetSegment || statement_type_ == stmtPutSegment || statement_type_ == stmtStartTrans)
    RaiseError(SUnsupportedSQLType);
  if (gds->GetOOApiVersion() == ooVer4) {
    statement_ = gds->OOApi->GetStatementInterface(status_vector_, statement_cell_);
    // An error in the status vector is turned into a positive result so that CheckStatus raises
    // it. Without an error the command goes on with no statement interface.
    if (statement_ == nullptr) CheckStatus(status_vector_[1] != 0 ? 1 : 0);
  }
  if (describe_params_) DescribeParams(true, 0);
  TCRCommand::Prepare();
}

// Used in the destructor and while another exception is being handled, where a second exception
// would end the program.
void TGDSCommand::FreeStatementNoRaise() noexcept {
  try {
    FreeStatement();
  } catch (...) {
    // NoRaise: the handle is forgotten in any case, and the server frees it with the attachment.
  }
  if (*statement_cell_ != 0) ParkStatementCell();
  statement_type_ = 0;
  cursor_state_ = csInactive;
}

void TGDSCommand::ParkStatementCell() noexcept {
  // Without a connection the serial is 0, which ReleaseClientStatementCells ignores, so such a
  // cell stays parked.
  ParkClientStatementCell(statement_cell_, gds_connection_ != nullptr ? gds_connection_->AttachSerial() : 0);
  // The command needs a cell of its own again: the parked one now belongs to the client, and the
  // next Prepare must start with an empty handle.
  statement_cell_ = new (std::nothrow) isc_stmt_handle(0);
  // Without memory for a new cell the command cannot go on safely.
  if (statement_cell_ == nullptr) std::terminate();
}

void TGDSCommand::FreeStatement() {
  ISC_STATUS result = 0;
  TGDS* gds = GetGDS();
  {
    // A handle that the client did not clear is still the client's, whatever the drop
    // answered (or when it was not asked, the connection being lost or closed): the client
    // writes into that cell at the detach, so it is parked, never freed with the command.
    ScopeExit leave([&] {
      if (*statement_cell_ != 0) ParkStatementCell();
      statement_type_ = 0;
      cursor_state_ = csInactive;
    });
    // The client is asked for the drop while the attachment is usable. Otherwise the call is
    // skipped and the guard above parks the cell.
    if (*statement_cell_ != 0 && gds_connection_ != nullptr && gds_connection_->GetConnected() && gds != nullptr &&
        !gds->ConnectionLost) {
      result = gds->Call([&] {
        // The interface belongs to the statement and is released before the statement is dropped.
        ReleaseInterfaces();
        // DSQL_drop removes the whole statement, not just its cursor, and the client sets the
        // handle to 0 when it succeeds.
        return gds->isc_dsql_free_statement(status_vector_, statement_cell_, DSQL_drop);
      });
    }
  }
  // The guard has already reset the state, so the command can be prepared again even when this
  // raises. A lost connection is not reported, since the server statement is gone with it.
  if (result > 0 && status_vector_[1] != isc_lost_db_connection) CheckStatus(result);
}

// ---- cells left to the client ---------------------------------------------------------------

namespace {

// The serial tells which attachment the statement belonged to, so that one detach releases its own
// cells and no others.
struct TParkedCell {
  isc_stmt_handle* Cell;
  uint64_t AttachSerial;
};

// Never destroyed: the client may write into the cells until the process ends (its own
// shutdown detaches what is still attached), and the list keeps them reachable.
std::mutex& ParkedLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<TParkedCell>& ParkedCells() {
  static auto* cells = new std::vector<TParkedCell>;
  return *cells;
}

}  // namespace

// Takes over the cell: the caller must not free it or use it again.
void ParkClientStatementCell(isc_stmt_handle* cell, uint64_t attachSerial) noexcept {
  std::lock_guard<std::mutex> guard(ParkedLock());
  try {
    ParkedCells().push_back({cell, attachSerial});
  } catch (...) {
    // Without room in the list the cell is left unreachable, never freed.
  }
}

void ReleaseClientStatementCells(uint64_t attachSerial) noexcept {
  // Serial 0 marks cells parked without a connection; no detach tells when the client is finished
  // with them.
  if (attachSerial == 0) return;
  std::lock_guard<std::mutex> guard(ParkedLock());
  std::vector<TParkedCell>& cells = ParkedCells();
  // The detach of the attachment has returned in this thread: the client has cleared the
  // cells of the statements it dropped with it. A cell it did not clear stays parked.
  auto kept = std::remove_if(cells.begin(), cells.end(), [&](const TParkedCell& parked) {
    // With parked cells of the serials 5, 7 and 5, the last still not 0, a release of serial 5
    // frees the first one and keeps the other two in order. The test runs once for each entry, so
    // deleting inside it does not free a cell twice.
    if (parked.AttachSerial != attachSerial || *parked.Cell != 0) return false;
    delete parked.Cell;
    return true;
  });
  // The entries behind the kept ones are leftovers of the move; they are dropped here without
  // touching the cells.
  cells.erase(kept, cells.end());
}

size_t ParkedClientStatementCells() noexcept {
  std::lock_guard<std::mutex> guard(ParkedLock());
  return ParkedCells().size();
}

void TGDSCommand::Unprepare() {
  if (cursor_state_ != csInactive) FreeStatement();
  TCRCommand::Unprepare();
}

void TGDSCommand::Close() {
  // Drops the complete statement, so a new execution has to prepare the text again.
  if (cursor_state_ != csInactive) FreeStatement();
}

void TGDSCommand::AllocSQLDAs(int32_t inCount, int32_t outCount) {
  TGDS* gds = GetGDS();
  const TXSQLVARType layout =
      gds != nullptr && gds->ClientVersion.Version >= GDSVersion(7) ? vtGDS7 : vtGDS;
  for (std::unique_ptr<TSQLDA>* da : {&in_sqlda_, &out_sqlda_}) {
    // The buffers are kept as long as the layout fits. A client of another version needs a
    // different structure, and reading one layout as the other would mix up the fields.
    if (*da == nullptr || (*da)->VarType() != layout) *da = std::make_unique<TSQLDA>(gds_connection_, layout);
  }
  in_sqlda_->AllocSQLDA(inCount);
  out_sqlda_->AllocSQLDA(outCount);
}

void TGDSCommand::DescribeStatement(bool describeInput) {
  // Describing the input starts from empty descriptors; otherwise existing ones are reused, which
  // keeps the input values already bound.
  if (describeInput || in_sqlda_ == nullptr || out_sqlda_ == nullptr) AllocSQLDAs(0, 0);
  TGDS* gds = GetGDS();
  // The dialect is 1..3 (the connection's SetProp checks it).
  const auto dialect = static_cast<unsigned short>(gds_connection_->SQLDialect());
  using TDescribe = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short, XSQLDA*);
  auto describe = [&](TDescribe call, TSQLDA& da) {
    auto once = [&] {
      return gds->Call(
          [&] { return call(status_vector_, statement_cell_, dialect, static_cast<XSQLDA*>(da.Buffer())); });
    };
    CheckStatus(once());
    // The first call reports the number of columns even when the block is too small for them. With
    // 0 slots and 5 columns the block grows to 5, and the second call fills them in.
    if (da.Sqln() < da.Sqld()) {
      da.AllocSQLDA(da.Sqld());
      CheckStatus(once());
    }
  };
  if (describeInput) describe(gds->isc_dsql_describe_bind, *in_sqlda_);
  // The columns of a plain select are not described here.
  if (statement_type_ != stmtSelect) describe(gds->isc_dsql_describe, *out_sqlda_);
}

// ---- execution ------------------------------------------------------------------------------

void TGDSCommand::Execute() {
  // A call that comes while the statement is being executed returns without doing anything.
  if (cursor_state_ == csExecuting) return;
  executing_ = true;
  {
    // The state is reset before the handler is called, so the handler finds a command that is no
    // longer executing and may start it again.
    ScopeFail onFailure([&] {
      executing_ = false;
      if (AfterExecute) AfterExecute(false);
    });
    InternalExecute();
  }
  {
    ScopeFail onFailure([&] {
      executing_ = false;
      if (AfterExecute) AfterExecute(false);
    });
    ReadOutParams();
  }
  executing_ = false;
  // This call stands outside both guards. An exception from the handler itself therefore does not
  // lead to a second call with false.
  if (AfterExecute) AfterExecute(true);
}

void TGDSCommand::InternalExecute() {
  // Remembers whether this method prepares the statement. If it does, it also drops it, after
  // success and after failure; a statement prepared by the caller stays.
  const bool wasPrepared = GetPrepared();
  if (!wasPrepared) Prepare();
  {
    ScopeFail onFailure([&] {
      running_ = false;
      if (!wasPrepared) FreeStatementNoRaise();
    });
    // Parameter values, blobs and arrays have to be in place before the call, because the client
    // reads them from the input descriptor.
    WriteParams();
    WriteBlobsAndArrays();
    const TCursorState before = cursor_state_;
    cursor_state_ = csExecuting;
    TGDS* gds = GetGDS();
    isc_tr_handle* tr = transaction_->TransactionHandlePtr();
    const auto dialect = static_cast<unsigned short>(gds_connection_->SQLDialect());
    XSQLDA* in = in_sqlda_ != nullptr ? static_cast<XSQLDA*>(in_sqlda_->Buffer()) : nullptr;
    XSQLDA* out = out_sqlda_ != nullptr ? static_cast<XSQLDA*>(out_sqlda_->Buffer()) : nullptr;
    // BreakExec tests this flag from another thread. It is set just around the client calls, so a
    // cancel at another time does nothing.
    running_ = true;
    const ISC_STATUS result = gds->Call([&] {
      switch (statement_type_) {
        case stmtSelect: case stmtSelectForUpdate:
          // A query gets no output descriptor, because its rows are fetched later. A procedure
          // answers with a single row, which the next case receives directly in the output
          // descriptor.
          return gds->isc_dsql_execute2(status_vector_, tr, statement_cell_, dialect, in, nullptr);
        case stmtExecProcedure:
          return gds->isc_dsql_execute2(status_vector_, tr, statement_cell_, dialect, in, out);
        default:
          return gds->isc_dsql_execute(status_vector_, tr, statement_cell_, dialect, in);
      }
    });
    // The cursor name lets other statements refer to the current row with WHERE CURRENT OF. It can
    // be given once the statement has been executed.
    if (statement_type_ == stmtSelectForUpdate && result == 0) {
      const ISC_STATUS named =
          gds->Call([&] { return gds->isc_dsql_set_cursor_name(status_vector_, statement_cell_, cursor_name_, 0); });
      if (named > 0) {
        running_ = false;
        // The statement did run and only the naming failed, so the state says executed before the
        // error is raised.
        cursor_state_ = csExecuted;
        CheckStatus(named);
      }
    }
    running_ = false;
    if (result != 0) {
      // A failed execution returns to the earlier state, so a statement that was prepared can be
      // executed again. The error is raised further down, after the state is right.
      cursor_state_ = before;
    } else {
      cursor_state_ = csExecuted;
      // CursorTransactionActive compares this number later to see whether the cursor's transaction
      // is still the same one.
      cursor_instance_ = transaction_->Instance();
      // The statement has done its work: counts that cannot be read are unknown (-1), never
      // a failure reported for work that the next commit stores all the same.
      try {
        ReadRowCounts();
      } catch (const Exception&) {
        inserted_rows_ = updated_rows_ = deleted_rows_ = 0;
        rows_affected_ = -1;
      }
    }
    CheckStatus(result);
  }
  if (!wasPrepared) FreeStatement();
}

bool TGDSCommand::ParseRecordCounts(const uint8_t* reply, int32_t size, int32_t& inserted, int32_t& updated,
                                    int32_t& deleted) {
  inserted = updated = deleted = 0;
  TInfoReader reader(reply, size > 0 ? static_cast<size_t>(size) : 0);
  TInfoItem records;
  // The counts come as one outer item whose value is again a row of items, so it needs a second
  // reader.
  if (!reader.Next(records) || records.Code != isc_info_sql_records) return false;
  // The counters are items of their own inside the value; one that runs past it stops the
  // walk.
  TInfoReader counters(records);
  TInfoItem item;
  while (counters.Next(item) && item.Complete()) {
    int32_t value = 0;
    // An inner item with length 4, 0 and value 3, 0, 0, 0 for the insert count gives 3 inserted
    // rows. Other lengths count as 0.
    if (item.Length == 4) value = item.Int32(0);
    else if (item.Length == 2) value = static_cast<uint16_t>(item.Unsigned(0, 2));
    else if (item.Length == 1) value = item.Byte(0);
    switch (item.Code) {
      case isc_info_req_insert_count: inserted = value; break;
      case isc_info_req_update_count: updated = value; break;
      case isc_info_req_delete_count: deleted = value; break;
      default: break;  // isc_info_req_select_count
    }
  }
  return true;
}

void TGDSCommand::ReadRowCounts() {
  // Reset first, so that a statement without counts does not show those of the one before.
  inserted_rows_ = updated_rows_ = deleted_rows_ = rows_affected_ = 0;
  if (!query_rows_affected_ || !GetPrepared()) return;
  if (statement_type_ == stmtDDL || statement_type_ == stmtCommit || statement_type_ == stmtRollback ||
      statement_type_ == stmtSetGenerator)
    return;
  // The server reports INSERT ... RETURNING and EXECUTE BLOCK as procedure calls. These two can
  // have row counts, so the kind found by ParseSQL decides; a plain procedure call is not asked.
  if (statement_type_ == stmtExecProcedure && sql_type_ != qtInsertReturning && sql_type_ != qtExecuteBlock) return;
  TGDS* gds = GetGDS();
  info_request_[0] = isc_info_sql_records;
  CheckStatus(gds->Call([&] {
    return gds->isc_dsql_sql_info(status_vector_, statement_cell_, 1,
                                  reinterpret_cast<const ISC_SCHAR*>(info_request_), sizeof info_buffer_,
                                  reinterpret_cast<ISC_SCHAR*>(info_buffer_));
  }));
  if (!ParseRecordCounts(info_buffer_, sizeof info_buffer_, inserted_rows_, updated_rows_, deleted_rows_))
    RaiseError(SSQLInfoError);
  rows_affected_ = inserted_rows_ + updated_rows_ + deleted_rows_;
}

void TGDSCommand::BreakExec() {
  // Meant for a thread other than the one that is waiting in the client call.
  if (!running_ || gds_connection_ == nullptr) return;
  TGDS* gds = GetGDS();
  if (gds == nullptr) return;
  // A client library without the cancel function has a stub in its place, and the caller is told
  // that cancelling is not supported.
  if (IsGDSStub(gds->CancelEntry)) TCRCommand::RaiseNotSupported();
  // A status vector of its own: the executing thread's one receives its own error.
  std::memset(cancel_status_, 0, sizeof cancel_status_);
  const ISC_STATUS result = gds->Call([&] {
    return gds->CancelEntry(cancel_status_, gds_connection_->DatabaseHandlePtr(), GDSCancelOption.load());
  });
  // The statement may finish between the test of running_ and the cancel. The server then has
  // nothing to cancel, which is no error for the caller.
  if (result != 0 && cancel_status_[1] != isc_nothing_to_cancel && result != isc_nothing_to_cancel)
    gds_connection_->ProcessError(cancel_status_, true, component_);
}

AnsiString TGDSCommand::GetPlan(bool detailed) {
  AnsiString plan;
  if (gds_connection_ != nullptr && GetGDS() != nullptr && GetGDS()->GetOOApiVersion() == ooVer4) return GetOOPlan(detailed);
  if (!GetPrepared()) return plan;
  switch (statement_type_) {
    case stmtSelect: case stmtUpdate: case stmtDelete: case stmtExecProcedure: case stmtSelectForUpdate: break;
    default: return plan;
  }
  // The size is passed as a signed 16-bit number, so it must stay at or below 32767.
  std::vector<uint8_t> buffer(16384);
  const uint8_t item = detailed ? isc_info_sql_explain_plan : isc_info_sql_get_plan;
  info_request_[0] = item;
  TGDS* gds = GetGDS();
  CheckStatus(gds->Call([&] {
    // The buffer's 16384 bytes.
    return gds->isc_dsql_sql_info(status_vector_, statement_cell_, 1,
                                  reinterpret_cast<const ISC_SCHAR*>(info_request_), static_cast<short>(buffer.size()),
                                  reinterpret_cast<ISC_SCHAR*>(buffer.data()));
  }));
  TInfoReader reader(buffer.data(), buffer.size());
  TInfoItem answer;
  // An answer without the requested item means that there is no plan, and the result stays empty.
  if (!reader.Next(answer) || answer.Code != item) return plan;
  AnsiString text;
  ClientBufToString(text, answer.Value, static_cast<int32_t>(answer.Available), gds_connection_->UseUnicode());
  text = Trim(text);
  plan.reserve(text.size() + 16);
  for (char c : text) {
    // Line ends become CR LF: "A\nB" turns into "A\r\nB". Trim has already removed the line breaks
    // at both ends.
    if (c == '\n') plan += '\r';
    plan += c;
  }
  return plan;
}

// ---- properties -----------------------------------------------------------------------------

bool TGDSCommand::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    // Decides whether Prepare goes on to describe the parameters.
    case prOption40: describe_params_ = value.AsBoolean(); return true;
    // Comes and goes as a number: a value other than 0 counts as true, and GetProp answers 1 or 0.
    case prOption49: has_out_params_ = value.AsInt64() != 0; return true;
    case prQueryRowsAffected: query_rows_affected_ = value.AsBoolean(); return true;
    case prParsedSQLType: sql_type_ = static_cast<TParsedSQLType>(value.AsInt64()); return true;
    case prStreamedBlobs: streamed_blobs_ = value.AsBoolean(); return true;
    case prCacheBlobs: cache_blobs_ = value.AsBoolean(); return true;
    case prCacheArrays: cache_arrays_ = value.AsBoolean(); return true;
    default: return TCRCommand::SetProp(prop, value);
  }
}

bool TGDSCommand::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    // A statement type code (isc_info_sql_stmt_*): below 100.
    case prStatementType: value = Variant(static_cast<short>(statement_type_)); return true;
    // The value -1 means that the statement ran but its counts could not be read.
    case prRowsAffected: value = Variant(rows_affected_); return true;
    case prOption40: value = Variant(describe_params_); return true;
    case prOption49: value = Variant(static_cast<int64_t>(has_out_params_ ? 1 : 0)); return true;
    // Reading this property, or the detailed plan, may ask the server again; the text is not kept
    // in the command.
    case prCmdPlan: value = Variant(GetPlan(false)); return true;
    case prQueryRowsAffected: value = Variant(query_rows_affected_); return true;
    case prParsedSQLType: value = Variant(static_cast<int64_t>(sql_type_)); return true;
    case prStreamedBlobs: value = Variant(streamed_blobs_); return true;
    case prCacheBlobs: value = Variant(cache_blobs_); return true;
    case prCacheArrays: value = Variant(cache_arrays_); return true;
    case prInsertedRows: value = Variant(inserted_rows_); return true;
    case prUpdatedRows: value = Variant(updated_rows_); return true;
    case prDeletedRows: value = Variant(deleted_rows_); return true;
    case prDetailedPlan: value = Variant(GetPlan(true)); return true;
    default: return TCRCommand::GetProp(prop, value);
  }
}

// ---- SQL text -------------------------------------------------------------------------------

void TGDSCommand::SetSQL(std::string_view value) {
  sql_ = AnsiString(value);
  const bool saved = param_check_;
  // With keep_params_ the scan is switched off for this one call: markers still become "?", but
  // the parameter list stays as the caller left it. The guard restores the setting even when the
  // parser raises.
  if (param_check_) param_check_ = !keep_params_;
  ScopeExit atExit([&] { param_check_ = saved; });
  final_sql_ = ParseSQL(sql_, params_.get(), "");
}

// Turns the markers into "?" for the server, collects the parameters and finds the kind of
// statement in one pass. "select * from t where id = :id" becomes "select * from t where id = ?"
// with a parameter named id. Without the scan the text is converted but no parameters are added.
AnsiString TGDSCommand::ParseSQL(std::string_view sql, TParamDescs* params, std::string_view /*prefix*/) {
  KESTRO_ASSERT(params != nullptr, "CRAccess");
  sql_type_ = qtUnknown;
  params_info_->Clear();
  const bool scan = param_check_;
  if (scan) params->Clear();
  AnsiStringBuilder out(static_cast<int32_t>(sql.size() + sql.size() / 2 + 1));
  std::unique_ptr<TParser> parser = TIBCParser::StaticClass()->Create(sql);
  // Blanks and comments have to come through as lexems, because the result is put together from
  // them.
  parser->OmitBlank = false;
  parser->OmitComment = false;
  parser->DecSeparator = '.';

  bool first = true;
  int32_t previous = 0;
  bool inBlock = false;
  bool returning = false;
  AnsiString outName;
  int32_t unnamed = 0;
  const bool firebird = IsFirebirdServer();
  AnsiString text;

  auto addOutput = [&] {
    // Nothing is added for an empty name, as after RETURNING *, which has no identifier.
    if (outName.empty()) return;
    TParamDesc* param = AddParam(params);
    param->SetName(outName);
    param->SetParamType(pdOutput);
    outName.clear();
  };

  // Lexems are copied from the text itself, so that literals and quoted names keep their
  // quotes.
  int64_t lexemStart = 0;
  auto copyLexem = [&] {
    const int64_t end = parser->CurrPos();
    if (end > lexemStart) out.Append(sql.substr(static_cast<size_t>(lexemStart), static_cast<size_t>(end - lexemStart)));
  };

  for (;;) {
    lexemStart = parser->CurrPos();
    const int32_t code = parser->GetNext(text);
    // Switches on at the lexem after the word. The kind becomes qtInsertReturning for an UPDATE or
    // DELETE with this clause too.
    if (!returning && previous == kwRETURNING && !inBlock && firebird) {
      returning = true;
      outName.clear();
      sql_type_ = qtInsertReturning;
    }
    const bool significant = code != lcBlankCode && code != lcCommentCode;
    if (first && significant && code != lcEndCode) {
      if (code == kwSELECT || code == kwWITH) sql_type_ = qtSelect;
      else if (code == kwINSERT && sql_type_ != qtInsertReturning) sql_type_ = qtInsert;
      else if (code == kwUPDATE) sql_type_ = qtUpdate;
      else if (code == kwDELETE) sql_type_ = qtDelete;
      first = false;
    }
    if (significant) {
      // Kinds made of several words are found by looking at the previous one. UPDATE OR INSERT
      // starts as qtUpdate and is changed when INSERT follows OR.
      if (previous == kwEXECUTE && code == lxBLOCK) sql_type_ = qtExecuteBlock;
      else if (previous == kwEXECUTE && code == lxPROCEDURE) sql_type_ = qtCallProc;
      else if (previous == kwOR && code == kwINSERT && sql_type_ == qtUpdate) sql_type_ = qtUpdateOrInsert;
    }
    // These words start code or a definition, where a colon stands before a variable and must stay
    // in the text. The flag lasts to the end of the text.
    if (code == kwBEGIN || code == lxDECLARE || code == lxALTER || code == lxCREATE || code == lxDROP ||
        code == lxGRANT || code == lxREVOKE)
      inBlock = true;

    // Markers after RETURNING stay in the text as well.
    const bool marker = (code == lcColon || code == lcQuestion) && !inBlock && !returning;
    if (!marker) {
      copyLexem();
      if (returning && scan && code != lcEndCode) {
        // Builds the output names from the parts of an expression: RETURNING ID, T.PRICE gives
        // RET_ID at the comma and RET_T_PRICE at the end of the text.
        if (code == lcIdentCode || code == lcNumberCode) outName = outName.empty() ? "RET_" + text : outName + "_" + text;
        else if (code == lcCommaCode) addOutput();
      }
      if (code == lcEndCode) {
        if (returning && scan) addOutput();
        break;
      }
      // Blanks and comments are passed over, so that EXECUTE and BLOCK still count as neighbours
      // with a comment between them.
      if (significant) previous = code;
      continue;
    }

    // A marker: the name follows.
    const int64_t markerEnd = parser->CurrPos();
    AnsiString nameText;
    const int64_t nameStart = markerEnd;
    // Read without keyword recognition, so a parameter may carry a reserved word as its name.
    const int32_t nameCode = parser->GetNextNoKeyword(nameText);
    AnsiString name;
    int64_t start = 0;
    int64_t end = 0;
    if ((nameCode == lcIdentCode || nameCode == lcNumberCode) && code == lcColon) {
      name = nameText;
      end = parser->CurrPos();
      start = nameStart;
    } else if (code == lcQuestion || nameCode == lcEndCode || nameCode == lcCloseParen || nameCode == lcCommaCode ||
               nameCode == lcBlankCode) {
      // An unnamed marker: the lexem after it is read again and copied.
      name = "p" + std::to_string(unnamed++);
      parser->Back();
      start = end = markerEnd;
    } else {
      // ":" before anything else is text.
      out.AppendChar(':');
      parser->Back();
      previous = code;
      continue;
    }
    // The quotes are taken off the parameter's name, while the stored positions still cover them
    // in the original text.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    if (scan) {
      TParamDesc* param = AddParam(params);
      param->SetName(name);
      // The positions refer to the original text, not to the one with "?", so they serve to find
      // the name in what the user wrote.
      AddParamInfo(name, static_cast<int32_t>(start), static_cast<int32_t>(end), param);
    }
    out.AppendChar('?');
    previous = code;
  }
  return out.ToString();
}

bool TGDSCommand::IsDMLStatement() {
  if (TCRCommand::IsDMLStatement()) return true;
  return sql_type_ == qtCallProc || sql_type_ == qtUpdateOrInsert;
}

AnsiString TGDSCommand::NormalizeProcName(std::string_view name) const {
  // In dialect 3 a quoted name keeps its case, so the SQL rules decide. In the other dialects, and
  // without a connection, names are upper case.
  if (gds_connection_ != nullptr && gds_connection_->SQLDialect() == 3)
    return const_cast<TGDSCommand*>(this)->GetSQLInfo()->NormalizeName(name, quote_names_, false);
  return UpperCase(Trim(name));
}

AnsiString TGDSCommand::CreateProcCall(std::string_view name, bool needDescribe, bool isQuery) {
  ScopeExit resetKind([&] { sql_type_ = qtUnknown; });
  const AnsiString trimmed = Trim(name);
  // Checked before the name reaches the SQL text, in both ways of building the call below.
  if (!IsProcIdentifier(trimmed)) RaiseError(Format(SInvalidProcName, {AnsiString(name)}));
  if (needDescribe) return GDSDescribedProcCall(*this, trimmed, isQuery);
  AnsiString result = AnsiString(isQuery ? "SELECT * FROM " : "EXECUTE PROCEDURE ") + NormalizeProcName(trimmed);
  // Two texts grow side by side: one with the names for the user, one with "?" for the server.
  // Procedure P with bound inputs A and B gives "EXECUTE PROCEDURE P(:A, :B)" and "EXECUTE
  // PROCEDURE P(?, ?)".
  AnsiString final = result;
  bool any = false;
  for (int32_t i = 0; i < params_->Count(); ++i) {
    TParamDesc* param = params_->Items(i);
    // Inputs without a value and outputs are left out.
    if (param->GetParamType() != pdInput || !param->GetIsBound()) continue;
    result += any ? ", " : "(";
    final += any ? ", " : "(";
    any = true;
    result += ":" + NormalizeProcName(param->GetName());
    final += "?";
  }
  // A procedure without bound inputs is called without parentheses.
  if (any) {
    result += ")";
    final += ")";
  }
  final_sql_ = final;
  sql_ = result;
  return result;
}

// ---- registration ---------------------------------------------------------------------------

namespace {

// A command the connection makes for itself runs in its internal transaction.
void BindInternalCommand(TGDSConnection& connection, TCRCommand& command) {
  command.SetTransaction(connection.GetGDSTransaction());
}

void InitIBCClassesCommand() {
  // The connection gets its command class through this table, so its unit does not depend on this
  // one.
  GDSClasses.CommandClass = TGDSCommand::StaticClass();
  GDSClasses.BindInternalCommand = &BindInternalCommand;
}
void FinalizeIBCClassesCommand() {
  // Cleared only while the entry is still this unit's own, so that a class registered later by
  // someone else stays.
  if (GDSClasses.CommandClass == TGDSCommand::StaticClass()) GDSClasses.CommandClass = nullptr;
  if (GDSClasses.BindInternalCommand == &BindInternalCommand) GDSClasses.BindInternalCommand = nullptr;
}

}  // namespace

KESTRO_UNIT("IBCClassesCommand", uoIBCClassesCommand, InitIBCClassesCommand, FinalizeIBCClassesCommand);

}  // namespace kestro
