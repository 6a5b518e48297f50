#include "python/PythonCursorInternal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "datavalues/MemDataBlob.h"
#include "core/CLRClasses.h"
#include "core/CRTimeStamp.h"
#include "platform/Ascii.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Scope.h"
#include "platform/Variant.h"
#include "python/PythonConverters.h"
#include "python/PythonModuleInfo.h"
#include "python/PythonBinary.h"
#include "python/PythonModuleState.h"
#include "python/PythonTypes.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// The bytes of a str, bytes or binary value.
bool ValueBytes(PyObject* value, TPythonType type, const char*& data, Py_ssize_t& size) {
  switch (type) {
    case ptUnicode:
      // An ASCII text is its own UTF-8 form.
      if (PyUnicode_IS_COMPACT_ASCII(value)) {
        data = static_cast<const char*>(PyUnicode_DATA(value));
        size = PyUnicode_GET_LENGTH(value);
        return true;
      }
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

// Parameter names and dict keys are equal without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && AsciiMatchesAt(a, 0, b); }

constexpr char SInvalidParamType[] = "invalid param type";
constexpr char SInvalidParamValue[] = "invalid parameter value";

[[noreturn]] void CannotWrite(const char* what) {
  throw Exception(Format("cannot create value from the %s object", {what}));
}

// A C long of an int, within [low, high]; an int outside leaves OverflowError.
long long IntOf(PyObject* value, long long low, long long high) {
  // The overflow form reads an int of a few digits in one short loop, where the plain
  // form goes through the byte-array conversion for any int above 30 bits; an int beyond
  // 64 bits still gets the plain form's own OverflowError.
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow != 0) {
    PyLong_AsLongLong(value);  // sets that error
    throw EPythonError();
  }
  if (n == -1 && PyErr_Occurred()) throw EPythonError();
  if (n < low || n > high) {
    PyErr_SetString(PyExc_OverflowError, "int too large for the parameter's data type");
    throw EPythonError();
  }
  return n;
}

constexpr double MicrosecondsPerDay = 86400.0 * 1000000.0;

// The fraction of a day of a clock time, to the microsecond.
double DayFraction(int hour, int minute, int second, int microsecond) {
  const int64_t us = ((int64_t{hour} * 60 + minute) * 60 + second) * 1000000 + microsecond;
  return static_cast<double>(us) / MicrosecondsPerDay;
}

bool IsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsValidDate(int32_t year, int32_t month, int32_t day) {
  static constexpr int8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= kMonthDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
}

// A valid date as days from 1899-12-30.
TDateTime DaysOf(int32_t year, int32_t month, int32_t day) {
  static constexpr int32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int32_t y = year - 1;
  const int32_t dayOfYear = kDaysBeforeMonth[month - 1] + (month > 2 && IsLeap(year) ? 1 : 0) + day;
  return static_cast<TDateTime>(y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - DateDelta);
}

// The date of a date or datetime object: always a valid date of years 1 to 9999.
TDateTime DateOf(PyObject* value) {
  return DaysOf(PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value), PyDateTime_GET_DAY(value));
}

// The time of day of a time or datetime object as the microseconds of its own clock (an
// aware value keeps its own clock time).
struct TClock {
  int Hour, Minute, Second, Microsecond;
};
TClock TimeClock(PyObject* value) {
  return {PyDateTime_TIME_GET_HOUR(value), PyDateTime_TIME_GET_MINUTE(value), PyDateTime_TIME_GET_SECOND(value),
          PyDateTime_TIME_GET_MICROSECOND(value)};
}
TClock DateTimeClock(PyObject* value) {
  return {PyDateTime_DATE_GET_HOUR(value), PyDateTime_DATE_GET_MINUTE(value), PyDateTime_DATE_GET_SECOND(value),
          PyDateTime_DATE_GET_MICROSECOND(value)};
}

// A time stamp whose fraction counts microseconds (the writer's form of dtSQLTimeStamp).
TSQLTimeStamp StampOf(int year, int month, int day, const TClock& c) {
  return TSQLTimeStamp{static_cast<int16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day),
                       static_cast<uint16_t>(c.Hour), static_cast<uint16_t>(c.Minute), static_cast<uint16_t>(c.Second),
                       static_cast<uint32_t>(c.Microsecond)};
}

// A writer's time stamp as a date-time, to the microsecond (a converter's stamp with an
// impossible date gets the run time's date error).
TDateTime StampToDateTime(const TSQLTimeStamp& ts) {
  const TDateTime date = IsValidDate(ts.Year, ts.Month, ts.Day) ? DaysOf(ts.Year, ts.Month, ts.Day)
                                                                 : EncodeDate(static_cast<Word>(ts.Year), ts.Month, ts.Day);
  return ComposeDateTime(date, DayFraction(ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions)));
}

// The types whose converters write a text, bytes or a blob of the source's length.
bool IsVariableLengthType(Word dataType) {
  return dataType == dtString || dataType == dtWideString || dataType == dtBytes || dataType == dtBlob;
}

// The items of a parameter row or of the rows of a batch: (value, key) pairs; a dict row
// gives its keys.
struct TRowItems {
  std::vector<PyObject*> Values;
  std::vector<AnsiString> Keys;
  // The key objects the texts in Keys were made from (borrowed, held by the row's dict).
  std::vector<PyObject*> KeyObjects;
  bool IsDict = false;
};

// Reads a row object into items (reused from row to row: its buffers keep their room);
// the references in keep hold every value until the execution ends.
void ReadRow(PyObject* row, std::vector<TPyRef>& keep, TRowItems& items) {
  items.Values.clear();
  items.IsDict = false;
  if (PyDict_Check(row)) {
    items.IsDict = true;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    size_t k = 0;
    while (PyDict_Next(row, &pos, &key, &value)) {
      if (k == items.Keys.size()) {
        items.Keys.emplace_back();
        items.KeyObjects.push_back(nullptr);
      }
      // The rows of a batch are mostly made by one piece of code whose keys are the same
      // str objects: such a key's text is the one read for the row before. A str cannot
      // change, and the earlier row's dict still holds the object, so it is the same key.
      if (items.KeyObjects[k] != key || !PyUnicode_CheckExact(key)) {
        AnsiString& text = items.Keys[k];
        if (!CursorTextOf(key, text)) {
          TPyRef str(PyObject_Str(key));
          if (!str || !CursorTextOf(str.Get(), text)) throw EPythonError();
        }
        items.KeyObjects[k] = key;
      }
      keep.push_back(TPyRef::Borrowed(value));
      items.Values.push_back(value);
      ++k;
    }
    items.Keys.resize(k);
    items.KeyObjects.resize(k);
    return;
  }
  if (PyTupleCheck(row) || PyList_Check(row)) {
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(row);
    PyObject** data = PySequence_Fast_ITEMS(row);
    // A tuple cannot change: holding it holds its values. A list can, so each value is held.
    const bool fixed = PyTupleCheck(row);
    if (fixed) keep.push_back(TPyRef::Borrowed(row));
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (!fixed) keep.push_back(TPyRef::Borrowed(data[i]));
      items.Values.push_back(data[i]);
    }
    return;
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
}

}  // namespace

namespace {

// The kind a size item declares (an int: text; a Python type: its kind, ptUnknown for a
// type of no kind; a module type object: text); false for anything else.
bool DeclaredKind(PyObject* item, TPythonType& kind) {
  switch (GetPythonType(item)) {
    case ptLong: kind = ptUnicode; return true;
    case ptType: kind = GetPythonTypeOfType(reinterpret_cast<PyTypeObject*>(item)); return true;
    case ptDbType: kind = ptUnicode; return true;
    default: return false;
  }
}

}  // namespace

PyObject* TPythonCursor::AdaptedValue(PyObject* value, size_t marker, size_t markers, std::vector<TPyRef>& keep) {
  if (PyByteArray_Check(value) || PyMemoryView_Check(value)) {
    TPyRef bytes(PyBytes_FromObject(value));
    if (!bytes) throw EPythonError();
    keep.push_back(std::move(bytes));
    return keep.back().Get();
  }
  if (!decimal_type_) {
    TPyRef module(PyImport_ImportModule("decimal"));
    TPyRef type(module ? PyObject_GetAttrString(module.Get(), "Decimal") : nullptr);
    TPyRef halfEven(type ? PyObject_GetAttrString(module.Get(), "ROUND_HALF_EVEN") : nullptr);
    TPyRef context(halfEven ? PyObject_CallMethod(module.Get(), "Context", "iO", 1000, halfEven.Get()) : nullptr);
    if (!context) throw EPythonError();
    decimal_type_ = std::move(type);
    decimal_context_ = std::move(context);
  }
  const int isDecimal = PyObject_IsInstance(value, decimal_type_.Get());
  if (isDecimal < 0) throw EPythonError();
  if (isDecimal == 0) return nullptr;
  TPyRef finite(PyObject_CallMethod(value, "is_finite", nullptr));
  if (!finite) throw EPythonError();
  if (finite.Get() != Py_True) {
    TPyRef text(PyObject_Str(value));
    const char* s = text ? PyUnicode_AsUTF8(text.Get()) : nullptr;
    if (s == nullptr) throw EPythonError();
    throw Exception(Format("the Decimal %s is not a number a parameter can hold", {AnsiString(s)}));
  }
  const TDescribedInput target = DescribedInput(marker, markers);
  TPyRef made;
  if (target.Kind == TDescribedInput::ikFloat) {
    made = TPyRef(PyNumber_Float(value));
  } else if (target.Kind == TDescribedInput::ikExact) {
    // The marker's own decimals (more zeros, or the digits rounded half-even).
    PyObject* exponent = nullptr;
    for (const auto& [scale, one] : decimal_exponents_)
      if (scale == target.SqlScale) exponent = one.Get();
    if (exponent == nullptr) {
      TPyRef one(PyObject_CallFunction(decimal_type_.Get(), "s", ("1E" + std::to_string(target.SqlScale)).c_str()));
      if (!one) throw EPythonError();
      exponent = one.Get();
      decimal_exponents_.emplace_back(target.SqlScale, std::move(one));
    }
    TPyRef rounded(PyObject_CallMethod(value, "quantize", "OOO", exponent, Py_None, decimal_context_.Get()));
    if (rounded) made = TPyRef(PyObject_Str(rounded.Get()));
  } else {
    made = TPyRef(PyObject_Str(value));
  }
  if (!made) throw EPythonError();
  keep.push_back(std::move(made));
  return keep.back().Get();
}

TPythonParamInfo TPythonCursor::GetInputSize(int index) const {
  TPythonParamInfo info;
  if (!InputSizes) return info;
  PyObject* item = PyTuple_GetItem(InputSizes.Get(), index);
  if (item == nullptr) throw EPythonError();
  if (item == Py_None) return info;
  if (!DeclaredKind(item, info.PythonType)) throw Exception("invalid inputsize, must be an `int` or Type Object");
  if (GetPythonType(item) == ptLong) {
    info.Size = PyLong_AsLongLong(item);
    if (info.Size == -1 && PyErr_Occurred()) throw EPythonError();
  } else if (info.PythonType == ptSpecific) {
    Word sub = 0;
    info.DataType = CurrentModuleClass()->SpecificToDataType(item, sub);
  }
  return info;
}

TPythonType TPythonCursor::GetOutputSize(PyObject* item) const {
  TPythonType kind = ptUnknown;
  if (!DeclaredKind(item, kind)) throw Exception("invalid outputsize, must be an `int` or Type Object");
  return kind;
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
  if (InputSizes && PyTuple_GET_SIZE(InputSizes.Get()) != paramCount)
    throw Exception(Format("incorrect number of inputsizes, expected %d", {paramCount}));
  std::vector<TPyRef>& keep = keep_;
  keep.clear();
  // The rows: the one row of an execute, or the items of the batch's sequence (each held
  // in keep, read one at a time into the same row buffers).
  TRowItems outer;
  std::vector<TPyRef> rowRefs;
  if (isBatch) {
    ReadRow(values, rowRefs, outer);
    if (outer.IsDict) throw Exception("invalid parameter sequence");
  }
  const size_t rowCount = isBatch ? outer.Values.size() : 1;
  keep.reserve(rowRefs.size() + rowCount);  // a tuple row is one reference; other rows add theirs
  for (auto& ref : rowRefs) keep.push_back(std::move(ref));
  bindings.RowCount = static_cast<int32_t>(rowCount);
  bindings.Params.clear();
  for (int j = 0; j < paramCount; ++j) {
    TPythonParamInfo info = GetInputSize(j);
    info.Values.assign(rowCount, TPytonValueInfo());
    bindings.Params.push_back(std::move(info));
  }
  // The parameter names as the keys are read (UTF-8): outside UTF-8 the statement text,
  // and so each name, is in the connection's character set. Made at the first dict row.
  std::vector<AnsiString> utf8Names;
  auto nameOf = [&](size_t j) -> const AnsiString& {
    return Codec->IsUtf8() ? params[j]->GetName() : utf8Names[j];
  };
  // The distinct parameter names, for dict rows (a repeated marker name is one value).
  std::vector<AnsiString> distinct;
  // The parameters each key position named in the last dict row: the rows of a batch
  // usually give their keys in one order, so a key is looked up once.
  struct TKeyTargets {
    AnsiString Key;
    PyObject* KeyObject = nullptr;  // the str the targets were found for, while it repeats
    std::vector<size_t> Params;
  };
  std::vector<TKeyTargets> lastKeys;
  TRowItems row;
  for (size_t r = 0; r < rowCount; ++r) {
    const size_t held = keep.size();
    ReadRow(isBatch ? outer.Values[r] : values, keep, row);
    if (r == 0 && rowCount > 1 && keep.size() - held > 1) {
      // A row held value by value (a dict or a list): room for as many of each row, made
      // once instead of growing the list step by step.
      keep.reserve(keep.size() + (keep.size() - held) * (rowCount - 1));
    }
    if (!row.IsDict) {
      if (static_cast<int>(row.Values.size()) != paramCount) throw Exception(SParamCount);
      for (int j = 0; j < paramCount; ++j) {
        TPytonValueInfo info = DescribeValue(row.Values[j]);
        if (info.PythonType == ptUnknown) {
          if (PyObject* adapted = AdaptedValue(row.Values[j], static_cast<size_t>(j), params.size(), keep))
            info = DescribeValue(adapted);
        }
        bindings.Params[static_cast<size_t>(j)].Values[r] = info;
      }
      continue;
    }
    if (distinct.empty()) {
      if (!Codec->IsUtf8()) {
        utf8Names.reserve(params.size());
        for (TParamDesc* param : params) utf8Names.push_back(Codec->ToUtf8(param->GetName()));
      }
      for (int j = 0; j < paramCount; ++j) {
        const AnsiString& name = nameOf(static_cast<size_t>(j));
        bool seen = false;
        for (const AnsiString& d : distinct) seen = seen || SameName(d, name);
        if (!seen) distinct.push_back(name);
      }
    }
    if (row.Values.size() != distinct.size()) throw Exception(SParamCount);
    if (lastKeys.size() < row.Values.size()) lastKeys.resize(row.Values.size());
    for (size_t i = 0; i < row.Values.size(); ++i) {
      TKeyTargets& targets = lastKeys[i];
      const bool sameKey = !targets.Params.empty() && targets.KeyObject == row.KeyObjects[i] &&
                           PyUnicode_CheckExact(row.KeyObjects[i]);
      if (!sameKey && (targets.Params.empty() || targets.Key != row.Keys[i])) {
        targets.Key = row.Keys[i];
        targets.Params.clear();
        for (size_t j = 0; j < params.size(); ++j)
          if (SameName(nameOf(j), row.Keys[i])) targets.Params.push_back(j);
      }
      targets.KeyObject = row.KeyObjects[i];
      if (targets.Params.empty()) throw Exception(Format("parameter `%s` not found", {row.Keys[i]}));
      TPytonValueInfo info = DescribeValue(row.Values[i]);
      if (info.PythonType == ptUnknown) {
        if (PyObject* adapted = AdaptedValue(row.Values[i], targets.Params.front(), params.size(), keep))
          info = DescribeValue(adapted);
      }
      for (size_t j : targets.Params) bindings.Params[j].Values[r] = info;
    }
  }
}

void TPythonCursor::BindParams(TPythonParamInfoRec& bindings, int32_t first, int32_t count, int32_t arraySize) {
  const int32_t last = std::min(first + count, bindings.RowCount) - 1;
  // The module's class functions, asked once for every value of the binding.
  bind_module_ = CurrentModuleClass();
  InputTextCodecs(bindings.Targets.size(), input_codecs_);
  ScopeExit forget([this] {
    bind_module_ = nullptr;
    param_codec_ = nullptr;
  });
  for (size_t j = 0; j < bindings.Targets.size() && j < bindings.Params.size(); ++j) {
    TParamDesc* param = bindings.Targets[j];
    param_codec_ = j < input_codecs_.size() ? input_codecs_[j] : nullptr;
    TPythonParamInfo& entry = bindings.Params[j];
    TPythonType type = entry.PythonType;
    Word dataType = entry.DataType;
    Word subType = 0;
    int64_t maxSize = type != ptUnknown && entry.Size > 0 ? entry.Size : 0;
    for (int32_t r = first; r <= last; ++r) {
      const TPytonValueInfo& v = entry.Values[static_cast<size_t>(r)];
      if (type == ptUnknown || (type == ptNone && v.PythonType != ptUnknown)) type = v.PythonType;
      if (type == ptSpecific && dataType == 0 && v.Value != nullptr)
        dataType = bind_module_->SpecificToDataType(reinterpret_cast<PyObject*>(Py_TYPE(v.Value)), subType);
      maxSize = std::max(maxSize, v.Size);
    }
    if (dataType == 0) {
      dataType = bind_module_->PythonToDataType(
          type, static_cast<int32_t>(std::min<int64_t>(maxSize, INT32_MAX)), subType);
    }
    SetParamType(*param, dataType, subType);
    ParamTypeSet(*param);
    if (param->GetArraySize() != arraySize) param->SetArraySize(arraySize);
    param->SetNull(true);
    const bool object = param->IsBlobOrObjectDataType();
    if (object) param->CreateObjects();
    // The own data type of the last kind met: the values of a column are mostly of one kind.
    TPythonType lastType = ptUnknown;
    Word lastOwn = 0;
    for (int32_t r = first; r <= last; ++r) {
      const TPytonValueInfo& v = entry.Values[static_cast<size_t>(r)];
      if (v.Value == nullptr) continue;
      const int32_t item = arraySize < 2 ? 0 : r - first;
      if (v.PythonType == ptNone) {
        param->SetItemNull(item, true);
        continue;
      }
      if (v.PythonType != lastType || v.PythonType == ptSpecific) {
        lastOwn = OwnDataType(v.Value, v.PythonType, *bind_module_);
        lastType = v.PythonType;
      }
      BindOwnValue(*param, item, v.Value, v.PythonType, lastOwn, object);
    }
  }
}

void TPythonCursor::SetParamType(TParamDesc& param, Word dataType, Word subDataType) {
  param.SetDataType(dataType);
  param.SetSubDataType(subDataType);
}

TPytonValueInfo TPythonCursor::DescribeValue(PyObject* value) const {
  TPytonValueInfo info;
  info.Value = value;
  info.PythonType = GetPythonType(value);
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (ValueBytes(value, info.PythonType, data, size)) info.Size = size;
  return info;
}

const void* TPythonCursor::PythonToDbValue(PyObject* value, TPythonType type, Word dataType, int64_t& length) {
  uint8_t* b = Buffer.data();
  auto put = [&](const auto& v) {
    std::memcpy(b, &v, sizeof v);
    length = sizeof v;
    return static_cast<const void*>(b);
  };
  switch (type) {
    case ptLong:
      switch (dataType) {
        case dtInt8: return put(static_cast<int8_t>(IntOf(value, INT8_MIN, INT8_MAX)));
        case dtUInt8: return put(static_cast<uint8_t>(IntOf(value, 0, UINT8_MAX)));
        case dtInt16: return put(static_cast<int16_t>(IntOf(value, INT16_MIN, INT16_MAX)));
        case dtUInt16: return put(static_cast<uint16_t>(IntOf(value, 0, UINT16_MAX)));
        case dtInt32: return put(static_cast<int32_t>(IntOf(value, INT32_MIN, INT32_MAX)));
        case dtUInt32: return put(static_cast<uint32_t>(IntOf(value, 0, UINT32_MAX)));
        case dtInt64: return put(static_cast<int64_t>(IntOf(value, INT64_MIN, INT64_MAX)));
        case dtUInt64: {
          const unsigned long long n = PyLong_AsUnsignedLongLong(value);
          if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw EPythonError();
          return put(static_cast<uint64_t>(n));
        }
        default: CannotWrite("int");
      }
    case ptFloat: {
      const double d = PyFloat_AsDouble(value);
      if (d == -1.0 && PyErr_Occurred()) throw EPythonError();
      switch (dataType) {
        case dtSingle: return put(static_cast<float>(d));
        case dtFloat: return put(d);
        case dtCurrency: return put(d);  // the record store's form of a currency amount
        case dtExtended: {
          const long double x = d;
          std::memcpy(b, &x, 10);
          length = 10;
          return b;
        }
        default: CannotWrite("float");
      }
    }
    case ptUnicode: {
      if (dataType != dtString) CannotWrite("Unicode");
      // The bytes of the connection's character set (kept until the next value).
      std::string_view bytes;
      const TTextCodec& codec = param_codec_ != nullptr ? *param_codec_ : *Codec;
      if (!codec.Encode(value, text_bytes_, bytes)) throw EPythonError();
      length = static_cast<int64_t>(bytes.size());
      return bytes.data();
    }
    case ptBytes:
    case ptBinary: {
      const char* data = nullptr;
      Py_ssize_t size = 0;
      ValueBytes(value, type, data, size);
      length = size;
      return data;
    }
    case ptDate:
      switch (dataType) {
        case dtDate: case dtDateTime: return put(DateOf(value));
        case dtSQLTimeStamp:
          return put(StampOf(PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value), PyDateTime_GET_DAY(value),
                             TClock{0, 0, 0, 0}));
        default: CannotWrite("datetime.date");
      }
    case ptTime: {
      const TClock c = TimeClock(value);
      switch (dataType) {
        case dtTime: case dtDateTime: return put(DayFraction(c.Hour, c.Minute, c.Second, c.Microsecond));
        case dtSQLTimeStamp: return put(StampOf(1, 1, 1, c));
        default: CannotWrite("datetime.time");
      }
    }
    case ptDateTime: {
      const TClock c = DateTimeClock(value);
      switch (dataType) {
        case dtDateTime:
          return put(ComposeDateTime(DateOf(value), DayFraction(c.Hour, c.Minute, c.Second, c.Microsecond)));
        case dtSQLTimeStamp:
          return put(StampOf(PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value), PyDateTime_GET_DAY(value), c));
        default: CannotWrite("datetime.datetime");
      }
    }
    case ptBool:
      if (dataType != dtBoolean) CannotWrite("bool");
      return put(static_cast<int16_t>(value == Py_True ? 1 : 0));
    default:
      throw Exception(SUnsupportedValueType);
  }
}

void TPythonCursor::ValueToVariant(const void* value, int64_t length, Word dataType, Variant& result) {
  switch (dataType) {
    case dtString:
      result = Variant(std::string_view(static_cast<const char*>(value), static_cast<size_t>(std::max<int64_t>(length, 0))));
      return;
    case dtBytes: case dtVarBytes: {
      const auto n = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(length, 0), INT32_MAX));
      result = VarArrayCreate({0, n - 1}, varByte);
      if (n > 0) {
        std::memcpy(VarArrayLock(result), value, static_cast<size_t>(n));
        VarArrayUnlock(result);
      }
      return;
    }
    case dtInt8: result = Variant(Load<int8_t>(value)); return;
    case dtUInt8: result = Variant(Load<uint8_t>(value)); return;
    case dtInt16: result = Variant(Load<int16_t>(value)); return;
    case dtUInt16: result = Variant(Load<uint16_t>(value)); return;
    case dtInt32: result = Variant(Load<int32_t>(value)); return;
    case dtUInt32: result = Variant(Load<uint32_t>(value)); return;
    case dtInt64: result = Variant(static_cast<long long>(Load<int64_t>(value))); return;
    case dtUInt64: result = Variant(static_cast<unsigned long long>(Load<uint64_t>(value))); return;
    case dtSingle: result = Variant(static_cast<double>(Load<float>(value))); return;
    case dtFloat: case dtCurrency: result = Variant(Load<double>(value)); return;
    case dtBoolean: result = Variant(Load<int16_t>(value) != 0); return;
    // Dates and times keep the writer's microseconds: the date-time of the value itself.
    case dtDate: case dtTime: case dtDateTime: result = Variant::FromDate(Load<double>(value)); return;
    case dtSQLTimeStamp: case dtPythonTimeStamp:
      result = Variant::FromDate(StampToDateTime(Load<TSQLTimeStamp>(value)));
      return;
    case dtPythonTime:
      result = Variant::FromDate(DayFraction(Load<uint16_t>(value, PythonTimeHourOffset),
                                             Load<uint16_t>(value, PythonTimeMinuteOffset),
                                             Load<uint16_t>(value, PythonTimeSecondOffset),
                                             static_cast<int>(Load<uint32_t>(value, PythonTimeFractionOffset) % 1000000)));
      return;
    default:
      if (length > UINT16_MAX) throw Exception(SInvalidParamValue);
      // Checked against UINT16_MAX just above.
      RecordSet->GetDataAsVariant(value, static_cast<Word>(length), dataType, 0, false, false, result, false);
      return;
  }
}

void TPythonCursor::BindValue(TParamDesc& param, int32_t item, PyObject* value) {
  BindValue(param, item, value, GetPythonType(value));
}

void TPythonCursor::BindValue(TParamDesc& param, int32_t item, PyObject* value, TPythonType type) {
  if (type == ptNone) {
    param.SetItemNull(item, true);
    return;
  }
  const TPythonModuleMeta* module = bind_module_ != nullptr ? bind_module_ : CurrentModuleClass();
  BindOwnValue(param, item, value, type, OwnDataType(value, type, *module), param.IsBlobOrObjectDataType());
}

Word TPythonCursor::OwnDataType(PyObject* value, TPythonType type, const TPythonModuleMeta& module) {
  Word subType = 0;
  if (type == ptBinary) return dtBytes;
  if (type == ptSpecific) return module.SpecificToDataType(reinterpret_cast<PyObject*>(Py_TYPE(value)), subType);
  return module.PythonToDataType(type, 0, subType);
}

void TPythonCursor::BindOwnValue(TParamDesc& param, int32_t item, PyObject* value, TPythonType type, Word own,
                                 bool object) {
  int64_t length = 0;
  const void* source = PythonToDbValue(value, type, own, length);
  const Word target = param.GetDataType();
  if (target == own) {
    if (object) throw Exception(SInvalidParamType);
    // An item of a DML array without encryption is what the item-value accessor would
    // move the variant into: the variant is made there.
    TDMLArray* items = param.GetDMLArray();
    if (items != nullptr && !param.GetEncryptMethod().Assigned() && item >= 0 &&
        static_cast<size_t>(item) < items->size()) {
      ValueToVariant(source, length, target, (*items)[static_cast<size_t>(item)]);
      return;
    }
    Variant v;
    ValueToVariant(source, length, target, v);
    param.SetItemValue(item, std::move(v));
    return;
  }
  BindConvertedValue(param, item, source, length, own, object);
}

// Out of line: its locals would otherwise weigh on every value of the plain path.
[[gnu::noinline]] void TPythonCursor::BindConvertedValue(TParamDesc& param, int32_t item, const void* source, int64_t length, Word own,
                                       bool object) {
  const Word target = param.GetDataType();
  TConverterManager* manager = RecordSet->RulesConverterManager();
  TOnDemandConverter* converter = manager != nullptr ? manager->FindOnDemandConverter(own, target) : nullptr;
  if (converter == nullptr || converter->GetConverter == nullptr) throw Exception(SInvalidParamType);
  if (length > INT32_MAX) throw Exception(SInvalidParamValue);
  // The converters read the record set's forms: a date, time or date-time in its caller
  // form, a time stamp with its fraction in milliseconds.
  void* dateSource = nullptr;
  TSQLTimeStamp stamp{};
  const void* from = source;
  if (own == dtDate || own == dtTime || own == dtDateTime) {
    dateSource = TCRRecordSet::GetDateTimeBuf(const_cast<void*>(source), own, false, true);
    from = dateSource;
  } else if (own == dtSQLTimeStamp) {
    stamp = Load<TSQLTimeStamp>(source);
    stamp.Fractions /= 1000;
    from = &stamp;
  }
  ScopeExit freeDate([&] {
    if (dateSource != nullptr) Marshal::FreeHGlobal(dateSource);
  });
  TSharedObject* itemObject = object ? param.GetItemObject(item) : nullptr;
  void* dest = nullptr;
  int32_t destLen = 0;
  if (object) {
    if (itemObject == nullptr) throw Exception(SInvalidParamType);
    dest = &itemObject;  // the slot holding the item's blob
  } else {
    // A separate destination: a converter never reads what it has begun to write.
    const size_t need = std::max<size_t>(1024, IsVariableLengthType(converter->SourceDataType) ||
                                                       IsVariableLengthType(converter->DestDataType)
                                                   ? static_cast<size_t>(length) * 4 + 64
                                                   : 64);
    if (convert_buffer_.size() < need) convert_buffer_.resize(need);
    dest = convert_buffer_.data();
    destLen = static_cast<int32_t>(std::min<size_t>(target == dtWideString ? need / 2 : need, INT32_MAX));
  }
  TConvertInfo info;
  info.StringHeap = &RecordSet->StringHeap();
  info.Source = from;
  info.SourceLen = static_cast<int32_t>(length);
  info.Dest = dest;
  info.DestLen = destLen;
  info.FormatSettings = &ModuleFormatSettings();
  if (converter->GetConverter(info) != csSuccess) throw Exception(SInvalidParamValue);
  if (object) {
    param.SetNull(false);
    return;
  }
  TCRRecordSet::PutDateTimeBuf(dest, dest, target, false);
  if (target == dtSQLTimeStamp && own != dtString) {
    // Back to the writer's form, the fraction in microseconds: the text converters give
    // microseconds already, the date and time converters milliseconds.
    auto converted = Load<TSQLTimeStamp>(dest);
    converted.Fractions *= 1000;
    Store(dest, converted);
  }
  Variant v;
  ValueToVariant(dest, info.DestLen, target, v);
  param.SetItemValue(item, std::move(v));
}

void TPythonCursor::SetSQL(const AnsiString& sql) { RecordSet->SetSQL(sql); }

}  // namespace kestro
