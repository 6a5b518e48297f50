// The module's process-wide state as the units below the module see it.
//
// The module-type object and the module object (PythonModule.h) are made by the top of the
// binding, from every type class below it; the units below only read parts of them: a
// type record to test or make an object, the error classes and the error handler to raise
// through, the special number objects, the module class's class functions. This header
// gives those parts without the module's classes, and includes no other header of the
// binding but the module's texts, so that every unit may include it. PythonModule.cpp,
// which makes both objects, answers the functions.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>

#include "platform/Classes.h"
#include "platform/Types.h"
#include "python/PythonModuleInfo.h"

namespace kestro {

class TDBTypeInfos;
class TPythonErrorHandler;
class TPythonErrorType;
class TPythonConnectionPooling;
class TPythonModule;
class TPythonModuleType;
class TPythonObjectType;
struct TPythonConverterManagerMeta;
enum TPythonType : uint8_t;

// The process-wide module-type object (nullptr until the first import) and the module
// object of the latest import still alive (nullptr when none is).
extern TPythonModuleType* PythonModuleType;
extern TPythonModule* PythonModule;

// The meta class of the module object (TPythonModule): the class functions that decide how
// Python values and data types map.
struct TPythonModuleMeta : TClass {
  using TClass::TClass;
  // The process-wide database type registry.
  virtual TDBTypeInfos* GetTypeInfos() const;
  // The class that adds the module's value converters.
  virtual const TPythonConverterManagerMeta* ConverterManagerClass() const;
  virtual TPythonParamStyle ParamStyle() const { return psNamed; }
  // The data type code of Python time values: 22 (dtTime).
  virtual Word TimeDataType() const;
  // The data type code for a kind of value (0: none); subType is always 0.
  virtual Word PythonToDataType(TPythonType kind, int32_t size, Word& subType) const;
  // No subtype of `specific` maps to a data type here: 0.
  virtual Word SpecificToDataType(PyObject* type, Word& subType) const;
  // The kind of value for a data type code, a module time code or a database type number.
  virtual TPythonType DataTypeToPython(Word code) const;

  // A new module object of this class: the native object, then its Python module.
  virtual std::unique_ptr<TPythonModule> Create(TPythonModuleType* moduleType) const;
};

// The information class (name, texts) of a module-type object; moduleType is not nullptr.
TPythonModuleInfoClass ModuleInfoClassOf(const TPythonModuleType* moduleType);

// The pooling settings of the live module object (its GetConnectionPooling), nullptr when
// there is none.
TPythonConnectionPooling* ModuleConnectionPooling();

// The module class in effect: the live module object's class, else the class the
// module-type object makes, else TPythonModule's.
const TPythonModuleMeta* CurrentModuleClass();

// The type classes the module-type object makes, by their place in it.
enum TPythonModuleTypeSlot : uint8_t {
  mtError,
  mtConnection,
  mtCursor,
  mtDescription,
  mtBinary,
  mtDbTypes,
  mtSpecific,
  mtNaN,
  mtInfinity,
  mtNegInfinity,
  mtConnectionPool,
  mtConnectionPooling,
};

// The type class in that place and its type record: nullptr before the first import and
// for a type the module does not build.
TPythonObjectType* ModuleTypeClassOf(TPythonModuleTypeSlot slot);
PyTypeObject* ModuleTypeRecordOf(TPythonModuleTypeSlot slot);
// The module's exception classes (nullptr before the first import).
TPythonErrorType* ModuleErrors();

// The objects each module object keeps a reference of its own to.
enum TPythonModuleObjectSlot : uint8_t { moNaN, moInfinity, moNegInfinity, moConnectionPool };

// The live module object's error handler and objects: nullptr when no module object is
// alive (and for an object it has not made).
TPythonErrorHandler* ModuleErrorHandler();
PyObject* ModuleObjectOf(TPythonModuleObjectSlot slot);

}  // namespace kestro
