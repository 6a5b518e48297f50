// The extension module's entry point and the start-up of every unit it contains.
#include "python/PythonFirebirdModule.h"

#include "platform/Exceptions.h"
#include "platform/Units.h"

namespace {

// At the end of the interpreter (the last step of its finalisation, before the
// process's static objects go): the units stop in reverse order. The Python units touch
// no Python object once the interpreter is finalised.
void StopUnits() {
  try {
    kestro::FinalizeUnits();
  } catch (...) {
    // The interpreter is past raising anything: the process is about to end.
  }
}

// The load-time steps, run by the first import and in the units' order (TUnitOrder):
// the core utilities with the module's format settings, the type registry, random
// generators, the data-access core, the secure library's units (TLS, keys, certificates,
// HTTP, ...), the Python units, the Firebird registrations and last the Firebird client
// choice.
// A failed step is reported again by every later import.
void StartUnits() {
  static kestro::AnsiString failure;
  if (!failure.empty()) throw kestro::Exception(failure);
  if (kestro::UnitsInitialized()) return;
  try {
    kestro::InitializeUnits();
  } catch (const std::exception& e) {
    failure = kestro::ExceptionMessage(e);
    if (failure.empty()) failure = "Unknown error during library initialization";
    throw;
  }
  Py_AtExit(StopUnits);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_firebird() {
  try {
    StartUnits();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_ImportError, kestro::ExceptionMessage(e).c_str());
    return nullptr;
  } catch (...) {
    PyErr_SetString(PyExc_ImportError, "Unknown error during library initialization");
    return nullptr;
  }
  return kestro::TPythonFirebirdModuleType::StaticClass()->InitModule();
}
