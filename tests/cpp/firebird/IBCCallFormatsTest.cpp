// The client's formats: ISC dates and times, scaled integers, XSQLDA descriptors and the
// text conversions at the client boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FbTestEnv.h"
#include "common/ExpectError.h"
#include "firebird/IBCCall.h"
#include "platform/DateTime.h"

namespace kestro {

// Lets a descriptor test decide the connection's Unicode flag: the "connection" pointer is
// the address of a bool.
bool TestUnicodeFlag(const TGDSConnection* connection) { return *reinterpret_cast<const bool*>(connection); }

namespace {

// One row of the kISCDateRows table, which is why the struct stands before the include. The first
// fields are calendar values. iscDate counts days from 1858-11-17 as day 0, and iscTime counts
// 1/10000 seconds since midnight, so noon is 432000000.
struct ISCDateRow {
  int year, month, day, hour, minute, second, msec;
  ISC_DATE iscDate;
  ISC_TIME iscTime;
};
#include "ISCDateTable.inc"

// ---- dates and times --------------------------------------------------------------

TEST(IBCCallDateTime, TableAgainstPythonDatetime) {
  for (const ISCDateRow& r : kISCDateRows) {
    SCOPED_TRACE(testing::Message() << r.year << "-" << r.month << "-" << r.day << " " << r.hour << ":" << r.minute
                                    << ":" << r.second << "." << r.msec);
    // Each row goes through the combined conversion and the two separate ones, which must agree on
    // the same date and time.
    TDateTime dt = ComposeDateTime(EncodeDate(r.year, r.month, r.day), EncodeTime(r.hour, r.minute, r.second, r.msec));
    ISC_TIMESTAMP ts{};
    DateTimeToISCTimeStamp(dt, ts);
    EXPECT_EQ(ts.timestamp_date, r.iscDate);
    EXPECT_EQ(ts.timestamp_time, r.iscTime);
    ISC_DATE date = 0;
    ISC_TIME time = 0;
    DateTimeToISCDate(dt, date);
    DateTimeToISCTime(dt, time);
    EXPECT_EQ(date, r.iscDate);
    EXPECT_EQ(time, r.iscTime);

    TDateTime back = 0;
    ISCTimeStampToDateTime(ts, back);
    // The tolerance grows with the size of dt, as the spacing of doubles does. Near day 45000 it
    // is about 4.5e-5 day, almost four seconds, so the exact proof of the round trip is the second
    // conversion to client units below.
    EXPECT_NEAR(back, dt, 1e-9 * (1 + std::abs(dt)));
    ISC_TIMESTAMP again{};
    DateTimeToISCTimeStamp(back, again);
    EXPECT_EQ(again.timestamp_date, r.iscDate);
    EXPECT_EQ(again.timestamp_time, r.iscTime);
  }
}

TEST(IBCCallDateTime, EdgeValues) {
  ISC_TIMESTAMP ts{};
  // A date-time of 0.0 lies 15018 days after the client's day 0, so 15018 is the offset between
  // the two day counts throughout these tests.
  DateTimeToISCTimeStamp(0.0, ts);  // 1899-12-30 00:00
  EXPECT_EQ(ts.timestamp_date, 15018);
  EXPECT_EQ(ts.timestamp_time, 0u);

  // Starts at a value other than the expected one, so a conversion that leaves its output alone
  // fails.
  TDateTime dt = 1;
  ISCDateToDateTime(0, dt);  // 1858-11-17
  EXPECT_EQ(dt, -15018.0);

  // The client's 1/10000 second is kept: 12:00:00.0004 stays, 12:00:00.00004 rounds to
  // noon, a time just before midnight stays in its day, a time stamp rounds up into the
  // next day.
  ISC_TIME time = 0;
  // 0.0004 seconds are 4 units, which gives 432000004. The 0.00004 seconds further down are 0.4 of
  // a unit and round away.
  DateTimeToISCTime(0.5 + 0.0004 / 86400.0, time);
  EXPECT_EQ(time, 432000004u);
  DateTimeToISCTime(0.5 + 0.00004 / 86400.0, time);
  EXPECT_EQ(time, 432000000u);
  ISCTimeToDateTime(time, dt);
  EXPECT_EQ(dt, 0.5);
  // The input is 863999999.6 units, which rounds to 864000000, one more than a day holds. A time
  // alone has no day to carry into and is held at 863999999, while the time stamp moves to day
  // 15019 with time 0.
  DateTimeToISCTime(1.0 - 0.00004 / 86400.0, time);
  EXPECT_EQ(time, 863999999u);
  DateTimeToISCTimeStamp(1.0 - 0.00004 / 86400.0, ts);
  EXPECT_EQ(ts.timestamp_date, 15019);
  EXPECT_EQ(ts.timestamp_time, 0u);
  // Every 1/10000 second of a late date comes back from its date-time.
  const ISC_TIMESTAMP late{15018 + 2958465, 863999999};
  // Day 2958465 is 9999-12-31. Doubles of that size lie 2^-31 day apart, about 0.4 of a client
  // unit, so the nearest double still rounds back to the right unit.
  ISCTimeStampToDateTime(late, dt);
  DateTimeToISCTimeStamp(dt, ts);
  EXPECT_EQ(ts.timestamp_date, late.timestamp_date);
  EXPECT_EQ(ts.timestamp_time, late.timestamp_time);

  // Before 1899-12-30 the fraction counts forward from the start of the day.
  ISC_TIMESTAMP early{15017, 6 * 3600 * 10000};
  // Day 15017 is -1 and six hours are 0.25 of a day. The fraction is subtracted from the negative
  // whole part, giving -1.25 and not -0.75.
  ISCTimeStampToDateTime(early, dt);
  EXPECT_EQ(dt, -1.25);
  DateTimeToISCTimeStamp(-1.25, ts);
  EXPECT_EQ(ts.timestamp_date, 15017);
  EXPECT_EQ(ts.timestamp_time, 6u * 3600 * 10000);
}

// The time of day rounds to the nearest 1/10000 second with halves away from zero, as
// llround does: exact halves, the doubles next to them and a sweep of date-times.
TEST(IBCCallDateTime, UnitsRoundAsLlroundDoes) {
  // Works out the expected units with std::llround, apart from the code under test, so the
  // converters may use another rounding method as long as each result is the same. The hexfloat
  // trace shows the exact double that failed.
  auto check = [](TDateTime dt) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << dt);
    const double whole = std::trunc(dt);
    int64_t units = std::llround(std::fabs(dt - whole) * 864000000.0);
    int32_t days = static_cast<int32_t>(whole);
    if (units >= 864000000) {
      units -= 864000000;
      days += dt < 0 ? -1 : 1;
    }
    ISC_TIMESTAMP ts{};
    DateTimeToISCTimeStamp(dt, ts);
    EXPECT_EQ(ts.timestamp_date, days + 15018);
    EXPECT_EQ(static_cast<int64_t>(ts.timestamp_time), units);
    ISC_TIME time = 0;
    DateTimeToISCTime(dt, time);
    // The time-only conversion is expected to stop at the last unit of the day, so the uncarried
    // count is computed again here and capped.
    EXPECT_EQ(static_cast<int64_t>(time),
              std::min<int64_t>(std::llround(std::fabs(dt - whole) * 864000000.0), 863999999));
  };
  for (const double half : {0.5, 1.5, 2.5, 431999999.5, 863999999.5}) {
    const double fraction = half / 864000000.0;
    for (const double day : {0.0, 1.0, 45000.0, -1.0, -700000.0}) {
      // For a negative day the fraction is subtracted, so that the distance from the truncated day
      // is the fraction on both sides of zero.
      const double dt = day < 0 ? day - fraction : day + fraction;
      check(dt);
      // The neighbouring doubles catch a rounding that adds 0.5 and truncates: just below a half,
      // that sum can itself round up to the next whole number.
      check(std::nextafter(dt, 1e9));
      check(std::nextafter(dt, -1e9));
    }
  }
  // A xorshift generator with a fixed seed, so each run tests the same values and a failure can be
  // repeated. The seed must not be zero, because zero would stay zero through all the shifts.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Maps the number to date-times from -1000 up to just below 4000 in steps of a millionth of a
    // day, so both signs are covered.
    check(static_cast<double>(x % 5000000000ull) / 1000000.0 - 1000.0);
  }
}

// ---- scaled integers --------------------------------------------------------------

TEST(IBCCallScaledInt, ToBcd) {
  // The scale is the number of digits behind the decimal point: 12345 with scale 2 is 123.45. A
  // zero value prints as plain "0" whatever its scale, but 12300 with scale 2 keeps its trailing
  // zeros as "123.00". INT64_MIN is included because its magnitude does not fit int64_t, so
  // negating it first would overflow.
  struct TRow {
    int64_t value;
    int32_t scale;
    const char* text;
  } rows[] = {
      {0, 0, "0"},
      {0, 4, "0"},
      {0, 30, "0"},
      {-5, 3, "-0.005"},
      {5, 3, "0.005"},
      {123, 3, "0.123"},
      {12345, 2, "123.45"},
      {12345, 0, "12345"},
      {-12345, 1, "-1234.5"},
      {12300, 2, "123.00"},
      {INT64_MAX, 4, "922337203685477.5807"},
      {INT64_MIN, 18, "-9.223372036854775808"},
      {INT64_MIN, 19, "-0.9223372036854775808"},
      {1, 63, "0.000000000000000000000000000000000000000000000000000000000000001"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.value << " scale " << row.scale);
    TBcd bcd;
    ScaledIntToBcd(bcd, row.value, row.scale);
    EXPECT_EQ(BcdToStr(bcd), row.text);
  }
  TBcd bcd;
  // Scale 63 is accepted in the table above, and 64 is the first one refused.
  EXPECT_THROW(ScaledIntToBcd(bcd, 1, 64), EBcdOverflowException);
  try {
    ScaledIntToBcd(bcd, 7, 100);
    FAIL();
  } catch (const EBcdOverflowException& e) {
    EXPECT_EQ(e.Message(), "in StrToBCD");
  }
}

TEST(IBCCallSwapBytes, ValuesReversed) {
  // The values with the top bit set, and those with a lone full byte, show sign extension or bits
  // left over from a shift.
  const struct {
    uint16_t in, out;
  } rows16[] = {{0x1234, 0x3412}, {0x00FF, 0xFF00}, {0, 0}, {0xFFFF, 0xFFFF}, {0x8001, 0x0180}};
  for (const auto& row : rows16) {
    EXPECT_EQ(SwapBytes16(row.in), row.out) << row.in;
    EXPECT_EQ(SwapBytes16(SwapBytes16(row.in)), row.in);
  }
  const struct {
    uint32_t in, out;
  } rows32[] = {{0x12345678u, 0x78563412u}, {0x000000FFu, 0xFF000000u}, {0x80000001u, 0x01000080u},
                {0, 0}, {0x00FF00FFu, 0xFF00FF00u}};
  for (const auto& row : rows32) {
    EXPECT_EQ(SwapBytes32(row.in), row.out) << row.in;
    EXPECT_EQ(SwapBytes32(SwapBytes32(row.in)), row.in);
  }
  // Checked at compile time, so SwapBytes32 has to stay usable in constant expressions.
  static_assert(SwapBytes32(0x01020304u) == 0x04030201u);
}

// ---- XSQLDA -----------------------------------------------------------------------

TEST(IBCCallSQLDA, LengthAndHeader) {
  // Both layouts share a 24-byte header, followed by entries of 160 bytes for vtGDS or 312 for
  // vtGDS7. Three entries therefore take 504 or 960 bytes. The last check compares the vtGDS size
  // with the client header's own macro.
  EXPECT_EQ(XSQLDALength(0, vtGDS), 24);
  EXPECT_EQ(XSQLDALength(0, vtGDS7), 24);
  EXPECT_EQ(XSQLDALength(3, vtGDS), 24 + 3 * 160);
  EXPECT_EQ(XSQLDALength(3, vtGDS7), 24 + 3 * 312);
  EXPECT_EQ(XSQLDALength(1, vtGDS), static_cast<int32_t>(XSQLDA_LENGTH(1)));

  TSQLDA da(nullptr, vtGDS);
  EXPECT_EQ(da.Buffer(), nullptr);
  // A count of zero still allocates the header, so Buffer() is null only before the first
  // allocation or after FreeSQLDA.
  da.AllocSQLDA(0);
  ASSERT_NE(da.Buffer(), nullptr);
  EXPECT_EQ(da.Version(), 1);
  EXPECT_EQ(da.Sqln(), 0);
  EXPECT_EQ(da.Sqld(), 0);
  EXPECT_EQ(da.VarCount(), 0);
  const auto* xsqlda = static_cast<const XSQLDA*>(da.Buffer());
  EXPECT_EQ(xsqlda->version, SQLDA_VERSION1);

  da.AllocSQLDA(3);
  EXPECT_EQ(da.Sqln(), 3);
  EXPECT_EQ(da.Sqld(), 3);
  // The client writes sqld when it describes; the same count keeps the block and sqld.
  void* block = da.Buffer();
  // 7 differs from the allocated 3, so a reset of sqld would show. Whether the block is kept
  // depends on sqln, not on sqld.
  da.SetSqld(7);
  da.AllocSQLDA(3);
  EXPECT_EQ(da.Buffer(), block);
  EXPECT_EQ(da.Sqld(), 7);
  // A negative count leaves the block and both counts as they are.
  da.AllocSQLDA(-1);
  EXPECT_EQ(da.Buffer(), block);
  EXPECT_EQ(da.Sqln(), 3);
  EXPECT_EQ(da.Sqld(), 7);
  // Another count: a new block, sqld = sqln again.
  da.AllocSQLDA(1);
  EXPECT_EQ(da.Sqln(), 1);
  EXPECT_EQ(da.Sqld(), 1);
  // sqln is a signed 16-bit field in the client's structure, so 40000 cannot be stored and is
  // refused.
  EXPECT_THROW(da.AllocSQLDA(40000), Exception);

  TSQLDA da7(nullptr, vtGDS7);
  da7.AllocSQLDA(2);
  EXPECT_EQ(da7.Version(), 2);
  da7.SetSqldabc(12345);
  EXPECT_EQ(da7.Sqldabc(), 12345);
  da7.FreeSQLDA();
  EXPECT_EQ(da7.Buffer(), nullptr);
  EXPECT_EQ(da7.VarCount(), 0);
}

// Each accessor field lands at its offset of the entry.
TEST(IBCCallSQLDA, EntryOffsets) {
  // Byte offsets within one entry, written out by hand so that they check the accessors
  // independently. A precision of -1 means that the layout has no such field, and name is the
  // offset of the first character, behind its 2-byte length word.
  struct TLayoutCase {
    TXSQLVARType type;
    int entrySize, data, ind, precision, len, name;
  } cases[] = {{vtGDS, 160, 8, 16, -1, 6, 26}, {vtGDS7, 312, 16, 24, 4, 8, 34}};
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.type);
    TSQLDA da(nullptr, c.type);
    da.AllocSQLDA(3);
    auto* block = static_cast<uint8_t*>(da.Buffer());
    for (int i = 0; i < 3; ++i) {
      TSQLVARAccessor* var = da.Vars(i);
      // For example, entry 1 starts at byte 184 in vtGDS and at byte 336 in vtGDS7.
      uint8_t* entry = block + 24 + c.entrySize * i;
      EXPECT_EQ(var->Entry(), entry);
      EXPECT_EQ(var->Owner(), &da);
      int16_t ind = 0;
      // The address of ind serves only as a recognisable pointer value. It is read back from the
      // raw entry, which proves the offset and not merely that setter and getter agree.
      var->SetSqlData(&ind);
      var->SetSqlInd(&ind);
      void* p = nullptr;
      std::memcpy(&p, entry + c.data, sizeof p);
      EXPECT_EQ(p, &ind);
      std::memcpy(&p, entry + c.ind, sizeof p);
      EXPECT_EQ(p, &ind);
      EXPECT_EQ(var->SqlInd(), &ind);

      var->SetSqlLen(32767);
      EXPECT_EQ(var->SqlLen(), 32767);
      uint16_t len = 0;
      std::memcpy(&len, entry + c.len, 2);
      EXPECT_EQ(len, 32767);
      // The client reads the field as signed: a longer length is refused, never stored.
      EXPECT_THROW(var->SetSqlLen(32768), Exception);
      EXPECT_THROW(var->SetSqlLen(-1), Exception);
      EXPECT_EQ(var->SqlLen(), 32767);
      // What a describe step reports beyond the signed range reads back unsigned.
      const uint16_t described = 40000;
      // Writes the field directly, as the client would, because the setter refuses this value.
      // Read as a signed 16-bit number it would be -25536.
      std::memcpy(entry + c.len, &described, 2);
      EXPECT_EQ(var->SqlLen(), 40000);

      // The lowest bit of the type is the nullable flag: 453 is 452 with that bit set. SqlType()
      // returns the type without it, and storing the even number clears it.
      var->SetSqlType(453);  // VARCHAR, nullable
      EXPECT_EQ(var->SqlType(), 452);
      EXPECT_TRUE(var->IsNullable());
      var->SetSqlType(452);
      EXPECT_FALSE(var->IsNullable());

      var->SetSqlScale(-4);
      EXPECT_EQ(var->SqlScale(), -4);
      var->SetSqlSubType(-1);
      EXPECT_EQ(var->SqlSubType(), -1);

      var->SetSqlPrecision(18);
      if (c.precision < 0) {
        EXPECT_EQ(var->SqlPrecision(), 0);  // no such field: ignored
      } else {
        EXPECT_EQ(var->SqlPrecision(), 18);
        int16_t precision = 0;
        std::memcpy(&precision, entry + c.precision, 2);
        EXPECT_EQ(precision, 18);
      }

      // The client's name: a length word, then the bytes (no NUL).
      int16_t nameLength = 4;
      std::memcpy(entry + c.name - 2, &nameLength, 2);
      // Eight bytes are copied although the length word says 4, so a reader that ignores the
      // length would return the X characters too.
      std::memcpy(entry + c.name, "NAMEXXXX", 8);
      EXPECT_EQ(var->SqlNameLength(), 4);
      EXPECT_EQ(var->SqlName(), "NAME");
      EXPECT_EQ(var->AliasName(), "");
    }
  }
}

TEST(IBCCallSQLDA, NameWritersStayWithinTheirFields) {
  using TSetter = void (TSQLVARAccessor::*)(std::string_view);
  using TGetter = AnsiString (TSQLVARAccessor::*)() const;
  using TLengthSetter = void (TSQLVARAccessor::*)(int16_t);
  using TLengthGetter = int16_t (TSQLVARAccessor::*)() const;
  // Each row describes one of the four names through member pointers, so the same checks run on
  // all of them in both layouts. The length words lie 34 bytes apart in vtGDS (2 plus 32) and 70
  // in vtGDS7 (2 plus 68). The alias field ends exactly at the end of the entry, at 126 + 34 = 160
  // or 242 + 70 = 312, so an overrun there lands in the second entry.
  const struct {
    TSetter set;
    TGetter get;
    TLengthSetter setLength;
    TLengthGetter length;
    int lengthOffset1, lengthOffset7;  // of the length word in vtGDS, vtGDS7
  } names[] = {
      {&TSQLVARAccessor::SetSqlName, &TSQLVARAccessor::SqlName, &TSQLVARAccessor::SetSqlNameLength,
       &TSQLVARAccessor::SqlNameLength, 24, 32},
      {&TSQLVARAccessor::SetRelName, &TSQLVARAccessor::RelName, &TSQLVARAccessor::SetRelNameLength,
       &TSQLVARAccessor::RelNameLength, 58, 102},
      {&TSQLVARAccessor::SetOwnName, &TSQLVARAccessor::OwnName, &TSQLVARAccessor::SetOwnNameLength,
       &TSQLVARAccessor::OwnNameLength, 92, 172},
      {&TSQLVARAccessor::SetAliasName, &TSQLVARAccessor::AliasName, &TSQLVARAccessor::SetAliasNameLength,
       &TSQLVARAccessor::AliasNameLength, 126, 242},
  };
  for (TXSQLVARType type : {vtGDS, vtGDS7}) {
    const int nameSize = type == vtGDS ? 32 : 68;
    const int entrySize = type == vtGDS ? 160 : 312;
    for (const auto& n : names) {
      SCOPED_TRACE(testing::Message() << type << " " << n.lengthOffset1);
      TSQLDA da(nullptr, type);
      da.AllocSQLDA(2);
      TSQLVARAccessor* var = da.Vars(0);
      uint8_t* block = static_cast<uint8_t*>(da.Buffer());
      // The second entry shows whether anything was written past the first.
      std::memset(block + 24 + entrySize, 0x5A, static_cast<size_t>(entrySize));

      (var->*n.set)("ORDER_LINES");
      EXPECT_EQ((var->*n.get)(), "ORDER_LINES");
      EXPECT_EQ((var->*n.length)(), 11);
      int16_t word = 0;
      std::memcpy(&word, block + 24 + (type == vtGDS ? n.lengthOffset1 : n.lengthOffset7), 2);
      EXPECT_EQ(word, 11);

      // A name may fill its field completely. No room is left for a NUL then, and the length word
      // alone marks the end.
      const std::string full(static_cast<size_t>(nameSize), 'N');
      (var->*n.set)(full);
      EXPECT_EQ((var->*n.get)(), full);
      (var->*n.set)("");
      EXPECT_EQ((var->*n.get)(), "");
      (var->*n.set)("ABC");

      // One byte too many is refused, and the name stays as it was.
      const std::string tooLong(static_cast<size_t>(nameSize) + 1, 'X');
      ExpectError<Exception>([&] { (var->*n.set)(tooLong); },
                             "Name is too long: " + std::to_string(nameSize + 1) + " bytes, the descriptor holds " +
                                 std::to_string(nameSize));
      EXPECT_EQ((var->*n.get)(), "ABC");

      (var->*n.setLength)(2);
      // Shortening the length cuts "ABC" to "AB".
      EXPECT_EQ((var->*n.get)(), "AB");
      // The first values outside the valid range of 0 to nameSize. Both are refused and the length
      // stays 2.
      for (int16_t bad : {static_cast<int16_t>(-1), static_cast<int16_t>(nameSize + 1)}) {
        ExpectError<Exception>([&] { (var->*n.setLength)(bad); }, "Name length out of range: " + std::to_string(bad));
      }
      EXPECT_EQ((var->*n.length)(), 2);
      for (int i = 0; i < entrySize; ++i) ASSERT_EQ(block[24 + entrySize + i], 0x5A) << i;
    }
  }
}

TEST(IBCCallSQLDA, NamesFollowTheConnectionsUnicodeFlag) {
  bool unicode = false;
  // This is no real connection object. It may only reach TestUnicodeFlag, which reads the bool
  // behind it, so the hook is replaced before the descriptor is used.
  auto* connection = reinterpret_cast<TGDSConnection*>(&unicode);
  TGDSConnectionUnicodeFlag saved = GDSConnectionUnicodeFlag;
  // The hook is global and has to be restored at the end of the test. The checks in between are
  // EXPECT and not ASSERT for that to hold: a failing ASSERT returns at once and would leave the
  // test hook in place for later tests.
  GDSConnectionUnicodeFlag = &TestUnicodeFlag;
  TSQLDA da(connection, vtGDS7);
  da.AllocSQLDA(1);
  uint8_t* entry = static_cast<uint8_t*>(da.Buffer()) + 24;
  const char name[] = "caf\xC3\xA9\xE9";  // UTF-8 "café", then a byte that is no UTF-8
  int16_t length = 6;
  std::memcpy(entry + XSQLVAR_Layout.relname_length, &length, 2);
  std::memcpy(entry + XSQLVAR_Layout.relname, name, 6);
  EXPECT_EQ(da.Vars(0)->RelName(), "caf\xC3\xA9\xE9");  // bytes as they are
  unicode = true;
  // The same descriptor now gives another result, so the flag is read on each call and not kept
  // from construction. The valid two-byte character survives and the stray byte becomes a question
  // mark.
  EXPECT_EQ(da.Vars(0)->RelName(), "caf\xC3\xA9?");  // decoded
  GDSConnectionUnicodeFlag = saved;
}

// ---- text conversion --------------------------------------------------------------

std::vector<uint16_t> Units(const uint8_t* out, int32_t bytes) {
  // Turns a byte count into whole UTF-16 units. The copy goes through memcpy because the byte
  // buffer need not be aligned for 16-bit access, and it is skipped for an empty vector, whose
  // data() may be null.
  std::vector<uint16_t> units(static_cast<size_t>(bytes) / 2);
  if (!units.empty()) std::memcpy(units.data(), out, units.size() * 2);
  return units;
}

TEST(IBCCallText, Utf8ToWsTable) {
  // destSize and written count bytes, not characters: three characters give 6, or 8 with the NUL.
  // The NUL has to fit within destSize, so "ABC" into 4 bytes keeps only "A". U+1F600 needs the
  // pair D83D DE00, 4 bytes, which is never split.
  struct TRow {
    std::vector<uint8_t> in;
    int32_t destSize;
    bool addNul;
    int32_t written;
    std::vector<uint16_t> units;
  } rows[] = {
      {{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 32, false, 6, {0x0041, 0x00E9, 0x20AC}},
      {{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 32, true, 8, {0x0041, 0x00E9, 0x20AC, 0}},
      {{0x41, 0x42, 0x43}, 4, false, 4, {0x41, 0x42}},
      {{0x41, 0x42, 0x43}, 4, true, 4, {0x41, 0}},  // the NUL replaces the last unit
      {{0x41, 0x42, 0x43}, 5, true, 4, {0x41, 0}},  // odd size: never past the buffer
      {{0x41, 0x42}, 1, true, 0, {}},
      {{0x41, 0x00, 0x42}, 32, false, 2, {0x41}},  // a NUL byte ends the text
      {{0xF0, 0x9F, 0x98, 0x80}, 32, false, 4, {0xD83D, 0xDE00}},
      {{0x41, 0xF0, 0x9F, 0x98, 0x80}, 4, false, 2, {0x41}},  // the pair does not fit: stop before it
      {{}, 8, true, 2, {0}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.in) + " into " + std::to_string(row.destSize));
    // The buffer is larger than the largest destSize, so the byte just behind the stated size can
    // be checked against the 0xEE filling.
    std::vector<uint8_t> out(64, 0xEE);
    uint8_t dummy = 0;
    // data() of an empty vector may be null, so the empty row passes a real address with length 0.
    int32_t written = Utf8ToWs(row.in.empty() ? &dummy : row.in.data(), static_cast<int32_t>(row.in.size()),
                               out.data(), row.destSize, row.addNul);
    EXPECT_EQ(written, row.written);
    EXPECT_EQ(Units(out.data(), written), row.units);
    EXPECT_EQ(out[static_cast<size_t>(row.destSize)], 0xEE);  // nothing beyond the buffer
  }
}

TEST(IBCCallText, Utf8ToWsErrors) {
  // The message depends on where decoding stops. A sequence cut by the end is incomplete. A bad
  // second byte of a three- or four-byte sequence shares its message with code points out of
  // range: F4 90 80 80 would be U+110000, just above the Unicode limit of U+10FFFF.
  struct TRow {
    std::vector<uint8_t> in;
    const char* text;
  } rows[] = {
      {{0xC3}, "Utf8ToWs: Incomplete multibyte char"},
      {{0xE2, 0x82}, "Utf8ToWs: Incomplete multibyte char"},
      {{0xF0, 0x9F, 0x98}, "Utf8ToWs: Incomplete multibyte char"},
      {{0xC3, 0x41}, "Utf8ToWs: Malformed trail byte"},
      {{0xE2, 0x41, 0xAC}, "Utf8ToWs: Malformed trail byte or out of range char"},
      {{0xE2, 0x82, 0x41}, "Utf8ToWs: Malformed trail byte"},
      {{0xF4, 0x90, 0x80, 0x80}, "Utf8ToWs: Malformed trail byte or out of range char"},
  };
  uint8_t out[32];
  for (const TRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.in));
    try {
      Utf8ToWs(row.in.data(), static_cast<int32_t>(row.in.size()), out, sizeof out, false);
      // ADD_FAILURE records the failure and goes on, so the remaining rows are still tested.
      ADD_FAILURE() << "no error";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Text(), row.text);
      EXPECT_EQ(e.UnitName(), "IBCCall");
    }
  }
  try {
    Utf8ToWs(nullptr, 1, out, sizeof out, false);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Text(), "Utf8ToWs: Source is nil");
  }
  try {
    Utf8ToWs("A", 1, nullptr, 8, false);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Text(), "Utf8ToWs: Destination is nil");
  }
}

TEST(IBCCallText, ClientTexts) {
  const char* sql = "SELECT 'caf\xC3\xA9' FROM RDB$DATABASE";
  // Compares pointers, not characters: without conversion the caller's own text comes back.
  // FreeClientText must get the same flag as ToClientText, so that it leaves a borrowed text alone
  // and releases a copy.
  EXPECT_EQ(ToClientText(sql, false), sql);
  FreeClientText(sql, false);
  // A null text becomes an empty string, so the result can be used as a C string.
  EXPECT_STREQ(ToClientText(nullptr, false), "");
  const char* copy = ToClientText(sql, true);
  EXPECT_NE(copy, sql);
  EXPECT_STREQ(copy, sql);
  FreeClientText(copy, true);

  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  // At most 4 bytes are copied and no NUL is added, which the untouched 'x' in the fifth place
  // shows.
  EXPECT_EQ(PCharToUtf8Buf("0123456789", buf, 4), 4);
  EXPECT_EQ(std::string(buf, 5), "0123x");
  EXPECT_EQ(StrToUtf8Buf("caf\xC3\xA9", buf, 16), 5);
  EXPECT_EQ(std::string(buf, 5), "caf\xC3\xA9");

  AnsiString out;
  // The length is explicit, so a NUL inside the buffer is kept as data, unlike in
  // ClientCStrToString, which takes no length.
  ClientBufToString(out, "ab\0cd", 5, false);
  EXPECT_EQ(out, AnsiString("ab\0cd", 5));
  ClientBufToString(out, "\xE9t\xE9", 3, true);
  EXPECT_EQ(out, "?t?");
  ClientCStrToString(out, "\xE9t\xE9", false);
  EXPECT_EQ(out, "\xE9t\xE9");
  // out still holds the previous text here, so a null source has to clear it and not just return.
  ClientCStrToString(out, nullptr, true);
  EXPECT_EQ(out, "");
}

TEST(IBCCallText, CharsetTable) {
  // Each row's position equals its id, so the table can be indexed by character set id. A row
  // inserted out of order breaks this.
  for (int i = 0; i < CharsetMapCount; ++i) EXPECT_EQ(CharsetMap[i].Id, i);
  EXPECT_STREQ(CharsetMap[4].Name, "UTF8");
  EXPECT_STREQ(CharsetMap[70].Name, "BASE64 ");
  EXPECT_STREQ(CharsetMap[67].Name, "GBK");
  EXPECT_EQ(CharsetMap[69].BytesPerChar, 4);

  TGDS* gds = fbtest::RealClient();
  uint16_t cp = 0;
  EXPECT_TRUE(gds->GetCharsetCodePage(52, cp, true));
  EXPECT_EQ(cp, 1251);
  EXPECT_TRUE(gds->GetCharsetCodePage(2, cp, false));
  EXPECT_EQ(cp, 20127);
  // Ids outside the table, above or below, are reported by the return value and raise no error.
  EXPECT_FALSE(gds->GetCharsetCodePage(71, cp, true));
  EXPECT_FALSE(gds->GetCharsetCodePage(-1, cp, true));
}

}  // namespace
}  // namespace kestro
