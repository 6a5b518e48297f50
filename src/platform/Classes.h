// The root object and class-info records.
//
// Every class that needs a run-time name or class test derives from TObject and
// declares itself with KESTRO_CLASS(Name, Parent). The class-info record (TClass)
// gives the name, the parent record, InheritsFrom and name-based class tests.
//
// Class references with virtual constructors and virtual class functions: a family
// that needs them declares a meta class derived from TClass whose virtual functions
// are the class functions (and whose CreateInstance is the virtual constructor),
// and each class of the family declares itself with
// KESTRO_CLASS_META(Name, Parent, MetaOfName). A "class reference" is then a
// `const Meta*`; calling a class function is `meta->Function()`, creating an object
// is `meta->Create...()` (typed helpers of the meta class) or CreateInstance().
//
//   struct TCommandMeta : TClass {
//     using TClass::TClass;
//     virtual const TClass* ParserClass() const { return TParser::StaticClass(); }
//   };
//   class TCommand : public TObject { KESTRO_CLASS_META(TCommand, TObject, TCommandMeta) };
//   struct TMyCommandMeta : TCommandMeta {
//     using TCommandMeta::TCommandMeta;
//     const TClass* ParserClass() const override { return TMyParser::StaticClass(); }
//   };
//   class TMyCommand : public TCommand { KESTRO_CLASS_META(TMyCommand, TCommand, TMyCommandMeta) };
//
// TClassFor<T, Meta> supplies CreateInstance for T (a new T when T is default
// constructible, else nullptr) on top of the meta class.
#pragma once

#include <string_view>
#include <type_traits>

#include "platform/Types.h"

namespace kestro {

class TObject;

class TClass {
 public:
  constexpr TClass(const char* name, const TClass* parent) : name_(name), parent_(parent) {}
  virtual ~TClass() = default;
  TClass(const TClass&) = delete;
  TClass& operator=(const TClass&) = delete;

  const char* Name() const { return name_; }
  AnsiString ClassName() const { return name_; }
  const TClass* ClassParent() const { return parent_; }

  // True when this class is `other` or derives from it.
  bool InheritsFrom(const TClass* other) const;
  // True when this class or one of its ancestors is named `name` (exact case).
  bool InheritsFromName(std::string_view name) const;
  // Case-sensitive comparison of the class name only.
  bool NameIs(std::string_view name) const { return name == name_; }

  // The virtual constructor; nullptr when the class cannot be created without arguments.
  virtual TObject* CreateInstance() const { return nullptr; }

 private:
  const char* name_;
  const TClass* parent_;
};

template <class T, class Meta>
class TClassFor final : public Meta {
 public:
  using Meta::Meta;
  TObject* CreateInstance() const override {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      return new T();
    } else {
      return nullptr;
    }
  }
};

#define KESTRO_CLASS_META(Name, Parent, Meta)                                      \
 public:                                                                           \
  using inherited = Parent;                                                        \
  static const Meta* StaticClass() {                                               \
    static const ::kestro::TClassFor<Name, Meta> info_(#Name, Parent::StaticClass()); \
    return &info_;                                                                 \
  }                                                                                \
  const ::kestro::TClass* ClassType() const override { return StaticClass(); }     \
                                                                                   \
 private:

#define KESTRO_CLASS(Name, Parent) KESTRO_CLASS_META(Name, Parent, ::kestro::TClass)

class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;

  static const TClass* StaticClass();
  virtual const TClass* ClassType() const { return StaticClass(); }

  AnsiString ClassName() const { return ClassType()->ClassName(); }
  bool InheritsFrom(const TClass* other) const { return ClassType()->InheritsFrom(other); }
  bool ClassNameIs(std::string_view name) const { return ClassType()->NameIs(name); }

  // `obj is T`: the object's class is T or derives from it.
  template <class T>
  bool Is() const { return InheritsFrom(T::StaticClass()); }
};

// `obj is T` for a possibly null pointer.
template <class T>
bool IsA(const TObject* obj) {
  return obj != nullptr && obj->Is<T>();
}

}  // namespace kestro
