// The JSON and BSON document model (unit ScJson): the node kinds and the node tree.
//
// Nodes. Every node knows its kind (Tag), its parent (a back reference), a dotted path from
// the root, a size in bytes, an opaque caller pointer and, when read from a stream, the
// range it came from. A node owns its children: containers their entries, a pair its name
// and value, a composite kind (code, regex, timestamp, binary, DB pointer) its child nodes.
// Creating a node with a parent does not add it anywhere: the container's AddPair or
// AddElement does. Names and paths are looked up ignoring ASCII letter case.
//
// Threads: a tree is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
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

}  // namespace kestro
