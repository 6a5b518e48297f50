// Secure sockets and connections without a handshake: time-outs, the plain pass-through
// to a loopback peer, the TLS-mode errors, the data events and the cancelled connect.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "core/CLRClasses.h"
#include "net/ScPeer.h"
#include "net/ScVioTcp.h"
#include "platform/Scope.h"
#include "secure/tls/ScSecureSocket.h"
#include "secure/tls/ScTlsTestUtils.h"

namespace kestro {
namespace {

using sctest::TPyPeer;

// The tests drive TSecureSocket against scripted loopback peers and TSecureConnection against
// strings held in memory, and no TLS handshake completes in any of them. A plain socket passes
// bytes unchanged between caller and peer. SetIsSecure only records the wish while there is no
// connection, but on a connected socket it starts the handshake at once, so the order of Connect
// and SetIsSecure decides where an error surfaces. Text and Bytes convert between string literals
// and the byte pointers that the read and write calls take.
std::string Text(const uint8_t* data, int32_t count) { return std::string(reinterpret_cast<const char*>(data), count); }

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(ScSecureSocketTest, TimeoutsInSecondsAndMilliseconds) {
  TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", 1, ivIPv4, false);
  // No limit until one is set.
  EXPECT_EQ(socket.SecurityOptions()->Timeout, 2147483647);
  // Seconds become milliseconds, capped at the largest int32: 2147483 * 1000 = 2147483000 still
  // fits, while 2147484 * 1000 would overflow and gives 2147483647. Zero means no limit, and the
  // rows with 0 after 30 and 1 prove that it lifts an earlier limit.
  struct TCase {
    int32_t seconds;
    int32_t ms;
  } cases[] = {{30, 30000}, {0, 2147483647}, {2147483, 2147483000}, {2147484, 2147483647}, {1, 1000}, {0, 2147483647}};
  for (const TCase& c : cases) {
    socket.SetTimeout(c.seconds);
    EXPECT_EQ(socket.SecurityOptions()->Timeout, c.ms) << c.seconds;
    EXPECT_EQ(socket.Vio()->GetReceiveTimeout(), c.seconds);
    EXPECT_EQ(socket.Vio()->GetSendTimeout(), c.seconds);
  }
  EXPECT_EQ(socket.Timeout(), 2147483647);
}

TEST(ScSecureSocketTest, PlainBytesPassStraightThrough) {
  // The peer reads three bytes and reports them as a line of hex ("abc" is 616263), writes 78 79
  // 7a ("xyz"), then reads four more.
  TPyPeer peer({"r:3", "w:78797a", "r:4"});
  TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", peer.Port(), ivIPv4, false);
  EXPECT_FALSE(socket.GetConnected());
  socket.Connect(nullptr);
  ASSERT_TRUE(socket.GetConnected());
  EXPECT_EQ(socket.Write(Bytes("abc"), 0, 3), 3);
  EXPECT_EQ(peer.ReadLine(), "616263");
  ASSERT_TRUE(socket.WaitForData(5000));
  // One is expected although the peer sends three bytes, so the value tells that data is waiting
  // and cannot size a buffer.
  EXPECT_EQ(socket.GetAvailable(), 1);
  EXPECT_TRUE(socket.DataAvailable());
  uint8_t buffer[8] = {};
  EXPECT_EQ(socket.ReadFull(buffer, 1, 3), 3);
  EXPECT_EQ(Text(buffer + 1, 3), "xyz");
  EXPECT_EQ(socket.GetAvailable(), 0);
  EXPECT_FALSE(socket.DataAvailable());
  EXPECT_EQ(socket.GetLocalIP(), "127.0.0.1");
  EXPECT_EQ(socket.GetRemotePort(), peer.Port());
  // No TLS: no session and nothing to renegotiate.
  EXPECT_EQ(socket.GetSessionInfo(), nullptr);
  sctest::ExpectScErrorCode([&] { socket.Renegotiate(); }, seConnectionNotSecure);
  EXPECT_EQ(socket.Write(Bytes("done"), 0, 4), 4);
  EXPECT_EQ(peer.ReadLine(), "646f6e65");
  socket.Shutdown();
  socket.Close();
  EXPECT_FALSE(socket.GetConnected());
  EXPECT_EQ(socket.GetLastException(), nullptr);
}

TEST(ScSecureSocketTest, TlsBeforeTheHandshake) {
  TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", 1, ivIPv4, false);
  // Not connected: the wish is kept for Connect.
  socket.SetIsSecure(true);
  EXPECT_TRUE(socket.GetIsSecure());
  // GetIsSecure reports the wish alone; no controller exists until a handshake is begun.
  EXPECT_EQ(socket.Controller(), nullptr);
  try {
    socket.Write(Bytes("x"), 0, 1);
    ADD_FAILURE() << "no error";
  } catch (const SocketException& e) {
    EXPECT_STREQ(e.what(), "Socket error");
  }
  uint8_t buffer[4];
  // Without a connection a read answers 0, whereas the write above throws.
  EXPECT_EQ(socket.Read(buffer, 0, 4), 0);
  EXPECT_EQ(socket.GetAvailable(), 0);
  EXPECT_FALSE(socket.WaitForData(0));
  try {
    socket.Renegotiate();
    ADD_FAILURE() << "no error";
  } catch (const EScError& e) {
    EXPECT_STREQ(e.what(), "Connection is not secure");
  }
  socket.Shutdown();
}

TEST(ScSecureSocketTest, AHandshakeWithoutTheLayerOfItsEndFailsAndIsKept) {
  TPyPeer peer({"sleep:2"});
  // As before the server layer's unit fills the reference.
  THandshakeLayerClass& server = ServerHandshakeLayerClass();
  // The reference is shared by the whole process, so the guard below puts the old value back even
  // when an ASSERT returns early.
  const THandshakeLayerClass registered = std::exchange(server, nullptr);
  ScopeExit restore([&] { server = registered; });
  TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", peer.Port(), ivIPv4, false);
  // The end must be chosen before SetIsSecure, which picks the handshake layer by it.
  socket.SecurityOptions()->ConnectionEnd = ceServer;
  socket.Connect(nullptr);
  sctest::ExpectScErrorCode([&] { socket.SetIsSecure(true); }, seInvalidInputArgs);
  // The failed handshake takes the wish back, unlike the unconnected case, and the error is both
  // thrown and kept as the last exception.
  EXPECT_FALSE(socket.GetIsSecure());
  EXPECT_EQ(socket.Controller(), nullptr);
  ASSERT_NE(socket.GetLastException(), nullptr);
  EXPECT_STREQ(socket.GetLastException()->what(), "Invalid input arguments");
}

TEST(ScSecureSocketTest, ACancelledConnectClosesTheTransport) {
  {
    TScCancellationToken token;
    token.Cancel();
    TPyPeer peer({"sleep:2"});
    TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", peer.Port(), ivIPv4, false);
    EXPECT_THROW(socket.Connect(&token), OperationCanceledException);
    EXPECT_FALSE(socket.GetConnected());
  }
  // Cancelled while the transport waits for a proxy that never answers.
  TPyPeer proxyPeer({"r:hdr", "sleep:10"});
  TProxyOptions proxy;
  proxy.Hostname = "127.0.0.1";
  proxy.Port = proxyPeer.Port();
  TSecureSocket socket(nullptr, &proxy, "", "target.test", 443, ivIPv4, false);
  TScCancellationToken token;
  // The thread uses the token by reference and must be joined before leaving the scope: destroying
  // a joinable std::thread terminates the process. Keep checks that return early out of the
  // stretch up to the join.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    socket.Connect(&token);
    ADD_FAILURE() << "no error";
  } catch (const OperationCanceledException& e) {
    EXPECT_STREQ(e.what(), "Operation canceled");
  }
  canceller.join();
  // Five seconds lies between the cancel at 300 ms and the peer's ten-second sleep, so passing
  // shows that the token ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(socket.GetConnected());
}

// The data events of a connection over bytes the test moves.
struct TEvents {
  std::string sent;
  std::string toReceive;
  int closed = 0;
  void Send(TObject*, const uint8_t* buffer, int32_t offset, int32_t count) { sent += Text(buffer + offset, count); }
  int32_t Receive(TObject*, uint8_t* buffer, int32_t offset, int32_t count) {
    // Hands over at most what is queued and answers 0 once the queue is empty.
    const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(toReceive.size()));
    toReceive.copy(reinterpret_cast<char*>(buffer + offset), static_cast<size_t>(n));
    toReceive.erase(0, static_cast<size_t>(n));
    return n;
  }
  void Close(TObject*) { ++closed; }
};

TEST(ScSecureSocketTest, SecureConnectionNeedsBothDataEvents) {
  TSecureConnection connection;
  TEvents events;
  connection.SetIsSecure(true);
  try {
    // With both handlers missing, the send handler is the one reported.
    connection.Connect(nullptr);
    ADD_FAILURE() << "no error";
  } catch (const EScError& e) {
    EXPECT_EQ(e.ErrorCode(), seEventHandlerNotDefined);
    EXPECT_STREQ(e.what(), "The OnSendDataToTarget event handler is not defined");
  }
  connection.OnSendDataToTarget = TScSendDataToTargetEvent::Of<&TEvents::Send>(&events);
  try {
    connection.Handshake();
    ADD_FAILURE() << "no error";
  } catch (const EScError& e) {
    EXPECT_STREQ(e.what(), "The OnReceiveDataFromSource event handler is not defined");
  }
  EXPECT_EQ(connection.Controller(), nullptr);
}

TEST(ScSecureSocketTest, PlainSecureConnectionUsesTheEvents) {
  TSecureConnection connection;
  TEvents events;
  connection.OnSendDataToTarget = TScSendDataToTargetEvent::Of<&TEvents::Send>(&events);
  connection.OnReceiveDataFromSource = TScReceiveDataFromSourceEvent::Of<&TEvents::Receive>(&events);
  connection.SetOnClose(TNotifyEvent::Of<&TEvents::Close>(&events));
  EXPECT_FALSE(connection.GetConnected());
  connection.Connect(nullptr);
  EXPECT_TRUE(connection.GetConnected());
  EXPECT_EQ(connection.Write(Bytes("hello"), 1, 3), 3);
  // The exact match also shows that Connect sent nothing and that plain mode adds no framing.
  EXPECT_EQ(events.sent, "ell");
  events.toReceive = "abcdef";
  uint8_t buffer[8];
  // Takes "abcd" of the six queued bytes; "ef" stays for the next read.
  EXPECT_EQ(connection.ReadFull(buffer, 0, 4), 4);
  EXPECT_EQ(Text(buffer, 4), "abcd");
  // A read that brings nothing ends ReadFull early.
  EXPECT_EQ(connection.ReadFull(buffer, 0, 8), 2);
  connection.Close();
  EXPECT_FALSE(connection.GetConnected());
  // A counter rather than a flag, so a second notification would show.
  EXPECT_EQ(events.closed, 1);
}

}  // namespace
}  // namespace kestro
