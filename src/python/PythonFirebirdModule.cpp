/*
 * Fits the generic module start-up to Firebird by overriding its virtual class getters and type
 * maps. The start-up code asks the module-type class which error, connection, cursor, description
 * and information classes to create, and the answers here are the Firebird ones. The type maps
 * handle the few types that differ and pass the rest to the base.
 */
#include "python/PythonFirebirdModule.h"

#include "firebird/IBCCall.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCDataTypeMap.h"
#include "platform/Units.h"
#include "python/PythonConnection.h"
#include "python/PythonDescription.h"
#include "python/PythonInterBaseConnection.h"
#include "python/PythonInterBaseCursor.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// The module is the Firebird module: the default client library is Firebird's.
void SelectFirebirdClient() { GDSClientKind = 1; }

}  // namespace

KESTRO_UNIT("PythonFirebirdModule", uoPythonFirebirdModule, SelectFirebirdClient, nullptr);

// Only ptBinary differs: the base would give dtBlob. Text of size 70000, for example, goes on to
// the base and becomes dtMemo.
Word TPythonInterBaseCustomModuleMeta::PythonToDataType(TPythonType kind, int32_t size, Word& subType) const {
  if (kind == ptBinary) {
    subType = 0;
    return dtBytes;
  }
  return TPythonModuleMeta::PythonToDataType(kind, size, subType);
}

// The Firebird numbers are tested first, so they win over any equal number in the base's list. A
// blob reads as ptBytes here, while the base's own dtBlob gives ptBinary.
TPythonType TPythonInterBaseCustomModuleMeta::DataTypeToPython(Word code) const {
  switch (code) {
    case ibcDate: return ptDate;
    case ibcTime: return ptTime;
    case ibcTimestamp: return ptDateTime;
    case ibcBlob: return ptBytes;
    default: return TPythonModuleMeta::DataTypeToPython(code);
  }
}

// An empty list does not suppress the constant: AddTypeObjects still publishes ROWID, with no type
// numbers behind it.
std::vector<Word> TPythonInterBaseCustomModule::GetDbTypeCodes(TPythonDbType family) const {
  switch (family) {
    case pdString: return {ibcChar, ibcVarchar, ibcText};
    case pdBinary: return {ibcBinary, ibcVarbinary, ibcBlob};
    case pdNumber:
      return {ibcBoolean, ibcSmallint, ibcInteger, ibcBigint, ibcFloat, ibcDouble, ibcDecimal, ibcNumeric};
    case pdDateTime: return {ibcTimestamp, ibcDate, ibcTime};
    default: return {};
  }
}

const TPythonModuleMeta* TPythonInterBaseCustomModuleTypeMeta::ModuleClass() const {
  return TPythonInterBaseCustomModule::StaticClass();
}

TPythonObjectTypeClass TPythonInterBaseCustomModuleTypeMeta::ErrorTypeClass() const {
  return TPythonInterBaseErrorType::StaticClass();
}

const TPythonModuleMeta* TPythonFirebirdModuleTypeMeta::ModuleClass() const {
  return TPythonFirebirdModule::StaticClass();
}

TPythonModuleInfoClass TPythonFirebirdModuleTypeMeta::ModuleInfoClass() const {
  return TPythonFirebirdModuleInfo::StaticClass();
}

TPythonObjectTypeClass TPythonFirebirdModuleTypeMeta::ConnectionTypeClass() const {
  return TPythonFirebirdConnectionType::StaticClass();
}

TPythonObjectTypeClass TPythonFirebirdModuleTypeMeta::CursorTypeClass() const {
  return TPythonInterBaseCursorType::StaticClass();
}

TPythonObjectTypeClass TPythonFirebirdModuleTypeMeta::DescriptionTypeClass() const {
  return TPythonDescriptionType::StaticClass();
}

const TCRConnectionClass* TPythonFirebirdModuleTypeMeta::DataConnectionClass() const {
  return TGDSConnection::StaticClass();
}

}  // namespace kestro
