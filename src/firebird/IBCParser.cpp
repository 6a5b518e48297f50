// The Firebird keyword table and clause list, and the Firebird SQL lexer.
#include "firebird/IBCParser.h"

#include <memory>

#include "platform/Exceptions.h"
#include "platform/Units.h"

namespace kestro {

namespace {

// Holds the keyword table and clause list that Firebird lexers share. InitIBCParser copies the
// general SQL keywords, adds the entries below and publishes both lists. TIBCParser::InitParser
// then hands them to each parser it sets up, after the base class has done its own set-up. Parsers
// must therefore be set up between InitIBCParser and FinalizeIBCParser, which deletes both lists.
TLexemList* g_ibc_keywords = nullptr;
TClauseList* g_ibc_clauses = nullptr;

struct TLexemEntry {
  const char* text;
  int32_t code;
};

constexpr TLexemEntry kIBCKeywords[] = {
    {"ALTER", lxALTER},         {"AUTODDL", lxAUTODDL},   {"BATCH", lxBATCH},
    {"BLOCK", lxBLOCK},         {"CONNECT", lxCONNECT},   {"CREATE", lxCREATE},
    {"DATABASE", lxDATABASE},   {"DECLARE", lxDECLARE},   {"DIALECT", lxDIALECT},
    {"DROP", lxDROP},           {"FUNCTION", lxFUNCTION}, {"GENERATOR", lxGENERATOR},
    {"GRANT", lxGRANT},         {"NAMES", lxNAMES},       {"PLAN", lxPLAN},
    {"PROCEDURE", lxPROCEDURE}, {"RECONNECT", lxRECONNECT}, {"RETAIN", lxRETAIN},
    {"REVOKE", lxREVOKE},       {"ROWS", lxROWS},         {"SCHEMA", lxSCHEMA},
    {"SQL", lxSQL},             {"START", lxSTART},       {"TERM", lxTERM},
    {"TRIGGER", lxTRIGGER},     {"TYPE", lxTYPE},         {"IN", lxIN},
};

void InitIBCParser() {
  const TLexemList* sqlKeywords = SQLKeywordLexems();
  // The SQL keywords must already exist, so their unit has to be initialised before this one.
  KESTRO_ASSERT(sqlKeywords != nullptr, "IBCParser");
  auto keywords = std::make_unique<TLexemList>();
  // Copying into a new list leaves the SQL lexer's own table without the Firebird words.
  for (int i = 0; i < sqlKeywords->Count(); ++i) keywords->Add(sqlKeywords->Keys(i), sqlKeywords->Values(i));
  for (const TLexemEntry& e : kIBCKeywords) keywords->Add(e.text, e.code);
  keywords->Sort();

  auto clauses = std::make_unique<TClauseList>(std::initializer_list<int32_t>{
      lxWHERE, lxGROUP, lxHAVING, lxUNION, lxPLAN, lxORDER, lxROWS, lxFOR});

  // The globals are set only once both lists are complete; an exception before this point leaves
  // them null and frees the partial work.
  g_ibc_keywords = keywords.release();
  g_ibc_clauses = clauses.release();
}

void FinalizeIBCParser() {
  delete g_ibc_clauses;
  g_ibc_clauses = nullptr;
  delete g_ibc_keywords;
  g_ibc_keywords = nullptr;
}

}  // namespace

KESTRO_UNIT("IBCParser", uoIBCParser, InitIBCParser, FinalizeIBCParser);

TLexemList* IBCKeywordLexems() { return g_ibc_keywords; }
TClauseList* IBCClauseList() { return g_ibc_clauses; }

void TIBCParser::InitParser() {
  TSQLParser::InitParser();
  KESTRO_ASSERT(g_ibc_keywords != nullptr && g_ibc_clauses != nullptr, "IBCParser");
  SetKeywordTable(g_ibc_keywords);
  SetClauseList(g_ibc_clauses);
  CommentBegin = "/*";
  CommentEnd = "*/";
}

}  // namespace kestro
