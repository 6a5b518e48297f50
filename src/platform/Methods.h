// Method pointers: a code part and an object (context) part.
//
// TMethod<R(A...)> is one of
//   - an object bound to a member function:  TMethod<void(TObject*)>::Of<&TFoo::Changed>(foo)
//                                             or MethodOf<&TFoo::Changed>(foo)
//   - a plain function (context nil):         TMethod<void()>(&Tick)
//   - a function with a context pointer:      TMethod<void()>(&Callback, context)
//                                             where Callback is R(void* context, A...)
//   - nil:                                    TMethod<void()>() or nullptr
// It is a small value (no allocation), copied freely. SameMethod compares both parts: the
// code part identifies the member function (one code identity per member function, taken
// as written: binding &TBase::Virtual and &TDerived::Virtual gives two identities) or the
// plain function; the object part is the bound object or the context pointer.
// Calling a nil method raises EInvalidOperation.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

#include "platform/Classes.h"
#include "platform/Exceptions.h"

namespace kestro {

template <class Sig>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> {
 public:
  using TContextFunction = R (*)(void* context, A...);
  using TPlainFunction = R (*)(A...);

  TMethod() = default;
  TMethod(std::nullptr_t) {}  // NOLINT: nil converts implicitly
  TMethod(TPlainFunction function) : plain_(function) {}  // NOLINT: as a procedure assignment
  TMethod(TContextFunction function, void* context) : thunk_(function), data_(context) {}

  // Binds obj to the member function M (a member of obj's class or of one of its bases).
  template <auto M, class C>
  static TMethod Of(C* obj) {
    using TOwner = typename MemberOwner<decltype(M)>::type;
    static_assert(std::is_member_function_pointer_v<decltype(M)>, "Of needs a member function");
    static_assert(std::is_convertible_v<std::invoke_result_t<decltype(M), TOwner*, A...>, R> ||
                      std::is_void_v<R>,
                  "the member function does not fit the method type");
    TMethod m;
    if (obj != nullptr) {
      m.thunk_ = &MemberThunk<M, TOwner>;
      m.data_ = static_cast<void*>(static_cast<TOwner*>(obj));
    }
    return m;
  }

  R operator()(A... args) const {
    if (thunk_ != nullptr) return thunk_(data_, std::forward<A>(args)...);
    if (plain_ != nullptr) return plain_(std::forward<A>(args)...);
    throw EInvalidOperation("Method is not assigned");
  }

  bool Assigned() const { return thunk_ != nullptr || plain_ != nullptr; }
  explicit operator bool() const { return Assigned(); }
  void Clear() { *this = TMethod(); }

  // The code part (an identity only; not callable as such) and the object part.
  const void* Code() const {
    return thunk_ != nullptr ? reinterpret_cast<const void*>(thunk_)
                             : reinterpret_cast<const void*>(plain_);
  }
  void* Data() const { return data_; }

  friend bool SameMethod(const TMethod& a, const TMethod& b) {
    return a.thunk_ == b.thunk_ && a.plain_ == b.plain_ && a.data_ == b.data_;
  }
  friend bool operator==(const TMethod& a, const TMethod& b) { return SameMethod(a, b); }
  friend bool operator==(const TMethod& a, std::nullptr_t) { return !a.Assigned(); }

 private:
  template <class P>
  struct MemberOwner;
  template <class T, class C>
  struct MemberOwner<T C::*> {
    using type = C;
  };

  // The owner class is an argument of its own, beside the member pointer: GCC gives a
  // thunk made only from a pointer to a member of a class in an unnamed namespace external
  // (weak) linkage, so two such classes of one name in two files would share one thunk and
  // one file's methods would call the other's function. A class argument of an unnamed
  // namespace keeps the thunk local to its file.
  template <auto M, class TOwner>
  static R MemberThunk(void* data, A... args) {
    return std::invoke(M, static_cast<TOwner*>(data), std::forward<A>(args)...);
  }

  TContextFunction thunk_ = nullptr;
  TPlainFunction plain_ = nullptr;
  void* data_ = nullptr;
};

namespace methods_detail {
template <class P>
struct MemberSignature;
template <class R, class C, class... A>
struct MemberSignature<R (C::*)(A...)> {
  using type = R(A...);
};
template <class R, class C, class... A>
struct MemberSignature<R (C::*)(A...) const> {
  using type = R(A...);
};
template <class R, class C, class... A>
struct MemberSignature<R (C::*)(A...) noexcept> {
  using type = R(A...);
};
template <class R, class C, class... A>
struct MemberSignature<R (C::*)(A...) const noexcept> {
  using type = R(A...);
};
}  // namespace methods_detail

// MethodOf<&TFoo::Changed>(foo): the method type follows the member function's signature.
template <auto M, class C>
auto MethodOf(C* obj) {
  using TSig = typename methods_detail::MemberSignature<decltype(M)>::type;
  return TMethod<TSig>::template Of<M>(obj);
}

// A notification with the object that sends it.
using TNotifyEvent = TMethod<void(TObject* Sender)>;

}  // namespace kestro
