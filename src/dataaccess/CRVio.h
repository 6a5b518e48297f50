// The I/O unit of the data-access core.
//
// The unit is organised by topic; this header brings them together:
//   CRVioOptions.h   the transport option holders (proxy, HTTP tunnel, SSL, SSH) and their
//                    enumerations
#pragma once

#include "dataaccess/CRVioOptions.h"
