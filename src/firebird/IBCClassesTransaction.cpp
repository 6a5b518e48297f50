// The Firebird transaction: the TPB, start, commit, rollback, savepoints, the id and the
// error processing.
#include "firebird/IBCClassesTransaction.h"

#include <algorithm>
#include <cstring>

#include "dataaccess/DAConsts.h"
#include "firebird/IBCBuffers.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCConsts.h"
#include "platform/Format.h"
#include "platform/Narrow.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"

namespace kestro {

const std::array<std::string_view, TPBNameCount> TPBNames = {
    "consistency",  "concurrency",    "shared",          "protected",        "exclusive",    "wait",
    "nowait",       "read",           "write",           "lock_read",        "lock_write",   "verb_time",
    "commit_time",  "ignore_limbo",   "read_committed",  "autocommit",       "rec_version",  "no_rec_version",
    "restart_requests", "no_auto_undo", "no_savepoint", "lock_timeout",
};

namespace {

constexpr int kCapacityStep = 2048;
constexpr int kLockTimeoutRow = 22;  // the row of "lock_timeout"; its item code is isc_tpb_lock_timeout

// The name an error gives a text item: "isc_tpb_lock_write".
AnsiString ItemName(uint8_t code) {
  if (code >= 1 && code <= TPBNameCount) return "isc_tpb_" + AnsiString(TPBNames[static_cast<size_t>(code - 1)]);
  return "isc_tpb_" + IntToStr(code);
}

int TPBCodeOfName(std::string_view name) {
  for (int i = 0; i < TPBNameCount; ++i)
    if (TPBNames[static_cast<size_t>(i)] == name) return i + 1;
  return 0;
}

}  // namespace

TGDSTransaction::TGDSTransaction()
    : status_vector_(std::make_unique<ISC_STATUS[]>(ISC_STATUS_LENGTH)), params_(std::make_unique<TStringList>()) {
  params_->OnChanging = MethodOf<&TGDSTransaction::ParamsChanging>(this);
  params_->OnChange = MethodOf<&TGDSTransaction::ParamsChanged>(this);
}

TGDSTransaction::~TGDSTransaction() {
  // The transaction is not ended on the server: its attachment ends it.
  transaction_handle_ = 0;
  params_->OnChanging.Clear();
  params_->OnChange.Clear();
}

void TGDSTransaction::ParamsChanging(TObject* /*sender*/) {
  if (Native() && GetInTransaction()) throw Exception(STransactionActive);
}

void TGDSTransaction::ParamsChanged(TObject* /*sender*/) { tpb_dirty_ = true; }

// ---- settings -------------------------------------------------------------------------------------

bool TGDSTransaction::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prIsolationLevel:
      if (value.AsInteger() != static_cast<int32_t>(IsolationLevel())) {
        TCRTransaction::SetProp(prop, value);
        tpb_dirty_ = true;
      }
      return true;
    case prReadOnly: {
      const bool changed = value.AsBoolean() != ReadOnly();
      TCRTransaction::SetProp(prop, value);
      if (changed) tpb_dirty_ = true;
      return true;
    }
    case prTPBParams:
      if (IsolationLevel() == ilCustom) {
        TStringList lines;
        SplitParamsText(value.AsString(), lines);
        AssignParams(lines);
      } else {
        params_->Clear();
      }
      return true;
    default:
      return true;
  }
}

bool TGDSTransaction::GetProp(int32_t prop, Variant& value) {
  if (prop == prTPBParams) {
    value = Trim(params_->Text());
    return true;
  }
  return TCRTransaction::GetProp(prop, value);
}

void TGDSTransaction::AssignParams(const TStringList& list) {
  TStringList lines;
  if (IsolationLevel() == ilCustom) {
    SplitParamsText(list.Text(), lines);
  } else {
    for (int i = 0; i < list.Count(); ++i) lines.Add(list.Strings(i));
  }
  params_->BeginUpdate();
  ScopeExit atExit([&] { params_->EndUpdate(); });
  params_->Clear();
  for (int i = 0; i < lines.Count(); ++i) params_->Add(lines.Strings(i));
}

void TGDSTransaction::AssignConnect(TCRTransaction* source) {
  TCRTransaction::AssignConnect(source);
  auto* gdsSource = dynamic_cast<TGDSTransaction*>(source);
  KESTRO_ASSERT(gdsSource != nullptr, "IBCClasses");
  transaction_handle_ = gdsSource->transaction_handle_;
  ++instance_;
  gds_ = gdsSource->gds_;
}

void TGDSTransaction::AssignHandle(const TGDSTransaction* source) {
  if (source == this) return;
  CheckInactive();
  transaction_handle_ = source != nullptr ? source->transaction_handle_ : 0;
  ++instance_;
  if (source != nullptr && source->gds_ != nullptr) gds_ = source->gds_;
}

TGDSConnection* TGDSTransaction::GetConnection(int32_t index) const {
  return dynamic_cast<TGDSConnection*>(Connections(index));
}

bool TGDSTransaction::IsReadOnlyReadCommitted() const { return ReadOnly() && IsolationLevel() == ilReadCommitted; }

// ---- the TPB --------------------------------------------------------------------------------------

void TGDSTransaction::BuildTPB() {
  TParamBufferWriter writer(tpb_, tpb_length_, kCapacityStep, &ItemName);
  ScopeFail onFailure([&] { writer.Discard(); });
  writer.Start(isc_tpb_version3);
  const uint8_t access = ReadOnly() ? isc_tpb_read : isc_tpb_write;
  switch (IsolationLevel()) {
    case ilReadCommitted:
      writer.Code(isc_tpb_read_committed);
      writer.Code(isc_tpb_rec_version);
      writer.Code(isc_tpb_nowait);
      writer.Code(access);
      break;
    case ilReadUnCommitted:
      RaiseError(SUnsupportedIsolationLevel);
    case ilRepeatableRead:
    case ilSnapshot:
      writer.Code(isc_tpb_concurrency);
      writer.Code(isc_tpb_nowait);
      writer.Code(access);
      break;
    case ilIsolated:
      writer.Code(isc_tpb_consistency);
      writer.Code(access);
      break;
    case ilCustom:
      break;
  }

  for (int i = 0; i < params_->Count(); ++i) {
    const AnsiString& line = params_->Strings(i);
    const size_t equals = line.find('=');
    AnsiString name;
    AnsiString value;
    if (equals == AnsiString::npos) {
      name = LowerCase(Trim(line));
    } else {
      name = LowerCase(Trim(std::string_view(line).substr(0, equals)));
      value = line.substr(equals + 1);
    }
    if (name.empty()) continue;
    if (name.starts_with("isc_tpb_")) name.erase(0, 8);
    const int code = TPBCodeOfName(name);
    // An option given twice is written once. Only the item codes count: a length or a
    // value byte that happens to equal a code does not.
    const uint8_t itemCode = static_cast<uint8_t>(code == kLockTimeoutRow ? isc_tpb_lock_timeout : code);
    if (code != 0 && writer.HasItem(itemCode)) continue;
    if ((code >= isc_tpb_consistency && code <= isc_tpb_write) ||
        (code >= isc_tpb_ignore_limbo && code <= isc_tpb_no_savepoint)) {
      writer.Code(itemCode);
    } else if (code == isc_tpb_lock_read || code == isc_tpb_lock_write) {
      writer.Text(itemCode, value);
    } else if (code == kLockTimeoutRow) {
      writer.Int32(itemCode, StrToIntDef(value, 10));
    } else if (code == 0) {
      RaiseError(Format(SUnknownTPBConstant, {name}));
    } else {
      RaiseError(Format(SUnsupportedTPBConstant, {AnsiString(TPBNames[static_cast<size_t>(code - 1)])}));
    }
  }
}

// ---- start and end --------------------------------------------------------------------------------

void TGDSTransaction::StartTransaction() {
  CheckInactive();
  const int32_t count = ConnectionCount();
  if (count == 0) throw Exception(SNoConnectionsInTransaction);
  std::vector<TGDSConnection*> connections;
  for (int32_t i = 0; i < count; ++i) {
    TGDSConnection* connection = GetConnection(i);
    KESTRO_ASSERT(connection != nullptr, "IBCClasses");
    if (!connection->GetConnected()) RaiseError(STransactionClosedConnection);
    connections.push_back(connection);
  }
  gds_ = connections[0]->GetGDS();
  if (tpb_dirty_) {
    BuildTPB();
    tpb_dirty_ = false;
  }

  // The client takes the count of attachments as a 16-bit number.
  const auto tebCount = CheckedNarrow<short>(count, "The number of connections in one transaction");
  std::vector<uint8_t> blocks(static_cast<size_t>(count) * TISC_TEB::Size, 0);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* block = blocks.data() + static_cast<size_t>(i) * TISC_TEB::Size;
    isc_db_handle* handle = connections[static_cast<size_t>(i)]->DatabaseHandlePtr();
    const uint8_t* tpb = tpb_.data();
    std::memcpy(block + TISC_TEB::DatabaseHandle, &handle, sizeof handle);
    std::memcpy(block + TISC_TEB::TPBLength, &tpb_length_, sizeof tpb_length_);
    std::memcpy(block + TISC_TEB::TPB, &tpb, sizeof tpb);
  }
  {
    ScopeFail onFailure([&] { transaction_handle_ = 0; });
    Check(gds_->Call([&] {
      return gds_->isc_start_multiple(status_vector_.get(), &transaction_handle_, tebCount, blocks.data());
    }));
  }
  ++instance_;
  undo_failed_ = false;
  SetNative(true);
}

void TGDSTransaction::Commit() {
  CheckActive();
  if (!Native()) return;
  if (undo_failed_) RollbackAfterFailedUndo();
  commit_failed_ = false;
  if (gds_->ConnectionLost.load()) {
    transaction_handle_ = 0;
    return;
  }
  const ISC_STATUS result =
      gds_->Call([this] { return gds_->isc_commit_transaction(status_vector_.get(), &transaction_handle_); });
  bool fatal = true;
  if (result > 0) {
    fatal = EIBCError::IsFatalError(static_cast<int32_t>(status_vector_[1]));
    commit_failed_ = true;
  }
  if (fatal) transaction_handle_ = 0;
  // The commit's error is the one the caller needs.
  ScopeFail onFailure([&] {
    if (fatal) {
      // The attachment is gone: there is nothing left to roll back.
      commit_failed_ = false;
    } else {
      Rollback();
    }
  });
  Check(result);
}

void TGDSTransaction::Rollback() {
  CheckActive();
  if (!Native()) return;
  if (gds_->ConnectionLost.load()) {
    transaction_handle_ = 0;
    return;
  }
  const ISC_STATUS result =
      gds_->Call([this] { return gds_->isc_rollback_transaction(status_vector_.get(), &transaction_handle_); });
  if (commit_failed_) {
    commit_failed_ = false;  // the handle stays as the call left it
  } else {
    transaction_handle_ = 0;
  }
  Check(result);
}

void TGDSTransaction::CommitRetaining() {
  CheckActive();
  if (undo_failed_) RollbackAfterFailedUndo();
  const ISC_STATUS result =
      gds_->Call([this] { return gds_->isc_commit_retaining(status_vector_.get(), &transaction_handle_); });
  // A commit that failed may have left the transaction and its work in place, which the
  // next commit would take in although the caller was told that this one failed. Whatever
  // the error (a network error too: the attachment may still be there), the work is rolled
  // back (retaining: the transaction stays); when even that fails, the handle is dropped,
  // so that no later commit through it can store the work, and the server undoes it when
  // the attachment ends. The commit's error is the one the caller needs.
  ScopeFail onFailure([&] {
    const ISC_STATUS undone =
        gds_->Call([this] { return gds_->isc_rollback_retaining(status_vector_.get(), &transaction_handle_); });
    if (undone > 0) transaction_handle_ = 0;
  });
  Check(result);
}

void TGDSTransaction::RollbackRetaining() {
  CheckActive();
  Check(gds_->Call([this] { return gds_->isc_rollback_retaining(status_vector_.get(), &transaction_handle_); }));
}

void TGDSTransaction::Reset() {
  TCRTransaction::Reset();
  transaction_handle_ = 0;
}

// ---- statements -----------------------------------------------------------------------------------

void TGDSTransaction::ExecuteImmediate(std::string_view text) {
  const AnsiString statement(text);
  const unsigned short length = ClientTextLength(statement);
  for (int32_t i = 0; i < ConnectionCount(); ++i) {
    TGDSConnection* connection = GetConnection(i);
    KESTRO_ASSERT(connection != nullptr && connection->GetGDS() != nullptr, "IBCClasses");
    TGDS* gds = connection->GetGDS();
    Check(gds->Call([&] {
      return gds->isc_dsql_execute_immediate(status_vector_.get(), connection->DatabaseHandlePtr(),
                                             &transaction_handle_, length, statement.c_str(),
                                             static_cast<unsigned short>(connection->SQLDialect()), nullptr);
    }));
  }
}

void TGDSTransaction::Savepoint(std::string_view name) {
  CheckActive();
  ExecuteImmediate("SAVEPOINT " + AnsiString(name));
}

void TGDSTransaction::ReleaseSavepoint(std::string_view name) {
  CheckActive();
  ExecuteImmediate("RELEASE SAVEPOINT " + AnsiString(name));
}

void TGDSTransaction::RollbackToSavepoint(std::string_view name) {
  CheckActive();
  // Work since the savepoint that cannot be undone because the connection failed may be
  // the work of a statement reported as failed: no commit of this transaction may store it
  // (see Commit). A rollback the server refused (no such savepoint) leaves the work as the
  // server has it.
  ScopeFail poison([&] {
    if (EIBCError::IsFatalError(static_cast<int32_t>(status_vector_[1]))) undo_failed_ = true;
  });
  ExecuteImmediate("ROLLBACK TO SAVEPOINT " + AnsiString(name));
}

void TGDSTransaction::RollbackAfterFailedUndo() {
  undo_failed_ = false;
  try {
    Rollback();
  } catch (const Exception&) {
    // The server undoes the work when the attachment ends: the handle is given up.
  }
  transaction_handle_ = 0;
  commit_failed_ = false;
  RaiseError(STransactionUndoFailed);
}

// ---- the id ---------------------------------------------------------------------------------------

int64_t TGDSTransaction::DecodeTransactionId(const uint8_t* answer, size_t size) {
  TInfoItem id;
  if (TInfoReader(answer, size).Next(id)) {
    if (id.Length == 4) return id.Int32(0);
    if (id.Length == 8) return static_cast<int64_t>(id.Unsigned(0, 8));
  }
  RaiseError(SUnsupportedTransactionIdLength);
}

int64_t TGDSTransaction::GetTransactionId() const {
  CheckActive();
  const ISC_SCHAR items[1] = {isc_info_tra_id};
  uint8_t answer[64] = {};
  Check(gds_->Call([&] {
    return gds_->isc_transaction_info(status_vector_.get(), const_cast<isc_tr_handle*>(&transaction_handle_), 1,
                                      items, sizeof answer, reinterpret_cast<ISC_SCHAR*>(answer));
  }));
  return DecodeTransactionId(answer, sizeof answer);
}

// ---- errors ---------------------------------------------------------------------------------------

void TGDSTransaction::Check(ISC_STATUS result) const {
  if (result <= 0) return;
  if (ConnectionCount() == 1) {
    TGDSConnection* connection = GetConnection(0);
    KESTRO_ASSERT(connection != nullptr, "IBCClasses");
    connection->ProcessError(status_vector_.get(), true, Owner());
  }
  ProcessError(status_vector_.get(), true);
}

void TGDSTransaction::ProcessError(ISC_STATUS* statusVector, bool raiseError) const {
  // The library of the start, or of the first connection before any start.
  TGDS* gds = gds_ != nullptr ? gds_ : GetConnection(0)->GetGDS();
  const int32_t sqlCode = gds->Call([&] { return gds->isc_sqlcode(statusVector); });
  int32_t errorNumber = 0;
  AnsiString msg, sqlErrMsg, sqlState;
  gds->GetErrorInfo(sqlCode, false, statusVector, errorNumber, msg, sqlErrMsg, sqlState);
  last_sql_code_ = sqlCode;
  EIBCError error(sqlCode, errorNumber, msg, sqlErrMsg, sqlState);
  bool fail = true;
  if (raiseError && OnError().Assigned()) OnError()(error, fail);
  if (fail) throw error;
  throw EAbort("");
}

}  // namespace kestro
