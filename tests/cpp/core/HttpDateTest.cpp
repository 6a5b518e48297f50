#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/CRFunctions.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

// "yyyy-mm-dd hh:nn:ss", or "0" for the date-time 0.
std::string Text(TDateTime dt) {
  if (dt == 0) return "0";
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", dt);
}

TDateTime At(int y, int m, int d, int h, int n, int s) {
  return EncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d)) +
         EncodeTime(static_cast<Word>(h), static_cast<Word>(n), static_cast<Word>(s), 0);
}

// Runs fn in a child process with TZ set, so that the zone of this process stays as it is;
// answers what fn returned (or a note on how the child ended).
std::string InZone(const char* tz, const std::function<std::string()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("TZ", tz, 1);
    tzset();
    std::string out;
    try {
      out = fn();
    } catch (const std::exception& e) {
      out = std::string("exception: ") + e.what();
    }
    ssize_t written = write(fds[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string result;
  char chunk[256];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof(chunk))) > 0) result.append(chunk, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + result;
  return result;
}

TEST(HttpDate, ParsesTheHeaderFormsAndLooserTexts) {
  struct Case {
    const char* text;
    const char* expected;  // as written, the zone not applied
    const char* rest;      // what follows the time
  };
  const Case cases[] = {
      // The three header forms; the same as Python's email.utils.parsedate_to_datetime.
      {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06 08:49:37", "GMT"},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06 08:49:37", "GMT"},
      {"Sun Nov  6 08:49:37 1994", "1994-11-06 08:49:37", ""},
      {"Sun,06 Nov 1994 08:49:37 GMT", "1994-11-06 08:49:37", "GMT"},
      {" \t Sun, 06 Nov 1994 08:49:37 +0200 \r\n", "1994-11-06 08:49:37", "+0200"},
      // 12-hour times; AM or PM counts only as a word of its own.
      {"06 Nov 1994 8:49:37 PM", "1994-11-06 20:49:37", ""},
      {"06 Nov 1994 12:05:00 AM", "1994-11-06 00:05:00", ""},
      {"06 Nov 1994 12:05:00 PM", "1994-11-06 12:05:00", ""},
      {"06 Nov 1994 8:49:37PM +0200", "1994-11-06 20:49:37", "+0200"},
      {"06 Nov 1994 08:49:37 AMT", "1994-11-06 08:49:37", "AMT"},
      {"06 Nov 1994 08:49:37 PMST", "1994-11-06 08:49:37", "PMST"},
      // Years of two and three digits.
      {"06 Nov 49 10:00:00", "2049-11-06 10:00:00", ""},
      {"06 Nov 50 10:00:00", "1950-11-06 10:00:00", ""},
      {"06 Nov 994 10:00:00", "2894-11-06 10:00:00", ""},
      // Month first, no time, '.' in the time, a missing day number.
      {"Nov 6 1994", "1994-11-06 00:00:00", ""},
      {"6 Nov 1994 GMT", "1994-11-06 00:00:00", "GMT"},
      {"06 Nov 1994 10.20.30 CET", "1994-11-06 10:20:30", "CET"},
      {"06 Nov 1994 10:20", "1994-11-06 10:20:00", ""},
      {"xx Nov 1994", "1994-11-01 00:00:00", ""},
      // Other languages; the ISO 8859-1 names match only as single bytes.
      {"06 MRZ 2020", "2020-03-06 00:00:00", ""},
      {"06 okt 2020", "2020-10-06 00:00:00", ""},
      {"06 Dez 2020", "2020-12-06 00:00:00", ""},
      {"06 JUIN 2020", "2020-06-06 00:00:00", ""},
      {"06 f\xC9vr 2020", "2020-02-06 00:00:00", ""},
      {"06 AO\xDBT 2020", "2020-08-06 00:00:00", ""},
      {"06 F\xC3\x89V 2020", "0", nullptr},
      // Failures.
      {"31 Feb 2020 10:00:00", "0", nullptr},
      {"06 Nov 1994 24:00:00", "0", nullptr},
      {"06 Nov 1994 10:60:00", "0", nullptr},
      {"06 Foo 1994", "0", nullptr},
      {"06 Nov 08:49:37", "0", nullptr},
      {"Sun,", "0", nullptr},
      {"", "0", nullptr},
      {" \t ", "0", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(HttpDateToDateTime(c.text)), c.expected);
    AnsiString s = c.text;
    TDateTime dt = -1;
    const bool ok = ParseHttpDate(s, dt);
    EXPECT_EQ(ok, c.rest != nullptr);
    if (ok) {
      EXPECT_EQ(s, c.rest);
    } else {
      EXPECT_EQ(dt, 0);
    }
  }
}

TEST(HttpDate, NamesAndZones) {
  EXPECT_EQ(DayNameIndex("sun"), 1);
  EXPECT_EQ(DayNameIndex("SAT"), 7);
  EXPECT_EQ(DayNameIndex("Sunday"), 0);
  EXPECT_EQ(DayNameIndex(""), 0);

  const std::pair<const char*, int> months[] = {
      {"jan", 1},  {"JUNE", 6},    {"Sept", 9},        {"mzo", 3},        {"MEI", 5}, {"maj", 5},
      {"avg", 8},  {"JANV", 1},    {"F\xC9VR", 2},     {"JUI", 7},        {"D\xC9" "C", 12},
      {"", 0},     {"FOO", 0},     {"F\xC3\x89V", 0},  {"f\xE9v", 0},
  };
  for (const auto& [name, index] : months) EXPECT_EQ(MonthNameIndex(name), index) << name;

  // Offsets in minutes. EST, CDT and PDT as Python's email.utils reads them.
  const std::pair<const char*, int> zones[] = {
      {"+05:30", 330}, {"+05", 300}, {"+0530", 330}, {"-0800", -480}, {"+0000", 0},  {" CET ", 60},
      {"est", -300},   {"EDT", -240}, {"CST", -360}, {"CDT", -300},   {"PDT", -420}, {"IST", 60},
      {"ChST", 600},   {"NPT", 345},  {"XYZ", 0},    {"+2400", 0},    {"+0560", 0},  {"+05x30", 0},
      {"+1", 0},       {"", 0},       {"GMT extra", 0}, {"-0130 (comment)", -90},
  };
  for (const auto& [zone, minutes] : zones)
    EXPECT_EQ(std::llround(ZoneToOffset(zone) * MinsPerDay), minutes) << zone;
  EXPECT_EQ(ZoneAbbreviationOffset("XYZ"), "-0000");
  EXPECT_EQ(ZoneAbbreviationOffset("bst"), "+0100");  // the first of its two zones
  EXPECT_EQ(TwoDigits(5), "05");
  EXPECT_EQ(TwoDigits(42), "42");
}

TEST(HttpDate, WritesTheHeaderForms) {
  // The same as Python's email.utils.formatdate(t, usegmt=True).
  const std::pair<int64_t, const char*> stamps[] = {
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
  };
  for (const auto& [seconds, text] : stamps) {
    const TDateTime dt = UnixDateDelta + static_cast<double>(seconds) / SecsPerDay;
    EXPECT_EQ(DateTimeToHttpDate(dt), text);
    EXPECT_EQ(Text(HttpDateToDateTime(text)), Text(dt));
  }
  EXPECT_THROW(DateTimeToHttpDate(NAN), EConvertError);

  const std::pair<int, const char*> offsets[] = {{0, "+0000"}, {60, "+0100"}, {-330, "-0530"},
                                                 {-1, "-0001"}, {840, "+1400"}};
  for (const auto& [minutes, text] : offsets) EXPECT_EQ(ZoneOffsetText(minutes, false), text);
  EXPECT_EQ(ZoneOffsetText(0, true), "GMT");
  EXPECT_EQ(ZoneOffsetText(60, true), "+0100");
}

TEST(HttpDate, LocalTimeUsesTheOffsetInForceAtTheInstant) {
  EXPECT_EQ(InZone("<+01>-1",
                   [] {
                     return Text(HttpDateToLocalDateTime("Sun, 06 Nov 1994 08:49:37 +0200")) + "|" +
                            Text(HttpDateToLocalDateTime("Sun, 06 Nov 1994 08:49:37 EST")) + "|" +
                            Text(HttpDateToLocalDateTime("Sun, 06 Nov 1994 08:49:37")) + "|" +
                            Text(HttpDateToLocalDateTime("31 Feb 2020")) + "|" +
                            DateTimeToRfc822Text(true, At(1994, 11, 6, 8, 49, 37));
                   }),
            "1994-11-06 07:49:37|1994-11-06 14:49:37|1994-11-06 09:49:37|0|Sun, 6 Nov 1994 08:49:37 +0100");

  EXPECT_EQ(InZone("CET-1CEST,M3.5.0,M10.5.0/3",
                   [] {
                     return Text(HttpDateToLocalDateTime("Mon, 15 Jan 2024 12:00:00 GMT")) + "|" +
                            Text(HttpDateToLocalDateTime("Mon, 15 Jul 2024 12:00:00 GMT")) + "|" +
                            DateTimeToRfc822Text(false, At(2024, 1, 15, 12, 0, 0)) + "|" +
                            DateTimeToRfc822Text(false, At(2024, 7, 15, 12, 0, 0));
                   }),
            "2024-01-15 13:00:00|2024-07-15 14:00:00|Mon, 15 Jan 2024 12:00:00 +0100|"
            "Mon, 15 Jul 2024 12:00:00 +0200");

  EXPECT_EQ(InZone("UTC0",
                   [] {
                     return DateTimeToRfc822Text(true, At(2024, 7, 5, 9, 3, 4)) + "|" +
                            DateTimeToRfc822Text(false, At(2024, 7, 5, 9, 3, 4));
                   }),
            "Fri, 5 Jul 2024 09:03:04 GMT|Fri, 5 Jul 2024 09:03:04 +0000");
}

}  // namespace
}  // namespace kestro
