// Connection strings: the lexer, its keyword table, quoting and the pair parser.
#include <memory>

#include "dataaccess/CRConnectionString.h"
#include "platform/Format.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"

namespace kestro {

namespace {

TLexemList* g_keyword_lexems = nullptr;

void InitConnectionStringUnit() {
  if (g_keyword_lexems == nullptr) {
    g_keyword_lexems = new TLexemList();
    g_keyword_lexems->Sort();
  }
}

void FinalizeConnectionStringUnit() {
  delete g_keyword_lexems;
  g_keyword_lexems = nullptr;
}

KESTRO_UNIT("CRConnectionString", uoDataAccess, InitConnectionStringUnit, FinalizeConnectionStringUnit);

}  // namespace

TLexemList* ConnectionStringKeywordLexems() {
  return g_keyword_lexems;
}

// --- TConnectionStringParser --------------------------------------------------------------------

void TConnectionStringParser::InitParser() {
  TParser::InitParser();
  SetKeywordTable(ConnectionStringKeywordLexems());
}

bool TConnectionStringParser::IsStringQuote(char c) {
  return c == '"';
}

bool TConnectionStringParser::IsSymbol(char c) {
  // The blank run is scanned before this test, so tab, CR and LF never come here.
  return TParser::IsSymbol(c) || static_cast<unsigned char>(c) < 32;
}

// --- Class functions ---------------------------------------------------------------------------

bool TConnectionStringBuilderClass::SkipParam(std::string_view, std::string_view) const {
  return false;
}

bool TConnectionStringBuilderClass::IsQuoted(std::string_view text) const {
  return text.size() > 1 && text.front() == '"' && text.back() == '"';
}

AnsiString TConnectionStringBuilderClass::GetQuoteChars() const {
  return "\";=";
}

void TConnectionStringBuilderClass::UnquoteValue(std::string_view value, AnsiString& text, bool& wasQuoted) const {
  if (value.size() > 1 && value.front() == '"' && value.back() == '"') {
    const AnsiString inner = Trim(value.substr(1, value.size() - 2));
    AnsiString result;
    result.reserve(inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
      result += inner[i];
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    text = std::move(result);
    wasQuoted = true;
  } else {
    text = AnsiString(value);
    wasQuoted = false;
  }
}

namespace {

// The quoted text reads back as quoted stretches only: between the outer quotes every
// quote is doubled, so no ';', '=' or "/*" inside it can end the value.
bool InnerQuotesPaired(std::string_view text) {
  const std::string_view inner = text.substr(1, text.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '"') {
      if (i + 1 >= inner.size() || inner[i + 1] != '"') return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

AnsiString TConnectionStringBuilderClass::QuoteValue(std::string_view value) const {
  if (IsQuoted(value) && InnerQuotesPaired(value)) return AnsiString(value);
  const AnsiString quoteChars = GetQuoteChars();
  const bool needsQuotes =
      value.find_first_of(quoteChars) != std::string_view::npos || value.find("/*") != std::string_view::npos;
  if (!needsQuotes) return AnsiString(value);
  AnsiString result;
  result.reserve(value.size() + 2);
  result += '"';
  for (const char c : value) {
    result += c;
    if (c == '"') result += '"';
  }
  result += '"';
  return result;
}

bool TConnectionStringBuilderClass::IsNameInList(std::string_view name, std::span<const std::string_view> names) {
  for (const std::string_view item : names) {
    if (SameText(name, item)) return true;
  }
  return false;
}

// --- Parsing -----------------------------------------------------------------------------------

bool TConnectionStringBuilder::IsSecretName(std::string_view name) const {
  const TConnectionStringParam* param = FindParamByName(name);
  return param != nullptr ? param->IsSecret() : IsSecretParamName(name);
}

std::unique_ptr<TStrValueStringList> TConnectionStringBuilder::ParseConnectionString(
    std::string_view text, bool allowDuplicates, std::vector<TConnectionStringPair>* pairs) {
  auto list = std::make_unique<TStrValueStringList>();
  if (pairs != nullptr) pairs->clear();
  // Positions count from the start of the text as given, before the trim.
  size_t lead = 0;
  while (lead < text.size() && static_cast<unsigned char>(text[lead]) <= 32) ++lead;
  const auto offset = static_cast<int32_t>(lead);  // a connection text is far below 2 GB
  std::unique_ptr<TConnectionStringParser> parser = CreateParser<TConnectionStringParser>(Trim(text));
  parser->OmitBlank = false;
  parser->NoInlineComments = true;
  parser->QuotedString = true;

  const TConnectionStringBuilderClass* builderClass = BuilderClass();
  AnsiString lexem;
  int32_t code = lcEnd;
  bool afterSecret = false;  // a secret key's pair came before
  do {
    AnsiString name;
    TConnectionStringPair pair;
    // A quoted or commented stretch holding a ';' or '=' may have taken in other pairs.
    bool swallowed = false;
    auto note = [&](int32_t lexemCode) {
      if (lexemCode == lcString || lexemCode == lcComment) {
        swallowed = swallowed || lexem.find_first_of(";=") != AnsiString::npos;
      }
    };
    for (;;) {
      code = parser->GetNext(lexem);
      if (code == lcEnd || code == lxSemicolon || code == lxEqual) break;
      if (pair.Position == 0 && code != lcBlank) pair.Position = static_cast<int32_t>(parser->PrevPos()) + 1 + offset;
      note(code);
      name += lexem;
    }
    name = Trim(name);
    if (code == lxEqual && name.empty()) throw EConnectionStringError("Connection parameter name missing");
    if (name.empty()) continue;

    AnsiString value;
    if (code == lxEqual) {
      pair.ValuePosition = static_cast<int32_t>(parser->CurrPos()) + 1 + offset;
      for (;;) {
        code = parser->GetNext(lexem);
        if (code == lcEnd || code == lxSemicolon) break;
        note(code);
        value += lexem;
      }
    }
    pair.End = static_cast<int32_t>(code == lcEnd ? parser->CurrPos() : parser->PrevPos()) + offset;
    const bool secretKey = IsSecretName(name);
    pair.SecretName = afterSecret || swallowed;
    pair.SecretValue = pair.SecretName || secretKey;
    afterSecret = afterSecret || secretKey;

    AnsiString unquoted;
    bool wasQuoted = false;
    builderClass->UnquoteValue(Trim(value), unquoted, wasQuoted);
    CheckParamValue(name, unquoted, wasQuoted);
    if (!allowDuplicates && list->IndexOf(name) >= 0) {
      if (pair.SecretName) {
        throw EConnectionStringError(
            Format("Connection parameter can't be added twice: the pair at position %d", {pair.Position}));
      }
      throw EConnectionStringError(Format("Connection parameter can't be added twice: %s", {name}));
    }
    list->Add(name, unquoted);
    if (pairs != nullptr) pairs->push_back(pair);
  } while (code != lcEnd);
  return list;
}

}  // namespace kestro
