// The connection pool unit of the data-access core.
//
// The unit is organised by topic; this header brings them together:
//   CRConnectionPoolParams.h   TCRConnectionParameters, the pool key
#pragma once

#include "dataaccess/CRConnectionPoolParams.h"
