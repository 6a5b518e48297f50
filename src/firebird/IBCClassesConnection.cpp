// The Firebird connection: construction, binding, attach and detach, error processing,
// shared attachments, database creation, removal and online dump, and the unit start-up.
#include "firebird/IBCClassesConnection.h"

#include <algorithm>
#include <atomic>

#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesDatabaseInfo.h"
#include "firebird/IBCClassesTransaction.h"
#include "firebird/IBCTimeZone.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"

namespace kestro {

// The slots all start as null constants, so the object is ready before any start-up code runs, and
// units can enter themselves in whatever order they start.
TGDSClassRegistry GDSClasses;

// ---- class functions ----------------------------------------------------------------------------

const TCRCommandClass* TGDSConnectionClass::GetCommandClass() const {
  // The slot is read at the time of the call, so a command class entered later in start-up takes
  // effect from then on.
  return GDSClasses.CommandClass != nullptr ? GDSClasses.CommandClass : TCRConnectionClass::GetCommandClass();
}

const TCRRecordSetClass* TGDSConnectionClass::GetRecordSetClass() const {
  return GDSClasses.RecordSetClass != nullptr ? GDSClasses.RecordSetClass : TCRConnectionClass::GetRecordSetClass();
}

const TCRTransactionClass* TGDSConnectionClass::GetTransactionClass() const {
  return TGDSTransaction::StaticClass();
}

const TClass* TGDSConnectionClass::GetLoaderClass() const {
  return GDSClasses.LoaderClass != nullptr ? GDSClasses.LoaderClass : TCRConnectionClass::GetLoaderClass();
}

const TClass* TGDSConnectionClass::GetMetaDataClass() const {
  return GDSClasses.MetaDataClass != nullptr ? GDSClasses.MetaDataClass : TCRConnectionClass::GetMetaDataClass();
}

const TClass* TGDSConnectionClass::GetMapRulesClass() const {
  // Map rules have no slot of their own: they follow the command class, so filling CommandClass
  // switches both together.
  if (GDSClasses.CommandClass != nullptr) return GDSClasses.CommandClass->GetMapRulesClass();
  return TCRConnectionClass::GetMapRulesClass();
}

// ---- construction ---------------------------------------------------------------------------------

namespace {

// The library's time-zone utilities keep the connection that answers zone offsets as a raw
// pointer: a connection leaving the library must not stay there.
void ForgetZoneConnection(TGDS* gds, TGDSConnection* connection) {
  // A null library is accepted, because the destructor calls this before it tests gds_.
  if (gds == nullptr || !gds->OOApi || gds->OOApi->TimeZoneUtils == nullptr) return;
  if (gds->OOApi->TimeZoneUtils->ZoneConnection == connection) gds->OOApi->TimeZoneUtils->ZoneConnection = nullptr;
}

}  // namespace

namespace {

// A number of its own for every attachment this process makes (0: none).
uint64_t NewAttachSerial() {
  // fetch_add returns the old value, so the first attachment gets 0 + 1 = 1 and 0 stays free for
  // "none". Relaxed order is enough: the numbers need to differ, not to order other memory.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

TGDSConnection::TGDSConnection()
    : gds_ssl_options_(std::make_unique<TGDSSSLOptions>()),
      params_(std::make_unique<TStringList>()),
      database_info_(std::make_unique<TGDSDatabaseInfo>()) {
  params_->OnChanging = MethodOf<&TGDSConnection::ParamsChanging>(this);
  params_->OnChange = MethodOf<&TGDSConnection::ParamsChanged>(this);
  database_info_->SetConnection(this);
  ResetServerInfo();
}

// The order matters. The library first loses its pointers to this object, then a live attachment
// is detached while the handle and library are still there. The Params hooks are cleared last, so
// that the list cannot call back while the members are being destroyed.
TGDSConnection::~TGDSConnection() {
  ForgetZoneConnection(gds_, this);
  if (gds_ != nullptr) {
    gds_->RemoveNotification(TGDSNotificationEvent::Of<&TGDSConnection::OnClientLibraryRelease>(this));
    if (connected_) DetachQuietly();
  }
  // The DPB holds the password.
  std::fill(dpb_.begin(), dpb_.end(), uint8_t{0});
  params_->OnChanging.Clear();
  params_->OnChange.Clear();
}

// Detaches without a commit and without raising. A borrowed handle belongs to another connection,
// and a lost connection has nothing left to detach, so both are just forgotten. The local status
// array leaves status_vector_ with the error it may still hold. Statement cells are released only
// once the client confirms the detach with 0.
void TGDSConnection::DetachQuietly() noexcept {
  if (owns_handle_ && database_handle_ != 0 && gds_ != nullptr && !gds_->ConnectionLost.load()) {
    ISC_STATUS_ARRAY status = {};
    try {
      if (gds_->Call([&] { return gds_->isc_detach_database(status, &database_handle_); }) == 0)
        ReleaseClientStatementCells(attach_serial_);
    } catch (...) {
      // Quietly: the attachment is forgotten all the same.
    }
  }
  database_handle_ = 0;
  connected_ = false;
}

TGDSTransaction* TGDSConnection::GetGDSTransaction() const {
  auto* transaction = dynamic_cast<TGDSTransaction*>(GetInternalTransaction());
  KESTRO_ASSERT(transaction != nullptr, "IBCClasses");
  return transaction;
}

// ---- binding ----------------------------------------------------------------------------------------

namespace {

// The lower-cased extension of the file name part ("" when it has none).
AnsiString FileExtension(std::string_view path) {
  // The directory part is cut off first, so a dot in a folder name does not count:
  // "/data.old/sales" gives "", while "/data/Sales.FDB" gives ".fdb".
  const size_t nameStart = path.find_last_of("/\\");
  const std::string_view name = nameStart == std::string_view::npos ? path : path.substr(nameStart + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? AnsiString() : LowerCase(name.substr(dot));
}

}  // namespace

void TGDSConnection::BindClientLibrary() {
  if (client_library_.empty()) {
    // A Firebird file name selects the Firebird client; other extensions (".gdb" is used
    // with both servers) keep the kind chosen at start-up.
    const AnsiString extension = FileExtension(database_);
    if (extension == ".fdb" || extension == ".fb") GDSClientKind = 1;
  }
  BindGDS(GDSList->GetGDS(client_library_));
}

void TGDSConnection::BindGDS(TGDS* gds) {
  const auto event = TGDSNotificationEvent::Of<&TGDSConnection::OnClientLibraryRelease>(this);
  // On a change of library, the old one must drop both its release notification and its zone
  // pointer. Otherwise it would go on calling or using a connection that now belongs to another
  // library.
  if (gds_ != nullptr && gds_ != gds) {
    gds_->RemoveNotification(event);
    ForgetZoneConnection(gds_, this);
  }
  gds_ = gds;
  if (gds_ != nullptr) gds_->AddNotification(event);
}

void TGDSConnection::OnClientLibraryRelease() {
  // The library goes away only when the process ends, possibly after the client library
  // has shut down itself: the attachment is forgotten, never detached from here.
  connected_ = false;
  // A borrowed handle is forgotten in the same way as an own one, which brings the connection back
  // to its unattached state. The library pointer is cleared last, after the transaction has been
  // reset.
  database_handle_ = 0;
  owns_handle_ = true;
  if (GetInternalTransaction() != nullptr) GetInternalTransaction()->Reset();
  gds_ = nullptr;
}

// Without a library the answer is 0, which compares as older than every real version: a test such
// as "below 3.0" is then true.
Currency TGDSConnection::ClientVersionNumber() const { return gds_ != nullptr ? gds_->ClientVersion.Version : 0; }

// ---- attaching --------------------------------------------------------------------------------------

AnsiString TGDSConnection::GetDatabasePath() const {
  return BuildDatabasePath(GetServer(), port_, protocol_, database_, ip_version_, gds_ssl_options_->GetSSLSuffix());
}

void TGDSConnection::AddUtf8FilenameLine() {
  const Currency version = ClientVersionNumber();
  // The line is added from 2.5 up to, but not including, 6.0: a 2.1 client is left alone, a 3.0
  // client gets it. The search below keeps a reconnect from adding it twice.
  if (version < GDSVersion(2, 5) || version >= GDSVersion(6)) return;
  for (int i = 0; i < params_->Count(); ++i)
    if (SameText(params_->Strings(i), "utf8_filename")) return;
  params_->Add("utf8_filename");
}

// The filename line comes before the dirty test so that it can still enter the DPB built for this
// attach. The lengths must be checked because the call takes them as short: 32768 would arrive as
// -32768. The result is returned unchecked, so that the caller can prepare its error handling
// first.
ISC_STATUS TGDSConnection::AttachDatabase(const AnsiString& path) {
  CheckClientBufferLength(path.size(), SDatabasePathTooLong);
  AddUtf8FilenameLine();
  // The flag is cleared after BuildDPB has returned. If a line raises there, the DPB stays dirty
  // and the next attach builds it again.
  if (dpb_dirty_) {
    BuildDPB();
    dpb_dirty_ = false;
  }
  CheckClientBufferLength(static_cast<size_t>(dpb_length_), SDPBTooLong);
  return gds_->Call([&] {
    // Both lengths are checked against 32767 above.
    return gds_->isc_attach_database(status_vector_, static_cast<short>(path.size()), path.c_str(), &database_handle_,
                                     static_cast<short>(dpb_length_), reinterpret_cast<const ISC_SCHAR*>(dpb_.data()));
  });
}

void TGDSConnection::Connect(std::string_view connectString) {
  if (connected_) return;
  BindClientLibrary();
  const AnsiString path = GetDatabasePath();
  // The result is held back and checked below, once the text mode and the mask for error messages
  // are in place.
  const ISC_STATUS result = AttachDatabase(path);

  // The messages of a failed attach are read as the client's bytes, and the passphrase
  // that the path may carry is not shown.
  const bool useUnicode = use_unicode_;
  use_unicode_ = false;
  // The mask stays empty when SSL is off, and ProcessError then replaces nothing.
  masked_text_ = gds_ssl_options_->Enabled ? gds_ssl_options_->ClientPassPhrase : AnsiString();
  {
    ScopeExit restore([&] {
      use_unicode_ = useUnicode;
      masked_text_.clear();
    });
    // The handle is cleared unless the error handling has made a connection in the meantime; that
    // one must keep its handle. This runs before the text settings are restored, since scope
    // objects end in reverse order.
    ScopeFail forgetOnFailure([&] {
      if (!connected_) database_handle_ = 0;
    });
    try {
      Check(result);
    } catch (const EFailOver&) {
      // The error handling reconnected: the attach is complete.
    }
  }
  attach_serial_ = NewAttachSerial();

  TCRConnection::Connect(connectString);
  // This must be set before the two reads at the end, because GetDatabaseParameters does nothing
  // on an unconnected connection.
  connected_ = true;
  // When the server information outlives a disconnect, Disconnect does not reset it, so the old
  // server's answers are dropped here instead. The minor version uses -1 for unknown, since 0 is a
  // real one, as in 3.0.
  if (KeepServerInfo()) {
    server_version_.clear();
    server_version_full_.clear();
    server_major_version_ = 0;
    server_minor_version_ = -1;
    database_read_only_known_ = false;
    is_firebird_server_known_ = false;
  }
  ReadDBSQLDialect();
  GetDatabaseParameters();
}

void TGDSConnection::Disconnect() {
  if (!connected_) return;
  TCRTransaction* transaction = GetInternalTransaction();
  // The commit needs the live attachment, so it comes before any state changes. If it raises, the
  // connection stays connected with its handle.
  if (transaction != nullptr && transaction->GetInTransaction()) transaction->Commit();
  connected_ = false;
  auto cleanUp = [this] {
    database_handle_ = 0;
    owns_handle_ = true;
    if (!KeepServerInfo()) ResetServerInfo();
  };
  // Registered before the detach, so the handle and ownership are reset even when Check raises.
  // The statement cells are released only after a detach that succeeded.
  ScopeExit atExit([&] { cleanUp(); });
  if (owns_handle_ && gds_ != nullptr && !gds_->ConnectionLost.load()) {
    Check(gds_->Call([this] { return gds_->isc_detach_database(status_vector_, &database_handle_); }));
    ReleaseClientStatementCells(attach_serial_);
  }
}

// Runs one small query through an internal command. Scope objects end in reverse order, so a
// transaction started here is committed before the command is released. If a transaction was
// already active, it is used as it is and left open, so the work in it is not committed by a ping.
void TGDSConnection::Ping() {
  std::unique_ptr<TCRCommand> command = CreateCommand();
  TCRTransaction* transaction = GetInternalTransaction();
  bool started = false;
  ScopeExit releaseAtExit([&] { ReleaseInternalCommand(command); });
  // After a failed statement, the error of the statement is the one to report.
  ScopeExit commitAtExit([&] {
    if (started) transaction->Commit();
  });
  command->SetSQL("SELECT 1 FROM RDB$DATABASE");
  if (!transaction->GetInTransaction()) {
    transaction->StartTransaction();
    started = true;
  }
  command->Execute();
}

void TGDSConnection::ReturnToPool() {
  std::fill(dpb_.begin(), dpb_.end(), uint8_t{0});
  // The buffer keeps its length after the wipe, so the flag is what makes the next attach rebuild
  // it instead of sending zeros.
  dpb_dirty_ = true;
  TCRConnection::ReturnToPool();
}

void TGDSConnection::CheckIsValid() {
  if (!is_valid_) return;
  is_valid_ = true;
  try {
    // The number itself is not used: what counts is whether the server answers or the request
    // raises.
    database_info_->GetInt(isc_info_base_level);
  } catch (const std::exception&) {
    is_valid_ = false;
  }
}

// ---- shared attachments -----------------------------------------------------------------------------

void TGDSConnection::SetDatabaseHandle(isc_db_handle handle) {
  if (handle == database_handle_) return;
  if (owns_handle_) {
    if (connected_) RaiseError(SConnectionOpened);
  } else {
    Disconnect();
  }
  database_handle_ = handle;
  owns_handle_ = handle == 0;
  connected_ = handle != 0;
  if (handle != 0 && gds_ == nullptr) BindGDS(GDSList->GetGDS(client_library_));
}

void TGDSConnection::AssignConnect(TCRConnection* source) {
  // Assigning a connection to itself must stop here, or the next step would close the very
  // attachment that is to be shared.
  if (source == this) return;
  Disconnect();
  if (source == nullptr) {
    SetDatabaseHandle(0);
    return;
  }
  auto* gdsSource = dynamic_cast<TGDSConnection*>(source);
  KESTRO_ASSERT(gdsSource != nullptr, "IBCClasses");
  port_ = gdsSource->port_;
  charset_ = gdsSource->charset_;
  char_length_ = gdsSource->char_length_;
  charset_id_ = gdsSource->charset_id_;
  db_sql_dialect_ = gdsSource->db_sql_dialect_;
  use_unicode_ = gdsSource->use_unicode_;
  client_library_ = gdsSource->client_library_;
  flag1047_ = gdsSource->flag1047_;
  // The library is bound before the handle is set, since a handle has meaning only in the library
  // that issued it. SetDatabaseHandle would otherwise pick a library by name when none is bound.
  BindGDS(gdsSource->gds_);
  SetDatabaseHandle(gdsSource->database_handle_);
  // With a client below 3.0 the internal transaction is shared as well. An active source
  // transaction is committed and started again around the step, so pending work of the source
  // becomes permanent here.
  if (ClientVersionNumber() < GDSVersion(3)) {
    TCRTransaction* sourceTransaction = gdsSource->GetInternalTransaction();
    const bool active = sourceTransaction->GetInTransaction();
    if (active) sourceTransaction->Commit();
    GetInternalTransaction()->AssignConnect(sourceTransaction);
    if (active) sourceTransaction->StartTransaction();
  }
}

// ---- factories --------------------------------------------------------------------------------------

void TGDSConnection::InitInternalCommand(TCRCommand* command) {
  if (GDSClasses.BindInternalCommand != nullptr && command != nullptr) GDSClasses.BindInternalCommand(*this, *command);
}

void TGDSConnection::InitInternalRecordSet(TCRRecordSet* recordSet) {
  TCRConnection::InitInternalRecordSet(recordSet);
  // Set after the base initialisation, so that nothing done there can override it.
  recordSet->SetProp(prRequestFieldOrigins, false);
}

TDBObject* TGDSConnection::CreateObject(Word dataType, TCRTransaction* transaction) {
  constexpr Word kArrayType = 37;
  if (dataType != kArrayType) RaiseError(SInvalidObjectType);
  if (GDSClasses.CreateArray == nullptr) RaiseNotSupported();
  return GDSClasses.CreateArray(*this, transaction);
}

// ---- errors -----------------------------------------------------------------------------------------

void TGDSConnection::Check(ISC_STATUS result) {
  if (result > 0) ProcessError(status_vector_, true, Component());
}

// Reads SQLCODE and texts from the vector, builds the error and offers it to the base handling.
// With raiseError false that handling is skipped, fail stays true and the error is thrown
// directly. If the handling clears fail, EAbort is thrown instead, so control does not return to
// the caller in either case.
void TGDSConnection::ProcessError(ISC_STATUS* statusVector, bool raiseError, void* /*component*/) {
  const int32_t sqlCode = gds_->Call([&] { return gds_->isc_sqlcode(statusVector); });
  int32_t errorNumber = 0;
  AnsiString msg, sqlErrMsg, sqlState;
  gds_->GetErrorInfo(sqlCode, use_unicode_, statusVector, errorNumber, msg, sqlErrMsg, sqlState);
  last_sql_code_ = sqlCode;
  // The attachment is gone (server stopped, network lost): the connection is of no further
  // use, and a pool does not take it back.
  if (EIBCError::IsFatalError(errorNumber)) is_valid_ = false;
  // Masking comes before the error object is built, so the error handling sees the masked text
  // too.
  if (!masked_text_.empty()) msg = StringReplace(msg, masked_text_, "***", rfReplaceAll);

  EIBCError error(sqlCode, errorNumber, msg, sqlErrMsg, sqlState);
  bool fail = true;
  if (raiseError) {
    // The pointer is copied because the error handling may reconnect or unbind and so change gds_,
    // while the exit step must reset the flag on the same library.
    TGDS* gds = gds_;
    // The lost mark survives only if it was already set and this error is fatal. While it stands,
    // Disconnect and DetachQuietly skip the detach call; it is cleared once the handling ends.
    gds->ConnectionLost = gds->ConnectionLost.load() && EIBCError::IsFatalError(errorNumber);
    ScopeExit atExit([&] { gds->ConnectionLost = false; });
    DoError(error, fail);
  }
  if (fail) throw error;
  throw EAbort("");
}

// ---- creation, removal, online dump -----------------------------------------------------------

void TGDSConnection::CreateDatabase() {
  if (connected_) RaiseError(SConnectionOpened);
  if (gds_ == nullptr) BindGDS(GDSList->GetGDS(client_library_));
  const AnsiString path = GetDatabasePath();

  // The clauses are the Params lines; "utf8_filename" belongs to the DPB only.
  AnsiString clauses;
  bool hadUtf8Filename = false;
  // Params lines "PAGE_SIZE 8192", "utf8_filename" and "DEFAULT CHARACTER SET UTF8" give two
  // clauses joined by one line break.
  for (int i = 0; i < params_->Count(); ++i) {
    const AnsiString& line = params_->Strings(i);
    if (SameText(line, "utf8_filename")) {
      hadUtf8Filename = true;
      continue;
    }
    if (!clauses.empty()) clauses += '\n';
    clauses += line;
  }
  // Several matching lines end up as a single one. The loop runs from the end because a deletion
  // shifts the entries behind it.
  if (hadUtf8Filename) {
    // Taken out and put back at the end of the list, as the attach expects it.
    for (int i = params_->Count() - 1; i >= 0; --i)
      if (SameText(params_->Strings(i), "utf8_filename")) params_->Delete(i);
    params_->Add("utf8_filename");
  }
  // The path stands between single quotes: a quote inside it is doubled.
  const AnsiString text = "CREATE DATABASE " + QuotedStr(path) + " " + clauses;

  TSQLDA descriptor(this, ClientVersionNumber() >= GDSVersion(7) ? vtGDS7 : vtGDS);
  // The statement has no parameters, so the descriptor has room for none.
  descriptor.AllocSQLDA(0);
  // The statement starts without a database or a transaction: both cells go in as 0, and the call
  // fills the database handle.
  isc_tr_handle transaction = 0;
  const unsigned short length = ClientTextLength(text);
  Check(gds_->Call([&] {
    return gds_->isc_dsql_execute_immediate(status_vector_, &database_handle_, &transaction, length, text.c_str(),
                                            static_cast<unsigned short>(sql_dialect_),
                                            static_cast<const XSQLDA*>(descriptor.Buffer()));
  }));
  connected_ = true;
  attach_serial_ = NewAttachSerial();
  // Connect is not involved here, so the dialect is read from the new database directly.
  db_sql_dialect_ = static_cast<int32_t>(database_info_->GetInt(isc_info_db_sql_dialect));
}

void TGDSConnection::DropDatabase() {
  if (!connected_) RaiseError(SConnectionClosed);
  auto cleanUp = [this] {
    database_handle_ = 0;
    owns_handle_ = true;
    connected_ = false;
  };
  // The state is cleared even if the drop fails, but the statement cells are released only after
  // it succeeds.
  ScopeExit atExit([&] { cleanUp(); });
  Check(gds_->Call([this] { return gds_->isc_drop_database(status_vector_, &database_handle_); }));
  ReleaseClientStatementCells(attach_serial_);
}

void TGDSConnection::OnlineDump(const AnsiString& fileName, bool overwrite, const std::vector<Variant>& additionalFiles) {
  if (connected_) RaiseError(SConnectionOpened);
  if (gds_ == nullptr) BindGDS(GDSList->GetGDS(client_library_));
  const AnsiString path = GetDatabasePath();

  auto isText = [](const Variant& v) { return VarIsStr(v); };
  auto isInteger = [](const Variant& v) {
    switch (v.VType()) {
      case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
      case varInt64: case varUInt64:
        return true;
      default:
        return false;
    }
  };
  // The second element decides the layout of the whole list. {"a", "b"} is names only. {"a", 1000,
  // "b"} is read as pairs: "a" takes 1000, then "b" has no size and raises. All this is settled
  // before Params is touched.
  const bool withSizes = additionalFiles.size() > 1 && isInteger(additionalFiles[1]);
  std::vector<AnsiString> lines = {"online_dump=1", overwrite ? "old_overwrite=1" : "old_overwrite=0",
                                   "old_file_name=" + fileName};
  for (size_t i = 0; i < additionalFiles.size(); ++i) {
    if (!isText(additionalFiles[i])) RaiseError(Format(SInvalidArgument, {"AdditionalDumpFiles"}));
    lines.push_back("old_file_name=" + additionalFiles[i].AsString());
    if (withSizes) {
      ++i;
      if (i >= additionalFiles.size() || !isInteger(additionalFiles[i]))
        RaiseError(Format(SInvalidArgument, {"AdditionalDumpFiles"}));
      lines.push_back("old_file_size=" + IntToStr(additionalFiles[i].AsInt64()));
    }
  }

  TStringList kept;
  // Copied before the attach, so the filename line that AttachDatabase may add to the dump lines
  // disappears again with them.
  kept.Assign(params_.get());
  auto restore = [&] {
    AssignParams(kept);
    // Without this, the next connect would send the dump request again.
    dpb_dirty_ = true;
  };
  {
    ScopeFail onFailure([&] {
      database_handle_ = 0;
      restore();
    });
    params_->Clear();
    for (const AnsiString& line : lines) params_->Add(line);
    dpb_dirty_ = true;
    const ISC_STATUS result = AttachDatabase(path);
    Check(result);
    // The dump is made during the attach; the attachment itself is not kept (the
    // connection is not connected by a dump).
    DetachQuietly();
  }
  // The scope object above covers failures only, so the successful path restores the lines here.
  restore();
}

// ---- unit start-up ------------------------------------------------------------------------------

namespace {

bool ConnectionUnicodeFlag(const TGDSConnection* connection) {
  return connection != nullptr && connection->UseUnicode();
}

// Installs the function through which a connection's Unicode mode can be asked; a null connection
// counts as not Unicode. The finalizer takes it out again.
void InitIBCClassesConnection() { GDSConnectionUnicodeFlag = &ConnectionUnicodeFlag; }

void FinalizeIBCClassesConnection() { GDSConnectionUnicodeFlag = nullptr; }

}  // namespace

KESTRO_UNIT("IBCClasses", uoIBCClasses, InitIBCClassesConnection, FinalizeIBCClassesConnection);

}  // namespace kestro
