// Evaluation of expression trees against a record, and the pattern matcher.
#include <cmath>
#include <limits>

#include "dataaccess/MemDataFields.h"
#include "dataaccess/MemDataFilter.h"
#include "dataaccess/MemDataStore.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// --- MatchLike ---------------------------------------------------------------------------------

namespace {

// ValueRanOut is kept apart from NoMatch so that a wildcard search can stop early: the value ended
// while the pattern still wanted a character, and a later start would leave even fewer characters.
enum class TMatch { Match, NoMatch, ValueRanOut };

// "_" is left out because it takes exactly one character and needs no search; MatchFrom handles it
// as an ordinary step.
bool IsWildcard(char c) { return c == '%' || c == '*'; }
bool IsEscapable(char c) { return c == '%' || c == '*' || c == '\\' || c == '_'; }

// Matches value from vi against pattern from pi, recursing only after a wildcard. For "abc"
// against "a%c", "a" is taken, the rest "c" fails at "b" with NoMatch, is tried again one position
// on and matches there.
TMatch MatchFrom(std::string_view value, size_t vi, std::string_view pattern, size_t pi) {
  while (pi < pattern.size()) {
    const char p = pattern[pi];
    if (IsWildcard(p)) {
      while (pi < pattern.size() && IsWildcard(pattern[pi])) ++pi;
      // A wildcard at the end accepts whatever is left. This stands before the end-of-value test
      // below, so "abc" matches "abc%" although no character remains for the "%".
      if (pi == pattern.size()) return TMatch::Match;
      // The rest of the pattern at this value position, then at each following one; once
      // the value runs out no later position can match either.
      for (size_t k = vi;; ++k) {
        const TMatch r = MatchFrom(value, k, pattern, pi);
        // Only NoMatch moves on to the next position. Match and ValueRanOut go straight up through
        // enclosing wildcards as well, which keeps patterns with several "%" from retrying
        // hopeless positions.
        if (r != TMatch::NoMatch) return r;
        if (k >= value.size()) return TMatch::ValueRanOut;
      }
    }
    if (vi >= value.size()) return TMatch::ValueRanOut;
    // The length test lets a backslash at the end of the pattern fall through to the literal
    // comparison, where it stands for itself.
    if (p == '\\' && pi + 1 < pattern.size() && IsEscapable(pattern[pi + 1])) {
      if (value[vi] != pattern[pi + 1]) return TMatch::NoMatch;
      // The escape pair uses two pattern characters but one value character, so "50\%" matches the
      // three characters "50%".
      pi += 2;
    } else if (p == '_') {
      ++pi;
    } else {
      if (value[vi] != p) return TMatch::NoMatch;
      ++pi;
    }
    ++vi;
  }
  // Left-over value text is NoMatch, not ValueRanOut, because a later start may still fit. With
  // "abab" against "%ab", the try at position 0 ends here with two characters left, and the try at
  // position 2 matches.
  return vi == value.size() ? TMatch::Match : TMatch::NoMatch;
}

bool IsDateType(Word dataType) { return dataType == dtDate || dataType == dtTime || dataType == dtDateTime; }

bool IsCalcField(const TFieldDesc* field) {
  return field->FieldDescKind == fdkCalculated || field->FieldDescKind == fdkInternalCalc;
}

// A truth test that takes Null (and Empty) for False.
bool IsTrue(const Variant& v) { return !v.IsClear() && v.AsBoolean(); }

// Characters up to code 32 dropped from the start and / or the end of a UTF-16 text.
WideString TrimWide(const WideString& s, bool left, bool right) {
  size_t begin = 0;
  size_t end = s.size();
  if (left) {
    while (begin < end && s[begin] <= u' ') ++begin;
  }
  // The end never passes begin, so a text of blanks only gives an empty result: for two blanks
  // begin and end are both 2 and the length is 0.
  if (right) {
    while (end > begin && s[end - 1] <= u' ') --end;
  }
  return s.substr(begin, end - begin);
}

TDateTime StringAsDate(const Variant& v) { return StrToDate(VarToStr(v)); }
TDateTime StringAsTime(const Variant& v) { return StrToTime(VarToStr(v)); }

// The function of an ntField / ntValue node applied to its (non-Null) value. The further
// arguments of SUBSTRING are the literals of the argument nodes, not evaluated.
Variant ApplyFunction(const TExpressionNode* argNode, const Variant& value) {
  // Callers must have checked HasFunction first, since the function node is read here without a
  // test, and must not pass Null.
  const TExpressionNode* function = argNode->LeftOperand;
  switch (function->NodeType) {
    case ntLower:
      return Variant(AnsiLowerCase(VarToStr(value)));
    case ntUpper:
      return Variant(AnsiUpperCase(VarToStr(value)));
    case ntYear:
    case ntMonth:
    case ntDay: {
      const TDateTime dt = VarIsStr(value) ? StringAsDate(value) : value.AsDate();
      Word year = 0, month = 0, day = 0;
      DecodeDate(dt, year, month, day);
      const Word part = function->NodeType == ntYear ? year : function->NodeType == ntMonth ? month : day;
      return Variant(static_cast<unsigned short>(part));
    }
    case ntHour:
    case ntMinute:
    case ntSecond: {
      const TDateTime dt = VarIsStr(value) ? StringAsTime(value) : value.AsDate();
      Word hour = 0, minute = 0, second = 0, msec = 0;
      DecodeTime(dt, hour, minute, second, msec);
      const Word part = function->NodeType == ntHour ? hour : function->NodeType == ntMinute ? minute : second;
      return Variant(static_cast<unsigned short>(part));
    }
    case ntDate:
      if (VarIsStr(value)) return Variant::FromDate(StringAsDate(value));
      // The whole part of a date-time is the day and the fraction is the time, so 45000.75 gives
      // 45000 here, and 0.75 (18:00) under ntTime below.
      return Variant::FromDate(std::trunc(value.AsDouble()));
    case ntTime: {
      if (VarIsStr(value)) return Variant::FromDate(StringAsTime(value));
      const TDateTime dt = value.AsDate();
      return Variant::FromDate(dt - std::trunc(dt));
    }
    case ntTrim:
      return Variant(TrimWide(VarToWideStr(value), true, true));
    case ntTrimLeft:
      return Variant(TrimWide(VarToWideStr(value), true, false));
    case ntTrimRight:
      return Variant(TrimWide(VarToWideStr(value), false, true));
    case ntSubstring: {
      const AnsiString text = VarToStr(value);
      // Arguments form a chain: for SUBSTRING(Name, 2, 3) the Name node's RightOperand holds 2,
      // and that node's RightOperand holds 3. Without a position the whole text is returned;
      // without a length the largest 32-bit integer is used.
      const TExpressionNode* posArg = argNode->RightOperand;
      if (posArg == nullptr) return Variant(text);
      const int64_t position = posArg->Value.AsInteger();
      const TExpressionNode* lenArg = posArg->RightOperand;
      const int64_t length =
          lenArg != nullptr ? lenArg->Value.AsInteger() : static_cast<int64_t>(std::numeric_limits<int32_t>::max());
      return Variant(Copy(text, position, length));
    }
    default:
      RaiseAssertion("MemData", __LINE__, "Unknown function node");
  }
}

// The node type has to be tested first, because LeftOperand means "function" only on ntField and
// ntValue nodes; on other kinds it is the first operand.
bool HasFunction(const TExpressionNode* node) {
  return (node->NodeType == ntField || node->NodeType == ntValue) && node->LeftOperand != nullptr &&
         IsFunctionNodeType(node->LeftOperand->NodeType);
}

// The ranges depend on the numeric order of TExpressionType, so a kind inserted in the enum can
// change what is caught here. ntAnd and ntOr are left out on purpose of evaluation: they may skip
// their right side, while these kinds read both operands.
bool IsTwoOperandNode(TExpressionType t) {
  return (t >= ntEqual && t <= ntNoEqual) || (t >= ntLike && t <= ntNotIn) || (t >= ntPlus && t <= ntDiv);
}

bool IsArithmeticNode(TExpressionType t) { return t >= ntPlus && t <= ntDiv; }

// Two dates equal to the millisecond. The magnitudes are rounded alike on both sides of
// the epoch; the signs must agree too, so that dates mirrored around 1899-12-30 differ.
bool SameDateToMs(const Variant& a, const Variant& b) {
  const double da = a.AsDouble();
  const double db = b.AsDouble();
  // One day is 86400000 ms and adding 0.5 before truncation rounds to the nearest. 0.5 and
  // 0.500000001 both become 43200000 and are equal; 0.25 and -0.25 have the same magnitude but
  // fail the sign test. A magnitude of 0 skips that test, so tiny values on either side of zero
  // are equal.
  const double x = std::trunc(std::fabs(da) * 86400000.0 + 0.5);
  const double y = std::trunc(std::fabs(db) * 86400000.0 + 0.5);
  return x == y && (x == 0 || (da < 0) == (db < 0));
}

// A string operand against a date field becomes a date-time: parsed as a date and time
// when it reads as one, else by the variant conversion (which raises on other text).
void StringToDate(Variant& v) {
  if (!VarIsStr(v)) return;
  TDateTime dt = 0;
  if (TryStrToDateTime(VarToStr(v), dt))
    v = Variant::FromDate(dt);
  else
    v = Variant::FromDate(v.AsDate());
}

// The equality, pattern and membership tests of two operands (ntEqual, ntNoEqual, ntLike,
// ntNotLike, ntIn, ntNotIn): v2 an array for IN, a pattern test for a text.
bool MatchOperands(TExpressionType kind, const Variant& v1, const Variant& v2, bool booleanNode, bool negatedLike) {
  // Tests v1 against one value, either v2 itself or an element of the IN list. A text v1 is
  // matched as a pattern under "=" too, so Name = 'A%' finds "Adam". A text on the right also
  // makes other left values match as text, except under ntEqual.
  auto test = [&](const Variant& w) -> bool {
    // Against NULL (IS [NOT] NULL) a text is no pattern: an empty text is not Null.
    if (!w.IsNull() && ((VarIsStr(v1) && w.VType() != varDate) || (VarIsStr(w) && kind != ntEqual))) {
      const bool match = MatchLike(VarToStr(v1), VarToStr(w));
      return negatedLike ? !match : match;
    }
    if (booleanNode) {
      // AsBoolean is used only when both sides have a value; with a Null on either side the
      // variant comparison decides.
      if (v1.IsNull() || w.IsNull()) return v1 == w;
      return v1.AsBoolean() == w.AsBoolean();
    }
    if (v1.VType() == varDate && w.VType() == varDate) return SameDateToMs(v1, w);
    return v1 == w;
  };
  bool found = false;
  // The search stops at the first hit. An array without elements leaves found False, so ntIn
  // answers False and ntNotIn True.
  if ((kind == ntIn || kind == ntNotIn) && VarIsArray(v2)) {
    const int32_t low = VarArrayLowBound(v2, 1);
    const int32_t high = VarArrayHighBound(v2, 1);
    for (int32_t i = low; i <= high && !found; ++i) found = test(VarArrayGet(v2, {i}));
  } else {
    found = test(v2);
  }
  // The negative kinds are turned round once, after the whole list. For 2 NOT IN (1, 2) the second
  // element is found and the answer is False; negating each test instead would have accepted the 2
  // at element 1.
  if (kind == ntNoEqual || kind == ntNotLike || kind == ntNotIn) found = !found;
  return found;
}

// The arithmetic nodes (ntPlus, ntMinus, ntMul, ntDiv).
Variant Arithmetic(TExpressionType kind, const Variant& v1, const Variant& v2) {
  switch (kind) {
    case ntPlus: return v1 + v2;
    case ntMinus: return v1 - v2;
    case ntMul: return v1 * v2;
    default: break;
  }
  // Nothing divided by anything (or by nothing) is nothing, also by zero.
  if (v1.IsNull() || v2.IsNull()) return Variant::Null();
  // Division by zero gives a float special value instead of reaching the variant division: 0 / 0
  // is NaN, 5 / 0 is plus infinity and -5 / 0 is minus infinity.
  if (v2 == Variant(0)) {
    if (v1 == Variant(0)) return std::numeric_limits<float>::quiet_NaN();
    if (v1 > Variant(0)) return std::numeric_limits<float>::infinity();
    return -std::numeric_limits<float>::infinity();
  }
  return v1 / v2;
}

}  // namespace

bool MatchLike(std::string_view value, std::string_view pattern) {
  return MatchFrom(value, 0, pattern, 0) == TMatch::Match;
}

// --- TData evaluation -------------------------------------------------------------------------

void TData::Eval(Variant& result, TExpressionNode* node) {
  bool usesCalcFields = false;
  EvalEx(result, node, usesCalcFields);
}

void TData::EvalEx(Variant& result, TExpressionNode* node, bool& usesCalcFields) {
  // With no field and no value buffer, ReadNodeField takes all fields from filter_rec_buf_, so
  // that must already point to the record when Eval or EvalEx is called.
  EvalNode(result, node, nullptr, nullptr, 0, usesCalcFields);
}

// Evaluates as if field already held the value in valueBuf. Other stored fields still come from
// filter_rec_buf_, which the caller sets beforehand.
void TData::EvalForValue(Variant& result, TExpressionNode* node, TFieldDesc* field, void* valueBuf,
                         Word valueLen) {
  bool usesCalcFields = false;
  EvalNode(result, node, field, valueBuf, valueLen, usesCalcFields);
}

bool TData::EvalFilter(void* recBuf) {
  filter_rec_buf_ = recBuf;
  TExpressionNode* root = GetFilterExpression();
  // Without a filter expression the record passes; with one, a Null result rejects it.
  if (root == nullptr) return true;
  Variant result;
  bool usesCalcFields = false;
  EvalEx(result, root, usesCalcFields);
  return IsTrue(result);
}

void TData::CheckFieldConstraint(TFieldDesc* field, void* recBuf, void* valueBuf, Word valueLen,
                                 TConstraint* constraint) {
  filter_rec_buf_ = recBuf;
  // A constraint that is not prepared, or whose text is blank, has no Root and accepts any value.
  if (constraint == nullptr || constraint->Root == nullptr) return;
  Variant result;
  EvalForValue(result, constraint->Root, field, valueBuf, valueLen);
  // A Null value fails a constraint such as Price > 0, because an order comparison with Null is
  // False. A constraint that should admit Null has to say so with IS NULL.
  if (!IsTrue(result)) constraint->RaiseConstraintError();
}

// Constraints are checked in list order, and the first one that fails raises, so later ones are
// not evaluated.
void TData::CheckConstraints(void* recBuf, const std::vector<TConstraint*>& constraints) {
  for (TConstraint* constraint : constraints) {
    if (constraint == nullptr || constraint->Root == nullptr) continue;
    filter_rec_buf_ = recBuf;
    Variant result;
    bool usesCalcFields = false;
    EvalEx(result, constraint->Root, usesCalcFields);
    if (!IsTrue(result)) constraint->RaiseConstraintError();
  }
}

void TData::EvalNode(Variant& result, TExpressionNode* node, TFieldDesc* field, void* valueBuf, Word valueLen,
                     bool& usesCalcFields) {
  KESTRO_ASSERT(node != nullptr, "MemData");
  // Kinds that assign no result in the handlers below therefore answer False.
  result = false;
  const TEvalContext at{field, valueBuf, valueLen, usesCalcFields};
  // The handlers return whether a Null result may stay Null. With a plain field Price that is
  // Null, Price / 2 gives Null, the handler returns False and the result becomes False; with a
  // calculated field it stays Null.
  const bool nullStands =
      IsTwoOperandNode(node->NodeType) ? EvalTwoOperandNode(at, result, node) : EvalOneOperandNode(at, result, node);
  if (result.IsNull() && !nullStands) result = false;
}

void TData::ReadNodeField(const TEvalContext& at, const TExpressionNode* fieldNode, Variant& value) {
  // The value of an ntField node's field: the value under check from its buffer, a
  // calculated field from the buffer given with it, else the field of the filter record.
  TFieldDesc* f = fieldNode->FieldDesc;
  KESTRO_ASSERT(f != nullptr, "MemData");
  value.Clear();
  // When a new Price is checked by Price > Cost, Price is read from the value buffer and Cost from
  // the filter record. The buffer must be present, since evaluation without a value under check
  // passes none.
  if (f == at.Field && at.ValueBuf != nullptr)
    GetMappedDataAsVariant(f, at.ValueBuf, at.ValueLen, value, false, false);
  else if (f->FieldDescKind == fdkCalculated && at.ValueBuf != nullptr)
    GetMappedFieldAsVariant(f, at.ValueBuf, value, false, false);
  else
    GetMappedFieldAsVariant(f, filter_rec_buf_, value, false, false);
}

bool TData::EvalTwoOperandNode(const TEvalContext& at, Variant& result, TExpressionNode* node) {
  const TExpressionType kind = node->NodeType;
  TExpressionNode* operands[2] = {node->LeftOperand, node->RightOperand};
  KESTRO_ASSERT(operands[0] != nullptr && operands[1] != nullptr, "MemData");
  TEvalOperands ops;
  bool isDate[2] = {false, false};
  const bool likeNode = kind == ntLike || kind == ntNotLike;
  for (int side = 0; side < 2; ++side) EvalOperand(at, likeNode, side, operands[side], ops, isDate[side]);
  Variant& v1 = ops.Values[0];
  Variant& v2 = ops.Values[1];
  // A date field on one side turns a text on the other into a date-time. This comes before the
  // functions are applied, so they see the converted value.
  if (isDate[0]) StringToDate(v2);
  if (isDate[1]) StringToDate(v1);
  for (int side = 0; side < 2; ++side) {
    // Null skips the function and stays Null for the tests that follow.
    if (HasFunction(operands[side]) && !ops.Values[side].IsNull())
      ops.Values[side] = ApplyFunction(operands[side], ops.Values[side]);
  }

  const bool anyNull = v1.IsNull() || v2.IsNull();
  // Equality kinds are not caught here, because IS NULL arrives as ntEqual with a Null operand and
  // must be able to answer True.
  if (anyNull && (kind == ntMore || kind == ntLess || kind == ntMoreEqual || kind == ntLessEqual)) {
    result = false;
    return true;
  }
  // The flag is set while operands are read and is not cleared in these functions, so a calculated
  // field met earlier in the same evaluation counts here too.
  if (anyNull && at.UsesCalcFields && IsArithmeticNode(kind)) {
    result = Variant::Null();
    return true;
  }
  switch (kind) {
    case ntEqual: case ntNoEqual: case ntLike: case ntNotLike: case ntIn: case ntNotIn:
      result = MatchOperands(kind, v1, v2, ops.BooleanNode, ops.NegatedLike);
      break;
    case ntMore: result = v1 > v2; break;
    case ntLess: result = v1 < v2; break;
    case ntMoreEqual: result = v1 >= v2; break;
    case ntLessEqual: result = v1 <= v2; break;
    case ntPlus: case ntMinus: case ntMul: case ntDiv:
      result = Arithmetic(kind, v1, v2);
      break;
    default:
      break;
  }
  // True when an operand is a calculated field holding Null, which lets EvalNode keep a Null
  // result.
  return ops.NullFound;
}

void TData::EvalOperand(const TEvalContext& at, bool likeNode, int side, TExpressionNode* op, TEvalOperands& ops,
                        bool& isDate) {
  Variant& v = ops.Values[side];
  switch (op->NodeType) {
    case ntField: {
      ReadNodeField(at, op, v);
      const Word dataType = op->FieldDesc->DataType();
      if (IsDateType(dataType)) isDate = true;
      // Only a Boolean field on the left selects comparison by truth value in MatchOperands.
      if (side == 0 && dataType == dtBoolean) ops.BooleanNode = true;
      if (IsCalcField(op->FieldDesc)) {
        at.UsesCalcFields = true;
        if (v.IsNull()) ops.NullFound = true;
      }
      break;
    }
    case ntValue:
      // For UPPER(TRIM(Name)) the operand is an ntValue whose ValueExpr yields the trimmed name;
      // the caller then applies UPPER to it.
      if (op->ValueExpr != nullptr)
        EvalNode(v, op->ValueExpr, at.Field, at.ValueBuf, at.ValueLen, at.UsesCalcFields);
      else
        v = op->Value;
      break;
    case ntNot:
      if (side == 0 && likeNode) {
        // NOT x LIKE p as a primary: the pattern test of x, negated by the match.
        KESTRO_ASSERT(op->LeftOperand != nullptr, "MemData");
        EvalNode(v, op->LeftOperand, at.Field, at.ValueBuf, at.ValueLen, at.UsesCalcFields);
        ops.NegatedLike = true;
      } else {
        // Anywhere else NOT is an ordinary operand and gives a Boolean.
        EvalNode(v, op, at.Field, at.ValueBuf, at.ValueLen, at.UsesCalcFields);
      }
      break;
    case ntPlus:
    case ntMinus:
    case ntMul:
    case ntDiv:
      EvalNode(v, op, at.Field, at.ValueBuf, at.ValueLen, at.UsesCalcFields);
      break;
    default:
      break;  // comparisons, AND and OR give no operand value
  }
}

bool TData::EvalOneOperandNode(const TEvalContext& at, Variant& result, TExpressionNode* node) {
  switch (node->NodeType) {
    case ntAnd:
    case ntOr: {
      KESTRO_ASSERT(node->LeftOperand != nullptr && node->RightOperand != nullptr, "MemData");
      // The right side only when the left does not decide.
      Variant left;
      EvalNode(left, node->LeftOperand, at.Field, at.ValueBuf, at.ValueLen, at.UsesCalcFields);
      bool value = IsTrue(left);
      // One comparison serves both kinds: AND goes on when the left is True, OR when it is False.
      // A right side that is skipped does not set UsesCalcFields either.
      if (value == (node->NodeType == ntAnd)) {
        Variant right;
        EvalNode(right, node->RightOperand, at.Field, at.ValueBuf, at.ValueLen, at.UsesCalcFields);
        value = IsTrue(right);
      }
      result = value;
      return false;
    }
    case ntNot: {
      KESTRO_ASSERT(node->LeftOperand != nullptr, "MemData");
      Variant operand;
      EvalNode(operand, node->LeftOperand, at.Field, at.ValueBuf, at.ValueLen, at.UsesCalcFields);
      // An operand that is Null counts as False, so NOT over a Null Boolean field answers True.
      result = !IsTrue(operand);
      return false;
    }
    case ntField:
      return EvalFieldNode(at, result, node);
    case ntValue:
      if (node->ValueExpr != nullptr)
        EvalNode(result, node->ValueExpr, at.Field, at.ValueBuf, at.ValueLen, at.UsesCalcFields);
      else
        result = node->Value;
      if (HasFunction(node) && !result.IsNull()) result = ApplyFunction(node, result);
      // Returning False here turns a Null literal into False, so a condition that is just NULL
      // rejects the record.
      return false;
    case ntTrue:
      result = true;
      return false;
    case ntFalse:
      result = false;
      return false;
    default:
      RaiseAssertion("MemData", __LINE__, "Unknown expression node");
  }
}

// Serves a field that stands as a condition by itself or under AND, OR, NOT or a nested call. A
// plain Null field without a function returns False, so EvalNode makes it False; under a function
// Null is kept, so in UPPER(TRIM(Name)) the outer call sees Null and is skipped.
bool TData::EvalFieldNode(const TEvalContext& at, Variant& result, TExpressionNode* node) {
  bool nullFound = false;
  ReadNodeField(at, node, result);
  if (HasFunction(node)) {
    if (result.IsNull())
      nullFound = true;
    else
      result = ApplyFunction(node, result);
  }
  if (IsCalcField(node->FieldDesc)) {
    at.UsesCalcFields = true;
    if (result.IsNull()) nullFound = true;
  }
  return nullFound;
}

}  // namespace kestro
