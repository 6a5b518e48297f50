// The cursor's converters without a database: the value reader over data types and kinds,
// the Python-to-Python conversions with their fraction split, the output-size classifier,
// and the helpers of the value classification.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "PythonTestEnv.h"
#include "core/CRTimeStamp.h"
#include "firebird/IBCCall.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "python/PythonConverters.h"
#include "python/PythonCursor.h"
#include "python/PythonCursorInternal.h"
#include "python/PythonInterBaseCursor.h"
#include "python/PythonTypes.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using test::Eval;

// Feeds hand-made native and Python values to a bare cursor and to the value helpers, and compares
// most results as Python repr text, which shows type and value in one string. Read turns the
// reader's exceptions into text as well, so good and failing rows share one table, while a
// conversion between Python kinds reports failure as a null result with no Python error pending.
// The last two tests check the date arithmetic against independent results: a calendar walked day
// by day, and the client form made by DateTimeToISCTimeStamp.
std::string Repr(PyObject* object) {
  if (object == nullptr) return "<null>";
  TPyRef text(PyObject_Repr(object));
  const char* utf8 = text ? PyUnicode_AsUTF8(text.Get()) : nullptr;
  return utf8 != nullptr ? utf8 : "<no repr>";
}

// The reader's result as its repr, or the text of the failure it raises.
std::string Read(TPythonCursor& cursor, const void* value, TPythonType kind, Word dataType, int64_t length = 0) {
  try {
    // The reference owns the new object until its repr has been copied into the returned string.
    TPyRef result(cursor.DbValueToPython(value, kind, dataType, 0, length));
    return Repr(result.Get());
  } catch (const Exception& e) {
    return "fails: " + e.Message();
  }
}

TEST(PythonCursorReader, OneReaderPerDataType) {
  TPythonCursor cursor;
  // Does not fit 32 bits, so a reader that took only four bytes would give another number.
  const int64_t big = -5000000000;
  const int16_t small = -7;
  // Above 2147483647: read as signed it would come out as -294967296.
  const uint32_t unsigned32 = 4000000000u;
  const double half = 0.5;
  const float quarter = 0.25f;
  // 2 and not 1, to show that a boolean is true for a nonzero value other than 1.
  const int16_t yes = 2;
  // Seven bytes in UTF-8 for five characters. The length passed with a text counts bytes: 7 gives
  // the whole word and 2 gives 'Gr'.
  const char text[] = "Grüße";
  const char16_t wide[] = u"wide";
  // Begins with a zero byte, so the size can come only from the length argument; length 0 gives an
  // empty bytes object.
  const char bytes[] = {'\0', '\x01', '\xff'};
  const TSQLTimeStamp stamp{2024, 2, 29, 12, 30, 15, 250};  // the data-access layer's milliseconds
  const TSQLTimeStamp pythonStamp{2024, 2, 29, 12, 30, 15, 123456};  // the module's microseconds
  uint8_t pythonTime[PythonTimeSize] = {};
  const uint16_t hms[] = {23, 59, 58};
  const uint32_t us = 999999;
  std::memcpy(pythonTime + PythonTimeHourOffset, &hms[0], 2);
  std::memcpy(pythonTime + PythonTimeMinuteOffset, &hms[1], 2);
  std::memcpy(pythonTime + PythonTimeSecondOffset, &hms[2], 2);
  std::memcpy(pythonTime + PythonTimeFractionOffset, &us, 4);
  // 2024-02-29 12:00 as a date-time, and 06:00 as a time of day.
  const double moment = 45351.5;
  const double morning = 0.25;
  // The data type says how the native bytes are read, the kind which Python object is wanted. The
  // same 45351.5 gives a datetime or, as ptDate, only its date. A value that holds just a time of
  // day gets the date 0001-01-01 when a datetime is wanted, and so does dtPythonTimeStamp,
  // although its fields hold a date. Length matters only for text and bytes rows.
  struct Case {
    const void* value;
    TPythonType kind;
    Word dataType;
    int64_t length;
    const char* expected;
  } cases[] = {
      {&big, ptLong, dtInt64, 0, "-5000000000"},
      {&small, ptLong, dtInt16, 0, "-7"},
      {&unsigned32, ptLong, dtUInt32, 0, "4000000000"},
      {&half, ptFloat, dtFloat, 0, "0.5"},
      {&quarter, ptFloat, dtSingle, 0, "0.25"},
      {&yes, ptBool, dtBoolean, 0, "True"},
      {text, ptUnicode, dtString, 7, "'Grüße'"},
      {text, ptUnicode, dtString, 2, "'Gr'"},
      {wide, ptUnicode, dtWideString, 4, "'wide'"},
      {bytes, ptBytes, dtBytes, 3, "b'\\x00\\x01\\xff'"},
      {bytes, ptBytes, dtVarBytes, 0, "b''"},
      {&moment, ptDateTime, dtDateTime, 0, "datetime.datetime(2024, 2, 29, 12, 0)"},
      {&moment, ptDate, dtDateTime, 0, "datetime.date(2024, 2, 29)"},
      {&morning, ptTime, dtTime, 0, "datetime.time(6, 0)"},
      {&morning, ptDateTime, dtTime, 0, "datetime.datetime(1, 1, 1, 6, 0)"},
      {&stamp, ptDateTime, dtSQLTimeStamp, 0, "datetime.datetime(2024, 2, 29, 12, 30, 15, 250000)"},
      {&stamp, ptDate, dtSQLTimeStamp, 0, "datetime.date(2024, 2, 29)"},
      {&pythonStamp, ptTime, dtPythonTimeStamp, 0, "datetime.time(12, 30, 15, 123456)"},
      {&pythonStamp, ptDateTime, dtPythonTimeStamp, 0, "datetime.datetime(1, 1, 1, 12, 30, 15, 123456)"},
      {pythonTime, ptTime, dtPythonTime, 0, "datetime.time(23, 59, 58, 999999)"},
      {&big, ptNone, dtInt64, 0, "None"},
      {&big, ptUnknown, dtVariant, 0, "None"},
      // Kinds a data type cannot give.
      {&half, ptLong, dtFloat, 0, "fails: cannot create `int` from the value"},
      {&big, ptFloat, dtInt64, 0, "fails: cannot create `float` from the value"},
      {&big, ptUnicode, dtInt64, 0, "fails: cannot create `Unicode` from the value"},
      {text, ptBytes, dtString, 7, "fails: cannot create `bytes` from the value"},
      {text, ptBinary, dtString, 7, "fails: cannot create `Binary` from the value"},
      {&big, ptBool, dtInt64, 0, "fails: cannot create `bool` from the value"},
      {&morning, ptDate, dtTime, 0, "fails: unsupported value type"},
      {&moment, ptTime, dtDate, 0, "fails: unsupported value type"},
      {pythonTime, ptDate, dtPythonTime, 0, "fails: unsupported value type"},
      {&big, ptLong, dtVariant, 0, "fails: cannot create `int` from the value"},
      {&big, ptList, dtInt64, 0, "fails: unsupported value type"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(cursor, c.value, c.kind, c.dataType, c.length), c.expected)
        << "kind " << int(c.kind) << ", data type " << c.dataType;
  }
}

TEST(PythonCursorConversions, BetweenPythonKinds) {
  TPythonCursor cursor;
  // A fraction is read by its place, not as a number: ".25" is 250000 microseconds and ".5" is
  // 500000. Text to int follows the base prefix, so '0x1f' is 31, while the float 1.5 is refused
  // rather than cut to 1.
  struct Case {
    const char* value;
    TPythonType from, to;
    const char* expected;  // "<null>": no conversion, and no Python error left
  } cases[] = {
      {"7", ptLong, ptLong, "7"},
      {"'0x1f'", ptUnicode, ptLong, "31"},
      {"'2.5'", ptUnicode, ptFloat, "2.5"},
      {"12", ptLong, ptUnicode, "'12'"},
      {"'ab'", ptUnicode, ptBytes, "<null>"},
      {"[1, 2]", ptList, ptBytes, "b'\\x01\\x02'"},
      {"'2024-02-29'", ptUnicode, ptDate, "datetime.date(2024, 2, 29)"},
      {"'12:30:15.25'", ptUnicode, ptTime, "datetime.time(12, 30, 15, 250000)"},
      {"'12:30:15.123456'", ptUnicode, ptTime, "datetime.time(12, 30, 15, 123456)"},
      {"'12:30:15'", ptUnicode, ptTime, "datetime.time(12, 30, 15)"},
      {"'2024-02-29 12:30:15.5'", ptUnicode, ptDateTime, "datetime.datetime(2024, 2, 29, 12, 30, 15, 500000)"},
      // Seven digits make more than a second: no value.
      {"'12:30:15.1234567'", ptUnicode, ptTime, "<null>"},
      {"'no time'", ptUnicode, ptTime, "<null>"},
      {"'abc'", ptUnicode, ptLong, "<null>"},
      {"1.5", ptFloat, ptLong, "<null>"},
      {"1", ptLong, ptDate, "<null>"},
  };
  for (const Case& c : cases) {
    TPyRef value = Eval(c.value);
    TPyRef result(cursor.ConvertPythonValue(value.Get(), c.from, c.to));
    EXPECT_EQ(Repr(result.Get()), c.expected) << c.value;
    // A failed conversion must clear the Python error it met inside; the clear below only keeps
    // one bad row from spoiling the next.
    EXPECT_FALSE(PyErr_Occurred()) << c.value;
    PyErr_Clear();
  }
}

TEST(PythonCursorSizes, OutputSizeItems) {
  TPythonCursor cursor;
  // A plain int is taken as a size and means text; a type object gives its own kind. The temporary
  // from Eval lives until the end of the whole statement, so the borrowed pointer stays valid
  // during the call.
  EXPECT_EQ(cursor.GetOutputSize(Eval("10").Get()), ptUnicode);
  EXPECT_EQ(cursor.GetOutputSize(Eval("float").Get()), ptFloat);
  EXPECT_EQ(cursor.GetOutputSize(Eval("fb.STRING").Get()), ptUnicode);
  for (const char* bad : {"1.5", "'x'", "None"}) {
    try {
      cursor.GetOutputSize(Eval(bad).Get());
      // Reached only when no exception came.
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "invalid outputsize, must be an `int` or Type Object") << bad;
    }
  }
}

TEST(PythonValueHelpers, ReferencesAndTupleTest) {
  // A namedtuple is a subclass of tuple, and the check must accept it too.
  test::Exec("import collections\nPair = collections.namedtuple('Pair', 'a b')\n");
  const struct {
    const char* expression;
    bool tuple;
  } cases[] = {{"()", true}, {"(1, 2)", true}, {"Pair(1, 2)", true}, {"[1, 2]", false}, {"'ab'", false}};
  for (const auto& c : cases) EXPECT_EQ(PyTupleCheck(Eval(c.expression).Get()), c.tuple) << c.expression;

  // A new list that only this test holds: its count moves with the calls below, which is not
  // certain for a shared or immortal object such as None.
  TPyRef list = Eval("[object()]");
  PyObject* object = list.Get();
  const Py_ssize_t count = Py_REFCNT(object);
  // The argument comes back, so a reference can be taken inside an expression.
  EXPECT_EQ(PyIncRef(object), object);
  EXPECT_EQ(Py_REFCNT(object), count + 1);
  PyDecRef(object);
  EXPECT_EQ(Py_REFCNT(object), count);
  PyXIncRef(object);
  PyXDecRef(object);
  EXPECT_EQ(Py_REFCNT(object), count);
  PyXDecRef(nullptr);  // nothing

  // PyClearRef empties the variable before the release: a weak reference sees the object
  // go with the last reference.
  test::Exec("import weakref\nclass Gone: pass\n");
  // Release hands the only strong reference to the raw variable; a TPyRef still holding it would
  // keep the object alive past PyClearRef.
  PyObject* gone = Eval("Gone()").Release();
  TPyRef watch(PyWeakref_NewRef(gone, nullptr));
  ASSERT_TRUE(watch);
  PyClearRef(gone);
  EXPECT_EQ(gone, nullptr);
  // A dead weak reference gives None.
  EXPECT_EQ(PyWeakref_GetObject(watch.Get()), Py_None);
  PyClearRef(gone);  // a nullptr variable stays so
  EXPECT_EQ(gone, nullptr);
}

TEST(PythonValueHelpers, ChecksAttributesAndNames) {
  EXPECT_TRUE(PyDictCheck(Eval("{}").Get()));
  EXPECT_TRUE(PyListCheck(Eval("[]").Get()));
  EXPECT_FALSE(PyListCheck(Eval("()").Get()));
  // An instance of a class of its own, because a plain object() takes no new attributes.
  test::Exec("class Holder: pass\nholder = Holder()\n");
  TPyRef holder = Eval("holder");
  PySetAttrBool(holder.Get(), "flag", true);
  PySetAttrInt(holder.Get(), "count", 42);
  // The repr tells True from 1, so it also proves that a real bool was stored.
  EXPECT_EQ(Repr(Eval("(holder.flag, holder.count)").Get()), "(True, 42)");
  // The byte 0xff never occurs in valid UTF-8 and becomes U+FFFD, the three bytes ef bf bd in the
  // expected text.
  TPyRef decoded(PyDecodeUTF8Replace(PyBytes_FromString("a\xff")));
  EXPECT_EQ(Repr(decoded.Get()), "'a\xef\xbf\xbd'");
  EXPECT_EQ(PyDecodeUTF8Replace(nullptr), nullptr);
  EXPECT_EQ(PyXIncRef(nullptr), nullptr);
  EXPECT_EQ(TPythonSpecificType::StaticClass()->DisplayName(), "Specific");
}


// Every day number of the date range and the days before it, against a calendar walked one
// day at a time (proleptic Gregorian: day 1 is 0001-01-01, day 0 is 0000-12-31).
TEST(PythonCursorDates, CivilFromDaysMatchesACalendarWalk) {
  // Century years are leap only when 400 divides them: 1900 is not, 2000 is. Year 0 and year -4
  // pass as leap too, which the walk backwards needs.
  const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  const auto length = [&](int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
  };
  // Returns false on a mismatch so that the loops stop at the first wrong day instead of reporting
  // millions.
  const auto check = [](int64_t n, int y, int m, int d) {
    int year = 0, month = 0, day = 0;
    CivilFromDays(n, year, month, day);
    if (year != y || month != m || day != d) {
      ADD_FAILURE() << "day " << n << ": " << year << "-" << month << "-" << day << ", not " << y << "-" << m << "-"
                    << d;
      return false;
    }
    return true;
  };
  int y = 1, m = 1, d = 1;
  // Goes 400 days past the last date, through the leap year 10000 and into 10001.
  for (int64_t n = 1; n <= MaxDayNumber + 400; ++n) {
    if (!check(n, y, m, d)) break;
    if (++d > length(y, m)) {
      d = 1;
      if (++m > 12) m = 1, ++y;
    }
  }
  // Ties the constant itself to 9999-12-31, which the loop alone would not do.
  check(MaxDayNumber, 9999, 12, 31);
  // Starts again from day 0 and walks back 1000 days, into year -2, where day numbers are
  // negative.
  y = 0, m = 12, d = 31;
  for (int64_t n = 0; n >= -1000; --n) {
    if (!check(n, y, m, d)) break;
    if (--d < 1) {
      if (--m < 1) m = 12, --y;
      // Month and year must be stepped back first: the new day is the last one of the month just
      // entered.
      d = length(y, m);
    }
  }
}

// The integer split of a store date-time gives what DateTimeToISCTimeStamp gives: for the
// values the fetch stores (client time stamps of the whole date range), for fractions on and
// next to the half of a unit, next to midnight, and for negative values; out of its range
// it leaves the value alone.
TEST(PythonCursorDates, ClientStampSplitMatchesTheClientForm) {
  int checked = 0, halves = 0;
  const auto check = [&](double value) {
    int64_t days = 0;
    uint32_t units = 0;
    ISC_TIMESTAMP stamp;
    DateTimeToISCTimeStamp(value, stamp);
    if (!SplitClientStamp(value, days, units)) {
      ADD_FAILURE() << "refused " << value;
      return false;
    }
    ++checked;
    // The client counts days from 1858-11-17 and a date-time from 1899-12-30, 15018 days later.
    // Units are ten-thousandths of a second.
    if (days + 15018 != stamp.timestamp_date || units != stamp.timestamp_time) {
      ADD_FAILURE() << std::hexfloat << value << ": " << days << " " << units << ", not "
                    << stamp.timestamp_date - 15018 << " " << stamp.timestamp_time;
      return false;
    }
    return true;
  };
  // A fixed seed, and a generator whose sequence the standard lays down, so a failing value comes
  // again on the next run.
  std::mt19937_64 random(20261227);
  const int64_t first = 1 - DateDelta, last = MaxDayNumber - DateDelta;  // 0001-01-01 .. 9999-12-31
  for (int i = 0; i < 200000; ++i) {
    ISC_TIMESTAMP stamp;
    stamp.timestamp_date = static_cast<ISC_DATE>(first + static_cast<int64_t>(random() % (last - first + 1)) + 15018);
    // 864000000 is 24 * 3600 * 10000, the units of a day, so the time stays below midnight.
    stamp.timestamp_time = static_cast<ISC_TIME>(random() % 864000000);
    TDateTime value;
    ISCTimeStampToDateTime(stamp, value);
    if (!check(value)) break;
    // The fraction next to a half unit and next to midnight, and any double of the day.
    const double day = static_cast<double>(stamp.timestamp_date) - 15018;
    // A fraction of k + 0.5 units with k below 1000, the point where rounding goes either way; k =
    // 3 gives 3.5 / 864000000.
    const double half = (stamp.timestamp_time % 1000 + 0.5) / 864000000.0;
    // The fraction of a negative date-time counts away from zero: -1.25 is day -1 at 06:00. It
    // therefore has to be added with the sign of the day.
    const double sign = day < 0 ? -1 : 1;
    // In turn: the last double before the next day, 0.4 and 0.6 units before midnight, on both
    // sides of the rounding point, and a random fraction in [0, 1) made from 53 bits.
    for (double v : {day + sign * std::nextafter(1.0, 0.0), day + sign * (1 - 0.4 / 864000000.0),
                     day + sign * (1 - 0.6 / 864000000.0), day + sign * std::ldexp(static_cast<double>(random() >> 11), -53)})
      if (!check(v)) return;
    // The doubles around a half unit, of this day and of days near 1899-12-30, where many
    // fractions make exactly k + 0.5 units.
    const double near = static_cast<double>(static_cast<int64_t>(random() % 7) - 3);
    for (double d : {day, near}) {
      // Zero has no side of its own, so a random one is taken, and fractions of day 0 are tried
      // both above and below it.
      const double s = d < 0 || (d == 0 && random() % 2 == 0) ? -1 : 1;
      double v = d + s * half;
      // Three doubles back towards zero, then seven outwards: the three before the half, the half
      // itself and the three after it.
      for (int k = 0; k < 3; ++k) v = std::nextafter(v, 0.0);
      for (int k = 0; k < 7; ++k, v = std::nextafter(v, d + 2 * s)) {
        const double scaled = std::fabs(v - std::trunc(v)) * 864000000.0;
        // Counts the exact ties, which depend on how the doubles fall; the check at the end proves
        // that enough of them came up.
        if (scaled - std::floor(scaled) == 0.5) ++halves;
        if (!check(v)) return;
      }
    }
  }
  for (double v : {0.0, -0.0, 0.5, -0.5, -1.0, 1e-300, -1e-300, 3.9e6, -3.9e6}) check(v);
  // A full run makes 19 checks in each of the 200000 rounds, about 3.8 million, so a loop that
  // ended early would be noticed.
  EXPECT_GT(checked, 1000000);
  EXPECT_GT(halves, 1000);
  // Marks that must survive: a refused value may not touch either output.
  int64_t days = 7;
  uint32_t units = 7;
  for (double v : {4.0e6, -4.0e6, 1e300, HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    EXPECT_FALSE(SplitClientStamp(v, days, units)) << v;
  }
  EXPECT_EQ(days, 7);
  EXPECT_EQ(units, 7u);
}

}  // namespace
}  // namespace kestro
