// gnutls-serv as a TLS peer: it offers what an openssl build may lack (3DES and RC4 suites,
// a TLS 1.3 certificate request with status_request). Each server gets the whole priority
// string from its test (the system's priority file is not read), a free port, and its
// certificate from the test CA of tls-fixtures.sh; bounded in time and stopped by its pid.
// gnutls-serv listens on every address of the port; the tests reach it on 127.0.0.1 only.
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "secure/foundation/ScTestUtils.h"
#include "secure/tls/ScTlsFixtures.h"

namespace kestro::sctest {

// Why gnutls-serv cannot run the priority string here; empty when it can.
inline std::string GnuTlsMissing(const std::string& priority) {
  int status = -1;
  Run("command -v gnutls-serv >/dev/null 2>&1 && command -v gnutls-cli >/dev/null 2>&1", &status);
  if (status != 0) return "gnutls-serv or gnutls-cli is not installed (package gnutls-bin)";
  const std::string out =
      Run("GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null gnutls-cli --list --priority '" + priority + "' 2>&1", &status);
  if (status != 0) return "this gnutls does not take the priority " + priority + ": " + out;
  if (out.find("TLS_") == std::string::npos) return "the priority " + priority + " leaves this gnutls no suite";
  return "";
}

// A port that was free a moment ago on the loopback.
inline int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

class TGnuTlsServer : public TCapturedProcess {
 public:
  // An echo server with the priority string and the certificate of the name (its chain
  // file holds the leaf and the intermediate); args: more gnutls-serv options.
  TGnuTlsServer(const std::string& priority, const std::string& certificate, const std::vector<std::string>& args,
                int timeLimit = 60)
      : TGnuTlsServer(FreeLoopbackPort(), priority, certificate, args, timeLimit) {}
  ~TGnuTlsServer() { Stop(); }

  int Port() const { return port_; }
  void Stop() { TCapturedProcess::Stop(0); }

 private:
  TGnuTlsServer(int port, const std::string& priority, const std::string& certificate,
                const std::vector<std::string>& args, int timeLimit)
      : TCapturedProcess(Argv(port, priority, certificate, args), timeLimit), port_(port) {
    if (!WaitFor("IPv4 0.0.0.0 port " + std::to_string(port) + "...done", 10000)) port_ = 0;
    EXPECT_GT(port_, 0) << "gnutls-serv did not start:\n" << Output();
  }

  static std::vector<std::string> Argv(int port, const std::string& priority, const std::string& certificate,
                                       const std::vector<std::string>& args) {
    const TTlsFiles& files = TTlsFiles::Get();
    // The chain: the leaf, then the intermediate.
    const std::string chain = files.Dir().File(certificate + "-gnutls-chain.pem");
    RunOk("cat " + files.Pem(certificate) + " " + files.Pem("inter") + " > " + chain);
    std::vector<std::string> argv = {"env",
                                     "GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null",
                                     "gnutls-serv",
                                     "--echo",
                                     "-p",
                                     std::to_string(port),
                                     "--priority",
                                     priority,
                                     "--x509certfile",
                                     chain,
                                     "--x509keyfile",
                                     files.Key(certificate)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  int port_ = 0;
};

}  // namespace kestro::sctest
