// The InterBase family of module classes and the Firebird module that PyInit_firebird
// builds: the Firebird error classes (prefix "IBC"), information texts, type maps and
// the Firebird connection class behind the module's connections.
#pragma once

#include "python/PythonModule.h"

namespace kestro {

// ---- The InterBase family ------------------------------------------------------------------

struct TPythonInterBaseCustomModuleMeta : TPythonModuleMeta {
  using TPythonModuleMeta::TPythonModuleMeta;
  // As the base, with binary values as dtBytes.
  Word PythonToDataType(TPythonType kind, int32_t size, Word& subType) const override;
  // The Firebird Date, Time, TimeStamp and Blob type numbers first, then the base.
  TPythonType DataTypeToPython(Word code) const override;
};

class TPythonInterBaseCustomModule : public TPythonModule {
  KESTRO_CLASS_META(TPythonInterBaseCustomModule, TPythonModule, TPythonInterBaseCustomModuleMeta)
 public:
  // The Firebird type numbers of each family: Char, Varchar, Text; Binary, Varbinary,
  // Blob; Boolean to Numeric; TimeStamp, Date, Time; none for ROWID and SPECIFIC.
  std::vector<Word> GetDbTypeCodes(TPythonDbType family) const override;
};

struct TPythonInterBaseCustomModuleTypeMeta : TPythonModuleTypeMeta {
  using TPythonModuleTypeMeta::TPythonModuleTypeMeta;
  const TPythonModuleMeta* ModuleClass() const override;
  TPythonObjectTypeClass ErrorTypeClass() const override;  // TPythonInterBaseErrorType
};

class TPythonInterBaseCustomModuleType : public TPythonModuleType {
  KESTRO_CLASS_META(TPythonInterBaseCustomModuleType, TPythonModuleType, TPythonInterBaseCustomModuleTypeMeta)
};

// ---- The Firebird module -------------------------------------------------------------------

struct TPythonFirebirdModuleMeta : TPythonInterBaseCustomModuleMeta {
  using TPythonInterBaseCustomModuleMeta::TPythonInterBaseCustomModuleMeta;
};

class TPythonFirebirdModule : public TPythonInterBaseCustomModule {
  KESTRO_CLASS_META(TPythonFirebirdModule, TPythonInterBaseCustomModule, TPythonFirebirdModuleMeta)
};

struct TPythonFirebirdModuleTypeMeta : TPythonInterBaseCustomModuleTypeMeta {
  using TPythonInterBaseCustomModuleTypeMeta::TPythonInterBaseCustomModuleTypeMeta;
  const TPythonModuleMeta* ModuleClass() const override;
  TPythonModuleInfoClass ModuleInfoClass() const override;  // TPythonFirebirdModuleInfo
  TPythonObjectTypeClass ConnectionTypeClass() const override;  // TPythonFirebirdConnectionType
  TPythonObjectTypeClass CursorTypeClass() const override;       // TPythonInterBaseCursorType
  TPythonObjectTypeClass DescriptionTypeClass() const override;  // TPythonDescriptionType
  // TGDSConnection: its map rules lead to the Firebird converter manager.
  const TCRConnectionClass* DataConnectionClass() const override;
};

class TPythonFirebirdModuleType : public TPythonInterBaseCustomModuleType {
  KESTRO_CLASS_META(TPythonFirebirdModuleType, TPythonInterBaseCustomModuleType, TPythonFirebirdModuleTypeMeta)
};

}  // namespace kestro
