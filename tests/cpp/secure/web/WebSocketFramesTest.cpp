// The WebSocket frame codec: building masked client frames and parsing server frames that
// arrive over a real socket pair in pieces.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>

#include "common/ExpectError.h"
#include "net/CRVioChannel.h"
#include "platform/Bytes.h"
#include "secure/foundation/ScRandom.h"
#include "secure/web/ScWebSocketClientFrames.h"

namespace kestro {
namespace {

// A connection over one end of a socket pair: the test writes server bytes into the other.
class TPairHandler : public TCRWebHandler {
 public:
  // The handler only borrows fd: it never closes it, and the fixture closes it after releasing the
  // handler.
  explicit TPairHandler(int fd) : fd_(fd) {}
  bool GetConnected() override { return true; }
  void RaiseLastError() override { throw SocketException("peer closed"); }
  bool WaitForData(int32_t timeout) override {
    // Bytes already held between ReadPos and ReadEnd count as data, so poll is asked only once
    // that range is empty.
    if (ReadPos() < ReadEnd()) return true;
    pollfd p{fd_, POLLIN, 0};
    // A closed peer also makes poll return a positive count, so true can mean end of stream, with
    // the following recv giving 0 bytes.
    return ::poll(&p, 1, timeout) > 0;
  }
  // Counts calls to InternalReadNoWait, which lets a test prove that parsing was served from a
  // buffer or took a single transport read.
  int reads = 0;

 protected:
  int32_t InternalWrite(const uint8_t* buffer, int32_t offset, int32_t count) override {
    return static_cast<int32_t>(::send(fd_, buffer + offset, static_cast<size_t>(count), 0));
  }
  int32_t InternalReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    // Counted before recv, so a call that times out or meets the end of the stream is included.
    ++reads;
    // Blocking, as a socket transport is (bounded by the receive time-out of the fixture).
    return static_cast<int32_t>(::recv(fd_, buffer + offset, static_cast<size_t>(count), 0));
  }

 private:
  int fd_;
};

class WebSocketFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // Two seconds bound every blocking recv on the handler's end, so a read too many fails the
    // test instead of hanging it.
    const timeval limit{2, 0};
    ::setsockopt(fds_[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    handler_ = new TPairHandler(fds_[0]);
  }
  void TearDown() override {
    // Released before its descriptor is closed, so the handler never outlives the socket it reads
    // from.
    handler_->Release();
    ::close(fds_[0]);
    // CloseServer leaves -1 here, which prevents a second close of a number that may since have
    // been reused.
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  // Sends from the same thread that reads later, so the bytes must fit in the socket's buffer or
  // this call would block with nobody draining it.
  void Arrive(const TBytes& bytes) {
    ASSERT_EQ(::send(fds_[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  void CloseServer() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }

  // An unmasked server frame.
  static TBytes ServerFrame(uint8_t opcode, bool fin, const TBytes& payload) {
    // FIN is the top bit and the opcode the low four: a final binary frame starts with 0x82, a
    // non-final text frame with 0x01.
    TBytes f{static_cast<uint8_t>(opcode | (fin ? 0x80 : 0))};
    if (payload.size() <= 125) {
      f.push_back(static_cast<uint8_t>(payload.size()));
    } else if (payload.size() <= 65535) {
      // 126 announces a 16-bit big-endian length: a payload of 300 bytes gives 126, 0x01, 0x2C.
      f.push_back(126);
      f.push_back(static_cast<uint8_t>(payload.size() >> 8));
      f.push_back(static_cast<uint8_t>(payload.size()));
    } else {
      f.push_back(127);
      // Eight length bytes, highest first: 70000 is 0x11170, written as five zero bytes, then
      // 0x01, 0x11, 0x70. The cast to uint8_t keeps just the lowest byte of each shift.
      for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(uint64_t{payload.size()} >> shift));
    }
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
  }

  int fds_[2] = {-1, -1};
  TPairHandler* handler_ = nullptr;
  TScWebSocketFrameCodec codec_;
};

TEST_F(WebSocketFramesTest, BuiltFramesUseTheShortestLengthFormAndAreMasked) {
  struct Case {
    int32_t length;
    int32_t header;
  };
  // Lengths on both sides of each switch of form: 125 is the last to fit the 7-bit field, 65535
  // the last to fit 16 bits. The header value leaves out the 4 key bytes.
  const Case cases[] = {{0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}};
  std::set<uint32_t> keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TBytes data(static_cast<size_t>(c.length));
    // Neighbouring bytes differ, so a payload shifted by one or unmasked with the wrong key byte
    // can't compare equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    codec_.BuildFrame(data.data(), c.length, ftBinary, true, RequireScRandom());
    // Header, 4-byte masking key, then payload: for 126 bytes that is 4 + 4 + 126 = 134.
    ASSERT_EQ(codec_.SendCount(), c.header + 4 + c.length);
    const uint8_t* f = codec_.SendData();
    EXPECT_EQ(f[0], 0x82);
    EXPECT_EQ(f[1] & 0x80, 0x80);
    const int32_t code = f[1] & 0x7F;
    if (c.header == 2) {
      EXPECT_EQ(code, c.length);
    }
    if (c.header == 4) {
      EXPECT_EQ(code, 126);
      EXPECT_EQ(LoadBE16(f + 2), c.length);
    }
    if (c.header == 10) {
      EXPECT_EQ(code, 127);
      // The 64-bit length is checked as two halves; 65536 lies wholly in the lower one.
      EXPECT_EQ(LoadBE32(f + 2), 0u);
      EXPECT_EQ(LoadBE32(f + 6), static_cast<uint32_t>(c.length));
    }
    const uint8_t* key = f + c.header;
    keys.insert(Load<uint32_t>(key));
    // Masking is an XOR with the key repeated every 4 bytes, so applying the same key byte again
    // restores the data.
    for (int32_t i = 0; i < c.length; ++i) ASSERT_EQ(static_cast<uint8_t>(key[i & 3] ^ f[c.header + 4 + i]), data[i]);
  }
  EXPECT_EQ(keys.size(), std::size(cases));  // a new key for every frame
  // The largest frame built needs a 10-byte header and a 4-byte key besides its 65536 bytes of
  // payload, hence 14.
  EXPECT_GE(codec_.SendBufferSize(), 65536 + 14);
}

TEST_F(WebSocketFramesTest, FinAndOpcodesOfBuiltFrames) {
  struct Case {
    TScWebSocketFrameType type;
    bool fin;
    uint8_t byte0;
  };
  const Case cases[] = {{ftText, false, 0x01}, {ftContinue, true, 0x80}, {ftClose, true, 0x88},
                        {ftPing, true, 0x89},  {ftPong, true, 0x8A},     {ftBinary, false, 0x02}};
  for (const Case& c : cases) {
    // A null pointer is accepted here because the length is 0; the check after the loop shows that
    // it is refused with length 3.
    codec_.BuildFrame(nullptr, 0, c.type, c.fin, RequireScRandom());
    EXPECT_EQ(codec_.SendData()[0], c.byte0);
  }
  ExpectError<WebSocketException>([&] { codec_.BuildFrame(nullptr, 3, ftText, true, RequireScRandom()); },
                                  "Invalid input argument: Data");
}

TEST_F(WebSocketFramesTest, AFrameSplitOverArrivalsIsParsedOnceComplete) {
  // 300 bytes force the 16-bit length form, giving a 4-byte header that can be cut in the middle
  // of its length.
  TBytes payload(300);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  const TBytes frame = ServerFrame(0x2, true, payload);
  TScWebSocketFrame got;
  // Cut inside the first header byte pair, inside the extended length and inside the payload.
  const size_t cuts[] = {1, 3, 100, frame.size()};
  size_t sent = 0;
  // Each pass first tries to parse what arrived so far (0, 1, 3, then 100 bytes) and then sends up
  // to the next cut. The rest of the frame goes out in the last pass, so the first successful read
  // comes after the loop.
  for (size_t cut : cuts) {
    EXPECT_FALSE(codec_.ReadFrame(handler_, got)) << sent;
    // A failed attempt consumes nothing: the partial frame stays at the start and is parsed again
    // from its first byte.
    EXPECT_EQ(codec_.ReadPos(), 0);
    Arrive(TBytes(frame.begin() + static_cast<ptrdiff_t>(sent), frame.begin() + static_cast<ptrdiff_t>(cut)));
    sent = cut;
  }
  ASSERT_TRUE(codec_.ReadFrame(handler_, got));
  EXPECT_EQ(got.FrameType, ftBinary);
  EXPECT_TRUE(got.Fin);
  EXPECT_EQ(got.Payload, payload);
  EXPECT_FALSE(codec_.HasBufferedData());
  // The frame is handed out once; another call finds no bytes left and reports false.
  EXPECT_FALSE(codec_.ReadFrame(handler_, got));
}

TEST_F(WebSocketFramesTest, SeveralFramesInOneArrivalAreAllParsed) {
  TBytes all;
  const TBytes text{'h', 'i'};
  const TBytes big(70000, 0x5A);
  // A ping follows a fragmented text message, and the 70000-byte frame needs the 8-byte length
  // form. The closing payload 0x03E8 is code 1000.
  for (const TBytes& f : {ServerFrame(0x1, false, text), ServerFrame(0x0, true, {}), ServerFrame(0x9, true, {'p'}),
                          ServerFrame(0x2, true, big), ServerFrame(0x8, true, {0x03, 0xE8})}) {
    all.insert(all.end(), f.begin(), f.end());
  }
  Arrive(all);
  struct Expect {
    TScWebSocketFrameType type;
    bool fin;
    size_t size;
  };
  const Expect expected[] = {{ftText, false, 2}, {ftContinue, true, 0}, {ftPing, true, 1},
                             {ftBinary, true, 70000}, {ftClose, true, 2}};
  TScWebSocketFrame got;
  for (const Expect& e : expected) {
    ASSERT_TRUE(codec_.ReadFrame(handler_, got));
    EXPECT_EQ(got.FrameType, e.type);
    EXPECT_EQ(got.Fin, e.fin);
    EXPECT_EQ(got.Payload.size(), e.size);
  }
  // got still holds the last frame of the loop, the close, so its payload can be compared byte for
  // byte.
  EXPECT_EQ(got.Payload, (TBytes{0x03, 0xE8}));
  EXPECT_FALSE(codec_.ReadFrame(handler_, got));
  // Once every byte is consumed both positions return to 0, so the next arrival has the whole
  // buffer to use.
  EXPECT_EQ(codec_.ReadPos(), 0);
  EXPECT_EQ(codec_.EndPos(), 0);
}

TEST_F(WebSocketFramesTest, UnreadBytesMoveToTheStartOnceTheirFrontIsDead) {
  // 3000 payload bytes plus a 4-byte header make 3004, so the extra byte pushed below lands at
  // offset 3004 of the arrival.
  const TBytes big = ServerFrame(0x2, true, TBytes(3000, 1));
  TBytes all = big;
  all.push_back(0x81);  // the first byte of the next frame
  Arrive(all);
  TScWebSocketFrame got;
  ASSERT_TRUE(codec_.ReadFrame(handler_, got));
  // Taking the frame moved that one byte to the front: reading resumes at 0 and the data ends at
  // 1.
  EXPECT_EQ(codec_.ReadPos(), 0);
  EXPECT_EQ(codec_.EndPos(), 1);
  EXPECT_FALSE(codec_.ReadFrame(handler_, got));
  // Joined to the kept 0x81 this gives 0x81, 0x01, 'x', a final text frame; losing or repeating
  // the kept byte would break the header.
  Arrive({0x01, 'x'});
  ASSERT_TRUE(codec_.ReadFrame(handler_, got));
  EXPECT_EQ(got.Payload, (TBytes{'x'}));
}

TEST_F(WebSocketFramesTest, FramesTheConnectionHasBufferedAreTakenWithoutATransportRead) {
  // The connection read the frames ahead (as after a handshake answer): parsing takes them
  // from its buffer and never waits on the socket, which has nothing more.
  TBytes both = ServerFrame(0x1, true, {'a'});
  const TBytes second = ServerFrame(0x2, true, TBytes(3000, 7));
  both.insert(both.end(), second.begin(), second.end());
  Arrive(both);
  // Pulls all 3007 bytes (3 + 3004) into the connection's own buffer, leaving the socket empty
  // before the codec runs.
  ASSERT_EQ(handler_->ReadAhead(static_cast<int32_t>(both.size()), 1000), static_cast<int32_t>(both.size()));
  // Taken after ReadAhead, whose own transport reads must not count against the parser.
  const int readsBefore = handler_->reads;
  const auto start = std::chrono::steady_clock::now();
  TScWebSocketFrame got;
  ASSERT_TRUE(codec_.ReadFrame(handler_, got));
  EXPECT_EQ(got.Payload, (TBytes{'a'}));
  ASSERT_TRUE(codec_.ReadFrame(handler_, got));
  EXPECT_EQ(got.Payload.size(), 3000u);
  EXPECT_EQ(handler_->reads, readsBefore);
  // A recv on the empty socket would last the fixture's two seconds, so a stray wait shows up as
  // elapsed time as well as in the read count.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(WebSocketFramesTest, AnEmptyFrameReadsOnlyItsHeader) {
  Arrive({0x8A, 0x00});
  TScWebSocketFrame got;
  // Stale content, to show that an empty frame clears the payload instead of leaving the previous
  // one.
  got.Payload = {1, 2};
  ASSERT_TRUE(codec_.ReadFrame(handler_, got));
  EXPECT_EQ(got.FrameType, ftPong);
  EXPECT_TRUE(got.Payload.empty());
  // With a payload length of 0 nothing more may be requested: a second read would block until the
  // receive time-out.
  EXPECT_EQ(handler_->reads, 1);
}

TEST_F(WebSocketFramesTest, MalformedFramesAreRefused) {
  struct Case {
    const char* name;
    TBytes bytes;
    const char* message;
  };
  // The last two cases test the 64-bit length. In the first the upper half is 1 and the lower 4,
  // so looking at the lower half alone would accept it; in the second 0x04000001 is 67108865, one
  // byte over the limit.
  const Case cases[] = {
      {"opcode 3", {0x83, 0x00}, "Protocol error: frame type is invalid"},
      {"opcode 11", {0x8B, 0x00}, "Protocol error: frame type is invalid"},
      {"masked", {0x81, 0x81, 1, 2, 3, 4, 'x'}, "The client detects a masked frame from the server"},
      {"high length bytes", {0x82, 127, 0, 0, 0, 1, 0, 0, 0, 4}, "The received frame is larger than 67108864 bytes"},
      {"above the limit", {0x82, 127, 0, 0, 0, 0, 0x04, 0, 0, 1}, "The received frame is larger than 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh codec per case keeps the bytes of one refused frame from being parsed as the start
    // of the next.
    TScWebSocketFrameCodec codec;
    Arrive(c.bytes);
    ExpectError<WebSocketException>(
        [&] {
          TScWebSocketFrame got;
          codec.ReadFrame(handler_, got);
        },
        c.message);
    // Drop what the refused frame left in the socket.
    uint8_t sink[64];
    // The socket normally blocks, so MSG_DONTWAIT ends the loop as soon as it is empty.
    while (::recv(fds_[0], sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  // The size limit is told apart from other protocol errors.
  TScWebSocketFrameCodec codec;
  Arrive({0x82, 127, 0, 0, 0, 0, 0x04, 0, 0, 1});
  TScWebSocketFrame got;
  EXPECT_THROW(codec.ReadFrame(handler_, got), EWebSocketFrameTooBig);
  // The announced length is refused before any buffer is grown for it, so a 10-byte header can't
  // cause a large allocation.
  EXPECT_LE(codec.ReceiveBufferSize(), TScWebSocketFrameCodec::InitialReceiveBufferSize);
}

TEST_F(WebSocketFramesTest, AConnectionThatReportsDataButDeliversNoneRaisesItsError) {
  // The header promises 5 payload bytes but one arrives. After the close poll still reports the
  // socket readable while recv returns 0, and this must surface through RaiseLastError, not as a
  // frame that is merely incomplete.
  Arrive({0x81, 0x05, 'a'});
  CloseServer();
  TScWebSocketFrame got;
  ExpectError<SocketException>([&] { codec_.ReadFrame(handler_, got); }, "peer closed");
}

TEST(WebSocketCloseCodes, TableAndSendableCodes) {
  struct Case {
    int32_t code;
    TScWebSocketCloseStatus status;
    bool maySend;
  };
  // Having a named status and being sendable are independent: 1005, 1006 and 1015 have a status
  // but may not be sent, while 3000 to 4999 may be sent although their status is csUnknown.
  const Case cases[] = {{1000, csNormalClosure, true},        {1001, csEndpointUnavailable, true},
                        {1002, csProtocolError, true},        {1003, csUnsupportedData, true},
                        {1004, csUnknown, false},             {1005, csEmpty, false},
                        {1006, csAbnormalClosure, false},     {1007, csInvalidPayloadData, true},
                        {1008, csPolicyViolation, true},      {1009, csMessageTooBig, true},
                        {1010, csMandatoryExtension, true},   {1011, csInternalServerError, true},
                        {1012, csUnknown, false},             {1015, csTLSHandshakeError, false},
                        {0, csUnknown, false},                {2999, csUnknown, false},
                        {3000, csUnknown, true},              {4000, csUnknown, true},
                        {4999, csUnknown, true},              {5000, csUnknown, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(CloseStatusFromCode(c.code), c.status) << c.code;
    EXPECT_EQ(CloseCodeMaySend(c.code), c.maySend) << c.code;
    // Many codes share csUnknown, so it can't be turned back into the code it came from; it maps
    // to 0, as checked after the loop.
    if (c.status != csUnknown) {
      EXPECT_EQ(CloseStatusToCode(c.status), c.code);
    }
  }
  EXPECT_EQ(CloseStatusToCode(csUnknown), 0);
}

}  // namespace
}  // namespace kestro
