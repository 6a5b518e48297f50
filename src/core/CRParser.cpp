// The lexer tables (TLexemList, TClauseList), the process-wide tables built at load, the
// parser class records and the SQL lexer. The scanner itself is in CRParserScan.cpp, the
// SQL rewriting in CRParserRewrite.cpp.
#include "core/CRParser.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Units.h"

namespace kestro {

// --- TLexemList ----------------------------------------------------------------------------

TLexemList::~TLexemList() {
  // The list owns the index through a bare atomic pointer, so it has to be deleted by hand here
  // and in Changed().
  delete index_.exchange(nullptr, std::memory_order_acq_rel);
}

// Drops the cached index so that the next lookup builds a new one from the current keys. The lock
// keeps this apart from a build in Index(). A pointer obtained from Index() earlier is dead
// afterwards, so the list must not change while a lookup is running.
void TLexemList::Changed() {
  TLock lock(lock_);
  delete index_.exchange(nullptr, std::memory_order_acq_rel);
}

// Builds the index on first use and then hands out the same one. The usual path is a single load
// without the lock; its acquire pairs with the release store below, so a thread that sees the
// pointer also sees the finished contents.
const TLexemList::TLengthIndex* TLexemList::Index() const {
  const TLengthIndex* index = index_.load(std::memory_order_acquire);
  if (index != nullptr) return index;
  TLock lock(lock_);
  // Another thread may have built the index while this one waited for the lock.
  index = index_.load(std::memory_order_acquire);
  if (index != nullptr) return index;

  auto built = std::make_unique<TLengthIndex>();
  // Slot 0 exists from the start, so an empty list gets a max_length of 0 instead of -1.
  built->entries.resize(1);
  for (int i = 0; i < Count(); ++i) {
    const size_t length = Keys(i).size();
    if (length == 0) continue;
    if (length >= built->entries.size()) built->entries.resize(length + 1);
    // Positions are grouped by key length in list order. The sorted keys AND, AS, NOT, OR give
    // entries[2] = {1, 3}, entries[3] = {0, 2} and a max_length of 3. An empty key is left out and
    // can't be found.
    built->entries[length].push_back(i);
  }
  built->max_length = static_cast<int32_t>(built->entries.size() - 1);
  index = built.release();
  build_count_.fetch_add(1, std::memory_order_relaxed);
  // Stored last, when the index is complete, because readers outside the lock may pick it up at
  // once.
  index_.store(index, std::memory_order_release);
  return index;
}

int32_t TLexemList::MaxLength() const {
  return Index()->max_length;
}

// Answers the list position of text, ignoring ASCII case, or -1. Only the text is upper-cased, so
// the keys themselves must be stored in upper case to be found.
int TLexemList::FindLexem(const char* text, int32_t length) const {
  const TLengthIndex* index = Index();
  // Also keeps the length within entries, which has max_length + 1 slots.
  if (length <= 0 || length > index->max_length) return -1;
  const std::vector<int32_t>& entry = index->entries[static_cast<size_t>(length)];
  if (entry.empty()) return -1;

  // Texts of up to 64 characters are upper-cased on the stack; only longer ones allocate.
  std::array<char, 64> small;
  std::string large;
  char* upper = small.data();
  if (length > static_cast<int32_t>(small.size())) {
    large.resize(static_cast<size_t>(length));
    upper = large.data();
  }
  for (int32_t i = 0; i < length; ++i) {
    upper[i] = AsciiUpper(text[i]);
  }

  // Binary search among keys of equal length, so memcmp over length bytes decides fully. It needs
  // those keys in ascending byte order, hence the Sort() after filling each table. Looking for
  // "or" in the example above tries "AS" first, moves right and answers 3.
  int low = 0;
  int high = static_cast<int>(entry.size()) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int position = entry[static_cast<size_t>(mid)];
    const int c = std::memcmp(Keys(position).data(), upper, static_cast<size_t>(length));
    if (c < 0) {
      low = mid + 1;
    } else if (c > 0) {
      high = mid - 1;
    } else {
      return position;
    }
  }
  return -1;
}

// 0 stands for an unknown word, so a lexem stored with code 0 would look the same as a missing
// one.
int32_t TLexemList::LexemCode(std::string_view text) const {
  const int index = FindLexem(text);
  return index < 0 ? 0 : Values(index);
}

// --- TClauseList ---------------------------------------------------------------------------

int TClauseList::Add(int32_t code) {
  codes_.push_back(code);
  return Count() - 1;
}

int32_t TClauseList::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return codes_[static_cast<size_t>(index)];
}

void TClauseList::SetItem(int index, int32_t code) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  codes_[static_cast<size_t>(index)] = code;
}

// The position found here is the clause's rank in CompareClauses; a code listed twice has the rank
// of its first place.
int TClauseList::IndexOf(int32_t code) const {
  for (int i = 0; i < Count(); ++i) {
    if (codes_[static_cast<size_t>(i)] == code) return i;
  }
  return -1;
}

// --- The process-wide tables ---------------------------------------------------------------

namespace {

// These tables are owned here, and are null before InitCRParser and again after FinalizeCRParser.
TLexemList* g_base_symbols = nullptr;
TLexemList* g_base_keywords = nullptr;
TLexemList* g_sql_symbols = nullptr;
TLexemList* g_sql_keywords = nullptr;
TClauseList* g_sql_clauses = nullptr;

struct TLexemEntry {
  const char* text;
  int32_t code;
};

// In code order; VALUES follows WITH.
constexpr TLexemEntry kSQLKeywords[] = {
    {"ALL", lxALL},           {"AND", lxAND},
    {"AS", lxAS},             {"ASC", lxASC},
    {"BEGIN", lxBEGIN},       {"BY", lxBY},
    {"CASE", lxCASE},         {"COMMIT", lxCOMMIT},
    {"DELETE", lxDELETE},     {"DESC", lxDESC},
    {"DISTINCT", lxDISTINCT}, {"ELSE", lxELSE},
    {"END", lxEND},           {"EXECUTE", lxEXECUTE},
    {"FETCH", lxFETCH},       {"FOR", lxFOR},
    {"FROM", lxFROM},         {"FULL", lxFULL},
    {"GROUP", lxGROUP},       {"HAVING", lxHAVING},
    {"INNER", lxINNER},       {"INSERT", lxINSERT},
    {"INTO", lxINTO},         {"IS", lxIS},
    {"JOIN", lxJOIN},         {"LEFT", lxLEFT},
    {"LIMIT", lxLIMIT},       {"LOCK", lxLOCK},
    {"MINUS", lxMINUS},       {"NOT", lxNOT},
    {"OFFSET", lxOFFSET},     {"ON", lxON},
    {"OR", lxOR},             {"ORDER", lxORDER},
    {"OUTER", lxOUTER},       {"RELEASE", lxRELEASE},
    {"RETURNING", lxRETURNING}, {"RIGHT", lxRIGHT},
    {"ROLLBACK", lxROLLBACK}, {"SAVEPOINT", lxSAVEPOINT},
    {"SELECT", lxSELECT},     {"SET", lxSET},
    {"THEN", lxTHEN},         {"TO", lxTO},
    {"TRANSACTION", lxTRANSACTION}, {"UNION", lxUNION},
    {"UPDATE", lxUPDATE},     {"WHEN", lxWHEN},
    {"WHERE", lxWHERE},       {"WITH", lxWITH},
    {"VALUES", lxVALUES},     {"CONFLICT", lxCONFLICT},
    {"FIRST", lxFIRST},
};

constexpr TLexemEntry kSQLSymbols[] = {
    {"*", lxAsterisk}, {",", lxComma},     {".", lxDot},       {"/", lxSlash},
    {":", lxColon},    {";", lxSemicolon}, {"=", lxEqual},     {"(", lxLeftParen},
    {")", lxRightParen}, {"@", lxAt},      {"?", lxQuestion},
};

// Every table is built in a local owner and handed to the globals only at the end, so an exception
// on the way leaves all five globals null and frees what was built.
void InitCRParser() {
  auto baseSymbols = std::make_unique<TLexemList>();
  int32_t code = 1;
  for (int c = 33; c <= 96; ++c) {
    // Skipped characters use up no code, so the numbers stay dense: '!' is 1, '/' is 15, ':'
    // follows with 16 and '`' ends at 28.
    if ((c >= 48 && c <= 57) || (c >= 65 && c <= 90)) continue;  // digits and letters
    baseSymbols->Add(std::string(1, static_cast<char>(c)), code++);
  }
  baseSymbols->Sort();

  auto baseKeywords = std::make_unique<TLexemList>();
  baseKeywords->Add("AND", lxBaseAND);
  baseKeywords->Add("NOT", lxBaseNOT);
  baseKeywords->Add("OR", lxBaseOR);
  baseKeywords->Sort();

  auto sqlSymbols = std::make_unique<TLexemList>();
  for (const TLexemEntry& e : kSQLSymbols) sqlSymbols->Add(e.text, e.code);
  sqlSymbols->Sort();

  auto sqlKeywords = std::make_unique<TLexemList>();
  for (const TLexemEntry& e : kSQLKeywords) sqlKeywords->Add(e.text, e.code);
  sqlKeywords->Sort();

  // The order of this list is data: it is the order in which CompareClauses ranks the clauses.
  auto clauses = std::make_unique<TClauseList>(
      std::initializer_list<int32_t>{lxWHERE, lxGROUP, lxHAVING, lxUNION, 123, lxMINUS, lxORDER});

  g_base_symbols = baseSymbols.release();
  g_base_keywords = baseKeywords.release();
  g_sql_symbols = sqlSymbols.release();
  g_sql_keywords = sqlKeywords.release();
  g_sql_clauses = clauses.release();
}

// Parsers keep pointers to these tables after InitParser, so none may still be in use when this
// runs. Setting the globals to null lets the assertion in InitParser catch a parser started later.
void FinalizeCRParser() {
  delete g_sql_clauses;
  g_sql_clauses = nullptr;
  delete g_sql_keywords;
  g_sql_keywords = nullptr;
  delete g_sql_symbols;
  g_sql_symbols = nullptr;
  delete g_base_keywords;
  g_base_keywords = nullptr;
  delete g_base_symbols;
  g_base_symbols = nullptr;
}

}  // namespace

KESTRO_UNIT("CRParser", uoCRParser, InitCRParser, FinalizeCRParser);

TLexemList* BaseSymbolLexems() { return g_base_symbols; }
TLexemList* BaseKeywordLexems() { return g_base_keywords; }
TLexemList* SQLSymbolLexems() { return g_sql_symbols; }
TLexemList* SQLKeywordLexems() { return g_sql_keywords; }
TClauseList* SQLClauseList() { return g_sql_clauses; }

// --- Class records ---------------------------------------------------------------------------

TParser* TParserClass::NewParser() const {
  TObject* object = CreateInstance();
  TParser* parser = dynamic_cast<TParser*>(object);
  if (parser == nullptr) {
    // The instance is of another class and has no owner yet, so it is freed before the error is
    // raised.
    delete object;
    RaiseAssertion("CRParser", __LINE__, "The parser class cannot be created");
  }
  return parser;
}

// The text is set before InitParser, which runs on the finished object and so reaches the override
// of a derived class such as TSQLParser. The unique_ptr frees the parser if either step throws.
std::unique_ptr<TParser> TParserClass::Create(std::string_view text) const {
  std::unique_ptr<TParser> parser(NewParser());
  parser->SetupText(text);
  parser->InitParser();
  return parser;
}

std::unique_ptr<TParser> TParserClass::CreateFromStream(TStream& stream, int64_t byteCount,
                                                        const Encoding* encoding) const {
  std::unique_ptr<TParser> parser(NewParser());
  parser->SetupStream(stream, byteCount, encoding);
  parser->InitParser();
  return parser;
}

std::unique_ptr<TSQLParser> TSQLParserClass::CreateSQL(std::string_view text) const {
  std::unique_ptr<TParser> parser = Create(text);
  TSQLParser* sql = dynamic_cast<TSQLParser*>(parser.get());
  KESTRO_ASSERT(sql != nullptr, "CRParser");
  // Ownership moves only after the cast has been checked; until then parser still frees the
  // object.
  parser.release();
  return std::unique_ptr<TSQLParser>(sql);
}

bool TSQLParserClass::IsNullWord(std::string_view text) const {
  // An exact comparison: "null" in lower case does not match, so the caller passes upper-case
  // text.
  return text == "NULL";
}

bool TSQLParserClass::IsTablelessColumn(std::string_view) const {
  return false;
}

// --- TSQLParser ----------------------------------------------------------------------------

void TSQLParser::InitParser() {
  // The base step comes first, so nothing it sets can replace the SQL tables and separator chosen
  // below.
  TParser::InitParser();
  KESTRO_ASSERT(g_sql_keywords != nullptr && g_sql_symbols != nullptr && g_sql_clauses != nullptr,
                "CRParser");
  SetKeywordTable(g_sql_keywords);
  SetSymbolTable(g_sql_symbols);
  clause_list_ = g_sql_clauses;
  DecSeparator = '.';
}

bool TSQLParser::IsAlpha(char c) {
  return TParser::IsAlpha(c) || c == '#' || c == '$';
}

bool TSQLParser::IsStringQuote(char c) {
  return c == '\'';
}

bool TSQLParser::IsIdentQuote(char c) {
  return c == '"';
}

bool TSQLParser::IsInlineComment(char c, int32_t position) {
  // Both characters are needed: a single '-' remains a minus sign.
  return c == '-' && GetChar(position + 1) == '-';
}

bool TSQLParser::IsJoin(int32_t code) {
  switch (code) {
    case lxFULL:
    case lxINNER:
    case lxJOIN:
    case lxLEFT:
    case lxOUTER:
    case lxRIGHT:
      return true;
    default:
      return false;
  }
}

bool TSQLParser::IsAcceptedLexem(int32_t code) {
  return code != lcString;
}

bool TSQLParser::IsSelectModifier(int32_t code) {
  return code == lxALL || code == lxDISTINCT;
}

bool TSQLParser::IsExtraSelectModifier(int32_t) {
  return false;
}

const TSQLParserClass* TSQLParser::StaticMeta() const {
  const auto* meta = dynamic_cast<const TSQLParserClass*>(ClassType());
  // A class record that is not an SQL one falls back to the static class, so a failed cast is
  // never returned as null.
  return meta != nullptr ? meta : StaticClass();
}

bool TSQLParser::IsClauseLexem(int32_t code) const {
  return clause_list_ != nullptr && clause_list_->IndexOf(code) >= 0;
}

// Compares two clauses by their place in the clause list: WHERE is at 0 and ORDER at 6, so WHERE
// against ORDER gives -1 and the reverse gives 1. The answer -2 means that a code is not in the
// list or that there is no list; it is negative too, so callers must test for it before reading
// the sign as an order.
int TSQLParser::CompareClauses(int32_t a, int32_t b) const {
  if (clause_list_ == nullptr) return -2;
  const int ia = clause_list_->IndexOf(a);
  const int ib = clause_list_->IndexOf(b);
  if (ia < 0 || ib < 0) return -2;
  if (ia > ib) return 1;
  if (ia < ib) return -1;
  return 0;
}

}  // namespace kestro
