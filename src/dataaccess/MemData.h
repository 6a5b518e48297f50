// MemData: the record store of the data-access core, by topic:
//  - MemDataShared.h      shared objects (TSharedObject, TVariantObject, TCRCursor)
//  - MemDataStringHeap.h  the string heap of out-of-record strings and bytes
//  - MemDataObjects.h     object and array types, member paths, structured values
//  - MemDataFields.h      field descriptors, the busy hooks
//  - MemDataStore.h       the record store frame (TData), its class functions and the
//                         record layout
//  - MemDataBlocks.h      the record block allocator (TBlockManager)
//  - MemDataList.h        the in-memory record list (TMemData)
//  - MemDataBlob.h        blobs (TBlob, TCompressedBlob) over chains of pieces
//  - MemDataValues.h      the value-access procedures (rounding, line breaks, date forms,
//                         the decimal variant); TData's field access is implemented in
//                         MemDataValues.cpp, MemDataVariants.cpp and MemDataBlobFields.cpp
#pragma once

#include "dataaccess/MemDataBlocks.h"
#include "dataaccess/MemDataCompare.h"
#include "dataaccess/MemDataFields.h"
#include "dataaccess/MemDataList.h"
#include "dataaccess/MemDataObjects.h"
#include "dataaccess/MemDataStore.h"
#include "dataaccess/MemDataValues.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "datavalues/MemDataStringHeap.h"
