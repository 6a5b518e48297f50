// Decoding DER (and the BER forms it tolerates) into a clone of a compiled description.
//
// The children of a node are matched in order against the elements of its content: absent
// OPTIONAL children are skipped, a CHOICE takes the alternative whose tag the element has,
// an ANY takes every element and the type of its data, an array node takes a run of its
// element template. Every matched node keeps only its window into the stream. A structural
// mismatch makes the decode return False; identifier or length octets past their element,
// or more than 8 length octets, raise seWrongDataFormat.
#include "secure/pki/ScASN1.h"

namespace kestro {

namespace {

using DT = TScASN1DataType;

// Explicit tags around one element (each tagged CHOICE on the way adds one).
constexpr int kMaxWrappers = 16;

bool IsChoice(const TScLexemInfo& node) {
  return node.GetDataType() == DT::dtChoice || node.GetDataType() == DT::dtSimpleChoice;
}

bool IsStringType(DT t) { return t >= DT::dtUTF8String && t <= DT::dtBMPString; }

}  // namespace

class TScASN1Decoder {
 public:
  explicit TScASN1Decoder(TStream* stream) : stream_(stream) {
    if (IsA<TMemoryStream>(stream)) {
      memory_ = static_cast<TMemoryStream*>(stream)->Memory();
    }
  }

  bool DecodeRoot(TScRootLexemInfo& root, int64_t start, int64_t end) {
    int64_t p;
    return DecodeChildren(root, start, end, false, p);
  }

 private:
  struct THeader {
    uint8_t tag = 0;
    int64_t length = 0;  // -1: indefinite
    int size = 0;        // identifier and length octets
  };

  struct TWrapper {
    bool indefinite;
    int64_t end;  // definite: the end of the wrapper's content; indefinite: the enclosing end
  };

  class TDepth {
   public:
    explicit TDepth(int& depth) : depth_(depth) { ++depth_; }
    ~TDepth() { --depth_; }
    bool Exceeded() const { return depth_ > ASN1MaxDecodeDepth; }

   private:
    int& depth_;
  };

  uint8_t Byte(int64_t pos) {
    if (memory_ != nullptr) return memory_[pos];
    if (pos < window_start_ || pos >= window_start_ + window_size_) {
      stream_->SetPosition(pos);
      window_size_ = stream_->Read(window_, sizeof window_);
      window_start_ = pos;
      if (window_size_ <= 0) RaiseScError(seWrongDataFormat);
    }
    return window_[pos - window_start_];
  }

  bool EndOfContents(int64_t pos, int64_t end) { return end - pos >= 2 && Byte(pos) == 0 && Byte(pos + 1) == 0; }

  // The identifier and length octets at pos, inside an element that ends at end. False for
  // a multi-octet identifier, which is not supported.
  [[gnu::always_inline]] bool ReadHeader(int64_t pos, int64_t end, THeader& h) {
    if (pos >= end) RaiseScError(seWrongDataFormat);
    h.tag = Byte(pos);
    if ((h.tag & 0x1F) == 0x1F) return false;
    if (end - pos < 2) RaiseScError(seWrongDataFormat);
    const uint8_t first = Byte(pos + 1);
    h.size = 2;
    if (first < 0x80) {
      h.length = first;
    } else if (first == 0x80) {
      h.length = -1;
    } else {
      const int k = first & 0x7F;
      if (k > 8 || k > end - pos - 2) RaiseScError(seWrongDataFormat);
      uint64_t value = 0;
      for (int i = 0; i < k; ++i) value = value << 8 | Byte(pos + 2 + i);
      h.size = 2 + k;
      if (value > static_cast<uint64_t>(end - pos - h.size)) RaiseScError(seWrongDataFormat);
      h.length = static_cast<int64_t>(value);
    }
    return true;
  }

  static bool AllOptional(const TScComplexLexemInfo& n, size_t from) {
    for (size_t i = from; i < n.children_.size(); ++i)
      if (!n.children_[i]->IsOptional()) return false;
    return true;
  }

  // Whether a child takes an element with that identifier octet.
  static bool Matches(const TScLexemInfo& c, uint8_t tag) {
    if (c.GetDataType() == DT::dtAny || c.tag_ == tag) return true;
    if (!IsChoice(c) || !IsASN1UniversalTag(c.tag_)) return false;
    // An untagged CHOICE takes the element when one of its alternatives does; an OPTIONAL
    // one that does not is absent like any other OPTIONAL child.
    if (c.GetDataType() == DT::dtSimpleChoice) {
      DT type;
      return ASN1TypeOfTag(tag, type) && c.choice_types_.Contains(type);
    }
    for (const auto& alternative : static_cast<const TScComplexLexemInfo&>(c).children_)
      if (alternative->tag_ == tag) return true;
    return false;
  }

  // Reads the element inside an explicit tag: the wrapper is kept, the inner header
  // replaces T, L and the content position q; limit becomes the inner content's end.
  bool Unwrap(THeader& h, int64_t& q, int64_t& limit, TWrapper* wrappers, int& count) {
    if (count >= kMaxWrappers) return false;
    wrappers[count++] = TWrapper{h.length < 0, limit};
    THeader inner;
    if (!ReadHeader(q, limit, inner)) return false;
    q += inner.size;
    if (inner.length >= 0 && inner.length > limit - q) return false;
    h = inner;
    if (h.length >= 0) limit = q + h.length;
    return true;
  }

  // Decodes the children of n from start; pos receives the end of what they took.
  bool DecodeChildren(TScComplexLexemInfo& n, int64_t start, int64_t end, bool indefinite, int64_t& pos) {
    TDepth depth(depth_);
    if (depth.Exceeded()) return false;
    int64_t p = start;
    size_t i = 0;
    for (;;) {
      pos = p;
      const bool dynamic = n.dynamic_children_;
      if (!dynamic && i >= n.children_.size()) return true;
      if (end - p < 2) return AllOptional(n, i);
      TScLexemInfo* c = dynamic ? nullptr : n.children_[i].get();
      if (c != nullptr && c->GetDataType() == DT::dtImplicitArray) {
        if (!DecodeImplicitArray(*c, p, end, indefinite, p)) return false;
        ++i;
        continue;
      }
      THeader h;
      if (!ReadHeader(p, end, h)) return false;
      const int64_t q = p + h.size;
      if (h.length >= 0 && h.length > end - q) return false;
      if (indefinite && h.tag == 0 && h.length == 0) return AllOptional(n, i);
      if (dynamic) {
        auto any = std::make_unique<TScComplexLexemInfo>();
        any->tag_ = ASN1AnyTag;
        any->status_.Include(TScLexemStatus::lsIsOptional);
        c = n.AddChild(std::move(any));
        i = n.children_.size() - 1;
      }
      bool arrayReached = false;
      while (!Matches(*c, h.tag)) {
        if (!c->IsOptional()) return false;
        if (++i >= n.children_.size()) return true;  // the element is left unread
        c = n.children_[i].get();
        if (c->GetDataType() == DT::dtImplicitArray) {
          arrayReached = true;
          break;
        }
      }
      if (arrayReached) continue;
      if (!DecodeElement(*c, h, p, q, end, p)) return false;
      ++i;
    }
  }

  // An ARRAY child: no header of its own, it takes the rest of its parent's content.
  bool DecodeImplicitArray(TScLexemInfo& c, int64_t start, int64_t end, bool indefinite, int64_t& pos) {
    c.data_.Offset = start;
    c.data_.HeaderLen = 0;
    c.data_.Size = end - start;
    c.ClearNull();
    int64_t e = end;
    if (c.IsArrayNode()) {
      if (!DecodeItems(static_cast<TScArrayLexemInfo&>(c), start, end, indefinite, e)) return false;
    } else if (c.IsComplexNode() && !static_cast<TScComplexLexemInfo&>(c).children_.empty()) {
      if (!DecodeChildren(static_cast<TScComplexLexemInfo&>(c), start, end, indefinite, e)) return false;
      if (!indefinite) e = end;
    } else if (indefinite) {
      return false;
    }
    c.data_.Size = e - start;
    pos = e;
    return true;
  }

  // The instances of an array node's element template, one after another.
  bool DecodeItems(TScArrayLexemInfo& a, int64_t start, int64_t end, bool indefinite, int64_t& pos) {
    TDepth depth(depth_);
    if (depth.Exceeded()) return false;
    int64_t p = start;
    for (;;) {
      if (indefinite ? (end - p < 2 || EndOfContents(p, end)) : p >= end) break;
      TScComplexLexemInfo* item = a.AddItem();
      item->data_.Offset = p;
      item->data_.HeaderLen = 0;
      int64_t after;
      if (!DecodeChildren(*item, p, end, indefinite, after)) return false;
      if (after - p < 1) return false;
      item->data_.Size = after - p;
      item->ClearNull();
      p = after;
    }
    pos = p;
    return true;
  }

  // Matches the element with header h at elementStart (content at q) to child c of a node
  // whose content ends at end; pos receives the element's end.
  [[gnu::always_inline]] bool DecodeElement(TScLexemInfo& c, THeader h, int64_t elementStart, int64_t q, int64_t end,
                                            int64_t& pos) {
    TWrapper wrappers[kMaxWrappers];
    int wrapperCount = 0;
    int64_t limit = h.length >= 0 ? q + h.length : end;
    TScLexemInfo* node = &c;
    DT d = node->GetDataType();

    while (IsChoice(*node)) {
      if (!IsASN1UniversalTag(node->tag_) && !Unwrap(h, q, limit, wrappers, wrapperCount)) return false;
      if (node->GetDataType() == DT::dtSimpleChoice) {
        if (!ASN1TypeOfTag(h.tag, d) || !node->choice_types_.Contains(d)) return false;
        node->data_.DataType = d;
        break;
      }
      auto& choice = static_cast<TScComplexLexemInfo&>(*node);
      int chosen = -1;
      for (size_t k = 0; k < choice.children_.size(); ++k) {
        if (choice.children_[k]->tag_ == h.tag) {
          chosen = static_cast<int>(k);
          break;
        }
      }
      if (chosen < 0) return false;
      choice.choice_index_ = chosen;
      node = choice.children_[static_cast<size_t>(chosen)].get();
      d = node->GetDataType();
    }

    // A simple choice took the type it accepted as its own; its tag is checked below.
    bool dynamic = false;
    if (d == DT::dtAny) {
      if (IsASN1UniversalTag(h.tag)) {
        if (!ASN1TypeOfTag(h.tag, d)) d = DT::dtPrintableString;
      } else if (h.length >= 0) {
        d = DT::dtPrintableString;
      } else {
        THeader inner;
        if (!ReadHeader(q, limit, inner) || !ASN1TypeOfTag(inner.tag, d)) return false;
      }
      node->data_.DataType = d;
      // An ANY of indefinite length ends where the walk through its elements ends.
      dynamic = h.length < 0;
      if (dynamic) static_cast<TScComplexLexemInfo&>(*node).dynamic_children_ = true;
    } else if (!node->IsImplicit()) {
      if (!IsASN1UniversalTag(h.tag) && !Unwrap(h, q, limit, wrappers, wrapperCount)) return false;
      DT named;
      if (!ASN1TypeOfTag(h.tag, named) || named != d) return false;
    }

    node->data_.Offset = elementStart;
    node->data_.HeaderLen = static_cast<int32_t>(q - elementStart);  // at most kMaxWrappers + 1 headers
    node->data_.Size = h.length >= 0 ? h.length : limit - q;
    node->data_.Indefinite = h.length < 0;
    node->ClearNull();

    int64_t after;
    if (!DecodeContent(*node, d, dynamic, q, h.length, limit, after)) return false;

    for (int k = wrapperCount - 1; k >= 0; --k) {
      if (!wrappers[k].indefinite) {
        if (after > wrappers[k].end) return false;
        after = wrappers[k].end;
      } else {
        if (!EndOfContents(after, wrappers[k].end)) return false;
        after += 2;
      }
    }
    // The CHOICE nodes on the way share the window of their alternative.
    for (TScLexemInfo* up = node; up != &c;) {
      up = up->parent_;
      up->data_.Offset = node->data_.Offset;
      up->data_.HeaderLen = node->data_.HeaderLen;
      up->data_.Size = node->data_.Size;
    }
    pos = after;
    return true;
  }

  // Checks and decodes the content of a matched node of type d at q with length (or -1)
  // inside limit; after receives the element's end.
  [[gnu::always_inline]] bool DecodeContent(TScLexemInfo& node, DT d, bool dynamic, int64_t q, int64_t length,
                                            int64_t limit, int64_t& after) {
    const bool definite = length >= 0;
    after = definite ? q + length : limit;
    auto* complex = node.IsComplexNode() ? static_cast<TScComplexLexemInfo*>(&node) : nullptr;
    const bool structured = d == DT::dtImplicitArray || d == DT::dtOctetString || d == DT::dtSequence ||
                            d == DT::dtSet;
    if (dynamic || (structured && complex != nullptr && (!complex->children_.empty() || complex->IsArrayNode()))) {
      const int64_t contentEnd = definite ? q + length : limit;
      int64_t e;
      if (complex->IsArrayNode()) {
        if (!DecodeItems(static_cast<TScArrayLexemInfo&>(*complex), q, contentEnd, !definite, e)) return false;
      } else {
        if (!DecodeChildren(*complex, q, contentEnd, !definite, e)) return false;
      }
      if (!definite) {
        if (!EndOfContents(e, limit)) return false;
        node.data_.Size = e + 2 - q;
        node.data_.Indefinite = false;
        after = e + 2;
      }
      return true;
    }
    if (structured) return definite;
    switch (d) {
      case DT::dtBit:
        if (length < 1) return false;
        if (complex != nullptr && !complex->children_.empty()) {
          int64_t e;
          return DecodeChildren(*complex, q + 1, q + length, false, e);
        }
        return true;
      case DT::dtBoolean:
        return length == 1;
      case DT::dtInteger:
      case DT::dtEnumerated:
      case DT::dtUTCTime:
      case DT::dtGeneralizedTime:
        return length >= 1;
      case DT::dtNull:
        return length == 0;
      case DT::dtObjectIdentifier: {
        if (length < 1) return false;
        if (!node.IsOidNode()) return true;
        const AnsiString& fixed = static_cast<TScOidLexemInfo&>(node).FixedOID();
        if (fixed.empty()) return true;
        if (length > 128) return false;
        uint8_t content[128];
        for (int64_t k = 0; k < length; ++k) content[k] = Byte(q + k);
        try {
          return DecodeASN1OID(content, static_cast<size_t>(length)) == fixed;
        } catch (const EScError&) {
          return false;
        }
      }
      default:
        return IsStringType(d) && definite;
    }
  }

  TStream* stream_;
  const uint8_t* memory_ = nullptr;
  uint8_t window_[4096];
  int64_t window_start_ = 0;
  int64_t window_size_ = 0;
  int depth_ = 0;
};

bool TScASN1Compiler::Decode(TStream* stream) {
  tree_->stream_ = stream;
  const int64_t start = stream->GetPosition();
  const int64_t end = stream->GetSize();
  tree_->data_.Offset = start;
  tree_->data_.Size = end > start ? end - start : 0;
  tree_->data_.HeaderLen = 0;
  if (end <= start) return TScASN1Decoder(stream).DecodeRoot(*tree_, start, start);
  return TScASN1Decoder(stream).DecodeRoot(*tree_, start, end);
}

}  // namespace kestro
