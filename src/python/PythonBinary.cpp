/*
 * Wraps one bytes object for Python and lets str, bytes and other binaries be compared with it.
 * The constructor and the value setter both go through SetBinaryValue, which turns the source into
 * a bytes object and records it in a Py_buffer whose buf points into that object. Repr, comparison
 * and the buffer export read the record through BinaryValueOf and treat a missing one as empty
 * bytes, while the value getter gives None. Ready puts these functions into the type record.
 */
#include "python/PythonBinary.h"

#include <cstring>
#include <exception>
#include <tuple>
#include <utility>

#include "python/PythonErrors.h"
#include "python/PythonModuleState.h"
#include "python/PythonModuleInfo.h"
#include "python/PythonTypes.h"

namespace kestro {

namespace {

TPyBinaryObject* AsBinary(PyObject* self) { return reinterpret_cast<TPyBinaryObject*>(self); }

// The record leaves the object before it is freed, so a second call finds nullptr and returns. The
// memory behind buf belongs to value->obj, so the pointer is dropped and not freed.
void ReleaseValue(PyObject* self) {
  Py_buffer* value = std::exchange(AsBinary(self)->Value, nullptr);
  if (value == nullptr) return;
  value->buf = nullptr;
  PyClearRef(value->obj);
  delete value;
}

// The bytes of a binary object: its value's, or none.
std::pair<const char*, Py_ssize_t> DataOf(PyObject* binary) {
  const Py_buffer* value = BinaryValueOf(binary);
  if (value == nullptr) return {"", 0};
  return {static_cast<const char*>(value->buf), value->len};
}

bool IsBinary(PyObject* object) {
  PyTypeObject* type = ModuleTypeRecordOf(mtBinary);
  return type != nullptr && PyObject_TypeCheck(object, type);
}

int BinaryInit(PyObject* self, PyObject* args, PyObject* kwargs) {
  // Counted before the parse so that a wrong count gives the module's ProgrammingError; one
  // argument under another keyword passes here and fails in the parse with TypeError.
  if (PyArgCount(args, kwargs) != 1) {
    RaiseModuleError("ProgrammingError", "incorrect number of arguments");
    return -1;
  }
  static char* keywords[] = {const_cast<char*>("value"), nullptr};
  PyObject* source = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O", keywords, &source)) return -1;
  return SetBinaryValue(self, source);
}

void BinaryDealloc(PyObject* self) {
  delete std::exchange(AsBinary(self)->Native, nullptr);
  ReleaseValue(self);
  Py_TYPE(self)->tp_free(self);
}

PyObject* BinaryRepr(PyObject* self) {
  const Py_buffer* value = BinaryValueOf(self);
  if (value == nullptr) return PyUnicode_FromFormat("<%s object at %p; value=b''>", Py_TYPE(self)->tp_name, self);
  return PyUnicode_FromFormat("<%s object at %p; value=%S>", Py_TYPE(self)->tp_name, self, value->obj);
}

PyObject* BinaryStr(PyObject* self) {
  const Py_buffer* value = BinaryValueOf(self);
  return value != nullptr ? PyObject_Str(value->obj) : PyUnicode_FromString("b''");
}

PyObject* BinaryCompare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  const char* data;
  Py_ssize_t size;
  if (PyUnicode_Check(other)) {
    // The whole UTF-8 text, zero characters included.
    data = PyUnicode_AsUTF8AndSize(other, &size);
    if (data == nullptr) {
      // A text without a UTF-8 form (lone surrogates) equals no bytes.
      PyErr_Clear();
      return PyBool_FromLong(op == Py_NE);
    }
  } else if (PyBytes_Check(other)) {
    data = PyBytes_AS_STRING(other);
    size = PyBytes_GET_SIZE(other);
  } else if (IsBinary(other)) {
    std::tie(data, size) = DataOf(other);
  } else {
    Py_RETURN_NOTIMPLEMENTED;
  }
  auto [own, ownSize] = DataOf(self);
  // Sizes are compared first, so memcmp never reads past the shorter side: a value of 2 bytes
  // against 3 is unequal without a read. Equal pointers, as when both hold the same bytes object,
  // skip memcmp.
  bool equal = ownSize == size && (own == data || std::memcmp(own, data, static_cast<size_t>(size)) == 0);
  return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

int BinaryGetBuffer(PyObject* self, Py_buffer* view, int flags) {
  if (view == nullptr) {
    if (TPythonErrorHandler* handler = ModuleErrorHandler()) {
      handler->RaiseErrorObject(PyExc_BufferError, self);
    } else {
      PyErr_SetObject(PyExc_BufferError, self);
    }
    return -1;
  }
  // The view exports the bytes object itself, which keeps the data alive for the view
  // even when the binary takes another value, and refuses a writable request.
  const Py_buffer* value = BinaryValueOf(self);
  TPyRef data(value != nullptr ? PyIncRef(value->obj) : PyBytes_FromStringAndSize(nullptr, 0));
  if (!data) return -1;
  // PyObject_GetBuffer puts its own reference to the bytes object in the view, so data may drop
  // its reference on return.
  return PyObject_GetBuffer(data.Get(), view, flags);
}

PyObject* GetValue(PyObject* self, void*) {
  const Py_buffer* value = BinaryValueOf(self);
  return PyIncRef(value != nullptr ? value->obj : Py_None);
}

int SetValue(PyObject* self, PyObject* source, void*) {
  if (source == nullptr) {
    PyErr_SetString(PyExc_TypeError, "cannot delete the value attribute");
    return -1;
  }
  return SetBinaryValue(self, source);
}

}  // namespace

int SetBinaryValue(PyObject* self, PyObject* source) {
  // The old record goes first: a failure below then leaves no value rather than the old one.
  ReleaseValue(self);
  return PythonErrorBoundary(nullptr, "ProgrammingError", -1, [&]() -> int {
    // Owns the new bytes object until the record takes it, so an early return or a throwing new
    // drops it.
    TPyRef bytes;
    // Exact type only: an instance of a bytes subclass goes to the buffer branch and is copied
    // into plain bytes.
    if (PyBytes_CheckExact(source)) {
      // A bytes object cannot change: the value holds it instead of a copy.
      bytes.Reset(PyIncRef(source));
    } else if (PyUnicode_Check(source)) {
      Py_ssize_t size = 0;
      const char* text = PyUnicode_AsUTF8AndSize(source, &size);
      if (text == nullptr) return -1;
      bytes.Reset(PyBytes_FromStringAndSize(text, size));
    } else {
      Py_buffer view;
      // PyBUF_ND asks for no strides, so an exporter must give C-contiguous memory or fail, and
      // view.len bytes can be copied in one run. An array of three 4-byte items gives 12 bytes.
      if (PyObject_GetBuffer(source, &view, PyBUF_ND) < 0) return -1;
      bytes.Reset(PyBytes_FromStringAndSize(static_cast<const char*>(view.buf), view.len));
      PyBuffer_Release(&view);
    }
    if (!bytes) return -1;
    auto* value = new Py_buffer{};
    value->len = PyBytes_GET_SIZE(bytes.Get());
    value->buf = PyBytes_AS_STRING(bytes.Get());
    // From here the record holds the reference that keeps buf valid.
    value->obj = bytes.Release();
    value->itemsize = 1;
    value->readonly = 1;
    value->ndim = 1;
    AsBinary(self)->Value = value;
    return 0;
  });
}

PyObject* PyBinary(PyObject*, PyObject* args) {
  PyTypeObject* type = ModuleTypeRecordOf(mtBinary);
  if (type == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "the binary type is not available");
    return nullptr;
  }
  // The arguments are not counted here: BinaryInit refuses any number but one.
  return PyObject_CallObject(reinterpret_cast<PyObject*>(type), args);
}

// ---- TPythonBinaryType ---------------------------------------------------------------------

const TClass* TPythonBinaryTypeMeta::ObjectClass() const { return TPythonBinary::StaticClass(); }

TPythonBinaryType::TPythonBinaryType() : BufferProcs(new PyBufferProcs{}) {}

TPythonBinaryType::~TPythonBinaryType() {
  // A readied record keeps pointing at the table while the interpreter runs.
  if ((TypeObject->tp_flags & Py_TPFLAGS_READY) != 0 && Py_IsInitialized()) return;
  delete BufferProcs;
}

bool TPythonBinaryType::Ready() {
  AddGetSet("value", GetValue, SetValue, DocTexts[60], nullptr);
  FillHeader(QualifiedName("binary").c_str(), sizeof(TPyBinaryObject), DocTexts[59]);
  SetTables();
  PyTypeObject* t = TypeObject;
  t->tp_init = BinaryInit;
  t->tp_new = NativeObjectNew;
  t->tp_dealloc = BinaryDealloc;
  t->tp_repr = BinaryRepr;
  t->tp_str = BinaryStr;
  t->tp_richcompare = BinaryCompare;
  BufferProcs->bf_getbuffer = BinaryGetBuffer;
  // The view's owner is the bytes object, so a release goes to that object and not to this type.
  BufferProcs->bf_releasebuffer = nullptr;
  t->tp_as_buffer = BufferProcs;
  return TPythonObjectType::Ready();
}

TPythonObject* TPythonBinaryType::CreateObject(PyTypeObject* type) {
  TPythonObject* native = TPythonObjectType::CreateObject(type);
  StoreNativeObject(native);
  return native;
}

}  // namespace kestro
