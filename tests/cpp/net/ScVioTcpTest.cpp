/*
 * Exercises TCRVioTcp over real loopback sockets, from address parsing and connecting to timeouts,
 * error texts, accepting and tunnels through HTTP and SOCKS proxies. The fixture installs a small
 * fixed name table, so name results do not depend on the machine's resolver. In the client tests
 * the far end is usually a TPyPeer that runs a script of reads and writes and hands back what it
 * read as hex lines. A peer has to exist before the client connects, because its port is known
 * only then. Some tests count the process's open descriptors before and after, so that a socket
 * left open shows up.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/tcp.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/Elapsed.h"
#include "net/ScError.h"
#include "net/ScPeer.h"
#include "net/ScVioTcp.h"

namespace kestro {
namespace {

using sctest::HexOf;
using sctest::TPyPeer;

// Names known to the tests; everything else is unknown, with ENOENT.
int TestLookup(const char* host, int family, sockaddr_storage* address) {
  // The port and the unused tail stay zero, since the branches below fill in just the family and
  // the address.
  std::memset(address, 0, sizeof *address);
  if (std::strcmp(host, "localhost") == 0 || std::strcmp(host, "proxy.test") == 0) {
    // These two names exist for IPv4 only, so a lookup for either family has to end at 127.0.0.1.
    if (family == AF_INET6) return ENOENT;
    auto* in4 = reinterpret_cast<sockaddr_in*>(address);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return 0;
  }
  // The mirror case: this name has an IPv6 address and no IPv4 one, so a query for AF_INET falls
  // through to ENOENT.
  if (std::strcmp(host, "v6.test") == 0 && family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    return 0;
  }
  return ENOENT;
}

// The full form of ::1, because SockAddrToIP writes eight groups of four digits and does not
// shorten runs of zeros.
constexpr char kLoopback6[] = "0000:0000:0000:0000:0000:0000:0000:0001";

// The lookup hook is set through a free function, so it is shared by the whole process. TearDown
// resets it so that the test table does not outlast the test that installed it.
class ScVioTcpTest : public ::testing::Test {
 protected:
  void SetUp() override { SetHostLookup(TestLookup); }
  void TearDown() override { SetHostLookup(nullptr); }
};

// Counts the entries of /proc/self/fd, which exists on Linux. The result includes "." and ".." and
// the descriptor opendir itself holds, so the number means nothing alone; compare two calls.
int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n;
}

// Appending byte by byte keeps embedded zeros, which a string literal passed as a C string would
// lose. Values above 127 wrap into char, so Bytes({5, 255}) is the two bytes 05 FF.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

TEST_F(ScVioTcpTest, AddressTexts) {
  // StrToIPv4 returns the address in network byte order. Copying the memory out shows the four
  // parts in text order whatever the byte order of the machine.
  auto bytes = [](int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    return std::vector<int>{b[0], b[1], b[2], b[3]};
  };
  EXPECT_EQ(bytes(StrToIPv4("10.0.0.1")), (std::vector<int>{10, 0, 0, 1}));
  EXPECT_EQ(StrToIPv4("10.0.0"), -1);
  EXPECT_EQ(StrToIPv4("1.2.x.4"), -1);
  // A part above 255 is not an error: its low eight bits are kept, and 256 becomes 0.
  EXPECT_EQ(bytes(StrToIPv4("1.2.3.256")), (std::vector<int>{1, 2, 3, 0}));
  // A dollar sign marks a hexadecimal part, so $a is 10.
  EXPECT_EQ(bytes(StrToIPv4("$a.0.0.1")), (std::vector<int>{10, 0, 0, 1}));

  auto v6 = ResolveHost("::1", ivIPBoth);
  ASSERT_TRUE(v6);
  // 28 and, below, 16 are the sizes of sockaddr_in6 and sockaddr_in, not of the sockaddr_storage
  // that may hold them.
  EXPECT_EQ(v6->AddressLength, 28u);
  EXPECT_EQ(v6->Family, AF_INET6);
  auto v4 = ResolveHost("127.0.0.1", ivIPv4);
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->AddressLength, 16u);
  EXPECT_FALSE(ResolveHost("::1", ivIPv4));
  EXPECT_FALSE(ResolveHost("nowhere.test", ivIPBoth));
  // Checked straight after the failed lookup, because a later library call may overwrite errno.
  EXPECT_EQ(errno, ENOENT);

  EXPECT_EQ(TCRVioTcp::SockAddrToIP(&v6->Address), "0000:0000:0000:0000:0000:0000:0000:0001");
  EXPECT_EQ(TCRVioTcp::SockAddrToIP(&v4->Address), "127.0.0.1");
  sockaddr_storage unknown{};
  unknown.ss_family = AF_UNIX;
  // A family that is neither IPv4 nor IPv6 raises instead of giving an empty text.
  EXPECT_THROW(TCRVioTcp::SockAddrToIP(&unknown), SocketException);
  EXPECT_TRUE(IsIPv6Text("fe80::1%eth0"));
  EXPECT_FALSE(IsIPv6Text("host.name"));
}

// Runs one whole connection on a vio that is not connected yet: connect, compare both ends, echo
// five bytes, check the locked setters, close. It returns void because ASSERT_NE needs that, and a
// failed assertion leaves this helper but not the calling test.
void ExpectConnectedTo(TCRVioTcp& vio, const char* family, const char* ip) {
  TPyPeer peer({"echo"}, family);
  ASSERT_NE(peer.Port(), 0);
  vio.SetPort(peer.Port());
  vio.Connect();
  EXPECT_EQ(vio.GetRemotePort(), peer.Port());
  EXPECT_NE(vio.GetLocalPort(), 0);
  // Both ends sit on the loopback address, so the local and remote texts must agree.
  EXPECT_EQ(vio.GetLocalIP(), vio.GetRemoteIP());
  EXPECT_EQ(vio.GetRemoteIP(), ip);
  const char msg[] = "hello";
  EXPECT_EQ(vio.Write(reinterpret_cast<const uint8_t*>(msg), 0, 5), 5);
  uint8_t back[5];
  EXPECT_EQ(vio.Read(back, 0, 5), 5);
  EXPECT_EQ(std::memcmp(back, msg, 5), 0);
  // Nothing here sets these two options; connecting has to turn them on by itself.
  EXPECT_EQ(vio.GetSocketOption(IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(vio.GetSocketOption(SOL_SOCKET, SO_KEEPALIVE), 1);
  // Host, port and IP version are locked while the connection is active. The last one is tested
  // with a try block because its message matters too.
  EXPECT_THROW(vio.SetHost("x"), SocketException);
  EXPECT_THROW(vio.SetPort(1), SocketException);
  try {
    vio.SetIPVersion(ivIPv6);
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_STREQ(e.what(), "Cannot change TCP/IP version for the active connection");
  }
  vio.Close();
  EXPECT_FALSE(vio.GetConnected());
}

TEST_F(ScVioTcpTest, ConnectsAndMovesData) {
  // Taken before the first socket exists. The inner scope destroys the vio objects before the
  // second count, so their destructors take part in the check.
  int before = OpenDescriptors();
  {
    TCRVioTcp vio(nullptr, "", "", 0, ivIPv4);  // empty host: localhost
    ExpectConnectedTo(vio, "127.0.0.1", "127.0.0.1");
    EXPECT_EQ(vio.Host(), "localhost");
  }
  if (sctest::HaveIPv6Loopback()) {
    TCRVioTcp vio(nullptr, "", "::1", 0, ivIPv6);
    ExpectConnectedTo(vio, "::1", kLoopback6);
    // With either family allowed, the IPv4 lookup of this name fails and the connection must still
    // arrive over IPv6.
    TCRVioTcp viaName(nullptr, "", "v6.test", 0, ivIPBoth);
    viaName.SetConnectionTimeout(5);  // through the connector thread
    ExpectConnectedTo(viaName, "::1", kLoopback6);
  } else {
    std::cout << "[ skipped ] no IPv6 loopback on this machine\n";
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ScVioTcpTest, TimeoutOptions) {
  TPyPeer peer({"echo"});
  TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
  vio.SetSendTimeout(3);
  vio.SetReceiveTimeout(4);
  vio.Connect();
  // The raw handle lets the test ask the kernel what is in force, as opposed to what the object
  // remembers.
  int fd = static_cast<int>(vio.GetSocketHandle());
  auto seconds = [fd](int option) {
    timeval tv{};
    socklen_t len = sizeof tv;
    getsockopt(fd, SOL_SOCKET, option, &tv, &len);
    return tv.tv_sec;
  };
  // Both timeouts were set before there was a socket, so Connect must have applied them to the new
  // one.
  EXPECT_EQ(seconds(SO_SNDTIMEO), 3);
  EXPECT_EQ(seconds(SO_RCVTIMEO), 4);
  vio.SetSendTimeout(0);
  vio.SetReceiveTimeout(0);
  // On a live connection a zero acts differently in the two directions. The receive limit is
  // written through as 0, which the kernel takes as waiting without limit, while the send limit of
  // 3 seconds stays in the socket although GetSendTimeout reports 0.
  EXPECT_EQ(seconds(SO_SNDTIMEO), 3);
  EXPECT_EQ(seconds(SO_RCVTIMEO), 0);
  EXPECT_EQ(vio.GetSendTimeout(), 0);
}

TEST_F(ScVioTcpTest, FailuresStoreTextAndCode) {
  // A port that was free a moment ago: nothing listens on it.
  int port;
  {
    TPyPeer peer({"close"});
    port = peer.Port();
  }
  TCRVioTcp refused(nullptr, "", "127.0.0.1", port, ivIPv4);
  // TryConnect reports the failure as false and stores text and code in the object. Connect,
  // further down, raises the same failure with the code in the exception.
  EXPECT_FALSE(refused.TryConnect());
  EXPECT_EQ(refused.LastErrorText(),
            "Cannot connect to server on host '127.0.0.1':\r\nConnection refused.\r\nSocket Error Code: 111($6F)");
  // 111 is ECONNREFUSED on Linux; the text repeats it in hexadecimal, 6 * 16 + 15 = 111.
  EXPECT_EQ(refused.LastErrorCode(), 111);
  try {
    refused.Connect();
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(e.ErrorCode(), 111);
  }

  // A port above 16 bits is refused, not cut to the one a listener has.
  {
    TPyPeer listening({"close"});
    // Adding 65536 leaves the low 16 bits equal to the listener's port, so a cut to 16 bits would
    // connect by accident and the test would notice.
    for (int32_t wrong : {listening.Port() + 65536, -1}) {
      TCRVioTcp vio(nullptr, "", "127.0.0.1", wrong, ivIPv4);
      EXPECT_FALSE(vio.TryConnect());
      EXPECT_EQ(vio.LastErrorText(), Format("Invalid port number: %d", {wrong}));
    }
  }

  // "x" is missing from the test table, whose ENOENT is the code 2 in the text.
  TCRVioTcp unknown(nullptr, "", "x", 1, ivIPv4);
  EXPECT_FALSE(unknown.TryConnect());
  EXPECT_EQ(unknown.LastErrorText(), "Unknown host 'x'.\r\nSocket Error Code: 2($2)");

  TCRVioTcp none;
  uint8_t b[4];
  EXPECT_THROW(none.ReadNoWait(b, 0, 4), SocketException);
  EXPECT_THROW(none.WaitForData(0), SocketException);
  EXPECT_THROW(none.Listen(1), SocketException);
  // Without a socket, writing returns 0 and stores a text, whereas the reading, waiting and
  // listening calls above raise.
  EXPECT_EQ(none.Write(b, 0, 4), 0);
  EXPECT_EQ(none.LastErrorText(), "Error on data writing to the connection: Invalid socket");
}

TEST_F(ScVioTcpTest, ReadAndWriteErrors) {
  TPyPeer peer({"r:1", "close"});
  TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
  vio.SetReceiveTimeout(1);
  vio.Connect();
  // A zero limit only asks whether data is there now; the peer has sent nothing.
  EXPECT_FALSE(vio.WaitForData(0));
  uint8_t b[16] = {1};
  auto start = std::chrono::steady_clock::now();
  // ReadNoWait returns 0 both for a timeout and for the end of the stream, so the caller needs
  // LastErrorCode to recognise the timeout. The lower time bound shows that it really waited for
  // the one second.
  EXPECT_EQ(vio.ReadNoWait(b, 0, 16), 0);
  double took = SecondsSince(start);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 1.5);
  EXPECT_EQ(vio.LastErrorCode(), ETIMEDOUT);
  EXPECT_EQ(vio.LastErrorText(),
            "Timeout on data reading from the connection: nothing came within 1 second(s).\r\n"
            "Socket Error Code: 110($6E)");

  // The peer closes after one byte: writes fail without SIGPIPE.
  EXPECT_EQ(vio.WriteNoWait(b, 0, 1), 1);
  EXPECT_EQ(peer.ReadLine(), "01");
  // A closed peer makes the socket readable, so true here means that a read will not block, not
  // that bytes have come.
  EXPECT_TRUE(vio.WaitForData(5000));
  EXPECT_EQ(vio.ReadNoWait(b, 0, 16), 0);  // end of stream
  int32_t written = 1;
  // The first writes after the peer has closed may still succeed, because the kernel takes the
  // bytes before the reset arrives. The loop repeats until one fails, for about 50 * 20 ms = 1
  // second at most.
  for (int i = 0; i < 50 && written > 0; ++i) {
    written = vio.WriteNoWait(b, 0, 16);
    Sleep(20);
  }
  EXPECT_EQ(written, 0);
  // rfind with position 0 can match only at the start, which makes this a prefix test. The rest is
  // left open because the system may report the broken connection with different codes.
  EXPECT_EQ(vio.LastErrorText().rfind("Error on data writing to the connection:\r\n", 0), 0u);
}

TEST_F(ScVioTcpTest, HighDescriptorWaits) {
  TPyPeer peer({"w:2a"});
  TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
  vio.Connect();
  // Move the socket above 1023.
  int high = fcntl(static_cast<int>(vio.GetSocketHandle()), F_DUPFD_CLOEXEC, 1100);
  // The new descriptor is a duplicate that shares the connection, and vio keeps its own. The
  // number matters because select's fd_set covers descriptors below 1024, so the wait must work
  // beyond that limit.
  if (high < 0) GTEST_SKIP() << "descriptor limit below 1100";
  int32_t error = 0;
  EXPECT_TRUE(WaitForReadable(high, 5000, error));
  EXPECT_EQ(error, 0);
  close(high);
}

// Checks, each time it closes its socket, that the handle it is about to close is still an
// open descriptor, not one closed already whose number the next open may have taken.
class TCloseCheckingTcp : public TCRVioTcp {
  KESTRO_CLASS(TCloseCheckingTcp, TCRVioTcp)
 public:
  using TCRVioTcp::TCRVioTcp;
  void CloseSocket() override {
    // Read before the base call, which is the one that closes the handle. A handle of -1 means
    // there is no socket and is not counted; F_GETFD fails on a descriptor that is already closed.
    const int64_t fd = GetSocketHandle();
    if (fd != -1 && fcntl(static_cast<int>(fd), F_GETFD) == -1) ++staleCloses;
    TCRVioTcp::CloseSocket();
  }
  int staleCloses = 0;
};

// A socket bound before connecting, whose connect fails, is closed once, directly and
// through the connector thread.
TEST_F(ScVioTcpTest, FailedConnectOfABoundSocketClosesItOnce) {
  int refusingPort;
  {
    TCRVioTcp probe(nullptr, "", "", 0, ivIPv4);
    probe.SetBindAddress("127.0.0.1");
    // Binding with port 0 lets the kernel choose a free port, which GetLocalPort then reports.
    probe.Bind();
    refusingPort = probe.GetLocalPort();
  }  // bound, never listened: connects to the port are refused
  const int before = OpenDescriptors();
  // 0 connects directly on the calling thread; 5 seconds takes the connector thread. Both paths
  // must clean up alike.
  for (int32_t connectionTimeout : {0, 5}) {
    SCOPED_TRACE(connectionTimeout);
    TCloseCheckingTcp vio(nullptr, "", "127.0.0.1", refusingPort, ivIPv4);
    vio.SetConnectionTimeout(connectionTimeout);
    vio.SetBindAddress("127.0.0.1");
    vio.Bind();
    // The socket exists before the connect starts, so the failed connect has to dispose of one
    // that Bind created.
    ASSERT_NE(vio.GetSocketHandle(), -1);
    EXPECT_FALSE(vio.TryConnect());
    EXPECT_EQ(vio.staleCloses, 0);
    EXPECT_EQ(vio.GetSocketHandle(), -1);
    EXPECT_EQ(vio.LastErrorText().rfind("Cannot connect to server on host '127.0.0.1':\r\n", 0), 0u)
        << vio.LastErrorText();
    // Close is called explicitly while the counting override is still in force; a virtual call
    // from the base destructor would not reach it. It must find nothing left to close.
    vio.Close();
    EXPECT_EQ(vio.staleCloses, 0);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ScVioTcpTest, ServerSide) {
  TCRVioTcp listener(nullptr, "", "", 0, ivIPv4);
  listener.SetBindAddress("127.0.0.1");
  ASSERT_TRUE(listener.TryBind());
  EXPECT_EQ(listener.ConnectMode(), cmConnect);
  try {
    // Binding a second time raises even through TryBind, which returns false for a failure such as
    // the address clash below.
    listener.TryBind();
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_STREQ(e.what(), "Socket error");
  }
  listener.Listen(4);
  linger l{};
  socklen_t len = sizeof l;
  // Reads the kernel's value: by now the object has switched lingering on with a limit of 5
  // seconds.
  getsockopt(static_cast<int>(listener.GetSocketHandle()), SOL_SOCKET, SO_LINGER, &l, &len);
  EXPECT_EQ(l.l_onoff, 1);
  EXPECT_EQ(l.l_linger, 5);
  int port = listener.GetLocalPort();
  ASSERT_NE(port, 0);

  TCRVioTcp client(nullptr, "", "127.0.0.1", port, ivIPv4);
  // The kernel completes the handshake from the listen queue, so one thread can connect first and
  // call Accept afterwards.
  client.Connect();
  int64_t handle;
  TCRVioTcp::TSockAddr addr;
  listener.Accept(handle, addr);
  // Accept yields a bare handle and the peer's address; this call turns them into a vio. The
  // address is moved from and should not be read again.
  auto accepted = listener.CreateAcceptedVio(handle, std::move(addr));
  EXPECT_EQ(accepted->GetRemotePort(), client.GetLocalPort());
  EXPECT_EQ(accepted->GetSocketOption(IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(accepted->GetSocketOption(SOL_SOCKET, SO_KEEPALIVE), 1);

  // A failed bind leaves connect mode on; an empty address binds the wildcard.
  TCRVioTcp clash(nullptr, "", "", 0, ivIPv4);
  clash.SetBindAddress("127.0.0.1");
  clash.SetBindPort(port);
  EXPECT_FALSE(clash.TryBind());
  EXPECT_EQ(clash.ConnectMode(), cmConnect);
  EXPECT_EQ(clash.LastErrorText().rfind("Cannot bind to address '127.0.0.1':\r\n", 0), 0u);
  TCRVioTcp wildcard;
  wildcard.Bind();
  // No address was set, yet the property reads back as the wildcard that was bound.
  EXPECT_EQ(wildcard.BindAddress(), "0.0.0.0");
  EXPECT_EQ(wildcard.GetLocalIP(), "0.0.0.0");
  if (sctest::HaveIPv6Loopback()) {
    TCRVioTcp v6(nullptr, "", "", 0, ivIPv6);
    v6.SetBindAddress("::1");
    v6.Bind();
    EXPECT_EQ(v6.GetLocalIP(), "0000:0000:0000:0000:0000:0000:0000:0001");
  }
}

TEST_F(ScVioTcpTest, ConnectTimeoutThreaded) {
  int before = OpenDescriptors();
  // A listener that never accepts, its backlog filled by raw connects.
  TPyPeer peer({"hold"}, "127.0.0.1", 0);
  std::vector<int> fillers;
  // Once the queue is full the kernel stops answering new connects, so a further one hangs instead
  // of being refused. These sockets are non-blocking, hence connect returns at once and its result
  // does not matter.
  for (int i = 0; i < 8; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = sctest::LoopbackAddress(peer.Port());
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  Sleep(200);
  {
    TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
    vio.SetConnectionTimeout(1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(vio.TryConnect());
    double took = SecondsSince(start);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 3.0);
    // Unlike a refused connect, a timeout gives a text without line breaks or error code.
    EXPECT_EQ(vio.LastErrorText(), "Cannot connect to server on host '127.0.0.1': Connection timed out");
    EXPECT_EQ(vio.GetSocketHandle(), -1);
    start = std::chrono::steady_clock::now();
    // Closing must not wait for a connector that may still be stuck in its connect.
    vio.Close();
    EXPECT_LT(SecondsSince(start), 0.5);

    // A direct connect aborted from another thread.
    TCRVioTcp direct(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
    // The main thread blocks in TryConnect while this one closes the socket under it after 300 ms.
    // The lambda holds direct by reference, so the join has to come before the end of the scope.
    std::thread closer([&] {
      Sleep(300);
      direct.CloseSocket();
    });
    EXPECT_FALSE(direct.TryConnect());
    closer.join();
    EXPECT_EQ(direct.GetSocketHandle(), -1);
  }
  for (int fd : fillers) close(fd);
  // Stopped here while still in scope, because the first count was taken before the peer existed.
  peer.Stop();
  Sleep(200);  // the abandoned connector ends within its poll interval
  EXPECT_EQ(OpenDescriptors(), before);
}

// ---------------------------------------------------------------------------
// Proxy tunnels against a capturing peer.

struct TProxyCase {
  const char* name;
  const char* user;
  const char* password;
  const char* agent;
  // The exact bytes the client must send, and next to them what the proxy answers. The "XY" at the
  // end of some answers is tunnel data that follows the headers.
  std::string request;
  std::string answer;
  const char* error;  // nullptr: the tunnel opens
};

TEST_F(ScVioTcpTest, HttpConnect) {
  // A user name switches the request to HTTP/1.1 with a Host line; without one it is HTTP/1.0. An
  // agent of blanks sends no User-Agent line. A version error quotes the first nine characters of
  // the answer, as in "HTTP/2 20", and the match is case-sensitive.
  const TProxyCase cases[] = {
      {"plain", "", "", "", "CONNECT host:443 HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\nXY", nullptr},
      {"user", "u", "pw", "  ",
       "CONNECT host:443 HTTP/1.1\r\nHost: host:443\r\nProxy-Authorization: Basic dTpwdw==\r\n\r\n",
       "HTTP/1.1 200 Connection established\r\nVia: t\r\n\r\nXY", nullptr},
      {"agent", "", "", "kestro/1", "CONNECT host:443 HTTP/1.0\r\nUser-Agent: kestro/1\r\n\r\n",
       "HTTP/1.1 200 OK\r\n\r\nXY", nullptr},
      {"407", "", "", "", "CONNECT host:443 HTTP/1.0\r\n\r\n",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
       "HTTP error: 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic"},
      {"http2", "", "", "", "CONNECT host:443 HTTP/1.0\r\n\r\n", "HTTP/2 200\r\n\r\n",
       "Unknown HTTP version: HTTP/2 20"},
      {"lower", "", "", "", "CONNECT host:443 HTTP/1.0\r\n\r\n", "http/1.1 200 OK\r\n\r\n",
       "Unknown HTTP version: http/1.1 "},
      {"large", "", "", "", "CONNECT host:443 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\n" + std::string(1100, 'a'),
       "HTTP response is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPyPeer peer({"r:hdr", "w:" + HexOf(c.answer)});
    TProxyOptions proxy;
    proxy.Hostname = "127.0.0.1";
    proxy.Port = peer.Port();
    proxy.Username = c.user;
    proxy.Password = c.password;
    // "host" is not in the test table, so the tunnel can open only if the name goes to the proxy
    // as text.
    TCRVioTcp vio(&proxy, c.agent, "host", 443, ivIPv4);
    if (c.error == nullptr) {
      vio.Connect();
      EXPECT_EQ(peer.ReadLine(), HexOf(c.request));
      // These bytes arrive together with the headers. If the negotiation read past the blank line,
      // the first data of the tunnel would be lost.
      uint8_t rest[2];
      EXPECT_EQ(vio.ReadNoWait(rest, 0, 2), 2);  // left unread by the negotiation
      EXPECT_EQ(std::string(rest, rest + 2), "XY");
    } else {
      try {
        vio.Connect();
        // ADD_FAILURE records the error and lets the remaining cases run, where FAIL would leave
        // the test.
        ADD_FAILURE() << "no error";
      } catch (const SocketException& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      EXPECT_FALSE(vio.GetConnected());
    }
  }
  // Header injection is refused before anything is sent.
  TProxyOptions proxy;
  proxy.Hostname = "127.0.0.1";
  proxy.Port = 1;
  TCRVioTcp vio(&proxy, "a\r\nX: y", "host", 443, ivIPv4);
  TPyPeer peer({"close"});
  proxy.Port = peer.Port();
  // The port is changed in the struct and through the object, so the test holds whichever one
  // Connect reads. A peer listens there, so the exception cannot come from a refused connection.
  vio.ProxyOptions().Port = peer.Port();
  EXPECT_THROW(vio.Connect(), EScError);
}

TEST_F(ScVioTcpTest, Socks) {
  // A successful SOCKS5 reply of ten bytes: version, result 0, reserved, address type 1 for IPv4,
  // four address bytes and the port.
  const std::string ok5 = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80});
  struct TSocksCase {
    const char* name;
    TCRSocksVersion version;
    const char* user;
    const char* host;
    bool resolve;
    std::vector<std::string> steps;  // the peer's script: reads are checked against expect
    std::vector<std::string> expect;
    // nullptr means that the tunnel must open, an empty text that some SocketException must come,
    // and other texts are compared in full.
    const char* error;
  };
  // The read lengths follow from the protocol. Port 443 is 1 * 256 + 187, or 01bb. A request by
  // name takes 4 + 1 + 12 + 2 = 19 bytes for "example.test" and 8 for "h"; the login takes 1 + 1 +
  // 4 + 1 + 8 = 15. A reply in two pieces is joined, one in three pieces raises.
  const TSocksCase cases[] = {
      {"5 none, name", svSocks5, "", "example.test", false,
       {"r:3", "w:0500", "r:19", "w:" + HexOf(ok5)},
       {"050100", HexOf(Bytes({5, 1, 0, 3, 12}) + "example.test" + Bytes({1, 187}))}, nullptr},
      {"5 user, ip", svSocks5, "user", "10.1.2.3", true,
       {"r:4", "w:0502", "r:15", "w:0100", "r:10", "w:" + HexOf(ok5)},
       {"05020002", HexOf(Bytes({1, 4}) + "user" + Bytes({8}) + "password"), "050100010a01020301bb"}, nullptr},
      {"5 resolved", svSocks5, "", "proxy.test", true,
       {"r:3", "w:0500", "r:10", "w:" + HexOf(ok5)}, {"050100", "050100017f00000101bb"}, nullptr},
      {"5 method refused", svSocks5, "", "h", false, {"r:3", "w:05ff"}, {"050100"}, "Socks access denided"},
      {"5 login failed", svSocks5, "user", "h", false, {"r:4", "w:0502", "r:15", "w:0101"}, {}, "Socks access denided"},
      {"5 reply 5", svSocks5, "", "h", false, {"r:3", "w:0500", "r:8", "w:05050001000000000000"}, {},
       "Socks access denided [5]"},
      {"5 type 9", svSocks5, "", "h", false, {"r:3", "w:0500", "r:8", "w:05000009000000000000"}, {},
       "Unknown Socks address type [9]"},
      {"5 too large", svSocks5, "", "h", false, {"r:3", "w:0500", "r:8", "w:" + HexOf(ok5 + "zz")}, {},
       "Socks response is too large"},
      {"5 two pieces", svSocks5, "", "h", false,
       {"r:3", "w:0500", "r:8", "w:" + HexOf(ok5.substr(0, 7)), "sleep:0.2", "w:" + HexOf(ok5.substr(7))}, {},
       nullptr},
      {"5 three pieces", svSocks5, "", "h", false,
       {"r:3", "w:0500", "r:8", "w:" + HexOf(ok5.substr(0, 7)), "sleep:0.2", "w:" + HexOf(ok5.substr(7, 1)),
        "sleep:0.2", "w:" + HexOf(ok5.substr(8)), "close"},
       {}, ""},
      {"4", svSocks4, "me", "10.0.0.9", true, {"r:11", "w:005a000000000000"}, {"040101bb0a0000096d6500"}, nullptr},
      {"4 refused", svSocks4, "", "10.0.0.9", true, {"r:9", "w:005b000000000000"}, {}, "Socks access denided"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPyPeer peer(c.steps);
    TProxyOptions proxy;
    proxy.Hostname = "127.0.0.1";
    proxy.Port = peer.Port();
    proxy.SocksVersion = c.version;
    proxy.Username = c.user;
    proxy.Password = *c.user ? "password" : "";
    // When set, the client looks the name up itself and sends an address of type 1; otherwise the
    // name travels as type 3 and the proxy resolves it.
    proxy.ResolveDNS = c.resolve;
    TCRVioTcp vio(&proxy, "", c.host, 443, ivIPv4);
    if (c.error == nullptr) {
      EXPECT_NO_THROW(vio.Connect());
    } else {
      try {
        vio.Connect();
        ADD_FAILURE() << "no error";
      } catch (const SocketException& e) {
        if (*c.error) {
          EXPECT_EQ(std::string(e.what()), c.error);
        }
      }
    }
    for (const auto& line : c.expect) EXPECT_EQ(peer.ReadLine(), line);
  }
}

TEST_F(ScVioTcpTest, SocksServerSide) {
  struct TServerCase {
    const char* name;
    std::string request;
    const char* error;
    const char* host;
    int port;
    // Everything the client should receive, so for SOCKS5 the two-byte method answer comes first,
    // even when the command is refused later.
    std::string reply;
  };
  const TServerCase cases[] = {
      {"4", Bytes({4, 1, 0, 80, 10, 0, 0, 1}) + "id" + Bytes({0}), nullptr, "10.0.0.1", 80,
       Bytes({0, 90, 0, 0, 0, 0, 0, 0})},
      {"5 name", Bytes({5, 1, 0, 5, 1, 0, 3, 3}) + "a.b" + Bytes({0, 22}), nullptr, "a.b", 22,
       Bytes({5, 0}) + Bytes({5, 0, 0, 3, 3}) + "a.b" + Bytes({0, 22})},
      {"5 bind", Bytes({5, 1, 0, 5, 2, 0, 1, 1, 2, 3, 4, 0, 1}), "Unsupported Socks command type", "", 0,
       Bytes({5, 0})},
      {"5 login only", Bytes({5, 1, 2}), "Unsupported Socks auth type", "", 0, Bytes({5, 255})},
      {"6", Bytes({6, 1, 0}), "Unknown Socks version", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCRVioTcp listener(nullptr, "", "", 0, ivIPv4);
    listener.SetBindAddress("127.0.0.1");
    listener.Bind();
    listener.Listen(1);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = sctest::LoopbackAddress(listener.GetLocalPort());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Ends a receive after ten seconds, so a server that neither answers nor closes cannot hang
    // the test.
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // The client: a SOCKS5 client sends its request after the method answer.
    std::string got;
    std::thread client([&] {
      // A SOCKS5 greeting is two bytes plus one for each offered method: {5, 1, 0} gives 2 + 1 =
      // 3. When that is the whole request, as in "5 login only", the second send is skipped.
      size_t first = c.request[0] == 5 ? 2 + static_cast<uint8_t>(c.request[1]) : c.request.size();
      send(fd, c.request.data(), first, MSG_NOSIGNAL);
      char buf[256];
      ssize_t n;
      if (first < c.request.size()) {
        n = recv(fd, buf, 2, MSG_WAITALL);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        send(fd, c.request.data() + first, c.request.size() - first, MSG_NOSIGNAL);
      }
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    });
    int64_t handle;
    TCRVioTcp::TSockAddr addr;
    listener.Accept(handle, addr);
    auto server = listener.CreateAcceptedVio(handle, std::move(addr));
    server->ProxyOptions().ResolveDNS = false;  // names go back as names
    AnsiString host;
    int32_t port = 0;
    if (c.error) {
      try {
        server->ReadSocksRequest(host, port);
        ADD_FAILURE() << "no error";
      } catch (const SocketException& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    } else {
      // Caught here because an exception that passed the join would destroy a running std::thread,
      // which ends the process.
      try {
        server->ReadSocksRequest(host, port);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        server->WriteSocksReply(host, port);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
    // The order matters: closing the server ends the client's receive loop, the join makes got
    // complete and readable without a race, and only then may fd be closed.
    server->Close();
    client.join();
    close(fd);
    EXPECT_EQ(HexOf(got), HexOf(c.reply));
  }
}

}  // namespace
}  // namespace kestro
