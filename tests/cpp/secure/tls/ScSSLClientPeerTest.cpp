// The TLS client component over plain connections to real peers on the loopback: a Python
// peer, tinyproxy and dante; its receive notification and its queued notifications.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "common/ExpectError.h"
#include "net/ScPeer.h"
#include "net/ScProxyFixtures.h"
#include "net/ScVioTcp.h"
#include "secure/tls/ScSSLClientTestUtils.h"
#include "secure/tls/ScThread.h"

namespace kestro {
namespace {

using namespace sctest;

// ----- Plain connections ---------------------------------------------------------------------

// Connected without TLS: the connection options are refused, the TLS options are not, the
// bytes go as they are, and the addresses are the TCP transport's.
TEST(ScSSLClientPeerTest, PlainConnection) {
  sctest::TPyPeer peer({"echo"});
  ASSERT_GT(peer.Port(), 0);
  TScSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(peer.Port());
  client.SetBindAddress("127.0.0.1");
  client.Connect();
  ASSERT_TRUE(client.GetConnected());
  EXPECT_FALSE(client.GetIsSecure());
  EXPECT_EQ(client.GetRemoteIP(), "127.0.0.1");
  EXPECT_EQ(client.GetRemotePort(), peer.Port());
  EXPECT_EQ(client.GetLocalIP(), "127.0.0.1");
  EXPECT_GT(client.GetLocalPort(), 0);

  // Setting the value an option already has is accepted on an open client; only a change raises.
  // The refused setters below therefore need values that differ from the current ones.
  client.SetPort(peer.Port());
  ExpectError<EScError>([&] { client.SetPort(peer.Port() + 1); },
                        "Changing an option is not allowed when the client is open");
  for (auto refused : std::vector<std::function<void()>>{
           [&] { client.SetHostName("other"); }, [&] { client.SetBindAddress("127.0.0.2"); },
           [&] { client.SetIPVersion(ivIPv6); }, [&] { client.SetAsyncRead(false); },
           [&] { client.SetEventsCallMode(ecDirectly); }})
    EXPECT_THROW(refused(), EScError);
  client.SetProtocols(ProtocolBit(spTls12));
  client.SetCertName("x");
  client.SetCertName("");
  client.CipherSuites().Delete(0);
  client.SetTimeout(5);

  const std::string data = Payload(3000);
  EXPECT_EQ(client.Write(data.data(), static_cast<int32_t>(data.size())), 3000);
  EXPECT_TRUE(client.WaitForData(5000));
  std::string got(data.size(), '\0');
  // WaitForData returns once something has arrived, perhaps only part of the echo. Read has to go
  // on collecting until all 3000 bytes are there.
  EXPECT_EQ(client.Read(got.data(), 3000), 3000);
  EXPECT_EQ(got, data);
  client.Disconnect();
  EXPECT_FALSE(client.GetConnected());
  // On a closed client, Read and Write return 0 instead of raising.
  EXPECT_EQ(client.Read(got.data(), 1), 0);
  EXPECT_EQ(client.Write(got.data(), 1), 0);
}

// The peer closes: the read ends short, then reads nothing.
TEST(ScSSLClientPeerTest, PlainPeerClose) {
  sctest::TPyPeer peer({"w:414243", "close"});
  ASSERT_GT(peer.Port(), 0);
  TScSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(peer.Port());
  client.Connect();
  char got[4];
  // Read waits for the full count unless the peer closes: 4 are asked for, 3 come, and the close
  // ends the wait. Later reads return 0, with no exception.
  EXPECT_EQ(client.Read(got, 4), 3);
  EXPECT_EQ(std::string(got, 3), "ABC");
  EXPECT_EQ(client.Read(got, 1), 0);
}

// A refused connect raises, leaves no connection and is no disconnect.
TEST(ScSSLClientPeerTest, RefusedConnect) {
  TScSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(FreeLoopbackPort());
  int disconnects = 0;
  struct THook {
    int* count;
    void After(TObject*) { ++*count; }
  } hook{&disconnects};
  // The hook is set before Connect, so that a notification sent while the failed attempt is
  // cleaned up would be counted too.
  client.AfterDisconnect = TNotifyEvent::Of<&THook::After>(&hook);
  EXPECT_THROW(client.Connect(), Exception);
  EXPECT_EQ(client.Connection(), nullptr);
  EXPECT_FALSE(client.GetConnected());
  EXPECT_EQ(disconnects, 0);
}

// Setting another storage disconnects first.
TEST(ScSSLClientPeerTest, StorageChangeDisconnects) {
  sctest::TPyPeer peer({"echo"});
  ASSERT_GT(peer.Port(), 0);
  TScMemoryStorage storage, other;
  TScSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(peer.Port());
  client.SetStorage(&storage);
  client.Connect();
  ASSERT_TRUE(client.GetConnected());
  // Setting the storage already in use changes nothing and keeps the connection. Both storages are
  // declared before the client and so outlive it.
  client.SetStorage(&storage);
  EXPECT_TRUE(client.GetConnected());
  client.SetStorage(&other);
  EXPECT_FALSE(client.GetConnected());
  EXPECT_EQ(client.Storage(), &other);
}

// A transport the caller connected, and data events of the caller's own.
TEST(ScSSLClientPeerTest, CallersTransportAndDataEvents) {
  sctest::TPyPeer peer({"echo"});
  ASSERT_GT(peer.Port(), 0);
  TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
  vio.Connect();
  TScSSLClient client;
  // The transport is already connected, so the client counts as connected without a call of
  // Connect.
  TScSSLClientUtils::SetVio(&client, &vio);
  ASSERT_TRUE(client.GetConnected());
  EXPECT_EQ(client.GetRemotePort(), peer.Port());
  EXPECT_EQ(client.Write("abc", 3), 3);
  char got[3];
  EXPECT_EQ(client.Read(got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "abc");

  // The events carry the bytes over the same transport.
  TVioBridge bridge{&vio};
  // This second client shares the transport with the first, which is still attached but reads
  // nothing more, so the echo of "xyz" is left for this one.
  TScSSLClient events;
  // A certificate name needs a storage to look it up in, so the setup fails until the name is
  // cleared. The call then succeeds, and the bytes still go out plain.
  events.SetCertName("mine");
  EXPECT_THROW(TScSSLClientUtils::SetSecureConnection(&events, nullptr, nullptr), EScError);  // no storage
  events.SetCertName("");
  EXPECT_TRUE(TScSSLClientUtils::SetSecureConnection(
      &events, bridge.SendEvent(),
      bridge.ReceiveEvent()));
  EXPECT_TRUE(events.GetConnected());
  // With data events the client has no transport it could ask for an address, so the port is 0.
  EXPECT_EQ(events.GetRemotePort(), 0);
  EXPECT_EQ(events.Write("xyz", 3), 3);
  EXPECT_EQ(events.Read(got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "xyz");
  events.Disconnect();
  EXPECT_FALSE(events.GetConnected());
}

// ----- Events ------------------------------------------------------------------------------

TEST(ScSSLClientPeerTest, ReceiveNotificationModesPlain) {
  for (const TReceiveCase& c : receiveCases) {
    SCOPED_TRACE(CaseName(c));
    // The peer stays silent until it has received one byte, so the data cannot arrive before the
    // Write in the second callback.
    sctest::TPyPeer peer({"r:1", "w:3132333435" "0a"});
    ASSERT_GT(peer.Port(), 0);
    TScSSLClient client;
    client.SetHostName("127.0.0.1");
    client.SetPort(peer.Port());
    ExpectReceiveNotification(
        client, c, [&] { client.Connect(); }, [&] { client.Write("x", 1); });
  }
}

// Destroying a client must take its waiting notification out of the queue; otherwise the hook
// could be called for a client that is gone. The processor is held in a task of the test's own, so
// that the notification is still queued when the client is destroyed.
TEST(ScSSLClientPeerTest, DestroyRemovesQueuedNotifications) {
  sctest::TPyPeer peer({"r:1", "w:31"});
  ASSERT_GT(peer.Port(), 0);
  StartAsyncEventProcessor();
  // Static, because the queued lambda captures nothing and may still be running when a failed
  // ASSERT leaves the test. They are reset since a repeated run in the same process would find
  // them set.
  static TEvent release(true, false);
  static TEvent blocking(true, false);
  release.ResetEvent();
  blocking.ResetEvent();
  // Holds the processor while the client's notification waits in the queue.
  AddAsyncEvent(TScNotification([] {
    blocking.SetEvent();
    release.WaitFor(10000);
  }));
  ASSERT_EQ(blocking.WaitFor(5000), wrSignaled);
  TReceiveHook hook;
  hook.failure = rfNone;
  {
    TScSSLClient client;
    hook.client = &client;
    client.SetHostName("127.0.0.1");
    client.SetPort(peer.Port());
    client.SetOnAsyncReceive(TScAsyncReceiveEvent::Of<&TReceiveHook::Received>(&hook));
    client.Connect();
    client.Write("x", 1);
    // Polls for up to 5 seconds, 500 times 10 ms. The holding task has already left the queue, so
    // a count of 1 is the client's notification.
    for (int i = 0; i < 500 && AsyncEventProcessor()->Count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(AsyncEventProcessor()->Count(), 1);
  }
  EXPECT_EQ(AsyncEventProcessor()->Count(), 0);
  release.SetEvent();
  // Running into the timeout is the expected result: the processor is free again and had 300 ms to
  // deliver a notification left behind.
  EXPECT_EQ(hook.received.WaitFor(300), wrTimeout);
  EXPECT_EQ(hook.calls.load(), 0);
}

// ----- Proxies -----------------------------------------------------------------------------

TEST(ScSSLClientPeerTest, PlainThroughHttpAndSocksProxies) {
  sctest::TPeerSkips skips;
  for (bool socks : {false, true}) {
    SCOPED_TRACE(socks ? "dante" : "tinyproxy");
    // Declared before the proxy, so that the directory is removed only after the proxy has been
    // destroyed.
    sctest::TTempDir dir;
    auto proxy = StartProxy(dir, socks);
    if (!skips.PeerTakes(socks ? "SOCKS5" : "HTTP CONNECT",
                         proxy ? "" : socks ? "/usr/sbin/danted is not installed" : "/usr/bin/tinyproxy is not installed"))
      continue;
    ASSERT_TRUE(proxy->Ready());
    sctest::TPyPeer peer({"echo"});
    TScSSLClient client;
    client.SetHostName("127.0.0.1");
    client.SetPort(peer.Port());
    UseProxy(client, *proxy, socks);
    client.Connect();
    // The TCP connection ends at the proxy, so the remote port is the proxy's, although the bytes
    // are echoed by the peer behind it.
    EXPECT_EQ(client.GetRemotePort(), proxy->Port());
    client.Write("through", 7);
    char got[7];
    EXPECT_EQ(client.Read(got, 7), 7);
    EXPECT_EQ(std::string(got, 7), "through");
    client.Disconnect();
  }
  // Reports the proxies passed over in the loop, once the others have been tested.
  skips.Report();
}

}  // namespace
}  // namespace kestro
