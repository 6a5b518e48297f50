// Connection strings: the lexer, its keyword table, quoting and the pair parser.
#include <memory>

#include "dataaccess/CRConnectionString.h"
#include "platform/Format.h"
#include "platform/Secret.h"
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

KESTRO_UNIT("CRConnectionString", uoCRConnectionString, InitConnectionStringUnit, FinalizeConnectionStringUnit);

}  // namespace

TLexemList* ConnectionStringKeywordLexems() {
  return g_keyword_lexems;
}

// --- TConnectionStringParser --------------------------------------------------------------------

void TConnectionStringParser::InitParser() {
  TParser::InitParser();
  SetKeywordTable(ConnectionStringKeywordLexems());
  // A connection string holds the password.
  WipeTexts = true;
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

namespace {

// The text less bytes 0 to 32 at both ends, without a copy.
std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

}  // namespace

void TConnectionStringBuilderClass::UnquoteValue(std::string_view value, AnsiString& text, bool& wasQuoted) const {
  // The value may be a secret: no copy of it is made but the result.
  SecureWipe(text);
  if (value.size() > 1 && value.front() == '"' && value.back() == '"') {
    const std::string_view inner = TrimmedView(value.substr(1, value.size() - 2));
    text.reserve(inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
      text += inner[i];
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    wasQuoted = true;
  } else {
    text.assign(value);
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
  result.reserve(2 * value.size() + 2);  // room for every quote doubled: no copy is left behind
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
  const std::string_view trimmed = TrimmedView(text);
  const auto offset = static_cast<int32_t>(trimmed.data() - text.data());  // far below 2 GB
  // The text holds the password: the parser wipes its copies, and every text made here is
  // wiped when it is done with.
  std::unique_ptr<TConnectionStringParser> parser = CreateParser<TConnectionStringParser>(trimmed);
  parser->OmitBlank = false;
  parser->NoInlineComments = true;
  parser->QuotedString = true;

  const TConnectionStringBuilderClass* builderClass = BuilderClass();
  AnsiString lexem;
  TWipeOnExit wipeLexem{&lexem};
  int32_t code = lcEnd;
  bool afterSecret = false;  // a secret key's pair came before
  do {
    AnsiString name;
    AnsiString value;
    AnsiString unquoted;
    TWipeOnExit wipePair{&name, &value, &unquoted};
    TConnectionStringPair pair;
    // A quoted or commented stretch holding a ';' or '=' may have taken in other pairs.
    bool swallowed = false;
    bool unterminated = false;
    auto note = [&](int32_t lexemCode) {
      if (lexemCode == lcString || lexemCode == lcComment) {
        swallowed = swallowed || lexem.find_first_of(";=") != AnsiString::npos;
        // A string lexem keeps its quotes; a closed comment ends with "*/".
        const bool closed = lexemCode == lcString
                                ? lexem.size() >= 2 && lexem.back() == lexem.front()
                                : lexem.size() >= 4 && lexem.ends_with("*/");
        unterminated = unterminated || !closed;
      }
    };
    for (;;) {
      code = parser->GetNext(lexem);
      if (code == lcEnd || code == lxSemicolon || code == lxEqual) break;
      if (pair.Position == 0 && code != lcBlank) pair.Position = static_cast<int32_t>(parser->PrevPos()) + 1 + offset;
      note(code);
      SecureAppend(name, lexem);
    }
    SecureAssign(name, AnsiString(TrimmedView(name)));
    if (code == lxEqual && name.empty()) throw EConnectionStringError("Connection parameter name missing");
    if (name.empty()) continue;

    if (code == lxEqual) {
      pair.ValuePosition = static_cast<int32_t>(parser->CurrPos()) + 1 + offset;
      for (;;) {
        code = parser->GetNext(lexem);
        if (code == lcEnd || code == lxSemicolon) break;
        note(code);
        SecureAppend(value, lexem);
      }
    }
    pair.End = static_cast<int32_t>(code == lcEnd ? parser->CurrPos() : parser->PrevPos()) + offset;
    const bool secretKey = IsSecretName(name);
    pair.Swallowed = swallowed;
    pair.Unterminated = unterminated;
    // A name with PASSWORD in it that no key has may be a key and its secret run together
    // ("Password secret", the '=' forgotten).
    pair.SecretName = afterSecret || swallowed || (secretKey && FindParamByName(name) == nullptr);
    pair.SecretValue = pair.SecretName || secretKey;
    afterSecret = afterSecret || secretKey;

    bool wasQuoted = false;
    builderClass->UnquoteValue(TrimmedView(value), unquoted, wasQuoted);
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
