// The buffered web handler over scripted transports and over a real socket pair.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "net/CRVio.h"

namespace kestro {
namespace {

TBytes Pattern(size_t n, uint8_t start = 0) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + i * 13);
  return b;
}

TBytes Bytes(const AnsiString& text) { return TBytes(text.begin(), text.end()); }

// A transport that plays a script of receives and write limits and records every call.
class TFakeWebHandler : public TCRWebHandler {
  KESTRO_CLASS(TFakeWebHandler, TCRWebHandler)
 public:
  struct TReadCall {
    bool intoReadBuffer;
    int32_t offset;
    int32_t count;
  };

  explicit TFakeWebHandler(bool* destroyed = nullptr) : destroyed_(destroyed) {}

  bool GetConnected() override { return connected; }
  void RaiseLastError() override {
    ++raises;
    throw SocketException("Connection lost", 10054);
  }
  bool WaitForData(int32_t timeout) override {
    waits.push_back(timeout);
    return baseWait ? TCRWebHandler::WaitForData(timeout) : waitAnswer;
  }

  void SetRefCount(int32_t value) { ref_count_ = value; }

  // Every receive takes from the front entry (an empty entry: one receive answering 0);
  // with fill set, receives past the script fill everything they are offered.
  std::deque<TBytes> receives;
  uint8_t fill = 0;
  std::vector<TReadCall> readCalls;
  // Per write call the most it takes; no entry: everything.
  std::deque<int32_t> writeLimits;
  std::vector<int32_t> writeCalls;
  TBytes written;
  bool connected = true;
  bool waitAnswer = true;
  bool baseWait = false;
  std::vector<int32_t> waits;
  int raises = 0;

 protected:
  ~TFakeWebHandler() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

  int32_t InternalWrite(const uint8_t* buffer, int32_t offset, int32_t count) override {
    writeCalls.push_back(count);
    int32_t n = count;
    if (!writeLimits.empty()) {
      n = std::min(n, writeLimits.front());
      writeLimits.pop_front();
    }
    written.insert(written.end(), buffer + offset, buffer + offset + std::max(n, 0));
    return n;
  }

  int32_t InternalReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    readCalls.push_back({buffer == ReadBuffer().data(), offset, count});
    if (receives.empty()) {
      if (fill == 0) return 0;
      std::memset(buffer + offset, fill, static_cast<size_t>(count));
      return count;
    }
    TBytes& front = receives.front();
    const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(front.size()));
    if (n > 0) std::memcpy(buffer + offset, front.data(), static_cast<size_t>(n));
    front.erase(front.begin(), front.begin() + n);
    if (front.empty()) receives.pop_front();
    return n;
  }

 private:
  bool* destroyed_;
};

struct TReleaser {
  void operator()(TCRWebHandler* h) const { h->Release(); }
};
using THandlerPtr = std::unique_ptr<TFakeWebHandler, TReleaser>;

THandlerPtr NewHandler() { return THandlerPtr(new TFakeWebHandler()); }

// ------------------------------------------------------------------------------------
// Lifetime

TEST(CRWebHandler, ReferenceCount) {
  bool destroyed = false;
  auto* h = new TFakeWebHandler(&destroyed);
  EXPECT_EQ(h->RefCount(), 1);
  EXPECT_EQ(h->LineBuffer().size(), 32768u);
  EXPECT_EQ(h->ReadBuffer().size(), 32768u);
  EXPECT_TRUE(h->WriteBuffer().empty());
  EXPECT_FALSE(h->Buffering());
  h->AddRef();
  EXPECT_EQ(h->RefCount(), 2);
  h->Release();
  EXPECT_EQ(h->RefCount(), 1);
  EXPECT_FALSE(destroyed);
  h->Release();
  EXPECT_TRUE(destroyed);
}

TEST(CRWebHandler, ReleaseBelowOneIsAnAssertion) {
  bool destroyed = false;
  auto* h = new TFakeWebHandler(&destroyed);
  h->SetRefCount(0);
  try {
    h->Release();
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Text(), "TFakeWebHandler.Free RefCount = 0");
  }
  EXPECT_FALSE(destroyed);
  h->SetRefCount(1);
  h->Release();
  EXPECT_TRUE(destroyed);
}

// ------------------------------------------------------------------------------------
// Writing

TEST(CRWebHandler, BufferedWritesGoOutInBlocks) {
  struct TCase {
    const char* name;
    std::vector<int32_t> writes;
    std::vector<int32_t> callsBeforeEnd;
    int32_t collected;
    std::vector<int32_t> callsAfterEnd;
  };
  const TCase cases[] = {
      {"two of 10000", {10000, 10000}, {16384}, 3616, {16384, 3616}},
      {"20000 with nothing collected", {20000}, {20000}, 0, {20000}},
      {"exactly one block", {16384}, {16384}, 0, {16384}},
      {"large remainder bypasses the buffer", {2000, 30720}, {16384, 16336}, 0, {16384, 16336}},
      {"remainder just below the bypass", {2000, 28719}, {16384}, 14335, {16384, 14335}},
      {"remainder at the bypass", {2000, 28720}, {16384, 14336}, 0, {16384, 14336}},
      {"small writes", {100, 200, 300}, {}, 600, {600}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    THandlerPtr h = NewHandler();
    h->BeginBuffering();
    EXPECT_TRUE(h->Buffering());
    EXPECT_EQ(h->WriteBuffer().size(), 16384u);
    TBytes all;
    uint8_t start = 0;
    for (int32_t n : c.writes) {
      const TBytes data = Pattern(static_cast<size_t>(n), start++);
      EXPECT_EQ(h->Write(data.data(), 0, n), n);
      all.insert(all.end(), data.begin(), data.end());
    }
    EXPECT_EQ(h->writeCalls, c.callsBeforeEnd);
    EXPECT_EQ(h->WriteCount(), c.collected);
    h->EndBuffering();
    EXPECT_FALSE(h->Buffering());
    EXPECT_EQ(h->WriteCount(), 0);
    EXPECT_EQ(h->writeCalls, c.callsAfterEnd);
    EXPECT_EQ(h->written, all);
  }
}

TEST(CRWebHandler, UnbufferedWriteAnswersTheTransport) {
  THandlerPtr h = NewHandler();
  h->writeLimits = {4};
  const TBytes data = Pattern(10);
  EXPECT_EQ(h->Write(data.data(), 3, 7), 4);
  EXPECT_EQ(h->writeCalls, (std::vector<int32_t>{7}));
  EXPECT_EQ(h->written, TBytes(data.begin() + 3, data.begin() + 7));
  h->WriteBytes(data);
  EXPECT_EQ(h->writeCalls, (std::vector<int32_t>{7, 10}));
}

TEST(CRWebHandler, ShortBufferedWritesAreCompleted) {
  THandlerPtr h = NewHandler();
  h->BeginBuffering();
  h->writeLimits.assign(40, 5000);
  const TBytes first = Pattern(10000, 1), second = Pattern(10000, 2);
  EXPECT_EQ(h->Write(first.data(), 0, 10000), 10000);
  EXPECT_EQ(h->Write(second.data(), 0, 10000), 10000);
  // The block went out in pieces of 5000, 5000, 5000 and 1384.
  EXPECT_EQ(h->writeCalls, (std::vector<int32_t>{16384, 11384, 6384, 1384}));
  h->EndBuffering();
  EXPECT_EQ(h->writeCalls.back(), 3616);
  TBytes all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(h->written, all);
  EXPECT_EQ(h->raises, 0);
}

TEST(CRWebHandler, WritesThatTakeNothingRaiseTheTransportError) {
  const TBytes data = Pattern(20000);
  {
    SCOPED_TRACE("a large buffered write");
    THandlerPtr h = NewHandler();
    h->BeginBuffering();
    h->writeLimits = {1000, 0};
    ExpectError<SocketException>([&] { h->Write(data.data(), 0, 20000); }, "Connection lost");
    EXPECT_EQ(h->raises, 1);
  }
  {
    SCOPED_TRACE("a full block");
    THandlerPtr h = NewHandler();
    h->BeginBuffering();
    h->Write(data.data(), 0, 10000);
    h->writeLimits = {0};
    ExpectError<SocketException>([&] { h->Write(data.data(), 0, 10000); }, "Connection lost");
  }
  {
    SCOPED_TRACE("EndBuffering");
    THandlerPtr h = NewHandler();
    h->BeginBuffering();
    h->Write(data.data(), 0, 100);
    h->writeLimits = {60, 0};
    ExpectError<SocketException>([&] { h->EndBuffering(); }, "Connection lost");
    EXPECT_EQ(h->writeCalls, (std::vector<int32_t>{100, 40}));
    EXPECT_EQ(h->WriteCount(), 0);
    EXPECT_FALSE(h->Buffering());
  }
}

TEST(CRWebHandler, WriteLineEncodesTheText) {
  struct TCase {
    const char* name;
    AnsiString text;
    const Encoding* encoding;
    TBytes expected;
  };
  const TCase cases[] = {
      {"default UTF-8", "h\xC3\xA9llo", nullptr, Bytes("h\xC3\xA9llo\r\n")},
      {"empty", "", nullptr, Bytes("\r\n")},
      {"UTF-16", "h\xC3\xA9", Encoding::Unicode(), TBytes{'h', 0, 0xE9, 0, '\r', 0, '\n', 0}},
      {"ASCII", "GET /", Encoding::ASCII(), Bytes("GET /\r\n")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    THandlerPtr h = NewHandler();
    h->WriteLine(c.text, c.encoding);
    EXPECT_EQ(h->written, c.expected);
    EXPECT_EQ(h->LineBuffer().size(), 32768u);
  }

  THandlerPtr h = NewHandler();
  const AnsiString longText(10000, 'z');
  h->WriteLine(longText);
  EXPECT_EQ(h->LineBuffer().size(), 40008u);
  EXPECT_EQ(h->written.size(), 10002u);
  h->WriteLine("short");  // the line buffer never shrinks
  EXPECT_EQ(h->LineBuffer().size(), 40008u);
}

// ------------------------------------------------------------------------------------
// Reading bytes

TEST(CRWebHandler, ReadAhead) {
  {
    SCOPED_TRACE("a negative timeout does not wait");
    THandlerPtr h = NewHandler();
    h->waitAnswer = false;
    h->receives = {Pattern(300)};
    EXPECT_EQ(h->ReadAhead(100, -1), 300);
    EXPECT_TRUE(h->waits.empty());
    EXPECT_EQ(h->ReadAhead(200, -1), 300);  // enough buffered: no receive
    EXPECT_EQ(h->readCalls.size(), 1u);
  }
  {
    SCOPED_TRACE("the wait must answer True");
    THandlerPtr h = NewHandler();
    h->waitAnswer = false;
    h->receives = {Pattern(300)};
    EXPECT_EQ(h->ReadAhead(100, 50), 0);
    EXPECT_EQ(h->waits, (std::vector<int32_t>{50}));
    EXPECT_TRUE(h->readCalls.empty());
    h->waitAnswer = true;
    EXPECT_EQ(h->ReadAhead(100, 0), 300);
  }
  {
    SCOPED_TRACE("the buffer grows once by 32768");
    THandlerPtr h = NewHandler();
    h->fill = 'f';
    EXPECT_EQ(h->ReadAhead(100000, -1), 65536);
    EXPECT_EQ(h->ReadBuffer().size(), 65536u);
    ASSERT_EQ(h->readCalls.size(), 1u);
    EXPECT_EQ(h->readCalls[0].offset, 0);
    EXPECT_EQ(h->readCalls[0].count, 65536);
  }
  {
    SCOPED_TRACE("the receive fills the free tail; results may be short");
    THandlerPtr h = NewHandler();
    h->receives = {Pattern(1000)};
    EXPECT_EQ(h->ReadAhead(10, -1), 1000);
    h->receives = {Pattern(500)};
    EXPECT_EQ(h->ReadAhead(32000, -1), 1500);
    EXPECT_EQ(h->ReadBuffer().size(), 65536u);  // 1000 + 32000 did not fit in 32768
    EXPECT_EQ(h->readCalls[1].offset, 1000);
    EXPECT_EQ(h->readCalls[1].count, 64536);
  }
}

TEST(CRWebHandler, ReadNoWait) {
  THandlerPtr h = NewHandler();
  const TBytes data = Pattern(5000);
  h->receives = {TBytes(data.begin(), data.begin() + 100), TBytes(data.begin() + 100, data.end())};
  TBytes out(5000);

  // An empty buffer and a small request: one receive refills the read buffer.
  EXPECT_EQ(h->ReadNoWait(out.data(), 0, 60), 60);
  ASSERT_EQ(h->readCalls.size(), 1u);
  EXPECT_TRUE(h->readCalls[0].intoReadBuffer);
  EXPECT_EQ(h->readCalls[0].count, 32768);
  EXPECT_EQ(h->ReadPos(), 60);
  EXPECT_EQ(h->ReadEnd(), 100);

  // 40 buffered, then straight into the target for the 2048 or more still wanted.
  EXPECT_EQ(h->ReadNoWait(out.data(), 60, 4000), 4000);
  ASSERT_EQ(h->readCalls.size(), 2u);
  EXPECT_FALSE(h->readCalls[1].intoReadBuffer);
  EXPECT_EQ(h->readCalls[1].offset, 100);
  EXPECT_EQ(h->readCalls[1].count, 3960);
  EXPECT_EQ(h->ReadPos(), 0);
  EXPECT_EQ(h->ReadEnd(), 0);

  // No target: the bytes are skipped, through the read buffer.
  EXPECT_EQ(h->ReadNoWait(nullptr, 0, 3000), 940);
  EXPECT_TRUE(h->readCalls[2].intoReadBuffer);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4060, out.begin()));

  // Nothing more: a short result.
  EXPECT_EQ(h->ReadNoWait(out.data(), 0, 10), 0);
}

TEST(CRWebHandler, BaseWaitForDataAnswersWhetherBytesAreBuffered) {
  THandlerPtr h = NewHandler();
  h->baseWait = true;
  EXPECT_FALSE(h->WaitForData(1000));
  h->receives = {Pattern(10)};
  EXPECT_EQ(h->ReadAhead(10, -1), 10);
  EXPECT_TRUE(h->WaitForData(0));
  uint8_t out[10];
  h->ReadNoWait(out, 0, 9);
  EXPECT_TRUE(h->WaitForData(0));
  h->ReadNoWait(out, 0, 1);
  EXPECT_FALSE(h->WaitForData(0));
}

TEST(CRWebHandler, ConsumedBytesMoveDownAt32768) {
  THandlerPtr h = NewHandler();
  const TBytes data = Pattern(40000);
  h->receives = {data};
  EXPECT_EQ(h->ReadAhead(40000, -1), 40000);
  EXPECT_EQ(h->ReadNoWait(nullptr, 0, 32767), 32767);
  EXPECT_EQ(h->ReadPos(), 32767);  // not yet
  EXPECT_EQ(h->ReadEnd(), 40000);
  EXPECT_EQ(h->ReadNoWait(nullptr, 0, 1), 1);
  EXPECT_EQ(h->ReadPos(), 0);
  EXPECT_EQ(h->ReadEnd(), 40000 - 32768);
  uint8_t b = 0;
  h->ReadNoWait(&b, 0, 1);
  EXPECT_EQ(b, data[32768]);

  h->ResetReadBuffer();
  EXPECT_EQ(h->ReadBuffer().size(), 32768u);
  EXPECT_EQ(h->ReadPos(), 0);
  EXPECT_EQ(h->ReadEnd(), 0);
}

TEST(CRWebHandler, ReadToStream) {
  THandlerPtr h = NewHandler();
  EXPECT_THROW(h->ReadToStream(nullptr, 10), EAssertionFailed);

  const TBytes data = Pattern(6000);
  h->receives = {TBytes(data.begin(), data.begin() + 50), TBytes(data.begin() + 50, data.end())};
  EXPECT_EQ(h->ReadAhead(1, -1), 50);
  TMemoryStream stream;
  EXPECT_EQ(h->ReadToStream(&stream, 5000), 5000);
  // Even a large remainder goes through the read buffer.
  ASSERT_EQ(h->readCalls.size(), 2u);
  EXPECT_TRUE(h->readCalls[1].intoReadBuffer);
  EXPECT_EQ(h->ReadEnd() - h->ReadPos(), 1000);
  ASSERT_EQ(stream.GetSize(), 5000);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 5000, stream.Memory()));
}

// ------------------------------------------------------------------------------------
// Reading lines

TEST(CRWebHandler, ReadLine) {
  struct TCase {
    const char* name;
    std::vector<AnsiString> receives;
    std::vector<AnsiString> lines;
    size_t reads;
  };
  const TCase cases[] = {
      {"two lines in one receive", {"one\r\ntwo\r\n"}, {"one", "two"}, 1},
      {"CR and LF in two receives", {"abc\r", "\ndef\r\n"}, {"abc", "def"}, 2},
      {"an empty line", {"\r\n"}, {""}, 1},
      {"a lone CR stays in the line", {"a\rb\r\n"}, {"a\rb"}, 1},
      {"LF CR is no line end", {"x\n\ry\r", "\n"}, {"x\n\ry"}, 2},
      {"lines over several receives", {"He", "ader: v", "alue\r\n\r\nbody"}, {"Header: value", ""}, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    THandlerPtr h = NewHandler();
    for (const AnsiString& r : c.receives) h->receives.push_back(Bytes(r));
    for (const AnsiString& line : c.lines) EXPECT_EQ(h->ReadLineDefault(), line);
    EXPECT_EQ(h->readCalls.size(), c.reads);
  }
}

TEST(CRWebHandler, ReadLineDecodesAndTidies) {
  THandlerPtr h = NewHandler();
  h->receives = {Bytes("caf\xE9\r\nna\xC3\xAFve\r\n")};
  EXPECT_EQ(h->ReadLine(Encoding::GetEncoding(1252)), "caf\xC3\xA9");
  EXPECT_EQ(h->ReadPos(), 6);
  EXPECT_EQ(h->ReadLine(nullptr), "na\xC3\xAFve");
  EXPECT_EQ(h->ReadPos(), 0);
  EXPECT_EQ(h->ReadEnd(), 0);
}

TEST(CRWebHandler, ReadLineFailures) {
  {
    SCOPED_TRACE("disconnected");
    THandlerPtr h = NewHandler();
    h->connected = false;
    h->receives = {Bytes("line\r\n")};
    EXPECT_EQ(h->ReadLineDefault(), "");
    EXPECT_TRUE(h->readCalls.empty());
  }
  {
    SCOPED_TRACE("a receive that brings nothing");
    THandlerPtr h = NewHandler();
    h->receives = {Bytes("partial")};
    ExpectError<SocketException>([&] { h->ReadLineDefault(); }, "Connection lost");
    EXPECT_EQ(h->raises, 1);
    EXPECT_EQ(h->ReadEnd(), 7);  // kept
  }
  {
    SCOPED_TRACE("cancelled");
    THandlerPtr h = NewHandler();
    TScCancellationToken token;
    token.Cancel();
    h->receives = {Bytes("no end yet")};
    ExpectError<OperationCanceledException>([&] { h->ReadLineDefault(&token); }, "Operation canceled");
    EXPECT_EQ(h->readCalls.size(), 1u);
    // The receive that brings the line end is still followed by the test; the line then
    // waits in the buffer and needs neither a receive nor the test.
    h->receives = {Bytes("\r\n")};
    ExpectError<OperationCanceledException>([&] { h->ReadLineDefault(&token); }, "Operation canceled");
    EXPECT_EQ(h->ReadLine(nullptr, &token), "no end yet");
    EXPECT_EQ(h->readCalls.size(), 2u);
  }
  {
    SCOPED_TRACE("too large");
    THandlerPtr h = NewHandler();
    h->fill = 'x';
    ExpectError<Exception>([&] { h->ReadLineDefault(); }, "Read string is too large to process");
    EXPECT_GT(h->ReadEnd(), 3276799);
    EXPECT_LE(h->ReadEnd(), 3276799 + 32768);
    EXPECT_EQ(h->ReadPos(), 0);
    EXPECT_EQ(h->ReadBuffer().size() % 32768, 0u);
    // The bytes stay: a line end that comes now ends one long line.
    h->fill = 0;
    h->receives = {Bytes("\r\n")};
    const int32_t end = h->ReadEnd();
    try {
      h->ReadLineDefault();
    } catch (const Exception&) {
    }
    EXPECT_EQ(h->ReadEnd(), end);  // still too large: the limit comes before the receive
  }
}

// ------------------------------------------------------------------------------------
// Over a real peer: a socket pair that keeps message boundaries, so every send arrives in
// a receive of its own.

class TSocketWebHandler : public TCRWebHandler {
  KESTRO_CLASS(TSocketWebHandler, TCRWebHandler)
 public:
  explicit TSocketWebHandler(int fd) : fd_(fd) {}
  int reads = 0;

  bool GetConnected() override { return fd_ >= 0; }
  void RaiseLastError() override {
    throw SocketException(last_error_ == 0 ? AnsiString("Connection closed by peer") : std::strerror(last_error_),
                          last_error_);
  }

 protected:
  ~TSocketWebHandler() override { ::close(fd_); }
  int32_t InternalWrite(const uint8_t* buffer, int32_t offset, int32_t count) override {
    const ssize_t n = ::send(fd_, buffer + offset, static_cast<size_t>(count), MSG_NOSIGNAL);
    last_error_ = n < 0 ? errno : 0;
    return static_cast<int32_t>(n);
  }
  int32_t InternalReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    ++reads;
    const ssize_t n = ::recv(fd_, buffer + offset, static_cast<size_t>(count), 0);
    last_error_ = n < 0 ? errno : 0;
    return static_cast<int32_t>(n);
  }

 private:
  int fd_;
  int last_error_ = 0;
};

TEST(CRWebHandler, ReadLineFromASocketPeer) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  std::unique_ptr<TSocketWebHandler, TReleaser> h(new TSocketWebHandler(fds[0]));
  const int peer = fds[1];
  auto send = [&](const AnsiString& text) {
    ASSERT_EQ(::send(peer, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  };

  send("HTTP/1.1 200 OK\r");
  send("\nContent-Length: 4\r\n\r\n");
  send("body");
  EXPECT_EQ(h->ReadLineDefault(), "HTTP/1.1 200 OK");
  EXPECT_EQ(h->reads, 2);
  EXPECT_EQ(h->ReadLineDefault(), "Content-Length: 4");
  EXPECT_EQ(h->ReadLineDefault(), "");
  uint8_t body[4];
  EXPECT_EQ(h->ReadNoWait(body, 0, 4), 4);
  EXPECT_EQ(AnsiString(body, body + 4), "body");
  EXPECT_EQ(h->reads, 3);

  h->WriteLine("GET / HTTP/1.1");
  char got[64];
  ASSERT_EQ(::recv(peer, got, sizeof(got), 0), 16);
  EXPECT_EQ(AnsiString(got, got + 16), "GET / HTTP/1.1\r\n");

  send("trailing");
  ::close(peer);
  ExpectError<SocketException>([&] { h->ReadLineDefault(); }, "Connection closed by peer");
}

}  // namespace
}  // namespace kestro
