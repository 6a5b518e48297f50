/*
 * Checks the reference-counted, nullable value base through a small integer subclass, calling
 * through base references where the virtual overrides matter. The null flag lives in the base and
 * the number in the subclass, so the tests look at both after a step, failed steps included.
 * Values on the stack are not released by hand; the release test builds its value with new,
 * because the last Release deletes the object.
 */
#include "dataaccess/CRAccessShared.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Numbers.h"

namespace kestro {
namespace {

// A shared integer value that parses its text, the way value classes derive from the base.
class TTestInteger : public TCRSharedObject {
  KESTRO_CLASS(TTestInteger, TCRSharedObject)
 public:
  explicit TTestInteger(int* destroyed = nullptr) : destroyed_(destroyed) {}
  ~TTestInteger() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }

  // The flag wins over the number: after "42" and then SetIsNull(true), value still holds 42 but
  // the text is empty.
  AnsiString GetAsString() const override { return IsNull() ? AnsiString() : IntToStr(value); }
  void SetAsString(std::string_view text) override {
    value = StrToInt(AnsiString(text));  // a bad text raises before the base clears the null flag
    TCRSharedObject::SetAsString(text);
  }
  // The base call comes first and raises on a null source, so value is untouched in that case. A
  // source of another class passes on its null flag but no number.
  void Assign(const TCRSharedObject* source) override {
    TCRSharedObject::Assign(source);
    if (auto* s = dynamic_cast<const TTestInteger*>(source)) value = s->value;
  }

  int32_t value = 0;

 private:
  int* destroyed_;
};

TEST(CRSharedObjectTest, NewValueIsNullWithOneReference) {
  TTestInteger v;
  EXPECT_EQ(v.RefCount(), 1);
  EXPECT_TRUE(v.IsNull());
  EXPECT_TRUE(v.Is<TSharedObject>());
}

TEST(CRSharedObjectTest, TextAndNullFlagThroughTheBase) {
  TTestInteger v;
  TCRSharedObject& base = v;
  base.SetAsString("42");
  EXPECT_FALSE(base.IsNull());
  EXPECT_EQ(base.GetAsString(), "42");
  EXPECT_EQ(v.value, 42);

  EXPECT_THROW(base.SetAsString("forty"), EConvertError);
  EXPECT_EQ(base.GetAsString(), "42");

  base.SetIsNull(true);
  EXPECT_TRUE(base.IsNull());
  EXPECT_EQ(base.GetAsString(), "");

  // A bad text leaves a null value null.
  EXPECT_THROW(base.SetAsString("x"), EConvertError);
  EXPECT_TRUE(base.IsNull());
  base.SetIsNull(false);
  EXPECT_FALSE(base.IsNull());
}

TEST(CRSharedObjectTest, AssignCopiesTheNullFlagAndTheValue) {
  TTestInteger source;
  TTestInteger target;
  TCRSharedObject& base = target;

  source.SetAsString("7");
  base.Assign(&source);
  EXPECT_FALSE(target.IsNull());
  EXPECT_EQ(target.GetAsString(), "7");

  TTestInteger null;
  base.Assign(&null);
  EXPECT_TRUE(target.IsNull());

  EXPECT_THROW(base.Assign(nullptr), EAssertionFailed);
  EXPECT_TRUE(target.IsNull());
}

TEST(CRSharedObjectTest, LastReleaseFreesTheValue) {
  int destroyed = 0;
  auto* v = new TTestInteger(&destroyed);
  v->AddRef();
  EXPECT_EQ(v->RefCount(), 2);
  v->Release();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(v->RefCount(), 1);
  v->Release();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace kestro
