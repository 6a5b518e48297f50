// Objects that can copy their state from one another.
//
// `target.Assign(source)` asks the source to copy itself into the target through the
// source's AssignTo. A class that can take the state of another overrides Assign (and
// calls the inherited Assign for sources it does not know); a class that can give its state
// to another overrides AssignTo (and calls the inherited AssignTo for targets it does not
// know). When neither side knows the other, EAssignError "Cannot assign a <source class> to
// a <target class>" is raised ("nil" stands for a missing source).
#pragma once

#include "platform/Classes.h"

namespace kestro {

class TPersistent : public TObject {
  KESTRO_CLASS(TPersistent, TObject)
 public:
  virtual void Assign(const TPersistent* source);
  virtual void AssignTo(TPersistent* dest) const;

 protected:
  // Raises EAssignError for assigning source to this object.
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

}  // namespace kestro
