// Objects to JSON and back through their published properties.
//
// Published properties. A serializable class declares its published properties once,
// beside the class, in declaration order:
//
//   class TFoo : public TSerializedObject {
//     KESTRO_PUBLISHED_CLASS(TFoo, TSerializedObject)
//    public:
//     int32_t Id = 0;
//     AnsiString Name;
//     static std::vector<TPropInfo> PublishedProperties() {
//       return {FieldProp<&TFoo::Id>("Id"), FieldProp<&TFoo::Name>("Name")};
//     }
//   };
//
// The class record (TPublishedClass) joins the ancestors' lists first. FieldProp reads and
// writes a field; AccessorProp goes through a getter and a setter. The kind of the type
// comes from the C++ type: 8- to 32-bit integers are integers, bool an enumeration named
// "Boolean", a C++ enumeration an enumeration (with its TEnumTypeInfo), double a float
// ("Double", or "TDateTime" with DateTimeProp), int64_t Int64, uint64_t UInt64, AnsiString
// an 8-bit string, WideString a UTF-16 string, std::vector<E> a dynamic array of E and
// std::unique_ptr<T> (T a TObject) a class property that owns its object. Other field
// types (char, Variant, ...) are described with their kind and cannot be serialized.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Classes.h"
#include "platform/EnumTypeInfo.h"
#include "platform/FormatSettings.h"
#include "platform/Lists.h"
#include "platform/Variant.h"
#include "secure/web/CRJson.h"

namespace kestro {

// --- Property descriptions ------------------------------------------------------------------

enum TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,      // 8- to 32-bit integers
  tkChar,
  tkEnumeration,  // enumerations and Boolean
  tkFloat,
  tkLString,      // 8-bit string
  tkUString,      // UTF-16 string
  tkClass,
  tkVariant,
  tkInt64,
  tkUInt64,
  tkDynArray,
};

struct TPropInfo;

// How a property is read and written; only the members of the property's kind are set.
struct TPropAccess {
  int64_t (*GetOrd)(const TObject&) = nullptr;  // tkInteger, tkEnumeration, tkInt64
  void (*SetOrd)(TObject&, int64_t) = nullptr;
  double (*GetFloat)(const TObject&) = nullptr;
  void (*SetFloat)(TObject&, double) = nullptr;
  AnsiString (*GetStr)(const TObject&) = nullptr;
  void (*SetStr)(TObject&, std::string_view) = nullptr;
  WideString (*GetWStr)(const TObject&) = nullptr;
  void (*SetWStr)(TObject&, std::u16string_view) = nullptr;
  TObject* (*GetObj)(const TObject&) = nullptr;
  // Stores the object (the property owns it; a previous one is freed).
  void (*SetObj)(TObject&, TObject*) = nullptr;
  // The storage field of a dynamic array (a std::vector of the element type).
  void* (*ArrayField)(TObject&) = nullptr;
};

struct TPropInfo {
  const char* Name = "";
  TTypeKind Kind = tkUnknown;
  const char* TypeName = "";
  bool FromField = true;  // read from its field (else through an accessor)
  const TClass* ObjClass = nullptr;          // tkClass: the declared class
  const TEnumTypeInfo* EnumType = nullptr;   // tkEnumeration; nullptr for Boolean
  // tkDynArray: the element type.
  TTypeKind ElemKind = tkUnknown;
  const char* ElemTypeName = "";
  const TClass* ElemClass = nullptr;
  TPropAccess Access;
};

// The value names False and True of the Boolean type.
const TEnumTypeInfo& BooleanTypeInfo();

// The class record of classes with published properties.
class TPublishedClass : public TClass {
 public:
  using TClass::TClass;
  // The class's own properties, in declaration order.
  virtual std::span<const TPropInfo> OwnProperties() const { return {}; }
  // Every published property, ancestors first (built once).
  const std::vector<const TPropInfo*>& Properties() const;
  // The property of the name, ASCII case ignored; nullptr when none.
  const TPropInfo* FindProperty(std::string_view name) const;

 private:
  mutable std::once_flag once_;
  mutable std::vector<const TPropInfo*> all_;
};

// The published properties of an object's class (empty for classes without any).
std::span<const TPropInfo* const> GetPropList(const TObject* obj);
const TPropInfo* FindPublishedProperty(const TObject* obj, std::string_view name);

namespace detail {
template <class T>
concept HasPublished = requires { T::PublishedProperties(); };
}  // namespace detail

template <class T, class Base = TPublishedClass>
class TPublishedClassOf : public Base {
 public:
  using Base::Base;
  std::span<const TPropInfo> OwnProperties() const override {
    static const std::vector<TPropInfo> own = Own();
    return own;
  }

 private:
  static std::vector<TPropInfo> Own() {
    if constexpr (detail::HasPublished<typename T::inherited>) {
      // A class without a list of its own inherits its parent's static: it adds nothing.
      if (&T::PublishedProperties == &T::inherited::PublishedProperties) return {};
    }
    return T::PublishedProperties();
  }
};

#define KESTRO_PUBLISHED_CLASS(Name, Parent) \
  KESTRO_CLASS_META(Name, Parent, ::kestro::TPublishedClassOf<Name>)

namespace detail {
template <class M>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Class = C;
  using Value = V;
};
template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {
  using Elem = E;
};
template <class T>
struct IsUnique : std::false_type {};
template <class E>
struct IsUnique<std::unique_ptr<E>> : std::true_type {
  using Elem = E;
};

// Kind, type name and class of a C++ type.
template <class V>
void DescribeType(TTypeKind& kind, const char*& typeName, const TClass*& cls) {
  cls = nullptr;
  if constexpr (std::is_same_v<V, bool>) {
    kind = tkEnumeration, typeName = "Boolean";
  } else if constexpr (std::is_same_v<V, char>) {
    kind = tkChar, typeName = "AnsiChar";
  } else if constexpr (std::is_enum_v<V>) {
    kind = tkEnumeration, typeName = "";
  } else if constexpr (std::is_same_v<V, int64_t>) {
    kind = tkInt64, typeName = "Int64";
  } else if constexpr (std::is_same_v<V, uint64_t>) {
    kind = tkUInt64, typeName = "UInt64";
  } else if constexpr (std::is_same_v<V, uint32_t>) {
    kind = tkInteger, typeName = "Cardinal";
  } else if constexpr (std::is_integral_v<V>) {
    kind = tkInteger, typeName = "Integer";
  } else if constexpr (std::is_floating_point_v<V>) {
    kind = tkFloat, typeName = "Double";
  } else if constexpr (std::is_same_v<V, AnsiString>) {
    kind = tkLString, typeName = "AnsiString";
  } else if constexpr (std::is_same_v<V, WideString>) {
    kind = tkUString, typeName = "UnicodeString";
  } else if constexpr (std::is_same_v<V, Variant>) {
    kind = tkVariant, typeName = "Variant";
  } else if constexpr (IsVector<V>::value) {
    kind = tkDynArray, typeName = "TArray";
  } else if constexpr (IsUnique<V>::value) {
    kind = tkClass;
    cls = IsUnique<V>::Elem::StaticClass();
    typeName = cls->Name();
  } else {
    kind = tkUnknown, typeName = "";
  }
}

}  // namespace detail

// A property over a field. typeName replaces the type's own name ("TDateTime" for a
// date-time double, an enumeration's type name, a dynamic array's type name).
template <auto M>
TPropInfo FieldProp(const char* name, const char* typeName = nullptr, const TEnumTypeInfo* enumType = nullptr) {
  using C = typename detail::MemberOf<decltype(M)>::Class;
  using V = typename detail::MemberOf<decltype(M)>::Value;
  TPropInfo p;
  p.Name = name;
  p.FromField = true;
  detail::DescribeType<V>(p.Kind, p.TypeName, p.ObjClass);
  if (typeName != nullptr) p.TypeName = typeName;
  p.EnumType = enumType;
  if constexpr (std::is_enum_v<V> || (std::is_integral_v<V> && !std::is_same_v<V, char> && !std::is_same_v<V, uint64_t>)) {
    p.Access.GetOrd = [](const TObject& o) { return static_cast<int64_t>(static_cast<const C&>(o).*M); };
    p.Access.SetOrd = [](TObject& o, int64_t v) { static_cast<C&>(o).*M = static_cast<V>(v); };
  } else if constexpr (std::is_floating_point_v<V>) {
    p.Access.GetFloat = [](const TObject& o) { return static_cast<double>(static_cast<const C&>(o).*M); };
    p.Access.SetFloat = [](TObject& o, double v) { static_cast<C&>(o).*M = static_cast<V>(v); };
  } else if constexpr (std::is_same_v<V, AnsiString>) {
    p.Access.GetStr = [](const TObject& o) { return static_cast<const C&>(o).*M; };
    p.Access.SetStr = [](TObject& o, std::string_view v) { static_cast<C&>(o).*M = AnsiString(v); };
  } else if constexpr (std::is_same_v<V, WideString>) {
    p.Access.GetWStr = [](const TObject& o) { return static_cast<const C&>(o).*M; };
    p.Access.SetWStr = [](TObject& o, std::u16string_view v) { static_cast<C&>(o).*M = WideString(v); };
  } else if constexpr (detail::IsVector<V>::value) {
    using E = typename detail::IsVector<V>::Elem;
    detail::DescribeType<E>(p.ElemKind, p.ElemTypeName, p.ElemClass);
    // Element layouts other than 32-bit and 64-bit integers, double and bool are not read.
    if constexpr ((std::is_integral_v<E> && !std::is_same_v<E, int32_t> && !std::is_same_v<E, int64_t> &&
                   !std::is_same_v<E, bool>) ||
                  (std::is_floating_point_v<E> && !std::is_same_v<E, double>) || std::is_enum_v<E>) {
      p.ElemKind = tkUnknown;
    }
    p.Access.ArrayField = [](TObject& o) -> void* { return &(static_cast<C&>(o).*M); };
  } else if constexpr (detail::IsUnique<V>::value) {
    using E = typename detail::IsUnique<V>::Elem;
    p.Access.GetObj = [](const TObject& o) -> TObject* { return (static_cast<const C&>(o).*M).get(); };
    p.Access.SetObj = [](TObject& o, TObject* v) {
      (static_cast<C&>(o).*M).reset(static_cast<E*>(v));
    };
  }
  return p;
}

// A TDateTime property over a double field.
template <auto M>
TPropInfo DateTimeProp(const char* name) {
  return FieldProp<M>(name, "TDateTime");
}

// A dynamic array of TDateTime over a std::vector<double>.
template <auto M>
TPropInfo DateTimeArrayProp(const char* name, const char* typeName = "TDateTimeArray") {
  TPropInfo p = FieldProp<M>(name, typeName);
  p.ElemTypeName = "TDateTime";
  return p;
}

// A dynamic array of nullable objects: the field is a std::vector<std::unique_ptr<TNullable>>
// whose elements are of the class named by elemClass.
template <auto M>
TPropInfo NullableArrayProp(const char* name, const TClass* elemClass) {
  TPropInfo p = FieldProp<M>(name);
  p.ElemKind = tkClass;
  p.ElemClass = elemClass;
  p.ElemTypeName = elemClass->Name();
  return p;
}

// A property read and written through methods of the class: Get returns the value, Set
// takes it.
namespace detail {
template <class M>
struct SetterOf;
template <class S, class A>
struct SetterOf<void (S::*)(A)> {
  using Class = S;
};
}  // namespace detail

namespace detail {
// The accessors of a getter R (C::*)() const and its setter (a function template rather
// than a generic lambda, whose discarded branches clang 14 still checks).
template <auto Get, auto Set, class S, class C, class R>
void DescribeAccessor(TPropInfo& p, R (C::*)() const) {
  using V = std::remove_cvref_t<R>;
  DescribeType<V>(p.Kind, p.TypeName, p.ObjClass);
  if constexpr (std::is_integral_v<V> || std::is_enum_v<V>) {
    p.Access.GetOrd = [](const TObject& o) { return static_cast<int64_t>((static_cast<const C&>(o).*Get)()); };
    p.Access.SetOrd = [](TObject& o, int64_t v) { (static_cast<S&>(o).*Set)(static_cast<V>(v)); };
  } else if constexpr (std::is_floating_point_v<V>) {
    p.Access.GetFloat = [](const TObject& o) { return static_cast<double>((static_cast<const C&>(o).*Get)()); };
    p.Access.SetFloat = [](TObject& o, double v) { (static_cast<S&>(o).*Set)(static_cast<V>(v)); };
  } else if constexpr (std::is_same_v<V, AnsiString>) {
    p.Access.GetStr = [](const TObject& o) { return AnsiString((static_cast<const C&>(o).*Get)()); };
    p.Access.SetStr = [](TObject& o, std::string_view v) { (static_cast<S&>(o).*Set)(AnsiString(v)); };
  }
}
}  // namespace detail

template <auto Get, auto Set>
TPropInfo AccessorProp(const char* name, const char* typeName = nullptr) {
  using S = typename detail::SetterOf<decltype(Set)>::Class;
  TPropInfo p;
  p.Name = name;
  p.FromField = false;
  detail::DescribeAccessor<Get, Set, S>(p, Get);
  if (typeName != nullptr) p.TypeName = typeName;
  return p;
}

// --- Nullable values and serializable base classes ------------------------------------------

using TIntArr = std::vector<int32_t>;

class TSerializedObject : public TObject {
  KESTRO_PUBLISHED_CLASS(TSerializedObject, TObject)
 public:
  TSerializedObject() = default;
  static std::vector<TPropInfo> PublishedProperties() { return {}; }
};

// A value that may be null; the subclasses hold the value.
class TNullable : public TObject {
  KESTRO_PUBLISHED_CLASS(TNullable, TObject)
 public:
  TNullable() = default;
  TNullable(const TNullable&) = delete;
  TNullable& operator=(const TNullable&) = delete;

  virtual bool GetIsNull() const { return is_null_; }
  // A change to false starts the value at its zero.
  void SetIsNull(bool value);
  bool IsNull() const { return GetIsNull(); }
  static std::vector<TPropInfo> PublishedProperties();

 protected:
  virtual void ClearValue() {}
  bool is_null_ = true;
};

template <class T, class Self>
class TNullableOf : public TNullable {
 public:
  const T& Value() const { return value_; }

 protected:
  void ClearValue() override { value_ = T{}; }
  void AssignFrom(const Self* source) {
    if (source == nullptr) {
      is_null_ = true;
    } else {
      is_null_ = source->is_null_;
      value_ = source->value_;
    }
  }
  T value_{};
};

#define KESTRO_NULLABLE(Name, T)                                                   \
  class Name : public TNullableOf<T, Name> {                                       \
    KESTRO_PUBLISHED_CLASS(Name, TNullable)                                        \
   public:                                                                         \
    Name() = default;                                                              \
    void SetValue(const T& value) {                                                \
      if (IsNull() || !(value == value_)) {                                        \
        SetIsNull(false);                                                          \
        value_ = value;                                                            \
      }                                                                            \
    }                                                                              \
    void Assign(const Name* source) { AssignFrom(source); }                        \
    static std::vector<TPropInfo> PublishedProperties() {                          \
      return {AccessorProp<&Name::GetValueCopy, &Name::SetValueCopy>("Value")};    \
    }                                                                              \
    T GetValueCopy() const { return value_; }                                      \
    void SetValueCopy(T value) { SetValue(value); }                                \
  };

KESTRO_NULLABLE(IntegerNullable, int64_t)
KESTRO_NULLABLE(DoubleNullable, double)
KESTRO_NULLABLE(BooleanNullable, bool)
KESTRO_NULLABLE(StringNullable, AnsiString)
#undef KESTRO_NULLABLE

class DateTimeNullable : public TNullableOf<TDateTime, DateTimeNullable> {
  KESTRO_PUBLISHED_CLASS(DateTimeNullable, TNullable)
 public:
  DateTimeNullable() = default;
  void SetValue(TDateTime value) {
    if (IsNull() || !(value == value_)) {
      SetIsNull(false);
      value_ = value;
    }
  }
  void Assign(const DateTimeNullable* source) { AssignFrom(source); }
  static std::vector<TPropInfo> PublishedProperties() {
    return {AccessorProp<&DateTimeNullable::Value, &DateTimeNullable::SetValue>("Value", "TDateTime")};
  }
};

// Null exactly when the array is empty.
class TIntArrNullable : public TNullableOf<TIntArr, TIntArrNullable> {
  KESTRO_PUBLISHED_CLASS(TIntArrNullable, TNullable)
 public:
  TIntArrNullable() = default;
  bool GetIsNull() const override { return value_.empty(); }
  TIntArr& Value() { return value_; }
  const TIntArr& Value() const { return value_; }
  void SetValue(TIntArr value) { value_ = std::move(value); }
  void Assign(const TIntArrNullable* source) { AssignFrom(source); }
  static std::vector<TPropInfo> PublishedProperties() {
    return {FieldProp<&TIntArrNullable::value_>("Value", "TIntArr")};
  }
};

// A list of serializable objects; with OwnsObjects it frees the items that leave it.
class TSerializedList : public TList {
  KESTRO_CLASS(TSerializedList, TList)
 public:
  explicit TSerializedList(const TClass* itemClass = TSerializedObject::StaticClass());
  ~TSerializedList() override;

  bool OwnsObjects = true;
  const TClass* ItemClass;

  TSerializedObject* Item(int index) const { return static_cast<TSerializedObject*>(Items(index)); }

 protected:
  void Notify(void* item, TListNotification action) override;
};

// yyyy-mm-ddThh:nn:ss.000 (the milliseconds are always written as 000).
AnsiString DateTimeToISOText(TDateTime value);
// Reads the fields at their fixed places (positions 1-4, 6-7, 9-10, 12-13, 15-16, 18-19);
// what follows the seconds is not looked at. Empty text gives 0.
TDateTime ISOTextToDateTime(std::string_view text);

// --- Serializer --------------------------------------------------------------------------------

class TObjectSerializer : public TObject {
  KESTRO_CLASS(TObjectSerializer, TObject)
 public:
  TObjectSerializer() = default;
  TObjectSerializer(const TObjectSerializer&) = delete;
  TObjectSerializer& operator=(const TObjectSerializer&) = delete;
  ~TObjectSerializer() override;

  TCustomJSONWriter* Writer() const { return writer_; }
  bool OwnsWriter() const { return owns_writer_; }

  AnsiString ObjectToJSON(const TObject* obj);
  AnsiString ListToJSON(const TList* list);
  // Through the caller's writer (not owned).
  void WriteValue(TCustomJSONWriter* writer, const Variant& value);
  void WriteObjectTo(TCustomJSONWriter* writer, const TObject* obj);

 protected:
  void SetWriterClass(const TCustomJSONWriterClass* writerClass);
  void UseWriter(TCustomJSONWriter* writer);
  void WriteVariant(const Variant& value);
  void WriteObject(const TObject* obj);
  void WriteProperty(const TObject& obj, const TPropInfo& prop);
  void WriteArrayProperty(const TObject& obj, const TPropInfo& prop);
  void WriteIntArray(const TIntArr& values);
  // An int32 where the value fits one, else a plain 64-bit number.
  void WriteOrdinal(int64_t value);
  void WriteText(std::string_view s, bool escape);

 private:
  void FreeWriter();
  TCustomJSONWriter* writer_ = nullptr;
  bool owns_writer_ = false;
};

// --- Deserializers -----------------------------------------------------------------------------

class TCustomObjectDeserializer : public TObject {
  KESTRO_CLASS(TCustomObjectDeserializer, TObject)
 public:
  TCustomObjectDeserializer();
  TCustomObjectDeserializer(const TCustomObjectDeserializer&) = delete;
  TCustomObjectDeserializer& operator=(const TCustomObjectDeserializer&) = delete;

  // The default settings with "." as the decimal separator.
  TFormatSettings FormatSettings;

  // A new object of the class (components without owner, collection items without
  // collection, serialized objects and nullables through their class record).
  static TObject* CreateInstance(const TClass* cls);

 protected:
  // One JSON scalar value for a property (index < 0) or an element of it (index >= 0).
  enum TValueKind { vkString, vkNumber, vkBoolean, vkNull };
  void SetPropertyValue(TObject& obj, const TPropInfo& prop, int index, TValueKind kind,
                        std::string_view text, bool boolean);
  // An object value: the object whose members are read next (nullptr: read and drop).
  TObject* ObjectValue(TObject& obj, const TPropInfo& prop, int index);
  [[noreturn]] void Mismatch(const TObject& obj, const TPropInfo& prop) const;

 private:
  void SetNullProperty(TObject& obj, const TPropInfo& prop);
  TNullable* NullableOf(TObject& obj, const TPropInfo& prop);
  void SetArrayElement(TObject& obj, const TPropInfo& prop, int index, TValueKind kind,
                       std::string_view text, bool boolean);
  TObject* CreateObjectProperty(TObject& obj, const TPropInfo& prop);
  TObject* AddArrayItem(TObject& obj, const TPropInfo& prop);
  int32_t ToInt32(std::string_view text) const;
  int64_t ToInt64(std::string_view text) const;
  uint32_t ToCardinal(std::string_view text) const;
  double ToFloat(std::string_view text) const;
};

class TTextToObjectDeserializer : public TCustomObjectDeserializer {
  KESTRO_CLASS(TTextToObjectDeserializer, TCustomObjectDeserializer)
 public:
  TTextToObjectDeserializer();
  ~TTextToObjectDeserializer() override;

  // The caller owns the results.
  TObject* ToObject(std::string_view text, const TClass* cls);
  TSerializedList* ToObjectList(std::string_view text, const TClass* itemClass);

  // Containers nested deeper than this raise "Invalid Array" / "Invalid Object".
  static constexpr int kMaxDepth = 512;

 private:
  void StartReading(std::string_view text);
  void ReadObjectMembers(TObject* obj, int depth);
  // Reads the value whose first token is tag, for the property (prop nullptr: dropped).
  void ReadValue(TObject* obj, const TPropInfo* prop, int index, TCRJSONTag tag, int depth);
  void ReadArray(TObject* obj, const TPropInfo* prop, int depth);
  std::unique_ptr<TJSONTextReader> reader_;
};

class TJSONToObjectDeserializer : public TCustomObjectDeserializer {
  KESTRO_CLASS(TJSONToObjectDeserializer, TCustomObjectDeserializer)
 public:
  TJSONToObjectDeserializer() = default;

  TObject* ToObject(const TCRJSONValue* json, const TClass* cls);
  // The value as the kind varType; for varByRef a new object of objClass that the caller
  // owns (V holds it with tag 0x4000).
  void ToVariant(Variant& v, const TCRJSONValue* json, TVarType varType, const TClass* objClass = nullptr);

 private:
  void FillObject(TObject& obj, const TCRJSONObject& json);
  void ReadValue(TObject* obj, const TPropInfo* prop, int index, const TCRJSONValue* json);
};

}  // namespace kestro
