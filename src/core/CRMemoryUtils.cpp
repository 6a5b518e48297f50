// CRMemoryUtils: the routines with a rule of their own (the rest are inline).
#include "core/CRMemoryUtils.h"

#include "core/CRFunctions.h"
#include "platform/StrUtils.h"

namespace kestro {

// ---- memory ---------------------------------------------------------------------------

void BytesFromBuffer(TBytes& bytes, const void* source, int32_t count) {
  // This resizes and zeroes the array before the copy, so source must not point into bytes itself.
  bytes.assign(count > 0 ? static_cast<size_t>(count) : 0, 0);
  if (count > 0) std::memcpy(bytes.data(), source, bytes.size());
}

void BytesFromBufferWithZero(TBytes& bytes, const void* source, int32_t length) {
  size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  // The extra byte is already zero from the fill, so the copy needs no terminator step; a length
  // of 0 or less leaves a single zero byte.
  bytes.assign(n + 1, 0);
  if (n > 0) std::memcpy(bytes.data(), source, n);
}

void CharArrayToBytes(TBytes& bytes, std::u16string_view chars) {
  // When there is no zero, find answers npos and substr then keeps the whole array.
  size_t zero = chars.find(u'\0');
  std::u16string_view text = chars.substr(0, zero);
  // The first call only measures, so the array gets its exact size before the second call fills
  // it.
  bytes.assign(Utf16ToUtf8Raw(text.data(), text.size(), nullptr, 0), 0);
  Utf16ToUtf8Raw(text.data(), text.size(), bytes.data(), bytes.size());
}

// ---- text -----------------------------------------------------------------------------

int32_t StrLenW(const WideChar* text) noexcept {
  if (text == nullptr) return 0;
  const WideChar* p = text;
  while (*p != 0) ++p;
  return static_cast<int32_t>(p - text);
}

WideChar* StrCopyW(WideChar* destination, const WideChar* source) noexcept {
  WideChar* d = destination;
  // The zero is copied too before the loop ends, so destination needs room for the source length
  // plus one unit.
  while ((*d++ = *source++) != 0) {
  }
  return destination;
}

// destination needs count + 1 units: a source of count units or more puts the zero at index count.
// A count of 0 or less writes only that zero.
WideChar* StrLCopyW(WideChar* destination, const WideChar* source, int32_t count) noexcept {
  int32_t i = 0;
  for (; i < count && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
  return destination;
}

namespace {

// Scans from the end only, so blanks and zeros inside the text stay: "a b" with two blanks after
// it goes from 5 to 3.
template <class C>
int32_t KeptLength(const C* buffer, int32_t length) noexcept {
  while (length > 0 && (buffer[length - 1] == C(' ') || buffer[length - 1] == C(0))) --length;
  return length;
}

template <class C>
int32_t TrimInPlace(C* buffer, int32_t length) noexcept {
  if (length <= 0) return 0;
  int32_t kept = KeptLength(buffer, length);
  // Written only when something was dropped: "ab " gets its zero at index 2, while a full "abc" is
  // left alone because index 3 would lie outside the buffer.
  if (kept < length) buffer[kept] = C(0);
  return kept;
}

// The units of at most count characters, stopping at a zero.
std::u16string_view Bounded(const WideChar* text, int32_t count) noexcept {
  // The bound is tested before the unit is read, so the text needs no zero within its first count
  // units. Null counts as empty text and therefore compares equal to "".
  int32_t n = 0;
  if (text != nullptr)
    while (n < count && text[n] != 0) ++n;
  return std::u16string_view(text != nullptr ? text : u"", static_cast<size_t>(n));
}

}  // namespace

int32_t TrimRightBlanks(char* buffer, int32_t length) noexcept { return TrimInPlace(buffer, length); }

int32_t TrimRightBlanksW(WideChar* buffer, int32_t length) noexcept { return TrimInPlace(buffer, length); }

AnsiString TrimRightBlanksToString(const char* buffer, int32_t length) {
  if (buffer == nullptr) return AnsiString();
  // Any negative length, not just -1, selects the scan for the zero, which must then be present.
  if (length < 0) length = static_cast<int32_t>(std::strlen(buffer));
  return AnsiString(buffer, static_cast<size_t>(KeptLength(buffer, length)));
}

WideString TrimRightBlanksToWideString(const WideChar* buffer, int32_t length) {
  if (buffer == nullptr) return WideString();
  if (length < 0) length = StrLenW(buffer);
  return WideString(buffer, static_cast<size_t>(KeptLength(buffer, length)));
}

int StrLCompW(const WideChar* a, const WideChar* b, int32_t count) {
  return WideCompareStr(Bounded(a, count), Bounded(b, count));
}

int StrLICompW(const WideChar* a, const WideChar* b, int32_t count) {
  return WideCompareText(Bounded(a, count), Bounded(b, count));
}

int CompareWideStr(std::u16string_view a, std::u16string_view b) { return WideCompareStr(a, b); }

int CompareWideText(std::u16string_view a, std::u16string_view b) { return WideCompareText(a, b); }

// ---- hexadecimal ----------------------------------------------------------------------

namespace {

const char kUpperHex[] = "0123456789ABCDEF";

// Takes the full unit as 32 bits: U+0141 cut to a byte would be 0x41 and pass for 'A'. The -1 is
// kept apart from the digit value 0.
int HexDigit(uint32_t c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

template <class C>
int32_t HexToBin(const C* text, uint8_t* destination, int32_t count) noexcept {
  int32_t written = 0;
  while (written < count) {
    int hi = HexDigit(text[0]);
    if (hi < 0) break;  // also stops at the terminating zero, before reading past it
    int lo = HexDigit(text[1]);
    if (lo < 0) break;
    // "3F" gives 3 * 16 + 15 = 63. Nothing is stored for a pair until both digits have passed, so
    // "3F4G" writes one byte and answers 1.
    destination[written++] = static_cast<uint8_t>(hi * 16 + lo);
    text += 2;
  }
  return written;
}

}  // namespace

// The byte 0x3F becomes '3' then 'F'. No terminating zero is written; a caller that wants one adds
// it at 2 * count.
void BinToHexA(const uint8_t* bytes, char* destination, int32_t count) noexcept {
  for (int32_t i = 0; i < count; ++i) {
    destination[2 * i] = kUpperHex[bytes[i] >> 4];
    destination[2 * i + 1] = kUpperHex[bytes[i] & 0x0F];
  }
}

void BinToHexW(const uint8_t* bytes, WideChar* destination, int32_t count) noexcept {
  for (int32_t i = 0; i < count; ++i) {
    destination[2 * i] = static_cast<WideChar>(kUpperHex[bytes[i] >> 4]);
    destination[2 * i + 1] = static_cast<WideChar>(kUpperHex[bytes[i] & 0x0F]);
  }
}

int32_t HexToBinA(const char* text, uint8_t* destination, int32_t count) noexcept {
  return HexToBin(reinterpret_cast<const unsigned char*>(text), destination, count);
}

int32_t HexToBinW(const WideChar* text, uint8_t* destination, int32_t count) noexcept {
  return HexToBin(text, destination, count);
}

// ---- dates and times ------------------------------------------------------------------

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       TDateTime& value) {
  // A part outside the Word range becomes 0xFFFF, which fails to encode.
  auto w = [](int v) { return static_cast<Word>(v < 0 || v > 0xFFFF ? 0xFFFF : v); };
  TDateTime date, time;
  // w guards the narrowing: a month of 65537 would otherwise wrap to 1 and be accepted as January.
  // value is assigned only once both parts have encoded.
  if (!TryEncodeDate(w(year), w(month), w(day), date)) return false;
  if (!TryEncodeTime(w(hour), w(minute), w(second), w(millisecond), time)) return false;
  // The time fraction counts away from zero: day -2 at 06:00 is -2 - 0.25 = -2.25. Adding would
  // give -1.75, whose whole part is day -1.
  value = date < 0 ? date - time : date + time;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  TDateTime value;
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, millisecond, value))
    throw EConvertError("Invalid argument to date encode");
  return value;
}

// ---- variants -------------------------------------------------------------------------

namespace {

bool IsText(const Variant& v) { return v.VType() == varString || v.VType() == varOleStr; }

// A variant that holds neither kind of text is not empty text, whatever its value.
bool IsEmptyText(const Variant& v) {
  if (const AnsiString* s = v.StringPtr()) return s->empty();
  if (const WideString* w = v.WideStringPtr()) return w->empty();
  return false;
}

constexpr TVarType kByteArray = varArray | varByte;

}  // namespace

bool VarEqual(const Variant& a, const Variant& b) {
  // Null is settled first, so the steps below compare two values that are not Null.
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  // One wide side is enough to compare both as UTF-16. Two narrow texts go on to the steps below.
  if ((a.VType() == varOleStr && IsText(b)) || (b.VType() == varOleStr && IsText(a)))
    return a.AsWideString() == b.AsWideString();
  // An empty text against a number such as 0 is decided here as unequal, so the platform's
  // equality never sees that pair.
  bool aEmpty = IsEmptyText(a), bEmpty = IsEmptyText(b);
  if (aEmpty || bEmpty) return aEmpty && bEmpty;
  if (a.VType() == kByteArray && b.VType() == kByteArray) {
    const TVarArray* x = a.ArrayDesc();
    const TVarArray* y = b.ArrayDesc();
    // Equal counts must be known before memcmp, which reads x->Count bytes from both arrays; Data
    // is not read for a count of 0.
    if (x->Count != y->Count) return false;
    return x->Count == 0 || std::memcmp(x->Data, y->Data, x->Count) == 0;
  }
  return a == b;
}

}  // namespace kestro
