// Reference-counted interfaces.
//
// An interface object carries its own count: AddRef and Release return the new
// count, and the last Release frees the object. TInterfacedObject is the usual
// implementation; IntfPtr<T> is an RAII holder for code that just wants to keep one.
#pragma once

#include <atomic>
#include <utility>

#include "platform/Classes.h"

namespace kestro {

class IInterface {
 public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;

 protected:
  virtual ~IInterface() = default;
};

// An object whose lifetime is governed by its interface count (starts at 0).
class TInterfacedObject : public TObject, public virtual IInterface {
  KESTRO_CLASS(TInterfacedObject, TObject)
 public:
  int AddRef() override { return ++ref_count_; }
  int Release() override {
    int count = --ref_count_;
    if (count == 0) delete this;
    return count;
  }
  int RefCount() const { return ref_count_.load(); }

 protected:
  ~TInterfacedObject() override = default;

 private:
  std::atomic<int> ref_count_{0};
};

// Holds one reference on an interface object.
template <class T>
class IntfPtr {
 public:
  IntfPtr() = default;
  IntfPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }  // NOLINT: implicit like an interface assignment
  IntfPtr(const IntfPtr& o) : IntfPtr(o.p_) {}
  IntfPtr(IntfPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~IntfPtr() { reset(); }
  IntfPtr& operator=(IntfPtr o) noexcept { std::swap(p_, o.p_); return *this; }
  void reset() { if (T* p = std::exchange(p_, nullptr)) p->Release(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace kestro
