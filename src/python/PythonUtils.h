// Classification of Python values and the small helpers over the CPython API that the
// whole module uses.
//
// Every decision about a Python value starts from its TPythonType, computed by a fixed
// order of tests from the object or from its type. The module's own types (binary,
// dbtype, description, specific) and the NaN / Infinity objects take part when the
// module has built them. All of this runs under the interpreter lock.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

#include "platform/Types.h"

namespace kestro {

// The kinds of Python values and types. One byte; the order is fixed.
enum TPythonType : uint8_t {
  ptUnknown,
  ptNone,
  ptType,
  ptLong,
  ptFloat,
  ptUnicode,
  ptBytes,
  ptBinary,
  ptDate,
  ptTime,
  ptDateTime,
  ptBool,
  ptTuple,
  ptList,
  ptDict,
  ptArray,
  ptDbType,
  ptDescription,
  ptCallable,
  ptIterator,
  ptSpecific,
  ptNaN,
  ptInfinity,
  ptNegInfinity,
  ptObject,  // never produced by the classification
};

// The families of database types behind STRING, BINARY, NUMBER, DATETIME, ROWID, SPECIFIC.
enum TPythonDbType : uint8_t { pdString, pdBinary, pdNumber, pdDateTime, pdRowId, pdSpecific };

// "Unknown", "None", "type", "int", ... "Object": the name of a kind in messages.
const char* TypeDisplayName(TPythonType kind);

// The kind of a type object (nullptr: ptUnknown).
TPythonType GetPythonTypeOfType(PyTypeObject* type);
// The kind of an object (nullptr: ptUnknown); ptCallable for an otherwise unknown
// object with a __call__ attribute.
TPythonType GetPythonType(PyObject* object);

// ---- References ----------------------------------------------------------------------------

// The module's reference counting, under the interpreter lock like everything here. The
// counts change through CPython's own operations, which know the objects whose count never
// changes (immortal ones) and free an object whose count reaches 0 through its type.

// One reference more; answers the object (to hand out a new reference to None and the like).
inline PyObject* PyIncRef(PyObject* object) {
  Py_INCREF(object);
  return object;
}
// One reference more when not nullptr; answers the object.
inline PyObject* PyXIncRef(PyObject* object) {
  Py_XINCREF(object);
  return object;
}
// One reference less; the last frees the object.
inline void PyDecRef(PyObject* object) { Py_DECREF(object); }
// One reference less when not nullptr.
inline void PyXDecRef(PyObject* object) { Py_XDECREF(object); }
// The variable becomes nullptr first, then its old object loses the reference (so that
// code its release runs never sees the variable's stale object). Any object type of the
// CPython layout (PyObject first).
template <class T>
inline void PyClearRef(T*& variable) {
  T* old = variable;
  variable = nullptr;
  PyXDecRef(reinterpret_cast<PyObject*>(old));
}
// Subtype tests of the object's type against dict, tuple and list.
inline bool PyDictCheck(PyObject* object) { return PyType_IsSubtype(Py_TYPE(object), &PyDict_Type) != 0; }
inline bool PyTupleCheck(PyObject* object) { return PyTuple_Check(object); }
inline bool PyListCheck(PyObject* object) { return PyType_IsSubtype(Py_TYPE(object), &PyList_Type) != 0; }

// Owns one reference to a Python object (or none); released when it goes.
class TPyRef {
 public:
  TPyRef() = default;
  // Takes over a new reference (nullptr allowed).
  explicit TPyRef(PyObject* object) : object_(object) {}
  TPyRef(const TPyRef&) = delete;
  TPyRef& operator=(const TPyRef&) = delete;
  TPyRef(TPyRef&& other) noexcept : object_(other.Release()) {}
  TPyRef& operator=(TPyRef&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~TPyRef() { PyXDecRef(object_); }

  // A new reference to a borrowed object.
  static TPyRef Borrowed(PyObject* object) { return TPyRef(PyXIncRef(object)); }

  PyObject* Get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Whether it holds that object (nullptr: none).
  friend bool operator==(const TPyRef& ref, const PyObject* object) { return ref.object_ == object; }
  // Gives the reference to the caller.
  PyObject* Release() { return std::exchange(object_, nullptr); }
  void Reset(PyObject* object = nullptr) {
    PyXDecRef(std::exchange(object_, object));
  }

 private:
  PyObject* object_ = nullptr;
};

// ---- The datetime and array module types -----------------------------------------------------

// The types of the imported datetime module (each a new reference, kept for the life of
// the interpreter). A failed import leaves the fields nullptr and the Python error set.
class TPythonDateTime_CAPI {
 public:
  TPythonDateTime_CAPI();
  PyObject* date = nullptr;
  PyObject* datetime = nullptr;
  PyObject* time = nullptr;
  PyObject* timedelta = nullptr;
  PyObject* tzinfo = nullptr;
  PyObject* timezone = nullptr;
};

// The array.array type.
class TPythonArray_CAPI {
 public:
  TPythonArray_CAPI();
  PyObject* array = nullptr;
};

// Made with the module object; nullptr before.
extern TPythonDateTime_CAPI* PythonDateTime;
extern TPythonArray_CAPI* PythonArray;

// ---- Texts and attributes ------------------------------------------------------------------

// A str as a new bytes object with its UTF-8; a bytes object with one reference more;
// nullptr for nullptr and every other object (and for a str that cannot be encoded,
// with the Python error set).
PyObject* PyAsUTF8Bytes(PyObject* object);
// Native text of a str or bytes object up to a first zero byte; empty for None, other
// objects and nullptr.
AnsiString PyObjectToText(PyObject* object);
// A heap copy of a zero-terminated text (nullptr for nullptr), freed with delete[].
char* StrCopy(const char* text);
// Sets a named attribute to a str; a nullptr name is taken as empty.
void PySetAttrStr(PyObject* object, const char* name, const char* value);
// The same with True / False, and with an int.
void PySetAttrBool(PyObject* object, const char* name, bool value);
void PySetAttrInt(PyObject* object, const char* name, int value);
// PyUnicode_FromEncodedObject (object, "utf8", "replace"), then the reference to object is
// released; nullptr for nullptr.
PyObject* PyDecodeUTF8Replace(PyObject* object);
// Positional plus keyword argument count (nullptr and None count 0).
Py_ssize_t PyArgCount(PyObject* args, PyObject* kwargs);

}  // namespace kestro
