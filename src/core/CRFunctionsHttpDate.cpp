// Internet message dates: the parser and the two writers.
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/CRFunctions.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

// Sunday comes first because day numbers here run from 1 for Sunday; DayNameIndex adds 1 to the
// index and the writers subtract it.
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Month names for reading, searched row by row. The French names with É (0xC9) and
// Û (0xDB) are ISO 8859-1 bytes: they match only text in that encoding.
const char* const kMonthRows[8][12] = {
    {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
    {"", "", "", "", "", "JUNE", "JULY", "", "SEPT", "", "", ""},
    {"ENO", "FBRO", "MZO", "AB", "", "", "", "AGTO", "SBRE", "OBRE", "NBRE", "DBRE"},
    {"", "", "MRZ", "", "MAI", "", "", "", "", "OKT", "", "DEZ"},
    {"", "", "MRT", "", "MEI", "", "", "", "", "OKT", "", ""},
    {"", "", "", "", "MAJ", "", "", "AVG", "", "", "", ""},
    {"JANV", "F\xC9V", "MARS", "AVR", "MAI", "JUIN", "JUIL", "AO\xDB", "SEPT", "", "", "D\xC9" "C"},
    {"", "F\xC9VR", "", "", "", "", "JUI", "AO\xDBT", "", "", "", ""},
};

// Offset must be a sign, two hour digits and two minute digits, because ZoneToOffset cuts it at
// these fixed places without checking the length again.
struct TZoneAbbreviation {
  const char* Name;
  const char* Offset;
};

// Searched in this order; the first entry of a name wins. Several abbreviations name more
// than one zone. EST, EDT, CST and CDT come first with their North American offsets,
// which RFC 5322 gives them (date headers use them in that sense).
const TZoneAbbreviation kZones[] = {
    {"A", "+0100"}, {"ACDT", "+1030"}, {"ACST", "+0930"}, {"ACT", "+0800"}, {"ADT", "-0300"},
    {"AEDT", "+1100"}, {"AEST", "+1000"}, {"AFT", "+0430"}, {"AKDT", "-0800"}, {"AKST", "-0900"},
    {"AMST", "-0300"}, {"AMST", "+0500"}, {"AMT", "-0400"}, {"AMT", "+0400"}, {"ART", "-0300"},
    {"AST", "-0400"}, {"AST", "+0300"}, {"AWDT", "+0900"}, {"AWST", "+0800"}, {"AZOST", "-0100"},
    {"AZT", "+0400"}, {"B", "+0200"}, {"BDT", "+0800"}, {"BIOT", "+0600"}, {"BIT", "-1200"},
    {"BOT", "-0400"}, {"BRT", "-0300"}, {"BST", "+0100"}, {"BST", "+0600"}, {"BTT", "+0600"},
    {"C", "+0300"}, {"CAT", "+0200"}, {"CCT", "+0630"}, {"CDT", "-0500"}, {"CDT", "+1030"},
    {"CEDT", "+0200"}, {"CEST", "+0200"}, {"CET", "+0100"}, {"CHADT", "+1345"}, {"CHAST", "+1245"},
    {"CHOT", "+0800"}, {"ChST", "+1000"}, {"CHUT", "+1000"}, {"CIST", "-0800"}, {"CIT", "+0800"},
    {"CKT", "-1000"}, {"CLST", "-0300"}, {"CLT", "-0400"}, {"COST", "-0400"}, {"COT", "-0500"},
    {"CST", "-0600"}, {"CST", "+1030"}, {"CST", "+0930"}, {"CST", "+0800"}, {"CST", "-0500"},
    {"CT", "+0800"}, {"CVT", "-0100"}, {"CWST", "+0845"}, {"CXT", "+0700"}, {"D", "+0400"},
    {"DAVT", "+0700"}, {"DDUT", "+1000"}, {"DFT", "+0100"}, {"E", "+0500"}, {"EASST", "-0500"},
    {"EAST", "-0600"}, {"EAT", "+0300"}, {"ECT", "-0400"}, {"ECT", "-0500"}, {"EDT", "-0400"},
    {"EDT", "+1100"}, {"EEDT", "+0300"}, {"EEST", "+0300"}, {"EET", "+0200"}, {"EGST", "+0000"},
    {"EGT", "-0100"}, {"EIT", "+0900"}, {"EST", "-0500"}, {"EST", "+1100"}, {"EST", "+1000"},
    {"F", "+0600"}, {"FET", "+0300"}, {"FJT", "+1200"}, {"FKST", "-0300"}, {"FKST", "-0300"},
    {"FKT", "-0400"}, {"FNT", "-0200"}, {"G", "+0700"}, {"GALT", "-0600"}, {"GAMT", "-0900"},
    {"GET", "+0400"}, {"GFT", "-0300"}, {"GILT", "+1200"}, {"GIT", "-0900"}, {"GMT", "+0000"},
    {"GST", "-0200"}, {"GST", "+0400"}, {"GYT", "-0400"}, {"H", "+0800"}, {"HAA", "-0300"},
    {"HAC", "-0500"}, {"HADT", "-0900"}, {"HAE", "-0400"}, {"HAEC", "+0200"}, {"HAP", "-0700"},
    {"HAR", "-0600"}, {"HAST", "-1000"}, {"HAT", "-0230"}, {"HAY", "-0800"}, {"HKT", "+0800"},
    {"HMT", "+0500"}, {"HNA", "-0400"}, {"HNC", "-0600"}, {"HNE", "-0500"}, {"HNP", "-0800"},
    {"HNR", "-0700"}, {"HNT", "-0330"}, {"HNY", "-0900"}, {"HOVT", "+0700"}, {"HST", "-1000"},
    {"I", "+0900"}, {"ICT", "+0700"}, {"IDT", "+0300"}, {"IOT", "+0300"}, {"IRDT", "+0430"},
    {"IRKT", "+0900"}, {"IRST", "+0330"}, {"IST", "+0100"}, {"IST", "+0530"}, {"IST", "+0200"},
    {"JST", "+0900"}, {"K", "+1000"}, {"KGT", "+0600"}, {"KOST", "+1100"}, {"KRAT", "+0700"},
    {"KST", "+0900"}, {"L", "+1100"}, {"LHST", "+1030"}, {"LHST", "+1100"}, {"LINT", "+1400"},
    {"M", "+1200"}, {"MAGT", "+1200"}, {"MART", "-0930"}, {"MAWT", "+0500"}, {"MDT", "-0600"},
    {"MEHSZ", "+0300"}, {"MEST", "+0200"}, {"MESZ", "+0200"}, {"MET", "+0100"}, {"MEZ", "+0100"},
    {"MHT", "+1200"}, {"MIST", "+1100"}, {"MIT", "-0930"}, {"MMT", "+0630"}, {"MSD", "+0400"},
    {"MSK", "+0300"}, {"MST", "-0700"}, {"MST", "+0800"}, {"MST", "+0630"}, {"MUT", "+0400"},
    {"MVT", "+0500"}, {"MYT", "+0800"}, {"N", "-0100"}, {"NCT", "+1100"}, {"NDT", "-0230"},
    {"NFT", "+1130"}, {"NPT", "+0545"}, {"NST", "-0330"}, {"NT", "-0330"}, {"NUT", "-1100"},
    {"NZDT", "+1300"}, {"NZST", "+1200"}, {"O", "-0200"}, {"OMST", "+0700"}, {"ORAT", "+0500"},
    {"P", "-0300"}, {"PDT", "-0700"}, {"PET", "-0500"}, {"PETT", "+1200"}, {"PGT", "+1000"},
    {"PHOT", "+1300"}, {"PKT", "+0500"}, {"PMDT", "-0200"}, {"PMST", "-0300"}, {"PONT", "+1100"},
    {"PST", "-0800"}, {"PST", "+0800"}, {"PYST", "-0300"}, {"PYT", "-0400"}, {"Q", "-0400"},
    {"R", "-0500"}, {"RET", "+0400"}, {"ROTT", "-0300"}, {"S", "-0600"}, {"SAKT", "+1100"},
    {"SAMT", "+0400"}, {"SAST", "+0200"}, {"SBT", "+1100"}, {"SCT", "+0400"}, {"SGT", "+0800"},
    {"SLST", "+0530"}, {"SRT", "-0300"}, {"SST", "-1100"}, {"SST", "+0800"}, {"SYOT", "+0300"},
    {"T", "-0700"}, {"TAHT", "-1000"}, {"THA", "+0700"}, {"TFT", "+0500"}, {"TJT", "+0500"},
    {"TKT", "+1300"}, {"TLT", "+0900"}, {"TMT", "+0500"}, {"TOT", "+1300"}, {"TVT", "+1200"},
    {"U", "-0800"}, {"UCT", "+0000"}, {"ULAT", "+0800"}, {"UT", "+0000"}, {"UTC", "+0000"},
    {"UYST", "-0200"}, {"UYT", "-0300"}, {"UZT", "+0500"}, {"V", "-0900"}, {"VET", "-0430"},
    {"VLAT", "+1000"}, {"VOLT", "+0400"}, {"VOST", "+0600"}, {"VUT", "+1100"}, {"W", "-1000"},
    {"WAKT", "+1200"}, {"WAST", "+0200"}, {"WAT", "+0100"}, {"WDT", "+0900"}, {"WEDT", "+0100"},
    {"WEST", "+0100"}, {"WET", "+0000"}, {"WIT", "+0700"}, {"WST", "+0900"}, {"WST", "+0800"},
    {"X", "-1100"}, {"Y", "-1200"}, {"YAKT", "+1000"}, {"YEKT", "+0600"}, {"Z", "+0000"},
};
// Adding or removing an entry means changing this number too.
static_assert(sizeof(kZones) / sizeof(kZones[0]) == 245);

// The text as a decimal number; false when it is none.
bool NumberField(std::string_view text, int& value) {
  int32_t v;
  if (!TryStrToInt(AnsiString(text), v)) return false;
  value = v;
  return true;
}

int NumberFieldOr(std::string_view text, int fallback) {
  int value;
  return NumberField(text, value) ? value : fallback;
}

// The text up to the first separator; s loses it, the separator and the blanks after.
AnsiString TakeField(AnsiString& s, char separator) {
  // Without a separator pos is npos, so substr takes the whole text and s becomes empty. The field
  // is copied out before s is replaced.
  const size_t pos = s.find(separator);
  AnsiString field = s.substr(0, pos);
  s = pos == AnsiString::npos ? AnsiString() : TrimLeft(std::string_view(s).substr(pos + 1));
  return field;
}

// Reads the same field as TakeField but leaves s alone, so the caller can decide on the order of
// fields before taking one.
std::string_view PeekField(std::string_view s, char separator) { return s.substr(0, s.find(separator)); }

// Bytes from 0x80 up count as letters, as they belong to non-ASCII characters. Digits do not, so
// the PM in "8:49PM" is still a word of its own.
bool IsWordByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80;
}

// The position of marker as a word of its own (no letter on either side), or npos.
size_t FindMarker(std::string_view s, std::string_view marker) {
  // A rejected hit is not the end: the search goes on one byte later. In "AMST" the S after AM
  // rules it out, so the zone name is not taken for a marker. The search is case-sensitive.
  for (size_t i = s.find(marker); i != std::string_view::npos; i = s.find(marker, i + 1)) {
    const bool before = i > 0 && IsWordByte(s[i - 1]);
    const bool after = i + marker.size() < s.size() && IsWordByte(s[i + marker.size()]);
    if (!before && !after) return i;
  }
  return std::string_view::npos;
}

// The Unix epoch on the time stamp scale: 25569 days separate 1899-12-30 from 1970-01-01, and
// DateDelta covers the days before. The cast comes before the multiplication because the product
// exceeds 32 bits.
constexpr int64_t kUnixEpochMSecs = static_cast<int64_t>(DateDelta + 25569) * MSecsPerDay;

// The local offset from UTC in minutes in force at the UTC instant.
int32_t LocalOffsetMinutesAtUtc(int64_t utcMSecs) {
  int64_t seconds = utcMSecs - kUnixEpochMSecs;
  // Rounds down to whole seconds, before 1970 as well. -1500 ms becomes -((1500 + 999) / 1000) =
  // -2, where plain division would give -1.
  seconds = seconds >= 0 ? seconds / 1000 : -((-seconds + 999) / 1000);
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  // localtime_r fails when the year does not fit into tm; the general local offset stands in then.
  if (localtime_r(&t, &tm) == nullptr) return LocalUtcOffsetMinutes();
  return static_cast<int32_t>(tm.tm_gmtoff / 60);
}

// Shared by both writers. They index the name tables with dow - 1 and month - 1, so the exception
// has to leave before any table is read.
void DecodeForWriting(TDateTime dt, Word& year, Word& month, Word& day, Word& dow, Word& hour, Word& min,
                      Word& sec) {
  if (!DecodeDateFully(dt, year, month, day, dow)) throw EConvertError("Invalid date-time value");
  Word msec;
  DecodeTime(dt, hour, min, sec, msec);
}

}  // namespace

// The precision sets a minimum of two digits: 5 gives "05", while longer numbers are not cut.
AnsiString TwoDigits(int n) { return Format("%0.2d", {n}); }

// Returns 1 for Sunday to 7 for Saturday, ignoring case, or 0. The whole text must match, so a
// caller with a longer word passes its first three letters.
int DayNameIndex(std::string_view text) {
  for (int i = 0; i < 7; ++i)
    if (AnsiSameText(text, kDayNames[i])) return i + 1;
  return 0;
}

// Returns 1 to 12, or 0 for an unknown name. The column gives the month whichever row matches, so
// "Oct" and "Okt" both give 10. Empty table cells are skipped.
int MonthNameIndex(std::string_view text) {
  if (text.empty()) return 0;
  for (const auto& row : kMonthRows)
    for (int m = 0; m < 12; ++m)
      if (row[m][0] != '\0' && AnsiSameText(text, row[m])) return m + 1;
  return 0;
}

AnsiString ZoneAbbreviationOffset(std::string_view abbreviation) {
  for (const auto& zone : kZones)
    if (AnsiSameText(abbreviation, zone.Name)) return zone.Offset;
  // An unknown name gets a text of the same shape as a table entry, which ZoneToOffset turns into
  // zero.
  return "-0000";
}

// Returns the offset as a fraction of a day, positive east of UTC: "-0330" gives -3.5 / 24. Empty,
// unknown or malformed zones give 0, so a caller cannot tell them from UTC.
TDateTime ZoneToOffset(std::string_view zone) {
  AnsiString text = Trim(zone);
  // Only the first word counts, so a trailing remark as in "+0200 (CEST)" is ignored.
  text = text.substr(0, text.find(' '));
  if (text.empty()) return 0;
  if (text[0] == '+' || text[0] == '-') {
    // Brings "+05:30" and "+05" to the five-character form "+0530" that the code below cuts up.
    if (text.size() == 6 && text[3] == ':') text.erase(3, 1);
    else if (text.size() == 3) text += "00";
    if (text.size() != 5 || !IsIntegerText(std::string_view(text).substr(1, 2)) ||
        !IsIntegerText(std::string_view(text).substr(3, 2)))
      return 0;
  } else {
    text = ZoneAbbreviationOffset(text);
  }
  int hours, minutes;
  if (!NumberField(std::string_view(text).substr(1, 2), hours) ||
      !NumberField(std::string_view(text).substr(3, 2), minutes))
    return 0;
  TDateTime offset;
  // Negative parts are possible, since two characters such as "-1" also read as a number. The
  // range test must precede the casts to Word, which would wrap them.
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 ||
      !TryEncodeTime(static_cast<Word>(hours), static_cast<Word>(minutes), 0, 0, offset))
    return 0;
  return text[0] == '-' ? -offset : offset;
}

// Consumes s from the front. From "Sun, 06 Nov 1994 08:49:37 GMT" it leaves "GMT" in s, and dt
// holds the time as written, with no zone applied. On failure dt is 0 and s may already have lost
// some fields.
bool ParseHttpDate(AnsiString& s, TDateTime& dt) {
  dt = 0;
  s = Trim(s);
  if (s.empty()) return false;

  // An optional day name: its word goes ("Sun,06" is read as "Sun, 06").
  if (s.size() >= 3 && DayNameIndex(std::string_view(s).substr(0, 3)) > 0) {
    if (s.size() > 4 && s[3] == ',' && s[4] != ' ') s = s.substr(0, 4) + " " + s.substr(4);
    // Three letters were tested but the whole word is removed, so the long form "Sunday," goes as
    // well.
    TakeField(s, ' ');
  }

  // Day and month, in either order, separated by '-' (RFC 850) or blanks.
  const size_t dash = s.find('-');
  // The dash must come before the first blank; otherwise the sign of a zone such as "-0500" at the
  // end would select the RFC 850 form.
  const char separator = dash != AnsiString::npos && dash > 0 && dash < s.find(' ') ? '-' : ' ';
  int day, month;
  if (MonthNameIndex(PeekField(s, separator)) == 0) {
    // A day that is no number counts as 1, whereas an unknown month becomes 0 and is rejected
    // further down.
    day = NumberFieldOr(TakeField(s, separator), 1);
    month = MonthNameIndex(TakeField(s, separator));
  } else {
    month = MonthNameIndex(TakeField(s, separator));
    day = NumberFieldOr(TakeField(s, separator), 1);
  }

  // The year; in the asctime form the time comes first and is put back before the rest.
  AnsiString yearWord = TakeField(s, ' ');
  int year;
  if (!NumberField(yearWord, year)) {
    // For "08:49:37 1994" the first word is no number, so it is kept, 1994 is taken as the year,
    // and s becomes "08:49:37" again. TrimRight drops the blank left when nothing follows the
    // year.
    const AnsiString timeWord = yearWord;
    yearWord = TakeField(s, ' ');
    s = TrimRight(timeWord + " " + s);
    if (!NumberField(yearWord, year)) return false;
  }
  // The length of the word decides, not its value: "49" gives 2049, "50" gives 1950 and "104"
  // gives 2004, but "0094" stays the year 94.
  if (yearWord.size() == 2) year += year <= 49 ? 2000 : 1900;
  else if (yearWord.size() == 3) year += 1900;
  // The ranges are tested first because the casts to Word would wrap larger numbers into valid
  // ones. TryEncodeDate then refuses days the month does not have, such as 31 February.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 ||
      !TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), dt)) {
    dt = 0;
    return false;
  }

  // A 12-hour time: AM or PM as a word of its own; what follows it stays for the zone.
  bool am = false, pm = false;
  size_t marker = FindMarker(s, "AM");
  if (marker != AnsiString::npos) {
    am = true;
  } else if ((marker = FindMarker(s, "PM")) != AnsiString::npos) {
    pm = true;
  }
  // The marker must go before the time is split off, otherwise "8:49PM" would have the unreadable
  // minute field "49PM". In "8:49 PM EST" two blanks remain, and TakeField skips the extra one.
  if (marker != AnsiString::npos) s = TrimRight(s.erase(marker, 2));

  // The time: fields split at '.' when one comes before the first blank, else at ':'.
  const size_t dot = s.find('.');
  const char timeSeparator = dot != AnsiString::npos && dot < s.find(' ') ? '.' : ':';
  // Without a separator there is no time: dt stays at midnight and s is left for the zone.
  if (s.find(timeSeparator) != AnsiString::npos) {
    AnsiString timeWord = TakeField(s, ' ');
    int fields[3] = {0, 0, 0};
    // Missing or unreadable fields stay 0, so "08:49" means 08:49:00. Anything after the third
    // field is ignored.
    for (int& field : fields) {
      if (timeWord.empty()) break;
      const size_t pos = timeWord.find(timeSeparator);
      field = NumberFieldOr(std::string_view(timeWord).substr(0, pos), 0);
      timeWord = pos == AnsiString::npos ? AnsiString() : timeWord.substr(pos + 1);
    }
    int hour = fields[0];
    // 12 AM is hour 0 and 12 PM stays 12; 1 PM becomes 13. An hour already above 12 is kept with
    // PM.
    if (am && hour == 12) hour = 0;
    if (pm && hour < 12) hour += 12;
    TDateTime time;
    if (hour < 0 || hour > 23 || fields[1] < 0 || fields[1] > 59 || fields[2] < 0 || fields[2] > 59 ||
        !TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(fields[1]), static_cast<Word>(fields[2]), 0,
                       time)) {
      dt = 0;
      return false;
    }
    // In a negative date-time the time of day counts away from zero: day -1 at 06:00 is -1.25, so
    // the time is subtracted.
    dt = dt >= 0 ? dt + time : dt - time;
  }
  s = TrimLeft(s);
  return true;
}

// Ignores the zone left in s and returns the time as written. A result of 0 stands for failure but
// is also 1899-12-30 at midnight.
TDateTime HttpDateToDateTime(std::string_view text) {
  AnsiString s(text);
  TDateTime dt;
  return ParseHttpDate(s, dt) ? dt : 0;
}

TDateTime HttpDateToLocalDateTime(std::string_view text) {
  AnsiString s(text);
  TDateTime dt;
  if (!ParseHttpDate(s, dt)) return 0;
  // In milliseconds of time stamps, so that dates before 1899-12-30 shift correctly too.
  const int64_t zone = std::llround(ZoneToOffset(s) * MSecsPerDay);
  // Subtracting the zone gives UTC: 08:00 +0200 becomes 06:00. A date without a zone is taken as
  // UTC, since ZoneToOffset returns 0 for empty text.
  const int64_t utc = TimeStampToMSecs(DateTimeToTimeStamp(dt)) - zone;
  // The offset is looked up for this instant, not for today, so a summer date gets summer time in
  // winter too. That is why UTC has to be computed first.
  const int64_t local = utc + static_cast<int64_t>(LocalOffsetMinutesAtUtc(utc)) * SecsPerMin * MSecsPerSec;
  if (local < MSecsPerDay) return 0;  // before 0001-01-01: no date-time
  return TimeStampToDateTime(MSecsToTimeStamp(local));
}

AnsiString ZoneOffsetText(int32_t minutes, bool useGmtForZero) {
  if (minutes == 0 && useGmtForZero) return "GMT";
  // Hours and minutes are split from the magnitude so that the sign appears only once: -210 gives
  // 3 and 30, hence "-0330". Widening first keeps the lowest int32_t value from overflowing.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(minutes));
  AnsiString text = Format(" %0.2d%0.2d", {magnitude / 60, magnitude % 60});
  // Replaces the leading blank that the format string reserves for the sign. Zero gets '+', so
  // without useGmtForZero it reads "+0000".
  text[0] = minutes < 0 ? '-' : '+';
  return text;
}

// Writes the fields of dt unchanged and labels them GMT, so the caller must pass a time already in
// UTC.
AnsiString DateTimeToHttpDate(TDateTime dt) {
  Word year, month, day, dow, hour, min, sec;
  DecodeForWriting(dt, year, month, day, dow, hour, min, sec);
  return Format("%s, %s %s %s %s:%s:%s GMT", {kDayNames[dow - 1], TwoDigits(day), kMonthNames[month - 1],
                                              IntToStr(year), TwoDigits(hour), TwoDigits(min), TwoDigits(sec)});
}

// Expects local time: the fields are written as they are, followed by the local offset for dt
// itself. Unlike in DateTimeToHttpDate, the day is not padded, as in "Sun, 6 Nov 1994 08:49:37
// +0100".
AnsiString DateTimeToRfc822Text(bool useGmtForZero, TDateTime dt) {
  Word year, month, day, dow, hour, min, sec;
  DecodeForWriting(dt, year, month, day, dow, hour, min, sec);
  return Format("%s, %d %s %d %s:%s:%s %s",
                {kDayNames[dow - 1], static_cast<int>(day), kMonthNames[month - 1], static_cast<int>(year),
                 TwoDigits(hour), TwoDigits(min), TwoDigits(sec),
                 ZoneOffsetText(LocalUtcOffsetMinutes(dt), useGmtForZero)});
}

}  // namespace kestro
