// MemData, shared objects: the reference-counted base of every value a record keeps
// outside its buffer (blobs, variant values, object and array values, vectors, cursors,
// the Firebird time-zone value), the variant holder and the cursor value.
//
// Counts are explicit and observable: a new object has RefCount 1 (the creator's
// reference); every further holder calls AddRef and later Release; the release that finds
// RefCount 1 destroys the object. Counts are plain integers: an object may be handed
// between threads only under an outside lock.
#pragma once

#include <cstdint>

#include "platform/Classes.h"
#include "platform/Variant.h"

namespace kestro {

// The variant form of a shared object: by-reference flag with the interface type.
constexpr TVarType varSharedObject = varByRef | varUnknown;  // 0x400D

class TSharedObject : public TObject {
  KESTRO_CLASS(TSharedObject, TObject)
 public:
  TSharedObject() { AddRef(); }
  // Sets RefCount to 0; only the last Release (or an owner that never shared the object)
  // destroys it.
  ~TSharedObject() override { ref_count_ = 0; }
  TSharedObject(const TSharedObject&) = delete;
  TSharedObject& operator=(const TSharedObject&) = delete;

  int32_t RefCount() const { return ref_count_; }

  void AddRef() { ++ref_count_; }
  // Drops one reference; the one that finds RefCount 1 destroys the object. A count
  // already below 1 raises the assertion failure "<class>.Free RefCount = <n>" (unit
  // MemData) and changes nothing.
  void Release();
  void Free() { Release(); }
  // The same for a possibly nil object: nil does nothing.
  static void Release(TSharedObject* obj) {
    if (obj != nullptr) obj->Release();
  }

  // The value a record buffer keeps for the object: the object itself (as a
  // TSharedObject*), fixed on first use.
  void* GetHandle();

  // Releases a server-side resource the object holds; nothing here.
  virtual void Disconnect() {}

  // The object a 0x400D variant carries: nil for Empty and Null and for a nil pointer.
  // Another type fails the assertion (unit MemData); a pointer to an object that is not a
  // TSharedObject raises Exception "Invalid SharedObject". No count is touched.
  static TSharedObject* FromVariant(const Variant& v);

 protected:
  int32_t ref_count_ = 0;

 private:
  void* handle_ = nullptr;
};

// V := the 0x400D variant carrying the object (V is cleared first; no count touched).
void SharedObjectToVariant(TSharedObject* obj, Variant& v);
// Raises Exception "Invalid SharedObject" when the object's RefCount is 0.
void CheckSharedObject(const TSharedObject* obj);

// The value of a variant-typed field: one variant, finalised with the object.
class TVariantObject : public TSharedObject {
  KESTRO_CLASS(TVariantObject, TSharedObject)
 public:
  TVariantObject() = default;

  Variant Value;
};

// The value of a cursor-typed parameter or field. A driver supplies the cursor itself.
class TCRCursor : public TSharedObject {
  KESTRO_CLASS(TCRCursor, TSharedObject)
 public:
  TCRCursor() = default;

  void Disconnect() override {}
  // Whether the cursor can deliver rows; the base raises the abstract-method error.
  virtual bool CanFetch();
};

}  // namespace kestro
