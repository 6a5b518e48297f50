#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/CLRClasses.h"

namespace kestro {
namespace {

// A subclass with a name of its own: cloned as the plain exception.
KESTRO_EXCEPTION(EMyArgument, ArgumentException);

// --- Exceptions ---------------------------------------------------------------------------

TEST(CLRExceptions, CloneChoosesTheClassByExactName) {
  struct Case {
    std::unique_ptr<Exception> original;
    const char* clonedClass;
  };
  Case cases[] = {
      {std::make_unique<ArgumentException>("m1"), "ArgumentException"},
      {std::make_unique<InvalidDataException>("m2"), "InvalidDataException"},
      {std::make_unique<InvalidOperationException>("m3"), "InvalidOperationException"},
      {std::make_unique<JSONException>("m4"), "JSONException"},
      {std::make_unique<OperationCanceledException>("m5"), "OperationCanceledException"},
      {std::make_unique<NotSupportedException>("m6"), "Exception"},
      {std::make_unique<EMyArgument>("m7"), "Exception"},
      {std::make_unique<EConvertError>("m8"), "Exception"},
      {std::make_unique<AggregateException>("m9"), "Exception"},
      {std::make_unique<Exception>("m10"), "Exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.original->ClassName());
    auto clone = CloneCLRException(c.original.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone.get(), c.original.get());
    EXPECT_EQ(clone->ClassName(), c.clonedClass);
    EXPECT_EQ(clone->Message(), c.original->Message());
  }
  EXPECT_EQ(CloneCLRException(nullptr), nullptr);
}

TEST(CLRExceptions, AggregateJoinsMessagesAndOwnsItsParts) {
  AggregateException::TExceptionList parts;
  parts.push_back(std::make_unique<Exception>(""));
  parts.push_back(std::make_unique<ArgumentException>("A"));
  parts.push_back(std::make_unique<Exception>(""));
  parts.push_back(std::make_unique<InvalidOperationException>("B"));
  const Exception* second = parts[1].get();
  AggregateException e(std::move(parts));
  // No separator while the text is still empty; one before every later part.
  EXPECT_EQ(e.Message(), "A\r\n\r\nB");
  ASSERT_EQ(e.InnerExceptionCount(), 4);
  EXPECT_EQ(e.InnerException(1), second);
  EXPECT_EQ(e.InnerException(3)->ClassName(), "InvalidOperationException");

  // A copy (as a throw may make) shares the parts; the last one frees them.
  auto copy = std::make_unique<AggregateException>(e);
  EXPECT_EQ(copy->InnerException(1), second);
  EXPECT_EQ(AggregateException().Message(), "");
  EXPECT_EQ(AggregateException().InnerExceptionCount(), 0);
}

// --- Token ---------------------------------------------------------------------------------

// Callbacks with a context: a counter, or a failure to raise.
struct TCallLog {
  std::vector<std::string> calls;
};

struct TCallbackSpec {
  explicit TCallbackSpec(TCallLog* aLog = nullptr, std::string aName = "", int aFailure = 0,
                         std::string aMessage = "")
      : log(aLog), name(std::move(aName)), failure(aFailure), message(std::move(aMessage)) {}
  TCallLog* log;
  std::string name;
  int failure;  // 0 none, 1 InvalidOperationException, 2 ArgumentException, 3 not an Exception
  std::string message;
  std::atomic<int> count{0};
};

void Callback(void* context) {
  auto* spec = static_cast<TCallbackSpec*>(context);
  spec->count.fetch_add(1);
  if (spec->log != nullptr) spec->log->calls.push_back(spec->name);
  switch (spec->failure) {
    case 1: throw InvalidOperationException(spec->message);
    case 2: throw ArgumentException(spec->message);
    case 3: throw std::runtime_error(spec->message);
    default: break;
  }
}

TScCancellationCallback CallbackOf(TCallbackSpec& spec) { return TScCancellationCallback(&Callback, &spec); }

void OtherCallback(void* context) { static_cast<TCallbackSpec*>(context)->count.fetch_add(100); }

TEST(CancellationToken, RegisterStoresEachCallbackOnceAndUnregisterRemovesIt) {
  TCallLog log;
  TCallbackSpec a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
  TScCancellationToken token;
  EXPECT_TRUE(token.CanBeCanceled());
  token.Register(CallbackOf(a));
  token.Register(CallbackOf(b));
  token.Register(CallbackOf(a));                               // same function and context
  token.Register(TScCancellationCallback(&OtherCallback, &a));  // same context, other function
  token.Register(CallbackOf(c));
  token.Register(TScCancellationCallback());  // nil: ignored
  token.Unregister(TScCancellationCallback());
  token.Unregister(CallbackOf(b));
  token.Cancel();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(a.count.load(), 101);
  EXPECT_EQ(b.count.load(), 0);
  EXPECT_EQ(token.State(), ctsCanceled);
}

TEST(CancellationToken, CancelRunsEveryCallbackAndAggregatesTheFailures) {
  struct Case {
    std::vector<std::pair<int, std::string>> callbacks;  // failure kind, message
    std::string message;
    std::vector<std::string> innerClasses;
  };
  const Case cases[] = {
      {{{0, ""}, {1, "X"}, {0, ""}}, "X", {"InvalidOperationException"}},
      {{{2, "A"}, {0, ""}, {1, "B"}}, "A\r\nB", {"ArgumentException", "InvalidOperationException"}},
  };
  for (const auto& c : cases) {
    TCallLog log;
    std::vector<std::unique_ptr<TCallbackSpec>> specs;
    TScCancellationToken token;
    for (size_t i = 0; i < c.callbacks.size(); ++i) {
      specs.push_back(std::make_unique<TCallbackSpec>());
      specs.back()->log = &log;
      specs.back()->name = std::to_string(i);
      specs.back()->failure = c.callbacks[i].first;
      specs.back()->message = c.callbacks[i].second;
      token.Register(CallbackOf(*specs.back()));
    }
    try {
      token.Cancel();
      ADD_FAILURE() << "no AggregateException";
    } catch (const AggregateException& e) {
      EXPECT_EQ(e.Message(), c.message);
      ASSERT_EQ(e.InnerExceptionCount(), static_cast<int>(c.innerClasses.size()));
      for (size_t i = 0; i < c.innerClasses.size(); ++i)
        EXPECT_EQ(e.InnerException(static_cast<int>(i))->ClassName(), c.innerClasses[i]);
      EXPECT_EQ(e.InnerException(0)->Message(), c.message.substr(0, 1));
    }
    EXPECT_EQ(log.calls, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(token.State(), ctsCanceled);
    token.Cancel();  // a second cancel calls nothing and raises nothing
    EXPECT_EQ(log.calls.size(), 3u);
  }
}

TEST(CancellationToken, AFailureThatIsNoExceptionStopsTheNotification) {
  TCallLog log;
  TCallbackSpec a{&log, "a"}, b{&log, "b", 3, "boom"}, c{&log, "c"};
  TScCancellationToken token;
  token.Register(CallbackOf(a));
  token.Register(CallbackOf(b));
  token.Register(CallbackOf(c));
  EXPECT_THROW(token.Cancel(), std::runtime_error);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(token.State(), ctsNotifying);
  token.Reset();
  EXPECT_EQ(token.State(), ctsInited);
}

struct TReentrantFixture {
  explicit TReentrantFixture(TScCancellationToken* aToken) : token(aToken) {}
  TScCancellationToken* token;
  TCallbackSpec late{nullptr, "late"};
  TCallbackSpec removed{nullptr, "removed"};
  TScCancellationTokenState seenState = ctsInited;
  bool seenRequested = false;
  std::string thrown;
};

void ReentrantCallback(void* context) {
  auto* f = static_cast<TReentrantFixture*>(context);
  f->seenState = f->token->State();
  f->seenRequested = f->token->IsCancellationRequested();
  try {
    f->token->ThrowIfCancellationRequested();
  } catch (const OperationCanceledException& e) {
    f->thrown = e.Message();
  }
  // Inside the notification the lock is free: these neither deadlock nor store anything.
  f->token->Register(CallbackOf(f->late));  // runs at once
  f->token->Unregister(CallbackOf(f->removed));
  f->token->Cancel();  // already cancelling: nothing
}

TEST(CancellationToken, CallbacksSeeTheCancelAndMayUseTheToken) {
  TScCancellationToken token;
  TReentrantFixture f{&token};
  token.Register(TScCancellationCallback(&ReentrantCallback, &f));
  token.Register(CallbackOf(f.removed));  // taken out before the first callback runs
  token.Cancel();
  EXPECT_EQ(f.seenState, ctsNotifying);
  EXPECT_TRUE(f.seenRequested);
  EXPECT_EQ(f.thrown, "Operation canceled");
  EXPECT_EQ(f.late.count.load(), 1);
  EXPECT_EQ(f.removed.count.load(), 1);
}

struct TThreadRecorder {
  std::thread::id id;
};

void RecordThread(void* context) { static_cast<TThreadRecorder*>(context)->id = std::this_thread::get_id(); }

TEST(CancellationToken, RegisteringOnACancelledTokenCallsAtOnce) {
  TScCancellationToken token;
  token.Cancel();
  TThreadRecorder recorder;
  token.Register(TScCancellationCallback(&RecordThread, &recorder));
  EXPECT_EQ(recorder.id, std::this_thread::get_id());

  // Its failure goes straight to the caller.
  TCallbackSpec failing{nullptr, "f", 1, "now"};
  try {
    token.Register(CallbackOf(failing));
    ADD_FAILURE() << "no exception";
  } catch (const InvalidOperationException& e) {
    EXPECT_EQ(e.Message(), "now");
  }
}

TEST(CancellationToken, ResetForgetsStateAndCallbacks) {
  TCallbackSpec a{nullptr, "a"};
  TScCancellationToken token;
  token.Cancel();
  try {
    token.ThrowIfCancellationRequested();
    ADD_FAILURE() << "no exception";
  } catch (const OperationCanceledException& e) {
    EXPECT_EQ(e.Message(), "Operation canceled");
  }
  token.Reset();
  EXPECT_FALSE(token.IsCancellationRequested());
  EXPECT_NO_THROW(token.ThrowIfCancellationRequested());
  token.Register(CallbackOf(a));
  token.Reset();
  token.Cancel();
  EXPECT_EQ(a.count.load(), 0);
  // The event was reset too: after a new Reset a wait times out again.
  token.Reset();
  EXPECT_NO_THROW(token.WaitForCancellation(1));
}

TEST(CancellationToken, WaitOnAnIdleTokenTimesOut) {
  TScCancellationToken token;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(token.WaitForCancellation(50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

  token.Cancel();
  EXPECT_THROW(token.WaitForCancellation(INFINITE), OperationCanceledException);
}

// --- Threads ---------------------------------------------------------------------------------

void WaitUntilWaiting(const TScCancellationToken& token, int count) {
  while (token.WaitingThreads() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(CancellationTokenThreaded, AWaiterWakesWhenCancelled) {
  TScCancellationToken token;
  std::string result;
  std::thread waiter([&] {
    try {
      token.WaitForCancellation(60000);
      result = "returned";
    } catch (const OperationCanceledException& e) {
      result = e.Message();
    }
  });
  WaitUntilWaiting(token, 1);
  token.Cancel();
  waiter.join();
  EXPECT_EQ(result, "Operation canceled");
  EXPECT_EQ(token.WaitingThreads(), 0);
}

TEST(CancellationTokenThreaded, DestroyingTheTokenWakesItsWaiters) {
  auto token = std::make_unique<TScCancellationToken>();
  std::atomic<int> returned{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&, t = token.get()] {
      t->WaitForCancellation(INFINITE);
      returned.fetch_add(1);
    });
  WaitUntilWaiting(*token, 3);
  token.reset();  // returns once every waiter has left the token
  for (auto& w : waiters) w.join();
  EXPECT_EQ(returned.load(), 3);
}

struct TBlockingCallback {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
};

void BlockUntilReleased(void* context) {
  auto* b = static_cast<TBlockingCallback*>(context);
  b->entered.store(true);
  while (!b->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(CancellationTokenThreaded, ACancelFromAnotherThreadDuringTheCallbacksDoesNothing) {
  TScCancellationToken token;
  TBlockingCallback blocking;
  TCallbackSpec after{nullptr, "after"};
  token.Register(TScCancellationCallback(&BlockUntilReleased, &blocking));
  token.Register(CallbackOf(after));
  std::thread canceller([&] { token.Cancel(); });
  while (!blocking.entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  token.Cancel();  // the second cancel returns at once
  EXPECT_EQ(token.State(), ctsNotifying);
  // A callback registered now runs at once here, not in the cancelling thread.
  TThreadRecorder recorder;
  token.Register(TScCancellationCallback(&RecordThread, &recorder));
  EXPECT_EQ(recorder.id, std::this_thread::get_id());
  blocking.release.store(true);
  canceller.join();
  EXPECT_EQ(after.count.load(), 1);
  EXPECT_EQ(token.State(), ctsCanceled);
}

// A callback that blocks until released and notes that it has left.
struct TLeavingCallback {
  TBlockingCallback blocking;
  std::atomic<bool> left{false};
};

void BlockThenLeave(void* context) {
  auto* c = static_cast<TLeavingCallback*>(context);
  BlockUntilReleased(&c->blocking);
  c->left.store(true);
}

// Unregistering from another thread while a Cancel runs: a callback the Cancel took and
// has not reached yet is dropped, and one it is inside is waited for, so that the caller
// may free the callback's context as soon as Unregister returns.
TEST(CancellationTokenThreaded, UnregisterDuringACancelElsewhereDropsOrWaits) {
  {
    SCOPED_TRACE("not reached yet");
    TScCancellationToken token;
    TLeavingCallback first;
    TCallbackSpec second;
    token.Register(TScCancellationCallback(&BlockThenLeave, &first));
    token.Register(CallbackOf(second));
    std::thread canceller([&] { token.Cancel(); });
    while (!first.blocking.entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    token.Unregister(CallbackOf(second));
    first.blocking.release.store(true);
    canceller.join();
    EXPECT_EQ(second.count.load(), 0);
    EXPECT_EQ(token.State(), ctsCanceled);
  }
  {
    SCOPED_TRACE("running");
    TScCancellationToken token;
    TLeavingCallback running;
    token.Register(TScCancellationCallback(&BlockThenLeave, &running));
    std::thread canceller([&] { token.Cancel(); });
    while (!running.blocking.entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> returned{false};
    bool leftBeforeReturn = false;
    std::thread unregistering([&] {
      token.Unregister(TScCancellationCallback(&BlockThenLeave, &running));
      leftBeforeReturn = running.left.load();
      returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load()) << "Unregister returned while the callback was running";
    running.blocking.release.store(true);
    unregistering.join();
    canceller.join();
    EXPECT_TRUE(leftBeforeReturn);
  }
}

TEST(CancellationTokenThreaded, EveryCallbackRunsExactlyOnceWhileThreadsRegister) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  TScCancellationToken token;
  std::vector<std::unique_ptr<TCallbackSpec>> specs;
  for (int i = 0; i < kThreads * kPerThread; ++i) specs.push_back(std::make_unique<TCallbackSpec>());
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i) {
        TCallbackSpec& spec = *specs[static_cast<size_t>(t * kPerThread + i)];
        token.Register(CallbackOf(spec));
        if (i % 3 == 0) token.Unregister(TScCancellationCallback(&OtherCallback, &spec));  // not registered
        (void)token.IsCancellationRequested();
      }
    });
  go.store(true);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  token.Cancel();
  for (auto& th : threads) th.join();
  for (const auto& spec : specs) ASSERT_EQ(spec->count.load(), 1);
}

}  // namespace
}  // namespace kestro
