// The JSON node tree: construction, paths, lookup, copies and comparison.
#include "secure/web/CRJsonModel.h"

#include <atomic>
#include <new>

#include "core/CLRClasses.h"
#include "platform/Exceptions.h"
#include "platform/Narrow.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

template <class T>
std::unique_ptr<T> CloneAs(const T& node, TCRJSONValue* parent, void* userData) {
  return std::unique_ptr<T>(static_cast<T*>(node.Clone(parent, userData).release()));
}

AnsiString JoinPath(const AnsiString& path, std::string_view name) {
  if (path.empty()) return AnsiString(name);
  AnsiString result;
  result.reserve(path.size() + 1 + name.size());
  result += path;
  result += '.';
  result += name;
  return result;
}

}  // namespace

// --- Node blocks -----------------------------------------------------------------------------

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kNodeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kNodeBlocks = false;
#else
constexpr bool kNodeBlocks = true;
#endif
#else
constexpr bool kNodeBlocks = true;
#endif

constexpr size_t kBlockBytes = 16384;   // a power of two: a node finds its block by its address
constexpr size_t kBlockHeader = 64;
constexpr size_t kLargestBlockNode = 512;
constexpr size_t kNodeAlignment = 16;
// A block's count while a thread still carves it: above any number of nodes it can hold,
// so that frees before then never reach 0.
constexpr int64_t kCarving = int64_t{1} << 40;

struct TNodeBlock {
  std::atomic<int64_t> live;
};
static_assert(sizeof(TNodeBlock) <= kBlockHeader);

size_t NodeBytes(size_t size) { return (size + kNodeAlignment - 1) & ~(kNodeAlignment - 1); }

void FreeBlock(TNodeBlock* block) {
  block->~TNodeBlock();
  ::operator delete(static_cast<void*>(block), std::align_val_t{kBlockBytes});
}

// The block a thread carves nodes from.
class TBlockCursor {
 public:
  TBlockCursor() = default;
  TBlockCursor(const TBlockCursor&) = delete;
  TBlockCursor& operator=(const TBlockCursor&) = delete;
  ~TBlockCursor() { Retire(); }

  void* Take(size_t bytes) {
    if (block_ == nullptr || next_ + bytes > end_) Open();
    void* node = next_;
    next_ += bytes;
    ++handed_;
    return node;
  }

 private:
  void Open() {
    Retire();
    void* memory = ::operator new(kBlockBytes, std::align_val_t{kBlockBytes});
    block_ = new (memory) TNodeBlock{kCarving};
    next_ = static_cast<char*>(memory) + kBlockHeader;
    end_ = static_cast<char*>(memory) + kBlockBytes;
    handed_ = 0;
  }
  // The block is left to its nodes: the last one freed frees it.
  void Retire() {
    if (block_ == nullptr) return;
    const int64_t unused = kCarving - handed_;
    if (block_->live.fetch_sub(unused, std::memory_order_acq_rel) == unused) FreeBlock(block_);
    block_ = nullptr;
  }

  TNodeBlock* block_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  int64_t handed_ = 0;
};

thread_local TBlockCursor t_block_cursor;

}  // namespace

void* TCRJSONValue::operator new(size_t size) {
  const size_t bytes = NodeBytes(size);
  if (!kNodeBlocks || bytes > kLargestBlockNode) return ::operator new(size);
  return t_block_cursor.Take(bytes);
}

void TCRJSONValue::operator delete(void* node, size_t size) noexcept {
  if (node == nullptr) return;
  if (!kNodeBlocks || NodeBytes(size) > kLargestBlockNode) {
    ::operator delete(node);
    return;
  }
  auto* block = reinterpret_cast<TNodeBlock*>(reinterpret_cast<uintptr_t>(node) & ~(uintptr_t{kBlockBytes} - 1));
  if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeBlock(block);
}

// --- TCRJSONValue ----------------------------------------------------------------------------

TCRJSONValue::TCRJSONValue(TCRJSONValue* parent) : TCRJSONValue(parent, jtNone) {}

TCRJSONValue::TCRJSONValue(TCRJSONValue* parent, TCRJSONTag tag) : tag_(tag), parent_(parent) {
  if (parent != nullptr) UserData = parent->UserData;
}

const void* TCRJSONValue::ValuePtr() const {
  throw Exception("Cannot access ValuePtr");
}

std::unique_ptr<TCRJSONValue> TCRJSONValue::Clone(TCRJSONValue*, void*) const {
  RaiseAbstractError();
}

AnsiString TCRJSONValue::Path() const {
  if (place_holder_ != nullptr) return place_holder_->ChildPath(*this);
  return own_path_ ? *own_path_ : AnsiString();
}

void TCRJSONValue::SetPath(const AnsiString& value) {
  place_holder_ = nullptr;
  place_index_ = -1;
  if (value.empty()) {
    own_path_.reset();
  } else if (own_path_) {
    *own_path_ = value;
  } else {
    own_path_ = std::make_unique<AnsiString>(value);
  }
}

void TCRJSONValue::KeepPath() {
  if (place_holder_ != nullptr) TCRJSONValue::SetPath(Path());
}

AnsiString TCRJSONValue::ChildPath(const TCRJSONValue&) const { return Path(); }

void TCRJSONValue::AssignBase(const TCRJSONValue& source) {
  if (!source.InheritsFrom(ClassType())) throw EInvalidCast("Invalid class typecast");
  SetPath(source.Path());
  SetSize(source.Size());
}

void TCRJSONValue::Assign(const TCRJSONValue& source) {
  AssignBase(source);
}

void TCRJSONValue::FinishClone(TCRJSONValue& copy, void* userData, bool container) const {
  if (container) {
    copy.SetPath(Path());
    copy.size_ = Size();
  }
  copy.UserData = userData;
}

bool TCRJSONValue::IsEqual(const TCRJSONValue& other) const {
  return Tag() == other.Tag();
}

// --- The null family -------------------------------------------------------------------------

TCRJSONNull::TCRJSONNull(TCRJSONValue* parent, TCRJSONTag tag, int32_t size) : TCRJSONValue(parent, tag) {
  SetSize(size);
}

namespace {
template <class T>
std::unique_ptr<TCRJSONValue> CloneLeaf(const T& source, TCRJSONValue* newParent, void* userData) {
  auto copy = std::make_unique<T>(newParent);
  copy->Assign(source);
  copy->UserData = userData;
  return copy;
}
}  // namespace

std::unique_ptr<TCRJSONValue> TCRJSONNull::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONUndefined::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONMinKey::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONMaxKey::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONBoolean::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONObjectId::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONInt32::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONInt64::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONDateTime::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONDouble::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONBytes::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONNumber::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }
std::unique_ptr<TCRJSONValue> TCRJSONDecimal128::Clone(TCRJSONValue* p, void* u) const { return CloneLeaf(*this, p, u); }

// --- Strings ---------------------------------------------------------------------------------

TCRJSONString::TCRJSONString(TCRJSONValue* parent, TJSONStringType stringType)
    : TCRJSONValue(parent, jtString), string_type_(stringType) {
  // A bare string node has no storage: setting its empty value raises.
  if (stringType == jsWideString) {
    TCRJSONString::SetAsWideString(u"");
  } else {
    TCRJSONString::SetAsAnsiString("");
  }
}

TCRJSONString::TCRJSONString(TCRJSONValue* parent, TCRJSONTag tag, TJSONStringType stringType, TNoValue)
    : TCRJSONValue(parent, tag), string_type_(stringType) {}

AnsiString TCRJSONString::GetAsAnsiString() const {
  throw Exception("The TCRJSONString.GetAsAnsiString function must be overriden");
}

void TCRJSONString::SetAsAnsiString(std::string_view) {
  throw Exception("The TCRJSONString.SetAsAnsiString procedure must be overriden");
}

WideString TCRJSONString::GetAsWideString() const {
  throw Exception("The TCRJSONString.GetAsWideString function must be overriden");
}

void TCRJSONString::SetAsWideString(std::u16string_view) {
  throw Exception("The TCRJSONString.SetAsWideString procedure must be overriden");
}

void TCRJSONString::SetValueLength(int32_t count) {
  SetSize(count);
}

std::unique_ptr<TCRJSONValue> TCRJSONString::Clone(TCRJSONValue* newParent, void* userData) const {
  std::unique_ptr<TCRJSONString> copy;
  if (string_type_ == jsWideString) {
    copy = std::make_unique<TCRJSONWideString>(newParent);
  } else {
    copy = std::make_unique<TCRJSONAnsiString>(newParent);
  }
  // The copy's class may differ from this one's: copy the fields by hand.
  copy->SetPath(Path());
  copy->SetValue(GetValue());
  copy->UserData = userData;
  return copy;
}

void TCRJSONString::Assign(const TCRJSONValue& source) {
  AssignBase(source);
  SetValue(static_cast<const TCRJSONString&>(source).GetValue());
}

TCRJSONAnsiString::TCRJSONAnsiString(TCRJSONValue* parent) : TCRJSONAnsiString(parent, jtString) {}

TCRJSONAnsiString::TCRJSONAnsiString(TCRJSONValue* parent, TCRJSONTag tag)
    : TCRJSONString(parent, tag, jsAnsiString, TNoValue{}) {
  SetAsAnsiString("");
}

TCRJSONAnsiString::TCRJSONAnsiString(TCRJSONValue* parent, std::string_view text) : TCRJSONAnsiString(parent) {
  SetAsAnsiString(text);
}

void TCRJSONAnsiString::SetAsAnsiString(std::string_view value) {
  value_.assign(value.data(), value.size());
  SetSize(CheckedNarrow<int32_t>(value_.size() + 1, "JSON string length"));
}

void TCRJSONAnsiString::MoveValue(AnsiString&& value) {
  value_ = std::move(value);
  SetSize(CheckedNarrow<int32_t>(value_.size() + 1, "JSON string length"));
}

WideString TCRJSONAnsiString::GetAsWideString() const { return Utf8ToUtf16(value_); }

void TCRJSONAnsiString::SetAsWideString(std::u16string_view value) { MoveValue(Utf16ToUtf8(value)); }

void TCRJSONAnsiString::SetValueLength(int32_t count) {
  SetSize(count);
  value_.resize(count > 0 ? static_cast<size_t>(count) : 0);
}

TCRJSONNumber::TCRJSONNumber(TCRJSONValue* parent) : TCRJSONAnsiString(parent, jtNumber) {
  SetAsAnsiString("0");
}

TCRJSONNumber::TCRJSONNumber(TCRJSONValue* parent, std::string_view text, TCRJSONTag numberType)
    : TCRJSONAnsiString(parent, jtNumber) {
  SetAsAnsiString(text);
  NumberType = numberType;
}

void TCRJSONNumber::Assign(const TCRJSONValue& source) {
  TCRJSONString::Assign(source);
  NumberType = static_cast<const TCRJSONNumber&>(source).NumberType;
}

TCRJSONDecimal128::TCRJSONDecimal128(TCRJSONValue* parent) : TCRJSONAnsiString(parent, jtDecimal128) {
  SetAsAnsiString("0");
}

void TCRJSONDecimal128::Assign(const TCRJSONValue& source) {
  TCRJSONString::Assign(source);
}

TCRJSONWideString::TCRJSONWideString(TCRJSONValue* parent) : TCRJSONString(parent, jtString, jsWideString, TNoValue{}) {
  SetAsWideString(u"");
}

TCRJSONWideString::TCRJSONWideString(TCRJSONValue* parent, std::string_view text) : TCRJSONWideString(parent) {
  SetAsAnsiString(text);
}

AnsiString TCRJSONWideString::GetAsAnsiString() const { return Utf16ToUtf8(value_); }

void TCRJSONWideString::SetAsAnsiString(std::string_view value) {
  value_ = Utf8ToUtf16(value);
  SetSize(CheckedNarrow<int32_t>(value_.size() * 2 + 2, "JSON string length"));
}

void TCRJSONWideString::SetAsWideString(std::u16string_view value) {
  value_.assign(value.data(), value.size());
  SetSize(CheckedNarrow<int32_t>(value_.size() * 2 + 2, "JSON string length"));
}

void TCRJSONWideString::SetValueLength(int32_t count) {
  SetSize(count);
  value_.resize(count > 0 ? static_cast<size_t>(count) : 0);
}

// --- Other leaves ----------------------------------------------------------------------------

TCRJSONBoolean::TCRJSONBoolean(TCRJSONValue* parent, bool value) : TCRJSONValue(parent, jtBoolean), Value(value) {
  SetSize(1);
}

void TCRJSONBoolean::Assign(const TCRJSONValue& source) {
  AssignBase(source);
  Value = static_cast<const TCRJSONBoolean&>(source).Value;
}

TCRJSONObjectId::TCRJSONObjectId(TCRJSONValue* parent) : TCRJSONValue(parent, jtObjectId) {}

void TCRJSONObjectId::SetValue(const TObjectIdBytes& value) {
  value_ = value;
  SetSize(12);
}

void TCRJSONObjectId::Assign(const TCRJSONValue& source) {
  AssignBase(source);
  value_ = static_cast<const TCRJSONObjectId&>(source).value_;
}

TCRJSONBytes::TCRJSONBytes(TCRJSONValue* parent) : TCRJSONValue(parent, jtBytes) {}

void TCRJSONBytes::SetValue(TBytes value) {
  value_ = std::move(value);
  TCRJSONValue::SetSize(CheckedNarrow<int32_t>(value_.size(), "JSON binary length"));
}

void TCRJSONBytes::SetSize(int32_t value) {
  TCRJSONValue::SetSize(value);
  value_.resize(value > 0 ? static_cast<size_t>(value) : 0);
}

void TCRJSONBytes::Assign(const TCRJSONValue& source) {
  AssignBase(source);
  value_ = static_cast<const TCRJSONBytes&>(source).value_;
  TCRJSONValue::SetPath(source.Path());
  TCRJSONValue::SetSize(source.Size());
}

// --- Pairs -----------------------------------------------------------------------------------

TCRJSONPair::TCRJSONPair(TCRJSONValue* parent) : TCRJSONValue(parent, jtPair) {}

TCRJSONPair::TCRJSONPair(TCRJSONValue* parent, std::string_view name, bool wide) : TCRJSONPair(parent) {
  if (wide) {
    name_ = std::make_unique<TCRJSONWideString>(this, name);
  } else {
    name_ = std::make_unique<TCRJSONAnsiString>(this, name);
  }
}

void TCRJSONPair::SetName(std::unique_ptr<TCRJSONString> name) {
  if (name) name->SetParent(this);
  name_ = std::move(name);
}

void TCRJSONPair::SetValue(std::unique_ptr<TCRJSONValue> value) {
  if (value) value->SetParent(this);
  value_ = std::move(value);
}

std::unique_ptr<TCRJSONValue> TCRJSONPair::TakeValue() {
  if (value_) value_->KeepPath();
  return std::move(value_);
}

AnsiString TCRJSONPair::ChildPath(const TCRJSONValue&) const {
  const TCRJSONValue* object = Parent();
  return JoinPath(object != nullptr ? object->Path() : AnsiString(),
                  name_ != nullptr ? name_->GetValue() : AnsiString());
}

std::unique_ptr<TCRJSONValue> TCRJSONPair::Clone(TCRJSONValue* newParent, void* userData) const {
  auto copy = std::make_unique<TCRJSONPair>(newParent);
  if (name_) copy->SetName(CloneAs<TCRJSONString>(*name_, copy.get(), userData));
  if (value_) copy->SetValue(value_->Clone(copy.get(), userData));
  FinishClone(*copy, userData, true);
  return copy;
}

void TCRJSONPair::Assign(const TCRJSONValue& source) {
  AssignBase(source);
  const auto& s = static_cast<const TCRJSONPair&>(source);
  if (name_ && s.name_) name_->Assign(*s.name_);
  if (value_ && s.value_) value_->Assign(*s.value_);
  TCRJSONValue::SetPath(source.Path());
  TCRJSONValue::SetSize(source.Size());
}

bool TCRJSONPair::IsEqual(const TCRJSONValue& other) const {
  if (other.Tag() != Tag()) return false;
  const auto& o = static_cast<const TCRJSONPair&>(other);
  if (!name_ || !o.name_) {
    if (name_ || o.name_) return false;
  } else if (name_->StringType() == jsWideString) {
    if (name_->GetAsWideString() != o.name_->GetAsWideString()) return false;
  } else if (name_->GetAsAnsiString() != o.name_->GetAsAnsiString()) {
    return false;
  }
  if (!value_ || !o.value_) return !value_ && !o.value_;
  return value_->IsEqual(*o.value_);
}

// --- Objects ---------------------------------------------------------------------------------

TCRJSONObject::TCRJSONObject(TCRJSONValue* parent) : TCRJSONValue(parent, jtObject) {}

void TCRJSONObject::SetValuePath(TCRJSONPair& pair) const {
  if (pair.Value() != nullptr) pair.Value()->FollowPlace(&pair, -1);
}

TCRJSONPair* TCRJSONObject::AddPair(std::unique_ptr<TCRJSONPair> pair) {
  if (!pair || pair->Value() == nullptr) throw JSONException("Invalid value");
  pair->SetParent(this);
  SetValuePath(*pair);
  TCRJSONPair* added = pair.get();
  pairs_.Add(std::move(pair));
  return added;
}

TCRJSONPair* TCRJSONObject::FindPair(std::string_view name) const {
  for (int i = 0; i < pairs_.Count(); ++i) {
    TCRJSONPair* pair = pairs_.Items(i);
    if (pair->Name() != nullptr && SameText(pair->Name()->GetValue(), name)) return pair;
  }
  return nullptr;
}

void TCRJSONObject::RemovePair(TCRJSONPair* pair) {
  const int index = pairs_.IndexOf(pair);
  if (index >= 0) pairs_.Delete(index);
}

void TCRJSONObject::SetPath(const AnsiString& value) {
  if (value == Path()) return;
  TCRJSONValue::SetPath(value);
  for (int i = 0; i < pairs_.Count(); ++i) SetValuePath(*pairs_.Items(i));
}

std::unique_ptr<TCRJSONValue> TCRJSONObject::Clone(TCRJSONValue* newParent, void* userData) const {
  auto copy = std::make_unique<TCRJSONObject>(newParent);
  for (int i = 0; i < pairs_.Count(); ++i) {
    copy->AddPair(CloneAs<TCRJSONPair>(*pairs_.Items(i), copy.get(), userData));
  }
  FinishClone(*copy, userData, true);
  return copy;
}

void TCRJSONObject::Assign(const TCRJSONValue& source) {
  AssignBase(source);
  const auto& s = static_cast<const TCRJSONObject&>(source);
  for (int i = 0; i < pairs_.Count(); ++i) {
    TCRJSONPair* pair = pairs_.Items(i);
    if (pair->Name() == nullptr) continue;
    const TCRJSONPair* namesake = s.FindPair(pair->Name()->GetValue());
    if (namesake != nullptr) pair->Assign(*namesake);
  }
  TCRJSONValue::SetPath(source.Path());
  TCRJSONValue::SetSize(source.Size());
}

bool TCRJSONObject::IsEqual(const TCRJSONValue& other) const {
  if (other.Tag() != Tag()) return false;
  const auto& o = static_cast<const TCRJSONObject&>(other);
  if (pairs_.Count() != o.pairs_.Count()) return false;
  for (int i = 0; i < pairs_.Count(); ++i) {
    if (!pairs_.Items(i)->IsEqual(*o.pairs_.Items(i))) return false;
  }
  return true;
}

// --- Arrays ----------------------------------------------------------------------------------

TCRJSONArray::TCRJSONArray(TCRJSONValue* parent) : TCRJSONValue(parent, jtArray) {}

void TCRJSONArray::SetElementPath(int index) { elements_.Items(index)->FollowPlace(this, index); }

AnsiString TCRJSONArray::ChildPath(const TCRJSONValue& child) const {
  return JoinPath(Path(), IntToStr(child.PlaceIndex()));
}

int TCRJSONArray::AddElement(std::unique_ptr<TCRJSONValue> value) {
  if (!value) throw JSONException("Invalid value");
  const int index = elements_.Add(std::move(value));
  SetElementPath(index);
  return index;
}

void TCRJSONArray::RemoveElement(TCRJSONValue* value) {
  const int index = elements_.IndexOf(value);
  if (index < 0) return;
  elements_.Delete(index);
  for (int i = index; i < elements_.Count(); ++i) SetElementPath(i);
}

void TCRJSONArray::SetPath(const AnsiString& value) {
  if (value == Path()) return;
  TCRJSONValue::SetPath(value);
  for (int i = 0; i < elements_.Count(); ++i) SetElementPath(i);
}

std::unique_ptr<TCRJSONValue> TCRJSONArray::Clone(TCRJSONValue* newParent, void* userData) const {
  auto copy = std::make_unique<TCRJSONArray>(newParent);
  for (int i = 0; i < elements_.Count(); ++i) copy->AddElement(elements_.Items(i)->Clone(copy.get(), userData));
  FinishClone(*copy, userData, true);
  return copy;
}

void TCRJSONArray::Assign(const TCRJSONValue& source) {
  AssignBase(source);
  const auto& s = static_cast<const TCRJSONArray&>(source);
  const int n = std::min(elements_.Count(), s.elements_.Count());
  for (int i = 0; i < n; ++i) elements_.Items(i)->Assign(*s.elements_.Items(i));
  TCRJSONValue::SetPath(source.Path());
  TCRJSONValue::SetSize(source.Size());
}

bool TCRJSONArray::IsEqual(const TCRJSONValue& other) const {
  if (other.Tag() != Tag()) return false;
  const auto& o = static_cast<const TCRJSONArray&>(other);
  if (elements_.Count() != o.elements_.Count()) return false;
  for (int i = 0; i < elements_.Count(); ++i) {
    if (!elements_.Items(i)->IsEqual(*o.elements_.Items(i))) return false;
  }
  return true;
}

// --- Composite kinds -------------------------------------------------------------------------

void TCRJSONJavaCode::SetCode(std::unique_ptr<TCRJSONString> code) {
  if (code) {
    code->SetParent(this);
    code->FollowPlace(this, -1);
  }
  code_ = std::move(code);
}

void TCRJSONJavaCode::SetPath(const AnsiString& value) {
  TCRJSONValue::SetPath(value);
  if (code_) code_->FollowPlace(this, -1);
}

AnsiString TCRJSONJavaCode::ChildPath(const TCRJSONValue&) const { return JoinPath(Path(), "code"); }

void TCRJSONJavaScopeCode::SetScope(std::unique_ptr<TCRJSONObject> scope) {
  if (scope) scope->FollowPlace(this, -1);
  scope_ = std::move(scope);
}

AnsiString TCRJSONJavaScopeCode::ChildPath(const TCRJSONValue& child) const {
  return &child == scope_.get() ? JoinPath(Path(), "scope") : TCRJSONJavaCode::ChildPath(child);
}

void TCRJSONJavaCode::CopyChildren(TCRJSONJavaCode& copy, void* userData) const {
  if (code_) copy.SetCode(CloneAs<TCRJSONString>(*code_, &copy, userData));
}

std::unique_ptr<TCRJSONValue> TCRJSONJavaCode::Clone(TCRJSONValue* newParent, void* userData) const {
  auto copy = std::make_unique<TCRJSONJavaCode>(newParent);
  CopyChildren(*copy, userData);
  FinishClone(*copy, userData, true);
  return copy;
}

void TCRJSONJavaCode::Assign(const TCRJSONValue& source) {
  AssignBase(source);
  const auto& s = static_cast<const TCRJSONJavaCode&>(source);
  if (code_ && s.code_) code_->Assign(*s.code_);
  SetPath(source.Path());
  TCRJSONValue::SetSize(source.Size());
}

void TCRJSONJavaScopeCode::SetPath(const AnsiString& value) {
  TCRJSONJavaCode::SetPath(value);
  if (scope_) scope_->FollowPlace(this, -1);
}

std::unique_ptr<TCRJSONValue> TCRJSONJavaScopeCode::Clone(TCRJSONValue* newParent, void* userData) const {
  auto copy = std::make_unique<TCRJSONJavaScopeCode>(newParent);
  CopyChildren(*copy, userData);
  if (scope_) copy->SetScope(CloneAs<TCRJSONObject>(*scope_, copy.get(), userData));
  FinishClone(*copy, userData, true);
  return copy;
}

void TCRJSONJavaScopeCode::Assign(const TCRJSONValue& source) {
  TCRJSONJavaCode::Assign(source);
  const auto& s = static_cast<const TCRJSONJavaScopeCode&>(source);
  if (scope_ && s.scope_) scope_->Assign(*s.scope_);
  SetPath(source.Path());
  TCRJSONValue::SetSize(source.Size());
}

std::unique_ptr<TCRJSONValue> TCRJSONRegex::Clone(TCRJSONValue* newParent, void* userData) const {
  return CloneChildren(std::make_unique<TCRJSONRegex>(newParent), userData);
}

std::unique_ptr<TCRJSONValue> TCRJSONTimestamp::Clone(TCRJSONValue* newParent, void* userData) const {
  return CloneChildren(std::make_unique<TCRJSONTimestamp>(newParent), userData);
}

std::unique_ptr<TCRJSONValue> TCRJSONBinary::Clone(TCRJSONValue* newParent, void* userData) const {
  return CloneChildren(std::make_unique<TCRJSONBinary>(newParent), userData);
}

std::unique_ptr<TCRJSONValue> TCRJSONDBPointer::Clone(TCRJSONValue* newParent, void* userData) const {
  return CloneChildren(std::make_unique<TCRJSONDBPointer>(newParent), userData);
}

// --- FindByPath ------------------------------------------------------------------------------

namespace {

bool PathIs(const TCRJSONValue* node, std::string_view path) {
  return node != nullptr && SameText(node->Path(), path);
}

TCRJSONValue* FirstOrSecond(TCRJSONValue* first, TCRJSONValue* second, std::string_view path) {
  if (PathIs(first, path)) return first;
  if (PathIs(second, path)) return second;
  return nullptr;
}

}  // namespace

TCRJSONValue* FindByPath(const TCRJSONValue* root, std::string_view path) {
  if (root == nullptr) return nullptr;
  switch (root->Tag()) {
    case jtObject: {
      const auto& pairs = static_cast<const TCRJSONObject*>(root)->Pairs();
      for (int i = 0; i < pairs.Count(); ++i) {
        if (TCRJSONValue* found = FindByPath(pairs.Items(i), path)) return found;
      }
      return nullptr;
    }
    case jtPair: {
      const auto* pair = static_cast<const TCRJSONPair*>(root);
      TCRJSONValue* value = pair->Value();
      if (value == nullptr) return nullptr;
      if (PathIs(value, path) || (pair->Name() != nullptr && SameText(pair->Name()->GetValue(), path))) return value;
      return FindByPath(value, path);
    }
    case jtArray: {
      const auto& elements = static_cast<const TCRJSONArray*>(root)->Elements();
      for (int i = 0; i < elements.Count(); ++i) {
        TCRJSONValue* element = elements.Items(i);
        if (PathIs(element, path)) return element;
        if (TCRJSONValue* found = FindByPath(element, path)) return found;
      }
      return nullptr;
    }
    case jtJavaScopeCode: {
      const auto* code = static_cast<const TCRJSONJavaScopeCode*>(root);
      if (PathIs(code->Code(), path)) return code->Code();
      if (PathIs(code->Scope(), path)) return code->Scope();
      return FindByPath(code->Scope(), path);
    }
    case jtJavaCode: {
      const auto* code = static_cast<const TCRJSONJavaCode*>(root);
      return PathIs(code->Code(), path) ? code->Code() : nullptr;
    }
    case jtRegex: {
      const auto* n = static_cast<const TCRJSONRegex*>(root);
      return FirstOrSecond(n->Pattern(), n->Options(), path);
    }
    case jtTimestamp: {
      const auto* n = static_cast<const TCRJSONTimestamp*>(root);
      return FirstOrSecond(n->Time(), n->Increment(), path);
    }
    case jtDBPointer: {
      const auto* n = static_cast<const TCRJSONDBPointer*>(root);
      return FirstOrSecond(n->Ref(), n->Id(), path);
    }
    case jtBinary: {
      const auto* n = static_cast<const TCRJSONBinary*>(root);
      return FirstOrSecond(n->Bytes(), n->Subtype(), path);
    }
    default:
      return nullptr;
  }
}

}  // namespace kestro
