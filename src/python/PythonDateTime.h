// The DB API date and time constructors: Date, Time, Timestamp and their FromTicks
// forms, module functions returning objects of the standard datetime module.
#pragma once

#include "python/PythonUtils.h"

namespace kestro {

// Positional arguments only (METH_VARARGS); self is the module object.
PyObject* PyDate(PyObject* self, PyObject* args);
PyObject* PyTime(PyObject* self, PyObject* args);
PyObject* PyTimestamp(PyObject* self, PyObject* args);
PyObject* PyDateFromTicks(PyObject* self, PyObject* args);
PyObject* PyTimeFromTicks(PyObject* self, PyObject* args);
PyObject* PyTimestampFromTicks(PyObject* self, PyObject* args);

// Seconds split into whole seconds (rounded towards minus infinity) and microseconds
// (the fraction rounded to the nearest, ties to even; may reach 1000000).
void SplitSeconds(double seconds, int& whole, int& microseconds);

}  // namespace kestro
