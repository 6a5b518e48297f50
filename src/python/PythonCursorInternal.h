// Helpers shared by the units of the cursor (life and execution, type slots, values read,
// parameters written, the description type). Not a public interface of the module.
#pragma once

#include "python/PythonCursor.h"

#include <datetime.h>

#include <exception>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/DateTime.h"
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

// The proleptic Gregorian date of a day number (1 = 0001-01-01) far outside the date range.
void CivilFromFarDays(int64_t dayNumber, int& year, int& month, int& day);

// The proleptic Gregorian date of a day number (1 = 0001-01-01).
inline void CivilFromDays(int64_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber < -305 || dayNumber > MaxDayNumber) return CivilFromFarDays(dayNumber, year, month, day);
  // Days from 0000-03-01, the start of the first 400-year era. For the days of the date
  // range, where every quantity is small and not negative: centuries, years of the century
  // and days of the year (from March) each by one multiplication or division (Neri and
  // Schneider's Euclidean affine forms), instead of a chain of nine divisions.
  const auto n = static_cast<uint32_t>(dayNumber + 305);
  const uint32_t n1 = 4 * n + 3;
  const uint32_t century = n1 / 146097;
  const uint32_t n2 = (n1 % 146097) | 3;  // 4 * (day of the century) + 3
  const uint64_t p2 = uint64_t{2939745} * n2;
  const auto yearOfCentury = static_cast<uint32_t>(p2 >> 32);
  const uint32_t dayOfYear = static_cast<uint32_t>(p2) / 11758980;  // from March 1
  const uint32_t n3 = 2141 * dayOfYear + 197913;
  const bool january = dayOfYear >= 306;  // January or February: the next year
  year = static_cast<int>(100 * century + yearOfCentury + (january ? 1 : 0));
  month = static_cast<int>(january ? (n3 >> 16) - 12 : n3 >> 16);
  day = static_cast<int>((n3 & 0xFFFF) / 2141 + 1);
}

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
