/*
 * Provides sleeping, events, thread objects and a process-wide lock for synchronised calls on top
 * of pthreads and the standard mutexes. A thread object's life runs from Start through ThreadProc,
 * which calls Execute and then publishes the finish, to the destructor, which joins or detaches.
 * finish_mutex_ and finish_cond_ serve two handshakes: the new thread waits for its id to be
 * stored, and WaitFor waits for the finish.
 */
#include "platform/Threads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <unistd.h>

namespace kestro {

// ---------------------------------------------------------------------------
// Thread ids and sleeping

TThreadID CurrentThreadID() { return pthread_self(); }

TThreadID MainThreadID() {
  // The first call happens while the load-time initialisers run (below), so this is the
  // thread that loaded the code.
  static const TThreadID id = pthread_self();
  return id;
}

namespace {
// Only the call matters: it fixes the id at load time, before another thread could ask first.
[[maybe_unused]] const bool main_thread_captured = (MainThreadID(), true);
}  // namespace

void Sleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  // Splits into seconds and nanoseconds: 1500 ms is 1 s and 500000000 ns.
  timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep writes back the time left, so the retry sleeps only the remainder.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// ---------------------------------------------------------------------------
// Events

void TEvent::SetEvent() {
  // Changing the flag under the mutex keeps a waiter from missing it between its check and its
  // sleep. The flag is no counter: setting it twice before a wait releases one auto-reset waiter.
  std::lock_guard<std::mutex> guard(mutex_);
  signaled_ = true;
  if (manual_reset_) {
    cond_.notify_all();
  } else {
    cond_.notify_one();
  }
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> guard(mutex_);
  signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  try {
    std::unique_lock<std::mutex> lock(mutex_);
    auto isSignaled = [this] { return signaled_; };
    // The predicate is checked before sleeping and after each wake-up, so a signalled event
    // returns at once and stray wake-ups are ignored. A timeout of 0 merely polls.
    if (timeoutMs == INFINITE) {
      cond_.wait(lock, isSignaled);
    } else if (!cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignaled)) {
      return wrTimeout;
    }
    // Still under the lock, so a single waiter consumes an auto-reset signal.
    if (!manual_reset_) signaled_ = false;
    return wrSignaled;
  } catch (const std::exception&) {
    return wrError;
  }
}

// ---------------------------------------------------------------------------
// Threads

TThread::TThread(bool createSuspended, size_t stackSize)
    : create_suspended_(createSuspended), stack_size_(stackSize) {}

TThread::~TThread() {
  if (!Started() || joined_) return;
  if (SameThreadID(ThreadID(), CurrentThreadID())) {
    // The thread frees its own object (FreeOnTerminate): nobody joins it.
    pthread_detach(pthread_self());
    return;
  }
  // The flag is set directly because a virtual TerminatedSet would no longer reach the derived
  // class here.
  terminated_.store(true, std::memory_order_release);
  pthread_join(handle_, nullptr);
  joined_ = true;
}

void TThread::AfterConstruction() {
  if (!create_suspended_) Start();
}

void TThread::Start() {
  // The exchange lets just one of several concurrent callers go on.
  if (started_.exchange(true, std::memory_order_acq_rel)) {
    throw EThread("Cannot call Start on a running or suspended thread");
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size_ > 0) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Raised to the system minimum, then rounded up to whole pages: with 4096-byte pages and a
    // lower minimum, 100000 becomes 102400.
    size_t size = std::max<size_t>(stack_size_, PTHREAD_STACK_MIN);
    size = (size + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, size);
  }
  // The new thread waits until its handle and id are stored (it may free this object as
  // soon as Execute has returned, so nothing may be written here after that).
  std::unique_lock<std::mutex> lock(finish_mutex_);
  pthread_t handle;
  int rc = pthread_create(&handle, &attr, &TThread::ThreadProc, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // Undone so that Start can be tried again and the destructor does not join a thread that was
    // never made.
    started_.store(false, std::memory_order_release);
    throw EThread(AnsiString("Thread creation error: ") + std::strerror(rc));
  }
  handle_ = handle;
  thread_id_.store(handle, std::memory_order_release);
  lock.unlock();
  finish_cond_.notify_all();
}

void* TThread::ThreadProc(void* arg) {
  TThread* self = static_cast<TThread*>(arg);
  {
    // Wait for Start to finish storing the handle.
    std::unique_lock<std::mutex> lock(self->finish_mutex_);
    self->finish_cond_.wait(lock, [self] {
      return SameThreadID(self->thread_id_.load(std::memory_order_acquire), pthread_self());
    });
  }
  // A terminate request made before the thread gets here skips Execute altogether, yet the finish
  // is still published.
  if (!self->Terminated()) {
    try {
      self->Execute();
    } catch (...) {
      self->fatal_exception_ = std::current_exception();
    }
  }
  // Read once, before the finish is published; setting the flag later has no effect.
  bool freeIt = self->FreeOnTerminate();
  {
    std::lock_guard<std::mutex> guard(self->finish_mutex_);
    self->finished_.store(true, std::memory_order_release);
    self->finish_cond_.notify_all();
  }
  // This runs the destructor in the thread itself, which takes its detach branch. The object must
  // therefore have been made with new.
  if (freeIt) delete self;
  return nullptr;
}

void TThread::Terminate() {
  // The flag goes first so that a thread woken by TerminatedSet already sees the request.
  terminated_.store(true, std::memory_order_release);
  TerminatedSet();
}

int TThread::WaitFor() {
  if (!Started()) return ReturnValue();
  if (SameThreadID(ThreadID(), CurrentThreadID())) {
    throw EThread("A thread cannot wait for itself");
  }
  std::unique_lock<std::mutex> lock(finish_mutex_);
  // Waits for the finish without joining, so it can be called repeatedly; the join is left to the
  // destructor.
  finish_cond_.wait(lock, [this] { return finished_.load(std::memory_order_acquire); });
  return ReturnValue();
}

void TThread::TerminateAndWait() {
  Terminate();
  WaitFor();
}

std::exception_ptr TThread::FatalException() const {
  // Seeing finished_ set guarantees that the thread's earlier write of the exception is visible;
  // until then the answer is null.
  return Finished() ? fatal_exception_ : nullptr;
}

// ---------------------------------------------------------------------------
// "Run in the main thread"

TCriticalSection& SynchronizeLock() {
  // Never destroyed: threads that outlive the static destructors may still synchronise.
  static TCriticalSection* section = new TCriticalSection();
  return *section;
}

namespace {
// A count rather than a flag, because calls nest: an inner call goes from 1 to 2 and back, and the
// thread still counts as inside.
thread_local int synchronize_depth = 0;
}  // namespace

void SynchronizeCall(const std::function<void()>& fn) {
  TLock lock(SynchronizeLock());
  ++synchronize_depth;
  // Destroyed before lock, so the depth drops while the lock is still held, also when fn throws.
  ScopeExit leave([] { --synchronize_depth; });
  fn();
}

bool InSynchronizeCall() { return synchronize_depth > 0; }

}  // namespace kestro
