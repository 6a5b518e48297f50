// The component base: an owner frees the components it owns, the last one first, and a
// component freed before its owner leaves the owner's list.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Components.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

struct TDestroyFlag : TComponent {
  TDestroyFlag(TComponent* owner, std::vector<AnsiString>& log, const char* name) : TComponent(owner), log_(log) {
    SetName(name);
  }
  ~TDestroyFlag() override { log_.push_back(Name()); }
  std::vector<AnsiString>& log_;
};

TEST(Components, OwnerFreesWhatItOwns) {
  std::vector<AnsiString> log;
  auto* owner = new TComponent();
  EXPECT_EQ(owner->Owner(), nullptr);
  auto* first = new TDestroyFlag(owner, log, "first");
  new TDestroyFlag(owner, log, "second");
  auto* third = new TDestroyFlag(owner, log, "third");
  EXPECT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(first->Owner(), owner);
  EXPECT_EQ(owner->Components(2), third);
  EXPECT_THROW(owner->Components(3), EListError);

  delete first;  // leaves the owner's list
  EXPECT_EQ(owner->ComponentCount(), 2);
  delete owner;
  EXPECT_EQ(log, (std::vector<AnsiString>{"first", "third", "second"}));
}

}  // namespace
}  // namespace kestro
