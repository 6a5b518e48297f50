// A scripted Python peer on the loopback for the transport tests: it listens on a free
// port, accepts one connection and runs its steps, printing what it read as hex lines.
// Bounded in time (alarm), stopped by its own pid.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestro::sctest {

inline constexpr char kPeerScript[] = R"PY(
import socket, sys, time, signal
signal.alarm(20)
host = sys.argv[1]
fam = socket.AF_INET6 if ':' in host else socket.AF_INET
ls = socket.socket(fam, socket.SOCK_STREAM)
ls.bind((host, 0))
ls.listen(int(sys.argv[2]))
print(ls.getsockname()[1], flush=True)
if sys.argv[3:] == ['hold']:
    time.sleep(20)
c, _ = ls.accept()
def read_exact(n):
    b = b''
    while len(b) < n:
        d = c.recv(n - len(b))
        if not d: break
        b += d
    return b
for step in sys.argv[3:]:
    kind, _, arg = step.partition(':')
    if kind == 'r':
        if arg == 'hdr':
            b = b''
            while not b.endswith(b'\r\n\r\n'):
                d = c.recv(1)
                if not d: break
                b += d
        else:
            b = read_exact(int(arg))
        print(b.hex(), flush=True)
    elif kind == 'w':
        c.sendall(bytes.fromhex(arg))
    elif kind == 'sleep':
        time.sleep(float(arg))
    elif kind == 'echo':
        while True:
            d = c.recv(4096)
            if not d: break
            c.sendall(d)
    elif kind == 'close':
        c.close()
        c = None
        break
if c is not None:
    c.settimeout(10)
    try:
        while c.recv(4096): pass
    except OSError:
        pass
)PY";

// Starts "<interpreter> -c script arguments..." (Debian's /usr/bin/python3 unless named), its
// standard output on a pipe. Answers the child's pid and sets outFd to the read end of the
// pipe; -1 for both when it cannot start.
inline pid_t StartPython(const char* script, const std::vector<std::string>& arguments, int& outFd,
                         const char* interpreter = "/usr/bin/python3") {
  outFd = -1;
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<std::string> args = {interpreter, "-c", script};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(interpreter, argv.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return -1;
  }
  outFd = out[0];
  return pid;
}

// A Python child (StartPython) whose output is read line by line with a time-out; stopped
// by its pid.
class TPythonLines {
 public:
  TPythonLines(const char* script, const std::vector<std::string>& arguments, const char* interpreter = "/usr/bin/python3") {
    pid_ = StartPython(script, arguments, fd_, interpreter);
  }
  ~TPythonLines() { Stop(); }
  TPythonLines(TPythonLines&& other) noexcept : pid_(other.pid_), fd_(other.fd_), pending_(std::move(other.pending_)) {
    other.pid_ = -1;
    other.fd_ = -1;
  }
  TPythonLines(const TPythonLines&) = delete;
  TPythonLines& operator=(const TPythonLines&) = delete;

  // The next line printed, waiting at most timeoutMs; false when none came before the
  // time-out or the end of the output.
  bool NextLine(int timeoutMs, std::string& line) {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return true;
      }
      if (fd_ < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return false;
      char buffer[4096];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return false;
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
};

class TPyPeer {
 public:
  // host "127.0.0.1" or "::1"; steps as the script reads them.
  explicit TPyPeer(const std::vector<std::string>& steps, const std::string& host = "127.0.0.1", int backlog = 1)
      : TPyPeer(kPeerScript, Arguments(host, backlog, steps)) {}
  // Another script that prints its port as its first line, with its arguments.
  TPyPeer(const char* script, const std::vector<std::string>& arguments) {
    int fd;
    pid_ = StartPython(script, arguments, fd);
    if (pid_ < 0) return;
    out_ = fdopen(fd, "r");
    first_line_ = ReadLine();
    port_ = first_line_.empty() ? 0 : std::stoi(first_line_);
  }
  ~TPyPeer() { Stop(); }
  TPyPeer(const TPyPeer&) = delete;
  TPyPeer& operator=(const TPyPeer&) = delete;

  int Port() const { return port_; }
  // The first line the peer printed, which starts with its port.
  const std::string& FirstLine() const { return first_line_; }
  // The next line the peer printed, however long (empty at its end).
  std::string ReadLine() {
    if (out_ == nullptr) return "";
    std::string s;
    char buffer[8192];
    while (fgets(buffer, sizeof buffer, out_) != nullptr) {
      s += buffer;
      if (s.back() == '\n') break;
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_ != nullptr) {
      fclose(out_);
      out_ = nullptr;
    }
  }

 private:
  static std::vector<std::string> Arguments(const std::string& host, int backlog, const std::vector<std::string>& steps) {
    std::vector<std::string> args = {host, std::to_string(backlog)};
    args.insert(args.end(), steps.begin(), steps.end());
    return args;
  }

  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int port_ = 0;
  std::string first_line_;
};

// 127.0.0.1 with the port.
inline sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

inline bool HaveIPv6Loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

inline std::string HexOf(const std::string& text) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : text) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

}  // namespace kestro::sctest
