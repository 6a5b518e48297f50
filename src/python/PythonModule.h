// Module start-up and the module object.
//
// Three levels of module classes stack: TPythonModuleType / TPythonModule (generic),
// the InterBase family and the Firebird module (PythonFirebirdModule.h). Each level
// changes behaviour through class functions of its meta class: the classes to use, the
// type maps.
//
// The module-type object (PythonModuleType) is made once per process at the first
// import: it adds the module's value converters to the database layer's converter
// manager, creates every type class in a fixed order and readies them. Every import
// then makes a module object (PythonModule) with its functions, exception classes,
// type objects and constants. A native failure during start-up becomes ImportError.
#pragma once

#include "python/PythonErrors.h"
#include "python/PythonModuleInfo.h"
#include "python/PythonModuleState.h"
#include "python/PythonObjects.h"
#include "python/PythonUtils.h"

#include <memory>
#include <vector>

#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

class TPythonConnectionPooling;

class TConverterManager;
class TDBTypeInfos;
class TCRConnectionClass;
class TPythonModule;

// ---- The module-type object ----------------------------------------------------------------

struct TPythonModuleTypeMeta : TClass {
  using TClass::TClass;
  // The classes that make the module object and its information texts.
  virtual const TPythonModuleMeta* ModuleClass() const;
  virtual TPythonModuleInfoClass ModuleInfoClass() const;
  // The type classes; nullptr for a type the module does not build (yet).
  virtual TPythonObjectTypeClass ErrorTypeClass() const;
  virtual TPythonObjectTypeClass ConnectionTypeClass() const { return nullptr; }
  virtual TPythonObjectTypeClass CursorTypeClass() const { return nullptr; }
  virtual TPythonObjectTypeClass DescriptionTypeClass() const { return nullptr; }
  virtual TPythonObjectTypeClass BinaryTypeClass() const;   // TPythonBinaryType
  virtual TPythonObjectTypeClass DbTypesTypeClass() const;  // TPythonDbTypesType
  // The specific and special number types: TPythonSpecificType, TPythonNaNType,
  // TPythonInfinityType, TPythonNegInfinityType.
  virtual TPythonObjectTypeClass SpecificTypeClass() const;
  virtual TPythonObjectTypeClass NaNTypeClass() const;
  virtual TPythonObjectTypeClass InfinityTypeClass() const;
  virtual TPythonObjectTypeClass NegInfinityTypeClass() const;
  // TPythonConnectionPoolType and TPythonConnectionPoolingType.
  virtual TPythonObjectTypeClass ConnectionPoolTypeClass() const;
  virtual TPythonObjectTypeClass ConnectionPoolingTypeClass() const;
  // The data-access connection class behind the module's connections, whose map rules
  // name the converter manager the module's converters join (nullptr: none).
  virtual const TCRConnectionClass* DataConnectionClass() const { return nullptr; }

  // PyInit_<module>: the module-type object once per process, then a new module object.
  // NULL with ImportError (or the interpreter's error) set on failure.
  PyObject* InitModule() const;
};

class TPythonModuleType : public TPythonCustomType {
  KESTRO_CLASS_META(TPythonModuleType, TPythonCustomType, TPythonModuleTypeMeta)
 public:
  TPythonModuleType() = default;
  ~TPythonModuleType() override;

  const TPythonModuleTypeMeta* ModuleTypeClass() const {
    return static_cast<const TPythonModuleTypeMeta*>(ClassType());
  }

  // The constructor's work (run after construction so that the class functions of the
  // real class answer): the module definition, the type classes, the method table.
  virtual void Initialize();
  // The module methods and the module definition.
  virtual void InitMethods();
  // Readies every type class in order; the first failure raises
  // "`<name>` type object initialization failed".
  virtual void ReadyTypes();

  PyModuleDef* ModuleDef = nullptr;  // owned, with its name and doc copies
  std::unique_ptr<TPythonObjectType> ErrorType;
  std::unique_ptr<TPythonObjectType> ConnectionType;
  std::unique_ptr<TPythonObjectType> CursorType;
  std::unique_ptr<TPythonObjectType> DescriptionType;
  std::unique_ptr<TPythonObjectType> BinaryType;
  std::unique_ptr<TPythonObjectType> DbTypesType;
  std::unique_ptr<TPythonObjectType> SpecificType;
  std::unique_ptr<TPythonObjectType> NaNType;
  std::unique_ptr<TPythonObjectType> InfinityType;
  std::unique_ptr<TPythonObjectType> NegInfinityType;
  std::unique_ptr<TPythonObjectType> ConnectionPoolType;
  std::unique_ptr<TPythonObjectType> ConnectionPoolingType;

  TPythonErrorType* Errors() const { return static_cast<TPythonErrorType*>(ErrorType.get()); }
};

// The type record of a type class, or nullptr when the type is not built.
inline PyTypeObject* TypeRecordOf(const std::unique_ptr<TPythonObjectType>& type) {
  return type ? type->TypeObject : nullptr;
}

// ---- The module object ---------------------------------------------------------------------

class TPythonModule : public TPythonInformativeObject {
  KESTRO_CLASS_META(TPythonModule, TPythonInformativeObject, TPythonModuleMeta)
 public:
  // The error handler (inherited); the module object comes with Initialize.
  TPythonModule() = default;
  // Frees the holders and pool managers when it is the last module object.
  ~TPythonModule() override;

  const TPythonModuleMeta* ModuleClass() const { return static_cast<const TPythonModuleMeta*>(ClassType()); }

  // The constructor's work: the pool-manager list, the Python module object, the
  // datetime and array holders.
  virtual void Initialize(TPythonModuleType* moduleType);
  // PyModule_Create2 and the attributes; on a native failure the module object is
  // released and the failure raised again. PyObj stays nullptr when the interpreter
  // refuses the module (its error set).
  virtual void CreateModule();
  virtual void AddExceptions();
  // The database type codes of a family, in order; none in this base.
  virtual std::vector<Word> GetDbTypeCodes(TPythonDbType family) const;
  // STRING, BINARY, NUMBER, DATETIME, ROWID, binary (the type), SPECIFIC, NaN and
  // Infinity; the negative infinity object is made but is no attribute.
  virtual void AddTypeObjects();
  // A dbtype object of the codes added under the name.
  void AddDbType(const char* name, const std::vector<Word>& codes);
  // The connection_pool object joins here.
  virtual void AddConnectionPool();

  TPythonModuleType* ModuleType = nullptr;
  // The special number objects, each with a reference of the module object's own (the
  // classification compares with them for as long as the module object lives, whatever
  // happens to the module's attributes).
  TPyRef NaNObject;
  TPyRef InfinityObject;
  TPyRef NegInfinityObject;
  TPyRef ConnectionPoolObject;

  // The native pooling settings behind ConnectionPoolObject (nullptr before it is made).
  TPythonConnectionPooling* GetConnectionPooling() const;
};

// Test switch: the type of that short name ("connection", "Error", ...) fails to ready
// at the next start-up; nullptr clears it.
void SetTypeReadyFailureForTesting(const char* shortName);

// Frees the module-type object at unload. With the interpreter already finalised no
// Python object is touched (the records are left to the process end).
void FreePythonModuleType();

}  // namespace kestro
