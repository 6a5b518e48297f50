/*
 * Keeps an owner's list of raw pointers valid in both directions: construction adds a component
 * and destruction removes it.
 */
#include "dataaccess/CRVioComponent.h"

#include <algorithm>

#include "platform/Exceptions.h"

namespace kestro {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Each owned component takes itself out of components_ while it is destroyed.
  while (!components_.empty()) delete components_.back();
  if (owner_ != nullptr) {
    auto& siblings = owner_->components_;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    // During the owner's own destruction this drops the last entry, so its loop moves on and ends.
    if (it != siblings.end()) siblings.erase(it);
  }
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) RaiseListIndexError(index);
  return components_[static_cast<size_t>(index)];
}

}  // namespace kestro
