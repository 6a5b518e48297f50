#include "python/PythonConnectionString.h"

#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCConnectionString.h"
#include "python/PythonConnectionPool.h"
#include "python/PythonTypes.h"

namespace kestro {

const TEnumTypeInfo& TimeKindTypeInfo() {
  static const TEnumTypeInfo info("TTimeKind", {"tkLocal", "tkUTC"});
  return info;
}

bool TPythonConnectionStringBuilderClass::SkipParam(std::string_view name, std::string_view value) const {
  return value.empty() && IsNameInList(name, {"DSN", "HOST", "PORT", "USER", "PASSWORD", "DATABASE"});
}

void TPythonConnectionStringBuilder::InitParams() {
  AddParam(ppLow, "DisablePooling", {"disable_pooling"}, prPyDisablePooling, cspBoolean,
           Variant(PoolDefaults.DisablePooling));
  AddParam(ppLow, "PoolId", {"pool_id"}, prPyPoolId, cspInteger, Variant(static_cast<int>(PoolDefaults.PoolId)));
  if (PythonBuilderClass()->AutocommitSupported()) {
    AddParam(ppNormal, "Autocommit", {}, prPyAutocommit, cspBoolean, Variant(true));
  }
  AddParam(ppNormal, "TimeKind", {}, prTimeKind, cspEnum, Variant(static_cast<int>(tkLocal)), &TimeKindTypeInfo(),
           "tk")
      ->RejectUnknownNames = true;
}

void TPythonInterBaseConnectionStringBuilder::Create(TGetConnectionStringParamMethod getPropValue,
                                                     TSetConnectionStringParamMethod setPropValue) {
  TPythonConnectionStringBuilder::Create(getPropValue, setPropValue);
  SetLinkedBuilderClass(TIBCConnectionStringBuilder::StaticClass());
}

AnsiString SafeConnectionValue(std::string_view value) {
  const bool quote = value.find_first_of(";=\"") != std::string_view::npos || value.find("/*") != std::string_view::npos;
  if (!quote) return AnsiString(value);
  AnsiString result = "\"";
  for (char c : value) {
    result += c;
    if (c == '"') result += '"';
  }
  result += '"';
  return result;
}

namespace {

// The UTF-8 text of str(object); false with the Python error set.
bool TextOf(PyObject* object, AnsiString& text) {
  TPyRef str(PyObject_Str(object));
  if (!str) return false;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str.Get(), &size);
  if (data == nullptr) return false;
  text.assign(data, static_cast<size_t>(size));
  return true;
}

}  // namespace

bool KeywordsToConnectionString(PyObject* kwargs, AnsiString& text) {
  text.clear();
  if (kwargs == nullptr || !PyDict_Check(kwargs)) return true;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t position = 0;
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    // A None value means no value: the pair is left out.
    if (value == Py_None) continue;
    AnsiString name, valueText;
    if (!TextOf(key, name) || !TextOf(value, valueText)) return false;
    // A name cannot be quoted: one that would split into more pairs is refused.
    if (name.find_first_of(";=\"") != AnsiString::npos || name.find("/*") != AnsiString::npos) {
      RaiseModuleError("ProgrammingError", "invalid param name: " + name);
      return false;
    }
    if (!text.empty()) text += ';';
    text += name;
    text += '=';
    text += SafeConnectionValue(valueText);
  }
  return true;
}

}  // namespace kestro
