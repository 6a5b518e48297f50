// Hub messages: the constructors' checks, what each message owns and frees, the text forms.
#include <gtest/gtest.h>

#include <thread>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "secure/web/ScSignalRMessages.h"

namespace kestro {
namespace {

// Counts how often objects of the class are freed.
class TTracked : public TObject {
  KESTRO_CLASS(TTracked, TObject)
 public:
  // The counter is written from the destructor, so the int must outlive the object. In each test
  // it is declared before the message that may free the object.
  explicit TTracked(int* freed) : freed_(freed) {}
  ~TTracked() override { ++*freed_; }

 private:
  int* freed_;
};

// The variant holds the bare pointer and frees nothing by itself. Whether the object dies with a
// message is decided by the message's own ownership rules, which the tests below check.
Variant Obj(TObject* obj) { return Variant::ByRef(varByRef, obj); }

TEST(SignalRMessages, ConstructorChecks) {
  ExpectError<ArgumentException>([] { TScInvocationMessage m("1", "", {}, false, false, {}); }, "Target");
  ExpectError<ArgumentException>([] { TScStreamInvocationMessage m("1", "", {}, false, {}); }, "Target");
  // The error "x" and the result flag set to true exclude each other, whatever value comes with
  // them.
  ExpectError<ArgumentException>([] { TScCompletionMessage m("1", "x", Variant(1), true); },
                                 "Expected either \"Error\" or \"Result\" to be provided, but not both");
  // HasResult reports the flag passed in and not whether the value is filled: an empty Variant
  // with true still counts as a result.
  TScCompletionMessage resultOnly("1", "", Variant(), true);
  EXPECT_TRUE(resultOnly.HasResult());
  TScCompletionMessage errorOnly("1", "x", Variant(), false);
  EXPECT_EQ(errorOnly.Error(), "x");
}

TEST(SignalRMessages, ArgumentObjectsFreedOnlyWhenOwned) {
  for (bool owns : {true, false}) {
    int freed = 0;
    auto* a = new TTracked(&freed);
    auto* b = new TTracked(&freed);
    {
      // The integer between the two objects shows that freeing passes over arguments that are not
      // objects. The inner block ends the message before the counter is read.
      TScInvocationMessage m("1", "Send", {Obj(a), Variant(5), Obj(b)}, false, owns, {});
    }
    EXPECT_EQ(freed, owns ? 2 : 0) << owns;
    // Without ownership both objects are still alive here, so the test frees them itself.
    if (!owns) {
      delete a;
      delete b;
    }
  }
  // A refused message leaves the objects with the caller.
  int freed = 0;
  // This object lives on the stack. A message that freed it would both raise the counter and
  // delete memory that never came from new.
  TTracked kept(&freed);
  // Ownership is requested with true, but the empty target makes the constructor throw, and
  // ownership passes only to a message that was fully built.
  EXPECT_THROW(TScInvocationMessage("1", "", {Obj(&kept)}, false, true, {}), ArgumentException);
  EXPECT_EQ(freed, 0);
}

TEST(SignalRMessages, ResultAndItemObjectsFreedWithMessage) {
  int freed = 0;
  { auto m = TScCompletionMessage::WithResult("1", Obj(new TTracked(&freed))); }
  // No ownership flag is passed for a result or a stream item: the message frees it regardless.
  // The counter runs on, 1 after the completion and 2 after the item.
  EXPECT_EQ(freed, 1);
  { TScStreamItemMessage m("1", Obj(new TTracked(&freed))); }
  EXPECT_EQ(freed, 2);
  auto empty = TScCompletionMessage::Empty("2");
  EXPECT_FALSE(empty->HasResult());
  EXPECT_TRUE(empty->Result().IsEmpty());
  auto withError = TScCompletionMessage::WithError("3", "bad");
  EXPECT_EQ(withError->Error(), "bad");
  EXPECT_FALSE(withError->HasResult());
}

TEST(SignalRMessages, SetHeadersCopies) {
  TScCancelInvocationMessage m("1");
  EXPECT_EQ(m.Headers(), nullptr);
  TStrValueStringList list;
  list.Add("a", "1");
  m.SetHeaders(&list);
  // The source list is changed after SetHeaders. The message must still show one header, a=1,
  // which proves that it keeps a copy and not the caller's list.
  list.SetValue("a", "2");
  list.Add("b", "3");
  ASSERT_NE(m.Headers(), nullptr);
  EXPECT_EQ(m.Headers()->Count(), 1);
  EXPECT_EQ(m.Headers()->Values("a"), "1");
  m.SetHeaders(&list);  // an existing list is cleared and refilled
  EXPECT_EQ(m.Headers()->Count(), 2);
  EXPECT_EQ(m.Headers()->Values("a"), "2");
  m.SetHeaders(nullptr);
  EXPECT_EQ(m.Headers(), nullptr);
}

TEST(SignalRMessages, TextForms) {
  // With no stream ids the brackets keep both their inner spaces, which gives "[  ]" with two
  // spaces.
  TScInvocationMessage invocation("1", "Send", {Variant(5), Variant(AnsiString("a"))}, false, false, {});
  EXPECT_EQ(invocation.ToString(), "InvocationMessage { InvocationId: \"1\", Target: \"Send\", Arguments: [ 5, a ], StreamIds: [  ] }");
  // An empty Variant and a Null one print alike, as <null>.
  TScStreamInvocationMessage stream("2", "Count", {Variant(), Variant::Null()}, false, {"s1", "s2"});
  EXPECT_EQ(stream.ToString(), "StreamInvocation { InvocationId: \"2\", Target: \"Count\", Arguments: [ <null>, <null> ], StreamIds: [ s1, s2 ] }");
  // An empty first item gets no separator after it.
  TScInvocationMessage blank("3", "T", {Variant(AnsiString("")), Variant(7)}, false, false, {"", "x"});
  EXPECT_EQ(blank.ArgumentsToString(), "7");
  EXPECT_EQ(blank.StreamIdsToString(), "x");

  // With an error the Result part is left out entirely. With a result, the empty error prints as
  // <null> without quotes and the result follows it.
  EXPECT_EQ(TScCompletionMessage::WithError("1", "x")->ToString(), "Completion { InvocationId: \"1\", Error: \"x\" }");
  EXPECT_EQ(TScCompletionMessage::WithResult("1", Variant::Null())->ToString(),
            "Completion { InvocationId: \"1\", Error: <null>, Result: <null> }");
  EXPECT_EQ(TScCompletionMessage::WithResult("1", Variant(42))->ToString(),
            "Completion { InvocationId: \"1\", Error: <null>, Result: 42 }");
  EXPECT_EQ(TScStreamItemMessage("4", Variant()).ToString(), "StreamItem { InvocationId: \"4\", Item: <null> }");
  EXPECT_EQ(TScStreamItemMessage("4", Variant(AnsiString("v"))).ToString(),
            "StreamItem { InvocationId: \"4\", Item: v }");
}

TEST(SignalRMessages, PingInstanceIsShared) {
  // Each thread writes its own slot, and the slots are read only after both joins, so no lock is
  // needed. Both threads may make the first call to Instance at the same time.
  TScPingMessage* seen[2] = {};
  std::thread t1([&] { seen[0] = TScPingMessage::Instance(); });
  std::thread t2([&] { seen[1] = TScPingMessage::Instance(); });
  t1.join();
  t2.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(TScPingMessage::Instance(), seen[0]);
}

// Receives the events through the context pointer and keeps what it was called with.
struct TCallbackTarget {
  int calls = 0;
  void* lastData = nullptr;
  TObject* lastSender = nullptr;
  // The call is recorded before the throw, so the test can see that the handler ran although its
  // exception never comes out of FireFirstEvent.
  static void Raise(void* context, TObject* sender, void* data) {
    auto* self = static_cast<TCallbackTarget*>(context);
    ++self->calls;
    self->lastSender = sender;
    self->lastData = data;
    throw Exception("callback failed");
  }
  static void Count(void* context, TObject*, void*) { ++static_cast<TCallbackTarget*>(context)->calls; }
};

TEST(SignalRMessages, InvocationCallerEvents) {
  TCallbackTarget target;
  TScInvocationCaller caller;
  int data = 0;
  caller.FireFirstEvent(&data);  // nothing assigned: nothing happens
  caller.FirstEvent = TScInvocationCaller::TEvent(&TCallbackTarget::Raise, &target);
  caller.ThirdEvent = TScInvocationCaller::TEvent(&TCallbackTarget::Count, &target);
  EXPECT_NO_THROW(caller.FireFirstEvent(&data));
  EXPECT_EQ(target.calls, 1);
  EXPECT_EQ(target.lastSender, &caller);
  EXPECT_EQ(target.lastData, &data);
  // SecondEvent has no handler, so the count stays at 1 from the first event.
  caller.FireSecondEvent(&data);
  EXPECT_EQ(target.calls, 1);

  TScInvocationCaller copy;
  copy.Assign(&caller);
  EXPECT_TRUE(copy.FirstEvent == caller.FirstEvent);
  EXPECT_FALSE(copy.SecondEvent.Assigned());
  // The copied handler still carries the original context, so the call lands in the same target: 1
  // from the first event plus 1 gives 2.
  copy.FireThirdEvent(nullptr);
  EXPECT_EQ(target.calls, 2);
  TStrValueStringList other;
  // A string list is no invocation caller, so the assignment is refused with an exception instead
  // of being ignored.
  EXPECT_THROW(caller.AssignTo(&other), EAssignError);
}

}  // namespace
}  // namespace kestro
