// The lexer of the system (TParser), its keyword and symbol tables (TLexemList), the
// clause list (TClauseList), the SQL lexer (TSQLParser) with the SQL tables, and the
// functions that read and rewrite the FROM, WHERE and ORDER BY parts of a SELECT.
//
// Lexem codes. Every scan returns an integer code and a text:
//   lcEnd 0        the end of the text (again on every further call)
//   lcSymbol -102  a symbol character the symbol table does not hold (text: that character)
//   lcIdent -103   an identifier that is not a keyword, and a quoted identifier
//   lcNumber -105  digits, optionally DecSeparator and more digits (no sign, no exponent)
//   lcString -106  a quoted string (also the q-quoted and dollar-quoted forms)
//   lcBlank -107   a run of blanks, only while OmitBlank is off
//   lcComment -108 a line or block comment, only while OmitComment is off
// Table codes are 1 or greater: the base symbols 1 to 28 (the characters 33-47, 58-64 and
// 91-96 in ascending order; "(" 8, ")" 9), the base keywords AND 29, NOT 30, OR 31, the SQL
// keywords 100 to 164 and a dialect's own words from 1000 on.
//
// Creating parsers. A parser class is a `const TParserClass*` (TSQLParser::StaticClass(), or
// the class record of a derived parser); its Create and CreateFromStream are the virtual
// constructors: they make the object, give it its text or stream and run the virtual
// InitParser (which ends in ToBegin). CreateParser<T>(text) does the same with a typed
// result. A derived parser declares itself with KESTRO_CLASS_META(Name, Parent,
// TParserClass) (TSQLParserClass below TSQLParser) and overrides InitParser, running the
// inherited one first; a parser made by the bare default constructor has not run InitParser.
//
// Positions. Internally the position is the 1-based index of the next character; what the
// caller reads (CurrPos, PrevPos, PrevPrevPos) are 0-based character offsets from the start
// of the whole text, so CurrPos is also the 1-based index of the current lexem's last
// character. In text mode and with the default encoding characters are bytes; with another
// encoding they are the bytes of the UTF-8 text the stream converts to.
//
// Stream mode reads the stream in blocks of 65536 bytes. Only the blocks from the current
// scan start on are kept, so memory stays bounded and Back always finds its characters;
// a character before every kept block raises Exception "Parser cannot get the stored char".
// With a converting encoding the bytes of a character cut off at the end of a block (an
// incomplete UTF-8 sequence, an odd byte or a lone high surrogate of UTF-16) are read with
// the next block, so no character is ever split.
//
// Threads: a parser belongs to one thread at a time. The tables are built at load and only
// read afterwards; a table's length index is built on first use under the table's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/CRTypes.h"
#include "platform/Classes.h"
#include "platform/Threads.h"
#include "platform/Types.h"

namespace kestro {

class Encoding;
class TStream;

// --- Lexem codes ---------------------------------------------------------------------------

constexpr int32_t lcEnd = 0;
constexpr int32_t lcSymbol = -102;
constexpr int32_t lcIdent = -103;
constexpr int32_t lcNumber = -105;
constexpr int32_t lcString = -106;
constexpr int32_t lcBlank = -107;
constexpr int32_t lcComment = -108;

// Symbol codes shared by the base and the SQL tables.
constexpr int32_t lxLeftParen = 8;    // (
constexpr int32_t lxRightParen = 9;   // )
constexpr int32_t lxAsterisk = 10;    // *
constexpr int32_t lxComma = 12;       // ,
constexpr int32_t lxDot = 14;         // .
constexpr int32_t lxSlash = 15;       // /
constexpr int32_t lxColon = 16;       // :
constexpr int32_t lxSemicolon = 17;   // ;
constexpr int32_t lxEqual = 19;       // =
constexpr int32_t lxQuestion = 21;    // ?
constexpr int32_t lxAt = 22;          // @

// The base keyword table.
constexpr int32_t lxBaseAND = 29;
constexpr int32_t lxBaseNOT = 30;
constexpr int32_t lxBaseOR = 31;

// The SQL keyword table (108, 123, 134, 137, 139-142 and 159-162 are left to dialects).
constexpr int32_t lxALL = 100;
constexpr int32_t lxAND = 101;
constexpr int32_t lxAS = 102;
constexpr int32_t lxASC = 103;
constexpr int32_t lxBEGIN = 104;
constexpr int32_t lxBY = 105;
constexpr int32_t lxCASE = 106;
constexpr int32_t lxCOMMIT = 107;
constexpr int32_t lxDELETE = 109;
constexpr int32_t lxDESC = 110;
constexpr int32_t lxDISTINCT = 111;
constexpr int32_t lxELSE = 112;
constexpr int32_t lxEND = 113;
constexpr int32_t lxEXECUTE = 114;
constexpr int32_t lxFETCH = 115;
constexpr int32_t lxFOR = 116;
constexpr int32_t lxFROM = 117;
constexpr int32_t lxFULL = 118;
constexpr int32_t lxGROUP = 119;
constexpr int32_t lxHAVING = 120;
constexpr int32_t lxINNER = 121;
constexpr int32_t lxINSERT = 122;
constexpr int32_t lxINTO = 124;
constexpr int32_t lxIS = 125;
constexpr int32_t lxJOIN = 126;
constexpr int32_t lxLEFT = 127;
constexpr int32_t lxLIMIT = 128;
constexpr int32_t lxLOCK = 129;
constexpr int32_t lxMINUS = 130;
constexpr int32_t lxNOT = 131;
constexpr int32_t lxOFFSET = 132;
constexpr int32_t lxON = 133;
constexpr int32_t lxOR = 135;
constexpr int32_t lxORDER = 136;
constexpr int32_t lxOUTER = 138;
constexpr int32_t lxRELEASE = 143;
constexpr int32_t lxRETURNING = 144;
constexpr int32_t lxRIGHT = 145;
constexpr int32_t lxROLLBACK = 146;
constexpr int32_t lxSAVEPOINT = 147;
constexpr int32_t lxSELECT = 148;
constexpr int32_t lxSET = 149;
constexpr int32_t lxTHEN = 150;
constexpr int32_t lxTO = 151;
constexpr int32_t lxTRANSACTION = 152;
constexpr int32_t lxUNION = 153;
constexpr int32_t lxUPDATE = 154;
constexpr int32_t lxWHEN = 155;
constexpr int32_t lxWHERE = 156;
constexpr int32_t lxWITH = 157;
constexpr int32_t lxVALUES = 158;
constexpr int32_t lxCONFLICT = 163;
constexpr int32_t lxFIRST = 164;

// --- TLexemList ----------------------------------------------------------------------------
//
// A keyword or symbol table: (text, code) pairs, the texts in upper case, filled and then
// sorted. Lookups go through an index by text length (a binary search among the texts of
// one length), built on first use under the list's lock and published when complete; every
// change of the list (Insert, Delete, Clear, Sort and what uses them) drops it.
class TLexemList : public TIntValueStringList {
  KESTRO_CLASS(TLexemList, TIntValueStringList)
 public:
  TLexemList() = default;
  ~TLexemList() override;

  // The position of the item whose text equals the given one with 'a'..'z' upper-cased,
  // or -1. The list must be sorted.
  int FindLexem(const char* text, int32_t length) const;
  int FindLexem(std::string_view text) const {
    return FindLexem(text.data(), static_cast<int32_t>(text.size()));
  }
  // The code of the text, or 0 when the table does not hold it.
  int32_t LexemCode(std::string_view text) const;
  // The greatest text length of the items (builds the index).
  int32_t MaxLength() const;

  // Whether the index is built, and how often it has been built.
  bool HasIndex() const { return index_.load(std::memory_order_acquire) != nullptr; }
  int IndexBuildCount() const { return build_count_.load(std::memory_order_relaxed); }

 protected:
  void Changed() override;

 private:
  struct TLengthIndex {
    std::vector<std::vector<int32_t>> entries;  // entry N: positions of the texts of N characters
    int32_t max_length = 0;
  };
  const TLengthIndex* Index() const;

  mutable TCriticalSection lock_;
  mutable std::atomic<const TLengthIndex*> index_{nullptr};
  mutable std::atomic<int> build_count_{0};
};

// The clause codes of a statement in the order in which clauses may follow one another.
class TClauseList : public TObject {
  KESTRO_CLASS(TClauseList, TObject)
 public:
  TClauseList() = default;
  TClauseList(std::initializer_list<int32_t> codes) : codes_(codes) {}

  int Add(int32_t code);
  int Count() const { return static_cast<int>(codes_.size()); }
  // Index errors raise EListError "List index (<n>) out of bounds".
  int32_t Items(int index) const;
  void SetItem(int index, int32_t code);
  int IndexOf(int32_t code) const;

 private:
  std::vector<int32_t> codes_;
};

// The process-wide tables, built at load (nullptr before and after).
TLexemList* BaseSymbolLexems();   // "!" 1 ... "`" 28
TLexemList* BaseKeywordLexems();  // AND 29, NOT 30, OR 31
TLexemList* SQLSymbolLexems();    // ( ) * , . / : ; = ? @
TLexemList* SQLKeywordLexems();   // the 53 SQL keywords
TClauseList* SQLClauseList();     // WHERE GROUP HAVING UNION 123 MINUS ORDER

// --- TParser -------------------------------------------------------------------------------

class TParser;
class TSQLParser;

// The class record of a parser: its virtual constructors.
class TParserClass : public TClass {
 public:
  using TClass::TClass;
  // A parser over a copy of the text.
  std::unique_ptr<TParser> Create(std::string_view text) const;
  // A parser over byteCount bytes of the stream from its position (-1: up to its end),
  // decoded through the encoding (nullptr: Encoding::Default(), the bytes unchanged). The
  // stream is not owned and must outlive the parser.
  std::unique_ptr<TParser> CreateFromStream(TStream& stream, int64_t byteCount = -1,
                                            const Encoding* encoding = nullptr) const;
  std::unique_ptr<TParser> CreateFromStream(TStream& stream, const Encoding* encoding) const {
    return CreateFromStream(stream, -1, encoding);
  }

 private:
  TParser* NewParser() const;
};

class TParser : public TObject {
  KESTRO_CLASS_META(TParser, TObject, TParserClass)
  friend class TParserClass;

 public:
  // An empty text with nothing installed; the class record's Create makes usable parsers.
  TParser() = default;
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;
  ~TParser() override;

  // Options; set them after construction and before the first lexem. InitParser sets the
  // defaults shown.
  bool OmitBlank = true;            // false: blank runs come back as lcBlank
  bool OmitComment = false;         // true: comments are skipped
  bool NoInlineComments = false;    // true: line comments are not recognised
  bool Uppercase = true;            // keyword texts in upper case
  bool QuotedString = false;        // string texts keep their quotes
  bool CountLinesInQuotes = false;  // count line breaks inside quotes (always in stream mode)
  char DecSeparator = '.';          // the default format settings' separator
  AnsiString CommentBegin = "/*";
  AnsiString CommentEnd = "*/";
  bool QQuotedStrings = false;       // q'<delimiter>...<delimiter>'
  bool DollarQuotedStrings = false;  // $tag$...$tag$
  // For texts that may hold secrets (connection strings): every lexem text the parser gives
  // up, the caller's text that GetNext overwrites, and the parser's copy of the text when it
  // is replaced or the parser goes, are wiped (platform/Secret.h).
  bool WipeTexts = false;

  // Replaces the text (the parser reads a text from now on) and calls ToBegin; options and
  // tables stay.
  void SetText(std::string_view text);
  // Back to the start of the text. A stream parser is not rewound: it goes on with the rest
  // of the stream as a new text.
  virtual void ToBegin();
  // The stream of a stream parser, nullptr in text mode.
  TStream* GetStream() const { return stream_; }

  // Scans one lexem; its text is kept as LexemText.
  int32_t GetNextCode();
  // GetNextCode, then the text.
  virtual int32_t GetNext(AnsiString& text);
  // GetNext with the keyword lookup off for this call: identifiers stay lcIdent.
  int32_t GetNextNoKeyword(AnsiString& text);
  // Back to the scan start of the current lexem, so that the next scan reads it again
  // (one step only).
  void Back();
  // Reads lexems until one has the code (with atLevelZero only one met outside
  // parentheses: "(" and ")" change the depth before the test) or the text ends; answers
  // the last code read (the code or lcEnd).
  int32_t ToLexem(int32_t code, bool atLevelZero = false);
  // Reads lexems until one of the codes comes at depth 0 ("(" and ")" only change the
  // depth) or the text ends; with stopAtClose a ")" that takes the depth below 0 ends the
  // walk with 9. Answers the last code read.
  int32_t ToAnyLexem(std::span<const int32_t> codes, bool stopAtClose = false);
  int32_t ToAnyLexem(std::initializer_list<int32_t> codes, bool stopAtClose = false) {
    return ToAnyLexem(std::span<const int32_t>(codes.begin(), codes.size()), stopAtClose);
  }
  // Scans on until a lexem equal to the text (upper-cased 'a'..'z') is met or the text
  // ends. Identifiers compare with 'a'..'z' upper-cased, numbers as written, symbols by
  // their table text or their one character; strings, quoted identifiers, blanks and
  // comments never equal, keyword codes play no part.
  bool ContainsLexem(std::string_view text);

  // The current lexem.
  int32_t LexemCode() const { return code_; }
  const AnsiString& LexemText() const { return lexem_; }

  // 0-based offsets: just after the current lexem; where its scan began (just after the
  // previous lexem, before the blanks and comments skipped); where the previous scan began.
  int64_t CurrPos() const { return dropped_ + pos_ - 1; }
  int64_t PrevPos() const { return dropped_ + scan_start_ - 1; }
  int64_t PrevPrevPos() const { return prev_scan_start_ - 1; }
  // Line numbers (0 on the first line) now and at the scan start; 0-based columns.
  int64_t CurrLine() const { return line_; }
  int64_t PrevLine() const { return saved_line_; }
  int32_t CurrCol() const { return pos_ - line_start_; }
  int32_t PrevCol() const { return scan_start_ - saved_line_start_; }

  static bool IsSymbolCode(int32_t code) { return code >= 1 && code <= 28; }
  // Raises the parser's error for a character that begins no lexem:
  // "Parser: The unknown symbol $HH  'c'".
  [[noreturn]] static void RaiseUnknownSymbol(char c);
  // The text of the first symbol-table item with the code, or the empty text.
  AnsiString GetSymbolText(int32_t code) const;

  TLexemList* SymbolTable() const { return symbol_table_; }
  TLexemList* KeywordTable() const { return keyword_table_; }

 protected:
  // Installs the base tables, "/*" and "*/", the default decimal separator, OmitBlank on,
  // Uppercase on, QuotedString off, then ToBegin. A derived parser runs it first.
  virtual void InitParser();
  // Character classes (c is an 8-bit character).
  virtual bool IsSymbol(char c);        // 33-47, 58-64, 91-94, 96, 123-127
  virtual bool IsAlpha(char c);         // 'A'-'Z', 'a'-'z', '_', 128-255
  virtual bool IsNumber(char c);        // '0'-'9'
  virtual bool IsStringQuote(char c);   // " and '
  // Advances to the next c (the position stays on it) or past the bound, counting the line
  // breaks on the way (CR, LF, CR LF as one).
  virtual void SkipToCharCountingLines(char c);
  // The same without counting lines, unless CountLinesInQuotes is on or this is a stream
  // parser (then SkipToCharCountingLines).
  virtual void SkipToChar(char c);
  virtual bool IsIdentQuote(char c);    // none
  // True when c, at the position, begins a line comment: "//".
  virtual bool IsInlineComment(char c, int32_t position);

  void SetSymbolTable(TLexemList* table) { symbol_table_ = table; }
  void SetKeywordTable(TLexemList* table) { keyword_table_ = table; }

  // The character at a 1-based position; 0 beyond the bound (and before the start of a
  // text). In stream mode this reads blocks as needed.
  char GetChar(int32_t position) {
    if (position >= block_start_ && position < block_end_ && position <= bound_) {
      return block_data_[position - block_start_];
    }
    return SlowChar(position);
  }
  // True when no character is left at the position (it lies past the bound); in stream
  // mode this reads blocks as needed, so the answer is final.
  bool Beyond(int32_t position) {
    if (position >= block_start_ && position < block_end_ && position <= bound_) return false;
    SlowChar(position);
    return position > bound_;
  }
  int32_t Position() const { return pos_; }
  void SetPosition(int32_t position) { pos_ = position; }
  // The last position that holds a character.
  int32_t Bound() const { return bound_; }
  // Counts one line break; the new line begins at the position given.
  void CountLine(int32_t lineStart) {
    ++line_;
    line_start_ = lineStart;
  }
  // Counts the line end made by the character d just passed (LF, CR, or CR LF as one):
  // position stands after d and steps over the LF of a CR LF, unless joinCrLf is off.
  void CountLineBreak(char d, int32_t& position, bool joinCrLf = true) {
    if (d != '\n' && d != '\r') return;
    if (d == '\r' && joinCrLf && GetChar(position) == '\n') ++position;
    CountLine(position);
  }
  // Stream mode: the number of blocks kept before the current one.
  int StoredBlockCount() const { return static_cast<int>(stored_.size()); }

 private:
  void SetupText(std::string_view text);
  void SetupStream(TStream& stream, int64_t byteCount, const Encoding* encoding);
  char SlowChar(int32_t position);
  char StoredChar(int32_t position) const;
  bool ReadNextBlock();
  void UpdateBound();
  void FixTotalAtStreamEnd();
  void DropStoredBlocks();
  AnsiString RangeText(int32_t start, int32_t length);
  int32_t ScanLexem();
  int32_t ScanSymbol(char c);
  void ScanQQuoted(int32_t start);
  void ScanDollarQuoted(int32_t start);
  int FindInTable(const TLexemList* table, int32_t start, int32_t length);
  bool MatchAt(int32_t position, std::string_view text);
  bool MatchTag(int32_t position, std::string_view tag);

  // Text mode: the whole text is the one block.
  AnsiString text_;
  // Stream mode.
  TStream* stream_ = nullptr;
  const Encoding* encoding_ = nullptr;
  bool converting_ = false;
  AnsiString block_;              // the current block (stream mode)
  std::deque<AnsiString> stored_;  // earlier blocks, oldest first; the oldest starts at 1
  TBytes read_buffer_;
  int32_t held_bytes_ = 0;        // bytes of a cut-off character kept for the next block
  int64_t bytes_left_ = 0;        // bytes still to read from the stream
  int64_t total_ = 0;             // the length in characters
  int64_t dropped_ = 0;           // characters dropped from the front

  const char* block_data_ = nullptr;
  int32_t block_start_ = 1;
  int32_t block_end_ = 1;  // block start + block length
  int32_t bound_ = 0;

  int32_t pos_ = 1;
  int32_t scan_start_ = 1;
  int64_t prev_scan_start_ = 1;  // absolute, 1-based
  int64_t line_ = 0;
  int32_t line_start_ = 1;
  int64_t saved_line_ = 0;
  int32_t saved_line_start_ = 1;

  int32_t code_ = lcBlank;
  AnsiString lexem_;
  int32_t range_start_ = -1;
  int32_t range_length_ = 0;
  bool quoted_ident_ = false;

  TLexemList* symbol_table_ = nullptr;
  TLexemList* keyword_table_ = nullptr;
  bool keyword_lookup_ = true;
};

// A parser of the class T (which declares its own class record) over the text.
template <class T>
std::unique_ptr<T> CreateParser(std::string_view text) {
  std::unique_ptr<TParser> parser = T::StaticClass()->Create(text);
  T* typed = dynamic_cast<T*>(parser.get());
  KESTRO_ASSERT(typed != nullptr, "CRParser");
  parser.release();
  return std::unique_ptr<T>(typed);
}

// --- TSQLParser ----------------------------------------------------------------------------

// The class record of the SQL parsers: the class-level tests.
class TSQLParserClass : public TParserClass {
 public:
  using TParserClass::TParserClass;
  std::unique_ptr<TSQLParser> CreateSQL(std::string_view text) const;
  // True when the text is "NULL" exactly (case included).
  virtual bool IsNullWord(std::string_view text) const;
  // Whether a column name without a table qualifier names no table column (so that it
  // leaves the select list unambiguous). False here.
  virtual bool IsTablelessColumn(std::string_view name) const;
};

// The SQL lexer: "--" line comments, '#' and '$' inside identifiers, apostrophe strings,
// double-quoted identifiers (kept with their quotes, never keywords), the SQL tables, '.'
// as decimal separator, and the clause list.
class TSQLParser : public TParser {
  KESTRO_CLASS_META(TSQLParser, TParser, TSQLParserClass)

 public:
  TSQLParser() = default;

  TClauseList* ClauseList() const { return clause_list_; }

  // FULL, INNER, JOIN, LEFT, OUTER, RIGHT.
  virtual bool IsJoin(int32_t code);
  // Every code but lcString.
  virtual bool IsAcceptedLexem(int32_t code);
  // ALL, DISTINCT.
  virtual bool IsSelectModifier(int32_t code);
  // False here.
  virtual bool IsExtraSelectModifier(int32_t code);
  // The class-level tests.
  bool IsNullWord(std::string_view text) const { return StaticMeta()->IsNullWord(text); }
  bool IsTablelessColumn(std::string_view name) const { return StaticMeta()->IsTablelessColumn(name); }

  // The code is in the clause list.
  bool IsClauseLexem(int32_t code) const;
  // -2 when either code is not in the clause list; else 1 when a stands later than b, -1
  // earlier, 0 the same entry.
  int CompareClauses(int32_t a, int32_t b) const;

 protected:
  void InitParser() override;
  bool IsAlpha(char c) override;
  bool IsStringQuote(char c) override;
  bool IsIdentQuote(char c) override;
  bool IsInlineComment(char c, int32_t position) override;
  void SetClauseList(TClauseList* list) { clause_list_ = list; }

 private:
  const TSQLParserClass* StaticMeta() const;

  TClauseList* clause_list_ = nullptr;
};

// --- SQL text rewriting ----------------------------------------------------------------------
//
// The functions work on the main SELECT of the text (after a leading WITH part) and only on
// lexems outside parentheses, with a parser of the given class (TSQLParser or a dialect's).
// A text without SELECT yields the empty text from the getters, -1 positions from
// PrepareWhere and the text unchanged from the others. markerText: a lexem text (not a
// string) after which the next lexem is not taken as the wanted keyword ("&" for macros);
// empty for none. Positions are 1-based character indexes. Parser errors pass through.

// The text of the clause that the keyword clauseCode opens (to the next clause of the
// clause list, or the end of the text), or the empty text.
AnsiString GetClause(std::string_view sql, const TSQLParserClass* parserClass, bool omitComment,
                     int32_t clauseCode, std::string_view markerText);
AnsiString GetFromClause(std::string_view sql, const TSQLParserClass* parserClass, bool omitComment,
                         std::string_view markerText);
AnsiString GetWhereClause(std::string_view sql, const TSQLParserClass* parserClass, bool omitComment,
                          std::string_view markerText);
// The ORDER BY list, trimmed, or the empty text.
AnsiString GetOrderBy(std::string_view sql, const TSQLParserClass* parserClass);
// Where a condition goes: conditionStart..conditionEnd is the present condition (start >
// end: none), and the condition becomes the exact text to insert after conditionEnd (by
// AddWhere, with "(" before conditionStart when there is a condition). -1 for both
// positions when there is no SELECT.
void PrepareWhere(std::string_view sql, AnsiString& condition, const TSQLParserClass* parserClass,
                  bool omitComment, std::string_view markerText, int32_t& conditionStart,
                  int32_t& conditionEnd);
// The SQL with the condition ANDed to its WHERE part, or with a WHERE part added. A blank
// condition changes nothing.
AnsiString AddWhere(std::string_view sql, std::string_view condition, const TSQLParserClass* parserClass,
                    bool omitComment, std::string_view markerText);
// The SQL with its WHERE condition replaced, or a WHERE part added. A blank condition
// changes nothing.
AnsiString SetWhere(std::string_view sql, std::string_view condition, const TSQLParserClass* parserClass,
                    bool omitComment, std::string_view markerText);
// The SQL with its WHERE part replaced by " WHERE " + condition, or removed when the
// condition is empty.
AnsiString ReplaceWhereClause(std::string_view sql, std::string_view condition,
                              const TSQLParserClass* parserClass, bool omitComment);
// The SQL with its ORDER BY list replaced (";" in the list becomes ","), added, or removed
// when the list is empty.
AnsiString SetOrderBy(std::string_view sql, std::string_view orderList, const TSQLParserClass* parserClass);

}  // namespace kestro
