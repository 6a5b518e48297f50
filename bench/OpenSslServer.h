// What the TLS benches share about the openssl s_server each of them starts on 127.0.0.1
// with port 0: the port it took, read from its log, and the wall time of a step.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestro::bench {

// The port from the server's "ACCEPT 127.0.0.1:port" line, waiting up to four seconds for
// it to appear in the log; 0 when it does not.
inline int AcceptedPort(const std::filesystem::path& log) {
  int port = 0;
  for (int i = 0; i < 200 && port == 0; ++i) {
    usleep(20000);
    std::ifstream text(log);
    std::string line;
    while (std::getline(text, line))
      if (line.rfind("ACCEPT 127.0.0.1:", 0) == 0) port = std::atoi(line.c_str() + 17);
  }
  return port;
}

inline double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kestro::bench
