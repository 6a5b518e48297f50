#include "python/PythonDateTime.h"

#include <cmath>
#include <ctime>

#include "platform/Exceptions.h"
#include "python/PythonErrors.h"
#include "python/PythonModuleState.h"

namespace kestro {

void SplitSeconds(double seconds, int& whole, int& microseconds) {
  double floor = std::floor(seconds);
  whole = static_cast<int>(floor);
  // nearbyint rounds half to even in the default rounding mode.
  microseconds = static_cast<int>(std::nearbyint((seconds - floor) * 1000000.0));
}

namespace {

// The datetime type to call; nullptr with ImportError set when the module is missing.
PyObject* DateTimeType(PyObject* TPythonDateTime_CAPI::*field) {
  PyObject* type = PythonDateTime != nullptr ? PythonDateTime->*field : nullptr;
  if (type == nullptr && !PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "the datetime module is not available");
  return type;
}

// Seconds in range of the split (whole seconds fit an int).
bool SecondsInRange(double seconds) { return std::isfinite(seconds) && std::fabs(seconds) < 2.0e9; }

PyObject* SecondsOutOfRange() {
  PyErr_SetString(PyExc_ValueError, "second must be in 0..59");
  return nullptr;
}

// A ticks value as the local date and time at that instant.
struct TLocalTicks {
  int year, month, day, hour, minute, second, microsecond;
};

TLocalTicks DecodeTicks(double ticks) {
  // Beyond this the year leaves 1..9999 anyway; it keeps the conversion to time_t exact.
  if (!std::isfinite(ticks) || std::fabs(ticks) > 1.0e15) {
    throw EConvertError("Invalid argument to date encode");
  }
  double whole = std::floor(ticks);
  int microsecond = static_cast<int>(std::nearbyint((ticks - whole) * 1000000.0));
  if (microsecond >= 1000000) {
    // A fraction that rounds up to a whole second moves into the next second.
    whole += 1;
    microsecond -= 1000000;
  }
  time_t t = static_cast<time_t>(whole);
  std::tm local{};
  // The offset in force at that instant, not the process's offset of today.
  if (localtime_r(&t, &local) == nullptr) throw EConvertError("Invalid argument to date encode");
  int year = local.tm_year + 1900;
  if (year < 1 || year > 9999) throw EConvertError("Invalid argument to date encode");
  return {year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, microsecond};
}

// Parses the ticks and decodes them; nullptr-returning callers get the Python error set.
bool ParseTicks(PyObject* args, TLocalTicks& value) {
  double ticks = 0;
  if (!PyArg_ParseTuple(args, "d", &ticks)) return false;
  try {
    value = DecodeTicks(ticks);
    return true;
  } catch (const std::exception& e) {
    if (TPythonErrorHandler* handler = ModuleErrorHandler()) {
      handler->RaiseFromException("ProgrammingError", e);
    } else {
      PyErr_SetString(PyExc_ValueError, ExceptionMessage(e).c_str());
    }
    return false;
  }
}

}  // namespace

PyObject* PyDate(PyObject*, PyObject* args) {
  int year, month, day;
  if (!PyArg_ParseTuple(args, "iii", &year, &month, &day)) return nullptr;
  PyObject* type = DateTimeType(&TPythonDateTime_CAPI::date);
  return type != nullptr ? PyObject_CallFunction(type, "iii", year, month, day) : nullptr;
}

PyObject* PyTime(PyObject*, PyObject* args) {
  int hour, minute;
  double second;
  PyObject* zone = nullptr;
  if (!PyArg_ParseTuple(args, "iid|O", &hour, &minute, &second, &zone)) return nullptr;
  if (!SecondsInRange(second)) return SecondsOutOfRange();
  PyObject* type = DateTimeType(&TPythonDateTime_CAPI::time);
  if (type == nullptr) return nullptr;
  int whole, microsecond;
  SplitSeconds(second, whole, microsecond);
  if (zone == nullptr) return PyObject_CallFunction(type, "iiii", hour, minute, whole, microsecond);
  return PyObject_CallFunction(type, "iiiiO", hour, minute, whole, microsecond, zone);
}

PyObject* PyTimestamp(PyObject*, PyObject* args) {
  int year, month, day, hour = 0, minute = 0;
  double second = 0.0;
  PyObject* zone = nullptr;
  if (!PyArg_ParseTuple(args, "iii|iidO", &year, &month, &day, &hour, &minute, &second, &zone)) return nullptr;
  if (!SecondsInRange(second)) return SecondsOutOfRange();
  PyObject* type = DateTimeType(&TPythonDateTime_CAPI::datetime);
  if (type == nullptr) return nullptr;
  int whole, microsecond;
  SplitSeconds(second, whole, microsecond);
  if (zone == nullptr) {
    return PyObject_CallFunction(type, "iiiiiii", year, month, day, hour, minute, whole, microsecond);
  }
  return PyObject_CallFunction(type, "iiiiiiiO", year, month, day, hour, minute, whole, microsecond, zone);
}

PyObject* PyDateFromTicks(PyObject*, PyObject* args) {
  TLocalTicks t;
  if (!ParseTicks(args, t)) return nullptr;
  PyObject* type = DateTimeType(&TPythonDateTime_CAPI::date);
  return type != nullptr ? PyObject_CallFunction(type, "iii", t.year, t.month, t.day) : nullptr;
}

PyObject* PyTimeFromTicks(PyObject*, PyObject* args) {
  TLocalTicks t;
  if (!ParseTicks(args, t)) return nullptr;
  PyObject* type = DateTimeType(&TPythonDateTime_CAPI::time);
  return type != nullptr ? PyObject_CallFunction(type, "iiii", t.hour, t.minute, t.second, t.microsecond) : nullptr;
}

PyObject* PyTimestampFromTicks(PyObject*, PyObject* args) {
  TLocalTicks t;
  if (!ParseTicks(args, t)) return nullptr;
  PyObject* type = DateTimeType(&TPythonDateTime_CAPI::datetime);
  if (type == nullptr) return nullptr;
  return PyObject_CallFunction(type, "iiiiiii", t.year, t.month, t.day, t.hour, t.minute, t.second,
                               t.microsecond);
}

}  // namespace kestro
