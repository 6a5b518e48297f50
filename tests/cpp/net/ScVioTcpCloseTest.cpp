// Closing a TCP transport while other threads are inside calls on its socket: every call
// blocked on the descriptor ends, the descriptor is closed only after the calls have
// returned (the thread-sanitizer build also sees a close that races a call), and a close
// from the receive thread's own callback waits for the other callers but not for itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Elapsed.h"
#include "net/ScVioTcp.h"

namespace kestro {
namespace {

using Clock = std::chrono::steady_clock;


bool DescriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The system call a thread of this process is blocked in, as /proc tells it: its number
// and first argument; false when it cannot be read or the thread is running.
bool BlockedCall(pid_t tid, long& call, long long& firstArgument) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string number, argument;
  if (!(in >> number >> argument) || number == "running") return false;
  call = std::stol(number);
  firstArgument = std::stoll(argument, nullptr, 16);
  return true;
}

// Waits (at most 10 s) until the thread is blocked in one of the calls, on fd when fd is
// not -1. Without /proc it waits a moment and answers true.
bool WaitUntilBlocked(pid_t tid, const std::vector<long>& calls, int fd) {
  if (access("/proc/self/task", R_OK) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
  }
  const auto start = Clock::now();
  while (SecondsSince(start) < 10) {
    long call;
    long long argument;
    if (BlockedCall(tid, call, argument)) {
      for (long c : calls)
        if (c == call && (fd == -1 || argument == fd)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A connected pair over the loopback: the listener, the client and the accepted end.
struct TLoopbackPair {
  TCRVioTcp listener{nullptr, "", "127.0.0.1", 0, ivIPv4};
  TCRVioTcp client{nullptr, "", "127.0.0.1", 0, ivIPv4};
  std::unique_ptr<TCRVioTcp> server;

  TLoopbackPair() {
    listener.SetBindAddress("127.0.0.1");
    listener.Bind();
    listener.Listen(4);
    client.SetPort(listener.GetLocalPort());
    // Small buffers fill quickly when the peer does not read.
    client.SetSendBufferSize(4096);
    client.Connect();
    int64_t handle;
    TCRVioTcp::TSockAddr address;
    listener.Accept(handle, address);
    server = listener.CreateAcceptedVio(handle, std::move(address));
    server->SetReceiveBufferSize(4096);
  }
};

// Writes until a send blocks (the peer reads nothing) and then fails or the socket goes.
AnsiString SendUntilStopped(TCRVioTcp& vio) {
  std::vector<uint8_t> chunk(65536, 'x');
  try {
    while (vio.WriteNoWait(chunk.data(), 0, static_cast<int32_t>(chunk.size())) > 0) {
    }
  } catch (const SocketException& e) {
    return e.Message();
  }
  return Format("send failed: %d", {vio.LastErrorCode()});
}

struct TBlockedCase {
  const char* name;
  bool onListener;           // the call runs on the listener, else on the client
  std::vector<long> calls;   // the system calls it blocks in
  bool checkDescriptor;      // the first argument of the call is the descriptor
  std::function<AnsiString(TCRVioTcp&)> run;
  std::vector<AnsiString> results;  // one of these
};

// What a blocked thread shares with the test; kept alive by the thread itself, so that a
// call that never ends (the fault) fails the test instead of hanging it.
struct TBlockedRun {
  TLoopbackPair pair;
  std::mutex mutex;
  std::condition_variable changed;
  pid_t tid = 0;
  bool returned = false;
  AnsiString result;
};

TEST(ScVioTcpCloseTest, CallBlockedOnTheSocketEndsBeforeItClosesThreaded) {
  const std::vector<TBlockedCase> cases = {
      // Receives and sends wait in poll for the socket, then call without blocking.
      {"receive", false, {SYS_poll, SYS_ppoll}, false,
       [](TCRVioTcp& vio) {
         uint8_t buffer[16];
         const int32_t n = vio.ReadNoWait(buffer, 0, 16);
         return Format("read %d, error %d", {n, vio.LastErrorCode()});
       },
       {"read 0, error 0"}},
      {"wait for data", false, {SYS_poll, SYS_ppoll}, false,
       [](TCRVioTcp& vio) { return AnsiString(vio.WaitForData(-1) ? "data" : "no data"); }, {"no data"}},
      {"send into a full window", false, {SYS_poll, SYS_ppoll}, false, SendUntilStopped,
       {Format("send failed: %d", {EPIPE}), "Socket not connected"}},
      {"accept", true, {SYS_accept4}, true,
       [](TCRVioTcp& vio) {
         int64_t handle;
         TCRVioTcp::TSockAddr address;
         try {
           vio.Accept(handle, address);
         } catch (const SocketException& e) {
           return AnsiString(e.ErrorCode() == EINVAL ? "accept failed" : e.Message());
         }
         CloseSocketHandle(handle);
         return AnsiString("accepted");
       },
       {"accept failed"}},
  };
  for (const TBlockedCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = std::make_shared<TBlockedRun>();
    TCRVioTcp& vio = c.onListener ? run->pair.listener : run->pair.client;
    const int fd = static_cast<int>(vio.GetSocketHandle());
    std::thread caller([run, &vio, call = c.run] {
      {
        std::lock_guard<std::mutex> guard(run->mutex);
        run->tid = CurrentTid();
      }
      run->changed.notify_all();
      const AnsiString result = call(vio);
      std::lock_guard<std::mutex> guard(run->mutex);
      run->returned = true;
      run->result = result;
      run->changed.notify_all();
    });
    pid_t tid;
    {
      std::unique_lock<std::mutex> lock(run->mutex);
      run->changed.wait(lock, [&] { return run->tid != 0; });
      tid = run->tid;
    }
    ASSERT_TRUE(WaitUntilBlocked(tid, c.calls, c.checkDescriptor ? fd : -1));

    const auto start = Clock::now();
    vio.Close();
    const double took = SecondsSince(start);
    bool ended;
    {
      std::unique_lock<std::mutex> lock(run->mutex);
      ended = run->changed.wait_for(lock, std::chrono::seconds(10), [&] { return run->returned; });
    }
    if (!ended) {
      ADD_FAILURE() << "the blocked call did not end";
      caller.detach();
      continue;
    }
    caller.join();
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(vio.GetSocketHandle(), -1);
    EXPECT_FALSE(DescriptorOpen(fd));
    bool expected = false;
    for (const AnsiString& r : c.results) expected = expected || r == run->result;
    EXPECT_TRUE(expected) << run->result;
  }
}

// The rule itself: while a use is held, a close shuts the socket down (waking the call)
// but leaves the descriptor open; it closes it when the use ends.
TEST(ScVioTcpCloseTest, DescriptorStaysOpenUntilTheUseEndsThreaded) {
  TLoopbackPair pair;
  const int fd = static_cast<int>(pair.client.GetSocketHandle());
  std::mutex mutex;
  std::condition_variable changed;
  pid_t tid = 0;
  bool closeReturned = false;
  bool openAfterWake = false;
  bool closedEarly = true;
  bool detached = false;
  ssize_t received = -1;
  std::thread reader([&] {
    TCRVioSocket::THandleUse use(pair.client);
    {
      std::lock_guard<std::mutex> guard(mutex);
      tid = CurrentTid();
    }
    changed.notify_all();
    char byte;
    const ssize_t n = recv(use.Descriptor(), &byte, 1, 0);
    // Held a while longer: the close must still be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> guard(mutex);
    received = n;
    openAfterWake = DescriptorOpen(fd);
    closedEarly = closeReturned;
    detached = use.Detached();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return tid != 0; });
  }
  ASSERT_TRUE(WaitUntilBlocked(tid, {SYS_recvfrom}, fd));
  pair.client.CloseSocket();
  {
    std::lock_guard<std::mutex> guard(mutex);
    closeReturned = true;
  }
  reader.join();
  EXPECT_EQ(received, 0);
  EXPECT_TRUE(openAfterWake);
  EXPECT_FALSE(closedEarly);
  EXPECT_TRUE(detached);
  EXPECT_FALSE(DescriptorOpen(fd));
  // No use is granted once the socket is gone.
  TCRVioSocket::THandleUse late(pair.client);
  EXPECT_FALSE(late);
}

// Waits (at most 10 s) until a thread of this process other than the caller is blocked in
// one of the calls; its id, or 0. Without /proc it waits a moment and answers -1.
pid_t WaitUntilAnyThreadBlocked(const std::vector<long>& calls) {
  DIR* probe = opendir("/proc/self/task");
  if (probe == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return -1;
  }
  closedir(probe);
  const pid_t self = CurrentTid();
  const auto start = Clock::now();
  while (SecondsSince(start) < 10) {
    DIR* tasks = opendir("/proc/self/task");
    pid_t found = 0;
    while (dirent* entry = tasks != nullptr ? readdir(tasks) : nullptr) {
      if (entry->d_name[0] == '.') continue;
      const pid_t tid = std::stoi(entry->d_name);
      long call;
      long long argument;
      if (tid == self || !BlockedCall(tid, call, argument)) continue;
      for (long c : calls)
        if (c == call) found = tid;
    }
    if (tasks != nullptr) closedir(tasks);
    if (found != 0) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

// The receive thread waits in poll on a peer that says nothing: Close wakes it, stops it
// and returns, and the callback is never called.
TEST(ScVioTcpCloseTest, CloseStopsAReceiveThreadWaitingOnASilentPeerThreaded) {
  TLoopbackPair pair;
  const int fd = static_cast<int>(pair.client.GetSocketHandle());
  struct TReceiver {
    std::atomic<int> calls{0};
    void OnReceive(TObject*) { ++calls; }
  } receiver;
  TBytes buffer(16);
  TObject* asyncResult = nullptr;
  pair.client.BeginReceive(asyncResult, buffer, 0, 16, nullptr, MethodOf<&TReceiver::OnReceive>(&receiver));
  ASSERT_NE(pair.client.AsyncThread(), nullptr);
  // The receive thread is the only other thread of this test.
  ASSERT_NE(WaitUntilAnyThreadBlocked({SYS_poll, SYS_ppoll}), 0);

  // Should the close hang, the peer's close ends the wait after 10 s.
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return closed; })) pair.server->Close();
  });
  const auto start = Clock::now();
  pair.client.Close();
  const double took = SecondsSince(start);
  {
    std::lock_guard<std::mutex> guard(mutex);
    closed = true;
  }
  changed.notify_all();
  watchdog.join();
  EXPECT_LT(took, 5.0);
  EXPECT_EQ(pair.client.AsyncThread(), nullptr);
  EXPECT_EQ(pair.client.IdleEvent().WaitFor(0), wrSignaled);
  EXPECT_EQ(receiver.calls.load(), 0);
  EXPECT_FALSE(DescriptorOpen(fd));
}

// The callback of the receive thread closes the channel while another thread is blocked in
// a send on it: the close wakes that send and waits for it, but not for the receive thread
// it runs on; the close notification comes once, on the receive thread.
TEST(ScVioTcpCloseTest, CloseFromTheReceiveCallbackWaitsOnlyForOtherCallersThreaded) {
  TLoopbackPair pair;
  const int fd = static_cast<int>(pair.client.GetSocketHandle());
  struct TCloser {
    TCRVioTcp* vio = nullptr;
    std::atomic<int> closes{0};
    std::atomic<bool> notifiedOnReceiveThread{false};
    std::atomic<bool> closeReturned{false};
    void OnReceive(TObject*) {
      vio->Close();
      closeReturned = true;
    }
    void OnClose(TObject*) {
      ++closes;
      notifiedOnReceiveThread = SameThreadID(vio->AsyncThread()->ThreadID(), CurrentThreadID());
    }
  } closer;
  closer.vio = &pair.client;
  pair.client.SetOnClose(MethodOf<&TCloser::OnClose>(&closer));

  AnsiString sendResult;
  std::thread sender([&] { sendResult = SendUntilStopped(pair.client); });
  // A send waits in poll for room in the window.
  ASSERT_NE(WaitUntilAnyThreadBlocked({SYS_poll, SYS_ppoll}), 0);

  TBytes buffer(16);
  TObject* asyncResult = nullptr;
  pair.client.BeginReceive(asyncResult, buffer, 0, 16, nullptr, MethodOf<&TCloser::OnReceive>(&closer));
  const uint8_t byte = 'z';
  ASSERT_EQ(pair.server->WriteNoWait(&byte, 0, 1), 1);
  // Bounded: should the close wait for itself, the test fails here instead of hanging.
  ASSERT_EQ(pair.client.IdleEvent().WaitFor(10000), wrSignaled);
  sender.join();
  EXPECT_TRUE(closer.closeReturned.load());
  EXPECT_EQ(closer.closes.load(), 1);
  EXPECT_TRUE(closer.notifiedOnReceiveThread.load());
  EXPECT_TRUE(sendResult == Format("send failed: %d", {EPIPE}) || sendResult == "Socket not connected") << sendResult;
  EXPECT_EQ(pair.client.GetSocketHandle(), -1);
  EXPECT_FALSE(DescriptorOpen(fd));
  pair.client.Close();  // stops the ended thread
  EXPECT_EQ(pair.client.AsyncThread(), nullptr);
  EXPECT_EQ(closer.closes.load(), 1);
}

}  // namespace
}  // namespace kestro
