/*
 * Checks the threading layer: critical sections, events, the thread class, synchronized calls and
 * interlocked counters. Small thread subclasses report what happened inside Execute through
 * atomics or events, and the test thread reads these after a bounded wait, a join or WaitFor.
 * Where a test must show that something does not happen, it sleeps briefly and then looks. Several
 * tests depend on order: a thread must be seen running before it is terminated, since one
 * terminated before its start skips Execute. A few failures would show as a hang and not as a
 * failed expectation.
 */
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kestro {
namespace {

// Waits (bounded) until cond holds; the bound only keeps a broken build from hanging.
template <class F>
bool Eventually(F cond) {
  // Checks up to 2000 times with a short sleep after each miss. The extra check after the loop
  // counts a condition that came true during the last sleep.
  for (int i = 0; i < 2000; ++i) {
    if (cond()) return true;
    Sleep(5);
  }
  return cond();
}

// Runs fn on a thread of its own and answers its result.
template <class F>
auto OnOtherThread(F fn) {
  // The result type must be default constructible and assignable. The join comes before the read,
  // so the plain variable needs no lock.
  decltype(fn()) result{};
  std::thread t([&] { result = fn(); });
  t.join();
  return result;
}

TEST(ThreadsTest, ThreadedCriticalSectionIsReentrant) {
  TCriticalSection cs;
  cs.Enter();
  ASSERT_TRUE(cs.TryEnter());  // the owner enters again
  // The question has to come from another thread, because the owner's own TryEnter would succeed.
  // The section is now entered twice, so the first Leave below still keeps others out and the
  // second frees it.
  EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));
  cs.Leave();
  EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));  // still held once
  cs.Leave();
  EXPECT_TRUE(OnOtherThread([&] {
    bool entered = cs.TryEnter();
    // Leaves on the thread that entered, so the section is not still owned by a thread that has
    // ended.
    if (entered) cs.Leave();
    return entered;
  }));
}

TEST(ThreadsTest, ThreadedLockGuardExcludesOtherThreads) {
  TCriticalSection cs;
  int counter = 0;  // plain: only touched under the lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        TLock outer(cs);
        // The inner guard is released first and must not free the section while the outer one
        // still holds it. With 4 threads of 5000 rounds, a lost update would leave the counter
        // below 20000.
        TLock inner(cs);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(20000, counter);
}

TEST(ThreadsTest, EventStatesWithTimedWaits) {
  struct Case {
    const char* what;
    bool manualReset, initial;
    TWaitResult first, second;
  } cases[] = {
      {"manual, signalled: stays signalled", true, true, wrSignaled, wrSignaled},
      {"auto, signalled: one wait takes it", false, true, wrSignaled, wrTimeout},
      {"manual, not signalled", true, false, wrTimeout, wrTimeout},
      {"auto, not signalled", false, false, wrTimeout, wrTimeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TEvent e(c.manualReset, c.initial);
    // A zero timeout polls the state. For an automatic event this successful wait also takes the
    // signal, which is why the second wait differs between the first two rows.
    EXPECT_EQ(c.first, e.WaitFor(0));
    EXPECT_EQ(c.second, e.WaitFor(10));
    e.SetEvent();
    EXPECT_EQ(wrSignaled, e.WaitFor(10));
    // For a manual event this reset is what makes the next wait time out. An automatic one was
    // already cleared by the wait before it.
    e.ResetEvent();
    EXPECT_EQ(wrTimeout, e.WaitFor(1));
  }
}

TEST(ThreadsTest, ThreadedManualEventReleasesEveryWaiter) {
  TEvent e(true, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (e.WaitFor(INFINITE) == wrSignaled) ++released;
    });
  }
  // No waiter needs to be waiting yet: a manual event stays signalled, so a thread that arrives
  // late passes too.
  e.SetEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(3, released.load());
}

TEST(ThreadsTest, ThreadedAutoEventReleasesOneWaiterPerSignal) {
  TEvent e(false, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (e.WaitFor(INFINITE) == wrSignaled) ++released;
    });
  }
  e.SetEvent();
  // The first signal must be consumed before the second is given. An event holds a state and not a
  // count, so two sets in a row could release one waiter and leave the other blocked in its
  // unlimited wait.
  ASSERT_TRUE(Eventually([&] { return released.load() >= 1; }));
  // Gives the second waiter time to slip through if one signal released both.
  Sleep(30);
  EXPECT_EQ(1, released.load());
  e.SetEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(2, released.load());
  EXPECT_EQ(wrTimeout, e.WaitFor(0));  // both signals were consumed
}

// Loops until terminated; records what it saw from inside.
class TLoopThread : public TThread {
 public:
  TLoopThread(bool suspended, size_t stack) : TThread(suspended, stack) {}
  // The wait belongs in this destructor: Execute uses the atomics below, and they are gone by the
  // time the base destructor runs.
  ~TLoopThread() override { TerminateAndWait(); }
  std::atomic<bool> ran{false};
  std::atomic<bool> sawOwnId{false};
  std::atomic<size_t> stackSeen{0};

 protected:
  void Execute() override {
    sawOwnId = SameThreadID(ThreadID(), CurrentThreadID()) && !SameThreadID(MainThreadID(), CurrentThreadID());
    pthread_attr_t attr;
    // Asks the system for the attributes of the running thread, not for what was requested. If the
    // call fails, stackSeen stays 0 and the size check in the test fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      size_t size = 0;
      pthread_attr_getstacksize(&attr, &size);
      stackSeen = size;
      pthread_attr_destroy(&attr);
    }
    // Set after the other observations, so a test that sees ran as true can read sawOwnId and
    // stackSeen at once.
    ran = true;
    while (!Terminated()) Sleep(1);
    SetReturnValue(42);
  }
};

TEST(ThreadsTest, MainThreadIsTheLoadingThread) {
  // The tests run on the thread that ran the load-time initialisers.
  EXPECT_TRUE(SameThreadID(MainThreadID(), CurrentThreadID()));
  EXPECT_FALSE(OnOtherThread([] { return SameThreadID(MainThreadID(), CurrentThreadID()); }));
}

TEST(ThreadsTest, ThreadedThreadRunsUntilTerminated) {
  std::unique_ptr<TLoopThread> t(NewThread<TLoopThread>(false, 4194304));
  ASSERT_TRUE(Eventually([&] { return t->ran.load(); }));
  EXPECT_TRUE(t->sawOwnId.load());
  // At least 4 MiB, since the system may give more than was asked for.
  EXPECT_GE(t->stackSeen.load(), 4194304u);
  EXPECT_FALSE(t->Finished());
  // Terminate raises a flag that Execute polls; it does not stop the thread by itself. WaitFor
  // then answers the 42 that Execute set on its way out.
  t->Terminate();
  EXPECT_TRUE(t->Terminated());
  EXPECT_EQ(42, t->WaitFor());
  EXPECT_TRUE(t->Finished());
  EXPECT_EQ(42, t->WaitFor());  // a second wait answers at once
  EXPECT_EQ(nullptr, t->FatalException());
}

TEST(ThreadsTest, ThreadedSuspendedThreadStartsOnStart) {
  std::unique_ptr<TLoopThread> t(NewThread<TLoopThread>(true, 0));
  // Allows time for a thread that started in spite of being created suspended to show itself
  // through ran.
  Sleep(20);
  EXPECT_FALSE(t->ran.load());
  EXPECT_FALSE(t->Started());
  t->Start();
  EXPECT_THROW(t->Start(), EThread);
  ASSERT_TRUE(Eventually([&] { return t->ran.load(); }));
  t->TerminateAndWait();
  EXPECT_TRUE(t->Finished());
}

TEST(ThreadsTest, ThreadedThreadTerminatedBeforeStartSkipsExecute) {
  std::unique_ptr<TLoopThread> t(NewThread<TLoopThread>(true, 0));
  t->Terminate();
  t->Start();
  // Returns even though Execute was skipped, so ran can be read afterwards without a race.
  t->WaitFor();
  EXPECT_FALSE(t->ran.load());
  // A thread that was never started is waited for at once, and freed without a wait.
  std::unique_ptr<TLoopThread> never(NewThread<TLoopThread>(true, 0));
  EXPECT_EQ(0, never->WaitFor());
}

// Waits for a wake event without a limit; Terminate sets the event.
class TWakeThread : public TThread {
 public:
  TWakeThread() : TThread(false, 0) {}
  ~TWakeThread() override { TerminateAndWait(); }
  TEvent wake{true, false};
  std::atomic<int> wakeups{0};
  std::atomic<bool> running{false};

 protected:
  void Execute() override {
    running = true;
    while (!Terminated()) {
      wake.WaitFor(INFINITE);
      // A manual event has to be reset by hand, or the next wait would return at once. The loop
      // tests Terminated after this reset, so a termination signal cleared here is not missed,
      // provided the flag is raised before TerminatedSet runs.
      wake.ResetEvent();
      ++wakeups;
    }
  }
  // Terminate alone could not end an unlimited wait, as the loop tests the flag between waits. Any
  // thread that blocks in Execute needs such a hook.
  void TerminatedSet() override { wake.SetEvent(); }
};

TEST(ThreadsTest, ThreadedTerminatedSetWakesAWaitingThread) {
  std::unique_ptr<TWakeThread> t(NewThread<TWakeThread>());
  // Terminating earlier could skip Execute altogether and leave wakeups at 0.
  ASSERT_TRUE(Eventually([&] { return t->running.load(); }));
  t->TerminateAndWait();  // a hang here is the failure
  EXPECT_TRUE(t->Finished());
  EXPECT_GE(t->wakeups.load(), 1);
}

class TFailingThread : public TThread {
 public:
  TFailingThread() : TThread(false, 0) {}

 protected:
  void Execute() override { throw EConvertError("bad value"); }
};

TEST(ThreadsTest, ThreadedExceptionEndsTheThread) {
  std::unique_ptr<TFailingThread> t(NewThread<TFailingThread>());
  // The exception does not come out of WaitFor. It is kept with the thread object and fetched
  // through FatalException once the thread has ended.
  t->WaitFor();
  std::exception_ptr e = t->FatalException();
  ASSERT_NE(nullptr, e);
  try {
    // Rethrowing shows that the original type and message survived the passage between threads.
    std::rethrow_exception(e);
  } catch (const EConvertError& ex) {
    EXPECT_EQ("bad value", ex.Message());
  }
}

TEST(ThreadsTest, ThreadedWaitForFromInsideRaises) {
  class TSelfWait : public TThread {
   public:
    TSelfWait() : TThread(false, 0) {}
    std::atomic<bool> raised{false};

   protected:
    void Execute() override {
      try {
        // A thread waiting for its own end would block forever, so the call must throw. The flag
        // carries the result out, as the exception is caught here.
        WaitFor();
      } catch (const EThread&) {
        raised = true;
      }
    }
  };
  std::unique_ptr<TSelfWait> t(NewThread<TSelfWait>());
  t->WaitFor();
  EXPECT_TRUE(t->raised.load());
}

// Frees itself: the destructor reports through flags that outlive the object.
class TSelfFreeingThread : public TThread {
 public:
  // Created suspended so that the caller can set free-on-terminate before the thread runs. Both
  // pointers are borrowed and must outlive the object.
  TSelfFreeingThread(TEvent* go, std::atomic<bool>* destroyed) : TThread(true, 0), go_(go), destroyed_(destroyed) {}
  // Unlike TLoopThread, this destructor does not wait: a thread that frees itself cannot wait for
  // its own end.
  ~TSelfFreeingThread() override { destroyed_->store(true); }

 protected:
  void Execute() override { go_->WaitFor(INFINITE); }

 private:
  TEvent* go_;
  std::atomic<bool>* destroyed_;
};

TEST(ThreadsTest, ThreadedFreeOnTerminateDeletesTheObject) {
  TEvent go(true, false);
  std::atomic<bool> destroyed{false};
  // Held by a plain pointer because the thread deletes the object; a unique_ptr would delete it a
  // second time.
  auto* t = NewThread<TSelfFreeingThread>(&go, &destroyed);
  t->SetFreeOnTerminate(true);
  t->Start();
  // The flag may also be set while the thread runs; after Start the object is the thread's.
  Sleep(10);
  EXPECT_FALSE(destroyed.load());
  // From here on the object may vanish at any moment, so the test looks at its own flag and not at
  // t.
  go.SetEvent();
  EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
}

TEST(ThreadsTest, ThreadedDestroyingARunningThreadStopsIt) {
  auto* t = NewThread<TLoopThread>(false, 0);
  ASSERT_TRUE(Eventually([&] { return t->ran.load(); }));
  delete t;  // terminates and waits; a hang here is the failure
  SUCCEED();
}

TEST(ThreadsTest, ThreadedSynchronizeCallRunsInTheCallerUnderOneLock) {
  // Runs in the calling thread, and may nest.
  TThreadID ranOn{};
  int depth = 0;
  SynchronizeCall([&] {
    ranOn = CurrentThreadID();
    // The nested call needs a lock its owner can enter again, or it would block here. depth is
    // written by the inner call alone, so 2 proves that it ran.
    SynchronizeCall([&] { depth = 2; });
  });
  EXPECT_TRUE(SameThreadID(ranOn, CurrentThreadID()));
  EXPECT_EQ(2, depth);

  // Calls from several threads never overlap.
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        SynchronizeCall([&] {
          int now = ++inside;
          int seen = maxInside.load();
          // Raises maxInside to now without losing a higher value from another thread. A failed
          // exchange reloads seen, so if now is 2 and another thread has stored 3, the loop ends
          // and 3 stays.
          while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
          }
          // Gives up the processor while inside, so that other threads get a chance to overlap if
          // the lock lets them.
          Sleep(0);
          --inside;
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(1, maxInside.load());

  // An exception reaches the caller and the lock is free again.
  EXPECT_THROW(SynchronizeCall([] { throw EAbort("stop"); }), EAbort);
  // Asked from another thread, because the calling thread could enter again even if the exception
  // had left the lock held.
  EXPECT_TRUE(OnOtherThread([] {
    bool entered = SynchronizeLock().TryEnter();
    if (entered) SynchronizeLock().Leave();
    return entered;
  }));
}

TEST(ThreadsTest, ThreadedInterlockedCounters) {
  int32_t count32 = 0;
  int64_t count64 = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(count32);
        // Each round adds 3 and takes away 1, a net 2, so 4 × 10000 rounds give 80000. A lost
        // update in either counter would change its total.
        InterlockedExchangeAdd(count64, 3);
        InterlockedDecrement(count64);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(40000, InterlockedRead(count32));
  EXPECT_EQ(80000, InterlockedRead(count64));

  int32_t v = 5;
  // The new value comes before the one compared with. The answer is the old value in both cases,
  // so 5 here means no exchange because 5 is not 4, and 5 again below means that 9 was stored.
  EXPECT_EQ(5, InterlockedCompareExchange(v, 9, 4));  // no match: unchanged
  EXPECT_EQ(5, v);
  EXPECT_EQ(5, InterlockedCompareExchange(v, 9, 5));
  EXPECT_EQ(9, v);
  // Exchange answers the value before the change, while increment and decrement answer the value
  // after it.
  EXPECT_EQ(9, InterlockedExchange(v, 1));
  EXPECT_EQ(1, v);
  EXPECT_EQ(2, InterlockedIncrement(v));
  EXPECT_EQ(1, InterlockedDecrement(v));
}

}  // namespace
}  // namespace kestro
