#include "firebird/IBCError.h"

#include "firebird/IBCConsts.h"

namespace kestro {

bool EIBCError::IsFatalError(int32_t errorNumber) {
  switch (errorNumber) {
    case isc_shutdown:  // database shut down
    case isc_conn_lost:  // connection lost to pipe server
    case isc_network_error:  // unable to complete network request to host
    case isc_net_read_err:  // error reading data from the connection
    case isc_net_write_err:  // error writing data to the connection
    case isc_lost_db_connection:  // connection lost to database
    case isc_att_shutdown:  // connection shutdown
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
