// JSON and BSON documents (unit ScJson): the node tree, the value helpers (quoting, hex,
// object identifiers, decimal128), the writers (JSON text, BSON) and readers (JSON text
// over the lexer, BSON), and the serializer and deserializer between trees and them.
//
// Nodes. Every node knows its kind (Tag), its parent (a back reference), a dotted path from
// the root, a size in bytes, an opaque caller pointer and, when read from a stream, the
// range it came from. A node owns its children: containers their entries, a pair its name
// and value, a composite kind (code, regex, timestamp, binary, DB pointer) its child nodes.
// Creating a node with a parent does not add it anywhere: the container's AddPair or
// AddElement does. Names and paths are looked up ignoring ASCII letter case.
//
// Threads: a tree, a writer and a reader are used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/CRParser.h"
#include "platform/Classes.h"
#include "platform/FormatSettings.h"
#include "platform/Lists.h"
#include "platform/Streams.h"
#include "platform/Types.h"

namespace kestro {

// --- Kinds ---------------------------------------------------------------------------------

// Node kinds and reader tokens.
enum TCRJSONTag : uint8_t {
  jtNone = 0,
  jtObject = 1,
  jtObjectEnd = 2,
  jtPair = 3,
  jtArray = 4,
  jtArrayEnd = 5,
  jtString = 6,
  jtNumber = 7,
  jtBoolean = 8,
  jtNull = 9,
  jtComma = 10,
  jtColon = 11,
  jtObjectId = 12,
  jtInt32 = 13,
  jtInt64 = 14,
  jtDateTime = 15,
  jtJavaCode = 16,
  jtUndefined = 17,
  jtJavaScopeCode = 18,
  jtRegex = 19,
  jtTimestamp = 20,
  jtBinary = 21,
  jtDouble = 22,
  jtBytes = 23,
  jtMinKey = 24,
  jtMaxKey = 25,
  jtDBPointer = 26,
  jtDecimal128 = 27,
};

// A set of tags: bit n for the tag numbered n.
using TCRJSONTags = uint32_t;
constexpr TCRJSONTags JSONTagBit(TCRJSONTag tag) { return TCRJSONTags{1} << tag; }

// How string nodes hold their text: UTF-8 or UTF-16.
enum TJSONStringType : uint8_t { jsAnsiString = 0, jsWideString = 1 };

enum TDeserializationMode : uint8_t { dmJSON = 0, dmCommand = 1 };

// --- Nodes ---------------------------------------------------------------------------------

class TCRJSONValue : public TObject {
  KESTRO_CLASS(TCRJSONValue, TObject)
 public:
  // A node of kind jtNone; UserData is the parent's.
  explicit TCRJSONValue(TCRJSONValue* parent);
  TCRJSONValue(const TCRJSONValue&) = delete;
  TCRJSONValue& operator=(const TCRJSONValue&) = delete;
  ~TCRJSONValue() override = default;

  // Nodes come from blocks of 16 KB carved in turn by each thread, a block going back to
  // the heap when its last node is freed (by any thread): a tree of millions of nodes is
  // built and freed without a heap allocation per node. Larger nodes, and every node in
  // the address-sanitizer builds, come from the heap.
  static void* operator new(size_t size);
  static void operator delete(void* node, size_t size) noexcept;

  TCRJSONTag Tag() const { return tag_; }
  TCRJSONValue* Parent() const { return parent_; }
  int32_t Size() const { return size_; }
  virtual void SetSize(int32_t value) { size_ = value; }
  // The dotted path from the root. A node added to an object or an array, or held by a
  // composite kind, has the path of its place, computed when asked from the holder's path
  // and the pair's name, the element's index or the kind's word; SetPath sets a path of its
  // own instead, which holds until the node is added again or its holder's path is set.
  AnsiString Path() const;
  // Containers and composite kinds pass the path on to their children.
  virtual void SetPath(const AnsiString& value);

  // The node as JSON text (the serializer with the text writer); a string node gives its
  // plain value.
  virtual AnsiString GetAsString() const;
  // The address of the raw value; Exception "Cannot access ValuePtr" for kinds without one.
  virtual const void* ValuePtr() const;

  // A deep copy under newParent; every node of the copy carries userData.
  virtual std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const;
  // Copies the content of a node of the same class (or a subclass of this one's class);
  // EInvalidCast otherwise.
  virtual void Assign(const TCRJSONValue& source);
  // Compares shape and names, not scalar values.
  virtual bool IsEqual(const TCRJSONValue& other) const;

  void* UserData = nullptr;
  TStream* SourceStream = nullptr;  // not owned
  int64_t StartPos = 0;
  int64_t EndPos = 0;

  // For the nodes that adopt a child (pairs, containers, composite kinds).
  void SetParent(TCRJSONValue* parent) { parent_ = parent; }
  // The node's path follows its place under holder from now on: index is its element
  // index in an array, -1 elsewhere.
  void FollowPlace(const TCRJSONValue* holder, int32_t index) {
    place_holder_ = holder;
    place_index_ = index;
    own_path_.reset();
  }
  // The path the node has now becomes its own: for a node that leaves its holder.
  void KeepPath();
  // The element index the path follows, -1 outside an array.
  int32_t PlaceIndex() const { return place_index_; }

 protected:
  TCRJSONValue(TCRJSONValue* parent, TCRJSONTag tag);
  // Assign's base step: the class check, then path and size.
  void AssignBase(const TCRJSONValue& source);
  // The user data and path of a copy, for Clone.
  void FinishClone(TCRJSONValue& copy, void* userData, bool container) const;
  // The path of one of the node's children that follows its place here.
  virtual AnsiString ChildPath(const TCRJSONValue& child) const;

 private:
  TCRJSONTag tag_;
  int32_t size_ = 0;
  TCRJSONValue* parent_;
  const TCRJSONValue* place_holder_ = nullptr;  // whose child the path follows; nullptr: own_path_
  int32_t place_index_ = -1;
  std::unique_ptr<AnsiString> own_path_;  // a path set with SetPath; nullptr: the empty path
};

// Null and its siblings without a value.
class TCRJSONNull : public TCRJSONValue {
  KESTRO_CLASS(TCRJSONNull, TCRJSONValue)
 public:
  explicit TCRJSONNull(TCRJSONValue* parent) : TCRJSONNull(parent, jtNull, 0) {}
  const void* ValuePtr() const override { return nullptr; }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;

 protected:
  TCRJSONNull(TCRJSONValue* parent, TCRJSONTag tag, int32_t size);
};

class TCRJSONUndefined : public TCRJSONNull {
  KESTRO_CLASS(TCRJSONUndefined, TCRJSONNull)
 public:
  explicit TCRJSONUndefined(TCRJSONValue* parent) : TCRJSONNull(parent, jtUndefined, 4) {}
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
};

class TCRJSONMinKey : public TCRJSONNull {
  KESTRO_CLASS(TCRJSONMinKey, TCRJSONNull)
 public:
  explicit TCRJSONMinKey(TCRJSONValue* parent) : TCRJSONNull(parent, jtMinKey, 1) {}
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
};

class TCRJSONMaxKey : public TCRJSONNull {
  KESTRO_CLASS(TCRJSONMaxKey, TCRJSONNull)
 public:
  explicit TCRJSONMaxKey(TCRJSONValue* parent) : TCRJSONNull(parent, jtMaxKey, 1) {}
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
};

// The string base. Its four accessors are for the subclasses to supply: here the getters
// raise "The TCRJSONString.Get... function must be overriden" and the setters "The
// TCRJSONString.Set... procedure must be overriden", so constructing a bare TCRJSONString
// (which sets the empty value) raises already.
class TCRJSONString : public TCRJSONValue {
  KESTRO_CLASS(TCRJSONString, TCRJSONValue)
 public:
  TCRJSONString(TCRJSONValue* parent, TJSONStringType stringType = jsAnsiString);

  TJSONStringType StringType() const { return string_type_; }
  // The value as UTF-8 text whatever the storage.
  AnsiString GetValue() const { return GetAsAnsiString(); }
  void SetValue(std::string_view text) { SetAsAnsiString(text); }

  virtual AnsiString GetAsAnsiString() const;
  virtual void SetAsAnsiString(std::string_view value);
  virtual WideString GetAsWideString() const;
  virtual void SetAsWideString(std::u16string_view value);
  // Size := count, and the text cut or padded to count units.
  virtual void SetValueLength(int32_t count);

  AnsiString GetAsString() const override { return GetAsAnsiString(); }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
  void Assign(const TCRJSONValue& source) override;

 protected:
  // For the subclasses: sets no value.
  struct TNoValue {};
  TCRJSONString(TCRJSONValue* parent, TCRJSONTag tag, TJSONStringType stringType, TNoValue);

 private:
  TJSONStringType string_type_;
};

// A string held as UTF-8; Size is the byte length plus 1.
class TCRJSONAnsiString : public TCRJSONString {
  KESTRO_CLASS(TCRJSONAnsiString, TCRJSONString)
 public:
  explicit TCRJSONAnsiString(TCRJSONValue* parent);
  TCRJSONAnsiString(TCRJSONValue* parent, std::string_view text);

  // The held text without a copy.
  const AnsiString& Text() const { return value_; }

  AnsiString GetAsAnsiString() const override { return value_; }
  void SetAsAnsiString(std::string_view value) override;
  WideString GetAsWideString() const override;
  void SetAsWideString(std::u16string_view value) override;
  void SetValueLength(int32_t count) override;
  const void* ValuePtr() const override { return value_.empty() ? nullptr : value_.data(); }

  // Takes the text over without a copy (Size as SetAsAnsiString sets it).
  void MoveValue(AnsiString&& value);

 protected:
  TCRJSONAnsiString(TCRJSONValue* parent, TCRJSONTag tag);

 private:
  AnsiString value_;
};

// A number held as its text; NumberType says what kind of number the text is.
class TCRJSONNumber : public TCRJSONAnsiString {
  KESTRO_CLASS(TCRJSONNumber, TCRJSONAnsiString)
 public:
  explicit TCRJSONNumber(TCRJSONValue* parent);
  TCRJSONNumber(TCRJSONValue* parent, std::string_view text, TCRJSONTag numberType);

  TCRJSONTag NumberType = jtInt32;

  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
  void Assign(const TCRJSONValue& source) override;
};

// A decimal128 held as its decimal text.
class TCRJSONDecimal128 : public TCRJSONAnsiString {
  KESTRO_CLASS(TCRJSONDecimal128, TCRJSONAnsiString)
 public:
  explicit TCRJSONDecimal128(TCRJSONValue* parent);

  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
  void Assign(const TCRJSONValue& source) override;
};

// A string held as UTF-16; Size is twice the units plus 2.
class TCRJSONWideString : public TCRJSONString {
  KESTRO_CLASS(TCRJSONWideString, TCRJSONString)
 public:
  explicit TCRJSONWideString(TCRJSONValue* parent);
  // The 8-bit (UTF-8) text is converted.
  TCRJSONWideString(TCRJSONValue* parent, std::string_view text);

  const WideString& Text() const { return value_; }

  AnsiString GetAsAnsiString() const override;
  void SetAsAnsiString(std::string_view value) override;
  WideString GetAsWideString() const override { return value_; }
  void SetAsWideString(std::u16string_view value) override;
  void SetValueLength(int32_t count) override;
  const void* ValuePtr() const override { return value_.empty() ? nullptr : value_.data(); }

 private:
  WideString value_;
};

class TCRJSONBoolean : public TCRJSONValue {
  KESTRO_CLASS(TCRJSONBoolean, TCRJSONValue)
 public:
  explicit TCRJSONBoolean(TCRJSONValue* parent, bool value = false);
  bool Value = false;
  const void* ValuePtr() const override { return &Value; }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
  void Assign(const TCRJSONValue& source) override;
};

using TObjectIdBytes = std::array<uint8_t, 12>;

class TCRJSONObjectId : public TCRJSONValue {
  KESTRO_CLASS(TCRJSONObjectId, TCRJSONValue)
 public:
  explicit TCRJSONObjectId(TCRJSONValue* parent);
  const TObjectIdBytes& GetValue() const { return value_; }
  // Copies the 12 bytes; Size := 12.
  void SetValue(const TObjectIdBytes& value);
  const void* ValuePtr() const override { return value_.data(); }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
  void Assign(const TCRJSONValue& source) override;

 private:
  TObjectIdBytes value_{};
};

// The fixed-size scalars: Value is a plain field (writing it leaves Size alone).
template <class T, TCRJSONTag kTag, int32_t kSize>
class TCRJSONScalar : public TCRJSONValue {
 public:
  explicit TCRJSONScalar(TCRJSONValue* parent) : TCRJSONValue(parent, kTag) { SetSize(kSize); }
  T Value{};
  const void* ValuePtr() const override { return &Value; }
  void Assign(const TCRJSONValue& source) override {
    AssignBase(source);
    Value = static_cast<const TCRJSONScalar&>(source).Value;
  }
};

class TCRJSONInt32 : public TCRJSONScalar<int32_t, jtInt32, 4> {
  KESTRO_CLASS(TCRJSONInt32, TCRJSONValue)
 public:
  explicit TCRJSONInt32(TCRJSONValue* parent, int32_t value = 0) : TCRJSONScalar(parent) { Value = value; }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
};

class TCRJSONInt64 : public TCRJSONScalar<int64_t, jtInt64, 8> {
  KESTRO_CLASS(TCRJSONInt64, TCRJSONValue)
 public:
  explicit TCRJSONInt64(TCRJSONValue* parent, int64_t value = 0) : TCRJSONScalar(parent) { Value = value; }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
};

// Days since 1899-12-30, the fraction the time of day.
class TCRJSONDateTime : public TCRJSONScalar<TDateTime, jtDateTime, 8> {
  KESTRO_CLASS(TCRJSONDateTime, TCRJSONValue)
 public:
  explicit TCRJSONDateTime(TCRJSONValue* parent, TDateTime value = 0) : TCRJSONScalar(parent) { Value = value; }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
};

class TCRJSONDouble : public TCRJSONScalar<double, jtDouble, 0> {
  KESTRO_CLASS(TCRJSONDouble, TCRJSONValue)
 public:
  explicit TCRJSONDouble(TCRJSONValue* parent, double value = 0) : TCRJSONScalar(parent) { Value = value; }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
};

// Raw bytes (the data of a binary); SetSize resizes the array too.
class TCRJSONBytes : public TCRJSONValue {
  KESTRO_CLASS(TCRJSONBytes, TCRJSONValue)
 public:
  explicit TCRJSONBytes(TCRJSONValue* parent);
  const TBytes& GetValue() const { return value_; }
  TBytes& MutableValue() { return value_; }
  // Takes the array; Size := its length.
  void SetValue(TBytes value);
  void SetSize(int32_t value) override;
  const void* ValuePtr() const override { return Size() < 1 || value_.empty() ? nullptr : value_.data(); }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
  void Assign(const TCRJSONValue& source) override;

 private:
  TBytes value_;
};

class TCRJSONPair : public TCRJSONValue {
  KESTRO_CLASS(TCRJSONPair, TCRJSONValue)
 public:
  explicit TCRJSONPair(TCRJSONValue* parent);
  // Creates the name node (UTF-16 when wide) with the pair as its parent; no value yet.
  TCRJSONPair(TCRJSONValue* parent, std::string_view name, bool wide = false);

  TCRJSONString* Name() const { return name_.get(); }
  TCRJSONValue* Value() const { return value_.get(); }
  // Store the node and make the pair its parent.
  void SetName(std::unique_ptr<TCRJSONString> name);
  void SetValue(std::unique_ptr<TCRJSONValue> value);
  // The value leaves the pair with the path it had.
  std::unique_ptr<TCRJSONValue> TakeValue();

  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
  void Assign(const TCRJSONValue& source) override;
  bool IsEqual(const TCRJSONValue& other) const override;

 protected:
  // The value's path: the object's path and the name.
  AnsiString ChildPath(const TCRJSONValue& child) const override;

 private:
  std::unique_ptr<TCRJSONString> name_;
  std::unique_ptr<TCRJSONValue> value_;
};

// An owning list of nodes in insertion order.
template <class T>
class TCRJSONList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // EListError "List index (%d) out of bounds" outside 0..Count-1.
  T* Items(int index) const {
    Check(index);
    return items_[static_cast<size_t>(index)].get();
  }
  // Replaces an entry; the old one is freed.
  void SetItems(int index, std::unique_ptr<T> item) {
    Check(index);
    items_[static_cast<size_t>(index)] = std::move(item);
  }
  int IndexOf(const T* item) const {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].get() == item) return static_cast<int>(i);
    }
    return -1;
  }
  // Frees every entry.
  void Clear() { items_.clear(); }
  int Add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return Count() - 1;
  }
  // Room for count entries without growing again.
  void Reserve(int count) { items_.reserve(count > 0 ? static_cast<size_t>(count) : 0); }
  void Delete(int index) {
    Check(index);
    items_.erase(items_.begin() + index);
  }

 private:
  void Check(int index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
  }
  std::vector<std::unique_ptr<T>> items_;
};

using TCRJSONPairs = TCRJSONList<TCRJSONPair>;
using TCRJSONElements = TCRJSONList<TCRJSONValue>;

class TCRJSONObject : public TCRJSONValue {
  KESTRO_CLASS(TCRJSONObject, TCRJSONValue)
 public:
  explicit TCRJSONObject(TCRJSONValue* parent);

  TCRJSONPairs& Pairs() { return pairs_; }
  const TCRJSONPairs& Pairs() const { return pairs_; }
  // Makes the object the pair's parent, sets the path of the pair's value and appends the
  // pair (JSONException "Invalid value" when it has no value). Answers the pair.
  TCRJSONPair* AddPair(std::unique_ptr<TCRJSONPair> pair);
  // The first pair whose name equals name ignoring ASCII case, or nullptr.
  TCRJSONPair* FindPair(std::string_view name) const;
  // Removes and frees the pair when it is in the object.
  void RemovePair(TCRJSONPair* pair);

  void SetPath(const AnsiString& value) override;
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
  void Assign(const TCRJSONValue& source) override;
  bool IsEqual(const TCRJSONValue& other) const override;

 private:
  void SetValuePath(TCRJSONPair& pair) const;
  TCRJSONPairs pairs_;
};

class TCRJSONArray : public TCRJSONValue {
  KESTRO_CLASS(TCRJSONArray, TCRJSONValue)
 public:
  explicit TCRJSONArray(TCRJSONValue* parent);

  TCRJSONElements& Elements() { return elements_; }
  const TCRJSONElements& Elements() const { return elements_; }
  // Sets the element's path to its index and appends it; answers the index. The element's
  // parent stays the one it was created with. JSONException "Invalid value" for nullptr.
  int AddElement(std::unique_ptr<TCRJSONValue> value);
  // Removes and frees the element when it is in the array; the later ones are renumbered.
  void RemoveElement(TCRJSONValue* value);

  void SetPath(const AnsiString& value) override;
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
  void Assign(const TCRJSONValue& source) override;
  bool IsEqual(const TCRJSONValue& other) const override;

 protected:
  AnsiString ChildPath(const TCRJSONValue& child) const override;

 private:
  void SetElementPath(int index);
  TCRJSONElements elements_;
};

// The composite kinds hold one or two child nodes whose paths end in fixed words.
class TCRJSONJavaCode : public TCRJSONValue {
  KESTRO_CLASS(TCRJSONJavaCode, TCRJSONValue)
 public:
  explicit TCRJSONJavaCode(TCRJSONValue* parent) : TCRJSONJavaCode(parent, jtJavaCode) {}
  TCRJSONString* Code() const { return code_.get(); }
  void SetCode(std::unique_ptr<TCRJSONString> code);

  void SetPath(const AnsiString& value) override;
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
  void Assign(const TCRJSONValue& source) override;

 protected:
  TCRJSONJavaCode(TCRJSONValue* parent, TCRJSONTag tag) : TCRJSONValue(parent, tag) {}
  void CopyChildren(TCRJSONJavaCode& copy, void* userData) const;
  AnsiString ChildPath(const TCRJSONValue& child) const override;

 private:
  std::unique_ptr<TCRJSONString> code_;
};

class TCRJSONJavaScopeCode : public TCRJSONJavaCode {
  KESTRO_CLASS(TCRJSONJavaScopeCode, TCRJSONJavaCode)
 public:
  explicit TCRJSONJavaScopeCode(TCRJSONValue* parent) : TCRJSONJavaCode(parent, jtJavaScopeCode) {}
  TCRJSONObject* Scope() const { return scope_.get(); }
  // Stored as given: the creator makes the scope with this node as its parent.
  void SetScope(std::unique_ptr<TCRJSONObject> scope);

  void SetPath(const AnsiString& value) override;
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;
  void Assign(const TCRJSONValue& source) override;

 protected:
  AnsiString ChildPath(const TCRJSONValue& child) const override;

 private:
  std::unique_ptr<TCRJSONObject> scope_;
};

// Two children, their fixed path words and setters that adopt them.
template <class A, class B>
class TCRJSONComposite : public TCRJSONValue {
 public:
  void SetPath(const AnsiString& value) override {
    TCRJSONValue::SetPath(value);
    if (first_) first_->FollowPlace(this, -1);
    if (second_) second_->FollowPlace(this, -1);
  }
  void Assign(const TCRJSONValue& source) override {
    AssignBase(source);
    const auto& s = static_cast<const TCRJSONComposite&>(source);
    if (first_ && s.first_) first_->Assign(*s.first_);
    if (second_ && s.second_) second_->Assign(*s.second_);
    TCRJSONValue::SetPath(source.Path());
    TCRJSONValue::SetSize(source.Size());
  }
  static AnsiString ChildPath(const AnsiString& path, const char* word) {
    return path.empty() ? AnsiString(word) : path + "." + word;
  }

 protected:
  TCRJSONComposite(TCRJSONValue* parent, TCRJSONTag tag) : TCRJSONValue(parent, tag) {}
  virtual const char* FirstWord() const = 0;
  virtual const char* SecondWord() const = 0;
  AnsiString ChildPath(const TCRJSONValue& child) const override {
    return ChildPath(Path(), &child == first_.get() ? FirstWord() : SecondWord());
  }
  A* First() const { return first_.get(); }
  B* Second() const { return second_.get(); }
  void SetFirst(std::unique_ptr<A> node) {
    if (node) {
      node->SetParent(this);
      node->FollowPlace(this, -1);
    }
    first_ = std::move(node);
  }
  void SetSecond(std::unique_ptr<B> node) {
    if (node) {
      node->SetParent(this);
      node->FollowPlace(this, -1);
    }
    second_ = std::move(node);
  }
  template <class C>
  std::unique_ptr<C> CloneChildren(std::unique_ptr<C> copy, void* userData) const {
    if (first_) copy->SetFirst(CloneAs<A>(*first_, copy.get(), userData));
    if (second_) copy->SetSecond(CloneAs<B>(*second_, copy.get(), userData));
    FinishClone(*copy, userData, true);
    return copy;
  }
  template <class T>
  static std::unique_ptr<T> CloneAs(const T& node, TCRJSONValue* parent, void* userData) {
    return std::unique_ptr<T>(static_cast<T*>(node.Clone(parent, userData).release()));
  }

 private:
  std::unique_ptr<A> first_;
  std::unique_ptr<B> second_;
};

class TCRJSONRegex : public TCRJSONComposite<TCRJSONString, TCRJSONString> {
  KESTRO_CLASS(TCRJSONRegex, TCRJSONValue)
 public:
  explicit TCRJSONRegex(TCRJSONValue* parent) : TCRJSONComposite(parent, jtRegex) {}
  TCRJSONString* Pattern() const { return First(); }
  TCRJSONString* Options() const { return Second(); }
  void SetPattern(std::unique_ptr<TCRJSONString> node) { SetFirst(std::move(node)); }
  void SetOptions(std::unique_ptr<TCRJSONString> node) { SetSecond(std::move(node)); }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;

 protected:
  const char* FirstWord() const override { return "regex"; }
  const char* SecondWord() const override { return "options"; }
};

class TCRJSONTimestamp : public TCRJSONComposite<TCRJSONInt32, TCRJSONInt32> {
  KESTRO_CLASS(TCRJSONTimestamp, TCRJSONValue)
 public:
  explicit TCRJSONTimestamp(TCRJSONValue* parent) : TCRJSONComposite(parent, jtTimestamp) {}
  TCRJSONInt32* Time() const { return First(); }
  TCRJSONInt32* Increment() const { return Second(); }
  void SetTime(std::unique_ptr<TCRJSONInt32> node) { SetFirst(std::move(node)); }
  void SetIncrement(std::unique_ptr<TCRJSONInt32> node) { SetSecond(std::move(node)); }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;

 protected:
  const char* FirstWord() const override { return "t"; }
  const char* SecondWord() const override { return "i"; }
};

class TCRJSONBinary : public TCRJSONComposite<TCRJSONInt32, TCRJSONBytes> {
  KESTRO_CLASS(TCRJSONBinary, TCRJSONValue)
 public:
  explicit TCRJSONBinary(TCRJSONValue* parent) : TCRJSONComposite(parent, jtBinary) {}
  TCRJSONInt32* Subtype() const { return First(); }
  TCRJSONBytes* Bytes() const { return Second(); }
  void SetSubtype(std::unique_ptr<TCRJSONInt32> node) { SetFirst(std::move(node)); }
  void SetBytes(std::unique_ptr<TCRJSONBytes> node) { SetSecond(std::move(node)); }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;

 protected:
  const char* FirstWord() const override { return "type"; }
  const char* SecondWord() const override { return "binary"; }
};

class TCRJSONDBPointer : public TCRJSONComposite<TCRJSONString, TCRJSONObjectId> {
  KESTRO_CLASS(TCRJSONDBPointer, TCRJSONValue)
 public:
  explicit TCRJSONDBPointer(TCRJSONValue* parent) : TCRJSONComposite(parent, jtDBPointer) {}
  TCRJSONString* Ref() const { return First(); }
  TCRJSONObjectId* Id() const { return Second(); }
  void SetRef(std::unique_ptr<TCRJSONString> node) { SetFirst(std::move(node)); }
  void SetId(std::unique_ptr<TCRJSONObjectId> node) { SetSecond(std::move(node)); }
  std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue* newParent, void* userData) const override;

 protected:
  const char* FirstWord() const override { return "ref"; }
  const char* SecondWord() const override { return "id"; }
};

// The first node under root whose path (or pair name) equals path ignoring ASCII case;
// nullptr when there is none. The root never matches itself.
TCRJSONValue* FindByPath(const TCRJSONValue* root, std::string_view path);

// --- Value helpers ---------------------------------------------------------------------------

// True when the text is longer than one character and both ends are double quotes.
bool IsQuoted(std::string_view text);
AnsiString QuoteString(std::string_view text);
AnsiString UnquoteString(std::string_view text);
// Two upper-case hex digits per byte, high nibble first.
AnsiString BytesToHex(const uint8_t* bytes, int32_t count);
// Drops blanks, quotes, ":", "{", "}" and "$oid", then reads 24 hex digits of either case;
// JSONException "Invalid ObjectId" otherwise.
void HexToObjectId(std::string_view text, TObjectIdBytes& bytes);

// A decimal128 (binary integer decimal): Low, then High; bit 63 of High is the sign.
struct TDecimal128 {
  uint64_t Low = 0;
  uint64_t High = 0;
};
constexpr uint64_t kDecimal128NaNHigh = 0x7C00000000000000ULL;
constexpr uint64_t kDecimal128InfinityHigh = 0x7800000000000000ULL;

AnsiString Decimal128ToString(const TDecimal128& value);
// True for a valid decimal128 text (only its first 43 characters are read); the value is
// NaN for a text that fails.
bool StringToDecimal128(std::string_view text, TDecimal128& value);

// True when the text is a number as JSON writes it: an optional "-", an integer without
// leading zeros, an optional fraction and an optional exponent.
bool IsJSONNumber(std::string_view text);

// The date and time settings of the text reader: "-", ":", "yyyy-mm-dd", "h:mm:ss".
const TFormatSettings& JSONFormatSettings();

// --- Writers ---------------------------------------------------------------------------------

class TCustomJSONWriter;

// The class record of the writers: the virtual constructor.
class TCustomJSONWriterClass : public TClass {
 public:
  using TClass::TClass;
  std::unique_ptr<TCustomJSONWriter> CreateWriter() const;
};

// The writer interface; the serializer drives it the same way for text and for BSON.
// Every operation here but WriteTag and WriteElementIndex (which do nothing) is for a
// writer to supply: the base raises the abstract-method error.
class TCustomJSONWriter : public TObject {
  KESTRO_CLASS_META(TCustomJSONWriter, TObject, TCustomJSONWriterClass)
 public:
  TCustomJSONWriter() = default;
  TCustomJSONWriter(const TCustomJSONWriter&) = delete;
  TCustomJSONWriter& operator=(const TCustomJSONWriter&) = delete;

  virtual void Reset();
  virtual void WriteTag(const TCRJSONValue* value);
  virtual void WriteElementIndex(int32_t index);
  virtual void WriteObjectBegin(int32_t size);
  virtual void WriteObjectEnd();
  virtual void WriteArrayBegin(int32_t size);
  virtual void WriteArrayEnd();
  virtual void WriteJavaScopeCodeBegin(int32_t size);
  virtual void WriteJavaCodeBegin();
  virtual void WriteJavaCodeEnd();
  virtual void WriteScopeBegin();
  virtual void WriteScopeEnd();
  virtual void WriteRegexBegin();
  virtual void WriteRegexPatternEnd();
  virtual void WriteRegexOptionsBegin();
  virtual void WriteRegexEnd();
  virtual void WriteDBPointerBegin();
  virtual void WriteDBPointerIdBegin();
  virtual void WriteDBPointerId(const TObjectIdBytes& bytes);
  virtual void WriteDBPointerEnd();
  virtual void WriteComma();
  virtual void WriteColon();
  virtual void WriteQuote();
  virtual void WriteNumber(std::string_view text, TCRJSONTag numberType);
  virtual void WriteAnsiString(std::string_view s, bool withLength, bool escape);
  virtual void WriteWideString(std::u16string_view s, bool withLength, bool escape);
  virtual void WriteBoolean(bool value);
  virtual void WriteNull();
  virtual void WriteObjectId(const TObjectIdBytes& bytes);
  virtual void WriteInt32(int32_t value);
  virtual void WriteInt64(int64_t value, bool extended);
  virtual void WriteDateTime(TDateTime value);
  virtual void WriteUndefined();
  virtual void WriteRegex(std::string_view pattern, std::string_view options);
  virtual void WriteTimestamp(const TCRJSONTimestamp& node);
  virtual void WriteBinary(const TBytes& bytes, uint8_t subtype);
  virtual void WriteDouble(double value);
  virtual void WriteMinKey();
  virtual void WriteMaxKey();
  virtual void WriteDecimal128(std::string_view text);
};

// The output stream shared by the concrete writers.
class TJSONStreamWriter : public TCustomJSONWriter {
  KESTRO_CLASS_META(TJSONStreamWriter, TCustomJSONWriter, TCustomJSONWriterClass)
 public:
  TJSONStreamWriter() = default;
  // Over the caller's stream, not owned.
  explicit TJSONStreamWriter(TStream* stream) : stream_(stream) {}
  ~TJSONStreamWriter() override;

  TStream* Stream() const { return stream_; }
  bool OwnsStream() const { return owns_stream_; }
  // A new target, not owned; an owned one is freed.
  void SetStream(TStream* stream);
  // The stream emptied (it must be assigned).
  void Reset() override;

  // The non-virtual entry for names and text values: WriteAnsiString.
  void WriteString(std::string_view s, bool withLength, bool escape) { WriteAnsiString(s, withLength, escape); }
  // All bytes of the stream (left at its end).
  TBytes GetBytes();
  AnsiString GetText();

  // A buffered writer gathers its output and writes it to the stream in large pieces: when
  // its buffer fills, at Flush, GetBytes and GetText, and before SetStream takes another
  // stream. The serializer's own writers are buffered and flushed at the end of each of its
  // calls; a writer is unbuffered unless asked, so what it writes is in the stream at once.
  void SetBuffered(bool value);
  bool Buffered() const { return buffer_ != nullptr; }
  // The buffered output into the stream.
  void Flush();

 protected:
  // Writes all bytes or raises EWriteError "Stream write error".
  void Put(const void* data, size_t count) {
    if (count <= room_ && count != 0) {
      std::memcpy(buffer_.get() + used_, data, count);
      used_ += count;
      room_ -= count;
      return;
    }
    PutSlow(data, count);
  }
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  void PutByte(uint8_t b) { Put(&b, 1); }
  // Takes back the last byte written (the writer's trailing comma).
  void TakeBackByte();
  void OwnStream(TStream* stream) {
    stream_ = stream;
    owns_stream_ = true;
  }

 private:
  static constexpr size_t kBufferBytes = 32768;
  void PutSlow(const void* data, size_t count);
  TStream* stream_ = nullptr;
  bool owns_stream_ = false;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  size_t room_ = 0;  // 0 when unbuffered: every Put goes to the stream
};

// Compact JSON text with extended-JSON objects for the BSON kinds.
class TJSONTextWriter : public TJSONStreamWriter {
  KESTRO_CLASS_META(TJSONTextWriter, TJSONStreamWriter, TCustomJSONWriterClass)
 public:
  // Writes into a memory stream of its own.
  TJSONTextWriter();
  explicit TJSONTextWriter(TStream* stream) : TJSONStreamWriter(stream) {}

  TCRJSONTag LastTag() const { return last_tag_; }

  void Reset() override;
  void WriteObjectBegin(int32_t size) override;
  void WriteObjectEnd() override;
  void WriteArrayBegin(int32_t size) override;
  void WriteArrayEnd() override;
  void WriteJavaScopeCodeBegin(int32_t size) override;
  void WriteJavaCodeBegin() override;
  void WriteJavaCodeEnd() override;
  void WriteScopeBegin() override;
  void WriteScopeEnd() override;
  void WriteRegexBegin() override;
  void WriteRegexPatternEnd() override;
  void WriteRegexOptionsBegin() override;
  void WriteRegexEnd() override;
  void WriteDBPointerBegin() override;
  void WriteDBPointerIdBegin() override;
  void WriteDBPointerId(const TObjectIdBytes& bytes) override;
  void WriteDBPointerEnd() override;
  void WriteComma() override;
  void WriteColon() override;
  void WriteQuote() override;
  void WriteNumber(std::string_view text, TCRJSONTag numberType) override;
  void WriteAnsiString(std::string_view s, bool withLength, bool escape) override;
  void WriteWideString(std::u16string_view s, bool withLength, bool escape) override;
  void WriteBoolean(bool value) override;
  void WriteNull() override;
  void WriteObjectId(const TObjectIdBytes& bytes) override;
  void WriteInt32(int32_t value) override;
  void WriteInt64(int64_t value, bool extended) override;
  void WriteDateTime(TDateTime value) override;
  void WriteUndefined() override;
  void WriteRegex(std::string_view pattern, std::string_view options) override;
  void WriteTimestamp(const TCRJSONTimestamp& node) override;
  void WriteBinary(const TBytes& bytes, uint8_t subtype) override;
  void WriteDouble(double value) override;
  void WriteMinKey() override;
  void WriteMaxKey() override;
  void WriteDecimal128(std::string_view text) override;
  // The UTF-8 text, escaped when asked.
  virtual void WriteText(std::string_view text, bool escape);
  void WriteText(std::u16string_view text);

  // The length in characters of the text form of value; every node below it gets its own
  // length with SetSize, and paths (when given) a line per node with a path.
  static int32_t CalcSize(TCRJSONValue* value, TStringList* paths = nullptr);

  // The text of a double as WriteDouble writes it: the shortest digits that read back as
  // the same value, in fixed form with at least one fraction digit for decimal exponents -5
  // to 14 (3.0, -0.0), else as dE[-]x; {"$numberDouble":"NaN"} ("Infinity", "-Infinity")
  // for the values that are not numbers.
  static AnsiString DoubleToText(double value);

 private:
  // A quoted key of an extended form, then the colon.
  void PutKey(std::string_view quotedKeyColon);
  void PutEscaped(std::string_view text);
  void PutRaw(std::string_view text);
  TCRJSONTag last_tag_ = jtNone;
};

// BSON: little-endian lengths and typed, named elements. The sizes of the documents,
// arrays and code-with-scope values come first, so CalcSize runs over the tree before
// the serializer writes it. Numbers follow one rule everywhere (type byte, size and the
// bytes written): kind jtDouble a double, kind jtInt64 an int64, any other kind an int32
// when the value fits, else an int64.
class TJSONBinaryWriter : public TJSONStreamWriter {
  KESTRO_CLASS_META(TJSONBinaryWriter, TJSONStreamWriter, TCustomJSONWriterClass)
 public:
  TJSONBinaryWriter() = default;
  explicit TJSONBinaryWriter(TStream* stream) : TJSONStreamWriter(stream) {}

  void WriteTag(const TCRJSONValue* value) override;
  void WriteElementIndex(int32_t index) override;
  void WriteObjectBegin(int32_t size) override;
  void WriteObjectEnd() override;
  void WriteArrayBegin(int32_t size) override;
  void WriteArrayEnd() override;
  void WriteJavaScopeCodeBegin(int32_t size) override;
  void WriteJavaCodeBegin() override {}
  void WriteJavaCodeEnd() override {}
  void WriteScopeBegin() override {}
  void WriteScopeEnd() override {}
  void WriteRegexBegin() override {}
  void WriteRegexPatternEnd() override {}
  void WriteRegexOptionsBegin() override {}
  void WriteRegexEnd() override {}
  void WriteDBPointerBegin() override {}
  void WriteDBPointerIdBegin() override {}
  void WriteDBPointerId(const TObjectIdBytes& bytes) override;
  void WriteDBPointerEnd() override {}
  void WriteComma() override {}
  void WriteColon() override {}
  void WriteQuote() override {}
  void WriteNumber(std::string_view text, TCRJSONTag numberType) override;
  // With withLength a string value (int32 length, bytes, 0x00), else a C string.
  void WriteAnsiString(std::string_view s, bool withLength, bool escape) override;
  void WriteWideString(std::u16string_view s, bool withLength, bool escape) override;
  void WriteBoolean(bool value) override;
  void WriteNull() override {}
  void WriteObjectId(const TObjectIdBytes& bytes) override;
  void WriteInt32(int32_t value) override;
  void WriteInt64(int64_t value, bool extended) override;
  // Milliseconds since 1970-01-01 00:00, no time-zone conversion.
  void WriteDateTime(TDateTime value) override;
  void WriteUndefined() override {}
  void WriteRegex(std::string_view pattern, std::string_view options) override;
  void WriteTimestamp(const TCRJSONTimestamp& node) override;
  void WriteBinary(const TBytes& bytes, uint8_t subtype) override;
  void WriteDouble(double value) override;
  void WriteMinKey() override {}
  void WriteMaxKey() override {}
  // JSONException "Invalid Decimal128" for a text that is no decimal128.
  void WriteDecimal128(std::string_view text) override;

  // The BSON size of value; documents, arrays and code with scope store theirs with
  // SetSize. Raises for the kinds BSON cannot hold, for texts that are no number or
  // decimal128, and for names that hold a 0x00 byte, before anything is written.
  static int32_t CalcSize(TCRJSONValue* value);

 private:
  void PutInt32(int32_t value);
  void PutInt64(int64_t value);
  void PutCString(std::string_view s);
};

// --- Readers ---------------------------------------------------------------------------------

class TCustomJSONReader;

class TCustomJSONReaderClass : public TClass {
 public:
  using TClass::TClass;
  std::unique_ptr<TCustomJSONReader> CreateReader() const;
};

// The reader interface: ReadTag reports the next token, the caller then reads the value
// with the operation for that kind. The base raises the abstract-method error.
class TCustomJSONReader : public TObject {
  KESTRO_CLASS_META(TCustomJSONReader, TObject, TCustomJSONReaderClass)
 public:
  TCustomJSONReader() = default;
  TCustomJSONReader(const TCustomJSONReader&) = delete;
  TCustomJSONReader& operator=(const TCustomJSONReader&) = delete;

  TCRJSONTag Tag() const { return tag_; }
  TCRJSONTags ArrayEndTags() const { return array_end_tags_; }
  TCRJSONTags InvalidArrayTags() const { return invalid_array_tags_; }

  virtual void BeginRead();
  virtual void EndRead();
  virtual TCRJSONTag ReadTag();
  virtual TCRJSONTag ReadValueTag(TCRJSONTag nameTag);
  virtual int32_t ReadObjectBegin();
  virtual int32_t ReadArrayBegin();
  virtual void ReadArrayIndex(AnsiString& s);
  virtual void ReadAnsiString(AnsiString& s, bool nameForm, bool unescape, int32_t& size);
  virtual void ReadWideString(WideString& s, bool nameForm, bool unescape, int32_t& size);
  virtual bool ReadColon();
  virtual bool ReadComma();
  virtual void ReadNumber(AnsiString& text, TCRJSONTag& numberType);
  virtual bool ReadBoolean();
  virtual void ReadObjectId(TObjectIdBytes& bytes);
  virtual void ReadUndefined();
  virtual int32_t ReadInt32();
  virtual int64_t ReadInt64();
  virtual TDateTime ReadDateTime();
  virtual int32_t ReadTimestampTime();
  virtual int32_t ReadTimestampIncrement();
  virtual void ReadMinMaxKey();
  virtual void ReadDBPointerId(TObjectIdBytes& bytes);
  virtual void ReadRegexOptionsKey();
  virtual void ReadRegexEnd();
  virtual int32_t ReadJavaScopeCodeBegin();
  virtual void ReadJavaCode(AnsiString& code, bool& hasScope, int32_t& size);
  virtual void ReadJavaScopeCodeEnd();
  virtual int32_t ReadBinary(TBytes& bytes, int32_t& subtype);
  virtual double ReadDouble();
  virtual void ReadDecimal128(AnsiString& text);
  virtual int64_t GetTokenStart() { return token_start_; }
  virtual int64_t GetPosition();

 protected:
  void SetTag(TCRJSONTag tag) { tag_ = tag; }
  void SetTokenStart(int64_t position) { token_start_ = position; }
  void SetTagSets(TCRJSONTags arrayEnd, TCRJSONTags invalidInArray) {
    array_end_tags_ = arrayEnd;
    invalid_array_tags_ = invalidInArray;
  }

 private:
  TCRJSONTag tag_ = jtNone;
  int64_t token_start_ = 0;
  TCRJSONTags array_end_tags_ = 0;
  TCRJSONTags invalid_array_tags_ = 0;
};

// The input stream shared by the concrete readers.
class TJSONStreamReader : public TCustomJSONReader {
  KESTRO_CLASS_META(TJSONStreamReader, TCustomJSONReader, TCustomJSONReaderClass)
 public:
  TJSONStreamReader() = default;
  ~TJSONStreamReader() override;

  TStream* Stream() const { return stream_; }
  bool OwnsStream() const { return owns_stream_; }
  int64_t StreamStart() const { return stream_start_; }
  int64_t Count() const { return count_; }

  // Reads count bytes of the caller's stream from its position (-1: to its end); the
  // stream is not owned.
  void SetStream(TStream* stream, int64_t count = -1);
  // The UTF-8 bytes of the text in a memory stream of the reader's own.
  void SetText(std::string_view text);
  void SetBytes(const TBytes& bytes);
  void SetBytes(const void* data, size_t count);

 private:
  void FreeOwnedStream();
  TStream* stream_ = nullptr;
  bool owns_stream_ = true;
  int64_t stream_start_ = 0;
  int64_t count_ = -1;
};

// The lexer of the text reader: a quote after an odd number of backslashes does not end a
// string.
class TJSONParser : public TParser {
  KESTRO_CLASS_META(TJSONParser, TParser, TParserClass)
 public:
  TJSONParser() = default;

  using TParser::Back;
  // Steps over a UTF-8 byte order mark at the start of the text: it is no part of it.
  void SkipByteOrderMark();

 protected:
  // The lexer's defaults without its keyword table: JSON has no keywords, so "and", "not"
  // and "or" are words like any other.
  void InitParser() override;
  void SkipToCharCountingLines(char c) override;
};

// JSON text (with the extended-JSON objects) as tokens.
class TJSONTextReader : public TJSONStreamReader {
  KESTRO_CLASS_META(TJSONTextReader, TJSONStreamReader, TCustomJSONReaderClass)
 public:
  TJSONTextReader() = default;
  ~TJSONTextReader() override;

  int32_t LexemCode() const { return lexem_code_; }
  const AnsiString& LexemText() const;

  // ArgumentException (empty message) without a stream.
  void BeginRead() override;
  void EndRead() override;
  TCRJSONTag ReadTag() override;
  TCRJSONTag ReadValueTag(TCRJSONTag nameTag) override;
  int32_t ReadObjectBegin() override { return 0; }
  int32_t ReadArrayBegin() override { return 0; }
  void ReadArrayIndex(AnsiString& s) override { s.clear(); }
  void ReadAnsiString(AnsiString& s, bool nameForm, bool unescape, int32_t& size) override;
  void ReadWideString(WideString& s, bool nameForm, bool unescape, int32_t& size) override;
  bool ReadColon() override;
  bool ReadComma() override;
  void ReadNumber(AnsiString& text, TCRJSONTag& numberType) override;
  bool ReadBoolean() override;
  void ReadObjectId(TObjectIdBytes& bytes) override;
  void ReadUndefined() override;
  int32_t ReadInt32() override;
  int64_t ReadInt64() override;
  TDateTime ReadDateTime() override;
  int32_t ReadTimestampTime() override;
  int32_t ReadTimestampIncrement() override;
  void ReadMinMaxKey() override;
  void ReadDBPointerId(TObjectIdBytes& bytes) override;
  void ReadRegexOptionsKey() override;
  void ReadRegexEnd() override;
  int32_t ReadJavaScopeCodeBegin() override { return 0; }
  void ReadJavaCode(AnsiString& code, bool& hasScope, int32_t& size) override;
  void ReadJavaScopeCodeEnd() override;
  int32_t ReadBinary(TBytes& bytes, int32_t& subtype) override;
  double ReadDouble() override;
  void ReadDecimal128(AnsiString& text) override;
  int64_t GetPosition() override;

  // The next lexem of any kind without its pair of quotes, unescaped when asked; empty at
  // the end of the text.
  virtual void ReadStringValue(AnsiString& s, bool unescape);
  virtual int32_t NextLexem();

  // The raw next lexem text without its quotes.
  void ReadString(AnsiString& s);
  // Skips one value: after a name and its colon, or after the opening bracket that ReadTag
  // reported.
  void SkipValue();
  // Back before the last lexem.
  void StepBack();
  // True when only blanks and comments are left of the text; otherwise the lexem found is
  // stepped back.
  bool AtEndOfText();

  // Replaces the JSON escapes of text: \" \/ \\ \b \f \n \r \t, and \uXXXX as UTF-8 (a
  // surrogate pair as one character, a lone surrogate as U+FFFD); other backslashes stay.
  static void Unescape(std::string_view text, AnsiString& out);

 private:
  // InvalidOperationException "The JSON text reader is not started" before BeginRead.
  void CheckStarted() const;
  // The text of the current lexem, a view into the text read.
  std::string_view Lexem() const { return std::string_view(text_ + lexem_start_, lexem_length_); }
  // Scans one lexem as the system's lexer does with the settings of JSON (quoted strings
  // kept with their quotes, a quote after an odd number of backslashes inside them, no
  // keywords, comments reported): the codes and texts are the lexer's.
  int32_t Scan();
  int32_t ScanQuoted(size_t start, char quote);
  // Back to the scan start of the current lexem.
  void Back() { pos_ = scan_start_; }
  // Steps back before the last lexem: the next NextLexem gives it again.
  void Unread();
  bool NextIsString(std::string_view unquoted);
  void ExpectClosingBrace(const char* message);
  int32_t ReadTimestampPart();

  // The text: the caller's memory stream in place, or the bytes read from another stream.
  const char* text_ = nullptr;
  size_t length_ = 0;
  TBytes read_text_;
  size_t pos_ = 0;         // the next character
  size_t scan_start_ = 0;  // where the scan of the current lexem began
  size_t lexem_start_ = 0;
  size_t lexem_length_ = 0;
  bool started_ = false;
  bool omit_blank_ = true;
  mutable AnsiString lexem_text_;  // LexemText's copy
  int32_t lexem_code_ = lcEnd;
  bool pending_ = false;
};

// BSON through the reader interface. Every length read is checked against the enclosing
// document and the bytes left, and every read must get all its bytes: damaged input raises
// JSONException with the text of the value being read, and nothing is allocated beyond
// the bytes that are there.
class TJSONBinaryReader : public TJSONStreamReader {
  KESTRO_CLASS_META(TJSONBinaryReader, TJSONStreamReader, TCustomJSONReaderClass)
 public:
  TJSONBinaryReader() = default;

  bool Started() const { return started_; }

  void BeginRead() override;
  void EndRead() override {}
  TCRJSONTag ReadTag() override;
  TCRJSONTag ReadValueTag(TCRJSONTag nameTag) override { return nameTag; }
  int32_t ReadObjectBegin() override;
  int32_t ReadArrayBegin() override;
  void ReadArrayIndex(AnsiString& s) override;
  void ReadAnsiString(AnsiString& s, bool nameForm, bool unescape, int32_t& size) override;
  void ReadWideString(WideString& s, bool nameForm, bool unescape, int32_t& size) override;
  bool ReadColon() override { return true; }
  bool ReadComma() override { return true; }
  bool ReadBoolean() override;
  void ReadObjectId(TObjectIdBytes& bytes) override;
  void ReadUndefined() override {}
  int32_t ReadInt32() override;
  int64_t ReadInt64() override;
  TDateTime ReadDateTime() override;
  int32_t ReadTimestampTime() override;
  int32_t ReadTimestampIncrement() override;
  void ReadMinMaxKey() override {}
  void ReadDBPointerId(TObjectIdBytes& bytes) override;
  void ReadRegexOptionsKey() override {}
  void ReadRegexEnd() override {}
  int32_t ReadJavaScopeCodeBegin() override;
  void ReadJavaCode(AnsiString& code, bool& hasScope, int32_t& size) override;
  int32_t ReadBinary(TBytes& bytes, int32_t& subtype) override;
  double ReadDouble() override;
  void ReadDecimal128(AnsiString& text) override;
  int64_t GetPosition() override;

 private:
  struct TFrame {
    int64_t end;
    bool code;  // a code-with-scope value, which ends with its scope document
  };
  // The position up to which the current document may be read.
  int64_t Limit();
  void Need(int64_t count, const char* message);
  void Take(void* buffer, int64_t count, const char* message);
  int32_t TakeInt32(const char* message);
  // A length-prefixed frame: size counts itself; at least minimum, at most the bytes left.
  int32_t BeginFrame(int32_t minimum, bool code, const char* message);
  void TakeCString(AnsiString& s, const char* message);
  void TakeStringValue(AnsiString& s, const char* message);
  const char* StringMessage() const;

  bool started_ = false;
  std::vector<TFrame> frames_;
};

// --- Serializer and deserializer ---------------------------------------------------------------

// Walks a tree and drives a writer: JSON text (extended JSON for the BSON kinds) or BSON.
// The writer is kept between calls while the same class is asked for.
class TJSONSerializer : public TObject {
  KESTRO_CLASS(TJSONSerializer, TObject)
 public:
  TJSONSerializer() = default;
  ~TJSONSerializer() override;
  TJSONSerializer(const TJSONSerializer&) = delete;
  TJSONSerializer& operator=(const TJSONSerializer&) = delete;

  // The writer class for text output.
  virtual const TCustomJSONWriterClass* GetWriterClass() const;
  TCustomJSONWriter* Writer() const { return writer_.get(); }

  // The node as UTF-8 JSON text; nullptr, a pair or bytes alone give the empty text.
  AnsiString ToText(const TCRJSONValue* value);
  // The node as JSON text into the stream, which is emptied first.
  void ToTextStream(const TCRJSONValue* value, TStream* stream);
  // The node as a BSON document into the stream, which is emptied first; the sizes of
  // the containers are stored into their nodes first.
  void ToBinary(TCRJSONValue* value, TStream* stream);

  // Writes the node with the current writer.
  void WriteValue(const TCRJSONValue* value);

 private:
  TCustomJSONWriter& SelectWriter(const TCustomJSONWriterClass* writerClass);
  // WriteValue without the flush at its end: for the nodes inside the one written.
  void WriteNode(const TCRJSONValue* value);
  void WriteString(const TCRJSONString* node, bool withLength, bool escape);
  void WriteObject(const TCRJSONObject& object);
  std::unique_ptr<TCustomJSONWriter> writer_;
};

// Builds trees from JSON text, a text stream, a BSON stream or a caller's reader. The
// result belongs to the caller. Containers deeper than kMaxDepth raise "Invalid Object" or
// "Invalid Array", so that no document can exhaust the stack.
class TJSONDeserializer : public TObject {
  KESTRO_CLASS(TJSONDeserializer, TObject)
 public:
  static constexpr int kMaxDepth = 512;

  TJSONDeserializer() = default;
  ~TJSONDeserializer() override;
  TJSONDeserializer(const TJSONDeserializer&) = delete;
  TJSONDeserializer& operator=(const TJSONDeserializer&) = delete;

  // The reader class for text input.
  virtual const TCustomJSONReaderClass* GetReaderClass() const;

  TCustomJSONReader* Reader() const { return reader_; }
  bool OwnsReader() const { return owns_reader_; }
  void* UserData = nullptr;
  TJSONStringType StringType = jsAnsiString;

  // nullptr for an empty text.
  std::unique_ptr<TCRJSONValue> FromText(std::string_view text, void* userData = nullptr,
                                         TJSONStringType stringType = jsAnsiString);
  // From the stream's position to its end.
  std::unique_ptr<TCRJSONValue> FromStream(TStream* stream, void* userData = nullptr,
                                           TJSONStringType stringType = jsAnsiString);
  std::unique_ptr<TCRJSONValue> FromBinaryStream(TStream* stream, void* userData = nullptr,
                                                 TJSONStringType stringType = jsAnsiString);
  // Reads on from the reader's state; the reader is neither owned, started nor ended.
  std::unique_ptr<TCRJSONValue> FromReader(TCustomJSONReader* reader, void* userData = nullptr,
                                           TJSONStringType stringType = jsAnsiString);

 protected:
  virtual std::unique_ptr<TCRJSONPair> ReadPair(TCRJSONValue* parent, TCRJSONTag tag);
  virtual std::unique_ptr<TCRJSONRegex> ReadRegex(TCRJSONValue* parent);

  std::unique_ptr<TCRJSONValue> ReadValue(TCRJSONValue* parent, TCRJSONTag tag);
  std::unique_ptr<TCRJSONObject> ReadObject(TCRJSONValue* parent);
  std::unique_ptr<TCRJSONArray> ReadArray(TCRJSONValue* parent);
  // A string node by StringType, read with the reader's flags; Size as the reader gives it.
  std::unique_ptr<TCRJSONString> ReadStringNode(TCRJSONValue* parent, bool nameForm, bool unescape);
  // The reader's stream and token start into a node that records where it came from.
  void MarkStart(TCRJSONValue& node);
  void MarkEnd(TCRJSONValue& node);

 private:
  TCustomJSONReader& SelectReader(const TCustomJSONReaderClass* readerClass);
  std::unique_ptr<TCRJSONValue> Read();
  void FreeReader();
  TCustomJSONReader* reader_ = nullptr;
  bool owns_reader_ = false;
  int depth_ = 0;
  // The reader as a stream reader (nullptr for another kind), looked up once per reader.
  const TCustomJSONReader* stream_reader_of_ = nullptr;
  TJSONStreamReader* stream_reader_ = nullptr;
  // Per depth, the entries of the container being read, moved into it at its end, so
  // that its list is allocated once at its size.
  std::vector<std::vector<std::unique_ptr<TCRJSONValue>>> pending_;
};

}  // namespace kestro
