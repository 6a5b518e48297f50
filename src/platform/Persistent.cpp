/*
 * Settles the default assignment by double dispatch: Assign hands the work to the source's
 * AssignTo, whose base version turns back to the target's AssignError, which throws.
 */
#include "platform/Persistent.h"

#include "platform/Exceptions.h"

namespace kestro {

void TPersistent::Assign(const TPersistent* source) {
  // AssignError never returns, so the dereference below cannot meet null.
  if (source == nullptr) AssignError(nullptr);
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const {
  if (dest == nullptr) throw EAssignError("Cannot assign a " + ClassName() + " to a nil");
  dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const {
  const AnsiString sourceName = source != nullptr ? source->ClassName() : AnsiString("nil");
  throw EAssignError("Cannot assign a " + sourceName + " to a " + ClassName());
}

void TPersistent::DefinePublishedProperties(TFiler*) {}

void TPersistent::DefineProperties(TFiler*) {}

}  // namespace kestro
