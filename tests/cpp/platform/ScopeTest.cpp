/*
 * Checks the scope guards and the shared reference holder. ScopeExit runs its action whenever its
 * scope ends and ScopeFail only when an exception ends it, unless Dismiss was called first. The
 * reference tests use a stack object that counts AddRef and Release calls, so each copy, move,
 * adoption and detachment can be read off the count.
 */
#include "platform/Scope.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/SharedRef.h"

namespace kestro {
namespace {

TEST(Scope, ExitRunsOnEveryExitFailOnlyOnAnException) {
  int exits = 0, fails = 0;
  {
    ScopeExit e([&] { ++exits; });
    ScopeFail f([&] { ++fails; });
  }
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(fails, 0);
  try {
    ScopeExit e([&] { ++exits; });
    ScopeFail f([&] { ++fails; });
    throw std::runtime_error("step");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(exits, 2);
  EXPECT_EQ(fails, 1);
  {
    ScopeExit e([&] { ++exits; });
    ScopeFail f([&] { ++fails; });
    e.Dismiss();
    f.Dismiss();
  }
  EXPECT_EQ(exits, 2);
  EXPECT_EQ(fails, 1);
}

// A guard made inside a catch block (an exception already in flight) still sees a normal
// exit of its own scope.
TEST(Scope, FailInsideAHandlerCountsOnlyNewExceptions) {
  int fails = 0;
  try {
    throw std::runtime_error("outer");
  } catch (...) {
    // The guard must compare the exceptions in flight at its end with those at its start; merely
    // asking whether one exists could count "outer".
    ScopeFail f([&] { ++fails; });
  }
  EXPECT_EQ(fails, 0);
}

TEST(Scope, TheFirstFailureWinsOverAThrowingAction) {
  try {
    ScopeFail f([] { throw std::logic_error("undo"); });
    // Destroyed first, during unwinding. An exception leaving a destructor then would end the
    // program through std::terminate, so both guards have to keep their action's exception inside.
    ScopeExit e([] { throw std::logic_error("cleanup"); });
    throw std::runtime_error("step");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "step");
  }
  // On a normal exit the action's own exception is the one that leaves.
  EXPECT_THROW({ ScopeExit e([] { throw std::logic_error("cleanup"); }); }, std::logic_error);
}

class TCounted {
 public:
  void AddRef() { ++count; }
  void Release() {
    if (--count == 0) ++freed;
  }
  // Starts at 1 for the creator's own reference, which Adopt takes over later.
  int count = 1;
  // Counts how often the count reached zero; nothing is deleted, because the tests keep the object
  // on the stack.
  int freed = 0;
};

TEST(SharedRef, PairsAddRefWithRelease) {
  TCounted obj;
  {
    auto a = TSharedRef<TCounted>::Retain(&obj);
    EXPECT_EQ(obj.count, 2);
    TSharedRef<TCounted> b = a;
    EXPECT_EQ(obj.count, 3);
    TSharedRef<TCounted> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(c.Get(), &obj);
    // A move hands the reference over without AddRef or Release, so the count stays at 3.
    EXPECT_EQ(obj.count, 3);
    c = TSharedRef<TCounted>();
    EXPECT_EQ(obj.count, 2);
  }
  EXPECT_EQ(obj.count, 1);
  {
    auto owner = TSharedRef<TCounted>::Adopt(&obj);  // takes over the creator's reference
    EXPECT_EQ(obj.count, 1);
  }
  EXPECT_EQ(obj.count, 0);
  EXPECT_EQ(obj.freed, 1);

  TCounted other;
  auto held = TSharedRef<TCounted>::Retain(&other);
  // Detach empties the holder without calling Release: the creator's reference and the detached
  // one remain, which makes 2.
  TCounted* given = held.Detach();
  EXPECT_FALSE(held);
  EXPECT_EQ(given->count, 2);
  auto none = TSharedRef<TCounted>::Retain(nullptr);
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace kestro
