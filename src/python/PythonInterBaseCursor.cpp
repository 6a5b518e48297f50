#include "python/PythonInterBaseCursor.h"

#include <utility>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessTransaction.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCSQLGenerator.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "python/PythonCursorInternal.h"
#include "python/PythonModuleInfo.h"

namespace kestro {

namespace {

// The row of callproc in the module's table of texts.
constexpr int DocCallProc = 39;

// The clock of a client time of day (1/10000 s since midnight).
struct TClientClock {
  int Hour, Minute, Second, Microsecond;
};
TClientClock ClockOf(ISC_TIME units) {
  const auto u = static_cast<int64_t>(units);
  return {static_cast<int>(u / 36000000), static_cast<int>(u / 600000 % 60), static_cast<int>(u / 10000 % 60),
          static_cast<int>(u % 10000 * 100)};
}

}  // namespace

PyObject* TPythonInterBaseCursor::DbValueToPython(const void* value, TPythonType type, Word dataType,
                                                  Word subDataType, int64_t length) {
  const bool clock = type == ptTime || type == ptDateTime;
  if (!clock || (dataType != dtDateTime && dataType != dtTime))
    return TPythonCursor::DbValueToPython(value, type, dataType, subDataType, length);
  const TDateTime moment = Load<double>(value);
  PyDateTime_CAPI* api = CursorDateTimeApi();
  if (dataType == dtTime) {
    ISC_TIME units;
    DateTimeToISCTime(moment, units);
    const TClientClock c = ClockOf(units);
    if (type == ptTime) return api->Time_FromTime(c.Hour, c.Minute, c.Second, c.Microsecond, Py_None, api->TimeType);
    return api->DateTime_FromDateAndTime(1, 1, 1, c.Hour, c.Minute, c.Second, c.Microsecond, Py_None,
                                         api->DateTimeType);
  }
  ISC_TIMESTAMP stamp;
  DateTimeToISCTimeStamp(moment, stamp);
  const TClientClock c = ClockOf(stamp.timestamp_time);
  if (type == ptTime) return api->Time_FromTime(c.Hour, c.Minute, c.Second, c.Microsecond, Py_None, api->TimeType);
  // The day of the client's date (a date that rounding moved to the next day included).
  ISC_DATE base;
  DateTimeToISCDate(0, base);
  Word year, month, day;
  DecodeDate(static_cast<double>(stamp.timestamp_date - base), year, month, day);
  return api->DateTime_FromDateAndTime(year, month, day, c.Hour, c.Minute, c.Second, c.Microsecond, Py_None,
                                       api->DateTimeType);
}

PyObject* TPythonInterBaseCursor::GetLastRowId() {
  try {
    Variant id;
    if (RecordSet) RecordSet->GetCommand()->GetProp(prOption35, id);
    if (!id.IsEmpty() && !id.IsNull()) return PyLong_FromLongLong(id.AsInt64());
  } catch (const std::exception&) {
    // Neither the Firebird command nor the data-access command has a last row id.
  }
  Py_RETURN_NONE;
}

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

AnsiString TPythonInterBaseCursor::OutputColumnName(int index, TParamDesc& param) {
  // The column's own name as the server describes it (a RETURNING value's parameter is
  // named RET_ and the name).
  auto* command = RecordSet ? dynamic_cast<TGDSCommand*>(RecordSet->GetCommand()) : nullptr;
  TSQLDA* out = command != nullptr ? command->OutSQLDA() : nullptr;
  if (out != nullptr && index < out->Sqld()) {
    AnsiString name = out->Vars(index)->AliasName();
    if (!name.empty()) return name;
  }
  return TPythonCursor::OutputColumnName(index, param);
}

Word TPythonInterBaseCursor::OutputTypeCode(TParamDesc& param) {
  auto* ib = dynamic_cast<TIBCParamDesc*>(&param);
  return ib != nullptr && ib->DBType > 0 ? static_cast<Word>(ib->DBType) : 0;
}

const TClass* TPythonInterBaseCursorTypeMeta::ObjectClass() const { return TPythonInterBaseCursor::StaticClass(); }

bool TPythonInterBaseCursorType::Ready() {
  AddMethod("callproc", CursorCallProc, METH_VARARGS, DocTexts[DocCallProc]);
  return TPythonCursorType::Ready();
}

}  // namespace kestro
