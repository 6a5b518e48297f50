// The DB API exception classes; the error handler that raises every Python exception of
// the module (PythonErrorHandler.h) raises them.
//
// TPythonErrorType creates the exception classes (Warning, Error and the Error
// subclasses; the Firebird module adds IBCOperationalError) and keeps them by short
// name, letter case ignored. TPythonErrorHandler raises by class, by class name (the
// type's prefix tried first, so "OperationalError" finds IBCOperationalError) or from a
// native exception, attaching the native error code as error_code. After a raise the
// caller returns the interpreter's error value (NULL, or -1 from slot functions).
#pragma once

#include "python/PythonErrorHandler.h"
#include "python/PythonObjects.h"

#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Types.h"

namespace kestro {

struct TPythonErrorTypeMeta : TPythonObjectTypeMeta {
  using TPythonObjectTypeMeta::TPythonObjectTypeMeta;
  // The prefix tried first when a class is looked up by name (empty in the base).
  virtual AnsiString GetPrefix() const;
};

class TPythonErrorType : public TPythonObjectType {
  KESTRO_CLASS_META(TPythonErrorType, TPythonObjectType, TPythonErrorTypeMeta)
 public:
  TPythonErrorType() = default;
  ~TPythonErrorType() override;

  const TPythonErrorTypeMeta* ErrorTypeClass() const {
    return static_cast<const TPythonErrorTypeMeta*>(ClassType());
  }
  AnsiString GetPrefix() const { return ErrorTypeClass()->GetPrefix(); }

  // Creates the exception classes (no type record of its own is readied); True.
  bool Ready() override;
  // The instance to raise for a native exception: the class called with the message,
  // with error_code set to the code of an ECRError; nullptr (the Python error set) when
  // the call fails.
  virtual PyObject* CreateErrorObject(PyObject* cls, const std::exception& e);

  // Creates "<module>.<shortName>" as a subclass of base with the doc and records it
  // (a name already recorded raises a native exception). Returns the class (borrowed).
  PyObject* CreateClass(const char* shortName, PyObject* base, const char* doc);
  PyObject* CreateClassFromBase(const char* shortName, const char* baseShortName, const char* doc);
  // The class recorded under the name (case ignored); nullptr when none.
  PyObject* FindClass(std::string_view name) const;
  // By position in name order; nullptr and empty out of range.
  PyObject* GetClass(int index) const;
  AnsiString GetClassName(int index) const;
  int Count() const { return static_cast<int>(classes_.size()); }
  // Releases the reference on every class and empties the list.
  void ClearClasses();

 private:
  // (short name, class), sorted by name without regard to letter case.
  std::vector<std::pair<AnsiString, PyObject*>> classes_;
};

struct TPythonInterBaseErrorTypeMeta : TPythonErrorTypeMeta {
  using TPythonErrorTypeMeta::TPythonErrorTypeMeta;
  AnsiString GetPrefix() const override;  // "IBC"
};

class TPythonInterBaseErrorType : public TPythonErrorType {
  KESTRO_CLASS_META(TPythonInterBaseErrorType, TPythonErrorType, TPythonInterBaseErrorTypeMeta)
 public:
  // The standard classes, then IBCOperationalError (base OperationalError).
  bool Ready() override;
};

}  // namespace kestro
