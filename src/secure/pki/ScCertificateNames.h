// Attributes (type and value pairs and multi-valued attributes), relative and full
// distinguished names and general names: the values certificates, CRLs, extensions and CMS
// messages are made of.
#pragma once

#include <memory>
#include <string_view>

#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScASN1.h"

namespace kestro {

class TScOId;

// One attribute type and value: the identifier, the value's type and its content octets (a
// BIT STRING without its unused-bits octet).
class TScASN1Attribute : public TScPersistent {
  KESTRO_CLASS(TScASN1Attribute, TScPersistent)
 public:
  TScASN1Attribute();
  TScASN1Attribute(std::string_view oid, const TBytes& value, TScASN1DataType valueType);
  // The text is written as a value of the type.
  TScASN1Attribute(std::string_view oid, std::string_view value, TScASN1DataType valueType);
  ~TScASN1Attribute() override;

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;

  // The identifier element followed by the value element (no SEQUENCE header).
  TBytes Encode() const;
  AnsiString GetValueAsString() const;
  // Same value type and octets; the identifiers are not compared.
  bool IsEqualValue(const TScASN1Attribute* other) const;

  const TScOId& OId() const { return *oid_; }
  void SetOId(std::string_view oid);
  TScASN1DataType ValueType() const { return value_type_; }
  const TBytes& Value() const { return value_; }

 private:
  std::unique_ptr<TScOId> oid_;
  TScASN1DataType value_type_ = TScASN1DataType::dtAny;
  TBytes value_;
};

class TScASN1Attributes : public TScPersistentObjectList {
  KESTRO_CLASS_META(TScASN1Attributes, TScPersistentObjectList, TScItemClassMeta<TScASN1Attribute>)
 public:
  TScASN1Attribute* GetItem(int index) const {
    return static_cast<TScASN1Attribute*>(TScPersistentObjectList::GetItem(index));
  }
  // Nil raises seInvalidInputArgs.
  void SetItem(int index, std::unique_ptr<TScASN1Attribute> item);
};

// An Attribute of RFC 5652: an identifier and its values.
class TScPKCS7Attribute : public TScPersistent {
  KESTRO_CLASS(TScPKCS7Attribute, TScPersistent)
 public:
  TScPKCS7Attribute();
  explicit TScPKCS7Attribute(std::string_view oid);
  ~TScPKCS7Attribute() override;

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;

  // From an Attribute node ("Type" and "Values").
  void Decode(TScLexemInfo* node);
  TBytes Encode() const;
  // Nil raises seInvalidInputArgs; the value takes the attribute's identifier.
  void AddValue(std::unique_ptr<TScASN1Attribute> value);
  void AddValue(const TBytes& value, TScASN1DataType valueType);
  void AddValue(std::string_view value, TScASN1DataType valueType);
  int GetValueCount() const { return values_.GetCount(); }
  TScASN1Attribute* GetValue(int index) const { return values_.GetItem(index); }
  void DeleteValue(int index) { values_.Delete(index); }
  void Clear() { values_.Clear(); }

  const TScOId& OId() const { return *oid_; }
  void SetOId(std::string_view oid);

 private:
  std::unique_ptr<TScOId> oid_;
  TScASN1Attributes values_;
};

class TScPKCS7Attributes : public TScPersistentObjectList {
  KESTRO_CLASS_META(TScPKCS7Attributes, TScPersistentObjectList, TScItemClassMeta<TScPKCS7Attribute>)
 public:
  TScPKCS7Attribute* GetItem(int index) const {
    return static_cast<TScPKCS7Attribute*>(TScPersistentObjectList::GetItem(index));
  }
  // Clears the list and adds one attribute per item of the node.
  void Decode(TScLexemInfo* node);
  // In list order (no DER sorting of the SET OF).
  TBytes Encode() const;

 protected:
  // The description of the whole list.
  virtual TScASN1Description Description() const { return asn1_ATTRIBUTES_DESC; }
};

// A SET OF AttributeTypeAndValue, in the order of the data.
class TScRelativeDistinguishedName : public TScPersistent {
  KESTRO_CLASS(TScRelativeDistinguishedName, TScPersistent)
 public:
  TScRelativeDistinguishedName() = default;

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;

  // From the "Attrs" array of a Name.
  void Decode(TScLexemInfo* node);
  // In stored order.
  TBytes Encode() const;
  void Add(std::unique_ptr<TScASN1Attribute> attribute);
  void Add(std::string_view oid, std::string_view value, TScASN1DataType valueType);
  void Clear() { attributes_.Clear(); }
  void Delete(int index) { attributes_.Delete(index); }
  void Remove(std::string_view name);
  // The first attribute whose identifier or friendly name is the name (ASCII case
  // ignored), else -1.
  int IndexOf(std::string_view name) const;
  TScASN1Attribute* GetAttribute(int index) const { return attributes_.GetItem(index); }
  AnsiString GetName(int index) const;
  AnsiString GetValue(int index) const;
  // seDistinguishedNameNotFound when absent.
  AnsiString GetValueByName(std::string_view name) const;
  int GetCount() const { return attributes_.GetCount(); }
  // Same attributes in any order.
  bool IsEqual(const TScRelativeDistinguishedName* other) const;
  // "name=value" pairs joined by ", ".
  AnsiString GetText() const;

 private:
  TScASN1Attributes attributes_;
};

// A Name: relative distinguished names in the order of the data.
class TScDistinguishedName : public TScPersistent {
  KESTRO_CLASS(TScDistinguishedName, TScPersistent)
 public:
  TScDistinguishedName() = default;

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;

  // From a Name array.
  void Decode(TScLexemInfo* node);
  // Bytes that are no Name leave the name as it was.
  void Decode(const TBytes& data, int64_t offset, int64_t count);
  TBytes Encode() const;
  void Add(std::unique_ptr<TScRelativeDistinguishedName> rdn);
  // A new relative name of one attribute.
  void Add(std::string_view oid, std::string_view value, TScASN1DataType valueType);
  void Clear() { rdns_.clear(); }
  void Delete(int index);
  TScRelativeDistinguishedName* GetRDN(int index) const;
  int GetCount() const { return static_cast<int>(rdns_.size()); }
  // Positions count over all attributes of all relative names.
  int IndexOf(std::string_view name) const;
  // Past the last attribute: Exception "List index out of bounds (%d)".
  AnsiString GetName(int index) const;
  AnsiString GetValue(int index) const;
  // seDistinguishedNameNotFound when no relative name has the name.
  AnsiString GetValueByOId(std::string_view name) const;
  int GetAttributeCount() const;
  bool IsEqual(const TScDistinguishedName* other) const;
  // Relative names' texts joined by "; ".
  AnsiString GetText() const;

 private:
  const TScASN1Attribute* AttributeAt(int index) const;

  std::vector<std::unique_ptr<TScRelativeDistinguishedName>> rdns_;
};

class TScDistinguishedNameList : public TScPersistentObjectList {
  KESTRO_CLASS_META(TScDistinguishedNameList, TScPersistentObjectList, TScItemClassMeta<TScDistinguishedName>)
 public:
  TScDistinguishedName* GetItem(int index) const {
    return static_cast<TScDistinguishedName*>(TScPersistentObjectList::GetItem(index));
  }
  // Nil raises seInvalidInputArgs.
  void SetItem(int index, std::unique_ptr<TScDistinguishedName> item);
};

// One GeneralName: its kind (the element name of the alternative, or a caller's kind such
// as "Relative Name"), a display value and, for "DirectoryName", the name.
class TScGeneralName : public TScPersistent {
  KESTRO_CLASS(TScGeneralName, TScPersistent)
 public:
  TScGeneralName() = default;
  TScGeneralName(std::string_view kind, std::string_view value) : Kind(kind), Value(value) {}

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;

  // From the chosen alternative's node.
  void Decode(TScLexemInfo* node);
  // Equal kinds (ASCII case ignored), then equal directory names or, for other kinds,
  // equal values ignoring ASCII case.
  bool IsEqual(const TScGeneralName* other) const;
  bool IsEqualDN(const TScDistinguishedName* name) const { return directory_name_.IsEqual(name); }
  AnsiString GetText() const;
  void SetDirectoryName(const TScDistinguishedName* name) { directory_name_.Assign(name); }
  const TScDistinguishedName& DirectoryName() const { return directory_name_; }

  AnsiString Kind;
  AnsiString Value;

 private:
  TScDistinguishedName directory_name_;
};

class TScGeneralNames : public TScPersistentObjectList {
  KESTRO_CLASS_META(TScGeneralNames, TScPersistentObjectList, TScItemClassMeta<TScGeneralName>)
 public:
  TScGeneralName* GetItem(int index) const {
    return static_cast<TScGeneralName*>(TScPersistentObjectList::GetItem(index));
  }
  // Nil raises seInvalidInputArgs.
  void SetItem(int index, std::unique_ptr<TScGeneralName> item);
  // Appends one name per item of the array (the list is not cleared); nothing for nil.
  void Decode(TScLexemInfo* node);
  TScGeneralName* FindByKind(std::string_view kind) const;
  bool IsEqual(const TScGeneralNames* other) const;
  bool ContainsDirectoryName(const TScDistinguishedName* name) const;
  // Items' texts joined by "; ".
  AnsiString GetText() const;
};

}  // namespace kestro
