// The compiler of the description language: a text to a tree of nodes.
#include "platform/Ascii.h"
#include "secure/pki/ScASN1.h"

namespace kestro {

namespace {

using DT = TScASN1DataType;

// Braces nest no deeper than this in a description.
constexpr int kMaxDescriptionNesting = 64;

bool IsSeparator(char c) { return IsAsciiBlank(c) || c == ','; }
bool IsKeywordChar(char c) { return IsAsciiUpperLetter(c) || IsAsciiDigit(c); }

bool IsComplexType(DT t) {
  return t == DT::dtAny || t == DT::dtImplicitArray || t == DT::dtChoice || t == DT::dtBit ||
         t == DT::dtOctetString || t == DT::dtSequence || t == DT::dtSet;
}

// The alternatives a simple choice may hold: BOOL, INT, NULL and ENUM up to GENTIME.
bool IsSimpleChoiceType(DT t) {
  return t == DT::dtBoolean || t == DT::dtInteger || t == DT::dtNull ||
         (t >= DT::dtEnumerated && t <= DT::dtGeneralizedTime);
}

// The keyword's type: the first row of the table with that keyword.
bool KeywordType(std::string_view keyword, DT& type) {
  for (int i = 0; i < ScASN1DataTypeCount; ++i) {
    if (ASN1TypeKeyword(static_cast<DT>(i)) == keyword) {
      type = static_cast<DT>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

class TScASN1DescriptionCompiler {
 public:
  explicit TScASN1DescriptionCompiler(std::string_view text) : text_(text) {}

  // Compiles the elements of text_[pos, end) into children of parent.
  void CompileList(size_t pos, size_t end, TScComplexLexemInfo& parent, int depth) {
    if (depth > kMaxDescriptionNesting) Fail();
    for (;;) {
      while (pos < end && IsSeparator(text_[pos])) ++pos;
      if (pos >= end) return;
      pos = CompileElement(pos, end, parent, depth);
    }
  }

 private:
  [[noreturn]] static void Fail() { RaiseScError(seWrongDataFormat); }

  void SkipBlanks(size_t& pos, size_t end) const {
    while (pos < end && IsAsciiBlank(text_[pos])) ++pos;
  }

  std::string_view PeekKeyword(size_t pos, size_t end) const {
    size_t e = pos;
    while (e < end && IsKeywordChar(text_[e])) ++e;
    return text_.substr(pos, e - pos);
  }

  // The position after the character that closes the group opened at text_[open].
  size_t Closing(size_t open, size_t end, char opening, char closing) const {
    int nesting = 0;
    for (size_t p = open; p < end; ++p) {
      const char c = text_[p];
      if (c == '"') {
        const size_t quote = text_.find('"', p + 1);
        if (quote == std::string_view::npos || quote >= end) Fail();
        p = quote;
      } else if (c == opening) {
        ++nesting;
      } else if (c == closing && --nesting == 0) {
        return p;
      }
    }
    Fail();
  }

  size_t CompileElement(size_t pos, size_t end, TScComplexLexemInfo& parent, int depth) {
    AnsiString name;
    if (text_[pos] == '"') {
      const size_t quote = text_.find('"', pos + 1);
      if (quote == std::string_view::npos || quote >= end) Fail();
      name = AnsiString(text_.substr(pos + 1, quote - pos - 1));
      pos = quote + 1;
      SkipBlanks(pos, end);
    }
    bool optional = false;
    if (PeekKeyword(pos, end) == "OPTIONAL") {
      optional = true;
      pos += 8;
      SkipBlanks(pos, end);
    }
    int tagNumber = -1;
    if (pos < end && text_[pos] == '[') {
      const size_t close = text_.find(']', pos + 1);
      if (close == std::string_view::npos || close >= end || close == pos + 1) Fail();
      tagNumber = 0;
      for (size_t p = pos + 1; p < close; ++p) {
        if (!IsAsciiDigit(text_[p])) Fail();
        tagNumber = tagNumber * 10 + (text_[p] - '0');
        // The one-octet identifier holds tag numbers up to 30.
        if (tagNumber > 30) Fail();
      }
      pos = close + 1;
      SkipBlanks(pos, end);
    }
    bool implicit = false;
    if (PeekKeyword(pos, end) == "IMPLICIT") {
      implicit = true;
      pos += 8;
      SkipBlanks(pos, end);
    }
    const std::string_view keyword = PeekKeyword(pos, end);
    DT type;
    if (keyword.empty() || !KeywordType(keyword, type)) Fail();
    pos += keyword.size();
    SkipBlanks(pos, end);
    bool isArray = false;
    if (pos < end && text_[pos] == '[') {
      if (pos + 1 >= end || text_[pos + 1] != ']') Fail();
      isArray = true;
      pos += 2;
      SkipBlanks(pos, end);
    }
    if (implicit && (tagNumber < 0 || type == DT::dtAny || type == DT::dtImplicitArray || type == DT::dtChoice))
      Fail();

    uint8_t tag;
    if (tagNumber >= 0) {
      const bool constructed =
          !implicit || type == DT::dtImplicitArray || type == DT::dtSequence || type == DT::dtSet;
      tag = static_cast<uint8_t>((constructed ? 0xA0 : 0x80) + tagNumber);
    } else {
      tag = type == DT::dtAny ? ASN1AnyTag : ASN1TypeTag(type);
    }

    std::unique_ptr<TScLexemInfo> created;
    if (isArray)
      created = std::make_unique<TScArrayLexemInfo>();
    else if (IsComplexType(type))
      created = std::make_unique<TScComplexLexemInfo>();
    else if (type == DT::dtObjectIdentifier)
      created = std::make_unique<TScOidLexemInfo>();
    else
      created = std::make_unique<TScLexemInfo>();
    created->data_.DataType = type;
    created->tag_ = tag;
    created->name_ = std::move(name);
    if (implicit) created->status_.Include(TScLexemStatus::lsIsImplicit);
    if (optional) created->status_.Include(TScLexemStatus::lsIsOptional);
    TScLexemInfo* node = parent.AddChild(std::move(created));
    if (type == DT::dtNull) node->status_.Exclude(TScLexemStatus::lsIsNull);

    if (type == DT::dtObjectIdentifier && pos < end && text_[pos] == '(') {
      const size_t close = text_.find(')', pos + 1);
      if (close == std::string_view::npos || close >= end) Fail();
      const std::string_view oid = AsciiTrim(text_.substr(pos + 1, close - pos - 1));
      try {
        EncodeASN1OID(oid);
      } catch (const EScError&) {
        Fail();
      }
      static_cast<TScOidLexemInfo*>(node)->fixed_oid_ = AnsiString(oid);
      node->ClearNull();
      pos = close + 1;
    } else if (IsComplexType(type) && pos < end && text_[pos] == '{') {
      const size_t close = Closing(pos, end, '{', '}');
      if (!node->IsComplexNode()) Fail();
      auto& complex = static_cast<TScComplexLexemInfo&>(*node);
      CompileList(pos + 1, close, complex, depth + 1);
      pos = close + 1;
    }
    if (type == DT::dtSequence || type == DT::dtSet || type == DT::dtChoice) {
      if (!node->IsComplexNode() || static_cast<TScComplexLexemInfo*>(node)->children_.empty()) Fail();
    }
    if (type == DT::dtChoice && !isArray) MakeSimpleChoice(parent);
    return pos;
  }

  // A CHOICE (the parent's last child) whose alternatives are all plain untagged elements of
  // the simple types, none implicit, becomes one leaf that accepts each of their types.
  static void MakeSimpleChoice(TScComplexLexemInfo& parent) {
    auto& choice = static_cast<TScComplexLexemInfo&>(*parent.children_.back());
    TScASN1DataTypes types;
    for (const auto& alternative : choice.children_) {
      const DT t = alternative->data_.DataType;
      if (!IsSimpleChoiceType(t) || alternative->IsImplicit() || alternative->tag_ != ASN1TypeTag(t) ||
          alternative->ClassType() != TScLexemInfo::StaticClass())
        return;
      types.Include(t);
    }
    auto simple = std::make_unique<TScLexemInfo>();
    simple->data_.DataType = DT::dtSimpleChoice;
    simple->name_ = choice.name_;
    simple->tag_ = choice.tag_;
    simple->status_ = choice.status_;
    simple->choice_types_ = types;
    simple->parent_ = &parent;
    parent.children_.back() = std::move(simple);
  }

  std::string_view text_;
};

std::unique_ptr<TScRootLexemInfo> TScASN1Compiler::Compile(std::string_view text) {
  auto root = std::make_unique<TScRootLexemInfo>();
  TScASN1DescriptionCompiler(text).CompileList(0, text.size(), *root, 0);
  root->ComputeNamesBelow();
  return root;
}

}  // namespace kestro
