// The error handler: raises the module's Python exceptions for one owner. Declared apart
// from the exception classes (PythonErrors.h, which implements it) so that the object
// classes every other unit is built on can own one.
#pragma once

#include <Python.h>

#include <exception>
#include <string_view>

#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

class TPythonInformativeObject;

// Raises the module's Python exceptions for one owner (the module object, a connection,
// a cursor, ...).
class TPythonErrorHandler : public TObject {
  KESTRO_CLASS(TPythonErrorHandler, TObject)
 public:
  explicit TPythonErrorHandler(TPythonInformativeObject* owner) : Owner(owner) {}
  ~TPythonErrorHandler() override;
  TPythonErrorHandler(const TPythonErrorHandler&) = delete;
  TPythonErrorHandler& operator=(const TPythonErrorHandler&) = delete;

  // Sets cls with the message, or, with a handler callable, calls it with
  // (connection, cursor, class, message) instead.
  void RaiseError(PyObject* cls, std::string_view message);
  // The same with a value object (the callable receives the object).
  void RaiseErrorObject(PyObject* cls, PyObject* value);
  // The class found by name ("ImportError": the interpreter's); an unknown name raises
  // ImportError 'exception class "<name>" does not exist'.
  void RaiseErrorByName(std::string_view name, std::string_view message);
  // The class found by name raised with the instance CreateErrorObject makes for e.
  void RaiseFromException(std::string_view name, const std::exception& e);
  // The handler callable (None: raise directly); a new one takes a reference.
  void SetHandler(PyObject* handler);
  PyObject* Handler() const { return handler_ ? handler_ : Py_None; }

  TPythonInformativeObject* Owner;

 private:
  // The class for a name: the prefix first, then the plain name; nullptr when none.
  static PyObject* FindClassByName(std::string_view name);
  PyObject* handler_ = nullptr;  // nullptr stands for None
};

// The message of a native exception (the Exception's Message, else what()).
AnsiString ExceptionMessage(const std::exception& e);

}  // namespace kestro
