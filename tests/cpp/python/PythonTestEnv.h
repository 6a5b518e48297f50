// An embedded interpreter for the Python module's C++ tests: the module is registered
// as the built-in module "firebird" and imported once for the whole run.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "platform/Types.h"
#include "python/PythonUtils.h"

namespace kestro::test {

// What the first imports showed: the message of the import made to fail at readying
// the connection type, and whether the import after it succeeded.
struct TStartUpRecord {
  std::string FailedImportType;     // the exception class name of the failed import
  std::string FailedImportMessage;
  bool SecondImportSucceeded = false;
};
const TStartUpRecord& StartUpRecord();

// The imported module object (borrowed).
PyObject* FirebirdModule();
// A module attribute (borrowed; nullptr when absent).
PyObject* ModuleAttr(const char* name);

// The value of a Python expression, evaluated with datetime, array and the module
// (as fb) imported; fails the test on a Python error.
TPyRef Eval(const std::string& expression);
// Runs statements in the same namespace.
void Exec(const std::string& statements);

// "module.name" of a class ("name" for built-in classes).
std::string ClassName(PyObject* cls);

// The pending Python error as (class name, message); clears it. Empty when none.
std::pair<std::string, std::string> TakeError();

}  // namespace kestro::test
