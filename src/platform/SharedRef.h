// TSharedRef<T>: holds one explicit reference on an object counted by AddRef/Release (the
// record store's shared objects and their kin), so that a reference taken in code is
// given back on every path. The counts stay the object's own and stay observable.
//
//   auto ref = TSharedRef<TBlob>::Adopt(new TBlob());   takes over the creator's reference
//   auto ref = TSharedRef<TBlob>::Retain(blob);         adds one reference of its own
//
// Copies add a reference, moves hand it on; the holder releases its reference when it goes.
#pragma once

#include <utility>

namespace kestro {

template <class T>
class TSharedRef {
 public:
  TSharedRef() = default;
  static TSharedRef Adopt(T* object) noexcept { return TSharedRef(object); }
  static TSharedRef Retain(T* object) {
    if (object != nullptr) object->AddRef();
    return TSharedRef(object);
  }

  TSharedRef(const TSharedRef& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  TSharedRef(TSharedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  TSharedRef& operator=(TSharedRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~TSharedRef() { Reset(); }

  T* Get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Gives the reference to the caller, who releases it later.
  T* Detach() noexcept { return std::exchange(object_, nullptr); }
  // Releases the reference held and takes over `object`'s (nullptr: holds none).
  void Reset(T* object = nullptr) {
    if (T* old = std::exchange(object_, object)) old->Release();
  }

 private:
  explicit TSharedRef(T* object) noexcept : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace kestro
