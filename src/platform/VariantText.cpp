// The text side of the variant rules: numbers, dates and Booleans to and from text,
// and UTF-8 <-> UTF-16.
#include "platform/DateTime.h"
#include "platform/Numbers.h"
#include "platform/VariantInternal.h"

namespace kestro {
namespace varimpl {

AnsiString IntText(int64_t v) { return Int64ToStr(v); }
AnsiString UIntText(uint64_t v) { return UIntToStr(v); }
AnsiString FloatText(double v, int digits) { return FloatToStrF(v, ffGeneral, digits, 0); }
AnsiString CurrText(Currency v) { return CurrToStr(v); }
AnsiString DateText(TDateTime v) { return DateTimeToStr(v); }
AnsiString BoolText(bool v) { return BoolToStr(v, true); }

bool TryTextToInt64(std::string_view s, int64_t& v) { return TryStrToInt64(AnsiString(s), v); }
bool TryTextToUInt64(std::string_view s, uint64_t& v) { return TryStrToUInt64(AnsiString(s), v); }
bool TryTextToFloat(std::string_view s, double& v) { return TryStrToFloat(AnsiString(s), v); }
void RaiseNotInteger(std::string_view s) {
  StrToInt64(AnsiString(s));
  RaiseVarCastError();  // not reached: the parser refused the text above
}
void RaiseNotFloat(std::string_view s) {
  StrToFloat(AnsiString(s));
  RaiseVarCastError();
}
Currency TextToCurr(std::string_view s) { return StrToCurr(AnsiString(s)); }
bool TextToBool(std::string_view s) { return StrToBool(AnsiString(s)); }
TDateTime TextToDate(std::string_view s) { return StrToDateTime(s); }

// ---- UTF-8 <-> UTF-16 ----

WideString Utf8ToUtf16(std::string_view s) {
  WideString out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    if (c < 0x80) {
      out.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
    bool ok = len != 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

AnsiString Utf16ToUtf8(std::u16string_view s) {
  AnsiString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace varimpl
}  // namespace kestro
