// SQL date-time values: a date and a time of day held as separate fields, without the
// rounding of a floating-point TDateTime, and the same with a time-zone offset.
//
// Layout (little endian, no padding; the record store keeps these bytes as they are):
//   TSQLTimeStamp        16 bytes: Year int16 @0, Month @2, Day @4, Hour @6, Minute @8,
//                        Second @10 (uint16 each), Fractions uint32 @12
//   TSQLTimeStampOffset  20 bytes: the same, then TimeZoneHour int16 @16 and
//                        TimeZoneMinute int16 @18
// The all-zero value is the null value: it stands for no value, converts to the date-time
// 0 and passes both raising checks.
//
// Fractions are milliseconds whenever a value is made from or turned into a TDateTime.
// Text parsing stores the fraction digits of the text scaled to the requested number of
// digits, and formatting prints the digits of Fractions (the z tokens); callers choose
// the scale, nothing here rescales.
//
// The zone: local time = UTC + offset, with the offset in minutes given by
// TimeZoneOffsetMinutes: TimeZoneHour * 60 + TimeZoneMinute when TimeZoneHour >= 0,
// TimeZoneHour * 60 - TimeZoneMinute when it is negative. So +05:30 is (5, 30), -05:30 is
// (-5, 30), +00:30 is (0, 30) and -00:30 is (0, -30).
//
// The two custom variant types (registered at start-up, the timestamp type first) carry
// the values through variants; their codes are assigned by the registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/CustomVariant.h"
#include "platform/FormatSettings.h"
#include "platform/Persistent.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

struct TSQLTimeStamp {
  int16_t Year;
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint32_t Fractions;
};

struct TSQLTimeStampOffset {
  int16_t Year;
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint32_t Fractions;
  int16_t TimeZoneHour;
  int16_t TimeZoneMinute;
};

static_assert(sizeof(TSQLTimeStamp) == 16 && offsetof(TSQLTimeStamp, Month) == 2 &&
              offsetof(TSQLTimeStamp, Day) == 4 && offsetof(TSQLTimeStamp, Hour) == 6 &&
              offsetof(TSQLTimeStamp, Minute) == 8 && offsetof(TSQLTimeStamp, Second) == 10 &&
              offsetof(TSQLTimeStamp, Fractions) == 12);
static_assert(sizeof(TSQLTimeStampOffset) == 20 && offsetof(TSQLTimeStampOffset, Fractions) == 12 &&
              offsetof(TSQLTimeStampOffset, TimeZoneHour) == 16 &&
              offsetof(TSQLTimeStampOffset, TimeZoneMinute) == 18);

inline constexpr TSQLTimeStamp NullSQLTimeStamp{0, 0, 0, 0, 0, 0, 0};
inline constexpr TSQLTimeStampOffset NullSQLTimeStampOffset{0, 0, 0, 0, 0, 0, 0, 0, 0};

// ---- the zone ----

// The offset from UTC in minutes of a zone (local time = UTC + offset).
constexpr int32_t TimeZoneOffsetMinutes(int16_t timeZoneHour, int16_t timeZoneMinute) {
  return timeZoneHour >= 0 ? timeZoneHour * 60 + timeZoneMinute : timeZoneHour * 60 - timeZoneMinute;
}
inline int32_t TimeZoneOffsetMinutes(const TSQLTimeStampOffset& value) {
  return TimeZoneOffsetMinutes(value.TimeZoneHour, value.TimeZoneMinute);
}
// The zone fields of an offset in minutes; the inverse of TimeZoneOffsetMinutes: the
// hour is the offset / 60 (truncated) and the minute its remainder, positive, except
// for an offset of less than an hour west of UTC, whose minute is negative.
void OffsetMinutesToTimeZone(int32_t offsetMinutes, int16_t& timeZoneHour, int16_t& timeZoneMinute);

// ---- null tests and comparison ----

bool IsNullSQLTimeStamp(const TSQLTimeStamp& value);
bool IsNullSQLTimeStampOffset(const TSQLTimeStampOffset& value);
// -1, 0 or 1, field by field from Year to Fractions.
int CompareSQLTimeStamp(const TSQLTimeStamp& a, const TSQLTimeStamp& b);
// Both shifted to UTC, then field by field: negative, 0 or positive (only the sign
// counts). Raises the UTC shift's conversion errors.
int CompareSQLTimeStampOffset(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b);

// ---- validity ----

// Month 1-12, Day 1 to the days of the month, Hour <= 23, Minute and Second <= 59 (Year and
// Fractions are not tested).
bool IsValidSQLTimeStamp(const TSQLTimeStamp& value);
// The same, and TimeZoneHour -12 to 14, TimeZoneMinute <= 59 (<= 0 at hour 14).
bool IsValidSQLTimeStampOffset(const TSQLTimeStampOffset& value);
// Raise EConvertError for impossible values; the null value, a date without a time and a
// time without a date pass. A bad date part of a TSQLTimeStamp gives "'<y>-<m>-<d>' is not
// a valid date"; every other failure "Invalid SQL date/time values". The offset check
// accepts zone hours -14 to 14 (minutes 0 at +-14).
void CheckSQLTimeStamp(const TSQLTimeStamp& value);
void CheckSQLTimeStampOffset(const TSQLTimeStampOffset& value);

// ---- conversions ----

// Date and time of the TDateTime, Fractions = milliseconds.
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
// The same with the zone of the local time now (TimeZoneOffsetMinutes of the result is
// the local offset).
TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value);
// 0 for the null value; otherwise the date with the time of day (Fractions as
// milliseconds). EConvertError naming the fields ("<y>-<m>-<d> ..." for the date,
// "<h>:<n>:<s>.<f> ..." for the time) when they are impossible.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value);
// The same for the date and time of a zoned value; the zone is ignored.
TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& value);
// The date and time in UTC (local - offset): the date moves through the calendar, Second
// and Fractions are kept. A zone of 00:00 copies the fields. An impossible date raises
// the invalid-date error; a result before 0001-01-01 or after 9999-12-31 raises
// "Invalid argument to date encode".
TSQLTimeStamp SQLTimeStampOffsetToUTC(const TSQLTimeStampOffset& value);
// The reverse shift (UTC + offset), same rules.
TSQLTimeStamp SQLTimeStampOffsetToLocal(const TSQLTimeStampOffset& value);

// ---- text ----
//
// Parsing: the date and time go through the platform's date-time parser (DateTime.h) in
// the mode that accepts and drops any number of fraction digits; Fractions then come
// from the digits after the seconds in the text, padded on the right with zeros to
// `digits` (a longer run is kept whole: ".5" gives 500 and ".123456" 123456 with 3 digits).
// The Try forms answer False with the null value when the text does not parse or the
// result is not valid (also when the fraction digits do not fit 32 bits).

// Under the process-wide default settings. An empty text answers False at once and leaves
// the output untouched.
bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& value, int digits);
// Under the given settings; an empty text fails like any other (null value).
bool TryStrToSQLTimeStampWithSettings(std::string_view text, TSQLTimeStamp& value,
                                      const TFormatSettings& formatSettings, int digits);
// EConvertError "Could not parse SQL TimeStamp string".
TSQLTimeStamp StrToSQLTimeStamp(std::string_view text, int digits);
// "<date> <time>[ <sign><hh>:<mm>]": the zone follows the first blank after the first
// time separator; '-' makes it negative, any other sign character counts as positive.
// No zone (or only blanks after the time) is 00:00. A zone that is no time raises the
// time parser's EConvertError. An empty text answers False and leaves the output
// untouched.
bool TryStrToSQLTimeStampOffset(std::string_view text, TSQLTimeStampOffset& value, int digits);
// EConvertError "Could not parse SQL TimeStamp Offset string".
TSQLTimeStampOffset StrToSQLTimeStampOffset(std::string_view text, int digits);

// The text of a value by a format string (an empty format means "c"). The tokens are those
// of FormatDateTime (DateTime.h) on the value's own fields, except:
//   z to zzzzzzz  Fractions padded on the left with zeros to the count (longer runs count
//                 as 7); a value with more digits than the count shows its first count digits
//   m, mm         minutes only right after an hour token; mmm and longer are month names
//   c             the time part is added when Hour, Minute, Second or Fractions is not 0
// Formats named inside the format (c, ddddd, dddddd, t, tt) are expanded; inside an
// expanded format they add nothing. Day names need a real date (else the invalid-date
// error); month names show nothing for a month outside 1-12.
AnsiString SQLTimeStampToStr(std::string_view format, const TSQLTimeStamp& value,
                             const TFormatSettings& formatSettings);

// ---- multi-byte text ----
//
// Texts are UTF-8: a lead byte and the continuation bytes it announces count as one
// character. A continuation byte without a lead byte, and a lead byte whose sequence is cut
// short (by the end of the text or by a byte that does not continue it), count as one
// character each, so every byte belongs to exactly one character. Indexes are 1-based.

// The characters that begin in the first byteCount bytes (byteCount is held to the text;
// 0 for a count of 0 or less).
int32_t ByteToCharLen(std::string_view text, int32_t byteCount) noexcept;
// The bytes of the first charCount characters (at most the whole text; 0 for a count of 0
// or less).
int32_t CharToByteLen(std::string_view text, int32_t charCount) noexcept;
// The number of the character that holds byte byteIndex; 0 for an index outside the text.
int32_t ByteToCharIndex(std::string_view text, int32_t byteIndex) noexcept;
// The index of the first byte of character charIndex; 0 for an index outside the text.
int32_t CharToByteIndex(std::string_view text, int32_t charIndex) noexcept;

// ---- custom variant types ----

// The payload of a TSQLTimeStamp variant: a checked value.
class TSQLTimeStampData : public TPersistent {
  KESTRO_CLASS(TSQLTimeStampData, TPersistent)
 public:
  // CheckSQLTimeStamp first (raises for impossible values).
  explicit TSQLTimeStampData(const TSQLTimeStamp& value);
  explicit TSQLTimeStampData(const TSQLTimeStampData& source);
  TSQLTimeStampData& operator=(const TSQLTimeStampData&) = delete;

  const TSQLTimeStamp& Value() const { return value_; }

 private:
  TSQLTimeStamp value_;
};

// The payload of a TSQLTimeStampOffset variant.
class TSQLTimeStampOffsetData : public TPersistent {
  KESTRO_CLASS(TSQLTimeStampOffsetData, TPersistent)
 public:
  // CheckSQLTimeStampOffset first.
  explicit TSQLTimeStampOffsetData(const TSQLTimeStampOffset& value);
  explicit TSQLTimeStampOffsetData(const TSQLTimeStampOffsetData& source);
  // StrToSQLTimeStampOffset (text, 3).
  explicit TSQLTimeStampOffsetData(std::string_view text);
  TSQLTimeStampOffsetData& operator=(const TSQLTimeStampOffsetData&) = delete;

  const TSQLTimeStampOffset& Value() const { return value_; }

 private:
  TSQLTimeStampOffset value_;
};

class TSQLTimeStampVariantType : public TPublishableVariantType {
  KESTRO_CLASS(TSQLTimeStampVariantType, TPublishableVariantType)
 public:
  void Clear(Variant& v) const override;
  void Copy(Variant& dest, const Variant& src) const override;
  int Compare(const Variant& left, const Variant& right) const override;
  TObject* GetInstance(const Variant& v) const override;
};

class TSQLTimeStampOffsetVariantType : public TPublishableVariantType {
  KESTRO_CLASS(TSQLTimeStampOffsetVariantType, TPublishableVariantType)
 public:
  void Clear(Variant& v) const override;
  void Copy(Variant& dest, const Variant& src) const override;
  int Compare(const Variant& left, const Variant& right) const override;
  TObject* GetInstance(const Variant& v) const override;
};

// The type codes (varEmpty before the start-up registration).
TVarType VarSQLTimeStamp();
TVarType VarSQLTimeStampOffset();

// dest := a variant of the type holding the value (the null value when none is given);
// an impossible value raises the check's EConvertError and leaves dest Empty.
void VarSQLTimeStampCreate(Variant& dest, const TSQLTimeStamp& value = NullSQLTimeStamp);
Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value);
void VarSQLTimeStampSet(Variant& dest, const TSQLTimeStamp& value);
void VarSQLTimeStampOffsetCreate(Variant& dest, const TSQLTimeStampOffset& value = NullSQLTimeStampOffset);
Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& value);
void VarSQLTimeStampOffsetSet(Variant& dest, const TSQLTimeStampOffset& value);

bool VarIsSQLTimeStamp(const Variant& v);
bool VarIsSQLTimeStampOffset(const Variant& v);

// Empty and Null give the null value; a double or a date DateTimeToSQLTimeStamp; a variant
// of the type its value; anything else (text included) EVariantError "Invalid variant
// type cast".
TSQLTimeStamp VarToSQLTimeStamp(const Variant& v);
// Empty and Null give the null value; 8-bit or UTF-16 text StrToSQLTimeStampOffset (text,
// 3); a double or a date DateTimeToSQLTimeStampOffset (the local zone); a variant of the
// type its value; anything else EVariantError "Invalid variant type cast".
TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant& v);

}  // namespace kestro
