// Shared internals of the Variant implementation files (not for other units).
#pragma once

#include "platform/Variant.h"

namespace kestro {

struct VariantAccess {
  static Variant::U& Data(Variant& v) noexcept { return v.u_; }
  static const Variant::U& Data(const Variant& v) noexcept { return v.u_; }
  static void SetTag(Variant& v, TVarType t) noexcept { v.vt_ = t; }
  // Installs a scalar into an Empty variant.
  template <class F>
  static void SetScalar(Variant& v, TVarType t, F&& fill) noexcept {
    v.u_.i64 = 0;
    fill(v.u_);
    v.vt_ = t;
  }
};

namespace varimpl {

// Arrays (VariantArray.cpp).
TVarArray* NewArray(std::span<const int32_t> bounds, TVarType elementType);
TVarArray* CopyArray(const TVarArray& src);
void FreeArray(TVarArray* a) noexcept;
// True for the element types arrays can hold.
bool IsArrayElementType(TVarType t) noexcept;

// The text conversions of the rule set (VariantText.cpp), on the platform's number and
// date functions and the process-wide format settings. The raising forms raise the
// parser's EConvertError.
AnsiString IntText(int64_t v);
AnsiString UIntText(uint64_t v);
AnsiString FloatText(double v, int digits);  // general form with that many digits
AnsiString CurrText(Currency v);
AnsiString DateText(TDateTime v);
AnsiString BoolText(bool v);
bool TryTextToInt64(std::string_view s, int64_t& v);
bool TryTextToUInt64(std::string_view s, uint64_t& v);
bool TryTextToFloat(std::string_view s, double& v);
[[noreturn]] void RaiseNotInteger(std::string_view s);
[[noreturn]] void RaiseNotFloat(std::string_view s);
Currency TextToCurr(std::string_view s);
bool TextToBool(std::string_view s);
TDateTime TextToDate(std::string_view s);

}  // namespace varimpl
}  // namespace kestro
