// The nodes of a compiled description: cloning, lookup by name, values and items.
#include <atomic>
#include <cstring>
#include <typeinfo>

#include "platform/Ascii.h"
#include "secure/pki/ScASN1.h"

namespace kestro {

namespace {

using DT = TScASN1DataType;

// Names compare ASCII case-insensitively; an unnamed node is never found by name.
bool NameMatches(const AnsiString& nodeName, std::string_view name) {
  // The size test comes first, so memcmp stays inside both buffers and a match means the whole
  // name, not a prefix.
  if (nodeName.empty() || nodeName.size() != name.size()) return false;
  // Most names are asked for as the description writes them.
  return std::memcmp(nodeName.data(), name.data(), name.size()) == 0 || AsciiMatchesAt(nodeName, 0, name);
}

// Being noreturn, this lets TScLexemInfo::FindLexem end without a return value.
[[noreturn]] void LexemNotFound(std::string_view name) { RaiseScErrorFmt(seLexemNotFound, {name}); }

// The classes whose CopyTo copies nothing but the fields a reset knows, by node kind.
const std::type_info* const kKindClasses[] = {&typeid(TScLexemInfo), &typeid(TScOidLexemInfo),
                                              &typeid(TScComplexLexemInfo), &typeid(TScArrayLexemInfo),
                                              &typeid(TScRootLexemInfo)};

// Shape numbers are handed out in blocks, one block at a time to a thread.
constexpr uint64_t kShapeBlock = uint64_t{1} << 16;
// Block b covers the numbers from b * 65536 up to b * 65536 + 65535, so threads holding different
// blocks cannot hand out the same number. The shared counter is touched once per block, not once
// per node.
std::atomic<uint64_t> g_shape_blocks{0};

}  // namespace

// =====================================================================================
// TScLexemInfo
// =====================================================================================

TScLexemInfo::TScLexemInfo() = default;
TScLexemInfo::~TScLexemInfo() = default;

// Only arrays hold items, so any index is an error here; TScArrayLexemInfo brings its own version.
TScLexemInfo* TScLexemInfo::GetItem(int) const { RaiseScError(seInvalidInputArgs); }

void TScLexemInfo::SetCount(int) { RaiseScError(seCannotConvert); }

// Returns a number no other call has returned, on any thread. Relaxed ordering is enough because
// only the uniqueness given by the atomic add matters; no other data is published through the
// counter.
uint64_t TScLexemInfo::NewShape() noexcept {
  // Both start at 0, so a thread's first call finds them equal and takes a block.
  thread_local uint64_t next = 0, end = 0;
  if (next == end) {
    // Block 0 starts at 1: an origin_shape_ of 0 matches no node.
    next = g_shape_blocks.fetch_add(1, std::memory_order_relaxed) * kShapeBlock;
    // The end is fixed before block 0 skips its first number. That block therefore yields 1 to
    // 65535 and stops short of 65536, which is the first number of block 1.
    end = next + kShapeBlock;
    if (next == 0) ++next;
  }
  return next++;
}

// Copies the described properties of one node, but not its bytes in data_.Value, its parent or its
// children. Clone and ResetFrom take care of those. Derived classes call this first and then add
// their own field.
void TScLexemInfo::CopyTo(TScLexemInfo& target) const {
  // The target takes this node's shape: its own number changes, for the nodes copied from
  // it before, and it remembers ours.
  const uint64_t shape = shape_;
  // The source's number was read beforehand, so origin_shape_ gets the old number even if target
  // is this very node.
  target.shape_ = NewShape();
  target.origin_shape_ = shape;
  const std::type_info& to = typeid(target);
  const std::type_info& from = typeid(*this);
  // The table is indexed by kind, so its order has to follow TNodeKind. An instance of a further
  // derived class has a different type_info and is not "known". Its relation becomes None, and a
  // later ResetFrom goes through the full CopyTo instead of the shortcut.
  const bool known = &to == kKindClasses[static_cast<size_t>(target.kind_)] &&
                     &from == kKindClasses[static_cast<size_t>(kind_)];
  // Same means both nodes are of one listed class. Item means an array was copied into a plain
  // complex node, which is how AddItem makes its elements. ResetFrom takes its short path only if
  // the relation fits the way it was called.
  if (known && to == from)
    target.origin_relation_ = TOriginRelation::Same;
  else if (known && target.kind_ == TNodeKind::Complex && IsArrayNode())
    target.origin_relation_ = TOriginRelation::Item;
  else
    target.origin_relation_ = TOriginRelation::None;
  // The fields are copied one by one so that data_.Value is left out: a fresh clone starts without
  // bytes, and ResetFrom clears the old ones itself.
  target.data_.Offset = data_.Offset;
  target.data_.Size = data_.Size;
  target.data_.HeaderLen = data_.HeaderLen;
  target.data_.DataType = data_.DataType;
  target.data_.Indefinite = data_.Indefinite;
  target.name_ = name_;
  target.status_ = status_;
  target.choice_types_ = choice_types_;
  target.tag_ = tag_;
  // The search masks travel with the node, so a cloned tree can be searched without running
  // ComputeNamesBelow on it.
  target.names_below_ = names_below_;
  target.name_bit_ = name_bit_;
}

// Makes a small filter mask from a name. Letters are upper-cased first, so names that NameMatches
// treats as equal get equal masks; without that, SearchFor would skip nodes it ought to find.
// Different names may share a mask, which only costs an extra comparison.
uint64_t TScLexemInfo::NameBit(std::string_view name) noexcept {
  // 0 stands for "no name". SearchFor has to stop on it, because a test of the form (mask & 0) ==
  // 0 would let every node through.
  if (name.empty()) return 0;
  // The length and three upper-cased letters, mixed; two of the 64 bits, so that one node's
  // mask holding another name's bits is rare.
  auto upper = [](char c) { return static_cast<uint32_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
  // Only the low eight bits of the length survive the shift, so lengths 256 apart count as equal.
  // For a one-letter name the first, middle and last letter are the same character.
  const uint32_t h = (static_cast<uint32_t>(name.size()) << 24 | upper(name.front()) << 16 |
                      upper(name[name.size() / 2]) << 8 | upper(name.back())) *
                     0x9E3779B1u;
  // The top six bits of h choose one position and the next six the other, each from 0 to 63. For
  // "P" or "p" the input is 0x01505050 and h is 0x7FAD5750, which sets bits 31 and 58. If both
  // positions coincide, the mask has a single bit.
  return uint64_t{1} << (h >> 26) | uint64_t{1} << ((h >> 20) & 63);
}

// Fills the masks from the leaves upwards: names_below_ collects the names of all descendants, but
// not the node's own name. The own bits of the node it is called on are not set here, only those
// of the nodes beneath. AddChild does not update masks, so a tree whose names or structure change
// needs this run again before it is searched.
void TScLexemInfo::ComputeNamesBelow() {
  names_below_ = 0;
  if (!IsComplexNode()) return;
  for (const auto& child : static_cast<TScComplexLexemInfo&>(*this).children_) {
    child->name_bit_ = NameBit(child->name_);
    child->ComputeNamesBelow();
    // The child's own name and everything under it are merged, so one test on a node rules out its
    // entire subtree.
    names_below_ |= NameBit(child->name_) | child->names_below_;
  }
}

// Creates a node of the given class, or of this node's own class when none is given, and hands
// ownership to the caller. This base version copies the node alone; TScComplexLexemInfo::Clone
// adds the children. A class outside the TScLexemInfo family is refused before anything is
// created, which is what makes the cast below valid.
std::unique_ptr<TScLexemInfo> TScLexemInfo::Clone(const TClass* nodeClass) const {
  if (nodeClass == nullptr)
    nodeClass = ClassType();
  else if (!nodeClass->InheritsFrom(TScLexemInfo::StaticClass()))
    RaiseScError(seInvalidInputArgs);
  TObject* object = nodeClass->CreateInstance();
  if (object == nullptr) RaiseScError(seInternalError);
  // Ownership is taken before CopyTo runs, so the new node is freed if copying raises.
  std::unique_ptr<TScLexemInfo> clone(static_cast<TScLexemInfo*>(object));
  CopyTo(*clone);
  // The clone points to its source as parent without being one of its children. That suits
  // AddItem, where the source is the array that will hold the clone. Anyone placing the clone
  // elsewhere has to set parent_ again, as AddChild and ResetFrom do. Until then the clone must
  // not outlive the source, since Root follows this pointer.
  clone->parent_ = const_cast<TScLexemInfo*>(this);
  return clone;
}

// Brings an existing node back to the state a new clone of source would have, reusing the nodes
// already allocated below it. With asItem set, source is an array and this node one of its
// elements. A false result means the class does not fit; the node is then still unchanged and the
// caller has to clone or try another one.
bool TScLexemInfo::ResetFrom(const TScLexemInfo& source, bool asItem) {
  // A source that was itself a CopyTo target in the meantime has a new number, so the comparison
  // fails and the full copy below is made.
  if (origin_shape_ == source.shape_ &&
      origin_relation_ == (asItem ? TOriginRelation::Item : TOriginRelation::Same)) {
    // The shape is still the source's: only what decoding and the setters change is copied.
    CopyStateFrom(source);
    // Kinds below Complex have no children, so the work ends here. The comparisons with < and >=
    // rely on the order of TNodeKind.
    if (kind_ < TNodeKind::Complex) return true;
    // The cast of source holds because Same implies a source of the same class and Item implies an
    // array.
    static_cast<TScComplexLexemInfo&>(*this).choice_index_ =
        static_cast<const TScComplexLexemInfo&>(source).choice_index_;
  } else {
    // An element has to be exactly a TScComplexLexemInfo, and any other node exactly the source's
    // class. The test stands before the first write, so a refusal changes nothing.
    if (asItem ? typeid(*this) != typeid(TScComplexLexemInfo) : typeid(*this) != typeid(source)) return false;
    source.CopyTo(*this);
    // CopyTo leaves the bytes alone, so a value from the previous use has to be dropped here.
    data_.Value.clear();
    if (kind_ < TNodeKind::Complex) return true;
  }
  if (kind_ >= TNodeKind::Array) {
    // The root lets go of the stream of its last use, so a reset tree does not read from it.
    if (kind_ == TNodeKind::Root) static_cast<TScRootLexemInfo&>(*this).stream_ = nullptr;
    // Elements are set aside rather than destroyed; AddItem resets them one by one when they are
    // needed again.
    static_cast<TScArrayLexemInfo&>(*this).KeepItemsForReuse();
  }

  auto& self = static_cast<TScComplexLexemInfo&>(*this);
  self.dynamic_children_ = false;
  auto& children = self.children_;
  if (!source.IsComplexNode()) {
    children.clear();
    return true;
  }
  const auto& from = static_cast<const TScComplexLexemInfo&>(source).children_;
  // Children are paired with the source's by position. With five here and three in the source, the
  // last two are destroyed and the first three reset.
  if (children.size() > from.size()) children.resize(from.size());
  const size_t kept = children.size();
  // Both arrays through pointers of their own, which the stores into the nodes cannot change.
  std::unique_ptr<TScLexemInfo>* const own = children.data();
  const std::unique_ptr<TScLexemInfo>* const originals = from.data();
  for (size_t i = 0; i < kept; ++i) {
    TScLexemInfo* const child = own[i].get();
    const TScLexemInfo& original = *originals[i];
    // The same test ResetFrom makes, done in place. The Same relation guarantees that the original
    // is a leaf of the same class, so no cast or class check is needed.
    if (child->kind_ < TNodeKind::Complex && child->origin_shape_ == original.shape_ &&
        child->origin_relation_ == TOriginRelation::Same) {
      // A leaf of the same shape, the most common node, without a call of its own.
      child->CopyStateFrom(original);
      child->parent_ = this;
    } else if (child->ResetFrom(original)) {
      child->parent_ = this;
    } else {
      // The old child's class does not fit its original, so a new clone takes its slot. The array
      // keeps its size in this loop, and the pointer own stays valid.
      own[i] = original.Clone();
      // Clone left the original as parent; without this line, Root would climb into the source
      // tree.
      own[i]->parent_ = this;
    }
  }
  // Growth waits until the loop above is finished: push_back may move the storage, after which own
  // would point to freed memory.
  for (size_t i = kept; i < from.size(); ++i) {
    children.push_back(from[i]->Clone());
    children.back()->parent_ = this;
  }
  return true;
}

// A node without children has nothing to look through, so each name is reported as not found.
TScLexemInfo* TScLexemInfo::FindLexem(std::string_view name) { LexemNotFound(name); }

void TScLexemInfo::SelectChoice(std::string_view) { RaiseScError(seInvalidInputArgs); }

// Looks up a name and steps through a choice to its selected alternative. With nothing selected,
// the choice node itself comes back. Only one step is taken: if the alternative is a choice too,
// the caller gets that inner choice.
TScLexemInfo* TScLexemInfo::LexemByName(std::string_view name) {
  TScLexemInfo* found = FindLexem(name);
  if (found->GetDataType() == DT::dtChoice) return found->GetActualLexem();
  return found;
}

// The type can be given only while it is still dtAny. After a concrete type is set, a second call
// raises, even with the same type.
void TScLexemInfo::SetDataType(TScASN1DataType type) {
  if (data_.DataType != DT::dtAny) RaiseScError(seDataTypeIsSet);
  data_.DataType = type;
}

// Climbs the parent links to the top and returns null if the top node is no root. A clone that was
// never attached climbs through its source and so reaches the source's root.
const TScRootLexemInfo* TScLexemInfo::Root() const {
  const TScLexemInfo* node = this;
  while (node->parent_ != nullptr) node = node->parent_;
  return node->kind_ == TNodeKind::Root ? static_cast<const TScRootLexemInfo*>(node) : nullptr;
}

// Raises when no root stands above the node, but the returned stream itself can be null, for
// instance after ResetFrom cleared the root's. Callers have to allow for that.
TStream* TScLexemInfo::SourceStream() const {
  const TScRootLexemInfo* root = Root();
  if (root == nullptr) RaiseScError(seInvalidInputArgs);
  return root->Stream();
}

// Common last step of the typed setters. A plain value replaces encoded data or a size announced
// in advance, so both marks have to go, and the node no longer counts as null.
void TScLexemInfo::ValueSet() {
  status_.Exclude(TScLexemStatus::lsIsEncodedData);
  status_.Exclude(TScLexemStatus::lsIsPreDefined);
  ClearNull();
}

// The getters below share one pattern: the root's stream and this node's data_ go to the reader,
// which does the conversion. The stream is looked up on each call, even if the value was set in
// memory, so a node with no root above it raises.
TBytes TScLexemInfo::GetAsBytes() const { return TScASN1Reader::GetAsBytes(SourceStream(), data_); }
AnsiString TScLexemInfo::GetAsString() const { return TScASN1Reader::GetAsString(SourceStream(), data_); }
WideString TScLexemInfo::GetAsWideString() const { return TScASN1Reader::GetAsWideString(SourceStream(), data_); }
bool TScLexemInfo::GetAsBoolean() const { return TScASN1Reader::GetAsBoolean(SourceStream(), data_); }
int64_t TScLexemInfo::GetAsInteger() const { return TScASN1Reader::GetAsInteger(SourceStream(), data_); }
TBytes TScLexemInfo::GetAsBigInteger() const { return TScASN1Reader::GetAsBigInteger(SourceStream(), data_); }
AnsiString TScLexemInfo::GetAsOID() const { return TScASN1Reader::GetAsOID(SourceStream(), data_); }
TDateTime TScLexemInfo::GetAsDateTime() const { return TScASN1Reader::GetAsDateTime(SourceStream(), data_); }

// In this and the other typed setters the writer runs first. If it raises, ValueSet is not reached
// and the status marks stay as they were.
void TScLexemInfo::SetAsBytes(const TBytes& value) {
  TScASN1Writer::SetAsBytes(data_, value);
  ValueSet();
}
void TScLexemInfo::SetAsString(std::string_view value) {
  TScASN1Writer::SetAsString(data_, value);
  ValueSet();
}
void TScLexemInfo::SetAsWideString(std::u16string_view value) {
  TScASN1Writer::SetAsWideString(data_, value);
  ValueSet();
}
void TScLexemInfo::SetAsBoolean(bool value) {
  TScASN1Writer::SetAsBoolean(data_, value);
  ValueSet();
}
void TScLexemInfo::SetAsInteger(int64_t value) {
  TScASN1Writer::SetAsInteger(data_, value);
  ValueSet();
}
void TScLexemInfo::SetAsBigInteger(const TBytes& value) {
  TScASN1Writer::SetAsBigInteger(data_, value);
  ValueSet();
}
void TScLexemInfo::SetAsOID(std::string_view value) {
  TScASN1Writer::SetAsOID(data_, value);
  ValueSet();
}
void TScLexemInfo::SetAsDateTime(TDateTime value) {
  TScASN1Writer::SetAsDateTime(data_, value);
  ValueSet();
}

// Returns header and contents together, by describing them to the reader as one headerless octet
// string. With Offset 100, HeaderLen 4 and Size 300 the range is 304 bytes from 100. The change is
// made on a copy, so the node keeps its own type and sizes.
TBytes TScLexemInfo::GetEncodedData() const {
  TScLexemData whole = data_;
  whole.Size = data_.HeaderLen + data_.Size;
  whole.HeaderLen = 0;
  whole.DataType = DT::dtOctetString;
  return TScASN1Reader::GetAsBytes(SourceStream(), whole);
}

// Stores bytes that are already encoded. ValueSet cannot be used here, because it would remove the
// very mark this method sets.
void TScLexemInfo::SetEncodedData(const TBytes& value) {
  data_.Value = value;
  status_.Include(TScLexemStatus::lsIsEncodedData);
  status_.Exclude(TScLexemStatus::lsIsPreDefined);
  ClearNull();
}

// Gives the place of the contents without the header: Offset 100, HeaderLen 4 and Size 300 give
// position 104 and count 300. No bytes are read.
TScStreamInfoRec TScLexemInfo::GetValueLocation() const {
  TScStreamInfoRec location;
  location.Stream = SourceStream();
  location.Position = data_.Offset + data_.HeaderLen;
  location.Count = data_.Size;
  // A missing stream is accepted for an empty value, where there is nothing to read, but not when
  // bytes are expected.
  if (location.Stream == nullptr && data_.Size > 0) RaiseScError(seInternalError);
  return location;
}

// Announces the length of a value without supplying its bytes. A size of 0 withdraws the
// announcement, and a negative one raises before anything changes. Any typed setter or
// SetEncodedData called later removes the mark again.
void TScLexemInfo::SetPredefinedSize(int64_t size) {
  if (size < 0) RaiseScError(seInvalidInputArgs);
  data_.Size = size;
  if (size > 0)
    status_.Include(TScLexemStatus::lsIsPreDefined);
  else
    status_.Exclude(TScLexemStatus::lsIsPreDefined);
  ClearNull();
}

// =====================================================================================
// TScOidLexemInfo
// =====================================================================================

void TScOidLexemInfo::CopyTo(TScLexemInfo& target) const {
  TScLexemInfo::CopyTo(target);
  // Clone can be asked for another class, so the target's kind is tested before the cast; a target
  // that is no OID node goes without the fixed identifier.
  if (target.IsOidNode()) static_cast<TScOidLexemInfo&>(target).fixed_oid_ = fixed_oid_;
}

// =====================================================================================
// TScComplexLexemInfo
// =====================================================================================

void TScComplexLexemInfo::CopyTo(TScLexemInfo& target) const {
  TScLexemInfo::CopyTo(target);
  // The selected alternative is copied as an index, which stays meaningful because Clone and
  // ResetFrom keep the children in the same order.
  if (target.IsComplexNode()) static_cast<TScComplexLexemInfo&>(target).choice_index_ = choice_index_;
}

// Makes a deep copy. nodeClass applies to the top node only, while each child is cloned in its own
// class. If the requested class cannot have children, they are left out. The items of an array are
// not copied, only its description children.
std::unique_ptr<TScLexemInfo> TScComplexLexemInfo::Clone(const TClass* nodeClass) const {
  std::unique_ptr<TScLexemInfo> clone = TScLexemInfo::Clone(nodeClass);
  if (clone->IsComplexNode()) {
    auto& complex = static_cast<TScComplexLexemInfo&>(*clone);
    complex.children_.reserve(children_.size());
    for (const auto& child : children_) complex.AddChild(child->Clone());
  }
  return clone;
}

// Takes ownership and makes this node the parent; child must not be null. The returned pointer
// stays valid when more children are added, since a growing vector moves the owning pointers and
// not the nodes.
TScLexemInfo* TScComplexLexemInfo::AddChild(std::unique_ptr<TScLexemInfo> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

// The mask is computed once here and passed down, so it is not rebuilt at each level.
TScLexemInfo* TScComplexLexemInfo::Search(std::string_view name) { return SearchFor(name, NameBit(name)); }

// Searches below this node and returns null on a miss; the node's own name is not considered. The
// masks only rule subtrees out, so a passing mask still needs NameMatches.
TScLexemInfo* TScComplexLexemInfo::SearchFor(std::string_view name, uint64_t bit) {
  if (bit == 0) return nullptr;  // no name
  if (IsArrayNode()) {
    const auto& items = static_cast<TScArrayLexemInfo&>(*this).items_;
    // Once an array has items, only they are searched, in order, and the first hit wins. The
    // array's own children merely describe an item, so a miss must not fall through to them. An
    // array without items is searched through that description instead.
    if (items && !items->empty()) {
      for (const auto& item : *items)
        if (TScLexemInfo* found = item->SearchFor(name, bit)) return found;
      return nullptr;
    }
  }
  // All direct children are tried before any deeper level, so the nearer of two equal names wins.
  // In an EC private key, "Version" gives the key's own version and not the one inside the
  // "Specified" parameters. If the search starts at a choice node, its alternatives count as
  // direct children whichever is selected.
  for (const auto& child : children_)
    if ((child->name_bit_ & bit) == bit && NameMatches(child->name_, name)) return child.get();
  // Below the direct children the search goes depth first, in the order of the description.
  for (const auto& child : children_) {
    if (!child->IsComplexNode() || (child->names_below_ & bit) != bit) continue;
    auto* complex = static_cast<TScComplexLexemInfo*>(child.get());
    // Once an alternative is selected, names in the others are no longer found. With no selection
    // the choice falls to the branch below, which looks through all alternatives.
    if (complex->GetDataType() == DT::dtChoice && complex->choice_index_ >= 0) {
      TScLexemInfo* chosen = complex->GetActualLexem();
      // The alternative's own name is compared here because SearchFor only looks beneath the node
      // it is called on.
      if (NameMatches(chosen->name_, name)) return chosen;
      if (chosen->IsComplexNode())
        if (TScLexemInfo* found = static_cast<TScComplexLexemInfo*>(chosen)->SearchFor(name, bit)) return found;
    } else if (!complex->children_.empty() ||
               (complex->IsArrayNode() && static_cast<TScArrayLexemInfo*>(complex)->TScArrayLexemInfo::GetCount() > 0)) {
      if (TScLexemInfo* found = complex->SearchFor(name, bit)) return found;
    }
  }
  return nullptr;
}

// Search reports a miss as null; this wrapper raises instead, so its callers get a valid node.
TScLexemInfo* TScComplexLexemInfo::FindLexem(std::string_view name) {
  TScLexemInfo* found = Search(name);
  if (found == nullptr) LexemNotFound(name);
  return found;
}

// Never returns null: a node that is no choice, or a choice whose index is negative or beyond the
// children, stands for itself.
TScLexemInfo* TScComplexLexemInfo::GetActualLexem() {
  if (data_.DataType == DT::dtChoice && choice_index_ >= 0 && choice_index_ < ChildCount())
    return children_[static_cast<size_t>(choice_index_)].get();
  return this;
}

// Selects an alternative by its name, ignoring case. Unnamed alternatives cannot be selected this
// way, and of two with the same name the first is taken. An unknown name raises and leaves the
// earlier selection in place.
void TScComplexLexemInfo::SelectChoice(std::string_view name) {
  if (data_.DataType != DT::dtChoice) RaiseScError(seInvalidInputArgs);
  for (size_t i = 0; i < children_.size(); ++i) {
    if (NameMatches(children_[i]->name_, name)) {
      choice_index_ = static_cast<int>(i);
      return;
    }
  }
  RaiseScError(seInvalidInputArgs);
}

// =====================================================================================
// TScArrayLexemInfo
// =====================================================================================

TScLexemInfo* TScArrayLexemInfo::GetItem(int index) const {
  // items_ does not exist before the first AddItem, so that case is tested along with the range.
  if (!items_ || index < 0 || index >= static_cast<int>(items_->size())) RaiseScError(seInvalidInputArgs);
  return (*items_)[static_cast<size_t>(index)].get();
}

// Appends one element and returns it; the array remains its owner. Elements set aside by
// KeepItemsForReuse are used first, and a new one is cloned when none of them fits.
TScComplexLexemInfo* TScArrayLexemInfo::AddItem() {
  if (!items_) items_ = std::make_unique<TItems>();
  while (!spare_items_.empty()) {
    std::unique_ptr<TScComplexLexemInfo> item = std::move(spare_items_.back());
    spare_items_.pop_back();
    // A spare that cannot be reset is destroyed at the end of this round, and the next one is
    // tried.
    if (item->ResetFrom(*this, true)) {
      item->parent_ = this;
      items_->push_back(std::move(item));
      return items_->back().get();
    }
  }
  // The array is cloned as a plain complex node, so its description children become the fields of
  // the new element. Clone already set the array as parent, and the requested class makes the cast
  // below valid.
  std::unique_ptr<TScLexemInfo> clone = Clone(TScComplexLexemInfo::StaticClass());
  items_->emplace_back(static_cast<TScComplexLexemInfo*>(clone.release()));
  return items_->back().get();
}

// Moves the elements to the spare list, where GetItem and the search no longer see them. Items 0,
// 1, 2 are stored as 2, 1, 0, so taking from the back returns 0 first.
void TScArrayLexemInfo::KeepItemsForReuse() {
  if (!items_ || items_->empty()) return;
  // Kept in reverse, so that AddItem takes them back in their old order.
  for (auto it = items_->rbegin(); it != items_->rend(); ++it) spare_items_.push_back(std::move(*it));
  // The moved-from entries are null pointers by now and must not stay in the list, since the
  // search follows each entry without a test.
  items_->clear();
}

// Brings the array to the given number of elements. Going from 3 to 5 appends two fresh ones, and
// from 5 to 2 destroys the last three rather than keeping them as spares. Zero or less releases
// the whole list. Other data types raise before anything changes.
void TScArrayLexemInfo::SetCount(int count) {
  const DT type = data_.DataType;
  if (type != DT::dtImplicitArray && type != DT::dtSequence && type != DT::dtSet) RaiseScError(seCannotConvert);
  if (count <= 0) {
    items_.reset();
    return;
  }
  while (GetCount() < count) AddItem();
  while (GetCount() > count) items_->pop_back();
}

TScLexemInfo* TScArrayLexemInfo::Search(std::string_view name) { return SearchFor(name, NameBit(name)); }

}  // namespace kestro
