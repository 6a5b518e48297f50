// The BSON writer and reader.
#include <cmath>
#include <cstring>

#include "core/CLRClasses.h"
#include "platform/Bytes.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Narrow.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "platform/Utf8.h"
#include "secure/web/CRJsonHelpers.h"
#include "secure/web/CRJsonReader.h"
#include "secure/web/CRJsonSerializer.h"
#include "secure/web/CRJsonWriter.h"

namespace kestro {

namespace {

// The three codes a number node can map to. ClassifyNumber returns one of them, and WriteTag,
// WriteNumber and CalcSize all follow its answer, so the type byte, the value and the counted size
// agree.
constexpr uint8_t kBsonDouble = 0x01;
constexpr uint8_t kBsonInt32 = 0x10;
constexpr uint8_t kBsonInt64 = 0x12;

// The noreturn mark matters to TagOfType and the switches below: their default branches end here,
// so no value has to be returned after them.
[[noreturn]] void RaiseInvalidTag(const char* where, const char* field, int value) {
  throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s", {where, field, IntToStr(value)}));
}

// The BSON form of a number node's text by the one rule; the value in integer or
// floating form. Texts that are no number raise the platform's conversion error.
uint8_t ClassifyNumber(std::string_view text, TCRJSONTag numberType, int64_t& integer, double& real) {
  if (numberType == jtDouble) {
    // The three names are matched exactly, case included, before the general conversion; any other
    // text goes to TryStrToFloat.
    if (text == "NaN") {
      real = std::nan("");
    } else if (text == "Infinity") {
      real = HUGE_VAL;
    } else if (text == "-Infinity") {
      real = -HUGE_VAL;
    } else {
      // The separator is fixed to a point so that the result does not depend on the process's
      // format settings. Commas are turned into points first, so "1,5" and "1.5" both give 1.5,
      // and the error text shows the changed form.
      TFormatSettings settings = DefaultFormatSettings();
      settings.DecimalSeparator = '.';
      AnsiString normal(text);
      for (char& c : normal) {
        if (c == ',') c = '.';
      }
      if (!TryStrToFloat(normal, real, settings)) throw EConvertError(Format("'%s' is not a valid floating point value", {normal}));
    }
    return kBsonDouble;
  }
  // Text that is not of type jtDouble has to be an integer. A node marked jtInt64 keeps eight
  // bytes even for a small value; otherwise the range decides: 2147483647 gives kBsonInt32 and
  // 2147483648 gives kBsonInt64.
  integer = StrToInt64(AnsiString(text));
  if (numberType == jtInt64 || integer < INT32_MIN || integer > INT32_MAX) return kBsonInt64;
  return kBsonInt32;
}

// Classifies the node and drops the value, for callers that need only the type code. Text that
// cannot be converted raises here too, which during CalcSize means before the tree is written.
uint8_t NumberType(const TCRJSONNumber& number) {
  int64_t integer = 0;
  double real = 0;
  return ClassifyNumber(number.Text(), number.NumberType, integer, real);
}

// The UTF-8 bytes of a string node in its own storage form.
size_t StringBytes(const TCRJSONString* node) {
  // A missing node counts as an empty string. The size must be that of the UTF-8 bytes, not of
  // UTF-16 units, because it goes into the length fields of the enclosing documents.
  if (node == nullptr) return 0;
  if (const auto* ansi = dynamic_cast<const TCRJSONAnsiString*>(node)) return ansi->Text().size();
  return node->GetValue().size();
}

// Names and the parts of a regex are C strings: a 0x00 inside would end them early.
size_t CStringBytes(const TCRJSONString* node) {
  if (node == nullptr) return 0;
  const AnsiString text = node->GetValue();
  // The throw happens while sizes are computed. If such a name were written, a reader would stop
  // at the inner 0x00 and take the rest of the name for value bytes.
  if (text.find('\0') != AnsiString::npos) throw JSONException("Invalid value");
  return text.size();
}

// The length of an array index written as decimal text, for i of zero or more: 9 gives 1, 10 gives
// 2. It has to match the IntToStr text that WriteElementIndex puts out.
int64_t DecimalDigits(int64_t i) {
  int64_t n = 1;
  while (i >= 10) {
    i /= 10;
    ++n;
  }
  return n;
}

// The Unix epoch on the time stamp scale, which counts milliseconds from a day numbered 1 at
// 0001-01-01. BSON dates count from 1970, so the writer subtracts this value and the reader adds
// it: a stored 0 is 1970-01-01.
int64_t EpochMSecs() { return TimeStampToMSecs(DateTimeToTimeStamp(UnixDateDelta)); }

}  // namespace

// --- TJSONBinaryWriter -----------------------------------------------------------------------

void TJSONBinaryWriter::PutInt32(int32_t value) {
  uint8_t b[4];
  StoreLE32(b, static_cast<uint32_t>(value));
  Put(b, 4);
}

void TJSONBinaryWriter::PutInt64(int64_t value) {
  uint8_t b[8];
  StoreLE64(b, static_cast<uint64_t>(value));
  Put(b, 8);
}

void TJSONBinaryWriter::PutCString(std::string_view s) {
  Put(s);
  PutByte(0);
}

void TJSONBinaryWriter::WriteTag(const TCRJSONValue* value) {
  // A null pointer is an error here, unlike a jtNull node, which is a real value with its own type
  // byte and no content.
  if (value == nullptr) RaiseInvalidTag("TJSONBinaryWriter.WriteTag", "Value.Tag", jtNone);
  uint8_t type = 0;
  switch (value->Tag()) {
    case jtDouble: type = kBsonDouble; break;
    // A number node has no fixed code; its text and number type choose between double, int32 and
    // int64. WriteNumber repeats the same classification for the value bytes.
    case jtNumber: type = NumberType(*static_cast<const TCRJSONNumber*>(value)); break;
    case jtString: type = 0x02; break;
    case jtObject: type = 0x03; break;
    case jtArray: type = 0x04; break;
    case jtBinary: type = 0x05; break;
    case jtUndefined: type = 0x06; break;
    case jtObjectId: type = 0x07; break;
    case jtBoolean: type = 0x08; break;
    case jtDateTime: type = 0x09; break;
    case jtNull: type = 0x0A; break;
    case jtRegex: type = 0x0B; break;
    case jtDBPointer: type = 0x0C; break;
    case jtJavaCode: type = 0x0D; break;
    case jtJavaScopeCode: type = 0x0F; break;
    case jtInt32: type = kBsonInt32; break;
    case jtTimestamp: type = 0x11; break;
    case jtInt64: type = kBsonInt64; break;
    case jtDecimal128: type = 0x13; break;
    case jtMinKey: type = 0xFF; break;
    case jtMaxKey: type = 0x7F; break;
    default: RaiseInvalidTag("TJSONBinaryWriter.WriteTag", "Value.Tag", value->Tag());
  }
  PutByte(type);
}

void TJSONBinaryWriter::WriteElementIndex(int32_t index) { PutCString(IntToStr(index)); }
void TJSONBinaryWriter::WriteObjectBegin(int32_t size) { PutInt32(size); }
void TJSONBinaryWriter::WriteObjectEnd() { PutByte(0); }
void TJSONBinaryWriter::WriteArrayBegin(int32_t size) { PutInt32(size); }
void TJSONBinaryWriter::WriteArrayEnd() { PutByte(0); }
void TJSONBinaryWriter::WriteJavaScopeCodeBegin(int32_t size) { PutInt32(size); }
void TJSONBinaryWriter::WriteDBPointerId(const TObjectIdBytes& bytes) { Put(bytes.data(), bytes.size()); }
void TJSONBinaryWriter::WriteObjectId(const TObjectIdBytes& bytes) { Put(bytes.data(), bytes.size()); }

void TJSONBinaryWriter::WriteNumber(std::string_view text, TCRJSONTag numberType) {
  int64_t integer = 0;
  double real = 0;
  switch (ClassifyNumber(text, numberType, integer, real)) {
    case kBsonDouble: WriteDouble(real); break;
    case kBsonInt64: PutInt64(integer); break;
    // The cast loses nothing, because ClassifyNumber returns kBsonInt32 only for values within the
    // int32 range.
    default: PutInt32(static_cast<int32_t>(integer)); break;
  }
}

void TJSONBinaryWriter::WriteAnsiString(std::string_view s, bool withLength, bool) {
  if (withLength) {
    // The length prefix counts the closing 0x00 but not its own four bytes: "abc" is written as
    // the length 4, three letters and a zero, eight bytes in all. CalcSize counts the same as text
    // size plus 5.
    PutInt32(CheckedNarrow<int32_t>(s.size() + 1, "BSON string length"));
    PutCString(s);
  } else {
    PutCString(s);
  }
}

void TJSONBinaryWriter::WriteWideString(std::u16string_view s, bool withLength, bool escape) {
  // Converting first means the length prefix counts UTF-8 bytes, as StringBytes does, and not
  // UTF-16 units.
  WriteAnsiString(Utf16ToUtf8(s), withLength, escape);
}

void TJSONBinaryWriter::WriteBoolean(bool value) { PutByte(value ? 1 : 0); }
void TJSONBinaryWriter::WriteInt32(int32_t value) { PutInt32(value); }
void TJSONBinaryWriter::WriteInt64(int64_t value, bool) { PutInt64(value); }

void TJSONBinaryWriter::WriteDateTime(TDateTime value) {
  PutInt64(TimeStampToMSecs(DateTimeToTimeStamp(value)) - EpochMSecs());
}

void TJSONBinaryWriter::WriteRegex(std::string_view pattern, std::string_view options) {
  PutCString(Utf16ToUtf8(Utf8ToUtf16(pattern)));
  PutCString(Utf16ToUtf8(Utf8ToUtf16(options)));
}

void TJSONBinaryWriter::WriteTimestamp(const TCRJSONTimestamp& node) {
  // The increment goes first, into the low half of the little-endian 64-bit value, and the time
  // into the high half. A missing part is written as 0, so the value keeps the eight bytes
  // CalcSize gives it.
  PutInt32(node.Increment() != nullptr ? node.Increment()->Value : 0);
  PutInt32(node.Time() != nullptr ? node.Time()->Value : 0);
}

void TJSONBinaryWriter::WriteBinary(const TBytes& bytes, uint8_t subtype) {
  PutInt32(CheckedNarrow<int32_t>(bytes.size(), "BSON binary length"));
  PutByte(subtype);
  Put(bytes.data(), bytes.size());
}

void TJSONBinaryWriter::WriteDouble(double value) {
  uint64_t bits;
  // Copies the bit pattern rather than converting the number, so infinities and the sign of zero
  // are kept; PutInt64 then fixes the byte order.
  std::memcpy(&bits, &value, 8);
  PutInt64(static_cast<int64_t>(bits));
}

void TJSONBinaryWriter::WriteDecimal128(std::string_view text) {
  TDecimal128 value;
  if (!StringToDecimal128(text, value)) throw JSONException("Invalid Decimal128");
  uint8_t b[16];
  // The low half comes first, so the 16 bytes form one little-endian number; ReadDecimal128 loads
  // the halves in the same order.
  StoreLE64(b, value.Low);
  StoreLE64(b + 8, value.High);
  Put(b, 16);
}

// Computes the encoded size of a value bottom-up and stores it on objects, arrays and scoped code,
// the forms that begin with their total size. It must run again after any change to the tree and
// before writing. It also checks names, number texts and decimals on the way, so those errors
// surface before the tree is written. The type byte and name of a value are counted by its parent,
// not here.
int32_t TJSONBinaryWriter::CalcSize(TCRJSONValue* value) {
  if (value == nullptr) RaiseInvalidTag("TJSONBinaryWriter.CalcSize", "Value.Tag", jtNone);
  int64_t size = 0;
  bool store = false;
  switch (value->Tag()) {
    case jtObject: {
      auto& pairs = static_cast<TCRJSONObject*>(value)->Pairs();
      // Four bytes for the size field and one for the closing 0x00, so an empty object takes 5.
      size = 5;
      for (int i = 0; i < pairs.Count(); ++i) size += CalcSize(pairs.Items(i));
      store = true;
      break;
    }
    case jtPair: {
      auto* pair = static_cast<TCRJSONPair*>(value);
      if (pair->Value() == nullptr) throw JSONException("Invalid value");
      // Type byte, name, 0x00, then the value. For a pair "a" with the int32 value 1 that is 1 + 1
      // + 1 + 4 = 7, and an object holding only this pair takes 5 + 7 = 12.
      size = 1 + static_cast<int64_t>(CStringBytes(pair->Name())) + 1 + CalcSize(pair->Value());
      break;
    }
    case jtArray: {
      auto& elements = static_cast<TCRJSONArray*>(value)->Elements();
      size = 5;
      // Each element carries a type byte and its index as a zero-ended name, hence the digits plus
      // 2. An array of one int32 takes 5 + (1 + 2 + 4) = 12 bytes.
      for (int i = 0; i < elements.Count(); ++i) size += DecimalDigits(i) + 2 + CalcSize(elements.Items(i));
      store = true;
      break;
    }
    case jtString:
      size = static_cast<int64_t>(StringBytes(static_cast<TCRJSONString*>(value))) + 5;
      break;
    case jtJavaCode:
      size = static_cast<int64_t>(StringBytes(static_cast<TCRJSONJavaCode*>(value)->Code())) + 5;
      break;
    case jtJavaScopeCode: {
      auto* code = static_cast<TCRJSONJavaScopeCode*>(value);
      if (code->Scope() == nullptr) throw JSONException("Invalid value");
      // The 9 is the total size field (4), the length field of the code string (4) and its closing
      // 0x00 (1). The scope is a full document with its own size field.
      size = static_cast<int64_t>(StringBytes(code->Code())) + 9 + CalcSize(code->Scope());
      store = true;
      break;
    }
    case jtDBPointer:
      // The 17 is the string's length field and 0x00 (5) plus the 12 bytes of the identifier.
      size = static_cast<int64_t>(StringBytes(static_cast<TCRJSONDBPointer*>(value)->Ref())) + 17;
      break;
    case jtRegex: {
      auto* regex = static_cast<TCRJSONRegex*>(value);
      size = static_cast<int64_t>(CStringBytes(regex->Pattern()) + CStringBytes(regex->Options())) + 2;
      break;
    }
    case jtBinary: {
      auto* binary = static_cast<TCRJSONBinary*>(value);
      // Four bytes of length and one of subtype come before the data; a node without bytes still
      // takes these 5.
      size = (binary->Bytes() != nullptr ? static_cast<int64_t>(binary->Bytes()->GetValue().size()) : 0) + 5;
      break;
    }
    case jtNumber:
      size = NumberType(*static_cast<TCRJSONNumber*>(value)) == kBsonInt32 ? 4 : 8;
      break;
    case jtInt64:
    case jtDateTime:
    case jtTimestamp:
    case jtDouble:
      size = 8;
      break;
    case jtInt32:
      size = 4;
      break;
    case jtBoolean:
      size = 1;
      break;
    case jtObjectId:
      size = 12;
      break;
    case jtDecimal128: {
      // The converted value is dropped; the conversion is run only so that bad text fails now and
      // not in WriteDecimal128, when part of the output already exists.
      TDecimal128 check;
      if (!StringToDecimal128(static_cast<TCRJSONDecimal128*>(value)->Text(), check)) {
        throw JSONException("Invalid Decimal128");
      }
      size = 16;
      break;
    }
    case jtNull:
    case jtUndefined:
    case jtMinKey:
    case jtMaxKey:
      size = 0;
      break;
    default:
      RaiseInvalidTag("TJSONBinaryWriter.CalcSize", "Value.Tag", value->Tag());
  }
  // The sum is kept in 64 bits so that adding children cannot wrap before the result is narrowed
  // to the int32 that BSON size fields use.
  const int32_t result = CheckedNarrow<int32_t>(size, "BSON document size");
  if (store) value->SetSize(result);
  return result;
}

void TJSONSerializer::ToBinary(TCRJSONValue* value, TStream* stream) {
  auto& writer = static_cast<TJSONBinaryWriter&>(SelectWriter(TJSONBinaryWriter::StaticClass()));
  writer.SetStream(stream);
  writer.Reset();
  if (value == nullptr) return;
  // Has to come before WriteValue: each document begins with its size, so the sizes must be on the
  // nodes before the first byte goes out. The returned total is not needed here.
  TJSONBinaryWriter::CalcSize(value);
  WriteValue(value);
}

// --- TJSONBinaryReader -----------------------------------------------------------------------

namespace {

// Maps a type byte to a tag and raises for unknown bytes. Two cases lose a difference: 0x0E
// becomes jtString, which WriteTag writes back as 0x02, and 0x00 gives jtObjectEnd for arrays as
// well as objects.
TCRJSONTag TagOfType(uint8_t type) {
  switch (type) {
    case 0x00: return jtObjectEnd;
    case 0x01: return jtDouble;
    case 0x02: return jtString;
    case 0x03: return jtObject;
    case 0x04: return jtArray;
    case 0x05: return jtBinary;
    case 0x06: return jtUndefined;
    case 0x07: return jtObjectId;
    case 0x08: return jtBoolean;
    case 0x09: return jtDateTime;
    case 0x0A: return jtNull;
    case 0x0B: return jtRegex;
    case 0x0C: return jtDBPointer;
    case 0x0D: return jtJavaCode;
    case 0x0E: return jtString;  // symbol: a string value of the same form
    case 0x0F: return jtJavaScopeCode;
    case 0x10: return jtInt32;
    case 0x11: return jtTimestamp;
    case 0x12: return jtInt64;
    case 0x13: return jtDecimal128;
    case 0x7F: return jtMaxKey;
    case 0xFF: return jtMinKey;
    default: RaiseInvalidTag("TJSONBinaryReader.ReadTag", "Tag", type);
  }
}

}  // namespace

void TJSONBinaryReader::BeginRead() {
  SetTag(jtNone);
  started_ = false;
  frames_.clear();
  // Both end tags go into the one set because the closing 0x00 is the same byte for both
  // containers.
  SetTagSets(JSONTagBit(jtObjectEnd) | JSONTagBit(jtArrayEnd), JSONTagBit(jtNone));
}

int64_t TJSONBinaryReader::GetPosition() {
  return Stream() != nullptr ? Stream()->GetPosition() : 0;
}

int64_t TJSONBinaryReader::Limit() {
  // The innermost open frame is the bound, so a value inside a document cannot read past that
  // document's declared end. With no frame open, the bound is the end of the stream, or the start
  // plus the count if that comes earlier.
  if (!frames_.empty()) return frames_.back().end;
  TStream* stream = Stream();
  if (stream == nullptr) return 0;
  const int64_t size = stream->GetSize();
  if (Count() >= 0 && StreamStart() + Count() < size) return StreamStart() + Count();
  return size;
}

void TJSONBinaryReader::Need(int64_t count, const char* message) {
  // Compares with the bytes left instead of adding the count to the position, so a huge count
  // cannot overflow. Negative counts, which a damaged length field can give, are refused too.
  if (Stream() == nullptr || count < 0 || count > Limit() - GetPosition()) throw JSONException(message);
}

void TJSONBinaryReader::Take(void* buffer, int64_t count, const char* message) {
  Need(count, message);
  // A short read is an error even after Need has passed, since the stream may deliver less than
  // its size promised.
  if (count > 0 && Stream()->Read(buffer, count) != count) throw JSONException(message);
}

int32_t TJSONBinaryReader::TakeInt32(const char* message) {
  uint8_t b[4];
  Take(b, 4, message);
  return static_cast<int32_t>(LoadLE32(b));
}

// Reads a size field and opens a frame for it. The size counts its own four bytes, so the end is
// measured from the position before the read: size 12 at position 20 ends at 32. Limit still
// refers to the enclosing frame during the check, so a nested frame cannot reach beyond its
// parent.
int32_t TJSONBinaryReader::BeginFrame(int32_t minimum, bool code, const char* message) {
  const int64_t start = GetPosition();
  const int32_t size = TakeInt32(message);
  if (size < minimum || size > Limit() - start) throw JSONException(message);
  frames_.push_back(TFrame{start + size, code});
  return size;
}

TCRJSONTag TJSONBinaryReader::ReadTag() {
  // The top-level document has no type byte in BSON, so the first call reports jtObject without
  // consuming anything; the size field is left for ReadObjectBegin.
  if (!started_) {
    started_ = true;
    SetTokenStart(GetPosition());
    SetTag(jtObject);
    return jtObject;
  }
  SetTokenStart(GetPosition());
  uint8_t type;
  Take(&type, 1, "Invalid Object");
  const TCRJSONTag tag = TagOfType(type);
  if (tag == jtObjectEnd && !frames_.empty()) {
    // The document or array ends here, exactly at its size; a code-with-scope value ends
    // with its scope document.
    if (GetPosition() != frames_.back().end) throw JSONException("Invalid Object");
    frames_.pop_back();
    // A code frame has no 0x00 of its own. When its scope document closes, the code frame must end
    // at the same position and is removed in the same step, leaving the frame of the container
    // around it on top.
    if (!frames_.empty() && frames_.back().code) {
      if (GetPosition() != frames_.back().end) throw JSONException("Invalid JavaScript");
      frames_.pop_back();
    }
  }
  SetTag(tag);
  return tag;
}

int32_t TJSONBinaryReader::ReadObjectBegin() { return BeginFrame(5, false, "Invalid Object"); }

int32_t TJSONBinaryReader::ReadArrayBegin() { return BeginFrame(5, false, "Invalid Array"); }

int32_t TJSONBinaryReader::ReadJavaScopeCodeBegin() {
  // int32 size, a string of at least its length and 0x00, a document of at least 5 bytes.
  return BeginFrame(14, true, "Invalid JavaScript");
}

const char* TJSONBinaryReader::StringMessage() const {
  // Relies on the tag set by the last ReadTag call, so the error names the kind of value the
  // string belongs to.
  switch (Tag()) {
    case jtRegex: return "Invalid Regex";
    case jtJavaCode:
    case jtJavaScopeCode: return "Invalid JavaScript";
    case jtDBPointer: return "Invalid DBPointer";
    case jtString: return "Invalid value";
    default: return "Invalid Object";
  }
}

void TJSONBinaryReader::TakeCString(AnsiString& s, const char* message) {
  s.clear();
  char chunk[256];
  for (;;) {
    const int64_t left = Limit() - GetPosition();
    if (left <= 0) throw JSONException(message);
    // Reads in chunks, as the length is unknown, but never asks for bytes past the limit; a string
    // with no 0x00 before the frame's end is therefore an error.
    const int64_t want = left < static_cast<int64_t>(sizeof chunk) ? left : static_cast<int64_t>(sizeof chunk);
    const int64_t got = Stream()->Read(chunk, want);
    if (got <= 0) throw JSONException(message);
    const void* zero = std::memchr(chunk, 0, static_cast<size_t>(got));
    if (zero != nullptr) {
      // The chunk usually runs past the terminator, so the stream has to be moved back. For "ab"
      // and its 0x00 in a chunk of 256 bytes, used is 2 and the move is 3 - 256 = -253.
      const int64_t used = static_cast<const char*>(zero) - chunk;
      s.append(chunk, static_cast<size_t>(used));
      // Back to just after the terminator.
      Stream()->Seek(used + 1 - got, soCurrent);
      return;
    }
    s.append(chunk, static_cast<size_t>(got));
  }
}

void TJSONBinaryReader::TakeStringValue(AnsiString& s, const char* message) {
  const int32_t n = TakeInt32(message);
  // The length includes the closing 0x00, so an empty string has length 1 and anything smaller is
  // malformed.
  if (n < 1) throw JSONException(message);
  // Checked before the resize, so a false length cannot cause a large allocation. The last byte
  // must then be 0x00 and is removed; zeros inside the text are kept.
  Need(n, message);
  s.resize(static_cast<size_t>(n));
  Take(s.data(), n, message);
  if (s.back() != '\0') throw JSONException(message);
  s.pop_back();
}

// The index text is read only to move past it and is then cleared, so elements take their order
// from the stream, whatever their names say.
void TJSONBinaryReader::ReadArrayIndex(AnsiString& s) {
  TakeCString(s, "Invalid Array");
  s.clear();
}

void TJSONBinaryReader::ReadAnsiString(AnsiString& s, bool nameForm, bool, int32_t& size) {
  if (nameForm) {
    // Names and the parts of a regex share this form without a length; the current tag decides
    // only which error is raised.
    TakeCString(s, Tag() == jtRegex ? "Invalid Regex" : "Invalid Object");
  } else {
    TakeStringValue(s, StringMessage());
  }
  if (!IsValidUtf8(s)) throw JSONException("Invalid String");
  size = CheckedNarrow<int32_t>(s.size(), "BSON string length");
}

void TJSONBinaryReader::ReadWideString(WideString& s, bool nameForm, bool unescape, int32_t& size) {
  AnsiString text;
  ReadAnsiString(text, nameForm, unescape, size);
  s = Utf8ToUtf16(text);
}

bool TJSONBinaryReader::ReadBoolean() {
  uint8_t b;
  Take(&b, 1, "Invalid Boolean");
  // Only 1 counts as true; every other byte is read as false without an error.
  return b == 1;
}

void TJSONBinaryReader::ReadObjectId(TObjectIdBytes& bytes) { Take(bytes.data(), 12, "Invalid ObjectId"); }

void TJSONBinaryReader::ReadDBPointerId(TObjectIdBytes& bytes) { Take(bytes.data(), 12, "Invalid DBPointer"); }

int32_t TJSONBinaryReader::ReadInt32() { return TakeInt32("Invalid Integer"); }

int64_t TJSONBinaryReader::ReadInt64() {
  uint8_t b[8];
  Take(b, 8, "Invalid Int64");
  return static_cast<int64_t>(LoadLE64(b));
}

TDateTime TJSONBinaryReader::ReadDateTime() {
  uint8_t b[8];
  Take(b, 8, "Invalid DateTime");
  const int64_t msecs = static_cast<int64_t>(LoadLE64(b));
  // The sum can overflow for extreme stored values, so it is formed with an overflow check. A
  // total below MSecsPerDay would lie before day 1, and the day number has to fit in an int32.
  int64_t total = 0;
  // 0001-01-01 up to the last day a time stamp can count.
  if (__builtin_add_overflow(EpochMSecs(), msecs, &total) || total < MSecsPerDay ||
      total / MSecsPerDay > INT32_MAX) {
    throw JSONException("Invalid DateTime");
  }
  return TimeStampToDateTime(MSecsToTimeStamp(total));
}

int32_t TJSONBinaryReader::ReadTimestampTime() {
  uint8_t b[8];
  Take(b, 8, "Invalid TimeStamp");
  // Moves back over the whole value so that ReadTimestampIncrement can read the same eight bytes.
  // The time must therefore be read first; the increment call is the one that leaves the stream
  // after the value.
  Stream()->Seek(-8, soCurrent);
  return static_cast<int32_t>(LoadLE32(b + 4));
}

int32_t TJSONBinaryReader::ReadTimestampIncrement() {
  uint8_t b[8];
  Take(b, 8, "Invalid TimeStamp");
  return static_cast<int32_t>(LoadLE32(b));
}

void TJSONBinaryReader::ReadJavaCode(AnsiString& code, bool& hasScope, int32_t& size) {
  hasScope = false;
  TakeStringValue(code, "Invalid JavaScript");
  size = CheckedNarrow<int32_t>(code.size(), "BSON code length");
}

int32_t TJSONBinaryReader::ReadBinary(TBytes& bytes, int32_t& subtype) {
  const int32_t n = TakeInt32("Invalid Binary");
  uint8_t type;
  Take(&type, 1, "Invalid Binary");
  // The length covers the data only, not the subtype byte, so it is checked after that byte is
  // consumed and before memory is taken. Need also turns away a negative length.
  Need(n, "Invalid Binary");
  bytes.resize(static_cast<size_t>(n));
  Take(bytes.data(), n, "Invalid Binary");
  subtype = type;
  return n;
}

double TJSONBinaryReader::ReadDouble() {
  uint8_t b[8];
  Take(b, 8, "Invalid Double");
  double value;
  std::memcpy(&value, b, 8);
  return value;
}

void TJSONBinaryReader::ReadDecimal128(AnsiString& text) {
  uint8_t b[16];
  Take(b, 16, "Invalid Decimal128");
  TDecimal128 value;
  value.Low = LoadLE64(b);
  value.High = LoadLE64(b + 8);
  text = Decimal128ToString(value);
}

std::unique_ptr<TCRJSONValue> TJSONDeserializer::FromBinaryStream(TStream* stream, void* userData,
                                                                  TJSONStringType stringType) {
  UserData = userData;
  StringType = stringType;
  auto& reader = static_cast<TJSONBinaryReader&>(SelectReader(TJSONBinaryReader::StaticClass()));
  // With a negative count, Limit uses the end of the stream as the outer bound until the first
  // document's frame is opened.
  reader.SetStream(stream, -1);
  return Read();
}

}  // namespace kestro
