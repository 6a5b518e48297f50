#include "python/PythonInterBaseCursor.h"

#include <cmath>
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
#include "firebird/IBCDataTypeMap.h"
#include "firebird/IBCSQLGenerator.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "python/PythonCursorInternal.h"
#include "python/PythonModuleInfo.h"

namespace kestro {

bool SplitClientStamp(double value, int64_t& days, uint32_t& units) {
  if (!(std::fabs(value) < 4.0e6)) return false;  // beyond the years 1..9999, infinities and NaN
  int32_t wholeDays;
  int64_t timeUnits;
  SplitISCTimeStamp(value, wholeDays, timeUnits);
  days = wholeDays;
  units = static_cast<uint32_t>(timeUnits);  // below 864,000,000
  return true;
}

namespace {

// The row of callproc in the module's table of texts.
constexpr int DocCallProc = 39;

// The clock of a client time of day (1/10000 s since midnight).
struct TClientClock {
  int Hour, Minute, Second, Microsecond;
};
TClientClock ClockOf(ISC_TIME units) {
  const uint32_t u = units;  // below 864,000,000 for a time of day
  const uint32_t seconds = u / 10000;
  const uint32_t hour = seconds / 3600;
  const uint32_t rest = seconds - hour * 3600;
  const uint32_t minute = rest / 60;
  return {static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(rest - minute * 60),
          static_cast<int>((u - seconds * 10000) * 100)};
}

// The record store's date-time of a TIMESTAMP read back through the client's own form:
// its time of day to the client's unit, a time that rounds up to midnight in the next day.
PyObject* ReadClientDateTime(TPythonCursor& cursor, const uint8_t* v, TPythonType t, int64_t len) {
  if (t != ptTime && t != ptDateTime) return cursor.TPythonCursor::ValueReaderFor(dtDateTime, t)(cursor, v, t, len);
  const double value = Load<double>(v);
  int64_t days;  // from 1899-12-30
  uint32_t units;
  if (!SplitClientStamp(value, days, units)) {
    ISC_TIMESTAMP stamp;
    DateTimeToISCTimeStamp(value, stamp);
    // The client counts its days from 1858-11-17.
    static const ISC_DATE base = [] {
      ISC_DATE d;
      DateTimeToISCDate(0, d);
      return d;
    }();
    days = static_cast<int64_t>(stamp.timestamp_date) - base;
    units = stamp.timestamp_time;
  }
  const TClientClock c = ClockOf(units);
  PyDateTime_CAPI* api = CursorDateTimeApi();
  if (t == ptTime) return api->Time_FromTime(c.Hour, c.Minute, c.Second, c.Microsecond, Py_None, api->TimeType);
  int year, month, day;
  if (days + DateDelta >= 1 && days + DateDelta <= MaxDayNumber) {
    CivilFromDays(days + DateDelta, year, month, day);
  } else {
    // Beyond 9999-12-31 or before 0001-01-01: refused as the store's own date decoding
    // refuses it.
    Word y, m, d;
    DecodeDate(static_cast<double>(days), y, m, d);
    year = y;
    month = m;
    day = d;
  }
  return api->DateTime_FromDateAndTime(year, month, day, c.Hour, c.Minute, c.Second, c.Microsecond, Py_None,
                                       api->DateTimeType);
}

// A TIME value: its time of day to the client's unit (a time just before midnight stays in
// its day).
PyObject* ReadClientTime(TPythonCursor& cursor, const uint8_t* v, TPythonType t, int64_t len) {
  if (t != ptTime && t != ptDateTime) return cursor.TPythonCursor::ValueReaderFor(dtTime, t)(cursor, v, t, len);
  ISC_TIME units;
  DateTimeToISCTime(Load<double>(v), units);
  const TClientClock c = ClockOf(units);
  PyDateTime_CAPI* api = CursorDateTimeApi();
  if (t == ptTime) return api->Time_FromTime(c.Hour, c.Minute, c.Second, c.Microsecond, Py_None, api->TimeType);
  return api->DateTime_FromDateAndTime(1, 1, 1, c.Hour, c.Minute, c.Second, c.Microsecond, Py_None,
                                       api->DateTimeType);
}

}  // namespace

TPythonValueReader TPythonInterBaseCursor::ValueReaderFor(Word dataType, TPythonType type) const {
  if (type == ptTime || type == ptDateTime) {
    if (dataType == dtDateTime) return ReadClientDateTime;
    if (dataType == dtTime) return ReadClientTime;
  }
  return TPythonCursor::ValueReaderFor(dataType, type);
}

const TTextCodec* TPythonInterBaseCursor::FieldTextCodec(const TCRFieldDesc& field) {
  if (Connection == nullptr || !Connection->PerColumnText) return nullptr;
  const auto* desc = dynamic_cast<const TIBCFieldDesc*>(&field);
  if (desc == nullptr) return nullptr;
  // A text blob's describe gives its set in the scale.
  const int32_t charset = desc->DBType == ibcText && desc->CharsetID == 0 ? desc->DBScale : desc->CharsetID;
  return Connection->ColumnCodec(charset);
}

void TPythonInterBaseCursor::InputTextCodecs(size_t count, std::vector<const TTextCodec*>& codecs) {
  codecs.clear();
  if (Connection == nullptr || !Connection->PerColumnText || count == 0) return;
  auto* command = dynamic_cast<TGDSCommand*>(RecordSet->GetCommand());
  if (command == nullptr) return;
  // A marker list the describe does not match (a procedure call text of the module's own
  // making, say) keeps the connection's codec.
  const std::vector<TGDSCommand::TInputDescription>& inputs = command->DescribedInputs();
  if (inputs.size() != count) return;
  bool any = false;
  for (const TGDSCommand::TInputDescription& input : inputs) {
    codecs.push_back(Connection->ColumnCodec(input.Charset));
    any = any || codecs.back() != nullptr;
  }
  if (!any) codecs.clear();
}

TPythonCursor::TDescribedInput TPythonInterBaseCursor::DescribedInput(size_t marker, size_t markers) {
  TDescribedInput result;
  auto* command = dynamic_cast<TGDSCommand*>(RecordSet->GetCommand());
  if (command == nullptr) return result;
  const std::vector<TGDSCommand::TInputDescription>& inputs = command->DescribedInputs();
  if (inputs.size() != markers || marker >= markers) return result;
  const TGDSCommand::TInputDescription& input = inputs[marker];
  switch (input.SqlType) {
    case SQL_SHORT: case SQL_LONG: case SQL_INT64: case SQL_INT128:
      result.Kind = TDescribedInput::ikExact;
      result.SqlScale = input.SqlScale;
      break;
    case SQL_FLOAT: case SQL_DOUBLE: case SQL_D_FLOAT:
      result.Kind = TDescribedInput::ikFloat;
      break;
    default:
      result.Kind = TDescribedInput::ikOther;
      break;
  }
  return result;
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
