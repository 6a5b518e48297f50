// The writer interface, the stream writer and the JSON text writer.
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/CLRClasses.h"
#include "core/CRBase64.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Narrow.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "platform/Utf8.h"
#include "secure/web/CRJsonHelpers.h"
#include "secure/web/CRJsonWriter.h"

namespace kestro {

// CreateInstance hands back a raw pointer that the returned unique_ptr takes over. The cast is
// unchecked, so the class behind it must be a TCustomJSONWriter, and a class that yields no
// instance ends in the abstract error.
std::unique_ptr<TCustomJSONWriter> TCustomJSONWriterClass::CreateWriter() const {
  TObject* object = CreateInstance();
  if (object == nullptr) RaiseAbstractError();
  return std::unique_ptr<TCustomJSONWriter>(static_cast<TCustomJSONWriter*>(object));
}

// --- TCustomJSONWriter: the abstract operations ----------------------------------------------

void TCustomJSONWriter::Reset() { RaiseAbstractError(); }
// The tag and element index calls do nothing by default, so a writer that has no use for them need
// not override them. The other operations of this group raise until a descendant supplies them.
void TCustomJSONWriter::WriteTag(const TCRJSONValue*) {}
void TCustomJSONWriter::WriteElementIndex(int32_t) {}
void TCustomJSONWriter::WriteObjectBegin(int32_t) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteObjectEnd() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteArrayBegin(int32_t) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteArrayEnd() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteJavaScopeCodeBegin(int32_t) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteJavaCodeBegin() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteJavaCodeEnd() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteScopeBegin() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteScopeEnd() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteRegexBegin() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteRegexPatternEnd() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteRegexOptionsBegin() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteRegexEnd() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteDBPointerBegin() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteDBPointerIdBegin() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteDBPointerId(const TObjectIdBytes&) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteDBPointerEnd() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteComma() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteColon() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteQuote() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteNumber(std::string_view, TCRJSONTag) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteAnsiString(std::string_view, bool, bool) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteWideString(std::u16string_view, bool, bool) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteBoolean(bool) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteNull() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteObjectId(const TObjectIdBytes&) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteInt32(int32_t) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteInt64(int64_t, bool) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteDateTime(TDateTime) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteUndefined() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteRegex(std::string_view, std::string_view) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteTimestamp(const TCRJSONTimestamp&) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteBinary(const TBytes&, uint8_t) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteDouble(double) { RaiseAbstractError(); }
void TCustomJSONWriter::WriteMinKey() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteMaxKey() { RaiseAbstractError(); }
void TCustomJSONWriter::WriteDecimal128(std::string_view) { RaiseAbstractError(); }

// --- TJSONStreamWriter -----------------------------------------------------------------------

TJSONStreamWriter::~TJSONStreamWriter() {
  // Nothing is flushed here, so buffered bytes reach the stream only if Flush ran earlier.
  if (owns_stream_) delete stream_;
}

// Pending bytes belong to the old stream, so they are flushed before it is deleted or replaced.
// The new stream stays the property of the caller.
void TJSONStreamWriter::SetStream(TStream* stream) {
  // Setting the current stream again must change nothing: going on would delete an owned stream
  // and then keep a pointer to it.
  if (stream == stream_) return;
  if (stream_ != nullptr) Flush();
  if (owns_stream_) delete stream_;
  stream_ = stream;
  owns_stream_ = false;
}

// Pending bytes are dropped, not written. While a buffer exists used_ + room_ equals kBufferBytes,
// and without one both are 0, so adding used_ back is right in either mode.
void TJSONStreamWriter::Reset() {
  KESTRO_ASSERT(stream_ != nullptr, "ScJson");
  room_ += used_;
  used_ = 0;
  stream_->SetSize(0);
}

void TJSONStreamWriter::SetBuffered(bool value) {
  if (value == Buffered()) return;
  if (value) {
    buffer_ = std::make_unique<char[]>(kBufferBytes);
    used_ = 0;
    room_ = kBufferBytes;
  } else {
    // The pending bytes go out while the buffer still exists. After that room_ is 0, which matches
    // having no buffer.
    Flush();
    buffer_.reset();
    room_ = 0;
  }
}

void TJSONStreamWriter::Flush() {
  // Without a buffer used_ is 0, so this return also keeps room_ from being set to kBufferBytes
  // with no memory behind it.
  if (used_ == 0) return;
  KESTRO_ASSERT(stream_ != nullptr, "ScJson");
  const size_t count = used_;
  // The counters are reset before the write. If the write raises, a later Flush does not send the
  // same bytes a second time.
  used_ = 0;
  room_ = kBufferBytes;
  // WriteBuffer raises EWriteError "Stream write error" on a short write.
  stream_->WriteBuffer(buffer_.get(), static_cast<int64_t>(count));
}

// Takes pieces that need the stream itself. The buffer is flushed first, so output keeps its
// order. A piece that fits the emptied buffer goes back through Put, and a larger one is written
// straight to the stream without being split.
void TJSONStreamWriter::PutSlow(const void* data, size_t count) {
  if (count == 0) return;
  KESTRO_ASSERT(stream_ != nullptr, "ScJson");
  if (Buffered()) {
    Flush();
    if (count <= room_) {
      Put(data, count);
      return;
    }
  }
  stream_->WriteBuffer(data, static_cast<int64_t>(count));
}

// Undoes the last single byte. If it has already left the buffer, the stream only steps back over
// it and does not shrink, so the caller must write another byte in its place, as the closing calls
// do. This needs a stream that can seek.
void TJSONStreamWriter::TakeBackByte() {
  if (used_ > 0) {
    --used_;
    ++room_;
  } else {
    stream_->Seek(-1, soCurrent);
  }
}

// Returns the whole stream from its beginning, not just what was written since the last call.
// Flush comes first, because GetSize knows nothing of buffered bytes. Reading to the end leaves
// the position there, so writing can go on afterwards.
TBytes TJSONStreamWriter::GetBytes() {
  KESTRO_ASSERT(stream_ != nullptr, "ScJson");
  Flush();
  stream_->Seek(0, soBeginning);
  const int64_t size = stream_->GetSize();
  TBytes bytes(static_cast<size_t>(size > 0 ? size : 0));
  if (!bytes.empty()) stream_->ReadBuffer(bytes.data(), size);
  return bytes;
}

// Works like GetBytes; the bytes are taken over as they are, with no change of encoding.
AnsiString TJSONStreamWriter::GetText() {
  KESTRO_ASSERT(stream_ != nullptr, "ScJson");
  Flush();
  stream_->Seek(0, soBeginning);
  const int64_t size = stream_->GetSize();
  AnsiString text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (!text.empty()) stream_->ReadBuffer(text.data(), size);
  return text;
}

// --- TJSONTextWriter -------------------------------------------------------------------------

TJSONTextWriter::TJSONTextWriter() { OwnStream(new TMemoryStream()); }

// last_tag_ steers WriteComma and the closing calls, so it must not carry over from a text whose
// bytes are gone.
void TJSONTextWriter::Reset() {
  TJSONStreamWriter::Reset();
  last_tag_ = jtNone;
}

// Expects the name already quoted, escaped where needed and followed by its colon, since nothing
// is checked here. last_tag_ stays as it was until the value is written.
void TJSONTextWriter::PutKey(std::string_view quotedKeyColon) { Put(quotedKeyColon); }

namespace {

// The two-character escapes of the text writer; 'u' marks the control bytes written \u00XX.
struct TEscapeTable {
  // Zero means that the byte is copied unchanged. This holds for bytes from 0x80 up, so multi-byte
  // UTF-8 sequences pass through whole.
  char code[256];
  constexpr TEscapeTable() : code() {
    // All control bytes get the long form first, and the five with a short escape are then
    // overwritten, so the order matters.
    for (int i = 0; i < 0x20; ++i) code[i] = 'u';
    code[0x08] = 'b';
    code[0x09] = 't';
    code[0x0A] = 'n';
    code[0x0C] = 'f';
    code[0x0D] = 'r';
    code[static_cast<unsigned char>('"')] = '"';
    // JSON allows a plain slash as well, but the escaped path writes a/b as a\/b.
    code[static_cast<unsigned char>('/')] = '/';
    code[static_cast<unsigned char>('\\')] = '\\';
  }
};
constexpr TEscapeTable kEscapes;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Copies stretches of plain bytes in one piece and breaks them only for an escape; run marks the
// first byte not yet written. The UTF-8 check covers the whole text before any of it is written.
void TJSONTextWriter::PutEscaped(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  // JSON text is UTF-8: bytes that are not would reach the reader as something else.
  if (!IsValidUtf8(text)) throw JSONException("Invalid String");
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char code = kEscapes.code[static_cast<unsigned char>(text[i])];
    if (code == 0) continue;
    Put(text.data() + run, i - run);
    if (code == 'u') {
      const auto b = static_cast<unsigned char>(text[i]);
      const char seq[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
      Put(seq, 6);
    } else {
      const char seq[2] = {'\\', code};
      Put(seq, 2);
    }
    run = i + 1;
  }
  Put(text.data() + run, text.size() - run);
}

// Names and other unescaped texts are written as given (a name read from text keeps its
// escapes), except what would not be valid inside a JSON string: an unescaped quote, a
// control byte and a backslash that starts no escape sequence are escaped.
void TJSONTextWriter::PutRaw(std::string_view text) {
  if (!IsValidUtf8(text)) throw JSONException("Invalid String");
  size_t run = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      // A backslash at the very end gets the zero as its follower, matches no escape and is
      // doubled. Otherwise it would escape the closing quote.
      const char next = i + 1 < text.size() ? text[i + 1] : '\0';
      if (next == '"' || next == '\\' || next == '/' || next == 'b' || next == 'f' || next == 'n' || next == 'r' ||
          next == 't') {
        i += 2;
        continue;
      }
      if (next == 'u' && i + 5 < text.size() + 0 && IsHexDigit(text[i + 2]) && IsHexDigit(text[i + 3]) &&
          IsHexDigit(text[i + 4]) && IsHexDigit(text[i + 5])) {
        i += 6;
        continue;
      }
      Put(text.data() + run, i - run);
      Put("\\\\", 2);
      // Only the backslash is passed over; the byte behind it is judged on its own in the next
      // turn. So \x becomes \\x, and a control byte there still gets its escape.
      run = ++i;
      continue;
    }
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) {
      Put(text.data() + run, i - run);
      // The byte is below 0x80 and so valid UTF-8 by itself, which lets PutEscaped take it alone.
      PutEscaped(text.substr(i, 1));
      run = ++i;
      continue;
    }
    ++i;
  }
  Put(text.data() + run, text.size() - run);
}

// The count is not needed for text. The jtObject tag makes WriteComma skip a comma directly after
// the brace.
void TJSONTextWriter::WriteObjectBegin(int32_t) {
  PutByte('{');
  last_tag_ = jtObject;
}

void TJSONTextWriter::WriteObjectEnd() {
  // Callers may write a comma after each pair: {"a":1, has its last byte replaced and closes as
  // {"a":1}.
  if (last_tag_ == jtComma) TakeBackByte();
  PutByte('}');
  last_tag_ = jtObjectEnd;
}

void TJSONTextWriter::WriteArrayBegin(int32_t) {
  PutByte('[');
  last_tag_ = jtArray;
}

void TJSONTextWriter::WriteArrayEnd() {
  // A trailing comma is taken back here too: "[1,]" is no JSON.
  if (last_tag_ == jtComma) TakeBackByte();
  PutByte(']');
  last_tag_ = jtArrayEnd;
}

// Writes nothing, because WriteJavaCodeBegin and WriteJavaCodeEnd supply the braces. With
// WriteScopeBegin between them the text becomes {"$code":"f","$scope":{}}.
void TJSONTextWriter::WriteJavaScopeCodeBegin(int32_t) {}

void TJSONTextWriter::WriteJavaCodeBegin() {
  Put("{\"$code\":");
  last_tag_ = jtJavaCode;
}

void TJSONTextWriter::WriteJavaCodeEnd() {
  PutByte('}');
  last_tag_ = jtJavaCode;
}

void TJSONTextWriter::WriteScopeBegin() {
  Put("\"$scope\":");
  last_tag_ = jtJavaScopeCode;
}

// The scope is a value with its own braces, so only the tag changes here; the outer brace is left
// to WriteJavaCodeEnd.
void TJSONTextWriter::WriteScopeEnd() { last_tag_ = jtJavaScopeCode; }

void TJSONTextWriter::WriteRegexBegin() {
  Put("{\"$regex\":");
  last_tag_ = jtRegex;
}

// No bytes are due here. The comma before "$options" comes from WriteComma, which the jtRegex tag
// lets through.
void TJSONTextWriter::WriteRegexPatternEnd() { last_tag_ = jtRegex; }

void TJSONTextWriter::WriteRegexOptionsBegin() {
  Put("\"$options\":");
  last_tag_ = jtRegex;
}

void TJSONTextWriter::WriteRegexEnd() {
  PutByte('}');
  last_tag_ = jtRegex;
}

void TJSONTextWriter::WriteDBPointerBegin() {
  Put("{\"$ref\":");
  last_tag_ = jtDBPointer;
}

void TJSONTextWriter::WriteDBPointerIdBegin() {
  Put("\"$id\":");
  last_tag_ = jtDBPointer;
}

// Twelve bytes give 24 hex digits in quotes. WriteObjectId uses this for its value too and then
// sets its own tag.
void TJSONTextWriter::WriteDBPointerId(const TObjectIdBytes& bytes) {
  PutByte('"');
  Put(BytesToHex(bytes.data(), 12));
  PutByte('"');
  last_tag_ = jtObjectId;
}

void TJSONTextWriter::WriteDBPointerEnd() {
  PutByte('}');
  last_tag_ = jtDBPointer;
}

// A comma directly after an opening bracket or another comma is dropped, so callers can ask for
// one without tracking the position. At the start of a text, with jtNone, it is written.
void TJSONTextWriter::WriteComma() {
  if (last_tag_ == jtObject || last_tag_ == jtArray || last_tag_ == jtComma) return;
  PutByte(',');
  last_tag_ = jtComma;
}

void TJSONTextWriter::WriteColon() {
  PutByte(':');
  last_tag_ = jtColon;
}

void TJSONTextWriter::WriteQuote() {
  PutByte('"');
  last_tag_ = jtString;
}

void TJSONTextWriter::WriteNumber(std::string_view text, TCRJSONTag) {
  // A number node holds its text; only a JSON number is written as one.
  if (!IsJSONNumber(text)) throw JSONException("Invalid Number");
  Put(text);
  // jtString serves as the common mark for plain values, numbers, booleans and null included; it
  // tells WriteComma that a comma may follow.
  last_tag_ = jtString;
}

// The length flag has no meaning in text. The opening quote is already out when PutEscaped or
// PutRaw rejects the string, so after that exception the output is incomplete.
void TJSONTextWriter::WriteAnsiString(std::string_view s, bool, bool escape) {
  PutByte('"');
  if (escape) {
    PutEscaped(s);
  } else {
    PutRaw(s);
  }
  PutByte('"');
  last_tag_ = jtString;
}

void TJSONTextWriter::WriteWideString(std::u16string_view s, bool withLength, bool escape) {
  WriteAnsiString(Utf16ToUtf8(s), withLength, escape);
}

void TJSONTextWriter::WriteBoolean(bool value) {
  Put(value ? std::string_view("true") : std::string_view("false"));
  last_tag_ = jtString;
}

void TJSONTextWriter::WriteNull() {
  Put("null");
  last_tag_ = jtString;
}

void TJSONTextWriter::WriteObjectId(const TObjectIdBytes& bytes) {
  Put("{\"$oid\":");
  WriteDBPointerId(bytes);
  PutByte('}');
  last_tag_ = jtObjectEnd;
}

namespace {

// Decimal digits of an integer into buf (at least 21 bytes); answers the length.
template <class T>
size_t IntText(char* buf, T value) {
  // The longest int64 text has 20 characters, so to_chars cannot run out of room. It writes no
  // terminating zero, which is why callers must use the returned length.
  return static_cast<size_t>(std::to_chars(buf, buf + 24, value).ptr - buf);
}

}  // namespace

void TJSONTextWriter::WriteInt32(int32_t value) {
  char buf[24];
  Put(buf, IntText(buf, value));
  last_tag_ = jtString;
}

// The extended form keeps the type visible to a reader: 5 becomes {"$numberLong":"5"} instead of a
// bare 5.
void TJSONTextWriter::WriteInt64(int64_t value, bool extended) {
  char buf[24];
  const size_t n = IntText(buf, value);
  if (extended) {
    Put("{\"$numberLong\":\"");
    Put(buf, n);
    Put("\"}");
    last_tag_ = jtObjectEnd;
  } else {
    Put(buf, n);
    last_tag_ = jtString;
  }
}

namespace {

// Fills the field from its right end, so short values get leading zeros: 7 in width 3 gives 007.
// Digits beyond the width are dropped. p moves on to the byte after the field.
void PutDigits(char*& p, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  p += width;
}

}  // namespace

// Writes the date and time as they decode, with no zone and no conversion, in the form 2024-01-02
// 03:04:05.006. That is 23 characters, within the 32 of the buffer.
void TJSONTextWriter::WriteDateTime(TDateTime value) {
  Word year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  char text[32];
  char* p = text;
  PutDigits(p, year, 4);
  *p++ = '-';
  PutDigits(p, month, 2);
  *p++ = '-';
  PutDigits(p, day, 2);
  *p++ = ' ';
  PutDigits(p, hour, 2);
  *p++ = ':';
  PutDigits(p, minute, 2);
  *p++ = ':';
  PutDigits(p, second, 2);
  *p++ = '.';
  PutDigits(p, msec, 3);
  Put("{\"$date\":\"");
  Put(text, static_cast<size_t>(p - text));
  Put("\"}");
  last_tag_ = jtObjectEnd;
}

void TJSONTextWriter::WriteUndefined() {
  Put("{\"$undefined\":true}");
  last_tag_ = jtObjectEnd;
}

// Writes the complete node in one call, as an alternative to the stepwise regex calls. Quotes and
// escapes are added here, so both texts must come in unescaped.
void TJSONTextWriter::WriteRegex(std::string_view pattern, std::string_view options) {
  Put("{\"$regex\":\"");
  PutEscaped(pattern);
  Put("\",\"$options\":\"");
  PutEscaped(options);
  Put("\"}");
  last_tag_ = jtObjectEnd;
}

void TJSONTextWriter::WriteTimestamp(const TCRJSONTimestamp& node) {
  char buf[24];
  // Both parts are unsigned 32-bit numbers held in the bits of the int32 nodes.
  Put("{\"$timestamp\":{\"t\":");
  // A missing part is written as 0. The cast turns a stored -1 into 4294967295.
  Put(buf, IntText(buf, static_cast<uint32_t>(node.Time() != nullptr ? node.Time()->Value : 0)));
  Put(",\"i\":");
  Put(buf, IntText(buf, static_cast<uint32_t>(node.Increment() != nullptr ? node.Increment()->Value : 0)));
  Put("}}");
  last_tag_ = jtObjectEnd;
}

void TJSONTextWriter::WriteBinary(const TBytes& bytes, uint8_t subtype) {
  Put("{\"$binary\":\"");
  const TBytes text = TBase64::Encode(bytes);
  Put(text.data(), text.size());
  Put("\",\"$type\":\"");
  char buf[24];
  Put(buf, IntText(buf, static_cast<unsigned>(subtype)));
  Put("\"}");
  last_tag_ = jtObjectEnd;
}

// WriteDouble and CalcSize both use this text, so the size matches what is written. Exponents from
// -5 to 14 give plain notation, others the E form: 1e14 becomes 100000000000000.0 and 1e15 becomes
// 1E15.
AnsiString TJSONTextWriter::DoubleToText(double value) {
  // JSON has no number for these: the extended form keeps them doubles.
  if (std::isnan(value)) return "{\"$numberDouble\":\"NaN\"}";
  if (std::isinf(value)) return value > 0 ? "{\"$numberDouble\":\"Infinity\"}" : "{\"$numberDouble\":\"-Infinity\"}";
  // A fraction or an exponent in every text, so that it reads back as a double.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // The shortest digits that read back as the same double, and their exponent.
  char sci[40];
  const char* end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  const char* p = sci;
  AnsiString text;
  text.reserve(32);
  if (*p == '-') {
    text += '-';
    ++p;
  }
  char digits[24];
  int n = 0;
  // Gathers the digits without the point: 1.25e+02 leaves 125 in digits, with p on the e.
  while (p < end && *p != 'e') {
    if (*p != '.') digits[n++] = *p;
    ++p;
  }
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so a plus has to be skipped.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  while (n > 1 && digits[n - 1] == '0') --n;
  if (exponent >= 15 || exponent < -5) {
    text += digits[0];
    if (n > 1) {
      text += '.';
      text.append(digits + 1, static_cast<size_t>(n - 1));
    }
    text += 'E';
    text += IntToStr(exponent);
  } else if (exponent >= 0) {
    // One more digit than the exponent stands before the point, padded with zeros. 1.5e+03 has
    // digits 15 and whole 4, giving 1500.0; 1.25e+01 has whole 2, giving 12.5.
    const int whole = exponent + 1;
    for (int i = 0; i < whole; ++i) text += i < n ? digits[i] : '0';
    text += '.';
    if (n > whole) {
      text.append(digits + whole, static_cast<size_t>(n - whole));
    } else {
      text += '0';
    }
  } else {
    text += "0.";
    // The first digit sits at the place the exponent names, so one zero fewer goes before it:
    // 1.25e-03 gets two and becomes 0.00125.
    text.append(static_cast<size_t>(-exponent - 1), '0');
    text.append(digits, static_cast<size_t>(n));
  }
  return text;
}

void TJSONTextWriter::WriteDouble(double value) {
  Put(DoubleToText(value));
  // NaN and the infinities were written as an object, so the tag is that of a closed object.
  last_tag_ = std::isfinite(value) ? jtString : jtObjectEnd;
}

void TJSONTextWriter::WriteMinKey() {
  Put("{\"$minKey\":1}");
  last_tag_ = jtObjectEnd;
}

void TJSONTextWriter::WriteMaxKey() {
  Put("{\"$maxKey\":1}");
  last_tag_ = jtObjectEnd;
}

void TJSONTextWriter::WriteDecimal128(std::string_view text) {
  Put("{\"$numberDecimal\":\"");
  // The text is not tested as a number, but PutRaw keeps it from breaking out of the quotes.
  PutRaw(text);
  Put("\"}");
  last_tag_ = jtObjectEnd;
}

// Adds no quotes. Without escape the text goes out unchecked, unlike in PutRaw, so it must already
// be valid at this place in the JSON.
void TJSONTextWriter::WriteText(std::string_view text, bool escape) {
  if (escape) {
    PutEscaped(text);
  } else {
    Put(text);
  }
  last_tag_ = jtString;
}

void TJSONTextWriter::WriteText(std::u16string_view text) {
  Put(Utf16ToUtf8(text));
  last_tag_ = jtString;
}

// --- CalcSize --------------------------------------------------------------------------------

namespace {

int32_t DecimalLength(int64_t value) {
  char buf[24];
  return static_cast<int32_t>(IntText(buf, value));
}

// Counts the stored characters before any escaping and without quotes; a missing node counts as 0.
int32_t StringChars(const TCRJSONString* node) {
  if (node == nullptr) return 0;
  if (const auto* ansi = dynamic_cast<const TCRJSONAnsiString*>(node)) {
    return CheckedNarrow<int32_t>(ansi->Text().size(), "JSON text length");
  }
  return CheckedNarrow<int32_t>(node->GetValue().size(), "JSON text length");
}

[[noreturn]] void RaiseCalcSizeTag(const char* where, TCRJSONTag tag) {
  throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s", {where, "Value.Tag", IntToStr(static_cast<int>(tag))}));
}

}  // namespace

// Works from the leaves up: each node's size is built from its children, stored in the node and
// returned to the parent. Tag() alone picks the casts, so it must agree with the node's class. A
// null node adds nothing.
int32_t TJSONTextWriter::CalcSize(TCRJSONValue* value, TStringList* paths) {
  if (value == nullptr) return 0;
  int64_t size = 0;
  switch (value->Tag()) {
    case jtObject: {
      auto& pairs = static_cast<TCRJSONObject*>(value)->Pairs();
      size = 2;
      for (int i = 0; i < pairs.Count(); ++i) size += CalcSize(pairs.Items(i), paths);
      // Commas stand only between pairs, so three pairs add two. The 2 above is for the braces.
      if (pairs.Count() > 0) size += pairs.Count() - 1;
      break;
    }
    case jtArray: {
      auto& elements = static_cast<TCRJSONArray*>(value)->Elements();
      size = 2;
      for (int i = 0; i < elements.Count(); ++i) size += CalcSize(elements.Items(i), paths);
      if (elements.Count() > 0) size += elements.Count() - 1;
      break;
    }
    case jtPair: {
      auto* pair = static_cast<TCRJSONPair*>(value);
      // The extra 1 is the colon.
      size = CalcSize(pair->Name(), paths) + CalcSize(pair->Value(), paths) + 1;
      break;
    }
    case jtString:
      size = StringChars(static_cast<TCRJSONString*>(value)) + 2;
      break;
    case jtNumber:
      size = StringChars(static_cast<TCRJSONString*>(value));
      break;
    case jtBoolean:
      // The length of false is used for both values.
      size = 5;
      break;
    case jtNull:
      size = 4;
      break;
    case jtObjectId:
      size = 35;
      break;
    case jtInt32:
      size = DecimalLength(static_cast<TCRJSONInt32*>(value)->Value);
      break;
    case jtInt64:
      // The 18 is the $numberLong wrapper with its quotes, so the extended form is assumed: 5
      // counts as 19.
      size = DecimalLength(static_cast<TCRJSONInt64*>(value)->Value) + 18;
      break;
    case jtDateTime:
      size = 35;
      break;
    case jtJavaCode:
      size = CalcSize(static_cast<TCRJSONJavaCode*>(value)->Code(), paths) + 10;
      break;
    case jtUndefined:
      size = 19;
      break;
    case jtJavaScopeCode: {
      auto* code = static_cast<TCRJSONJavaScopeCode*>(value);
      // The 20 covers both key names with their colons, the comma and the outer braces.
      size = CalcSize(code->Code(), paths) + CalcSize(code->Scope(), paths) + 20;
      break;
    }
    case jtRegex: {
      auto* regex = static_cast<TCRJSONRegex*>(value);
      size = CalcSize(regex->Pattern(), paths) + CalcSize(regex->Options(), paths) + 23;
      break;
    }
    case jtTimestamp: {
      auto* ts = static_cast<TCRJSONTimestamp*>(value);
      size = CalcSize(ts->Time(), paths) + CalcSize(ts->Increment(), paths) + 26;
      break;
    }
    case jtBinary: {
      auto* binary = static_cast<TCRJSONBinary*>(value);
      const int64_t bytes = binary->Bytes() != nullptr ? static_cast<int64_t>(binary->Bytes()->GetValue().size()) : 0;
      // Base64 gives four characters for each started group of three bytes: 4 bytes make 4 * 1 + 4
      // = 8. The 26 is the wrapper with a one-digit subtype.
      size = 4 * (bytes / 3) + (bytes % 3 != 0 ? 4 : 0) + 26;
      break;
    }
    case jtDouble:
      size = static_cast<int64_t>(DoubleToText(static_cast<TCRJSONDouble*>(value)->Value).size());
      break;
    case jtMinKey:
    case jtMaxKey:
      size = 13;
      break;
    case jtDBPointer: {
      // {"$ref":<ref>,"$id":"<24 digits>"}: the quoted name plus 42.
      auto* pointer = static_cast<TCRJSONDBPointer*>(value);
      size = CalcSize(pointer->Ref(), paths) + 42;
      // The id is already part of the 42, so the result is ignored; the call is there to store the
      // size in the id node and collect its path.
      if (pointer->Id() != nullptr) CalcSize(pointer->Id(), paths);
      break;
    }
    case jtDecimal128:
      size = StringChars(static_cast<TCRJSONString*>(value)) + 21;
      break;
    default:
      RaiseCalcSizeTag("TJSONTextWriter.CalcSize", value->Tag());
  }
  // The sum is kept in 64 bits, so it cannot wrap before CheckedNarrow sees it.
  const int32_t result = CheckedNarrow<int32_t>(size, "JSON text size");
  value->SetSize(result);
  // Children come before their parent in the list, because the recursion has finished by now.
  // Nodes with an empty path are left out.
  if (paths != nullptr && !value->Path().empty()) paths->AddObject(value->Path(), value);
  return result;
}

}  // namespace kestro
