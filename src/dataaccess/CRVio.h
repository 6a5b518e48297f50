// The I/O unit of the data-access core.
//
// The unit is organised by topic; this header brings them together:
//   CRVioOptions.h   the transport option holders (proxy, HTTP tunnel, SSL, SSH) and their
//                    enumerations
//   CRVioComponent.h    the component base of the I/O handlers (owner and name)
//   CRVioChannel.h      the byte channel TCRVio with its receive thread, SocketException,
//                       the custom I/O handler TCRIOHandler with its client list, and
//                       TCRVioHandler, the channel over such a handler
//   CRVioWebHandler.h   TCRWebHandler, the buffered line reader and writer
#pragma once

#include "dataaccess/CRVioOptions.h"
#include "dataaccess/CRVioComponent.h"
#include "dataaccess/CRVioChannel.h"
#include "dataaccess/CRVioWebHandler.h"
