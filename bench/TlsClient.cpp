// The TLS client component receiving a bulk stream: openssl s_server (TLS 1.3,
// TLS_AES_128_GCM_SHA256) sends 64 MB to a TScSSLClient, and the same stream to openssl
// s_client, on the loopback; the ratio is the client's throughput against s_client's
// (best of the runs each, alternating).
//
//   build/bench/bench_TlsClient [megabytes] [runs]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Units.h"
#include "secure/tls/ScSSLClient.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

int Run(const std::string& command) { return std::system(command.c_str()); }

// s_server on a free loopback port with the file as its input; answers its pid and port.
pid_t StartServer(const fs::path& dir, const fs::path& input, int& port) {
  const fs::path log = dir / "server.log";
  std::remove(log.c_str());
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input.c_str(), O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    alarm(120);
    execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-tls1_3",
           "-ciphersuites", "TLS_AES_128_GCM_SHA256", "-cert", (dir / "cert.pem").c_str(), "-key",
           (dir / "key.pem").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  port = 0;
  for (int i = 0; i < 200 && port == 0; ++i) {
    usleep(20000);
    std::ifstream text(log);
    std::string line;
    while (std::getline(text, line))
      if (line.rfind("ACCEPT 127.0.0.1:", 0) == 0) port = std::atoi(line.c_str() + 17);
  }
  return pid;
}

void StopServer(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds TScSSLClient takes to receive the stream; -1 when it came short.
double ClientRun(const fs::path& dir, const fs::path& input, int64_t size) {
  int port = 0;
  pid_t server = StartServer(dir, input, port);
  TScSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(port);
  client.SetProtocols(ProtocolBit(spTls13));
  client.SecurityOptions().SetTrustServerCertificate(true);
  std::vector<uint8_t> buffer(1 << 16);
  int64_t received = 0;
  const auto start = std::chrono::steady_clock::now();
  client.Connect();
  client.SetIsSecure(true);
  for (;;) {
    const int32_t n = client.ReadNoWait(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (n <= 0) break;
    received += n;
  }
  const double seconds = Seconds(start);
  client.Disconnect();
  StopServer(server);
  return received == size ? seconds : -1;
}

double OpenSslRun(const fs::path& dir, const fs::path& input) {
  int port = 0;
  pid_t server = StartServer(dir, input, port);
  const auto start = std::chrono::steady_clock::now();
  Run("openssl s_client -quiet -connect 127.0.0.1:" + std::to_string(port) +
      " -tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256 < /dev/null > /dev/null 2>&1");
  const double seconds = Seconds(start);
  StopServer(server);
  return seconds;
}

int Main(int argc, char** argv) {
  const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 64;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const int64_t size = megabytes << 20;
  char pattern[] = "/tmp/kestro-tlsbench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  if (Run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 -keyout " + (dir / "key.pem").string() +
          " -out " + (dir / "cert.pem").string() + " > /dev/null 2>&1") != 0)
    return 1;
  // Digits in lines: none of s_server's one-letter commands.
  {
    std::string line(63, '0');
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('0' + i % 10);
    line += '\n';
    std::ofstream out(dir / "stream.txt", std::ios::binary);
    for (int64_t written = 0; written < size; written += 64) out << line;
  }
  const fs::path input = dir / "stream.txt";
  double best_client = 0, best_openssl = 0;
  for (int i = 0; i < runs; ++i) {
    const double c = ClientRun(dir, input, size);
    const double o = OpenSslRun(dir, input);
    if (c < 0) {
      std::printf("TScSSLClient received a short stream\n");
      fs::remove_all(dir);
      return 1;
    }
    if (best_client == 0 || c < best_client) best_client = c;
    if (best_openssl == 0 || o < best_openssl) best_openssl = o;
  }
  fs::remove_all(dir);
  const double mb = static_cast<double>(megabytes);
  std::printf("TLS 1.3 AES-128-GCM, %lld MB from openssl s_server, best of %d\n", static_cast<long long>(megabytes),
              runs);
  std::printf("  TScSSLClient   %8.1f MB/s\n", mb / best_client);
  std::printf("  openssl s_client %6.1f MB/s\n", mb / best_openssl);
  std::printf("  ratio          %8.2fx\n", best_openssl / best_client);
  return 0;
}

}  // namespace
}  // namespace kestro

int main(int argc, char** argv) {
  kestro::InitializeUnits();
  const int rc = kestro::Main(argc, argv);
  kestro::FinalizeUnits();
  return rc;
}
