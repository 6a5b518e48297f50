// The Firebird record set: construction and wiring, the statement life as the record set
// drives it, the cached server facts, the properties and the unit start-up.
#include "firebird/IBCClassesRecordSet.h"

#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesTransaction.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/Units.h"

namespace kestro {

// ---- construction ---------------------------------------------------------------------------

TGDSRecordSet::TGDSRecordSet() { fetch_rows_ = 25; }

// Close runs here rather than being left to the base destructor because virtual calls still reach
// this class's overrides at this point; later they would not.
TGDSRecordSet::~TGDSRecordSet() {
  try {
    Close();
  } catch (...) {
    // A destructor may not throw; the cursor goes with its statement.
  }
  FreeFetchBuffer();
  sqlda_.reset();
}

// Goes through SetCommand so that the typed command pointer and the connection are set along with
// the base's own.
void TGDSRecordSet::CreateCommand() { SetCommand(new TGDSCommand()); }

void TGDSRecordSet::SetCommand(TCRCommand* value) {
  TCRRecordSet::SetCommand(value);
  // A typed copy of the pointer the base receives, so the other methods need no cast. The cast
  // itself checks nothing; the assertion on the next line does, and it lets null through.
  gds_command_ = static_cast<TGDSCommand*>(value);
  KESTRO_ASSERT(value == nullptr || value->InheritsFrom(TGDSCommand::StaticClass()), "IBCClasses");
  // The record set follows its command's connection. A null command leaves the connection pointer
  // as it was.
  if (gds_command_ != nullptr) gds_connection_ = gds_command_->GDSConnection();
}

// Null is accepted and detaches the record set; the cached server facts then keep their last
// values.
void TGDSRecordSet::SetConnection(TCRConnection* value) {
  TCRRecordSet::SetConnection(value);
  gds_connection_ = static_cast<TGDSConnection*>(value);
  KESTRO_ASSERT(value == nullptr || value->InheritsFrom(TGDSConnection::StaticClass()), "IBCClasses");
}

// Null without a command, so a caller has to test the result, as ExecCommand does before it
// commits.
TCRTransaction* TGDSRecordSet::GetTransaction() const {
  return gds_command_ != nullptr ? gds_command_->GetTransaction() : nullptr;
}

TGDS* TGDSRecordSet::GetGDS() const { return gds_connection_ != nullptr ? gds_connection_->GetGDS() : nullptr; }

void TGDSRecordSet::Check(ISC_STATUS result) {
  // Zero and negative results pass; any positive one is an error. The client's end-of-rows result
  // of 100 is positive too, so a fetch has to deal with it before calling this.
  if (result < 1) return;
  // The error text comes from the command's status vector, so the failed call must have been given
  // that vector, as CloseServerCursor does.
  gds_connection_->ProcessError(gds_command_->StatusVector(), true, GetCommandOwner());
}

// ---- cached server facts --------------------------------------------------------------------

void TGDSRecordSet::RefreshServerFacts() {
  TGDSConnection* c = gds_connection_;
  if (c == nullptr) return;
  // While disconnected the last known answer stays; the server versions below follow the same
  // rule.
  is_firebird_server_ = c->GetConnected() ? c->IsFirebirdServer() : is_firebird_server_;
  if (c->GetConnected()) {
    server_major_version_ = c->GetServerMajorVersion();
    server_minor_version_ = c->GetServerMinorVersion();
  }
  // These three are read from the connection object whether or not it is connected, unlike the
  // server facts above.
  use_unicode_ = c->UseUnicode();
  bytes_per_char_ = c->GetCharLength();
  sql_dialect_ = c->SQLDialect();
}

// Asks the server side only while connected and otherwise answers from the cache, which starts as
// true. The two version getters work alike, with 0 until a first connected read.
bool TGDSRecordSet::GetIsFirebirdServer() {
  if (gds_connection_ != nullptr && gds_connection_->GetConnected()) is_firebird_server_ = gds_connection_->IsFirebirdServer();
  return is_firebird_server_;
}

int32_t TGDSRecordSet::GetServerMajorVersion() {
  if (gds_connection_ != nullptr && gds_connection_->GetConnected())
    server_major_version_ = gds_connection_->GetServerMajorVersion();
  return server_major_version_;
}

int32_t TGDSRecordSet::GetServerMinorVersion() {
  if (gds_connection_ != nullptr && gds_connection_->GetConnected())
    server_minor_version_ = gds_connection_->GetServerMinorVersion();
  return server_minor_version_;
}

// A connection object is enough here, connected or not. This getter and the next two fall back to
// the cached value when there is none: at first false, 1 byte per character and dialect 3.
bool TGDSRecordSet::GetUseUnicode() {
  if (gds_connection_ != nullptr) use_unicode_ = gds_connection_->UseUnicode();
  return use_unicode_;
}

int32_t TGDSRecordSet::GetBytesPerChar() {
  if (gds_connection_ != nullptr) bytes_per_char_ = gds_connection_->GetCharLength();
  return bytes_per_char_;
}

int32_t TGDSRecordSet::GetSQLDialect() {
  if (gds_connection_ != nullptr) sql_dialect_ = gds_connection_->SQLDialect();
  return sql_dialect_;
}

// ---- statement life -------------------------------------------------------------------------

void TGDSRecordSet::SetCommandTypeFromStatement() {
  // Type 0 means that no statement type is known. A plain select and a select for update become
  // cursors; everything else, EXECUTE PROCEDURE included, is a plain statement.
  const uint16_t type = gds_command_->StatementType();
  if (type == 0)
    SetCommandType(ctUnknown);
  else if (type == stmtSelect || type == stmtSelectForUpdate)
    SetCommandType(ctCursor);
  else
    SetCommandType(ctStatement);
}

bool TGDSRecordSet::IsCursorCommand() {
  // The command type is ctUnknown after an unprepare, so the decision then falls back to the
  // command's own statement type.
  if (GetCommandType() != ctUnknown) return TCRRecordSet::IsCursorCommand();
  const uint16_t type = gds_command_->StatementType();
  return type == stmtSelect || type == stmtSelectForUpdate;
}

void TGDSRecordSet::InternalPrepare() {
  // The command is prepared first because the next line derives the command type from its
  // statement type.
  gds_command_->Prepare();
  SetCommandTypeFromStatement();
}

void TGDSRecordSet::InternalUnprepare() {
  // Runs after the base unprepare, also when that throws: the base still sees the old command
  // type, and a failure can't leave a stale one behind.
  ScopeExit atExit([&] { SetCommandType(ctUnknown); });
  TCRRecordSet::InternalUnprepare();
}

void TGDSRecordSet::InternalExecute(int32_t iters, int32_t offset) {
  // Noted before anything runs: a statement that nobody prepared is prepared for this one
  // execution, while one the caller prepared is left alone at the end.
  const bool temporary = GetCommandType() != ctCursor && !prepared_;
  if (temporary) gds_command_->Prepare();
  ScopeExit atExit([&] {
    // The command type is read again here, since the last line of the method may have changed it.
    // A select that began as ctUnknown is ctCursor by now and stays prepared; an update is
    // unprepared.
    if (GetCommandType() != ctCursor && temporary) gds_command_->Unprepare();
  });
  TCRRecordSet::InternalExecute(iters, offset);
  SetCommandTypeFromStatement();
}

void TGDSRecordSet::ExecCommand(bool keepFields) {
  // Marks the command as executing until the method ends. The failure guard in the block clears
  // the mark for errors there, and the exit guard after it covers the rest.
  gds_command_->SetExecuting(true);
  {
    ScopeFail onFailure([&] {
      // If the failure cost the command its prepared state, the record set must forget it too, or
      // the next open would skip the prepare.
      if (prepared_ && gds_command_->GetCursorState() < csPrepared) prepared_ = false;
      if (AfterExecuteHook) AfterExecuteHook(false);
      gds_command_->SetExecuting(false);
    });
    // A command that has already been executed is used as it stands and is not run a second time.
    if (gds_command_->GetCursorState() != csExecuted) {
      // prepared_ isn't set by this call. That is how InternalClose later knows that the statement
      // was prepared just for this opening and has to be unprepared.
      if (!prepared_) InternalPrepare();
      gds_command_->InternalExecute();
    }
    // The exception leaves through the guard above, so the hook hears false and the executing mark
    // is cleared.
    if (!IsCursorCommand()) throw Exception(SNotRows);
    if (!keepFields) {
      // A prepared record set may already have its field descriptions, so they are checked on
      // demand; without a prepare they are checked at every open that doesn't keep the fields.
      if (prepared_) {
        if (FieldDescsNeedCheck()) CheckFieldDescs();
      } else {
        CheckFieldDescs();
      }
    }
  }
  ScopeExit done([&] { gds_command_->SetExecuting(false); });
  // With fetch-all or a smart fetch mode the rows are read now, before the success hook is called.
  if (FetchAllFlag() || SmartFetchState() != sfNone) {
    ScopeFail onFailure([&] {
      // InternalClose closes the server cursor only while the record set is active, and the
      // opening hasn't got that far yet. The flag is therefore raised for the clean-up and dropped
      // again after it.
      active_ = true;
      try {
        InternalClose();
      } catch (...) {
        // The fetch's own failure is the one the caller hears.
      }
      active_ = false;
    });
    FetchAll();
  }
  if (AfterExecuteHook) AfterExecuteHook(true);
  // A RETURNING statement run as a cursor on Firebird 5 with auto-commit commits its work.
  if (gds_command_->IsServerVersionAtLeast(5) && gds_command_->AutoCommit()) {
    const TCursorState state = gds_command_->GetCursorState();
    // Despite its name this flag is true for a statement that is not EXECUTE PROCEDURE and is
    // still in the executed state. The next one covers a command that is already inactive, using
    // the statement type kept for the record set. In any other cursor state neither holds and
    // nothing is committed.
    const bool executedProc = gds_command_->StatementType() != stmtExecProcedure && state == csExecuted;
    const bool inactiveProc = gds_command_->RecordSetStatementType() != stmtExecProcedure && state == csInactive;
    // The commit is a retaining one because it keeps the transaction context, and with it a cursor
    // that still has rows to deliver.
    if ((executedProc || inactiveProc) && gds_command_->SQLType() == qtInsertReturning &&
        GetCommandType() == ctCursor && GetTransaction() != nullptr)
      GetTransaction()->CommitRetaining();
  }
}

void TGDSRecordSet::CloseServerCursor(ISC_STATUS& result) {
  TGDS* gds = GetGDS();
  // DSQL_close ends the cursor but keeps the prepared statement, so it can be executed again. The
  // result is handed back unchecked for the caller to decide when to raise the error.
  result = gds->Call([&] {
    return gds->isc_dsql_free_statement(gds_command_->StatusVector(), gds_command_->StatementHandlePtr(), DSQL_close);
  });
}

void TGDSRecordSet::InternalClose() {
  // Lowers the state to prepared but never raises it: a command that is less than prepared stays
  // so.
  if (gds_command_->GetCursorState() > csPrepared) gds_command_->SetCursorState(csPrepared);
  ISC_STATUS result = 0;
  const uint16_t type = gds_command_->StatementType();
  // A commit or rollback since the execution closed the server cursor already (closing it
  // again fails with "Attempt to reclose a closed cursor"), also when another transaction
  // has started since.
  if (Active() && gds_command_->GetStatementHandle() != 0 && gds_command_->CursorTransactionActive() &&
      (type == stmtSelect || type == stmtSelectForUpdate))
    CloseServerCursor(result);
  // The local clean-up comes before the check of the server's answer, so a failed cursor close
  // still releases the record set's side before the error is raised.
  TCRRecordSet::InternalClose();
  if (!prepared_) InternalUnprepare();
  Check(result);
}

void TGDSRecordSet::Reopen() {
  // Closes just the server cursor and leaves the statement prepared for the next run. Here the
  // result is checked at once, so a failed close stops the reopen before the base starts it.
  if (SmartFetchState() == sfNone && Active() && gds_command_->GetStatementHandle() != 0) {
    ISC_STATUS result = 0;
    CloseServerCursor(result);
    Check(result);
  }
  TCRRecordSet::Reopen();
}

void TGDSRecordSet::UnprepareKeepState() {
  TGDSConnection* c = gds_connection_;
  // Takes the server facts while the connection can still answer, so the cached getters have
  // values afterwards. With a lost connection the earlier values are kept and nothing is asked.
  if (c != nullptr && c->GetGDS() != nullptr && !c->GetGDS()->ConnectionLost.load()) {
    try {
      RefreshServerFacts();
    } catch (...) {
      // The facts are refreshed on the next prepare all the same.
    }
  }
  TCRRecordSet::UnprepareKeepState();
}

void TGDSRecordSet::FetchAll() {
  const TCursorState state = gds_command_->GetCursorState();
  // Also stops a nested call: while the loop below runs the state is csFetchingAll, and a FetchAll
  // reached from inside Fetch returns at once.
  if (state >= csFetchingAll || state == csInactive) return;
  gds_command_->SetCursorState(csFetchingAll);
  // A failed fetch must not leave the command marked as fetching everything. An inactive state set
  // on the way is kept, since csFetched would claim a cursor that is gone.
  ScopeFail onFailure([&] {
    if (gds_command_->GetCursorState() != csInactive) gds_command_->SetCursorState(csFetched);
  });
  while (Fetch(false)) {
  }
}

void TGDSRecordSet::SetToEnd() {
  // The last row isn't known until all rows have been fetched, so this has to come before the base
  // moves to the end.
  FetchAll();
  TCRRecordSet::SetToEnd();
}

// ---- properties -----------------------------------------------------------------------------

bool TGDSRecordSet::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prAllFieldsAsStrings: all_fields_as_strings_ = value.AsBoolean(); return true;
    case prUnprepareAfterFetch: unprepare_after_fetch_ = value.AsBoolean(); return true;
    // This setting lives in the command, here and in GetProp, so both need a command to be set.
    // The other cases store a flag of the record set.
    case prQueryRowsAffected: return gds_command_->SetProp(prQueryRowsAffected, value);
    case prDeferBlobRead: defer_blob_read_ = value.AsBoolean(); return true;
    case prArrayElementFields: array_element_fields_ = value.AsBoolean(); return true;
    case prDeferArrayRead: defer_array_read_ = value.AsBoolean(); return true;
    case prBooleanDomains: boolean_domains_ = value.AsBoolean(); return true;
    case prDomainNames: domain_names_ = value.AsBoolean(); return true;
    // prCursorName has no case above, so an attempt to set it ends up in the base class.
    default: return TCRRecordSet::SetProp(prop, value);
  }
}

bool TGDSRecordSet::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prAllFieldsAsStrings: value = Variant(all_fields_as_strings_); return true;
    case prUnprepareAfterFetch: value = Variant(unprepare_after_fetch_); return true;
    case prCursorName: value = Variant(AnsiString(gds_command_->CursorName())); return true;
    case prQueryRowsAffected: return gds_command_->GetProp(prQueryRowsAffected, value);
    case prDeferBlobRead: value = Variant(defer_blob_read_); return true;
    case prArrayElementFields: value = Variant(array_element_fields_); return true;
    case prDeferArrayRead: value = Variant(defer_array_read_); return true;
    case prBooleanDomains: value = Variant(boolean_domains_); return true;
    case prDomainNames: value = Variant(domain_names_); return true;
    default: return TCRRecordSet::GetProp(prop, value);
  }
}

// ---- registration ---------------------------------------------------------------------------

const TCRRecordSetClass* GDSRecordSetClass() { return TGDSRecordSet::StaticClass(); }

namespace {

void InitIBCClassesRecordSet() { GDSClasses.RecordSetClass = TGDSRecordSet::StaticClass(); }
void FinalizeIBCClassesRecordSet() {
  // Clears the entry only if it still holds this class, so another class registered in the
  // meantime is left in place.
  if (GDSClasses.RecordSetClass == TGDSRecordSet::StaticClass()) GDSClasses.RecordSetClass = nullptr;
}

}  // namespace

KESTRO_UNIT("IBCClassesRecordSet", uoIBCClassesRecordSet, InitIBCClassesRecordSet, FinalizeIBCClassesRecordSet);

}  // namespace kestro
