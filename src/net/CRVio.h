// The transport's channel unit.
//
// The unit is organised by topic; this header brings them together:
//   CRVioOptions.h      the transport option holders (proxy, HTTP tunnel, SSL, SSH) and their
//                       enumerations
//   CRVioChannel.h      the byte channel TCRVio with its receive thread, SocketException,
//                       the custom I/O handler TCRIOHandler with its client list, and
//                       TCRVioHandler, the channel over such a handler
//   CRVioWebHandler.h   TCRWebHandler, the buffered line reader and writer
// and the component base of the I/O handlers (platform/Components.h, owner and name).
#pragma once

#include "net/CRVioChannel.h"
#include "net/CRVioOptions.h"
#include "net/CRVioWebHandler.h"
#include "platform/Components.h"
