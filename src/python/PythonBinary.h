// The module's `binary` type: an object holding one immutable bytes value, made from a
// str (its whole UTF-8 text) or from any object offering the buffer protocol (bytes,
// bytearray, array.array, memoryview, another binary), and offering it back as a
// read-only buffer. It compares equal to the str, bytes and binary values with the same
// bytes. The DB API constructor Binary() calls the type.
#pragma once

#include "python/PythonObjects.h"

#include <cstddef>

namespace kestro {

// The layout of a binary object: the value record (nullptr while the object holds no
// value), then the native object.
struct TPyBinaryObject {
  PyObject_HEAD
  Py_buffer* Value;
  TPythonObject* Native;
};
static_assert(sizeof(TPyBinaryObject) == 32);
static_assert(offsetof(TPyBinaryObject, Native) == NativeObjectOffset);

class TPythonBinary : public TPythonObject {
  KESTRO_CLASS(TPythonBinary, TPythonObject)
};

struct TPythonBinaryTypeMeta : TPythonObjectTypeMeta {
  using TPythonObjectTypeMeta::TPythonObjectTypeMeta;
  const TClass* ObjectClass() const override;  // TPythonBinary
};

class TPythonBinaryType : public TPythonObjectType {
  KESTRO_CLASS_META(TPythonBinaryType, TPythonObjectType, TPythonBinaryTypeMeta)
 public:
  TPythonBinaryType();
  ~TPythonBinaryType() override;

  // "<module>.binary": the value attribute, init, repr, str, == and !=, the buffer.
  bool Ready() override;
  // The inherited object with the back link stored.
  TPythonObject* CreateObject(PyTypeObject* type = nullptr) override;

  PyBufferProcs* BufferProcs;  // owned
};

// The value record of a binary object (its buf and len are the bytes); nullptr when the
// object holds no value.
inline Py_buffer* BinaryValueOf(PyObject* binary) { return reinterpret_cast<TPyBinaryObject*>(binary)->Value; }

// Replaces the value of a binary object with one made from `source`: 0, or -1 with the
// Python error set and the object left without a value.
int SetBinaryValue(PyObject* binary, PyObject* source);

// The module function Binary (METH_VARARGS): the binary type called with the arguments.
PyObject* PyBinary(PyObject* self, PyObject* args);

}  // namespace kestro
