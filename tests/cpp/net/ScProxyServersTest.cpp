// The tunnels against real proxies: tinyproxy (HTTP CONNECT) and dante (SOCKS5, method
// none), each started from a configuration in a temporary folder on a free loopback port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "net/ScPeer.h"
#include "net/ScProxyFixtures.h"
#include "net/ScVioTcp.h"
#include "secure/foundation/ScTestUtils.h"

namespace kestro {
namespace {

// Sends a short message through an already configured transport and expects the same bytes back,
// which proves both directions of the tunnel. The far end must echo. A failed ASSERT leaves only
// this function, not the calling test.
void ExpectTunnel(TCRVioTcp& vio) {
  vio.Connect();
  const char msg[] = "through the proxy";
  // 17 is the length of the text without its terminating zero; msg itself holds 18 bytes.
  ASSERT_EQ(vio.Write(reinterpret_cast<const uint8_t*>(msg), 0, 17), 17);
  uint8_t back[17];
  ASSERT_EQ(vio.Read(back, 0, 17), 17);
  EXPECT_EQ(std::memcmp(back, msg, 17), 0);
}

TEST(ScProxyServersTest, Tinyproxy) {
  // Declared before the proxy, so it is destroyed after the proxy has stopped using its files.
  sctest::TTempDir dir;
  auto proxy = sctest::StartTinyproxy(dir);
  if (proxy == nullptr) GTEST_SKIP() << "tinyproxy is not installed";
  ASSERT_TRUE(proxy->Ready());
  sctest::TPyPeer target({"echo"});
  TProxyOptions options;
  options.Hostname = "127.0.0.1";
  options.Port = proxy->Port();
  // The address given here is the echo target; the proxy's own address travels in the options.
  TCRVioTcp vio(&options, "kestro-test", "127.0.0.1", target.Port(), ivIPv4);
  ExpectTunnel(vio);
}

TEST(ScProxyServersTest, Dante) {
  sctest::TTempDir dir;
  auto proxy = sctest::StartDante(dir);
  if (proxy == nullptr) GTEST_SKIP() << "dante-server is not installed";
  ASSERT_TRUE(proxy->Ready());
  sctest::TPyPeer target({"echo"});
  TProxyOptions options;
  options.Hostname = "127.0.0.1";
  options.Port = proxy->Port();
  // Selects SOCKS5; the tinyproxy test leaves this field at its default.
  options.SocksVersion = svSocks5;
  TCRVioTcp vio(&options, "", "127.0.0.1", target.Port(), ivIPv4);
  ExpectTunnel(vio);
}

}  // namespace
}  // namespace kestro
