// Real proxies for the tests on the loopback: tinyproxy (HTTP CONNECT) and dante (SOCKS5,
// method none), each started from a configuration of its own in a temporary folder (never a
// system file) on a free port, bounded in time and stopped by its own pid.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "net/ScPeer.h"
#include "secure/foundation/ScTestUtils.h"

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

// A proxy process (or another server started with its arguments), ready once its port
// accepts; its output goes to the log file given, else to one of its own. Throws
// TPeerFailure, with the command and the server's output, when the port does not accept
// within five seconds.
class TProxyProcess {
 public:
  TProxyProcess(const std::vector<std::string>& args, int port, std::string log = "") : port_(port) {
    if (log.empty()) log = own_log_.File("output.log");
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = fork();
    if (pid_ == 0) {
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      alarm(60);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (out >= 0) close(out);
    for (int i = 0; i < 100 && !ready_ && pid_ > 0; ++i) {
      ready_ = LoopbackAccepts(port);
      if (!ready_) usleep(50000);
    }
    if (!ready_) {
      Stop();
      std::ifstream in(log);
      const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      throw TPeerFailure(args[0] + " did not accept on 127.0.0.1:" + std::to_string(port) + " within 5 s: " +
                         CommandLine(args) + "\nits output:\n" + output);
    }
  }
  ~TProxyProcess() { Stop(); }
  TProxyProcess(const TProxyProcess&) = delete;
  TProxyProcess& operator=(const TProxyProcess&) = delete;

  bool Ready() const { return ready_; }
  int Port() const { return port_; }

 private:
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  TTempDir own_log_;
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
      std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", dir.File("tinyproxy.conf")}, port,
      dir.File("tinyproxy.log"));
}

// dante (SOCKS5 without authentication) on a free port; nil when it is not installed.
inline std::unique_ptr<TProxyProcess> StartDante(const TTempDir& dir) {
  if (access("/usr/sbin/danted", X_OK) != 0) return nullptr;
  int port = FreeLoopbackPort();
  WriteText(dir.File("danted.conf"), "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                                         "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                                         "user.unprivileged: nobody\n"
                                         "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                         "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n");
  return std::make_unique<TProxyProcess>(
      std::vector<std::string>{"/usr/sbin/danted", "-f", dir.File("danted.conf"), "-p", dir.File("danted.pid"),
                               "-N", "1"},
      port, dir.File("danted.log"));
}

}  // namespace kestro::sctest
