// Threads, locks, events and atomic counters.
//
// TCriticalSection   a re-entrant lock: the thread that holds it may enter it again
//                    and must leave it as often as it entered. TLock holds one for a scope.
// TEvent             a manual-reset or auto-reset event with timed waits. WaitFor takes
//                    milliseconds; INFINITE (0xFFFFFFFF) waits without a limit.
// TThread            a pthread with a virtual Execute, a terminate request flag, WaitFor,
//                    FreeOnTerminate and a chosen stack size.
// Interlocked*       atomic read-modify-write on plain 32- and 64-bit integers.
// MainThreadID       the thread that loaded this code (the thread that ran the load-time
//                    initialisers; for the Python module, the importing thread).
//
// "Run in the main thread": the Python host has no message loop that a background thread
// could post a call to, so SynchronizeCall(fn) runs fn in the calling thread while holding
// one process-wide re-entrant lock. Two synchronised calls therefore never run at the same
// time, as two calls delivered through a main-thread loop would not; a synchronised call may
// make another one (the lock is re-entrant). Do not wait for a thread while inside a
// synchronised call when that thread may make one itself: it would wait for the lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <type_traits>

#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"

namespace kestro {

// ---------------------------------------------------------------------------
// Thread ids and sleeping

using TThreadID = pthread_t;

TThreadID CurrentThreadID();
TThreadID MainThreadID();
inline bool SameThreadID(TThreadID a, TThreadID b) { return pthread_equal(a, b) != 0; }

// Suspends the calling thread for ms milliseconds (0 yields the processor).
void Sleep(uint32_t ms);

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Critical sections

class TCriticalSection : public TObject {
  KESTRO_CLASS(TCriticalSection, TObject)
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  // Enters when that is possible without waiting; true when entered.
  bool TryEnter() { return mutex_.try_lock(); }

  void Lock() { Enter(); }
  void Unlock() { Leave(); }

  // For std::lock_guard / std::unique_lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex mutex_;
};

// Enters a critical section for the lifetime of the guard.
class TLock {
 public:
  explicit TLock(TCriticalSection& section) : section_(section) { section_.Enter(); }
  explicit TLock(TCriticalSection* section) : TLock(*section) {}
  ~TLock() { section_.Leave(); }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

 private:
  TCriticalSection& section_;
};

// ---------------------------------------------------------------------------
// Events

enum TWaitResult : int { wrSignaled = 0, wrTimeout = 1, wrAbandoned = 2, wrError = 3 };

// A manual-reset event stays signalled until ResetEvent and releases every waiter; an
// auto-reset event releases one waiter and returns to the non-signalled state.
// This implementation never answers wrAbandoned; wrError means the wait itself failed.
class TEvent : public TObject {
  KESTRO_CLASS(TEvent, TObject)
 public:
  explicit TEvent(bool manualReset = true, bool initialState = false)
      : manual_reset_(manualReset), signaled_(initialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits until the event is signalled or timeoutMs milliseconds have passed.
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

  bool ManualReset() const { return manual_reset_; }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  const bool manual_reset_;
  bool signaled_;
};

// ---------------------------------------------------------------------------
// Threads

// A thread object. A derived class overrides Execute, which runs in the new thread and
// should return soon after Terminated() becomes true.
//
// Created running or suspended: a thread created running starts once its construction is
// complete, which C++ cannot do from a base constructor; so a thread class whose objects
// are created running is made with NewThread<T>(args...), which constructs the object and
// then calls AfterConstruction(). A thread created suspended is started with Start().
//
// Destroying a thread object that still runs asks it to terminate and waits for it. That
// wait happens in ~TThread, after the derived part has been destroyed: a derived class
// whose Execute uses its own members calls TerminateAndWait() in its own destructor (or
// the owner terminates and waits before deleting).
//
// With FreeOnTerminate set, the thread deletes its object itself when Execute has
// returned; nobody may use or delete the object afterwards. The flag may be set while the
// thread runs; it is read once Execute has returned.
//
// An exception that escapes Execute ends the thread; it is kept as FatalException.
class TThread : public TObject {
  KESTRO_CLASS(TThread, TObject)
 public:
  explicit TThread(bool createSuspended = false, size_t stackSize = 0);
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread unless it was created suspended (NewThread calls this).
  void AfterConstruction();
  // Starts a thread created suspended. EThread when it was started already.
  void Start();

  // Sets the terminate request and calls TerminatedSet.
  void Terminate();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Waits until Execute has returned; answers ReturnValue. Waiting for a thread that was
  // never started answers at once. EThread when called from the thread itself.
  int WaitFor();
  // Terminate, then WaitFor.
  void TerminateAndWait();

  bool FreeOnTerminate() const { return free_on_terminate_.load(std::memory_order_acquire); }
  void SetFreeOnTerminate(bool value) { free_on_terminate_.store(value, std::memory_order_release); }

  bool Started() const { return started_.load(std::memory_order_acquire); }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // The id of the thread once it has been started (a default id before).
  TThreadID ThreadID() const { return thread_id_.load(std::memory_order_acquire); }
  size_t StackSize() const { return stack_size_; }
  int ReturnValue() const { return return_value_.load(std::memory_order_acquire); }
  // The exception that ended Execute, or none.
  std::exception_ptr FatalException() const;

 protected:
  virtual void Execute() = 0;
  // Called by Terminate after the flag is set (in the terminating thread), e.g. to wake
  // a thread that waits for an event.
  virtual void TerminatedSet() {}
  void SetReturnValue(int value) { return_value_.store(value, std::memory_order_release); }

 private:
  static void* ThreadProc(void* arg);

  const bool create_suspended_;
  const size_t stack_size_;
  pthread_t handle_{};
  std::atomic<TThreadID> thread_id_{};
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> free_on_terminate_{false};
  std::atomic<int> return_value_{0};
  std::exception_ptr fatal_exception_;  // written by the thread before finished_ is set
  std::mutex finish_mutex_;
  std::condition_variable finish_cond_;
  bool joined_ = false;
};

// Constructs a thread object and starts it unless it was created suspended.
template <class T, class... Args>
T* NewThread(Args&&... args) {
  static_assert(std::is_base_of_v<TThread, T>, "NewThread makes TThread objects");
  T* thread = new T(std::forward<Args>(args)...);
  ScopeFail onFailure([&] { delete thread; });
  thread->AfterConstruction();
  return thread;
}

// ---------------------------------------------------------------------------
// "Run in the main thread" (see the top of this file)

// Runs fn in the calling thread under the process-wide synchronisation lock and returns
// when it has run. An exception of fn propagates to the caller; the lock is released.
void SynchronizeCall(const std::function<void()>& fn);

// The process-wide synchronisation lock itself (re-entrant).
TCriticalSection& SynchronizeLock();

// True while the calling thread is inside SynchronizeCall, and so holds the
// synchronisation lock: no synchronised call of another thread can run until it leaves.
// (Entering SynchronizeLock() directly is not counted.)
bool InSynchronizeCall();

// ---------------------------------------------------------------------------
// Atomic counters on plain integers. Every access to such a counter from more than one
// thread must go through these helpers.

template <class T>
concept InterlockedInt = std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
                         std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>;

// Adds one; answers the new value.
template <InterlockedInt T>
T InterlockedIncrement(T& target) {
  return std::atomic_ref<T>(target).fetch_add(1, std::memory_order_acq_rel) + 1;
}

// Subtracts one; answers the new value.
template <InterlockedInt T>
T InterlockedDecrement(T& target) {
  return std::atomic_ref<T>(target).fetch_sub(1, std::memory_order_acq_rel) - 1;
}

// Adds value; answers the value before the addition.
template <InterlockedInt T>
T InterlockedExchangeAdd(T& target, std::type_identity_t<T> value) {
  return std::atomic_ref<T>(target).fetch_add(value, std::memory_order_acq_rel);
}

// Stores value; answers the value before.
template <InterlockedInt T>
T InterlockedExchange(T& target, std::type_identity_t<T> value) {
  return std::atomic_ref<T>(target).exchange(value, std::memory_order_acq_rel);
}

// Stores exchange when the target equals comparand; answers the value before in any case.
template <InterlockedInt T>
T InterlockedCompareExchange(T& target, std::type_identity_t<T> exchange,
                             std::type_identity_t<T> comparand) {
  std::atomic_ref<T>(target).compare_exchange_strong(comparand, exchange, std::memory_order_acq_rel);
  return comparand;
}

// Reads a counter that other threads change through the helpers above.
template <InterlockedInt T>
T InterlockedRead(T& target) {
  return std::atomic_ref<T>(target).load(std::memory_order_acquire);
}

}  // namespace kestro
