// The reader interface, the stream reader and the JSON text reader.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "core/CLRClasses.h"
#include "core/CRBase64.h"
#include "core/CRParser.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Narrow.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "platform/Utf8.h"
#include "secure/web/CRJsonHelpers.h"
#include "secure/web/CRJsonReader.h"

namespace kestro {

// Turns JSON text from a stream or a block of bytes into tags and values that a caller pulls one
// at a time. The caller sets a source, calls BeginRead, asks ReadTag what comes next and then
// calls the value method that fits the tag; EndRead drops the text. Underneath, NextLexem takes
// lexems from Scan, and a single flag lets the last lexem be given again, which is how ReadTag can
// look at a value and leave it for its reader. Lexems are views into the text held since
// BeginRead, so they end with EndRead. Extended JSON objects such as {"$oid":"..."} are recognised
// by their first key, and reading one also consumes its closing brace.
std::unique_ptr<TCustomJSONReader> TCustomJSONReaderClass::CreateReader() const {
  TObject* object = CreateInstance();
  if (object == nullptr) RaiseAbstractError();
  return std::unique_ptr<TCustomJSONReader>(static_cast<TCustomJSONReader*>(object));
}

// --- TCustomJSONReader: the abstract operations ----------------------------------------------

void TCustomJSONReader::BeginRead() { RaiseAbstractError(); }
void TCustomJSONReader::EndRead() { RaiseAbstractError(); }
// The operations with a result have no return statement, so they rely on RaiseAbstractError not
// returning.
TCRJSONTag TCustomJSONReader::ReadTag() { RaiseAbstractError(); }
TCRJSONTag TCustomJSONReader::ReadValueTag(TCRJSONTag) { RaiseAbstractError(); }
int32_t TCustomJSONReader::ReadObjectBegin() { RaiseAbstractError(); }
int32_t TCustomJSONReader::ReadArrayBegin() { RaiseAbstractError(); }
void TCustomJSONReader::ReadArrayIndex(AnsiString&) { RaiseAbstractError(); }
void TCustomJSONReader::ReadAnsiString(AnsiString&, bool, bool, int32_t&) { RaiseAbstractError(); }
void TCustomJSONReader::ReadWideString(WideString&, bool, bool, int32_t&) { RaiseAbstractError(); }
bool TCustomJSONReader::ReadColon() { RaiseAbstractError(); }
bool TCustomJSONReader::ReadComma() { RaiseAbstractError(); }
void TCustomJSONReader::ReadNumber(AnsiString&, TCRJSONTag&) { RaiseAbstractError(); }
bool TCustomJSONReader::ReadBoolean() { RaiseAbstractError(); }
void TCustomJSONReader::ReadObjectId(TObjectIdBytes&) { RaiseAbstractError(); }
void TCustomJSONReader::ReadUndefined() { RaiseAbstractError(); }
int32_t TCustomJSONReader::ReadInt32() { RaiseAbstractError(); }
int64_t TCustomJSONReader::ReadInt64() { RaiseAbstractError(); }
TDateTime TCustomJSONReader::ReadDateTime() { RaiseAbstractError(); }
int32_t TCustomJSONReader::ReadTimestampTime() { RaiseAbstractError(); }
int32_t TCustomJSONReader::ReadTimestampIncrement() { RaiseAbstractError(); }
void TCustomJSONReader::ReadMinMaxKey() { RaiseAbstractError(); }
void TCustomJSONReader::ReadDBPointerId(TObjectIdBytes&) { RaiseAbstractError(); }
void TCustomJSONReader::ReadRegexOptionsKey() { RaiseAbstractError(); }
void TCustomJSONReader::ReadRegexEnd() { RaiseAbstractError(); }
int32_t TCustomJSONReader::ReadJavaScopeCodeBegin() { RaiseAbstractError(); }
void TCustomJSONReader::ReadJavaCode(AnsiString&, bool&, int32_t&) { RaiseAbstractError(); }
void TCustomJSONReader::ReadJavaScopeCodeEnd() { RaiseAbstractError(); }
int32_t TCustomJSONReader::ReadBinary(TBytes&, int32_t&) { RaiseAbstractError(); }
double TCustomJSONReader::ReadDouble() { RaiseAbstractError(); }
void TCustomJSONReader::ReadDecimal128(AnsiString&) { RaiseAbstractError(); }
int64_t TCustomJSONReader::GetPosition() { RaiseAbstractError(); }

// --- TJSONStreamReader -----------------------------------------------------------------------

TJSONStreamReader::~TJSONStreamReader() { FreeOwnedStream(); }

void TJSONStreamReader::FreeOwnedStream() {
  if (owns_stream_) delete stream_;
  // Clearing the pointer makes a second call harmless: owns_stream_ keeps its value here, but
  // deleting a null pointer does nothing.
  stream_ = nullptr;
}

// The stream stays the caller's and must outlive its use here. Its present position becomes the
// base for GetPosition, so positions are offsets in the stream and not in the text. A negative
// count means reading to the end of the stream.
void TJSONStreamReader::SetStream(TStream* stream, int64_t count) {
  // The comparison keeps a stream that is handed in again from being deleted just before it is
  // used.
  if (stream != stream_) FreeOwnedStream();
  stream_ = stream;
  stream_start_ = stream != nullptr ? stream->GetPosition() : 0;
  owns_stream_ = false;
  count_ = count;
}

void TJSONStreamReader::SetText(std::string_view text) { SetBytes(text.data(), text.size()); }

void TJSONStreamReader::SetBytes(const TBytes& bytes) { SetBytes(bytes.data(), bytes.size()); }

// Copies the bytes, so the caller's block may go once this returns. The block must not lie in the
// reader's own stream, which is emptied or deleted before the copy is made.
void TJSONStreamReader::SetBytes(const void* data, size_t count) {
  // The reader's own memory stream takes the next text when its block fits it without
  // holding much more, so reading text after text does not allocate each time.
  auto* own = owns_stream_ ? dynamic_cast<TMemoryStream*>(stream_) : nullptr;
  const auto bytes = static_cast<int64_t>(count);
  // For a text of 1000 bytes the limit is 66536: a block of 100000 bytes (a quarter is 25000) is
  // kept, one of 1048576 bytes (a quarter is 262144) is replaced. One huge text therefore does not
  // hold its memory for all the small ones after it.
  if (own != nullptr && own->Capacity() >= bytes && own->Capacity() / 4 <= bytes + 65536) {
    own->SetSize(0);
  } else {
    FreeOwnedStream();
    own = new TMemoryStream();
    stream_ = own;
  }
  if (count > 0) own->WriteBuffer(data, bytes);
  // Writing left the position behind the last byte, and BeginRead reads from the position on.
  own->SetPosition(0);
  owns_stream_ = true;
  // Positions count from the start of the new text.
  stream_start_ = 0;
  count_ = -1;
}

// --- TJSONParser -----------------------------------------------------------------------------

void TJSONParser::InitParser() {
  TParser::InitParser();
  SetKeywordTable(nullptr);
}

void TJSONParser::SkipByteOrderMark() {
  const int32_t pos = Position();
  if (GetChar(pos) == '\xEF' && GetChar(pos + 1) == '\xBB' && GetChar(pos + 2) == '\xBF') SetPosition(pos + 3);
}

// Stops on the first unescaped c without consuming it, or at the end of the text if there is none.
// Each character passed goes through CountLineBreak, so line numbers stay right across strings
// that span lines.
void TJSONParser::SkipToCharCountingLines(char c) {
  bool escaped = false;
  for (;;) {
    int32_t pos = Position();
    if (Beyond(pos)) return;
    const char d = GetChar(pos);
    if (d == c && !escaped) return;
    // A backslash that is itself escaped does not escape what follows. In \\" the first sets the
    // flag, the second clears it, and the quote ends the search; in \" the flag is still set at
    // the quote, which is passed over.
    escaped = d == '\\' && !escaped;
    ++pos;
    CountLineBreak(d, pos);
    SetPosition(pos);
  }
}

// --- TJSONTextReader -------------------------------------------------------------------------

namespace {

// These codes follow from SymbolCode: "+" is character 43, so 43 - 32 = 11; "[" is 91, so 91 - 91
// + 23 = 23. They must change together with it.
constexpr int32_t kPlus = 11;
constexpr int32_t kMinus = 13;
constexpr int32_t kLeftBracket = 23;
constexpr int32_t kRightBracket = 25;

std::string_view Unquoted(std::string_view text) {
  return IsQuoted(text) ? text.substr(1, text.size() - 2) : text;
}

// Braces have no code of their own in SymbolCode and share lcSymbol with other characters, so the
// text has to be compared as well.
bool IsBrace(int32_t code, std::string_view text, char brace) {
  return code == lcSymbol && text.size() == 1 && text[0] == brace;
}

struct TExtendedKey {
  const char* key;
  TCRJSONTag tag;
};
// The first key of an object decides its kind. ReadTag searches this table only for keys that
// begin with "$".
constexpr TExtendedKey kExtendedKeys[] = {
    {"$oid", jtObjectId},       {"$numberLong", jtInt64},   {"$date", jtDateTime},      {"$regex", jtRegex},
    {"$timestamp", jtTimestamp}, {"$binary", jtBinary},      {"$undefined", jtUndefined}, {"$code", jtJavaCode},
    {"$scope", jtJavaScopeCode}, {"$minkey", jtMinKey},      {"$maxkey", jtMaxKey},      {"$ref", jtDBPointer},
    {"$numberDecimal", jtDecimal128}, {"$numberDouble", jtDouble},
};

void Check(bool condition, const char* message) {
  if (!condition) throw JSONException(message);
}

// Restores the reader's blank setting when a number has been read or has failed.
class TBlanksBack {
 public:
  explicit TBlanksBack(bool& omitBlank) : omit_blank_(omitBlank) { omit_blank_ = false; }
  // Sets true and not a remembered value: blanks are omitted whenever no number is being read, as
  // BeginRead arranges. Being a destructor, it also runs when an exception leaves ReadNumber;
  // otherwise later reads would be given blanks as lexems.
  ~TBlanksBack() { omit_blank_ = true; }
  TBlanksBack(const TBlanksBack&) = delete;
  TBlanksBack& operator=(const TBlanksBack&) = delete;

 private:
  bool& omit_blank_;
};

// The character classes of the system's lexer.
bool IsLexerSymbol(unsigned char b) {
  return (b >= 33 && b <= 47) || (b >= 58 && b <= 64) || (b >= 91 && b <= 94) || b == 96 || (b >= 123 && b <= 127);
}
// Bytes from 128 on count as letters, so an unquoted word with UTF-8 characters stays one lexem.
bool IsLexerAlpha(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b >= 128; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLexerBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The code of a character of the base symbol table: the characters 33-47, 58-64 and 91-96
// numbered from 1 in ascending order; lcSymbol for the others ("{", "}" among them).
int32_t SymbolCode(unsigned char b) {
  if (b >= 33 && b <= 47) return b - 32;
  if (b >= 58 && b <= 64) return b - 58 + 16;
  if (b >= 91 && b <= 96) return b - 91 + 23;
  return lcSymbol;
}

// The value of \uXXXX at text[i] (the backslash), or -1.
int32_t HexUnit(std::string_view text, size_t i) {
  // The length is checked first, so i may lie beyond the end. Unescape depends on this when it
  // looks for a second half at i + 6.
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int32_t value = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const char c = text[k];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + d;
  }
  return value;
}

}  // namespace

TJSONTextReader::~TJSONTextReader() = default;

void TJSONTextReader::CheckStarted() const {
  if (!started_) throw InvalidOperationException("The JSON text reader is not started");
}

// The reference is to one string that the next call overwrites; copy it to keep it. Lexem gives a
// view for uses that need no string.
const AnsiString& TJSONTextReader::LexemText() const {
  if (!started_) {
    lexem_text_.clear();
  } else {
    lexem_text_.assign(text_ + lexem_start_, lexem_length_);
  }
  return lexem_text_;
}

void TJSONTextReader::BeginRead() {
  if (Stream() == nullptr) throw ArgumentException();
  // Clears what an earlier read left. As started_ becomes true only after the text is in place, a
  // stream that raises while being read leaves the reader not started.
  EndRead();
  SetTag(jtNone);
  TStream& stream = *Stream();
  const int64_t wanted = Count();
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    // The bytes are read in place: the stream must not change while the reader reads it.
    const int64_t position = memory->GetPosition();
    // A position beyond the end of the stream counts as an empty text, not as a negative length.
    const int64_t left = std::max<int64_t>(memory->GetSize() - position, 0);
    const int64_t count = wanted < 0 ? left : std::min(wanted, left);
    text_ = reinterpret_cast<const char*>(memory->Memory()) + position;
    length_ = static_cast<size_t>(count);
    // Moves the stream past the bytes taken, as reading them would have done, so both branches
    // leave it at the same place.
    memory->Seek(count, soCurrent);
  } else {
    constexpr int64_t kBlock = 65536;
    int64_t total = 0;
    for (;;) {
      // A stream may give fewer bytes than asked for, so the loop goes on until the wanted count
      // is reached or a read gives nothing. The buffer grows by one block before each read and is
      // cut to the bytes received at the end.
      const int64_t step = wanted < 0 ? kBlock : std::min(kBlock, wanted - total);
      if (step <= 0) break;
      read_text_.resize(static_cast<size_t>(total + step));
      const int64_t got = stream.Read(read_text_.data() + total, step);
      if (got <= 0) break;
      total += got;
    }
    read_text_.resize(static_cast<size_t>(total));
    text_ = reinterpret_cast<const char*>(read_text_.data());
    length_ = read_text_.size();
  }
  started_ = true;
  omit_blank_ = true;
  pos_ = 0;
  scan_start_ = 0;
  lexem_start_ = 0;
  lexem_length_ = 0;
  // A UTF-8 byte order mark at the start is no part of the text.
  if (length_ >= 3 && std::memcmp(text_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
  lexem_code_ = lcBlank;
  pending_ = false;
  SetTagSets(JSONTagBit(jtArrayEnd), JSONTagBit(jtNone) | JSONTagBit(jtObjectEnd));
}

// May be called at any time, also twice or before BeginRead. The stream is not touched, so the
// reader can begin again from the stream's position.
void TJSONTextReader::EndRead() {
  started_ = false;
  text_ = nullptr;
  length_ = 0;
  read_text_ = TBytes();
  lexem_start_ = 0;
  lexem_length_ = 0;
  pending_ = false;
}

// Scans from the opening quote to the matching closing one; the lexem includes both. In "a\"b" the
// quote at index 3 follows one backslash and is passed over, and the one at index 5 ends the
// string. Without a closing quote the lexem is all the rest of the text, still with the code
// lcString.
int32_t TJSONTextReader::ScanQuoted(size_t start, char quote) {
  // A quote after an odd number of backslashes does not end the string.
  size_t i = start + 1;
  for (;;) {
    const void* found = i < length_ ? std::memchr(text_ + i, quote, length_ - i) : nullptr;
    if (found == nullptr) {
      pos_ = length_;
      break;
    }
    const size_t q = static_cast<size_t>(static_cast<const char*>(found) - text_);
    // The count stops after the opening quote, so a backslash before the string is never taken for
    // part of it.
    size_t backslashes = 0;
    while (q - backslashes > start + 1 && text_[q - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) {
      pos_ = q + 1;
      break;
    }
    i = q + 1;
  }
  lexem_start_ = start;
  lexem_length_ = pos_ - start;
  return lcString;
}

// Finds the next lexem from pos_ on and leaves pos_ behind it. scan_start_ keeps the place before
// the skipped blanks, while lexem_start_ ends up at the lexem itself. Signs and exponents are no
// part of a number here: -1.5e+3 gives "-", "1.5", "e", "+" and "3", which ReadNumber joins again.
int32_t TJSONTextReader::Scan() {
  scan_start_ = pos_;
  lexem_start_ = pos_;
  lexem_length_ = 0;
  for (;;) {
    const size_t blankStart = pos_;
    while (pos_ < length_ && IsLexerBlank(text_[pos_])) ++pos_;
    // Blanks are a lexem only while ReadNumber has switched omit_blank_ off, so that it can tell
    // "12" from "1 2".
    if (pos_ > blankStart && !omit_blank_) {
      lexem_start_ = blankStart;
      lexem_length_ = pos_ - blankStart;
      return lcBlank;
    }
    if (pos_ >= length_) {
      // As the lexer gives it: the end's text is the blanks before it.
      lexem_start_ = blankStart;
      lexem_length_ = pos_ - blankStart;
      return lcEnd;
    }
    const size_t start = pos_;
    const char c = text_[pos_];
    const auto b = static_cast<unsigned char>(c);
    if (IsLexerAlpha(b)) {
      ++pos_;
      while (pos_ < length_) {
        const auto d = static_cast<unsigned char>(text_[pos_]);
        if (d == 0 || !(IsLexerAlpha(d) || IsDigit(static_cast<char>(d)) || d == '$')) break;
        ++pos_;
      }
      lexem_start_ = start;
      lexem_length_ = pos_ - start;
      return lcIdent;
    }
    if (IsDigit(c)) {
      ++pos_;
      while (pos_ < length_ && IsDigit(text_[pos_])) ++pos_;
      // A point belongs to the number only with a digit behind it: "1.5" is one lexem, "1." is the
      // number "1" and then the symbol ".".
      if (pos_ + 1 < length_ && text_[pos_] == '.' && IsDigit(text_[pos_ + 1])) {
        pos_ += 2;
        while (pos_ < length_ && IsDigit(text_[pos_])) ++pos_;
      }
      lexem_start_ = start;
      lexem_length_ = pos_ - start;
      return lcNumber;
    }
    if (c == '"' || c == '\'') return ScanQuoted(start, c);
    if (c == '/' && pos_ + 1 < length_ && (text_[pos_ + 1] == '/' || text_[pos_ + 1] == '*')) {
      if (text_[pos_ + 1] == '/') {
        while (pos_ < length_ && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
      } else {
        // The end is searched from the first character of the opening on: "/*/" is whole.
        size_t k = pos_;
        while (k + 1 < length_ && !(text_[k] == '*' && text_[k + 1] == '/')) ++k;
        pos_ = k + 1 < length_ ? k + 2 : length_;
      }
      lexem_start_ = start;
      lexem_length_ = pos_ - start;
      return lcComment;
    }
    // What is left here and is no symbol is a control character other than tab, line feed and
    // carriage return; it is refused even between values.
    if (!IsLexerSymbol(b)) TParser::RaiseUnknownSymbol(c);
    ++pos_;
    lexem_start_ = start;
    lexem_length_ = 1;
    return SymbolCode(b);
  }
}

int32_t TJSONTextReader::NextLexem() {
  // Unread checks that the reader is started and EndRead clears the flag, so this path does
  // without the check.
  if (pending_) {
    // The lexem stepped back is given again without scanning it twice.
    pending_ = false;
    return lexem_code_;
  }
  CheckStarted();
  lexem_code_ = Scan();
  return lexem_code_;
}

// Remembers one lexem only: two calls in a row still give back just the last one. The lexem's code
// and place stay as they are, so Lexem goes on giving its text.
void TJSONTextReader::Unread() {
  CheckStarted();
  pending_ = true;
}

void TJSONTextReader::StepBack() { Unread(); }

// Passes over trailing comments and blanks, so a caller can tell whether anything follows the
// value it has read. The first other lexem is put back.
bool TJSONTextReader::AtEndOfText() {
  int32_t code;
  do {
    code = NextLexem();
  } while (code == lcComment || code == lcBlank);
  if (code == lcEnd) return true;
  Unread();
  return false;
}

int64_t TJSONTextReader::GetPosition() {
  if (!started_) return StreamStart();
  // A lexem stepped back has not been read: the position is where its scan began.
  return StreamStart() + static_cast<int64_t>(pending_ ? scan_start_ : pos_);
}

// Tells the kind of the next item and keeps it as the current tag. Braces, brackets, commas,
// colons and null are consumed, for they need no more reading; strings, numbers and booleans are
// put back for their value methods. The end of the text, a comment or a lexem of no known kind
// gives jtNone.
TCRJSONTag TJSONTextReader::ReadTag() {
  // Taken before the lexem is scanned, so the token start lies before the blanks that lead to it.
  SetTokenStart(GetPosition());
  const int32_t code = NextLexem();
  const std::string_view text = Lexem();
  TCRJSONTag tag = jtNone;
  bool back = false;
  if (IsBrace(code, text, '{')) {
    tag = jtObject;
    // Looks one lexem past the brace. For {"$oid":"..."} the key matches and stays consumed, so
    // the colon comes next. For {"a":1} the tag is jtObject and "a" is put back to be read as a
    // name; for {} the closing brace is put back and gives jtObjectEnd at the next call.
    const int32_t next = NextLexem();
    if (next != lcEnd) {
      const std::string_view key = Unquoted(Lexem());
      bool matched = false;
      if (!key.empty() && key[0] == '$') {
        for (const TExtendedKey& k : kExtendedKeys) {
          if (SameText(key, k.key)) {
            tag = k.tag;
            matched = true;
            break;
          }
        }
      }
      if (!matched) Unread();
    }
  } else if (IsBrace(code, text, '}')) {
    tag = jtObjectEnd;
  } else if (code == lxComma) {
    tag = jtComma;
  } else if (code == lxColon) {
    tag = jtColon;
  } else if (code == kLeftBracket) {
    tag = jtArray;
  } else if (code == kRightBracket) {
    tag = jtArrayEnd;
  } else if (code == lcString && text.size() > 1 && text.front() == '"' && text.back() == '"') {
    tag = jtString;
    back = true;
  } else if (code == lcNumber || code == kMinus || code == kPlus) {
    // A sign starts a number too, so -Infinity arrives as "-" and then a word, both collected by
    // ReadNumber.
    tag = jtNumber;
    back = true;
  } else if (code == lcIdent) {
    if (SameText(text, "true") || SameText(text, "false")) {
      tag = jtBoolean;
      back = true;
    } else if (SameText(text, "null")) {
      tag = jtNull;
    } else if (text == "NaN" || text == "Infinity") {
      // The words that other writers use for the doubles that are not numbers.
      tag = jtNumber;
      back = true;
    } else {
      // Any other bare word counts as a string, which lets {name:1} be read with its name
      // unquoted.
      tag = jtString;
      back = true;
    }
  } else if (code == lcString && !text.empty() && text[0] == '$') {
    tag = jtString;
    back = true;
  }
  if (back) Unread();
  SetTag(tag);
  return tag;
}

// The expected tag is ignored: in text the lexem itself shows its kind.
TCRJSONTag TJSONTextReader::ReadValueTag(TCRJSONTag) { return ReadTag(); }

// Copies the stretches between escapes in one piece each; run marks the first byte not yet copied.
// Unknown or incomplete escapes stay in the text as written: \q remains \q, and so does a
// backslash at the end. The result goes to out, which must not be the string that text views.
void TJSONTextReader::Unescape(std::string_view text, AnsiString& out) {
  out.clear();
  size_t run = 0;
  size_t i = 0;
  auto nextBackslash = [&text](size_t from) {
    const void* found = from < text.size() ? std::memchr(text.data() + from, '\\', text.size() - from) : nullptr;
    return found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : text.size();
  };
  i = nextBackslash(0);
  if (i == text.size()) {
    out.assign(text.data(), text.size());
    return;
  }
  out.reserve(text.size());
  while (i < text.size()) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      i = nextBackslash(i + 1);
      continue;
    }
    char replacement = 0;
    switch (text[i + 1]) {
      case '"': replacement = '"'; break;
      case '/': replacement = '/'; break;
      case '\\': replacement = '\\'; break;
      case 'b': replacement = '\b'; break;
      case 'f': replacement = '\f'; break;
      case 'n': replacement = '\n'; break;
      case 'r': replacement = '\r'; break;
      case 't': replacement = '\t'; break;
      default: break;
    }
    if (replacement != 0) {
      out.append(text.data() + run, i - run);
      out += replacement;
      i += 2;
      run = i;
      continue;
    }
    const int32_t unit = HexUnit(text, i);
    if (unit < 0) {
      i = nextBackslash(i + 1);
      continue;
    }
    out.append(text.data() + run, i - run);
    size_t used = 6;
    char32_t cp = static_cast<char32_t>(unit);
    if (IsHighSurrogate(cp)) {
      const int32_t low = HexUnit(text, i + 6);
      if (low >= 0 && IsLowSurrogate(static_cast<char32_t>(low))) {
        cp = CombineSurrogates(cp, static_cast<char32_t>(low));
        used = 12;
      }
    }
    // A surrogate without its other half becomes U+FFFD.
    AppendUtf8(out, cp, TUtfInvalid::Replacement);
    i += used;
    run = i;
  }
  out.append(text.data() + run, text.size() - run);
}

// Takes exactly one lexem, quoted or not, whatever its code. At the end of the text the string is
// empty and nothing is raised.
void TJSONTextReader::ReadStringValue(AnsiString& s, bool unescape) {
  if (NextLexem() == lcEnd) {
    s.clear();
    return;
  }
  const std::string_view text = Unquoted(Lexem());
  if (unescape) {
    Unescape(text, s);
  } else {
    s.assign(text.data(), text.size());
  }
}

void TJSONTextReader::ReadAnsiString(AnsiString& s, bool, bool unescape, int32_t& size) {
  ReadStringValue(s, unescape);
  // Checked after unescaping, so it covers both the bytes of the source and those the escapes
  // produced.
  Check(IsValidUtf8(s), "Invalid String");
  size = CheckedNarrow<int32_t>(s.size(), "JSON string length");
}

// Size counts UTF-16 units here but bytes in ReadAnsiString: for U+1F600 they are 2 and 4.
void TJSONTextReader::ReadWideString(WideString& s, bool, bool unescape, int32_t& size) {
  AnsiString text;
  ReadStringValue(text, unescape);
  Check(IsValidUtf8(text), "Invalid String");
  s = Utf8ToUtf16(text);
  size = CheckedNarrow<int32_t>(s.size(), "JSON string length");
}

void TJSONTextReader::ReadString(AnsiString& s) {
  int32_t ignored = 0;
  ReadAnsiString(s, false, false, ignored);
}

// A lexem that is no colon is put back, so after false the reader stands where it was and the
// caller can try something else.
bool TJSONTextReader::ReadColon() {
  if (NextLexem() == lxColon) return true;
  Unread();
  return false;
}

bool TJSONTextReader::ReadComma() {
  if (NextLexem() == lxComma) return true;
  Unread();
  return false;
}

// Joins lexems until a blank, a comma, a closing bracket or brace, or the end. The text is not
// checked for being a valid number, and jtInt32 says only that no fraction, exponent or special
// word was seen, whatever the size of the number.
void TJSONTextReader::ReadNumber(AnsiString& text, TCRJSONTag& numberType) {
  text.clear();
  numberType = jtInt32;
  Check(NextLexem() != lcEnd, "Invalid Number");
  // Set only after the first lexem has been read, so blanks before the number are still skipped
  // while those behind it end it.
  TBlanksBack blanks(omit_blank_);
  for (;;) {
    const int32_t code = lexem_code_;
    const std::string_view lexem = Lexem();
    if (code == lcEnd || code == lcBlank || code == lxComma || code == kRightBracket || IsBrace(code, lexem, '}')) {
      break;
    }
    // A fraction or an exponent (1.5, 1e5, 1E-5) makes a double, as do NaN and Infinity.
    if (lexem.find('.') != std::string_view::npos ||
        (code == lcIdent && !lexem.empty() && (lexem[0] == 'e' || lexem[0] == 'E')) || lexem == "NaN" ||
        lexem == "Infinity") {
      numberType = jtDouble;
    }
    text += lexem;
    NextLexem();
  }
  // A blank stopping the number is scanned again with blanks omitted.
  if (lexem_code_ == lcBlank) {
    Back();
  } else if (lexem_code_ != lcEnd) {
    Unread();
  }
}

bool TJSONTextReader::ReadBoolean() {
  Check(NextLexem() != lcEnd, "Invalid Boolean");
  const std::string_view text = Lexem();
  if (SameText(text, "true")) return true;
  if (SameText(text, "false")) return false;
  throw JSONException("Invalid Boolean");
}

// Consumes the brace that ends an extended JSON object, so the caller never sees a jtObjectEnd for
// it.
void TJSONTextReader::ExpectClosingBrace(const char* message) {
  // The code is fetched in a statement of its own: as arguments of one call, NextLexem and Lexem
  // could run in either order, and the text might be that of the lexem before.
  const int32_t code = NextLexem();
  Check(IsBrace(code, Lexem(), '}'), message);
}

// The lexem is consumed even when it does not match; the callers here raise in that case.
bool TJSONTextReader::NextIsString(std::string_view unquoted) {
  return NextLexem() == lcString && Unquoted(Lexem()) == unquoted;
}

// Starts at the string behind the colon. ReadTag has consumed only the key, so the colon must be
// read before this call; the same holds for the other extended values except ReadJavaCode, which
// reads it itself.
void TJSONTextReader::ReadObjectId(TObjectIdBytes& bytes) {
  Check(NextLexem() == lcString, "Invalid ObjectId");
  HexToObjectId(Unquoted(Lexem()), bytes);
  ExpectClosingBrace("Invalid ObjectId");
}

void TJSONTextReader::ReadUndefined() {
  Check(NextLexem() != lcEnd && Lexem() == "true", "Invalid Undefined");
  ExpectClosingBrace("Invalid Undefined");
}

// Plain numbers in text come through ReadNumber, which gives them as text, so there is no separate
// 32-bit form to read.
int32_t TJSONTextReader::ReadInt32() { throw Exception("The TJSONTextReader.ReadInt32 function must be overriden"); }

// The value of {"$numberDouble":"..."}, the form the writer gives the doubles that are not
// finite: "Infinity", "-Infinity", "NaN", or a JSON number.
double TJSONTextReader::ReadDouble() {
  constexpr const char* kInvalid = "Invalid Double";
  Check(NextLexem() == lcString, kInvalid);
  const std::string_view text = Unquoted(Lexem());
  double value = 0;
  if (text == "Infinity") {
    value = std::numeric_limits<double>::infinity();
  } else if (text == "-Infinity") {
    value = -std::numeric_limits<double>::infinity();
  } else if (text == "NaN") {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    // from_chars alone would also take forms that JSON does not have, such as "inf" or ".5".
    Check(IsJSONNumber(text), kInvalid);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number out of the range of a double, such as 1e999, reports an error here and is refused.
    Check(error == std::errc() && end == text.data() + text.size(), kInvalid);
  }
  ExpectClosingBrace(kInvalid);
  return value;
}

int64_t TJSONTextReader::ReadInt64() {
  Check(NextLexem() == lcString, "Invalid Int64");
  int64_t value = 0;
  Check(TryStrToInt64(Unquoted(Lexem()), value), "Invalid Int64");
  ExpectClosingBrace("Invalid Int64");
  return value;
}

TDateTime TJSONTextReader::ReadDateTime() {
  Check(NextLexem() == lcString, "Invalid DateTime");
  TDateTime value = 0;
  Check(TryStrToDateTime(Unquoted(Lexem()), value, JSONFormatSettings()), "Invalid DateTime");
  ExpectClosingBrace("Invalid DateTime");
  return value;
}

namespace {
constexpr const char* kInvalidTimeStamp = "Invalid TimeStamp";
}

// Both parts of a timestamp are unsigned 32-bit numbers; the node keeps their bits.
int32_t TJSONTextReader::ReadTimestampPart() {
  Check(NextLexem() == lcNumber, kInvalidTimeStamp);
  const std::string_view text = Lexem();
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached because the lexem may hold a fraction: for 1.5 the parse stops at the
  // point and the part is refused. 4294967295 passes and is returned as -1, the same 32 bits.
  Check(error == std::errc() && end == text.data() + text.size() && !text.empty(), kInvalidTimeStamp);
  return static_cast<int32_t>(value);
}

// Reads {"t":1 of the form {"$timestamp":{"t":1,"i":2}}. The comma is left for the caller, who
// reads it before ReadTimestampIncrement.
int32_t TJSONTextReader::ReadTimestampTime() {
  const int32_t code = NextLexem();
  Check(IsBrace(code, Lexem(), '{'), kInvalidTimeStamp);
  Check(NextIsString("t"), kInvalidTimeStamp);
  Check(ReadColon(), kInvalidTimeStamp);
  return ReadTimestampPart();
}

int32_t TJSONTextReader::ReadTimestampIncrement() {
  Check(NextIsString("i"), kInvalidTimeStamp);
  Check(ReadColon(), kInvalidTimeStamp);
  const int32_t value = ReadTimestampPart();
  // Two braces follow: one closes the object with "t" and "i", the other the object around it.
  ExpectClosingBrace(kInvalidTimeStamp);
  ExpectClosingBrace(kInvalidTimeStamp);
  return value;
}

// Both keys have the value 1; which of them it was is known only from the tag.
void TJSONTextReader::ReadMinMaxKey() {
  Check(NextLexem() == lcNumber && Lexem() == "1", "Invalid Key");
  ExpectClosingBrace("Invalid Key");
}

// Expects the comma after the "$ref" value to be consumed already. The id is a plain hex string
// here, and ReadObjectId also takes the brace that ends the whole pointer.
void TJSONTextReader::ReadDBPointerId(TObjectIdBytes& bytes) {
  Check(NextIsString("$id"), "Invalid DBPointer");
  Check(ReadColon(), "Invalid DBPointer");
  ReadObjectId(bytes);
}

// Reads no further than the colon; the options are then read as a string, and ReadRegexEnd takes
// the closing brace.
void TJSONTextReader::ReadRegexOptionsKey() {
  Check(NextIsString("$options"), "Invalid Regex");
  Check(ReadColon(), "Invalid Regex");
}

void TJSONTextReader::ReadRegexEnd() { ExpectClosingBrace("Invalid Regex"); }

// Reads the code and looks whether a scope follows. Without one the closing brace is consumed
// here. With one the reader stops behind the colon of "$scope", and once the scope is read,
// ReadJavaScopeCodeEnd has to take the outer brace.
void TJSONTextReader::ReadJavaCode(AnsiString& code, bool& hasScope, int32_t& size) {
  hasScope = false;
  Check(ReadColon(), "Invalid JavaScript");
  ReadStringValue(code, true);
  size = CheckedNarrow<int32_t>(code.size(), "JSON code length");
  const TCRJSONTag tag = ReadTag();
  if (tag == jtComma) {
    Check(NextIsString("$scope"), "Invalid JavaScript");
    Check(ReadColon(), "Invalid JavaScript");
    hasScope = true;
  } else if (tag != jtObjectEnd) {
    throw JSONException("Invalid JavaScript");
  }
}

void TJSONTextReader::ReadJavaScopeCodeEnd() { ExpectClosingBrace("Invalid JavaScript"); }

// The order is fixed: the Base64 data first, then "$type" with its number as a quoted string. The
// result is the count of decoded bytes.
int32_t TJSONTextReader::ReadBinary(TBytes& bytes, int32_t& subtype) {
  constexpr const char* kInvalid = "Invalid Binary";
  Check(NextLexem() == lcString, kInvalid);
  const std::string_view text = Lexem();
  // The quotes are outside the alphabet and skipped.
  bytes = TBase64::Decode(TBytes(text.begin(), text.end()));
  Check(ReadComma(), kInvalid);
  Check(NextIsString("$type"), kInvalid);
  Check(ReadColon(), kInvalid);
  Check(NextLexem() == lcString, kInvalid);
  Check(TryStrToInt(AnsiString(Unquoted(Lexem())), subtype), kInvalid);
  ExpectClosingBrace(kInvalid);
  return CheckedNarrow<int32_t>(bytes.size(), "JSON binary length");
}

// The text is taken without unescaping, and at most its first 43 bytes are kept.
void TJSONTextReader::ReadDecimal128(AnsiString& text) {
  ReadStringValue(text, false);
  if (text.size() > 43) text.resize(43);
  ExpectClosingBrace("Invalid Decimal128");
}

// Passes over the value whose tag was read last and leaves the delimiter that stopped it as the
// current tag. After the "[" of [1,[2],3] the depth starts at 1, rises to 2, falls back to 1 and
// reaches 0 at the last bracket, which is consumed. Brackets inside strings do not count, since a
// string is one lexem.
void TJSONTextReader::SkipValue() {
  int depth = (Tag() == jtObject || Tag() == jtArray) ? 1 : 0;
  while (lexem_code_ != lcEnd) {
    const int32_t code = NextLexem();
    const std::string_view text = Lexem();
    if (IsBrace(code, text, '{') || code == kLeftBracket) {
      ++depth;
    } else if (IsBrace(code, text, '}') || code == kRightBracket) {
      SetTag(code == kRightBracket ? jtArrayEnd : jtObjectEnd);
      --depth;
      if (depth > 0) continue;
      // A depth below zero means a plain value was skipped and this bracket or brace closes the
      // container around it, so it is put back for that container's reader.
      if (depth < 0) Unread();
      break;
    } else if (code == lxComma) {
      SetTag(jtComma);
      if (depth > 0) continue;
      // A comma outside any nested container separates this value from the next; it is put back
      // for the caller to read.
      Unread();
      break;
    }
  }
}

}  // namespace kestro
