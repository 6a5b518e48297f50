/*
 * Turns native failures into Python exceptions and creates the module's exception classes. A
 * failure enters through RaiseNativeError or RaiseNamedError, which choose a handler; the handler
 * finds the class by name in the module's TPythonErrorType and then sets the Python error or hands
 * it to the user's callable. Ready must have filled the class list before names can be resolved,
 * since an unknown name ends in ImportError. With no handler at all, the error becomes a
 * RuntimeError.
 */
#include "python/PythonErrors.h"

#include <algorithm>

#include "core/CRTypes.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "python/PythonModuleState.h"
#include "python/PythonModuleInfo.h"

namespace kestro {

// Message() is preferred because what() is a C string and would end at the first NUL in the text.
AnsiString ExceptionMessage(const std::exception& e) {
  if (const auto* ke = dynamic_cast<const Exception*>(&e)) return ke->Message();
  return e.what();
}

void RaiseNamedError(TPythonErrorHandler* handler, std::string_view className, std::string_view message) {
  if (handler == nullptr) handler = ModuleErrorHandler();
  if (handler != nullptr) {
    handler->RaiseErrorByName(className, message);
  } else {
    // A string_view need not end in NUL, so the message is copied into a string before its c_str()
    // is passed on.
    PyErr_SetString(PyExc_RuntimeError, AnsiString(message).c_str());
  }
}

void RaiseNativeError(TPythonErrorHandler* handler, std::string_view className, const std::exception& e) {
  // This test must come first. The real error is already set in the interpreter, and raising
  // through the handler would replace it with the bare text "Python error".
  if (dynamic_cast<const EPythonError*>(&e) != nullptr) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "unknown Python error");
    return;
  }
  if (handler == nullptr) handler = ModuleErrorHandler();
  if (handler != nullptr) {
    handler->RaiseFromException(className, e);
  } else {
    PyErr_SetString(PyExc_RuntimeError, ExceptionMessage(e).c_str());
  }
}

// ---- TPythonErrorType ----------------------------------------------------------------------

AnsiString TPythonErrorTypeMeta::GetPrefix() const { return AnsiString(); }
// With this prefix, FindClassByName tries "IBCOperationalError" before "OperationalError".
// "DataError" has no prefixed class in Ready, so it resolves to the plain one.
AnsiString TPythonInterBaseErrorTypeMeta::GetPrefix() const { return "IBC"; }

TPythonErrorType::~TPythonErrorType() { ClearClasses(); }

// The list owns the reference to the new class; the returned pointer is borrowed and valid until
// ClearClasses. Failures are thrown, so the result is never nullptr.
PyObject* TPythonErrorType::CreateClass(const char* shortName, PyObject* base, const char* doc) {
  // The list is kept sorted by CompareText, and the position found serves both the duplicate test
  // and the insertion below. Nothing may change classes_ in between, or the iterator becomes
  // invalid.
  auto at = std::lower_bound(classes_.begin(), classes_.end(), shortName,
                             [](const auto& entry, const char* name) { return CompareText(entry.first, name) < 0; });
  if (at != classes_.end() && SameText(at->first, shortName)) {
    throw EStringListError("String list does not allow duplicates");
  }
  AnsiString moduleName;
  if (Owner != nullptr) moduleName = ModuleInfoClassOf(Owner)->GetQualifiedModuleName();
  // PyErr_NewExceptionWithDoc requires a name of the form module.class; it splits at the last dot
  // and fails without one.
  AnsiString fullName = moduleName + "." + shortName;
  PyObject* cls = PyErr_NewExceptionWithDoc(fullName.c_str(), doc, base, nullptr);
  if (cls == nullptr) {
    // The failure continues as a native exception, so the Python error is cleared rather than left
    // pending beside it.
    PyErr_Clear();
    throw Exception(Format("cannot create the %s exception class", {shortName}));
  }
  classes_.insert(at, {AnsiString(shortName), cls});
  return cls;
}

PyObject* TPythonErrorType::CreateClassFromBase(const char* shortName, const char* baseShortName, const char* doc) {
  // The base must already be in the list. For a name not found, FindClass gives nullptr, which
  // PyErr_NewExceptionWithDoc takes as Exception.
  return CreateClass(shortName, FindClass(baseShortName), doc);
}

// Returns a borrowed reference, or nullptr without setting a Python error; callers decide how to
// report a missing class.
PyObject* TPythonErrorType::FindClass(std::string_view name) const {
  for (const auto& [key, cls] : classes_) {
    if (SameText(key, name)) return cls;
  }
  return nullptr;
}

// The index follows the sorted order, not the order of creation: "Warning" is created first but
// has the last index. Out of range gives nullptr, and GetClassName gives an empty string.
PyObject* TPythonErrorType::GetClass(int index) const {
  return index >= 0 && index < Count() ? classes_[index].second : nullptr;
}

AnsiString TPythonErrorType::GetClassName(int index) const {
  return index >= 0 && index < Count() ? classes_[index].first : AnsiString();
}

void TPythonErrorType::ClearClasses() {
  // After the interpreter's end the classes are gone with it: only the list is dropped.
  bool alive = Py_IsInitialized() != 0;
  // The references taken over in CreateClass are dropped here.
  for (auto& entry : classes_) {
    if (alive) PyXDecRef(entry.second);
  }
  classes_.clear();
}

// Bases come before the classes derived from them, since CreateClassFromBase looks the base up in
// the list. A failure leaves by exception, not by returning false. A second call without
// ClearClasses throws on the duplicate "Warning".
bool TPythonErrorType::Ready() {
  CreateClass("Warning", PyExc_Exception, DocTexts[45]);
  CreateClass("Error", PyExc_Exception, DocTexts[46]);
  CreateClassFromBase("InterfaceError", "Error", DocTexts[47]);
  CreateClassFromBase("DatabaseError", "Error", DocTexts[48]);
  CreateClassFromBase("DataError", "DatabaseError", DocTexts[49]);
  CreateClassFromBase("OperationalError", "DatabaseError", DocTexts[50]);
  CreateClassFromBase("IntegrityError", "DatabaseError", DocTexts[51]);
  CreateClassFromBase("InternalError", "DatabaseError", DocTexts[52]);
  CreateClassFromBase("ProgrammingError", "DatabaseError", DocTexts[53]);
  CreateClassFromBase("NotSupportedError", "DatabaseError", DocTexts[54]);
  return true;
}

bool TPythonInterBaseErrorType::Ready() {
  if (!TPythonErrorType::Ready()) return false;
  AnsiString name = GetPrefix() + "OperationalError";
  // Deriving from OperationalError means that Python code catching OperationalError, DatabaseError
  // or Error also catches the prefixed class.
  CreateClassFromBase(name.c_str(), "OperationalError", DocTexts[DocOperationalErrorRow]);
  return true;
}

// Returns a new reference, or nullptr with a Python error set; RaiseFromException clears that
// error and raises with plain text instead.
PyObject* TPythonErrorType::CreateErrorObject(PyObject* cls, const std::exception& e) {
  AnsiString message = ExceptionMessage(e);
  // The whole message, a NUL inside included; bytes that are not UTF-8 become U+FFFD.
  TPyRef text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return nullptr;
  PyObject* instance = PyObject_CallOneArg(cls, text.Get());
  if (instance != nullptr) {
    // Only an ECRError carries a code, so instances made from other exceptions get no error_code
    // here. The code is passed as text: 42 becomes "42".
    if (const auto* error = dynamic_cast<const ECRError*>(&e)) {
      PySetAttrStr(instance, "error_code", IntToStr(error->ErrorCode()).c_str());
    }
  }
  return instance;
}

// ---- TPythonErrorHandler -------------------------------------------------------------------

TPythonErrorHandler::~TPythonErrorHandler() {
  // With the interpreter finalised the callable is not touched.
  if (!Py_IsInitialized()) handler_.Release();
}

void TPythonErrorHandler::SetHandler(PyObject* handler) {
  // None is stored as an empty reference, so the raising methods need only test handler_ to choose
  // between raising directly and calling out.
  if (handler == Py_None) handler = nullptr;
  if (handler == handler_.Get()) return;
  handler_ = TPyRef::Borrowed(handler);
}

void TPythonErrorHandler::RaiseError(PyObject* cls, std::string_view message) {
  AnsiString text(message);
  if (!handler_) {
    // Bytes that are not UTF-8 become U+FFFD rather than a decoding error.
    TPyRef value(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    // If even the text object cannot be made, the class is still raised, with None as its value.
    PyErr_SetObject(cls, value ? value.Get() : Py_None);
    return;
  }
  // A missing owner, connection or cursor reaches the callable as None, so it is called with four
  // arguments in each case.
  PyObject* connection = Owner != nullptr ? Owner->ErrorConnection() : nullptr;
  PyObject* cursor = Owner != nullptr ? Owner->ErrorCursor() : nullptr;
  // The callable decides what is raised; its result is not used.
  TPyRef value(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  // The callable is skipped when the text cannot be made; the Python error of that failure stays
  // set.
  if (!value) return;
  TPyRef result(PyObject_CallFunction(handler_.Get(), "OOOO", connection ? connection : Py_None,
                                      cursor ? cursor : Py_None, cls, value.Get()));
}

void TPythonErrorHandler::RaiseErrorObject(PyObject* cls, PyObject* value) {
  if (!handler_) {
    // When value is already an instance of cls, Python raises that same object, so an error_code
    // set by CreateErrorObject is kept.
    PyErr_SetObject(cls, value);
    return;
  }
  PyObject* connection = Owner != nullptr ? Owner->ErrorConnection() : nullptr;
  PyObject* cursor = Owner != nullptr ? Owner->ErrorCursor() : nullptr;
  TPyRef result(PyObject_CallFunction(handler_.Get(), "OOOO", connection ? connection : Py_None,
                                      cursor ? cursor : Py_None, cls, value));
}

// The prefixed name is tried first so that a module's more specific class wins over the standard
// one. The result is borrowed, and nullptr also covers a module without an error type.
PyObject* TPythonErrorHandler::FindClassByName(std::string_view name) {
  TPythonErrorType* errors = ModuleErrors();
  if (errors == nullptr) return nullptr;
  PyObject* cls = errors->FindClass(errors->GetPrefix() + AnsiString(name));
  if (cls == nullptr) cls = errors->FindClass(name);
  return cls;
}

namespace {

AnsiString NoClassMessage(std::string_view name) {
  return "exception class \"" + AnsiString(name) + "\" does not exist";
}

}  // namespace

void TPythonErrorHandler::RaiseErrorByName(std::string_view name, std::string_view message) {
  // ImportError belongs to the interpreter and is not among the classes Ready creates, so it is
  // handled before the lookup.
  if (SameText(name, "ImportError")) {
    RaiseError(PyExc_ImportError, message);
    return;
  }
  PyObject* cls = FindClassByName(name);
  if (cls == nullptr) {
    RaiseError(PyExc_ImportError, NoClassMessage(name));
    return;
  }
  RaiseError(cls, message);
}

void TPythonErrorHandler::RaiseFromException(std::string_view name, const std::exception& e) {
  if (SameText(name, "ImportError")) {
    // An ImportError is raised from the message alone; it does not pass through CreateErrorObject
    // and so gets no error_code.
    RaiseError(PyExc_ImportError, ExceptionMessage(e));
    return;
  }
  PyObject* cls = FindClassByName(name);
  if (cls == nullptr) {
    RaiseError(PyExc_ImportError, NoClassMessage(name));
    return;
  }
  // ModuleErrors() is not tested again: FindClassByName returns a class only after finding it
  // non-null.
  TPyRef value(ModuleErrors()->CreateErrorObject(cls, e));
  if (value) {
    RaiseErrorObject(cls, value.Get());
  } else {
    // The instance could not be made (a message that is not UTF-8, ...): the class with
    // the message as text, raised over the failure of the call.
    PyErr_Clear();
    RaiseError(cls, ExceptionMessage(e));
  }
}

}  // namespace kestro
