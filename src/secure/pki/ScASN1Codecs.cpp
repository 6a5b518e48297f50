// The content octets of one element as typed values, and DER headers.
#include <limits>

#include "core/CLRClasses.h"
#include "core/CRFunctions.h"
#include "platform/Ascii.h"
#include "platform/DateTime.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "platform/Utf8.h"
#include "secure/pki/ScASN1.h"

namespace kestro {

namespace {

using DT = TScASN1DataType;

// The limits on arcs and octets apply to encoding and decoding alike, so an identifier that
// EncodeASN1OID writes is also accepted by DecodeASN1OID.
constexpr int kMaxOIDArcs = 32;
constexpr size_t kMaxOIDOctets = 128;
constexpr uint32_t kMaxOIDArc = 0x7FFFFFFF;
// The first subidentifier holds 40 * arc1 + arc2; under arc 2 the second arc may reach
// the arc limit itself.
constexpr uint64_t kMaxFirstSubidentifier = uint64_t{kMaxOIDArc} + 80;

// Depends on the declaration order of the enumeration: the one-octet string types must stay
// together between these two. UTF8String, UniversalString and BMPString are handled apart from
// them.
bool IsText8Type(DT t) { return t >= DT::dtNumericString && t <= DT::dtGeneralString; }

// UniversalString holds UCS-4, four bytes a character, most significant first (X.680). A
// value that is no Unicode scalar (a surrogate, above U+10FFFF) reads as U+FFFD, as does a
// last group of fewer than four bytes.
AnsiString Ucs4ToUtf8(const TBytes& content) {
  AnsiString out;
  out.reserve(content.size() / 4);
  size_t i = 0;
  // Each octet is widened to 32 unsigned bits first; a plain int shifted by 24 could run into its
  // sign bit. Octets 00 00 20 AC give U+20AC, which is E2 82 AC in UTF-8.
  for (; i + 4 <= content.size(); i += 4)
    AppendUtf8(out, (uint32_t{content[i]} << 24) | (uint32_t{content[i + 1]} << 16) | (uint32_t{content[i + 2]} << 8) |
                        content[i + 3], TUtfInvalid::Replacement);
  if (i < content.size()) AppendUtf8(out, 0xFFFD, TUtfInvalid::Replacement);
  return out;
}

// UTF-8 text as UCS-4; each byte of a malformed sequence becomes U+FFFD.
TBytes Utf8ToUcs4(std::string_view text) {
  TBytes out;
  // An upper bound: each character read uses at least one byte of text and yields four octets.
  out.reserve(text.size() * 4);
  size_t i = 0;
  while (i < text.size()) {
    // ReadUtf8 moves i past what it read, which is what ends the loop.
    const char32_t c = ReadUtf8(text, i, TUtfInvalid::Replacement);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(c >> shift));
  }
  return out;
}

[[noreturn]] void CannotConvert() { RaiseScError(seCannotConvert); }

// The n content octets of the record's window.
TBytes ReadContent(TStream* stream, const TScLexemData& data) {
  TBytes content;
  // An empty element never touches the stream, so it may come with a null one.
  if (data.Size <= 0) return content;
  if (stream == nullptr) RaiseScError(seInternalError);
  // Checked before the narrowing cast: with a 32-bit size_t a larger size would be cut to a wrong,
  // smaller one.
  if (static_cast<uint64_t>(data.Size) > std::numeric_limits<size_t>::max()) RaiseScError(seWrongDataFormat);
  content.resize(static_cast<size_t>(data.Size));
  // The content starts HeaderLen octets after Offset. The stream's position is moved and not put
  // back.
  stream->SetPosition(data.Offset + data.HeaderLen);
  stream->ReadBuffer(content.data(), data.Size);
  return content;
}

AnsiString UpperHex(const uint8_t* p, size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  AnsiString text(n * 2, '\0');
  for (size_t i = 0; i < n; ++i) {
    text[2 * i] = kDigits[p[i] >> 4];
    text[2 * i + 1] = kDigits[p[i] & 15];
  }
  return text;
}

// Any character that is no hexadecimal digit counts as 0.
int HexDigit(char c) { return AsciiHexValue(c) < 0 ? 0 : AsciiHexValue(c); }

// Pairs of hex digits, each optionally followed by one blank or colon; a character that is
// no digit counts as 0 and a lone last character is ignored.
TBytes HexWithSeparators(std::string_view text) {
  TBytes out;
  out.reserve(text.size() / 2);
  size_t p = 0;
  // Written as p + 1 because size() - 1 would wrap round for an empty text. "0A:1B 2" gives 0A and
  // 1B, and the last 2 is dropped.
  while (p + 1 < text.size()) {
    out.push_back(static_cast<uint8_t>(HexDigit(text[p]) * 16 + HexDigit(text[p + 1])));
    p += 2;
    // Only one separator is skipped; a second one in a row is taken as a digit of the next pair.
    if (p < text.size() && (text[p] == ' ' || text[p] == ':')) ++p;
  }
  return out;
}

// Goes through UTF-16 for UTF-8 content too, so the result is text encoded anew and not a copy of
// the octets.
AnsiString WideBytesToText(const TBytes& bytes, Encoding* encoding) {
  return Utf16ToUtf8(encoding->GetWideString(bytes));
}

// A field of a date-time text: its decimal digits, each taken as the octet minus '0'.
int Digits(const uint8_t* p, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + (static_cast<int>(p[i]) - '0');
  return value;
}

// A field with non-digits can come out negative: " 1" gives -16 * 10 + 1 = -159. Such a value
// becomes 0xFFFF, which is no month, day, hour, minute or second, instead of wrapping.
Word AsWord(int value) { return value >= 0 && value <= 0xFFFF ? static_cast<Word>(value) : Word{0xFFFF}; }

// Writes the last two decimal digits only, so the text keeps its fixed width for any value.
void Put2(AnsiString& text, unsigned value) {
  text += static_cast<char>('0' + value / 10 % 10);
  text += static_cast<char>('0' + value % 10);
}

}  // namespace

// =====================================================================================
// Object identifiers
// =====================================================================================

TBytes EncodeASN1OID(std::string_view oid) {
  std::vector<uint32_t> arcs;
  arcs.push_back(0);
  for (char c : oid) {
    if (c == '.') {
      if (static_cast<int>(arcs.size()) >= kMaxOIDArcs) CannotConvert();
      arcs.push_back(0);
    } else if (c >= '0' && c <= '9') {
      // Computed in 64 bits and checked before narrowing; ten times the largest arc would not fit
      // in 32.
      const uint64_t value = uint64_t{arcs.back()} * 10 + static_cast<uint64_t>(c - '0');
      if (value > kMaxOIDArc) RaiseScError(seWrongDataFormat);
      arcs.back() = static_cast<uint32_t>(value);
    } else {
      CannotConvert();
    }
  }
  // The first octets need a pair of arcs, so a lone arc gets 0 as its second: "1" is encoded as
  // 1.0, the octet 28.
  if (arcs.size() < 2) arcs.push_back(0);
  // Under the arcs 0 and 1 the second arc is below 40: any other pair would read back as
  // another identifier.
  if (arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) CannotConvert();

  TBytes out;
  // Base 128, most significant group first, with the high bit set on every octet but the last. The
  // groups are gathered from the low end and then put out in reverse. The do loop gives one group
  // even for 0, and ten groups of seven bits hold any 64-bit value.
  auto put = [&out](uint64_t value) {
    uint8_t groups[10];
    int n = 0;
    do {
      groups[n++] = static_cast<uint8_t>(value & 0x7F);
      value >>= 7;
    } while (value != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
  };
  put(uint64_t{arcs[0]} * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  if (out.size() > kMaxOIDOctets) CannotConvert();
  return out;
}

// Reverses EncodeASN1OID: 2A 86 48 reads as 42, so 1.2, then 6 * 128 + 72 = 840. Empty content
// gives an empty text, not an error.
AnsiString DecodeASN1OID(const uint8_t* content, size_t count) {
  AnsiString text;
  if (count == 0) return text;
  if (count > kMaxOIDOctets) CannotConvert();
  uint64_t value = 0;
  bool first = true;
  int arcs = 0;
  for (size_t i = 0; i < count; ++i) {
    value = value * 128 + (content[i] & 0x7F);
    // Tested at every octet, not only at the end of an arc, so value stays far below the 64-bit
    // range however long the run of continued octets is.
    if (value > (first ? kMaxFirstSubidentifier : uint64_t{kMaxOIDArc})) RaiseScError(seWrongDataFormat);
    if (content[i] & 0x80) continue;
    if (first) {
      // Arcs 0 and 1 take up 40 values each; everything from 80 up belongs to arc 2, so 120 reads
      // as 2.40.
      const uint64_t arc1 = value < 40 ? 0 : value < 80 ? 1 : 2;
      text = std::to_string(arc1);
      text += '.';
      text += std::to_string(value - arc1 * 40);
      arcs = 2;
      first = false;
    } else {
      if (++arcs > kMaxOIDArcs) CannotConvert();
      text += '.';
      text += std::to_string(value);
    }
    value = 0;
  }
  // A high bit on the last octet means that its arc was cut off, and the loop has added nothing
  // for it.
  if (content[count - 1] & 0x80) RaiseScError(seWrongDataFormat);
  return text;
}

// =====================================================================================
// Headers
// =====================================================================================

int ASN1HeaderSize(int64_t contentSize) noexcept {
  if (contentSize < 0x80) return 2;
  int k = 0;
  for (auto v = static_cast<uint64_t>(contentSize); v != 0; v >>= 8) ++k;
  return 2 + k;
}

// The caller must provide ASN1HeaderSize(contentSize) octets at out. Content of 300 gives the tag,
// then 82 01 2C: 82 says that two length octets follow.
int WriteASN1Header(uint8_t* out, uint8_t tag, int64_t contentSize) noexcept {
  out[0] = tag;
  if (contentSize < 0x80) {
    out[1] = static_cast<uint8_t>(contentSize);
    return 2;
  }
  const int k = ASN1HeaderSize(contentSize) - 2;
  out[1] = static_cast<uint8_t>(0x80 | k);
  auto v = static_cast<uint64_t>(contentSize);
  // Filled from the last octet back, since the lowest eight bits are taken off first.
  for (int i = k; i >= 1; --i) {
    out[1 + i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
  return 2 + k;
}

// =====================================================================================
// TScASN1Reader
// =====================================================================================

TBytes TScASN1Reader::GetAsBytes(TStream* stream, const TScLexemData& data) {
  TBytes content = ReadContent(stream, data);
  if (data.DataType == DT::dtBit) {
    if (content.size() <= 1) return TBytes();
    // The first octet of a BIT STRING counts its unused bits and is no data. The remaining octets
    // are returned as they are, without shifting or masking.
    content.erase(content.begin());
  }
  return content;
}

// The types in the switch go through their own getters, which read the stream themselves; the rest
// share one read of the content below.
AnsiString TScASN1Reader::GetAsString(TStream* stream, const TScLexemData& data) {
  const DT type = data.DataType;
  switch (type) {
    case DT::dtBoolean:
      return BoolToStr(GetAsBoolean(stream, data), true);
    case DT::dtNull:
      return AnsiString();
    case DT::dtObjectIdentifier:
      return GetAsOID(stream, data);
    case DT::dtUTCTime:
    case DT::dtGeneralizedTime:
      return DateTimeToStr(GetAsDateTime(stream, data));
    default:
      break;
  }
  const TBytes content = ReadContent(stream, data);
  // Integers come out as the hex of their content octets, not as decimal: 255 stored as 00 FF
  // gives "00FF".
  if (type == DT::dtInteger || type == DT::dtEnumerated) return UpperHex(content.data(), content.size());
  // The size test comes first because the pointer and the count both step over the unused-bits
  // octet.
  if (type == DT::dtBit) return content.size() <= 1 ? AnsiString() : UpperHex(content.data() + 1, content.size() - 1);
  if (type == DT::dtUTF8String) return WideBytesToText(content, Encoding::UTF8());
  if (IsText8Type(type)) return AnsiString(content.begin(), content.end());
  if (type == DT::dtUniversalString) return Ucs4ToUtf8(content);
  if (type == DT::dtBMPString) return WideBytesToText(content, Encoding::BigEndianUnicode());
  if (content.empty()) return AnsiString();
  // The blanks between the pairs are what HexWithSeparators skips when SetAsString reads such a
  // text back.
  return BytesToHexStrSep(content, " ");
}

WideString TScASN1Reader::GetAsWideString(TStream* stream, const TScLexemData& data) {
  const DT type = data.DataType;
  // The one-octet string types are decoded as UTF-8, matching how SetAsWideString encodes them.
  if (type == DT::dtUTF8String || IsText8Type(type)) return Encoding::UTF8()->GetWideString(ReadContent(stream, data));
  if (type == DT::dtUniversalString) return Utf8ToUtf16(Ucs4ToUtf8(ReadContent(stream, data)));
  if (type == DT::dtBMPString) return Encoding::BigEndianUnicode()->GetWideString(ReadContent(stream, data));
  return Utf8ToUtf16(GetAsString(stream, data));
}

bool TScASN1Reader::GetAsBoolean(TStream* stream, const TScLexemData& data) {
  if (data.DataType != DT::dtBoolean) CannotConvert();
  if (data.Size <= 0) return false;
  // A copy cut to one octet: any non-zero first octet means true and the rest is not read. Empty
  // content has already returned false.
  TScLexemData first = data;
  first.Size = 1;
  return ReadContent(stream, first)[0] != 0;
}

int64_t TScASN1Reader::GetAsInteger(TStream* stream, const TScLexemData& data) {
  if (data.DataType != DT::dtInteger && data.DataType != DT::dtEnumerated) CannotConvert();
  // More than eight octets would push the leading ones out of the 64-bit value. Empty content
  // gives 0.
  if (data.Size > 8) CannotConvert();
  uint64_t value = 0;
  for (uint8_t b : ReadContent(stream, data)) value = value << 8 | b;
  return static_cast<int64_t>(value);
}

TBytes TScASN1Reader::GetAsBigInteger(TStream* stream, const TScLexemData& data) {
  if (data.DataType != DT::dtInteger) CannotConvert();
  TBytes content = ReadContent(stream, data);
  size_t zeros = 0;
  while (zeros + 1 < content.size() && content[zeros] == 0) ++zeros;
  content.erase(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(zeros));
  return content;
}

AnsiString TScASN1Reader::GetAsOID(TStream* stream, const TScLexemData& data) {
  if (data.DataType != DT::dtObjectIdentifier) CannotConvert();
  // Tested before reading, so an oversized element is refused without allocating for it.
  if (data.Size > static_cast<int64_t>(kMaxOIDOctets)) CannotConvert();
  const TBytes content = ReadContent(stream, data);
  return DecodeASN1OID(content.data(), content.size());
}

TDateTime TScASN1Reader::GetAsDateTime(TStream* stream, const TScLexemData& data) {
  const bool utc = data.DataType == DT::dtUTCTime;
  if (!utc && data.DataType != DT::dtGeneralizedTime) CannotConvert();
  // An empty element gives the zero date-time and no error.
  if (data.Size == 0) return 0;
  // The year's two or four digits, five fields of two digits and the closing Z make 13 or 15
  // octets. Forms with fractions, with a zone offset or without seconds have other lengths or
  // endings and are refused.
  if (data.Size != (utc ? 13 : 15)) CannotConvert();
  const TBytes c = ReadContent(stream, data);
  if (c.back() != 'Z') RaiseScError(seWrongDataFormat);
  int year;
  const uint8_t* p = c.data();
  if (utc) {
    year = Digits(p, 2);
    // 50 to 99 mean 1950 to 1999, and 00 to 49 mean 2000 to 2049; SetAsDateTime keeps to the same
    // range.
    year += year >= 50 ? 1900 : 2000;
    p += 2;
  } else {
    year = Digits(p, 4);
    p += 4;
  }
  // p now stands at the month in both forms, so the same offsets serve from here on. The time is
  // returned as written, with no shift to a local zone.
  const TDateTime date = EncodeDate(AsWord(year), AsWord(Digits(p, 2)), AsWord(Digits(p + 2, 2)));
  const TDateTime time = EncodeTime(AsWord(Digits(p + 4, 2)), AsWord(Digits(p + 6, 2)), AsWord(Digits(p + 8, 2)), 0);
  return ComposeDateTime(date, time);
}

// =====================================================================================
// TScASN1Writer
// =====================================================================================

void TScASN1Writer::SetAsBytes(TScLexemData& data, const TBytes& value) {
  if (data.DataType == DT::dtBit) {
    TBytes bits;
    bits.reserve(value.size() + 1);
    // The count of unused bits: whole octets leave none. GetAsBytes takes this octet off again.
    bits.push_back(0);
    bits.insert(bits.end(), value.begin(), value.end());
    data.Value = std::move(bits);
  } else {
    data.Value = value;
  }
}

void TScASN1Writer::SetAsString(TScLexemData& data, std::string_view value) {
  const DT type = data.DataType;
  switch (type) {
    case DT::dtBoolean:
      SetAsBoolean(data, StrToBool(AnsiString(value)));
      return;
    case DT::dtInteger:
    case DT::dtEnumerated:
      // The text is the hex of the content octets, as GetAsString gives it, not a decimal number.
      data.Value = HexStrToBytes(value);
      return;
    case DT::dtBit:
      SetAsBytes(data, HexStrToBytes(value));
      return;
    case DT::dtNull:
      data.Value.clear();
      return;
    case DT::dtObjectIdentifier:
      SetAsOID(data, value);
      return;
    case DT::dtUniversalString:
      data.Value = Utf8ToUcs4(value);
      return;
    case DT::dtBMPString:
      data.Value = Encoding::BigEndianUnicode()->GetBytes(value);
      return;
    case DT::dtUTCTime:
    case DT::dtGeneralizedTime:
      SetAsDateTime(data, StrToDateTime(value));
      return;
    default:
      break;
  }
  if (type == DT::dtUTF8String || IsText8Type(type)) {
    // The bytes are stored as given, without checking them against the string type's character
    // set.
    data.Value.assign(value.begin(), value.end());
    return;
  }
  data.Value = HexWithSeparators(value);
}

void TScASN1Writer::SetAsWideString(TScLexemData& data, std::u16string_view value) {
  const DT type = data.DataType;
  if (type == DT::dtUTF8String || IsText8Type(type)) {
    data.Value = Encoding::UTF8()->GetBytes(value);
  } else if (type == DT::dtUniversalString) {
    data.Value = Utf8ToUcs4(Utf16ToUtf8(value));
  } else if (type == DT::dtBMPString) {
    data.Value = Encoding::BigEndianUnicode()->GetBytes(value);
  } else {
    // The other types have a plain text form, so their parsing is shared with SetAsString.
    SetAsString(data, Utf16ToUtf8(value));
  }
}

void TScASN1Writer::SetAsBoolean(TScLexemData& data, bool value) {
  if (data.DataType != DT::dtBoolean) CannotConvert();
  data.Value.assign(1, value ? 1 : 0);
}

void TScASN1Writer::SetAsInteger(TScLexemData& data, int64_t value) {
  if (data.DataType != DT::dtInteger && data.DataType != DT::dtEnumerated) CannotConvert();
  TBytes out;
  if (value <= 0) {
    out.push_back(0);
  } else {
    auto v = static_cast<uint64_t>(value);
    uint8_t octets[8];
    int n = 0;
    while (v != 0) {
      octets[n++] = static_cast<uint8_t>(v & 0xFF);
      v >>= 8;
    }
    // INTEGER content is two's complement, so a set high bit would read as negative: 128 becomes
    // 00 80, while 127 stays 7F. At least one octet has been gathered here, since value is above
    // 0.
    if (octets[n - 1] & 0x80) out.push_back(0);
    while (n > 0) out.push_back(octets[--n]);
  }
  data.Value = std::move(out);
}

void TScASN1Writer::SetAsBigInteger(TScLexemData& data, const TBytes& value) {
  if (data.DataType != DT::dtInteger) CannotConvert();
  TBytes out;
  out.reserve(value.size() + 1);
  // value is an unsigned number, most significant octet first. A set high bit needs a zero in
  // front to stay positive, and an empty value becomes the single octet 00, because an INTEGER
  // needs content.
  if (value.empty() || (value[0] & 0x80)) out.push_back(0);
  out.insert(out.end(), value.begin(), value.end());
  data.Value = std::move(out);
}

void TScASN1Writer::SetAsOID(TScLexemData& data, std::string_view value) {
  if (data.DataType != DT::dtObjectIdentifier) CannotConvert();
  // If the text is refused, the error comes before the assignment and the old Value stays.
  data.Value = EncodeASN1OID(value);
}

// The text ends in Z but nothing is converted here, so the caller must pass UTC. Milliseconds are
// dropped. The result has the 13 or 15 octets that GetAsDateTime expects.
void TScASN1Writer::SetAsDateTime(TScLexemData& data, TDateTime value) {
  const bool utc = data.DataType == DT::dtUTCTime;
  if (!utc && data.DataType != DT::dtGeneralizedTime) CannotConvert();
  Word year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  AnsiString text;
  if (utc) {
    // Two digits read back as 1950-2049 only.
    if (year < 1950 || year > 2049) CannotConvert();
    Put2(text, year % 100);
  } else {
    // The century first, then the year within it: 2050 is written as 20 and 50.
    Put2(text, year / 100);
    Put2(text, year % 100);
  }
  Put2(text, month);
  Put2(text, day);
  Put2(text, hour);
  Put2(text, minute);
  Put2(text, second);
  text += 'Z';
  data.Value.assign(text.begin(), text.end());
}

}  // namespace kestro
