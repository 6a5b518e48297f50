// The JSON value helpers: quoting, hexadecimal text, object identifiers, the decimal
// text of a decimal128 and back, and the reader's date and time settings.
#include <cstring>

#include "core/CLRClasses.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"
#include "secure/web/CRJsonHelpers.h"

namespace kestro {

bool IsQuoted(std::string_view text) {
  return text.size() > 1 && text.front() == '"' && text.back() == '"';
}

AnsiString QuoteString(std::string_view text) {
  if (IsQuoted(text)) return AnsiString(text);
  AnsiString result;
  result.reserve(text.size() + 2);
  result += '"';
  result += text;
  result += '"';
  return result;
}

AnsiString UnquoteString(std::string_view text) {
  if (IsQuoted(text)) return AnsiString(text.substr(1, text.size() - 2));
  return AnsiString(text);
}

AnsiString BytesToHex(const uint8_t* bytes, int32_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  AnsiString result;
  if (count <= 0) return result;
  result.resize(static_cast<size_t>(count) * 2);
  for (int32_t i = 0; i < count; ++i) {
    result[static_cast<size_t>(i) * 2] = kDigits[bytes[i] >> 4];
    result[static_cast<size_t>(i) * 2 + 1] = kDigits[bytes[i] & 15];
  }
  return result;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void RemoveAll(AnsiString& text, std::string_view what) {
  size_t at = 0;
  while ((at = text.find(what, at)) != AnsiString::npos) text.erase(at, what.size());
}

}  // namespace

bool IsJSONNumber(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  auto digits = [&] {
    const size_t start = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < n && text[i] == '-') ++i;
  if (i < n && text[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

void HexToObjectId(std::string_view text, TObjectIdBytes& bytes) {
  AnsiString digits(text);
  for (std::string_view what : {" ", "\"", ":", "{", "}", "$oid"}) RemoveAll(digits, what);
  if (digits.size() != 24) throw JSONException("Invalid ObjectId");
  for (size_t i = 0; i < 12; ++i) {
    const int high = HexValue(digits[2 * i]);
    const int low = HexValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) throw JSONException("Invalid ObjectId");
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
}

// --- Decimal128 --------------------------------------------------------------------------------

namespace {

constexpr int kExponentMax = 6111;
constexpr int kExponentMin = -6176;
constexpr int kExponentBias = 6176;
constexpr int kMaxDigits = 34;
constexpr size_t kMaxChars = 43;

}  // namespace

AnsiString Decimal128ToString(const TDecimal128& value) {
  const uint64_t high = value.High;
  const bool negative = (high >> 63) != 0;
  const uint32_t combination = static_cast<uint32_t>((high >> 58) & 0x1F);
  uint32_t biased;
  uint32_t top;
  if ((combination >> 3) == 3) {
    if (combination == 30) return negative ? "-Infinity" : "Infinity";
    if (combination == 31) return "NaN";
    biased = static_cast<uint32_t>((high >> 47) & 0x3FFF);
    top = 8 + static_cast<uint32_t>((high >> 46) & 1);
  } else {
    biased = static_cast<uint32_t>((high >> 49) & 0x3FFF);
    top = static_cast<uint32_t>((high >> 46) & 7);
  }
  // The significand as four 32-bit words, most significant first.
  uint32_t words[4] = {top * 16384 + static_cast<uint32_t>((high >> 32) & 0x3FFF), static_cast<uint32_t>(high),
                       static_cast<uint32_t>(value.Low >> 32), static_cast<uint32_t>(value.Low)};
  char digits[36];
  std::memset(digits, 0, sizeof digits);
  int count;
  const char* first;
  const bool zero = (words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0) || words[0] >= 131072;
  if (zero) {
    static const char kZero[1] = {0};
    first = kZero;
    count = 1;
  } else {
    for (int group = 3; group >= 0; --group) {
      uint64_t remainder = 0;
      for (uint32_t& word : words) {
        const uint64_t current = (remainder << 32) | word;
        word = static_cast<uint32_t>(current / 1000000000u);
        remainder = current % 1000000000u;
      }
      uint32_t r = static_cast<uint32_t>(remainder);
      for (int k = 8; k >= 0 && r != 0; --k) {
        digits[group * 9 + k] = static_cast<char>(r % 10);
        r /= 10;
      }
    }
    int lead = 0;
    while (lead < 35 && digits[lead] == 0) ++lead;
    first = digits + lead;
    count = 36 - lead;
  }
  const int exponent = static_cast<int>(biased) - kExponentBias;
  const int adjusted = count - 1 + exponent;

  AnsiString text;
  text.reserve(48);
  if (negative) text += '-';
  auto put = [&](int from, int n) {
    for (int i = from; i < from + n; ++i) text += static_cast<char>('0' + first[i]);
  };
  if (adjusted < -6 || exponent > 0) {
    put(0, 1);
    if (count > 1) {
      text += '.';
      put(1, count - 1);
    }
    text += 'E';
    text += IntToStr(adjusted);
  } else if (exponent == 0) {
    put(0, count);
  } else {
    int point = count + exponent;
    if (point > 0) {
      put(0, point);
    } else {
      text += '0';
    }
    text += '.';
    while (point < 0) {
      text += '0';
      ++point;
    }
    const int lead = count + exponent > 0 ? count + exponent : 0;
    put(lead, count - lead);
  }
  return text;
}

bool StringToDecimal128(std::string_view text, TDecimal128& value) {
  value = TDecimal128{};
  auto fail = [&value]() {
    value.High = kDecimal128NaNHigh;
    value.Low = 0;
    return false;
  };
  const size_t limit = std::min(text.size(), kMaxChars);
  // The character at a 0-based index; 0 past the text.
  auto at = [&text](size_t i) -> char { return i < text.size() ? text[i] : '\0'; };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  size_t i = 0;
  bool negative = false;
  bool signGiven = false;
  if (limit > 0 && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    signGiven = true;
    ++i;
  }
  const char next = i < limit ? text[i] : '\0';
  if (!isDigit(next) && next != '.') {
    std::string_view rest = text.substr(i);
    if (rest.size() >= 3 && SameText(rest.substr(0, 3), "inf")) {
      value.High = kDecimal128InfinityHigh | (negative ? (uint64_t{1} << 63) : 0);
      return true;
    }
    if (rest.size() >= 3 && SameText(rest.substr(0, 3), "nan")) {
      value.High = kDecimal128NaNHigh;
      return true;
    }
    return fail();
  }

  uint8_t digits[kMaxDigits + 2] = {};
  int stored = 0;
  int counted = 0;
  int read = 0;
  int fraction = 0;
  int firstNonZero = 0;
  bool sawPoint = false;
  bool foundNonZero = false;
  while (i < limit && (isDigit(text[i]) || text[i] == '.')) {
    const char c = text[i++];
    if (c == '.') {
      if (sawPoint) return fail();
      sawPoint = true;
      continue;
    }
    if (stored < kMaxDigits && (c != '0' || foundNonZero)) {
      if (!foundNonZero) firstNonZero = read;
      foundNonZero = true;
      digits[stored++] = static_cast<uint8_t>(c - '0');
    }
    if (foundNonZero) ++counted;
    if (sawPoint) ++fraction;
    ++read;
  }
  if (sawPoint && read == 0) return fail();

  int32_t exponent = 0;
  if (i < limit && (text[i] == 'e' || text[i] == 'E')) {
    const AnsiString tail(text.substr(i + 1, kMaxChars));
    if (!TryStrToInt(tail, exponent)) return fail();
  }

  int firstDigit = 0;
  int lastDigit;
  int significant;
  if (stored == 0) {
    digits[0] = 0;
    stored = 1;
    counted = 1;
    lastDigit = 0;
    significant = 0;
  } else {
    lastDigit = stored - 1;
    significant = counted;
    const size_t offset = static_cast<size_t>(signGiven) + static_cast<size_t>(sawPoint);
    while (significant > 0 && at(static_cast<size_t>(firstNonZero + significant - 1) + offset) == '0') --significant;
  }

  int64_t e = exponent;
  if (fraction >= e && fraction - e > (1 << 14)) {
    e = kExponentMin;
  } else {
    e -= fraction;
  }

  while (e > kExponentMax) {
    ++lastDigit;
    if (lastDigit - firstDigit > kMaxDigits - 1) {
      if (significant == 0) {
        e = kExponentMax;
        break;
      }
      return fail();
    }
    --e;
  }

  while (e < kExponentMin || stored < counted) {
    if (lastDigit == 0) {
      if (significant == 0) {
        e = kExponentMin;
        break;
      }
      return fail();
    }
    if (stored < counted) {
      const size_t index = static_cast<size_t>(counted - 1) + static_cast<size_t>(signGiven) + static_cast<size_t>(sawPoint);
      if (at(index) != '0' && significant != 0) return fail();
      --counted;
    } else {
      if (digits[lastDigit] != 0) return fail();
      --lastDigit;
    }
    if (e < kExponentMax) {
      ++e;
    } else {
      return fail();
    }
  }

  uint64_t sigHigh = 0;
  uint64_t sigLow = 0;
  if (significant != 0) {
    if (lastDigit - firstDigit < 17) {
      for (int d = firstDigit; d <= lastDigit; ++d) sigLow = sigLow * 10 + digits[d];
    } else {
      for (int d = firstDigit; d <= lastDigit - 17; ++d) sigHigh = sigHigh * 10 + digits[d];
      for (int d = lastDigit - 16; d <= lastDigit; ++d) sigLow = sigLow * 10 + digits[d];
    }
  }
  // significand = sigHigh * 10^17 + sigLow, in 128 bits.
  const unsigned __int128 significand =
      static_cast<unsigned __int128>(sigHigh) * 100000000000000000ULL + static_cast<unsigned __int128>(sigLow);
  const uint64_t upper = static_cast<uint64_t>(significand >> 64);
  const uint64_t lower = static_cast<uint64_t>(significand);
  const uint64_t biased = static_cast<uint64_t>(e + kExponentBias) & 0x3FFF;
  if ((upper >> 49) & 1) {
    value.High = (uint64_t{3} << 61) | (biased << 47) | (upper & 0x7FFFFFFFFFFFULL);
  } else {
    value.High = (biased << 49) | (upper & 0x1FFFFFFFFFFFFULL);
  }
  value.Low = lower;
  if (negative) value.High |= uint64_t{1} << 63;
  return true;
}

// --- Settings ----------------------------------------------------------------------------------

namespace {

TFormatSettings* g_json_settings = nullptr;

void InitJsonUnit() {
  auto* settings = new TFormatSettings(DefaultFormatSettings());
  settings->DateSeparator = '-';
  settings->TimeSeparator = ':';
  settings->ShortDateFormat = "yyyy-mm-dd";
  settings->LongTimeFormat = "h:mm:ss";
  g_json_settings = settings;
}

void FinishJsonUnit() {
  delete g_json_settings;
  g_json_settings = nullptr;
}

KESTRO_UNIT("ScJson", uoScJson, InitJsonUnit, FinishJsonUnit);

}  // namespace

const TFormatSettings& JSONFormatSettings() {
  if (g_json_settings == nullptr) throw Exception("The JSON unit is not initialized");
  return *g_json_settings;
}

}  // namespace kestro
