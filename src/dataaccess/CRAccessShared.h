// The base of reference-counted values that carry their own null state and text form.
//
// A TCRSharedObject is a TSharedObject (reference count 1 at creation, freed by its last
// Release) with a null flag, True at creation. Setting its text or assigning a non-null
// value makes it non-null; SetIsNull(True) makes it null again. A value class supplies the
// text form (GetAsString), parses text in SetAsString before calling the base, and copies
// its value in Assign before or after the base copies the null flag.
#pragma once

#include <string_view>

#include "datavalues/MemDataShared.h"
#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

class TCRSharedObject : public TSharedObject {
  KESTRO_CLASS(TCRSharedObject, TSharedObject)
 public:
  TCRSharedObject() = default;

  virtual bool IsNull() const { return is_null_; }
  virtual void SetIsNull(bool value) { is_null_ = value; }
  // The value as text; supplied by the value class.
  virtual AnsiString GetAsString() const = 0;
  // Clears the null flag; a value class parses the text first.
  virtual void SetAsString(std::string_view text);
  // Copies Source's null flag; a value class copies its value as well. Source must not be
  // nil (assertion).
  virtual void Assign(const TCRSharedObject* source);

 private:
  bool is_null_ = true;
};

}  // namespace kestro
