/*
 * Runs one Python interpreter around the whole test program and gives the tests short ways to
 * evaluate code in it. The environment registers the module, starts the interpreter, provokes one
 * failed import, imports again and then builds the shared globals that Eval and Exec run in. Names
 * defined by one test are therefore visible to later ones. Eval and Exec turn a Python error into
 * a test failure and leave none pending, both through TakeError.
 */
#include "PythonTestEnv.h"

#include <gtest/gtest.h>

extern "C" PyObject* PyInit_firebird();

#include "python/PythonModule.h"

namespace kestro::test {

namespace {

TStartUpRecord start_up;
PyObject* module = nullptr;
PyObject* globals = nullptr;

class TPythonEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Has to come before Py_InitializeEx, as the table of built-in modules is read when the
    // interpreter starts.
    PyImport_AppendInittab("firebird", PyInit_firebird);
    // Zero keeps Python from installing its signal handlers in the test process.
    Py_InitializeEx(0);
    // The first import fails at readying the connection type; the next one starts again.
    SetTypeReadyFailureForTesting("connection");
    PyObject* failed = PyImport_ImportModule("firebird");
    ASSERT_EQ(failed, nullptr);
    // Also clears the error, so the second import starts without one pending.
    std::tie(start_up.FailedImportType, start_up.FailedImportMessage) = TakeError();
    SetTypeReadyFailureForTesting(nullptr);
    module = PyImport_ImportModule("firebird");
    start_up.SecondImportSucceeded = module != nullptr;
    if (module == nullptr) PyErr_Print();
    ASSERT_NE(module, nullptr);
    globals = PyDict_New();
    // Set explicitly so that code run in this fresh dictionary finds the built-in functions.
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals, "fb", module);
    Exec("import datetime, array");
  }

  void TearDown() override {
    Py_CLEAR(globals);
    Py_CLEAR(module);
    // The module's units stop at the interpreter's end; the Python objects are gone by
    // then and must not be touched.
    ASSERT_EQ(Py_FinalizeEx(), 0);
  }
};

// Registered during static initialization; GoogleTest takes ownership of the environment and
// deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new TPythonEnvironment);

}  // namespace

std::string ClassName(PyObject* cls) {
  TPyRef module(PyObject_GetAttrString(cls, "__module__"));
  TPyRef name(PyObject_GetAttrString(cls, "__qualname__"));
  // Either lookup may have failed; the missing part is left out of the text instead of being
  // reported.
  PyErr_Clear();
  std::string text = name ? PyUnicode_AsUTF8(name.Get()) : "";
  if (module && PyUnicode_Check(module.Get()) && PyUnicode_CompareWithASCIIString(module.Get(), "builtins") != 0) {
    text = PyUnicode_AsUTF8(module.Get()) + ("." + text);
  }
  return text;
}

const TStartUpRecord& StartUpRecord() { return start_up; }
PyObject* FirebirdModule() { return module; }

PyObject* ModuleAttr(const char* name) {
  TPyRef value(PyObject_GetAttrString(module, name));
  if (!value) PyErr_Clear();
  // The reference taken above ends with this function, so the pointer is good only while the
  // module still holds the attribute.
  return value.Get();  // the module keeps it alive
}

TPyRef Eval(const std::string& expression) {
  TPyRef value(PyRun_String(expression.c_str(), Py_eval_input, globals, globals));
  if (!value) {
    auto [type, message] = TakeError();
    ADD_FAILURE() << expression << ": " << type << ": " << message;
  }
  return value;
}

void Exec(const std::string& statements) {
  TPyRef value(PyRun_String(statements.c_str(), Py_file_input, globals, globals));
  if (!value) {
    auto [type, message] = TakeError();
    ADD_FAILURE() << statements << ": " << type << ": " << message;
  }
}

std::pair<std::string, std::string> TakeError() {
  if (!PyErr_Occurred()) return {};
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // A fetched error may hold a plain value or none at all; normalizing makes it an exception
  // instance, so that str gives its message.
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string name = type != nullptr ? ClassName(type) : "";
  TPyRef text(value != nullptr ? PyObject_Str(value) : nullptr);
  std::string message = text ? PyUnicode_AsUTF8(text.Get()) : "";
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return {name, message};
}

}  // namespace kestro::test
