/*
 * Converts integers, floats, Currency amounts and Booleans to text and back. Float output passes
 * through a TFloatRec: the value is first rounded to decimal digits, then a layout step writes
 * those digits as general, exponent, fixed or currency text. Currency fills the same record
 * exactly from its scaled integer, so it shares the layout code but not the binary rounding. Float
 * and Currency input share one grammar splitter and part ways when the digits become a value. The
 * Try functions answer false on bad text, the plain ones turn that into EConvertError, and
 * overloads without settings use DefaultFormatSettings().
 */
#include "platform/Numbers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>
#include <string_view>

#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

namespace kestro {

// The 10-byte copies at the end of the file and the exact scaling in TryFloatToCurrT both rest on
// this format.
static_assert(LDBL_MANT_DIG == 64, "Extended must be the x87 80-bit format");

namespace {

// ---- integers -----------------------------------------------------------------

AnsiString UnsignedText(uint64_t value) {
  // The longest 64-bit value takes 20 characters, so to_chars cannot run out of room and its error
  // code needs no test.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return AnsiString(buf, r.ptr);
}

// The sign is kept apart from the magnitude, so the lowest signed value can be held although its
// magnitude exceeds int64_t. Fitting the destination's width is left to the callers.
struct TIntegerText {
  bool negative = false;
  unsigned base = 10;
  uint64_t magnitude = 0;
};

// Reads the run time's integer literal (see Numbers.h); false when it is not one or
// its magnitude does not fit 64 bits.
bool ReadIntegerText(std::string_view s, TIntegerText& r) {
  // The text ends at its first NUL, as a C string would; what follows is ignored rather than
  // rejected.
  const size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  r.negative = false;
  // One sign is taken, and it stands before the base prefix: "-$10" is -16, while "$-10" fails
  // because '-' is no digit.
  if (i < n && (s[i] == '-' || s[i] == '+')) {
    r.negative = s[i] == '-';
    ++i;
  }
  r.base = 10;
  if (i < n) {
    switch (s[i]) {
      case '$':
      case 'x':
      case 'X':
        r.base = 16;
        ++i;
        break;
      case '%':
        r.base = 2;
        ++i;
        break;
      case '&':
        r.base = 8;
        ++i;
        break;
      // A zero without an x after it is not consumed and stays an ordinary digit, so "010" is
      // decimal ten, not octal eight.
      case '0':
        if (i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
          r.base = 16;
          i += 2;
        }
        break;
      default:
        break;
    }
  }
  // Rejects empty text as well as a bare sign or prefix, such as "-", "$" or "0x".
  if (i >= n) return false;
  uint64_t v = 0;
  for (; i < n; ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      // Trailing blanks end up here too: leading blanks are skipped, but "12 " is no integer.
      return false;
    }
    // Letters were given hex values whatever the base, so this test is what refuses "1A" in
    // decimal and "%12" at its 2.
    if (d >= r.base) return false;
    // Both builtins answer true when the result wraps, which stops 18446744073709551616 and above.
    // The caller's magnitude is still untouched at that point.
    if (__builtin_mul_overflow(v, r.base, &v) || __builtin_add_overflow(v, d, &v)) return false;
  }
  r.magnitude = v;
  return true;
}

// Signed destination of `bits` bits (32 or 64).
bool ReadSigned(std::string_view s, unsigned bits, int64_t& value) {
  TIntegerText t;
  if (!ReadIntegerText(s, t)) return false;
  // For 32 bits this is 2147483647; a negative number may reach one further.
  const uint64_t signedMax = (uint64_t{1} << (bits - 1)) - 1;
  // Decimal and negative texts must fit the signed range: "-2147483648" passes, "2147483648" and
  // "-$80000001" do not.
  if (t.base == 10 || t.negative) {
    const uint64_t limit = t.negative ? signedMax + 1 : signedMax;
    if (t.magnitude > limit) return false;
    // The negation is done in unsigned arithmetic, where 0 - 2^63 is well defined; negating the
    // lowest value as int64_t would overflow.
    value = t.negative ? static_cast<int64_t>(0 - t.magnitude) : static_cast<int64_t>(t.magnitude);
    return true;
  }
  // An unsigned-looking hex, binary or octal literal may fill the whole width.
  const uint64_t unsignedMax = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  // The 64-bit limit is written out separately because shifting a 64-bit one by 64 places is
  // undefined.
  if (t.magnitude > unsignedMax) return false;
  if (bits == 32) {
    // Going through uint32_t makes bit 31 the sign: "$FFFFFFFF" gives -1 here, whereas the 64-bit
    // branch gives 4294967295.
    value = static_cast<int32_t>(static_cast<uint32_t>(t.magnitude));
  } else {
    value = static_cast<int64_t>(t.magnitude);
  }
  return true;
}

[[noreturn]] void RaiseInvalidInteger(const AnsiString& text) {
  throw EConvertError("\"" + text + "\" is an invalid integer");
}

// Currency texts that fail in StrToCurr are reported through this message as well.
[[noreturn]] void RaiseInvalidFloat(const AnsiString& text) {
  throw EConvertError("\"" + text + "\" is an invalid float");
}

// ---- float digits -------------------------------------------------------------

constexpr int kGuardDigits = 3;

// Significant digits enough to hold the exact decimal expansion of any finite value.
template <class F>
constexpr int ExactDigitCount() {
  // Asked for only when the guard digits look like a tie. Places beyond the end of the expansion
  // come out as zeros, so a generous count costs time but not accuracy.
  return std::is_same_v<F, double> ? 800 : 12000;
}

// The first `count` (>= 1) significant digits of a > 0, correctly rounded, into
// `digits`; returns the decimal exponent of the first digit.
template <class F>
int ScientificDigits(F a, int count, std::string& digits) {
  // Counts up to 112 fit the stack buffer; larger ones, as for an exact expansion, move to the
  // string. The 16 spare characters cover the point, the 'e', the sign and the exponent digits.
  char small[128];
  std::string large;
  char* first = small;
  size_t capacity = sizeof small;
  const size_t need = static_cast<size_t>(count) + 16;
  if (need > capacity) {
    large.resize(need);
    first = large.data();
    capacity = large.size();
  }
  // The precision counts digits after the point, hence count - 1. For 1234.5 and a count of 3 the
  // text is "1.23e+03", which yields the digits "123" and the answer 3.
  const auto r = std::to_chars(first, first + capacity, a, std::chars_format::scientific, count - 1);
  digits.clear();
  digits.reserve(static_cast<size_t>(count));
  const char* p = first;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits.push_back(*p);
  }
  ++p;  // 'e'
  const bool negative = p < r.ptr && *p == '-';
  ++p;  // the exponent's sign
  int e = 0;
  for (; p < r.ptr; ++p) e = e * 10 + (*p - '0');
  return negative ? -e : e;
}

// Half holds only for the digits that were examined: if those were themselves rounded, the true
// value may lie on either side.
enum class TTail { Below, Half, Above };

// Where the dropped digits lie against half a unit of the last kept digit.
TTail ClassifyTail(std::string_view tail) {
  // An empty tail means nothing is dropped and counts as Below. "4999" is Below, "500" is Half and
  // "5001" is Above.
  if (tail.empty() || tail[0] < '5') return TTail::Below;
  if (tail[0] > '5') return TTail::Above;
  for (size_t i = 1; i < tail.size(); ++i) {
    if (tail[i] != '0') return TTail::Above;
  }
  return TTail::Half;
}

// Keeps the first `keep` digits, adding one unit when roundUp (a carry out of the first
// digit moves the exponent), and drops trailing zeros.
void CutDigits(std::string& digits, size_t keep, bool roundUp, int& exponent) {
  // Example: "9996" with keep 3 and roundUp is cut to "999", carries to "000", becomes "1000" with
  // the exponent one higher, and ends as "1". With keep 0 the carry loop has no digit to work on,
  // so rounding up inserts a single '1' one place above the old first digit.
  if (keep < digits.size()) digits.resize(keep);
  if (roundUp) {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') {
      digits[i - 1] = '0';
      --i;
    }
    if (i > 0) {
      ++digits[i - 1];
    } else {
      digits.insert(digits.begin(), '1');
      ++exponent;
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
}

// Rounds under two limits at once: at most precision significant digits and, when decimals is not
// negative, at most that many decimals. The result reads 0.DIGITS x 10^Exponent, so 123.45 becomes
// "12345" with Exponent 3. Zero is an empty digit string.
template <class F>
void FloatToDecimalT(TFloatRec& rec, F value, int precision, int decimals) {
  // Everything is reset first because callers reuse the record; FloatToTextT may fill the same one
  // twice.
  rec.Digits.clear();
  rec.Exponent = 0;
  rec.Negative = false;
  rec.Special = TFloatSpecial::None;
  if (std::isnan(value)) {
    rec.Special = TFloatSpecial::NaN;
    return;
  }
  if (std::isinf(value)) {
    rec.Negative = value < 0;
    rec.Special = rec.Negative ? TFloatSpecial::NegInf : TFloatSpecial::PosInf;
    return;
  }
  // Negative zero leaves here as well, with Negative still false, so it prints without a sign.
  if (value == 0) return;
  const F a = std::fabs(value);
  if (precision < 1) precision = 1;
  const bool limitDecimals = decimals >= 0;
  long long estimate = precision;
  if (limitDecimals) {
    // The exponent of a rounded to one digit is the exact one or one more, so this
    // asks for at least as many digits as the decimals need.
    std::string first;
    const int e0 = ScientificDigits(a, 1, first);
    // For 1234.567 with 2 decimals e0 is 3, so the estimate is 6 digits. With the guard digits
    // that gives "123456700", whose tail "700" rounds the kept part up to "123457".
    estimate = std::min<long long>(precision, static_cast<long long>(e0) + 1 + decimals);
    if (estimate < 0) return;  // below a tenth of the last decimal: zero
  }
  std::string& digits = rec.Digits;
  // The guard digits let nearly all roundings be decided without producing the exact expansion.
  int e = ScientificDigits(a, static_cast<int>(estimate) + kGuardDigits, digits);
  long long keep = precision;
  // Worked out again from the better exponent. For 9.96 with 1 decimal the one-digit rounding gave
  // e0 = 1, but e is 0, so 2 digits are kept, not 3; "99" then carries to "1" and the result is
  // 10.
  if (limitDecimals) keep = std::min<long long>(precision, static_cast<long long>(e) + 1 + decimals);
  if (keep < 0) {
    digits.clear();
    return;
  }
  const size_t k = static_cast<size_t>(keep);
  // The start is capped at the string's length because substr throws when it lies beyond the end.
  TTail tail = ClassifyTail(std::string_view(digits).substr(std::min(k, digits.size())));
  // The double written 1.005 is really slightly less, yet its guard digits read "500" at 2
  // decimals. The exact digits begin "100499", so it rounds to 1.00; without this second look it
  // would become 1.01.
  if (tail == TTail::Half) {
    // The guard digits read exactly half a unit: decide on the exact expansion.
    e = ScientificDigits(a, std::max(ExactDigitCount<F>(), static_cast<int>(k) + kGuardDigits), digits);
    tail = ClassifyTail(std::string_view(digits).substr(k));
  }
  // A tail that is still Half is a true tie and rounds away from zero: 0.125 with 2 decimals gives
  // 0.13.
  CutDigits(digits, k, tail != TTail::Below, e);
  // A value rounded away to nothing returns before the sign is set, so -0.3 with 0 decimals prints
  // "0", not "-0".
  if (digits.empty()) return;
  rec.Exponent = e + 1;
  rec.Negative = value < 0;
}

// ---- float layout -------------------------------------------------------------

void AppendSpecial(AnsiString& out, TFloatSpecial special) {
  switch (special) {
    case TFloatSpecial::NaN:
      out += "Nan";
      break;
    case TFloatSpecial::PosInf:
      out += "+Inf";
      break;
    case TFloatSpecial::NegInf:
      out += "-Inf";
      break;
    case TFloatSpecial::None:
      break;
  }
}

// Expects an exponent of zero or more, since the padding goes in front of the digits: 7 with
// minDigits 3 gives "007". Callers write the sign themselves.
void AppendExponentDigits(AnsiString& out, int exponent, int minDigits) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, exponent);
  const int len = static_cast<int>(r.ptr - buf);
  if (minDigits > len) out.append(static_cast<size_t>(minDigits - len), '0');
  out.append(buf, r.ptr);
}

void AppendGeneral(AnsiString& out, const TFloatRec& r, int precision, char ds) {
  if (r.Digits.empty()) {
    out += '0';
    return;
  }
  if (r.Negative) out += '-';
  const std::string& d = r.Digits;
  const int n = static_cast<int>(d.size());
  const int exp = r.Exponent;
  // Positional notation serves from four zeros after the point up to precision integer digits.
  // "12345" with Exponent 3 gives 123.45, "12" with 5 gives 12000, and "5" with -2 gives 0.005. At
  // precision 15, the value 10^15 has Exponent 16 and is written "1E15".
  if (exp >= -4 && exp <= precision) {
    if (exp > 0) {
      out.append(d, 0, static_cast<size_t>(std::min(n, exp)));
      if (n < exp) out.append(static_cast<size_t>(exp - n), '0');
      if (n > exp) {
        out += ds;
        out.append(d, static_cast<size_t>(exp));
      }
    } else {
      out += '0';
      out += ds;
      out.append(static_cast<size_t>(-exp), '0');
      out += d;
    }
    return;
  }
  out += d[0];
  if (n > 1) {
    out += ds;
    out.append(d, 1);
  }
  out += 'E';
  // The record puts the point before the first digit and this notation puts it after, so the
  // exponent drops by one.
  int e = exp - 1;
  if (e < 0) {
    out += '-';
    e = -e;
  }
  AppendExponentDigits(out, e, 0);
}

// Unlike the general layout, the mantissa is padded with zeros to precision digits and the
// exponent has a sign even when positive: 1234.5 with precision 5 and 2 exponent digits gives
// "1.2345E+03". Zero is laid out with exponent 0.
void AppendExponentForm(AnsiString& out, const TFloatRec& r, int precision, int expDigits, char ds) {
  const std::string& d = r.Digits;
  if (r.Negative) out += '-';
  out += d.empty() ? '0' : d[0];
  if (precision > 1) {
    out += ds;
    for (int i = 1; i < precision; ++i) out += i < static_cast<int>(d.size()) ? d[static_cast<size_t>(i)] : '0';
  }
  out += 'E';
  int e = d.empty() ? 0 : r.Exponent - 1;
  out += e < 0 ? '-' : '+';
  if (e < 0) e = -e;
  AppendExponentDigits(out, e, expDigits);
}

// The unsigned fixed-point text of r with `decimals` decimals, grouped by `thousands`
// when it is not NUL.
void AppendFixedDigits(AnsiString& out, const TFloatRec& r, int decimals, char ds, char thousands) {
  // The record must already be rounded to the wanted decimals; digits beyond them are dropped
  // here, not rounded.
  const std::string& d = r.Digits;
  const int n = static_cast<int>(d.size());
  const int exp = d.empty() ? 0 : r.Exponent;
  if (exp > 0) {
    for (int i = 0; i < exp; ++i) {
      // Groups are counted from the point: with 7 integer digits the separator goes before
      // positions 1 and 4, as in 1,234,567.
      if (thousands != '\0' && i > 0 && (exp - i) % 3 == 0) out += thousands;
      out += i < n ? d[static_cast<size_t>(i)] : '0';
    }
  } else {
    out += '0';
  }
  if (decimals > 0) {
    out += ds;
    for (int i = 0; i < decimals; ++i) {
      // The index is negative in the zeros between the point and the first digit. For "5" with
      // Exponent -2 and 3 decimals it runs -2, -1, 0 and writes "005".
      const int idx = exp + i;
      out += (idx >= 0 && idx < n) ? d[static_cast<size_t>(idx)] : '0';
    }
  }
}

// Currency layouts: '$' stands for the currency string, '1' for the number.
constexpr const char* kPositiveCurrency[] = {"$1", "1$", "$ 1", "1 $"};
// The negative patterns carry the minus or the parentheses themselves, so the number put into them
// must be unsigned.
constexpr const char* kNegativeCurrency[] = {"($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$", "1$-",
                                             "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};

void AppendCurrency(AnsiString& out, const TFloatRec& r, int decimals, const TFormatSettings& fs) {
  AnsiString number;
  AppendFixedDigits(number, r, decimals, fs.DecimalSeparator, fs.ThousandSeparator);
  // A format number beyond the end of its table falls back to the first pattern. A negative amount
  // that was rounded to zero has lost its sign by now and takes a positive pattern.
  const char* pattern = r.Negative ? kNegativeCurrency[fs.NegCurrFormat < 16 ? fs.NegCurrFormat : 0]
                                   : kPositiveCurrency[fs.CurrencyFormat < 4 ? fs.CurrencyFormat : 0];
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '$') {
      out += fs.CurrencyString;
    } else if (*p == '1') {
      out += number;
    } else {
      out += *p;
    }
  }
}

constexpr int kMaxFloatDigits = 18;
// Exceeds the integer digits of the largest Extended (4933) plus the permitted decimals, so at
// this setting the decimals alone limit the rounding.
constexpr int kUnlimitedPrecision = 9999;

// A negative precision selects the default of 15 digits; zero is raised to 1, because at least one
// digit is needed.
int GeneralPrecision(int precision) {
  if (precision < 0) return 15;
  return std::clamp(precision, 1, kMaxFloatDigits);
}

// Negative digits select the default: the settings' own count for currency, 2 for the other fixed
// formats.
int FixedDecimals(int digits, TFloatFormat format, const TFormatSettings& fs) {
  if (digits < 0) return format == ffCurrency ? fs.CurrencyDecimals : 2;
  return std::min(digits, kMaxFloatDigits);
}

// Lays out an already rounded record in one of the fixed formats.
void AppendFixedFamily(AnsiString& out, const TFloatRec& r, TFloatFormat format, int decimals,
                       const TFormatSettings& fs) {
  if (format == ffCurrency) {
    AppendCurrency(out, r, decimals, fs);
    return;
  }
  if (r.Negative) out += '-';
  AppendFixedDigits(out, r, decimals, fs.DecimalSeparator, format == ffNumber ? fs.ThousandSeparator : '\0');
}

// Appends the text of value to out. Each case rounds into r and returns after its layout; NaN and
// the infinities break out of the switch instead and share the ending.
template <class F>
void FloatToTextT(AnsiString& out, F value, TFloatFormat format, int precision, int digits,
                  const TFormatSettings& fs) {
  TFloatRec r;
  switch (format) {
    case ffExponent: {
      const int p = GeneralPrecision(precision);
      FloatToDecimalT(r, value, p, -1);
      if (r.Special != TFloatSpecial::None) break;
      AppendExponentForm(out, r, p, std::clamp(digits, 0, 4), fs.DecimalSeparator);
      return;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      const int p = (precision < 0 || precision >= kUnlimitedPrecision) ? kUnlimitedPrecision : std::max(precision, 1);
      const int decimals = FixedDecimals(digits, format, fs);
      FloatToDecimalT(r, value, p, decimals);
      if (r.Special != TFloatSpecial::None) break;
      // More integer digits than the precision covers cannot be shown in fixed form without
      // inventing zeros, so general notation takes over: 123456789 with precision 5 gives
      // "1.2346E8". The value is rounded afresh rather than from r, which avoids rounding twice
      // when g is smaller than p.
      if (r.Exponent > p) {
        const int g = std::min(p, kMaxFloatDigits);
        FloatToDecimalT(r, value, g, -1);
        AppendGeneral(out, r, g, fs.DecimalSeparator);
        return;
      }
      AppendFixedFamily(out, r, format, decimals, fs);
      return;
    }
    case ffGeneral:
    default: {
      const int p = GeneralPrecision(precision);
      FloatToDecimalT(r, value, p, -1);
      if (r.Special != TFloatSpecial::None) break;
      AppendGeneral(out, r, p, fs.DecimalSeparator);
      return;
    }
  }
  AppendSpecial(out, r.Special);
}

// ---- float parsing ------------------------------------------------------------

// A float text split into its parts: value = mantissa digits (with the point after
// `pointPos` of them) x 10^exponent.
struct TNumberText {
  bool negative = false;
  TFloatSpecial special = TFloatSpecial::None;
  std::string digits;     // mantissa digits without leading zeros of the integer part
  // Falls below zero for small fractions: "0.0012" keeps the digits "12" with pointPos -2, meaning
  // 0.12 x 10^-2.
  long long pointPos = 0; // digits before the decimal point
  long long exponent = 0;
};

// Applies the separator rules and the grammar of Numbers.h; false when the text is no number.
bool SplitNumberText(std::string_view text, const TFormatSettings& fs, TNumberText& t) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const char ds = fs.DecimalSeparator;
  const char ts = fs.ThousandSeparator;
  // Grouped input is refused, not stripped: with ',' as thousand separator "1,234" is no number.
  // The test is skipped when both separators are the same character.
  if (ts != ds && ts != '\0' && text.find(ts) != std::string_view::npos) return false;
  // When the decimal separator is another character, a '.' makes the text invalid; "1.5" is not
  // taken as a second spelling.
  if (ds != '.' && text.find('.') != std::string_view::npos) return false;
  const std::string_view s = AsciiTrim(text);
  size_t i = 0;
  const size_t n = s.size();
  t = TNumberText{};
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    t.negative = s[i] == '-';
    ++i;
  }
  // The special words are compared with all that follows the sign. The sign selects the infinity
  // but has no effect on NaN.
  const std::string_view rest = s.substr(i);
  if (SameText(rest, "NAN")) {
    t.special = TFloatSpecial::NaN;
    return true;
  }
  if (SameText(rest, "INF") || SameText(rest, "INFINITY")) {
    t.special = t.negative ? TFloatSpecial::NegInf : TFloatSpecial::PosInf;
    return true;
  }
  // Zeros skipped at the front are not stored, so an empty digit string cannot tell "0" from a
  // lone separator; this flag can.
  bool anyDigit = false;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    anyDigit = true;
    if (t.digits.empty() && s[i] == '0') continue;
    t.digits += s[i];
  }
  t.pointPos = static_cast<long long>(t.digits.size());
  if (i < n && s[i] == ds) {
    ++i;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
      anyDigit = true;
      if (t.digits.empty() && s[i] == '0') {
        --t.pointPos;  // a leading zero of the fraction
        continue;
      }
      t.digits += s[i];
    }
  }
  if (!anyDigit) return false;
  if (!ReadFloatExponent(s, i, t.exponent)) return false;
  // Anything left after the mantissa and exponent makes the whole text invalid.
  if (i != n) return false;
  // A text such as "0.000" has counted pointPos down to -3 without keeping a digit; zero gets a
  // neutral position.
  if (t.digits.empty()) t.pointPos = 0;
  return true;
}

// Created once, on first use, and kept for the life of the process. The normalized text has a '.',
// which strtold_l must accept whatever locale the process has set.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

template <class F>
bool TryTextToFloatT(std::string_view text, F& value, const TFormatSettings& fs) {
  // A false answer here is not yet a failure; the full parse below decides.
  if (TryShortFloatText(text, value, fs)) return true;
  TNumberText t;
  if (!SplitNumberText(text, fs, t)) return false;
  switch (t.special) {
    case TFloatSpecial::NaN:
      value = std::numeric_limits<F>::quiet_NaN();
      return true;
    case TFloatSpecial::PosInf:
      value = std::numeric_limits<F>::infinity();
      return true;
    case TFloatSpecial::NegInf:
      value = -std::numeric_limits<F>::infinity();
      return true;
    case TFloatSpecial::None:
      break;
  }
  if (t.digits.empty()) {
    // The sign is kept, so "-0" gives negative zero.
    value = t.negative ? -F(0) : F(0);
    return true;
  }
  // Normal form: 0.DIGITS e(pointPos + exponent), the exponent kept within bounds that
  // still overflow or underflow every type.
  long long e = std::clamp(t.pointPos + t.exponent, -100000LL, 100000LL);
  // "12.5" becomes "0.125e2" and "0.0012" becomes "0.12e-2". Building the text anew removes the
  // local separator, which from_chars does not know.
  std::string norm;
  norm.reserve(t.digits.size() + 16);
  if (t.negative) norm += '-';
  norm += "0.";
  norm += t.digits;
  norm += 'e';
  norm += std::to_string(e);
  F result{};
  const auto r = std::from_chars(norm.data(), norm.data() + norm.size(), result, std::chars_format::scientific);
  if (r.ec == std::errc{} && r.ptr == norm.data() + norm.size()) {
    value = result;
    return true;
  }
  if (r.ec != std::errc::result_out_of_range) return false;
  // from_chars reports overflow and underflow with the same code. As the first digit after "0." is
  // not zero, a positive exponent means a value of at least 0.1 x 10, so it can only be overflow.
  if (e > 0) return false;  // beyond the type's range
  // Underflow: the nearest (subnormal or zero) value.
  const long double tiny = strtold_l(norm.c_str(), nullptr, CLocale());
  // Very small input is accepted rather than refused: "1e-400" read as a double gives 0.
  value = static_cast<F>(tiny);
  return std::isfinite(value);
}

// ---- currency -----------------------------------------------------------------

void CurrencyToRec(TFloatRec& r, Currency value) {
  r = TFloatRec{};
  if (value == 0) return;
  // Negating in unsigned arithmetic keeps the lowest Currency value representable.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  r.Digits = UnsignedText(magnitude);
  // A Currency counts ten-thousandths, so the point lies 4 digits from the right: 123.45 is stored
  // as 1234500, giving 7 - 4 = 3. This must precede the dropping of trailing zeros, which would
  // change the length.
  r.Exponent = static_cast<int>(r.Digits.size()) - 4;
  r.Negative = value < 0;
  while (!r.Digits.empty() && r.Digits.back() == '0') r.Digits.pop_back();
}

// Rounds an exact record to `decimals` decimals (ties away from zero).
void RoundExactDecimals(TFloatRec& r, int decimals) {
  if (r.Digits.empty()) return;
  const long long keep = static_cast<long long>(r.Exponent) + decimals;
  if (keep >= static_cast<long long>(r.Digits.size())) return;
  // Below a tenth of the last decimal nothing can round up. A keep of exactly 0 goes on, because
  // 0.5 with 0 decimals still becomes 1.
  if (keep < 0) {
    r = TFloatRec{};
    return;
  }
  const size_t k = static_cast<size_t>(keep);
  // These digits are exact, so Half is a real tie: Currency 1.005 with 2 decimals gives 1.01,
  // where the double of that spelling gives 1.00.
  const TTail tail = ClassifyTail(std::string_view(r.Digits).substr(k));
  // CutDigits works with the exponent of the first digit, one less than the record's Exponent; it
  // is converted back afterwards.
  int e = r.Exponent - 1;
  CutDigits(r.Digits, k, tail != TTail::Below, e);
  if (r.Digits.empty()) {
    // Clearing the whole record also drops the sign, so -0.004 with 2 decimals prints "0.00".
    r = TFloatRec{};
    return;
  }
  r.Exponent = e + 1;
}

void RoundExactDigits(TFloatRec& r, int precision) {
  if (static_cast<int>(r.Digits.size()) <= precision) return;
  const size_t k = static_cast<size_t>(precision);
  const TTail tail = ClassifyTail(std::string_view(r.Digits).substr(k));
  int e = r.Exponent - 1;
  CutDigits(r.Digits, k, tail != TTail::Below, e);
  r.Exponent = e + 1;
}

// A 64-bit magnitude has at most 19 digits, so output at this precision loses nothing. On input,
// 19 digits always fit uint64_t, which lets the range test wait until the number is built.
constexpr int kCurrencyDigits = 19;

template <class F>
bool TryFloatToCurrT(F value, Currency& result) {
  if (!std::isfinite(value)) return false;
  // For a double the product is exact in 64 bits of significand (10000 = 2^4 x 625).
  const long double scaled = std::roundl(static_cast<long double>(value) * 10000.0L);
  // Both limits are exact in a 64-bit significand. The test must come before the cast, which is
  // undefined for a value outside the integer's range. Ties were rounded away from zero by roundl.
  if (!(scaled >= -9223372036854775808.0L && scaled <= 9223372036854775807.0L)) return false;
  result = static_cast<Currency>(scaled);
  return true;
}

template <class F>
Currency FloatToCurrT(F value) {
  Currency c;
  if (!TryFloatToCurrT(value, c)) throw EConvertError("Invalid currency: \"" + FloatToStr(value) + "\"");
  return c;
}

}  // namespace

// ---- integers -----------------------------------------------------------------

AnsiString Int64ToStr(int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return AnsiString(buf, r.ptr);
}

AnsiString UIntToStr(uint64_t value) { return UnsignedText(value); }

// digits is a minimum width, not a limit: 255 with 4 gives "00FF", 4096 with 2 still gives "1000".
AnsiString IntToHex(uint64_t value, int digits) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value, 16);
  AnsiString out;
  const int len = static_cast<int>(r.ptr - buf);
  if (digits > len) out.assign(static_cast<size_t>(digits - len), '0');
  // to_chars writes hex letters in lower case; they are raised here.
  for (const char* p = buf; p < r.ptr; ++p) out += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
  return out;
}

// value is written on success alone, so a caller's earlier value survives a failed conversion.
// ReadSigned has already limited the result to 32 bits, and the cast loses nothing.
bool TryStrToInt(const AnsiString& text, int32_t& value) {
  int64_t v;
  if (!ReadSigned(text, 32, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view text, int64_t& value) { return ReadSigned(text, 64, value); }

bool TryStrToUInt64(std::string_view text, uint64_t& value) {
  TIntegerText t;
  if (!ReadIntegerText(text, t)) return false;
  // "-0" is accepted; other negative texts are refused instead of wrapping to a large number.
  if (t.negative && t.magnitude != 0) return false;
  value = t.magnitude;
  return true;
}

int32_t StrToInt(const AnsiString& text) {
  int32_t v;
  if (!TryStrToInt(text, v)) RaiseInvalidInteger(text);
  return v;
}

int64_t StrToInt64(const AnsiString& text) {
  int64_t v;
  if (!TryStrToInt64(text, v)) RaiseInvalidInteger(text);
  return v;
}

uint64_t StrToUInt64(const AnsiString& text) {
  uint64_t v;
  if (!TryStrToUInt64(text, v)) RaiseInvalidInteger(text);
  return v;
}

// The default stands in for numbers out of range as well as for malformed text: "2147483648"
// yields defaultValue.
int32_t StrToIntDef(const AnsiString& text, int32_t defaultValue) {
  int32_t v;
  return TryStrToInt(text, v) ? v : defaultValue;
}

int64_t StrToInt64Def(const AnsiString& text, int64_t defaultValue) {
  int64_t v;
  return TryStrToInt64(text, v) ? v : defaultValue;
}

// ---- floats -------------------------------------------------------------------

void FloatToDecimal(TFloatRec& result, double value, int precision, int decimals) {
  FloatToDecimalT(result, value, precision, decimals);
}

void FloatToDecimal(TFloatRec& result, Extended value, int precision, int decimals) {
  FloatToDecimalT(result, value, precision, decimals);
}

// Appends to dest without clearing it, so text already there stays in front. The FloatToStrF
// functions start from an empty string.
void FloatToText(AnsiString& dest, double value, TFloatFormat format, int precision, int digits,
                 const TFormatSettings& settings) {
  FloatToTextT(dest, value, format, precision, digits, settings);
}

void FloatToText(AnsiString& dest, Extended value, TFloatFormat format, int precision, int digits,
                 const TFormatSettings& settings) {
  FloatToTextT(dest, value, format, precision, digits, settings);
}

AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, DefaultFormatSettings());
}

AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                       const TFormatSettings& settings) {
  AnsiString out;
  FloatToTextT(out, value, format, precision, digits, settings);
  return out;
}

AnsiString FloatToStrF(Extended value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, DefaultFormatSettings());
}

AnsiString FloatToStrF(Extended value, TFloatFormat format, int precision, int digits,
                       const TFormatSettings& settings) {
  AnsiString out;
  FloatToTextT(out, value, format, precision, digits, settings);
  return out;
}

// Fifteen significant digits hide binary noise, so the sum 0.1 + 0.2 prints as "0.3". The price is
// that neighbouring doubles can share a text, and reading it back need not restore the same bits.
AnsiString FloatToStr(double value) { return FloatToStrF(value, ffGeneral, 15, 0, DefaultFormatSettings()); }
AnsiString FloatToStr(double value, const TFormatSettings& settings) {
  return FloatToStrF(value, ffGeneral, 15, 0, settings);
}
// Also limited to 15 digits; an Extended's further digits need FloatToStrF with a higher
// precision.
AnsiString FloatToStr(Extended value) { return FloatToStrF(value, ffGeneral, 15, 0, DefaultFormatSettings()); }
AnsiString FloatToStr(Extended value, const TFormatSettings& settings) {
  return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

bool TryStrToFloat(std::string_view text, double& value) {
  return TryTextToFloatT(text, value, DefaultFormatSettings());
}
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings) {
  return TryTextToFloatT(text, value, settings);
}
bool TryStrToFloat(std::string_view text, Extended& value) {
  return TryTextToFloatT(text, value, DefaultFormatSettings());
}
bool TryStrToFloat(std::string_view text, Extended& value, const TFormatSettings& settings) {
  return TryTextToFloatT(text, value, settings);
}

double StrToFloat(const AnsiString& text) { return StrToFloat(text, DefaultFormatSettings()); }
double StrToFloat(const AnsiString& text, const TFormatSettings& settings) {
  double v;
  // The raising function does not return, so v is not read unless the parse has set it.
  if (!TryTextToFloatT(text, v, settings)) RaiseInvalidFloat(text);
  return v;
}
// Parses directly into the 80-bit type; a detour through double would round to fewer bits.
Extended StrToExtended(const AnsiString& text) { return StrToExtended(text, DefaultFormatSettings()); }
Extended StrToExtended(const AnsiString& text, const TFormatSettings& settings) {
  Extended v;
  if (!TryTextToFloatT(text, v, settings)) RaiseInvalidFloat(text);
  return v;
}

// ---- currency -----------------------------------------------------------------

AnsiString CurrToStr(Currency value) { return CurrToStr(value, DefaultFormatSettings()); }

AnsiString CurrToStr(Currency value, const TFormatSettings& settings) {
  TFloatRec r;
  CurrencyToRec(r, value);
  AnsiString out;
  // A Currency's Exponent lies between -3 and 15, inside the positional range, so this text has no
  // 'E' part.
  AppendGeneral(out, r, kCurrencyDigits, settings.DecimalSeparator);
  return out;
}

AnsiString CurrToStrF(Currency value, TFloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, DefaultFormatSettings());
}

AnsiString CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings) {
  TFloatRec r;
  CurrencyToRec(r, value);
  AnsiString out;
  switch (format) {
    case ffExponent:
      RoundExactDigits(r, kCurrencyDigits);
      AppendExponentForm(out, r, kCurrencyDigits, std::clamp(digits, 0, 4), settings.DecimalSeparator);
      break;
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      const int decimals = FixedDecimals(digits, format, settings);
      // Rounds the exact decimal digits. There is no precision limit, so large amounts stay in
      // fixed form instead of switching to general notation as floats can.
      RoundExactDecimals(r, decimals);
      AppendFixedFamily(out, r, format, decimals, settings);
      break;
    }
    case ffGeneral:
    default:
      AppendGeneral(out, r, kCurrencyDigits, settings.DecimalSeparator);
      break;
  }
  return out;
}

bool TryStrToCurr(const AnsiString& text, Currency& value) {
  return TryStrToCurr(text, value, DefaultFormatSettings());
}

bool TryStrToCurr(const AnsiString& text, Currency& value, const TFormatSettings& settings) {
  TNumberText t;
  // Currency has no NaN or infinity, so those words are refused although the shared grammar reads
  // them.
  if (!SplitNumberText(text, settings, t) || t.special != TFloatSpecial::None) return false;
  // Digits of value x 10000 before the point.
  const long long intDigits = t.pointPos + t.exponent + 4;
  // Worked example: "12.34567" has pointPos 2, so 6 of its 7 digits belong to the scaled integer.
  // They give 123456, and the dropped "7" raises it to 123457, which is 12.3457.
  const long long total = static_cast<long long>(t.digits.size());
  // A negative count means less than a tenth of the smallest unit. At 0 the rounding below still
  // matters: "0.00005" becomes 0.0001.
  if (t.digits.empty() || intDigits < 0) {
    value = 0;
    return true;
  }
  if (intDigits > kCurrencyDigits) return false;
  uint64_t magnitude = 0;
  for (long long i = 0; i < intDigits; ++i) {
    // Missing digits count as zeros, so "5" is scaled to 50000.
    magnitude = magnitude * 10 + (i < total ? static_cast<uint64_t>(t.digits[static_cast<size_t>(i)] - '0') : 0);
  }
  if (intDigits < total) {
    // Working on the magnitude rounds ties away from zero for both signs.
    if (ClassifyTail(std::string_view(t.digits).substr(static_cast<size_t>(intDigits))) != TTail::Below) ++magnitude;
  }
  // The negative side reaches one unit further. The test follows the rounding because the added
  // unit can itself cross the limit.
  const uint64_t limit = t.negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  value = t.negative ? static_cast<Currency>(0 - magnitude) : static_cast<Currency>(magnitude);
  return true;
}

Currency StrToCurr(const AnsiString& text) { return StrToCurr(text, DefaultFormatSettings()); }

Currency StrToCurr(const AnsiString& text, const TFormatSettings& settings) {
  Currency c;
  if (!TryStrToCurr(text, c, settings)) RaiseInvalidFloat(text);
  return c;
}

bool TryFloatToCurr(double value, Currency& result) { return TryFloatToCurrT(value, result); }
bool TryFloatToCurr(Extended value, Currency& result) { return TryFloatToCurrT(value, result); }
Currency FloatToCurr(double value) { return FloatToCurrT(value); }
Currency FloatToCurr(Extended value) { return FloatToCurrT(value); }

// ---- Booleans -----------------------------------------------------------------

AnsiString BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? "True" : "False";
  // TryStrToBool reads both numeric forms back, since it takes a nonzero number as true.
  return value ? "-1" : "0";
}

bool TryStrToBool(const AnsiString& text, bool& value) {
  return TryStrToBool(text, value, DefaultFormatSettings());
}

bool TryStrToBool(const AnsiString& text, bool& value, const TFormatSettings& settings) {
  double number;
  // Numbers are tried before the words, under the separators of the given settings: "0.0" is false
  // and "-1" is true when '.' is the decimal separator.
  if (TryTextToFloatT(text, number, settings)) {
    value = number != 0;
    return true;
  }
  const std::string_view word = AsciiTrim(text);
  if (SameText(word, "TRUE")) {
    value = true;
    return true;
  }
  if (SameText(word, "FALSE")) {
    value = false;
    return true;
  }
  return false;
}

bool StrToBool(const AnsiString& text) { return StrToBool(text, DefaultFormatSettings()); }

bool StrToBool(const AnsiString& text, const TFormatSettings& settings) {
  bool b;
  if (!TryStrToBool(text, b, settings)) throw EConvertError("\"" + text + "\" is not a valid boolean.");
  return b;
}

// ---- Extended in 10 bytes ---------------------------------------------------------

void ExtendedToBytes(Extended value, uint8_t out[SizeOfExtended]) {
  // long double is the x87 format here: its first 10 bytes are the value, the rest padding.
  std::memcpy(out, &value, SizeOfExtended);
}

// Copying bytes puts no alignment demand on the input. Only the 10 value bytes are replaced; the
// padding keeps what the initialization left and has no part in the value.
Extended ExtendedFromBytes(const uint8_t in[SizeOfExtended]) {
  Extended value = 0;
  std::memcpy(&value, in, SizeOfExtended);
  return value;
}

}  // namespace kestro
