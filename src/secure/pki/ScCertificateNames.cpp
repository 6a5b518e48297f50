// Attributes, distinguished names and general names.
#include "secure/pki/ScCertificateNames.h"

#include "platform/Format.h"
#include "platform/Streams.h"
#include "platform/StrUtils.h"
#include "secure/pki/ScCertificateExts.h"

namespace kestro {

namespace {

using DT = TScASN1DataType;

bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

// Identifier text or friendly name, ASCII case ignored.
bool HasName(const TScASN1Attribute& a, std::string_view name) {
  return SameText(a.OId().GetValue(), name) || SameText(a.OId().GetFriendlyName(), name);
}

template <class T>
std::unique_ptr<TScPersistent> CloneOf(const T* self) {
  auto clone = std::make_unique<T>();
  clone->Assign(self);
  return clone;
}

template <class T>
const T* AssignSource(const TScPersistent* source, const TObject* destination) {
  const auto* other = dynamic_cast<const T*>(source);
  if (other == nullptr) TScPersistent::AssignError(source, destination);
  return other;
}

void CheckNotNil(const void* item) {
  if (item == nullptr) RaiseScError(seInvalidInputArgs);
}

// The attribute of an item holding "AttrType" and "AttrValue".
std::unique_ptr<TScASN1Attribute> AttributeOf(TScLexemInfo* item) {
  TScLexemInfo* value = item->LexemByName("AttrValue");
  return std::make_unique<TScASN1Attribute>(item->LexemByName("AttrType")->GetAsOID(), value->GetAsBytes(),
                                            value->GetDataType());
}

}  // namespace

// ---- TScASN1Attribute ---------------------------------------------------------------------

TScASN1Attribute::TScASN1Attribute() : oid_(std::make_unique<TScOId>()) {}

TScASN1Attribute::TScASN1Attribute(std::string_view oid, const TBytes& value, TScASN1DataType valueType)
    : oid_(std::make_unique<TScOId>(oid)), value_type_(valueType), value_(value) {}

TScASN1Attribute::TScASN1Attribute(std::string_view oid, std::string_view value, TScASN1DataType valueType)
    : oid_(std::make_unique<TScOId>(oid)), value_type_(valueType) {
  TScLexemData data;
  data.DataType = valueType;
  TScASN1Writer::SetAsString(data, value);
  value_ = std::move(data.Value);
}

TScASN1Attribute::~TScASN1Attribute() = default;

std::unique_ptr<TScPersistent> TScASN1Attribute::Clone() const { return CloneOf(this); }

void TScASN1Attribute::Assign(const TScPersistent* source) {
  const auto* other = AssignSource<TScASN1Attribute>(source, this);
  if (other == this) return;
  oid_->Assign(other->oid_.get());
  value_type_ = other->value_type_;
  value_ = other->value_;
}

void TScASN1Attribute::SetOId(std::string_view oid) { oid_->SetValue(oid); }

TBytes TScASN1Attribute::Encode() const {
  TScASN1Compiler c;
  if (!c.Parse(asn1_ATTR_AND_VALUE_DESC)) RaiseScError(seWrongDataFormat);
  c.LexemByName("AttrType")->SetAsOID(oid_->GetValue());
  TScLexemInfo* value = c.LexemByName("AttrValue");
  value->SetDataType(value_type_);
  value->SetAsBytes(value_);
  TBytes out;
  c.Build(out);
  return out;
}

AnsiString TScASN1Attribute::GetValueAsString() const {
  TMemoryStream stream;
  if (!value_.empty()) stream.Write(value_.data(), static_cast<int64_t>(value_.size()));
  TScLexemData data;
  data.Size = static_cast<int64_t>(value_.size());
  data.DataType = value_type_;
  return TScASN1Reader::GetAsString(&stream, data);
}

bool TScASN1Attribute::IsEqualValue(const TScASN1Attribute* other) const {
  return other != nullptr && other->value_type_ == value_type_ && other->value_ == value_;
}

void TScASN1Attributes::SetItem(int index, std::unique_ptr<TScASN1Attribute> item) {
  CheckNotNil(item.get());
  TScPersistentObjectList::SetItem(index, std::move(item));
}

// ---- TScPKCS7Attribute --------------------------------------------------------------------

TScPKCS7Attribute::TScPKCS7Attribute() : oid_(std::make_unique<TScOId>()) {}
TScPKCS7Attribute::TScPKCS7Attribute(std::string_view oid) : oid_(std::make_unique<TScOId>(oid)) {}
TScPKCS7Attribute::~TScPKCS7Attribute() = default;

std::unique_ptr<TScPersistent> TScPKCS7Attribute::Clone() const { return CloneOf(this); }

void TScPKCS7Attribute::Assign(const TScPersistent* source) {
  const auto* other = AssignSource<TScPKCS7Attribute>(source, this);
  if (other == this) return;
  oid_->Assign(other->oid_.get());
  values_.Assign(&other->values_);
}

void TScPKCS7Attribute::SetOId(std::string_view oid) {
  oid_->SetValue(oid);
  for (int i = 0; i < values_.GetCount(); ++i) values_.GetItem(i)->SetOId(oid);
}

void TScPKCS7Attribute::Decode(TScLexemInfo* node) {
  CheckNotNil(node);
  values_.Clear();
  oid_->SetValue(node->LexemByName("Type")->GetAsOID());
  TScLexemInfo* values = node->LexemByName("Values");
  for (int i = 0; i < values->GetCount(); ++i) {
    TScLexemInfo* value = values->GetItem(i)->LexemByName("Value");
    AddValue(value->GetAsBytes(), value->GetDataType());
  }
}

TBytes TScPKCS7Attribute::Encode() const {
  TScASN1Compiler c;
  if (!c.Parse(asn1_ATTRIBUTE_DESC)) RaiseScError(seWrongDataFormat);
  c.LexemByName("Type")->SetAsOID(oid_->GetValue());
  TScLexemInfo* values = c.LexemByName("Values");
  values->SetCount(values_.GetCount());
  for (int i = 0; i < values_.GetCount(); ++i) {
    TScLexemInfo* value = values->GetItem(i)->LexemByName("Value");
    value->SetDataType(values_.GetItem(i)->ValueType());
    value->SetAsBytes(values_.GetItem(i)->Value());
  }
  TBytes out;
  c.Build(out);
  return out;
}

void TScPKCS7Attribute::AddValue(std::unique_ptr<TScASN1Attribute> value) {
  CheckNotNil(value.get());
  value->SetOId(oid_->GetValue());
  values_.Add(std::move(value));
}

void TScPKCS7Attribute::AddValue(const TBytes& value, TScASN1DataType valueType) {
  AddValue(std::make_unique<TScASN1Attribute>(oid_->GetValue(), value, valueType));
}

void TScPKCS7Attribute::AddValue(std::string_view value, TScASN1DataType valueType) {
  AddValue(std::make_unique<TScASN1Attribute>(oid_->GetValue(), value, valueType));
}

void TScPKCS7Attributes::Decode(TScLexemInfo* node) {
  CheckNotNil(node);
  Clear();
  for (int i = 0; i < node->GetCount(); ++i) {
    auto attribute = std::make_unique<TScPKCS7Attribute>();
    attribute->Decode(node->GetItem(i));
    Add(std::move(attribute));
  }
}

TBytes TScPKCS7Attributes::Encode() const {
  TScASN1Compiler c;
  if (!c.Parse(Description())) RaiseScError(seWrongDataFormat);
  TScLexemInfo* root = c.Root();
  root->SetCount(GetCount());
  for (int i = 0; i < GetCount(); ++i) root->GetItem(i)->SetEncodedData(GetItem(i)->Encode());
  TBytes out;
  c.Build(out);
  return out;
}

// ---- TScRelativeDistinguishedName ---------------------------------------------------------

std::unique_ptr<TScPersistent> TScRelativeDistinguishedName::Clone() const { return CloneOf(this); }

void TScRelativeDistinguishedName::Assign(const TScPersistent* source) {
  const auto* other = AssignSource<TScRelativeDistinguishedName>(source, this);
  if (other != this) attributes_.Assign(&other->attributes_);
}

void TScRelativeDistinguishedName::Decode(TScLexemInfo* node) {
  attributes_.Clear();
  if (node == nullptr) return;
  for (int i = 0; i < node->GetCount(); ++i) attributes_.Add(AttributeOf(node->GetItem(i)));
}

TBytes TScRelativeDistinguishedName::Encode() const {
  TScASN1Compiler c;
  if (!c.Parse(asn1_RDN_FORMAT)) RaiseScError(seWrongDataFormat);
  TScLexemInfo* root = c.Root();
  root->SetCount(GetCount());
  for (int i = 0; i < GetCount(); ++i) root->GetItem(i)->LexemByName("Attr")->SetAsBytes(GetAttribute(i)->Encode());
  TBytes out;
  c.Build(out);
  return out;
}

void TScRelativeDistinguishedName::Add(std::unique_ptr<TScASN1Attribute> attribute) {
  CheckNotNil(attribute.get());
  attributes_.Add(std::move(attribute));
}

void TScRelativeDistinguishedName::Add(std::string_view oid, std::string_view value, TScASN1DataType valueType) {
  attributes_.Add(std::make_unique<TScASN1Attribute>(oid, value, valueType));
}

void TScRelativeDistinguishedName::Remove(std::string_view name) {
  const int index = IndexOf(name);
  if (index >= 0) attributes_.Delete(index);
}

int TScRelativeDistinguishedName::IndexOf(std::string_view name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (HasName(*GetAttribute(i), name)) return i;
  return -1;
}

AnsiString TScRelativeDistinguishedName::GetName(int index) const {
  return GetAttribute(index)->OId().GetFriendlyName();
}

AnsiString TScRelativeDistinguishedName::GetValue(int index) const { return GetAttribute(index)->GetValueAsString(); }

AnsiString TScRelativeDistinguishedName::GetValueByName(std::string_view name) const {
  const int index = IndexOf(name);
  if (index < 0) RaiseScErrorFmt(seDistinguishedNameNotFound, {AnsiString(name)});
  return GetValue(index);
}

bool TScRelativeDistinguishedName::IsEqual(const TScRelativeDistinguishedName* other) const {
  if (other == nullptr || other->GetCount() != GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i) {
    const TScASN1Attribute* mine = GetAttribute(i);
    const TScASN1Attribute* match = nullptr;
    for (int j = 0; j < other->GetCount() && match == nullptr; ++j)
      if (other->GetAttribute(j)->OId().GetValue() == mine->OId().GetValue()) match = other->GetAttribute(j);
    if (match == nullptr || !mine->IsEqualValue(match)) return false;
  }
  return true;
}

AnsiString TScRelativeDistinguishedName::GetText() const {
  AnsiString text;
  for (int i = 0; i < GetCount(); ++i) {
    if (i > 0) text += ", ";
    text += GetName(i) + "=" + GetValue(i);
  }
  return text;
}

// ---- TScDistinguishedName -----------------------------------------------------------------

std::unique_ptr<TScPersistent> TScDistinguishedName::Clone() const { return CloneOf(this); }

void TScDistinguishedName::Assign(const TScPersistent* source) {
  const auto* other = AssignSource<TScDistinguishedName>(source, this);
  if (other == this) return;
  rdns_.clear();
  for (const auto& rdn : other->rdns_) {
    auto copy = std::make_unique<TScRelativeDistinguishedName>();
    copy->Assign(rdn.get());
    rdns_.push_back(std::move(copy));
  }
}

void TScDistinguishedName::Decode(TScLexemInfo* node) {
  rdns_.clear();
  if (node == nullptr) return;
  for (int i = 0; i < node->GetCount(); ++i) {
    auto rdn = std::make_unique<TScRelativeDistinguishedName>();
    rdn->Decode(node->GetItem(i)->LexemByName("Attrs"));
    rdns_.push_back(std::move(rdn));
  }
}

void TScDistinguishedName::Decode(const TBytes& data, int64_t offset, int64_t count) {
  TScASN1Compiler c;
  if (!c.ParseData(asn1_DISTINGUISHED_NAMES, data, offset, count)) return;
  Decode(c.LexemByName("Names"));
}

TBytes TScDistinguishedName::Encode() const {
  TScASN1Compiler c;
  if (!c.Parse(asn1_DISTINGUISHED_NAME_FORMAT)) RaiseScError(seWrongDataFormat);
  TScLexemInfo* root = c.Root();
  root->SetCount(GetCount());
  for (int i = 0; i < GetCount(); ++i) root->GetItem(i)->SetEncodedData(rdns_[static_cast<size_t>(i)]->Encode());
  TBytes out;
  c.Build(out);
  return out;
}

void TScDistinguishedName::Add(std::unique_ptr<TScRelativeDistinguishedName> rdn) {
  CheckNotNil(rdn.get());
  rdns_.push_back(std::move(rdn));
}

void TScDistinguishedName::Add(std::string_view oid, std::string_view value, TScASN1DataType valueType) {
  auto rdn = std::make_unique<TScRelativeDistinguishedName>();
  rdn->Add(oid, value, valueType);
  rdns_.push_back(std::move(rdn));
}

void TScDistinguishedName::Delete(int index) {
  GetRDN(index);
  rdns_.erase(rdns_.begin() + index);
}

TScRelativeDistinguishedName* TScDistinguishedName::GetRDN(int index) const {
  if (index < 0 || index >= GetCount()) throw Exception(Format("List index out of bounds (%d)", {index}));
  return rdns_[static_cast<size_t>(index)].get();
}

int TScDistinguishedName::IndexOf(std::string_view name) const {
  int position = 0;
  for (const auto& rdn : rdns_) {
    for (int i = 0; i < rdn->GetCount(); ++i, ++position)
      if (HasName(*rdn->GetAttribute(i), name)) return position;
  }
  return -1;
}

const TScASN1Attribute* TScDistinguishedName::AttributeAt(int index) const {
  int position = index;
  if (position >= 0) {
    for (const auto& rdn : rdns_) {
      if (position < rdn->GetCount()) return rdn->GetAttribute(position);
      position -= rdn->GetCount();
    }
  }
  throw Exception(Format("List index out of bounds (%d)", {index}));
}

AnsiString TScDistinguishedName::GetName(int index) const { return AttributeAt(index)->OId().GetFriendlyName(); }

AnsiString TScDistinguishedName::GetValue(int index) const { return AttributeAt(index)->GetValueAsString(); }

AnsiString TScDistinguishedName::GetValueByOId(std::string_view name) const {
  for (const auto& rdn : rdns_) {
    const int index = rdn->IndexOf(name);
    if (index >= 0) return rdn->GetValue(index);
  }
  RaiseScErrorFmt(seDistinguishedNameNotFound, {AnsiString(name)});
}

int TScDistinguishedName::GetAttributeCount() const {
  int count = 0;
  for (const auto& rdn : rdns_) count += rdn->GetCount();
  return count;
}

bool TScDistinguishedName::IsEqual(const TScDistinguishedName* other) const {
  if (other == nullptr || other->GetCount() != GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i)
    if (!rdns_[static_cast<size_t>(i)]->IsEqual(other->rdns_[static_cast<size_t>(i)].get())) return false;
  return true;
}

AnsiString TScDistinguishedName::GetText() const {
  AnsiString text;
  for (int i = 0; i < GetCount(); ++i) {
    if (i > 0) text += "; ";
    text += rdns_[static_cast<size_t>(i)]->GetText();
  }
  return text;
}

void TScDistinguishedNameList::SetItem(int index, std::unique_ptr<TScDistinguishedName> item) {
  CheckNotNil(item.get());
  TScPersistentObjectList::SetItem(index, std::move(item));
}

// ---- TScGeneralName -----------------------------------------------------------------------

std::unique_ptr<TScPersistent> TScGeneralName::Clone() const { return CloneOf(this); }

void TScGeneralName::Assign(const TScPersistent* source) {
  const auto* other = AssignSource<TScGeneralName>(source, this);
  if (other == this) return;
  Kind = other->Kind;
  Value = other->Value;
  directory_name_.Assign(&other->directory_name_);
}

void TScGeneralName::Decode(TScLexemInfo* node) {
  CheckNotNil(node);
  Kind = node->Name();
  directory_name_.Clear();
  if (SameText(Kind, "OtherName")) {
    Value = node->LexemByName("TypeId")->GetAsOID() + "=" + node->LexemByName("Value")->GetAsString();
  } else if (SameText(Kind, "DirectoryName")) {
    directory_name_.Decode(node);
    Value = directory_name_.GetText();
  } else if (SameText(Kind, "EdiPartyName")) {
    TScLexemInfo* assigner = node->LexemByName("NameAssigner");
    Value = (Present(assigner) ? assigner->GetAsString() : AnsiString()) + "=" +
            node->LexemByName("PartyName")->GetAsString();
  } else {
    Value = node->GetAsString();
  }
}

bool TScGeneralName::IsEqual(const TScGeneralName* other) const {
  if (other == nullptr || !SameText(Kind, other->Kind)) return false;
  if (SameText(Kind, "DirectoryName")) return directory_name_.IsEqual(&other->directory_name_);
  return SameText(Value, other->Value);
}

AnsiString TScGeneralName::GetText() const {
  if (Kind.empty()) return Value;
  if (SameText(Kind, "DirectoryName")) return "Directory Address: " + Value;
  if (SameText(Kind, "OtherName") || SameText(Kind, "EdiPartyName") || SameText(Kind, "Relative Name"))
    return Kind + ": " + Value;
  return Kind + "=" + Value;
}

void TScGeneralNames::SetItem(int index, std::unique_ptr<TScGeneralName> item) {
  CheckNotNil(item.get());
  TScPersistentObjectList::SetItem(index, std::move(item));
}

void TScGeneralNames::Decode(TScLexemInfo* node) {
  if (node == nullptr) return;
  for (int i = 0; i < node->GetCount(); ++i) {
    auto name = std::make_unique<TScGeneralName>();
    name->Decode(node->GetItem(i)->LexemByName("Name"));
    Add(std::move(name));
  }
}

TScGeneralName* TScGeneralNames::FindByKind(std::string_view kind) const {
  for (int i = 0; i < GetCount(); ++i)
    if (SameText(GetItem(i)->Kind, kind)) return GetItem(i);
  return nullptr;
}

bool TScGeneralNames::IsEqual(const TScGeneralNames* other) const {
  if (other == nullptr || other->GetCount() != GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i)
    if (!GetItem(i)->IsEqual(other->GetItem(i))) return false;
  return true;
}

bool TScGeneralNames::ContainsDirectoryName(const TScDistinguishedName* name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetItem(i)->IsEqualDN(name)) return true;
  return false;
}

AnsiString TScGeneralNames::GetText() const {
  AnsiString text;
  for (int i = 0; i < GetCount(); ++i) {
    if (i > 0) text += "; ";
    text += GetItem(i)->GetText();
  }
  return text;
}

}  // namespace kestro
