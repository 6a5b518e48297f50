/*
 * Checks the reference count of shared objects and the way a shared object travels through a
 * Variant as a bare pointer. Objects are created with new at a count of 1 and end when the last
 * reference is given back, so the tests balance every AddRef with a release and never use delete.
 * Where a test forces a count that the checks refuse, it sets the count back to 1 before the
 * object can be let go.
 */
#include "datavalues/MemDataShared.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Exceptions.h"
#include "platform/Lists.h"

namespace kestro {
namespace {

// Counts its destructions; can force its count to show the release check.
class TCountingObject : public TSharedObject {
  KESTRO_CLASS(TCountingObject, TSharedObject)
 public:
  // The destructor writes through this pointer, so the counter must outlive the object.
  explicit TCountingObject(int* destroyed) : destroyed_(destroyed) {}
  ~TCountingObject() override { ++*destroyed_; }
  void ForceRefCount(int32_t n) { ref_count_ = n; }

 private:
  int* destroyed_;
};

namespace fake {
// Stands for the blob class, whose name the release message shows.
class TBlob : public TSharedObject {
  KESTRO_CLASS(TBlob, TSharedObject)
 public:
  void ForceRefCount(int32_t n) { ref_count_ = n; }
};
}  // namespace fake

TEST(MemDataShared, LastReleaseDestroys) {
  int destroyed = 0;
  auto* obj = new TCountingObject(&destroyed);
  EXPECT_EQ(obj->RefCount(), 1);
  obj->AddRef();
  EXPECT_EQ(obj->RefCount(), 2);
  obj->Release();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(obj->RefCount(), 1);
  obj->Release();
  EXPECT_EQ(destroyed, 1);

  TSharedObject::Release(nullptr);  // nothing happens
}

TEST(MemDataShared, ReleaseBelowOneFailsTheAssertionAndKeepsTheObject) {
  struct Case {
    int32_t count;
    const char* text;
  };
  const Case cases[] = {{0, "TCountingObject.Free RefCount = 0"}, {-3, "TCountingObject.Free RefCount = -3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int destroyed = 0;
    auto* obj = new TCountingObject(&destroyed);
    obj->ForceRefCount(c.count);
    try {
      obj->Release();
      ADD_FAILURE() << "no exception";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Text(), c.text);
      EXPECT_EQ(e.UnitName(), "MemData");
    }
    // A refused release must leave both the object and its count untouched; the lines below rely
    // on that to use the object again.
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(obj->RefCount(), c.count);
    // With the count still at 0 or -3 a further release would be refused too and the object would
    // leak; 1 makes the next one the last.
    obj->ForceRefCount(1);
    obj->Free();
    EXPECT_EQ(destroyed, 1);
  }

  auto* blob = new fake::TBlob();
  blob->ForceRefCount(0);
  try {
    blob->Release();
    ADD_FAILURE() << "no exception";
  } catch (const EAssertionFailed& e) {
    // The text holds the bare class name, without the enclosing namespace.
    EXPECT_EQ(e.Text(), "TBlob.Free RefCount = 0");
  }
  blob->ForceRefCount(1);
  blob->Release();
}

TEST(MemDataShared, HandleIsTheObjectItself) {
  auto* obj = new TVariantObject();
  void* first = obj->GetHandle();
  EXPECT_EQ(first, static_cast<TSharedObject*>(obj));
  EXPECT_EQ(obj->GetHandle(), first);
  obj->Release();
}

TEST(MemDataShared, VariantFormCarriesOnlyThePointer) {
  auto* obj = new TVariantObject();
  // Starting from a text shows that the conversion replaces whatever the variant held.
  Variant v("previous text");
  SharedObjectToVariant(obj, v);
  EXPECT_EQ(v.VType(), 0x400D);
  EXPECT_EQ(v.RefPointer(), static_cast<TObject*>(obj));
  EXPECT_EQ(obj->RefCount(), 1);

  EXPECT_EQ(TSharedObject::FromVariant(v), obj);
  Variant copy = v;  // a copy does not count either
  EXPECT_EQ(TSharedObject::FromVariant(copy), obj);
  EXPECT_EQ(obj->RefCount(), 1);
  // The variants hold no reference, so this single release destroys the object; v and copy then
  // dangle and must not be read.
  obj->Release();
}

TEST(MemDataShared, FromVariantOfOtherValues) {
  EXPECT_EQ(TSharedObject::FromVariant(Variant()), nullptr);
  EXPECT_EQ(TSharedObject::FromVariant(Variant::Null()), nullptr);
  // The right tag over a null pointer gives null, not an error.
  EXPECT_EQ(TSharedObject::FromVariant(Variant::ByRef(varSharedObject, nullptr)), nullptr);

  // Any other type is an internal error.
  TList list;
  const Variant wrongTags[] = {Variant(5), Variant("text"), Variant::ByRef(varByRef | varVariant, &list)};
  for (const Variant& v : wrongTags) {
    SCOPED_TRACE(v.VType());
    try {
      TSharedObject::FromVariant(v);
      ADD_FAILURE() << "no exception";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.UnitName(), "MemData");
    }
  }

  // The right tag over an object of another class.
  const Variant foreign = Variant::ByRef(varSharedObject, static_cast<TObject*>(&list));
  // A wrong tag raises an assertion, a wrong class the plain error. The assertion handler stands
  // first so that the two outcomes are told apart.
  try {
    TSharedObject::FromVariant(foreign);
    ADD_FAILURE() << "no exception";
  } catch (const EAssertionFailed&) {
    ADD_FAILURE() << "an assertion instead of the plain error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid SharedObject");
  }
}

TEST(MemDataShared, CheckSharedObjectRefusesAZeroCount) {
  int destroyed = 0;
  auto* obj = new TCountingObject(&destroyed);
  EXPECT_NO_THROW(CheckSharedObject(obj));
  // The object is still alive in memory; the zero count alone makes the check refuse it.
  obj->ForceRefCount(0);
  try {
    CheckSharedObject(obj);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid SharedObject");
  }
  obj->ForceRefCount(1);
  obj->Release();
}

TEST(MemDataShared, VariantObjectKeepsItsValue) {
  auto* obj = new TVariantObject();
  EXPECT_TRUE(obj->Value.IsEmpty());
  obj->Value = Variant(AnsiString(200, 'x'));  // a text the object must free with itself
  // The count goes to 2 and back to 1, which must not touch the value.
  obj->AddRef();
  obj->Release();
  EXPECT_EQ(obj->Value.AsString(), AnsiString(200, 'x'));
  obj->Release();
}

TEST(MemDataShared, CursorLeavesItsOperationToTheDriver) {
  auto* cursor = new TCRCursor();
  EXPECT_NO_THROW(cursor->Disconnect());
  EXPECT_THROW(cursor->CanFetch(), EAbstractError);
  cursor->Release();
}

}  // namespace
}  // namespace kestro
