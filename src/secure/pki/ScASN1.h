// The DER engine of the secure library.
//
// Every structured binary format of the library is described by a text in a small ASN.1
// description language. The compiler turns a description into a tree of named nodes (once
// per process for the built-in descriptions, kept in the compile cache); DER data is
// decoded into a clone of that tree, and callers find the parts they need by the names the
// text gives. To write data, a caller fills the nodes of a fresh clone by name and builds
// the DER octets.
//
//   TScASN1Reader, TScASN1Writer   the content octets of one element as typed values
//   TScLexemInfo and subclasses    the nodes of a compiled description
//   TScASN1Compiler                compiles, decodes, looks nodes up by name, builds
//
// The description language: a list of elements separated by blanks and commas. One element
// is an optional "name" in double quotes, optionally OPTIONAL, optionally a tag [n],
// optionally IMPLICIT, the type keyword (the table of TScASN1DataType), optionally [] (the
// element repeats), for OID optionally a fixed identifier (1.2.3), and for the structured
// keywords optionally their children in braces.
//
//   "Info" SEQ {"CA" OPTIONAL BOOL, "Len" OPTIONAL INT}
//   SEQ {"Version" OPTIONAL [0] INT, "Algorithm" OID(1.2.840.113549.1.1.1), "Names" SEQ[] {"Name" IA5STR}}
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Streams.h"
#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

// =====================================================================================
// Data types, tags and small sets
// =====================================================================================

// The types of a node. Scoped: dtBoolean and others name field types elsewhere.
enum class TScASN1DataType : uint8_t {
  dtAny,
  dtImplicitArray,
  dtChoice,
  dtSimpleChoice,
  dtBoolean,
  dtInteger,
  dtBit,
  dtOctetString,
  dtNull,
  dtObjectIdentifier,
  dtEnumerated,
  dtUTF8String,
  dtNumericString,
  dtPrintableString,
  dtTeletexString,
  dtVideotexString,
  dtIA5String,
  dtGraphicString,
  dtVisibleString,
  dtGeneralString,
  dtUniversalString,
  dtBMPString,
  dtUTCTime,
  dtGeneralizedTime,
  dtSequence,
  dtSet,
};
inline constexpr int ScASN1DataTypeCount = 26;

// The identifier octet of a type without a universal tag of its own (ANY, ARRAY, CHOICE).
inline constexpr uint8_t ASN1NoUniversalTag = 0x3F;
// The Tag of an untagged ANY: it matches every element.
inline constexpr uint8_t ASN1AnyTag = 0xFF;
// Decoding returns False for data nested deeper than this (constructed elements, explicit
// tags, indefinite lengths and ANY elements each count one level).
inline constexpr int ASN1MaxDecodeDepth = 128;

// The type table: keyword and universal identifier octet, indexed by TScASN1DataType; and
// by identifier octet the type that octet names first (kNoType for none). In the header so
// that the decoder reads it inline.
namespace asn1_types {
struct TTypeRow {
  std::string_view keyword;
  uint8_t tag;
};
inline constexpr std::array<TTypeRow, ScASN1DataTypeCount> kTypes{{
    {"ANY", ASN1NoUniversalTag},     {"ARRAY", ASN1NoUniversalTag},   {"CHOICE", ASN1NoUniversalTag},
    {"CHOICE", ASN1NoUniversalTag},  {"BOOL", 0x01},                  {"INT", 0x02},
    {"BIT", 0x03},                   {"OCTSTR", 0x04},                {"NULL", 0x05},
    {"OID", 0x06},                   {"ENUM", 0x0A},                  {"UTF8STR", 0x0C},
    {"NUMERICSTR", 0x12},            {"PRINTABLESTR", 0x13},          {"TELETEXSTR", 0x14},
    {"VIDEOTEXSTR", 0x15},           {"IA5STR", 0x16},                {"GRAPHICSTR", 0x19},
    {"VISIBLESTR", 0x1A},            {"GENERALSTR", 0x1B},            {"UNIVERSALSTR", 0x1C},
    {"BMPSTR", 0x1E},                {"UTCTIME", 0x17},               {"GENTIME", 0x18},
    {"SEQ", 0x30},                   {"SET", 0x31},
}};
inline constexpr uint8_t kNoType = 0xFF;
static_assert(ScASN1DataTypeCount < kNoType, "a type's index must fit the octet table beside its marker");
// The first row with that octet; the placeholder names none.
constexpr std::array<uint8_t, 256> MakeTypeOfTag() {
  std::array<uint8_t, 256> table{};
  for (auto& t : table) t = kNoType;
  for (int i = ScASN1DataTypeCount - 1; i >= 0; --i)
    if (kTypes[static_cast<size_t>(i)].tag != ASN1NoUniversalTag)
      table[kTypes[static_cast<size_t>(i)].tag] = static_cast<uint8_t>(i);
  return table;
}
inline constexpr std::array<uint8_t, 256> kTypeOfTag = MakeTypeOfTag();
}  // namespace asn1_types

// The keyword of a type in the description language ("CHOICE" for both choice kinds).
std::string_view ASN1TypeKeyword(TScASN1DataType type) noexcept;
// The identifier octet of a type's universal tag (3F for ANY, ARRAY and both choices).
uint8_t ASN1TypeTag(TScASN1DataType type) noexcept;
// The type that a universal identifier octet names; false for an octet that names none
// (3F included).
inline bool ASN1TypeOfTag(uint8_t tag, TScASN1DataType& type) noexcept {
  const uint8_t t = asn1_types::kTypeOfTag[tag];
  if (t == asn1_types::kNoType) return false;
  type = static_cast<TScASN1DataType>(t);
  return true;
}
// True for an identifier octet of the universal class (bits 8-7 clear).
constexpr bool IsASN1UniversalTag(uint8_t tag) noexcept { return (tag & 0xC0) == 0; }

// A set of enumeration values, bit n for value n, in 32 bits unless Bits says otherwise.
template <class E, class TBits = uint32_t>
class TScEnumSet {
 public:
  constexpr TScEnumSet() = default;
  constexpr TScEnumSet(std::initializer_list<E> values) {
    for (E v : values) Include(v);
  }
  constexpr bool Contains(E v) const noexcept { return (bits_ & Bit(v)) != 0; }
  constexpr void Include(E v) noexcept { bits_ = static_cast<TBits>(bits_ | Bit(v)); }
  constexpr void Exclude(E v) noexcept { bits_ = static_cast<TBits>(bits_ & ~Bit(v)); }
  constexpr bool Empty() const noexcept { return bits_ == 0; }
  constexpr TBits Bits() const noexcept { return bits_; }
  constexpr bool operator==(const TScEnumSet&) const = default;

 private:
  static constexpr TBits Bit(E v) noexcept { return static_cast<TBits>(TBits{1} << static_cast<unsigned>(v)); }
  TBits bits_ = 0;
};

using TScASN1DataTypes = TScEnumSet<TScASN1DataType>;

enum class TScLexemStatus : uint8_t { lsIsEncodedData, lsIsNull, lsIsImplicit, lsIsOptional, lsIsPreDefined };
using TScLexemStatusSet = TScEnumSet<TScLexemStatus>;

// =====================================================================================
// The content octets of one element
// =====================================================================================

// The value window of a node. Decoded: the element's first header octet lies at Offset in
// the source stream, its HeaderLen header octets (both headers of an explicitly tagged
// element) are followed by Size content octets. Value holds the pending content octets of a
// node being built.
struct TScLexemData {
  TBytes Value;
  int64_t Offset = 0;
  int64_t Size = 0;
  int32_t HeaderLen = 0;
  TScASN1DataType DataType = TScASN1DataType::dtAny;
  bool Indefinite = false;
};

// Reads the content octets of one element from the source stream (they lie at Offset +
// HeaderLen, Size octets) as a typed value. A type a method does not accept raises EScError
// seCannotConvert; content that cannot be read without a stream raises seInternalError.
class TScASN1Reader {
 public:
  TScASN1Reader() = delete;

  // The content; for a BIT STRING without its unused-bits octet.
  static TBytes GetAsBytes(TStream* stream, const TScLexemData& data);
  // By type: BOOLEAN "True"/"False"; INTEGER and ENUMERATED upper-case hex ("00FF"); BIT
  // STRING upper-case hex of the bits; NULL empty; OID dotted; the string types as text;
  // times as date-time text; anything else spaced lower-case hex ("0a 1b").
  static AnsiString GetAsString(TStream* stream, const TScLexemData& data);
  static WideString GetAsWideString(TStream* stream, const TScLexemData& data);
  // BOOLEAN: False for no content, else whether the first octet is non-zero.
  static bool GetAsBoolean(TStream* stream, const TScLexemData& data);
  // INTEGER, ENUMERATED of at most 8 octets read as an unsigned big-endian number.
  static int64_t GetAsInteger(TStream* stream, const TScLexemData& data);
  // INTEGER: the content without its leading zero octets (one octet always kept).
  static TBytes GetAsBigInteger(TStream* stream, const TScLexemData& data);
  // OBJECT IDENTIFIER: dotted decimal text ("" for no content). Content that ends inside an
  // arc, or an arc above 2^31 - 1, raises seWrongDataFormat; more than 32 arcs or 128
  // octets raise seCannotConvert.
  static AnsiString GetAsOID(TStream* stream, const TScLexemData& data);
  // UTCTime of 13 octets (YYMMDDhhmmssZ, years 1950-2049), GeneralizedTime of 15
  // (YYYYMMDDhhmmssZ); 0 for no content. Other lengths raise seCannotConvert, a last octet
  // other than "Z" seWrongDataFormat.
  static TDateTime GetAsDateTime(TStream* stream, const TScLexemData& data);
};

// Replaces the pending content octets of a record (its Value) by the encoding of a typed
// value, by the record's DataType. A type a method does not accept raises EScError
// seCannotConvert.
class TScASN1Writer {
 public:
  TScASN1Writer() = delete;

  // The bytes; for a BIT STRING 00 followed by them.
  static void SetAsBytes(TScLexemData& data, const TBytes& value);
  // BOOLEAN by the text-to-boolean rule; INTEGER, ENUMERATED and BIT STRING from hex; NULL
  // nothing; OID dotted; the string types as text (UniversalString UTF-16LE, BMPString
  // UTF-16BE, the others UTF-8); times from date-time text; anything else hex with one
  // optional blank or colon after each octet ('ab cd:ef').
  static void SetAsString(TScLexemData& data, std::string_view value);
  static void SetAsWideString(TScLexemData& data, std::u16string_view value);
  // BOOLEAN: 01 or 00.
  static void SetAsBoolean(TScLexemData& data, bool value);
  // INTEGER, ENUMERATED: the minimal two's-complement octets of a positive value; a value
  // of 0 or below gives 00.
  static void SetAsInteger(TScLexemData& data, int64_t value);
  // INTEGER: an unsigned big-endian magnitude, 00 put in front when its top bit is set.
  static void SetAsBigInteger(TScLexemData& data, const TBytes& value);
  // OBJECT IDENTIFIER from dotted text. Characters other than digits and dots, a first arc
  // above 2 (or a second above 39 under 0 and 1), more than 32 arcs or 128 octets raise
  // seCannotConvert; an arc above 2^31 - 1 raises seWrongDataFormat.
  static void SetAsOID(TScLexemData& data, std::string_view value);
  // UTCTime (a year outside 1950-2049 raises seCannotConvert) or GeneralizedTime, to the
  // second.
  static void SetAsDateTime(TScLexemData& data, TDateTime value);
};

// The content octets of a dotted identifier (the rules of TScASN1Writer::SetAsOID).
TBytes EncodeASN1OID(std::string_view oid);
// The dotted text of identifier content (the rules of TScASN1Reader::GetAsOID).
AnsiString DecodeASN1OID(const uint8_t* content, size_t count);

// The header of an element with content of that many octets: the identifier octet and the
// minimal length octets. ASN1HeaderSize gives its length (2 to 10).
int ASN1HeaderSize(int64_t contentSize) noexcept;
int WriteASN1Header(uint8_t* out, uint8_t tag, int64_t contentSize) noexcept;

// =====================================================================================
// Nodes
// =====================================================================================

class TScRootLexemInfo;

// A node of a compiled description: name, type, tag, status, the value window into the
// decoded data and the pending value for building. Nodes are created by the compiler and
// the decoder; a tree belongs to one thread at a time.
class TScLexemInfo : public TObject {
  KESTRO_CLASS(TScLexemInfo, TObject)
 public:
  TScLexemInfo();
  ~TScLexemInfo() override;
  TScLexemInfo(const TScLexemInfo&) = delete;
  TScLexemInfo& operator=(const TScLexemInfo&) = delete;

  // Items of an array node: seInvalidInputArgs in the base.
  virtual TScLexemInfo* GetItem(int index) const;
  virtual int GetCount() const { return 0; }
  // seCannotConvert in the base.
  virtual void SetCount(int count);
  // Copies the window (not the value), name, status, choice types and Tag.
  virtual void CopyTo(TScLexemInfo& target) const;
  // A new node of the class given (its own when nullptr) with CopyTo applied; its parent is
  // this node. Complex nodes clone their children too (not the items).
  virtual std::unique_ptr<TScLexemInfo> Clone(const TClass* nodeClass = nullptr) const;
  // seLexemNotFound in the base.
  virtual TScLexemInfo* FindLexem(std::string_view name);
  // The chosen alternative of a CHOICE; the node itself otherwise.
  virtual TScLexemInfo* GetActualLexem() { return this; }
  // seInvalidInputArgs in the base.
  virtual void SelectChoice(std::string_view name);

  // FindLexem, then the chosen alternative when the node found is a CHOICE with one.
  TScLexemInfo* LexemByName(std::string_view name);

  bool GetIsNull() const { return status_.Contains(TScLexemStatus::lsIsNull); }
  TScASN1DataType GetDataType() const { return data_.DataType; }
  // Allowed only while the type is dtAny, else seDataTypeIsSet.
  void SetDataType(TScASN1DataType type);

  // The values of TScASN1Reader over the tree's source stream and this node's window. A
  // node outside a tree raises seInvalidInputArgs.
  TBytes GetAsBytes() const;
  AnsiString GetAsString() const;
  WideString GetAsWideString() const;
  bool GetAsBoolean() const;
  int64_t GetAsInteger() const;
  TBytes GetAsBigInteger() const;
  AnsiString GetAsOID() const;
  TDateTime GetAsDateTime() const;

  // The values of TScASN1Writer into the pending value; each clears lsIsNull on the node
  // and all its ancestors.
  void SetAsBytes(const TBytes& value);
  void SetAsString(std::string_view value);
  void SetAsWideString(std::u16string_view value);
  void SetAsBoolean(bool value);
  void SetAsInteger(int64_t value);
  void SetAsBigInteger(const TBytes& value);
  void SetAsOID(std::string_view value);
  void SetAsDateTime(TDateTime value);

  // The element's whole encoding in the source data: HeaderLen + Size octets from Offset.
  TBytes GetEncodedData() const;
  // The value becomes a complete encoding, written as it stands (tags included).
  void SetEncodedData(const TBytes& value);
  // The source stream, the position of the first content octet and Size. A node with
  // content in a tree without a stream raises seInternalError.
  TScStreamInfoRec GetValueLocation() const;
  // The caller writes n content octets itself: Build writes only the header, and the
  // buffer lacks those octets (GetOffset then gives the position where they belong). A
  // size of 0 cancels it; a negative one raises seInvalidInputArgs.
  void SetPredefinedSize(int64_t size);
  int64_t GetOffset() const { return data_.Offset; }

  // The node's fields.
  const AnsiString& Name() const { return name_; }
  uint8_t Tag() const { return tag_; }
  TScLexemStatusSet Status() const { return status_; }
  TScASN1DataTypes ChoiceTypes() const { return choice_types_; }
  TScLexemInfo* Parent() const { return parent_; }
  const TScLexemData& Data() const { return data_; }
  int64_t Size() const { return data_.Size; }
  int32_t HeaderLen() const { return data_.HeaderLen; }
  bool IsOptional() const { return status_.Contains(TScLexemStatus::lsIsOptional); }
  bool IsImplicit() const { return status_.Contains(TScLexemStatus::lsIsImplicit); }
  // The top ancestor when it is a tree's root; nullptr otherwise.
  const TScRootLexemInfo* Root() const;

  // The node's class without a class-info walk: an OID node, a complex node (array and
  // root nodes included), an array node (the root included).
  bool IsOidNode() const { return kind_ == TNodeKind::Oid; }
  bool IsComplexNode() const { return kind_ >= TNodeKind::Complex; }
  bool IsArrayNode() const { return kind_ >= TNodeKind::Array; }

 protected:
  friend class TScASN1Compiler;
  friend class TScASN1DescriptionCompiler;
  friend class TScASN1Decoder;
  friend class TScASN1Builder;
  friend class TScComplexLexemInfo;
  friend class TScArrayLexemInfo;

  // Makes the node again what source.Clone() would give (source.Clone(complex node class)
  // for an item: asItem), items and pending value dropped, dynamic children gone, reusing
  // the node, its children and the storage of its items; a child of another class is
  // cloned afresh. False, with nothing changed, when the node's class is not the one the
  // clone would have.
  bool ResetFrom(const TScLexemInfo& source, bool asItem = false);
  // Clears lsIsNull here and on every ancestor.
  void ClearNull() {
    for (TScLexemInfo* node = this; node != nullptr && node->GetIsNull(); node = node->parent_)
      node->status_.Exclude(TScLexemStatus::lsIsNull);
  }
  // A number no other node's shape has had or will have in this process: a node takes a
  // new one when it is made and whenever CopyTo gives it another node's fields.
  static uint64_t NewShape() noexcept;
  // The bits of a name in the masks of names below a node (ASCII case ignored); 0 for no
  // name.
  static uint64_t NameBit(std::string_view name) noexcept;
  // Sets the masks of names below this node and every node under it, and the name bits of
  // the nodes under it; for a compiled description (items and clones copy the masks and
  // bits of the nodes they come from).
  void ComputeNamesBelow();
  // The source stream of the tree (seInvalidInputArgs outside a tree).
  TStream* SourceStream() const;
  // The pending value changed by a typed setter.
  void ValueSet();

  TScLexemData data_;
  TScLexemInfo* parent_ = nullptr;
  AnsiString name_;
  TScLexemStatusSet status_{TScLexemStatus::lsIsNull};
  TScASN1DataTypes choice_types_;
  uint8_t tag_ = ASN1NoUniversalTag;
  // The NameBit of every named node below this one: a lookup by name passes over the
  // subtrees that cannot hold the name.
  uint64_t names_below_ = 0;
  // The NameBit of the node's own name.
  uint64_t name_bit_ = 0;
  // What a node takes from its description and what decoding and the setters never change
  // (name, tag, choice types, fixed identifier, the masks of names) is its shape. shape_
  // names this node's shape; origin_shape_ the shape of the node that CopyTo last copied
  // into this one, while this node still has it, and origin_relation_ how the two classes
  // stand. A reset from a node whose shape_ is our origin_shape_, in the relation the reset
  // asks for, copies only what decoding and the setters change.
  uint64_t shape_ = NewShape();
  uint64_t origin_shape_ = 0;

  enum class TNodeKind : uint8_t { Plain, Oid, Complex, Array, Root };
  TNodeKind kind_ = TNodeKind::Plain;
  // None: a class of its own, or one a reset does not know. Same: the origin's class, one
  // of the classes above. Item: a complex node copied from an array node.
  enum class TOriginRelation : uint8_t { None, Same, Item };
  TOriginRelation origin_relation_ = TOriginRelation::None;

 private:
  // What decoding and the setters change, as the source has it (a reset of the same shape).
  void CopyStateFrom(const TScLexemInfo& source) noexcept {
    // Read whole before the first store: a store of one octet may alias anything, so reads
    // after it would be made again.
    const TScLexemData& from = source.data_;
    const int64_t offset = from.Offset, size = from.Size;
    const int32_t headerLen = from.HeaderLen;
    const TScASN1DataType dataType = from.DataType;
    const bool indefinite = from.Indefinite;
    const TScLexemStatusSet status = source.status_;
    data_.Value.clear();
    data_.Offset = offset;
    data_.Size = size;
    data_.HeaderLen = headerLen;
    data_.DataType = dataType;
    data_.Indefinite = indefinite;
    status_ = status;
  }
};

// An OBJECT IDENTIFIER node; may carry a fixed identifier from the description.
class TScOidLexemInfo : public TScLexemInfo {
  KESTRO_CLASS(TScOidLexemInfo, TScLexemInfo)
 public:
  TScOidLexemInfo() { kind_ = TNodeKind::Oid; }
  void CopyTo(TScLexemInfo& target) const override;
  // The fixed identifier ("" when the description gives none).
  const AnsiString& FixedOID() const { return fixed_oid_; }

 private:
  friend class TScASN1DescriptionCompiler;
  AnsiString fixed_oid_;
};

// A node with children: SEQ, SET, CHOICE, ANY, ARRAY and a BIT or OCTET STRING that holds
// DER; keeps the chosen alternative of a CHOICE.
class TScComplexLexemInfo : public TScLexemInfo {
  KESTRO_CLASS(TScComplexLexemInfo, TScLexemInfo)
 public:
  TScComplexLexemInfo() { kind_ = TNodeKind::Complex; }

  void CopyTo(TScLexemInfo& target) const override;
  std::unique_ptr<TScLexemInfo> Clone(const TClass* nodeClass = nullptr) const override;
  // Breadth-first within a level, depth-first across levels, ASCII case-insensitive; the
  // chosen alternative of a CHOICE is searched in its place; an array with items searches
  // its items in order. seLexemNotFound "Lexem '%s' not found" when nothing matches.
  TScLexemInfo* FindLexem(std::string_view name) override;
  TScLexemInfo* GetActualLexem() override;
  // For a CHOICE: the child of that name becomes the chosen alternative. An unknown name,
  // or a node that is no CHOICE, raises seInvalidInputArgs.
  void SelectChoice(std::string_view name) override;

  int ChildCount() const { return static_cast<int>(children_.size()); }
  TScLexemInfo* Child(int index) const { return children_[static_cast<size_t>(index)].get(); }
  // -1 when no alternative is chosen.
  int ChoiceIndex() const { return choice_index_; }
  bool HasDynamicChildren() const { return dynamic_children_; }

 protected:
  friend class TScLexemInfo;
  friend class TScASN1DescriptionCompiler;
  friend class TScASN1Decoder;
  friend class TScASN1Builder;
  friend class TScArrayLexemInfo;

  // The search of FindLexem without the error: nullptr when nothing matches.
  virtual TScLexemInfo* Search(std::string_view name);
  // Search with the name's NameBit, worked out once for the whole search.
  TScLexemInfo* SearchFor(std::string_view name, uint64_t bit);
  TScLexemInfo* AddChild(std::unique_ptr<TScLexemInfo> child);

  std::vector<std::unique_ptr<TScLexemInfo>> children_;
  int choice_index_ = -1;
  bool dynamic_children_ = false;
};

// A repeated node (a keyword followed by []): its children are the element template, its
// items the element instances.
class TScArrayLexemInfo : public TScComplexLexemInfo {
  KESTRO_CLASS(TScArrayLexemInfo, TScComplexLexemInfo)
 public:
  TScArrayLexemInfo() { kind_ = TNodeKind::Array; }

  // The item at an index; seInvalidInputArgs without items or out of range.
  TScLexemInfo* GetItem(int index) const override;
  int GetCount() const override { return items_ ? static_cast<int>(items_->size()) : 0; }
  // For ARRAY, SEQ and SET (else seCannotConvert): 0 or below frees the items; a larger
  // count appends clones of this node (children, no items); a smaller one frees the last.
  void SetCount(int count) override;

 protected:
  friend class TScLexemInfo;
  friend class TScComplexLexemInfo;
  friend class TScASN1Decoder;
  friend class TScASN1Builder;

  TScLexemInfo* Search(std::string_view name) override;
  // A new item, a clone of this node as a complex node; one kept from an earlier decode
  // is made that clone again instead of allocating another.
  TScComplexLexemInfo* AddItem();
  // The items are dropped; their nodes are kept for the next AddItem.
  void KeepItemsForReuse();

  using TItems = std::vector<std::unique_ptr<TScComplexLexemInfo>>;
  std::unique_ptr<TItems> items_;
  TItems spare_items_;
};

// The root of a tree: its children are the top-level elements; knows the source stream
// (not owned).
class TScRootLexemInfo : public TScArrayLexemInfo {
  KESTRO_CLASS(TScRootLexemInfo, TScArrayLexemInfo)
 public:
  TScRootLexemInfo() { kind_ = TNodeKind::Root; }
  TStream* Stream() const { return stream_; }

 private:
  friend class TScASN1Compiler;
  friend class TScLexemInfo;
  TStream* stream_ = nullptr;
};

// =====================================================================================
// Descriptions and the compiler
// =====================================================================================

// The built-in descriptions, one compile-cache slot each.
enum TScASN1Description : uint8_t {
  asn1_CERTIFICATE_DESC,
  asn1_EC_SIGN_DESC,
  asn1_X25519_PUBLIC_KEY_PARAMS_DESC,
  asn1_EC_DOMAIN_PARAMS_DESC,
  asn1_RSA_PUBLIC_KEY_PKCS1_DESC,
  asn1_RSA_PRIVATE_KEY_PKCS1_DESC,
  asn1_DSA_PUBLIC_KEY_PKCS1_DESC,
  asn1_DSA_PRIVATE_KEY_PKCS1_DESC,
  asn1_EC_PUBLIC_KEY_DESC,
  asn1_EC_POINT_DESC,
  asn1_EC_PRIVATE_KEY_DESC,
  asn1_RSA_PKCS8_KEY_DESC,
  asn1_DSA_PKCS8_KEY_DESC,
  asn1_Ed25519_PKCS8_KEY_DESC,
  asn1_EC_PKCS8_KEY_DESC,
  asn1_PRIVATE_KEY_PKCS8_PBES2ENC_DESC,
  asn1_RSAES_OAEP_PARAMS_DESC,
  asn1_RSASSA_PSS_PARAMS_DESC,
  asn1_ATTR_AND_VALUE_DESC,
  asn1_ATTRIBUTE_DESC,
  asn1_RDN_FORMAT,
  asn1_DISTINGUISHED_NAME_FORMAT,
  asn1_ISSUER_AND_SERIAL_NUMBER_DESC,
  asn1_SUBJECT_KEY_IDENTIFIER_DESC,
  asn1_RECIPIENT_KEY_IDENTIFIER_DESC,
  asn1_PUBLIC_KEY_DESC,
  asn1_SMIME_ATTRIBUTE_DESC,
  asn1_SIGNER_INFO_DESC,
  asn1_SIGNED_DATA_DESC,
  asn1_KEY_TRANS_RECIPIENT_INFO_DESC,
  asn1_KEY_AGREE_RECIPIENT_INFO_DESC,
  asn1_KEK_RECIPIENT_INFO_DESC,
  asn1_PASSWORD_RECIPIENT_INFO_DESC,
  asn1_ENVELOPED_DATA_DESC,
  asn1_DISTINGUISHED_NAMES,
  asn1_EC_PK_RESTRICTIONS_DESC,
  asn1_RSA_PUBLIC_KEY_OPENSSL_DESC,
  asn1_RSA_PUBLIC_KEY_OPENSSL_DESC2,
  asn1_DSA_PUBLIC_KEY_OPENSSL_DESC,
  asn1_RSA_PRIVATE_KEY_OPENSSL_DESC,
  asn1_DSA_PRIVATE_KEY_OPENSSL_DESC,
  asn1_DSA_CERT_PUBLIC_KEY_DESC,
  asn1_DSA_TRUNC_PUBLIC_KEY_PKCS1_DESC,
  asn1_PKCS8_KEY_DESC,
  asn1_DSA_PRIVATE_KEY_PKCS8_DESC,
  asn1_PRIVATE_KEY_PKCS8ENC_DESC,
  asn1_PBES2_PARAMS_DESC,
  asn1_PBES1_PARAMS_DESC,
  asn1_PKCS12_PBE_PARAMS_DESC,
  asn1_BASIC_CONSTRAINTS_EXTENSION_DESC,
  asn1_BASIC_CONSTRAINTS2_EXTENSION_DESC,
  asn1_KEY_USAGE_EXTENSION_DESC,
  asn1_EXTENDED_KEY_USAGE_EXTENSION_DESC,
  asn1_SUBJECT_KEY_ID_EXTENSION_DESC,
  asn1_CERTIFICATE_POLICIES_EXTENSION_DESC,
  asn1_POLICY_MAPPINGS_EXTENSION_DESC,
  asn1_ALTERNATIVE_NAME_EXTENSION_DESC,
  asn1_SUBJECT_DIRECTORY_ATTRIBUTES_EXTENSION_DESC,
  asn1_CRL_DISTRIBUTION_POINTS_EXTENSION_DESC,
  asn1_AUTHORITY_INFO_ACCESS_EXTENSION_DESC,
  asn1_SUBJECT_INFO_ACCESS_EXTENSION_DESC,
  asn1_CRL_NUMBER_EXTENSION_DESC,
  asn1_CRL_ISSUING_DISTRIBUTION_POINT_EXTENSION_DESC,
  asn1_CRL_REASON_EXTENSION_DESC,
  asn1_CRL_INVALIDITY_DATE_EXTENSION_DESC,
  asn1_CRL_CERTIFICATE_ISSUER_EXTENSION_DESC,
  asn1_SIGNED_CERTIFICATE_TIMESTAMP_LIST_DESC,
  asn1_CERTIFICATE_LIST_DESC,
  asn1_PARTIAL_CERTIFICATE_LIST_DESC,
  asn1_EXTENSIONS_DESC,
  asn1_AUTHORITY_KEY_ID_EXTENSION_DESC,
  asn1_AUTHORITY_KEY_ID_EXTENSION_DESC2,
  asn1_ATTRIBUTES_DESC,
  asn1_SIGNED_ATTRS_DESC,
  asn1_UNSIGNED_ATTRS_DESC,
  asn1_PFX_DESC,
  asn1_AUTH_SAFE_DESC_EX,
  asn1_ENCRYPTED_DATA_DESC,
  asn1_SAFE_CONTENTS_DESC_EX,
  asn1_SAFE_BAG_VALUE_DESC,
};
inline constexpr int ScASN1DescriptionCount = 80;
static_assert(asn1_SAFE_BAG_VALUE_DESC + 1 == ScASN1DescriptionCount);

// The description text of a built-in description.
std::string_view ScASN1DescriptionText(TScASN1Description description) noexcept;

// Compiles descriptions, decodes DER into a clone of a compiled description, looks nodes up
// by name and builds DER. One compiler serves several parses in turn; each parse replaces
// the tree.
class TScASN1Compiler : public TObject {
  KESTRO_CLASS(TScASN1Compiler, TObject)
 public:
  TScASN1Compiler();
  ~TScASN1Compiler() override;
  TScASN1Compiler(const TScASN1Compiler&) = delete;
  TScASN1Compiler& operator=(const TScASN1Compiler&) = delete;

  // A description text compiled into a new tree. A text that breaks the language raises
  // seWrongDataFormat.
  static std::unique_ptr<TScRootLexemInfo> Compile(std::string_view text);
  // The cached tree of a built-in description, compiled on first use (once per process,
  // under the cache's lock). A cached tree never changes.
  static const TScRootLexemInfo& CompiledDescription(TScASN1Description description);

  // The tree becomes an empty clone of the description, ready to be filled and built.
  bool Parse(TScASN1Description description);
  bool Parse(const TScRootLexemInfo& description);
  // Copies the bytes into a stream of the compiler's own and decodes them; True when the
  // data matches the description.
  bool ParseData(TScASN1Description description, const TBytes& data);
  bool ParseData(TScASN1Description description, const TBytes& data, int64_t offset, int64_t count);
  bool ParseData(const TScRootLexemInfo& description, const TBytes& data);
  bool ParseData(const TScRootLexemInfo& description, const TBytes& data, int64_t offset, int64_t count);
  // Decodes the stream from its position to its end without copying: the tree reads its
  // values from that stream, which the caller keeps alive and unmoved while it uses the tree.
  bool ParseStream(TScASN1Description description, TStream* stream);
  bool ParseStream(const TScRootLexemInfo& description, TStream* stream);

  // The first top-level node; nullptr before a parse.
  TScLexemInfo* Root() const;
  // The tree's LexemByName; nullptr before a parse.
  TScLexemInfo* LexemByName(std::string_view name) const;
  // The tree itself; nullptr before a parse.
  TScRootLexemInfo* Tree() const { return tree_.get(); }
  // The DER encoding of the tree. No tree, or one without top-level nodes, raises
  // seInternalError; a CHOICE with content and no chosen alternative
  // seChoiceLexemNotDefined.
  void Build(TBytes& data);

 private:
  void NewTree(const TScRootLexemInfo& description);
  bool Decode(TStream* stream);

  std::unique_ptr<TScRootLexemInfo> tree_;
  std::unique_ptr<TMemoryStream> own_stream_;
};

// The DER of a fresh tree of the built-in description, filled by fill(compiler); a
// description that cannot be prepared raises seWrongDataFormat.
template <class Fill>
TBytes BuildDescription(TScASN1Description description, Fill&& fill) {
  TScASN1Compiler c;
  if (!c.Parse(description)) RaiseScError(seWrongDataFormat);
  fill(c);
  TBytes out;
  c.Build(out);
  return out;
}

}  // namespace kestro
