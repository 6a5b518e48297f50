/*
 * Exercises the metaclass objects and the exception types. TSquareMeta derives from TShapeMeta
 * just as TSquare derives from TShape, so a class function such as Corners is an ordinary virtual
 * call on the metaclass object, and objects made from a metaclass report that class at run time.
 */
#include <gtest/gtest.h>

#include "platform/Exceptions.h"

namespace kestro {
namespace {

struct TShapeMeta : TClass {
  using TClass::TClass;
  virtual int Corners() const { return 0; }
};
class TShape : public TObject {
  KESTRO_CLASS_META(TShape, TObject, TShapeMeta)
};
struct TSquareMeta : TShapeMeta {
  using TShapeMeta::TShapeMeta;
  int Corners() const override { return 4; }
};
class TSquare : public TShape {
  KESTRO_CLASS_META(TSquare, TShape, TSquareMeta)
};

TEST(Classes, NamesParentsAndClassFunctions) {
  // The pointer has the parent's metaclass type, so the 4 expected from Corners below has to come
  // through the override.
  const TShapeMeta* ref = TSquare::StaticClass();
  EXPECT_STREQ(ref->Name(), "TSquare");
  EXPECT_EQ(ref->ClassParent(), TShape::StaticClass());
  EXPECT_TRUE(ref->InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(TShape::StaticClass()->InheritsFrom(ref));
  EXPECT_TRUE(ref->InheritsFromName("TShape"));
  EXPECT_EQ(ref->Corners(), 4);
  EXPECT_EQ(TShape::StaticClass()->Corners(), 0);

  std::unique_ptr<TObject> obj(ref->CreateInstance());
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->ClassName(), "TSquare");
  EXPECT_TRUE(obj->Is<TShape>());
  EXPECT_TRUE(IsA<TSquare>(obj.get()));
  EXPECT_FALSE(IsA<TSquare>(nullptr));
}

TEST(Exceptions, AssertionIsAnOrdinaryException) {
  try {
    KESTRO_ASSERT(1 + 1 == 3, "MemData");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), "EAssertionFailed");
    auto& a = dynamic_cast<const EAssertionFailed&>(e);
    EXPECT_EQ(a.UnitName(), "MemData");
    EXPECT_GT(a.Line(), 0);
    // The expected text takes its line number from the exception itself, so moving the assertion
    // does not break the test.
    EXPECT_EQ(e.Message(), "Assertion failed (MemData, line " + std::to_string(a.Line()) + ")");
  }
  try {
    RaiseListIndexError(5);
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index (5) out of bounds");
  }
}

}  // namespace
}  // namespace kestro
