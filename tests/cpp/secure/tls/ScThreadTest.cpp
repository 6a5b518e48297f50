/*
 * Exercises the asynchronous event processor, the self-freeing event objects and the interval
 * threads with real threads. The fixture stops any running processor and sends exception reports
 * to a recorder, and undoes this after the test. Numbered targets write their deliveries to a
 * shared log, which a test compares with the ids it expects. Where the state of the queue matters,
 * a test parks the handler thread in a gate delivery, changes the queue, and then releases the
 * gate. Draining queues a marker with id -1 and waits for it, so the log is complete when it is
 * read.
 */
#include "secure/tls/ScThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "core/CRFunctions.h"
#include "platform/Scope.h"
#include "secure/tls/ScThreadTestUtils.h"

namespace kestro {
namespace {

// Exceptions that reach the report.
struct TReports {
  // Reports come from handler or interval threads while the test thread reads, so lines is touched
  // under this mutex.
  std::mutex mutex;
  std::vector<std::string> lines;
  TEvent reported{true, false};

  static void Report(void* context, const Exception& e) {
    auto* self = static_cast<TReports*>(context);
    std::lock_guard<std::mutex> guard(self->mutex);
    self->lines.push_back(e.ClassName() + ": " + e.Message());
    // Signalled after the line is stored, so a test that wakes on reported finds the text in
    // Lines().
    self->reported.SetEvent();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(mutex);
    return lines;
  }
};

// Records deliveries of numbered notifications, and how many ran at the same time.
struct TLog {
  std::mutex mutex;
  std::vector<int> order;
  int running = 0;
  int most = 0;

  void Enter(int id) {
    std::lock_guard<std::mutex> guard(mutex);
    order.push_back(id);
    // The peak of running. Two overlapping deliveries would raise running to 2 and leave most at 2
    // even after both have left; strictly serial deliveries keep it at 1.
    most = std::max(most, ++running);
  }
  void Leave() {
    std::lock_guard<std::mutex> guard(mutex);
    --running;
  }
  std::vector<int> Order() {
    std::lock_guard<std::mutex> guard(mutex);
    return order;
  }
};

// A notification target: its deliveries are logged; Action runs inside the delivery.
struct TTarget {
  // Must be set before the target is queued: Run uses it without a null check.
  TLog* log = nullptr;
  int id = 0;
  std::function<void()> action;

  static void Run(void* context) {
    auto* self = static_cast<TTarget*>(context);
    self->log->Enter(self->id);
    // Leave also runs when the action throws. Without that, running would stay at 1 after a
    // failing delivery and the next one would look like an overlap.
    ScopeExit leave([self] { self->log->Leave(); });
    if (self->action) self->action();
  }
  // Carries a bare pointer to this target, so the target must outlive its queueing and delivery.
  // Two calls on one target give equal notifications, which is how a later Remove finds the entry.
  TScNotification Notification() { return TScNotification(&Run, this); }
};

class ScAsyncEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A processor left running would break the tests that expect AddAsyncEvent to fail before a
    // start.
    StopAsyncEventProcessor();
    SetScExceptionReport(TScExceptionReport(&TReports::Report, &reports_));
  }
  void TearDown() override {
    // Stopped before the recorder is taken away, so that failures up to then still reach it. The
    // report must then be cleared, since its context, reports_, dies with the fixture.
    StopAsyncEventProcessor();
    SetScExceptionReport(nullptr);
  }

  // Queues a delivery that holds the processor until `release` is signalled; `entered` is
  // signalled once it runs.
  void Hold(TTarget& gate, TEvent& entered, TEvent& release) {
    gate.log = &log_;
    gate.id = 0;
    // Captures both events by reference, so the caller must keep gate, entered and release alive
    // until this delivery has returned; the tests ensure it by calling Drain before they leave.
    gate.action = [&entered, &release] {
      entered.SetEvent();
      WaitOrDie(release, "the gate");
    };
    AddAsyncEvent(gate.Notification());
    // After this the gate is running and no longer queued, so Count() covers just what the test
    // adds next.
    WaitOrDie(entered, "the gate delivery");
  }

  // Waits until everything queued so far has been delivered.
  void Drain() {
    // done is signalled from inside the delivery, which still uses last on its way out. Both live
    // in this stack frame, hence the RemoveAsyncEvent at the end, which keeps the frame until the
    // delivery is over.
    TEvent done{true, false};
    TTarget last{&log_, -1, [&done] { done.SetEvent(); }};
    AddAsyncEvent(last.Notification());
    WaitOrDie(done, "the queue to drain");
    // Waits until that delivery has returned.
    RemoveAsyncEvent(last.Notification());
  }

  TReports reports_;
  TLog log_;
};

TEST_F(ScAsyncEventTest, DefaultReportIsOneLineOnStderr) {
  // Null replaces the recorder installed by SetUp with the default report.
  SetScExceptionReport(nullptr);
  testing::internal::CaptureStderr();
  ReportScException(InvalidOperationException("went wrong"));
  EXPECT_EQ("InvalidOperationException: went wrong\n", testing::internal::GetCapturedStderr());
}

TEST_F(ScAsyncEventTest, WithoutProcessorAddRaisesAndRemoveDoesNothing) {
  TTarget a{&log_, 1, nullptr};
  ExpectError<Exception>([&] { AddAsyncEvent(a.Notification()); }, "Async event processor must be started");
  RemoveAsyncEvent(a.Notification());
  StartAsyncEventProcessor();
  EXPECT_EQ(0, AsyncEventProcessor()->Count());  // the failed Add queued nothing
  StartAsyncEventProcessor();                    // a second start keeps the processor
  Drain();
  // Just the drain marker: neither the refused Add nor the Remove left anything of target 1
  // behind.
  EXPECT_EQ(std::vector<int>{-1}, log_.Order());
}

TEST_F(ScAsyncEventTest, ThreadedStartFromEightThreadsMakesOneProcessor) {
  // Holds the threads back so that their starts collide; a single SetEvent lets all eight go.
  TEvent go{true, false};
  // Each thread writes its own element, so no lock is needed.
  std::vector<TScAsyncEventProcessor*> seen(8, nullptr);
  {
    std::vector<std::unique_ptr<TRunner>> runners;
    for (int i = 0; i < 8; ++i) {
      runners.push_back(std::make_unique<TRunner>([&, i] {
        go.WaitFor(kBound);
        StartAsyncEventProcessor();
        seen[i] = AsyncEventProcessor();
      }));
    }
    // The runners join in their destructors at the end of this block, so seen is read after the
    // last write.
    go.SetEvent();
  }
  // Eight null pointers would equal each other too, so the first is checked before the comparison.
  ASSERT_NE(nullptr, seen[0]);
  for (TScAsyncEventProcessor* p : seen) EXPECT_EQ(seen[0], p);
}

TEST_F(ScAsyncEventTest, ThreadedDeliversOnceInQueueOrderOneAtATime) {
  StartAsyncEventProcessor();
  TTarget gate;
  TEvent entered{true, false}, release{true, false};
  Hold(gate, entered, release);
  TTarget a{&log_, 1, nullptr}, b{&log_, 2, nullptr}, c{&log_, 3, nullptr}, d{&log_, 4, nullptr};
  AddAsyncEvent(a.Notification());
  AddAsyncEvent(b.Notification());
  AddAsyncEvent(a.Notification());  // the same method and object: delivered once
  AddAsyncEvent(c.Notification());
  AddAsyncEvent(TScNotification());  // no code: ignored
  AddAsyncEvent(d.Notification());
  // a, b, c and d: the repeated a and the empty notification add nothing, and the gate has already
  // left the queue.
  EXPECT_EQ(4, AsyncEventProcessor()->Count());
  RemoveAsyncEvent(b.Notification());  // a removed queued entry never runs
  RemoveAsyncEvent(b.Notification());  // not queued: nothing
  release.SetEvent();
  Drain();
  // The repeated a keeps its first place, and b (2) is missing because it was removed while the
  // gate still held the processor.
  EXPECT_EQ((std::vector<int>{0, 1, 3, 4, -1}), log_.Order());
  EXPECT_EQ(1, log_.most);
  // The test never sets this property, so the check also pins its default.
  EXPECT_TRUE(AsyncEventProcessor()->Synchronized());
}

TEST_F(ScAsyncEventTest, ThreadedDeliveryFailuresAreReportedAndProcessingGoesOn) {
  StartAsyncEventProcessor();
  // EAbort counts as a silent end: the delivery is logged but must not appear in the reports,
  // unlike the next one.
  TTarget aborts{&log_, 1, [] { throw EAbort("silent"); }};
  TTarget fails{&log_, 2, [] { throw InvalidOperationException("broken"); }};
  TTarget after{&log_, 3, nullptr};
  AddAsyncEvent(aborts.Notification());
  AddAsyncEvent(fails.Notification());
  AddAsyncEvent(after.Notification());
  Drain();
  // Id 3 after two throwing deliveries shows that neither exception ended the handler thread.
  EXPECT_EQ((std::vector<int>{1, 2, 3, -1}), log_.Order());
  EXPECT_EQ(std::vector<std::string>{"InvalidOperationException: broken"}, reports_.Lines());
}

TEST_F(ScAsyncEventTest, ThreadedDeliveryRemovingItselfDoesNotWait) {
  StartAsyncEventProcessor();
  TEvent done{true, false};
  TTarget self{&log_, 1, nullptr};
  self.action = [&] {
    // Runs on the handler thread inside the very delivery being removed. Waiting for its end here
    // would never finish, and done would stay unsignalled until WaitOrDie aborts.
    RemoveAsyncEvent(self.Notification());
    done.SetEvent();
  };
  AddAsyncEvent(self.Notification());
  WaitOrDie(done, "the self-removing delivery");
  Drain();
  EXPECT_EQ((std::vector<int>{1, -1}), log_.Order());
}

TEST_F(ScAsyncEventTest, ThreadedRemoveWaitsForRunningDeliveryThatAddsAndRemoves) {
  StartAsyncEventProcessor();
  TEvent entered{true, false}, removing{true, false};
  std::atomic<bool> finished{false};
  TTarget other{&log_, 2, nullptr}, queued{&log_, 3, nullptr};
  TTarget busy{&log_, 1, nullptr};
  busy.action = [&] {
    entered.SetEvent();
    // removing is signalled just before the remover calls RemoveAsyncEvent, so the remover may or
    // may not be waiting yet when this goes on; the result must be the same.
    WaitOrDie(removing, "the remover");
    // Another thread is removing this delivery (and may be waiting for it already).
    AddAsyncEvent(other.Notification());
    AddAsyncEvent(queued.Notification());
    RemoveAsyncEvent(queued.Notification());
    RemoveAsyncEvent(busy.Notification());
    // The last step of the action, so a true value seen by the remover means that the whole action
    // ran.
    finished.store(true);
  };
  AddAsyncEvent(busy.Notification());
  WaitOrDie(entered, "the busy delivery");
  // A plain bool is enough: the remover writes it and this thread reads it after Join.
  bool finishedWhenRemoved = false;
  TRunner remover([&] {
    removing.SetEvent();
    RemoveAsyncEvent(busy.Notification());
    finishedWhenRemoved = finished.load();
  });
  remover.Join();
  EXPECT_TRUE(finishedWhenRemoved);  // Remove returned only after the delivery ended
  Drain();
  // other (2) was queued from inside the busy delivery and still ran; queued (3) was taken back
  // before the handler thread could reach it.
  EXPECT_EQ((std::vector<int>{1, 2, -1}), log_.Order());
}

TEST_F(ScAsyncEventTest, ThreadedProcessAllDeliversInCallingThread) {
  StartAsyncEventProcessor();
  TTarget gate;
  TEvent entered{true, false}, release{true, false};
  Hold(gate, entered, release);
  TTarget a{&log_, 1, nullptr};
  TTarget b{&log_, 2, nullptr};
  AddAsyncEvent(a.Notification());
  AddAsyncEvent(b.Notification());
  // The gate's delivery holds the synchronisation lock: ProcessAll in another thread waits
  // for it, then shares the rest with the handler thread, one delivery at a time.
  TRunner all([&] { AsyncEventProcessor()->ProcessAll(); });
  // Whether ProcessAll is already waiting at this point is left open. Either thread may deliver a
  // and b, and the checks below hold for any split.
  release.SetEvent();
  all.Join();
  Drain();
  EXPECT_EQ((std::vector<int>{0, 1, 2, -1}), log_.Order());
  EXPECT_EQ(1, log_.most);
}

// ---------------------------------------------------------------------------------------
// TScAsyncEvent

struct TEventProbe {
  // Results live outside the event, because the event frees itself and cannot be asked afterwards.
  // The probe must outlive it.
  std::atomic<int> runs{0};
  std::atomic<int> freed{0};
  std::atomic<bool> inSync{false};
  // Not atomic: written before delivered is signalled and read by a test after that signal, or in
  // the same thread.
  std::thread::id thread;
  TEvent delivered{true, false};
};

class TProbeEvent : public TScAsyncEvent {
 public:
  TProbeEvent(TEventProbe* probe, std::function<void()> action = nullptr) : probe_(probe), action_(std::move(action)) {}
  // Counting tells a single release (1) from a leak (0) or a double one (2).
  ~TProbeEvent() override { ++probe_->freed; }

 protected:
  void InternalNotify() override {
    probe_->thread = std::this_thread::get_id();
    probe_->inSync = InSynchronizeCall();
    ++probe_->runs;
    if (action_) action_();
    // Comes before the event is freed, and is skipped when the action throws. A test that checks
    // freed after an asynchronous delivery must therefore also drain the queue.
    probe_->delivered.SetEvent();
  }

 private:
  TEventProbe* probe_;
  std::function<void()> action_;
};

TEST_F(ScAsyncEventTest, NotifyDirectlyAndSynchronousRunAtOnceAndFree) {
  for (TScEventCallMode mode : {ecDirectly, ecSynchronous}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TEventProbe probe;
    (new TProbeEvent(&probe))->Notify(mode);
    // No wait is needed: in both modes Notify returns after the handler has run.
    EXPECT_EQ(1, probe.runs);
    EXPECT_EQ(1, probe.freed);
    EXPECT_EQ(std::this_thread::get_id(), probe.thread);
    // Both modes run in the calling thread; what tells them apart is that ecSynchronous runs
    // inside a synchronised call.
    EXPECT_EQ(mode == ecSynchronous, probe.inSync.load());

    TEventProbe failing;
    ExpectError<InvalidOperationException>(
        [&] { (new TProbeEvent(&failing, [] { throw InvalidOperationException("bad"); }))->Notify(mode); }, "bad");
    // The handler's exception reaches the caller of Notify, and the event is freed all the same.
    EXPECT_EQ(1, failing.freed);
  }
}

TEST_F(ScAsyncEventTest, NotifyAsynchronousWithoutProcessorFreesAndRaises) {
  TEventProbe probe;
  ExpectError<Exception>([&] { (new TProbeEvent(&probe))->Notify(ecAsynchronous); },
                         "Async event processor must be started");
  EXPECT_EQ(0, probe.runs);
  // Notify takes over the event even when it cannot queue it, so the caller must not delete it
  // after the exception.
  EXPECT_EQ(1, probe.freed);
}

TEST_F(ScAsyncEventTest, ThreadedNotifyAsynchronousQueuesAndFreesAfterDelivery) {
  StartAsyncEventProcessor();
  TEventProbe probe;
  (new TProbeEvent(&probe))->Notify(ecAsynchronous);
  WaitOrDie(probe.delivered, "the asynchronous event");
  // The marker runs after the event's delivery has ended, which makes the freed count below final.
  Drain();
  EXPECT_EQ(1, probe.runs);
  EXPECT_EQ(1, probe.freed);
  EXPECT_NE(std::this_thread::get_id(), probe.thread);
  EXPECT_TRUE(probe.inSync);
}

TEST_F(ScAsyncEventTest, ThreadedEventDestroyedWhileQueuedIsNeverDelivered) {
  StartAsyncEventProcessor();
  TTarget gate;
  TEvent entered{true, false}, release{true, false};
  Hold(gate, entered, release);
  TEventProbe probe;
  auto* event = new TProbeEvent(&probe);
  event->Notify(ecAsynchronous);
  // Just the event: the gate is being delivered and does not count.
  EXPECT_EQ(1, AsyncEventProcessor()->Count());
  delete event;  // still queued: it leaves the queue
  EXPECT_EQ(0, AsyncEventProcessor()->Count());
  release.SetEvent();
  Drain();
  EXPECT_EQ(0, probe.runs);
  EXPECT_EQ(1, probe.freed);
}

// An ecSynchronous handler holds the synchronisation lock, so the processor cannot enter
// the delivery it is about to run; removing or destroying that delivery must not wait.
TEST_F(ScAsyncEventTest, ThreadedSynchronousHandlerRemovesTheNextDelivery) {
  StartAsyncEventProcessor();
  TEventProbe queued, handler;
  TTarget plain{&log_, 7, nullptr};
  TRunner sync([&] {
    (new TProbeEvent(&handler, [&] {
      auto* next = new TProbeEvent(&queued);
      next->Notify(ecAsynchronous);
      AddAsyncEvent(plain.Notification());
      // The handler thread wakes and waits for the lock held here.
      delete next;
      RemoveAsyncEvent(plain.Notification());
    }))->Notify(ecSynchronous);
  });
  // Had either removal waited for the handler thread, which in turn waits for the lock, both would
  // be stuck and this bounded Join would end the program.
  sync.Join();
  Drain();
  EXPECT_EQ(1, handler.runs);
  EXPECT_EQ(0, queued.runs);
  EXPECT_EQ(1, queued.freed);
  EXPECT_EQ(std::vector<int>{-1}, log_.Order());
}

// ---------------------------------------------------------------------------------------
// Interval threads

struct TTicks {
  std::atomic<int> count{0};
  // Number of calls after which reached is signalled. It and fail are not atomic, so set them
  // while the timer makes no calls.
  int stopAt = 1;
  TEvent reached{true, false};
  bool fail = false;

  static void Tick(void* context, TObject* sender) {
    auto* self = static_cast<TTicks*>(context);
    EXPECT_NE(nullptr, dynamic_cast<TScIntervalThread*>(sender));
    if (++self->count >= self->stopAt) self->reached.SetEvent();
    // Thrown after counting and signalling, so a failing call is still counted.
    if (self->fail) throw InvalidOperationException("tick failed");
  }
  TNotifyEvent Event() { return TNotifyEvent(&Tick, this); }
};

TEST_F(ScAsyncEventTest, IntervalThreadDefaults) {
  TScIntervalProcessor processor;
  EXPECT_EQ(1000u, processor.Interval());
  EXPECT_TRUE(processor.Enabled());
  EXPECT_FALSE(processor.OnTimer().Assigned());
  EXPECT_EQ(size_t{4 * 1024 * 1024}, processor.Thread()->StackSize());
}

TEST_F(ScAsyncEventTest, ThreadedIntervalThreadCallsOnlyWhenActive) {
  // Each row lacks exactly one of the three conditions for calls: a non-zero interval, the enabled
  // state, a handler.
  struct Case {
    const char* what;
    uint32_t interval;
    bool enabled;
    bool timer;
  } cases[] = {
      {"interval 0", 0, true, true},
      {"disabled", 5, false, true},
      {"no OnTimer", 5, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTicks ticks;
    {
      // Declared in an inner block after ticks, so the thread is gone before the count is read and
      // before ticks is destroyed.
      TScIntervalThread thread;
      thread.SetEnabled(c.enabled);
      thread.SetInterval(c.interval);
      if (c.timer) thread.SetOnTimer(ticks.Event());
      // Some periods pass without a call.
      EXPECT_EQ(wrTimeout, ticks.reached.WaitFor(60));
      EXPECT_EQ(0, ticks.count);
      // Making it active starts the calls.
      ticks.stopAt = 2;
      thread.SetInterval(5);
      thread.SetEnabled(true);
      thread.SetOnTimer(ticks.Event());
      WaitOrDie(ticks.reached, "the timer calls");
    }
    // At least, not exactly, 2: more calls may come before the thread is destroyed.
    EXPECT_GE(ticks.count, 2);
  }
}

TEST_F(ScAsyncEventTest, ThreadedIntervalChangeRestartsThePeriod) {
  TTicks ticks;
  TScIntervalThread thread;
  thread.SetInterval(3600000);  // an hour: no call would come without the restart
  thread.SetOnTimer(ticks.Event());
  // With the old period kept, the first call would be an hour away and the bounded wait below
  // would abort.
  thread.SetInterval(10);
  WaitOrDie(ticks.reached, "the restarted period");
}

TEST_F(ScAsyncEventTest, ThreadedIntervalThreadFailureIsReportedAndEndsIt) {
  TTicks ticks;
  ticks.fail = true;
  TScIntervalThread thread;
  thread.SetInterval(5);
  thread.SetOnTimer(ticks.Event());
  // Waits for the report and not for reached, which is signalled before the exception is thrown.
  WaitOrDie(reports_.reported, "the report");
  thread.WaitFor();  // the thread has ended
  // No second call followed the failing one.
  EXPECT_EQ(1, ticks.count);
  EXPECT_EQ(std::vector<std::string>{"InvalidOperationException: tick failed"}, reports_.Lines());
}

TEST_F(ScAsyncEventTest, ThreadedIntervalThreadDestructionReturnsAtOnce) {
  TTicks ticks;
  auto started = std::chrono::steady_clock::now();
  {
    TScIntervalThread thread;  // 1000 ms period
    thread.SetOnTimer(ticks.Event());
  }
  auto took = std::chrono::steady_clock::now() - started;
  // A destructor that slept out the period would need about 1000 ms, so 900 ms separates the two
  // cases.
  EXPECT_LT(took, std::chrono::milliseconds(900));
  EXPECT_EQ(0, ticks.count);
}

}  // namespace
}  // namespace kestro
