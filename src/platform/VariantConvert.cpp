// Variant conversions, comparisons and arithmetic: the rule set written in Variant.h.
#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/CustomVariant.h"
#include "platform/StrUtils.h"
#include "platform/Variant.h"
#include "platform/VariantInternal.h"

namespace kestro {
namespace {

using i128 = __int128;

constexpr i128 kInt64Min = std::numeric_limits<int64_t>::min();
constexpr i128 kInt64Max = std::numeric_limits<int64_t>::max();
constexpr i128 kUInt64Max = std::numeric_limits<uint64_t>::max();

bool IsText(TVarType t) noexcept { return t == varString || t == varOleStr; }
bool IsObject(TVarType t) noexcept { return (t & varByRef) != 0 || t == varUnknown; }
bool IsArrayTag(TVarType t) noexcept { return (t & (varArray | varByRef)) == varArray; }

const TCustomVariantType& CustomTypeOf(TVarType t) {
  const TCustomVariantType* type = FindCustomVariantType(t);
  if (!type) RaiseVarBadType();
  return *type;
}

// The UTF-8 form of a text variant.
AnsiString Utf8Of(const Variant& v) {
  if (const AnsiString* s = v.StringPtr()) return *s;
  return Utf16ToUtf8(*v.WideStringPtr());
}

// ---- numbers ----

enum class NumKind { Int, Curr, Float };

struct Num {
  NumKind kind = NumKind::Int;
  i128 i = 0;      // Int: the value; Curr: the value times 10000
  double f = 0.0;  // Float
};

double NumToDouble(const Num& n) {
  switch (n.kind) {
    case NumKind::Int: return static_cast<double>(n.i);
    case NumKind::Curr: return static_cast<double>(n.i) / CurrencyScale;
    default: return n.f;
  }
}

// A scalar that is a number by the rule set (Empty 0, Boolean 1/0, integers, currency,
// floats and dates); false for other types.
bool ScalarNum(const Variant& v, Num& n) {
  const auto& u = VariantAccess::Data(v);
  switch (v.VType()) {
    case varEmpty: n = {NumKind::Int, 0, 0}; return true;
    case varBoolean: n = {NumKind::Int, u.b ? 1 : 0, 0}; return true;
    case varShortInt: n = {NumKind::Int, u.i8, 0}; return true;
    case varByte: n = {NumKind::Int, u.u8, 0}; return true;
    case varSmallint: n = {NumKind::Int, u.i16, 0}; return true;
    case varWord: n = {NumKind::Int, u.u16, 0}; return true;
    case varInteger: n = {NumKind::Int, u.i32, 0}; return true;
    case varLongWord: n = {NumKind::Int, u.u32, 0}; return true;
    case varInt64: n = {NumKind::Int, u.i64, 0}; return true;
    case varUInt64: n = {NumKind::Int, u.u64, 0}; return true;
    case varCurrency: n = {NumKind::Curr, u.i64, 0}; return true;
    case varSingle: n = {NumKind::Float, 0, u.f32}; return true;
    case varDouble: case varDate: n = {NumKind::Float, 0, u.f64}; return true;
    default: return false;
  }
}

// An unsigned integer text beyond the int64 range.
bool TryBigUnsigned(std::string_view s, i128& v) {
  uint64_t u;
  if (!varimpl::TryTextToUInt64(s, u)) return false;
  v = u;
  return true;
}

// Text read as a number in arithmetic and comparisons: an integer text as an integer,
// otherwise a float text.
Num TextNum(std::string_view s) {
  Num n;
  int64_t i;
  if (varimpl::TryTextToInt64(s, i)) {
    n.i = i;
    return n;
  }
  if (TryBigUnsigned(s, n.i)) return n;
  n.kind = NumKind::Float;
  if (!varimpl::TryTextToFloat(s, n.f)) varimpl::RaiseNotFloat(s);
  return n;
}

// Rounds to nearest, halves to even; +-1 means "overflow" to the caller through ok.
bool RoundFloat(double f, i128& out) {
  if (!std::isfinite(f)) return false;
  const double r = std::nearbyint(f);  // the default rounding mode: halves to even
  if (std::fabs(r) >= 18446744073709551616.0) return false;
  out = r < 0 ? -static_cast<i128>(static_cast<uint64_t>(-r)) : static_cast<i128>(static_cast<uint64_t>(r));
  return true;
}

// n / 10000 rounded to nearest, halves to even.
i128 UnscaleCurrency(i128 n) {
  i128 q = n / CurrencyScale, r = n % CurrencyScale;
  const i128 twice = (r < 0 ? -r : r) * 2;
  if (twice > CurrencyScale || (twice == CurrencyScale && (q % 2) != 0)) q += n < 0 ? -1 : 1;
  return q;
}

// Rejects the types that convert to nothing but themselves.
void CheckScalarSource(TVarType t) {
  if (t == varNull || IsObject(t) || (t & varArray)) RaiseVarCastError();
}

void IntegerRange(TVarType to, i128& lo, i128& hi) {
  switch (to) {
    case varShortInt: lo = INT8_MIN; hi = INT8_MAX; break;
    case varByte: lo = 0; hi = UINT8_MAX; break;
    case varSmallint: lo = INT16_MIN; hi = INT16_MAX; break;
    case varWord: lo = 0; hi = UINT16_MAX; break;
    case varInteger: lo = INT32_MIN; hi = INT32_MAX; break;
    case varLongWord: lo = 0; hi = UINT32_MAX; break;
    case varInt64: lo = kInt64Min; hi = kInt64Max; break;
    default: lo = 0; hi = kUInt64Max; break;  // varUInt64
  }
}

// The value as an integer of type `to` (range-checked).
i128 ToIntegerValue(const Variant& v, TVarType to) {
  const TVarType from = v.VType();
  CheckScalarSource(from);
  i128 r = 0;
  if (IsText(from)) {
    const AnsiString s = Utf8Of(v);
    int64_t i;
    double f;
    if (varimpl::TryTextToInt64(s, i)) {
      r = i;
    } else if (TryBigUnsigned(s, r)) {
    } else if (varimpl::TryTextToFloat(s, f)) {
      if (!RoundFloat(f, r)) RaiseVarOverflow(from, to);
    } else {
      varimpl::RaiseNotInteger(s);
    }
  } else {
    Num n;
    if (!ScalarNum(v, n)) RaiseVarCastError();
    switch (n.kind) {
      case NumKind::Int: r = n.i; break;
      case NumKind::Curr: r = UnscaleCurrency(n.i); break;
      case NumKind::Float:
        if (!RoundFloat(n.f, r)) RaiseVarOverflow(from, to);
        break;
    }
  }
  i128 lo, hi;
  IntegerRange(to, lo, hi);
  if (r < lo || r > hi) RaiseVarOverflow(from, to);
  return r;
}

double ToDoubleValue(const Variant& v) {
  const TVarType from = v.VType();
  CheckScalarSource(from);
  if (IsText(from)) {
    const AnsiString s = Utf8Of(v);
    double f;
    int64_t i;
    if (varimpl::TryTextToFloat(s, f)) return f;
    if (varimpl::TryTextToInt64(s, i)) return static_cast<double>(i);
    varimpl::RaiseNotFloat(s);
  }
  Num n;
  if (!ScalarNum(v, n)) RaiseVarCastError();
  return NumToDouble(n);
}

float ToSingleValue(const Variant& v) {
  const double d = ToDoubleValue(v);
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) RaiseVarOverflow(v.VType(), varSingle);
  return static_cast<float>(d);
}

Currency ToCurrencyValue(const Variant& v) {
  const TVarType from = v.VType();
  CheckScalarSource(from);
  if (IsText(from)) return varimpl::TextToCurr(Utf8Of(v));
  Num n;
  if (!ScalarNum(v, n)) RaiseVarCastError();
  i128 r = 0;
  switch (n.kind) {
    case NumKind::Int: r = n.i * CurrencyScale; break;
    case NumKind::Curr: r = n.i; break;
    case NumKind::Float: {
      const long double scaled = static_cast<long double>(n.f) * CurrencyScale;
      if (!std::isfinite(scaled) || std::fabs(scaled) >= 9223372036854775808.0L) RaiseVarOverflow(from, varCurrency);
      r = static_cast<i128>(std::nearbyintl(scaled));
      break;
    }
  }
  if (r < kInt64Min || r > kInt64Max) RaiseVarOverflow(from, varCurrency);
  return static_cast<Currency>(r);
}

TDateTime ToDateValue(const Variant& v) {
  const TVarType from = v.VType();
  CheckScalarSource(from);
  if (IsText(from)) return varimpl::TextToDate(Utf8Of(v));
  Num n;
  if (!ScalarNum(v, n)) RaiseVarCastError();
  return NumToDouble(n);
}

bool ToBooleanValue(const Variant& v) {
  const TVarType from = v.VType();
  CheckScalarSource(from);
  if (IsText(from)) return varimpl::TextToBool(Utf8Of(v));
  Num n;
  if (!ScalarNum(v, n)) RaiseVarCastError();
  return n.kind == NumKind::Float ? n.f != 0.0 : n.i != 0;
}

AnsiString ToStringValue(const Variant& v) {
  const auto& u = VariantAccess::Data(v);
  switch (v.VType()) {
    case varEmpty: return AnsiString();
    case varString: return u.str;
    case varOleStr: return Utf16ToUtf8(u.wstr);
    case varBoolean: return varimpl::BoolText(u.b != 0);
    case varShortInt: return varimpl::IntText(u.i8);
    case varByte: return varimpl::IntText(u.u8);
    case varSmallint: return varimpl::IntText(u.i16);
    case varWord: return varimpl::IntText(u.u16);
    case varInteger: return varimpl::IntText(u.i32);
    case varLongWord: return varimpl::IntText(u.u32);
    case varInt64: return varimpl::IntText(u.i64);
    case varUInt64: return varimpl::UIntText(u.u64);
    case varSingle: return varimpl::FloatText(u.f32, 7);
    case varDouble: return varimpl::FloatText(u.f64, 15);
    case varCurrency: return varimpl::CurrText(u.i64);
    case varDate: return varimpl::DateText(u.f64);
    default: RaiseVarCastError();
  }
}

// Custom source: the variant its CastTo gives (checked to be of type `to`).
Variant CustomCastTo(const Variant& v, TVarType to) {
  Variant d;
  CustomTypeOf(v.VType()).CastTo(d, v, to);
  if (d.VType() != to) RaiseVarCastError();
  return d;
}

// The variant `v` cast to custom type `type`.
Variant CastToCustom(const TCustomVariantType& type, const Variant& v) {
  if (v.VType() == type.VarType()) return v;
  Variant d;
  type.Cast(d, v);
  if (d.VType() != type.VarType()) RaiseVarCastError();
  return d;
}

Variant MakeScalar(TVarType t, i128 value) {
  Variant v;
  VariantAccess::SetScalar(v, t, [&](auto& u) {
    switch (t) {
      case varShortInt: u.i8 = static_cast<int8_t>(value); break;
      case varByte: u.u8 = static_cast<uint8_t>(value); break;
      case varSmallint: u.i16 = static_cast<int16_t>(value); break;
      case varWord: u.u16 = static_cast<uint16_t>(value); break;
      case varInteger: u.i32 = static_cast<int32_t>(value); break;
      case varLongWord: u.u32 = static_cast<uint32_t>(value); break;
      case varInt64: case varCurrency: u.i64 = static_cast<int64_t>(value); break;
      default: u.u64 = static_cast<uint64_t>(value); break;
    }
  });
  return v;
}

}  // namespace

// ---- VarAsType ----

Variant VarAsType(const Variant& v, TVarType to) {
  const TVarType from = v.VType();
  if (to == from || to == varVariant) return v;
  if (to == varEmpty) return Variant();
  if (to == varNull) return Variant::Null();
  if (Variant::IsCustomCode(from)) return CustomCastTo(v, to);
  if (Variant::IsCustomCode(to)) return CastToCustom(CustomTypeOf(to), v);
  CheckScalarSource(from);
  switch (to) {
    case varShortInt: case varByte: case varSmallint: case varWord: case varInteger:
    case varLongWord: case varInt64: case varUInt64:
      return MakeScalar(to, ToIntegerValue(v, to));
    case varSingle: return Variant(ToSingleValue(v));
    case varDouble: return Variant(ToDoubleValue(v));
    case varCurrency: return Variant::FromCurrency(ToCurrencyValue(v));
    case varDate: return Variant::FromDate(ToDateValue(v));
    case varBoolean: return Variant(ToBooleanValue(v));
    case varString: return Variant(ToStringValue(v));
    case varOleStr:
      return Variant(from == varString ? Utf8ToUtf16(*v.StringPtr()) : Utf8ToUtf16(ToStringValue(v)));
    case varUnknown:
      RaiseVarCastError();
    default:
      if (to & (varArray | varByRef)) RaiseVarCastError();
      RaiseVarBadType();
  }
}

AnsiString VarToStr(const Variant& v) {
  if (v.IsNull()) return AnsiString();
  if (Variant::IsCustomCode(v.VType())) return CustomCastTo(v, varString).AsString();
  return ToStringValue(v);
}

WideString VarToWideStr(const Variant& v) {
  if (const WideString* w = v.WideStringPtr()) return *w;
  return Utf8ToUtf16(VarToStr(v));
}

// ---- typed getters ----

namespace {
template <class T>
T IntegerGetter(const Variant& v, TVarType to) {
  if (Variant::IsCustomCode(v.VType())) return static_cast<T>(ToIntegerValue(CustomCastTo(v, to), to));
  return static_cast<T>(ToIntegerValue(v, to));
}
}  // namespace

bool Variant::AsBoolean() const {
  if (vt_ == varBoolean) return u_.b != 0;
  if (IsCustomCode(vt_)) return CustomCastTo(*this, varBoolean).u_.b != 0;
  return ToBooleanValue(*this);
}
int8_t Variant::AsShortInt() const { return vt_ == varShortInt ? u_.i8 : IntegerGetter<int8_t>(*this, varShortInt); }
uint8_t Variant::AsByte() const { return vt_ == varByte ? u_.u8 : IntegerGetter<uint8_t>(*this, varByte); }
int16_t Variant::AsSmallint() const { return vt_ == varSmallint ? u_.i16 : IntegerGetter<int16_t>(*this, varSmallint); }
uint16_t Variant::AsWord() const { return vt_ == varWord ? u_.u16 : IntegerGetter<uint16_t>(*this, varWord); }
int32_t Variant::AsInteger() const { return vt_ == varInteger ? u_.i32 : IntegerGetter<int32_t>(*this, varInteger); }
uint32_t Variant::AsLongWord() const { return vt_ == varLongWord ? u_.u32 : IntegerGetter<uint32_t>(*this, varLongWord); }
int64_t Variant::AsInt64() const { return vt_ == varInt64 ? u_.i64 : IntegerGetter<int64_t>(*this, varInt64); }
uint64_t Variant::AsUInt64() const { return vt_ == varUInt64 ? u_.u64 : IntegerGetter<uint64_t>(*this, varUInt64); }

float Variant::AsSingle() const {
  if (vt_ == varSingle) return u_.f32;
  if (IsCustomCode(vt_)) return CustomCastTo(*this, varSingle).u_.f32;
  return ToSingleValue(*this);
}

double Variant::AsDouble() const {
  if (vt_ == varDouble || vt_ == varDate) return u_.f64;
  if (IsCustomCode(vt_)) return CustomCastTo(*this, varDouble).u_.f64;
  return ToDoubleValue(*this);
}

Extended Variant::AsExtended() const {
  switch (vt_) {
    case varInt64: return static_cast<Extended>(u_.i64);
    case varUInt64: return static_cast<Extended>(u_.u64);
    case varCurrency: return static_cast<Extended>(u_.i64) / CurrencyScale;
    default: return AsDouble();
  }
}

Currency Variant::AsCurrency() const {
  if (vt_ == varCurrency) return u_.i64;
  if (IsCustomCode(vt_)) return CustomCastTo(*this, varCurrency).u_.i64;
  return ToCurrencyValue(*this);
}

TDateTime Variant::AsDate() const {
  if (vt_ == varDate || vt_ == varDouble) return u_.f64;
  if (IsCustomCode(vt_)) return CustomCastTo(*this, varDate).u_.f64;
  return ToDateValue(*this);
}

AnsiString Variant::AsString() const {
  if (vt_ == varString) return u_.str;
  if (IsCustomCode(vt_)) return CustomCastTo(*this, varString).u_.str;
  CheckScalarSource(vt_);
  return ToStringValue(*this);
}

WideString Variant::AsWideString() const {
  if (vt_ == varOleStr) return u_.wstr;
  if (IsCustomCode(vt_)) return CustomCastTo(*this, varOleStr).u_.wstr;
  CheckScalarSource(vt_);
  return Utf8ToUtf16(ToStringValue(*this));
}

IInterface* Variant::AsUnknown() const {
  if (vt_ != varUnknown) RaiseVarCastError();
  return u_.unk;
}

// ---- comparison ----

namespace {

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

TVariantRelation FromSign(int c) { return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual); }

int CompareNums(const Num& a, const Num& b) {
  if (a.kind == NumKind::Float || b.kind == NumKind::Float) {
    const double x = NumToDouble(a), y = NumToDouble(b);
    const bool nx = std::isnan(x), ny = std::isnan(y);
    if (nx || ny) return nx && ny ? 0 : (nx ? -1 : 1);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  i128 x = a.i, y = b.i;
  if (a.kind != b.kind) {
    if (a.kind == NumKind::Int) x *= CurrencyScale;
    else y *= CurrencyScale;
  }
  return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareTexts(const Variant& a, const Variant& b) {
  const WideString* wa = a.WideStringPtr();
  const WideString* wb = b.WideStringPtr();
  if (wa && wb) return WideCompareStr(*wa, *wb);
  const AnsiString sa = a.IsEmpty() ? AnsiString() : Utf8Of(a);
  const AnsiString sb = b.IsEmpty() ? AnsiString() : Utf8Of(b);
  return CompareStr(sa, sb);
}

// Text against a non-text scalar: the text is converted to the other's kind.
Num TextAsKindOf(const Variant& text, TVarType other) {
  const AnsiString s = Utf8Of(text);
  if (other == varBoolean) return {NumKind::Int, varimpl::TextToBool(s) ? 1 : 0, 0};
  if (other == varDate) return {NumKind::Float, 0, varimpl::TextToDate(s)};
  return TextNum(s);
}

int CompareScalars(const Variant& a, const Variant& b) {
  const TVarType ta = a.VType(), tb = b.VType();
  if (ta == varEmpty && tb == varEmpty) return 0;
  if ((IsText(ta) || ta == varEmpty) && (IsText(tb) || tb == varEmpty)) return CompareTexts(a, b);
  Num x, y;
  if (IsText(ta)) x = TextAsKindOf(a, tb);
  else if (!ScalarNum(a, x)) RaiseVarInvalidOp();
  if (IsText(tb)) y = TextAsKindOf(b, ta);
  else if (!ScalarNum(b, y)) RaiseVarInvalidOp();
  return CompareNums(x, y);
}

}  // namespace

TVariantRelation VarCompareValue(const Variant& a, const Variant& b) {
  const TVarType ta = a.VType(), tb = b.VType();
  if (ta == varNull || tb == varNull) {
    if (ta == tb) return vrEqual;
    return ta == varNull ? vrLessThan : vrGreaterThan;
  }
  if (IsObject(ta) || IsObject(tb)) {
    const void* pa = ta == varUnknown ? static_cast<const void*>(a.AsUnknown()) : a.RefPointer();
    const void* pb = tb == varUnknown ? static_cast<const void*>(b.AsUnknown()) : b.RefPointer();
    return ta == tb && pa == pb ? vrEqual : vrNotEqual;
  }
  if (IsArrayTag(ta) || IsArrayTag(tb)) RaiseVarInvalidOp();
  if (Variant::IsCustomCode(ta)) {
    const TCustomVariantType& type = CustomTypeOf(ta);
    return FromSign(Sign(type.Compare(a, CastToCustom(type, b))));
  }
  if (Variant::IsCustomCode(tb)) {
    const TCustomVariantType& type = CustomTypeOf(tb);
    return FromSign(Sign(type.Compare(CastToCustom(type, a), b)));
  }
  return FromSign(CompareScalars(a, b));
}

bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }

namespace {
TVariantRelation OrderOf(const Variant& a, const Variant& b) {
  if (IsObject(a.VType()) || IsObject(b.VType())) RaiseVarInvalidOp();
  return VarCompareValue(a, b);
}
}  // namespace

bool operator<(const Variant& a, const Variant& b) { return OrderOf(a, b) == vrLessThan; }
bool operator<=(const Variant& a, const Variant& b) { return OrderOf(a, b) != vrGreaterThan; }
bool operator>(const Variant& a, const Variant& b) { return OrderOf(a, b) == vrGreaterThan; }
bool operator>=(const Variant& a, const Variant& b) { return OrderOf(a, b) != vrLessThan; }

// ---- arithmetic ----

namespace {

struct Operand {
  Num n;
  bool date = false;
  bool small = false;  // an integer of at most 32 bits (or Boolean / Empty)
};

Operand OperandOf(const Variant& v) {
  Operand o;
  const TVarType t = v.VType();
  if (IsText(t)) {
    o.n = TextNum(Utf8Of(v));
    return o;
  }
  if (!ScalarNum(v, o.n)) RaiseVarInvalidOp();
  o.date = t == varDate;
  switch (t) {
    case varEmpty: case varBoolean: case varShortInt: case varByte: case varSmallint:
    case varWord: case varInteger: case varLongWord:
      o.small = true;
      break;
    default:
      break;
  }
  return o;
}

[[noreturn]] void RaiseArithOverflow() { throw EVariantError("Variant overflow"); }
[[noreturn]] void RaiseZeroDivide() { throw EZeroDivide("Floating point division by zero"); }

Variant IntegerResult(i128 r, bool small) {
  if (small && r >= INT32_MIN && r <= INT32_MAX) return Variant(static_cast<int32_t>(r));
  if (r >= kInt64Min && r <= kInt64Max) return Variant(static_cast<int64_t>(r));
  if (r >= 0 && r <= kUInt64Max) return Variant(static_cast<uint64_t>(r));
  return Variant(static_cast<double>(r));
}

Variant Concatenate(const Variant& a, const Variant& b) {
  if (a.WideStringPtr() || b.WideStringPtr()) return Variant(VarToWideStr(a) + VarToWideStr(b));
  return Variant(VarToStr(a) + VarToStr(b));
}

}  // namespace

Variant VarBinaryOp(const Variant& a, const Variant& b, TVarOp op) {
  const TVarType ta = a.VType(), tb = b.VType();
  if (ta == varNull || tb == varNull) return Variant::Null();
  if (IsObject(ta) || IsObject(tb) || IsArrayTag(ta) || IsArrayTag(tb)) RaiseVarInvalidOp();
  if (Variant::IsCustomCode(ta)) {
    const TCustomVariantType& type = CustomTypeOf(ta);
    Variant left = a;
    type.BinaryOp(left, CastToCustom(type, b), op);
    return left;
  }
  if (Variant::IsCustomCode(tb)) {
    const TCustomVariantType& type = CustomTypeOf(tb);
    Variant left = CastToCustom(type, a);
    type.BinaryOp(left, b, op);
    return left;
  }
  if (ta == varEmpty && tb == varEmpty) return Variant();
  if (op == opAdd && (IsText(ta) || ta == varEmpty) && (IsText(tb) || tb == varEmpty)) return Concatenate(a, b);

  const Operand x = OperandOf(a), y = OperandOf(b);
  if (op == opDivide) {
    const double d = NumToDouble(y.n);
    if (d == 0.0) RaiseZeroDivide();
    return Variant(NumToDouble(x.n) / d);
  }
  if (x.n.kind == NumKind::Float || y.n.kind == NumKind::Float || x.date || y.date) {
    const double l = NumToDouble(x.n), r = NumToDouble(y.n);
    double result = 0;
    switch (op) {
      case opAdd: result = l + r; break;
      case opSubtract: result = l - r; break;
      default: result = l * r; break;
    }
    const bool date = (op == opAdd && (x.date || y.date)) || (op == opSubtract && x.date != y.date);
    return date ? Variant::FromDate(result) : Variant(result);
  }
  if (x.n.kind == NumKind::Curr || y.n.kind == NumKind::Curr) {
    i128 result = 0;
    if (op == opMultiply) {
      if (x.n.kind == NumKind::Curr && y.n.kind == NumKind::Curr) result = UnscaleCurrency(x.n.i * y.n.i);
      else result = x.n.i * y.n.i;  // one side unscaled: the product is scaled once
    } else {
      const i128 l = x.n.kind == NumKind::Curr ? x.n.i : x.n.i * CurrencyScale;
      const i128 r = y.n.kind == NumKind::Curr ? y.n.i : y.n.i * CurrencyScale;
      result = op == opAdd ? l + r : l - r;
    }
    if (result < kInt64Min || result > kInt64Max) RaiseArithOverflow();
    return Variant::FromCurrency(static_cast<Currency>(result));
  }
  i128 result = 0;
  bool overflow = false;
  switch (op) {
    case opAdd: result = x.n.i + y.n.i; break;
    case opSubtract: result = x.n.i - y.n.i; break;
    default: overflow = __builtin_mul_overflow(x.n.i, y.n.i, &result); break;
  }
  if (overflow) return Variant(static_cast<double>(static_cast<long double>(x.n.i) * static_cast<long double>(y.n.i)));
  return IntegerResult(result, x.small && y.small);
}

}  // namespace kestro
