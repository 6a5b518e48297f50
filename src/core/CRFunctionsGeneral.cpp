// Text, hexadecimal text, time, threads and classes, and the system routines.
#include <chrono>
#include <cerrno>
#include <cmath>
#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "core/CRFunctions.h"
#include "platform/Numbers.h"

namespace kestro {

// =====================================================================================
// Text
// =====================================================================================

AnsiString FillString(char c, int count) { return AnsiString(count > 0 ? static_cast<size_t>(count) : 0, c); }

WideString FillWideString(WideChar c, int count) {
  // A count of zero or less gives empty text; cast unchecked, a negative one would become a huge
  // size_t.
  return WideString(count > 0 ? static_cast<size_t>(count) : 0, c);
}

// Gives at most the first count bytes. A count beyond the end needs no test, because substr stops
// at the end of the text.
AnsiString LeftStr(std::string_view text, int count) {
  if (count < 1) return AnsiString();
  return AnsiString(text.substr(0, static_cast<size_t>(count)));
}

AnsiString RightStr(std::string_view text, int count) {
  if (count < 1) return AnsiString();
  size_t n = static_cast<size_t>(count);
  // The size comparison must come first: with a longer count, text.size() - n would wrap around
  // and substr would throw.
  return n >= text.size() ? AnsiString(text) : AnsiString(text.substr(text.size() - n));
}

// Positions count from 1 and 0 means not found, also for empty sub or an offset outside the text.
// PosEx("b", "abcb", 3) searches from index 2, finds index 3 and returns 4.
int PosEx(std::string_view sub, std::string_view text, int offset) {
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > text.size()) return 0;
  size_t at = text.find(sub, static_cast<size_t>(offset) - 1);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// Removes the enclosing quotes and turns each doubled quote inside into one: with ' as quote,
// 'a''b' becomes a'b. Text that does not begin with the quote comes back unchanged.
AnsiString DequotedStr(std::string_view text, char quote) {
  if (text.empty() || text[0] != quote) return AnsiString(text);
  AnsiString r;
  size_t i = 1;
  bool closed = false;
  while (i < text.size()) {
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        r += quote;
        i += 2;
        continue;
      }
      closed = true;
      break;
    }
    r += text[i++];
  }
  if (closed && i + 1 < text.size()) return r;  // what follows the closing quote is dropped
  // Reached when the closing quote is the last byte or none was found. Unclosed text is returned
  // whole, opening quote included, unless its last byte is a quote; a lone quote therefore gives
  // empty text.
  return text.back() == quote ? r : AnsiString(text);
}

int IndexStr(std::string_view text, std::span<const AnsiString> texts) {
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i] == text) return static_cast<int>(i);
  return -1;
}

// Returns the part before the first separator and removes it and the separator from text, so
// repeated calls walk through the words. With no separator found, or an empty one, the whole text
// is the word and text ends up empty.
AnsiString ExtractFirstWord(AnsiString& text, std::string_view separator) {
  size_t at = separator.empty() ? AnsiString::npos : text.find(separator);
  if (at == AnsiString::npos) {
    AnsiString word = std::move(text);
    // A moved-from string has an unspecified value, so it is cleared explicitly for the caller.
    text.clear();
    return word;
  }
  AnsiString word = text.substr(0, at);
  text.erase(0, at + separator.size());
  return word;
}

AnsiString GetFirstWord(std::string_view text, std::string_view separator) {
  size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
  return AnsiString(at == std::string_view::npos ? text : text.substr(0, at));
}

// Each byte of delimiters splits on its own, and empty parts are kept: "a,,b" gives "a", "" and
// "b", and "a," gives "a" and "". Empty text gives no parts at all, not one empty part.
std::vector<AnsiString> SplitByDelimiters(std::string_view text, std::string_view delimiters) {
  std::vector<AnsiString> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (delimiters.find(text[i]) != std::string_view::npos) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

bool CharInArray(char c, std::string_view chars) noexcept { return chars.find(c) != std::string_view::npos; }

int32_t ConvertToUtf32(std::string_view text, int32_t index, int32_t& length) {
  int32_t size = static_cast<int32_t>(text.size());
  if (index < 1 || index > size) {
    throw EArgumentOutOfRangeException("String index out of range (" + std::to_string(index) +
                                       ").  Must be >= 1 and <= " + std::to_string(size));
  }
  length = 1;
  // The cast to uint8_t keeps bytes from 0x80 up positive (128 to 255) where char is signed.
  return static_cast<uint8_t>(text[static_cast<size_t>(index) - 1]);
}

// Takes and returns a 1-based index. A lead byte of the locale's code page counts together with
// the byte after it, so the step is 2. The result can lie past the end of the text, which a loop
// must test before calling again.
int32_t NextCharIndex(std::string_view text, int32_t index) {
  KESTRO_ASSERT(index >= 1 && static_cast<size_t>(index) <= text.size(), "CRFunctions");
  const bool* leadBytes = CodePageLeadBytes(LocaleCodePage());
  if (leadBytes != nullptr && leadBytes[static_cast<uint8_t>(text[static_cast<size_t>(index) - 1])]) return index + 2;
  return index + 1;
}

bool IsIntegerText(std::string_view text) {
  // Long text is refused before the copy and the conversion are made.
  if (text.size() >= 256) return false;
  int64_t value;
  return TryStrToInt64(AnsiString(text), value);
}

AnsiString CacheMetadataToText(TCacheMetadata value) {
  switch (value) {
    case cmHour:
      return "Hour";
    case cmDay:
      return "Day";
    case cmMonth:
      return "Month";
    case cmTrue:
      return "True";
    default:
      return "False";
  }
}

namespace {
const char kLowerHex[] = "0123456789abcdef";
}  // namespace

AnsiString BytesToHexStr(std::span<const uint8_t> bytes) {
  AnsiString s(2 * bytes.size(), '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    s[2 * i] = kLowerHex[bytes[i] >> 4];
    s[2 * i + 1] = kLowerHex[bytes[i] & 0x0F];
  }
  return s;
}

// Only the first byte of separator is used. The bytes 0x0A and 0xFF with ":" give "0a:ff", 3 * 2 -
// 1 = 5 characters.
AnsiString BytesToHexStrSep(std::span<const uint8_t> bytes, std::string_view separator) {
  if (separator.empty()) throw Exception("Invalid input arguments");
  // Without this return, 3 * 0 - 1 would wrap around to a huge string size.
  if (bytes.empty()) return AnsiString();
  // The string starts out filled with the separator; the loop overwrites two of every three places
  // and leaves the third.
  AnsiString s(3 * bytes.size() - 1, separator[0]);
  for (size_t i = 0; i < bytes.size(); ++i) {
    s[3 * i] = kLowerHex[bytes[i] >> 4];
    s[3 * i + 1] = kLowerHex[bytes[i] & 0x0F];
  }
  return s;
}

namespace {

// The value of a character from '0' to 'f' (0 for those that are no digit); -1 outside.
int HexValue(char c) {
  if (c < '0' || c > 'f') return -1;
  if (c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a') return c - 'a' + 10;
  return 0;
}

}  // namespace

// The result has (size + 1) / 2 bytes whatever the text holds. Reading stops at the first pair
// with a character outside '0' to 'f', and the remaining bytes stay 0: "12zz" gives 0x12, 0x00.
TBytes HexStrToBytes(std::string_view text) {
  TBytes result((text.size() + 1) / 2, 0);
  size_t in = 0, out = 0;
  // With an odd number of digits the first one forms a byte alone, so that the rest pair up: "abc"
  // gives 0x0A, 0xBC.
  if (text.size() % 2 == 1) {
    int v = HexValue(text[0]);
    if (v < 0) return result;
    result[out++] = static_cast<uint8_t>(v);
    in = 1;
  }
  for (; in + 1 < text.size(); in += 2) {
    int hi = HexValue(text[in]), lo = HexValue(text[in + 1]);
    if (hi < 0 || lo < 0) break;
    result[out++] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return result;
}

// =====================================================================================
// Time
// =====================================================================================

int64_t GetTickCount() { return WallClockMSecs(); }

uint32_t GetTickCount32() {
  using namespace std::chrono;
  // The cast keeps the low 32 bits, so the count wraps to 0 about every 49.7 days. Compare two
  // values by unsigned subtraction, not by which is larger.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int32_t TimeZoneBiasSeconds() { return LocalUtcOffsetSeconds(); }

int32_t TimeZoneBiasSecondsAt(bool, TDateTime) { return LocalUtcOffsetSeconds(); }

int32_t TimeZoneBiasMinutes() { return LocalUtcOffsetSeconds() / 60; }

// Adds b to a where a negative date-time keeps its time of day as a positive fraction: -1.75 is
// day -1 at 18:00. Adding 0.5 gives days -1 and time 1.25, carried to day 0 and 0.25, whereas a
// plain sum would give -1.25, which is 06:00 on day -1.
TDateTime DateTimeAdd(TDateTime a, TDateTime b) noexcept {
  constexpr TDateTime kMin = -693593.99999999;
  double days = std::trunc(a) + std::trunc(b);
  double time = std::fabs(a - std::trunc(a)) + (b - std::trunc(b));
  // The fraction of a lies in [0, 1) and that of b in (-1, 1), so their sum is within (-1, 2) and
  // one carry is enough.
  if (time < 0) {
    days -= 1;
    time += 1;
  } else if (time >= 1) {
    days += 1;
    time -= 1;
  }
  TDateTime result = days >= 0 ? days + time : days - time;
  return result < kMin ? kMin : result;
}

TDateTime UTCToLocalDateTime(bool, TDateTime value) {
  return DateTimeAdd(value, static_cast<double>(TimeZoneBiasSeconds()) / SecsPerDay);
}

// weekday counts from 0 while DayOfWeek counts from 1, hence the added 1 in both branches. A week
// above 4 means the last such weekday of the month.
TDateTime NthWeekdayOfMonth(int year, int month, int weekday, int week, int hour, int minute, int second,
                            int millisecond) {
  // A part outside the Word range becomes 0xFFFF, which fails to encode.
  auto w = [](int v) { return static_cast<Word>(v < 0 || v > 0xFFFF ? 0xFFFF : v); };
  TDateTime time = EncodeTime(w(hour), w(minute), w(second), w(millisecond));
  if (week > 4) {
    // Steps back from the last day of the month. If DayOfWeek is 3 there and weekday is 5, back is
    // 3 - 5 - 1 = -3, which becomes 4 days.
    TDateTime d = EncodeDate(w(year), w(month), DaysInMonth(w(year), w(month))) + time;
    int back = DayOfWeek(d) - weekday - 1;
    if (back < 0) back += 7;
    return d - back;
  }
  TDateTime d = EncodeDate(w(year), w(month), 1) + time;
  // Steps forward from the first of the month. If DayOfWeek is 4 there, weekday is 1 and week is
  // 2, ahead is 2 - 4 = -2, then 5, then 12, which is the 13th.
  int ahead = weekday + 1 - DayOfWeek(d);
  if (ahead < 0) ahead += 7;
  ahead += (week - 1) * 7;
  return d + ahead;
}

std::unique_ptr<TEvent> CreateEvent(bool initialState) { return std::make_unique<TEvent>(true, initialState); }

// =====================================================================================
// Threads, methods and classes
// =====================================================================================

bool IsMainThread() { return SameThreadID(CurrentThreadID(), MainThreadID()); }

bool IsCurrentThread(TThreadID id) { return SameThreadID(CurrentThreadID(), id); }

void SynchronizeMethod(const TMethod<void()>& method) {
  // The lambda holds method by reference, so this relies on SynchronizeCall having run it before
  // it returns.
  SynchronizeCall([&method] { method(); });
}

void SynchronizeMethod(void (*procedure)()) { SynchronizeMethod(TMethod<void()>(procedure)); }

void SynchronizeMethod(TThread*, const TMethod<void()>& method) { SynchronizeMethod(method); }

bool IsClassByIdentity(const TObject* object, const TClass* cls) {
  return object != nullptr && cls != nullptr && object->InheritsFrom(cls);
}

bool InheritsFromClassName(const TObject* object, std::string_view className) {
  return object != nullptr && object->ClassType()->InheritsFromName(className);
}

// Passes on only the name of cls, so which TClass object it is plays no part, unlike in
// IsClassByIdentity.
bool IsClassByName(const TObject* object, const TClass* cls) {
  return cls != nullptr && InheritsFromClassName(object, cls->Name());
}

// =====================================================================================
// System
// =====================================================================================

namespace {

// The file holding this code, a symbolic link replaced by its target text.
AnsiString LibraryFile() {
  Dl_info info{};
  // Looking up the address of this very function yields the module it was loaded from, be it a
  // shared library or the executable.
  if (dladdr(reinterpret_cast<const void*>(&LibraryFile), &info) == 0 || info.dli_fname == nullptr) return AnsiString();
  AnsiString path = info.dli_fname;
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
  // readlink writes no terminating null, so the length comes from n. For a path that is no link it
  // returns -1 and the path from dladdr stays.
  if (n > 0) path.assign(target, static_cast<size_t>(n));
  return path;
}

}  // namespace

AnsiString GetLibraryFileName() {
  AnsiString path = LibraryFile();
  size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing slash, so that a file name can be appended directly: "/a/lib/x.so" gives
// "/a/lib/". A path without a slash gives empty text.
AnsiString GetLibraryPath() {
  AnsiString path = LibraryFile();
  size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? AnsiString() : path.substr(0, slash + 1);
}

AnsiString GetCurrentUserName() {
  // The real user id decides on "root", while the name lookup below uses the effective one.
  if (getuid() == 0) return "root";
  uid_t uid = geteuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 1024);
  for (;;) {
    passwd pw{};
    passwd* found = nullptr;
    int rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    // ERANGE means the entry did not fit. The buffer doubles until it reaches 1 MiB, which bounds
    // the loop; after that, as for a user without an entry, the numeric id is returned as text.
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc == 0 && found != nullptr && found->pw_name != nullptr) return found->pw_name;
    return std::to_string(uid);
  }
}

// Builds a divisor of count from the primes 7, 5, 3 and 2, largest first, each used as often as it
// divides and fits. For 12 and limit 6 it takes 3, leaving 4, then 2, and returns 6. The choice is
// greedy: 12 with limit 4 gives 3. The result is at least 1, even for a limit below 1.
int FindDivisorUpTo(int count, int limit) noexcept {
  static const int kPrimes[] = {7, 5, 3, 2};
  int result = 1;
  size_t p = 0;
  while (count > 1 && p < 4) {
    int prime = kPrimes[p];
    if (count % prime != 0) {
      ++p;
      continue;
    }
    // Multiplied as long long so that the product cannot overflow before it is compared with
    // limit.
    long long candidate = static_cast<long long>(prime) * result;
    if (candidate < limit) {
      count /= prime;
      result = static_cast<int>(candidate);
    } else if (candidate == limit) {
      return static_cast<int>(candidate);
    } else {
      ++p;
    }
  }
  return result;
}

}  // namespace kestro
