#include "python/PythonInterBaseConnection.h"

#include <string>

#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessTransaction.h"
#include "firebird/IBCClassesConnection.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "python/PythonConnectionString.h"

namespace kestro {

bool TPythonInterBaseCustomConnection::InTransaction() {
  TCRTransaction* transaction = Connection != nullptr ? Connection->GetInternalTransaction() : nullptr;
  return transaction != nullptr && transaction->GetInTransaction();
}

void TPythonInterBaseCustomConnection::Open() {
  InitClientLibrary();
  // Before the attach: a character set whose texts cannot be converted is refused at once.
  const AnsiString charset = static_cast<TGDSConnection*>(Connection)->ConnectionCharset();
  TextCodec = TTextCodec::ForCharset(charset);
  PerColumnText = TTextCodec::IsNoCharset(charset);
  TPythonConnection::Open();
}

const TCRConnectionClass* TPythonInterBaseCustomConnection::GetConnectionClass() const {
  return TGDSConnection::StaticClass();
}

const TConnectionStringBuilderClass* TPythonInterBaseCustomConnection::GetBuilderClass() const {
  return TPythonInterBaseConnectionStringBuilder::StaticClass();
}

void TPythonInterBaseCustomConnection::Commit() {
  {
    TList* list = Cursors.LockList();
    ScopeExit atExit([&] { Cursors.UnlockList(); });
    for (int i = 0; i < list->Count(); ++i) static_cast<TPythonConnectionCursor*>(list->Items(i))->CloseResultData();
  }
  TCRTransaction* transaction = Connection->GetInternalTransaction();
  if (transaction->GetInTransaction()) transaction->Commit();
  // The work is committed: what the caller hears is the commit's outcome. A next
  // transaction that cannot start leaves the connection as a rollback leaves it, without
  // one: a new cursor starts one, a cursor that ran before reports the inactive one.
  if (!transaction->GetInTransaction()) {
    try {
      StartTransaction();
    } catch (const std::exception&) {
      // As said above: the commit's outcome is what the caller hears.
    }
  }
}

void TPythonInterBaseCustomConnection::InitClientLibrary() {
  auto* connection = dynamic_cast<TGDSConnection*>(Connection);
  KESTRO_ASSERT(connection != nullptr, "PythonConnection");
  connection->BindClientLibrary();
}

void TPythonFirebirdConnection::InitClientLibrary() {
  TPythonInterBaseCustomConnection::InitClientLibrary();
  const TGDS* gds = static_cast<TGDSConnection*>(Connection)->GetGDS();
  KESTRO_ASSERT(gds != nullptr, "PythonConnection");
  const TClientVersion& version = gds->ClientVersion;
  if (version.IsFirebird) return;
  throw Exception("Client library is not supported . PlatformCode:" + version.PlatformCode +
                  " . Distribution:" + AnsiString(1, version.Distribution) + " . VerStr:" + version.VerStr +
                  " . Major:" + std::to_string(version.Major) + " . Minor:" + std::to_string(version.Minor) +
                  " . MinorMinor:" + std::to_string(version.MinorMinor) + " . Build:" + std::to_string(version.Build));
}

const TClass* TPythonFirebirdConnectionTypeMeta::ObjectClass() const {
  return TPythonFirebirdConnection::StaticClass();
}

}  // namespace kestro
