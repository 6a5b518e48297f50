// Decimal digit routines, variants to decimals, variant arrays and GUID text.
#include <cmath>
#include <cstdio>

#include "core/CRFunctions.h"
#include "platform/CustomVariant.h"
#include "platform/Numbers.h"

namespace kestro {

namespace {

// Measures and reshapes packed decimal records, and turns variants, currency and GUIDs into
// decimals or text. A record holds two digits to a byte, high nibble first, and its precision and
// places fix where the point falls, so the fraction starts at position precision - places.
// VarToBcd chooses a route by type code, sending wide integers and currency through decimal text.
// NormalizeBcd reports lost digits by returning false, while VarToBcd and BcdToCurr throw.
constexpr double kPowers10[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

inline uint8_t DigitByte(const TBcd& bcd, int i) { return bcd.Digits()[i / 2]; }

// Digit i of a record, 0 outside the 64 digit positions.
inline uint8_t DigitAt(const TBcd& bcd, int i) { return i >= 0 && i < TBcd::MaxDigits ? bcd.Digit(i) : 0; }

// The digits held: a precision above 64 (an invalid record) is read as 64.
inline int HeldDigits(const TBcd& bcd) { return bcd.Precision() > TBcd::MaxDigits ? TBcd::MaxDigits : bcd.Precision(); }

}  // namespace

double Power10(uint32_t n) noexcept {
  // For n = 40 the table gives 1e4, and two steps of 1e18 make 1e40.
  double result = kPowers10[n % 18];
  // Stopping at infinity keeps this to at most 18 steps, however large n is.
  for (uint32_t full = n / 18; full > 0 && !std::isinf(result); --full) result *= 1e18;
  return result;
}

// Counts the digits from the first nonzero one to the last, whole bytes at a time. Trailing zeros
// of the integer part are dropped too: the digits 0120 give 2, and 100 gives 1.
int BcdPrecision(const TBcd& bcd) noexcept {
  int precision = HeldDigits(bcd);
  int first = 0, last = precision - 1;
  while (last > first && DigitByte(bcd, first) == 0) first += 2;
  if (first < precision && DigitByte(bcd, first) != 0 && (DigitByte(bcd, first) >> 4) == 0) first += 1;
  // With an odd precision the last digit sits alone in a high nibble, so it is tested by itself
  // before the loop below steps back by byte pairs.
  if (precision % 2 == 1) {
    if (bcd.Digit(last) != 0) return last - first + 1;
    last -= 1;
  }
  while (last > first) {
    uint8_t b = DigitByte(bcd, last);
    if (b == 0) {
      last -= 2;
    } else {
      if ((b & 0x0F) == 0) last -= 1;
      break;
    }
  }
  int result = last - first + 1;
  // When all the digits are zero, first has passed last and the count is 0.
  return result > 0 ? result : 0;
}

int BcdScale(const TBcd& bcd) noexcept {
  int precision = HeldDigits(bcd);
  int places = bcd.Places();
  // Fraction digits not held (places beyond the precision) are leading zeros.
  int first = precision - places;
  // Searches back from the end for the last nonzero fraction digit. 12.340 has precision 5 and
  // places 3, so first is 2, the hit is at position 3 and the scale is 2. For 0.0012 held as two
  // digits, first is -2 and the result is 4.
  for (int pos = precision - 1; pos >= 0 && pos >= first; --pos) {
    if (bcd.Digit(pos) != 0) return pos - first + 1;
  }
  return 0;
}

bool BcdIsInteger(const TBcd& bcd) noexcept {
  int precision = HeldDigits(bcd);
  int first = precision - bcd.Places();
  // A negative first means that every held digit belongs to the fraction.
  for (int pos = first < 0 ? 0 : first; pos < precision; ++pos)
    if (bcd.Digit(pos) != 0) return false;
  return true;
}

// Tests all the digit bytes, not just those within the precision, so it relies on unused nibbles
// being zero, as NormalizeBcd leaves them.
bool BcdIsZero(const TBcd& bcd) noexcept {
  for (size_t i = 0; i < TBcd::DigitBytes; ++i)
    if (bcd.Digits()[i] != 0) return false;
  return true;
}

// Refits the digits to a new precision and places, cutting without rounding. A precision out of
// range returns false and leaves destination alone; a lost nonzero digit also returns false, but
// the cut value is still written. 12.345 refitted to precision 4 and places 2 becomes 12.34 with
// false.
bool NormalizeBcd(const TBcd& source, TBcd& destination, int precision, int places) noexcept {
  if (precision > TBcd::MaxDigits || precision < 0) return false;
  const TBcd src = source;  // source and destination may be one record
  destination = src;
  bool ok = true;
  int srcPrecision = HeldDigits(src);
  int srcPlaces = src.Places();
  int newPlaces = places & TBcd::PlacesMask;
  if (precision != srcPrecision || newPlaces != srcPlaces) {
    // Fraction digits dropped at the end.
    if (srcPlaces > newPlaces) {
      int from = srcPrecision - (srcPlaces - newPlaces);
      for (int i = from < 0 ? 0 : from; i < srcPrecision; ++i)
        if (src.Digit(i) != 0) ok = false;
    }
    // The source's integer digits less the destination's.
    int shift = (srcPrecision - srcPlaces) - (precision - newPlaces);
    // More integer digits are wanted, so zeros go in front: 12.3 refitted to precision 6 and
    // places 2 has shift -2 and becomes 0012.30. At shift 0 the copied digits already stand in the
    // right place.
    if (shift < 0) {
      for (int k = precision - 1; k >= 0; --k) {
        int from = k + shift;
        destination.SetDigit(k, from >= 0 && from < srcPrecision ? DigitAt(src, from) : 0);
      }
    } else if (shift > 0) {
      // Leading digits are about to be cut off; only zeros may go without loss.
      for (int i = 0; i < shift && i < srcPrecision; ++i)
        if (src.Digit(i) != 0) ok = false;
      for (int k = 0; k < precision; ++k) {
        int from = k + shift;
        destination.SetDigit(k, from < srcPrecision ? DigitAt(src, from) : 0);
      }
    }
  }
  // Nibbles after the last digit are zero.
  if (precision % 2 == 1) destination.Digits()[precision / 2] &= 0xF0;
  for (size_t i = static_cast<size_t>(precision + 1) / 2; i < TBcd::DigitBytes; ++i) destination.Digits()[i] = 0;
  destination.SetPrecision(static_cast<uint8_t>(precision));
  // Of the source's flag bits only the sign is kept.
  destination.SetSignSpecialPlaces(static_cast<uint8_t>((src.SignSpecialPlaces() & TBcd::SignBit) | newPlaces));
  return ok;
}

namespace {

[[noreturn]] void RaiseCannotConvert() { throw EConvertError("Cannot convert type"); }

// The exact decimal text of a currency value.
AnsiString CurrencyText(Currency value) {
  bool negative = value < 0;
  // Negating as unsigned also works for the lowest int64 value, whose magnitude no signed 64-bit
  // integer can hold.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char buf[40];
  // Padding the remainder to four digits keeps 500 as ".0500" and not ".500".
  std::snprintf(buf, sizeof(buf), "%s%llu.%04llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / CurrencyScale),
                static_cast<unsigned long long>(magnitude % CurrencyScale));
  return buf;
}

// The decimal text with "." as the separator, whatever the process-wide settings say.
TBcd TextToBcd(const AnsiString& text) {
  TFormatSettings settings = DefaultFormatSettings();
  settings.DecimalSeparator = '.';
  return StrToBcd(text, settings);
}

}  // namespace

TBcd VarToBcd(const Variant& value) {
  switch (value.VType()) {
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
      return IntegerToBcd(value.AsInteger());
    case varSingle:
    case varDouble:
      return DoubleToBcd(value.AsDouble());
    case varCurrency:
      // Exactly: the currency has up to 19 digits, more than a double carries.
      return TextToBcd(CurrencyText(value.AsCurrency()));
    // Unsigned values go through AsUInt64, so the upper half of the range does not turn negative.
    case varLongWord:
    case varUInt64:
      return TextToBcd(UIntToStr(value.AsUInt64()));
    case varInt64:
      return TextToBcd(Int64ToStr(value.AsInt64()));
    case varString:
      return StrToBcd(*value.StringPtr());
    case varOleStr:
      return StrToBcd(value.AsString());
    default:
      break;
  }
  if (VarIsCustom(value)) {
    const TCustomVariantType* type = FindCustomVariantType(value.VType());
    // A custom type is recognised by its registered name, as its code has no case label above. Any
    // other type falls through to EConvertError.
    if (type != nullptr && type->TypeName() == "FMTBcd") return StrToBcd(value.AsString());
  }
  RaiseCannotConvert();
}

TBcd CurrToBcdDefault(Currency value) {
  TBcd result;
  CurrToBCD(value, result, 32, 4);  // always fits: 19 digits, 4 places
  return result;
}

Currency BcdToCurr(const TBcd& bcd) {
  Currency value = 0;
  if (!BCDToCurr(bcd, value)) throw EBcdOverflowException("BCD overflow");
  return value;
}

Variant CreateVarArray(std::span<const int32_t> bounds, TVarType elementType) {
  return VarArrayCreate(bounds, elementType);
}

bool TryStrToGUID(std::string_view text, TGUID& guid) { return TryStringToGUID(text, guid); }

AnsiString GUIDToText(const TGUID& guid, bool withBraces) {
  if (withBraces) return GUIDToString(guid);
  // The text is 36 characters and a terminator, which fits.
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", guid.D1, guid.D2, guid.D3,
                guid.D4[0], guid.D4[1], guid.D4[2], guid.D4[3], guid.D4[4], guid.D4[5], guid.D4[6], guid.D4[7]);
  return buf;
}

}  // namespace kestro
