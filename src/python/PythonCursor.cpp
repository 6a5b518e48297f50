#include "python/PythonCursor.h"

#include <datetime.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "core/CRTimeStamp.h"
#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessTransaction.h"
#include "dataaccess/DASQLGenerator.h"
#include "dataaccess/MemDataBlob.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCSQLGenerator.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/StrUtils.h"
#include "platform/Variant.h"
#include "python/PythonBinary.h"
#include "python/PythonErrors.h"
#include "python/PythonModule.h"
#include "python/PythonModuleInfo.h"
#include "python/PythonTypes.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// Rows of the module's table of texts.
constexpr int DocCursor = 21;
constexpr int DocSetInputSizes = 22;
constexpr int DocExecute = 24;
constexpr int DocExecuteMany = 25;
constexpr int DocClose = 26;
constexpr int DocFetchOne = 27;
constexpr int DocFetchMany = 28;
constexpr int DocFetchAll = 29;
constexpr int DocRowCount = 30;
constexpr int DocLastRowId = 31;
constexpr int DocArraySize = 32;
constexpr int DocDescription = 33;
constexpr int DocRowNumber = 34;
constexpr int DocNext = 35;
constexpr int DocScroll = 36;
constexpr int DocSetOutputSize = 37;
constexpr int DocConnection = 38;
constexpr int DocCallProc = 39;
constexpr int DocAddTypeCast = 40;
constexpr int DocClearTypeCast = 41;
constexpr int DocRowType = 44;
constexpr int DocDescriptionType = 65;

constexpr char SCursorClosed[] = "the cursor already closed";
constexpr char SUnsupportedValueType[] = "unsupported value type";
constexpr char SParamCount[] = "incorrect number of parameter values";

PyDateTime_CAPI* DateTimeApi() {
  static PyDateTime_CAPI* api = nullptr;
  if (api == nullptr) api = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
  if (api == nullptr) throw EPythonError();
  return api;
}

const TPythonModuleMeta* ModuleClass() {
  if (PythonModule != nullptr) return PythonModule->ModuleClass();
  if (PythonModuleType != nullptr) return PythonModuleType->ModuleTypeClass()->ModuleClass();
  return TPythonModule::StaticClass();
}

TPyCursorObject* AsCursor(PyObject* self) { return reinterpret_cast<TPyCursorObject*>(self); }

void Raise(TPythonCursor* cursor, std::string_view className, std::string_view message) {
  if (cursor != nullptr) {
    cursor->ErrorHandler->RaiseErrorByName(className, message);
  } else {
    RaiseModuleError(className, message);
  }
}

// A native failure as the named class; an EPythonError leaves the Python error as it is.
void RaiseNative(TPythonCursor* cursor, std::string_view className, const std::exception& e) {
  if (dynamic_cast<const EPythonError*>(&e) != nullptr) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "unknown Python error");
    return;
  }
  if (cursor != nullptr) {
    cursor->ErrorHandler->RaiseFromException(className, e);
  } else if (PythonModule != nullptr) {
    PythonModule->ErrorHandler->RaiseFromException(className, e);
  } else {
    PyErr_SetString(PyExc_RuntimeError, ExceptionMessage(e).c_str());
  }
}

// The text of a str (UTF-8) or bytes object; false for anything else.
bool TextOf(PyObject* object, AnsiString& text) {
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

bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Proleptic Gregorian date of a day number (1 = 0001-01-01).
void CivilFromDays(int64_t dayNumber, int& year, int& month, int& day) {
  // Days since 1970-01-01.
  int64_t z = dayNumber - 719163 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

PyObject* NewDate(int64_t dayNumber) {
  int y, m, d;
  CivilFromDays(dayNumber, y, m, d);
  PyDateTime_CAPI* api = DateTimeApi();
  return api->Date_FromDate(y, m, d, api->DateType);
}

PyObject* NewTime(int h, int mi, int s, int us) {
  PyDateTime_CAPI* api = DateTimeApi();
  return api->Time_FromTime(h, mi, s, us, Py_None, api->TimeType);
}

PyObject* NewDateTime(int y, int mo, int d, int h, int mi, int s, int us) {
  PyDateTime_CAPI* api = DateTimeApi();
  return api->DateTime_FromDateAndTime(y, mo, d, h, mi, s, us, Py_None, api->DateTimeType);
}

// A TDateTime taken to whole milliseconds as (day number, milliseconds).
TTimeStamp StampOf(double value) { return DateTimeToTimeStamp(value); }

PyObject* BytesToBinary(const void* data, Py_ssize_t size) {
  PyTypeObject* type = PythonModuleType != nullptr ? TypeRecordOf(PythonModuleType->BinaryType) : nullptr;
  TPyRef bytes(PyBytes_FromStringAndSize(size > 0 ? static_cast<const char*>(data) : "", size > 0 ? size : 0));
  if (!bytes) return nullptr;
  if (type == nullptr) return bytes.Release();
  return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(type), bytes.Get(), nullptr);
}

[[noreturn]] void CannotCreate(const char* name) {
  throw Exception(Format("cannot create `%s` from the value", {name}));
}

TBlob* BlobAt(const void* valueBuf) { return dynamic_cast<TBlob*>(TData::GetObjectFromBuf(valueBuf)); }

// The value reader: a value buffer of data type D as a Python object of kind T.
PyObject* DbValueToPython(const uint8_t* v, TPythonType t, Word d, Word len) {
  switch (t) {
    case ptUnknown:
    case ptNone:
      Py_RETURN_NONE;
    case ptLong:
      switch (d) {
        case dtInt8: return PyLong_FromLong(Load<int8_t>(v));
        case dtInt16: return PyLong_FromLong(Load<int16_t>(v));
        case dtInt32: return PyLong_FromLong(Load<int32_t>(v));
        case dtInt64: return PyLong_FromLongLong(Load<int64_t>(v));
        case dtUInt8: return PyLong_FromUnsignedLong(Load<uint8_t>(v));
        case dtUInt16: return PyLong_FromUnsignedLong(Load<uint16_t>(v));
        case dtUInt32: return PyLong_FromUnsignedLong(Load<uint32_t>(v));
        case dtUInt64: return PyLong_FromUnsignedLongLong(Load<uint64_t>(v));
        default: CannotCreate("int");
      }
    case ptFloat:
      switch (d) {
        case dtSingle: return PyFloat_FromDouble(Load<float>(v));
        case dtFloat: return PyFloat_FromDouble(Load<double>(v));
        case dtExtended: {
          long double x = 0;
          std::memcpy(&x, v, 10);
          return PyFloat_FromDouble(static_cast<double>(x));
        }
        case dtCurrency: return PyFloat_FromDouble(Load<double>(v));
        case dtBCD: return PyFloat_FromDouble(static_cast<double>(Load<int64_t>(v)) / 10000.0);
        default: CannotCreate("float");
      }
    case ptUnicode:
      switch (d) {
        case dtString: case dtFixedChar: case dtGuid:
          return PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(v), len, "replace");
        case dtExtString: {
          const char* p = Load<const char*>(v);
          return PyUnicode_DecodeUTF8(p != nullptr ? p : "", p != nullptr ? len : 0, "replace");
        }
        case dtWideString: case dtFixedWideChar: {
          int order = -1;
          return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(v), static_cast<Py_ssize_t>(len) * 2, "replace",
                                       &order);
        }
        case dtExtWideString: {
          const char* p = Load<const char*>(v);
          int order = -1;
          return PyUnicode_DecodeUTF16(p != nullptr ? p : "", p != nullptr ? static_cast<Py_ssize_t>(len) * 2 : 0,
                                       "replace", &order);
        }
        case dtMemo: case dtWideMemo: case dtBlob: {
          TBlob* blob = BlobAt(v);
          if (blob == nullptr) Py_RETURN_NONE;
          const AnsiString text = blob->AsString();
          return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
        }
        default: CannotCreate("Unicode");
      }
    case ptBytes:
    case ptBinary: {
      const bool binary = t == ptBinary;
      switch (d) {
        case dtBytes: case dtVarBytes:
          return binary ? BytesToBinary(v, len) : PyBytes_FromStringAndSize(reinterpret_cast<const char*>(v), len);
        case dtExtVarBytes: {
          const char* p = Load<const char*>(v);
          const Py_ssize_t n = p != nullptr ? len : 0;
          return binary ? BytesToBinary(p, n) : PyBytes_FromStringAndSize(p != nullptr ? p : "", n);
        }
        case dtBlob: case dtMemo: case dtWideMemo: {
          TBlob* blob = BlobAt(v);
          if (blob == nullptr) Py_RETURN_NONE;
          const TBytes bytes = blob->AsBytes();
          const auto n = static_cast<Py_ssize_t>(bytes.size());
          const char* p = n > 0 ? reinterpret_cast<const char*>(bytes.data()) : "";
          return binary ? BytesToBinary(p, n) : PyBytes_FromStringAndSize(p, n);
        }
        default: CannotCreate(binary ? "Binary" : "bytes");
      }
    }
    case ptDate:
      switch (d) {
        case dtDate: case dtDateTime: return NewDate(StampOf(Load<double>(v)).Date);
        case dtSQLTimeStamp: {
          const auto ts = Load<TSQLTimeStamp>(v);
          PyDateTime_CAPI* api = DateTimeApi();
          return api->Date_FromDate(ts.Year, ts.Month, ts.Day, api->DateType);
        }
        default: throw Exception(SUnsupportedValueType);
      }
    case ptTime:
      switch (d) {
        case dtTime: case dtDateTime: {
          const int ms = StampOf(Load<double>(v)).Time;
          return NewTime(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000 * 1000);
        }
        case dtSQLTimeStamp: case 252: {
          const auto ts = Load<TSQLTimeStamp>(v);
          return NewTime(ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions % 1000) * 1000);
        }
        case 251:
          return NewTime(Load<uint16_t>(v + 0), Load<uint16_t>(v + 2), Load<uint16_t>(v + 4),
                         static_cast<int>(Load<uint32_t>(v + 8) % 1000000));
        default: throw Exception(SUnsupportedValueType);
      }
    case ptDateTime:
      switch (d) {
        case dtDate: case dtTime: case dtDateTime: {
          const TTimeStamp ts = StampOf(Load<double>(v));
          int y = 1, m = 1, dd = 1;
          if (d != dtTime) CivilFromDays(ts.Date, y, m, dd);
          const int ms = d == dtDate ? 0 : ts.Time;
          return NewDateTime(y, m, dd, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000 * 1000);
        }
        case dtSQLTimeStamp: {
          const auto ts = Load<TSQLTimeStamp>(v);
          return NewDateTime(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second,
                             static_cast<int>(ts.Fractions % 1000) * 1000);
        }
        default: throw Exception(SUnsupportedValueType);
      }
    case ptBool:
      if (d == dtBoolean) return PyBool_FromLong(Load<int16_t>(v) != 0);
      CannotCreate("bool");
    default:
      throw Exception(SUnsupportedValueType);
  }
}

// A Variant of a parameter value as a Python object.
PyObject* VariantToPython(const Variant& value, Word dataType) {
  switch (value.VType()) {
    case varEmpty: case varNull: Py_RETURN_NONE;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64:
      return PyLong_FromLongLong(value.AsInt64());
    case varUInt64: return PyLong_FromUnsignedLongLong(value.AsUInt64());
    case varSingle: case varDouble: return PyFloat_FromDouble(value.AsDouble());
    case varCurrency: return PyFloat_FromDouble(static_cast<double>(value.AsCurrency()) / 10000.0);
    case varBoolean: return PyBool_FromLong(value.AsBoolean());
    case varDate: {
      const double d = value.AsDate();
      const TPythonType t = ModuleClass()->DataTypeToPython(dataType);
      return DbValueToPython(reinterpret_cast<const uint8_t*>(&d), t == ptDate || t == ptTime ? t : ptDateTime,
                             t == ptDate ? dtDate : t == ptTime ? dtTime : dtDateTime, 0);
    }
    case varString: case varOleStr: {
      const AnsiString text = value.AsString();
      return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    }
    default:
      if (value.VType() == (varArray | varByte)) {
        Variant copy = value;
        const int32_t low = VarArrayLowBound(copy, 1), high = VarArrayHighBound(copy, 1);
        const Py_ssize_t n = high >= low ? high - low + 1 : 0;
        void* data = VarArrayLock(copy);
        PyObject* result = PyBytes_FromStringAndSize(static_cast<const char*>(data), n);
        VarArrayUnlock(copy);
        return result;
      }
      if (VarIsSQLTimeStamp(value)) {
        const TSQLTimeStamp ts = VarToSQLTimeStamp(value);
        return DbValueToPython(reinterpret_cast<const uint8_t*>(&ts), ptDateTime, dtSQLTimeStamp, 0);
      }
      try {
        const AnsiString text = value.AsString();
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
      } catch (const std::exception&) {
        Py_RETURN_NONE;
      }
  }
}

// The bytes of a str, bytes or binary value.
bool ValueBytes(PyObject* value, TPythonType type, const char*& data, Py_ssize_t& size) {
  switch (type) {
    case ptUnicode:
      data = PyUnicode_AsUTF8AndSize(value, &size);
      if (data == nullptr) throw EPythonError();
      return true;
    case ptBytes:
      data = PyBytes_AS_STRING(value);
      size = PyBytes_GET_SIZE(value);
      return true;
    case ptBinary: {
      Py_buffer* buffer = BinaryValueOf(value);
      data = buffer != nullptr ? static_cast<const char*>(buffer->buf) : "";
      size = buffer != nullptr ? buffer->len : 0;
      return true;
    }
    default:
      return false;
  }
}

// The value writer: a Python value as the Variant a parameter item holds.
Variant PythonToVariant(PyObject* value, TPythonType type) {
  switch (type) {
    case ptLong: {
      const long long number = PyLong_AsLongLong(value);
      if (number == -1 && PyErr_Occurred()) throw EPythonError();
      return Variant(number);
    }
    case ptFloat: return Variant(PyFloat_AsDouble(value));
    case ptBool: return Variant(value == Py_True);
    case ptUnicode: {
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(value, &size);
      if (data == nullptr) throw EPythonError();
      return Variant(AnsiString(data, static_cast<size_t>(size)));
    }
    case ptBytes:
    case ptBinary: {
      const char* data = nullptr;
      Py_ssize_t size = 0;
      ValueBytes(value, type, data, size);
      Variant result = VarArrayCreate({0, static_cast<int32_t>(size) - 1}, varByte);
      if (size > 0) {
        std::memcpy(VarArrayLock(result), data, static_cast<size_t>(size));
        VarArrayUnlock(result);
      }
      return result;
    }
    case ptDate:
      return Variant::FromDate(
          EncodeDate(PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value), PyDateTime_GET_DAY(value)));
    case ptTime:
      return Variant::FromDate(EncodeTime(PyDateTime_TIME_GET_HOUR(value), PyDateTime_TIME_GET_MINUTE(value),
                                          PyDateTime_TIME_GET_SECOND(value),
                                          PyDateTime_TIME_GET_MICROSECOND(value) / 1000));
    case ptDateTime: {
      // The wall-clock parts of the value (an aware value keeps its own clock time), to the
      // millisecond; a date-time value serves every date and time parameter type.
      const TDateTime date =
          EncodeDate(PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value), PyDateTime_GET_DAY(value));
      const TDateTime time = EncodeTime(PyDateTime_DATE_GET_HOUR(value), PyDateTime_DATE_GET_MINUTE(value),
                                        PyDateTime_DATE_GET_SECOND(value),
                                        PyDateTime_DATE_GET_MICROSECOND(value) / 1000);
      return Variant::FromDate(ComposeDateTime(date, time));
    }
    default:
      throw Exception(SUnsupportedValueType);
  }
}

TPytonValueInfo DescribeValue(PyObject* value) {
  TPytonValueInfo info;
  info.Value = value;
  info.PythonType = GetPythonType(value);
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (ValueBytes(value, info.PythonType, data, size)) info.Size = size;
  return info;
}

// The items of a parameter row or of the rows of a batch: (value, key) pairs; a dict row
// gives its keys.
struct TRowItems {
  std::vector<PyObject*> Values;
  std::vector<AnsiString> Keys;
  bool IsDict = false;
};

// Reads a row object; the references in keep hold every value until the execution ends.
TRowItems ReadRow(PyObject* row, std::vector<TPyRef>& keep) {
  TRowItems items;
  if (PyDict_Check(row)) {
    items.IsDict = true;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(row, &pos, &key, &value)) {
      AnsiString text;
      if (!TextOf(key, text)) {
        TPyRef str(PyObject_Str(key));
        if (!str || !TextOf(str.Get(), text)) throw EPythonError();
      }
      keep.push_back(TPyRef::Borrowed(value));
      items.Values.push_back(value);
      items.Keys.push_back(std::move(text));
    }
    return items;
  }
  if (PyTuple_Check(row) || PyList_Check(row)) {
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(row);
    PyObject** data = PySequence_Fast_ITEMS(row);
    for (Py_ssize_t i = 0; i < n; ++i) {
      keep.push_back(TPyRef::Borrowed(data[i]));
      items.Values.push_back(data[i]);
    }
    return items;
  }
  // Arrays, iterators and single values through the module's sequence reader.
  TPythonSequence sequence(row);
  for (Py_ssize_t i = 0; i < sequence.Count; ++i) {
    PyObject* value = sequence.GetItem(i);
    if (value == nullptr) {
      if (PyErr_Occurred()) throw EPythonError();
      value = Py_None;
    }
    keep.push_back(TPyRef::Borrowed(value));
    items.Values.push_back(value);
  }
  return items;
}

}  // namespace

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
    }
  }
  ClearFieldCache();
  Py_CLEAR(Description);
  Py_CLEAR(InputSizes);
  Py_CLEAR(Rows);
}

PyObject* TPythonCursor::ErrorConnection() const {
  return PyObj != nullptr ? AsCursor(PyObj)->Connection : nullptr;
}

void TPythonCursor::ClearFieldCache() {
  visible_fields_.clear();
  for (PyObject* name : field_names_) Py_XDECREF(name);
  field_names_.clear();
}

const TCRRecordSetClass* TPythonCursor::GetRecordSetClass() const { return TCRRecordSet::StaticClass(); }

const TSQLGeneratorClass* TPythonCursor::GetSQLGeneratorClass() const { return TDASQLGenerator::StaticClass(); }

void TPythonCursor::InitNative(TPythonConnection* connection, const AnsiString& name) {
  Name = name;
  Connection = connection;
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

bool TPythonCursor::Guard(TPythonCursorGuard kind) {
  if (State == psClosed) {
    Raise(this, "InterfaceError", SCursorClosed);
    return false;
  }
  if (kind == gkExecute && !Name.empty() && State > psParamsSet) {
    Raise(this, "ProgrammingError", "named cursor can not be executed more than once");
    return false;
  }
  if (kind == gkFetch) {
    if (State <= psParamsSet) {
      Raise(this, "ProgrammingError", "cannot fetch from a cursor which is not executed yet");
      return false;
    }
    if (!ReturnsRows()) {
      Raise(this, "ProgrammingError", "the cursor does not return rows");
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
  ClearFieldCache();
  if (RecordSet) RecordSet->Close();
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
  ClearFieldCache();
  SQLGenerator.reset();
  CountRecordSet.reset();
  RecordSet.reset();
  Py_CLEAR(Description);
  Py_CLEAR(InputSizes);
  Py_CLEAR(Rows);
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
    if (PyTuple_Check(parameters) || PyList_Check(parameters) || PyDict_Check(parameters)) {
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
  bool started = false;
  bool succeeded = false;
  PyObject* result = nullptr;
  TPythonConnection* connection = Connection;
  try {
    AnsiString sql = text;
    if (isProc) sql = ProcCallText(text, parameters);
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
    }
    if (ReturnsRows() && PyObj != nullptr) {
      PyObject* description = Description != nullptr ? Description : Py_None;
      Py_INCREF(description);
      Py_XSETREF(AsCursor(PyObj)->Description, description);
    }
    if (isProc) {
      result = OutParamsToPython();
      if (result == nullptr) throw EPythonError();
    } else {
      result = Py_NewRef(PyObj);
    }
    succeeded = true;
  } catch (const std::exception& e) {
    RaiseNative(this, "OperationalError", e);
  }
  if (started && connection != nullptr) {
    try {
      if (succeeded) {
        connection->StatementSucceeded();
      } else {
        connection->StatementFailed();
      }
    } catch (const std::exception& e) {
      if (succeeded) {
        Py_CLEAR(result);
        RaiseNative(this, "OperationalError", e);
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
    Py_CLEAR(Description);
    SQL = sql;
    RecordSet->SetSQL(sql);
    if (!ReturnsRows()) started = Connection->BeginStatement();
    RecordSet->Prepare();
  }
  State = psPrepared;
}

TPythonParamInfo TPythonCursor::GetInputSize(int index) const {
  TPythonParamInfo info;
  if (InputSizes == nullptr) return info;
  PyObject* item = PyTuple_GetItem(InputSizes, index);
  if (item == nullptr) throw EPythonError();
  const TPythonType type = GetPythonType(item);
  if (item == Py_None) return info;
  if (type == ptLong) {
    info.PythonType = ptUnicode;
    info.Size = PyLong_AsLongLong(item);
    if (info.Size == -1 && PyErr_Occurred()) throw EPythonError();
    return info;
  }
  if (type == ptType || type == ptDbType) {
    if (type == ptType) {
      info.PythonType = GetPythonTypeOfType(reinterpret_cast<PyTypeObject*>(item));
      if (info.PythonType == ptSpecific) {
        Word sub = 0;
        info.DataType = ModuleClass()->SpecificToDataType(item, sub);
      }
    } else {
      info.PythonType = ptUnicode;
    }
    return info;
  }
  throw Exception("invalid inputsize, must be an `int` or Type Object");
}

void TPythonCursor::PrepareBindings(TPythonParamInfoRec& bindings, PyObject* values, bool isBatch) {
  TParamDescs& all = RecordSet->GetCommand()->Params();
  std::vector<TParamDesc*>& params = bindings.Targets;
  params.clear();
  for (int j = 0; j < all.Count(); ++j) {
    TParamDesc* param = all.Items(j);
    if (param != nullptr && param->GetParamType() != pdOutput && param->GetParamType() != pdResult)
      params.push_back(param);
  }
  const int paramCount = static_cast<int>(params.size());
  if (InputSizes != nullptr && PyTuple_GET_SIZE(InputSizes) != paramCount)
    throw Exception(Format("incorrect number of inputsizes, expected %d", {paramCount}));
  std::vector<TRowItems> rows;
  std::vector<TPyRef>& keep = keep_;
  keep.clear();
  if (!isBatch) {
    rows.push_back(ReadRow(values, keep));
  } else {
    std::vector<TPyRef> rowRefs;
    TRowItems outer = ReadRow(values, rowRefs);
    if (outer.IsDict) throw Exception("invalid parameter sequence");
    for (PyObject* row : outer.Values) rows.push_back(ReadRow(row, keep));
    for (auto& ref : rowRefs) keep.push_back(std::move(ref));
  }
  bindings.RowCount = static_cast<int32_t>(rows.size());
  bindings.Params.clear();
  for (int j = 0; j < paramCount; ++j) {
    TPythonParamInfo info = GetInputSize(j);
    info.Values.assign(rows.size(), TPytonValueInfo());
    bindings.Params.push_back(std::move(info));
  }
  // The distinct parameter names, for dict rows (a repeated marker name is one value).
  std::vector<AnsiString> distinct;
  for (size_t r = 0; r < rows.size(); ++r) {
    const TRowItems& row = rows[r];
    if (!row.IsDict) {
      if (static_cast<int>(row.Values.size()) != paramCount) throw Exception(SParamCount);
      for (int j = 0; j < paramCount; ++j) bindings.Params[static_cast<size_t>(j)].Values[r] = DescribeValue(row.Values[j]);
      continue;
    }
    if (distinct.empty()) {
      for (int j = 0; j < paramCount; ++j) {
        const AnsiString& name = params[static_cast<size_t>(j)]->GetName();
        bool seen = false;
        for (const AnsiString& d : distinct) seen = seen || SameAsciiText(d, name);
        if (!seen) distinct.push_back(name);
      }
    }
    if (row.Values.size() != distinct.size()) throw Exception(SParamCount);
    for (size_t i = 0; i < row.Values.size(); ++i) {
      bool found = false;
      for (int j = 0; j < paramCount; ++j) {
        if (!SameAsciiText(params[static_cast<size_t>(j)]->GetName(), row.Keys[i])) continue;
        bindings.Params[static_cast<size_t>(j)].Values[r] = DescribeValue(row.Values[i]);
        found = true;
      }
      if (!found) throw Exception(Format("parameter `%s` not found", {row.Keys[i]}));
    }
  }
}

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
    BindParams(bindings, bindings.RowCount > 0 ? bindings.RowCount - 1 : 0);
    RecordSet->Open();
    if (Description == nullptr) BuildDescription();
  } else if (n >= 2 && command->IsDMLStatement()) {
    // One batch of every row: the command reports the rows affected by all of them.
    BindParams(bindings, -1);
    RecordSet->InternalExecute(n, 0);
    Variant rows;
    command->GetProp(prRowsAffected, rows);
    affected = rows.IsEmpty() || rows.IsNull() ? 0 : rows.AsInt64();
  } else {
    // One row, or a statement that is no DML: the rows run one by one and the counts add up.
    for (int32_t i = 0; i < n; ++i) {
      BindParams(bindings, i);
      RecordSet->InternalExecute(1, 0);
      Variant rows;
      command->GetProp(prRowsAffected, rows);
      affected += rows.IsEmpty() || rows.IsNull() ? 0 : rows.AsInt64();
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

void TPythonCursor::BindParams(TPythonParamInfoRec& bindings, int32_t row) {
  int32_t arraySize, first, last;
  if (row < 0) {
    arraySize = std::max(bindings.RowCount, 1);
    first = 0;
    last = bindings.RowCount - 1;
  } else {
    arraySize = 1;
    first = row;
    last = row < bindings.RowCount ? row : row - 1;
  }
  for (size_t j = 0; j < bindings.Targets.size() && j < bindings.Params.size(); ++j) {
    TParamDesc* param = bindings.Targets[j];
    TPythonParamInfo& entry = bindings.Params[j];
    TPythonType type = entry.PythonType;
    Word dataType = entry.DataType;
    Word subType = 0;
    int64_t maxSize = type != ptUnknown && entry.Size > 0 ? entry.Size : 0;
    for (int32_t r = first; r <= last; ++r) {
      const TPytonValueInfo& v = entry.Values[static_cast<size_t>(r)];
      if (type == ptUnknown || (type == ptNone && v.PythonType != ptUnknown)) type = v.PythonType;
      maxSize = std::max(maxSize, v.Size);
    }
    if (dataType == 0) {
      dataType = ModuleClass()->PythonToDataType(type, static_cast<int32_t>(std::min<int64_t>(maxSize, INT32_MAX)),
                                                 subType);
    }
    param->SetDataType(dataType);
    param->SetSubDataType(subType);
    if (param->GetArraySize() != arraySize) param->SetArraySize(arraySize);
    param->SetNull(true);
    if (param->IsBlobOrObjectDataType()) param->CreateObjects();
    for (int32_t r = first; r <= last; ++r) {
      const TPytonValueInfo& v = entry.Values[static_cast<size_t>(r)];
      if (v.Value != nullptr) BindValue(*param, arraySize < 2 ? 0 : r, v.Value);
    }
  }
}

void TPythonCursor::BindValue(TParamDesc& param, int32_t item, PyObject* value) {
  const TPythonType type = GetPythonType(value);
  if (type == ptNone) {
    param.SetItemNull(item, true);
    return;
  }
  if (param.IsBlobOrObjectDataType()) {
    auto* blob = dynamic_cast<TBlob*>(param.GetItemObject(item));
    const char* data = nullptr;
    Py_ssize_t size = 0;
    if (blob == nullptr) throw Exception("invalid param type");
    if (type == ptUnicode) {
      ValueBytes(value, type, data, size);
      blob->SetAsString(std::string_view(data, static_cast<size_t>(size)));
    } else if (ValueBytes(value, type, data, size)) {
      blob->Clear();
      if (size > 0) blob->Write(0, size, data);
    } else {
      throw Exception("invalid param type");
    }
    param.SetNull(false);
    return;
  }
  param.SetItemValue(item, PythonToVariant(value, type));
}

PyObject* TPythonCursor::OutParamsToPython() {
  TParamDescs& params = RecordSet->GetCommand()->Params();
  if (params.Count() == 0) Py_RETURN_NONE;
  TPyRef tuple(PyTuple_New(params.Count()));
  if (!tuple) return nullptr;
  for (int i = 0; i < params.Count(); ++i) {
    TParamDesc* param = params.Items(i);
    PyObject* item = param->GetNull() ? Py_NewRef(Py_None) : VariantToPython(param->GetValue(), param->GetDataType());
    if (item == nullptr) return nullptr;
    PyTuple_SET_ITEM(tuple.Get(), i, item);
  }
  return tuple.Release();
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
    PyObject* name = PyUnicode_DecodeUTF8(field->Name.data(), static_cast<Py_ssize_t>(length), "replace");
    if (name == nullptr) throw EPythonError();
    PyUnicode_InternInPlace(&name);
    field_names_.push_back(name);
  }
}

void TPythonCursor::BuildDescription() {
  CacheFields();
  PyTypeObject* type = PythonModuleType != nullptr ? TypeRecordOf(PythonModuleType->DescriptionType) : nullptr;
  TPyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(visible_fields_.size())));
  if (!tuple) throw EPythonError();
  for (size_t i = 0; i < visible_fields_.size(); ++i) {
    PyObject* d = type != nullptr ? PyObject_CallNoArgs(reinterpret_cast<PyObject*>(type)) : nullptr;
    if (d == nullptr) {
      if (!PyErr_Occurred()) throw Exception("the description type is not available");
      throw EPythonError();
    }
    PyTuple_SET_ITEM(tuple.Get(), static_cast<Py_ssize_t>(i), d);
    FillDescription(*visible_fields_[i], d);
    ++DescCount;
  }
  Py_XSETREF(Description, tuple.Release());
}

void TPythonCursor::FillDescription(TCRFieldDesc& field, PyObject* description) {
  auto* d = reinterpret_cast<TPyDescriptionObject*>(description);
  delete[] std::exchange(d->Name, StrCopy(field.Name.c_str()));
  d->TypeCode = field.DBType;
  const Word dataType = field.DataType();
  if ((dataType >= 1 && dataType <= 6) || dataType == 27 || dataType == 29 || dataType == 39)
    Py_XSETREF(d->DisplaySize, PyLong_FromLong(field.Length));
  if (dataType == 19 || dataType == 20) {
    Py_XSETREF(d->Precision, PyLong_FromLong(field.Length));
    Py_XSETREF(d->Scale, PyLong_FromLong(field.Scale));
  }
  Py_XSETREF(d->InternalSize, PyLong_FromLong(field.Size));
  Py_XSETREF(d->NullOk, PyBool_FromLong(!field.Required));
}

PyObject* TPythonCursor::FieldToPython(TCRFieldDesc& field, void* recBuf) {
  if (RecordSet->GetNull(&field, recBuf)) Py_RETURN_NONE;
  Word d = field.DataType();
  const uint8_t* value = TData::FieldData(recBuf, field);
  Word len = 0;
  if (field.Converter != nullptr || field.MapRule != nullptr) {
    const Word target = field.GetDataType();
    if ((target == dtString || target == dtWideString || target == dtExtString || target == dtExtWideString ||
         target == dtMemo || target == dtWideMemo) &&
        field.IsBlob()) {
      // A blob read as text.
      return DbValueToPython(value, ptUnicode, dtMemo, 0);
    }
    const size_t need = static_cast<size_t>(std::max<int32_t>(field.Size, 0)) +
                        static_cast<size_t>(field.GetLength()) * 4 + 64;
    if (Buffer.size() < need) Buffer.resize(need);
    bool blank = false;
    RecordSet->GetField(&field, recBuf, Buffer.data(), len, true, blank);
    if (blank) Py_RETURN_NONE;
    d = target;
    value = Buffer.data();
    if (d == dtString || d == dtGuid) len = static_cast<Word>(strnlen(reinterpret_cast<const char*>(value), len));
  } else if (field.HasValueLen()) {
    len = TData::GetValueLen(recBuf, field);
    if (field.Fixed && RecordSet->TrimFixedChar()) {
      if (d == dtString || d == dtFixedChar) {
        while (len > 0 && value[len - 1] == ' ') --len;
      } else if (d == dtExtString) {
        const char* p = Load<const char*>(value);
        while (p != nullptr && len > 0 && p[len - 1] == ' ') --len;
      } else if (d == dtWideString || d == dtFixedWideChar) {
        while (len > 0 && Load<char16_t>(value + (len - 1) * 2) == u' ') --len;
      } else if (d == dtExtWideString) {
        const char* p = Load<const char*>(value);
        while (p != nullptr && len > 0 && Load<char16_t>(p + (len - 1) * 2) == u' ') --len;
      }
    }
  }
  const TPythonType type = ModuleClass()->DataTypeToPython(d);
  return DbValueToPython(value, type, d, len);
}

bool TPythonCursor::Fetch(TPythonCursorFetchMode mode, int32_t count) {
  Py_CLEAR(Rows);
  if (visible_fields_.empty()) {
    if (Description == nullptr) {
      BuildDescription();
    } else {
      CacheFields();
    }
  }
  const Py_ssize_t width = static_cast<Py_ssize_t>(visible_fields_.size());
  TPyRef list;
  int32_t i = 0;
  TCRRecordSet& rs = *RecordSet;
  for (;;) {
    if (rs.GetEOF()) break;
    if (mode != fmAll && i >= count) break;
    rs.GetNextRecord(nullptr);
    if (rs.GetEOF() || rs.GetCurrentItem() == nullptr) break;
    void* recBuf = ItemHeader::Data(rs.GetCurrentItem());
    TPyRef row(RowType == rtList ? PyList_New(width) : RowType == rtDict ? PyDict_New() : PyTuple_New(width));
    if (!row) return false;
    for (Py_ssize_t c = 0; c < width; ++c) {
      PyObject* item = FieldToPython(*visible_fields_[static_cast<size_t>(c)], recBuf);
      if (item == nullptr) return false;
      if (RowType == rtList) {
        PyList_SET_ITEM(row.Get(), c, item);
      } else if (RowType == rtDict) {
        const int failed = PyDict_SetItem(row.Get(), field_names_[static_cast<size_t>(c)], item);
        Py_DECREF(item);
        if (failed != 0) return false;
      } else {
        PyTuple_SET_ITEM(row.Get(), c, item);
      }
    }
    ++i;
    ++RowNumber;
    if (mode == fmOne) {
      Rows = row.Release();
      continue;
    }
    if (!list) {
      list = TPyRef(PyList_New(0));
      if (!list) return false;
    }
    if (PyList_Append(list.Get(), row.Get()) != 0) return false;
  }
  if (mode != fmOne) Rows = list.Release();
  State = rs.GetEOF() ? psFetched : psFetching;
  return true;
}

int32_t TPythonCursor::GetRowCount() {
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
  TCRRecordSet& rs = *RecordSet;
  const int64_t target = mode == smAbsolute ? value : static_cast<int64_t>(RowNumber) + value;
  if (target < 0) return false;
  if (target == 0) {
    rs.SetToBegin();
    RowNumber = 0;
    return true;
  }
  if (!RowCountKnown) GetRowCount();
  const int64_t delta = mode == smAbsolute ? value - static_cast<int64_t>(RowNumber) : value;
  auto move = [&](int64_t steps, bool checkEnds) {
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
  rules->AddRule(columnName, 0, -1, -1, -1, -1, dataType, length, -1, true, "");
}

void TPythonCursor::ClearTypeCast() {
  TCRMapRules* rules = RecordSet ? RecordSet->CRMapRules() : nullptr;
  if (rules != nullptr) rules->Clear();
}

// ---- the Firebird cursor ---------------------------------------------------------------------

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

// ---- slot functions and methods --------------------------------------------------------------

TPythonCursor* CursorOf(PyObject* object) {
  if (object == nullptr) return nullptr;
  return dynamic_cast<TPythonCursor*>(AsCursor(object)->Native);
}

namespace {

TPythonCursor* Live(PyObject* self) {
  TPythonCursor* cursor = CursorOf(self);
  if (cursor == nullptr) RaiseModuleError("InterfaceError", SCursorClosed);
  return cursor;
}

int InitCursor(PyObject* self, PyObject* args, PyObject* kwargs) {
  static char* keywords[] = {const_cast<char*>("conn"), const_cast<char*>("name"), nullptr};
  PyTypeObject* connectionType =
      PythonModuleType != nullptr ? TypeRecordOf(PythonModuleType->ConnectionType) : nullptr;
  if (connectionType == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "the connection type is not available");
    return -1;
  }
  PyObject* conn = nullptr;
  PyObject* name = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!|O", keywords, connectionType, &conn, &name)) return -1;
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr) return -1;
  TPythonConnection* connection = ConnectionOf(conn);
  if (!CheckOpen(connection)) return -1;
  if (cursor->State != psNew || cursor->RecordSet) {
    Raise(cursor, "InterfaceError", "the cursor is already initialized");
    return -1;
  }
  try {
    Py_XSETREF(AsCursor(self)->Description, Py_NewRef(Py_None));
    Py_XSETREF(AsCursor(self)->Connection, Py_NewRef(conn));
    AsCursor(self)->ArraySize = 1;
    AnsiString text;
    if (name != Py_None) TextOf(name, text);
    cursor->ErrorHandler->SetHandler(connection->ErrorHandler->Handler() == Py_None ? nullptr
                                                                                     : connection->ErrorHandler->Handler());
    cursor->InitNative(connection, text);
    return 0;
  } catch (const std::exception& e) {
    if (dynamic_cast<const EPythonError*>(&e) != nullptr) return -1;
    connection->ErrorHandler->RaiseFromException("OperationalError", e);
  }
  return -1;
}

void DeallocCursor(PyObject* self) {
  TPythonCursor* cursor = CursorOf(self);
  AsCursor(self)->Native = nullptr;
  if (cursor != nullptr) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    try {
      if (cursor->State < psClosing) cursor->Close();
    } catch (const std::exception&) {
    }
    delete cursor;
    PyErr_Restore(type, value, traceback);
  }
  Py_CLEAR(AsCursor(self)->Description);
  Py_CLEAR(AsCursor(self)->Connection);
  Py_TYPE(self)->tp_free(self);
}

PyObject* ReprCursor(PyObject* self) {
  TPythonCursor* cursor = CursorOf(self);
  return PyUnicode_FromFormat("<cursor object at %p; cursor state: %s>", self,
                              CursorStateName(cursor != nullptr ? cursor->State : psClosed));
}

// execute and callproc: the operation text (a non-empty str, else "invalid <what>
// specified"), then the parameters, as one argument or as the rest of the arguments.
PyObject* ExecuteText(PyObject* self, PyObject* args, bool isProcedure) {
  const char* const what = isProcedure ? "procedure" : "query";
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkExecute)) return nullptr;
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (n == 0) {
    Raise(cursor, "ProgrammingError", AnsiString("no ") + what + " specified");
    return nullptr;
  }
  PyObject* operation = PyTuple_GET_ITEM(args, 0);
  AnsiString text;
  try {
    if (GetPythonType(operation) != ptUnicode || !TextOf(operation, text) || text.empty()) {
      Raise(cursor, "ProgrammingError", AnsiString("invalid ") + what + " specified");
      return nullptr;
    }
  } catch (const std::exception& e) {
    RaiseNative(cursor, "ProgrammingError", e);
    return nullptr;
  }
  Py_XSETREF(AsCursor(self)->Description, Py_NewRef(Py_None));
  TPyRef parameters;
  if (n == 2) {
    parameters = TPyRef::Borrowed(PyTuple_GET_ITEM(args, 1));
  } else if (n > 2) {
    parameters = TPyRef(PyTuple_GetSlice(args, 1, n));
    if (!parameters) return nullptr;
  }
  return cursor->DoExecute(text, isProcedure, parameters.Get(), false);
}

PyObject* ExecuteMethod(PyObject* self, PyObject* args) { return ExecuteText(self, args, false); }

PyObject* ExecuteManyMethod(PyObject* self, PyObject* args) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkExecute)) return nullptr;
  PyObject* operation = nullptr;
  PyObject* rows = nullptr;
  if (!PyArg_ParseTuple(args, "OO", &operation, &rows)) return nullptr;
  Py_XSETREF(AsCursor(self)->Description, Py_NewRef(Py_None));
  AnsiString text;
  try {
    if (!TextOf(operation, text)) text.clear();
  } catch (const std::exception& e) {
    RaiseNative(cursor, "ProgrammingError", e);
    return nullptr;
  }
  if (text.empty()) {
    Raise(cursor, "ProgrammingError", "cannot execute a cursor with an empty query");
    return nullptr;
  }
  return cursor->DoExecute(text, false, rows, true);
}

PyObject* CallProcMethod(PyObject* self, PyObject* args) { return ExecuteText(self, args, true); }

PyObject* CloseMethod(PyObject* self, PyObject*) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkClose)) return nullptr;
  try {
    cursor->Close();
    AsCursor(self)->Closed = 1;
    Py_RETURN_NONE;
  } catch (const std::exception& e) {
    AsCursor(self)->Closed = 1;
    RaiseNative(cursor, "ProgrammingError", e);
  }
  return nullptr;
}

PyObject* FetchResult(TPythonCursor* cursor, TPythonCursorFetchMode mode, int32_t count) {
  try {
    if (!cursor->Fetch(mode, count)) return nullptr;
  } catch (const std::exception& e) {
    Py_CLEAR(cursor->Rows);
    RaiseNative(cursor, "OperationalError", e);
    return nullptr;
  }
  if (cursor->Rows != nullptr) return Py_NewRef(cursor->Rows);
  if (mode == fmOne) Py_RETURN_NONE;
  return PyList_New(0);
}

PyObject* FetchOneMethod(PyObject* self, PyObject*) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  return FetchResult(cursor, fmOne, 1);
}

PyObject* FetchManyMethod(PyObject* self, PyObject* args) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  int size = 0;
  if (!PyArg_ParseTuple(args, "|i", &size)) return nullptr;
  if (size == 0) {
    if (AsCursor(self)->ArraySize < 1) AsCursor(self)->ArraySize = 1;
    size = AsCursor(self)->ArraySize;
  }
  if (size < 1) size = 1;
  return FetchResult(cursor, fmMany, size);
}

PyObject* FetchAllMethod(PyObject* self, PyObject*) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  return FetchResult(cursor, fmAll, 0);
}

PyObject* IterCursor(PyObject* self) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  return Py_NewRef(self);
}

PyObject* IterNextCursor(PyObject* self) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  PyObject* row = FetchResult(cursor, fmOne, 1);
  if (row == Py_None) {
    Py_DECREF(row);
    return nullptr;
  }
  return row;
}

PyObject* NextMethod(PyObject* self, PyObject*) {
  PyObject* row = IterNextCursor(self);
  if (row != nullptr) return row;
  // A failure of the step (a guard, a value that could not be made) stays as it is; only
  // the end of the rows becomes StopIteration.
  if (PyErr_Occurred()) return nullptr;
  TPythonCursor* cursor = CursorOf(self);
  if (cursor != nullptr) {
    cursor->ErrorHandler->RaiseErrorObject(PyExc_StopIteration, self);
  } else {
    PyErr_SetNone(PyExc_StopIteration);
  }
  return nullptr;
}

PyObject* ScrollMethod(PyObject* self, PyObject* args, PyObject* kwargs) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  static char* keywords[] = {const_cast<char*>("value"), const_cast<char*>("mode"), nullptr};
  int value = 0;
  const char* modeText = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i|s", keywords, &value, &modeText)) return nullptr;
  TPythonCursorScrollMode mode = smRelative;
  const AnsiString modeName = modeText != nullptr ? AnsiString(modeText) : AnsiString();
  if (modeName.empty() || SameAsciiText(modeName, "relative")) {
    mode = smRelative;
  } else if (SameAsciiText(modeName, "absolute")) {
    mode = smAbsolute;
  } else {
    Raise(cursor, "ProgrammingError", "invalid scroll mode");
    return nullptr;
  }
  try {
    if (!cursor->Scroll(value, mode)) {
      cursor->ErrorHandler->RaiseError(PyExc_IndexError, "invalid scroll value");
      return nullptr;
    }
    return Py_NewRef(self);
  } catch (const std::exception& e) {
    RaiseNative(cursor, "OperationalError", e);
  }
  return nullptr;
}

PyObject* SetInputSizesMethod(PyObject* self, PyObject* args) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkSizes)) return nullptr;
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (n == 0) {
    Py_CLEAR(cursor->InputSizes);
  } else if (PyTuple_Check(PyTuple_GET_ITEM(args, 0))) {
    Py_XSETREF(cursor->InputSizes, Py_NewRef(PyTuple_GET_ITEM(args, 0)));
  } else {
    Py_XSETREF(cursor->InputSizes, Py_NewRef(args));
  }
  Py_RETURN_NONE;
}

PyObject* SetOutputSizeMethod(PyObject* self, PyObject* args) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkSizes)) return nullptr;
  int size = 0, column = 0;
  if (!PyArg_ParseTuple(args, "i|i", &size, &column)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* AddTypeCastMethod(PyObject* self, PyObject* args) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkSizes)) return nullptr;
  return cursor->DoAddTypeCast(args);
}

PyObject* ClearTypeCastMethod(PyObject* self, PyObject*) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkSizes)) return nullptr;
  return cursor->DoClearTypeCast();
}

PyObject* GetConnection(PyObject* self, void*) {
  PyObject* connection = AsCursor(self)->Connection;
  return Py_NewRef(connection != nullptr ? connection : Py_None);
}

PyObject* GetRowNumber(PyObject* self, void*) {
  TPythonCursor* cursor = CursorOf(self);
  if (cursor == nullptr || cursor->State == psClosed || cursor->State == psNew) Py_RETURN_NONE;
  if (cursor->State <= psExecuted) return PyLong_FromLong(cursor->State == psExecuted ? cursor->RowNumber : 0);
  return PyLong_FromLong(cursor->RowNumber);
}

PyObject* GetRowCountAttr(PyObject* self, void*) {
  TPythonCursor* cursor = CursorOf(self);
  if (cursor == nullptr || cursor->State >= psClosing) return PyLong_FromLong(-1);
  try {
    return PyLong_FromLong(cursor->GetRowCount());
  } catch (const std::exception& e) {
    RaiseNative(cursor, "OperationalError", e);
  }
  return nullptr;
}

PyObject* GetLastRowIdAttr(PyObject* self, void*) {
  TPythonCursor* cursor = CursorOf(self);
  if (cursor == nullptr || cursor->State == psNew) Py_RETURN_NONE;
  return cursor->GetLastRowId();
}

PyObject* GetRowTypeAttr(PyObject* self, void*) {
  TPythonCursor* cursor = CursorOf(self);
  const TPythonCursorRowType type = cursor != nullptr ? cursor->RowType : rtTuple;
  switch (type) {
    case rtList: return Py_NewRef(reinterpret_cast<PyObject*>(&PyList_Type));
    case rtDict: return Py_NewRef(reinterpret_cast<PyObject*>(&PyDict_Type));
    case rtTuple: return Py_NewRef(reinterpret_cast<PyObject*>(&PyTuple_Type));
    default:
      Raise(cursor, "ProgrammingError", "invalid row type");
      return nullptr;
  }
}

int SetRowTypeAttr(PyObject* self, PyObject* value, void*) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkClose)) return -1;
  AnsiString name;
  if (value != nullptr && PyType_Check(value)) {
    name = reinterpret_cast<PyTypeObject*>(value)->tp_name;
  } else if (value != nullptr && PyUnicode_Check(value)) {
    const char* text = PyUnicode_AsUTF8(value);
    if (text == nullptr) return -1;
    name = text;
  } else {
    Raise(cursor, "ProgrammingError", "invalid row type");
    return -1;
  }
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (cursor->SetRowType(name) != 0) {
    Raise(cursor, "ProgrammingError", "invalid row type");
    return -1;
  }
  return 0;
}

// ---- description objects ----

TPyDescriptionObject* AsDescription(PyObject* self) { return reinterpret_cast<TPyDescriptionObject*>(self); }

int InitDescription(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (PyArgCount(args, kwargs) != 0) {
    PyErr_SetString(PyExc_TypeError, "description() takes no arguments");
    return -1;
  }
  TPyDescriptionObject* d = AsDescription(self);
  delete[] std::exchange(d->Name, nullptr);
  d->TypeCode = 0;
  Py_XSETREF(d->DisplaySize, Py_NewRef(Py_None));
  Py_XSETREF(d->InternalSize, Py_NewRef(Py_None));
  Py_XSETREF(d->Precision, Py_NewRef(Py_None));
  Py_XSETREF(d->Scale, Py_NewRef(Py_None));
  Py_XSETREF(d->NullOk, Py_NewRef(Py_None));
  return 0;
}

void DeallocDescription(PyObject* self) {
  TPyDescriptionObject* d = AsDescription(self);
  delete[] std::exchange(d->Name, nullptr);
  Py_CLEAR(d->DisplaySize);
  Py_CLEAR(d->InternalSize);
  Py_CLEAR(d->Precision);
  Py_CLEAR(d->Scale);
  Py_CLEAR(d->NullOk);
  Py_TYPE(self)->tp_free(self);
}

AnsiString NumberOrNone(PyObject* value) {
  if (value == nullptr || value == Py_None) return "None";
  return std::to_string(PyLong_AsLong(value));
}

PyObject* ReprDescription(PyObject* self) {
  TPyDescriptionObject* d = AsDescription(self);
  AnsiString typeName;
  const TDBTypeInfos* infos = ModuleClass()->GetTypeInfos();
  if (infos != nullptr && d->TypeCode >= 0 && d->TypeCode <= 0xFFFF) {
    if (const TDBTypeInfo* info = infos->FindTypeInfo(static_cast<Word>(d->TypeCode))) typeName = " (" + info->Name + ")";
  }
  const long internal = d->InternalSize != nullptr && d->InternalSize != Py_None ? PyLong_AsLong(d->InternalSize) : 0;
  const bool nullOk = d->NullOk != nullptr && PyObject_IsTrue(d->NullOk) == 1;
  return PyUnicode_FromFormat(
      "<description object at %p; name=\"%s\", type_code=%d%s, display_size=%s, internal_size=%ld, precision=%s, "
      "scale=%s, null_ok=%s>",
      self, d->Name != nullptr ? d->Name : "", d->TypeCode, typeName.c_str(), NumberOrNone(d->DisplaySize).c_str(),
      internal, NumberOrNone(d->Precision).c_str(), NumberOrNone(d->Scale).c_str(), nullOk ? "True" : "False");
}

Py_ssize_t DescriptionLength(PyObject*) { return 7; }

PyObject* DescriptionItem(PyObject* self, Py_ssize_t index) {
  TPyDescriptionObject* d = AsDescription(self);
  switch (index) {
    case 0: return PyUnicode_FromString(d->Name != nullptr ? d->Name : "");
    case 1: return PyLong_FromLong(d->TypeCode);
    case 2: return Py_NewRef(d->DisplaySize != nullptr ? d->DisplaySize : Py_None);
    case 3: return Py_NewRef(d->InternalSize != nullptr ? d->InternalSize : Py_None);
    case 4: return Py_NewRef(d->Precision != nullptr ? d->Precision : Py_None);
    case 5: return Py_NewRef(d->Scale != nullptr ? d->Scale : Py_None);
    case 6: return Py_NewRef(d->NullOk != nullptr ? d->NullOk : Py_None);
    default:
      PyErr_SetString(PyExc_IndexError, "index out of range");
      return nullptr;
  }
}

}  // namespace

// ---- the type classes -----------------------------------------------------------------------

const TClass* TPythonCursorTypeMeta::ObjectClass() const { return TPythonCursor::StaticClass(); }
const TClass* TPythonInterBaseCursorTypeMeta::ObjectClass() const { return TPythonInterBaseCursor::StaticClass(); }
const TClass* TPythonDescriptionTypeMeta::ObjectClass() const { return TPythonDescription::StaticClass(); }

bool TPythonCursorType::Ready() {
  AddMethod("setinputsizes", SetInputSizesMethod, METH_VARARGS, DocTexts[DocSetInputSizes]);
  AddMethod("execute", ExecuteMethod, METH_VARARGS, DocTexts[DocExecute]);
  AddMethod("executemany", ExecuteManyMethod, METH_VARARGS, DocTexts[DocExecuteMany]);
  AddMethod("close", CloseMethod, METH_NOARGS, DocTexts[DocClose]);
  AddMethod("fetchone", FetchOneMethod, METH_NOARGS, DocTexts[DocFetchOne]);
  AddMethod("fetchmany", FetchManyMethod, METH_VARARGS, DocTexts[DocFetchMany]);
  AddMethod("fetchall", FetchAllMethod, METH_NOARGS, DocTexts[DocFetchAll]);
  AddMethod("next", NextMethod, METH_NOARGS, DocTexts[DocNext]);
  AddMethod("scroll", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ScrollMethod)),
            METH_VARARGS | METH_KEYWORDS, DocTexts[DocScroll]);
  AddMethod("setoutputsize", SetOutputSizeMethod, METH_VARARGS, DocTexts[DocSetOutputSize]);
  AddMethod("addtypecast", AddTypeCastMethod, METH_VARARGS, DocTexts[DocAddTypeCast]);
  AddMethod("cleartypecast", ClearTypeCastMethod, METH_NOARGS, DocTexts[DocClearTypeCast]);
  AddMember("arraysize", T_INT, offsetof(TPyCursorObject, ArraySize), 0, DocTexts[DocArraySize]);
  AddMember("description", T_OBJECT, offsetof(TPyCursorObject, Description), READONLY, DocTexts[DocDescription]);
  AddGetSet("connection", GetConnection, nullptr, DocTexts[DocConnection], nullptr);
  AddGetSet("rownumber", GetRowNumber, nullptr, DocTexts[DocRowNumber], nullptr);
  AddGetSet("rowcount", GetRowCountAttr, nullptr, DocTexts[DocRowCount], nullptr);
  AddGetSet("lastrowid", GetLastRowIdAttr, nullptr, DocTexts[DocLastRowId], nullptr);
  AddGetSet("rowtype", GetRowTypeAttr, SetRowTypeAttr, DocTexts[DocRowType], nullptr);
  FillHeader("cursor", sizeof(TPyCursorObject), DocTexts[DocCursor]);
  SetTables();
  PyTypeObject* t = TypeObject;
  t->tp_new = NativeObjectNew;
  t->tp_init = InitCursor;
  t->tp_dealloc = DeallocCursor;
  t->tp_repr = ReprCursor;
  t->tp_iter = IterCursor;
  t->tp_iternext = IterNextCursor;
  return TPythonObjectType::Ready();
}

TPythonObject* TPythonCursorType::CreateObject(PyTypeObject* type) {
  TPythonObject* native = TPythonObjectType::CreateObject(type);
  TPyCursorObject* object = AsCursor(native->PyObj);
  object->Description = Py_NewRef(Py_None);
  object->Connection = nullptr;
  object->ArraySize = 1;
  object->Closed = 0;
  StoreNativeObject(native);
  return native;
}

bool TPythonInterBaseCursorType::Ready() {
  AddMethod("callproc", CallProcMethod, METH_VARARGS, DocTexts[DocCallProc]);
  return TPythonCursorType::Ready();
}

bool TPythonDescriptionType::Ready() {
  AddMember("name", T_STRING, offsetof(TPyDescriptionObject, Name), READONLY, DocTexts[DocDescriptionType + 1]);
  AddMember("type_code", T_INT, offsetof(TPyDescriptionObject, TypeCode), READONLY, DocTexts[DocDescriptionType + 2]);
  AddMember("display_size", T_OBJECT, offsetof(TPyDescriptionObject, DisplaySize), READONLY,
            DocTexts[DocDescriptionType + 3]);
  AddMember("internal_size", T_OBJECT, offsetof(TPyDescriptionObject, InternalSize), READONLY,
            DocTexts[DocDescriptionType + 4]);
  AddMember("precision", T_OBJECT, offsetof(TPyDescriptionObject, Precision), READONLY,
            DocTexts[DocDescriptionType + 5]);
  AddMember("scale", T_OBJECT, offsetof(TPyDescriptionObject, Scale), READONLY, DocTexts[DocDescriptionType + 6]);
  AddMember("null_ok", T_OBJECT, offsetof(TPyDescriptionObject, NullOk), READONLY, DocTexts[DocDescriptionType + 7]);
  FillHeader("description", sizeof(TPyDescriptionObject), DocTexts[DocDescriptionType]);
  SetTables();
  SequenceMethods.sq_length = DescriptionLength;
  SequenceMethods.sq_item = DescriptionItem;
  PyTypeObject* t = TypeObject;
  t->tp_as_sequence = &SequenceMethods;
  t->tp_new = GenericNew;
  t->tp_init = InitDescription;
  t->tp_dealloc = DeallocDescription;
  t->tp_repr = ReprDescription;
  return TPythonObjectType::Ready();
}

}  // namespace kestro
