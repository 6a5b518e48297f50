// MemData, object and array types: the description of a structured value (TObjectType
// with its ordered TAttribute list), the abstract structured value (TDBObject), and the
// parsed form of a member path such as «ADDRESS.LINES[2].TEXT» (TAttributeChain).
//
// The structured data type codes are 35 to 38: 35 and 38 are described by named
// attributes, 37 is an array whose type has one attribute per dimension, named
// "ELEMENT". A path steps into a member with "." only when the member is structured.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/CRTypes.h"
#include "datavalues/MemDataShared.h"
#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

class TObjectType;

// One member of a structured type. Owned by the attribute list of its type.
class TAttribute : public TObject {
  KESTRO_CLASS(TAttribute, TObject)
 public:
  TAttribute() = default;
  // Releases the member's own type.
  ~TAttribute() override;
  TAttribute(const TAttribute&) = delete;
  TAttribute& operator=(const TAttribute&) = delete;

  virtual AnsiString GetName() const { return Name; }

  TObjectType* ObjectType() const { return object_type_; }
  // Nothing when value is the current type; otherwise the current one is released and
  // value (when set) gets one reference.
  void SetObjectType(TObjectType* value);

  AnsiString Name;
  Word DataType = 0;
  Word Length = 0;  // characters for text, digits for decimals
  Word Scale = 0;
  int32_t Size = 0;  // bytes of the member's value
  Word AttributeNo = 0;
  TObjectType* Owner = nullptr;  // the type whose list holds the attribute (not counted)
  bool Fixed = false;            // fixed-length text

 private:
  TObjectType* object_type_ = nullptr;
};

// One step of a member path. Elements are linked both ways; destroying any element
// destroys the whole chain.
class TAttributeChain : public TObject {
  KESTRO_CLASS(TAttributeChain, TObject)
 public:
  // A new element after prev (nil for the outermost step). index is the number written
  // in brackets for an array element step and -1 for a named step.
  TAttributeChain(TAttribute* attribute, TAttributeChain* prev, int32_t index, bool elementStep);
  TAttributeChain(TAttribute* attribute, TAttributeChain* prev, int32_t index = -1)
      : TAttributeChain(attribute, prev, index, index != -1) {}
  ~TAttributeChain() override;
  TAttributeChain(const TAttributeChain&) = delete;
  TAttributeChain& operator=(const TAttributeChain&) = delete;

  TAttribute* Attribute() const { return attribute_; }
  int32_t Index() const { return index_; }
  bool IsElementStep() const { return element_step_; }
  TAttributeChain* Prev() const { return prev_; }
  TAttributeChain* Next() const { return next_; }
  TAttributeChain* First();
  TAttributeChain* Last();

  // The path from this element inwards: named steps joined by ".", element steps as
  // "[index]" without a dot before them.
  AnsiString GetText() const;

 private:
  TAttribute* attribute_;
  int32_t index_;
  bool element_step_;
  TAttributeChain* prev_ = nullptr;
  TAttributeChain* next_ = nullptr;
};

// The description of a structured value. Created with one reference.
class TObjectType : public TSharedObject {
  KESTRO_CLASS(TObjectType, TSharedObject)
 public:
  TObjectType() = default;
  // Frees the attributes.
  ~TObjectType() override;

  AnsiString Name;
  Word DataType = 0;  // 35 to 38
  int32_t Size = 0;   // for arrays the element count of the dimension

  // The owning attribute list: the creator fills an attribute, sets its Owner and adds it.
  TCRObjectList& Attributes() { return attributes_; }
  const TCRObjectList& Attributes() const { return attributes_; }
  void ClearAttributes() { attributes_.Clear(); }
  // The attribute at a 0-based position (the list's index check applies).
  TAttribute* GetAttribute(int index) const { return static_cast<TAttribute*>(attributes_.Items(index)); }
  int GetAttributeCount() const { return attributes_.Count(); }

  // The innermost element of the path's chain, or nil when the path does not resolve.
  // Names compare after upper-casing. The caller frees the chain.
  TAttributeChain* GetAttributeChain(std::string_view name) const;
  // The attribute at the end of the path, or nil.
  virtual TAttribute* FindAttribute(std::string_view name) const;
  // FindAttribute, raising Exception "Attribute <path> not found" for nil.
  TAttribute* AttributeByName(std::string_view name) const;
  // The outermost element of the path's chain (the caller frees the chain); raises the
  // same error when the path does not resolve.
  TAttributeChain* AttributeChainByName(std::string_view name) const;

 private:
  TCRObjectList attributes_;
};

// The abstract structured value.
class TDBObject : public TSharedObject {
  KESTRO_CLASS(TDBObject, TSharedObject)
 public:
  TDBObject() = default;
  // Releases the type still set (a subclass that drops it earlier uses
  // SetObjectType(nullptr), which leaves nothing to release here).
  ~TDBObject() override;

  TObjectType* ObjectType() const { return object_type_; }
  // The reference rule of TAttribute::SetObjectType.
  virtual void SetObjectType(TObjectType* value);
  // Whether the value as a whole is null; the base raises the abstract-method error.
  virtual bool GetIsNull() const;
  // The member's value: the base has no buffer (nil), reports it blank and says the
  // buffer belongs to the object (nothing for the caller to free).
  virtual void GetAttributeValue(std::string_view name, void*& valueBuf, uint16_t& len, bool& isBlank,
                                 bool& nativeBuffer);
  // Nothing in the base.
  virtual void SetAttributeValue(std::string_view name, const void* valueBuf, uint16_t len);
  // True in the base.
  virtual bool GetAttrIsNull(std::string_view name);

 private:
  TObjectType* object_type_ = nullptr;
};

}  // namespace kestro
