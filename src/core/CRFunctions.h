// CRFunctions: the drawer of small routines every layer reaches for.
//
//  - pointer arithmetic and the extra bit conversions (CRBitConverter);
//  - the locale's code page, the platform code-page converter and the UTF-8 / UTF-16
//    conversions, including forms that fill a fixed buffer to its last byte;
//  - BCD digit routines, variant and GUID helpers, text slicing and searching,
//    hexadecimal text, tick counts, the local time-zone offset and date arithmetic,
//    events, thread and class tests, the module's own file and the user name.
//
// Texts are 8-bit (UTF-8) unless said otherwise; character positions are 1-based, byte
// positions of arrays 0-based.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Bcd.h"
#include "platform/Classes.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Guid.h"
#include "platform/Methods.h"
#include "platform/Threads.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

// =====================================================================================
// Pointer arithmetic
// =====================================================================================

// address + offset (a 32-bit offset is sign-extended). Computed on the address value, so
// stepping from a nil base is well defined.
inline void* PtrOffset(void* address, intptr_t offset) noexcept {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) + static_cast<uintptr_t>(offset));
}
inline const void* PtrOffset(const void* address, intptr_t offset) noexcept {
  return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(address) + static_cast<uintptr_t>(offset));
}

// a - b as a signed number.
inline int64_t PtrSubtract(const void* a, const void* b) noexcept {
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(a) - reinterpret_cast<uintptr_t>(b));
}

// 1 when a > b, -1 when a < b, 0 when equal; addresses compared as unsigned numbers.
inline int PtrCompare(const void* a, const void* b) noexcept {
  uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}
inline int PtrCompare(const void* a, int32_t offsetA, const void* b, int32_t offsetB) noexcept {
  return PtrCompare(PtrOffset(a, offsetA), PtrOffset(b, offsetB));
}
inline int PtrCompare(const void* a, int64_t offsetA, const void* b, int64_t offsetB) noexcept {
  return PtrCompare(PtrOffset(a, static_cast<intptr_t>(offsetA)), PtrOffset(b, static_cast<intptr_t>(offsetB)));
}

// =====================================================================================
// CRBitConverter
// =====================================================================================

class CRBitConverter {
 public:
  CRBitConverter() = delete;
  static float Int32BitsToSingle(int32_t value) noexcept;
  static int32_t SingleToInt32Bits(float value) noexcept;
  // The 80-bit extended number held in the first 10 bytes (the plain Exception "Invalid
  // buffer length" when the array has fewer).
  static Extended ToExtended(const TBytes& bytes);
  static Extended ToExtended(const void* bytes) noexcept;
  // A 10-byte array holding the number.
  static TBytes GetBytes(Extended value);
};

// =====================================================================================
// Code pages
// =====================================================================================

// The locale identifier the ANSI code page is chosen from, e.g. "en_US" or "sr-Latn_RS":
// the first non-empty of LC_ALL, LC_CTYPE and LANG with its ".encoding" suffix dropped and
// a "@latin" / "@cyrillic" modifier made "-Latn" / "-Cyrl" after the language (other
// modifiers are dropped); "C" and "POSIX" give "". At most 255 bytes.
AnsiString LocaleIdentifierFromValues(std::string_view lcAll, std::string_view lcCtype, std::string_view lang);
// The identifier of the process environment, or the one set by SetLocaleIdentifier.
AnsiString CurrentLocaleIdentifier();
// Replaces the environment as the source of CurrentLocaleIdentifier (tests); an empty
// function restores it. Encodings made before keep their code page.
void SetLocaleIdentifierSource(std::function<AnsiString()> source);

// The Windows code page of a locale identifier (1252 when nothing more specific fits).
int32_t GetSystemCodePage(std::string_view localeIdentifier);
// The code page of the current locale.
int32_t GetSystemCodePage();

// The lead bytes of a multi-byte code page (932, 936, 949, 950); nullptr for every other
// page. Entry b is true when byte b starts a two-byte character.
const bool* CodePageLeadBytes(int32_t codePage) noexcept;

// The platform code-page converter: iconv between UTF-16 and "CP<n>". Characters that the
// page cannot hold become '?', bytes that are not a character of the page become '?'.
// Conversions are serialised per converter, so one converter may be shared by threads.
class TCodePageConverter {
 public:
  // Raises the plain Exception "Code page <n> is not supported" when iconv lacks the page.
  explicit TCodePageConverter(int32_t codePage);
  ~TCodePageConverter();
  TCodePageConverter(const TCodePageConverter&) = delete;
  TCodePageConverter& operator=(const TCodePageConverter&) = delete;

  int32_t CodePage() const { return code_page_; }
  // True when no byte of the page starts a longer sequence.
  bool IsSingleByte() const { return single_byte_; }

  TBytes FromUtf16(std::u16string_view text) const;
  void FromUtf16(std::u16string_view text, TBytes& out) const;
  WideString ToUtf16(const uint8_t* bytes, size_t count) const;

 private:
  void Run(void* cd, const char* in, size_t inSize, size_t unitSize, bool toUtf16, std::vector<char>& out) const;

  int32_t code_page_;
  bool single_byte_ = true;
  void* to_page_ = nullptr;    // iconv_t UTF-16LE -> page
  void* from_page_ = nullptr;  // iconv_t page -> UTF-16LE
  TBytes replacement_;         // '?' in the page
  mutable std::mutex lock_;
};

// The code page of the locale, read once (GetSystemCodePage) and kept until the unit's
// shut-down; the ANSI encoding converts in it.
int32_t LocaleCodePage();
// The converter of that code page, made on first use and kept until the unit's shut-down.
// Raises "Code page <n> is not supported" when the page cannot be converted.
TCodePageConverter& LocaleCodePageConverter();
// Unit shut-down: frees that converter and forgets the code page.
void FreeLocaleCodePageConverter();

// Locale code page <-> UTF-8 (empty for empty input).
AnsiString AnsiToUtf8(std::string_view ansiText);
AnsiString Utf8ToAnsi(std::string_view utf8Text);

// =====================================================================================
// UTF-8 and UTF-16
// =====================================================================================
//
// UTF-16 to UTF-8: a unit below 0x80 gives one byte, below 0x800 two; a high surrogate
// followed by a low one gives the four-byte form and consumes both; an unpaired surrogate
// gives nothing; every other unit three bytes.
// UTF-8 to UTF-16: invalid input never raises, it becomes '?': a stray continuation byte,
// a lead byte not followed by its continuation bytes (one '?' for the bytes up to the
// first byte that is not a continuation), a sequence that the end of the input cuts off
// (one '?' for its lead byte; the rest are stray), overlong forms, surrogates, U+FFFE and
// U+FFFF, code points above U+10FFFF and the leads F8-FF. A code point above U+FFFF gives
// a surrogate pair.

AnsiString Utf8EncodeString(std::u16string_view text);
WideString Utf8DecodeString(std::string_view text);

// Converts into destination (capacity bytes), stopping before the first character that
// does not fit into capacity - 1 bytes, and writes a terminating zero after it. Returns
// the bytes written plus one (0 when capacity < 1: nothing is written). A nil destination
// writes nothing and returns the bytes the whole source needs plus one.
int32_t Utf16ToUtf8Buffer(void* destination, int32_t capacity, const WideChar* source, int32_t count) noexcept;

// Fills destination to its last byte, no terminator; returns the bytes written. When the
// whole text fits it is written. Otherwise the characters before the last one are
// written into capacity - 1 bytes; the last character follows when they all fit and it
// fits in what is left, else one '?' marks the cut. A nil destination gives the bytes the
// whole source needs; a count of 0 gives 0.
int32_t Utf16ToUtf8Exact(void* destination, int32_t capacity, const WideChar* source, int32_t count) noexcept;

// The other direction, capacity in UTF-16 units: the characters in order while they fit,
// a surrogate pair never split; nothing is written beyond the capacity. A nil destination
// gives the units the whole source needs; a byte count of 0 gives 0.
int32_t Utf8ToUtf16Exact(WideChar* destination, int32_t capacity, const void* source, int32_t count) noexcept;

// Offset of the last byte among the last 6 (or all when there are fewer) that is not a
// continuation byte; count - 1 when all are; -1 for a count of 0.
int32_t Utf8LastCharStart(const void* bytes, int32_t count) noexcept;
// The number of bytes at the end that begin a multi-byte sequence the block cuts off;
// 0 when the block ends on a complete character.
int32_t Utf8IncompleteTailLength(const void* bytes, int32_t count) noexcept;

// Swap the two bytes of every 16-bit unit (an odd last byte is left alone / not copied).
void SwapBytes16(void* address, int32_t byteCount) noexcept;
void SwapBytes16Copy(const void* source, void* destination, int32_t byteCount) noexcept;

// Raw conversions behind the routines above. Utf16ToUtf8Raw writes complete characters
// while they fit into capacity bytes (dst nullptr: counts them all) and reports the
// source units consumed; Utf8ToUtf16Raw the same in units, never splitting a pair.
size_t Utf16ToUtf8Raw(const WideChar* src, size_t count, uint8_t* dst, size_t capacity,
                      size_t* consumed = nullptr) noexcept;
size_t Utf8ToUtf16Raw(const uint8_t* src, size_t count, WideChar* dst, size_t capacity,
                      size_t* consumed = nullptr) noexcept;

// =====================================================================================
// Errors of this unit
// =====================================================================================

KESTRO_EXCEPTION(EArgumentException, Exception);
KESTRO_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);

// =====================================================================================
// Decimals, variants and GUIDs
// =====================================================================================

// 10 to the power n for n >= 0: exact table values up to 1e18, beyond that 1e18 for
// every full 18 times the table value of the rest (Power10(40) = 1e18 * 1e18 * 1e4).
double Power10(uint32_t n) noexcept;

// The number of digits from the first to the last non-zero digit (0 for zero):
// 1200 gives 2, 0.0120 gives 2.
int BcdPrecision(const TBcd& bcd) noexcept;
// The fraction digits up to the last non-zero one: 1.50 gives 1, 12.00 gives 0. Also
// right for a record whose places exceed its precision (0.0005 held as one digit and
// four places gives 4).
int BcdScale(const TBcd& bcd) noexcept;
// True when every fraction digit is zero.
bool BcdIsInteger(const TBcd& bcd) noexcept;
// True when all 32 digit bytes are zero (sign and precision not looked at).
bool BcdIsZero(const TBcd& bcd) noexcept;
// Writes source re-scaled to precision and places into destination, cutting (never
// rounding) lost fraction digits; true when no non-zero digit was lost. A precision
// above 64 answers false and leaves destination alone. The sign stays; the special bit
// is cleared.
bool NormalizeBcd(const TBcd& source, TBcd& destination, int precision, int places) noexcept;

// A number or text variant as a decimal: small integers, floats and currency, the
// 32-bit unsigned and 64-bit integers (exactly, through their decimal text), texts
// (StrToBcd) and decimals held in an "FMTBcd" custom variant. Anything else raises
// EConvertError "Cannot convert type"; a text that is no number raises StrToBcd's error.
TBcd VarToBcd(const Variant& value);
// Currency to a decimal of precision 32 with 4 places / back (EBcdOverflowException
// "BCD overflow" when the value leaves the currency range).
TBcd CurrToBcdDefault(Currency value);
Currency BcdToCurr(const TBcd& bcd);

// A variant array from (low, high) bound pairs, dimension 1 first.
Variant CreateVarArray(std::span<const int32_t> bounds, TVarType elementType);

// The braced GUID text parsed; false (guid unchanged) on bad text.
bool TryStrToGUID(std::string_view text, TGUID& guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" or the same 36 characters without braces;
// upper-case hexadecimal digits.
AnsiString GUIDToText(const TGUID& guid, bool withBraces);

// =====================================================================================
// Text
// =====================================================================================

AnsiString FillString(char c, int count);
WideString FillWideString(WideChar c, int count);
// The first / last count characters (the whole text when count exceeds its length,
// empty when count < 1).
AnsiString LeftStr(std::string_view text, int count);
AnsiString RightStr(std::string_view text, int count);
// 1-based position of sub in text at or after offset; 0 when none (and for an empty sub).
int PosEx(std::string_view sub, std::string_view text, int offset = 1);
// The text without its quotes; doubled quotes inside give one. A text that does not
// start with the quote, and an unterminated quoted text, come back unchanged; what
// follows the closing quote is dropped.
AnsiString DequotedStr(std::string_view text, char quote);
// Index of the first element equal to text (case-sensitive), -1 when none.
int IndexStr(std::string_view text, std::span<const AnsiString> texts);
// The part before the first separator; text becomes the part after it (or empty when
// there is no separator, the whole text being returned).
AnsiString ExtractFirstWord(AnsiString& text, std::string_view separator);
AnsiString GetFirstWord(std::string_view text, std::string_view separator);
// The text cut at every delimiter character (empty parts kept); empty text gives none.
std::vector<AnsiString> SplitByDelimiters(std::string_view text, std::string_view delimiters);

// A set of bytes: bit b is byte b.
using TByteSet = std::bitset<256>;
inline bool CharInSet(uint8_t c, const TByteSet& set) noexcept { return set.test(c); }
bool CharInArray(char c, std::string_view chars) noexcept;

// The byte at the 1-based index, length 1. EArgumentOutOfRangeException
// "String index out of range (%d).  Must be >= %d and <= %d" outside 1 .. length.
int32_t ConvertToUtf32(std::string_view text, int32_t index, int32_t& length);
// The index of the next character: index + 1, or past a whole two-byte character when
// the locale's code page is multi-byte (932, 936, 949, 950) and the byte is a lead byte.
// An index outside 1 .. length fails an assertion.
int32_t NextCharIndex(std::string_view text, int32_t index);
inline int32_t TextLength(std::string_view text) noexcept { return static_cast<int32_t>(text.size()); }
inline void SetTextLength(AnsiString& text, int32_t n) { text.resize(n > 0 ? static_cast<size_t>(n) : 0); }

// True when the whole text is a 64-bit integer for the platform's integer parser
// (leading blanks, sign, $ hex); never for 256 characters or more.
bool IsIntegerText(std::string_view text);

enum TCacheMetadata { cmFalse, cmHour, cmDay, cmMonth, cmTrue };
// "Hour", "Day", "Month", "True", and "False" for anything else.
AnsiString CacheMetadataToText(TCacheMetadata value);

// Two lower-case hexadecimal digits per byte; with the separator's first character
// between bytes (the plain Exception "Invalid input arguments" for an empty separator).
AnsiString BytesToHexStr(std::span<const uint8_t> bytes);
AnsiString BytesToHexStrSep(std::span<const uint8_t> bytes, std::string_view separator);
// Pairs of hexadecimal digits to bytes (an odd first character alone is the first
// byte). Characters from '0' to 'f' that are no digit count as 0; the first pair with
// a character outside '0'..'f' stops the conversion, the rest of the result (sized for
// the whole text) staying 0.
TBytes HexStrToBytes(std::string_view text);

constexpr uint32_t ByteSwap32(uint32_t v) noexcept {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// =====================================================================================
// Time
// =====================================================================================

// Milliseconds of the wall clock since the Unix epoch.
int64_t GetTickCount();
// Milliseconds of a monotonic clock, cut to 32 bits (it wraps after 49.7 days): for
// time-outs measured with TickDiff, which setting the wall clock must not disturb.
uint32_t GetTickCount32();
// end - start for 32-bit ticks, counting through the wrap at 2^32.
constexpr uint32_t TickDiff(uint32_t start, uint32_t end) noexcept {
  return end >= start ? end - start : 0xFFFFFFFFu - start + end + 1;
}
constexpr int64_t TickDiff64(int64_t start, int64_t end) noexcept { return end - start; }

// The current offset of local time from UTC in seconds (positive east of Greenwich),
// read each time. The forms with a flag and a date give the same current offset.
int32_t TimeZoneBiasSeconds();
int32_t TimeZoneBiasSecondsAt(bool daylight, TDateTime date);
int32_t TimeZoneBiasMinutes();

// a + b (b a signed number of days) under the negative-date rule, never below
// -693593.99999999.
TDateTime DateTimeAdd(TDateTime a, TDateTime b) noexcept;
// DateTimeAdd(value, offset seconds / 86400); the flag is ignored.
TDateTime UTCToLocalDateTime(bool flag, TDateTime value);
// That weekday (0 Sunday .. 6 Saturday) of the given week (1 .. 4; 5 the last) of the
// month, at the given time.
TDateTime NthWeekdayOfMonth(int year, int month, int weekday, int week, int hour, int minute, int second,
                            int millisecond);

// A new manual-reset event with that initial state.
std::unique_ptr<TEvent> CreateEvent(bool initialState);

// =====================================================================================
// Threads, methods and classes
// =====================================================================================

bool IsMainThread();
bool IsCurrentThread(TThreadID id);

// Runs the method in the main thread (the platform's synchronisation) and waits for it.
void SynchronizeMethod(const TMethod<void()>& method);
void SynchronizeMethod(void (*procedure)());
void SynchronizeMethod(TThread* thread, const TMethod<void()>& method);

// The object is not nil and its class is the class or derives from it.
bool IsClassByIdentity(const TObject* object, const TClass* cls);
// The object's class or one of its ancestors is named as the class (case-sensitive);
// nil gives false.
bool IsClassByName(const TObject* object, const TClass* cls);
bool InheritsFromClassName(const TObject* object, std::string_view className);
// The process-wide class test, chosen at start-up (by name: this code always runs
// inside a loaded module, whose class records need not be the caller's).
using TIsClassOfFunc = bool (*)(const TObject* object, const TClass* cls);
bool IsClassOf(const TObject* object, const TClass* cls);

// =====================================================================================
// System
// =====================================================================================

// The file name (without directory) of the loaded file that holds this code, and its
// directory with the trailing '/'; a symbolic link is replaced by its target text (one
// level). Empty when the loader cannot tell.
AnsiString GetLibraryFileName();
AnsiString GetLibraryPath();

// "root" for user id 0; else the account name of the effective user id; the decimal id
// when it has none. Starts no process.
AnsiString GetCurrentUserName();

// A divisor of count made of the primes 7, 5, 3 and 2 that does not exceed limit.
int FindDivisorUpTo(int count, int limit) noexcept;

}  // namespace kestro

// =====================================================================================
// Lookup3 hash and internet message dates
// =====================================================================================

namespace kestro {

// ---- Lookup3 hash ----
//
// The lookup3 hash of byte ranges in its little-endian form, with one difference from
// the published byte-oriented function: the initial value is 0xDEADBEEF + 4 * length +
// seed (the published one adds the length once). Hence hashing n bytes with seed s gives
// the published value for the initial value s + 3 * n. Not a cryptographic hash.

constexpr uint32_t RotateLeft32(uint32_t x, int k) noexcept { return (x << (k & 31)) | (x >> ((32 - k) & 31)); }

// The two mixing steps of lookup3; Lookup3Final also answers the final c.
void Lookup3Mix(uint32_t& a, uint32_t& b, uint32_t& c) noexcept;
uint32_t Lookup3Final(uint32_t& a, uint32_t& b, uint32_t& c) noexcept;

// The hash of length bytes at the address (any alignment). No bytes give
// 0xDEADBEEF + seed.
uint32_t HashLookup3(const void* data, size_t length, uint32_t seed) noexcept;
// Over the text's bytes / over its 2 * length bytes in memory order.
uint32_t HashOfText(std::string_view text, uint32_t seed) noexcept;
uint32_t HashOfWideText(std::u16string_view text, uint32_t seed) noexcept;

// ---- Internet message dates ----
//
// Reading: the RFC 1123 form "Sun, 06 Nov 1994 08:49:37 GMT", the RFC 850 form
// "Sunday, 06-Nov-94 08:49:37 GMT", the asctime form "Sun Nov  6 08:49:37 1994", and
// looser texts: no day name, month before day, month names in several languages
// (MonthNameIndex), two- and three-digit years (00-49: 20xx, 50-99 and three digits:
// 19xx), times with '.' between the fields, a 12-hour time with AM or PM, and a zone
// as an offset (+hhmm, +hh:mm, +hh) or an abbreviation (ZoneAbbreviationOffset).
// Names are compared without regard to case (AnsiSameText). AM and PM count only as a
// word of their own (possibly written against the time, "8:49:37PM"), upper case; the
// text after them stays for the zone.
// Writing: the RFC 1123 form in GMT and an RFC 822 form with the local offset.

// The parser. s is trimmed of bytes below 33 at both ends first. On success dt is the
// date and time as written (the zone not applied) and s holds what followed the time (the
// zone part, without leading blanks). On failure dt is 0 and s is unspecified. Never
// raises.
bool ParseHttpDate(AnsiString& s, TDateTime& dt);

// The date and time as written; 0 when the text does not parse.
TDateTime HttpDateToDateTime(std::string_view text);
// The text's instant in local time: (parsed - zone offset) plus the local offset from
// UTC in force at that instant. 0 when the text does not parse.
TDateTime HttpDateToLocalDateTime(std::string_view text);

// "Sun, 06 Nov 1994 08:49:37 GMT": the date-time is taken as GMT, unchanged.
AnsiString DateTimeToHttpDate(TDateTime dt);
// "Sun, 6 Nov 1994 08:49:37 +0100": the date-time is taken as local time and written
// with the local offset in force at it (ZoneOffsetText).
AnsiString DateTimeToRfc822Text(bool useGmtForZero, TDateTime dt);
// "GMT" for 0 minutes when useGmtForZero; otherwise the sign ('-' for negative minutes)
// and the hours and minutes of the absolute offset in two digits each: -330 gives -0530.
AnsiString ZoneOffsetText(int32_t minutes, bool useGmtForZero);

// The zone of a date text as a fraction of a day (east positive): "+05:30", "+0530" and
// "+05" forms, or an abbreviation; 0 for anything else and for 24 hours or more.
TDateTime ZoneToOffset(std::string_view zone);
// 1..7 for Sun..Sat, 0 for anything else.
int DayNameIndex(std::string_view text);
// 1..12 by the month-name table (English, Spanish, German, Dutch, Scandinavian and French
// abbreviations; the French names with E-acute and U-circumflex only as ISO 8859-1
// bytes); 0 for an empty or unknown text.
int MonthNameIndex(std::string_view text);
// The offset text (+hhmm / -hhmm) of a zone abbreviation; "-0000" for an unknown one.
// Where an abbreviation names several zones, the first in the table wins, except that
// EST, EDT, CST and CDT are the North American zones of RFC 5322.
AnsiString ZoneAbbreviationOffset(std::string_view abbreviation);
// n from 0 to 99 in two decimal digits.
AnsiString TwoDigits(int n);

}  // namespace kestro
