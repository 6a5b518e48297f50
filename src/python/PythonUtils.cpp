/*
 * Sorts Python objects and types into the TPythonType kinds that the rest of the module switches
 * on, and provides small helpers for text, attributes and argument counts. GetPythonType settles
 * None, common exact types and the module's special numbers, then passes the object's type to
 * GetPythonTypeOfType, whose tests depend on their order. Classes from the datetime and array
 * modules are reached through two global holders, and their tests are skipped while a holder is
 * nullptr.
 */
#include "python/PythonUtils.h"

#include <cstring>

#include "python/PythonModuleState.h"

namespace kestro {

// Stays nullptr until a holder is assigned; until then date and time values are not recognised as
// such.
TPythonDateTime_CAPI* PythonDateTime = nullptr;
TPythonArray_CAPI* PythonArray = nullptr;

namespace {

// Indexed by TPythonType, so the names must stand in the order of the enumeration.
constexpr const char* TypeDisplayNames[] = {
    "Unknown",  "None",        "type",     "int",      "float",      "Unicode",     "bytes",
    "binary",   "datetime.date", "datetime.time", "datetime.datetime", "bool", "tuple", "list",
    "dict",     "array.array", "dbtype",   "description", "callable", "iterator",  "specific",
    "NaN",      "Infinity",    "-Infinity", "Object",
};
// Catches a missing or surplus name, but not two names in the wrong order.
static_assert(std::size(TypeDisplayNames) == ptObject + 1);

// Takes a class object as the holders keep it. The nullptr and PyType_Check tests come first
// because the cast is valid only for a real type object.
bool IsSubtype(PyTypeObject* type, PyObject* base) {
  return base != nullptr && PyType_Check(base) &&
         PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(base)) == 1;
}

// A nullptr base, such as a module type record that does not exist, simply gives no match.
bool IsSubtype(PyTypeObject* type, PyTypeObject* base) {
  return base != nullptr && PyType_IsSubtype(type, base) == 1;
}

// The type has a working tp_iternext (what PyIter_Check tests of an object's type).
bool IsIteratorType(PyTypeObject* type) {
  return type->tp_iternext != nullptr && type->tp_iternext != &_PyObject_NextNotImplemented;
}

// Compares the exact type, so a subclass of the object's type does not match.
bool IsTypeOf(PyTypeObject* type, PyObject* object) {
  return object != nullptr && Py_TYPE(object) == type;
}

}  // namespace

const char* TypeDisplayName(TPythonType kind) {
  // A value past ptObject would index beyond the table, so it gets the name "Unknown".
  return kind <= ptObject ? TypeDisplayNames[kind] : TypeDisplayNames[ptUnknown];
}

// The first match wins, so narrower types are tested before wider ones. For example, a class
// derived from int misses the exact tests, fails the type and bool tests and is then found as
// ptLong. Subclasses of the built-in types therefore share the kind of their base.
TPythonType GetPythonTypeOfType(PyTypeObject* t) {
  if (t == nullptr) return ptUnknown;
  // The exact built-in types of parameter values first: what the subtype tests below
  // answer for them, without walking the type hierarchy once per value.
  if (t == &PyLong_Type) return ptLong;
  if (t == &PyUnicode_Type) return ptUnicode;
  if (t == &PyFloat_Type) return ptFloat;
  if (t == &PyBool_Type) return ptBool;
  if (t == &PyBytes_Type) return ptBytes;
  if (PythonDateTime != nullptr) {
    if (reinterpret_cast<PyObject*>(t) == PythonDateTime->datetime) return ptDateTime;
    if (reinterpret_cast<PyObject*>(t) == PythonDateTime->date) return ptDate;
    if (reinterpret_cast<PyObject*>(t) == PythonDateTime->time) return ptTime;
  }
  // Matches type itself and metaclasses, which is how GetPythonType reports a class object as
  // ptType.
  if (IsSubtype(t, &PyType_Type)) return ptType;
  if (IsSubtype(t, &PyBool_Type)) return ptBool;  // bool is a subtype of int
  if (IsSubtype(t, &PyLong_Type)) return ptLong;
  if (IsSubtype(t, &PyUnicode_Type)) return ptUnicode;
  if (IsSubtype(t, &PyFloat_Type)) return ptFloat;
  if (IsSubtype(t, &PyTuple_Type)) return ptTuple;
  if (IsSubtype(t, &PyList_Type)) return ptList;
  if (IsSubtype(t, &PyDict_Type)) return ptDict;
  if (IsSubtype(t, &PyBytes_Type)) return ptBytes;
  if (IsSubtype(t, ModuleTypeRecordOf(mtBinary))) return ptBinary;
  if (PythonArray != nullptr && IsSubtype(t, PythonArray->array)) return ptArray;
  if (PythonDateTime != nullptr) {
    if (IsSubtype(t, PythonDateTime->datetime)) return ptDateTime;  // datetime is a subtype of date
    if (IsSubtype(t, PythonDateTime->date)) return ptDate;
    if (IsSubtype(t, PythonDateTime->time)) return ptTime;
  }
  if (IsSubtype(t, ModuleTypeRecordOf(mtDbTypes))) return ptDbType;
  if (IsSubtype(t, ModuleTypeRecordOf(mtDescription))) return ptDescription;
  if (IsSubtype(t, ModuleTypeRecordOf(mtSpecific))) return ptSpecific;
  // The special numbers are recognised through the type of the module's live object; without that
  // object the test is false.
  if (IsTypeOf(t, ModuleObjectOf(moNaN))) return ptNaN;
  if (IsTypeOf(t, ModuleObjectOf(moInfinity))) return ptInfinity;
  if (IsTypeOf(t, ModuleObjectOf(moNegInfinity))) return ptNegInfinity;
  // Tested last, so that a type which matches a kind above keeps that kind even if it can also be
  // iterated with next.
  if (IsIteratorType(t)) return ptIterator;
  return ptUnknown;
}

// Returns ptNone only here, since None is recognised by identity and not by its type.
TPythonType GetPythonType(PyObject* o) {
  if (o == nullptr) return ptUnknown;
  if (o == Py_None) return ptNone;
  // The exact built-in types first: the module's NaN and infinity objects are of types of
  // their own, so none of them is one of these.
  PyTypeObject* type = Py_TYPE(o);
  if (type == &PyLong_Type) return ptLong;
  if (type == &PyUnicode_Type) return ptUnicode;
  if (type == &PyFloat_Type) return ptFloat;
  if (PythonDateTime != nullptr) {
    if (reinterpret_cast<PyObject*>(type) == PythonDateTime->datetime) return ptDateTime;
    if (reinterpret_cast<PyObject*>(type) == PythonDateTime->date) return ptDate;
  }
  // o is not nullptr here, so an object the module has not made never matches.
  if (o == ModuleObjectOf(moNaN)) return ptNaN;
  if (o == ModuleObjectOf(moInfinity)) return ptInfinity;
  if (o == ModuleObjectOf(moNegInfinity)) return ptNegInfinity;
  TPythonType kind = GetPythonTypeOfType(Py_TYPE(o));
  // Being callable counts only when nothing else matched: a lambda becomes ptCallable, while a
  // class stays ptType and a callable iterator stays ptIterator.
  if (kind == ptUnknown && PyObject_HasAttrString(o, "__call__") == 1) kind = ptCallable;
  return kind;
}

// ---- Holders -------------------------------------------------------------------------------

namespace {

// Gives a new reference, or nullptr when the module lacks the name.
PyObject* Attribute(PyObject* module, const char* name) {
  PyObject* value = PyObject_GetAttrString(module, name);
  return value;
}

}  // namespace

// The attributes carry references of their own, so they stay valid after the local module
// reference is dropped. When the import fails, no field is assigned.
TPythonDateTime_CAPI::TPythonDateTime_CAPI() {
  TPyRef module(PyImport_ImportModule("datetime"));
  if (!module) return;
  date = Attribute(module.Get(), "date");
  datetime = Attribute(module.Get(), "datetime");
  time = Attribute(module.Get(), "time");
  timedelta = Attribute(module.Get(), "timedelta");
  tzinfo = Attribute(module.Get(), "tzinfo");
  timezone = Attribute(module.Get(), "timezone");
}

TPythonArray_CAPI::TPythonArray_CAPI() {
  TPyRef module(PyImport_ImportModule("array"));
  if (!module) return;
  array = Attribute(module.Get(), "array");
}

// ---- Texts and attributes ------------------------------------------------------------------

PyObject* PyAsUTF8Bytes(PyObject* object) {
  if (object == nullptr) return nullptr;
  if (PyUnicode_Check(object)) return PyUnicode_AsUTF8String(object);
  if (PyBytes_Check(object)) {
    // The extra reference makes both successful branches alike: the caller owns the result and
    // must release it.
    PyIncRef(object);
    return object;
  }
  // Other types give nullptr without an exception being set here.
  return nullptr;
}

// None, nullptr and objects that are neither str nor bytes all become an empty text. The text is
// built while the bytes object is still held; b"ab\0cd" gives "ab".
AnsiString PyObjectToText(PyObject* object) {
  if (object == nullptr || object == Py_None) return AnsiString();
  TPyRef bytes(PyAsUTF8Bytes(object));
  if (!bytes) return AnsiString();
  // Up to a first zero byte.
  return AnsiString(PyBytes_AS_STRING(bytes.Get()));
}

// Copies the terminator as well, so "int" takes 4 bytes. The caller owns the result and must free
// it with delete[].
char* StrCopy(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

// A nullptr value stores None, which is what Py_BuildValue makes of it for "s". Setting the
// attribute takes its own reference, and the local one is released on return.
void PySetAttrStr(PyObject* object, const char* name, const char* value) {
  TPyRef built(Py_BuildValue("s", value));
  if (built) PyObject_SetAttrString(object, name != nullptr ? name : "", built.Get());
}

void PySetAttrBool(PyObject* object, const char* name, bool value) {
  // Py_True and Py_False are passed as borrowed references, so there is nothing to release.
  PyObject_SetAttrString(object, name != nullptr ? name : "", value ? Py_True : Py_False);
}

void PySetAttrInt(PyObject* object, const char* name, int value) {
  TPyRef built(Py_BuildValue("i", value));
  if (built) PyObject_SetAttrString(object, name != nullptr ? name : "", built.Get());
}

// Takes over the caller's reference: the argument is released on return, after the decoding.
// Invalid UTF-8 sequences become replacement characters instead of raising an error.
PyObject* PyDecodeUTF8Replace(PyObject* object) {
  if (object == nullptr) return nullptr;
  TPyRef owned(object);
  return PyUnicode_FromEncodedObject(object, "utf8", "replace");
}

// Adds positional and keyword arguments, so a call f(1, 2, x=3) counts 2 + 1 = 3. nullptr and None
// both count as no arguments.
Py_ssize_t PyArgCount(PyObject* args, PyObject* kwargs) {
  Py_ssize_t count = 0;
  if (args != nullptr && args != Py_None) count += PyTuple_Size(args);
  if (kwargs != nullptr && kwargs != Py_None) count += PyDict_Size(kwargs);
  return count;
}

}  // namespace kestro
