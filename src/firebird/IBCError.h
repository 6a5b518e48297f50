// Client errors of the Firebird access layer.
//
// EIBCError is what a failed client call becomes: the SQLCODE as the error code, the
// client's message lines (joined by line feeds) as the message, the SQL
// message of the SQLCODE, the client error number and the SQLSTATE. Misuse and state
// errors of the Firebird classes are plain errors raised through RaiseError.
#pragma once

#include <cstdint>

#include "core/CRTypes.h"

namespace kestro {

class EIBCError : public ECRError {
  KESTRO_CLASS(EIBCError, ECRError)
 public:
  EIBCError(int32_t errorCode, int32_t errorNumber, AnsiString msg, AnsiString sqlErrMsg, AnsiString sqlState)
      : ECRError(errorCode, std::move(msg)),
        SqlErrMsg(std::move(sqlErrMsg)),
        ErrorNumber(errorNumber),
        SQLState(std::move(sqlState)) {}

  // True for the error numbers that mean the attachment to the server is lost or shut down.
  static bool IsFatalError(int32_t errorNumber);

  AnsiString SqlErrMsg;  // the SQL message of the SQLCODE
  int32_t ErrorNumber;   // the client error number (status vector element 1)
  AnsiString SQLState;   // five characters, or empty when the client cannot tell it
};

// Raises a plain Exception with the text.
[[noreturn]] void RaiseError(const AnsiString& msg);

// Raises an EIBCError with these values.
[[noreturn]] void RaiseIBCError(int32_t errorCode, int32_t errorNumber, const AnsiString& msg,
                                const AnsiString& sqlErrMsg, const AnsiString& sqlState);

}  // namespace kestro
