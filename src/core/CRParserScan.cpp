// The scanner of TParser: text and stream input, blanks, comments, strings, identifiers,
// numbers, symbols and the keyword lookup.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "core/CLRClasses.h"
#include "core/CRFunctions.h"
#include "core/CRParser.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Secret.h"
#include "platform/StrUtils.h"
#include "platform/Streams.h"
#include "platform/Utf8.h"

namespace kestro {

namespace {

// Turns a text or a stream into lexems, one for each GetNextCode call. Positions are 1-based and
// run up to bound_; a text is one block, while a stream is read block by block, with earlier
// blocks kept in stored_ until the current lexem start has passed them. GetNextCode saves the
// start, lets ScanLexem find the code and the range, then looks identifiers up in the keyword
// table and fills lexem_. A source and the tables must be set up before the first scan. The
// searching methods loop over GetNextCode, so they move the position too.
constexpr int32_t kBlockSize = 65536;
// Positions are int32_t while lengths are counted in int64_t, so UpdateBound caps the reachable
// positions here. Dropping old blocks of a stream brings the rest into reach.
constexpr int64_t kMaxBound = std::numeric_limits<int32_t>::max();

// Restores the keyword lookup switch when a scan ends, also by an error.
class TKeywordLookupOff {
 public:
  // Saves the current value instead of assuming true, so a lookup that a caller had already
  // switched off stays off afterwards.
  explicit TKeywordLookupOff(bool& flag) : flag_(flag), saved_(flag) { flag_ = false; }
  ~TKeywordLookupOff() { flag_ = saved_; }
  TKeywordLookupOff(const TKeywordLookupOff&) = delete;
  TKeywordLookupOff& operator=(const TKeywordLookupOff&) = delete;

 private:
  // A reference to the parser's own switch, which therefore has to outlive this object.
  bool& flag_;
  bool saved_;
};

// The bytes at the end of a block that begin a character the block cuts off.
int32_t CutOffTail(const Encoding* encoding, const uint8_t* bytes, int32_t count) {
  if (encoding == Encoding::Unicode() || encoding == Encoding::BigEndianUnicode()) {
    const bool bigEndian = encoding == Encoding::BigEndianUnicode();
    // An odd count leaves half a code unit, one byte. If the last whole unit is a high surrogate,
    // its two bytes wait as well: 7 bytes with such a unit at bytes 4 and 5 give a tail of 1 + 2 =
    // 3.
    int32_t tail = count % 2;
    const int32_t end = count - tail;
    if (end >= 2) {
      const uint16_t unit = bigEndian ? static_cast<uint16_t>((bytes[end - 2] << 8) | bytes[end - 1])
                                      : static_cast<uint16_t>(bytes[end - 2] | (bytes[end - 1] << 8));
      if (IsHighSurrogate(unit)) tail += 2;  // a high surrogate without its pair
    }
    return tail;
  }
  if (IsA<UTF8Encoding>(encoding)) return Utf8IncompleteTailLength(bytes, count);
  return 0;
}

}  // namespace

void TParser::RaiseUnknownSymbol(char c) {
  static const char kHex[] = "0123456789ABCDEF";
  // The unsigned value keeps both table indexes within 0 to 15, also for characters from 128 up,
  // which a signed char holds as negative numbers. Character 7 is reported as $07.
  const auto b = static_cast<unsigned char>(c);
  AnsiString message = "Parser: The unknown symbol $";
  message += kHex[b >> 4];
  message += kHex[b & 15];
  message += "  '";
  message += c;
  message += "'";
  throw Exception(std::move(message));
}

// --- Set-up --------------------------------------------------------------------------------

TParser::~TParser() {
  if (WipeTexts) {
    SecureWipe(text_);
    SecureWipe(lexem_);
  }
}

// Copies the text, so the caller's buffer is not needed later, and clears the stream state so that
// SlowChar answers 0 past the end instead of reading. It leaves pos_ and the line state alone;
// SetText follows it with ToBegin for that.
void TParser::SetupText(std::string_view text) {
  stream_ = nullptr;
  encoding_ = nullptr;
  converting_ = false;
  stored_.clear();
  block_.clear();
  read_buffer_.clear();
  held_bytes_ = 0;
  bytes_left_ = 0;
  dropped_ = 0;
  if (WipeTexts) SecureWipe(text_);
  text_.assign(text.data(), text.size());
  total_ = static_cast<int64_t>(text_.size());
  block_data_ = text_.data();
  block_start_ = 1;
  // The end is exclusive: a text of 10 characters covers positions 1 to 10 and has block_end_ 11.
  block_end_ = static_cast<int32_t>(1 + std::min<int64_t>(total_, kMaxBound));
  UpdateBound();
}

// Reads nothing yet: the block is empty, with start and end both 1, and the first character asked
// for brings in the first block. The stream is kept by pointer and must stay alive while scanning
// goes on.
void TParser::SetupStream(TStream& stream, int64_t byteCount, const Encoding* encoding) {
  text_.clear();
  stream_ = &stream;
  encoding_ = encoding != nullptr ? encoding : Encoding::Default();
  converting_ = encoding_ != Encoding::Default();
  // A negative count stands for the rest of the stream from its current position.
  if (byteCount < 0) byteCount = std::max<int64_t>(0, stream.GetSize() - stream.GetPosition());
  bytes_left_ = byteCount;
  // An estimate until the bytes are converted; ReadNextBlock corrects it block by block, counting
  // bytes in the same way as here.
  total_ = encoding_ == Encoding::Unicode() ? byteCount / 2 : byteCount;
  read_buffer_.assign(kBlockSize, 0);
  held_bytes_ = 0;
  dropped_ = 0;
  stored_.clear();
  block_.clear();
  block_data_ = block_.data();
  block_start_ = 1;
  block_end_ = 1;
  UpdateBound();
}

void TParser::InitParser() {
  symbol_table_ = BaseSymbolLexems();
  keyword_table_ = BaseKeywordLexems();
  KESTRO_ASSERT(symbol_table_ != nullptr && keyword_table_ != nullptr, "CRParser");
  CommentBegin = "/*";
  CommentEnd = "*/";
  // Taken once, so a later change of the default format settings does not alter how this parser
  // reads numbers.
  DecSeparator = DefaultFormatSettings().DecimalSeparator;
  OmitBlank = true;
  Uppercase = true;
  QuotedString = false;
  ToBegin();
}

void TParser::SetText(std::string_view text) {
  SetupText(text);
  ToBegin();
}

void TParser::ToBegin() {
  // A stream is not rewound. The characters read so far, dropped_ plus those up to block_end_ - 1,
  // leave the total, and position 1 becomes the next unread one. Bytes held back from a cut
  // character stay in read_buffer_ and join the next block.
  if (stream_ != nullptr) {
    // What has been read is gone; the rest of the stream is the new text.
    total_ -= dropped_ + (block_end_ - 1);
    dropped_ = 0;
    stored_.clear();
    block_.clear();
    block_data_ = block_.data();
    block_start_ = 1;
    block_end_ = 1;
    UpdateBound();
  }
  pos_ = 1;
  scan_start_ = 1;
  prev_scan_start_ = 1;
  line_ = 0;
  line_start_ = 1;
  saved_line_ = 0;
  saved_line_start_ = 1;
  code_ = lcBlank;
  lexem_.clear();
  range_start_ = -1;
  range_length_ = 0;
  quoted_ident_ = false;
}

// --- Characters and blocks ------------------------------------------------------------------

void TParser::UpdateBound() {
  bound_ = static_cast<int32_t>(std::clamp<int64_t>(total_ - dropped_, 0, kMaxBound));
}

// Serves positions outside the loaded block. It answers 0 past the end, but a text may also
// contain a 0 character, so loops that must tell the two apart test Beyond.
char TParser::SlowChar(int32_t position) {
  if (stream_ == nullptr) return 0;
  // Read until the block that holds the position; the bound grows or settles on the way.
  while (position >= block_end_ && (bytes_left_ > 0 || held_bytes_ > 0)) {
    if (!ReadNextBlock()) break;
  }
  // With no bytes left the true length is known, so the bound is settled before the position is
  // compared with it.
  if (bytes_left_ <= 0 && held_bytes_ == 0) FixTotalAtStreamEnd();
  if (position > bound_) return 0;
  if (position < block_start_) return StoredChar(position);
  if (position >= block_end_) return 0;
  return block_data_[position - block_start_];
}

// The first kept block starts at position 1 because DropStoredBlocks renumbers whenever it removes
// one. A position that no kept block covers raises an error.
char TParser::StoredChar(int32_t position) const {
  int64_t start = 1;
  for (const AnsiString& block : stored_) {
    const int64_t end = start + static_cast<int64_t>(block.size());
    if (position < end) {
      if (position >= start) return block[static_cast<size_t>(position - start)];
      break;
    }
    start = end;
  }
  throw Exception("Parser cannot get the stored char");
}

bool TParser::ReadNextBlock() {
  // The finished block moves to stored_, since the current lexem may have begun in it. From here
  // until block_data_ is set again below, the old data pointer must not be used.
  if (block_end_ > block_start_) {
    stored_.push_back(std::move(block_));
    block_start_ = block_end_;
  }
  block_.clear();
  // Repeats when a read gives no characters, as when it brought only part of one. It ends because
  // nothing is held back once bytes_left_ is 0.
  do {
    // Held bytes already sit at the front of the buffer, so the read is reduced by them to stay
    // within kBlockSize.
    const int64_t want = std::min<int64_t>(bytes_left_, kBlockSize - held_bytes_);
    int64_t got = 0;
    if (want > 0) got = std::max<int64_t>(0, stream_->Read(read_buffer_.data() + held_bytes_, want));
    bytes_left_ = got < want ? 0 : bytes_left_ - got;  // a stream shorter than promised ends here
    const int32_t count = held_bytes_ + static_cast<int32_t>(got);
    if (!converting_) {
      block_.assign(reinterpret_cast<const char*>(read_buffer_.data()), static_cast<size_t>(count));
      held_bytes_ = 0;
    } else {
      // At the end of the stream no bytes can complete a cut character, so the tail is converted
      // as it stands.
      const int32_t hold = bytes_left_ > 0 ? CutOffTail(encoding_, read_buffer_.data(), count) : 0;
      const int32_t keep = count - hold;
      block_ = keep > 0 ? encoding_->GetStringRange(read_buffer_, 0, keep) : AnsiString();
      const int64_t counted = encoding_ == Encoding::Unicode() ? keep / 2 : keep;
      // Swaps the estimated share of these bytes for the real number of characters: 100 bytes
      // counted as 100 that convert to 98 characters lower total_ by 2.
      total_ += static_cast<int64_t>(block_.size()) - counted;
      // The held bytes move to the front, where the next read continues right behind them; memmove
      // allows the two areas to overlap.
      if (hold > 0) std::memmove(read_buffer_.data(), read_buffer_.data() + keep, static_cast<size_t>(hold));
      held_bytes_ = hold;
    }
  } while (block_.empty() && (bytes_left_ > 0 || held_bytes_ > 0));
  block_data_ = block_.data();
  block_end_ = block_start_ + static_cast<int32_t>(block_.size());
  UpdateBound();
  return !block_.empty();
}

void TParser::FixTotalAtStreamEnd() {
  // Everything has been read: the length is what came out of the stream.
  const int64_t exact = dropped_ + (block_end_ - 1);
  if (total_ != exact) {
    total_ = exact;
    UpdateBound();
  }
}

// Frees blocks that end before scan_start_, then shifts the positions so that the first kept block
// starts at 1 again. With a first block of 65536 characters and scan_start_ at 65540, scan_start_
// becomes 4 and dropped_ grows by 65536. Back still works, as the block holding scan_start_ is
// kept.
void TParser::DropStoredBlocks() {
  int64_t removed = 0;
  while (!stored_.empty() && removed + static_cast<int64_t>(stored_.front().size()) < scan_start_) {
    removed += static_cast<int64_t>(stored_.front().size());
    stored_.pop_front();
  }
  if (removed == 0) return;
  const auto r = static_cast<int32_t>(removed);
  pos_ -= r;
  scan_start_ -= r;
  // May become zero or negative when the line began in a dropped block; its distance to pos_ stays
  // right.
  line_start_ -= r;
  saved_line_start_ -= r;
  block_start_ -= r;
  block_end_ -= r;
  dropped_ += removed;
  UpdateBound();
}

// Returns an empty string for the reset range of start -1 and length 0. A range within the loaded
// block is copied directly, any other is joined from the stored blocks and the current one.
AnsiString TParser::RangeText(int32_t start, int32_t length) {
  if (start < 0 || length <= 0) return AnsiString();
  if (start >= block_start_ && start + length <= block_end_) {
    return AnsiString(block_data_ + (start - block_start_), static_cast<size_t>(length));
  }
  // The range begins in a stored block: collect the pieces.
  AnsiStringBuilder text(length);
  int64_t pieceStart = 1;
  auto take = [&](const char* data, int64_t size) {
    const int64_t end = pieceStart + size;
    // Cuts the piece down to the part it shares with the range; a block outside the range adds
    // nothing.
    const int64_t from = std::max<int64_t>(start, pieceStart);
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(start) + length, end);
    if (from < to) {
      text.AppendChars(data, static_cast<int32_t>(from - pieceStart), static_cast<int32_t>(to - from));
    }
    pieceStart = end;
  };
  if (stream_ != nullptr) {
    for (const AnsiString& block : stored_) {
      take(block.data(), static_cast<int64_t>(block.size()));
      if (text.Length() >= length) return text.ToString();
    }
  }
  pieceStart = block_start_;
  take(block_data_, block_end_ - block_start_);
  return text.ToString();
}

// --- Character classes ------------------------------------------------------------------------

bool TParser::IsSymbol(char c) {
  const auto b = static_cast<unsigned char>(c);
  // ASCII punctuation and character 127. The underscore, 95, is left out because IsAlpha takes it
  // as a letter.
  return (b >= 33 && b <= 47) || (b >= 58 && b <= 64) || (b >= 91 && b <= 94) || b == 96 ||
         (b >= 123 && b <= 127);
}

bool TParser::IsAlpha(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Every byte from 128 up counts as a letter, so the bytes of a multi-byte character stay
  // together in one identifier.
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b >= 128;
}

bool TParser::IsNumber(char c) {
  return c >= '0' && c <= '9';
}

bool TParser::IsStringQuote(char c) {
  return c == '"' || c == '\'';
}

bool TParser::IsIdentQuote(char) {
  // With this answer no lexem becomes a quoted identifier, and quoted_ident_ stays false.
  return false;
}

bool TParser::IsInlineComment(char c, int32_t position) {
  return c == '/' && GetChar(position + 1) == '/';
}

void TParser::SkipToCharCountingLines(char c) {
  for (;;) {
    if (Beyond(pos_)) return;
    const char d = GetChar(pos_);
    if (d == c) return;
    ++pos_;
    CountLineBreak(d, pos_, c != '\n');
  }
}

void TParser::SkipToChar(char c) {
  // The fast search below needs the whole text in one block and passes line breaks without
  // counting them, so a stream or a wish to count lines takes the slow way.
  if (CountLinesInQuotes || stream_ != nullptr) {
    SkipToCharCountingLines(c);
    return;
  }
  if (pos_ > bound_) return;
  const char* from = block_data_ + (pos_ - block_start_);
  const void* found = std::memchr(from, static_cast<unsigned char>(c), static_cast<size_t>(bound_ - pos_ + 1));
  // Without a match pos_ goes one past the bound, which the caller recognises as an unclosed
  // literal.
  pos_ = found != nullptr ? pos_ + static_cast<int32_t>(static_cast<const char*>(found) - from) : bound_ + 1;
}

// --- Scanning ----------------------------------------------------------------------------------

bool TParser::MatchAt(int32_t position, std::string_view text) {
  // An empty delimiter does not match, so an empty CommentBegin turns block comments off and an
  // empty CommentEnd lets them run to the end.
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (GetChar(position + static_cast<int32_t>(i)) != text[i]) return false;
  }
  return true;
}

int TParser::FindInTable(const TLexemList* table, int32_t start, int32_t length) {
  // Texts longer than the longest key cannot match, which spares long identifiers the search and
  // the copy.
  if (table == nullptr || length <= 0 || length > table->MaxLength()) return -1;
  if (start >= block_start_ && start + length <= block_end_) {
    return table->FindLexem(block_data_ + (start - block_start_), length);
  }
  // The range crosses a block border and has to be made contiguous for the table; up to 64
  // characters need no allocation.
  std::array<char, 64> small;
  std::string large;
  char* copy = small.data();
  if (length > static_cast<int32_t>(small.size())) {
    large.resize(static_cast<size_t>(length));
    copy = large.data();
  }
  for (int32_t i = 0; i < length; ++i) copy[i] = GetChar(start + i);
  return table->FindLexem(copy, length);
}

int32_t TParser::GetNextCode() {
  // Stored as a position in the whole stream, with dropped_ added, so it needs no shift when
  // blocks are dropped.
  prev_scan_start_ = dropped_ + scan_start_;
  // Set before blanks and comments are skipped, so Back returns in front of them too. It also has
  // to precede DropStoredBlocks, which frees what lies before it.
  scan_start_ = pos_;
  saved_line_ = line_;
  saved_line_start_ = line_start_;
  if (stream_ != nullptr) DropStoredBlocks();
  range_start_ = -1;
  range_length_ = 0;
  quoted_ident_ = false;

  // Must come before ScanLexem, because ScanSymbol may already put the new text into lexem_.
  if (WipeTexts) SecureWipe(lexem_);
  int32_t code = ScanLexem();
  if (code == lcIdent && keyword_lookup_ && !quoted_ident_ && keyword_table_ != nullptr) {
    const int index = FindInTable(keyword_table_, range_start_, range_length_);
    if (index >= 0) {
      code = keyword_table_->Values(index);
      // With Uppercase the lexem is the key as the table spells it, otherwise the text as it was
      // written.
      lexem_ = Uppercase ? keyword_table_->Keys(index) : RangeText(range_start_, range_length_);
      code_ = code;
      return code;
    }
  }
  // Table symbols have their table text already.
  if (code < 1) lexem_ = RangeText(range_start_, range_length_);
  code_ = code;
  return code;
}

// Each pass skips blanks, then either returns a lexem or, after a comment that is to be omitted,
// starts again. The order of the tests matters: comments come before symbols because their
// delimiters consist of symbol characters.
int32_t TParser::ScanLexem() {
  for (;;) {
    if (Beyond(pos_)) return lcEnd;

    const int32_t blankStart = pos_;
    for (;;) {
      const char c = GetChar(pos_);
      if (c == ' ' || c == '\t') {
        ++pos_;
      } else if (c == '\n' || c == '\r') {
        ++pos_;
        CountLineBreak(c, pos_);
      } else {
        break;
      }
    }
    if (pos_ > blankStart) {
      range_start_ = blankStart;
      range_length_ = pos_ - blankStart;
      if (!OmitBlank) return lcBlank;
    }
    if (Beyond(pos_)) return lcEnd;
    range_start_ = -1;
    range_length_ = 0;

    const char c = GetChar(pos_);
    const int32_t start = pos_;
    bool comment = false;
    if (!NoInlineComments && IsInlineComment(c, pos_)) {
      while (!Beyond(pos_)) {
        const char d = GetChar(pos_);
        // The line break is left for the blank loop of the next scan, which counts it.
        if (d == '\r' || d == '\n') break;
        ++pos_;
      }
      comment = true;
    } else if (MatchAt(pos_, CommentBegin)) {
      // The end is searched from the first character of the opening on: "/*/" is whole.
      for (;;) {
        if (Beyond(pos_)) break;
        if (MatchAt(pos_, CommentEnd)) {
          pos_ += static_cast<int32_t>(CommentEnd.size());
          break;
        }
        const char d = GetChar(pos_);
        ++pos_;
        CountLineBreak(d, pos_);
      }
      comment = true;
    }
    if (comment) {
      // Keeps pos_ at most one past the bound, which is where an unclosed comment ends.
      pos_ = std::min(pos_, bound_ + 1);
      range_start_ = start;
      range_length_ = pos_ - start;
      if (!OmitComment) return lcComment;
      range_start_ = -1;
      range_length_ = 0;
      continue;
    }

    if (IsAlpha(c)) {
      ++pos_;
      for (;;) {
        const char d = GetChar(pos_);
        if (d != 0 && (IsAlpha(d) || IsNumber(d) || d == '$')) {
          ++pos_;
        } else {
          break;
        }
      }
      // Only a single q directly before a quote opens such a literal; in seq'x' the letters stay
      // an identifier.
      if (QQuotedStrings && pos_ - start == 1 && (c == 'q' || c == 'Q') && IsStringQuote(GetChar(pos_))) {
        ScanQQuoted(start);
        return lcString;
      }
      range_start_ = start;
      range_length_ = pos_ - start;
      return lcIdent;
    }

    if (IsNumber(c)) {
      ++pos_;
      while (IsNumber(GetChar(pos_))) ++pos_;
      // The separator belongs to the number only when a digit follows. With a dot as separator,
      // 12.5 is one number, while 12. gives 12 and then a symbol.
      if (GetChar(pos_) == DecSeparator && IsNumber(GetChar(pos_ + 1))) {
        pos_ += 2;
        while (IsNumber(GetChar(pos_))) ++pos_;
      }
      range_start_ = start;
      range_length_ = pos_ - start;
      return lcNumber;
    }

    // Reached by control characters, a 0 inside the text included, since blanks, letters and
    // digits have been handled above.
    if (!IsSymbol(c)) RaiseUnknownSymbol(c);

    if (IsStringQuote(c) || IsIdentQuote(c)) {
      const bool ident = !IsStringQuote(c);
      ++pos_;
      // The first matching quote ends the literal, so 'it''s' is returned as two strings, it and
      // s.
      SkipToChar(c);
      const bool closed = !Beyond(pos_) && GetChar(pos_) == c;
      if (!closed) pos_ = bound_ + 1;
      const int32_t bodyEnd = pos_;  // the closing quote, or just past the bound
      if (closed) ++pos_;
      if (ident || QuotedString) {
        range_start_ = start;
        range_length_ = pos_ - start;
      } else {
        // For 'ab' starting at 10 the closing quote is at 13: the body starts at 11 with length 13
        // - 10 - 1 = 2, and pos_ becomes 14.
        range_start_ = start + 1;
        range_length_ = bodyEnd - start - 1;
      }
      quoted_ident_ = ident;
      return ident ? lcIdent : lcString;
    }

    // A digit after the dollar sign rules out a literal, so $1 goes on to ScanSymbol.
    if (c == '$' && DollarQuotedStrings && !Beyond(pos_ + 1) && !IsNumber(GetChar(pos_ + 1))) {
      ScanDollarQuoted(start);
      return lcString;
    }

    return ScanSymbol(c);
  }
}

// Takes the longest table symbol at pos_. The search goes on past lengths that are not in the
// table, because a longer key may still match; a table with < and <= gives <= for the text <=5. If
// nothing matches, one character is returned as lcSymbol.
int32_t TParser::ScanSymbol(char) {
  const int32_t start = pos_;
  const int32_t maxLength = symbol_table_ != nullptr ? symbol_table_->MaxLength() : 0;
  int best = FindInTable(symbol_table_, start, 1);
  int32_t bestLength = best >= 0 ? 1 : 0;
  for (int32_t length = 1; length < maxLength && IsSymbol(GetChar(start + length));) {
    ++length;
    const int found = FindInTable(symbol_table_, start, length);
    if (found >= 0) {
      best = found;
      bestLength = length;
    }
  }
  if (best >= 0) {
    pos_ = start + bestLength;
    range_start_ = start;
    range_length_ = bestLength;
    lexem_ = symbol_table_->Keys(best);
    const int32_t code = symbol_table_->Values(best);
    return code;
  }
  pos_ = start + 1;
  range_start_ = start;
  range_length_ = 1;
  return lcSymbol;
}

void TParser::ScanQQuoted(int32_t start) {
  // At the quote after q: the quote, the opening delimiter, the body, the closing
  // delimiter and the quote.
  const char quote = GetChar(pos_);
  // An opening bracket is closed by its counterpart, any other delimiter by itself.
  ++pos_;
  if (!Beyond(pos_)) {
    const char open = GetChar(pos_);
    char close = open;
    switch (open) {
      case '(': close = ')'; break;
      case '<': close = '>'; break;
      case '[': close = ']'; break;
      case '{': close = '}'; break;
      default: break;
    }
    ++pos_;
    for (;;) {
      if (Beyond(pos_)) break;
      const char d = GetChar(pos_);
      // The closing delimiter counts only with the quote right after it, so q'[a]b]' has the body
      // a]b.
      if (d == close && GetChar(pos_ + 1) == quote && !Beyond(pos_ + 1)) {
        pos_ += 2;
        break;
      }
      ++pos_;
      CountLineBreak(d, pos_);
    }
  }
  pos_ = std::min(pos_, bound_ + 1);
  const int32_t length = pos_ - start;
  if (QuotedString) {
    range_start_ = start;
    range_length_ = length;
  } else if (length > 5) {
    // Removes q, the quote and the opening delimiter in front and two characters behind: q'[abc]'
    // has length 8 and a body of 3. An empty body has length 5 and leaves the range reset, which
    // reads as an empty string.
    range_start_ = start + 3;
    range_length_ = length - 5;
  }
}

void TParser::ScanDollarQuoted(int32_t start) {
  // $tag$body$tag$; the tag may be empty.
  int32_t p = start + 1;
  while (!Beyond(p) && GetChar(p) != '$') ++p;
  if (Beyond(p)) {  // the tag never closes: the literal runs to the bound, with no body
    pos_ = bound_ + 1;
    if (QuotedString) {
      range_start_ = start;
      range_length_ = pos_ - start;
    }
    return;
  }
  // For $a$x$a$ starting at 1, p is 3, the tag length 1 and the body starts at 4. The closing tag
  // is found at 5, so the body has length 1 and pos_ becomes 5 + 1 + 2 = 8.
  const int32_t tagLength = p - start - 1;
  const AnsiString tag = RangeText(start + 1, tagLength);
  const int32_t body = p + 1;
  int32_t q = body;
  int32_t bodyEnd;
  for (;;) {
    if (Beyond(q)) {
      bodyEnd = bound_ + 1;
      pos_ = bodyEnd;
      break;
    }
    const char d = GetChar(q);
    if (d == '$' && MatchTag(q + 1, tag) && GetChar(q + 1 + tagLength) == '$' && !Beyond(q + 1 + tagLength)) {
      bodyEnd = q;
      pos_ = q + tagLength + 2;
      break;
    }
    ++q;
    CountLineBreak(d, q);
  }
  if (QuotedString) {
    range_start_ = start;
    range_length_ = pos_ - start;
  } else {
    range_start_ = body;
    range_length_ = bodyEnd - body;
  }
}

// Unlike MatchAt, an empty tag matches here, which lets $$body$$ close.
bool TParser::MatchTag(int32_t position, std::string_view tag) {
  for (size_t i = 0; i < tag.size(); ++i) {
    if (GetChar(position + static_cast<int32_t>(i)) != tag[i]) return false;
  }
  return true;
}

// --- Reading lexems ----------------------------------------------------------------------------

int32_t TParser::GetNext(AnsiString& text) {
  const int32_t code = GetNextCode();
  if (WipeTexts) SecureWipe(text);
  text = lexem_;
  return code;
}

// Reserved words come back as lcIdent with their written text; the switch is restored even when
// the scan raises an error.
int32_t TParser::GetNextNoKeyword(AnsiString& text) {
  TKeywordLookupOff off(keyword_lookup_);
  return GetNext(text);
}

// Restores the position and line state only; code_ and lexem_ keep the values of the lexem given
// back. A second call in a row changes nothing, as one start is saved.
void TParser::Back() {
  pos_ = scan_start_;
  line_ = saved_line_;
  line_start_ = saved_line_start_;
}

int32_t TParser::ToLexem(int32_t code, bool atLevelZero) {
  int depth = 0;
  for (;;) {
    const int32_t c = GetNextCode();
    if (atLevelZero) {
      // The depth changes before the comparison, so a search for the closing parenthesis stops at
      // the one that brings the depth back to 0: in (a(b)) that is the last.
      if (c == lxLeftParen) {
        ++depth;
      } else if (c == lxRightParen) {
        --depth;
      }
    }
    if (c == code && (!atLevelZero || depth == 0)) return c;
    if (c == lcEnd) return lcEnd;
  }
}

int32_t TParser::ToAnyLexem(std::span<const int32_t> codes, bool stopAtClose) {
  int depth = 0;
  for (;;) {
    const int32_t c = GetNextCode();
    if (c == lcEnd) return lcEnd;
    // Parentheses are handled before the list is searched, so their codes in it do not match. An
    // unmatched closing one ends the search only with stopAtClose.
    if (c == lxLeftParen) {
      ++depth;
    } else if (c == lxRightParen) {
      --depth;
      if (stopAtClose && depth < 0) return lxRightParen;
    } else if (depth == 0 && std::find(codes.begin(), codes.end(), c) != codes.end()) {
      return c;
    }
  }
}

// Searches from the current position and stops just behind the match, or at the end. Identifiers
// compare without regard to case; strings, comments and quoted identifiers do not match.
bool TParser::ContainsLexem(std::string_view text) {
  const AnsiString target = UpperCase(text);
  // Without this a reserved word would come back with its keyword code and miss the identifier
  // comparison.
  TKeywordLookupOff off(keyword_lookup_);
  for (;;) {
    const int32_t code = GetNextCode();
    if (code == lcEnd) return false;
    bool equal = false;
    if (code == lcIdent) {
      equal = !quoted_ident_ && lexem_.size() == target.size() && UpperCase(lexem_) == target;
    } else if (code == lcNumber || code >= 1) {
      equal = lexem_ == target;
    } else if (code == lcSymbol) {
      equal = target.size() == 1 && lexem_.size() == 1 && lexem_[0] == target[0];
    }
    if (equal) return true;
  }
}

AnsiString TParser::GetSymbolText(int32_t code) const {
  if (symbol_table_ == nullptr) return AnsiString();
  for (int i = 0; i < symbol_table_->Count(); ++i) {
    // The first entry with the code wins if several keys share it; an unknown code gives an empty
    // string.
    if (symbol_table_->Values(i) == code) return symbol_table_->Keys(i);
  }
  return AnsiString();
}

}  // namespace kestro
