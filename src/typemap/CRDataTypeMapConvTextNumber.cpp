// CRDataTypeMap, text to integers and Booleans.
#include "typemap/CRDataTypeMapConvTextNumber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

// The float reading of a trimmed integer text, cut toward zero into the 64-bit type T.
template <typename T>
TConvertStatus FloatTextAsInteger(std::string_view text, T& value) {
  value = 0;
  Extended x = 0;
  if (!TryStrToFloat(text, x, DefaultFormatSettings())) return csInvalidIntegerValue;
  // A not-a-number has no integer value: it stores 0 and reports the lost "fraction".
  if (std::isnan(x)) return csFractionTruncated;
  constexpr Extended lo = std::is_signed_v<T> ? -9223372036854775808.0L : 0.0L;
  constexpr Extended hi = std::is_signed_v<T> ? 9223372036854775807.0L : 18446744073709551615.0L;
  if (!(x >= lo && x <= hi)) return csValueOutOfRange;
  const Extended whole = std::trunc(x);
  value = static_cast<T>(whole);
  return whole != x ? csFractionTruncated : csSuccess;
}

// The value of each byte as a decimal digit; 0x10 for the bytes that are none.
constexpr auto kDigitValues = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = c >= '0' && c <= '9' ? static_cast<uint8_t>(c - '0') : 0x10;
  return t;
}();

// The common case, read in one pass: a plain decimal of at most 18 digits (which no 64-bit
// value overflows) with an optional sign, blanks and controls around it dropped, within the
// range of D; "-" is no sign for an unsigned D. False (nothing stored) for every other text
// (prefixes, floats, NULs...), which the full reading decides. len > 0.
template <typename D>
[[gnu::always_inline]] inline bool ReadPlainDecimal(const char* p, size_t len, D& dest) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  const unsigned char* e = b + len;
  if (*b <= ' ' || e[-1] <= ' ') [[unlikely]] {
    while (b < e && *b <= ' ') ++b;
    while (e > b && e[-1] <= ' ') --e;
    if (b == e) return false;
  }
  const unsigned c = *b;
  const bool negative = c == '-';
  if constexpr (!std::is_signed_v<D>) {
    if (negative) return false;
  }
  b += (negative || c == '+') ? 1 : 0;
  const size_t n = static_cast<size_t>(e - b);
  if (n - 1 >= 18) return false;  // no digit, or more than 18
  uint64_t v = 0;
  unsigned bad = 0;
  if (n & 1) {
    v = kDigitValues[*b++];
    bad = static_cast<unsigned>(v);
  }
  for (; b != e; b += 2) {
    const unsigned d0 = kDigitValues[b[0]];
    const unsigned d1 = kDigitValues[b[1]];
    bad |= d0 | d1;
    v = v * 100 + (d0 * 10 + d1);
  }
  if (bad >= 0x10) return false;
  using Wide = std::conditional_t<std::is_same_v<D, uint64_t>, uint64_t, int64_t>;
  const Wide value = negative ? static_cast<Wide>(0 - v) : static_cast<Wide>(v);
  if constexpr (sizeof(D) < 8) {
    if (value < std::numeric_limits<D>::min() || value > std::numeric_limits<D>::max()) return false;
  }
  dest = static_cast<D>(value);
  return true;
}

template <typename T>
TConvertStatus ReadInteger(std::string_view source, T& value) {
  const std::string_view trimmed = TTextSourceConverterHelpers::TrimControls(source);
  value = 0;
  if (!trimmed.empty() && ReadPlainDecimal(trimmed.data(), trimmed.size(), value)) return csSuccess;
  if (trimmed.size() >= TTextSourceConverterHelpers::MaxNumberText) return csInvalidIntegerValue;
  const std::string_view text = trimmed;
  if constexpr (std::is_signed_v<T>) {
    if (TryStrToInt64(text, value)) return csSuccess;
  } else {
    if ((text.empty() || text[0] != '-') && TryStrToUInt64(text, value)) return csSuccess;
  }
  return FloatTextAsInteger(text, value);
}

// Reads the text of the source and stores the integer of type D at Dest.
template <typename D>
[[gnu::noinline]] TConvertStatus TextToIntegerText(TConvertInfo& info, TTextSourceKind kind) {
  AnsiString storage;
  const std::string_view text = TTextSourceConverterHelpers::ParseSourceText(info, kind, storage);
  std::conditional_t<std::is_same_v<D, uint64_t>, uint64_t, int64_t> value = 0;
  TConvertStatus parsed;
  if constexpr (std::is_same_v<D, uint64_t>) {
    parsed = TTextNumberConverters::ReadTextAsUInt64(text, value);
  } else {
    parsed = TTextNumberConverters::ReadTextAsInt64(text, value);
  }
  if (parsed != csSuccess && !info.IgnoreConvertErrors) return parsed;
  D dest{};
  TConvertStatus ranged = csSuccess;
  if constexpr (sizeof(D) == 8) {
    dest = static_cast<D>(value);
  } else if (value >= std::numeric_limits<D>::min() && value <= std::numeric_limits<D>::max()) {
    dest = static_cast<D>(value);  // in range: what the narrowing gives without its checks
  } else {
    ranged = TDataConverterHelpers::Narrow(value, dest, info.IgnoreConvertErrors);
    if (ranged != csSuccess && !info.IgnoreConvertErrors) return std::max(parsed, ranged);
  }
  std::memcpy(info.Dest, &dest, sizeof dest);
  return std::max(parsed, ranged);
}

// Reads the text of the source and stores the integer of type D: the common case
// (ReadPlainDecimal) first, every other text, and every UTF-16 one, by the full reading.
template <typename D>
[[gnu::always_inline]] inline TConvertStatus TextToInteger(TConvertInfo& info, TTextSourceKind kind) {
  const char* p = TTextSourceConverterHelpers::InPlaceSourceChars(info, kind);
  D dest;
  if (p != nullptr && ReadPlainDecimal(p, static_cast<size_t>(info.SourceLen), dest)) {
    std::memcpy(info.Dest, &dest, sizeof dest);
    return csSuccess;
  }
  return TextToIntegerText<D>(info, kind);
}

TConvertStatus TextToBooleanDest(TConvertInfo& info, TTextSourceKind kind) {
  AnsiString storage;
  const std::string_view text = TTextSourceConverterHelpers::ParseSourceText(info, kind, storage);
  bool value = false;
  TConvertStatus status = csSuccess;
  if (!TTextNumberConverters::ReadTextAsBoolean(text, value)) {
    if (!info.IgnoreConvertErrors) return csInvalidBooleanValue;
    status = csInvalidBooleanValue;
    value = false;
  }
  const int16_t dest = value ? -1 : 0;
  std::memcpy(info.Dest, &dest, sizeof dest);
  return status;
}

// The settings of the number reading "without settings": the point as decimal separator.
const TFormatSettings& PointSettings() {
  static const TFormatSettings settings = [] {
    TFormatSettings s = DefaultFormatSettings();
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    return s;
  }();
  return settings;
}

}  // namespace

TConvertStatus TTextNumberConverters::ReadTextAsInt64(std::string_view text, int64_t& value) {
  return ReadInteger(text, value);
}

TConvertStatus TTextNumberConverters::ReadTextAsUInt64(std::string_view text, uint64_t& value) {
  return ReadInteger(text, value);
}

bool TTextNumberConverters::ReadTextAsBoolean(std::string_view source, bool& value) {
  const std::string_view trimmed = TTextSourceConverterHelpers::TrimControls(source);
  if (trimmed.size() >= TTextSourceConverterHelpers::MaxNumberText) return false;
  const AnsiString text(trimmed);
  Extended x = 0;
  if (TryStrToFloat(UpperCase(text), x, PointSettings()) || TryStrToFloat(text, x, DefaultFormatSettings())) {
    value = x != 0;  // a not-a-number is not zero: True
    return true;
  }
  if (SameText(text, "True")) {
    value = true;
    return true;
  }
  if (SameText(text, "False")) {
    value = false;
    return true;
  }
  return false;
}

#define KESTRO_TEXT_TO(Dest, Impl)                                                           \
  TConvertStatus TTextNumberConverters::StringTo##Dest(TConvertInfo& convertInfo) {          \
    return Impl(convertInfo, TTextSourceKind::String);                                       \
  }                                                                                          \
  TConvertStatus TTextNumberConverters::ExtStringTo##Dest(TConvertInfo& convertInfo) {       \
    return Impl(convertInfo, TTextSourceKind::ExtString);                                    \
  }                                                                                          \
  TConvertStatus TTextNumberConverters::WideStringTo##Dest(TConvertInfo& convertInfo) {      \
    return Impl(convertInfo, TTextSourceKind::WideString);                                   \
  }                                                                                          \
  TConvertStatus TTextNumberConverters::ExtWideStringTo##Dest(TConvertInfo& convertInfo) {   \
    return Impl(convertInfo, TTextSourceKind::ExtWideString);                                \
  }

KESTRO_TEXT_TO(Int8, TextToInteger<int8_t>)
KESTRO_TEXT_TO(UInt8, TextToInteger<uint8_t>)
KESTRO_TEXT_TO(Int16, TextToInteger<int16_t>)
KESTRO_TEXT_TO(UInt16, TextToInteger<uint16_t>)
KESTRO_TEXT_TO(Int32, TextToInteger<int32_t>)
KESTRO_TEXT_TO(UInt32, TextToInteger<uint32_t>)
KESTRO_TEXT_TO(Int64, TextToInteger<int64_t>)
KESTRO_TEXT_TO(UInt64, TextToInteger<uint64_t>)
KESTRO_TEXT_TO(Boolean, TextToBooleanDest)

#undef KESTRO_TEXT_TO

}  // namespace kestro
