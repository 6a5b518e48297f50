#include "secure/tls/ScThread.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "core/CLRClasses.h"
#include "core/CRFunctions.h"
#include "platform/Scope.h"
#include "platform/Units.h"

namespace kestro {

// =====================================================================================
// Exception report
// =====================================================================================

namespace {

TCriticalSection& ReportLock() {
  static TCriticalSection* section = new TCriticalSection();  // threads may outlive statics
  return *section;
}

TScExceptionReport& ReportSlot() {
  static TScExceptionReport* slot = new TScExceptionReport();
  return *slot;
}

void DefaultReport(const Exception& exception) {
  std::fprintf(stderr, "%s: %s\n", exception.ClassName().c_str(), exception.Message().c_str());
}

// Builds the Exception the report takes; out of memory, the failure is not reported.
void ReportUnknownScFailure(const char* what) noexcept {
  try {
    ReportScException(Exception(AnsiString(what)));
  } catch (...) {
    // Only the Exception's own allocation can fail here; there is no memory left to report it.
  }
}

}  // namespace

void SetScExceptionReport(const TScExceptionReport& report) {
  TLock lock(ReportLock());
  ReportSlot() = report;
}

void ReportScException(const Exception& exception) {
  TScExceptionReport report;
  {
    TLock lock(ReportLock());
    report = ReportSlot();
  }
  try {
    if (report.Assigned()) {
      report(exception);
    } else {
      DefaultReport(exception);
    }
  } catch (...) {
    // The report is the last stop: a report that fails has nowhere further to go.
  }
}

void ReportCurrentScException() noexcept {
  try {
    throw;
  } catch (const Exception& e) {
    ReportScException(e);
  } catch (const std::exception& e) {
    ReportUnknownScFailure(e.what());
  } catch (...) {
    ReportUnknownScFailure("unknown exception");
  }
}

// =====================================================================================
// The event processor
// =====================================================================================

class TScAsyncEventProcessor::TScEventHandlerThread : public TThread {
 public:
  explicit TScEventHandlerThread(TScAsyncEventProcessor* processor)
      : TThread(true), processor_(processor) {}
  ~TScEventHandlerThread() override { TerminateAndWait(); }

 protected:
  void Execute() override {
    while (!Terminated()) {
      processor_->work_.WaitFor(INFINITE);
      if (Terminated()) break;
      try {
        processor_->ProcessNext(true);
      } catch (...) {
        // What escapes the notification (it reports Exceptions itself) must not end the thread.
        ReportCurrentScException();
      }
    }
  }
  void TerminatedSet() override { processor_->work_.SetEvent(); }

 private:
  TScAsyncEventProcessor* processor_;
};

TScAsyncEventProcessor::TScAsyncEventProcessor() {
  queue_.reserve(32);
  thread_ = std::make_unique<TScEventHandlerThread>(this);
  thread_->Start();
}

TScAsyncEventProcessor::~TScAsyncEventProcessor() { thread_.reset(); }

void TScAsyncEventProcessor::Add(const TScNotification& notification) {
  if (!notification.Assigned()) return;
  TLock lock(lock_);
  if (std::find(queue_.begin(), queue_.end(), notification) != queue_.end()) return;
  queue_.push_back(notification);
  work_.SetEvent();
}

void TScAsyncEventProcessor::Remove(const TScNotification& notification) {
  std::shared_ptr<TEvent> done;
  {
    TLock lock(lock_);
    auto it = std::find(queue_.begin(), queue_.end(), notification);
    if (it != queue_.end()) queue_.erase(it);
    if (!delivering_ || !SameMethod(current_, notification)) return;
    // A notification that removes itself.
    if (has_running_ && IsCurrentThread(running_)) return;
    // Every delivery runs inside a synchronised call; a caller inside one keeps the
    // current delivery from starting (or is that delivery's own thread before it has
    // entered the notification): it will not run.
    if (InSynchronizeCall()) {
      if (!has_running_) current_.Clear();
      return;
    }
    if (!current_done_) current_done_ = std::make_shared<TEvent>(true, false);
    done = current_done_;
  }
  if (done->WaitFor(INFINITE) != wrSignaled) throw Exception("Timeout expired");
}

bool TScAsyncEventProcessor::ProcessNext(bool synchronized) {
  {
    TLock lock(lock_);
    if (queue_.empty()) {
      work_.ResetEvent();
      return false;
    }
  }
  if (synchronized) synchronized_.store(true, std::memory_order_release);
  bool delivered = false;
  SynchronizeCall([&] { delivered = DeliverNext(); });
  return delivered;
}

bool TScAsyncEventProcessor::DeliverNext() {
  {
    TLock lock(lock_);
    if (delivering_) return false;  // a delivery of this thread asks for another one
    if (queue_.empty()) {
      work_.ResetEvent();
      return false;
    }
    current_ = queue_.front();
    queue_.erase(queue_.begin());
    has_running_ = false;
    delivering_ = true;
    idle_.ResetEvent();
  }
  ScopeExit finish([this] {
    std::shared_ptr<TEvent> done;
    {
      TLock lock(lock_);
      current_.Clear();
      has_running_ = false;
      delivering_ = false;
      done = std::move(current_done_);
      idle_.SetEvent();
    }
    if (done) done->SetEvent();
  });
  try {
    TScNotification notification;
    {
      TLock lock(lock_);
      notification = current_;
      if (notification.Assigned()) {
        running_ = CurrentThreadID();
        has_running_ = true;
      }
    }
    if (notification.Assigned()) notification();
  } catch (const EAbort&) {
    // An abort is the quiet way out of a delivery: nothing to report.
  } catch (const Exception& e) {
    ReportScException(e);
  }
  return true;
}

void TScAsyncEventProcessor::ProcessAll() {
  if (processing_.exchange(true, std::memory_order_acq_rel)) return;
  ScopeExit clear([this] { processing_.store(false, std::memory_order_release); });
  while (Count() > 0 && ProcessNext(false)) {
  }
}

int TScAsyncEventProcessor::Count() const {
  TLock lock(lock_);
  return static_cast<int>(queue_.size());
}

namespace {

std::atomic<TScAsyncEventProcessor*> g_processor{nullptr};

TCriticalSection& ProcessorLock() {
  static TCriticalSection* section = new TCriticalSection();
  return *section;
}

void InitializeScThread() { ProcessorLock(); }
void FinalizeScThread() { StopAsyncEventProcessor(); }

}  // namespace

// Before the pipes and layers whose events the processor delivers.
KESTRO_UNIT("ScThread", uoScThread, InitializeScThread, FinalizeScThread);

void StartAsyncEventProcessor() {
  if (g_processor.load(std::memory_order_acquire) != nullptr) return;
  TLock lock(ProcessorLock());
  if (g_processor.load(std::memory_order_acquire) != nullptr) return;
  g_processor.store(new TScAsyncEventProcessor(), std::memory_order_release);
}

void StopAsyncEventProcessor() { delete g_processor.exchange(nullptr, std::memory_order_acq_rel); }

void AddAsyncEvent(const TScNotification& notification) {
  TScAsyncEventProcessor* processor = g_processor.load(std::memory_order_acquire);
  if (processor == nullptr) throw Exception("Async event processor must be started");
  processor->Add(notification);
}

void RemoveAsyncEvent(const TScNotification& notification) {
  TScAsyncEventProcessor* processor = g_processor.load(std::memory_order_acquire);
  if (processor != nullptr) processor->Remove(notification);
}

TScAsyncEventProcessor* AsyncEventProcessor() { return g_processor.load(std::memory_order_acquire); }

// =====================================================================================
// Asynchronous events
// =====================================================================================

TScAsyncEvent::~TScAsyncEvent() {
  if (call_mode_ != ecAsynchronous) return;
  try {
    RemoveAsyncEvent(AsyncNotification());
  } catch (...) {
    // A destructor may not throw; the event left queued is reported rather than lost unseen.
    ReportCurrentScException();
  }
}

void TScAsyncEvent::Notify(TScEventCallMode mode) {
  call_mode_ = mode;
  switch (mode) {
    case ecAsynchronous: {
      ScopeFail release([this] { delete this; });
      AddAsyncEvent(AsyncNotification());
      return;  // the delivery owns the event now
    }
    case ecSynchronous: {
      ScopeExit release([this] { delete this; });
      SynchronizeMethod(TScNotification::Of<&TScAsyncEvent::InternalNotify>(this));
      return;
    }
    case ecDirectly: {
      ScopeExit release([this] { delete this; });
      InternalNotify();
      return;
    }
  }
  ScopeExit release([this] { delete this; });
  throw ArgumentException("CallMode");
}

void TScAsyncEvent::RunAsyncEvent() {
  ScopeExit release([this] { delete this; });
  InternalNotify();
}

// =====================================================================================
// Interval threads
// =====================================================================================

TScIntervalThread::TScIntervalThread() : TThread(true, DefaultStackSize) { Start(); }

TScIntervalThread::~TScIntervalThread() {
  Terminate();
  {
    TLock lock(lock_);
    enabled_ = false;
  }
  event_.SetEvent();
  WaitFor();
}

uint32_t TScIntervalThread::Interval() const {
  TLock lock(lock_);
  return interval_;
}

void TScIntervalThread::SetInterval(uint32_t value) {
  TLock lock(lock_);
  if (interval_ == value) return;
  interval_ = value;
  Restart();
}

bool TScIntervalThread::Enabled() const {
  TLock lock(lock_);
  return enabled_;
}

void TScIntervalThread::SetEnabled(bool value) {
  TLock lock(lock_);
  if (enabled_ == value) return;
  enabled_ = value;
  Restart();
}

TNotifyEvent TScIntervalThread::OnTimer() const {
  TLock lock(lock_);
  return on_timer_;
}

void TScIntervalThread::SetOnTimer(const TNotifyEvent& value) {
  TLock lock(lock_);
  if (on_timer_.Code() == value.Code()) return;
  on_timer_ = value;
  Restart();
}

void TScIntervalThread::Restart() {
  if (ActiveLocked()) event_.SetEvent();
}

void TScIntervalThread::Execute() {
  try {
    while (!Terminated()) {
      uint32_t interval;
      bool active;
      {
        TLock lock(lock_);
        interval = interval_;
        active = ActiveLocked();
      }
      if (active) {
        if (event_.WaitFor(interval) == wrTimeout && !Terminated()) {
          TNotifyEvent timer;
          {
            TLock lock(lock_);
            if (enabled_) timer = on_timer_;
          }
          if (timer.Assigned()) timer(this);
        }
      } else {
        event_.WaitFor(INFINITE);
      }
      event_.ResetEvent();
    }
  } catch (const Exception& e) {
    ReportScException(e);
  }
}

}  // namespace kestro
