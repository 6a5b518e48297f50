// What the date and time converter tests share: the rows of the generated tables
// (ConvDateTables.inc, made with Python's datetime), a time-zone guard, and small
// conversion-record builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ConvTestSupport.h"
#include "core/CRTimeStamp.h"
#include "platform/DateTime.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// Timestamps print as their fields in failure messages.
inline void PrintTo(const TSQLTimeStamp& v, std::ostream* os) {
  *os << v.Year << "-" << v.Month << "-" << v.Day << " " << v.Hour << ":" << v.Minute << ":" << v.Second << "."
      << v.Fractions;
}

inline bool operator==(const TSQLTimeStamp& a, const TSQLTimeStamp& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool operator==(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline void PrintTo(const TSQLTimeStampOffset& v, std::ostream* os) {
  *os << v.Year << "-" << v.Month << "-" << v.Day << " " << v.Hour << ":" << v.Minute << ":" << v.Second << "."
      << v.Fractions << " zone " << v.TimeZoneHour << "," << v.TimeZoneMinute;
}

namespace datetest {

struct DateRow {
  int year, month, day;
  int32_t ordinal;
  const char* iso;       // yyyy-mm-dd
  const char* longText;  // "dddd, mmmm d, yyyy"
};

struct DateTimeRow {
  int year, month, day, hour, minute, second, msec;
  int32_t ordinal;
  int32_t msOfDay;
  double dateTime;      // days since 1899-12-30, the time subtracted before it
  const char* seconds;  // yyyy-mm-dd hh:nn:ss (no milliseconds)
};

struct PatternRow {
  int stamp;  // index into kDateTimes
  const char* pattern;
  const char* text;
};

struct PairRow {
  double dateTime;
  int32_t ordinal;
  int32_t msOfDay;
  const char* date;
};

struct ValidateRow {
  int year, month, day, hour, minute, second;
  uint32_t fractions;
  bool valid;
};

#include "ConvDateTables.inc"

constexpr int64_t kMsPerDay = 86400000;

inline double DateTimeValue(int64_t ordinal, int64_t msOfDay) {
  return static_cast<double>(ordinal * kMsPerDay + msOfDay);
}

inline TSQLTimeStamp Stamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, uint32_t f = 0) {
  return TSQLTimeStamp{static_cast<int16_t>(y),  static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
                       static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s), f};
}

inline TSQLTimeStampOffset Zoned(const TSQLTimeStamp& t, int zoneHour, int zoneMinute) {
  return TSQLTimeStampOffset{t.Year,   t.Month,   t.Day, t.Hour, t.Minute, t.Second, t.Fractions,
                             static_cast<int16_t>(zoneHour), static_cast<int16_t>(zoneMinute)};
}

inline TSQLTimeStamp Stamp(const DateTimeRow& r) {
  return Stamp(r.year, r.month, r.day, r.hour, r.minute, r.second, static_cast<uint32_t>(r.msec));
}

// Sets the process time zone (a POSIX TZ text such as "UTC0", "UTC-1" for one hour east of
// UTC, "<-0530>5:30") for the guard's lifetime.
class TTimeZoneGuard {
 public:
  explicit TTimeZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    Set(zone);
  }
  ~TTimeZoneGuard() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TTimeZoneGuard(const TTimeZoneGuard&) = delete;
  TTimeZoneGuard& operator=(const TTimeZoneGuard&) = delete;

  static void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// A record from Source to Dest with the process-wide settings.
inline TConvertInfo Info(const void* source, void* dest, int32_t destLen = 0, bool ignore = false,
                         const char* format = "") {
  TConvertInfo info;
  info.Source = source;
  info.Dest = dest;
  info.DestLen = destLen;
  info.IgnoreConvertErrors = ignore;
  info.Format = format;
  info.FormatSettings = &DefaultFormatSettings();
  return info;
}

}  // namespace datetest
}  // namespace kestro
