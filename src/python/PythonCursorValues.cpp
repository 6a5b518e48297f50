#include "python/PythonCursorInternal.h"

#include <algorithm>
#include <cstring>

#include "core/CRTimeStamp.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "datavalues/MemDataBlob.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Variant.h"
#include "python/PythonModuleState.h"
#include "python/PythonTypes.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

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
  PyDateTime_CAPI* api = CursorDateTimeApi();
  return api->Date_FromDate(y, m, d, api->DateType);
}

PyObject* NewTime(int h, int mi, int s, int us) {
  PyDateTime_CAPI* api = CursorDateTimeApi();
  return api->Time_FromTime(h, mi, s, us, Py_None, api->TimeType);
}

PyObject* NewDateTime(int y, int mo, int d, int h, int mi, int s, int us) {
  PyDateTime_CAPI* api = CursorDateTimeApi();
  return api->DateTime_FromDateAndTime(y, mo, d, h, mi, s, us, Py_None, api->DateTimeType);
}

// A TDateTime taken to whole milliseconds as (day number, milliseconds).
TTimeStamp StampOf(double value) { return DateTimeToTimeStamp(value); }

PyObject* BytesToBinary(const void* data, Py_ssize_t size) {
  PyTypeObject* type = ModuleTypeRecordOf(mtBinary);
  TPyRef bytes(PyBytes_FromStringAndSize(size > 0 ? static_cast<const char*>(data) : "", size > 0 ? size : 0));
  if (!bytes) return nullptr;
  if (type == nullptr) return bytes.Release();
  return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(type), bytes.Get(), nullptr);
}

[[noreturn]] void CannotCreate(const char* name) {
  throw Exception(Format("cannot create `%s` from the value", {name}));
}

TBlob* BlobAt(const void* valueBuf) { return dynamic_cast<TBlob*>(TData::GetObjectFromBuf(valueBuf)); }

// ---- the value reader: one routine per data type, chosen by a table -------------------------

// The refusal of a value whose data type cannot give a Python object of kind T.
[[noreturn]] void Refuse(TPythonType t) {
  switch (t) {
    case ptLong: CannotCreate("int");
    case ptFloat: CannotCreate("float");
    case ptUnicode: CannotCreate("Unicode");
    case ptBytes: CannotCreate("bytes");
    case ptBinary: CannotCreate("Binary");
    case ptBool: CannotCreate("bool");
    default: throw Exception(SUnsupportedValueType);
  }
}

// A reader gets the value buffer, the kind asked for (never ptUnknown or ptNone) and the
// value's length (characters or bytes) for the data types that have one.
using TValueReader = PyObject* (*)(const uint8_t* v, TPythonType t, Word len);

PyObject* TextToPython(const char* p, Py_ssize_t n) { return PyUnicode_DecodeUTF8(p, n, "replace"); }

PyObject* WideTextToPython(const char* p, Py_ssize_t units) {
  int order = -1;
  return PyUnicode_DecodeUTF16(p, units * 2, "replace", &order);
}

PyObject* BytesOf(TPythonType t, const char* p, Py_ssize_t n) {
  if (t == ptBinary) return BytesToBinary(p, n);
  if (t == ptBytes) return PyBytes_FromStringAndSize(n > 0 ? p : "", n > 0 ? n : 0);
  Refuse(t);
}

PyObject* ReadString(const uint8_t* v, TPythonType t, Word len) {
  if (t != ptUnicode) Refuse(t);
  return TextToPython(reinterpret_cast<const char*>(v), len);
}

PyObject* ReadExtString(const uint8_t* v, TPythonType t, Word len) {
  if (t != ptUnicode) Refuse(t);
  const char* p = Load<const char*>(v);
  return TextToPython(p != nullptr ? p : "", p != nullptr ? len : 0);
}

PyObject* ReadWideString(const uint8_t* v, TPythonType t, Word len) {
  if (t != ptUnicode) Refuse(t);
  return WideTextToPython(reinterpret_cast<const char*>(v), len);
}

PyObject* ReadExtWideString(const uint8_t* v, TPythonType t, Word len) {
  if (t != ptUnicode) Refuse(t);
  const char* p = Load<const char*>(v);
  return WideTextToPython(p != nullptr ? p : "", p != nullptr ? len : 0);
}

template <class T>
PyObject* ReadSigned(const uint8_t* v, TPythonType t, Word) {
  if (t != ptLong) Refuse(t);
  return PyLong_FromLongLong(Load<T>(v));
}

template <class T>
PyObject* ReadUnsigned(const uint8_t* v, TPythonType t, Word) {
  if (t != ptLong) Refuse(t);
  return PyLong_FromUnsignedLongLong(Load<T>(v));
}

template <class T>
PyObject* ReadReal(const uint8_t* v, TPythonType t, Word) {
  if (t != ptFloat) Refuse(t);
  return PyFloat_FromDouble(static_cast<double>(Load<T>(v)));
}

PyObject* ReadExtended(const uint8_t* v, TPythonType t, Word) {
  if (t != ptFloat) Refuse(t);
  long double x = 0;
  std::memcpy(&x, v, 10);
  return PyFloat_FromDouble(static_cast<double>(x));
}

PyObject* ReadBCD(const uint8_t* v, TPythonType t, Word) {
  if (t != ptFloat) Refuse(t);
  return PyFloat_FromDouble(static_cast<double>(Load<int64_t>(v)) / 10000.0);
}

PyObject* ReadBoolean(const uint8_t* v, TPythonType t, Word) {
  if (t != ptBool) Refuse(t);
  return PyBool_FromLong(Load<int16_t>(v) != 0);
}

PyObject* ReadBytes(const uint8_t* v, TPythonType t, Word len) {
  return BytesOf(t, reinterpret_cast<const char*>(v), len);
}

PyObject* ReadExtVarBytes(const uint8_t* v, TPythonType t, Word len) {
  const char* p = Load<const char*>(v);
  return BytesOf(t, p, p != nullptr ? len : 0);
}

// Blobs, memos and wide memos: text for a str, the bytes otherwise; None for no blob.
PyObject* ReadBlob(const uint8_t* v, TPythonType t, Word) {
  if (t != ptUnicode && t != ptBytes && t != ptBinary) Refuse(t);
  TBlob* blob = BlobAt(v);
  if (blob == nullptr) Py_RETURN_NONE;
  if (t == ptUnicode) {
    const AnsiString text = blob->AsString();
    return TextToPython(text.data(), static_cast<Py_ssize_t>(text.size()));
  }
  const TBytes bytes = blob->AsBytes();
  return BytesOf(t, reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
}

// A date-time value of data type D (dtDate, dtTime or dtDateTime): a TDateTime.
PyObject* FromDateTime(double value, TPythonType t, Word d) {
  const TTimeStamp ts = StampOf(value);
  const int ms = d == dtDate ? 0 : ts.Time;
  switch (t) {
    case ptDate:
      if (d == dtTime) break;
      return NewDate(ts.Date);
    case ptTime:
      if (d == dtDate) break;
      return NewTime(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000 * 1000);
    case ptDateTime: {
      int y = 1, m = 1, dd = 1;
      if (d != dtTime) CivilFromDays(ts.Date, y, m, dd);
      return NewDateTime(y, m, dd, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000 * 1000);
    }
    default:
      break;
  }
  Refuse(t);
}

PyObject* ReadDate(const uint8_t* v, TPythonType t, Word) { return FromDateTime(Load<double>(v), t, dtDate); }
PyObject* ReadTime(const uint8_t* v, TPythonType t, Word) { return FromDateTime(Load<double>(v), t, dtTime); }
PyObject* ReadDateTime(const uint8_t* v, TPythonType t, Word) {
  return FromDateTime(Load<double>(v), t, dtDateTime);
}

PyObject* ReadSQLTimeStamp(const uint8_t* v, TPythonType t, Word) {
  const auto ts = Load<TSQLTimeStamp>(v);
  const int us = static_cast<int>(ts.Fractions % 1000) * 1000;
  switch (t) {
    case ptDate: {
      PyDateTime_CAPI* api = CursorDateTimeApi();
      return api->Date_FromDate(ts.Year, ts.Month, ts.Day, api->DateType);
    }
    case ptTime: return NewTime(ts.Hour, ts.Minute, ts.Second, us);
    case ptDateTime: return NewDateTime(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, us);
    default: Refuse(t);
  }
}

// The module's time stamp of a time of day (the TSQLTimeStamp layout).
PyObject* ReadPythonTimeStamp(const uint8_t* v, TPythonType t, Word) {
  if (t != ptTime) Refuse(t);
  const auto ts = Load<TSQLTimeStamp>(v);
  return NewTime(ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions % 1000) * 1000);
}

// The module's 12-byte time of day.
PyObject* ReadPythonTime(const uint8_t* v, TPythonType t, Word) {
  if (t != ptTime) Refuse(t);
  return NewTime(Load<uint16_t>(v + 0), Load<uint16_t>(v + 2), Load<uint16_t>(v + 4),
                 static_cast<int>(Load<uint32_t>(v + 8) % 1000000));
}

struct TValueReaderEntry {
  Word DataType;
  TValueReader Read;
};

constexpr TValueReaderEntry ValueReaderEntries[] = {
    {dtString, ReadString},
    {dtFixedChar, ReadString},
    {dtGuid, ReadString},
    {dtExtString, ReadExtString},
    {dtWideString, ReadWideString},
    {dtFixedWideChar, ReadWideString},
    {dtExtWideString, ReadExtWideString},
    {dtInt8, ReadSigned<int8_t>},
    {dtInt16, ReadSigned<int16_t>},
    {dtInt32, ReadSigned<int32_t>},
    {dtInt64, ReadSigned<int64_t>},
    {dtUInt8, ReadUnsigned<uint8_t>},
    {dtUInt16, ReadUnsigned<uint16_t>},
    {dtUInt32, ReadUnsigned<uint32_t>},
    {dtUInt64, ReadUnsigned<uint64_t>},
    {dtSingle, ReadReal<float>},
    {dtFloat, ReadReal<double>},
    {dtExtended, ReadExtended},
    {dtCurrency, ReadReal<double>},
    {dtBCD, ReadBCD},
    {dtDate, ReadDate},
    {dtTime, ReadTime},
    {dtDateTime, ReadDateTime},
    {dtSQLTimeStamp, ReadSQLTimeStamp},
    {dtBoolean, ReadBoolean},
    {dtBytes, ReadBytes},
    {dtVarBytes, ReadBytes},
    {dtExtVarBytes, ReadExtVarBytes},
    {dtBlob, ReadBlob},
    {dtMemo, ReadBlob},
    {dtWideMemo, ReadBlob},
    {dtPythonTime, ReadPythonTime},
    {dtPythonTimeStamp, ReadPythonTimeStamp},
};

constexpr size_t ReaderTableSize = dtPythonTimeStamp + 1;

struct TValueReaderTable {
  TValueReader Readers[ReaderTableSize] = {};
  constexpr TValueReaderTable() {
    for (const TValueReaderEntry& e : ValueReaderEntries) Readers[e.DataType] = e.Read;
  }
};

constexpr TValueReaderTable ValueReaders;

}  // namespace

PyObject* DbValueToPython(const uint8_t* v, TPythonType t, Word d, Word len) {
  if (t == ptUnknown || t == ptNone) Py_RETURN_NONE;
  const TValueReader read = d < ReaderTableSize ? ValueReaders.Readers[d] : nullptr;
  if (read == nullptr) Refuse(t);
  return read(v, t, len);
}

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
      const TPythonType t = CurrentModuleClass()->DataTypeToPython(dataType);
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
  const TPythonType type = CurrentModuleClass()->DataTypeToPython(d);
  return DbValueToPython(value, type, d, len);
}

}  // namespace kestro
