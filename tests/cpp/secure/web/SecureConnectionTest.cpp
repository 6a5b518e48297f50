// The plain secure connection and its pool over a Python line server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/ExpectError.h"
#include "net/CRVioChannel.h"
#include "net/ScPeer.h"
#include "net/ScVioTcp.h"
#include "platform/Exceptions.h"
#include "platform/Threads.h"
#include "secure/web/CRSecureConnection.h"
#include "secure/web/WebTcpPeer.h"

namespace kestro {
namespace {

using webtest::TLineServer;

// Holds one reference; nil once handed on.
struct TConnectionRef {
  // Stays null only after HandOver() or default construction, and both destructor and callers rely
  // on that to tell whether a reference is still held here.
  TScSecureConnection* connection = nullptr;
  TConnectionRef() = default;
  explicit TConnectionRef(TScSecureConnection* c) : connection(c) {}
  ~TConnectionRef() {
    // The check keeps a handed-over connection from being released a second time, since the pool
    // then owns that reference.
    if (connection != nullptr) connection->Release();
  }
  // A copy would hold the same pointer without a reference of its own, so two destructors would
  // release one reference.
  TConnectionRef(const TConnectionRef&) = delete;
  TConnectionRef& operator=(const TConnectionRef&) = delete;
  TScSecureConnection* operator->() const { return connection; }
  // The reference goes with the call (to the pool).
  void HandOver() { connection = nullptr; }
};

// Fills in only the three endpoint fields, so a test can set or override the others before or
// after the call, as BindsDuringInitialize does with the time-out.
void SetEndpoint(TScSecureConnectionParameters& parameters, int port) {
  parameters.HostName = "127.0.0.1";
  parameters.Port = port;
  parameters.Timeout = 5;
}

// One line out, one line back. The answer belongs to the question only if no earlier line is still
// unread on the connection, so tests read what they asked for before asking again. The server
// answers "id" with the number of the accepted connection and "ping" with "pong".
AnsiString Ask(TScSecureConnection* connection, const AnsiString& line) {
  connection->WriteLine(line);
  return connection->ReadLine(nullptr);
}

// Waits up to 3 s until the peer has closed the connection's socket.
bool WaitUntilPeerGone(TScSecureConnection* connection) {
  // 300 rounds of 10 ms make the 3 s. Polling is needed because the peer's close arrives some time
  // after the request for it was written.
  for (int i = 0; i < 300; ++i) {
    // CheckIsValid() looks at the socket itself, whereas Valid() can still be true after the peer
    // has gone, as the pool test without a check shows.
    if (!connection->CheckIsValid()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Fills every field of one object, copies it, and then changes one field at a time to find out
// which of them Equals() compares.
TEST(SecureConnectionParameters, IdentityAndCopy) {
  TScSecureConnectionParameters a;
  // The values here differ from those in the list of changes below, so that each change really
  // alters its field: MinPoolSize is 1 here and becomes 2 there, Port is 8443 and becomes 1.
  a.MinPoolSize = 1;
  a.MaxPoolSize = 7;
  a.ConnectionLifetime = 500;
  a.ConnectionGroupName = "group";
  a.ProxyUserAgent = "agent";
  a.BindAddress = "127.0.0.2";
  a.HostName = "Example.COM";
  a.Port = 8443;
  a.IPVersion = ivIPBoth;
  a.Timeout = 9;
  a.IsSecure = true;
  a.AsyncRead = false;
  a.ProxyOptions().Hostname = "proxy";
  a.ProxyOptions().Port = 3128;
  a.ProxyOptions().Username = "u";
  a.ProxyOptions().Password = "p";
  a.ProxyOptions().SocksVersion = svSocks5;
  a.ProxyOptions().UseSystemSettings = true;

  TScSecureConnectionParameters b;
  b.Assign(&a);
  EXPECT_EQ(b.MinPoolSize, 1);
  EXPECT_EQ(b.MaxPoolSize, 7);
  EXPECT_EQ(b.ConnectionLifetime, 500);
  EXPECT_EQ(b.Timeout, 9);
  EXPECT_FALSE(b.AsyncRead);
  EXPECT_EQ(b.ProxyOptions().Password, "p");
  // The copy has its own proxy options object. If both shared one, the proxy changes below would
  // also reach the original and Equals() would still return true.
  EXPECT_NE(&b.ProxyOptions(), &a.ProxyOptions());
  ASSERT_TRUE(b.Equals(&a));
  // A null argument is answered with false, not with an exception.
  EXPECT_FALSE(a.Equals(nullptr));

  b.Timeout = 1;
  b.HostName = "example.com";
  EXPECT_TRUE(b.Equals(&a));  // the time-out and the letter case of names do not count

  // Every other field is part of the identity.
  const std::vector<void (*)(TScSecureConnectionParameters&)> changes = {
      [](TScSecureConnectionParameters& p) { p.MinPoolSize = 2; },
      [](TScSecureConnectionParameters& p) { p.MaxPoolSize = 8; },
      [](TScSecureConnectionParameters& p) { p.ConnectionLifetime = 1; },
      [](TScSecureConnectionParameters& p) { p.ConnectionGroupName = "other"; },
      [](TScSecureConnectionParameters& p) { p.ProxyUserAgent = "other"; },
      [](TScSecureConnectionParameters& p) { p.BindAddress = "127.0.0.3"; },
      [](TScSecureConnectionParameters& p) { p.HostName = "other"; },
      [](TScSecureConnectionParameters& p) { p.Port = 1; },
      [](TScSecureConnectionParameters& p) { p.IPVersion = ivIPv4; },
      [](TScSecureConnectionParameters& p) { p.IsSecure = false; },
      [](TScSecureConnectionParameters& p) { p.AsyncRead = true; },
      [](TScSecureConnectionParameters& p) { p.ProxyOptions().Hostname = "other"; },
      [](TScSecureConnectionParameters& p) { p.ProxyOptions().Port = 1; },
      [](TScSecureConnectionParameters& p) { p.ProxyOptions().Username = "other"; },
      [](TScSecureConnectionParameters& p) { p.ProxyOptions().Password = "other"; },
      [](TScSecureConnectionParameters& p) { p.ProxyOptions().SocksVersion = svSocks4; },
      [](TScSecureConnectionParameters& p) { p.ProxyOptions().UseSystemSettings = false; },
  };
  // Each change is applied to a fresh copy, so a difference left by an earlier change cannot hide
  // a field that is not compared. The index in the message tells which lambda failed.
  for (size_t i = 0; i < changes.size(); ++i) {
    TScSecureConnectionParameters c;
    c.Assign(&a);
    changes[i](c);
    EXPECT_FALSE(c.Equals(&a)) << "change " << i;
  }
  // Assigning from an object of an unrelated class is refused with EAssignError.
  TScVersion version;
  EXPECT_THROW(version.Assign(&a), EAssignError);
}

// Goes through the whole life of a plain connection: refused second initialization, connecting,
// exchanging lines, and the same exchange through the stream wrapper.
TEST(SecureConnection, BuildingAndLineExchange) {
  TLineServer server;
  ASSERT_NE(server.Port(), 0);
  TScSecureConnectionParameters parameters;
  SetEndpoint(parameters, server.Port());

  TConnectionRef connection(new TScSecureConnection());
  connection->Initialize(parameters);
  ExpectError<Exception>([&] { connection->Initialize(parameters); }, "Secure connection is already created");
  // Both ways of initializing refuse a connection that is already built. A refused call does not
  // take over the vio, so the test has to delete it.
  auto* spare = new TCRVioTcp();
  ExpectError<Exception>([&] { connection->InitializeWithVio(parameters, spare); },
                         "Secure connection is already created");
  delete spare;  // still the caller's
  TConnectionRef other(new TScSecureConnection());
  // A fresh connection is used here, because an initialized one would fail with the "already
  // created" message before showing how a null vio is treated.
  ExpectError<Exception>([&] { other->InitializeWithVio(parameters, nullptr); }, "Invalid input arguments");

  // Initialize() only builds the transport; the connection becomes valid with Connect().
  EXPECT_FALSE(connection->Valid());
  connection->Connect();
  EXPECT_TRUE(connection->Valid());
  EXPECT_TRUE(connection->GetConnected());
  // The server numbers its connections from 1, so this also shows that Connect() opened just one.
  EXPECT_EQ(Ask(connection.connection, "id"), "1");
  EXPECT_EQ(Ask(connection.connection, "ping"), "pong");
  EXPECT_EQ(connection->GetRemoteIP(), "127.0.0.1");
  EXPECT_EQ(connection->GetRemotePort(), server.Port());

  // The stream form writes and reads the same channel.
  TScSecureConnectionStream stream(connection.connection);
  // Six bytes are written: four letters, CR and LF. The terminating zero of the array is left out.
  const char request[] = "ping\r\n";
  EXPECT_EQ(stream.Write(request, 6), 6);
  char reply[16] = {};
  // TCP may deliver the reply in pieces, so the loop asks for what is still missing: after 4 bytes
  // it asks for 2 more. A wait of 2 s without data ends it, and the comparison then fails instead
  // of the test hanging.
  int64_t got = 0;
  while (got < 6 && connection->WaitForData(2000)) got += stream.Read(reply + got, 6 - got);
  EXPECT_EQ(std::string(reply, static_cast<size_t>(got)), "pong\r\n");
  // The stream has neither a length nor a position: its size is 0, and a seek to 5 also gives 0.
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_EQ(stream.Seek(5, soBeginning), 0);
  EXPECT_EQ(server.Accepts(), 1);
}

// A host name in brackets must connect to the same address as one without them.
TEST(SecureConnection, BracketedHostsLoseTheirBrackets) {
  TLineServer server;
  TScSecureConnectionParameters parameters;
  SetEndpoint(parameters, server.Port());
  parameters.HostName = "[127.0.0.1]";  // as the URL split gives a bracketed address
  TConnectionRef connection(new TScSecureConnection());
  connection->Initialize(parameters);
  connection->Connect();
  EXPECT_EQ(Ask(connection.connection, "ping"), "pong");
}

// The endpoint comes from the vio alone: the parameters carry no host or port, only the time-out.
TEST(SecureConnection, TransportOverAGivenVio) {
  TLineServer server;
  TScSecureConnectionParameters parameters;
  parameters.Timeout = 5;
  auto* vio = new TCRVioTcp(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
  TConnectionRef connection(new TScSecureConnection());
  connection->InitializeWithVio(parameters, vio);
  // The connection works on the very object it was given. Unlike the refused spare above, this one
  // is not deleted by the test.
  EXPECT_EQ(connection->Vio(), vio);
  connection->Connect();
  EXPECT_EQ(Ask(connection.connection, "ping"), "pong");
}

TEST(SecureConnection, BindsDuringInitialize) {
  // A time-out of 1 s or more connects on the transport's connector thread, 0 directly:
  // both connect the socket bound before.
  for (int32_t timeout : {0, 5}) {
    // A new server in each round starts its count at 1 again, which the expected "accept 1" below
    // depends on.
    TLineServer server;
    TScSecureConnectionParameters parameters;
    SetEndpoint(parameters, server.Port());
    parameters.Timeout = timeout;
    parameters.BindAddress = "127.0.0.2";
    TConnectionRef connection(new TScSecureConnection());
    connection->Initialize(parameters);
    auto* socket = dynamic_cast<TCRVioSocket*>(connection->Vio());
    ASSERT_NE(socket, nullptr);
    // A handle other than -1 means that the socket exists already, while the accept count of 0
    // shows that nothing has been connected yet.
    EXPECT_NE(socket->GetSocketHandle(), -1);  // bound before connecting
    EXPECT_EQ(server.Accepts(), 0);
    connection->Connect();
    EXPECT_EQ(Ask(connection.connection, "ping"), "pong");
    EXPECT_EQ(server.Accepts(), 1);
    // The source address is checked from both ends: as the server saw it and as the connection
    // reports it. A second socket made during Connect() would not carry the bound address.
    EXPECT_EQ(server.LastAccept(), "accept 1 127.0.0.2") << "time-out " << timeout;
    EXPECT_EQ(connection->GetLocalIP(), "127.0.0.2") << "time-out " << timeout;
  }
}

// Follows a connection whose peer closes first, and then checks that the local disconnect is
// reported once only.
TEST(SecureConnection, PeerCloseAndDisconnect) {
  TLineServer server;
  TScSecureConnectionParameters parameters;
  SetEndpoint(parameters, server.Port());
  TConnectionRef connection(new TScSecureConnection());
  connection->Initialize(parameters);
  connection->Connect();
  EXPECT_TRUE(connection->CheckIsValid());
  connection->WriteLine("close");
  ASSERT_TRUE(WaitUntilPeerGone(connection.connection));
  // The failed check above has been remembered, so Valid() is false now without another look at
  // the socket.
  EXPECT_FALSE(connection->Valid());
  EXPECT_TRUE(connection->GetConnected());  // until it is disconnected
  // Reading after the peer's close raises an error; it does not return an empty line.
  ExpectError<SocketException>([&] { connection->ReadLine(nullptr); },
                               "Error on data reading from the connection: \r\nAn existing connection was "
                               "forcibly closed");

  int closes = 0;
  // The context pointer carries the address of the counter, since a plain function pointer cannot
  // capture it.
  connection->SetAfterDisconnect(TNotifyEvent([](void* context, TObject*) { ++*static_cast<int*>(context); },
                                              &closes));
  connection->Disconnect();
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_TRUE(connection->Closed());
  EXPECT_EQ(closes, 1);
  // Disconnecting or closing again is allowed and does nothing: the counter stays at 1.
  connection->Disconnect();
  connection->Close();
  EXPECT_EQ(closes, 1);
  // On a disconnected connection the check answers false and does not raise.
  EXPECT_FALSE(connection->CheckIsValid());
}

TEST(SecureConnection, DataArrivalNotification) {
  TLineServer server;
  TScSecureConnectionParameters parameters;
  SetEndpoint(parameters, server.Port());
  TConnectionRef connection(new TScSecureConnection());
  connection->Initialize(parameters);
  connection->Connect();
  TEvent arrived(true, false);
  // The handler is in place before the request is written, so the arrival of the answer cannot
  // come too early for it.
  connection->SetOnAsyncReceive(
      TNotifyEvent([](void* context, TObject*) { static_cast<TEvent*>(context)->SetEvent(); }, &arrived));
  connection->WriteLine("ping");
  EXPECT_EQ(arrived.WaitFor(5000), wrSignaled);
  // Taken off before the read and before the event goes out of scope. The event is destroyed
  // before the connection, which must not call into it afterwards.
  connection->SetOnAsyncReceive(nullptr);
  // The notification leaves the data in place: the whole line can still be read.
  EXPECT_EQ(connection->ReadLine(nullptr), "pong");
}

TEST(SecureConnection, ConnectFailureLeavesItNotValid) {
  TLineServer server;
  // The port is remembered while the server still runs, and stopping the server then gives an
  // address that refuses connections.
  const int port = server.Port();
  server.Stop();  // nobody listens there now
  TScSecureConnectionParameters parameters;
  SetEndpoint(parameters, port);
  TConnectionRef connection(new TScSecureConnection());
  connection->Initialize(parameters);
  EXPECT_THROW(connection->Connect(), SocketException);
  EXPECT_FALSE(connection->Valid());
}

// Shows that a token cancelled from another thread ends a Connect() that would otherwise hang.
TEST(SecureConnection, CancellingTheTokenClosesAStalledConnect) {
  // A listener that never accepts, its backlog filled by raw connects.
  sctest::TPyPeer peer({"hold"}, "127.0.0.1", 0);
  ASSERT_GT(peer.Port(), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    // Non-blocking sockets let each connect return at once even when the backlog is full. The
    // results are not looked at, because the attempts only have to occupy the queue.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = sctest::LoopbackAddress(peer.Port());
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  // Gives the kernel time to put the fillers into the queue before the real connect starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  TScSecureConnectionParameters parameters;
  SetEndpoint(parameters, peer.Port());
  parameters.Timeout = 0;  // the connect waits without a limit of its own
  TConnectionRef connection(new TScSecureConnection());
  connection->Initialize(parameters);
  TScCancellationToken token;
  std::thread canceller([&] {
    // Long enough for Connect() to be waiting by the time the token is cancelled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(connection->Connect(&token), SocketException);
  // Cancellation comes after 300 ms, so 5 s leaves ample room for a slow machine and still tells a
  // cancelled connect from one that ran on.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The thread uses the token by reference, so it has to end before the token goes out of scope.
  canceller.join();
  EXPECT_FALSE(connection->Valid());
  for (int fd : fillers) close(fd);
}

// ---- the pool -------------------------------------------------------------------------------------

class SecureConnectionPool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pools belong to the whole process, so whatever an earlier test left behind is dropped
    // first.
    TScConnectionPoolManager::Clear();
    ASSERT_NE(server_.Port(), 0);
    SetEndpoint(parameters_, server_.Port());
    // The group name is part of the identity of the parameters, so using the name of the test
    // gives each test a pool of its own.
    parameters_.ConnectionGroupName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override { TScConnectionPoolManager::Clear(); }

  // A connection of the pool, connected when it is new.
  TScSecureConnection* Take() {
    // The caller has to give the connection back with ReturnToPool() or Disconnect(); until then
    // it occupies one of the pool's slots.
    TScSecureConnection* connection = TScConnectionPoolManager::GetConnection(parameters_);
    // A reused connection is valid already and must not be connected a second time.
    if (!connection->Valid()) connection->Connect();
    return connection;
  }
  // Looks the pool up by the current parameters_, so after a test changes a field of the identity
  // this finds another pool or none. It returns null when there is no manager or no match.
  TScConnectionPool* ThePool() {
    TScConnectionPoolManager* manager = TScConnectionPoolManager::Current();
    for (int32_t i = 0; manager != nullptr && i < manager->PoolCount(); ++i)
      if (manager->Pool(i)->Parameters().Equals(&parameters_)) return manager->Pool(i);
    return nullptr;
  }

  // Google Test builds a new fixture for each test, so the numbers that "id" returns start at 1 in
  // each of them.
  TLineServer server_;
  TScSecureConnectionParameters parameters_;
};

// Shows the price of reuse without a check: a connection that died while idle is lent out as if it
// were alive.
TEST_F(SecureConnectionPool, ReusesAGivenBackConnectionWithoutCheck) {
  TScSecureConnection* first = Take();
  EXPECT_EQ(first->Pool(), ThePool());
  EXPECT_EQ(Ask(first, "id"), "1");
  // The peer closes it while it is idle; since the pool was not invalidated it is lent
  // again unchecked.
  first->WriteLine("close");
  // Takes the server's report of the first accept out of its output. That is why the count at the
  // end is 0 and not 1.
  ASSERT_TRUE(server_.ReadLine().rfind("accept 1", 0) == 0);
  // Lets the peer's close arrive before the connection goes back, so it is certainly dead while
  // idle.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  first->ReturnToPool();
  EXPECT_EQ(ThePool()->IdleCount(), 1);
  // Only a lent connection refers to its pool; an idle one does not.
  EXPECT_EQ(first->Pool(), nullptr);

  // Asks the manager directly, because Take() would connect an invalid connection and so hide what
  // the pool handed out.
  TScSecureConnection* second = TScConnectionPoolManager::GetConnection(parameters_);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(second->Valid());
  EXPECT_EQ(ThePool()->InUseCount(), 1);
  second->Disconnect();  // goes back invalid and is freed
  EXPECT_EQ(ThePool()->GetTotalConnectionsCount(), 0);
  EXPECT_EQ(server_.Accepts(), 0);
}

// Three connections with the ids 1 to 3 are used: the first dies while idle, the second is
// disconnected to invalidate the pool, and the third stays alive.
TEST_F(SecureConnectionPool, DisconnectMakesTheNextTakenOneChecked) {
  TScSecureConnection* a = Take();
  TScSecureConnection* b = Take();
  EXPECT_EQ(Ask(a, "id"), "1");
  EXPECT_EQ(Ask(b, "id"), "2");
  TScSecureConnection* c = Take();
  EXPECT_EQ(Ask(c, "id"), "3");
  a->WriteLine("close");  // dies while idle
  // The order matters: the dead connection goes back first and is the first one considered below,
  // which leaves the live one for the second request.
  a->ReturnToPool();
  c->ReturnToPool();  // alive while idle
  EXPECT_EQ(ThePool()->IdleCount(), 2);
  const int32_t tick = ThePool()->ValidationTick();
  b->Disconnect();  // invalidates the pool
  EXPECT_EQ(ThePool()->ValidationTick(), tick + 1);
  // Invalidation only moves the tick on. Idle connections are not examined until somebody asks for
  // one.
  EXPECT_EQ(ThePool()->IdleCount(), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // The dead one is checked and freed, a new one made; the live one passes its check.
  TScSecureConnection* next = TScConnectionPoolManager::GetConnection(parameters_);
  // Not valid because it is new and not yet connected. Its id becomes 4, as 1 to 3 were used
  // above.
  EXPECT_FALSE(next->Valid());
  next->Connect();
  EXPECT_EQ(Ask(next, "id"), "4");
  TScSecureConnection* checked = TScConnectionPoolManager::GetConnection(parameters_);
  // The same object with its old id 3, so passing the check did not cost a reconnect.
  EXPECT_EQ(checked, c);
  EXPECT_TRUE(checked->Valid());
  EXPECT_EQ(Ask(checked, "id"), "3");
  next->ReturnToPool();
  checked->ReturnToPool();
  EXPECT_EQ(ThePool()->IdleCount(), 2);
}

// With the only slot lent out, a second request must wait and then receive the connection that
// comes back.
TEST_F(SecureConnectionPool, WaitsForRoomAtMaxPoolSize) {
  parameters_.MaxPoolSize = 1;
  TScSecureConnection* first = Take();
  std::atomic<TScSecureConnection*> second{nullptr};
  // Calls GetConnection() in a thread of its own, since it blocks until the main thread gives the
  // first connection back.
  std::thread borrower([&] { second = TScConnectionPoolManager::GetConnection(parameters_); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Still null after 200 ms: the borrower is waiting and has not been given a second connection.
  EXPECT_EQ(second.load(), nullptr);
  first->ReturnToPool();
  borrower.join();
  EXPECT_EQ(second.load(), first);
  second.load()->ReturnToPool();
}

// Four threads share two slots and borrow 40 times each, 160 times in all, with both ways of
// giving back mixed.
TEST_F(SecureConnectionPool, ThreadedBorrowersShareTheSlots) {
  parameters_.MaxPoolSize = 2;
  std::atomic<int> failures{0};
  std::vector<std::thread> borrowers;
  for (int t = 0; t < 4; ++t)
    borrowers.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // An exception leaving a thread function would end the whole process, so it is counted as
        // a failure instead.
        try {
          TScSecureConnection* connection = Take();
          if (Ask(connection, "ping") != "pong") ++failures;
          // Adding t shifts the disconnecting rounds between threads: thread 0 does it at i = 0,
          // 7, 14 and so on, thread 1 at i = 6, 13, 20. So 22 of the 160 uses end in a disconnect,
          // and new connections keep being made during the run.
          if ((i + t) % 7 == 0)
            connection->Disconnect();
          else
            connection->ReturnToPool();
        } catch (const Exception&) {
          ++failures;
        }
      }
    });
  for (std::thread& borrower : borrowers) borrower.join();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_NE(ThePool(), nullptr);
  // Each borrowed connection has come back, so no slot may remain taken, and the total may not
  // exceed MaxPoolSize.
  EXPECT_EQ(ThePool()->InUseCount(), 0);
  EXPECT_LE(ThePool()->GetTotalConnectionsCount(), 2);
}

TEST_F(SecureConnectionPool, LifetimeAndEmptyPools) {
  // The lifetime is in milliseconds: the first connection goes back well within the 100, the
  // second only after a pause of 250.
  parameters_.ConnectionLifetime = 100;
  TScSecureConnection* young = Take();
  TScSecureConnection* old = Take();
  young->ReturnToPool();
  EXPECT_EQ(ThePool()->IdleCount(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  old->ReturnToPool();  // older than the lifetime: freed
  // The idle one is past its lifetime as well by now, but giving back examines only the connection
  // that comes back, so it is still counted.
  EXPECT_EQ(ThePool()->IdleCount(), 1);
  EXPECT_EQ(ThePool()->GetTotalConnectionsCount(), 1);

  TScConnectionPoolManager* manager = TScConnectionPoolManager::Current();
  ASSERT_NE(manager, nullptr);
  // Taken before the pass, as the test compares the number of pools before and after it.
  const int32_t pools = manager->PoolCount();
  ASSERT_TRUE(manager->ValidatePools());  // the idle one is past its lifetime too
  EXPECT_EQ(manager->PoolCount(), pools - 1);  // no users and no connections: gone
  EXPECT_EQ(ThePool(), nullptr);

  // Without a lifetime age does not matter, and a pool with idle connections stays.
  parameters_.ConnectionLifetime = 0;
  // The lifetime belongs to the identity, so this connection comes from a new pool, not from the
  // one that has just gone.
  TScSecureConnection* kept = Take();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  kept->ReturnToPool();
  ASSERT_TRUE(manager->ValidatePools());
  ASSERT_NE(ThePool(), nullptr);
  EXPECT_EQ(ThePool()->IdleCount(), 1);
}

// Fills a pool with idle connections and follows how successive passes of the manager shrink it.
TEST_F(SecureConnectionPool, ShedsAnEighthOfTheSurplusPerPass) {
  parameters_.MaxPoolSize = 30;
  std::vector<TScSecureConnection*> lent;
  // All 20 are held at the same time, so none can be reused and 20 real connections are made,
  // which the accept count at the end confirms.
  for (int i = 0; i < 20; ++i) lent.push_back(Take());
  for (TScSecureConnection* connection : lent) connection->ReturnToPool();
  TScConnectionPool* pool = ThePool();
  ASSERT_EQ(pool->IdleCount(), 20);
  TScConnectionPoolManager* manager = TScConnectionPoolManager::Current();
  ASSERT_EQ(manager->PoolCount(), 1);

  // The first pass drops nothing, as the connections have only just come back. The following ones
  // drop 3, 2, 2, 2, 2, 1 and 1, so the steps get smaller with the number that remains.
  for (int32_t expected : {20, 17, 15, 13, 11, 9, 8, 7}) {
    ASSERT_TRUE(manager->ValidatePools());
    // Must hold before the pool pointer is used: a pass may free an emptied pool, and the pointer
    // would then dangle.
    ASSERT_EQ(manager->PoolCount(), 1);
    EXPECT_EQ(pool->IdleCount(), expected);
  }
  // Nothing came back during the last eight passes: the rest goes, and the pool with it.
  ASSERT_TRUE(manager->ValidatePools());
  EXPECT_EQ(manager->PoolCount(), 0);
  EXPECT_EQ(server_.Accepts(), 20);
}

TEST_F(SecureConnectionPool, AFullRingIsExamined) {
  // As many slots as connections, so the ring is completely full when the pass walks over it.
  parameters_.MaxPoolSize = 3;
  parameters_.MinPoolSize = 3;  // no surplus: nothing is shed, only examined
  TScSecureConnection* lent[3] = {Take(), Take(), Take()};
  // The one in the middle dies, so the pass has to remove an entry with live ones on both sides.
  lent[1]->WriteLine("close");
  for (TScSecureConnection* connection : lent) connection->ReturnToPool();
  TScConnectionPool* pool = ThePool();
  ASSERT_EQ(pool->IdleCount(), 3);  // every slot of the ring is idle
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  TScConnectionPoolManager* manager = TScConnectionPoolManager::Current();
  ASSERT_TRUE(manager->ValidatePools());  // given back since the last pass: kept unchecked
  EXPECT_EQ(pool->IdleCount(), 3);
  ASSERT_TRUE(manager->ValidatePools());  // now each is checked: the dead one goes
  // Two are left although MinPoolSize is 3: the pass does not replace the dead connection.
  EXPECT_EQ(pool->IdleCount(), 2);
}

TEST_F(SecureConnectionPool, FailedCreationsGiveTheirSlotsBack) {
  parameters_.MaxPoolSize = 2;
  parameters_.BindAddress = "192.0.2.1";  // not an address of this host: binding fails
  // Four failures against two slots. Had a failed creation kept its slot, the third call would
  // wait for room instead of raising.
  for (int i = 0; i < 4; ++i) EXPECT_THROW(TScConnectionPoolManager::GetConnection(parameters_), SocketException);
  ASSERT_NE(ThePool(), nullptr);
  EXPECT_EQ(ThePool()->InUseCount(), 0);

  // A connect that fails: the caller disconnects it, which frees it and its slot.
  parameters_.BindAddress = "";
  // The empty bind address above changes the identity, so the rest of the test works with a second
  // pool.
  const int port = server_.Port();
  server_.Stop();
  SetEndpoint(parameters_, port);
  // Three rounds with two slots show again that each failed connection frees its slot, this time
  // through Disconnect().
  for (int i = 0; i < 3; ++i) {
    TScSecureConnection* connection = TScConnectionPoolManager::GetConnection(parameters_);
    EXPECT_THROW(connection->Connect(), SocketException);
    connection->Disconnect();
  }
  EXPECT_EQ(ThePool()->GetTotalConnectionsCount(), 0);
}

// Clearing the pools while two connections are still lent must not break their later return.
TEST_F(SecureConnectionPool, ClearedPoolsLetLentConnectionsGo) {
  TScSecureConnection* returned = Take();
  TScSecureConnection* disconnected = Take();
  TScSecureConnection* idle = Take();
  idle->ReturnToPool();
  TScConnectionPoolManager::Clear();
  // Clear() removes the pools but leaves the manager in place, so Current() can still be used.
  EXPECT_EQ(TScConnectionPoolManager::Current()->PoolCount(), 0);
  // The detached pool takes them back and frees itself with the last one.
  returned->ReturnToPool();
  // Both ways of giving back are tried on the detached pool; this second one is its last
  // connection.
  disconnected->Disconnect();
  EXPECT_EQ(server_.Accepts(), 3);
}

TEST(SecureConnectionPoolThread, TerminateStopsItAtOnce) {
  // A manager local to the test, declared before the thread so that it outlives it.
  TScConnectionPoolManager manager;
  std::unique_ptr<TScValidateThread> thread(NewThread<TScValidateThread>(&manager));
  // Gives the thread time to start and reach its waiting state, which Terminate() then has to
  // interrupt.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  thread->Terminate();
  thread->WaitFor();
  // The limit of 1 s shows that the thread is woken up and does not sit out its interval.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // 4194304 bytes are 4 MiB.
  EXPECT_EQ(thread->StackSize(), 4194304u);
}

}  // namespace
}  // namespace kestro
