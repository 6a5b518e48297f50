// The Firebird descriptors: field descriptor flags and the updating-table rule.
#include "firebird/IBCClassesDescs.h"

#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// The time-zone data types (TIME / TIMESTAMP WITH TIME ZONE, extended and plain forms).
constexpr Word kFirstTimeZoneType = 102;
constexpr Word kLastTimeZoneType = 105;

bool IsTimeZoneDataType(Word dataType) { return dataType >= kFirstTimeZoneType && dataType <= kLastTimeZoneType; }

}  // namespace

bool IsGDSSharedObjectDataType(Word dataType) {
  switch (dataType) {
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes:
    case dtVariant:
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtArray:
      return true;
    default:
      return IsTimeZoneDataType(dataType);
  }
}

// ---- TIBCFieldDesc ---------------------------------------------------------------------------

bool TIBCFieldDesc::IsFetchBufferDataType(Word dataType) {
  return dataType == dtWideString || IsGDSSharedObjectDataType(dataType);
}

bool TIBCFieldDesc::IsConversionDataType(Word dataType) {
  switch (dataType) {
    case dtString:
    case dtFMTBCD:
    case dtDate:
    case dtTime:
    case dtDateTime:
    case dtBytes:
    case dtVarBytes:
      return true;
    default:
      return IsFetchBufferDataType(dataType);
  }
}

void TIBCFieldDesc::SetDataType(Word value) {
  TFieldDesc::SetDataType(value);
  NeedsFetchBuffer = IsFetchBufferDataType(value);
  NeedsConversion = IsConversionDataType(value);
}

void TIBCFieldDesc::ApplyUpdatingTable(bool value, const TCRTableInfo* updatingTable) {
  if (IsComputed) return;
  if (FieldDescKind != fdkData) return;
  const bool otherTable = TableInfo == nullptr || TableInfo != updatingTable;
  if (value) {
    if (otherTable) ReadOnly = true;
  } else {
    ReadOnly = false;
    if (otherTable) Required = false;
  }
}

}  // namespace kestro
