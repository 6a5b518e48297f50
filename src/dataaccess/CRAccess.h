// The abstract data-access classes: property ids, SQL information, the connection and the
// parts of the transaction, command and record set that a connection relies on.
//
// The unit is organised by topic; this header brings them together:
//   CRAccessProps.h        the generic property ids, option enumerations, common failures
//   CRAccessSQLInfo.h      TSQLInfo, TCRTablesInfo, TCRColumnsInfo
//   CRAccessTransaction.h  TCRTransaction
//   CRAccessCommand.h      TCRCommand
//   CRAccessRecordSet.h    TCRRecordSet
//   CRAccessConnection.h   TCRConnection, EFailOver, ExtractFieldName
#pragma once

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/CRAccessTransaction.h"
#include "dataaccess/CRAccessAlerter.h"
#include "dataaccess/CRAccessShared.h"
