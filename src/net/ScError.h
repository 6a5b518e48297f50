// EScError, the secure library's exception: a message and one of the library's error codes
// (net/ScConsts.h). It stands in the transport layer because the TCP transport's proxy
// negotiation raises it too; secure/foundation/ScUtils.h includes this header, so the
// secure library's units and their callers find it there as before.
#pragma once

#include <initializer_list>
#include <string_view>

#include "net/ScConsts.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace kestro {

class EScError : public Exception {
  KESTRO_CLASS(EScError, Exception)
 public:
  // The code's text from the message table.
  explicit EScError(TScErrorCode code);
  EScError(TScErrorCode code, AnsiString message) : Exception(std::move(message)), error_code_(code) {}
  // The message Format(format, args) (Format's EConvertError for bad arguments).
  static EScError CreateFmt(std::string_view format, std::initializer_list<TVarRec> args, TScErrorCode code);

  TScErrorCode ErrorCode() const { return error_code_; }

 private:
  TScErrorCode error_code_;
};

// Raises EScError with the code's text.
[[noreturn]] void RaiseScError(TScErrorCode code);
// Raises EScError with the code's text (a format string) filled with the arguments.
[[noreturn]] void RaiseScErrorFmt(TScErrorCode code, std::initializer_list<TVarRec> args);

}  // namespace kestro
