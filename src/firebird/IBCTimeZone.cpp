// Time-zone utilities: offsets, zone names and ids, and the conversions between the
// client's time-zone structures and date-time values.
#include "firebird/IBCTimeZone.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "firebird/IBCCall.h"
#include "firebird/IBCCallOOApi.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCError.h"
#include "platform/Ascii.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

TGDSZoneOffsetLookup GDSZoneOffsetLookup = nullptr;

namespace {

constexpr char kSInvalidOffset[] =
    "Invalid Time Zone offset: %s%.2d:%.2d: - must use format +/-hours:minutes and be between -14:00 and +14:00";
constexpr char kSInvalidZoneID[] = "Invalid Time Zone ID: (%d)";
constexpr char kSInvalidZoneName[] = "Invalid Time Zone Name: %s";
constexpr char kSInvalidTime[] = "%d:%d:%d.%d is not a valid time specification";
constexpr char kSInvalidDataConversion[] = "Invalid data conversion";

constexpr int64_t kTicksPerDay = 864000000;  // 1/10000 seconds
constexpr int64_t kTicksPerMinute = 600000;
constexpr int64_t kTicksPerSecond = 10000;
// ISC_DATE of 1970-01-01.
constexpr int64_t kISCUnixDate = 40587;
constexpr unsigned kZoneNameBufferSize = 128;

// The time-zone calls of a Firebird 4 IUtil (TzUtil has checked its version).
const fb4::TUtilVTable3* TzTable(Firebird::IUtil* util) { return fb4::UtilTable3(util); }

// C++ division truncates towards zero, which would put ticks before day 0 into the wrong day.
// Lowering the quotient when the signs differ gives the day that contains the tick: -1 tick
// divided by 864000000 gives day -1, and FloorMod then gives 863999999, which is 23:59:59.9999 of
// that day.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// The ticks of a time of day.
void SplitTicks(int64_t ticks, Word& hours, Word& minutes, Word& seconds, Word& fractions) {
  // The ticks of one day: each part is small.
  hours = static_cast<Word>(ticks / 36000000);
  // The remainder of the larger unit is divided by the next smaller one. 450305000 ticks split
  // into 12 hours, 30 minutes, 30 seconds and 5000 fractions, that is 12:30:30.5000.
  minutes = static_cast<Word>(ticks % 36000000 / kTicksPerMinute);
  seconds = static_cast<Word>(ticks % kTicksPerMinute / kTicksPerSecond);
  fractions = static_cast<Word>(ticks % kTicksPerSecond);
}

int64_t RoundHalfAway(long double value) { return static_cast<int64_t>(std::llround(value)); }

// A date-time as ticks since 1899-12-30 on a continuous scale (the time of a negative date
// counts forward from the start of its day).
int64_t DateTimeToLinearTicks(TDateTime value) {
  if (value >= 0) return RoundHalfAway(static_cast<long double>(value) * kTicksPerDay);
  // A negative date-time holds its day in the whole part and its time of day in the size of the
  // fraction. For -1.25 the day is -1 and the fraction 0.25, giving -864000000 + 216000000 =
  // -648000000 ticks, 06:00 on 1899-12-29. Multiplying the value directly would give -1080000000,
  // a moment on the day before.
  const long double day = std::trunc(static_cast<long double>(value));
  const long double fraction = std::fabs(static_cast<long double>(value) - day);
  return static_cast<int64_t>(day) * kTicksPerDay + RoundHalfAway(fraction * kTicksPerDay);
}

// The offset of the process's zone from UTC (seconds) at a UTC instant in Unix seconds.
int32_t LocalOffsetAtUtc(int64_t unixSeconds) {
  // The offset is taken for the given instant and not for now, so a moment in summer and one in
  // winter can get different offsets. tm_gmtoff counts seconds east of UTC, so it is added to UTC
  // to reach local time.
  const time_t t = static_cast<time_t>(unixSeconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return LocalUtcOffsetSeconds();
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// Today's date in UTC as an ISC_DATE.
int64_t TodayUtcISCDate() { return FloorDiv(static_cast<int64_t>(std::time(nullptr)), 86400) + kISCUnixDate; }

}  // namespace

// =====================================================================================
// TTimeZoneUtils
// =====================================================================================

TTimeZoneUtils::TTimeZoneUtils(TOOApi* owner) : owner_(owner) {}

TTimeZoneUtils::~TTimeZoneUtils() = default;

// For calls that need only a master interface, such as the date and time encoding. It raises when
// there is no owner or master, whereas TzUtil returns null so that each caller can raise the error
// of its own operation.
Firebird::IUtil* TTimeZoneUtils::Util() {
  if (owner_ == nullptr || owner_->Master() == nullptr) RaiseError(kSInvalidDataConversion);
  return owner_->GetUtil();
}

Firebird::IUtil* TTimeZoneUtils::TzUtil() {
  if (owner_ == nullptr || owner_->Master() == nullptr) return nullptr;
  Firebird::IUtil* util = owner_->GetUtil();
  return fb4::UtilTable3(util) != nullptr ? util : nullptr;
}

// Asks the client directly through ClientTimeZoneName. Nothing on this path may call
// HasRegionNames, because that would enter the same once_flag again from inside the probe and
// never return. Errors are turned into false here, so a failed probe still settles the mode and is
// not repeated.
bool TTimeZoneUtils::ProbeRegionNames() {
  try {
    ISC_TIME_TZ_EX probe{0, 65534, 0};
    const AnsiString name = ClientTimeZoneName(probe);
    return name.compare(0, 3, "GMT") != 0;
  } catch (const Exception&) {
    return false;
  }
}

bool TTimeZoneUtils::HasRegionNames() {
  // Threads that arrive during the probe wait for it, and call_once makes its result visible to
  // them before the flag is read below.
  std::call_once(probe_, [this] { has_region_names_ = ProbeRegionNames(); });
  return has_region_names_;
}

void TTimeZoneUtils::SetHasRegionNames(bool value) {
  // Spends the flag with an empty call. Otherwise the first HasRegionNames afterwards would run
  // the probe and overwrite the value set here.
  std::call_once(probe_, [] {});
  has_region_names_ = value;
}

// ---- offsets ----

AnsiString TTimeZoneUtils::FormatOffset(int32_t minutes) {
  // Splitting the magnitude keeps the sign out of both numbers: -90 gives 1 and 30, printed as
  // "-01:30". With the signed value the minutes would bring a minus of their own.
  const int32_t magnitude = minutes < 0 ? -minutes : minutes;
  const char* sign = minutes > 0 ? "+" : minutes < 0 ? "-" : "";
  return Format("%s%.2d:%.2d", {sign, magnitude / 60, magnitude % 60});
}

// Judges the characters only, not the shape. "12" and an empty text pass here and then fail in
// ParseOffset for want of a colon, so TryParseOffset raises for them and does not return false.
bool TTimeZoneUtils::IsOffsetText(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsAsciiBlank(text[begin])) ++begin;
  while (end > begin && IsAsciiBlank(text[end - 1])) --end;
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c != '+' && c != '-' && c != ':' && (c < '0' || c > '9')) return false;
  }
  return true;
}

void TTimeZoneUtils::ParseOffset(const AnsiString& text, int16_t& hours, int16_t& minutes) {
  const AnsiString trimmed = Trim(text);
  // The sign is read from the text because the hour number loses it: "-00" converts to plain 0.
  const bool negative = !trimmed.empty() && trimmed[0] == '-';
  const size_t colon = trimmed.find(':');
  // Takes the parts as magnitudes, since the message prints the sign separately. The code after
  // each call relies on it not returning: without a colon, for instance, the position is npos and
  // the substrings below would be cut in the wrong places.
  auto fail = [&](int32_t h, int32_t m) {
    RaiseError(Format(kSInvalidOffset, {negative ? "-" : "+", h < 0 ? -h : h, m < 0 ? -m : m}));
  };
  if (colon == AnsiString::npos) fail(0, 0);
  const int32_t h = StrToInt(trimmed.substr(0, colon));
  const AnsiString minuteText = trimmed.substr(colon + 1);
  const int32_t m = StrToInt(minuteText);
  // The sign belongs to the hours: a signed minute part is not an offset.
  if (!minuteText.empty() && (minuteText[0] == '-' || minuteText[0] == '+')) fail(h, m);
  // The limit is inclusive on the full hour only: "+14:00" and "-14:00" are accepted, "+14:01" is
  // not.
  if (h > 14 || h < -14 || m > 59 || ((h == 14 || h == -14) && m != 0)) fail(h, m);
  // Within -14..14 and 0..59, checked above.
  hours = static_cast<int16_t>(h);
  // "-00:30": the hours cannot carry the sign, so the minutes do.
  minutes = static_cast<int16_t>(negative && h == 0 ? -m : m);
}

bool TTimeZoneUtils::TryParseOffset(const AnsiString& text, int32_t& minutes) {
  if (!IsOffsetText(text)) return false;
  int16_t h = 0, m = 0;
  ParseOffset(text, h, m);
  // The minutes have to move away from zero in the direction of the hours. "-05:30" arrives as -5
  // and 30 and gives -300 - 30 = -330. "-00:30" arrives as 0 and -30, takes the first branch and
  // gives -30.
  minutes = h >= 0 ? h * 60 + m : h * 60 - m;
  return true;
}

int32_t TTimeZoneUtils::LocalOffsetMinutes(Word dataType, TDateTime value) {
  if (IsTimeZoneTimeType(dataType)) {
    // A time of day has no date: the offset of today at that time.
    const TDateTime today = std::floor(Now());
    // Only the size of the fraction is used, so any date in the value is ignored and a negative
    // value such as -1.25 still means 06:00.
    return LocalUtcOffsetMinutes(today + std::fabs(value - std::trunc(value)));
  }
  return LocalUtcOffsetMinutes(value);
}

AnsiString TTimeZoneUtils::GetLocalOffsetText(Word dataType, TDateTime value) {
  return FormatOffset(LocalOffsetMinutes(dataType, value));
}

// ---- zone ids and names ----

AnsiString TTimeZoneUtils::ClientTimeZoneName(const ISC_TIME_TZ_EX& value) {
  Firebird::IUtil* util = TzUtil();
  if (util == nullptr) RaiseError(Format(kSInvalidZoneID, {static_cast<int32_t>(value.time_zone)}));
  char buffer[kZoneNameBufferSize] = {};
  unsigned h = 0, m = 0, s = 0, f = 0;
  // The client call takes the plain structure, so the extended offset is left out. The decoded
  // time parts are thrown away here; only the name in the buffer matters.
  ISC_TIME_TZ plain{value.utc_time, value.time_zone};
  TzTable(util)->decodeTimeTz(util, owner_->GetStatus(), &plain, &h, &m, &s, &f, kZoneNameBufferSize, buffer);
  if (owner_->HasError()) RaiseError(Format(kSInvalidZoneID, {static_cast<int32_t>(value.time_zone)}));
  // Ends the text inside the buffer even if a name were to fill it completely.
  buffer[kZoneNameBufferSize - 1] = '\0';
  return AnsiString(buffer);
}

AnsiString TTimeZoneUtils::GetTimeZoneName(uint16_t id) {
  try {
    // Until the list is loaded the client is asked in offset mode too. With a loaded list, an id
    // below 2879 is computed (1499 - 1439 = 60 gives "+01:00") and a higher one is looked up. A
    // missing name and a failure on any route both end at the one error below, which carries the
    // id.
    if (HasRegionNames() || !ZoneListLoaded) return ClientTimeZoneName(ISC_TIME_TZ_EX{0, id, 0});
    if (id < TimeZoneRegionFirstID) return FormatOffset(static_cast<int32_t>(id) - 1439);
    const AnsiString name = ZoneList.Values(IntToStr(static_cast<int32_t>(id)));
    if (!name.empty()) return name;
  } catch (const Exception&) {
    // A zone whose name cannot be found is shown by its number below.
  }
  RaiseError(Format(kSInvalidZoneID, {static_cast<int32_t>(id)}));
}

uint16_t TTimeZoneUtils::GetTimeZoneID(const AnsiString& name, int32_t& offset) {
  if (HasRegionNames()) {
    Firebird::IUtil* util = TzUtil();
    if (util == nullptr) RaiseError(Format(kSInvalidZoneName, {name}));
    ISC_TIME_TZ result{0, 0};
    // Midnight is encoded only to make the client resolve the name; the id is all that is kept
    // from the result. The caller's offset is not set on this path.
    TzTable(util)->encodeTimeTz(util, owner_->GetStatus(), &result, 0, 0, 0, 0, name.c_str());
    if (owner_->HasError()) RaiseError(Format(kSInvalidZoneName, {name}));
    return result.time_zone;
  }
  int32_t minutes = 0;
  // Offset texts are tried before the list, so they work without a loaded list. "+01:00" gives 60
  // minutes and id 1499. A text made of offset characters but badly formed raises here and never
  // reaches the list.
  if (TryParseOffset(name, minutes)) {
    offset = minutes;
    // An offset within -1439..1439 minutes (TryParseOffset).
    return static_cast<uint16_t>(minutes + 1439);
  }
  // 841 is one minute beyond the largest offset ParseOffset accepts, 14 * 60 = 840, so no parsed
  // offset can be taken for the unknown mark. The encoders test for it to decide whether the
  // server must be asked.
  offset = TimeZoneOffsetUnknown;
  for (int i = 0; i < ZoneList.Count(); ++i) {
    const AnsiString& line = ZoneList.Strings(i);
    const size_t eq = line.find('=');
    // The list is keyed by id, so finding a name means walking it. Everything after the first "="
    // must equal the name exactly, including case.
    if (eq == AnsiString::npos || line.compare(eq + 1, AnsiString::npos, name) != 0) continue;
    int32_t id = 0;
    // A line whose id is not a number or does not fit 16 bits is passed over and the search goes
    // on; the first usable match wins.
    if (TryStrToInt(line.substr(0, eq), id) && id >= 0 && id <= 0xFFFF) return static_cast<uint16_t>(id);
  }
  RaiseError(Format(kSInvalidZoneName, {name}));
}

AnsiString TTimeZoneUtils::GetTimeTzZoneName(const ISC_TIME_TZ_EX& value) {
  if (!HasRegionNames()) return GetTimeZoneName(value.time_zone);
  return ClientTimeZoneName(value);
}

AnsiString TTimeZoneUtils::GetTimeStampTzZoneName(const ISC_TIMESTAMP_TZ_EX& value) {
  if (!HasRegionNames()) return GetTimeZoneName(value.time_zone);
  AnsiString name;
  // The decoded moment is not needed, only the name. When the client reports an error the name
  // stays empty and the error stays in the status, unlike GetTimeTzZoneName, which raises.
  DecodeTimeStampTz(value, name);
  return name;
}

// ---- date and time parts ----

TDateTime TTimeZoneUtils::EncodeTimeFraction(int32_t hours, int32_t minutes, int32_t seconds, int32_t fractions) {
  // The casts turn a negative part into a very large unsigned number, so one comparison rejects
  // both ends. 24:00 and a 60th second are refused as well, which keeps the result from 0 up to
  // but not including 1.
  if (static_cast<uint32_t>(hours) >= 24 || static_cast<uint32_t>(minutes) >= 60 ||
      static_cast<uint32_t>(seconds) >= 60 || static_cast<uint32_t>(fractions) >= 10000)
    RaiseError(Format(kSInvalidTime, {hours, minutes, seconds, fractions}));
  const int64_t ticks = hours * 36000000LL + minutes * kTicksPerMinute + seconds * kTicksPerSecond + fractions;
  return static_cast<TDateTime>(ticks) / kTicksPerDay;
}

void TTimeZoneUtils::DecodeTimeFraction(TDateTime value, Word& hours, Word& minutes, Word& seconds, Word& fractions) {
  // Rounding comes before splitting, so a carry runs through all the parts. A value that rounds up
  // to a full day gives 00:00:00.0000 and the extra day is not reported. For this reason the
  // timestamp encoders split linear ticks and do not use this method. The sign is dropped: -1.25
  // gives 1080000000 ticks, and the remainder 216000000 is 06:00.
  int64_t t = RoundHalfAway(static_cast<long double>(value) * kTicksPerDay);
  if (t < 0) t = -t;
  SplitTicks(t % kTicksPerDay, hours, minutes, seconds, fractions);
}

void TTimeZoneUtils::DecodeDateParts(TDateTime value, Word& year, Word& month, Word& day) {
  // The whole day only: the run time's decoding rounds to milliseconds, which would carry
  // the last ten-thousandths of a day into the next day.
  DecodeDate(std::trunc(value), year, month, day);
}

ISC_DATE TTimeZoneUtils::EncodeISCDate(Word year, Word month, Word day) { return Util()->encodeDate(year, month, day); }

TDateTime TTimeZoneUtils::DecodeISCDate(ISC_DATE value) {
  unsigned year = 0, month = 0, day = 0;
  Util()->decodeDate(value, &year, &month, &day);
  TDateTime result = 0;
  // The year is tested before it is narrowed to 16 bits; otherwise 67556 would wrap to 2020 and
  // pass as a valid date.
  if (year > 9999 || !TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), result))
    RaiseError(kSInvalidDataConversion);
  return result;
}

ISC_TIME TTimeZoneUtils::EncodeISCTime(TDateTime value) {
  Word h, m, s, f;
  DecodeTimeFraction(value, h, m, s, f);
  return Util()->encodeTime(h, m, s, f);
}

TDateTime TTimeZoneUtils::DecodeISCTime(ISC_TIME value) {
  unsigned h = 0, m = 0, s = 0, f = 0;
  Util()->decodeTime(value, &h, &m, &s, &f);
  // Replaces the message about time parts with the general conversion error, because the bad value
  // came from a stored structure and not from parts a caller gave.
  try {
    return EncodeTimeFraction(static_cast<int32_t>(h), static_cast<int32_t>(m), static_cast<int32_t>(s),
                              static_cast<int32_t>(f));
  } catch (const Exception&) {
    RaiseError(kSInvalidDataConversion);
  }
}

TDateTime TTimeZoneUtils::DecodeISCTimeStamp(const ISC_TIMESTAMP& value) {
  // The parts are composed and not added, because before 1899-12-30 the time moves away from zero:
  // day -1 at 06:00 is -1.25, not -0.75.
  return ComposeDateTime(DecodeISCDate(value.timestamp_date), DecodeISCTime(value.timestamp_time));
}

void TTimeZoneUtils::EncodeISCTimeStamp(TDateTime value, ISC_TIMESTAMP& result) {
  // Day and time are cut from one rounded tick count, so a time that rounds up to midnight also
  // moves the date on. For -1.25 the ticks are -648000000, which floor to day -1 with 216000000
  // left over, 06:00. That remainder is already in ISC_TIME units and is stored directly.
  const int64_t ticks = DateTimeToLinearTicks(value);
  const TDateTime day = static_cast<TDateTime>(FloorDiv(ticks, kTicksPerDay));
  Word y, m, d;
  DecodeDateParts(day, y, m, d);
  result.timestamp_date = EncodeISCDate(y, m, d);
  result.timestamp_time = static_cast<ISC_TIME>(FloorMod(ticks, kTicksPerDay));
}

// ---- reading ----

TDateTime TTimeZoneUtils::DecodeTimeTzUtc(const ISC_TIME_TZ_EX& value) { return DecodeISCTime(value.utc_time); }

TDateTime TTimeZoneUtils::DecodeTimeStampTzUtc(const ISC_TIMESTAMP_TZ_EX& value) {
  // 9999-12-31 23:59:59.9999 stays as it is: the date part is decoded apart from the time,
  // so no rounding carries it beyond the last day.
  return DecodeISCTimeStamp(value.utc_timestamp);
}

TDateTime TTimeZoneUtils::DecodeTimeTzLocal(const ISC_TIME_TZ_EX& value) {
  const int64_t utcTicks = static_cast<int64_t>(value.utc_time) % kTicksPerDay;
  // A time of day has no date, so today's UTC date is joined to it to form an instant whose local
  // offset can be asked.
  const int64_t unixSeconds = (TodayUtcISCDate() - kISCUnixDate) * 86400 + utcTicks / kTicksPerSecond;
  // Wraps within one day, since there is no date to carry into: 23:30 UTC at one hour east is
  // 846000000 + 36000000 = 882000000 ticks, which becomes 18000000, 00:30.
  const int64_t local = FloorMod(utcTicks + static_cast<int64_t>(LocalOffsetAtUtc(unixSeconds)) * kTicksPerSecond,
                                 kTicksPerDay);
  Word h, m, s, f;
  SplitTicks(local, h, m, s, f);
  return EncodeTimeFraction(h, m, s, f);
}

TDateTime TTimeZoneUtils::DecodeTimeStampTzLocal(const ISC_TIMESTAMP_TZ_EX& value) {
  const ISC_TIMESTAMP& utc = value.utc_timestamp;
  // Whole seconds are enough to find the offset. Day 40588 at 01:00 gives 86400 + 3600 = 90000.
  // The fraction is not lost, because the total below is built from the full tick count.
  const int64_t unixSeconds = (static_cast<int64_t>(utc.timestamp_date) - kISCUnixDate) * 86400 +
                              static_cast<int64_t>(utc.timestamp_time) / kTicksPerSecond;
  const int64_t shift = static_cast<int64_t>(LocalOffsetAtUtc(unixSeconds)) * kTicksPerSecond;
  // Date and time are joined into one count before the shift, so crossing midnight in either
  // direction changes the date as well when the count is split again.
  const int64_t total = static_cast<int64_t>(utc.timestamp_date) * kTicksPerDay + utc.timestamp_time + shift;
  ISC_TIMESTAMP local{static_cast<ISC_DATE>(FloorDiv(total, kTicksPerDay)),
                      static_cast<ISC_TIME>(FloorMod(total, kTicksPerDay))};
  return DecodeISCTimeStamp(local);
}

TDateTime TTimeZoneUtils::DecodeTimeTz(const ISC_TIME_TZ_EX& value, AnsiString& zoneName) {
  if (HasRegionNames()) {
    Firebird::IUtil* util = TzUtil();
    if (util == nullptr) RaiseError(kSInvalidDataConversion);
    char buffer[kZoneNameBufferSize] = {};
    unsigned h = 0, m = 0, s = 0, f = 0;
    ISC_TIME_TZ plain{value.utc_time, value.time_zone};
    TzTable(util)->decodeTimeTz(util, owner_->GetStatus(), &plain, &h, &m, &s, &f, kZoneNameBufferSize, buffer);
    // The zone name is left as the caller passed it, and 0 cannot be told from a real midnight
    // without looking at the status.
    if (owner_->HasError()) return 0;  // the value object reports the status
    buffer[kZoneNameBufferSize - 1] = '\0';
    zoneName = buffer;
    return EncodeTimeFraction(static_cast<int32_t>(h), static_cast<int32_t>(m), static_cast<int32_t>(s),
                              static_cast<int32_t>(f));
  }
  // The name comes first, so an id that cannot be named raises before any time is computed. The
  // time itself needs only the offset in the structure: 22:30 UTC with an offset of 120 minutes
  // wraps to 00:30.
  zoneName = GetTimeZoneName(value.time_zone);
  const int64_t local =
      FloorMod(static_cast<int64_t>(value.utc_time) + static_cast<int64_t>(value.ext_offset) * kTicksPerMinute,
               kTicksPerDay);
  Word h, m, s, f;
  SplitTicks(local, h, m, s, f);
  return EncodeTimeFraction(h, m, s, f);
}

TDateTime TTimeZoneUtils::DecodeTimeStampTz(const ISC_TIMESTAMP_TZ_EX& value, AnsiString& zoneName) {
  if (HasRegionNames()) {
    Firebird::IUtil* util = TzUtil();
    if (util == nullptr) RaiseError(kSInvalidDataConversion);
    char buffer[kZoneNameBufferSize] = {};
    unsigned y = 0, mo = 0, d = 0, h = 0, m = 0, s = 0, f = 0;
    ISC_TIMESTAMP_TZ plain{value.utc_timestamp, value.time_zone};
    TzTable(util)->decodeTimeStampTz(util, owner_->GetStatus(), &plain, &y, &mo, &d, &h, &m, &s, &f,
                                     kZoneNameBufferSize, buffer);
    // As in DecodeTimeTz, the error stays in the status, the name is untouched and 0 stands for no
    // result.
    if (owner_->HasError()) return 0;
    buffer[kZoneNameBufferSize - 1] = '\0';
    zoneName = buffer;
    TDateTime date = 0;
    if (y > 9999 || !TryEncodeDate(static_cast<Word>(y), static_cast<Word>(mo), static_cast<Word>(d), date))
      RaiseError(kSInvalidDataConversion);
    return ComposeDateTime(date, EncodeTimeFraction(static_cast<int32_t>(h), static_cast<int32_t>(m),
                                                    static_cast<int32_t>(s), static_cast<int32_t>(f)));
  }
  // Only this mode reads ext_offset; region mode passes the client a plain copy without it. A
  // structure decoded here must therefore have its offset filled in, as the offset-mode encoders
  // do.
  zoneName = GetTimeZoneName(value.time_zone);
  const ISC_TIMESTAMP& utc = value.utc_timestamp;
  const int64_t total = static_cast<int64_t>(utc.timestamp_date) * kTicksPerDay + utc.timestamp_time +
                        static_cast<int64_t>(value.ext_offset) * kTicksPerMinute;
  ISC_TIMESTAMP local{static_cast<ISC_DATE>(FloorDiv(total, kTicksPerDay)),
                      static_cast<ISC_TIME>(FloorMod(total, kTicksPerDay))};
  return DecodeISCTimeStamp(local);
}

void TTimeZoneUtils::TimeTzToStr(const ISC_TIME_TZ_EX& value, AnsiString& text, AnsiString& zoneName) {
  // After a client error the returned 0 is still formatted, as 00:00:00.0000, so a caller must
  // look at the status before using the text.
  const TDateTime time = DecodeTimeTz(value, zoneName);
  Word h, m, s, f;
  DecodeTimeFraction(time, h, m, s, f);
  // Formatted without the fraction, which goes in as four digits: the formatter rounds to
  // milliseconds.
  const TDateTime whole = EncodeDate(2020, 1, 1) + EncodeTime(h, m, s, 0);
  text = FormatDateTime("hh:nn:ss.", whole) + Format("%.4d", {static_cast<int32_t>(f)}) + " " + zoneName;
}

void TTimeZoneUtils::TimeStampTzToStr(const ISC_TIMESTAMP_TZ_EX& value, AnsiString& text, AnsiString& zoneName) {
  const TDateTime moment = DecodeTimeStampTz(value, zoneName);
  Word y, mo, d, h, m, s, f;
  DecodeDateParts(moment, y, mo, d);
  DecodeTimeFraction(moment, h, m, s, f);
  const TDateTime whole = ComposeDateTime(EncodeDate(y, mo, d), EncodeTime(h, m, s, 0));
  const TFormatSettings& settings = DefaultFormatSettings();
  text = FormatDateTime(settings.ShortDateFormat + " hh:nn:ss.", whole, settings) +
         Format("%.4d", {static_cast<int32_t>(f)}) + " " + zoneName;
}

// ---- writing ----

bool TTimeZoneUtils::LookupOffset(const AnsiString& zoneName, TDateTime moment, int32_t& offset) {
  // On false the offset keeps the unknown mark, and the encoders then leave without writing.
  if (ZoneConnection == nullptr || GDSZoneOffsetLookup == nullptr) return false;
  offset = GDSZoneOffsetLookup(ZoneConnection, zoneName, moment);
  return true;
}

void TTimeZoneUtils::EncodeTimeTz(ISC_TIME_TZ_EX& result, AnsiString zoneName, TDateTime value) {
  // An empty zone becomes an offset text such as "+02:00", which both modes accept, so the code
  // below needs no separate case for it.
  if (zoneName.empty()) zoneName = GetLocalOffsetText(dtTimeTZ, value);
  Word h, m, s, f;
  DecodeTimeFraction(value, h, m, s, f);
  if (HasRegionNames()) {
    Firebird::IUtil* util = TzUtil();
    if (util == nullptr) RaiseError(kSInvalidDataConversion);
    ISC_TIME_TZ plain{result.utc_time, result.time_zone};
    TzTable(util)->encodeTimeTz(util, owner_->GetStatus(), &plain, h, m, s, f, zoneName.c_str());
    // The fields are copied back without testing the status, so the caller has to check it, as
    // LocalToUtcTime does. ext_offset keeps its old content in this mode.
    result.utc_time = plain.utc_time;
    result.time_zone = plain.time_zone;
    return;
  }
  int32_t offset = 0;
  const uint16_t id = GetTimeZoneID(zoneName, offset);
  const TDateTime timeOfDay = EncodeTimeFraction(h, m, s, f);
  // A region's offset depends on the date, which a time of day lacks, so it is asked for
  // 2020-01-01 at that time. The summer or winter offset of the current day plays no part.
  if (offset == TimeZoneOffsetUnknown && !LookupOffset(zoneName, EncodeDate(2020, 1, 1) + timeOfDay, offset))
    return;  // no server to ask: the structure stays as it is
  const int64_t local = h * 36000000LL + m * kTicksPerMinute + s * kTicksPerSecond + f;
  // UTC is local minus offset, wrapped within the day: 00:30 at +02:00 is 18000000 - 72000000 =
  // -54000000 ticks, which becomes 810000000, 22:30.
  const int64_t utc = FloorMod(local - static_cast<int64_t>(offset) * kTicksPerMinute, kTicksPerDay);
  Word uh, um, us, uf;
  SplitTicks(utc, uh, um, us, uf);
  result.utc_time = Util()->encodeTime(uh, um, us, uf);
  result.time_zone = id;
  // Minutes of a zone's offset: within -1439..1439.
  result.ext_offset = static_cast<ISC_SHORT>(offset);
}

void TTimeZoneUtils::EncodeTimeStampTz(ISC_TIMESTAMP_TZ_EX& result, AnsiString zoneName, TDateTime value) {
  if (zoneName.empty()) zoneName = GetLocalOffsetText(dtTimeStampTZ, value);
  const int64_t localTicks = DateTimeToLinearTicks(value);
  if (HasRegionNames()) {
    Firebird::IUtil* util = TzUtil();
    if (util == nullptr) RaiseError(kSInvalidDataConversion);
    Word y, mo, d, h, m, s, f;
    DecodeDateParts(static_cast<TDateTime>(FloorDiv(localTicks, kTicksPerDay)), y, mo, d);
    SplitTicks(FloorMod(localTicks, kTicksPerDay), h, m, s, f);
    ISC_TIMESTAMP_TZ plain{result.utc_timestamp, result.time_zone};
    TzTable(util)->encodeTimeStampTz(util, owner_->GetStatus(), &plain, y, mo, d, h, m, s, f, zoneName.c_str());
    result.utc_timestamp = plain.utc_timestamp;
    result.time_zone = plain.time_zone;
    return;
  }
  int32_t offset = 0;
  const uint16_t id = GetTimeZoneID(zoneName, offset);
  // The lookup gets the local moment, as the hook expects, not UTC. Without a way to ask, the
  // structure stays unchanged and nothing is raised; CheckZoneResolvable exists for callers that
  // cannot accept that.
  if (offset == TimeZoneOffsetUnknown && !LookupOffset(zoneName, value, offset)) return;
  // Unlike the time-only form this count is not wrapped: the floor split below lets the UTC date
  // fall a day before or after the local one.
  const int64_t utc = localTicks - static_cast<int64_t>(offset) * kTicksPerMinute;
  Word y, mo, d, h, m, s, f;
  DecodeDateParts(static_cast<TDateTime>(FloorDiv(utc, kTicksPerDay)), y, mo, d);
  SplitTicks(FloorMod(utc, kTicksPerDay), h, m, s, f);
  result.utc_timestamp.timestamp_date = EncodeISCDate(y, mo, d);
  result.utc_timestamp.timestamp_time = Util()->encodeTime(h, m, s, f);
  result.time_zone = id;
  // Minutes of a zone's offset: within -1439..1439.
  result.ext_offset = static_cast<ISC_SHORT>(offset);
}

void TTimeZoneUtils::StrToTimeTz(ISC_TIME_TZ_EX& result, const AnsiString& text) {
  TDateTime value = 0;
  AnsiString zone;
  // A date in front of the time is accepted, but it has no effect on the result: the offset and
  // the encoding both use the time of day alone.
  if (!ParseTimeText(text, value, zone, true)) RaiseError(kSInvalidDataConversion);
  if (zone.empty()) zone = GetLocalOffsetText(dtTimeTZ, value);
  EncodeTimeTz(result, zone, value);
}

void TTimeZoneUtils::StrToTimeStampTz(ISC_TIMESTAMP_TZ_EX& result, const AnsiString& text) {
  TDateTime value = 0;
  AnsiString zone;
  // A text with a time but no date is accepted and falls on 1899-12-30, day 0.
  if (!ParseTimeText(text, value, zone, true)) RaiseError(kSInvalidDataConversion);
  if (zone.empty()) zone = GetLocalOffsetText(dtTimeStampTZ, value);
  EncodeTimeStampTz(result, zone, value);
}

bool TTimeZoneUtils::ParseTimeText(const AnsiString& text, TDateTime& value, AnsiString& zone, bool dateAllowed) {
  value = 0;
  zone.clear();
  if (text.empty()) return false;
  const TFormatSettings& settings = DefaultFormatSettings();
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t p = 0;
  const size_t n = text.size();
  auto skipBlanks = [&] {
    while (p < n && isBlank(text[p])) ++p;
  };
  skipBlanks();
  if (dateAllowed) {
    size_t end = p;
    while (end < n && (IsAsciiDigit(text[end]) || text[end] == settings.DateSeparator)) ++end;
    TDateTime date = 0;
    // The date is optional. If these characters do not form one, the position stays where it was
    // and the same characters are tried again as the time.
    if (end > p && TryStrToDate(std::string_view(text).substr(p, end - p), date, settings)) {
      value = date;
      p = end;
    }
  }
  skipBlanks();
  size_t end = p;
  while (end < n && (IsAsciiDigit(text[end]) || text[end] == settings.TimeSeparator)) ++end;
  TDateTime time = 0;
  // The time is required. A failure here can leave a date already stored in value, so the outputs
  // count only when the result is true.
  if (end == p || !TryStrToTime(std::string_view(text).substr(p, end - p), time, settings)) return false;
  value = ComposeDateTime(value, time);
  p = end;
  if (p < n && text[p] == '.') {
    ++p;
    const size_t start = p;
    while (p < n && IsAsciiDigit(text[p])) ++p;
    const size_t digits = p - start;
    if (digits == 0) return false;
    // The digits are brought to exactly four, the resolution of a tick. ".5" becomes 5000, half a
    // second; ".123456" becomes 1234, with the further digits dropped and not rounded.
    const size_t used = digits < 4 ? digits : 4;
    int32_t fraction = 0;
    if (!TryStrToInt(text.substr(start, used), fraction)) return false;
    for (size_t i = used; i < 4; ++i) fraction *= 10;
    const TDateTime part = static_cast<TDateTime>(fraction) / kTicksPerDay;
    // For a negative value a later time of day lies further from zero, so the fraction has to be
    // subtracted.
    value = value < 0 ? value - part : value + part;
  }
  skipBlanks();
  end = p;
  while (end < n && !isBlank(text[end])) ++end;
  // The zone is one word, up to the next blank; anything after it is ignored and does not make the
  // text invalid.
  zone = text.substr(p, end - p);
  return true;
}

// ---- local to UTC ----

void TTimeZoneUtils::CheckZoneResolvable(const AnsiString& zoneName) {
  // Without this check, a region whose offset cannot be learned would leave the zeroed structure
  // unwritten, and it would decode as if it were a real result. An empty zone needs no check
  // because it becomes an offset text, and in region mode the client reports a bad name through
  // the status tested after encoding.
  if (zoneName.empty() || HasRegionNames()) return;
  int32_t offset = 0;
  GetTimeZoneID(zoneName, offset);  // an unknown name raises here
  if (offset == TimeZoneOffsetUnknown && (ZoneConnection == nullptr || GDSZoneOffsetLookup == nullptr))
    RaiseError(Format(kSInvalidZoneName, {zoneName}));
}

TDateTime TTimeZoneUtils::LocalToUtcTime(const AnsiString& zoneName, TDateTime localTime) {
  CheckZoneResolvable(zoneName);
  ISC_TIME_TZ_EX value{};
  EncodeTimeTz(value, zoneName, localTime);
  if (owner_->HasError()) RaiseError(Format(kSInvalidZoneName, {zoneName}));
  return DecodeTimeTzUtc(value);
}

TDateTime TTimeZoneUtils::LocalToUtcTimeStamp(const AnsiString& zoneName, TDateTime localTimeStamp) {
  CheckZoneResolvable(zoneName);
  ISC_TIMESTAMP_TZ_EX value{};
  EncodeTimeStampTz(value, zoneName, localTimeStamp);
  if (owner_->HasError()) RaiseError(Format(kSInvalidZoneName, {zoneName}));
  return DecodeTimeStampTzUtc(value);
}

int32_t TTimeZoneUtils::GetZoneOffsetMinutes(const AnsiString& zoneName, TDateTime localMoment) {
  // The UTC value is the starting point, so zones east of UTC come out positive: 12:00 local at
  // +02:00 is 10:00 UTC, and the distance is 120.
  return MinutesBetween(LocalToUtcTimeStamp(zoneName, localMoment), localMoment);
}

int32_t TTimeZoneUtils::GetLocalZoneOffsetMinutes(TDateTime localMoment) {
  return GetZoneOffsetMinutes(AnsiString(), localMoment);
}

AnsiString TTimeZoneUtils::OffsetToText(int32_t hours, int32_t minutes) {
  return Format("%s%d:%d", {hours >= 0 ? "+" : "", hours, minutes});
}

int32_t TTimeZoneUtils::OffsetHoursPart(int32_t minutes) { return minutes / 60; }

int32_t TTimeZoneUtils::OffsetMinutesPart(int32_t minutes) {
  // The remainder takes the sign of the dividend, -330 % 60 being -30. The sign is left to the
  // hour part, so for offsets of less than an hour, such as -30, neither part shows it.
  const int32_t part = minutes % 60;
  return part < 0 ? -part : part;
}

int32_t TTimeZoneUtils::MinutesBetween(TDateTime from, TDateTime to) {
  // Linear ticks keep distances right across 1899-12-30. From -1.25 (-648000000 ticks) to 0.25
  // (216000000) is 864000000 ticks or 1440 minutes, while subtracting the raw values would give a
  // day and a half.
  const int64_t minutes = (DateTimeToLinearTicks(to) - DateTimeToLinearTicks(from)) / kTicksPerMinute;
  // Moments more than about 4085 years apart give the 32-bit bound.
  return static_cast<int32_t>(std::clamp<int64_t>(minutes, INT32_MIN, INT32_MAX));
}

}  // namespace kestro
