#include "net/ScError.h"

namespace kestro {

EScError::EScError(TScErrorCode code) : Exception(AnsiString(ScErrorText(code))), error_code_(code) {}

EScError EScError::CreateFmt(std::string_view format, std::initializer_list<TVarRec> args, TScErrorCode code) {
  return EScError(code, Format(format, args));
}

void RaiseScError(TScErrorCode code) { throw EScError(code); }

void RaiseScErrorFmt(TScErrorCode code, std::initializer_list<TVarRec> args) {
  throw EScError::CreateFmt(ScErrorText(code), args, code);
}

}  // namespace kestro
