/*
 * Builds the Python module on import in two layers. InitModule first makes a module-type object,
 * which creates and readies the type classes and fills the module definition, and later calls
 * reuse it. Each call then makes a module object that publishes the exceptions, type objects,
 * special values and DB API constants as attributes. The globals PythonModuleType and PythonModule
 * hold the current pair, and the lookup functions read them. Failures travel as native exceptions
 * and become ImportError in InitModule. Live module objects are listed, so that the last one to go
 * also frees the shared holders and pool managers.
 */
#include "python/PythonModule.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRConnectionPoolManagers.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"
#include "python/PythonBinary.h"
#include "python/PythonConnection.h"
#include "python/PythonConnectionPool.h"
#include "python/PythonConverters.h"
#include "python/PythonDateTime.h"
#include "python/PythonTypes.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// InitModule sets this only after ReadyTypes has succeeded, so during the first start-up the
// lookup functions below still find nullptr while the types are being created and readied.
TPythonModuleType* PythonModuleType = nullptr;
// The module object of the latest successful import. While a new one is being built this still
// names the previous one, or nullptr on the first import. It holds no Python reference: the native
// object lives until the interpreter frees the Python module.
TPythonModule* PythonModule = nullptr;

// ---- The state the units below read --------------------------------------------------------

TPythonModuleInfoClass ModuleInfoClassOf(const TPythonModuleType* moduleType) {
  return moduleType->ModuleTypeClass()->ModuleInfoClass();
}

// Falls back from the current module object to the module-type object and then to the base class,
// so a caller gets a class even before the first import.
const TPythonModuleMeta* CurrentModuleClass() {
  if (PythonModule != nullptr) return PythonModule->ModuleClass();
  if (PythonModuleType != nullptr) return PythonModuleType->ModuleTypeClass()->ModuleClass();
  return TPythonModule::StaticClass();
}

// The pointer is lent: the module-type object keeps ownership. A module may lack a type class, so
// nullptr can also come from a known slot after start-up.
TPythonObjectType* ModuleTypeClassOf(TPythonModuleTypeSlot slot) {
  const TPythonModuleType* types = PythonModuleType;
  if (types == nullptr) return nullptr;
  switch (slot) {
    case mtError: return types->ErrorType.get();
    case mtConnection: return types->ConnectionType.get();
    case mtCursor: return types->CursorType.get();
    case mtDescription: return types->DescriptionType.get();
    case mtBinary: return types->BinaryType.get();
    case mtDbTypes: return types->DbTypesType.get();
    case mtSpecific: return types->SpecificType.get();
    case mtNaN: return types->NaNType.get();
    case mtInfinity: return types->InfinityType.get();
    case mtNegInfinity: return types->NegInfinityType.get();
    case mtConnectionPool: return types->ConnectionPoolType.get();
    case mtConnectionPooling: return types->ConnectionPoolingType.get();
  }
  return nullptr;
}

// nullptr has several causes: no module-type object yet, a type class the module lacks, or one
// without a type record.
PyTypeObject* ModuleTypeRecordOf(TPythonModuleTypeSlot slot) {
  TPythonObjectType* type = ModuleTypeClassOf(slot);
  return type != nullptr ? type->TypeObject : nullptr;
}

TPythonErrorType* ModuleErrors() { return PythonModuleType != nullptr ? PythonModuleType->Errors() : nullptr; }

TPythonErrorHandler* ModuleErrorHandler() { return PythonModule != nullptr ? PythonModule->ErrorHandler.get() : nullptr; }

// The reference is borrowed from the module object, so a caller that keeps the value must take its
// own. A slot is empty when its type had no record in AddTypeObjects.
PyObject* ModuleObjectOf(TPythonModuleObjectSlot slot) {
  const TPythonModule* module = PythonModule;
  if (module == nullptr) return nullptr;
  switch (slot) {
    case moNaN: return module->NaNObject.Get();
    case moInfinity: return module->InfinityObject.Get();
    case moNegInfinity: return module->NegInfinityObject.Get();
    case moConnectionPool: return module->ConnectionPoolObject.Get();
  }
  return nullptr;
}

TPythonConnectionPooling* TPythonModule::GetConnectionPooling() const {
  return PoolingOf(ConnectionPoolObject.Get());
}

// Follows the current module: once that one is destroyed, the settings come from the latest module
// still alive, or nullptr when none is left.
TPythonConnectionPooling* ModuleConnectionPooling() {
  return PythonModule != nullptr ? PythonModule->GetConnectionPooling() : nullptr;
}

namespace {

// Every module object alive (a second interpreter or a repeated PyInit makes more).
std::vector<TPythonModule*>& LiveModules() {
  // Never destroyed: the shut-down may run after the process's static objects.
  static auto* modules = new std::vector<TPythonModule*>();
  // Kept in order of creation: Initialize appends, and the destructor takes back() as the latest
  // one alive.
  return *modules;
}

AnsiString ready_failure_for_testing;

constexpr const char* GetModuleNameMissing = "the TPythonModuleInfo.GetModuleName method must be overriden";

// The module definition's m_free: frees the native module object of that module.
void FreeModule(void* object) {
  // The interpreter passes only the Python module object, so the native one is found by comparing
  // PyObj.
  auto& modules = LiveModules();
  auto at = std::find_if(modules.begin(), modules.end(), [object](TPythonModule* m) { return m->PyObj == object; });
  // No match is the normal case for a module whose construction failed: CreateModule has cleared
  // PyObj, and the unique_ptr in Create deletes the native object. Deleting it here too would free
  // it twice.
  if (at == modules.end()) return;
  TPythonModule* module = *at;
  module->PyObj = nullptr;
  delete module;  // leaves LiveModules in its destructor
}

}  // namespace

// The name must equal one of those in ReadyTypes, letter case included: "cursor" makes the import
// fail at the cursor type, although its own Ready has run. nullptr or an empty name turns this
// off. It has no effect once a module-type object is kept, since ReadyTypes does not run again.
void SetTypeReadyFailureForTesting(const char* shortName) {
  ready_failure_for_testing = shortName != nullptr ? shortName : "";
}

// ---- The module-type object ----------------------------------------------------------------

const TPythonModuleMeta* TPythonModuleTypeMeta::ModuleClass() const { return TPythonModule::StaticClass(); }
TPythonModuleInfoClass TPythonModuleTypeMeta::ModuleInfoClass() const { return TPythonModuleInfo::StaticClass(); }
// Initialize hands the results of these getters to NewTypeClass, so a derived module replaces a
// type by overriding its getter, as the Firebird module does for its errors.
TPythonObjectTypeClass TPythonModuleTypeMeta::ErrorTypeClass() const { return TPythonErrorType::StaticClass(); }
TPythonObjectTypeClass TPythonModuleTypeMeta::BinaryTypeClass() const { return TPythonBinaryType::StaticClass(); }
TPythonObjectTypeClass TPythonModuleTypeMeta::DbTypesTypeClass() const { return TPythonDbTypesType::StaticClass(); }
TPythonObjectTypeClass TPythonModuleTypeMeta::SpecificTypeClass() const {
  return TPythonSpecificType::StaticClass();
}
TPythonObjectTypeClass TPythonModuleTypeMeta::NaNTypeClass() const { return TPythonNaNType::StaticClass(); }
TPythonObjectTypeClass TPythonModuleTypeMeta::InfinityTypeClass() const {
  return TPythonInfinityType::StaticClass();
}
TPythonObjectTypeClass TPythonModuleTypeMeta::NegInfinityTypeClass() const {
  return TPythonNegInfinityType::StaticClass();
}
TPythonObjectTypeClass TPythonModuleTypeMeta::ConnectionPoolTypeClass() const {
  return TPythonConnectionPoolType::StaticClass();
}
TPythonObjectTypeClass TPythonModuleTypeMeta::ConnectionPoolingTypeClass() const {
  return TPythonConnectionPoolingType::StaticClass();
}

// Returns the new module, or nullptr with the Python error set. Both catch blocks are needed
// because a C++ exception must not pass into the interpreter's C code.
PyObject* TPythonModuleTypeMeta::InitModule() const {
  try {
    static bool converters_added = false;
    if (!converters_added) {
      // The module's converters join the converter manager of the database layer, found
      // through the connection class's map rules; once per process, also when the first
      // start-up fails later on.
      converters_added = true;
      // A missing connection class, map rules of another kind or a missing manager skip the
      // converters silently, and the import goes on. As the flag is already set, a later import
      // does not try again.
      if (const TCRConnectionClass* connectionClass = DataConnectionClass()) {
        if (const auto* rules = dynamic_cast<const TCRMapRulesMeta*>(connectionClass->GetMapRulesClass())) {
          if (TConverterManager* manager = rules->GetConverterManager()) {
            ModuleClass()->ConverterManagerClass()->AddConverters(*manager);
          }
        }
      }
    }
    if (PythonModuleType == nullptr) {
      std::unique_ptr<TObject> instance(CreateInstance());
      auto* moduleType = dynamic_cast<TPythonModuleType*>(instance.get());
      KESTRO_ASSERT(moduleType != nullptr, "PythonModule");
      // Ownership moves only after the cast has been checked; until then instance still owns the
      // object and would free one of the wrong class.
      instance.release();
      std::unique_ptr<TPythonModuleType> owned(moduleType);
      owned->Initialize();
      // A module-type object whose types failed to ready is not kept: the next import
      // starts again.
      owned->ReadyTypes();
      PythonModuleType = owned.release();
    }
    // A repeated import gets a new module object over the same module-type object, so the Python
    // types are shared between them.
    std::unique_ptr<TPythonModule> module = ModuleClass()->Create(PythonModuleType);
    PyObject* result = module->PyObj;
    // Leaving here deletes the native object through the unique_ptr, and PythonModule keeps its
    // former value.
    if (result == nullptr) return nullptr;  // the interpreter's error is set
    PythonModule = module.release();
    return result;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_ImportError, ExceptionMessage(e).c_str());
  } catch (...) {
    PyErr_SetString(PyExc_ImportError, "Unknown error during module initialization");
  }
  return nullptr;
}

TPythonModuleType::~TPythonModuleType() {
  // The type classes go in reverse order of creation.
  ConnectionPoolingType.reset();
  ConnectionPoolType.reset();
  NegInfinityType.reset();
  InfinityType.reset();
  NaNType.reset();
  SpecificType.reset();
  DbTypesType.reset();
  BinaryType.reset();
  CursorType.reset();
  DescriptionType.reset();
  ConnectionType.reset();
  ErrorType.reset();
  if (ModuleDef != nullptr) {
    // The name and text are StrCopy arrays that this object owns. They are still null when
    // InitMethods threw before filling them, which delete[] accepts.
    delete[] const_cast<char*>(ModuleDef->m_name);
    delete[] const_cast<char*>(ModuleDef->m_doc);
    delete ModuleDef;
  }
}

// InitMethods must come last: it tests ConnectionType and BinaryType to decide which functions to
// offer, and it writes into ModuleDef. The types themselves are readied later, by ReadyTypes.
void TPythonModuleType::Initialize() {
  const TPythonModuleTypeMeta* cls = ModuleTypeClass();
  ModuleDef = new PyModuleDef{};
  ErrorType = NewTypeClass(cls->ErrorTypeClass(), this);
  ConnectionType = NewTypeClass(cls->ConnectionTypeClass(), this);
  DescriptionType = NewTypeClass(cls->DescriptionTypeClass(), this);
  CursorType = NewTypeClass(cls->CursorTypeClass(), this);
  BinaryType = NewTypeClass(cls->BinaryTypeClass(), this);
  DbTypesType = NewTypeClass(cls->DbTypesTypeClass(), this);
  SpecificType = NewTypeClass(cls->SpecificTypeClass(), this);
  NaNType = NewTypeClass(cls->NaNTypeClass(), this);
  InfinityType = NewTypeClass(cls->InfinityTypeClass(), this);
  NegInfinityType = NewTypeClass(cls->NegInfinityTypeClass(), this);
  ConnectionPoolType = NewTypeClass(cls->ConnectionPoolTypeClass(), this);
  ConnectionPoolingType = NewTypeClass(cls->ConnectionPoolingTypeClass(), this);
  InitMethods();
}

// Collects the module's functions, then fills the definition with the finished table. Its state
// size of -1 declares that the module keeps its state in globals, and FreeModule goes in as
// m_free, which ties the native object's life to the Python one.
void TPythonModuleType::InitMethods() {
  // connect comes first once the connection type exists.
  if (ConnectionType) {
    // PyConnect takes a third argument for the keywords, which METH_KEYWORDS makes the interpreter
    // pass. The detour through void (*)() converts between the unlike function types without a
    // compiler warning.
    AddMethod("connect", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(PyConnect)),
              METH_VARARGS | METH_KEYWORDS, ConnectDocText().c_str());
  }
  AddMethod("Date", PyDate, METH_VARARGS, DocTexts[0]);
  AddMethod("Time", PyTime, METH_VARARGS, DocTexts[1]);
  AddMethod("Timestamp", PyTimestamp, METH_VARARGS, DocTexts[2]);
  AddMethod("DateFromTicks", PyDateFromTicks, METH_VARARGS, DocTexts[3]);
  AddMethod("TimeFromTicks", PyTimeFromTicks, METH_VARARGS, DocTexts[4]);
  AddMethod("TimestampFromTicks", PyTimestampFromTicks, METH_VARARGS, DocTexts[5]);
  if (BinaryType) AddMethod("Binary", PyBinary, METH_VARARGS, DocTexts[6]);

  *ModuleDef = PyModuleDef{PyModuleDef_HEAD_INIT, nullptr, nullptr, -1, MethodTable(),
                           nullptr, nullptr, nullptr, FreeModule};
  TPythonModuleInfoClass info = ModuleTypeClass()->ModuleInfoClass();
  AnsiString name = info->GetModuleName();
  // One message serves all three checks: an empty module name, module text or connect text stops
  // the start-up.
  if (name.empty() || ModuleDocText().empty() || ConnectDocText().empty()) throw Exception(GetModuleNameMissing);
  // The definition stores bare pointers and must outlive this call, while name is a local string,
  // so both texts are copied to the heap.
  ModuleDef->m_name = StrCopy(name.c_str());
  ModuleDef->m_doc = StrCopy(info->GetModuleDoc().c_str());
}

void TPythonModuleType::ReadyTypes() {
  // The types in order, with the names a failure reports.
  const std::pair<TPythonObjectType*, const char*> types[] = {
      {ErrorType.get(), "Error"},
      {ConnectionType.get(), "connection"},
      {CursorType.get(), "cursor"},
      {DescriptionType.get(), "description"},
      {BinaryType.get(), "binary"},
      {DbTypesType.get(), "typecast"},
      {SpecificType.get(), "specific"},
      {NaNType.get(), "NaN"},
      {InfinityType.get(), "infinity"},
      {NegInfinityType.get(), "neginfinity"},
      {ConnectionPoolType.get(), "connection_pool"},
      {ConnectionPoolingType.get(), "connection_pool"},
  };
  for (const auto& [type, name] : types) {
    // A type class the module lacks counts as ready.
    bool ready = type == nullptr || type->Ready();
    if (!ready_failure_for_testing.empty() && ready_failure_for_testing == name) ready = false;
    if (!ready) {
      // The failure travels on as a native exception, from which InitModule sets ImportError, so
      // the pending Python error is dropped. A failing cursor type gives "`cursor` type object
      // initialization failed"; the two pool types share one name and cannot be told apart in the
      // message.
      PyErr_Clear();
      throw Exception(Format("`%s` type object initialization failed", {name}));
    }
  }
}

// The module-type object lives from the first import to the unload.
KESTRO_UNIT("PythonModule", uoPythonModule, nullptr, FreePythonModuleType);

void FreePythonModuleType() {
  // Cleared first, so that the lookup functions answer nullptr from here on, also while the type
  // classes are being destroyed.
  TPythonModuleType* moduleType = std::exchange(PythonModuleType, nullptr);
  if (moduleType == nullptr) return;
  if (Py_IsInitialized()) {
    // The interpreter still holds the records (types, module definition): they stay.
    return;
  }
  delete moduleType;
}

// ---- The module object ---------------------------------------------------------------------

TDBTypeInfos* TPythonModuleMeta::GetTypeInfos() const { return &DBTypeInfos(); }

const TPythonConverterManagerMeta* TPythonModuleMeta::ConverterManagerClass() const {
  return TPythonConverterManager::StaticClass();
}

// Separate from PythonToDataType, which calls it for ptTime, so that a derived class can change
// the type of time values alone.
Word TPythonModuleMeta::TimeDataType() const { return dtTime; }

// A result of 0 means that the kind has no data type. For text the size decides: 65535 still gives
// dtString, 65536 gives dtMemo.
Word TPythonModuleMeta::PythonToDataType(TPythonType kind, int32_t size, Word& subType) const {
  subType = 0;
  switch (kind) {
    case ptLong: return dtInt64;
    case ptFloat: return dtFloat;
    case ptUnicode: return size <= 65535 ? dtString : dtMemo;
    case ptBytes: return dtBytes;
    case ptBinary: return dtBlob;
    case ptDate: return dtDate;
    case ptTime: return TimeDataType();
    case ptDateTime: return dtSQLTimeStamp;
    case ptBool: return dtBoolean;
    default: return 0;
  }
}

// The base knows no specific values, so it answers 0, no data type, whatever the object is.
Word TPythonModuleMeta::SpecificToDataType(PyObject*, Word& subType) const {
  subType = 0;
  return 0;
}

// Many codes fold into one kind, so going back through PythonToDataType does not restore the code:
// dtInt16 gives ptLong, which gives dtInt64, and dtBCD gives ptFloat, which gives dtFloat.
TPythonType TPythonModuleMeta::DataTypeToPython(Word code) const {
  switch (code) {
    case dtString: case dtExtString: case dtWideString: case dtExtWideString: case dtFixedChar:
    case dtFixedWideChar: case dtMemo: case dtWideMemo: case dtGuid:
      return ptUnicode;
    case dtInt8: case dtInt16: case dtInt32: case dtInt64: case dtUInt8: case dtUInt16: case dtUInt32:
    case dtUInt64:
      return ptLong;
    case dtSingle: case dtFloat: case dtExtended: case dtCurrency: case dtBCD: case dtFMTBCD:
      return ptFloat;
    case dtDate:
      return ptDate;
    case dtTime: case dtPythonTime: case dtPythonTimeStamp:
      return ptTime;
    case dtDateTime: case dtSQLTimeStamp: case dtSQLTimeStampOffset:
      return ptDateTime;
    case dtBoolean:
      return ptBool;
    case dtBytes: case dtVarBytes: case dtExtBytes: case dtExtVarBytes:
      return ptBytes;
    case dtBlob:
      return ptBinary;
    // 40 and 41 have no data type of their own in the record layout; a type cast may
    // still name them and gets the specific kind.
    case dtObject: case dtReference: case dtArray: case dtTable: case 40: case 41:
      return ptSpecific;
    default:
      return ptUnknown;
  }
}

// The caller must check PyObj: it is null when the interpreter could not create the module. Other
// build failures throw, and the half-built object is then deleted here.
std::unique_ptr<TPythonModule> TPythonModuleMeta::Create(TPythonModuleType* moduleType) const {
  std::unique_ptr<TObject> instance(CreateInstance());
  auto* module = dynamic_cast<TPythonModule*>(instance.get());
  KESTRO_ASSERT(module != nullptr, "PythonModule");
  instance.release();
  std::unique_ptr<TPythonModule> owned(module);
  owned->Initialize(moduleType);
  return owned;
}

TPythonModule::~TPythonModule() {
  auto& modules = LiveModules();
  // This must come before the lines below: back() must not return the object being destroyed, and
  // the test for an empty list decides whether the shared state is freed.
  modules.erase(std::remove(modules.begin(), modules.end(), this), modules.end());
  // The module of the latest import still alive becomes the current one.
  if (PythonModule == this) PythonModule = modules.empty() ? nullptr : modules.back();
  if (Py_IsInitialized()) {
    // Reset drops the references, whereas Release in the other branch only forgets them, because
    // counting references after the interpreter has shut down would touch freed memory.
    NaNObject.Reset();
    InfinityObject.Reset();
    NegInfinityObject.Reset();
    ConnectionPoolObject.Reset();
  } else {
    // The interpreter is gone: its objects are left to the process end.
    NaNObject.Release();
    InfinityObject.Release();
    NegInfinityObject.Release();
    ConnectionPoolObject.Release();
  }
  // With two modules alive, the first to be destroyed stops here and the second frees the shared
  // state.
  if (!modules.empty()) return;
  // The last module object: the holders and the pool managers go with it. The holders'
  // references on the datetime and array types are kept (they live with the interpreter).
  delete std::exchange(PythonDateTime, nullptr);
  // Setting the holders to nullptr matters, because Initialize creates new ones only when it finds
  // none.
  delete std::exchange(PythonArray, nullptr);
  FreePoolManagers();
}

// On return a null PyObj means that the interpreter refused the module and its error is set; later
// failures throw instead.
void TPythonModule::Initialize(TPythonModuleType* moduleType) {
  ModuleType = moduleType;
  LiveModules().push_back(this);
  CreatePoolManagers();
  CreateModule();
  if (PyObj == nullptr) return;
  // The two holders are shared by the live module objects, so only the first module creates them.
  if (PythonDateTime == nullptr) PythonDateTime = new TPythonDateTime_CAPI();
  if (PythonArray == nullptr) PythonArray = new TPythonArray_CAPI();
  // A missing type does not stop the import. The error must be cleared, though, since the
  // interpreter rejects a module that is returned with an exception pending.
  if (PythonDateTime->date == nullptr || PythonArray->array == nullptr) {
    // A module without datetime or array cannot classify their values.
    PyErr_Clear();
  }
}

void TPythonModule::CreateModule() {
  PyObj = PyModule_Create2(ModuleType->ModuleDef, PYTHON_API_VERSION);
  if (PyObj == nullptr) return;
  // Runs only when a step below throws. On a normal return the new reference stays for InitModule
  // to hand to the interpreter.
  ScopeFail onFailure([&] {
    // PyObj is cleared first, so that the module's m_free finds no native object.
    PyObject* module = std::exchange(PyObj, nullptr);
    PyDecRef(module);
  });
  AddExceptions();
  AddTypeObjects();
  AddConnectionPool();
  TPythonModuleInfoClass info = ModuleType->ModuleTypeClass()->ModuleInfoClass();
  // PyModule_AddObject takes over the reference only when it succeeds, so a failure has to drop it
  // here. A null value, from a failed constructor call, takes the same way out.
  auto add = [this](const char* name, PyObject* value) {
    if (value == nullptr || PyModule_AddObject(PyObj, name, value) < 0) {
      PyXDecRef(value);
      PyErr_Clear();
      throw Exception(Format("cannot add the %s attribute", {name}));
    }
  };
  add("apilevel", PyUnicode_FromString("2.0"));
  // In the DB API, level 2 lets threads share the module and its connections, but not cursors.
  add("threadsafety", PyLong_FromLong(2));
  // ParamStyle is an offset into the text table, so the rows from DocParamStyleRow on must stay in
  // the order of its values.
  add("paramstyle", PyUnicode_FromString(DocTexts[DocParamStyleRow + ModuleClass()->ParamStyle()]));
  add("version", PyUnicode_FromString(info->GetVersion().c_str()));
}

// ReadyTypes has already made the classes, once for the module-type object. Repeated imports
// therefore publish the same classes, and an except clause written against one module object also
// matches errors raised through another.
void TPythonModule::AddExceptions() {
  TPythonErrorType* errors = ModuleType->Errors();
  for (int i = 0; i < errors->Count(); ++i) {
    PyObject* cls = errors->GetClass(i);
    // GetClass only lends the class, while PyModule_AddObject takes a reference over on success,
    // so one is added first and dropped again on failure.
    PyIncRef(cls);
    if (PyModule_AddObject(PyObj, errors->GetClassName(i).c_str(), cls) < 0) {
      PyDecRef(cls);
      PyErr_Clear();
      throw Exception(Format("cannot add the %s exception class", {errors->GetClassName(i)}));
    }
  }
}

std::vector<Word> TPythonModule::GetDbTypeCodes(TPythonDbType) const { return {}; }

void TPythonModule::AddDbType(const char* name, const std::vector<Word>& codes) {
  PyTypeObject* type = TypeRecordOf(ModuleType->DbTypesType);
  // Without a type record the constant is left out silently instead of failing the import.
  if (type == nullptr) return;
  TPyRef object = NewDbTypesObject(type, name, codes, *ModuleClass()->GetTypeInfos());
  // The TPyRef still owns the object here, so the throw frees it. A null object also ends in the
  // throw, because PyModule_AddObject refuses null.
  if (PyModule_AddObject(PyObj, name, object.Get()) < 0) {
    PyErr_Clear();
    throw Exception(Format("cannot add the %s attribute", {name}));
  }
  object.Release();  // the module holds it now
}

void TPythonModule::AddTypeObjects() {
  const std::pair<TPythonDbType, const char*> families[] = {
      {pdString, "STRING"}, {pdBinary, "BINARY"}, {pdNumber, "NUMBER"}, {pdDateTime, "DATETIME"}, {pdRowId, "ROWID"},
  };
  // A family without codes gets its attribute too, so the five names exist whichever database
  // module is built.
  for (const auto& [family, name] : families) AddDbType(name, GetDbTypeCodes(family));

  auto add = [this](const char* name, PyObject* value) {
    // One reference more for the module's attribute.
    PyXIncRef(value);
    if (value == nullptr || PyModule_AddObject(PyObj, name, value) < 0) {
      PyXDecRef(value);
      PyErr_Clear();
      throw Exception(Format("cannot add the %s attribute", {name}));
    }
  };
  // This lower-case attribute is the type itself; the function "Binary" from InitMethods is a
  // separate attribute.
  if (PyTypeObject* binary = TypeRecordOf(ModuleType->BinaryType)) add("binary", reinterpret_cast<PyObject*>(binary));

  if (const auto* specific = dynamic_cast<TPythonCustomSpecificType*>(ModuleType->SpecificType.get())) {
    // The attribute is named after the specific type in upper case. The temporary string lives
    // until AddDbType returns, so passing its c_str() is valid.
    AddDbType(UpperCase(specific->SpecificTypeClass()->TypeName()).c_str(), GetDbTypeCodes(pdSpecific));
  }

  // Creates a special value by calling its type without arguments. An absent record yields an
  // empty reference, which the callers below test, while a failed call throws.
  auto make = [](const std::unique_ptr<TPythonObjectType>& type) -> TPyRef {
    PyTypeObject* record = TypeRecordOf(type);
    if (record == nullptr) return TPyRef();
    TPyRef object(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(record)));
    if (!object) {
      PyErr_Clear();
      throw Exception(Format("cannot create the %s object", {record->tp_name}));
    }
    return object;
  };
  NaNObject = make(ModuleType->NaNType);
  if (NaNObject) add("NaN", NaNObject.Get());
  InfinityObject = make(ModuleType->InfinityType);
  if (InfinityObject) add("Infinity", InfinityObject.Get());
  // Kept only in the native object, where ModuleObjectOf finds it under moNegInfinity; no module
  // attribute is added for it.
  NegInfinityObject = make(ModuleType->NegInfinityType);
}

void TPythonModule::AddConnectionPool() {
  // connection_pool: the connection-pooling type called without arguments; the module
  // object keeps a reference of its own (connections read its settings).
  PyTypeObject* type = TypeRecordOf(ModuleType->ConnectionPoolingType);
  if (type == nullptr) return;
  PyObject* object = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(type));
  if (object == nullptr) {
    PyErr_Clear();
    throw Exception("cannot create the connection_pool object");
  }
  // Two references now exist. The one from the call goes to the module attribute, or is dropped
  // below when adding fails; the member's own is given up in the destructor.
  ConnectionPoolObject = TPyRef::Borrowed(object);
  if (PyModule_AddObject(PyObj, "connection_pool", object) < 0) {
    PyDecRef(object);
    PyErr_Clear();
    throw Exception("cannot add the connection_pool attribute");
  }
}

}  // namespace kestro
