// SQL date-time values and their two custom variant types.
#include "core/CRTimeStamp.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/CRFunctions.h"
#include "platform/Ascii.h"
#include "platform/DateTime.h"
#include "platform/DateTimeFormatEngine.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Units.h"

namespace kestro {

namespace {

// Converts timestamps, with or without a zone offset, between field records, text, TDateTime and
// variants. Parsing lets the date-time parser read the main part, takes a finer fraction from the
// text itself and validates the fields before handing them out. Values with a zone are compared
// through UTC, which ShiftFields computes. In a variant a value lives in a heap payload that
// checks its fields when built, and the two variant type objects copy, compare and free these
// payloads. Those objects exist only between unit initialization and finalization; outside that
// time their type codes read as varEmpty.
constexpr const char* kInvalidSQLTimeStamp = "Invalid SQL date/time values";

template <class T>
int Sign(T a, T b) {
  // Compares instead of subtracting, since the difference of two unsigned fractions would wrap
  // around instead of going negative.
  return a < b ? -1 : (a > b ? 1 : 0);
}

template <class T>
int CompareFields(const T& a, const T& b) {
  // Goes from the largest unit to the smallest, so the first field that differs decides.
  if (a.Year != b.Year) return Sign(a.Year, b.Year);
  if (a.Month != b.Month) return Sign(a.Month, b.Month);
  if (a.Day != b.Day) return Sign(a.Day, b.Day);
  if (a.Hour != b.Hour) return Sign(a.Hour, b.Hour);
  if (a.Minute != b.Minute) return Sign(a.Minute, b.Minute);
  if (a.Second != b.Second) return Sign(a.Second, b.Second);
  return Sign(a.Fractions, b.Fractions);
}

template <class T>
bool IsValidDateAndTime(const T& v) {
  // The month is tested first, so DaysInMonth gets a month from 1 to 12. An all-zero value fails
  // here, unlike in CheckSQLTimeStamp. Fractions are not tested.
  return v.Month >= 1 && v.Month <= 12 && v.Day >= 1 && v.Day <= DaysInMonth(static_cast<Word>(v.Year), v.Month) &&
         v.Hour <= 23 && v.Minute <= 59 && v.Second <= 59;
}

// A real calendar date of the fields (Year 1-9999).
template <class T>
bool IsRealDate(const T& v) {
  return v.Year >= 1 && v.Month >= 1 && v.Month <= 12 && v.Day >= 1 &&
         v.Day <= DaysInMonth(static_cast<Word>(v.Year), v.Month);
}

template <class T>
TDateTime FieldsToDateTime(const T& v) {
  TDateTime date, time;
  // The sign is tested before the cast, because a year of -1 would turn into 65535 as a Word.
  if (v.Year < 0 || !TryEncodeDate(static_cast<Word>(v.Year), v.Month, v.Day, date))
    RaiseInvalidDateParts(v.Year, v.Month, v.Day);
  // Fractions are taken as milliseconds here. Larger values are refused before the cast, which
  // would otherwise cut 65541 down to a plausible 5.
  if (v.Fractions >= 1000 ||
      !TryEncodeTime(v.Hour, v.Minute, v.Second, static_cast<Word>(v.Fractions), time))
    RaiseInvalidTimeParts(v.Hour, v.Minute, v.Second, v.Fractions);
  return ComposeDateTime(date, time);
}

// Moves the date and time of v by `shiftMinutes` (UTC = local - offset, local = UTC + offset).
TSQLTimeStamp ShiftFields(const TSQLTimeStampOffset& v, int32_t shiftMinutes) {
  TSQLTimeStamp r{v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second, v.Fractions};
  // A zero zone returns the fields untouched and unchecked, so an all-zero value passes without a
  // date error.
  if (v.TimeZoneHour == 0 && v.TimeZoneMinute == 0) return r;
  TDateTime date;
  if (v.Year < 0 || !TryEncodeDate(static_cast<Word>(v.Year), v.Month, v.Day, date))
    RaiseInvalidDateParts(v.Year, v.Month, v.Day);
  // Works in whole minutes of the day; seconds and fractions are not affected by a zone. 23:30
  // shifted by 60 gives 1470 minutes, which is one day and 30 minutes, so 00:30 on the next day.
  int64_t minutes = static_cast<int64_t>(v.Hour) * MinsPerHour + v.Minute + shiftMinutes;
  int64_t days = minutes / MinsPerDay;
  minutes %= MinsPerDay;
  // Division rounds toward zero, so a time before midnight needs a borrowed day: 00:30 shifted by
  // -60 gives -30, which becomes 1410, or 23:30, on the day before.
  if (minutes < 0) {
    minutes += MinsPerDay;
    --days;
  }
  date += static_cast<double>(days);
  // Checked after the shift, because a valid date at either end of the range can be moved out of
  // it.
  if (date < MinDateTime || date > std::floor(MaxDateTime)) throw EConvertError("Invalid argument to date encode");
  Word year, month, day;
  DecodeDate(date, year, month, day);
  r.Year = static_cast<int16_t>(year);
  r.Month = month;
  r.Day = day;
  r.Hour = static_cast<uint16_t>(minutes / MinsPerHour);
  r.Minute = static_cast<uint16_t>(minutes % MinsPerHour);
  return r;
}

// Reads the fraction of the second from the text of a parsed value: the digits after the
// seconds (and one separator character), padded on the right with zeros to `digits`.
// False when the digits do not fit 32 bits.
bool ReadFraction(std::string_view text, uint16_t hour, uint16_t minute, uint16_t second,
                  char timeSeparator, int digits, uint32_t& fraction) {
  // Stays 0, with success, when the time or a fraction cannot be found in the text; only an
  // oversized number is a failure.
  fraction = 0;
  const std::string sep(1, timeSeparator);
  // The hour followed by the separator, on a 24- or a 12-hour clock.
  std::string key = std::to_string(hour) + sep;
  size_t p = text.find(key);
  if (p == std::string_view::npos && hour > 12) {
    key = std::to_string(hour - 12) + sep;
    p = text.find(key);
  }
  if (p == std::string_view::npos) return true;
  // The separator itself stays in the text, as the search for the second needs it in front. For
  // 10:20:30.5 the text shrinks to :20:30.5 and then to :30.5.
  text.remove_prefix(p + key.size() - 1);  // from the separator on
  key = std::to_string(minute) + sep;
  p = text.find(key);
  if (p == std::string_view::npos) return true;
  text.remove_prefix(p + key.size() - 1);
  // The separator and the second, also with a leading zero.
  key = sep + std::to_string(second);
  p = text.find(key);
  size_t found = key.size();
  const std::string padded = sep + "0" + std::to_string(second);
  // The key of second 5 is :5, which does not occur in :05, so the padded form is tried next.
  if (p == std::string_view::npos && second < 10) {
    p = text.find(padded);
    // For :00 the key :0 already matches at the first zero; the longer length is needed to step
    // over the second zero as well.
    found = padded.size();
  } else if (p == 0 && second == 0 && text.substr(0, padded.size()) == padded) {
    found = padded.size();
  }
  if (p == std::string_view::npos) return true;
  size_t start = p + found + 1;  // skips the decimal separator, whatever it is
  if (start >= text.size()) return true;
  size_t end = start;
  while (end < text.size() && IsAsciiDigit(text[end])) ++end;
  if (end == start) return true;
  std::string run(text.substr(start, end - start));
  // With digits 3, the run 5 becomes 500 and 25 becomes 250. Runs longer than digits are kept
  // whole, so 123456 stays 123456.
  if (digits > 0 && run.size() < static_cast<size_t>(digits)) run.append(static_cast<size_t>(digits) - run.size(), '0');
  uint64_t value = 0;
  for (char c : run) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, which also keeps the 64-bit value from overflowing on a long run.
    if (value > UINT32_MAX) return false;
  }
  fraction = static_cast<uint32_t>(value);
  return true;
}

// The date and time of the text with its fraction, not yet validated.
bool ParseDateTime(std::string_view dateTimeText, std::string_view fractionText,
                   const TFormatSettings& fs, int digits, TDateTime& dt, uint32_t& fraction,
                   uint16_t& hour, uint16_t& minute, uint16_t& second) {
  // On failure the fraction and the time fields are left unset, so callers use them only after
  // true.
  if (!TryStrToDateTime(dateTimeText, dt, fs, dtpSkipFraction)) return false;
  Word h, n, s, ms;
  DecodeTime(dt, h, n, s, ms);
  hour = h;
  minute = n;
  second = s;
  fraction = ms;
  // A millisecond part that the parser did deliver is used as it is; only a zero sends the search
  // to the text, which may hold more than the date and time.
  if (fraction == 0) return ReadFraction(fractionText, h, n, s, fs.TimeSeparator, digits, fraction);
  return true;
}

bool TryParse(std::string_view text, TSQLTimeStamp& value, const TFormatSettings& fs, int digits) {
  TDateTime dt;
  uint32_t fraction;
  uint16_t h, n, s;
  if (ParseDateTime(text, text, fs, digits, dt, fraction, h, n, s)) {
    TSQLTimeStamp v = DateTimeToSQLTimeStamp(dt);
    // The fraction read from the text replaces the milliseconds of dt, as it can be finer.
    v.Fractions = fraction;
    if (IsValidSQLTimeStamp(v)) {
      value = v;
      return true;
    }
  }
  // A failed parse overwrites the caller's value with the null timestamp.
  value = NullSQLTimeStamp;
  return false;
}

// ---- formatting ----

// The value source of the format scanner for a timestamp: its fields as they stand.
class TSQLTimeStampFormatSource {
 public:
  explicit TSQLTimeStampFormatSource(const TSQLTimeStamp& v) : v_(v) {}

  void AppendYear(AnsiString& out, bool fourDigits) {
    if (v_.Year < 0) out += '-';
    // Widened to int before abs, so the smallest 16-bit year has a positive counterpart.
    const unsigned year = static_cast<unsigned>(std::abs(static_cast<int>(v_.Year)));
    if (fourDigits)
      AppendZeroPadded(out, year, 4);
    else
      AppendZeroPadded(out, year % 100, 2);
  }
  Word Month() const { return v_.Month; }
  Word Day() const { return v_.Day; }
  // A date the calendar does not have raises the invalid-date error.
  Word DayOfWeek() const {
    TDateTime date;
    if (v_.Year < 0 || !TryEncodeDate(static_cast<Word>(v_.Year), v_.Month, v_.Day, date))
      RaiseInvalidDateParts(v_.Year, v_.Month, v_.Day);
    // The qualified name is needed because the member of the same name hides the function.
    return kestro::DayOfWeek(date);
  }
  Word Hour() const { return v_.Hour; }
  Word Minute() const { return v_.Minute; }
  Word Second() const { return v_.Second; }
  bool IsAfternoon() const { return v_.Hour >= 12; }
  // The first count (at most 7) digits of the fraction's decimal text, zeros added on the
  // left when it is shorter.
  void AppendFraction(AnsiString& out, unsigned count) const {
    // The fraction is treated as a plain number: with count 3, a value of 5 gives 005 and 1234567
    // gives 123.
    if (count > 7) count = 7;
    std::string text = std::to_string(v_.Fractions);
    if (text.size() > count)
      text.resize(count);
    else
      out.append(count - text.size(), '0');
    out += text;
  }
  // Any non-zero time field counts, a fraction alone included; the argument has no influence.
  bool HasTimeOfDay(bool) const { return v_.Hour != 0 || v_.Minute != 0 || v_.Second != 0 || v_.Fractions != 0; }

 private:
  // Only a reference, so the timestamp has to outlive the source.
  const TSQLTimeStamp& v_;
};

}  // namespace

// ---- the zone ----

void OffsetMinutesToTimeZone(int32_t offsetMinutes, int16_t& timeZoneHour, int16_t& timeZoneMinute) {
  // Division rounds toward zero and the hour carries the sign: -330 gives hour -5 and minute 30,
  // while -30 gives hour 0 and minute -30.
  timeZoneHour = static_cast<int16_t>(offsetMinutes / MinsPerHour);
  const int32_t minutes = offsetMinutes % MinsPerHour;
  // Less than an hour west of UTC has no negative hour to carry the sign.
  timeZoneMinute = static_cast<int16_t>(timeZoneHour == 0 ? minutes : std::abs(minutes));
}

// ---- null tests and comparison ----

bool IsNullSQLTimeStamp(const TSQLTimeStamp& v) {
  return v.Year == 0 && v.Month == 0 && v.Day == 0 && v.Hour == 0 && v.Minute == 0 && v.Second == 0 &&
         v.Fractions == 0;
}

bool IsNullSQLTimeStampOffset(const TSQLTimeStampOffset& v) {
  // The zone belongs to the test: zero date and time with a non-zero zone is not null.
  return v.Year == 0 && v.Month == 0 && v.Day == 0 && v.Hour == 0 && v.Minute == 0 && v.Second == 0 &&
         v.Fractions == 0 && v.TimeZoneHour == 0 && v.TimeZoneMinute == 0;
}

int CompareSQLTimeStamp(const TSQLTimeStamp& a, const TSQLTimeStamp& b) { return CompareFields(a, b); }

// Orders by the moment in UTC, so 12:00 at +02:00 equals 10:00 at +00:00 on the same date. Callers
// should use only the sign of the result, since most fields return their difference. An invalid
// date with a non-zero zone raises an error during the shift.
int CompareSQLTimeStampOffset(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b) {
  const TSQLTimeStamp ua = SQLTimeStampOffsetToUTC(a);
  const TSQLTimeStamp ub = SQLTimeStampOffsetToUTC(b);
  if (ua.Year != ub.Year) return ua.Year - ub.Year;
  if (ua.Month != ub.Month) return ua.Month - ub.Month;
  if (ua.Day != ub.Day) return ua.Day - ub.Day;
  if (ua.Hour != ub.Hour) return ua.Hour - ub.Hour;
  if (ua.Minute != ub.Minute) return ua.Minute - ub.Minute;
  if (ua.Second != ub.Second) return ua.Second - ub.Second;
  // The other fields are narrow enough to subtract as int; the fraction is not.
  return Sign(ua.Fractions, ub.Fractions);
}

// ---- validity ----

bool IsValidSQLTimeStamp(const TSQLTimeStamp& v) { return IsValidDateAndTime(v); }

bool IsValidSQLTimeStampOffset(const TSQLTimeStampOffset& v) {
  // Zones run from -12 to +14, and with hour 14 the minutes may not be above 0, so +14:00 is the
  // last one accepted.
  return IsValidDateAndTime(v) && v.TimeZoneHour >= -12 && v.TimeZoneHour <= 14 && v.TimeZoneMinute <= 59 &&
         (v.TimeZoneHour != 14 || v.TimeZoneMinute <= 0);
}

// Raises on bad fields but accepts a value with only a date or only a time, which
// IsValidSQLTimeStamp does not: a zero date with 10:00 passes here. A date that is partly zero,
// such as one without a day, is refused.
void CheckSQLTimeStamp(const TSQLTimeStamp& v) {
  const bool noDate = v.Year == 0 && v.Month == 0 && v.Day == 0;
  const bool noTime = v.Hour == 0 && v.Minute == 0 && v.Second == 0;
  if (noDate && noTime) return;
  if (!noDate && !IsRealDate(v))
    throw EConvertError(Format("'%d-%d-%d' is not a valid date", {v.Year, v.Month, v.Day}));
  if (!noTime && (v.Hour > 23 || v.Minute > 59 || v.Second > 59)) throw EConvertError(kInvalidSQLTimeStamp);
}

void CheckSQLTimeStampOffset(const TSQLTimeStampOffset& v) {
  const int zoneHour = std::abs(static_cast<int>(v.TimeZoneHour));
  const bool noDate = v.Year == 0 && v.Month == 0 && v.Day == 0;
  // The zone counts as part of the time, so a zero date and clock time with a zone still gets the
  // range check.
  const bool noTime = v.Hour == 0 && v.Minute == 0 && v.Second == 0 && zoneHour == 0 && v.TimeZoneMinute == 0;
  if (noDate && noTime) return;
  if (!noDate && !IsRealDate(v)) throw EConvertError(kInvalidSQLTimeStamp);
  if (!noTime && (v.Hour > 23 || v.Minute > 59 || v.Second > 59 || zoneHour > 14 || v.TimeZoneMinute >= 60 ||
                  (zoneHour == 14 && v.TimeZoneMinute > 0)))
    throw EConvertError(kInvalidSQLTimeStamp);
}

// ---- conversions ----

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  Word year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  // Fractions receive whole milliseconds, 0 to 999, which is also the range FieldsToDateTime takes
  // back.
  return TSQLTimeStamp{static_cast<int16_t>(year), month, day, hour, minute, second, msec};
}

TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value) {
  const TSQLTimeStamp t = DateTimeToSQLTimeStamp(value);
  TSQLTimeStampOffset r{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Fractions, 0, 0};
  // Only attaches a zone; the date and time fields stay as they were in the given value.
  OffsetMinutesToTimeZone(TimeZoneBiasMinutes(), r.TimeZoneHour, r.TimeZoneMinute);
  return r;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value) {
  // The null value has no month or day to encode and would raise an error, so it maps to 0.
  if (IsNullSQLTimeStamp(value)) return 0;
  return FieldsToDateTime(value);
}

TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& value) {
  if (IsNullSQLTimeStampOffset(value)) return 0;
  // The zone is left out and the clock time kept: 12:00 at +02:00 becomes 12:00.
  return FieldsToDateTime(value);
}

TSQLTimeStamp SQLTimeStampOffsetToUTC(const TSQLTimeStampOffset& value) {
  // The offset is taken off, so 01:00 at +02:00 becomes 23:00 of the day before.
  return ShiftFields(value, -TimeZoneOffsetMinutes(value));
}

TSQLTimeStamp SQLTimeStampOffsetToLocal(const TSQLTimeStampOffset& value) {
  // Reads the fields as UTC and adds the offset, the reverse of SQLTimeStampOffsetToUTC.
  return ShiftFields(value, TimeZoneOffsetMinutes(value));
}

// ---- text ----

bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& value, int digits) {
  // An empty text fails without touching value, while a failed parse sets it to the null
  // timestamp.
  if (text.empty()) return false;
  return TryParse(text, value, DefaultFormatSettings(), digits);
}

bool TryStrToSQLTimeStampWithSettings(std::string_view text, TSQLTimeStamp& value,
                                      const TFormatSettings& formatSettings, int digits) {
  return TryParse(text, value, formatSettings, digits);
}

TSQLTimeStamp StrToSQLTimeStamp(std::string_view text, int digits) {
  TSQLTimeStamp value;
  // Turns the false result into an exception, so a returned value has passed validation.
  if (!TryStrToSQLTimeStamp(text, value, digits)) throw EConvertError("Could not parse SQL TimeStamp string");
  return value;
}

bool TryStrToSQLTimeStampOffset(std::string_view text, TSQLTimeStampOffset& value, int digits) {
  if (text.empty()) return false;
  const TFormatSettings& fs = DefaultFormatSettings();
  std::string_view dateTimeText = text;
  int zoneHour = 0, zoneMinute = 0;
  bool negative = false;
  // The zone follows the first blank after the time.
  size_t p = text.find(fs.TimeSeparator);
  // Looking for the blank only after the first time separator keeps the one between date and time
  // from being taken for it. In 2024-01-02 10:20:30 +02:00 the part before the zone ends after 30.
  if (p != std::string_view::npos) {
    while (p < text.size() && !IsAsciiBlank(text[p])) ++p;
    if (p < text.size()) {
      dateTimeText = text.substr(0, p);
      while (p < text.size() && IsAsciiBlank(text[p])) ++p;
      if (p < text.size()) {
        // The first character of the zone is its sign; anything but a minus counts as plus. The
        // rest, such as 02:00, is read as a time of day, whose hour and minute become the offset.
        negative = text[p] == '-';
        Word h, n, s, ms;
        DecodeTime(StrToTime(text.substr(p + 1), fs), h, n, s, ms);
        zoneHour = h;
        zoneMinute = n;
      }
    }
  }
  TDateTime dt;
  uint32_t fraction;
  uint16_t h, n, s;
  // The fraction is searched in the whole text; its run of digits ends at the blank before the
  // zone.
  if (ParseDateTime(dateTimeText, text, fs, digits, dt, fraction, h, n, s)) {
    const TSQLTimeStamp t = DateTimeToSQLTimeStamp(dt);
    TSQLTimeStampOffset v{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, fraction, 0, 0};
    // A zone west of UTC by less than an hour keeps its sign in the minutes.
    v.TimeZoneHour = static_cast<int16_t>(negative ? -zoneHour : zoneHour);
    // Same form as OffsetMinutesToTimeZone: -05:30 is stored as -5 and 30, -00:30 as 0 and -30.
    v.TimeZoneMinute = static_cast<int16_t>(negative && zoneHour == 0 ? -zoneMinute : zoneMinute);
    if (IsValidSQLTimeStampOffset(v)) {
      value = v;
      return true;
    }
  }
  value = NullSQLTimeStampOffset;
  return false;
}

TSQLTimeStampOffset StrToSQLTimeStampOffset(std::string_view text, int digits) {
  TSQLTimeStampOffset value;
  if (!TryStrToSQLTimeStampOffset(text, value, digits))
    throw EConvertError("Could not parse SQL TimeStamp Offset string");
  return value;
}

AnsiString SQLTimeStampToStr(std::string_view format, const TSQLTimeStamp& value,
                             const TFormatSettings& formatSettings) {
  // The source refers to value without copying it, which suffices because the formatting is
  // finished before the return.
  TSQLTimeStampFormatSource source(value);
  return TDateTimeFormatEngine(dlSQLTimeStamp, source, formatSettings).Run(format);
}

// ---- payloads ----

TSQLTimeStampData::TSQLTimeStampData(const TSQLTimeStamp& value) : value_(value) { CheckSQLTimeStamp(value); }

// Delegates to the checking constructor, so copies are tested again.
TSQLTimeStampData::TSQLTimeStampData(const TSQLTimeStampData& source) : TSQLTimeStampData(source.value_) {}

TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(const TSQLTimeStampOffset& value) : value_(value) {
  CheckSQLTimeStampOffset(value);
}

TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(const TSQLTimeStampOffsetData& source)
    : TSQLTimeStampOffsetData(source.value_) {}

TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(std::string_view text)
    : value_(StrToSQLTimeStampOffset(text, 3)) {}

// ---- variant types ----

namespace {

// Null until the unit is initialized and again after it is finalized; the type code functions
// depend on that.
const TSQLTimeStampVariantType* gTimeStampType = nullptr;
const TSQLTimeStampOffsetVariantType* gTimeStampOffsetType = nullptr;

const TSQLTimeStampData* TimeStampPayload(const Variant& v) {
  // The cast is unchecked, so v must already be known to hold this type.
  return static_cast<const TSQLTimeStampData*>(v.CustomPayload());
}

const TSQLTimeStampOffsetData* TimeStampOffsetPayload(const Variant& v) {
  return static_cast<const TSQLTimeStampOffsetData*>(v.CustomPayload());
}

// Installs a payload; dest owns it once SetCustom has succeeded.
template <class TData>
void Install(Variant& dest, TVarType code, std::unique_ptr<TData> payload) {
  // If SetCustom raises an error, the unique_ptr still owns the payload and frees it; releasing
  // earlier would leak it.
  dest.SetCustom(code, payload.get());
  payload.release();
}

void InitializeTimeStampTypes() {
  gTimeStampType = new TSQLTimeStampVariantType();
  gTimeStampOffsetType = new TSQLTimeStampOffsetVariantType();
}

void FinalizeTimeStampTypes() {
  delete gTimeStampOffsetType;
  // Reset so that VarSQLTimeStampOffset reports varEmpty again instead of reading a deleted
  // object.
  gTimeStampOffsetType = nullptr;
  delete gTimeStampType;
  gTimeStampType = nullptr;
}

KESTRO_UNIT("CRTimeStamp", uoCRTimeStamp, InitializeTimeStampTypes, FinalizeTimeStampTypes);

}  // namespace

// Frees only the payload and does not touch the variant's own fields.
void TSQLTimeStampVariantType::Clear(Variant& v) const { delete TimeStampPayload(v); }

void TSQLTimeStampVariantType::Copy(Variant& dest, const Variant& src) const {
  // Makes a payload of its own for dest, so each variant can be cleared without affecting the
  // other.
  Install(dest, VarType(), std::make_unique<TSQLTimeStampData>(*TimeStampPayload(src)));
}

int TSQLTimeStampVariantType::Compare(const Variant& left, const Variant& right) const {
  // Both operands must hold this type, as neither payload cast is checked.
  return CompareSQLTimeStamp(TimeStampPayload(left)->Value(), TimeStampPayload(right)->Value());
}

TObject* TSQLTimeStampVariantType::GetInstance(const Variant& v) const {
  // The variant keeps ownership; the object returned is valid only as long as the payload is, and
  // must not be deleted by the caller.
  return const_cast<TSQLTimeStampData*>(TimeStampPayload(v));
}

void TSQLTimeStampOffsetVariantType::Clear(Variant& v) const { delete TimeStampOffsetPayload(v); }

void TSQLTimeStampOffsetVariantType::Copy(Variant& dest, const Variant& src) const {
  Install(dest, VarType(), std::make_unique<TSQLTimeStampOffsetData>(*TimeStampOffsetPayload(src)));
}

int TSQLTimeStampOffsetVariantType::Compare(const Variant& left, const Variant& right) const {
  // Compares the moments in UTC, so variants with different zones can be equal.
  return CompareSQLTimeStampOffset(TimeStampOffsetPayload(left)->Value(), TimeStampOffsetPayload(right)->Value());
}

TObject* TSQLTimeStampOffsetVariantType::GetInstance(const Variant& v) const {
  return const_cast<TSQLTimeStampOffsetData*>(TimeStampOffsetPayload(v));
}

TVarType VarSQLTimeStamp() { return gTimeStampType ? gTimeStampType->VarType() : varEmpty; }

TVarType VarSQLTimeStampOffset() { return gTimeStampOffsetType ? gTimeStampOffsetType->VarType() : varEmpty; }

void VarSQLTimeStampCreate(Variant& dest, const TSQLTimeStamp& value) {
  // Cleared before the new value is checked, so a refused value raises an error and leaves dest
  // without its old content.
  dest.Clear();
  Install(dest, VarSQLTimeStamp(), std::make_unique<TSQLTimeStampData>(value));
}

Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value) {
  Variant v;
  VarSQLTimeStampCreate(v, value);
  return v;
}

void VarSQLTimeStampSet(Variant& dest, const TSQLTimeStamp& value) { VarSQLTimeStampCreate(dest, value); }

void VarSQLTimeStampOffsetCreate(Variant& dest, const TSQLTimeStampOffset& value) {
  dest.Clear();
  Install(dest, VarSQLTimeStampOffset(), std::make_unique<TSQLTimeStampOffsetData>(value));
}

Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& value) {
  Variant v;
  VarSQLTimeStampOffsetCreate(v, value);
  return v;
}

void VarSQLTimeStampOffsetSet(Variant& dest, const TSQLTimeStampOffset& value) {
  VarSQLTimeStampOffsetCreate(dest, value);
}

bool VarIsSQLTimeStamp(const Variant& v) {
  const TVarType code = VarSQLTimeStamp();
  // Without the first test an empty variant would match while the type is not registered, since
  // both codes are then varEmpty.
  return code != varEmpty && v.VType() == code;
}

bool VarIsSQLTimeStampOffset(const Variant& v) {
  const TVarType code = VarSQLTimeStampOffset();
  return code != varEmpty && v.VType() == code;
}

// Empty and null variants give the null timestamp, and a double is read as a date number. Strings
// are not converted here, unlike in VarToSQLTimeStampOffset; they end in the cast error.
TSQLTimeStamp VarToSQLTimeStamp(const Variant& v) {
  switch (v.VType()) {
    case varEmpty:
    case varNull:
      return NullSQLTimeStamp;
    case varDouble:
    case varDate:
      return DateTimeToSQLTimeStamp(v.AsDate());
    default:
      // The type test has to come before the payload is read, because other custom types reach
      // this branch as well.
      if (VarIsSQLTimeStamp(v)) return TimeStampPayload(v)->Value();
      RaiseVarCastError();
  }
}

TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant& v) {
  switch (v.VType()) {
    case varEmpty:
    case varNull:
      return NullSQLTimeStampOffset;
    case varString:
    case varOleStr:
      // The temporary payload parses and validates the text and raises an error if that fails; its
      // value is copied out before it is destroyed.
      return TSQLTimeStampOffsetData(v.AsString()).Value();
    case varDouble:
    case varDate:
      // A plain date has no zone, so the one from DateTimeToSQLTimeStampOffset is attached.
      return DateTimeToSQLTimeStampOffset(v.AsDate());
    default:
      if (VarIsSQLTimeStampOffset(v)) return TimeStampOffsetPayload(v)->Value();
      RaiseVarCastError();
  }
}

}  // namespace kestro
