// A component: a persistent object with an owner and a name.
//
// An owner holds the components created with it as their owner and frees them when it is
// freed itself (the last one first); a component freed before its owner leaves the owner's
// list. A component without an owner is freed by whoever created it.
//
// Free notification: a component that holds a reference to another one asks it with
// FreeNotification to be told when it goes; the one being freed calls Notification(itself,
// opRemove) on each of them first. The link goes both ways, so whichever of the two is
// freed first leaves the other's list, and RemoveFreeNotification undoes it.
//
// This is the small part of a component framework that the I/O handlers and the
// components holding a storage need; there is no streaming or name checking here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Persistent.h"
#include "platform/Types.h"

namespace kestro {

enum TOperation : uint8_t { opInsert, opRemove };

class TComponent : public TPersistent {
  KESTRO_CLASS(TComponent, TPersistent)
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& value) { name_ = value; }

  // The components this one owns, in the order they were created.
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // EListError "List index (<n>) out of bounds" outside 0 .. ComponentCount - 1.
  TComponent* Components(int index) const;

  // component is told (Notification(this, opRemove)) before this one is freed; nil or this
  // component itself is ignored, and asking twice registers once.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  // Another component is going (opRemove): drop every reference to it. The base does
  // nothing.
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  static void Unlink(std::vector<TComponent*>& list, const TComponent* component);

  TComponent* owner_;
  AnsiString name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;  // told when this one goes, and telling it in turn
};

}  // namespace kestro
