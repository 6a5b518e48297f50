// The channel's receive thread: arming, calling back, disarming, stopping, and closing
// from the callback; the close notification under the channel's lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/CRVio.h"

namespace kestro {
namespace {

// A transport fed by the test: WaitForData blocks until bytes are pushed, a failure is
// set or the handle is closed.
class TPipeVio : public TCRVio {
  KESTRO_CLASS(TPipeVio, TCRVio)
 public:
  ~TPipeVio() override { CloseForDestroy(); }

  void Connect() override { TryConnect(); }

  void Push(const AnsiString& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    data_.insert(data_.end(), text.begin(), text.end());
    cond_.notify_all();
  }
  // The next receive brings nothing and reports the error.
  void Fail(const AnsiString& text, int32_t code) {
    std::lock_guard<std::mutex> guard(mutex_);
    fail_text_ = text;
    fail_code_ = code;
    failing_ = true;
    cond_.notify_all();
  }
  int CloseHandleCalls() {
    std::lock_guard<std::mutex> guard(mutex_);
    return close_handle_calls_;
  }

  bool WaitForData(int32_t timeout) override {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return !data_.empty() || failing_ || handle_closed_; };
    if (timeout < 0)
      cond_.wait(lock, ready);
    else
      cond_.wait_for(lock, std::chrono::milliseconds(timeout), ready);
    return !data_.empty() || failing_;
  }

  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (failing_) {
      SetLastError(fail_text_, fail_code_);
      return 0;
    }
    const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(data_.size()));
    for (int32_t i = 0; i < n; ++i) {
      buffer[offset + i] = static_cast<uint8_t>(data_.front());
      data_.pop_front();
    }
    return n;
  }

  int32_t WriteNoWait(const uint8_t*, int32_t, int32_t count) override { return count; }

  void CloseHandle() override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++close_handle_calls_;
    handle_closed_ = true;
    cond_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<char> data_;
  bool failing_ = false;
  AnsiString fail_text_;
  int32_t fail_code_ = 0;
  bool handle_closed_ = false;
  int close_handle_calls_ = 0;
};

// Waits without a time limit until a condition over the shared state holds.
class TSignal {
 public:
  template <class F>
  void Change(F f) {
    std::lock_guard<std::mutex> guard(mutex_);
    f();
    cond_.notify_all();
  }
  template <class P>
  void WaitUntil(P p) {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, p);
  }
  std::mutex& Mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
};

// True when another thread cannot enter the section now.
bool HeldByThisThread(TCriticalSection& section) {
  bool entered = false;
  std::thread probe([&] {
    entered = section.TryEnter();
    if (entered) section.Leave();
  });
  probe.join();
  return !entered;
}

TEST(CRVioThreaded, ReceiveThreadArmsCallsBackAndEnds) {
  TPipeVio vio;
  vio.Connect();

  struct TReceiver {
    TPipeVio* vio = nullptr;
    TSignal signal;
    std::vector<int32_t> results;
    bool inReceiveThread = true;
    bool threadLockHeld = true;
    void OnReceive(TObject* asyncResult) {
      TAsyncReceiveThread* thread = vio->AsyncThread();
      const bool inThread = SameThreadID(thread->ThreadID(), CurrentThreadID());
      const bool held = HeldByThisThread(thread->ThreadLock());
      const int32_t n = vio->EndReceive(asyncResult);
      signal.Change([&] {
        results.push_back(n);
        inReceiveThread = inReceiveThread && inThread;
        threadLockHeld = threadLockHeld && held;
      });
    }
  } receiver;
  receiver.vio = &vio;

  TBytes buffer(32, 0);
  TObject placeholder;
  TObject* asyncResult = &placeholder;
  const TCRAsyncCallback callback = MethodOf<&TReceiver::OnReceive>(&receiver);
  vio.BeginReceive(asyncResult, buffer, 8, 16, nullptr, callback);
  EXPECT_EQ(asyncResult, nullptr);

  TAsyncReceiveThread* thread = vio.AsyncThread();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->StackSize(), 4194304u);
  EXPECT_TRUE(thread->WorkEvent().ManualReset());
  EXPECT_TRUE(vio.IdleEvent().ManualReset());
  EXPECT_EQ(thread->WorkEvent().WaitFor(0), wrSignaled);  // armed
  EXPECT_EQ(vio.IdleEvent().WaitFor(0), wrTimeout);
  try {
    vio.BeginReceive(asyncResult, buffer, 0, 4, nullptr, callback);
    ADD_FAILURE() << "a second receive was armed";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Input/Output error");
  }

  vio.Push("0123456789abcdefWXYZ");
  receiver.signal.WaitUntil([&] { return receiver.results.size() == 1; });
  EXPECT_EQ(receiver.results[0], 16);
  EXPECT_EQ(AnsiString(buffer.begin() + 8, buffer.begin() + 24), "0123456789abcdef");
  EXPECT_EQ(thread->WorkEvent().WaitFor(0), wrTimeout);  // disarmed by EndReceive

  // The same thread takes the next receive.
  vio.BeginReceive(asyncResult, buffer, 0, 16, nullptr, callback);
  EXPECT_EQ(vio.AsyncThread(), thread);
  receiver.signal.WaitUntil([&] { return receiver.results.size() == 2; });
  EXPECT_EQ(receiver.results[1], 4);
  EXPECT_EQ(AnsiString(buffer.begin(), buffer.begin() + 4), "WXYZ");
  {
    std::lock_guard<std::mutex> guard(receiver.signal.Mutex());
    EXPECT_TRUE(receiver.inReceiveThread);
    EXPECT_TRUE(receiver.threadLockHeld);
  }
  EXPECT_EQ(vio.IdleEvent().WaitFor(0), wrTimeout);  // still running

  vio.Close();  // stops the thread and waits for it
  EXPECT_EQ(vio.AsyncThread(), nullptr);
  EXPECT_EQ(vio.IdleEvent().WaitFor(0), wrSignaled);
  EXPECT_EQ(vio.CloseHandleCalls(), 1);
}

TEST(CRVioThreaded, DisarmedCallbackIsNeverCalledAgain) {
  TPipeVio vio;
  vio.Connect();
  // The byte is never taken, so an armed thread keeps calling back.
  vio.Push("x");

  struct TCounter {
    TSignal signal;
    int first = 0;
    int second = 0;
    void First(TObject*) {
      signal.Change([&] { ++first; });
      std::this_thread::yield();
    }
    void Second(TObject*) {
      signal.Change([&] { ++second; });
      std::this_thread::yield();
    }
  } counter;

  TBytes buffer(4);
  TObject* asyncResult = nullptr;
  vio.BeginReceive(asyncResult, buffer, 0, 1, nullptr, MethodOf<&TCounter::First>(&counter));
  counter.signal.WaitUntil([&] { return counter.first >= 2; });

  vio.SetAsyncReceive(false);  // off while off: disarms the thread
  int firstCalls;
  {
    std::lock_guard<std::mutex> guard(counter.signal.Mutex());
    firstCalls = counter.first;
  }
  EXPECT_EQ(vio.AsyncThread()->WorkEvent().WaitFor(0), wrTimeout);

  // Armed again with another callback: only that one runs from now on.
  vio.BeginReceive(asyncResult, buffer, 0, 1, nullptr, MethodOf<&TCounter::Second>(&counter));
  counter.signal.WaitUntil([&] { return counter.second >= 2; });
  vio.SetAsyncReceive(false);
  vio.Close();
  std::lock_guard<std::mutex> guard(counter.signal.Mutex());
  EXPECT_EQ(counter.first, firstCalls);
}

TEST(CRVioThreaded, AsyncReceiveNotifiesWithTheChannel) {
  TPipeVio vio;
  vio.Connect();

  struct TListener {
    TPipeVio* vio = nullptr;
    TSignal signal;
    AnsiString received;
    TObject* sender = nullptr;
    void OnData(TObject* s) {
      uint8_t bytes[16];
      const int32_t n = vio->ReadNoWait(bytes, 0, 16);
      signal.Change([&] {
        sender = s;
        received.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
      });
    }
  } listener;
  listener.vio = &vio;

  vio.SetOnAsyncReceive(MethodOf<&TListener::OnData>(&listener));
  vio.SetAsyncReceive(true);
  EXPECT_TRUE(vio.AsyncReceive());
  ASSERT_NE(vio.AsyncThread(), nullptr);
  vio.Push("ping");
  listener.signal.WaitUntil([&] { return listener.received == "ping"; });
  {
    std::lock_guard<std::mutex> guard(listener.signal.Mutex());
    EXPECT_EQ(listener.sender, &vio);
  }
  vio.SetAsyncReceive(true);  // on again: nothing changes
  EXPECT_EQ(vio.AsyncThread()->WorkEvent().WaitFor(0), wrSignaled);

  vio.SetAsyncReceive(false);
  EXPECT_FALSE(vio.AsyncReceive());
  EXPECT_EQ(vio.AsyncThread()->WorkEvent().WaitFor(0), wrTimeout);

  // On again: the same thread is armed with the notification.
  vio.SetAsyncReceive(true);
  vio.Push("pong");
  listener.signal.WaitUntil([&] { return listener.received == "pingpong"; });
  vio.Close();
}

TEST(CRVioThreaded, StopAsyncReceiveDoesNotWaitAndTheThreadClosesTheChannel) {
  TPipeVio vio;
  vio.Connect();

  struct TBlocker {
    TSignal signal;
    bool entered = false;
    bool release = false;
    void OnReceive(TObject*) {
      signal.Change([&] { entered = true; });
      signal.WaitUntil([&] { return release; });
    }
  } blocker;

  TBytes buffer(4);
  TObject* asyncResult = nullptr;
  vio.BeginReceive(asyncResult, buffer, 0, 4, nullptr, MethodOf<&TBlocker::OnReceive>(&blocker));
  vio.Push("data");
  blocker.signal.WaitUntil([&] { return blocker.entered; });

  TAsyncReceiveThread* thread = vio.AsyncThread();
  vio.StopAsyncReceive();  // returns while the callback still runs
  EXPECT_TRUE(thread->Terminated());
  EXPECT_EQ(vio.IdleEvent().WaitFor(0), wrTimeout);
  EXPECT_FALSE(vio.Closed());

  blocker.signal.Change([&] { blocker.release = true; });
  vio.WaitForAsyncEnd();
  EXPECT_TRUE(vio.Closed());
  EXPECT_EQ(vio.CloseHandleCalls(), 1);
}

TEST(CRVioThreaded, CloseFromTheCallbackDoesNotWaitForTheThread) {
  TPipeVio vio;
  vio.Connect();

  struct TCloser {
    TPipeVio* vio = nullptr;
    TSignal signal;
    int closes = 0;
    bool notifiedInReceiveThread = false;
    void OnReceive(TObject*) { vio->Close(); }
    void OnClose(TObject*) {
      const bool inThread = SameThreadID(vio->AsyncThread()->ThreadID(), CurrentThreadID());
      signal.Change([&] {
        ++closes;
        notifiedInReceiveThread = inThread;
      });
    }
  } closer;
  closer.vio = &vio;

  vio.SetOnClose(MethodOf<&TCloser::OnClose>(&closer));
  TBytes buffer(4);
  TObject* asyncResult = nullptr;
  vio.BeginReceive(asyncResult, buffer, 0, 4, nullptr, MethodOf<&TCloser::OnReceive>(&closer));
  vio.Push("bye");
  vio.WaitForAsyncEnd();
  EXPECT_TRUE(vio.Closed());
  EXPECT_EQ(vio.CloseHandleCalls(), 1);
  {
    std::lock_guard<std::mutex> guard(closer.signal.Mutex());
    EXPECT_EQ(closer.closes, 1);
    EXPECT_TRUE(closer.notifiedInReceiveThread);
  }
  // The thread stays until the channel stops it.
  ASSERT_NE(vio.AsyncThread(), nullptr);
  vio.Close();
  EXPECT_EQ(vio.AsyncThread(), nullptr);
  EXPECT_EQ(vio.CloseHandleCalls(), 1);
  std::lock_guard<std::mutex> guard(closer.signal.Mutex());
  EXPECT_EQ(closer.closes, 1);
}

TEST(CRVioThreaded, EndReceiveRaisesTheTransportError) {
  TPipeVio vio;
  vio.Connect();

  struct TReceiver {
    TPipeVio* vio = nullptr;
    TSignal signal;
    bool done = false;
    AnsiString message;
    int32_t code = 0;
    bool terminateRequested = false;
    void OnReceive(TObject* asyncResult) {
      AnsiString text;
      int32_t errorCode = -1;
      try {
        vio->EndReceive(asyncResult);
      } catch (const SocketException& e) {
        text = e.Message();
        errorCode = e.ErrorCode();
      }
      const bool terminated = vio->AsyncThread()->Terminated();
      signal.Change([&] {
        message = text;
        code = errorCode;
        terminateRequested = terminated;
        done = true;
      });
    }
  } receiver;
  receiver.vio = &vio;

  TBytes buffer(8);
  TObject* asyncResult = nullptr;
  vio.BeginReceive(asyncResult, buffer, 0, 8, nullptr, MethodOf<&TReceiver::OnReceive>(&receiver));
  vio.Fail("Connection reset by peer", 104);
  receiver.signal.WaitUntil([&] { return receiver.done; });
  {
    std::lock_guard<std::mutex> guard(receiver.signal.Mutex());
    EXPECT_EQ(receiver.message, "Connection reset by peer");
    EXPECT_EQ(receiver.code, 104);
    EXPECT_TRUE(receiver.terminateRequested);
  }
  EXPECT_EQ(vio.LastErrorCode(), 104);
}

// The notification runs while the channel's lock is held (here in the test's thread,
// probed from another one).
TEST(CRVioThreaded, CloseNotificationRunsUnderTheLock) {
  TPipeVio vio;
  vio.Connect();
  struct TProbe {
    TPipeVio* vio = nullptr;
    bool held = false;
    void OnClose(TObject*) { held = HeldByThisThread(vio->Lock()); }
  } probe{&vio};
  vio.SetOnClose(MethodOf<&TProbe::OnClose>(&probe));
  EXPECT_FALSE(HeldByThisThread(vio.Lock()));
  vio.Close();
  EXPECT_TRUE(probe.held);
}

}  // namespace
}  // namespace kestro
