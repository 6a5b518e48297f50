#include "python/PythonCursorInternal.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessTransaction.h"
#include "dataaccess/DASQLGenerator.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Scope.h"
#include "platform/Variant.h"
#include "python/PythonErrors.h"
#include "python/PythonModuleState.h"
#include "python/PythonTypes.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// ---- helpers of the cursor units -------------------------------------------------------------

PyDateTime_CAPI* CursorDateTimeApi() {
  static PyDateTime_CAPI* api = nullptr;
  if (api == nullptr) api = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
  if (api == nullptr) throw EPythonError();
  return api;
}

void RaiseCursorError(TPythonCursor* cursor, std::string_view className, std::string_view message) {
  RaiseNamedError(HandlerOf(cursor), className, message);
}

void RaiseCursorNative(TPythonCursor* cursor, std::string_view className, const std::exception& e) {
  RaiseNativeError(HandlerOf(cursor), className, e);
}

bool CursorTextOf(PyObject* object, AnsiString& text) {
  if (PyUnicode_Check(object)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) throw EPythonError();
    text.assign(data, static_cast<size_t>(size));
    return true;
  }
  if (PyBytes_Check(object)) {
    text.assign(PyBytes_AS_STRING(object), static_cast<size_t>(PyBytes_GET_SIZE(object)));
    return true;
  }
  return false;
}


const char* CursorStateName(TPythonCursorState state) {
  static const char* const names[] = {"NEW",      "PREPARED", "PARAMETERS SET", "EXECUTED",
                                      "FETCHING", "FETCHED",  "CLOSING",        "CLOSED"};
  return state <= psClosed ? names[state] : "UNKNOWN";
}

// ---- TPythonCursor ---------------------------------------------------------------------------

TPythonCursor::TPythonCursor() : Buffer(1024) {}

TPythonCursor::~TPythonCursor() {
  if (RecordSet) {
    try {
      Close();
    } catch (const std::exception&) {
      // A destructor may not throw; the statement goes with its connection.
    }
  }
  ClearOutputRow();
  ClearFieldCache();
  Description.Reset();
  InputSizes.Reset();
  Rows.Reset();
}

PyObject* TPythonCursor::ErrorConnection() const {
  return PyObj != nullptr ? AsCursor(PyObj)->Connection : nullptr;
}

void TPythonCursor::ClearFieldCache() {
  visible_fields_.clear();
  column_readers_.clear();
  field_names_.clear();
}

const TCRRecordSetClass* TPythonCursor::GetRecordSetClass() const { return TCRRecordSet::StaticClass(); }

const TSQLGeneratorClass* TPythonCursor::GetSQLGeneratorClass() const { return TDASQLGenerator::StaticClass(); }

void TPythonCursor::InitNative(TPythonConnection* connection, const AnsiString& name) {
  Name = name;
  Connection = connection;
  Codec = connection->TextCodec;
  CreateRecordSet();
  CreateCountRecordSet();
  std::unique_ptr<TSQLGenerator> generator = GetSQLGeneratorClass()->Create(TPythonSQLGeneratorService::StaticClass());
  KESTRO_ASSERT(dynamic_cast<TDASQLGenerator*>(generator.get()) != nullptr, "PythonCursor");
  SQLGenerator.reset(static_cast<TDASQLGenerator*>(generator.release()));
  SQLGenerator->SetRecordSet(RecordSet.get());
  if (auto* service = dynamic_cast<TPythonSQLGeneratorService*>(SQLGenerator->Service()))
    service->SetCursorCommand(RecordSet->GetCommand());
  RowCount = -1;
  RowCountKnown = false;
  RowNumber = 0;
  Connection->UpdateCursorList(this, olAdd);
  State = psNew;
}

void TPythonCursor::CreateRecordSet() {
  RecordSet = GetRecordSetClass()->Create();
  RecordSet->SetConnection(Connection->DataConnection());
  SetRecordSetOptions(*RecordSet);
}

void TPythonCursor::SetRecordSetOptions(TCRRecordSet& recordSet) {
  recordSet.SetTrimFixedChar(true);
  recordSet.SetProp(prStringsInRecord, Variant(false));
  recordSet.SetProp(prKeepLongStrings, Variant(true));
  recordSet.SetProp(prFetchAll, Variant(true));
}

void TPythonCursor::CreateCountRecordSet() {
  CountRecordSet = GetRecordSetClass()->Create();
  CountRecordSet->SetConnection(Connection->DataConnection());
  SetRecordSetOptions(*CountRecordSet);
  SetCountRecordSetOptions(*CountRecordSet);
}

void TPythonCursor::SetCountRecordSetOptions(TCRRecordSet& recordSet) {
  recordSet.SetProp(prFetchAll, Variant(false));
  recordSet.SetProp(prRequestFieldOrigins, Variant(false));
}

TPythonCursorBusy::TPythonCursorBusy(TPythonCursor& cursor) : cursor_(cursor), connection_(cursor.Connection) {
  ++cursor_.BusyDepth;
  if (connection_ != nullptr) ++connection_->BusyCount;
}

TPythonCursorBusy::~TPythonCursorBusy() {
  --cursor_.BusyDepth;
  if (connection_ != nullptr) --connection_->BusyCount;
  if (cursor_.BusyDepth == 0 && cursor_.ResultClosePending) cursor_.ClosePendingResult();
}

bool TPythonCursor::Guard(TPythonCursorGuard kind) {
  if (State == psClosed) {
    RaiseCursorError(this, "InterfaceError", SCursorClosed);
    return false;
  }
  if (BusyDepth > 0) {
    RaiseCursorError(this, "ProgrammingError", SCursorInUse);
    return false;
  }
  if (kind == gkExecute && !Name.empty() && State > psParamsSet) {
    RaiseCursorError(this, "ProgrammingError", "named cursor can not be executed more than once");
    return false;
  }
  if (kind == gkFetch) {
    if (State <= psParamsSet) {
      RaiseCursorError(this, "ProgrammingError", "cannot fetch from a cursor which is not executed yet");
      return false;
    }
    if (!ReturnsRows() && !HasOutputResult) {
      RaiseCursorError(this, "ProgrammingError", "the cursor does not return rows");
      return false;
    }
    if (ResultCut) {
      RaiseCursorError(this, "ProgrammingError", SResultCutByCommit);
      return false;
    }
  }
  return true;
}

bool TPythonCursor::ReturnsRows() const {
  if (!RecordSet) return false;
  if (RecordSet->IsCursorCommand()) return true;
  TCRCommand* command = RecordSet->GetCommand();
  if (command == nullptr) return false;
  const TParsedSQLType type = command->SQLType();
  return type == qtSelect || type == qtCursor || type == qtSelectProc;
}

void TPythonCursor::CloseResultData() {
  // Rows still to be fetched go with the result: a later fetch says so instead of
  // reporting the end, and the row count stays what it was.
  const bool open = RecordSet && RecordSet->Active() && ReturnsRows() && State >= psExecuted && State <= psFetching;
  if (open) {
    const int32_t count = GetRowCount();
    if (count > RowNumber) {
      ResultCut = true;
      RowCount = count;
      RowCountKnown = true;
    }
  }
  if (open && BusyDepth > 0) {
    // A fetch of this cursor is running the Python code that commits (a finalizer run by
    // the collector, or another thread meanwhile): its loop still reads the record and
    // the column readers, so the result is closed when the fetch has ended, and the
    // fetch stops at its next row.
    ResultClosePending = true;
    return;
  }
  ClearFieldCache();
  if (RecordSet) RecordSet->Close();
}

void TPythonCursor::ClosePendingResult() noexcept {
  ResultClosePending = false;
  // Only the rows the running fetch had not reached were cut.
  ResultCut = RowCountKnown && RowCount > RowNumber;
  ClearFieldCache();
  try {
    RecordSet->Close();
  } catch (const std::exception&) {
    // The commit has ended the statement's cursor already; what remains is our side.
  }
}

void TPythonCursor::Close() {
  if (State > psFetched) return;
  State = psClosing;
  std::exception_ptr failure;
  if (Connection != nullptr) {
    try {
      Connection->UpdateCursorList(this, olRemove);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  Connection = nullptr;
  if (RecordSet) {
    try {
      RecordSet->Close();
      RecordSet->Unprepare();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  ClearOutputRow();
  ClearFieldCache();
  SQLGenerator.reset();
  CountRecordSet.reset();
  RecordSet.reset();
  Description.Reset();
  InputSizes.Reset();
  Rows.Reset();
  State = psClosed;
  if (failure) std::rethrow_exception(failure);
}

// ---- execution -------------------------------------------------------------------------------

AnsiString TPythonCursor::ProcCallText(const AnsiString& name, PyObject* parameters) {
  try {
    return RecordSet->GetCommand()->CreateProcCall(name, true, false);
  } catch (const std::exception&) {
    // Without the procedure's description from the database: one marker per value given.
  }
  Py_ssize_t count = 0;
  if (parameters != nullptr) {
    if (PyTupleCheck(parameters) || PyList_Check(parameters) || PyDict_Check(parameters)) {
      count = PyObject_Length(parameters);
    } else {
      count = 1;
    }
  }
  AnsiString sql = "EXECUTE PROCEDURE " + name;
  if (count > 0) {
    sql += " (";
    for (Py_ssize_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
  }
  return sql;
}

PyObject* TPythonCursor::DoExecute(const AnsiString& text, bool isProc, PyObject* parameters, bool isBatch) {
  const TPythonCursorBusy busy(*this);
  bool started = false;
  bool succeeded = false;
  PyObject* result = nullptr;
  TPythonConnection* connection = Connection;
  ClearOutputRow();
  ResultCut = false;
  succeeded = PythonErrorBoundary(HandlerOf(this), "OperationalError", false, [&] {
    // The statement text in the connection's character set.
    AnsiString sql = Codec->FromUtf8(text);
    if (isProc) sql = ProcCallText(sql, parameters);
    Prepare(sql, started);
    TPythonParamInfoRec bindings;
    std::vector<TPyRef> keep;
    if (parameters != nullptr) {
      PrepareBindings(bindings, parameters, isBatch);
    } else {
      TParamDescs& all = RecordSet->GetCommand()->Params();
      for (int j = 0; j < all.Count(); ++j) {
        const TParamDirection direction = all.Items(j) != nullptr ? all.Items(j)->GetParamType() : pdOutput;
        if (direction != pdOutput && direction != pdResult) throw Exception(SParamCount);
      }
      bindings.RowCount = 1;
    }
    if (isBatch && bindings.RowCount == 0) {
      // Nothing to execute: no rows of parameters.
      DescCount = 0;
      RowCount = 0;
      RowCountKnown = true;
      RowNumber = 0;
      State = psExecuted;
    } else {
      Execute(bindings);
      if (!isProc && !isBatch && !ReturnsRows()) TakeOutputRow();
    }
    if ((ReturnsRows() || HasOutputResult) && PyObj != nullptr) {
      PyObject* description = Description ? Description.Get() : Py_None;
      PyIncRef(description);
      Py_XSETREF(AsCursor(PyObj)->Description, description);
    }
    if (isProc) {
      result = OutParamsToPython();
      if (result == nullptr) throw EPythonError();
    } else {
      result = PyIncRef(PyObj);
    }
    return true;
  });
  if (started && connection != nullptr) {
    try {
      if (succeeded) {
        connection->StatementSucceeded();
      } else {
        connection->StatementFailed();
      }
    } catch (const std::exception& e) {
      if (succeeded) {
        PyClearRef(result);
        RaiseCursorNative(this, "OperationalError", e);
      }
    }
  }
  return result;
}

void TPythonCursor::Prepare(const AnsiString& sql, bool& started) {
  started = false;
  if (sql != SQL || ReturnsRows() || !RecordSet->Prepared()) {
    RecordSet->Close();
    RecordSet->Unprepare();
    ClearFieldCache();
    Description.Reset();
    SQL = sql;
    SetSQL(sql);
    if (!ReturnsRows()) started = Connection->BeginStatement();
    RecordSet->Prepare();
  }
  State = psPrepared;
}

namespace {

// The end of the run of rows from `first` whose values agree in kind, parameter by
// parameter (None and a missing value agree with any kind; a declared input type decides
// for its parameter): such rows bind as one batch exactly as each would bind alone.
int32_t RunEnd(const TPythonParamInfoRec& bindings, int32_t first) {
  // Column by column: the run ends at the first row where any column changes its kind.
  int32_t end = bindings.RowCount;
  for (const TPythonParamInfo& entry : bindings.Params) {
    if (entry.PythonType != ptUnknown || entry.DataType != 0) continue;
    TPythonType known = ptUnknown;
    for (int32_t r = first; r < end; ++r) {
      const TPythonType kind = entry.Values[static_cast<size_t>(r)].PythonType;
      if (kind == ptUnknown || kind == ptNone) continue;
      if (known == ptUnknown) {
        known = kind;
      } else if (known != kind) {
        end = r;
        break;
      }
    }
  }
  return end;
}

// A count below 0 is unknown (the client could not tell it), and so is any sum with one.
int64_t AddRows(int64_t total, int64_t rows) { return total < 0 || rows < 0 ? -1 : total + rows; }

int64_t RowsAffected(TCRCommand* command) {
  Variant rows;
  command->GetProp(prRowsAffected, rows);
  return rows.IsEmpty() || rows.IsNull() ? 0 : rows.AsInt64();
}

}  // namespace

void TPythonCursor::Execute(TPythonParamInfoRec& bindings) {
  DescCount = 0;
  RowCount = -1;
  RowCountKnown = false;
  RowNumber = 0;
  TCRCommand* command = RecordSet->GetCommand();
  const int32_t n = std::max(bindings.RowCount, 1);
  int64_t affected = 0;
  const bool returnsRows = ReturnsRows();
  if (returnsRows) {
    // The statement runs when the record set opens (every row is fetched then).
    BindParams(bindings, bindings.RowCount > 0 ? bindings.RowCount - 1 : 0, 1, 1);
    RecordSet->Open();
    if (!Description) BuildDescription();
  } else if (n >= 2 && command->IsDMLStatement()) {
    // Batches of the runs of rows whose values agree in kind; the command reports the rows
    // affected by each. Rows of different kinds in one batch would take the first row's
    // types; several runs are one unit of work under a savepoint.
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t first = 0; first < bindings.RowCount;) {
      const int32_t end = RunEnd(bindings, first);
      runs.emplace_back(first, end - first);
      first = end;
    }
    TCRTransaction* transaction = runs.size() > 1 ? command->GetTransaction() : nullptr;
    const AnsiString savepoint = "PYTHON_EXECUTEMANY";
    if (transaction != nullptr) transaction->Savepoint(savepoint);
    ScopeFail undo([&] {
      if (transaction != nullptr) transaction->RollbackToSavepoint(savepoint);
    });
    for (const auto& [first, count] : runs) {
      BindParams(bindings, first, count, count);
      RecordSet->InternalExecute(count, 0);
      affected = AddRows(affected, RowsAffected(command));
    }
    if (transaction != nullptr) transaction->ReleaseSavepoint(savepoint);
  } else {
    // One row, or a statement that is no DML: the rows run one by one and the counts add up.
    for (int32_t i = 0; i < n; ++i) {
      BindParams(bindings, i, 1, 1);
      RecordSet->InternalExecute(1, 0);
      affected = AddRows(affected, RowsAffected(command));
    }
  }
  if (!returnsRows) {
    RowCount = static_cast<int32_t>(affected);
    RowCountKnown = true;
  }
  keep_.clear();
  if (Connection != nullptr) Connection->AfterExecute();
  State = psExecuted;
}

// ---- results ---------------------------------------------------------------------------------

void TPythonCursor::CacheFields() {
  ClearFieldCache();
  TFieldDescs& fields = RecordSet->Fields();
  for (int i = 0; i < fields.Count(); ++i) {
    auto* field = dynamic_cast<TCRFieldDesc*>(fields.Items(i));
    if (field == nullptr || field->HasParent() || field->FieldDescKind != fdkData) continue;
    visible_fields_.push_back(field);
    // Dict rows key by the column's own name: the suffix that made a repeated name unique
    // goes, so a later column of the same name replaces the earlier one.
    size_t length = field->Name.size();
    if (field->HasDuplicateName) {
      size_t k = length;
      while (k > 0 && field->Name[k - 1] >= '0' && field->Name[k - 1] <= '9') --k;
      if (k > 1 && k < length && field->Name[k - 1] == '_') length = k - 1;
    }
    PyObject* name = Codec->Decode(field->Name.data(), static_cast<Py_ssize_t>(length));
    if (name == nullptr) throw EPythonError();
    PyUnicode_InternInPlace(&name);
    field_names_.emplace_back(name);
  }
}

bool TPythonCursor::Fetch(TPythonCursorFetchMode mode, int32_t count) {
  const TPythonCursorBusy busy(*this);
  if (HasOutputResult) return FetchOutputRow(mode, count);
  Rows.Reset();
  if (visible_fields_.empty()) {
    if (!Description) {
      BuildDescription();
    } else {
      CacheFields();
    }
  }
  if (column_readers_.size() != visible_fields_.size()) PrepareColumnReaders();
  TPyRef list;
  Py_ssize_t filled = 0;  // the slots of list set so far; its slots after them are empty
  int32_t i = 0;
  TCRRecordSet& rs = *RecordSet;
  // The row kind of the whole call (Python code run inside it cannot switch a row's kind
  // half-way).
  const TPythonCursorRowType rowType = RowType;
  if (mode != fmOne) {
    // The list takes the rows still in the record store (at most count): made at its size
    // once instead of grown row by row; a shorter fetch cuts it, a longer one appends.
    const int64_t left = std::max<int64_t>(int64_t{rs.GetRecordCount()} - RowNumber, 0);
    const int64_t expected = mode == fmAll ? left : std::min<int64_t>(left, std::max(count, 0));
    list = TPyRef(PyList_New(static_cast<Py_ssize_t>(expected)));
    if (!list) return false;
  }
  for (;;) {
    if (rs.GetEOF()) break;
    if (mode != fmAll && i >= count) break;
    if (ResultClosePending) {
      // A commit came while the last row was made: the rows asked for are not all there.
      if (RowCount > RowNumber) {
        RaiseCursorError(this, "ProgrammingError", SResultCutByCommit);
        return false;
      }
      break;
    }
    rs.GetNextRecord(nullptr);
    if (rs.GetEOF() || rs.GetCurrentItem() == nullptr) break;
    TPyRef row(RowToPython(ItemHeader::Data(rs.GetCurrentItem()), rowType));
    if (!row) return false;
    ++i;
    ++RowNumber;
    if (mode == fmOne) {
      Rows = std::move(row);
      continue;
    }
    if (filled < PyList_GET_SIZE(list.Get())) {
      PyList_SET_ITEM(list.Get(), filled++, row.Release());
    } else {
      if (PyList_Append(list.Get(), row.Get()) != 0) return false;
      ++filled;
    }
  }
  if (mode != fmOne) {
    if (filled < PyList_GET_SIZE(list.Get()) &&
        PyList_SetSlice(list.Get(), filled, PyList_GET_SIZE(list.Get()), nullptr) != 0)
      return false;
    Rows = std::move(list);
  }
  State = rs.GetEOF() ? psFetched : psFetching;
  return true;
}

int32_t TPythonCursor::GetRowCount() {
  const TPythonCursorBusy busy(*this);
  if (ReturnsRows() && !RowCountKnown) {
    Variant fetchAll;
    RecordSet->GetProp(prFetchAll, fetchAll);
    if (!fetchAll.IsEmpty() && fetchAll.AsBoolean()) {
      RowCount = RecordSet->GetRecordCount();
    } else {
      const TParsedSQLType type = RecordSet->GetCommand()->SQLType();
      if (type == qtUnparsed || type == qtUnknown || type == qtSelect || type == qtCursor || type == qtSelectProc) {
        try {
          AnsiString text;
          SQLGenerator->GenerateRecCountSQL(text, true);
          CountRecordSet->SetSQL(text);
          TParamDescs& source = RecordSet->GetCommand()->Params();
          TParamDescs& target = CountRecordSet->GetCommand()->Params();
          for (int i = 0; i < target.Count() && i < source.Count(); ++i) {
            target.Items(i)->Assign(source.Items(i));
            target.Items(i)->SetValue(source.Items(i)->GetValue());
          }
          CountRecordSet->Open();
          CountRecordSet->SetToBegin();
          CountRecordSet->GetNextRecord(nullptr);
          Variant value;
          if (CountRecordSet->GetCurrentItem() != nullptr && CountRecordSet->Fields().Count() > 0) {
            CountRecordSet->GetFieldAsVariant(CountRecordSet->Fields().Items(0),
                                              ItemHeader::Data(CountRecordSet->GetCurrentItem()), value);
            RowCount = value.AsInteger();
          } else {
            RowCount = -1;
          }
        } catch (const std::exception&) {
          RowCount = -1;
        }
        try {
          CountRecordSet->Close();
        } catch (const std::exception&) {
          // The count is known (or -1) already; its helper query's close cannot change it.
        }
        RowCountKnown = true;
      } else {
        RowCount = -1;
      }
    }
  }
  return RowCount;
}

bool TPythonCursor::Scroll(int32_t value, TPythonCursorScrollMode mode) {
  const TPythonCursorBusy busy(*this);
  TCRRecordSet& rs = *RecordSet;
  const int64_t target = mode == smAbsolute ? value : static_cast<int64_t>(RowNumber) + value;
  if (target < 0) return false;
  if (HasOutputResult) {
    // At most one row: only its start is a target.
    if (target != 0) return false;
    OutputRowPending = static_cast<bool>(OutputRow);
    RowNumber = 0;
    return true;
  }
  if (target == 0) {
    rs.SetToBegin();
    RowNumber = 0;
    return true;
  }
  if (!RowCountKnown) GetRowCount();
  const int64_t delta = mode == smAbsolute ? value - static_cast<int64_t>(RowNumber) : value;
  auto move = [&](int64_t steps, bool checkEnds) {
    // Past the end (a fetch found no more rows) the record set stands one step beyond the
    // last record, where RowNumber is already the row count: that step counts no row.
    if (steps < 0 && rs.GetEOF()) rs.GetPriorRecord(nullptr);
    for (int64_t k = 0; k < (steps < 0 ? -steps : steps); ++k) {
      if (steps < 0) {
        if (checkEnds && rs.GetBOF()) break;
        rs.GetPriorRecord(nullptr);
        --RowNumber;
      } else {
        if (checkEnds && rs.GetEOF()) break;
        rs.GetNextRecord(nullptr);
        if (checkEnds && rs.GetEOF()) break;
        ++RowNumber;
      }
    }
  };
  if (RowCount == -1) {
    TRecBookmark mark;
    rs.GetBookmark(mark);
    const int32_t number = RowNumber;
    move(delta, true);
    if (RowNumber != target) {
      rs.SetToBookmark(&mark);
      RowNumber = number;
      return false;
    }
    return true;
  }
  if (target >= RowCount) return false;
  if (target == RowCount - 1) {
    rs.SetToEnd();
    rs.GetPriorRecord(nullptr);
    rs.GetPriorRecord(nullptr);
    RowNumber = RowCount - 1;
    return true;
  }
  move(delta, false);
  return true;
}

// ---- output values as a row --------------------------------------------------------------------

void TPythonCursor::ClearOutputRow() {
  OutputRow.Reset();
  OutputRowPending = false;
  if (!HasOutputResult) return;
  HasOutputResult = false;
  ClearFieldCache();
  Description.Reset();
  DescCount = 0;
}

void TPythonCursor::TakeOutputRow() {
  ClearOutputRow();
  TCRCommand* command = RecordSet->GetCommand();
  TParamDescs& params = command->Params();
  std::vector<TParamDesc*> outputs;
  for (int j = 0; j < params.Count(); ++j) {
    TParamDesc* param = params.Items(j);
    if (param != nullptr && (param->GetParamType() == pdOutput || param->GetParamType() == pdResult))
      outputs.push_back(param);
  }
  if (outputs.empty()) return;
  const auto n = static_cast<Py_ssize_t>(outputs.size());
  TPyRef description(PyTuple_New(n));
  TPyRef row(PyTuple_New(n));
  if (!description || !row) throw EPythonError();
  ClearFieldCache();
  for (Py_ssize_t k = 0; k < n; ++k) {
    TParamDesc& param = *outputs[static_cast<size_t>(k)];
    const AnsiString name = Codec->ToUtf8(OutputColumnName(static_cast<int>(k), param));
    PyObject* d = NewDescriptionObject();
    PyTuple_SET_ITEM(description.Get(), k, d);
    FillOutputDescription(param, name, OutputTypeCode(param), d);
    PyObject* value =
        param.GetNull() ? PyIncRef(Py_None) : VariantToPython(param.GetValue(), param.GetDataType(), param.GetSize());
    if (value == nullptr) throw EPythonError();
    PyTuple_SET_ITEM(row.Get(), k, value);
    PyObject* key = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (key == nullptr) throw EPythonError();
    PyUnicode_InternInPlace(&key);
    field_names_.emplace_back(key);
  }
  Description = std::move(description);
  DescCount = static_cast<int32_t>(n);
  HasOutputResult = true;
  // A procedure always answers; a RETURNING statement only for a row it touched.
  if (command->SQLType() == qtCallProc || RowCount > 0) {
    OutputRow = std::move(row);
    OutputRowPending = true;
  }
}

bool TPythonCursor::FetchOutputRow(TPythonCursorFetchMode mode, int32_t count) {
  Rows.Reset();
  TPyRef row;
  if (OutputRowPending && (mode == fmAll || count >= 1)) {
    if (RowType == rtList) {
      row = TPyRef(PySequence_List(OutputRow.Get()));
    } else if (RowType == rtDict) {
      row = TPyRef(PyDict_New());
      for (Py_ssize_t k = 0; row && k < PyTuple_GET_SIZE(OutputRow.Get()); ++k) {
        if (PyDict_SetItem(row.Get(), field_names_[static_cast<size_t>(k)].Get(), PyTuple_GET_ITEM(OutputRow.Get(), k)) != 0)
          return false;
      }
    } else {
      row = TPyRef::Borrowed(OutputRow.Get());
    }
    if (!row) return false;
    OutputRowPending = false;
    ++RowNumber;
  }
  if (row && mode == fmOne) {
    Rows = std::move(row);
  } else if (row) {
    TPyRef list(PyList_New(1));
    if (!list) return false;
    PyList_SET_ITEM(list.Get(), 0, row.Release());
    Rows = std::move(list);
  }
  State = psFetched;
  return true;
}

AnsiString TPythonCursor::OutputColumnName(int, TParamDesc& param) { return param.GetName(); }

Word TPythonCursor::OutputTypeCode(TParamDesc&) { return 0; }

int TPythonCursor::SetRowType(const AnsiString& name) {
  if (name == "tuple") {
    RowType = rtTuple;
  } else if (name == "list") {
    RowType = rtList;
  } else if (name == "dict") {
    RowType = rtDict;
  } else if (name == "object" && SupportsObjectRows()) {
    RowType = rtObject;
  } else {
    return -1;
  }
  return 0;
}

void TPythonCursor::AddTypeCast(Word typeCode, Word dataType, int32_t length) {
  TCRMapRules* rules = RecordSet ? RecordSet->CRMapRules() : nullptr;
  if (rules == nullptr) throw Exception("The cursor has no data type cast rules");
  rules->AddRule("", typeCode, -1, -1, -1, -1, dataType, length, -1, true, "");
}

void TPythonCursor::AddTypeCastByName(const AnsiString& columnName, Word dataType, int32_t length) {
  TCRMapRules* rules = RecordSet ? RecordSet->CRMapRules() : nullptr;
  if (rules == nullptr) throw Exception("The cursor has no data type cast rules");
  // Column names arrive in the connection's character set.
  rules->AddRule(Codec->FromUtf8(columnName), 0, -1, -1, -1, -1, dataType, length, -1, true, "");
}

void TPythonCursor::ClearTypeCast() {
  TCRMapRules* rules = RecordSet ? RecordSet->CRMapRules() : nullptr;
  if (rules != nullptr) rules->Clear();
}

}  // namespace kestro
