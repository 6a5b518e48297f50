#include "firebird/IBCError.h"

namespace kestro {

bool EIBCError::IsFatalError(int32_t errorNumber) {
  switch (errorNumber) {
    case 335544528:  // shutdown: database shut down
    case 335544648:  // conn_lost: connection lost to pipe server
    case 335544721:  // network_error: unable to complete network request to host
    case 335544726:  // net_read_err: error reading data from the connection
    case 335544727:  // net_write_err: error writing data to the connection
    case 335544741:  // lost_db_connection: connection lost to database
    case 335544856:  // att_shutdown: connection shutdown
      return true;
    default:
      return false;
  }
}

void RaiseError(const AnsiString& msg) { throw Exception(msg); }

void RaiseIBCError(int32_t errorCode, int32_t errorNumber, const AnsiString& msg, const AnsiString& sqlErrMsg,
                   const AnsiString& sqlState) {
  throw EIBCError(errorCode, errorNumber, msg, sqlErrMsg, sqlState);
}

}  // namespace kestro
