/*
 * Keeps two kinds of links between components consistent: ownership, and mutual free notification.
 * Both are raw pointers held in lists, so the destructor has to remove this object from the lists
 * of others before its memory goes. It settles the notification links first, then the owned
 * components, and its owner's list last.
 */
#include "platform/Components.h"

#include <algorithm>

#include "platform/Exceptions.h"

namespace kestro {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // The components that hold this one learn of it first; each leaves the other's list.
  while (!free_notifies_.empty()) {
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    // Both sides are unlinked before the call, so the receiver no longer holds this pointer in its
    // list.
    Unlink(other->free_notifies_, this);
    // The derived part of this object is already destroyed here, so an override may compare the
    // pointer but not use it as its derived type.
    other->Notification(this, opRemove);
  }
  // Each owned component takes itself out of components_ while it is destroyed.
  while (!components_.empty()) delete components_.back();
  if (owner_ != nullptr) {
    auto& siblings = owner_->components_;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    // Without this, an owner in its own destructor loop would find the same pointer at the back
    // and delete it twice.
    if (it != siblings.end()) siblings.erase(it);
  }
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) RaiseListIndexError(index);
  return components_[static_cast<size_t>(index)];
}

void TComponent::Unlink(std::vector<TComponent*>& list, const TComponent* component) {
  list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end())
    free_notifies_.push_back(component);
  if (std::find(component->free_notifies_.begin(), component->free_notifies_.end(), this) ==
      component->free_notifies_.end())
    component->free_notifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  Unlink(free_notifies_, component);
  Unlink(component->free_notifies_, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace kestro
