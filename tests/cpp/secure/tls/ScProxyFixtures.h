// Real proxies for the tests on the loopback: tinyproxy (HTTP CONNECT) and dante (SOCKS5,
// method none), each started from a configuration in a temporary folder on a free port,
// bounded in time and stopped by its own pid.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "secure/foundation/ScTestUtils.h"
#include "secure/tls/ScPeer.h"

namespace kestro::sctest {

inline int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = LoopbackAddress(0);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

inline bool LoopbackAccepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = LoopbackAddress(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// A proxy process, ready once its port accepts.
class TProxyProcess {
 public:
  TProxyProcess(const std::vector<std::string>& args, int port) : port_(port) {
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
      ready_ = LoopbackAccepts(port);
      if (!ready_) usleep(50000);
    }
  }
  ~TProxyProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  TProxyProcess(const TProxyProcess&) = delete;
  TProxyProcess& operator=(const TProxyProcess&) = delete;

  bool Ready() const { return ready_; }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_;
  bool ready_ = false;
};

inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// tinyproxy on a free port; nil when it is not installed.
inline std::unique_ptr<TProxyProcess> StartTinyproxy(const TTempDir& dir) {
  if (access("/usr/bin/tinyproxy", X_OK) != 0) return nullptr;
  int port = FreeLoopbackPort();
  WriteText(dir.File("tinyproxy.conf"), "Port " + std::to_string(port) +
                                            "\nListen 127.0.0.1\nTimeout 20\nMaxClients 4\nAllow 127.0.0.1\n"
                                            "LogLevel Critical\n");
  return std::make_unique<TProxyProcess>(
      std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", dir.File("tinyproxy.conf")}, port);
}

// dante (SOCKS5 without authentication) on a free port; nil when it is not installed.
inline std::unique_ptr<TProxyProcess> StartDante(const TTempDir& dir) {
  if (access("/usr/sbin/danted", X_OK) != 0) return nullptr;
  int port = FreeLoopbackPort();
  WriteText(dir.File("danted.conf"), "logoutput: /dev/null\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                                         "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                                         "user.unprivileged: nobody\n"
                                         "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                         "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n");
  return std::make_unique<TProxyProcess>(
      std::vector<std::string>{"/usr/sbin/danted", "-f", dir.File("danted.conf"), "-p", dir.File("danted.pid"),
                               "-N", "1"},
      port);
}

}  // namespace kestro::sctest
