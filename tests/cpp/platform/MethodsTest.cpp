/*
 * Checks how TMethod values compare, call, clear and behave in a list. Methods are bound to
 * objects through Of or MethodOf, or built from free functions with or without a context pointer,
 * and the receivers record what reached them so that a test can tell which target ran. One test
 * also calls into a second translation unit that has a class of the same name, to show that the
 * two bindings stay apart. The counter plainCalls is shared at file level, so the test that reads
 * it resets it first.
 */
#include "platform/Methods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/Exceptions.h"

namespace kestro {
namespace methods_test {
// From MethodsOtherFileTest.cpp.
int CallTheOtherFilesChooser(int value);
// Gives the code part only: the object it was bound to is a local of that function and is gone on
// return, so the result is for comparing, not for calling.
const void* TheOtherFilesChooserCode();
}  // namespace methods_test

namespace {

class TReceiver : public TObject {
  KESTRO_CLASS(TReceiver, TObject)
 public:
  int calls = 0;
  TObject* lastSender = nullptr;
  void Changed(TObject* sender) {
    ++calls;
    lastSender = sender;
  }
  // Leaves calls alone, unlike Changed, so a count tells which of the two members ran.
  void Closed(TObject* sender) { lastSender = sender; }
  int Add(int a, int b) const { return a + b + bias; }
  // Makes the result of Add depend on the object: with bias 100, Add(1, 2) gives 103 only if the
  // call reached this receiver.
  int bias = 0;
};

class TDerivedReceiver : public TReceiver {
  KESTRO_CLASS(TDerivedReceiver, TReceiver)
};

int plainCalls = 0;
void PlainTick() { ++plainCalls; }
void OtherTick() {}
void ContextTick(void* context) { ++*static_cast<int*>(context); }

TEST(MethodsTest, SameMethodComparesCodeAndObject) {
  TReceiver a, b;
  int c1 = 0, c2 = 0;
  TNotifyEvent aChanged = TNotifyEvent::Of<&TReceiver::Changed>(&a);
  struct Case {
    const char* what;
    TNotifyEvent x, y;
    bool same;
  } cases[] = {
      {"same object and member", aChanged, MethodOf<&TReceiver::Changed>(&a), true},
      {"other member", aChanged, TNotifyEvent::Of<&TReceiver::Closed>(&a), false},
      {"other object", aChanged, TNotifyEvent::Of<&TReceiver::Changed>(&b), false},
      {"nil and nil", TNotifyEvent(), nullptr, true},
      {"method and nil", aChanged, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.same, SameMethod(c.x, c.y));
    // The swapped order must give the same answer, also when one side is nil.
    EXPECT_EQ(c.same, SameMethod(c.y, c.x));
  }

  using TProc = TMethod<void()>;
  EXPECT_TRUE(SameMethod(TProc(&PlainTick), TProc(&PlainTick)));
  EXPECT_FALSE(SameMethod(TProc(&PlainTick), TProc(&OtherTick)));
  EXPECT_TRUE(SameMethod(TProc(&ContextTick, &c1), TProc(&ContextTick, &c1)));
  EXPECT_FALSE(SameMethod(TProc(&ContextTick, &c1), TProc(&ContextTick, &c2)));
  EXPECT_EQ(nullptr, TProc(&PlainTick).Data());
  EXPECT_EQ(&c1, TProc(&ContextTick, &c1).Data());

  // Bound through a derived object, the object part is the same object.
  TDerivedReceiver d;
  EXPECT_TRUE(SameMethod(TNotifyEvent::Of<&TReceiver::Changed>(&d),
                         TNotifyEvent::Of<&TReceiver::Changed>(static_cast<TReceiver*>(&d))));
}

TEST(MethodsTest, CallsReachTheBoundTarget) {
  TReceiver r;
  TNotifyEvent changed = MethodOf<&TReceiver::Changed>(&r);
  ASSERT_TRUE(changed.Assigned());
  changed(&r);
  EXPECT_EQ(1, r.calls);
  EXPECT_EQ(&r, r.lastSender);

  r.bias = 100;
  TMethod<int(int, int)> add = MethodOf<&TReceiver::Add>(&r);
  EXPECT_EQ(103, add(1, 2));

  int count = 0;
  TMethod<void()> ctx(&ContextTick, &count);
  ctx();
  ctx();
  EXPECT_EQ(2, count);

  plainCalls = 0;
  TMethod<void()> plain = &PlainTick;
  plain();
  EXPECT_EQ(1, plainCalls);
}

// A class of the same name in an unnamed namespace of MethodsOtherFileTest.cpp, whose
// Choose answers otherwise: each file's method must reach its own class's function.
class TSameNamedChooser {
 public:
  int Choose(int value) { return value + offset; }
  int offset = 1;
};

TEST(MethodsTest, SameNamedClassesOfTwoFilesKeepTheirOwnThunks) {
  TSameNamedChooser chooser;
  const auto choose = TMethod<int(int)>::Of<&TSameNamedChooser::Choose>(&chooser);
  EXPECT_EQ(choose(4), 5);
  EXPECT_EQ(methods_test::CallTheOtherFilesChooser(4), 40);
  // Equal code would mean that one thunk serves both classes, and one of them would then run the
  // other's Choose: 4 + 1 against 4 * 10.
  EXPECT_NE(choose.Code(), methods_test::TheOtherFilesChooserCode());
}

TEST(MethodsTest, NilMethodIsUnassignedAndRaisesWhenCalled) {
  TNotifyEvent nil;
  EXPECT_FALSE(nil.Assigned());
  EXPECT_FALSE(static_cast<bool>(nil));
  EXPECT_TRUE(nil == nullptr);
  EXPECT_THROW(nil(nullptr), EInvalidOperation);

  TReceiver r;
  TNotifyEvent m = MethodOf<&TReceiver::Changed>(&r);
  m.Clear();
  EXPECT_FALSE(m.Assigned());
  // Binding no object gives nil.
  EXPECT_FALSE(TNotifyEvent::Of<&TReceiver::Changed>(static_cast<TReceiver*>(nullptr)).Assigned());
}

TEST(MethodsTest, CallbackListRemovesByIdentity) {
  TReceiver a, b;
  std::vector<TNotifyEvent> list = {MethodOf<&TReceiver::Changed>(&a), MethodOf<&TReceiver::Changed>(&b),
                                    MethodOf<&TReceiver::Closed>(&a)};
  // The search uses a freshly bound method, so it succeeds by comparing code and object, not by
  // finding a stored copy. Entry 0 has the same member but another object and must be passed over.
  auto it = std::find(list.begin(), list.end(), MethodOf<&TReceiver::Changed>(&b));
  ASSERT_NE(list.end(), it);
  EXPECT_EQ(1, it - list.begin());
  list.erase(it);
  // Changed and Closed of a are left; both run, but only Changed counts, hence 1 for a and 0 for
  // b.
  for (auto& m : list) m(nullptr);
  EXPECT_EQ(1, a.calls);
  EXPECT_EQ(0, b.calls);
}

}  // namespace
}  // namespace kestro
