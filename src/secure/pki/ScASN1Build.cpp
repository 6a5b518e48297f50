// Building DER from a filled tree: every node's size bottom-up, then one buffer written
// top-down.
//
// A null node is left out (a NULL is always written, as 05 00); a node with a value writes
// it, an INTEGER without one writes 00 and an OID with a fixed identifier that identifier;
// a complex node writes its children, an array node its items in the order they were
// added. A node with a predefined size writes only its header: the caller supplies its
// content, which the buffer lacks.
#include <cstring>
#include <limits>

#include "secure/pki/ScASN1.h"

namespace kestro {

namespace {

using DT = TScASN1DataType;

// Raises instead of wrapping: a size wrapped to a small value would make the buffer shorter than
// what is written.
int64_t CheckedAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) RaiseScError(seInvalidInputArgs);
  return sum;
}

}  // namespace

// Two passes over one tree: Total stores each node's Size, Write relies on it. An instance serves
// one Build, since external_ is never reset.
class TScASN1Builder {
 public:
  // For a sequence holding one predefined node of 1000 octets, both headers take 4 octets: total
  // is 1008, external_ 1000 and the buffer 8. The caller's data is replaced only at the end, so a
  // raised error leaves it as it was.
  void Build(TScRootLexemInfo& root, TBytes& data) {
    if (root.children_.empty()) RaiseScError(seInternalError);
    int64_t total = 0;
    for (const auto& child : root.children_) total = CheckedAdd(total, Total(*child));
    const int64_t size = total - external_;
    if (static_cast<uint64_t>(size) > std::numeric_limits<size_t>::max() / 2) RaiseScError(seInvalidInputArgs);
    TBytes out(static_cast<size_t>(size));
    buffer_ = out.data();
    int64_t pos = 0;
    root.data_.Offset = 0;
    root.data_.Size = total;
    for (const auto& child : root.children_) Write(*child, pos);
    // Both passes must have counted the same octets.
    if (pos != size) RaiseScError(seInternalError);
    data = std::move(out);
  }

 private:
  // Asked by both passes, so a node skipped in the sizes is skipped in the output too.
  static bool Omitted(const TScLexemInfo& n) { return n.GetIsNull() && n.GetDataType() != DT::dtNull; }
  static bool Has(const TScLexemInfo& n, TScLexemStatus s) { return n.status_.Contains(s); }
  static bool ContextTagged(const TScLexemInfo& n) { return !IsASN1UniversalTag(n.tag_) && n.tag_ != ASN1AnyTag; }
  // An explicit tag adds an outer header around the universal one; an implicit tag takes the
  // universal tag's place.
  static bool Explicit(const TScLexemInfo& n) { return ContextTagged(n) && !n.IsImplicit(); }
  static TScComplexLexemInfo* Complex(TScLexemInfo& n) {
    return n.IsComplexNode() ? static_cast<TScComplexLexemInfo*>(&n) : nullptr;
  }
  // A BIT STRING that wraps whole elements needs a leading octet 00 for its unused bits. A stored
  // value already begins with that octet, hence the test for an empty Value.
  static bool BitWithChildren(TScLexemInfo& n) {
    const TScComplexLexemInfo* c = Complex(n);
    return n.GetDataType() == DT::dtBit && c != nullptr && !c->children_.empty() && n.data_.Value.empty();
  }

  // The node's whole length with its headers (0 when it is left out); sets its Size.
  int64_t Total(TScLexemInfo& n) {
    if (Omitted(n)) return 0;
    // Encoded data brings its own header, so none is added.
    if (Has(n, TScLexemStatus::lsIsEncodedData)) {
      n.data_.Size = static_cast<int64_t>(n.data_.Value.size());
      return n.data_.Size;
    }
    // A choice has no header of its own, only that of the chosen alternative; a context tag on it
    // wraps that whole element.
    if (n.GetDataType() == DT::dtChoice) {
      TScComplexLexemInfo* choice = Complex(n);
      if (choice == nullptr || choice->choice_index_ < 0 || choice->choice_index_ >= choice->ChildCount())
        RaiseScError(seChoiceLexemNotDefined);
      const int64_t inner = Total(*choice->Child(choice->choice_index_));
      n.data_.Size = inner;
      return ContextTagged(n) ? CheckedAdd(ASN1HeaderSize(inner), inner) : inner;
    }
    const int64_t content = ContentSize(n);
    if (n.GetDataType() == DT::dtImplicitArray) return content;
    // ANY without a type of its own, and a simple choice, have no universal tag to write.
    if (ASN1TypeTag(n.GetDataType()) == ASN1NoUniversalTag) RaiseScError(seCannotConvert);
    int64_t total = CheckedAdd(ASN1HeaderSize(content), content);
    // INTEGER 5 has content 1 and total 3; an explicit tag makes it 2 + 3 = 5 octets.
    if (Explicit(n)) total = CheckedAdd(ASN1HeaderSize(total), total);
    return total;
  }

  int64_t ContentSize(TScLexemInfo& n) {
    int64_t size = 0;
    TScComplexLexemInfo* complex = Complex(n);
    // Here Size is input, not a result. It counts in the enclosing lengths, and external_ lets
    // Build take it off the buffer.
    if (Has(n, TScLexemStatus::lsIsPreDefined)) {
      size = n.data_.Size;
      external_ = CheckedAdd(external_, size);
      return size;
    }
    if (n.GetDataType() == DT::dtNull) {
      size = 0;
    } else if (!n.data_.Value.empty() || complex == nullptr) {
      // The default goes into Value itself, so that Write finds the very octets counted here.
      if (n.data_.Value.empty()) {
        if (n.GetDataType() == DT::dtInteger || n.GetDataType() == DT::dtEnumerated) {
          n.data_.Value.assign(1, 0);
        } else if (n.IsOidNode() && !static_cast<TScOidLexemInfo&>(n).FixedOID().empty()) {
          n.data_.Value = EncodeASN1OID(static_cast<TScOidLexemInfo&>(n).FixedOID());
        }
      }
      size = static_cast<int64_t>(n.data_.Value.size());
    } else if (complex->GetCount() > 0) {
      // The cast relies on only array nodes reporting a count above 0.
      auto& array = static_cast<TScArrayLexemInfo&>(*complex);
      for (const auto& item : *array.items_) size = CheckedAdd(size, ItemSize(*item));
    } else {
      if (BitWithChildren(n)) size = 1;
      for (const auto& child : complex->children_) size = CheckedAdd(size, Total(*child));
    }
    n.data_.Size = size;
    return size;
  }

  // Array items have no header of their own.
  int64_t ItemSize(TScComplexLexemInfo& item) {
    if (Omitted(item)) return 0;
    int64_t size = 0;
    // A value of the item's own takes precedence over its children.
    if (Has(item, TScLexemStatus::lsIsEncodedData) || !item.data_.Value.empty()) {
      size = static_cast<int64_t>(item.data_.Value.size());
    } else {
      for (const auto& child : item.children_) size = CheckedAdd(size, Total(*child));
    }
    item.data_.Size = size;
    return size;
  }

  void Put(int64_t& pos, const TBytes& bytes) {
    if (!bytes.empty()) std::memcpy(buffer_ + pos, bytes.data(), bytes.size());
    pos += static_cast<int64_t>(bytes.size());
  }

  // The size pass reserved this room: ASN1HeaderSize gives the same length that WriteASN1Header
  // returns.
  void Header(int64_t& pos, uint8_t tag, int64_t size) { pos += WriteASN1Header(buffer_ + pos, tag, size); }

  // Mirrors Total and ContentSize branch by branch; a change to one needs the same change in the
  // other. Offset ends up at the content, past any headers written here.
  void Write(TScLexemInfo& n, int64_t& pos) {
    if (Omitted(n)) return;
    n.data_.Offset = pos;
    if (Has(n, TScLexemStatus::lsIsEncodedData)) {
      Put(pos, n.data_.Value);
      return;
    }
    if (n.GetDataType() == DT::dtChoice) {
      if (ContextTagged(n)) Header(pos, n.tag_, n.data_.Size);
      n.data_.Offset = pos;
      auto& choice = static_cast<TScComplexLexemInfo&>(n);
      // Total has already checked the index, so the child exists.
      Write(*choice.Child(choice.choice_index_), pos);
      return;
    }
    if (n.GetDataType() != DT::dtImplicitArray) {
      const int64_t content = n.data_.Size;
      const uint8_t universal = ASN1TypeTag(n.GetDataType());
      if (Explicit(n)) {
        // The outer length covers the inner header as well: content 1 gives 2 + 1 = 3.
        Header(pos, n.tag_, ASN1HeaderSize(content) + content);
        Header(pos, universal, content);
      } else {
        Header(pos, ContextTagged(n) ? n.tag_ : universal, content);
      }
      n.data_.Offset = pos;
    }
    // pos does not move over the absent content, so later offsets are positions in the buffer, not
    // in the finished encoding.
    if (Has(n, TScLexemStatus::lsIsPreDefined)) return;
    TScComplexLexemInfo* complex = Complex(n);
    if (!n.data_.Value.empty() || complex == nullptr || n.GetDataType() == DT::dtNull) {
      // A NULL was counted with size 0 whatever its Value holds, so nothing may be written for it.
      if (n.GetDataType() != DT::dtNull) Put(pos, n.data_.Value);
    } else if (complex->GetCount() > 0) {
      for (const auto& item : *static_cast<TScArrayLexemInfo&>(*complex).items_) WriteItem(*item, pos);
    } else {
      if (BitWithChildren(n)) buffer_[pos++] = 0;
      for (const auto& child : complex->children_) Write(*child, pos);
    }
  }

  void WriteItem(TScComplexLexemInfo& item, int64_t& pos) {
    if (Omitted(item)) return;
    item.data_.Offset = pos;
    if (Has(item, TScLexemStatus::lsIsEncodedData) || !item.data_.Value.empty()) {
      Put(pos, item.data_.Value);
      return;
    }
    for (const auto& child : item.children_) Write(*child, pos);
  }

  uint8_t* buffer_ = nullptr;
  // Content octets counted in the lengths but not held in the buffer.
  int64_t external_ = 0;
};

void TScASN1Compiler::Build(TBytes& data) {
  if (!tree_) RaiseScError(seInternalError);
  // A fresh builder each time, so that external_ starts at 0.
  TScASN1Builder().Build(*tree_, data);
}

}  // namespace kestro
