// JSON and BSON documents (unit ScJson), one header for all of it: the node tree
// (CRJsonModel.h), the value helpers (CRJsonHelpers.h: quoting, hex, object identifiers,
// decimal128), the writers (CRJsonWriter.h: JSON text, BSON), the readers (CRJsonReader.h:
// JSON text, BSON) and the serializer and deserializer between trees and them
// (CRJsonSerializer.h).
//
// Threads: a tree, a writer and a reader are used by one thread at a time.
#pragma once

#include "secure/web/CRJsonHelpers.h"
#include "secure/web/CRJsonModel.h"
#include "secure/web/CRJsonReader.h"
#include "secure/web/CRJsonSerializer.h"
#include "secure/web/CRJsonWriter.h"
