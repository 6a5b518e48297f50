/*
 * Class tests start at a record itself and follow parent_ upward until a match or a null parent,
 * which TObject's record has.
 */
#include "platform/Classes.h"

namespace kestro {

bool TClass::InheritsFrom(const TClass* other) const {
  for (const TClass* c = this; c != nullptr; c = c->parent_) {
    if (c == other) return true;
  }
  return false;
}

bool TClass::InheritsFromName(std::string_view name) const {
  for (const TClass* c = this; c != nullptr; c = c->parent_) {
    // Compares characters, so two distinct records with equal names both match.
    if (name == c->name_) return true;
  }
  return false;
}

const TClass* TObject::StaticClass() {
  static const TClassFor<TObject, TClass> info("TObject", nullptr);
  return &info;
}

}  // namespace kestro
