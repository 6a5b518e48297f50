// The text side of the variant rules: numbers, dates and Booleans to and from text.
#include "platform/DateTime.h"
#include "platform/Numbers.h"
#include "platform/VariantInternal.h"

namespace kestro {
namespace varimpl {

AnsiString IntText(int64_t v) { return Int64ToStr(v); }
AnsiString UIntText(uint64_t v) { return UIntToStr(v); }
AnsiString FloatText(double v, int digits) { return FloatToStrF(v, ffGeneral, digits, 0); }
AnsiString CurrText(Currency v) { return CurrToStr(v); }
AnsiString DateText(TDateTime v) { return DateTimeToStr(v); }
AnsiString BoolText(bool v) { return BoolToStr(v, true); }

bool TryTextToInt64(std::string_view s, int64_t& v) { return TryStrToInt64(AnsiString(s), v); }
bool TryTextToUInt64(std::string_view s, uint64_t& v) { return TryStrToUInt64(AnsiString(s), v); }
bool TryTextToFloat(std::string_view s, double& v) { return TryStrToFloat(AnsiString(s), v); }
void RaiseNotInteger(std::string_view s) {
  StrToInt64(AnsiString(s));
  RaiseVarCastError();  // not reached: the parser refused the text above
}
void RaiseNotFloat(std::string_view s) {
  StrToFloat(AnsiString(s));
  RaiseVarCastError();
}
Currency TextToCurr(std::string_view s) { return StrToCurr(AnsiString(s)); }
bool TextToBool(std::string_view s) { return StrToBool(AnsiString(s)); }
TDateTime TextToDate(std::string_view s) { return StrToDateTime(s); }

}  // namespace varimpl
}  // namespace kestro
