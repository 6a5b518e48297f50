// The secure library's threading services: the process-wide asynchronous event processor,
// asynchronous event objects and interval threads.
//
// The event processor keeps a queue of notifications (a method bound to an object) and one
// handler thread that delivers them one at a time, in queue order, "through the main
// thread": the Python host has no main-thread message loop, so a delivery runs in the
// handler thread inside SynchronizeCall (platform/Threads.h), under the one process-wide
// synchronisation lock. Two deliveries therefore never run at the same time, and neither
// runs at the same time as any other synchronised call (an ecSynchronous event).
//
// A failure inside a delivery or an interval thread's timer is handed to the exception
// report (SetScExceptionReport); EAbort is silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Methods.h"
#include "platform/Threads.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

// An operation without arguments bound to an object.
using TScNotification = TMethod<void()>;

// =====================================================================================
// Exception report
// =====================================================================================

// Receives the exceptions that deliveries and interval timers raise and nobody catches.
using TScExceptionReport = TMethod<void(const Exception& exception)>;

// Sets the report; nil restores the default, which writes one line to stderr.
void SetScExceptionReport(const TScExceptionReport& report);
// Hands the exception to the report (a failure of the report itself is swallowed).
void ReportScException(const Exception& exception);
// Inside a catch block: hands the exception being handled to the report, one that is not an
// Exception by its what() (or as unknown). For the places that must go on after a failure
// no caller can receive, such as a user's handler that throws while the session ends.
void ReportCurrentScException() noexcept;

// =====================================================================================
// The event processor
// =====================================================================================

class TScAsyncEventProcessor : public TObject {
  KESTRO_CLASS(TScAsyncEventProcessor, TObject)
 public:
  // Also creates and starts the handler thread.
  TScAsyncEventProcessor();
  // Stops the handler thread (waiting for a running delivery to end); queued
  // notifications are dropped unrun. Must not be called from inside a delivery or another
  // synchronised call (the handler thread may be waiting to enter one).
  ~TScAsyncEventProcessor() override;
  TScAsyncEventProcessor(const TScAsyncEventProcessor&) = delete;
  TScAsyncEventProcessor& operator=(const TScAsyncEventProcessor&) = delete;

  // Queues the notification unless it has no code or an equal one is queued already.
  void Add(const TScNotification& notification);
  // Deletes the first queued entry equal to the notification. When that notification is
  // being delivered right now, waits until its delivery has ended, except
  //   - in the thread inside that delivery (a notification that removes itself), and
  //   - in a thread inside a synchronised call, which keeps every delivery from
  //     running: such a caller never waits (a delivery it would wait for could not run).
  // The queue lock is never held while waiting, so the delivery waited for may itself
  // add and remove notifications. Exception "Timeout expired" when the wait fails.
  void Remove(const TScNotification& notification);
  // Delivers the first queued notification, if any, in the calling thread inside a
  // synchronised call; answers whether one was taken. `synchronized` marks the processor
  // as delivering through the main thread (the handler thread passes true). A delivery
  // that is already running in this thread is not nested: ProcessNext then answers false.
  bool ProcessNext(bool synchronized);
  // Delivers queued notifications until none is left; returns at once when a ProcessAll
  // runs already.
  void ProcessAll();

  // Queued entries.
  int Count() const;
  // Set once the processor has delivered through the main thread; never cleared.
  bool Synchronized() const { return synchronized_.load(std::memory_order_acquire); }

 private:
  class TScEventHandlerThread;

  bool DeliverNext();

  mutable TCriticalSection lock_;
  std::atomic<bool> processing_{false};
  TEvent idle_{true, false};  // signalled when the current delivery has ended
  TEvent work_{true, false};  // signalled while the queue is not empty
  std::vector<TScNotification> queue_;
  TScNotification current_;
  bool delivering_ = false;   // a delivery is between taking its entry and its end
  bool has_running_ = false;  // a thread has entered the current notification
  TThreadID running_{};
  // Created when a Remove has to wait for the current delivery; signalled at its end.
  std::shared_ptr<TEvent> current_done_;
  std::atomic<bool> synchronized_{false};
  std::unique_ptr<TScEventHandlerThread> thread_;
};

// Creates the process-wide processor unless it exists. Safe from any thread.
void StartAsyncEventProcessor();
// Frees the process-wide processor (queued notifications are dropped unrun). Nobody may
// use the processor while it is stopped.
void StopAsyncEventProcessor();
// Add on the process-wide processor; Exception "Async event processor must be started"
// when there is none (nothing is queued).
void AddAsyncEvent(const TScNotification& notification);
// Remove on the process-wide processor; nothing when there is none.
void RemoveAsyncEvent(const TScNotification& notification);
// The process-wide processor, or nil.
TScAsyncEventProcessor* AsyncEventProcessor();

// =====================================================================================
// Asynchronous events
// =====================================================================================

// A notification object that carries its own data. Notify hands it over: the caller must
// not touch it afterwards, and the delivery frees it.
class TScAsyncEvent : public TObject {
  KESTRO_CLASS(TScAsyncEvent, TObject)
 public:
  TScAsyncEvent() = default;
  // An event whose mode is ecAsynchronous leaves the queue, so it is never delivered.
  // Destroying one from another thread while its delivery runs is not allowed (the
  // delivery frees it).
  ~TScAsyncEvent() override;
  TScAsyncEvent(const TScAsyncEvent&) = delete;
  TScAsyncEvent& operator=(const TScAsyncEvent&) = delete;

  // ecAsynchronous: queued to the process-wide processor (which must be started; the
  //   event is freed and the Exception raised when it is not), freed after delivery;
  // ecSynchronous: InternalNotify runs through SynchronizeMethod, then the event is freed;
  // ecDirectly: InternalNotify runs at once, then the event is freed.
  // In the last two modes a failure of InternalNotify reaches the caller; the event is
  // freed in any case.
  void Notify(TScEventCallMode mode);

  TScEventCallMode CallMode() const { return call_mode_; }

 protected:
  // The delivery itself.
  virtual void InternalNotify() = 0;

 private:
  void RunAsyncEvent();
  TScNotification AsyncNotification() { return TScNotification::Of<&TScAsyncEvent::RunAsyncEvent>(this); }

  TScEventCallMode call_mode_ = ecAsynchronous;
};

// =====================================================================================
// Interval threads
// =====================================================================================

// A thread that calls OnTimer (with itself as sender) every Interval milliseconds while
// Enabled is set. Interval 0, Enabled off or no OnTimer: it calls nothing and sleeps until a
// property changes. Setting a property to another value starts a new full period. An
// exception from OnTimer is reported (ReportScException) and ends the thread.
// The object must not be destroyed from inside its own OnTimer.
class TScIntervalThread final : public TThread {
  KESTRO_CLASS(TScIntervalThread, TThread)
 public:
  static constexpr size_t DefaultStackSize = 4 * 1024 * 1024;

  // Starts the thread at once.
  TScIntervalThread();
  // Returns as soon as a running OnTimer has returned.
  ~TScIntervalThread() override;

  uint32_t Interval() const;
  void SetInterval(uint32_t value);
  bool Enabled() const;
  void SetEnabled(bool value);
  TNotifyEvent OnTimer() const;
  // Compared by its code part only: the same code with another object changes nothing.
  void SetOnTimer(const TNotifyEvent& value);

 protected:
  void Execute() override;
  void TerminatedSet() override { event_.SetEvent(); }

 private:
  void Restart();  // under lock_
  bool ActiveLocked() const { return interval_ != 0 && enabled_ && on_timer_.Assigned(); }

  mutable TCriticalSection lock_;
  TEvent event_{true, false};
  uint32_t interval_ = 1000;
  TNotifyEvent on_timer_;
  bool enabled_ = true;
};

// Owns one interval thread and forwards its properties.
class TScIntervalProcessor : public TObject {
  KESTRO_CLASS(TScIntervalProcessor, TObject)
 public:
  TScIntervalProcessor() : thread_(std::make_unique<TScIntervalThread>()) {}

  uint32_t Interval() const { return thread_->Interval(); }
  void SetInterval(uint32_t value) { thread_->SetInterval(value); }
  bool Enabled() const { return thread_->Enabled(); }
  void SetEnabled(bool value) { thread_->SetEnabled(value); }
  TNotifyEvent OnTimer() const { return thread_->OnTimer(); }
  void SetOnTimer(const TNotifyEvent& value) { thread_->SetOnTimer(value); }

  TScIntervalThread* Thread() const { return thread_.get(); }

 private:
  std::unique_ptr<TScIntervalThread> thread_;
};

}  // namespace kestro
