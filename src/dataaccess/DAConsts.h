// The message texts of the data-access classes.
//
// Texts with %s take their arguments through Format (platform/Format.h). Every class of
// the data-access core and of a database driver that reports one of these situations
// raises the text as it stands here.
//
// The texts of program faults (SInternalError, SFunctionNotOverriden,
// SProcedureNotOverriden) are shared with the layers beside this one and come from
// core/CRConsts.h.
#pragma once

#include "core/CRConsts.h"

namespace kestro {

// A feature the database or its driver lacks.
inline constexpr char SOperationNotSupported[] = "Operation is not supported by the database";

// Transactions.
inline constexpr char SNoConnectionsInTransaction[] = "There are no connections in the transaction";
inline constexpr char STransactionInactive[] = "Can't perform operation on inactive transaction";
inline constexpr char STransactionActive[] = "Can't perform operation on active transaction";

// Commands and parameters.
inline constexpr char SBulkNotAllowed[] = "The SQL statement is not allowable for a bulk operation";
inline constexpr char SInvalidBatchParamsCount[] = "Invalid batch parameters count";
inline constexpr char SArrayIndexOutOfRange[] = "Array index out of range";
// "<data type code>"
inline constexpr char SCannotEncryptType[] = "Data type can't be encrypted: %s";

}  // namespace kestro
