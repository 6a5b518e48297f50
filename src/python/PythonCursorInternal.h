// Helpers shared by the units of the cursor (life and execution, type slots, values read,
// parameters written, the description type). Not a public interface of the module.
#pragma once

#include "python/PythonCursor.h"

#include <datetime.h>

#include <exception>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/StrUtils.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TPythonModuleMeta;

inline constexpr char SCursorClosed[] = "the cursor already closed";
inline constexpr char SCursorInUse[] = "the cursor is in use";
inline constexpr char SUnsupportedValueType[] = "unsupported value type";
inline constexpr char SParamCount[] = "incorrect number of parameter values";
inline constexpr char SResultCutByCommit[] =
    "the result was closed by a commit of the connection before all its rows were fetched";

inline TPyCursorObject* AsCursor(PyObject* self) { return reinterpret_cast<TPyCursorObject*>(self); }

// The datetime C API (raises EPythonError when it cannot be imported).
PyDateTime_CAPI* CursorDateTimeApi();

// The proleptic Gregorian date of a day number (1 = 0001-01-01).
void CivilFromDays(int64_t dayNumber, int& year, int& month, int& day);

// Raises the named DB API exception through the cursor's handler (the module's without one).
void RaiseCursorError(TPythonCursor* cursor, std::string_view className, std::string_view message);
// A native failure as the named class; an EPythonError leaves the Python error as it is.
void RaiseCursorNative(TPythonCursor* cursor, std::string_view className, const std::exception& e);

// The text of a str (UTF-8) or bytes object; false for anything else.
bool CursorTextOf(PyObject* object, AnsiString& text);

// A new empty description object (raises when the type cannot make one).
PyObject* NewDescriptionObject();
// Marks the cursor, and its connection, in use for the life of the object (see
// TPythonCursor::BusyDepth).
class TPythonCursorBusy {
 public:
  explicit TPythonCursorBusy(TPythonCursor& cursor);
  TPythonCursorBusy(const TPythonCursorBusy&) = delete;
  TPythonCursorBusy& operator=(const TPythonCursorBusy&) = delete;
  ~TPythonCursorBusy();

 private:
  TPythonCursor& cursor_;
  TPythonConnection* connection_;
};

// The cursor method callproc (METH_VARARGS) of the cursor types that have one.
PyObject* CursorCallProc(PyObject* self, PyObject* args);

}  // namespace kestro
