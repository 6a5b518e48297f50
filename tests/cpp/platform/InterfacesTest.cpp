/*
 * Checks that copies, moves and assignments of IntfPtr keep the reference count exact, and that
 * the last Release destroys the object.
 */
#include <gtest/gtest.h>

#include "platform/Interfaces.h"

namespace kestro {
namespace {

class TCounted : public TInterfacedObject {
 public:
  explicit TCounted(int* destroyed) : destroyed_(destroyed) {}
  ~TCounted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(Interfaces, LastReleaseFreesTheObject) {
  int destroyed = 0;
  auto* obj = new TCounted(&destroyed);
  // This manual reference keeps the object alive after the smart pointers are gone, so RefCount
  // can be read throughout and the final Release is explicit.
  EXPECT_EQ(obj->AddRef(), 1);
  {
    IntfPtr<IInterface> a(obj);
    IntfPtr<IInterface> b = a;
    IntfPtr<IInterface> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(obj->RefCount(), 3);
    a = c;  // self-sharing assignment keeps the count right
    EXPECT_EQ(obj->RefCount(), 3);
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(obj->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace kestro
