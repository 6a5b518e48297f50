// The expression language of record filters and constraints: its lexer (TBoolParser), its
// lexem tables, the expression tree (TExpressionNode), the condition classes that own a
// text and its tree (TCondition, TFilter, TAggregateExpression, TInternalCalcExpression,
// TConstraint, TFieldConstraint), and the pattern matcher of "=", "<>", LIKE and IN.
//
// The language, loosest binding first:
//   expression = term {OR term}
//   term       = factor {AND factor}
//   factor     = [NOT] relation
//   relation   = sum [op sum | [NOT] LIKE sum | [NOT] IN "(" list ")"
//                     | IS [NOT] NULL | [NOT] BETWEEN sum AND sum]
//                op: = > < >= <= <>; relations do not chain
//   sum        = product {("+" | "-") product}
//   product    = primary {("*" | "/") primary}
//   primary    = name | [name with blanks] | 'string' | number | "(" expression ")"
//              | "-" primary | "+" primary | NOT primary | NULL | TRUE | FALSE | GETDATE
//              | function "(" argument ")" | SUBSTRING "(" argument "," p ["," l] ")"
// A dotted name (A.B.C) is read whole; a name must be a field of the store ("Field %s not
// found"). Keywords are found in any case. Inside a string two apostrophes stand for one.
// BETWEEN and NOT BETWEEN are rewritten into AND / OR of two comparisons that share the
// tested node; IS NULL becomes "= NULL", IS NOT NULL "<> NULL"; a unary minus becomes
// "-1 * x". A function keyword that no "(" follows names a field of that name. GETDATE is the
// local date and time when the condition is prepared.
//
// Tree shape. All nodes of a condition are chained through NextNode (newest first, from
// FirstNode) and freed together. A function call yields its first argument node (an
// ntField or ntValue), whose LeftOperand is the function node; further arguments hang
// from the first through RightOperand. A nested call as an argument is an ntValue whose
// ValueExpr is that call. An IN list is one ntValue holding a variant array (element type
// varVariant, bounds 0..count-1): integers as 64-bit integers, other numbers as doubles
// (the list is read with "." as decimal separator whatever the locale), strings as texts.
//
// Evaluation (TData::EvalNode and friends, MemDataFilterEval.cpp) runs a tree against a
// record and answers a variant, normally a Boolean; see MemDataStore.h.
//
// Threads: the tables are built at load and only read afterwards. A condition and its
// parser belong to one record store and are used by one thread at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/CRParser.h"
#include "platform/Classes.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TData;
class TFieldDesc;

// --- Lexem codes of the language ------------------------------------------------------------

// The symbols.
constexpr int32_t lxfEqual = 1;         // =
constexpr int32_t lxfMore = 2;          // >
constexpr int32_t lxfLess = 3;          // <
constexpr int32_t lxfMoreEqual = 4;     // >=
constexpr int32_t lxfLessEqual = 5;     // <=
constexpr int32_t lxfNoEqual = 6;       // <>
constexpr int32_t lxfLeftParen = 7;     // (
constexpr int32_t lxfInList = 8;        // the "(" that opens an IN list (set by the parser)
constexpr int32_t lxfRightParen = 9;    // )
constexpr int32_t lxfMinus = 10;        // -
constexpr int32_t lxfPlus = 11;         // +
constexpr int32_t lxfMul = 12;          // *
constexpr int32_t lxfDiv = 13;          // /
constexpr int32_t lxfLeftBracket = 14;  // [
constexpr int32_t lxfRightBracket = 15; // ]
// The keywords.
constexpr int32_t lxfAND = 16;
constexpr int32_t lxfFALSE = 17;
constexpr int32_t lxfIS = 18;
constexpr int32_t lxfLIKE = 19;
constexpr int32_t lxfNOT = 20;
constexpr int32_t lxfNULL = 21;
constexpr int32_t lxfOR = 22;
constexpr int32_t lxfTRUE = 23;
constexpr int32_t lxfIN = 24;
constexpr int32_t lxfLOWER = 25;
constexpr int32_t lxfUPPER = 26;
constexpr int32_t lxfBETWEEN = 27;
constexpr int32_t lxfYEAR = 28;
constexpr int32_t lxfMONTH = 29;
constexpr int32_t lxfDAY = 30;
constexpr int32_t lxfHOUR = 31;
constexpr int32_t lxfMINUTE = 32;
constexpr int32_t lxfSECOND = 33;
constexpr int32_t lxfGETDATE = 34;
constexpr int32_t lxfDATE = 35;
constexpr int32_t lxfTIME = 36;
constexpr int32_t lxfTRIM = 37;
constexpr int32_t lxfTRIMLEFT = 38;
constexpr int32_t lxfTRIMRIGHT = 39;
constexpr int32_t lxfSUBSTRING = 40;    // SUBSTRING and SUBSTR

// The process-wide tables, built at load (nullptr before and after).
TLexemList* FilterSymbolTable();
TLexemList* FilterKeywordTable();

// --- The expression tree ----------------------------------------------------------------------

// The node kinds (one byte). The parser never produces ntTrue, ntFalse, ntBetween,
// ntNotBetween or ntMatch to ntIsNotNull; ntUnknown never stands in a finished tree.
enum TExpressionType : uint8_t {
  ntUnknown = 0,
  ntEqual = 1,
  ntMore = 2,
  ntLess = 3,
  ntMoreEqual = 4,
  ntLessEqual = 5,
  ntNoEqual = 6,
  ntAnd = 7,
  ntOr = 8,
  ntNot = 9,
  ntField = 10,
  ntValue = 11,
  ntTrue = 12,
  ntFalse = 13,
  ntLike = 14,
  ntNotLike = 15,
  ntIn = 16,
  ntNotIn = 17,
  ntLower = 18,
  ntUpper = 19,
  ntBetween = 20,
  ntNotBetween = 21,
  ntYear = 22,
  ntMonth = 23,
  ntDay = 24,
  ntHour = 25,
  ntMinute = 26,
  ntSecond = 27,
  ntDate = 28,
  ntTime = 29,
  ntTrim = 30,
  ntTrimLeft = 31,
  ntTrimRight = 32,
  ntSubstring = 33,
  ntPlus = 34,
  ntMinus = 35,
  ntMul = 36,
  ntDiv = 37,
  ntMatch = 38,
  ntGlob = 39,
  ntRegExp = 40,
  ntIsNull = 41,
  ntIsNotNull = 42
};

// The function kinds that hang from an ntField or ntValue node's LeftOperand.
constexpr bool IsFunctionNodeType(TExpressionType t) {
  return t == ntLower || t == ntUpper || (t >= ntYear && t <= ntSubstring);
}

struct TExpressionNode {
  // The node created before this one in the same condition.
  TExpressionNode* NextNode = nullptr;
  TExpressionType NodeType = ntUnknown;
  // First operand; for ntField / ntValue the function applied to the node's value, or nil.
  TExpressionNode* LeftOperand = nullptr;
  // Second operand; for a function argument the node of the next argument.
  TExpressionNode* RightOperand = nullptr;
  // ntValue standing for a nested function call: the node that gives the value.
  TExpressionNode* ValueExpr = nullptr;
  // ntField: the field.
  TFieldDesc* FieldDesc = nullptr;
  // ntValue: the literal (an array for an IN list); ntField: the field's name as written.
  Variant Value;
  // Set on the root when the tree reads a calculated or internal-calc field.
  bool UsesCalcFields = false;
};

// --- The lexer ---------------------------------------------------------------------------------

// The lexer of the language: the filter tables; quotes are ordinary symbols while
// InBrackets is set; inside a quoted string two apostrophes stand for one and do not end it
// (the string lexem's text keeps the pair).
class TBoolParser : public TParser {
  KESTRO_CLASS_META(TBoolParser, TParser, TParserClass)
 public:
  TBoolParser() = default;

  bool InBrackets = false;

 protected:
  void InitParser() override;
  bool IsStringQuote(char c) override;
  void SkipToChar(char c) override;
};

// --- Conditions ------------------------------------------------------------------------------

// A text of the language over the fields of a store and, once prepared, its tree.
class TCondition : public TObject {
  KESTRO_CLASS(TCondition, TObject)
 public:
  TCondition(TData* data, std::string_view text);
  ~TCondition() override;
  TCondition(const TCondition&) = delete;
  TCondition& operator=(const TCondition&) = delete;

  // The store whose fields the names refer to (not owned).
  TData* Data = nullptr;
  // The root of the prepared tree; nil when unprepared or for a blank text.
  TExpressionNode* Root = nullptr;
  // The newest node, head of the NextNode chain.
  TExpressionNode* FirstNode = nullptr;
  AnsiString Text;

  // Builds the tree from Text (dropping an old one first). A blank text leaves no tree.
  // On failure every node built so far is freed and the failure is passed on.
  virtual void Prepare();
  // Frees every node; Root nil.
  virtual void Unprepare();
  // The field a name of the text refers to, or nil.
  virtual TFieldDesc* GetField(std::string_view name);
  // Raises the class's "Illegal ... expression" exception.
  [[noreturn]] virtual void RaiseIllegal() = 0;

 protected:
  // The parse state, while Prepare runs.
  TBoolParser* Parser = nullptr;
  int32_t Code = lcEnd;
  AnsiString Lexem;

 private:
  TExpressionNode* NewNode(TExpressionType type);
  void NextLexem();
  TExpressionNode* ParseExpression();
  TExpressionNode* ParseTerm();
  TExpressionNode* ParseFactor();
  TExpressionNode* ParseRelation();
  TExpressionNode* ParseSum();
  TExpressionNode* ParseProduct();
  TExpressionNode* ParsePrimary();
  TExpressionNode* ParseFunction();
  TExpressionNode* ParseInList();
  TExpressionNode* ParseBracketedName();
  TExpressionNode* FieldNode(const AnsiString& name);
};

// The record filter of a store: "Illegal filter expression".
class TFilter : public TCondition {
  KESTRO_CLASS(TFilter, TCondition)
 public:
  using TCondition::TCondition;
  [[noreturn]] void RaiseIllegal() override;
};

// "Illegal aggregate expression".
class TAggregateExpression : public TCondition {
  KESTRO_CLASS(TAggregateExpression, TCondition)
 public:
  using TCondition::TCondition;
  [[noreturn]] void RaiseIllegal() override;
};

// "Illegal internal calc expression".
class TInternalCalcExpression : public TCondition {
  KESTRO_CLASS(TInternalCalcExpression, TCondition)
 public:
  using TCondition::TCondition;
  [[noreturn]] void RaiseIllegal() override;
};

// A condition that records must satisfy; its failure raises ErrorMessage.
class TConstraint : public TCondition {
  KESTRO_CLASS(TConstraint, TCondition)
 public:
  // Prepared at once when prepareNow.
  TConstraint(TData* data, std::string_view text, std::string_view errorMessage, bool prepareNow);

  AnsiString ErrorMessage;
  // TFieldConstraint: the name that stands for the constrained field's own value.
  AnsiString OwnFieldAlias;
  // A name of the text refers to a field other than the constrained one.
  bool ReferencesOtherFields = false;

  void Prepare() override;
  void Unprepare() override;
  // "Illegal constraint expression".
  [[noreturn]] void RaiseIllegal() override;
  // Raises a plain exception with ErrorMessage.
  [[noreturn]] void RaiseConstraintError() const;

 protected:
  // For descendants whose own constructor prepares (their GetField must already be theirs).
  TConstraint(TData* data, std::string_view text, std::string_view errorMessage);
};

// A constraint of one field. The first name of its text that no field of the store has
// stands for the constrained field (OwnFieldAlias); a name of another field sets
// ReferencesOtherFields.
class TFieldConstraint : public TConstraint {
  KESTRO_CLASS(TFieldConstraint, TConstraint)
 public:
  TFieldConstraint(TData* data, std::string_view text, std::string_view errorMessage, TFieldDesc* field,
                   bool prepareNow);

  TFieldDesc* Field = nullptr;

  TFieldDesc* GetField(std::string_view name) override;
};

// --- Pattern matching --------------------------------------------------------------------------

// Matches an 8-bit value against a pattern, case-sensitively: "%" and "*" match any run of
// characters (the empty one too), "_" any one character; "\" before "%", "*", "\" or "_"
// makes that character literal, before anything else (or at the end) it is itself.
bool MatchLike(std::string_view value, std::string_view pattern);

}  // namespace kestro
