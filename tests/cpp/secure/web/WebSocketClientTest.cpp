// The WebSocket client against python3-websockets and a scripted raw server on the loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Elapsed.h"
#include "common/ExpectError.h"
#include "common/StreamedProperties.h"
#include "core/CLRClasses.h"
#include "core/CRBase64.h"
#include "platform/Scope.h"
#include "secure/pki/ScVantorStorages.h"
#include "secure/web/CRHttp.h"
#include "secure/web/CRSecureConnection.h"
#include "secure/web/ScWebSocketClient.h"
#include "secure/web/WebSocketTestServers.h"

namespace kestro {
namespace {

using wstest::TWsServer;
using Clock = std::chrono::steady_clock;

TBytes Bytes(const std::string& text) { return TBytes(text.begin(), text.end()); }
// Copies byte for byte, zero bytes included, so binary payloads can be compared as strings too.
std::string Text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Collects the client's events from whatever thread delivers them.
class TRecorder {
 public:
  struct TMessage {
    std::string data;
    TScWebSocketMessageType type;
    bool end;
  };

  void OnMessage(TObject*, const TBytes& data, TScWebSocketMessageType type, bool end) {
    // The delay comes before the lock is taken, so a slow delivery holds up the client's thread
    // but not a test waiting in WaitFor.
    if (block_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(block_ms));
    Add([&] { messages.push_back({Text(data), type, end}); });
  }
  void OnControl(TObject*, TScWebSocketControlMessageType type) {
    // The type and its time are added under one lock, so equal indexes in the two vectors belong
    // to the same control frame.
    Add([&] {
      controls.push_back(type);
      control_times.push_back(Clock::now());
    });
  }
  // Keeps the text only, as the exception is just lent for the length of the call.
  void OnError(TObject*, const Exception& e) { Add([&] { errors.push_back(e.Message()); }); }
  void OnDisconnect(TObject*) { Add([&] { ++disconnects; }); }
  void OnConnectFail(TObject*) { Add([&] { ++connect_fails; }); }

  // Waits until the condition holds (under the recorder's lock) or the time is up.
  template <class F>
  bool WaitFor(F condition, int ms = 10000) {
    // The condition is checked before the first wait and after each wake-up, so an event that came
    // earlier is not lost. The result is the condition's value at the end, which is false on a
    // timeout.
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, std::chrono::milliseconds(ms), condition);
  }

  // With messages set to false OnMessage stays unassigned, which keeps Receive and ReceiveMessage
  // usable: the client refuses them while a handler is set. The client keeps pointers to the
  // recorder, so the recorder must be declared before the client and outlive it.
  void Attach(TScWebSocketClient& client, bool messages = true) {
    if (messages) client.OnMessage = TScOnWebSocketMessageEvent::Of<&TRecorder::OnMessage>(this);
    client.OnControlMessage = TScOnWebSocketControlMessageEvent::Of<&TRecorder::OnControl>(this);
    client.OnAsyncError = TScErrorEvent::Of<&TRecorder::OnError>(this);
    client.AfterDisconnect = TNotifyEvent::Of<&TRecorder::OnDisconnect>(this);
    client.OnConnectFail = TNotifyEvent::Of<&TRecorder::OnConnectFail>(this);
  }

  // Guards the vectors and counters below. The exception is block_ms, which is read without the
  // lock and must therefore be set before the client connects.
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<TMessage> messages;
  std::vector<TScWebSocketControlMessageType> controls;
  std::vector<Clock::time_point> control_times;
  std::vector<std::string> errors;
  int disconnects = 0;
  int connect_fails = 0;
  int block_ms = 0;

 private:
  template <class F>
  void Add(F f) {
    {
      // The lock is released before the notification, so the woken thread does not run straight
      // into it.
      std::lock_guard<std::mutex> lock(mutex);
      f();
    }
    cond.notify_all();
  }
};

// A client of the server that delivers its events directly.
class TDirectClient : public TScWebSocketClient {
 public:
  explicit TDirectClient(const TWsServer& server, const std::string& path = "/")
      : TScWebSocketClient(server.Uri(path)) {
    // Has to happen before Connect, because an open client refuses a change of the delivery mode.
    SetEventsCallMode(ecDirectly);
  }
};

// Polls every 5 ms, so it suits states that last. One that is left again between two looks can go
// unnoticed.
bool WaitForState(const TScWebSocketClient& client, TScWebSocketState state, int ms = 10000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (client.State() != state) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Takes a whole message from the queue, joining its fragments, and drops its type. Tests that care
// about the type call ReceiveMessage themselves.
std::string ReceiveText(TScWebSocketClient& client) {
  TBytes data;
  TScWebSocketMessageType type = mtBinary;
  client.ReceiveMessage(data, type, 10000);
  return Text(data);
}

// --- the handshake ---------------------------------------------------------------------------

TEST(WebSocketHandshake, AcceptValueOfTheRfcSampleKey) {
  // A pair fixed from outside checks the calculation itself. The request test below only compares
  // ComputeAccept with the client's own ExpectedAccept.
  EXPECT_EQ(TScWebSocketClient::ComputeAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// The request lines the raw server printed (request line and headers).
std::vector<std::string> RequestLines(TWsServer& server) {
  std::vector<std::string> lines;
  // Stops at the first line without the "req " prefix. That line is consumed and not returned, so
  // a test must not count on reading it later.
  for (std::string line = server.ReadLine(); line.rfind("req ", 0) == 0; line = server.ReadLine()) {
    lines.push_back(line.substr(4));
    // Ends the loop after 41 lines, should the server's output never leave the request.
    if (lines.size() > 40) break;
  }
  return lines;
}

// The value of the first header line of that name, or "<none>".
std::string HeaderOf(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  }
  return "<none>";
}

TEST(WebSocketHandshake, RequestCarriesTheUpgradeHeadersAndOnlyTheOptionsSet) {
  for (bool withOptions : {false, true}) {
    SCOPED_TRACE(withOptions);
    TWsServer server = TWsServer::Raw("ok", {"drain"});
    // The path carries a query, which must arrive unchanged in the request line.
    TDirectClient client(server, "/chat?x=1");
    if (withOptions) {
      client.Options()->SetOrigin("http://example.test");
      client.Options()->SetSubProtocols("chat, superchat");
      client.Options()->SetExtensions("x-ext");
      client.Options()->RequestHeaders()->Add("X-Custom", "1");
      client.Options()->RequestHeaders()->Add("Pragma", "no-cache");  // a protected name
    }
    client.Connect();
    const std::vector<std::string> lines = RequestLines(server);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "GET /chat?x=1 HTTP/1.1");
    EXPECT_EQ(HeaderOf(lines, "Upgrade"), "websocket");
    EXPECT_EQ(HeaderOf(lines, "Connection"), "Upgrade, keep-alive");
    EXPECT_EQ(HeaderOf(lines, "Sec-WebSocket-Version"), "13");
    const std::string key = HeaderOf(lines, "Sec-WebSocket-Key");
    // The client reports the key it really sent, so a test can recompute the accept value from it.
    EXPECT_EQ(key, client.Key());
    // 16 random bytes make 24 Base64 characters: 6 groups of 4, the last one padded.
    ASSERT_EQ(key.size(), 24u);
    const TBytes decoded = TBase64::Decode(TBytes(key.begin(), key.end()));
    EXPECT_EQ(decoded.size(), 16u);
    EXPECT_EQ(client.ExpectedAccept(), TScWebSocketClient::ComputeAccept(key));
    if (withOptions) {
      EXPECT_EQ(HeaderOf(lines, "Origin"), "http://example.test");
      EXPECT_EQ(HeaderOf(lines, "Sec-WebSocket-Protocol"), "chat, superchat");
      EXPECT_EQ(HeaderOf(lines, "Sec-WebSocket-Extensions"), "x-ext");
      EXPECT_EQ(HeaderOf(lines, "X-Custom"), "1");
      EXPECT_EQ(HeaderOf(lines, "Pragma"), "no-cache");
    } else {
      // Options left empty must send no header at all, which differs from a header with an empty
      // value.
      for (const char* name : {"Origin", "Sec-WebSocket-Protocol", "Sec-WebSocket-Extensions"}) {
        EXPECT_EQ(HeaderOf(lines, name), "<none>") << name;
      }
    }
    EXPECT_EQ(client.State(), sOpen);
    EXPECT_FALSE(client.IsSecure());
    // This server reads frames but never answers a close, so Close would wait for the read and
    // write timeout. Abort does not wait for an answer.
    client.Abort();
  }
}

TEST(WebSocketHandshake, AnswersOfTheServer) {
  struct Case {
    const char* variant;
    const char* offer;  // SubProtocols and Extensions offered
    const char* message;  // empty: the session opens
  };
  // The variants "protocol" and "extension" stand twice: the same answer is an error when the
  // client offered nothing and is accepted when the offer contains the server's choice.
  const Case cases[] = {
      {"200", "", "WebSocket protocol is not used by the server"},
      {"noupgrade", "", "\"Upgrade\" header field is not found"},
      {"noconnection", "", "\"Connection\" header field is not found"},
      {"noaccept", "", "\"Sec-WebSocket-Accept\" header field is not found"},
      {"badaccept", "", "\"Sec-WebSocket-Accept\" header field is incorrect"},
      {"caseaccept", "", "\"Sec-WebSocket-Accept\" header field is incorrect"},
      {"protocol", "", "\"Sec-WebSocket-Protocol\" header field is incorrect"},
      {"extension", "", "\"Sec-WebSocket-Extensions\" header field is incorrect"},
      {"protocol", "x, chat", ""},
      {"extension", "x-ext", ""},
      {"mixed", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " " + c.offer);
    TWsServer server = TWsServer::Raw(c.variant, {"drain"});
    TDirectClient client(server);
    // The one offer string goes into both options. Each variant answers with only one of the two
    // headers, so the other offer stays without effect.
    client.Options()->SetSubProtocols(c.offer);
    client.Options()->SetExtensions(c.offer);
    if (*c.message == 0) {
      client.Connect();
      EXPECT_EQ(client.State(), sOpen);
      if (std::string(c.variant) == "protocol") {
        // The server picked the second entry of the offer "x, chat", and the client reports the
        // choice and not its own list.
        EXPECT_EQ(client.SubProtocol(), "chat");
      }
      if (std::string(c.variant) == "extension") {
        EXPECT_EQ(client.ServerExtensions(), "x-ext");
      }
      client.Abort();
    } else {
      ExpectError<WebSocketException>([&] { client.Connect(); }, c.message);
      // A refused handshake leaves the client aborted, yet Send reports it with the same words as
      // for a closed client.
      EXPECT_EQ(client.State(), sAborted);
      ExpectError<WebSocketException>([&] { client.Send("x"); },
                                      "The operation is not allowed when the client is closed");
      // The refused connection is closed: the server sees its end.
      EXPECT_EQ(server.ReadUntil("eof"), "eof");
    }
  }
}

TEST(WebSocketHandshake, UsageErrors) {
  TScWebSocketClient client(nullptr);
  ExpectError<WebSocketException>([&] { client.Connect(); }, "The RequestUri cannot be empty");
  // The empty address is noticed before anything is opened, so the state stays sClosed. A
  // handshake that the server spoils ends in sAborted instead.
  EXPECT_EQ(client.State(), sClosed);
  TWsServer server = TWsServer::Echo();
  client.SetEventsCallMode(ecDirectly);
  // The address passed here is kept: the later Connect without arguments reaches the same server,
  // which reports it as its second session.
  client.Connect(server.Uri());
  ExpectError<WebSocketException>([&] { client.Connect(); }, "The operation is not allowed when the client is open");
  ExpectError<WebSocketException>([&] { client.SetRequestUri("ws://127.0.0.1:1/"); },
                                  "Changing an option is not allowed when the client is open");
  client.Close();
  EXPECT_EQ(client.State(), sClosed);
  // A closed client connects again.
  client.Connect();
  EXPECT_EQ(client.State(), sOpen);
  // The server numbers its sessions and prints the key of each, which shows that a new handshake
  // took place.
  EXPECT_EQ(server.ReadUntil("open 2"), "open 2 " + client.Key());
  client.Close();
}

// --- sending ---------------------------------------------------------------------------------

TEST(WebSocketSend, FragmentsAndMessageTypes) {
  TWsServer server = TWsServer::Raw("ok", {"drain"});
  TDirectClient client(server);
  ExpectError<WebSocketException>([&] { client.Send("x"); }, "The operation is not allowed when the client is closed");
  client.Connect();
  // Ten bytes with a limit of 4 become frames of 4, 4 and 2 bytes. The first carries the text
  // opcode 1, the others the continuation opcode 0, and the final flag is set on the last one
  // only.
  client.Options()->SetMaxFragmentSize(4);  // never refused
  client.Send("0123456789");
  // Zero switches the splitting off, so each of the following calls makes one frame.
  client.Options()->SetMaxFragmentSize(0);
  const TBytes bin{1, 2, 3};
  // The last argument leaves the message open. Until a call with true ends it, further data must
  // have the same type, so the text in the next call is refused.
  client.Send(bin, 0, 3, mtBinary, false);
  ExpectError<WebSocketException>([&] { client.Send(bin, 0, 1, mtText, true); },
                                  "The MessageType argument is not equal to the previous value");
  // Offset 1 and count 2 select the bytes 02 03. They go out as a continuation frame with the
  // final flag, which ends the binary message.
  client.Send(bin, 1, 2, mtBinary, true);
  ExpectError<WebSocketException>([&] { client.Send(bin, 0, 1, mtClose, true); },
                                  "Use the Close method to send the close message");
  // A message without data still puts a frame on the wire.
  client.Send(TBytes(), 0, 0, mtText, true);
  // Each line shows the opcode, the final flag and the payload in hex, with "-" for an empty one.
  // The refused sends have no line, so they wrote nothing.
  const char* expected[] = {
      "frame 1 0 30313233 1", "frame 0 0 34353637 1", "frame 0 1 3839 1",
      "frame 2 0 010203 1",   "frame 0 1 0203 1",     "frame 1 1 - 1",
  };
  for (const char* line : expected) EXPECT_EQ(server.ReadUntil("frame"), line);
  client.Abort();
}

// --- receiving from python3-websockets ---------------------------------------------------------

TEST(WebSocketReceive, RoundTripsThroughTheQueue) {
  TWsServer server = TWsServer::Echo();
  TDirectClient client(server);
  client.Connect();

  client.Send("hello");
  EXPECT_EQ(ReceiveText(client), "hello");

  // The bytes 250 and 255 never occur in UTF-8. They pass because only text messages are checked
  // for it.
  const TBytes bin{0, 1, 2, 250, 255};
  client.Send(bin, 0, 5, mtBinary, true);
  TMemoryStream stream;
  TScWebSocketMessageType type = mtText;
  client.ReceiveMessage(&stream, type, 10000);
  EXPECT_EQ(type, mtBinary);
  ASSERT_EQ(stream.GetSize(), 5);
  EXPECT_EQ(std::memcmp(stream.Memory(), bin.data(), 5), 0);

  // A small buffer gets the frame in pieces; the end of the message comes with the last.
  client.Send("abcdefg");
  // Seven bytes read through a buffer of three arrive as 3, 3 and 1. The count returned tells how
  // much of the buffer is new, and what lies behind it is left from the call before.
  TBytes piece(3);
  bool end = true;
  std::string got;
  for (int i = 0; i < 3; ++i) {
    const int32_t n = client.Receive(piece, 0, 3, type, end);
    got.append(piece.begin(), piece.begin() + n);
    EXPECT_EQ(type, mtText);
    EXPECT_EQ(end, i == 2) << i;
  }
  EXPECT_EQ(got, "abcdefg");

  // A message sent in fragments comes back whole.
  client.Options()->SetMaxFragmentSize(3);
  // With a limit of 3 this makes 23333 full fragments and one of a single byte. The length is also
  // more than a 16-bit frame length can hold.
  client.Send(std::string(70000, 'z'));
  EXPECT_EQ(ReceiveText(client), std::string(70000, 'z'));

  client.Close();
  // The space at the end is followed by the close reason, which is empty here.
  EXPECT_EQ(server.ReadUntil("closed"), "closed 1000 ");
  EXPECT_EQ(client.State(), sClosed);
  EXPECT_EQ(client.CloseStatus(), csNormalClosure);
  // The server's close frame was queued as the last message; then the queue is empty.
  TBytes rest;
  // The close frame takes its place in the queue like a message, so a caller that reads in a loop
  // sees the end of the session as type mtClose. Reading on after it is an error and does not
  // wait.
  client.ReceiveMessage(rest, type, 1000);
  EXPECT_EQ(type, mtClose);
  ExpectError<WebSocketException>([&] { client.Receive(piece, 0, 3, type, end); }, "There is no enough data to read");
}

TEST(WebSocketReceive, OnMessageInEachDeliveryMode) {
  for (TScEventCallMode mode : {ecDirectly, ecAsynchronous, ecSynchronous}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TWsServer server = TWsServer::Echo();
    TRecorder recorder;
    TScWebSocketClient client(server.Uri());
    client.SetEventsCallMode(mode);
    recorder.Attach(client);
    client.Connect();
    client.Send("text");
    const TBytes bin{9, 8};
    client.Send(bin, 0, 2, mtBinary, true);
    // Two echoes are due and nothing else before Close, so the exact count is a stable condition
    // and the entries can be read afterwards without the lock.
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.messages.size() == 2; }));
    EXPECT_EQ(recorder.messages[0].data, "text");
    EXPECT_EQ(recorder.messages[0].type, mtText);
    EXPECT_TRUE(recorder.messages[0].end);
    EXPECT_EQ(recorder.messages[1].data, Text(bin));
    EXPECT_EQ(recorder.messages[1].type, mtBinary);
    TBytes buffer(4);
    TScWebSocketMessageType type;
    bool end;
    // Queue and handler exclude each other: with OnMessage set the messages go to the handler, so
    // Receive is refused at once instead of waiting for data.
    ExpectError<WebSocketException>(
        [&] { client.Receive(buffer, 0, 4, type, end); },
        "Calling the Receive method is prohibited when the OnMessage event handler is set");
    client.Close();
    // The close frame reaches OnMessage too.
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.messages.size() == 3; }));
    EXPECT_EQ(recorder.messages[2].type, mtClose);
  }
}

// --- control frames ----------------------------------------------------------------------------

TEST(WebSocketControl, PingsAndPongs) {
  TWsServer server = TWsServer::Echo();
  TRecorder recorder;
  TScWebSocketClient client(server.Uri());
  client.SetEventsCallMode(ecAsynchronous);
  // Only the control events are wanted, so the text messages stay in the queue.
  recorder.Attach(client, false);
  client.Connect();
  // The server's ping is answered with its payload.
  client.Send("ping:hb-1");
  EXPECT_EQ(server.ReadUntil("pong"), "pong hb-1");
  client.Ping(Bytes("mine"));
  // The server's ping was seen first, so it stands before the pong that answers the client's own
  // ping.
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.controls.size() == 2; }));
  EXPECT_EQ(recorder.controls[0], cmtPing);
  EXPECT_EQ(recorder.controls[1], cmtPong);
  client.Close();
}

TEST(WebSocketControl, PingWithoutAnswerAndUnsolicitedPong) {
  {
    TWsServer server = TWsServer::Raw("ok", {"drain"});
    TDirectClient client(server);
    // Ping waits for its answer as long as the read and write timeout allows, here one second.
    client.Options()->SetReadWriteTimeout(1);
    client.Connect();
    const auto start = Clock::now();
    ExpectError<WebSocketException>([&] { client.Ping(); }, "Timeout expired, server has not responded");
    // The lower bound is a little under the second, to leave room for the rounding of timers.
    EXPECT_GE(SecondsSince(start), 0.9);
    client.Abort();
  }
  {
    // The server never answers the ping but sends a pong of its own.
    TWsServer server = TWsServer::Raw("ok", {"sleep:0.3", "w:8a00", "drain"});
    TDirectClient client(server);
    // The timeout is set far above the 5 seconds allowed below, so a quick return can only come
    // from the pong.
    client.Options()->SetReadWriteTimeout(10);
    client.Connect();
    const auto start = Clock::now();
    // The pong 8a00 has no payload and so does not match "p". The wait ends all the same: a pong
    // counts as a sign of life whatever it carries.
    client.Ping(Bytes("p"));
    EXPECT_LT(SecondsSince(start), 5.0);
    client.Abort();
  }
}

// --- closing -----------------------------------------------------------------------------------

TEST(WebSocketClose, ClosesStartedByTheServer) {
  {
    TWsServer server = TWsServer::Echo();
    TDirectClient client(server);
    client.Connect();
    client.Send("close:4000");
    EXPECT_EQ(server.ReadUntil("reply"), "reply 4000");  // echoed on the wire
    ASSERT_TRUE(WaitForState(client, sClosed));
    // Code 4000 has no value of its own in the status enumeration and is reported as csUnknown,
    // although the reply on the wire repeats the number.
    EXPECT_EQ(client.CloseStatus(), csUnknown);
    EXPECT_EQ(client.CloseStatusDescription(), "bye");
  }
  {
    // An empty close frame: 1005 here, answered without a payload.
    TWsServer server = TWsServer::Raw("ok", {"w:8800", "rf"});
    TDirectClient client(server);
    client.Connect();
    EXPECT_EQ(server.ReadUntil("frame"), "frame 8 1 - 1");
    ASSERT_TRUE(WaitForState(client, sClosed));
    // 1005 stands for a close without a code. It is used locally and must not be sent, which is
    // why the reply has no payload.
    EXPECT_EQ(client.CloseCode(), 1005);
    EXPECT_EQ(client.CloseStatus(), csEmpty);
  }
}

TEST(WebSocketClose, ClosesSentByTheClientAreValidForPython) {
  struct Case {
    TScWebSocketCloseStatus status;
    const char* seen;                 // what python3-websockets read
    TScWebSocketCloseStatus echoed;  // after the server's echo of it
  };
  // The first three statuses have a code that may be sent, and it arrives with the reason. The
  // last four go out as an empty close: Python reads 1005 with no reason, and the echo leaves the
  // client with csEmpty even where it was called with another status.
  const Case cases[] = {{csNormalClosure, "closed 1000 why", csNormalClosure},
                        {csProtocolError, "closed 1002 why", csProtocolError},
                        {csInternalServerError, "closed 1011 why", csInternalServerError},
                        {csEmpty, "closed 1005 ", csEmpty},
                        {csAbnormalClosure, "closed 1005 ", csEmpty},
                        {csTLSHandshakeError, "closed 1005 ", csEmpty},
                        {csUnknown, "closed 1005 ", csEmpty}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen);
    TWsServer server = TWsServer::Echo();
    TDirectClient client(server);
    client.Connect();
    client.Close(c.status, "why");
    EXPECT_EQ(server.ReadUntil("closed"), c.seen);
    EXPECT_EQ(client.State(), sClosed);
    EXPECT_EQ(client.CloseStatus(), c.echoed);
  }
}

TEST(WebSocketClose, ServerThatNeverAnswersTheClose) {
  TWsServer server = TWsServer::Raw("ok", {"drain"});
  TDirectClient client(server);
  // Close waits for the server's answer up to this limit.
  client.Options()->SetReadWriteTimeout(1);
  client.Connect();
  const auto start = Clock::now();
  client.Close();
  EXPECT_GE(SecondsSince(start), 0.9);
  // Without an answer there was no close handshake, so the session counts as aborted with 1006,
  // although the client's own close frame carried 03e8, which is 1000.
  EXPECT_EQ(client.State(), sAborted);
  EXPECT_EQ(client.CloseCode(), 1006);
  EXPECT_EQ(client.CloseStatus(), csAbnormalClosure);
  EXPECT_EQ(server.ReadUntil("frame"), "frame 8 1 03e8 1");
}

TEST(WebSocketClose, ProtocolErrorsOfTheServerEndTheSession) {
  struct Case {
    const char* frame;
    const char* message;
    const char* reply;
  };
  // In 8181 the second byte has the mask bit set. In 8300 the opcode is 3, which is not defined.
  // After 827f comes a 64-bit length of 4294967296, which is refused from the header alone, with
  // no payload sent. The replies are 1002 for the first two and 1009, too big, for the last.
  const Case cases[] = {
      {"w:818101020304", "The client detects a masked frame from the server", "frame 8 1 03ea 1"},
      {"w:8300", "Protocol error: frame type is invalid", "frame 8 1 03ea 1"},
      {"w:827f0000000100000000", "The received frame is larger than 67108864 bytes", "frame 8 1 03f1 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The pause lets Connect finish first, so that the frame is not read together with the
    // handshake answer and the error reaches the recorder as an asynchronous one.
    TWsServer server = TWsServer::Raw("ok", {"sleep:0.2", c.frame, "drain"});
    TRecorder recorder;
    TDirectClient client(server);
    recorder.Attach(client);
    client.Connect();
    ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.errors.empty(); }));
    EXPECT_EQ(recorder.errors[0], c.message);
    EXPECT_EQ(server.ReadUntil("frame"), c.reply);
    ASSERT_TRUE(WaitForState(client, sAborted));
    // The code sent to the server and the code kept here differ: the server is told the reason,
    // while the client records that no close handshake took place.
    EXPECT_EQ(client.CloseCode(), 1006);
    // The notice of the disconnect can arrive after the state has changed, so it is waited for as
    // well.
    EXPECT_TRUE(recorder.WaitFor([&] { return recorder.disconnects == 1; }));
  }
}

// An OnAsyncError handler that fails while the session ends: its failure goes to the
// secure library's report, and the session still ends as after any protocol error.
TEST(WebSocketClose, AFailingErrorHandlerIsReportedAndTheSessionStillEnds) {
  struct TFailingHandler {
    static void OnError(void*, TObject*, const Exception& e) {
      // The new text contains the first error's message, so the single report shows both which
      // handler failed and what it was called for.
      throw InvalidOperationException("handler failed on: " + e.Message());
    }
    static void Report(void* context, const Exception& e) {
      auto* self = static_cast<TFailingHandler*>(context);
      {
        // The report comes from a thread of the client. The lock covers the vector only, and the
        // event is set after it is released.
        std::lock_guard<std::mutex> guard(self->mutex);
        self->reports.push_back(e.ClassName() + ": " + e.Message());
      }
      self->reported.SetEvent();
    }
    std::mutex mutex;
    std::vector<std::string> reports;
    TEvent reported{true, false};
  } handler;
  // The report hook is shared by the process. The guard on the next line is declared before the
  // client and so runs after the client is destroyed, when none of its threads can call into the
  // local handler any more.
  SetScExceptionReport(TScExceptionReport(&TFailingHandler::Report, &handler));
  ScopeExit restore([] { SetScExceptionReport(nullptr); });
  TWsServer server = TWsServer::Raw("ok", {"sleep:0.2", "w:8300", "drain"});
  TDirectClient client(server);
  // The static handler does not use its context, so null will do.
  client.OnAsyncError = TScErrorEvent(&TFailingHandler::OnError, nullptr);
  client.Connect();
  ASSERT_EQ(handler.reported.WaitFor(10000), wrSignaled);
  {
    std::lock_guard<std::mutex> guard(handler.mutex);
    ASSERT_EQ(handler.reports.size(), 1u);
    EXPECT_EQ(handler.reports[0],
              "InvalidOperationException: handler failed on: Protocol error: frame type is invalid");
  }
  // The throwing handler does not keep the failure close from going out: the server still reads
  // 1002.
  EXPECT_EQ(server.ReadUntil("frame"), "frame 8 1 03ea 1");
  ASSERT_TRUE(WaitForState(client, sAborted));
  EXPECT_EQ(client.CloseCode(), 1006);
}

TEST(WebSocketClose, FramesThePeerMustNotSendFailTheSession) {
  // 89 is a final ping and 7e announces a 16-bit length, 007e, which is 126. The 252 hex digits
  // are those 126 bytes, one more than a control frame may carry.
  const std::string longPing = "w:897e007e" + std::string(252, 'a');
  struct Case {
    std::vector<std::string> frames;
    const char* message;
    const char* reply;  // the failure close as the server read it: 1002 or 1007
  };
  // The replies are 03ef for 1007 and 03ea for 1002. In the text rows fffe can never be UTF-8,
  // eda080 encodes a surrogate, c0af is an overlong form, and 61e2 followed by 82 ends after two
  // bytes of a three-byte character. In the last rows the two bytes after 8802 are the close code,
  // for example 03ed for 1005 and 1388 for 5000.
  const Case cases[] = {
      // Text that is not UTF-8, whole or across fragments, and a close reason that is not.
      {{"w:81046f6bfffe"}, "The received text message is not UTF-8 text", "frame 8 1 03ef 1"},
      {{"w:8103eda080"}, "The received text message is not UTF-8 text", "frame 8 1 03ef 1"},
      {{"w:8102c0af"}, "The received text message is not UTF-8 text", "frame 8 1 03ef 1"},
      {{"w:010261e2", "w:800182"}, "The received text message is not UTF-8 text", "frame 8 1 03ef 1"},
      {{"w:010161", "w:8001ed", "w:8002a080"}, "The received text message is not UTF-8 text", "frame 8 1 03ef 1"},
      {{"w:880303e8ff"}, "The close reason is not UTF-8 text", "frame 8 1 03ef 1"},
      // Frame sequences and frames that RFC 6455 forbids.
      {{"w:010161", "w:810162"}, "Protocol error: a new message inside a fragmented one", "frame 8 1 03ea 1"},
      {{"w:020161", "w:810162"}, "Protocol error: a new message inside a fragmented one", "frame 8 1 03ea 1"},
      {{"w:800161"}, "Protocol error: a continuation frame with no message", "frame 8 1 03ea 1"},
      {{"w:0900"}, "Protocol error: a control frame is fragmented", "frame 8 1 03ea 1"},
      {{longPing}, "Protocol error: a control frame is longer than 125 bytes", "frame 8 1 03ea 1"},
      {{"w:c10161"}, "Protocol error: reserved bits are set", "frame 8 1 03ea 1"},
      {{"w:a10161"}, "Protocol error: reserved bits are set", "frame 8 1 03ea 1"},
      {{"w:880103"}, "Protocol error: the close frame's code is cut short", "frame 8 1 03ea 1"},
      {{"w:880203ed"}, "Protocol error: close code 1005 is not allowed", "frame 8 1 03ea 1"},
      {{"w:880203ee"}, "Protocol error: close code 1006 is not allowed", "frame 8 1 03ea 1"},
      {{"w:880203f7"}, "Protocol error: close code 1015 is not allowed", "frame 8 1 03ea 1"},
      {{"w:880203e7"}, "Protocol error: close code 999 is not allowed", "frame 8 1 03ea 1"},
      {{"w:880203ec"}, "Protocol error: close code 1004 is not allowed", "frame 8 1 03ea 1"},
      {{"w:88021388"}, "Protocol error: close code 5000 is not allowed", "frame 8 1 03ea 1"},
  };
  for (const Case& c : cases) {
    // The frame is cut to 20 characters for the trace, because the long ping would fill it with
    // its payload.
    SCOPED_TRACE(c.message + std::string(" ") + c.frames.back().substr(0, 20));
    std::vector<std::string> steps = {"sleep:0.2"};
    steps.insert(steps.end(), c.frames.begin(), c.frames.end());
    steps.push_back("drain");
    TWsServer server = TWsServer::Raw("ok", steps);
    TRecorder recorder;
    TDirectClient client(server);
    recorder.Attach(client);
    client.Connect();
    ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.errors.empty(); }));
    EXPECT_EQ(recorder.errors[0], c.message);
    EXPECT_EQ(server.ReadUntil("frame"), c.reply);
    ASSERT_TRUE(WaitForState(client, sAborted));
    EXPECT_EQ(client.CloseCode(), 1006);
    // No message reaches its end: the one refused is not delivered.
    std::lock_guard<std::mutex> lock(recorder.mutex);
    // The first part of a fragmented message may have been handed over before the bad frame came,
    // with end false. What must not appear is a data message marked as finished.
    for (const auto& m : recorder.messages) EXPECT_FALSE(m.end && m.type != mtClose) << m.data;
  }
}

TEST(WebSocketClose, FramesThePeerMaySendAreDelivered) {
  struct Case {
    std::vector<std::string> frames;
    std::string text;
  };
  // The first byte gives the kind of frame: 01 starts a text message, 00 continues it, 80 ends it
  // and 89 is a ping. In the first row e2 and 82ac together make the euro sign, so UTF-8 has to be
  // checked across the frame border and not frame by frame.
  const Case cases[] = {
      {{"w:010261e2", "w:800282ac"}, "a\xE2\x82\xAC"},           // a character split between frames
      {{"w:010161", "w:8900", "w:800162"}, "ab"},                // a ping inside a fragmented message
      {{"w:0100", "w:0000", "w:8003c3a921"}, "\xC3\xA9!"},       // empty fragments
      {{"w:010261c3", "w:0000", "w:8001a9"}, "a\xC3\xA9"},       // an empty one inside a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> steps = {"sleep:0.2"};
    steps.insert(steps.end(), c.frames.begin(), c.frames.end());
    steps.push_back("drain");
    TWsServer server = TWsServer::Raw("ok", steps);
    TDirectClient client(server);
    client.Connect();
    EXPECT_EQ(ReceiveText(client), c.text);
    // The session must still be open afterwards, which a wrongly reported protocol error would
    // have ended.
    EXPECT_EQ(client.State(), sOpen);
    client.Abort();
  }
  // The registered codes 1012 to 1014 end the session as the server meant; the answer
  // carries no code, as for every code the client does not send itself.
  TWsServer server = TWsServer::Raw("ok", {"sleep:0.2", "w:880203f4", "rf"});
  // The frame 880203f4 closes with 03f4, which is 1012.
  TDirectClient client(server);
  client.Connect();
  EXPECT_EQ(server.ReadUntil("frame"), "frame 8 1 - 1");
  ASSERT_TRUE(WaitForState(client, sClosed));
  EXPECT_EQ(client.CloseCode(), 1012);
}

TEST(WebSocketClose, AMessageRefusedHalfWayIsNotQueued) {
  // Without OnMessage the frames wait in the queue: the first half of the message refused
  // goes with it.
  TWsServer server = TWsServer::Raw("ok", {"sleep:0.2", "w:810478797a21", "w:010161", "w:810162", "drain"});
  TDirectClient client(server);
  client.Connect();
  // The server's frames are the whole text "xyz!", the first fragment "a" and a new text "b"
  // inside that unfinished message. Waiting for the reply and for the aborted state means the
  // queue has settled before it is read.
  EXPECT_EQ(server.ReadUntil("frame"), "frame 8 1 03ea 1");
  ASSERT_TRUE(WaitForState(client, sAborted));
  EXPECT_EQ(ReceiveText(client), "xyz!");  // the message before it is whole and kept
  TBytes data;
  TScWebSocketMessageType type = mtBinary;
  // Neither the fragment "a" nor a close message is left in the queue, so the second read fails.
  EXPECT_THROW(client.ReceiveMessage(data, type, 500), WebSocketException);
}

TEST(WebSocketClose, LongReasonsAreCutToFitTheControlFrame) {
  struct Case {
    std::string reason;
    std::string sent;
  };
  const std::string e = "\xC3\xA9";
  std::string twoByte = "x";
  // Gives 1 + 100 * 2 = 201 bytes. The single x in front moves the two-byte characters to odd
  // offsets, so that a cut at 123 falls between two of them.
  for (int i = 0; i < 100; ++i) twoByte += e;
  // A control frame carries at most 125 bytes and the code takes 2, which leaves 123 for the
  // reason. In the last row 122 + 2 = 124 is one too many, and cutting at 123 would split the
  // character, so only the 122 letters are sent.
  const Case cases[] = {
      {std::string(123, 'r'), std::string(123, 'r')},
      {std::string(124, 'r'), std::string(123, 'r')},
      {std::string(300, 'r'), std::string(123, 'r')},
      {twoByte, twoByte.substr(0, 123)},                         // x and 61 whole characters
      {std::string(122, 'r') + e, std::string(122, 'r')},      // the character would not fit whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason.size());
    TWsServer server = TWsServer::Echo();
    TDirectClient client(server);
    client.Connect();
    client.Close(csNormalClosure, c.reason);
    EXPECT_EQ(server.ReadUntil("closed"), "closed 1000 " + c.sent);
    EXPECT_EQ(client.State(), sClosed);
    EXPECT_EQ(client.CloseStatus(), csNormalClosure);
  }
}

// --- options -----------------------------------------------------------------------------------

TEST(WebSocketOptions, DefaultsAndTimeouts) {
  // A client without an owner or an address is enough to look at the options, and nothing is
  // connected.
  TScWebSocketClient client(nullptr);
  TScWebSocketClientOptions& o = *client.Options();
  EXPECT_EQ(o.ReadWriteTimeout(), 30);
  EXPECT_EQ(o.ReadWriteTimeoutMs(), 30000);
  EXPECT_EQ(o.MaxFragmentSize(), 0u);
  EXPECT_EQ(o.IPVersion(), ivIPv4);
  EXPECT_FALSE(client.HeartBeatOptions()->Enabled());
  EXPECT_EQ(client.HeartBeatOptions()->Interval(), 15);
  EXPECT_EQ(client.HeartBeatOptions()->Timeout(), 120);
  EXPECT_FALSE(client.WatchDogOptions()->Enabled());
  EXPECT_EQ(client.WatchDogOptions()->Attempts(), 0);
  // A negative interval makes the watchdog choose random, growing delays, as the reconnect delay
  // test shows.
  EXPECT_EQ(client.WatchDogOptions()->Interval(), -1);
  EXPECT_EQ(client.EventsCallMode(), ecAsynchronous);
  EXPECT_EQ(client.State(), sClosed);
  struct Case {
    int32_t seconds;
    int32_t ms;
  };
  // Negative seconds become -1 and zero stays zero. 2147483 s is the largest value whose
  // milliseconds fit in 32 bits; 2147484 s would be 2147484000 ms and is held at 2147483647
  // instead of wrapping to a negative number.
  for (const Case& c : {Case{-5, -1}, Case{0, 0}, Case{2147483, 2147483000}, Case{2147484, 2147483647},
                        Case{2147483647, 2147483647}}) {
    o.SetReadWriteTimeout(c.seconds);
    EXPECT_EQ(o.ReadWriteTimeoutMs(), c.ms) << c.seconds;
  }
}

TEST(WebSocketOptions, GuardedWhileOpen) {
  TWsServer server = TWsServer::Echo();
  TDirectClient client(server);
  client.Connect();
  const char* refused = "Changing an option is not allowed when the client is open";
  // The option objects belong to the client and ask for its state, so the guard holds for changes
  // made through them as well as on the client itself.
  ExpectError<WebSocketException>([&] { client.HeartBeatOptions()->SetInterval(3); }, refused);
  ExpectError<WebSocketException>([&] { client.WatchDogOptions()->SetEnabled(true); }, refused);
  ExpectError<WebSocketException>([&] { client.Options()->SetOrigin("o"); }, refused);
  ExpectError<WebSocketException>([&] { client.SetEventsCallMode(ecAsynchronous); }, refused);
  client.HeartBeatOptions()->SetInterval(15);  // the same value is not a change
  client.Options()->SetReadWriteTimeout(1);    // never refused, and reaches the connection
  client.Options()->SetMaxFragmentSize(2);
  EXPECT_EQ(client.Options()->ReadWriteTimeoutMs(), 1000);
  client.Close();
  // After Close the change that was refused before goes through.
  client.HeartBeatOptions()->SetInterval(3);
  EXPECT_EQ(client.HeartBeatOptions()->Interval(), 3);
}

TEST(WebSocketOptions, RequestHeadersStreamAsText) {
  TScWebSocketClientOptions options(nullptr);
  EXPECT_EQ(StreamProperties(options), std::string(1, '\0'));  // nothing stored
  options.RequestHeaders()->Add("X-A", "1");
  options.RequestHeaders()->Add("Accept", "*/*");
  // One name=value line per header, in the order they were added, each ended by CR LF. This text
  // is the form in which the headers are streamed.
  EXPECT_EQ(options.RequestHeadersText(), "X-A=1\r\nAccept=*/*\r\n");
  const std::string streamed = StreamProperties(options);
  TScWebSocketClientOptions back(nullptr);
  LoadProperties(back, streamed);
  ASSERT_EQ(back.RequestHeaders()->Count(), 2);
  EXPECT_EQ(back.RequestHeaders()->Keys(1), "Accept");
  EXPECT_EQ(back.RequestHeaders()->ValueFromIndex(1), "*/*");
  TScWebSocketClientOptions copy(nullptr);
  // Assign carries the headers over too, independently of streaming.
  copy.Assign(&options);
  EXPECT_EQ(copy.RequestHeadersText(), options.RequestHeadersText());
}

TEST(WebSocketOptions, PublishedPropertiesStreamAndReadBack) {
  TScWebSocketClientOptions options(nullptr);
  options.SetIPVersion(ivIPv6);
  options.SetReadWriteTimeout(-1);
  options.Credentials()->AuthenticationType = watDigest;
  options.Credentials()->Domain = "corp";
  options.Credentials()->UserName = "ann";
  // The password is the one value set here that must not reach the stream. It is searched for in
  // the streamed bytes below and comes back empty.
  options.Credentials()->Password = TSecret("not streamed");
  options.SetOrigin("http://127.0.0.1");
  options.SetSubProtocols("chat, superchat");
  options.SetExtensions("permessage-deflate");
  options.SetCookies("a=1; b=2");
  options.SetUserAgent("kestro-test");
  // The value lies above the largest signed 32-bit number, 2147483647, so it survives only if it
  // is streamed without being narrowed to a signed type.
  options.SetMaxFragmentSize(4000000000u);
  options.RequestHeaders()->Add("X-A", "1");
  const std::string streamed = StreamProperties(options);
  EXPECT_EQ(streamed.find("not streamed"), std::string::npos);

  TScWebSocketClientOptions back(nullptr);
  LoadProperties(back, streamed);
  EXPECT_EQ(back.IPVersion(), ivIPv6);
  EXPECT_EQ(back.ReadWriteTimeout(), -1);
  EXPECT_EQ(back.ReadWriteTimeoutMs(), -1);
  EXPECT_EQ(back.Credentials()->AuthenticationType, watDigest);
  EXPECT_EQ(back.Credentials()->Domain, "corp");
  EXPECT_EQ(back.Credentials()->UserName, "ann");
  EXPECT_TRUE(back.Credentials()->Password.Empty());
  EXPECT_EQ(back.Origin(), "http://127.0.0.1");
  EXPECT_EQ(back.SubProtocols(), "chat, superchat");
  EXPECT_EQ(back.Extensions(), "permessage-deflate");
  EXPECT_EQ(back.Cookies(), "a=1; b=2");
  EXPECT_EQ(back.UserAgent(), "kestro-test");
  EXPECT_EQ(back.MaxFragmentSize(), 4000000000u);
  EXPECT_EQ(back.RequestHeadersText(), "X-A=1\r\n");
  // Streaming the loaded object again must give the same bytes, which also covers properties that
  // have no check of their own above.
  EXPECT_EQ(StreamProperties(back), streamed);

  // A stored value outside its property's range is refused.
  for (const char* name : {"IPVersion", "Credentials.AuthenticationType"}) {
    TScWebSocketClientOptions source(nullptr);
    // The name, an integer value 9 (type 3, 8 bytes least significant first), the end.
    std::string bytes(1, static_cast<char>(std::strlen(name)));
    // The bytes are put together by hand, because the setters take the enumeration types and are
    // not meant to produce such a value.
    bytes += name;
    bytes += '\3';
    // The length is given explicitly, as a plain literal would end at its first zero byte.
    bytes += std::string("\x09\0\0\0\0\0\0\0", 8);
    ExpectError<EReadError>([&] { LoadProperties(source, bytes + std::string(1, '\0')); }, "Invalid property value");
  }
}

TEST(WebSocketOptions, HeartBeatAndWatchDogStreamTheirValues) {
  TScHeartBeatOptions heartBeat(nullptr);
  TScWatchDogOptions watchDog(nullptr);
  // A single zero byte ends the property list, so nothing is stored while the values are at their
  // defaults.
  EXPECT_EQ(StreamProperties(heartBeat), std::string(1, '\0'));
  EXPECT_EQ(StreamProperties(watchDog), std::string(1, '\0'));
  heartBeat.SetEnabled(true);
  heartBeat.SetInterval(5);
  // Zero differs from the default of 120, as the watchdog's 0 differs from its -1. Both must be
  // stored: a zero treated as unset would come back as the default.
  heartBeat.SetTimeout(0);
  watchDog.SetEnabled(true);
  watchDog.SetAttempts(3);
  watchDog.SetInterval(0);
  TScHeartBeatOptions heartBeatBack(nullptr);
  TScWatchDogOptions watchDogBack(nullptr);
  LoadProperties(heartBeatBack, StreamProperties(heartBeat));
  LoadProperties(watchDogBack, StreamProperties(watchDog));
  EXPECT_TRUE(heartBeatBack.Enabled());
  EXPECT_EQ(heartBeatBack.Interval(), 5);
  EXPECT_EQ(heartBeatBack.Timeout(), 0);
  EXPECT_TRUE(watchDogBack.Enabled());
  EXPECT_EQ(watchDogBack.Attempts(), 3);
  EXPECT_EQ(watchDogBack.Interval(), 0);
}

TEST(WebSocketOptions, FreedStorageLeavesTheTlsOptions) {
  TScWebSocketClient client(nullptr);
  {
    // The storage dies before the client. The options must then drop their pointer, or they would
    // keep the address of a destroyed object.
    TScMemoryStorage storage;
    client.SSLOptions()->SetStorage(&storage);
    EXPECT_EQ(client.SSLOptions()->Storage(), &storage);
  }
  EXPECT_EQ(client.SSLOptions()->Storage(), nullptr);
}

// --- heartbeat and watchdog ---------------------------------------------------------------------

TEST(WebSocketIntervalThread, PingAnsweredAcrossTheTickWrap) {
  struct Case {
    uint32_t ping, pong;
    bool answered;
  };
  // Ticks are 32-bit and start again at zero. In plain order a pong at 9 answers a ping at 5, and
  // one at 5 does not answer a ping at 9. A ping at 0xF0000001 is answered by a pong at 3, since
  // the counter wrapped in between. A pong tick of 0 or of 0x10000000 does not count for that
  // ping, and a ping at 0x80000000 is too far from the wrap.
  const Case cases[] = {{0, 0, true},           {5, 5, true},           {5, 9, true},
                        {9, 5, false},          {0xF0000001u, 3, true}, {0xF0000001u, 0, false},
                        {0xF0000001u, 0x10000000u, false}, {0x80000000u, 3, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(TScWSConnectionIntervalThread::PingAnswered(c.ping, c.pong), c.answered) << c.ping << " " << c.pong;
  }
}

TEST(WebSocketIntervalThread, ReconnectDelays) {
  using T = TScWSConnectionIntervalThread;
  // A negative interval: 1 to 5000 ms from the random number, then growing by half.
  EXPECT_EQ(T::FirstReconnectDelay(-1, 0), 1);
  // The random number is taken modulo 5000 and raised by one, so 4999 gives the longest first
  // delay and 5000 starts again at 1.
  EXPECT_EQ(T::FirstReconnectDelay(-1, 4999), 5000);
  EXPECT_EQ(T::FirstReconnectDelay(-1, 5000), 1);
  // The remainder is taken on the unsigned value: 4294967295 % 5000 is 2295, which gives 2296 ms.
  // On a signed number it would turn negative.
  EXPECT_EQ(T::FirstReconnectDelay(-1, 0xFFFFFFFFu), static_cast<int32_t>(0xFFFFFFFFu % 5000) + 1);
  for (uint32_t random : {0u, 1234u, 4999u}) {
    int32_t wait = T::FirstReconnectDelay(-1, random);
    int32_t previous = 0;
    int steps = 0;
    while (wait < 120000) {
      previous = wait;
      wait = T::NextReconnectDelay(-1, wait);
      // Growth by half, but by at least 1 ms: 1, 2, 3, 4, 6, 9, 13 and so on. Without that minimum
      // a delay of 1 would never grow, as 1 / 2 is 0.
      EXPECT_EQ(wait, previous + std::max(previous / 2, 1));
      // Stops the test if the delay should cease to grow, where the loop would otherwise never
      // end.
      ASSERT_LT(++steps, 100);
    }
    EXPECT_EQ(T::NextReconnectDelay(-1, wait), wait);  // no growth from 120000 on
  }
  // A set interval stays as it is.
  EXPECT_EQ(T::FirstReconnectDelay(0, 77), 0);
  // A set interval is in seconds and the delay in milliseconds. The random number 77 has no part
  // in it.
  EXPECT_EQ(T::FirstReconnectDelay(2, 77), 2000);
  EXPECT_EQ(T::NextReconnectDelay(2, 2000), 2000);
  // The product with 1000 does not fit in 32 bits, so the delay is held at the largest value.
  EXPECT_EQ(T::FirstReconnectDelay(2147483647, 0), 2147483647);
}

TEST(WebSocketHeartBeat, PingsAQuietServerAndEndsADeadSession) {
  TWsServer server = TWsServer::Echo();
  TRecorder recorder;
  TDirectClient client(server);
  recorder.Attach(client, false);
  client.HeartBeatOptions()->SetEnabled(true);
  client.HeartBeatOptions()->SetInterval(2);
  client.HeartBeatOptions()->SetTimeout(1);
  // Taken before Connect, so the measured time to the first pong includes the handshake.
  const auto start = Clock::now();
  client.Connect();
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.controls.size() >= 2; }, 8000));
  const double first = std::chrono::duration<double>(recorder.control_times[0] - start).count();
  const double second = std::chrono::duration<double>(recorder.control_times[1] - start).count();
  // The server sends no ping of its own here, so what the recorder sees are answers to the
  // client's pings.
  EXPECT_EQ(recorder.controls[0], cmtPong);
  // About one interval apart; the upper bounds leave room for a loaded machine.
  EXPECT_GT(first, 0.7);
  EXPECT_LT(first, 4.0);
  EXPECT_GT(second - first, 1.0);
  EXPECT_LT(second - first, 5.0);

  // The server stops answering: the session ends a little after Timeout.
  client.Send("stop-pongs");
  // The echo proves that the server has taken the command. Only then does the measured silence
  // begin.
  EXPECT_EQ(ReceiveText(client), "stop-pongs");
  const auto silent = Clock::now();
  ASSERT_TRUE(WaitForState(client, sAborted, 10000));
  EXPECT_GT(SecondsSince(silent), 1.0);
  EXPECT_LT(SecondsSince(silent), 9.0);
  EXPECT_EQ(client.CloseCode(), 1006);
  // The heartbeat tells the server 1001 before it gives up, while the client itself records 1006.
  EXPECT_EQ(server.ReadUntil("closed"), "closed 1001 ");
}

// OnMessage on the receive thread that records the types and holds the first text message
// until Release: what the server wrote behind it waits in the client's read buffer.
class THeldHandler {
 public:
  void OnMessage(TObject*, const TBytes&, TScWebSocketMessageType type, bool) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The type is stored and announced before the handler blocks, so WaitForTypes can return while
    // the message is still held.
    types_.push_back(type);
    cond_.notify_all();
    if (type == mtText && types_.size() == 1) {
      // Waiting gives up the mutex, so Types and Release can be called meanwhile. If Release came
      // first, the condition is already true and nothing is held. The limit of 15 seconds keeps a
      // failed test from hanging.
      cond_.wait_for(lock, std::chrono::seconds(15), [&] { return released_; });
    }
  }
  void Attach(TScWebSocketClient& client) {
    client.OnMessage = TScOnWebSocketMessageEvent::Of<&THeldHandler::OnMessage>(this);
  }
  // Asks for at least that many entries, so a further frame does not make the wait fail.
  bool WaitForTypes(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(10), [&] { return types_.size() >= count; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The flag stays set, so a second Release changes nothing and later messages are not held.
      released_ = true;
    }
    cond_.notify_all();
  }
  // Returns a copy made under the lock, because the receive thread may add to the vector at any
  // time.
  std::vector<TScWebSocketMessageType> Types() {
    std::lock_guard<std::mutex> lock(mutex_);
    return types_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<TScWebSocketMessageType> types_;
  bool released_ = false;
};

// The text "m" and a close 1001, in one write.
constexpr char kTextThenClose[] = "w:81016d880203e9";

// The server's close frame is read only after the heartbeat's failure close has gone out (the
// heartbeat's disconnect waits for the receive thread, still in the handler). The end the
// heartbeat chose stays: aborted with 1006, not a close handshake with the server's code.
TEST(WebSocketHeartBeat, CloseFrameReadAfterTheFailureCloseLeavesTheSessionAbortedThreaded) {
  // After the first ping; no pong ever.
  TWsServer server = TWsServer::Raw("ok", {"rf", kTextThenClose, "drain"});
  // Declared before the client, so it still exists while the client's threads end.
  THeldHandler handler;
  TDirectClient client(server);
  handler.Attach(client);
  client.HeartBeatOptions()->SetEnabled(true);
  client.HeartBeatOptions()->SetInterval(1);
  client.HeartBeatOptions()->SetTimeout(1);
  client.Connect();
  // Opcode 9 is the heartbeat's ping. Having read it, the server sends the text and the close
  // frame and never a pong.
  EXPECT_EQ(server.ReadUntil("frame"), "frame 9 1 - 1");
  // The failure close has gone out; the heartbeat now waits in the disconnect.
  ASSERT_TRUE(WaitForState(client, sCloseSent, 10000));
  EXPECT_EQ(server.ReadUntil("frame 8"), "frame 8 1 03e9 1");
  // Only the text has been delivered so far, so the server's close frame is still unread when the
  // handler is released. The test depends on this order.
  EXPECT_EQ(handler.Types(), std::vector<TScWebSocketMessageType>{mtText});
  handler.Release();
  // The state must go from sCloseSent to sAborted. If the late close frame were taken as the
  // answer to the failure close, it would end as sClosed with the server's code.
  ASSERT_TRUE(WaitForState(client, sAborted, 10000)) << static_cast<int>(client.State());
  EXPECT_EQ(client.CloseCode(), 1006);
  EXPECT_EQ(client.CloseStatus(), csAbnormalClosure);
  // The close frame is still delivered as what it is.
  ASSERT_TRUE(handler.WaitForTypes(2));
  EXPECT_EQ(handler.Types(), (std::vector<TScWebSocketMessageType>{mtText, mtClose}));
}

// A send blocked on a server that reads nothing holds the send lock: the heartbeat neither
// waits for it to ping nor to end the session, and the blocked send ends with an error.
TEST(WebSocketHeartBeat, EndsADeadSessionWhileASendBlocksThreaded) {
  // It reads the first ping and then nothing.
  TWsServer server = TWsServer::Raw("ok", {"rf", "sleep:40"});
  TDirectClient client(server);
  // Much longer than the heartbeat needs, so the blocked send cannot have ended through its own
  // timeout.
  client.Options()->SetReadWriteTimeout(30);
  client.HeartBeatOptions()->SetEnabled(true);
  client.HeartBeatOptions()->SetInterval(1);
  client.HeartBeatOptions()->SetTimeout(1);
  client.Connect();
  // After this ping the server sleeps and reads no more, so the send that follows fills the
  // buffers and blocks.
  ASSERT_EQ(server.ReadUntil("frame"), "frame 9 1 - 1");
  // Far more than the socket buffers of both ends take.
  const TBytes big(64 << 20, 'x');
  std::atomic<bool> sendFailed{false};
  std::thread sender([&] {
    // The exception is caught inside the thread, since one that left the thread function would
    // terminate the process.
    try {
      client.Send(big, 0, static_cast<int32_t>(big.size()), mtBinary);
    } catch (const Exception&) {
      sendFailed = true;
    }
  });
  const auto start = Clock::now();
  // The result is kept and the thread joined before the assertion. ASSERT_TRUE returns on failure,
  // and destroying a thread that was not joined would terminate the process.
  const bool ended = WaitForState(client, sAborted, 15000);
  sender.join();
  ASSERT_TRUE(ended);
  // Well under the send timeout of 30 seconds, so it was the heartbeat that ended the session.
  EXPECT_LT(SecondsSince(start), 8.0);
  EXPECT_TRUE(sendFailed);
  EXPECT_EQ(client.CloseCode(), 1006);
}

// Abort while the server's close frame waits behind a held message: the session stays
// aborted, and no close frame goes out.
TEST(WebSocketClose, CloseFrameReadAfterAbortLeavesTheSessionAbortedThreaded) {
  TWsServer server = TWsServer::Raw("ok", {"sleep:0.2", kTextThenClose, "drain"});
  THeldHandler handler;
  TDirectClient client(server);
  handler.Attach(client);
  client.Connect();
  // The text is now held in the handler, with the close frame from the same write behind it.
  ASSERT_TRUE(handler.WaitForTypes(1));
  // Abort waits for the receive thread: the handler is released once the state has changed.
  std::thread releaser([&] {
    // The result is ignored on purpose: the handler must be released in either case, or Abort
    // would be stuck until the handler's own limit runs out.
    WaitForState(client, sAborted, 10000);
    handler.Release();
  });
  client.Abort();
  releaser.join();
  ASSERT_TRUE(handler.WaitForTypes(2));
  EXPECT_EQ(handler.Types(), (std::vector<TScWebSocketMessageType>{mtText, mtClose}));
  // Gives the late close frame time to change the state, if it were going to.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(client.State(), sAborted);
  EXPECT_EQ(client.CloseCode(), 1006);
  // An empty string means that no frame line came within 3 seconds, so Abort sent no close and the
  // late close frame was not answered.
  EXPECT_EQ(server.ReadUntil("frame", 3000), "");
}

// A write that fails (the server resets the connection) ends the session: once a frame may
// have gone out in part, the stream cannot carry another one. The caller gets the transport's
// error, the session is aborted with 1006, and the next send is refused instead of writing a
// frame header into the middle of the broken one. The receive thread is held in OnMessage
// meanwhile, so that only the failed write can end the session.
TEST(WebSocketSend, WriteFailureEndsTheSessionThreaded) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // after the text that holds the receive thread
    int32_t size;
    uint32_t maxFragment;
  };
  // The first case is one frame of 64 MiB, reset after the server has read 1000 bytes. In the
  // second the data goes out in fragments of 1 MiB and the server reads 3000000 bytes, more than
  // two whole fragments, so the reset falls inside the message. In the third the connection is
  // already reset when ten bytes are sent.
  const Case cases[] = {
      // Far more than the socket buffers take: the reset comes while the frame is written.
      {"in the middle of a frame", {"rb:1000", "reset"}, 64 << 20, 0},
      {"after some fragments", {"rb:3000000", "reset"}, 64 << 20, 1 << 20},
      {"before the first byte", {"sleep:0.2", "reset"}, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text goes out after the client's first frame, so that it never comes with the
    // handshake answer (which Connect itself would read).
    std::vector<std::string> steps{"rf", "w:81016d"};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    TWsServer server = TWsServer::Raw("ok", steps);
    THeldHandler handler;
    TDirectClient client(server);
    handler.Attach(client);
    client.Options()->SetMaxFragmentSize(c.maxFragment);
    const TBytes data(static_cast<size_t>(c.size), 'x');
    client.Connect();
    // This is the first frame that the server waits for before it sends the text which holds the
    // receive thread.
    client.Send("go");
    ASSERT_TRUE(handler.WaitForTypes(1));
    // The disconnect waits for the receive thread: the handler goes on once the session ended.
    std::thread releaser([&] {
      WaitForState(client, sAborted, 10000);
      handler.Release();
    });
    if (c.size < 1000) {
      // The reset has come in before the send.
      EXPECT_EQ(server.ReadUntil("reset"), "reset");
      // The server's line tells that it has reset the connection. The pause lets the reset reach
      // the client's socket, so that the write itself fails.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::string error;
    // The wording of a transport error differs between systems, so the text is stored, and the
    // checks only ask that there is one and that it is not the refusal for a closed client.
    try {
      client.Send(data, 0, c.size, mtBinary);
    } catch (const Exception& e) {
      error = e.Message();
    }
    // State and code are read before the handler is released here, so they show what the failed
    // write left behind.
    const TScWebSocketState state = client.State();
    const int32_t code = client.CloseCode();
    handler.Release();
    releaser.join();
    // For the large sends the reset happens during Send, so its line can be read only now.
    if (c.size >= 1000) {
      EXPECT_EQ(server.ReadUntil("reset"), "reset");
    }
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, "The operation is not allowed when the client is closed");
    EXPECT_EQ(state, sAborted);
    EXPECT_EQ(code, 1006);
    EXPECT_EQ(client.CloseStatus(), csAbnormalClosure);
    ExpectError<WebSocketException>([&] { client.Send("next"); },
                                    "The operation is not allowed when the client is closed");
  }
}

TEST(WebSocketWatchDog, ReconnectsAfterAnAbnormalEndWithTheSameKey) {
  TWsServer server = TWsServer::Echo();
  TRecorder recorder;
  TDirectClient client(server);
  recorder.Attach(client, false);
  client.WatchDogOptions()->SetEnabled(true);
  // Zero means reconnecting without a delay, which the limit of 3 seconds below relies on.
  client.WatchDogOptions()->SetInterval(0);
  client.Connect();
  // Saved before the connection drops, to compare with the key of the second handshake: a
  // reconnect by the watchdog uses the old key again.
  const std::string key = client.Key();
  EXPECT_EQ(server.ReadUntil("open"), "open 1 " + key);
  const auto dropped = Clock::now();
  client.Send("drop");
  EXPECT_EQ(server.ReadUntil("open"), "open 2 " + key);
  EXPECT_LT(SecondsSince(dropped), 3.0);
  // The server prints its line during the handshake, possibly before the client has finished its
  // part, so the client's own state is waited for before sending.
  ASSERT_TRUE(WaitForState(client, sOpen));
  client.Send("again");
  EXPECT_EQ(ReceiveText(client), "again");

  // No reconnect after a close handshake.
  client.Close();
  EXPECT_EQ(client.State(), sClosed);
  // The next line must be the end of the second session, and after it the server stays silent. A
  // third "open" line would be a reconnect that nobody wanted.
  EXPECT_EQ(server.ReadLine(1500).rfind("closed", 0), 0u);
  EXPECT_EQ(server.ReadLine(1500), "");
}

TEST(WebSocketWatchDog, NoReconnectAfterAbort) {
  TWsServer server = TWsServer::Echo();
  TDirectClient client(server);
  client.WatchDogOptions()->SetEnabled(true);
  client.WatchDogOptions()->SetInterval(0);
  client.Connect();
  EXPECT_EQ(server.ReadUntil("open"), "open 1 " + client.Key());
  client.Abort();
  EXPECT_EQ(client.State(), sAborted);
  // An empty string after 1.5 seconds means that no second session was opened, although the
  // interval of 0 would have allowed one at once.
  EXPECT_EQ(server.ReadUntil("open", 1500), "");
}

TEST(WebSocketWatchDog, GivesUpAfterTheAttempts) {
  // Held by pointer so that the server can be stopped in the middle of the test while the client
  // lives on.
  auto server = std::make_unique<TWsServer>(TWsServer::Echo());
  TRecorder recorder;
  TScWebSocketClient client(server->Uri());
  client.SetEventsCallMode(ecDirectly);
  recorder.Attach(client, false);
  client.WatchDogOptions()->SetEnabled(true);
  client.WatchDogOptions()->SetInterval(0);
  client.WatchDogOptions()->SetAttempts(3);
  client.Connect();
  server.reset();  // the port is closed now: every attempt fails
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.connect_fails == 1; }, 15000));
  // Leaves time for a second failure event or a further attempt, which the exact counts below
  // would then show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::lock_guard<std::mutex> lock(recorder.mutex);
  EXPECT_EQ(recorder.connect_fails, 1);
  // The first error is the end of the session, then one per attempt.
  EXPECT_EQ(recorder.errors.size(), 4u);
  EXPECT_EQ(client.State(), sAborted);
}

// --- destruction ---------------------------------------------------------------------------------

TEST(WebSocketDestroy, WhileTheWatchDogWaitsReturnsAtOnce) {
  TWsServer server = TWsServer::Echo();
  auto client = std::make_unique<TScWebSocketClient>(server.Uri());
  client->SetEventsCallMode(ecDirectly);
  client->WatchDogOptions()->SetEnabled(true);
  client->Connect();
  // Gives the client's threads time to reach their waits, so the destructor meets them asleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Clock::now();
  client.reset();
  // The destructor must wake the waiting thread and not sit out its wait.
  EXPECT_LT(SecondsSince(start), 2.0);
}

TEST(WebSocketDestroy, QueuedMessagesAreNeverDelivered) {
  TWsServer server = TWsServer::Echo();
  TRecorder recorder;
  // Set before the client connects, since OnMessage reads it without the lock. Each delivery
  // sleeps 300 ms before it is recorded.
  recorder.block_ms = 300;
  auto client = std::make_unique<TScWebSocketClient>(server.Uri());
  client->SetEventsCallMode(ecAsynchronous);
  recorder.Attach(*client);
  client->Connect();
  for (int i = 0; i < 5; ++i) client->Send("m" + std::to_string(i));
  // Let the echoes arrive and queue behind the first, slow delivery.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Destroys the client about 150 ms after the sends, while the first delivery is still in its
  // sleep and the others wait behind it.
  client.reset();
  // Long enough for two more deliveries of 300 ms, so a message that outlived the client would be
  // counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  std::lock_guard<std::mutex> lock(recorder.mutex);
  // The delivery already running may still be recorded, so one entry is allowed and none is
  // accepted too.
  EXPECT_LE(recorder.messages.size(), 1u);
}

}  // namespace
}  // namespace kestro
