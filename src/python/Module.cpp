// The extension module's entry point.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "platform/Exceptions.h"
#include "platform/Units.h"

namespace {

// Load-time initialisation runs when the library is loaded; a failure is kept and
// reported by the import as ImportError.
std::string load_failure;
bool load_failed = false;

__attribute__((constructor)) void LoadLibraryUnits() {
  try {
    kestro::InitializeUnits();
  } catch (const std::exception& e) {
    load_failed = true;
    load_failure = e.what();
  } catch (...) {
    load_failed = true;
    load_failure = "Unknown error during library initialization";
  }
}

__attribute__((destructor)) void UnloadLibraryUnits() {
  try {
    kestro::FinalizeUnits();
  } catch (...) {
  }
}

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "firebird", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

PyObject* CreateModule() {
  if (load_failed) throw kestro::Exception(load_failure);
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) return nullptr;
  if (PyModule_AddStringConstant(module, "apilevel", "2.0") < 0 ||
      PyModule_AddIntConstant(module, "threadsafety", 2) < 0 ||
      PyModule_AddStringConstant(module, "paramstyle", "named") < 0 ||
      PyModule_AddStringConstant(module, "version", "1.3.0") < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_firebird() {
  try {
    return CreateModule();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_ImportError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_ImportError, "Unknown error during module initialization");
  }
  return nullptr;
}
