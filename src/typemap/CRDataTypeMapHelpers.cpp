// CRDataTypeMap, converter helpers for numbers: dtBCD text, fitting decimals to a dtBCD value
// or to a precision and scale, narrowing, truncation, number texts and their parsers.
#include "typemap/CRDataTypeMapHelpers.h"

#include <charconv>
#include <cmath>

#include "core/CRFunctions.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMapHelpersInternal.h"

namespace kestro {

using namespace convhelpers_detail;

// ---- dtBCD text ---------------------------------------------------------------------------------

AnsiString TDataConverterHelpers::BCDToText(int64_t value) {
  char buf[32];
  char* p = buf;
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (value < 0) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, magnitude / 10000).ptr;
  unsigned fraction = static_cast<unsigned>(magnitude % 10000);
  if (fraction != 0) {
    *p++ = DecimalSeparator();
    int digits = 4;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    for (int i = digits - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    p += digits;
  }
  return AnsiString(buf, p);
}

// ---- fitting decimals ---------------------------------------------------------------------------

TConvertStatus TDataConverterHelpers::FMTBCDToBCDValue(const TBcd& bcd, int64_t& value, int32_t precision,
                                                       int32_t scale, bool ignore) {
  TBcd d = bcd;
  TConvertStatus fractionStatus = csSuccess;
  if (BcdScale(d) > 4) {
    if (!ignore) return csFractionTruncated;
    fractionStatus = csFractionTruncated;
    NormalizeBcd(d, d, HeldDigits(d), 4);
  }
  TConvertStatus rangeStatus = csSuccess;
  int64_t v = 0;
  if (!ScaledDecimal(d, v)) {
    rangeStatus = csValueOutOfRange;
    v = d.IsNegative() ? INT64_MIN : INT64_MAX;
  }
  TConvertStatus scaleStatus = csSuccess;
  if ((precision > 0 || scale > 0) && scale >= 0 && scale <= 3) {
    const int64_t factor = BcdScaleFactors[scale];
    if (v % factor != 0) {
      scaleStatus = csInvalidValueScale;
      if (ignore) v = v / factor * factor;
    }
  }
  if (scaleStatus == csSuccess || ignore) value = v;
  if (rangeStatus != csSuccess) return rangeStatus;
  if (fractionStatus != csSuccess) return fractionStatus;
  return scaleStatus;
}

TConvertStatus TDataConverterHelpers::NormalizeFMTBCD(TBcd& dest, int32_t precision, int32_t scale, bool ignore,
                                                      TBcd bcd) {
  if (precision <= 0 && scale <= 0) {
    dest = bcd;
    return csSuccess;
  }
  TConvertStatus status = csSuccess;
  int digits = BcdPrecision(bcd);
  const int places = BcdScale(bcd);
  if (scale >= 0 && scale < places) {
    status = csInvalidValueScale;
    if (!ignore) return status;
    RescaleBcd(bcd, digits - places + scale, scale);
    digits = BcdPrecision(bcd);
  }
  if (precision >= 0 && precision < digits) {
    status = csValueOutOfRange;
    if (!ignore) return status;
    bcd = precision == 0 ? ZeroFMTBCD : NinesBcd(precision, scale, bcd.IsNegative());
  }
  dest = bcd;
  return status;
}

// ---- floats and decimals to 64-bit integers -------------------------------------------------------

namespace {

template <typename D>
TConvertStatus TruncFloat(Extended x, D& dest) {
  constexpr Extended lo = std::is_signed_v<D> ? -9223372036854775808.0L : 0.0L;
  constexpr Extended hi = std::is_signed_v<D> ? 9223372036854775807.0L : 18446744073709551615.0L;
  if (!(x >= lo && x <= hi)) {  // NaN fails too
    dest = 0;
    return csValueOutOfRange;
  }
  const Extended whole = std::trunc(x);
  dest = static_cast<D>(whole);
  return whole != x ? csFractionTruncated : csSuccess;
}

}  // namespace

TConvertStatus TDataConverterHelpers::TruncSingleToInt64(const float& value, int64_t& dest) {
  return TruncFloat(static_cast<Extended>(value), dest);
}
TConvertStatus TDataConverterHelpers::TruncSingleToUInt64(const float& value, uint64_t& dest) {
  return TruncFloat(static_cast<Extended>(value), dest);
}
TConvertStatus TDataConverterHelpers::TruncDoubleToInt64(const double& value, int64_t& dest) {
  return TruncFloat(static_cast<Extended>(value), dest);
}
TConvertStatus TDataConverterHelpers::TruncDoubleToUInt64(const double& value, uint64_t& dest) {
  return TruncFloat(static_cast<Extended>(value), dest);
}
TConvertStatus TDataConverterHelpers::TruncExtendedToInt64(const Extended& value, int64_t& dest) {
  return TruncFloat(value, dest);
}
TConvertStatus TDataConverterHelpers::TruncExtendedToUInt64(const Extended& value, uint64_t& dest) {
  return TruncFloat(value, dest);
}

TConvertStatus TDataConverterHelpers::BCDValueToInt64(const int64_t& value, int64_t& dest) {
  dest = value / 10000;
  return value % 10000 != 0 ? csFractionTruncated : csSuccess;
}

TConvertStatus TDataConverterHelpers::BCDValueToUInt64(const int64_t& value, uint64_t& dest) {
  const int64_t whole = value / 10000;
  if (whole < 0) {
    dest = 0;
    return csValueOutOfRange;
  }
  dest = static_cast<uint64_t>(whole);
  return value % 10000 != 0 ? csFractionTruncated : csSuccess;
}

TConvertStatus TDataConverterHelpers::FMTBCDValueToInt64(const TBcd& value, int64_t& dest) {
  dest = WholePartAsInt64(value);
  return BcdIsInteger(value) ? csSuccess : csFractionTruncated;
}

TConvertStatus TDataConverterHelpers::FMTBCDValueToUInt64(const TBcd& value, uint64_t& dest) {
  dest = WholePartAsUInt64(value);
  return BcdIsInteger(value) ? csSuccess : csFractionTruncated;
}

// ---- floats to dtBCD values and the scale check -----------------------------------------------

TConvertStatus TDataConverterHelpers::ExtendedToBCDValue(int64_t& value, int32_t precision, int32_t scale,
                                                         bool ignore, Extended x, bool tolerantFraction) {
  if (std::isnan(x)) {
    if (ignore) value = 0;
    return csInvalidNumericValue;
  }
  TConvertStatus status = csSuccess;
  constexpr Extended limit = static_cast<Extended>(CurrencyLimit);
  if (x < -limit || x > limit) {
    status = csValueOutOfRange;
    if (!ignore) return status;
    x = x < 0 ? -limit : limit;
  }
  const Extended whole = std::trunc(x);
  // The fraction in units of 10^-8, rounded to nearest (ties to even, the default mode;
  // rint gives the same result as nearbyint there and is far cheaper on long double).
  const int64_t q = static_cast<int64_t>(std::rint((x - whole) * 10000 * 10000));
  const int64_t excess = q % 10000;
  const bool truncated = tolerantFraction ? (excess > 900 || excess < -900) : excess != 0;
  if (truncated && status == csSuccess) {
    status = csFractionTruncated;
    if (!ignore) return status;
  }
  const int64_t v = static_cast<int64_t>(whole) * 10000 + q / 10000;
  const TConvertStatus scaleStatus = CheckBCDScale(v, value, precision, scale, ignore);
  return status != csSuccess ? status : scaleStatus;
}

namespace {

template <typename T>
TConvertStatus CheckScale(T value, T& dest, int32_t precision, int32_t scale, bool ignore) {
  if ((precision > 0 || scale > 0) && scale >= 0 && scale <= 3) {
    const T factor = static_cast<T>(TDataConverterHelpers::BcdScaleFactors[scale]);
    if (value % factor != 0) {
      if (ignore) dest = value / factor * factor;
      return csInvalidValueScale;
    }
  }
  dest = value;
  return csSuccess;
}

}  // namespace

TConvertStatus TDataConverterHelpers::CheckBCDScale(int64_t value, int64_t& dest, int32_t precision, int32_t scale,
                                                    bool ignore) {
  return CheckScale(value, dest, precision, scale, ignore);
}

TConvertStatus TDataConverterHelpers::CheckBCDScale(uint64_t value, uint64_t& dest, int32_t precision,
                                                    int32_t scale, bool ignore) {
  return CheckScale(value, dest, precision, scale, ignore);
}

// ---- number texts --------------------------------------------------------------------------------

void TDataConverterHelpers::IntegerToText(AnsiString& text, const int8_t& value) { text = IntToStr(value); }
void TDataConverterHelpers::IntegerToText(AnsiString& text, const uint8_t& value) { text = IntToStr(value); }
void TDataConverterHelpers::IntegerToText(AnsiString& text, const int16_t& value) { text = IntToStr(value); }
void TDataConverterHelpers::IntegerToText(AnsiString& text, const uint16_t& value) { text = IntToStr(value); }
void TDataConverterHelpers::IntegerToText(AnsiString& text, const int32_t& value) { text = IntToStr(value); }
void TDataConverterHelpers::IntegerToText(AnsiString& text, const uint32_t& value) { text = IntToStr(value); }
void TDataConverterHelpers::IntegerToText(AnsiString& text, const int64_t& value) { text = IntToStr(value); }
void TDataConverterHelpers::IntegerToText(AnsiString& text, const uint64_t& value) { text = IntToStr(value); }

TConvertStatus TDataConverterHelpers::SingleToText(const float& value, AnsiString& text, int32_t length) {
  text = FloatToStr(static_cast<double>(value), DefaultFormatSettings());
  return CheckNumberTextLength(text, length);
}
TConvertStatus TDataConverterHelpers::SingleToText(const float& value, AnsiString& text, int32_t precision,
                                                   int32_t scale) {
  text = FloatToStr(static_cast<double>(value), DefaultFormatSettings());
  return CheckNumberTextPrecision(text, precision, scale);
}
TConvertStatus TDataConverterHelpers::DoubleToText(const double& value, AnsiString& text, int32_t length) {
  text = FloatToStr(value, DefaultFormatSettings());
  return CheckNumberTextLength(text, length);
}
TConvertStatus TDataConverterHelpers::DoubleToText(const double& value, AnsiString& text, int32_t precision,
                                                   int32_t scale) {
  text = FloatToStr(value, DefaultFormatSettings());
  return CheckNumberTextPrecision(text, precision, scale);
}
TConvertStatus TDataConverterHelpers::ExtendedToText(const Extended& value, AnsiString& text, int32_t length) {
  text = FloatToStr(value, DefaultFormatSettings());
  return CheckNumberTextLength(text, length);
}
TConvertStatus TDataConverterHelpers::ExtendedToText(const Extended& value, AnsiString& text, int32_t precision,
                                                     int32_t scale) {
  text = FloatToStr(value, DefaultFormatSettings());
  return CheckNumberTextPrecision(text, precision, scale);
}
TConvertStatus TDataConverterHelpers::BCDValueToText(const int64_t& value, AnsiString& text, int32_t length) {
  text = BCDToText(value);
  return CheckNumberTextLength(text, length);
}
TConvertStatus TDataConverterHelpers::BCDValueToText(const int64_t& value, AnsiString& text, int32_t precision,
                                                     int32_t scale) {
  text = BCDToText(value);
  return CheckNumberTextPrecision(text, precision, scale);
}
TConvertStatus TDataConverterHelpers::FMTBCDToText(const TBcd& value, AnsiString& text, int32_t length) {
  text = DecimalText(value);
  return CheckNumberTextLength(text, length);
}
TConvertStatus TDataConverterHelpers::FMTBCDToText(const TBcd& value, AnsiString& text, int32_t precision,
                                                   int32_t scale) {
  text = DecimalText(value);
  return CheckNumberTextPrecision(text, precision, scale);
}

TConvertStatus TDataConverterHelpers::CheckNumberTextLength(std::string_view text, int32_t length) {
  if (length >= 0 && static_cast<size_t>(length) >= text.size()) return csSuccess;
  const size_t separator = text.find(DecimalSeparator());
  // The digits before the separator (at 0-based index `separator`) must fit.
  if (separator == std::string_view::npos || length < static_cast<int64_t>(separator)) return csValueOverflow;
  return csFractionTruncated;
}

TConvertStatus TDataConverterHelpers::CheckNumberTextPrecision(std::string_view text, int32_t precision,
                                                               int32_t scale) {
  // A leading "-" and one "0" right after it (or at the start) take no digit of the precision.
  int64_t uncounted = 0;
  if (!text.empty() && text[0] == '-') ++uncounted;
  if (static_cast<size_t>(uncounted) < text.size() && text[static_cast<size_t>(uncounted)] == '0') ++uncounted;
  const int64_t length = static_cast<int64_t>(text.size());
  if (precision >= length || precision >= length - uncounted) return csSuccess;
  const size_t separator = text.find(DecimalSeparator());
  if (separator == std::string_view::npos) return csValueOverflow;
  // 1-based position D of the separator: the integer digits are D - uncounted - 1.
  const int64_t position = static_cast<int64_t>(separator) + 1;
  if (static_cast<int64_t>(precision) - scale < position - uncounted - 1) return csValueOverflow;
  if (scale < length - position) return csFractionTruncated;
  return csSuccess;
}

TConvertStatus TDataConverterHelpers::PadNumberTextScale(AnsiString& text, int32_t scale, int32_t length) {
  if (scale > 0) {
    const char separator = DecimalSeparator();
    size_t position = text.find(separator);
    if (position == AnsiString::npos) {
      text.push_back(separator);
      position = text.size() - 1;
    }
    const size_t fractionDigits = text.size() - position - 1;
    if (fractionDigits < static_cast<size_t>(scale)) text.append(static_cast<size_t>(scale) - fractionDigits, '0');
  }
  return CheckNumberTextLength(text, length);
}

void TDataConverterHelpers::BooleanToText(AnsiString& text, const int16_t& value) {
  text = value != 0 ? "True" : "False";
}

void TDataConverterHelpers::SetDecimalSeparator(AnsiString& text) { SetDecimalSeparator(text, DecimalSeparator()); }

void TDataConverterHelpers::SetDecimalSeparator(AnsiString& text, char separator) {
  const size_t position = text.find_first_of(",.");
  if (position != AnsiString::npos) text[position] = separator;
}

// ---- number text parsers ------------------------------------------------------------------------

namespace {

// Texts from this length on are no integer literal.
constexpr size_t MaxIntegerLiteral = 256;

template <typename T>
bool ReadIntegerLiteral(std::string_view text, T& value) {
  if (text.size() >= MaxIntegerLiteral) return false;
  const AnsiString s(text);
  if constexpr (std::is_signed_v<T>) {
    return TryStrToInt64(s, value);
  } else {
    return TryStrToUInt64(s, value);
  }
}

// The integer parse of the text parsers: the literal (trimmed, then untrimmed), else the
// float text cut toward zero. The result is always set (0 on failure).
template <typename T>
TConvertStatus ParseInteger(std::string_view text, T& result) {
  const AnsiString trimmed = Trim(text);
  if (ReadIntegerLiteral(trimmed, result) || ReadIntegerLiteral(text, result)) return csSuccess;
  result = 0;
  Extended x = 0;
  if (!TryStrToFloat(trimmed, x, DefaultFormatSettings()) || std::isnan(x)) return csInvalidIntegerValue;
  return TruncFloat(x, result);
}

template <typename D>
TConvertStatus ParseNarrow(std::string_view text, D& dest, bool ignore) {
  int64_t value = 0;
  const TConvertStatus parsed = ParseInteger(text, value);
  if (parsed != csSuccess && !ignore) return parsed;
  const TConvertStatus narrowed = TDataConverterHelpers::Narrow(value, dest, ignore);
  return std::max(parsed, narrowed);
}

// The float parse of the text parsers; false for a text that is no number.
bool ParseFloat(std::string_view text, Extended& value) {
  return TryStrToFloat(Trim(text), value, DefaultFormatSettings());
}

}  // namespace

TConvertStatus TDataConverterHelpers::TextToInt64(std::string_view text, int64_t& dest) {
  return ParseInteger(text, dest);
}
TConvertStatus TDataConverterHelpers::TextToInt64(std::string_view text, int64_t& dest, bool ignore) {
  int64_t value = 0;
  const TConvertStatus status = ParseInteger(text, value);
  if (status == csSuccess || ignore) dest = value;
  return status;
}
TConvertStatus TDataConverterHelpers::TextToUInt64(std::string_view text, uint64_t& dest) {
  return ParseInteger(text, dest);
}
TConvertStatus TDataConverterHelpers::TextToUInt64(std::string_view text, uint64_t& dest, bool ignore) {
  uint64_t value = 0;
  const TConvertStatus status = ParseInteger(text, value);
  if (status == csSuccess || ignore) dest = value;
  return status;
}
TConvertStatus TDataConverterHelpers::TextToInt8(std::string_view text, int8_t& dest, bool ignore) {
  return ParseNarrow(text, dest, ignore);
}
TConvertStatus TDataConverterHelpers::TextToUInt8(std::string_view text, uint8_t& dest, bool ignore) {
  return ParseNarrow(text, dest, ignore);
}
TConvertStatus TDataConverterHelpers::TextToInt16(std::string_view text, int16_t& dest, bool ignore) {
  return ParseNarrow(text, dest, ignore);
}
TConvertStatus TDataConverterHelpers::TextToUInt16(std::string_view text, uint16_t& dest, bool ignore) {
  return ParseNarrow(text, dest, ignore);
}
TConvertStatus TDataConverterHelpers::TextToInt32(std::string_view text, int32_t& dest, bool ignore) {
  return ParseNarrow(text, dest, ignore);
}
TConvertStatus TDataConverterHelpers::TextToUInt32(std::string_view text, uint32_t& dest, bool ignore) {
  return ParseNarrow(text, dest, ignore);
}

TConvertStatus TDataConverterHelpers::TextToSingle(std::string_view text, float& dest, bool ignore) {
  Extended value = 0;
  if (!ParseFloat(text, value)) {
    if (ignore) dest = 0;
    return csInvalidNumericValue;
  }
  constexpr Extended bound = 3.4E38L;
  if (value < -bound || value > bound) {
    if (ignore) dest = static_cast<float>(value < 0 ? -bound : bound);
    return csValueOutOfRange;
  }
  dest = static_cast<float>(value);
  return csSuccess;
}

TConvertStatus TDataConverterHelpers::TextToDouble(std::string_view text, double& dest, bool ignore) {
  Extended value = 0;
  if (!ParseFloat(text, value)) {
    if (ignore) dest = 0;
    return csInvalidNumericValue;
  }
  dest = static_cast<double>(value);
  return csSuccess;
}

TConvertStatus TDataConverterHelpers::TextToExtended(std::string_view text, Extended& dest, bool ignore) {
  Extended value = 0;
  if (!ParseFloat(text, value)) {
    if (ignore) dest = 0;
    return csInvalidNumericValue;
  }
  dest = value;
  return csSuccess;
}

TConvertStatus TDataConverterHelpers::TextToBCD(std::string_view text, int64_t& dest, int32_t precision,
                                                int32_t scale, bool ignore) {
  TBcd value;
  TConvertStatus parsed = csSuccess;
  if (!TryTextToBcd(Trim(text), value)) {
    if (!ignore) return csInvalidNumericValue;
    parsed = csInvalidNumericValue;
    value = ZeroFMTBCD;
  }
  return std::max(parsed, FMTBCDToBCDValue(value, dest, precision, scale, ignore));
}

TConvertStatus TDataConverterHelpers::TextToFMTBCD(std::string_view text, TBcd& dest, int32_t precision,
                                                   int32_t scale, bool ignore) {
  TBcd value;
  TConvertStatus parsed = csSuccess;
  if (!TryTextToBcd(Trim(text), value)) {
    if (!ignore) return csInvalidNumericValue;
    parsed = csInvalidNumericValue;
    value = ZeroFMTBCD;
  }
  return std::max(parsed, NormalizeFMTBCD(dest, precision, scale, ignore, value));
}

TConvertStatus TDataConverterHelpers::TextToBoolean(std::string_view text, int16_t& dest, bool ignore) {
  bool value = false;
  if (!TryStrToBool(Trim(text), value, DefaultFormatSettings())) {
    if (ignore) dest = 0;
    return csInvalidBooleanValue;
  }
  dest = value ? -1 : 0;
  return csSuccess;
}

// ---- copy converters ------------------------------------------------------------------------------

TConvertStatus TDataConverterHelpers::CopyByte(TConvertInfo& convertInfo) {
  std::memcpy(convertInfo.Dest, convertInfo.Source, 1);
  return csSuccess;
}
TConvertStatus TDataConverterHelpers::CopyWord(TConvertInfo& convertInfo) {
  std::memcpy(convertInfo.Dest, convertInfo.Source, 2);
  return csSuccess;
}
TConvertStatus TDataConverterHelpers::CopyLongWord(TConvertInfo& convertInfo) {
  std::memcpy(convertInfo.Dest, convertInfo.Source, 4);
  return csSuccess;
}

}  // namespace kestro
