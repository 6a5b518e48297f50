// Full TLS 1.3 handshakes per second against openssl s_server on the loopback
// (TLS_AES_128_GCM_SHA256, x25519, no tickets), once with an ECDSA P-256 certificate and
// once with an RSA-2048 one (signed with RSA-PSS): a TScSSLClient connecting, running the
// handshake and closing, for a fixed time, beside "openssl s_time -new" against the same
// server for the same time. The ratio is the client's rate over openssl's (above 1: the
// client is faster). The bulk transfer is bench_TlsClient's.
//
//   build/bench/bench_TlsHandshake [seconds] [runs] [certificate label, e.g. RSA]
//
// Beside each rate it prints the processor time the client's process spent per
// handshake (all its threads, user and system).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "OpenSslServer.h"
#include "platform/Units.h"
#include "secure/tls/ScSSLClient.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using bench::Seconds;

int Run(const std::string& command) { return std::system(command.c_str()); }

// The server's certificate: its label and openssl req's key options.
struct TCertificate {
  const char* label;
  const char* newKey;
};

const TCertificate kCertificates[] = {
    {"ECDSA P-256", "-newkey ec -pkeyopt ec_paramgen_curve:P-256"},
    {"RSA-2048", "-newkey rsa:2048"},
};

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// s_server on a free loopback port for any number of connections; its standard input is
// a pipe kept open (s_server ends at its end). Answers its pid and port.
pid_t StartServer(const fs::path& dir, int& port, int& input) {
  const fs::path log = dir / "server.log";
  std::remove(log.c_str());
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fds[0], 0);
    close(fds[1]);
    dup2(out, 1);
    dup2(out, 2);
    alarm(600);
    execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-tls1_3", "-ciphersuites",
           "TLS_AES_128_GCM_SHA256", "-groups", "X25519", "-no_ticket", "-cert", (dir / "cert.pem").c_str(),
           "-key", (dir / "key.pem").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  input = fds[1];
  port = bench::AcceptedPort(log);
  return pid;
}

void StopServer(pid_t pid, int input) {
  close(input);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The process's processor time so far (every thread, user and system), in seconds.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The client's handshakes per second over the time; cpu: its processor time per
// handshake in microseconds.
double ClientRate(int port, double seconds, double& cpu) {
  long count = 0;
  const double cpuStart = ProcessorSeconds();
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    TScSSLClient client;
    client.SetHostName("127.0.0.1");
    client.SetPort(port);
    client.SetProtocols(ProtocolBit(spTls13));
    // The protocol is measured, not the chain check.
    client.SecurityOptions().SetTrustServerCertificate(true);
    client.Connect();
    client.SetIsSecure(true);
    client.Disconnect();
    ++count;
    elapsed = Seconds(start);
  }
  cpu = (ProcessorSeconds() - cpuStart) * 1e6 / static_cast<double>(count);
  return static_cast<double>(count) / elapsed;
}

// s_time's "N connections in T real seconds", as a rate; 0 when it did not report.
double OpenSslRate(int port, double seconds) {
  const std::string out = Output("openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " -new -time " +
                                 std::to_string(static_cast<int>(seconds)) + " 2>/dev/null");
  const size_t at = out.find(" connections in ");
  if (at == std::string::npos) return 0;
  size_t start = out.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  const double connections = std::strtod(out.c_str() + start, nullptr);
  const double real = std::strtod(out.c_str() + at + 16, nullptr);
  return real > 0 ? connections / real : 0;
}

int Main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string only = argc > 3 ? argv[3] : "";
  char pattern[] = "/tmp/kestro-tlsbench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  int rc = 0;
  for (const TCertificate& certificate : kCertificates) {
    if (std::string(certificate.label).find(only) == std::string::npos) continue;
    if (Run(std::string("openssl req -x509 ") + certificate.newKey + " -nodes -subj /CN=localhost -days 1 -keyout " +
            (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " > /dev/null 2>&1") != 0) {
      rc = 1;
      continue;
    }
    int port = 0, input = -1;
    const pid_t server = StartServer(dir, port, input);
    if (server <= 0 || port == 0) {
      if (server > 0) StopServer(server, input);
      rc = 1;
      continue;
    }
    double best_client = 0, best_openssl = 0, least_cpu = 0;
    for (int i = 0; i < runs; ++i) {
      double cpu = 0;
      best_client = std::max(best_client, ClientRate(port, seconds, cpu));
      least_cpu = i == 0 ? cpu : std::min(least_cpu, cpu);
      best_openssl = std::max(best_openssl, OpenSslRate(port, seconds));
    }
    StopServer(server, input);
    std::printf("TLS 1.3 full handshakes (AES-128-GCM, x25519, %s), best of %d runs of %.0f s\n", certificate.label,
                runs, seconds);
    std::printf("  TScSSLClient     %8.1f /s   (its processor time %.0f us a handshake)\n", best_client, least_cpu);
    std::printf("  openssl s_time   %8.1f /s\n", best_openssl);
    if (best_openssl > 0) std::printf("  ratio            %8.2fx\n", best_client / best_openssl);
  }
  fs::remove_all(dir);
  return rc;
}

}  // namespace
}  // namespace kestro

int main(int argc, char** argv) {
  kestro::InitializeUnits();
  const int rc = kestro::Main(argc, argv);
  kestro::FinalizeUnits();
  return rc;
}
