#include "python/PythonInterBaseCursor.h"

#include <utility>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessTransaction.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCSQLGenerator.h"
#include "platform/Variant.h"
#include "python/PythonCursorInternal.h"
#include "python/PythonModuleInfo.h"

namespace kestro {

namespace {

// The row of callproc in the module's table of texts.
constexpr int DocCallProc = 39;

}  // namespace

const TCRRecordSetClass* TPythonInterBaseCursor::GetRecordSetClass() const { return TGDSRecordSet::StaticClass(); }

const TSQLGeneratorClass* TPythonInterBaseCursor::GetSQLGeneratorClass() const {
  return TCustomIBCSQLGenerator::StaticClass();
}

void TPythonInterBaseCursor::BindTransaction(TCRRecordSet& recordSet) {
  recordSet.GetCommand()->SetProp(prOption40, Variant(true));
  if (Transaction == nullptr) Transaction = Connection->DataConnection()->GetInternalTransaction();
  recordSet.SetTransaction(Transaction);
  if (!Transaction->GetInTransaction()) Transaction->StartTransaction();
}

void TPythonInterBaseCursor::CreateRecordSet() {
  TPythonCursor::CreateRecordSet();
  BindTransaction(*RecordSet);
}

void TPythonInterBaseCursor::CreateCountRecordSet() {
  TPythonCursor::CreateCountRecordSet();
  BindTransaction(*CountRecordSet);
}

void TPythonInterBaseCursor::Close() {
  if (State > psFetched) return;
  TPythonConnection* connection = Connection;
  const bool autocommit = connection != nullptr && connection->Autocommit;
  TPythonCursor::Close();
  // With autocommit on the cursor's work is committed, and the transaction starts again
  // for the cursors of the connection still open; with it off the shared transaction
  // stays for the connection's commit, rollback and close.
  TCRTransaction* transaction = std::exchange(Transaction, nullptr);
  if (autocommit && transaction != nullptr && transaction->GetInTransaction()) {
    transaction->Commit();
    bool othersOpen = false;
    TList* list = connection->Cursors.LockList();
    othersOpen = list->Count() > 0;
    connection->Cursors.UnlockList();
    if (othersOpen) transaction->StartTransaction();
  }
}

const TClass* TPythonInterBaseCursorTypeMeta::ObjectClass() const { return TPythonInterBaseCursor::StaticClass(); }

bool TPythonInterBaseCursorType::Ready() {
  AddMethod("callproc", CursorCallProc, METH_VARARGS, DocTexts[DocCallProc]);
  return TPythonCursorType::Ready();
}

}  // namespace kestro
