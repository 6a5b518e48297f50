// A line server on 127.0.0.1 for the connection and pool tests: it accepts any number of
// connections, numbers them from 1 and prints "accept <number> <peer address>" for each.
// On a connection it answers the lines "id" (its number), "ping" ("pong"), "close" (closes
// the connection from its side) and "stall" (reads nothing more). Bounded in time (alarm),
// stopped by its own pid.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/ScPeer.h"

namespace kestro::webtest {

inline constexpr char kLineServerScript[] = R"PY(
import socket, sys, threading, time, signal
signal.alarm(120)
ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', 0))
ls.listen(64)
print(ls.getsockname()[1], flush=True)
lock = threading.Lock()
count = 0
def serve(c, n):
    f = c.makefile('rb')
    try:
        for line in f:
            cmd = line.strip().decode()
            if cmd == 'id':
                c.sendall(b'%d\r\n' % n)
            elif cmd == 'ping':
                c.sendall(b'pong\r\n')
            elif cmd == 'close':
                break
            elif cmd == 'stall':
                time.sleep(100)
    except OSError:
        pass
    try:
        c.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    c.close()
while True:
    c, peer = ls.accept()
    with lock:
        count += 1
        n = count
    print('accept %d %s' % (n, peer[0]), flush=True)
    threading.Thread(target=serve, args=(c, n), daemon=True).start()
)PY";

class TLineServer {
 public:
  TLineServer() : child_(kLineServerScript, {}) {
    std::string line = ReadLine(10000);
    port_ = line.empty() ? 0 : std::stoi(line);
  }
  TLineServer(const TLineServer&) = delete;
  TLineServer& operator=(const TLineServer&) = delete;

  int Port() const { return port_; }

  // The next line printed, waiting at most timeoutMs; empty when none came.
  std::string ReadLine(int timeoutMs = 5000) {
    std::string line;
    return child_.NextLine(timeoutMs, line) ? line : "";
  }
  // Reads the accept lines printed so far (waiting at most waitMs for the first) and
  // answers how many there were.
  int Accepts(int waitMs = 200) {
    int n = 0;
    for (std::string line = ReadLine(waitMs); !line.empty(); line = ReadLine(waitMs)) {
      if (line.rfind("accept ", 0) == 0) {
        ++n;
        last_accept_ = line;
      }
    }
    return n;
  }
  const std::string& LastAccept() const { return last_accept_; }

  void Stop() { child_.Stop(); }

 private:
  sctest::TPythonLines child_;
  int port_ = 0;
  std::string last_accept_;
};

}  // namespace kestro::webtest
