// Custom variant types.
//
// A custom variant type is a process-wide object that gives the variants of its type
// code their behaviour. Creating the object registers it under the next free code
// (CFirstUserType = 0x110 upwards; a code is never handed out twice in one process);
// destroying it unregisters the code. A variant of a custom type holds the code and a
// payload pointer (Variant::CustomPayload) that the variant owns: the type's Clear frees
// it, the type's Copy gives a copy its own payload.
//
// How Variant uses the hooks:
//  - clearing or overwriting the variant: Clear (frees the payload; the variant then
//    becomes Empty by itself: Clear must not touch the variant otherwise);
//  - copying: Copy (dest is Empty; the hook installs a new payload with Variant::SetCustom).
//    By-reference variants never reach Copy: only their pointer is copied;
//  - VarAsType and the As... getters from the custom type to another: CastTo; from
//    another type to the custom type: Cast (dest is Empty);
//  - comparisons: a non-Null operand of another type is first cast to the custom type
//    with Cast, then Compare decides (Null sorts first, as always);
//  - arithmetic: BinaryOp, after casting the other operand to the custom type (Null gives
//    Null before any hook runs);
//  - VarTypeAsText: TypeName.
// The defaults raise "Invalid variant type cast" (Cast, CastTo) or "Invalid variant
// operation" (Compare, BinaryOp). Hooks may run on any thread at once: a type object
// keeps no per-call state.
#pragma once

#include "platform/Classes.h"
#include "platform/Variant.h"

namespace kestro {

class TCustomVariantType : public TObject {
  KESTRO_CLASS(TCustomVariantType, TObject)
 public:
  // Registers the type. Raises EVariantError "Too many custom variant types have been
  // registered" when the codes are used up.
  TCustomVariantType();
  ~TCustomVariantType() override;
  TCustomVariantType(const TCustomVariantType&) = delete;
  TCustomVariantType& operator=(const TCustomVariantType&) = delete;

  TVarType VarType() const { return var_type_; }
  // The name VarTypeAsText shows (the class name unless overridden).
  virtual AnsiString TypeName() const { return ClassName(); }

  // Frees the payload of v.
  virtual void Clear(Variant& v) const = 0;
  // Gives dest (Empty) this type and a payload of its own copied from src's.
  virtual void Copy(Variant& dest, const Variant& src) const = 0;
  // Negative when left < right, 0 when equal, positive when greater; both of this type.
  virtual int Compare(const Variant& left, const Variant& right) const;
  // dest (Empty) := src, a variant of another type, as a value of this type.
  virtual void Cast(Variant& dest, const Variant& src) const;
  // dest (Empty) := src, of this type, converted to varType (a standard or custom code).
  virtual void CastTo(Variant& dest, const Variant& src, TVarType varType) const;
  // left := left op right; both of this type when called by Variant.
  virtual void BinaryOp(Variant& left, const Variant& right, TVarOp op) const;
  // The object behind a variant's payload, for reaching its published properties
  // (nullptr when the payload is no object).
  virtual TObject* GetInstance(const Variant& v) const;

 private:
  TVarType var_type_;
};

// A custom type whose payload is an object with published properties.
class TPublishableVariantType : public TCustomVariantType {
  KESTRO_CLASS(TPublishableVariantType, TCustomVariantType)
 public:
  TObject* GetInstance(const Variant& v) const override = 0;
};

// The registered type of a code; nullptr when none is registered under it.
const TCustomVariantType* FindCustomVariantType(TVarType code) noexcept;

}  // namespace kestro
