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

#include "secure/foundation/ScTestUtils.h"
#include "secure/tls/ScPeer.h"
#include "secure/tls/ScVioTcp.h"

namespace kestro {
namespace {

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = sctest::LoopbackAddress(0);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = sctest::LoopbackAddress(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// A proxy process from a configuration file, stopped by its pid.
class TProxyProcess {
 public:
  TProxyProcess(const std::vector<std::string>& args, int port) {
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      alarm(60);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 100 && !ready_; ++i) {
      ready_ = Accepts(port);
      if (!ready_) usleep(50000);
    }
  }
  ~TProxyProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

void ExpectTunnel(TCRVioTcp& vio) {
  vio.Connect();
  const char msg[] = "through the proxy";
  ASSERT_EQ(vio.Write(reinterpret_cast<const uint8_t*>(msg), 0, 17), 17);
  uint8_t back[17];
  ASSERT_EQ(vio.Read(back, 0, 17), 17);
  EXPECT_EQ(std::memcmp(back, msg, 17), 0);
}

TEST(ScProxyServersTest, Tinyproxy) {
  if (access("/usr/bin/tinyproxy", X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
  sctest::TTempDir dir;
  int port = FreePort();
  Write(dir.File("tinyproxy.conf"), "Port " + std::to_string(port) +
                                        "\nListen 127.0.0.1\nTimeout 20\nMaxClients 4\nAllow 127.0.0.1\nLogLevel Critical\n");
  TProxyProcess proxy({"/usr/bin/tinyproxy", "-d", "-c", dir.File("tinyproxy.conf")}, port);
  ASSERT_TRUE(proxy.Ready());
  sctest::TPyPeer target({"echo"});
  TProxyOptions options;
  options.Hostname = "127.0.0.1";
  options.Port = port;
  TCRVioTcp vio(&options, "kestro-test", "127.0.0.1", target.Port(), ivIPv4);
  ExpectTunnel(vio);
}

TEST(ScProxyServersTest, Dante) {
  if (access("/usr/sbin/danted", X_OK) != 0) GTEST_SKIP() << "dante-server is not installed";
  sctest::TTempDir dir;
  int port = FreePort();
  Write(dir.File("danted.conf"), "logoutput: /dev/null\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                                     "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                                     "user.unprivileged: nobody\n"
                                     "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                     "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n");
  TProxyProcess proxy({"/usr/sbin/danted", "-f", dir.File("danted.conf"), "-p", dir.File("danted.pid"), "-N", "1"},
                      port);
  ASSERT_TRUE(proxy.Ready());
  sctest::TPyPeer target({"echo"});
  TProxyOptions options;
  options.Hostname = "127.0.0.1";
  options.Port = port;
  options.SocksVersion = svSocks5;
  TCRVioTcp vio(&options, "", "127.0.0.1", target.Port(), ivIPv4);
  ExpectTunnel(vio);
}

}  // namespace
}  // namespace kestro
