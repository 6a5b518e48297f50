#include "python/PythonCursorInternal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "datavalues/MemDataBlob.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Variant.h"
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
      if (!CursorTextOf(key, text)) {
        TPyRef str(PyObject_Str(key));
        if (!str || !CursorTextOf(str.Get(), text)) throw EPythonError();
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
        info.DataType = CurrentModuleClass()->SpecificToDataType(item, sub);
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
        for (const AnsiString& d : distinct) seen = seen || SameText(d, name);
        if (!seen) distinct.push_back(name);
      }
    }
    if (row.Values.size() != distinct.size()) throw Exception(SParamCount);
    for (size_t i = 0; i < row.Values.size(); ++i) {
      bool found = false;
      for (int j = 0; j < paramCount; ++j) {
        if (!SameText(params[static_cast<size_t>(j)]->GetName(), row.Keys[i])) continue;
        bindings.Params[static_cast<size_t>(j)].Values[r] = DescribeValue(row.Values[i]);
        found = true;
      }
      if (!found) throw Exception(Format("parameter `%s` not found", {row.Keys[i]}));
    }
  }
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
      dataType = CurrentModuleClass()->PythonToDataType(type, static_cast<int32_t>(std::min<int64_t>(maxSize, INT32_MAX)),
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

}  // namespace kestro
