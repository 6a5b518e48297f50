// MemData, the record store frame.
#include "dataaccess/MemDataStore.h"

#include "typemap/CRDataTypeMap.h"

namespace kestro {

bool TDataMeta::IsBlobDataType(Word dataType) const {
  return dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo;
}

bool TDataMeta::IsObjectDataType(Word) const { return false; }

bool TDataMeta::IsComplexDataType(Word dataType) const {
  return IsBlobDataType(dataType) || IsObjectDataType(dataType);
}

bool TDataMeta::IsSharedObjectDataType(Word dataType) const {
  switch (dataType) {
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes:
    case dtVariant:
      return true;
    default:
      return IsComplexDataType(dataType);
  }
}

bool TDataMeta::HasValueLen(Word dataType) const {
  switch (dataType) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtFixedChar:
    case dtFixedWideChar:
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
    case dtGuid:
      return true;
    default:
      return false;
  }
}

}  // namespace kestro
