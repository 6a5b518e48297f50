// The built-in conversion matrix that every converter manager starts with.
#include "typemap/CRDataTypeMap.h"

namespace kestro {

void TConverterManager::AddBuiltInConverters() {
  // The converter families register their pairs here as they are written.
}

}  // namespace kestro
