// The Firebird access classes.
//
// The unit is organised by topic; this header brings them together:
//   IBCClassesPath.h          the database path, the SSL options, the DPB names
//   IBCClassesConnection.h    TGDSConnection, the Firebird property ids, GDSClasses
//   IBCClassesTransaction.h   TGDSTransaction, the TPB names
//   IBCClassesDatabaseInfo.h  TGDSDatabaseInfo
//   IBCClassesDescs.h         TIBCSQLInfo, TIBCFieldDesc, TIBCParamDesc
//   IBCClassesRecordSet.h     TGDSRecordSet
#pragma once

#include "firebird/IBCClassesBlob.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesDatabaseInfo.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesPath.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCClassesTransaction.h"
