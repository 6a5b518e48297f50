// The abstract connection: construction, class functions, the internal command and
// record-set caches, the error handler and the pool hand-back.
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "net/CRVioChannel.h"

#include <chrono>

#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"

namespace kestro {

// ---- creation and destruction -----------------------------------------------------------------

void TCRConnectionDeleter::operator()(TCRConnection* connection) const noexcept {
  try {
    TCRConnection::Free(connection);
  } catch (...) {
    // Free has deleted the object; a failing Disconnect cannot be reported from here.
  }
}

TCRConnectionPtr TCRConnectionClass::Create() const {
  TObject* object = CreateInstance();
  auto* connection = dynamic_cast<TCRConnection*>(object);
  if (connection == nullptr) {
    delete object;
    RaiseAssertion("CRAccess", __LINE__, "Connection class cannot be created");
  }
  ScopeFail onFailure([&] { delete connection; });
  connection->AfterConstruction();
  return TCRConnectionPtr(connection);
}

const TCRCommandClass* TCRConnectionClass::GetCommandClass() const { RaiseAbstractError(); }
const TCRRecordSetClass* TCRConnectionClass::GetRecordSetClass() const { RaiseAbstractError(); }
const TCRTransactionClass* TCRConnectionClass::GetTransactionClass() const { RaiseAbstractError(); }
const TClass* TCRConnectionClass::GetLoaderClass() const { RaiseAbstractError(); }
const TClass* TCRConnectionClass::GetMetaDataClass() const { RaiseAbstractError(); }

const TClass* TCRConnectionClass::GetMapRulesClass() const {
  return TCRCommand::StaticClass()->GetMapRulesClass();
}

TCRConnection::TCRConnection()
    : http_options_(std::make_unique<THttpOptions>()),
      proxy_options_(std::make_unique<TProxyOptions>()),
      ssh_options_(std::make_unique<TSSHOptions>()),
      ssl_options_(std::make_unique<TSSLOptions>()) {}

TCRConnection::~TCRConnection() {
  internal_transaction_.reset();
  sql_info_.reset();
  ssl_options_.reset();
  ssh_options_.reset();
  http_options_.reset();
  proxy_options_.reset();
  map_rules_.reset();
  internal_command_.reset();
  internal_record_set_.reset();
}

void TCRConnection::AfterConstruction() {
  internal_transaction_ = GetTransactionClass()->Create();
  internal_transaction_->AddConnection(this);
  map_rules_ = CreateMapRules();
}

void TCRConnection::BeforeDestruction() { Disconnect(); }

void TCRConnection::Free(TCRConnection* connection) {
  if (connection == nullptr) return;
  ScopeExit atExit([&] { delete connection; });
  connection->BeforeDestruction();
}

const TCRConnectionClass* TCRConnection::ConnectionClass() const {
  const auto* meta = dynamic_cast<const TCRConnectionClass*>(ClassType());
  KESTRO_ASSERT(meta != nullptr, "CRAccess");
  return meta;
}

// ---- factories ------------------------------------------------------------------------------------

std::unique_ptr<TSQLInfo> TCRConnection::CreateSQLInfo() {
  const TCRCommandClass* commandClass = GetCommandClass();
  return commandClass->GetSQLInfoClass()->Create(commandClass->GetParserClass());
}

std::unique_ptr<TObject> TCRConnection::CreateMapRules() {
  const TClass* mapRulesClass = GetMapRulesClass();
  if (mapRulesClass == nullptr) return nullptr;
  std::unique_ptr<TObject> rules(mapRulesClass->CreateInstance());
  KESTRO_ASSERT(rules != nullptr, "CRAccess");
  return rules;
}

const TCRCommandClass* TCRConnection::GetInternalCommandClass() { return GetCommandClass(); }

bool TCRConnection::CanReuseInternalCommand(TCRCommand* /*command*/) { return true; }

void TCRConnection::InitInternalCommand(TCRCommand* /*command*/) {}

bool TCRConnection::CanReuseInternalRecordSet(TCRRecordSet* /*recordSet*/) { return true; }

void TCRConnection::InitInternalRecordSet(TCRRecordSet* recordSet) {
  recordSet->SetProp(prStringsInRecord, false);
  recordSet->SetProp(prKeepLongStrings, true);
  recordSet->SetProp(prFetchAll, true);
}

TDBObject* TCRConnection::CreateObject(Word /*dataType*/, TCRTransaction* /*transaction*/) { RaiseNotSupported(); }

TSQLInfo* TCRConnection::GetSQLInfo() {
  if (sql_info_ == nullptr) sql_info_ = CreateSQLInfo();
  return sql_info_.get();
}

std::unique_ptr<TCRCommand> TCRConnection::CreateCommand() {
  std::unique_ptr<TCRCommand> command = GetInternalCommandClass()->Create();
  command->SetConnection(this);
  command->SetComponent(component_);
  InitInternalCommand(command.get());
  return command;
}

std::unique_ptr<TCRRecordSet> TCRConnection::CreateRecordSet() {
  std::unique_ptr<TCRRecordSet> recordSet = GetRecordSetClass()->Create();
  recordSet->SetConnection(this);
  InitInternalRecordSet(recordSet.get());
  return recordSet;
}

// ---- the internal command and record set ------------------------------------------------------

std::unique_ptr<TCRCommand> TCRConnection::GetInternalCommand() {
  TLock guard(lock_);
  if (internal_command_ != nullptr) {
    if (CanReuseInternalCommand(internal_command_.get())) return std::move(internal_command_);
    internal_command_.reset();
  }
  return CreateCommand();
}

void TCRConnection::ReleaseInternalCommand(std::unique_ptr<TCRCommand>& command) {
  if (command == nullptr) return;
  std::unique_ptr<TCRCommand> surplus;
  {
    TLock guard(lock_);
    if (internal_command_ != nullptr) {
      surplus = std::move(command);
    } else {
      internal_command_ = std::move(command);
    }
  }
  // A surplus command is freed outside the lock.
}

void TCRConnection::ExecuteInternalSQL(std::string_view sql) {
  std::unique_ptr<TCRCommand> command = GetInternalCommand();
  ScopeExit atExit([&] { ReleaseInternalCommand(command); });
  command->SetSQL(sql);
  command->Execute();
}

std::unique_ptr<TCRRecordSet> TCRConnection::GetInternalRecordSet() {
  TLock guard(lock_);
  if (internal_record_set_ != nullptr) {
    if (CanReuseInternalRecordSet(internal_record_set_.get())) return std::move(internal_record_set_);
    internal_record_set_.reset();
  }
  return CreateRecordSet();
}

void TCRConnection::ReleaseInternalRecordSet(std::unique_ptr<TCRRecordSet>& recordSet) {
  if (recordSet == nullptr) return;
  {
    ScopeFail onFailure([&] { recordSet.reset(); });
    recordSet->Close();
  }
  std::unique_ptr<TCRRecordSet> surplus;
  {
    TLock guard(lock_);
    if (internal_record_set_ != nullptr) {
      surplus = std::move(recordSet);
    } else {
      internal_record_set_ = std::move(recordSet);
    }
  }
}

std::unique_ptr<TCRRecordSet> TCRConnection::OpenInternalRecordSet(std::string_view sql) {
  std::unique_ptr<TCRRecordSet> recordSet = GetInternalRecordSet();
  ScopeFail onFailure([&] { recordSet.reset(); });
  recordSet->SetSQL(sql);
  recordSet->Open();
  if (recordSet->GetRecordCount() == 0) {
    ReleaseInternalRecordSet(recordSet);
    return nullptr;
  }
  return recordSet;
}

// ---- connecting -------------------------------------------------------------------------------------

void TCRConnection::SetConnected(bool value) {
  if (value) {
    Connect("");
  } else {
    Disconnect();
  }
}

void TCRConnection::Connect(std::string_view /*connectString*/) {
  using namespace std::chrono;
  connect_time_ = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  is_valid_ = true;
}

void TCRConnection::Disconnect() { RaiseAbstractError(); }
void TCRConnection::Ping() { RaiseAbstractError(); }
void TCRConnection::AssignConnect(TCRConnection* /*source*/) { RaiseAbstractError(); }
void TCRConnection::CheckIsValid() { RaiseAbstractError(); }
AnsiString TCRConnection::GetServerVersion() { RaiseAbstractError(); }
AnsiString TCRConnection::GetServerVersionFull() { RaiseAbstractError(); }
AnsiString TCRConnection::GetClientVersion() { RaiseAbstractError(); }

void TCRConnection::Assign(const TCRConnection* source) {
  server_ = source->server_;
  username_ = source->username_;
  password_ = source->password_;
  enable_bcd_ = source->enable_bcd_;
  enable_fmtbcd_ = source->enable_fmtbcd_;
  flag47_ = source->flag47_;
  time_kind_ = source->time_kind_;
  ErrorHook = source->ErrorHook;
  io_handler_ = source->io_handler_;
  ssl_options_->Assign(source->ssl_options_.get());
  ssh_options_->Assign(source->ssh_options_.get());
  http_options_->Assign(source->http_options_.get());
  proxy_options_->Assign(source->proxy_options_.get());
}

void TCRConnection::ReturnToPool() {
  KESTRO_ASSERT(pool_ != nullptr, "CRAccess");
  TCRConnectionPool* pool = pool_;
  TCRIOHandler* handler = io_handler_;
  ErrorHook.Clear();
  component_ = nullptr;
  // The pool may free the connection: only a kept one is touched afterwards.
  if (pool->ReturnConnection(this) && handler != nullptr) TCRIOHandlerUtils::RegisterClient(handler, this);
}

// ---- the error handler ----------------------------------------------------------------------------

void TCRConnection::DoError(const Exception& E, bool& fail) {
  if (in_error_handling_) return;

  int32_t attempt = 0;
  bool reconnect;
  do {
    reconnect = attempt > 0;
    bool reexecute = false;
    uint8_t cause = 0;

    if (ErrorHook.Assigned()) {
      in_error_handling_ = true;
      ScopeExit atExit([&] { in_error_handling_ = false; });
      ErrorHook(E, fail, reconnect, reexecute, attempt, cause);
    }

    if (reconnect) {
      reconnected_ = false;
      in_error_handling_ = true;
      if (attempt == 0) {
        try {
          Variant saved;
          GetProp(prOption4, saved);
          SetProp(prOption4, Variant(static_cast<short>(1)));
          ScopeExit atExit([&] { SetProp(prOption4, saved); });
          Disconnect();
        } catch (const std::exception&) {
          // A failing disconnect does not stop the reconnect.
        }
      }
      try {
        Connect("");
        if (ReconnectedHook.Assigned()) ReconnectedHook();
        reconnected_ = true;
      } catch (const std::exception&) {
        // The error hook learns of it through the next attempt.
      }
      in_error_handling_ = false;
      if (reconnected_ && reexecute) throw EFailOver(cause);
      ++attempt;
    } else if (attempt > 0 && !reconnected_ && ConnectionLostHook.Assigned()) {
      in_error_handling_ = true;
      connected_ = true;
      try {
        ConnectionLostHook();
      } catch (const std::exception&) {
        // The hook only learns of the loss; the original failure is what the caller hears.
      }
      connected_ = false;
      in_error_handling_ = false;
    }
  } while (reconnect && !reconnected_);
}

// ---- unit routines ------------------------------------------------------------------------------------

AnsiString GetFieldTableName(const TCRFieldDesc& field) {
  return field.TableInfo != nullptr ? field.TableInfo->GetTableName() : AnsiString();
}

AnsiString ExtractFieldName(std::string_view text, int32_t& pos) {
  const int32_t length = static_cast<int32_t>(text.size());
  const int32_t start = pos < 1 ? 1 : pos;
  if (start > length) {
    pos = length + 1;
    return AnsiString();
  }
  const size_t semicolon = text.find(';', static_cast<size_t>(start - 1));
  std::string_view piece;
  if (semicolon == std::string_view::npos) {
    piece = text.substr(static_cast<size_t>(start - 1));
    pos = length + 1;
  } else {
    piece = text.substr(static_cast<size_t>(start - 1), semicolon - static_cast<size_t>(start - 1));
    pos = static_cast<int32_t>(semicolon) + 2;
  }
  return Trim(piece);
}

}  // namespace kestro
