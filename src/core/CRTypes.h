// Base error types of the data-access stack.
#pragma once

#include "platform/Exceptions.h"

namespace kestro {

// An error with a 32-bit code, carried through the whole data-access stack.
class ECRError : public Exception {
  KESTRO_CLASS(ECRError, Exception)
 public:
  ECRError(int32_t errorCode, AnsiString message) : Exception(std::move(message)), error_code_(errorCode) {}
  int32_t ErrorCode() const { return error_code_; }

 private:
  int32_t error_code_;
};

}  // namespace kestro
