// The module's connection-pool settings and the `connection_pool` object.
//
// TPythonConnectionPooling is the native side of `connection_pool`: the module-wide
// switch Enabled and a collection of per-pool settings (TPythonConnectionPool), one item
// per pool id, added on demand and never removed. Connections read the settings when
// they open (PythonConnection.h) and take their pooled data-access connections from the
// one manager class of this module, TPythonConnectionPoolManager, so that one manager
// (and one validation thread) serves every pooled connection of the module.
//
// Python side: `connection_pool` (type TPythonConnectionPoolingType) has `enabled`, `id`
// (0) and the settings of pool 0; indexing it with n gives a per-pool object (type
// TPythonConnectionPoolType) with `id` n and the settings of pool n. A per-pool object
// keeps a reference to the object it was indexed from, so its settings never outlive
// them. A per-pool object made by calling its type has no settings behind it: its
// settings attributes raise InterfaceError. Iterating `connection_pool` is refused
// (TypeError): its item operation has no end.
#pragma once

#include "python/PythonObjects.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dataaccess/CRConnectionPoolManagers.h"
#include "platform/Classes.h"
#include "platform/Lists.h"

namespace kestro {

// The defaults of pooling and of new pools.
struct TPythonPoolDefaults {
  bool PoolingEnabled;
  bool DisablePooling;
  int32_t PoolId;
  int32_t MinSize;
  int32_t MaxSize;
  int32_t Lifetime;
  bool Validate;
};
inline constexpr TPythonPoolDefaults PoolDefaults{false, false, 0, 0, 100, 0, false};

inline constexpr char SInvalidPoolSize[] = "Invalid pool size";
inline constexpr char SInvalidPoolValue[] = "Invalid value";
inline constexpr char SInvalidConnectionLifetime[] = "Invalid connection lifetime";
inline constexpr char SPoolAlreadyExists[] = "A pool with PoolId = %d already exists";

// ---- the settings ------------------------------------------------------------------------

// The settings of one pool; made with the defaults.
class TPythonConnectionPool : public TCollectionItem {
  KESTRO_CLASS(TPythonConnectionPool, TCollectionItem)
 public:
  TPythonConnectionPool();

  // An unchanged value does nothing; a negative one raises (SInvalidPoolSize,
  // SInvalidPoolValue, SInvalidConnectionLifetime) and keeps the field.
  void SetMinSize(int32_t value);
  void SetMaxSize(int32_t value);
  void SetLifetime(int32_t value);
  void SetValidate(bool value);

  int32_t PoolId;
  int32_t MinSize;
  int32_t MaxSize;
  int32_t Lifetime;
  bool Validate;
};

class TPythonConnectionPools : public TCollection {
  KESTRO_CLASS(TPythonConnectionPools, TCollection)
 public:
  TPythonConnectionPools();

  TPythonConnectionPool* Pool(int index) const { return static_cast<TPythonConnectionPool*>(Items(index)); }
  // The first pool with the id, or nullptr.
  TPythonConnectionPool* FindPool(int32_t poolId) const;
  // A new pool with the settings; SPoolAlreadyExists for an id that is there.
  TPythonConnectionPool* AddPool(int32_t poolId, int32_t minSize, int32_t maxSize, int32_t lifetime, bool validate);
  // FindPool, else AddPool with the defaults; never nullptr.
  TPythonConnectionPool* GetPool(int32_t poolId);
};

// The native side of a `connection_pool` object.
class TPythonConnectionPooling : public TPythonObject {
  KESTRO_CLASS(TPythonConnectionPooling, TPythonObject)
 public:
  // Pooling off; pool 0 with the defaults.
  TPythonConnectionPooling();

  TPythonConnectionPool* GetPool(int32_t poolId) { return Pools->GetPool(poolId); }

  bool Enabled = PoolDefaults.PoolingEnabled;
  std::unique_ptr<TPythonConnectionPools> Pools;
};

// ---- the Python types ----------------------------------------------------------------------

// The layout of both types: the pool id, the settings object, and (per-pool objects
// only) a reference to the `connection_pool` object they were indexed from.
struct TPyConnectionPoolObject {
  PyObject_HEAD
  long Id;
  TPythonObject* Native;
  PyObject* Owner;
};
static_assert(offsetof(TPyConnectionPoolObject, Native) == NativeObjectOffset);

// The settings behind a pool object (nullptr when none).
TPythonConnectionPooling* PoolingOf(PyObject* object);

struct TPythonConnectionPoolTypeMeta : TPythonObjectTypeMeta {
  using TPythonObjectTypeMeta::TPythonObjectTypeMeta;
};

// The per-pool type.
class TPythonConnectionPoolType : public TPythonSequenceType {
  KESTRO_CLASS_META(TPythonConnectionPoolType, TPythonSequenceType, TPythonConnectionPoolTypeMeta)
 public:
  // FillTypeRecord, then the inherited Ready.
  bool Ready() override;

 protected:
  // id, min_size, max_size, lifetime, validate; name, size, flags, doc; new and repr.
  virtual void FillTypeRecord();
};

struct TPythonConnectionPoolingTypeMeta : TPythonConnectionPoolTypeMeta {
  using TPythonConnectionPoolTypeMeta::TPythonConnectionPoolTypeMeta;
  const TClass* ObjectClass() const override;  // TPythonConnectionPooling
};

// The type of `connection_pool`.
class TPythonConnectionPoolingType : public TPythonConnectionPoolType {
  KESTRO_CLASS_META(TPythonConnectionPoolingType, TPythonConnectionPoolType, TPythonConnectionPoolingTypeMeta)
 public:
  // The inherited object with the back link stored and id 0.
  TPythonObject* CreateObject(PyTypeObject* type = nullptr) override;

 protected:
  // The per-pool entries, then enabled, the item operation, no iteration, new, dealloc
  // and repr.
  void FillTypeRecord() override;
};

// ---- the pool manager ---------------------------------------------------------------------

class TPythonConnectionPoolManagerClass : public TCRConnectionPoolManagerClass {
 public:
  using TCRConnectionPoolManagerClass::TCRConnectionPoolManagerClass;
  // The module-wide index (-1 while there is no manager).
  int32_t GetPoolManagerIndex() const override;
  void SetPoolManagerIndex(int32_t index) const override;
};

class TPythonConnectionPoolManager : public TCROverflowConnectionPoolManager {
  KESTRO_CLASS_META(TPythonConnectionPoolManager, TCROverflowConnectionPoolManager,
                    TPythonConnectionPoolManagerClass)
};

}  // namespace kestro
