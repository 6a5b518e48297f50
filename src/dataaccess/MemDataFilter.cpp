// The filter expression language: tables, lexer, parser, condition classes and the record
// store's filter members.
#include "dataaccess/MemDataFilter.h"

#include <memory>
#include <vector>

#include "dataaccess/MemDataFields.h"
#include "dataaccess/MemDataStore.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"

namespace kestro {

namespace {

// Turns filter text into a tree of TExpressionNode and manages the filter a record store holds.
// Two lexem tables, built once, serve the parsers. TCondition::Prepare reads one lexem at a time
// into Code and Lexem and descends from OR through AND, NOT, comparison, sum and product to single
// operands. A parse method starts with Code on its first lexem and leaves it on the first one it
// did not use. Names are resolved through GetField, and bad text ends in RaiseIllegal. The TData
// members at the end decide when the tree is built or dropped.
TLexemList* g_filter_symbols = nullptr;
TLexemList* g_filter_keywords = nullptr;

constexpr char SFieldNotFound[] = "Field %s not found";

// The node with its operands set (right stays empty for a unary node); answers the node.
TExpressionNode* Joined(TExpressionNode* node, TExpressionNode* left, TExpressionNode* right = nullptr) {
  node->LeftOperand = left;
  node->RightOperand = right;
  return node;
}

void InitFilterTables() {
  // Both tables stay in local owners until they are complete, so an exception on the way frees
  // them and leaves the two globals unset.
  auto symbols = std::make_unique<TLexemList>();
  // Signs missing here, such as the dot and the comma, reach the parser as lcSymbol with their
  // text in Lexem; ParsePrimary and ParseInList test for them that way.
  static constexpr std::pair<const char*, int32_t> kSymbols[] = {
      {"=", lxfEqual},      {">", lxfMore},   {"<", lxfLess},  {">=", lxfMoreEqual},
      {"<=", lxfLessEqual}, {"<>", lxfNoEqual}, {"(", lxfLeftParen}, {")", lxfRightParen},
      {"-", lxfMinus},      {"+", lxfPlus},   {"*", lxfMul},   {"/", lxfDiv},
      {"[", lxfLeftBracket}, {"]", lxfRightBracket}};
  for (const auto& [text, code] : kSymbols) symbols->Add(text, code);
  symbols->Sort();

  auto keywords = std::make_unique<TLexemList>();
  // SUBSTRING and SUBSTR share one code, so the parser cannot tell them apart. A new function
  // keyword needs an entry here and a case in FunctionOfCode.
  static constexpr std::pair<const char*, int32_t> kKeywords[] = {
      {"AND", lxfAND},         {"FALSE", lxfFALSE},       {"IS", lxfIS},         {"NOT", lxfNOT},
      {"NULL", lxfNULL},       {"OR", lxfOR},             {"TRUE", lxfTRUE},     {"LIKE", lxfLIKE},
      {"IN", lxfIN},           {"LOWER", lxfLOWER},       {"UPPER", lxfUPPER},   {"BETWEEN", lxfBETWEEN},
      {"YEAR", lxfYEAR},       {"MONTH", lxfMONTH},       {"DAY", lxfDAY},       {"HOUR", lxfHOUR},
      {"MINUTE", lxfMINUTE},   {"SECOND", lxfSECOND},     {"GETDATE", lxfGETDATE}, {"DATE", lxfDATE},
      {"TIME", lxfTIME},       {"TRIM", lxfTRIM},         {"TRIMLEFT", lxfTRIMLEFT},
      {"TRIMRIGHT", lxfTRIMRIGHT}, {"SUBSTRING", lxfSUBSTRING}, {"SUBSTR", lxfSUBSTRING}};
  for (const auto& [text, code] : kKeywords) keywords->Add(text, code);
  keywords->Sort();

  g_filter_symbols = symbols.release();
  g_filter_keywords = keywords.release();
}

void FreeFilterTables() {
  delete g_filter_symbols;
  g_filter_symbols = nullptr;
  delete g_filter_keywords;
  g_filter_keywords = nullptr;
}

// The function kind of a keyword, or ntUnknown.
TExpressionType FunctionOfCode(int32_t code) {
  // Also serves as the test for whether a lexem starts a function. GETDATE is left out on purpose
  // of the grammar: ParsePrimary reads it as a plain value without arguments.
  switch (code) {
    case lxfLOWER: return ntLower;
    case lxfUPPER: return ntUpper;
    case lxfYEAR: return ntYear;
    case lxfMONTH: return ntMonth;
    case lxfDAY: return ntDay;
    case lxfHOUR: return ntHour;
    case lxfMINUTE: return ntMinute;
    case lxfSECOND: return ntSecond;
    case lxfDATE: return ntDate;
    case lxfTIME: return ntTime;
    case lxfTRIM: return ntTrim;
    case lxfTRIMLEFT: return ntTrimLeft;
    case lxfTRIMRIGHT: return ntTrimRight;
    case lxfSUBSTRING: return ntSubstring;
    default: return ntUnknown;
  }
}

// A number literal: a 64-bit integer when the text is one, else a double read under the
// given settings.
Variant NumberValue(const AnsiString& text, const TFormatSettings& settings) {
  int64_t i = 0;
  // The integer reading comes first so that large whole numbers keep their exact value: 42 gives
  // an integer, while text that is not a 64-bit integer goes on to StrToFloat.
  if (TryStrToInt64(text, i)) return Variant(static_cast<long long>(i));
  return Variant(StrToFloat(text, settings));
}

// The text of a string lexem: each doubled apostrophe stands for one. A lone apostrophe
// (possible only inside a double-quoted string) is kept as it stands.
AnsiString StringValue(const AnsiString& text) {
  AnsiString result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    result += text[i];
    // Skips the second apostrophe of a pair after the first was copied: it''s becomes it's, and
    // three in a row become two.
    if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
  }
  return result;
}

}  // namespace

// Ties the tables to the life of the unit. FilterSymbolTable and FilterKeywordTable answer nullptr
// before InitFilterTables has run and after FreeFilterTables.
KESTRO_UNIT("MemDataFilter", uoMemDataFilter, InitFilterTables, FreeFilterTables);

TLexemList* FilterSymbolTable() { return g_filter_symbols; }
TLexemList* FilterKeywordTable() { return g_filter_keywords; }

// --- TBoolParser ---------------------------------------------------------------------------

void TBoolParser::InitParser() {
  TParser::InitParser();
  // A parser can only be set up while the tables exist. It receives the shared tables themselves,
  // not tables of its own.
  KESTRO_ASSERT(g_filter_symbols != nullptr && g_filter_keywords != nullptr, "MemData");
  SetSymbolTable(g_filter_symbols);
  SetKeywordTable(g_filter_keywords);
  InBrackets = false;
}

bool TBoolParser::IsStringQuote(char c) {
  // Inside brackets a quote is part of the field name, so [Owner's Code] must not start a string
  // at the apostrophe.
  if (InBrackets) return false;
  return TParser::IsStringQuote(c);
}

void TBoolParser::SkipToChar(char c) {
  int32_t pos = Position();
  while (!Beyond(pos)) {
    const char d = GetChar(pos);
    // A doubled apostrophe is stepped over as a pair, even when c is the apostrophe itself. In
    // it''s' the scan passes the pair and stops on the last one. The position ends on c, not after
    // it, or beyond the text when c does not occur.
    if (d == '\'' && !Beyond(pos + 1) && GetChar(pos + 1) == '\'') {
      pos += 2;
      continue;
    }
    if (d == c) break;
    ++pos;
  }
  SetPosition(pos);
}

// --- TCondition ------------------------------------------------------------------------------

TCondition::TCondition(TData* data, std::string_view text) : Data(data), Text(text) {}

TCondition::~TCondition() {
  // Nodes exist only with a tree, or while a failed Prepare unwinds (which frees them).
  TExpressionNode* node = FirstNode;
  while (node != nullptr) {
    TExpressionNode* next = node->NextNode;
    delete node;
    node = next;
  }
}

TFieldDesc* TCondition::GetField(std::string_view name) {
  // Without a store no name is found, so FieldNode raises for any field in the text.
  return Data != nullptr ? Data->FindField(name) : nullptr;
}

void TCondition::Unprepare() {
  TExpressionNode* node = FirstNode;
  while (node != nullptr) {
    TExpressionNode* next = node->NextNode;
    delete node;
    node = next;
  }
  FirstNode = nullptr;
  Root = nullptr;
}

void TCondition::Prepare() {
  // The old tree goes first, so blank text leaves Root empty, which IsFiltered reads as no filter
  // expression.
  Unprepare();
  if (Trim(Text).empty()) return;
  std::unique_ptr<TBoolParser> parser = CreateParser<TBoolParser>(Text);
  Parser = parser.get();
  {
    // Parser points at a local object and is valid only during the parse. On an exception it is
    // cleared and the nodes made so far are freed, so a failed Prepare leaves neither a dangling
    // pointer nor half a tree.
    ScopeFail onFailure([&] {
      Parser = nullptr;
      Unprepare();
    });
    NextLexem();
    TExpressionNode* root = ParseExpression();
    // Walks the chain of all nodes instead of the tree, which also reaches fields nested in
    // function arguments through ValueExpr. One calculated field is enough, and the mark is put on
    // the root alone.
    for (TExpressionNode* node = FirstNode; node != nullptr; node = node->NextNode) {
      if (node->NodeType == ntField && node->FieldDesc != nullptr &&
          (node->FieldDesc->FieldDescKind == fdkCalculated || node->FieldDesc->FieldDescKind == fdkInternalCalc)) {
        root->UsesCalcFields = true;
        break;
      }
    }
    // ParseExpression stops at the first lexem it cannot use, so leftover text such as a stray
    // closing parenthesis shows up only here. Root is set after this test and thus never refers to
    // a rejected expression.
    if (Code != lcEnd) RaiseIllegal();
    Root = root;
  }
  Parser = nullptr;
}

TExpressionNode* TCondition::NewNode(TExpressionType type) {
  auto* node = new TExpressionNode();
  node->NodeType = type;
  // Every node is put at the head of the NextNode chain, and Unprepare and the destructor free
  // nodes through that chain only. Operand links do not own: BETWEEN makes one node the operand of
  // two parents, so freeing along the tree would delete it twice.
  node->NextNode = FirstNode;
  FirstNode = node;
  return node;
}

void TCondition::NextLexem() { Code = Parser->GetNext(Lexem); }

TExpressionNode* TCondition::ParseExpression() {
  TExpressionNode* result = ParseTerm();
  // The loop groups to the left: a OR b OR c becomes (a OR b) OR c. Since the operands come from
  // ParseTerm, AND binds tighter than OR.
  while (Code == lxfOR) {
    NextLexem();
    TExpressionNode* right = ParseTerm();
    result = Joined(NewNode(ntOr), result, right);
  }
  return result;
}

TExpressionNode* TCondition::ParseTerm() {
  TExpressionNode* result = ParseFactor();
  while (Code == lxfAND) {
    NextLexem();
    TExpressionNode* right = ParseFactor();
    result = Joined(NewNode(ntAnd), result, right);
  }
  return result;
}

TExpressionNode* TCondition::ParseFactor() {
  if (Code == lxfNOT) {
    NextLexem();
    // NOT covers a whole relation: NOT a = 1 is read as NOT (a = 1). A NOT further inside, as in a
    // = NOT b, is handled by ParsePrimary and covers one operand.
    TExpressionNode* operand = ParseRelation();
    return Joined(NewNode(ntNot), operand);
  }
  return ParseRelation();
}

TExpressionNode* TCondition::ParseRelation() {
  TExpressionNode* left = ParseSum();
  TExpressionType kind = ntUnknown;
  switch (Code) {
    case lxfEqual: kind = ntEqual; break;
    case lxfMore: kind = ntMore; break;
    case lxfLess: kind = ntLess; break;
    case lxfMoreEqual: kind = ntMoreEqual; break;
    case lxfLessEqual: kind = ntLessEqual; break;
    case lxfNoEqual: kind = ntNoEqual; break;
    case lxfLIKE: kind = ntLike; break;
    case lxfIS:
    case lxfNOT:
    case lxfIN:
    case lxfBETWEEN: break;
    // Without a comparison the sum itself is the result, which lets a parenthesised expression or
    // a bare value pass through this level.
    default: return left;
  }
  const int32_t op = Code;
  NextLexem();
  switch (op) {
    case lxfIS:
      if (Code == lxfNULL) {
        // Code stays on NULL here and in the IS NOT NULL case, so the ParseSum call at the end
        // makes it the right operand. x IS NULL thus gives the same nodes as x = NULL.
        kind = ntEqual;  // the NULL is read as the right side
      } else if (Code == lxfNOT) {
        NextLexem();
        if (Code != lxfNULL) RaiseIllegal();
        kind = ntNoEqual;
      } else {
        RaiseIllegal();
      }
      break;
    case lxfNOT:
      if (Code == lxfLIKE) {
        NextLexem();
        kind = ntNotLike;
      } else if (Code == lxfIN) {
        NextLexem();
        if (Code != lxfLeftParen) RaiseIllegal();
        kind = ntNotIn;
      } else if (Code == lxfBETWEEN) {
        NextLexem();
        if (Code != lcString && Code != lcNumber && Code != lxfMinus) RaiseIllegal();
        kind = ntNotBetween;
      } else {
        RaiseIllegal();
      }
      break;
    case lxfIN:
      if (Code != lxfLeftParen) RaiseIllegal();
      kind = ntIn;
      break;
    case lxfBETWEEN:
      kind = ntBetween;
      break;
    default:
      break;
  }
  // Replaces the code of the opening parenthesis by a marker, so that ParsePrimary, reached
  // through ParseSum, calls ParseInList instead of reading a parenthesised expression.
  if (kind == ntIn || kind == ntNotIn) Code = lxfInList;

  if (kind == ntBetween || kind == ntNotBetween) {
    TExpressionNode* low = ParseSum();
    // ParseSum does not take AND, so the one between the bounds is still the current lexem and is
    // consumed here, before ParseTerm could treat it as a logical AND.
    if (Code != lxfAND) RaiseIllegal();
    NextLexem();
    if (Code != lxfMinus && Code != lcString && Code != lcNumber) RaiseIllegal();
    TExpressionNode* high = ParseSum();
    const bool between = kind == ntBetween;
    // There is no node kind for a range. x BETWEEN 1 AND 5 becomes x >= 1 AND x <= 5, and x NOT
    // BETWEEN 1 AND 5 becomes x < 1 OR x > 5. Both comparisons share the node in left.
    TExpressionNode* lower = Joined(NewNode(between ? ntMoreEqual : ntLess), left, low);
    TExpressionNode* upper = Joined(NewNode(between ? ntLessEqual : ntMore), left, high);
    return Joined(NewNode(between ? ntAnd : ntOr), lower, upper);
  }

  TExpressionNode* right = ParseSum();
  return Joined(NewNode(kind), left, right);
}

TExpressionNode* TCondition::ParseSum() {
  TExpressionNode* result = ParseProduct();
  // Groups to the left, which matters for minus: 10 - 4 - 3 is built as (10 - 4) - 3 and gives 3.
  // The product level below does the same for division.
  while (Code == lxfPlus || Code == lxfMinus) {
    const TExpressionType kind = Code == lxfPlus ? ntPlus : ntMinus;
    NextLexem();
    TExpressionNode* right = ParseProduct();
    result = Joined(NewNode(kind), result, right);
  }
  return result;
}

TExpressionNode* TCondition::ParseProduct() {
  TExpressionNode* result = ParsePrimary();
  while (Code == lxfMul || Code == lxfDiv) {
    const TExpressionType kind = Code == lxfMul ? ntMul : ntDiv;
    NextLexem();
    TExpressionNode* right = ParsePrimary();
    result = Joined(NewNode(kind), result, right);
  }
  return result;
}

TExpressionNode* TCondition::FieldNode(const AnsiString& name) {
  TFieldDesc* field = GetField(name);
  // Raised while parsing, so an ntField node made here has a descriptor. That descriptor is
  // borrowed from GetField and is not freed with the node.
  if (field == nullptr) throw Exception(Format(SFieldNotFound, {name}));
  TExpressionNode* node = NewNode(ntField);
  node->FieldDesc = field;
  node->Value = name;
  return node;
}

TExpressionNode* TCondition::ParsePrimary() {
  switch (Code) {
    case lcIdent: {
      AnsiString name = Lexem;
      NextLexem();
      // Joins a dotted path into one name, so Address.City is looked up as a single string, which
      // can match a child's ActualName.
      while (Code == lcSymbol && Lexem == ".") {
        NextLexem();
        if (Code != lcIdent) break;
        name += ".";
        name += Lexem;
        NextLexem();
      }
      return FieldNode(name);
    }
    case lcString: {
      TExpressionNode* node = NewNode(ntValue);
      node->Value = StringValue(Lexem);
      NextLexem();
      return node;
    }
    case lcNumber: {
      TExpressionNode* node = NewNode(ntValue);
      node->Value = NumberValue(Lexem, DefaultFormatSettings());
      NextLexem();
      return node;
    }
    case lxfLeftParen: {
      NextLexem();
      TExpressionNode* node = ParseExpression();
      if (Code != lxfRightParen) RaiseIllegal();
      NextLexem();
      return node;
    }
    case lxfLeftBracket:
      return ParseBracketedName();
    case lxfInList:
      return ParseInList();
    case lxfMinus: {
      NextLexem();
      if (Code != lcIdent && Code != lcNumber && Code != lxfLeftParen && Code != lxfPlus) RaiseIllegal();
      // There is no negation node: -5 becomes -1 * 5. As the operand is a single primary, -a * b
      // is read as (-1 * a) * b.
      TExpressionNode* minusOne = NewNode(ntValue);
      minusOne->Value = -1;
      TExpressionNode* operand = ParsePrimary();
      return Joined(NewNode(ntMul), minusOne, operand);
    }
    case lxfPlus:
      NextLexem();
      if (Code != lcIdent && Code != lcNumber && Code != lxfLeftParen && Code != lxfPlus && Code != lxfMinus)
        RaiseIllegal();
      return ParsePrimary();
    case lxfNOT: {
      NextLexem();
      TExpressionNode* operand = ParsePrimary();
      return Joined(NewNode(ntNot), operand);
    }
    case lxfNULL:
    case lxfTRUE:
    case lxfFALSE: {
      TExpressionNode* node = NewNode(ntValue);
      if (Code == lxfNULL)
        node->Value = Variant::Null();
      else
        node->Value = Code == lxfTRUE;
      NextLexem();
      return node;
    }
    case lxfGETDATE: {
      TExpressionNode* node = NewNode(ntValue);
      // The time is taken once, during the parse. The records are compared with that moment until
      // the condition is prepared again.
      node->Value = Variant::FromDate(Now());
      NextLexem();
      return node;
    }
    default:
      if (FunctionOfCode(Code) != ntUnknown) return ParseFunction();
      RaiseIllegal();
  }
  return nullptr;  // not reached: RaiseIllegal raises
}

TExpressionNode* TCondition::ParseFunction() {
  const TExpressionType kind = FunctionOfCode(Code);
  const AnsiString keyword = Lexem;
  TExpressionNode* function = NewNode(kind);
  NextLexem();
  int parens = 0;
  // Counts all opening parentheses, so UPPER((Name)) is accepted; the same number must be closed
  // at the end.
  while (Code == lxfLeftParen) {
    NextLexem();
    ++parens;
  }
  if (parens == 0) {
    // Without parentheses the keyword names a field.
    TFieldDesc* field = GetField(keyword);
    if (field == nullptr) RaiseIllegal();
    // The function node is already in the chain, so it is turned into a field node instead of
    // being replaced. This keeps columns called Date or Year usable without brackets.
    function->NodeType = ntField;
    function->FieldDesc = field;
    function->Value = keyword;
    return function;
  }

  TExpressionNode* first = nullptr;
  if (FunctionOfCode(Code) != ntUnknown) {
    // A nested call gets a value node of its own to hold it, because the LeftOperand of the inner
    // result already names the inner function. In UPPER(TRIM(Name)) the wrapper's ValueExpr leads
    // to Name, marked with TRIM, and its LeftOperand is UPPER.
    first = NewNode(ntValue);
    first->ValueExpr = ParseFunction();
  } else if (Code == lcString || Code == lcIdent) {
    first = ParsePrimary();
  } else {
    RaiseIllegal();
  }
  // The link runs from the argument to the function: the first argument is the node returned, the
  // function is its LeftOperand, and further arguments follow through RightOperand.
  // SUBSTRING(Name, 2, 3) gives Name, then 2, then 3, with ntSubstring to the left of Name.
  first->LeftOperand = function;

  const int minArgs = kind == ntSubstring ? 2 : 1;
  const int maxArgs = kind == ntSubstring ? 3 : 1;
  int count = 1;
  TExpressionNode* last = first;
  while (count < minArgs || Code != lxfRightParen) {
    if (count == maxArgs) RaiseIllegal();
    NextLexem();  // the separator
    if (Code != lcString && Code != lcNumber && Code != lcIdent) RaiseIllegal();
    TExpressionNode* arg = ParsePrimary();
    last->RightOperand = arg;
    last = arg;
    ++count;
  }
  // Takes no more closing parentheses than this call opened, so the inner call of
  // UPPER(TRIM(Name)) leaves the last one to the outer call.
  while (Code == lxfRightParen && parens > 0) {
    NextLexem();
    --parens;
  }
  if (parens > 0) RaiseIllegal();
  return first;
}

TExpressionNode* TCondition::ParseBracketedName() {
  AnsiString name;
  // Both switches must be set before the first lexem of the name is read. Blanks then arrive as
  // lexems and are added to the name, so [Unit Price] is looked up with its blank.
  Parser->OmitBlank = false;
  Parser->InBrackets = true;
  {
    ScopeExit atExit([&] {
      Parser->OmitBlank = true;
      Parser->InBrackets = false;
    });
    NextLexem();
    while (Code != lxfRightBracket && Code != lcEnd) {
      name += Lexem;
      NextLexem();
    }
  }
  TExpressionNode* node = FieldNode(name);
  // Runs after the scope has restored blank skipping and quotes, so the lexem behind the bracket
  // is read under the normal rules.
  if (Code == lxfRightBracket) NextLexem();
  return node;
}

TExpressionNode* TCondition::ParseInList() {
  struct Item {
    AnsiString text;
    int32_t code;
  };
  std::vector<Item> items;
  const char savedSeparator = Parser->DecSeparator;
  struct Restore {
    TBoolParser* parser;
    char separator;
    ~Restore() { parser->DecSeparator = separator; }
  };
  {
    // The comma separates items here. With a comma as decimal separator, 1,2 could be taken for
    // one number, so the point is used while the list is read. It is set before NextLexem because
    // that call already reads the first item; Restore puts the old separator back on an exception
    // too.
    Parser->DecSeparator = '.';
    Restore restore{Parser, savedSeparator};
    NextLexem();
    if (Code == lxfRightParen || Code == lcEnd) RaiseIllegal();
    while (Code != lxfRightParen && Code != lcEnd) {
      if (Code == lcSymbol && Lexem == ",") {
        NextLexem();
        continue;
      }
      AnsiString sign;
      if (Code == lxfMinus || Code == lxfPlus) {
        sign = Lexem;
        NextLexem();
      }
      if (Code != lcNumber && Code != lcString) RaiseIllegal();
      // The sign is joined to the digits, so -5 is converted as one text and needs no
      // multiplication node as in ParsePrimary.
      items.push_back({sign + Lexem, Code});
      NextLexem();
    }
    if (Code != lxfRightParen) RaiseIllegal();
  }

  const TFormatSettings& settings = DefaultFormatSettings();
  Variant list = VarArrayCreate({0, static_cast<int32_t>(items.size()) - 1}, varVariant);
  for (size_t i = 0; i < items.size(); ++i) {
    Variant value;
    if (items[i].code == lcNumber) {
      int64_t n = 0;
      if (TryStrToInt64(items[i].text, n)) {
        value = static_cast<long long>(n);
      } else {
        AnsiString text = items[i].text;
        for (char& c : text) {
          // The items were read with a point, but StrToFloat expects the separator of the
          // settings: 1.5 becomes 1,5 where that is a comma.
          if (c == '.') c = settings.DecimalSeparator;
        }
        value = StrToFloat(text, settings);
      }
    } else {
      // String items are read as string literals are: a doubled apostrophe stands for one.
      value = StringValue(items[i].text);
    }
    VarArrayPut(list, value, {static_cast<int32_t>(i)});
  }
  TExpressionNode* node = NewNode(ntValue);
  node->Value = std::move(list);
  // Moves past the closing parenthesis only now, when the usual decimal separator is back in force
  // for the lexem that follows.
  NextLexem();
  return node;
}

// --- the condition classes ------------------------------------------------------------------

void TFilter::RaiseIllegal() { throw Exception("Illegal filter expression"); }
// An override of RaiseIllegal must not return. The parse methods go on after the call as if the
// lexem had been right; ParseFunction, for one, would use a null first argument.
void TAggregateExpression::RaiseIllegal() { throw Exception("Illegal aggregate expression"); }
void TInternalCalcExpression::RaiseIllegal() { throw Exception("Illegal internal calc expression"); }

TConstraint::TConstraint(TData* data, std::string_view text, std::string_view errorMessage)
    : TCondition(data, text), ErrorMessage(errorMessage) {}

TConstraint::TConstraint(TData* data, std::string_view text, std::string_view errorMessage, bool prepareNow)
    : TConstraint(data, text, errorMessage) {
  // If Prepare raises, the delegated constructor has already finished, so the destructor still
  // runs.
  if (prepareNow) Prepare();
}

void TConstraint::Prepare() {
  ReferencesOtherFields = false;
  TCondition::Prepare();
}

void TConstraint::Unprepare() {
  TCondition::Unprepare();
  ReferencesOtherFields = false;
  // The alias belongs to one parse. Clearing it lets the next text choose another name for the
  // constrained field.
  OwnFieldAlias.clear();
}

void TConstraint::RaiseIllegal() { throw Exception("Illegal constraint expression"); }

void TConstraint::RaiseConstraintError() const { throw Exception(ErrorMessage); }

TFieldConstraint::TFieldConstraint(TData* data, std::string_view text, std::string_view errorMessage,
                                   TFieldDesc* field, bool prepareNow)
    : TConstraint(data, text, errorMessage), Field(field) {
  // Done here and not through the base constructor's prepareNow, because during base construction
  // a virtual call does not reach this class's GetField and Field is not yet set.
  if (prepareNow) Prepare();
}

TFieldDesc* TFieldConstraint::GetField(std::string_view name) {
  TFieldDesc* found = Data != nullptr ? Data->FindField(name) : nullptr;
  if (found != nullptr) {
    // A name known to the store counts as another field unless it equals Field's name, case
    // ignored. With no Field, every name found sets the flag.
    if (Field == nullptr || !AnsiSameText(name, Field->Name)) ReferencesOtherFields = true;
    return found;
  }
  // The first name the store does not know becomes the alias of the constrained field. In Value >
  // 0 AND Value < 10, with no field called Value, both stand for Field; a second unknown name
  // answers nullptr, and FieldNode raises.
  if (OwnFieldAlias.empty()) OwnFieldAlias = name;
  return AnsiSameText(name, OwnFieldAlias) ? Field : nullptr;
}

// --- the record store's filter members ----------------------------------------------------------

void TData::SetFilterText(std::string_view text) {
  if (IsClone()) return;
  if (filter_ == nullptr) filter_ = new TFilter(this, text);
  filter_->Text = AnsiString(text);
  // While the store is inactive only the text is kept, and PrepareFilter can build the tree later.
  // If Prepare raises here, the new text stays but Root is empty.
  if (active_) filter_->Prepare();
}

AnsiString TData::GetFilterText() const { return filter_ != nullptr ? filter_->Text : AnsiString(); }

TExpressionNode* TData::GetFilterExpression() const { return filter_ != nullptr ? filter_->Root : nullptr; }

bool TData::IsFiltered() const {
  // Cached updates alone make the store count as filtered, even without any filter text. For a
  // text filter the tree decides, so text that is not yet prepared does not count.
  return cached_updates_ || FilterFunc.Assigned() || (filter_ != nullptr && filter_->Root != nullptr) ||
         FilterMDFunc.Assigned();
}

void TData::SetFilterItemTypes(uint8_t types) { filter_item_types_ = types; }

void TData::SetCachedUpdates(bool value) {
  if (value == cached_updates_) return;
  // Pending updates are cancelled while the flag is still on. A real change in either direction
  // also resets the item types to unmodified, updated and appended, replacing any set chosen
  // before.
  if (cached_updates_) CancelUpdates();
  cached_updates_ = value;
  SetFilterItemTypes(static_cast<uint8_t>((1u << isUnmodified) | (1u << isUpdated) | (1u << isAppended)));
}

// A clone reads through its source's filter and leaves preparing it to the source, so that
// opening or closing a clone never drops the tree the source filters with.
void TData::PrepareFilter() {
  if (filter_ != nullptr && !IsClone() && !filter_->Text.empty()) filter_->Prepare();
}

void TData::UnprepareFilter() {
  // Drops the tree but keeps the text, from which PrepareFilter can build it again.
  if (filter_ != nullptr && !IsClone()) filter_->Unprepare();
}

void TData::FreeFilter() {
  delete filter_;
  // With the pointer cleared, GetFilterText answers empty text and the next SetFilterText creates
  // a new filter.
  filter_ = nullptr;
}

}  // namespace kestro
