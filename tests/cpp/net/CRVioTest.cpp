// The byte channel in one thread: buffered reads, retrying writes, closing, the base
// operations and SocketException.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "net/CRVio.h"

namespace kestro {
namespace {

// Byte i is start + 7 * i, cut to 8 bits: with start 0, index 37 gives 259, stored as 3. As 7 is
// odd, the values repeat only after 256 bytes, so data shifted by a few bytes does not compare
// equal.
TBytes Pattern(size_t n, uint8_t start = 0) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + i * 7);
  return b;
}

// A transport that plays a script of receives and send limits and records every call.
class TScriptedVio : public TCRVio {
  KESTRO_CLASS(TScriptedVio, TCRVio)
 public:
  struct TReceive {
    TBytes data;  // delivered over as many calls as it takes; empty: one call answering 0
    int32_t errorCode = 0;  // set as LastErrorCode when the step is taken
  };
  // What one receive was asked for and what it answered, kept so that tests can tell refills of
  // the read buffer from receives straight into the caller's memory.
  struct TReadCall {
    bool intoReadBuffer;
    int32_t offset;
    int32_t count;
    int32_t result;
  };

  // Closing has to happen in this destructor: once it has ended, virtual calls no longer reach the
  // Shutdown and CloseHandle below, and the lists they write to are gone.
  ~TScriptedVio() override { CloseForDestroy(); }

  void Connect() override { TryConnect(); }

  // Plays the front step of the script. A step with 500 bytes asked for 100 delivers 100 and stays
  // in front with 400; a step is dropped once it is empty. With no steps left the call answers 0
  // and leaves the error code alone.
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    int32_t n = 0;
    if (!receives.empty()) {
      TReceive& step = receives.front();
      if (step.errorCode != 0) SetLastErrorCode(step.errorCode);
      n = std::min<int32_t>(count, static_cast<int32_t>(step.data.size()));
      if (n > 0) std::memcpy(buffer + offset, step.data.data(), static_cast<size_t>(n));
      step.data.erase(step.data.begin(), step.data.begin() + n);
      if (step.data.empty()) receives.pop_front();
    }
    // A refill is recognised by its pointer, which must be the very start of the read buffer; the
    // offset is recorded apart from it.
    readCalls.push_back({buffer == read_buffer_.data(), offset, count, n});
    return n;
  }

  int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) override {
    // Without a scripted limit the call takes all it is offered; otherwise the smaller of the
    // limit and the count, so a limit of 3 with 1 byte left answers 1.
    int32_t n = count;
    if (!sendLimits.empty()) {
      n = std::min(count, sendLimits.front());
      sendLimits.pop_front();
    }
    // A negative limit plays a failing send: max keeps the copied range empty, while the negative
    // number is still answered.
    sent.insert(sent.end(), buffer + offset, buffer + offset + std::max(n, 0));
    writeCalls.push_back(count);
    return n;
  }

  void Shutdown() override { events.push_back("Shutdown"); }
  void CloseHandle() override {
    // Recorded before the throw, so that a failed attempt shows up in the events too.
    events.push_back("CloseHandle");
    if (failCloseHandle) throw Exception("close failed");
  }

  void SetErrorCode(int32_t code) { SetLastErrorCode(code); }

  std::deque<TReceive> receives;
  std::vector<TReadCall> readCalls;
  std::deque<int32_t> sendLimits;  // per call; no entry: the call takes everything
  std::vector<int32_t> writeCalls;
  TBytes sent;
  std::vector<uint32_t> sleeps;
  std::vector<AnsiString> events;
  bool failCloseHandle = false;

 protected:
  // Notes the wait instead of waiting, which keeps the retry tests fast and lets them count the
  // pauses.
  void RetrySleep(uint32_t ms) override { sleeps.push_back(ms); }
};

// Counts a notification before it raises, so calls includes the failed ones. Pointing events at
// the channel's own list puts the notification in order with Shutdown and CloseHandle.
struct TCloseRecorder {
  int calls = 0;
  TObject* sender = nullptr;
  bool raise = false;
  std::vector<AnsiString>* events = nullptr;
  void OnClose(TObject* s) {
    ++calls;
    sender = s;
    if (events != nullptr) events->push_back("OnClose");
    if (raise) throw Exception("notification failed");
  }
};

// ------------------------------------------------------------------------------------
// Read

TEST(CRVio, SmallReadsComeFromTheReadBuffer) {
  TScriptedVio vio;
  vio.Connect();
  const TBytes data = Pattern(500);
  vio.receives.push_back({data});

  TBytes out(500);
  EXPECT_EQ(vio.Read(out.data(), 0, 100), 100);
  ASSERT_EQ(vio.readCalls.size(), 1u);
  EXPECT_TRUE(vio.readCalls[0].intoReadBuffer);
  EXPECT_EQ(vio.readCalls[0].offset, 0);
  // The caller wants 100 bytes, but the refill asks for the whole buffer, so that later small
  // reads need no receive.
  EXPECT_EQ(vio.readCalls[0].count, 32768);
  // ReadPos counts the bytes handed out and ReadCount those received: 100 of 500 here. The reads
  // of 50 and 350 use up the other 400, and both values fall back to 0.
  EXPECT_EQ(vio.ReadPos(), 100);
  EXPECT_EQ(vio.ReadCount(), 500);

  EXPECT_EQ(vio.Read(out.data(), 100, 50), 50);
  EXPECT_EQ(vio.Read(out.data(), 150, 350), 350);
  EXPECT_EQ(vio.readCalls.size(), 1u);
  EXPECT_EQ(out, data);
  // The buffer is empty again.
  EXPECT_EQ(vio.ReadPos(), 0);
  EXPECT_EQ(vio.ReadCount(), 0);
}

TEST(CRVio, LargeReadGoesStraightToTheCaller) {
  TScriptedVio vio;
  vio.Connect();
  const TBytes data = Pattern(4096);
  vio.receives.push_back({TBytes(data.begin(), data.begin() + 1000)});
  vio.receives.push_back({TBytes(data.begin() + 1000, data.end())});

  TBytes out(4100);
  // A read of this size on an empty buffer skips the buffer. The first receive brings 1000 bytes,
  // so the next one starts at 4 + 1000 = 1004 and asks for the missing 3096.
  EXPECT_EQ(vio.Read(out.data(), 4, 4096), 4096);
  ASSERT_EQ(vio.readCalls.size(), 2u);
  EXPECT_FALSE(vio.readCalls[0].intoReadBuffer);
  EXPECT_EQ(vio.readCalls[0].offset, 4);
  EXPECT_EQ(vio.readCalls[0].count, 4096);
  EXPECT_EQ(vio.readCalls[1].offset, 1004);
  EXPECT_EQ(vio.readCalls[1].count, 3096);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + 4));
  EXPECT_EQ(vio.ReadCount(), 0);
}

TEST(CRVio, ReadsMayBeShort) {
  struct TCase {
    const char* name;
    int32_t errorCode;        // of the refill that brings nothing
    size_t expectedCalls;     // with the error code, no direct receive follows
  };
  // Three calls without an error: the first refill, the empty refill, and a direct receive that
  // finds the script exhausted. With an error code set by the empty refill, reading stops there,
  // after two.
  for (const TCase& c : {TCase{"no error", 0, 3}, TCase{"transport error", 10054, 2}}) {
    SCOPED_TRACE(c.name);
    TScriptedVio vio;
    vio.Connect();
    vio.receives.push_back({Pattern(10)});
    TBytes out(20);
    EXPECT_EQ(vio.Read(out.data(), 0, 5), 5);  // 5 of the 10 stay buffered
    vio.receives.push_back({TBytes(), c.errorCode});
    // Of the 15 bytes wanted, the 5 still buffered are delivered. A read that finds no more
    // answers the short count and does not raise.
    EXPECT_EQ(vio.Read(out.data(), 5, 15), 5);
    EXPECT_EQ(vio.readCalls.size(), c.expectedCalls);
    EXPECT_TRUE(vio.readCalls[1].intoReadBuffer);
    EXPECT_EQ(vio.ReadPos(), 0);
    EXPECT_EQ(vio.ReadCount(), 0);
  }
}

TEST(CRVio, ShortRefillIsCompletedByDirectReceives) {
  TScriptedVio vio;
  vio.Connect();
  const TBytes data = Pattern(100);
  vio.receives.push_back({TBytes(data.begin(), data.begin() + 30)});
  vio.receives.push_back({TBytes(data.begin() + 30, data.end())});
  TBytes out(100);
  // The refill yields 30 of the 100 bytes. The remainder is received directly at offset 30 and
  // does not pass through the buffer.
  EXPECT_EQ(vio.Read(out.data(), 0, 100), 100);
  ASSERT_EQ(vio.readCalls.size(), 2u);
  EXPECT_TRUE(vio.readCalls[0].intoReadBuffer);
  EXPECT_FALSE(vio.readCalls[1].intoReadBuffer);
  EXPECT_EQ(vio.readCalls[1].offset, 30);
  EXPECT_EQ(vio.readCalls[1].count, 70);
  EXPECT_EQ(out, data);
}

// ------------------------------------------------------------------------------------
// Write

TEST(CRVio, WriteRetriesWhileTheTransportTakesNothing) {
  struct TCase {
    const char* name;
    std::vector<int32_t> limits;
    int32_t errorCode;
    int32_t expected;
    size_t calls;
    size_t sleeps;
  };
  // Three sends in a row that take nothing end the write, with a pause after the first and the
  // second: 3 calls, 2 pauses. Any progress starts that count anew: 0, 0, 4, 0, 0, 6 sends all 10
  // bytes in 6 calls with 4 pauses, while 0, 5, 0, 0, 0 ends with 5 bytes after 3 pauses. A set
  // error code rules out the retry, and short sends go on without a pause: 3 + 3 + 3 + 1.
  const TCase cases[] = {
      {"takes nothing", {0, 0, 0, 0}, 0, 0, 3, 2},
      {"error code set", {0, 0, 0}, 10054, 0, 1, 0},
      {"progress resets the count", {0, 0, 4, 0, 0, 6}, 0, 10, 6, 4},
      {"short sends", {3, 3, 3, 3}, 0, 10, 4, 0},
      {"gives up after progress", {0, 5, 0, 0, 0}, 0, 5, 5, 3},
  };
  const TBytes data = Pattern(10);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedVio vio;
    vio.Connect();
    vio.SetErrorCode(c.errorCode);
    vio.sendLimits.assign(c.limits.begin(), c.limits.end());
    EXPECT_EQ(vio.Write(data.data(), 0, 10), c.expected);
    EXPECT_EQ(vio.writeCalls.size(), c.calls);
    EXPECT_EQ(vio.sleeps.size(), c.sleeps);
    for (uint32_t ms : vio.sleeps) EXPECT_EQ(ms, 10u);
    // The bytes taken must form an unbroken start of the data, so a retry may neither repeat nor
    // skip any after a partial send.
    EXPECT_TRUE(std::equal(vio.sent.begin(), vio.sent.end(), data.begin()));
    EXPECT_EQ(vio.sent.size(), static_cast<size_t>(c.expected));
  }
}

// ------------------------------------------------------------------------------------
// Close

TEST(CRVio, CloseRunsOnce) {
  TScriptedVio vio;
  // The read buffer is allocated by Connect, not by the constructor.
  EXPECT_TRUE(vio.ReadBuffer().empty());
  vio.Connect();
  EXPECT_EQ(vio.ReadBuffer().size(), 32768u);
  EXPECT_FALSE(vio.Closed());
  EXPECT_TRUE(vio.GetConnected());

  // Declared after the channel, the recorder is destroyed before it; the explicit Close calls have
  // used up the notification by then.
  TCloseRecorder recorder;
  recorder.events = &vio.events;
  vio.SetOnClose(MethodOf<&TCloseRecorder::OnClose>(&recorder));
  vio.Close();
  // A second Close finds the channel closed and adds no event.
  vio.Close();
  EXPECT_EQ(vio.events, (std::vector<AnsiString>{"Shutdown", "CloseHandle", "OnClose"}));
  EXPECT_EQ(recorder.sender, &vio);
  EXPECT_TRUE(vio.Closed());
  EXPECT_FALSE(vio.GetConnected());

  // Connecting again opens the channel; the notification was one-shot.
  vio.receives.push_back({Pattern(8)});
  TBytes out(4);
  vio.Read(out.data(), 0, 4);
  vio.Connect();
  EXPECT_FALSE(vio.Closed());
  EXPECT_EQ(vio.ReadPos(), 0);
  EXPECT_EQ(vio.ReadCount(), 0);
  vio.Close();
  // The second connection closed its handle as well, but the notification had been dropped after
  // its first use and must be set again for a later one.
  EXPECT_EQ(recorder.calls, 1);
  EXPECT_EQ(std::count(vio.events.begin(), vio.events.end(), "CloseHandle"), 2);
}

TEST(CRVio, CloseNotificationFailures) {
  {
    SCOPED_TRACE("no notification");
    TScriptedVio vio;
    vio.Connect();
    vio.SetOnClose(nullptr);
    EXPECT_NO_THROW(vio.Close());
    EXPECT_TRUE(vio.Closed());
  }
  {
    SCOPED_TRACE("the notification raises");
    TScriptedVio vio;
    vio.Connect();
    TCloseRecorder recorder;
    recorder.raise = true;
    vio.SetOnClose(MethodOf<&TCloseRecorder::OnClose>(&recorder));
    // An error from the notification is swallowed by Close, and the channel still counts as
    // closed.
    EXPECT_NO_THROW(vio.Close());
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_TRUE(vio.Closed());
  }
  {
    SCOPED_TRACE("CloseHandle raises: the notification follows, then the error");
    TScriptedVio vio;
    vio.Connect();
    vio.failCloseHandle = true;
    TCloseRecorder recorder;
    vio.SetOnClose(MethodOf<&TCloseRecorder::OnClose>(&recorder));
    // An error from CloseHandle does reach the caller, unlike one from the notification, but only
    // after the notification has run and the channel is marked closed.
    ExpectError<Exception>([&] { vio.Close(); }, "close failed");
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_TRUE(vio.Closed());
    vio.failCloseHandle = false;
  }
}

TEST(CRVio, DestroySwallowsCloseErrors) {
  TCloseRecorder recorder;
  auto* vio = new TScriptedVio;
  vio->Connect();
  vio->failCloseHandle = true;
  vio->SetOnClose(MethodOf<&TCloseRecorder::OnClose>(&recorder));
  // A destructor that let the error out would end the program, so destruction drops the error that
  // Close would pass on. The notification is still sent.
  EXPECT_NO_THROW(delete vio);
  EXPECT_EQ(recorder.calls, 1);
}

// ------------------------------------------------------------------------------------
// Base operations

class TBareVio : public TCRVio {
  KESTRO_CLASS(TBareVio, TCRVio)
 public:
  void Connect() override { TryConnect(); }
  int32_t ReadNoWait(uint8_t*, int32_t, int32_t) override { return 0; }
  int32_t WriteNoWait(const uint8_t*, int32_t, int32_t) override { return 0; }
};

TEST(CRVio, BaseOperations) {
  TBareVio vio;
  // The base TryConnect answers false although it opens the channel: TScriptedVio connects through
  // the same method and is connected afterwards. The result is thus no sign of failure.
  EXPECT_FALSE(vio.TryConnect());
  const AnsiString notOverriden = "The TCRVio.WaitForData function must be overriden";
  ExpectError<Exception>([&] { vio.WaitForData(0); }, notOverriden);
  // DataAvailable fails with the message of WaitForData, so a transport that leaves WaitForData
  // out lacks both.
  ExpectError<Exception>([&] { vio.DataAvailable(); }, notOverriden);

  vio.SetTimeout(5);
  vio.SetConnectionTimeout(6);
  vio.SetSendTimeout(7);
  vio.SetReceiveTimeout(8);
  // The base setters accept a value and keep nothing; a transport that supports time-outs has to
  // override the getters as well as the setters.
  EXPECT_EQ(vio.GetTimeout(), 0);
  EXPECT_EQ(vio.GetConnectionTimeout(), 0);
  EXPECT_EQ(vio.GetSendTimeout(), 0);
  EXPECT_EQ(vio.GetReceiveTimeout(), 0);

  EXPECT_EQ(vio.AsyncThread(), nullptr);
  EXPECT_FALSE(vio.AsyncReceive());
  ExpectError<Exception>([&] { vio.EndReceive(nullptr); }, "Input/Output error");
}

TEST(CRVio, BeginReceiveChecksTheRange) {
  TBareVio vio;
  vio.Connect();
  TBytes buffer(16);
  TObject* result = nullptr;
  // The message is just the name of the argument at fault. For 16 bytes, offset 17 is refused even
  // with a count of 0, and at offset 8 a count of 9 is refused because 8 + 9 passes the end.
  ExpectError<ArgumentException>([&] { vio.BeginReceive(result, buffer, -1, 4, nullptr, nullptr); }, "Offset");
  ExpectError<ArgumentException>([&] { vio.BeginReceive(result, buffer, 17, 0, nullptr, nullptr); }, "Offset");
  ExpectError<ArgumentException>([&] { vio.BeginReceive(result, buffer, 8, 9, nullptr, nullptr); }, "Count");
  ExpectError<ArgumentException>([&] { vio.BeginReceive(result, buffer, 0, -1, nullptr, nullptr); }, "Count");
  // The checks come before any thread is started, so a refused call leaves nothing running.
  EXPECT_EQ(vio.AsyncThread(), nullptr);
}

TEST(SocketException, Constructors) {
  SocketException plain("Socket not connected");
  EXPECT_EQ(plain.Message(), "Socket not connected");
  EXPECT_EQ(plain.ErrorCode(), 0);

  SocketException coded("Connection reset", 10054);
  EXPECT_EQ(coded.ErrorCode(), 10054);

  // The 111 in the braces fills the text, and the last argument sets ErrorCode; the code is not
  // taken from the formatted values, so both have to be passed.
  SocketException formatted = SocketException::CreateFmt("Error %d on %s", {111, "connect"}, 111);
  EXPECT_EQ(formatted.Message(), "Error 111 on connect");
  EXPECT_EQ(formatted.ErrorCode(), 111);
  EXPECT_TRUE(formatted.Is<Exception>());
  EXPECT_EQ(formatted.ClassName(), "SocketException");
}

}  // namespace
}  // namespace kestro
