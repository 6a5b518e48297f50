// A component: a persistent object with an owner and a name.
//
// An owner holds the components created with it as their owner and frees them when it is
// freed itself (the last one first); a component freed before its owner leaves the owner's
// list. A component without an owner is freed by whoever created it.
//
// This is the small part of a component framework that the I/O handlers need; there is no
// streaming, notification or name checking here.
#pragma once

#include <vector>

#include "platform/Persistent.h"
#include "platform/Types.h"

namespace kestro {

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

 private:
  TComponent* owner_;
  AnsiString name_;
  std::vector<TComponent*> components_;
};

}  // namespace kestro
