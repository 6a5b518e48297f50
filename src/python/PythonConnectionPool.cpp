/*
 * Exposes connection pool settings to Python as attributes of two object types that share one
 * layout. The pooling object owns the native settings, a collection of pools found by id, and acts
 * on the default pool. Indexing it gives a light object that holds only an id, the borrowed native
 * pointer and a reference to its owner. Attribute access goes from the object to the native
 * settings and then to the pool with that id, which is made on first use. Native exceptions thrown
 * by pool lookup or by the setters become Python errors before control returns to the interpreter.
 */
#include "python/PythonConnectionPool.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Scope.h"
#include "platform/Units.h"
#include "python/PythonErrors.h"
#include "python/PythonModuleState.h"
#include "python/PythonTypes.h"

namespace kestro {

namespace {

// The one manager index of the module's pool-manager class.
std::atomic<int32_t> pool_manager_index{-1};

// Puts the index back to the -1 it starts with, so an index stored earlier does not survive a new
// initialisation of the unit.
void InitPoolUnit() { pool_manager_index.store(-1); }

constexpr const char* ClassDoc = "Description of the `connection_pool` class is not available yet.";
constexpr const char* EnabledDoc = "Description of the `connection_pool.enabled` attribute is not available yet.";
constexpr const char* IdDoc = "Description of the `connection_pool.id` attribute is not available yet.";
constexpr const char* MinSizeDoc = "Description of the `connection_pool.min_size` attribute is not available yet.";
constexpr const char* MaxSizeDoc = "Description of the `connection_pool.max_size` attribute is not available yet.";
constexpr const char* LifetimeDoc = "Description of the `connection_pool.lifetime` attribute is not available yet.";
constexpr const char* ValidateDoc = "Description of the `connection_pool.validate` attribute is not available yet.";

// One text serves a value of the wrong type, a number outside 32 bits and a pool id outside 32
// bits.
constexpr const char* InvalidParamType = "invalid param type";

// The setting a getter or setter works on (its closure).
enum TPoolSetting : intptr_t { psMinSize, psMaxSize, psLifetime, psValidate };

// The cast is unchecked: self must have the TPyConnectionPoolObject layout, which both types here
// are given by FillHeader.
TPyConnectionPoolObject* AsPool(PyObject* self) { return reinterpret_cast<TPyConnectionPoolObject*>(self); }

// The settings of the object's pool (created with the defaults when new); nullptr with
// the Python error set when the object has no settings behind it or an id outside the
// 32-bit range.
TPythonConnectionPool* PoolOfObject(PyObject* self) {
  TPythonConnectionPooling* pooling = PoolingOf(self);
  if (pooling == nullptr) {
    RaiseModuleError("InterfaceError", "the connection_pool object has no settings");
    return nullptr;
  }
  // Id is a C long, which is wider than 32 bits on some platforms, so it is checked before the
  // narrowing cast below.
  long id = AsPool(self)->Id;
  if (id < INT32_MIN || id > INT32_MAX) {
    RaiseModuleError("ProgrammingError", InvalidParamType);
    return nullptr;
  }
  // GetPool can throw while it makes a pool. A C++ exception must not pass through the
  // interpreter's C frames, so it becomes a Python error and a nullptr result.
  return PythonErrorBoundary(nullptr, "OperationalError", nullptr, [&]() -> TPythonConnectionPool* {
    return pooling->GetPool(static_cast<int32_t>(id));
  });
}

// The closure is the TPoolSetting value itself stored in the pointer, not an address, and must not
// be dereferenced. Reading a setting of an id that has no pool yet makes that pool.
PyObject* GetSetting(PyObject* self, void* closure) {
  TPythonConnectionPool* pool = PoolOfObject(self);
  if (pool == nullptr) return nullptr;
  switch (static_cast<TPoolSetting>(reinterpret_cast<intptr_t>(closure))) {
    case psMinSize: return PyLong_FromLong(pool->MinSize);
    case psMaxSize: return PyLong_FromLong(pool->MaxSize);
    case psLifetime: return PyLong_FromLong(pool->Lifetime);
    case psValidate: return PyBool_FromLong(pool->Validate);
  }
  Py_RETURN_NONE;
}

// A 32-bit int of the value; false with ProgrammingError set for anything else (bool
// included, and a deleted attribute).
bool IntSetting(PyObject* value, int32_t& result) {
  if (value == nullptr || GetPythonType(value) != ptLong) {
    RaiseModuleError("ProgrammingError", InvalidParamType);
    return false;
  }
  int overflow = 0;
  long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
  // -1 is both a valid number and the error result, so only a pending Python error tells them
  // apart. The error is cleared here and the range test decides.
  if (number == -1 && PyErr_Occurred()) PyErr_Clear();
  // 3000000000 fits a long long and leaves overflow at 0, but is above INT32_MAX and is refused.
  // -5 passes here and is left to the pool's own setter, which throws.
  if (overflow != 0 || number < INT32_MIN || number > INT32_MAX) {
    RaiseModuleError("ProgrammingError", InvalidParamType);
    return false;
  }
  result = static_cast<int32_t>(number);
  return true;
}

// Takes only a real bool: 1, 0 and None are refused, and so is deleting the attribute, which
// arrives as a null value.
bool BoolSetting(PyObject* value, bool& result) {
  if (value == nullptr || GetPythonType(value) != ptBool) {
    RaiseModuleError("ProgrammingError", InvalidParamType);
    return false;
  }
  result = value == Py_True;
  return true;
}

int SetSetting(PyObject* self, PyObject* value, void* closure) {
  // The pool is looked up (and made) before the value is looked at.
  TPythonConnectionPool* pool = PoolOfObject(self);
  if (pool == nullptr) return -1;
  TPoolSetting setting = static_cast<TPoolSetting>(reinterpret_cast<intptr_t>(closure));
  int32_t number = 0;
  bool flag = false;
  // The setting picks the parser, and just one of number and flag is filled. A refused value
  // returns before the pool's setter runs, so the old setting stays.
  if (setting == psValidate ? !BoolSetting(value, flag) : !IntSetting(value, number)) return -1;
  return PythonErrorBoundary(nullptr, "OperationalError", -1, [&]() -> int {
    switch (setting) {
      case psMinSize: pool->SetMinSize(number); break;
      case psMaxSize: pool->SetMaxSize(number); break;
      case psLifetime: pool->SetLifetime(number); break;
      case psValidate: pool->SetValidate(flag); break;
    }
    return 0;
  });
}

PyObject* GetEnabled(PyObject* self, void*) {
  TPythonConnectionPooling* pooling = PoolingOf(self);
  if (pooling == nullptr) {
    RaiseModuleError("InterfaceError", "the connection_pool object has no settings");
    return nullptr;
  }
  return PyBool_FromLong(pooling->Enabled);
}

// The flag belongs to the pooling object as a whole and not to one pool, so no pool is looked up
// or made. A refused value leaves it unchanged.
int SetEnabled(PyObject* self, PyObject* value, void*) {
  TPythonConnectionPooling* pooling = PoolingOf(self);
  if (pooling == nullptr) {
    RaiseModuleError("InterfaceError", "the connection_pool object has no settings");
    return -1;
  }
  bool flag = false;
  if (!BoolSetting(value, flag)) return -1;
  pooling->Enabled = flag;
  return 0;
}

// In the text, size is MinSize and max_connections is MaxSize. The lookup makes a missing pool, so
// even printing an object can add one.
PyObject* PoolRepr(PyObject* self) {
  TPythonConnectionPool* pool = PoolOfObject(self);
  if (pool == nullptr) return nullptr;
  return PyUnicode_FromFormat("<connection_pool object at %p; size = %d, max_connections = %d, lifetime = %d>", self,
                              pool->MinSize, pool->MaxSize, pool->Lifetime);
}

PyObject* PoolingRepr(PyObject* self) {
  TPythonConnectionPooling* pooling = PoolingOf(self);
  TPythonConnectionPool* pool = PoolOfObject(self);
  // A pool was found only if PoolingOf gave a result, so this test also covers the use of pooling
  // below.
  if (pool == nullptr) return nullptr;
  return PyUnicode_FromFormat(
      "<connection_pool object at %p; enabled=%s, size = %d, max_connections = %d, lifetime = %d, validate = %s>",
      self, pooling->Enabled ? "True" : "False", pool->MinSize, pool->MaxSize, pool->Lifetime,
      pool->Validate ? "True" : "False");
}

void PoolDealloc(PyObject* self) {
  // A per-pool object owns nothing but its reference to the indexed object.
  PyClearRef(AsPool(self)->Owner);
  Py_TYPE(self)->tp_free(self);
}

// The item operation of `connection_pool`: a new per-pool object for the id.
PyObject* PoolingItem(PyObject* self, Py_ssize_t index) {
  if (index < INT32_MIN || index > INT32_MAX) {
    RaiseModuleError("ProgrammingError", InvalidParamType);
    return nullptr;
  }
  TPythonObjectType* poolType = ModuleTypeClassOf(mtConnectionPool);
  if (poolType == nullptr) {
    RaiseModuleError("NotSupportedError", "the connection_pool type is not available");
    return nullptr;
  }
  PyObject* item = PyObject_CallObject(reinterpret_cast<PyObject*>(poolType->TypeObject), nullptr);
  if (item == nullptr) return nullptr;
  // The fields written below exist only in this layout, so an object of another type is released
  // before it is touched.
  if (!PyObject_TypeCheck(item, poolType->TypeObject)) {
    PyDecRef(item);
    RaiseModuleError("InterfaceError", "the connection_pool type made an object of another type");
    return nullptr;
  }
  // Only the id is stored. After connection_pool[5], pool 5 is made when a setting is first read,
  // set or printed, and every object indexed with 5 works on that same pool.
  AsPool(item)->Id = static_cast<long>(index);
  AsPool(item)->Native = AsPool(self)->Native;
  // Native is borrowed from self, whose deallocation deletes it. This reference keeps self alive
  // as long as the item, otherwise the item's Native would dangle.
  Py_XSETREF(AsPool(item)->Owner, PyIncRef(self));
  return item;
}

// Iteration would never end (the item operation answers every index).
PyObject* PoolingIter(PyObject* self) {
  // Without a tp_iter slot, Python would fall back to calling the item operation with 0, 1, 2 and
  // so on.
  PyErr_Format(PyExc_TypeError, "'%s' object is not iterable", Py_TYPE(self)->tp_name);
  return nullptr;
}

// This type owns Native and deletes it, unlike PoolDealloc. The pointer is cleared before the
// delete, so nothing run by the destructor can reach the dying object through it.
void PoolingDealloc(PyObject* self) {
  delete std::exchange(AsPool(self)->Native, nullptr);
  PyClearRef(AsPool(self)->Owner);
  Py_TYPE(self)->tp_free(self);
}

}  // namespace

KESTRO_UNIT("PythonConnectionPool", uoPythonConnectionPool, InitPoolUnit, nullptr);

// ---- the settings ------------------------------------------------------------------------

TPythonConnectionPool::TPythonConnectionPool()
    : PoolId(PoolDefaults.PoolId),
      MinSize(PoolDefaults.MinSize),
      MaxSize(PoolDefaults.MaxSize),
      Lifetime(PoolDefaults.Lifetime),
      Validate(PoolDefaults.Validate) {}

// An unchanged value returns before the range test, so a default passed back in is accepted as it
// is. Otherwise 0 is allowed, and a negative value throws before the field changes.
void TPythonConnectionPool::SetMinSize(int32_t value) {
  if (value == MinSize) return;
  if (value < 0) throw Exception(SInvalidPoolSize);
  MinSize = value;
}

void TPythonConnectionPool::SetMaxSize(int32_t value) {
  if (value == MaxSize) return;
  if (value < 0) throw Exception(SInvalidPoolValue);
  MaxSize = value;
}

void TPythonConnectionPool::SetLifetime(int32_t value) {
  if (value == Lifetime) return;
  if (value < 0) throw Exception(SInvalidConnectionLifetime);
  Lifetime = value;
}

void TPythonConnectionPool::SetValidate(bool value) {
  if (value != Validate) Validate = value;
}

// The item class given here is what makes the static_cast of Add() in AddPool valid.
TPythonConnectionPools::TPythonConnectionPools() : TCollection(TPythonConnectionPool::StaticClass()) {}

TPythonConnectionPool* TPythonConnectionPools::FindPool(int32_t poolId) const {
  for (int i = 0; i < Count(); ++i) {
    if (Pool(i)->PoolId == poolId) return Pool(i);
  }
  return nullptr;
}

TPythonConnectionPool* TPythonConnectionPools::AddPool(int32_t poolId, int32_t minSize, int32_t maxSize,
                                                       int32_t lifetime, bool validate) {
  if (FindPool(poolId) != nullptr) throw Exception(Format(SPoolAlreadyExists, {poolId}));
  auto* pool = static_cast<TPythonConnectionPool*>(Add());
  // A new item starts with the default id from its constructor, so its own id is written before
  // anything else can look it up.
  pool->PoolId = poolId;
  // If a setter throws, for example SetMinSize(-1), the new item is deleted before the exception
  // goes on.
  ScopeFail onFailure([&] { delete pool; });
  pool->SetMinSize(minSize);
  pool->SetMaxSize(maxSize);
  pool->SetLifetime(lifetime);
  pool->SetValidate(validate);
  return pool;
}

// Gives an existing pool or a new one with the defaults, so the result is not null; a failure
// throws. The collection keeps ownership.
TPythonConnectionPool* TPythonConnectionPools::GetPool(int32_t poolId) {
  if (TPythonConnectionPool* pool = FindPool(poolId)) return pool;
  return AddPool(poolId, PoolDefaults.MinSize, PoolDefaults.MaxSize, PoolDefaults.Lifetime, PoolDefaults.Validate);
}

TPythonConnectionPooling::TPythonConnectionPooling() : Pools(std::make_unique<TPythonConnectionPools>()) {
  // Makes the default pool at once, so it is there before any attribute is used.
  Pools->GetPool(PoolDefaults.PoolId);
}

// Gives nullptr for a null object, an empty Native or a native object of another class. The object
// itself must have the pool layout, as only the native part is checked.
TPythonConnectionPooling* PoolingOf(PyObject* object) {
  return object != nullptr ? dynamic_cast<TPythonConnectionPooling*>(AsPool(object)->Native) : nullptr;
}

// ---- the Python types ----------------------------------------------------------------------

bool TPythonConnectionPoolType::Ready() {
  // Members, getsets and slots must be in place before the type is made ready, because Python
  // builds the attribute descriptors from them at that point.
  FillTypeRecord();
  SetTables();
  return TPythonSequenceType::Ready();
}

void TPythonConnectionPoolType::FillTypeRecord() {
  // Read-only, because the id decides which pool the object's attributes act on.
  AddMember("id", T_LONG, offsetof(TPyConnectionPoolObject, Id), READONLY, IdDoc);
  AddGetSet("min_size", GetSetting, SetSetting, MinSizeDoc, reinterpret_cast<void*>(psMinSize));
  AddGetSet("max_size", GetSetting, SetSetting, MaxSizeDoc, reinterpret_cast<void*>(psMaxSize));
  AddGetSet("lifetime", GetSetting, SetSetting, LifetimeDoc, reinterpret_cast<void*>(psLifetime));
  AddGetSet("validate", GetSetting, SetSetting, ValidateDoc, reinterpret_cast<void*>(psValidate));
  FillHeader(QualifiedName("connection_pool").c_str(), sizeof(TPyConnectionPoolObject), ClassDoc);
  TypeObject->tp_new = GenericNew;
  TypeObject->tp_dealloc = PoolDealloc;
  TypeObject->tp_repr = PoolRepr;
}

const TClass* TPythonConnectionPoolingTypeMeta::ObjectClass() const {
  return TPythonConnectionPooling::StaticClass();
}

TPythonObject* TPythonConnectionPoolingType::CreateObject(PyTypeObject* type) {
  TPythonObject* native = TPythonConnectionPoolType::CreateObject(type);
  // Links the Python object to its native one, which PoolingOf relies on. The id set next makes
  // the pooling object's own attributes act on the default pool.
  StoreNativeObject(native);
  AsPool(native->PyObj)->Id = PoolDefaults.PoolId;
  return native;
}

void TPythonConnectionPoolingType::FillTypeRecord() {
  // Must run first: it sets the new, dealloc and repr slots of the per-pool type, and those are
  // replaced below. In the other order PoolDealloc would stay and Native would not be deleted.
  TPythonConnectionPoolType::FillTypeRecord();
  AddGetSet("enabled", GetEnabled, SetEnabled, EnabledDoc, nullptr);
  SequenceMethods.sq_item = PoolingItem;
  TypeObject->tp_as_sequence = &SequenceMethods;
  TypeObject->tp_iter = PoolingIter;
  TypeObject->tp_new = NativeObjectNew;
  TypeObject->tp_dealloc = PoolingDealloc;
  TypeObject->tp_repr = PoolingRepr;
}

// ---- the pool manager ---------------------------------------------------------------------

int32_t TPythonConnectionPoolManagerClass::GetPoolManagerIndex() const { return pool_manager_index.load(); }

// Const because the index lives in the file's atomic and not in the object, so all instances of
// the class share it.
void TPythonConnectionPoolManagerClass::SetPoolManagerIndex(int32_t index) const { pool_manager_index.store(index); }

}  // namespace kestro
