// The connection pool unit of the data-access core.
//
// The unit is organised by topic; this header brings them together:
//   CRConnectionPoolParams.h   TCRConnectionParameters, the pool key
//   CRConnectionPoolPools.h    the pools: the abstract pool, the bounded local pool and
//                              the overflow pool; the wait limit and wait notifications
//   CRConnectionPoolManagers.h the pool managers with their validation threads, the
//                              process-wide list of managers and its lock
#pragma once

#include "dataaccess/CRConnectionPoolParams.h"
#include "dataaccess/CRConnectionPoolPools.h"
#include "dataaccess/CRConnectionPoolManagers.h"
