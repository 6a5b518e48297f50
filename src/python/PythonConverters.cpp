#include "python/PythonConverters.h"

#include "typemap/CRDataTypeMap.h"

namespace kestro {

void TPythonConverterManagerMeta::AddConverters(TConverterManager&) const {}

}  // namespace kestro
