// The error handler: raises the module's Python exceptions for one owner; and the error
// boundary of the methods, where a native failure becomes the Python exception. Declared
// apart from the exception classes (PythonErrors.h, which implements them) so that the
// object classes every other unit is built on can own a handler.
#pragma once

#include <Python.h>

#include <exception>
#include <string_view>
#include <type_traits>

#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Types.h"
#include "python/PythonUtils.h"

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
  PyObject* Handler() const { return handler_ ? handler_.Get() : Py_None; }

  TPythonInformativeObject* Owner;

 private:
  // The class for a name: the prefix first, then the plain name; nullptr when none.
  static PyObject* FindClassByName(std::string_view name);
  TPyRef handler_;  // none stands for None
};

// A Python error is set; the method returns NULL with it.
class EPythonError : public Exception {
 public:
  EPythonError() : Exception("Python error") {}
};

// Raises the module exception class of that name with the message through handler (the live
// module object's when handler is nullptr; a RuntimeError with the message when no module
// object is alive).
void RaiseNamedError(TPythonErrorHandler* handler, std::string_view className, std::string_view message);

// Raises a native failure as the module exception class of that name through handler (the
// live module object's when handler is nullptr; a RuntimeError with the message when no
// module object is alive). An EPythonError leaves the Python error that is set as it is (a
// RuntimeError when none is).
void RaiseNativeError(TPythonErrorHandler* handler, std::string_view className, const std::exception& e);

// The error boundary of a method body: the body's value, or `failed` once a native failure
// of the body has been raised as the named exception (RaiseNativeError).
template <class Body, class R = std::invoke_result_t<Body&>>
R PythonErrorBoundary(TPythonErrorHandler* handler, std::string_view className, std::type_identity_t<R> failed,
                      Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    RaiseNativeError(handler, className, e);
  }
  return failed;
}

// The message of a native exception (the Exception's Message, else what()).
AnsiString ExceptionMessage(const std::exception& e);

}  // namespace kestro
