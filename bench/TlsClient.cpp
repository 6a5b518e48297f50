// The TLS client component receiving a bulk stream: openssl s_server -WWW sends a 64 MB
// file to a TScSSLClient, and the same file to openssl s_client, on the loopback (each asks
// for it with an HTTP/1.0 GET and reads to the end of the connection), once with TLS
// 1.3 and TLS_AES_128_GCM_SHA256 and once with TLS 1.2 and ECDHE-RSA-AES256-GCM-SHA384
// (the server offers that suite alone); the ratio is the client's throughput against
// s_client's (best of the runs each, alternating).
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

#include "OpenSslServer.h"
#include "platform/Units.h"
#include "secure/tls/ScSSLClient.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using bench::Seconds;

int Run(const std::string& command) { return std::system(command.c_str()); }

// One protocol and cipher suite, as the server, the client and s_client are told it.
struct TDownload {
  const char* label;
  const char* version;  // s_server's and s_client's option
  const char* suiteOption;
  const char* suite;
  TScSSLProtocol protocol;
};

const TDownload kDownloads[] = {
    {"TLS 1.3 AES-128-GCM", "-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256", spTls13},
    {"TLS 1.2 AES-256-GCM", "-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384", spTls12},
};

// The request for the stream, to s_server -WWW (which serves the files of its folder).
constexpr char kRequest[] = "GET /stream.txt HTTP/1.0\r\n\r\n";

// s_server -WWW in the folder on a free loopback port for one connection; answers its pid
// and port. (Streaming its standard input instead, s_server stalls after the first 16 KB
// now and then.)
pid_t StartServer(const TDownload& d, const fs::path& dir, int& port) {
  const fs::path log = dir / "server.log";
  std::remove(log.c_str());
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    alarm(120);
    execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-WWW", d.version, d.suiteOption,
           d.suite, "-cert", (dir / "cert.pem").c_str(), "-key", (dir / "key.pem").c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  port = bench::AcceptedPort(log);
  return pid;
}

void StopServer(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The seconds TScSSLClient takes to receive the stream (with the response's header);
// -1 when it came short.
double ClientRun(const TDownload& d, const fs::path& dir, int64_t size) {
  int port = 0;
  pid_t server = StartServer(d, dir, port);
  TScSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(port);
  client.SetProtocols(ProtocolBit(d.protocol));
  client.SecurityOptions().SetTrustServerCertificate(true);
  std::vector<uint8_t> buffer(1 << 16);
  int64_t received = 0;
  const auto start = std::chrono::steady_clock::now();
  client.Connect();
  client.SetIsSecure(true);
  client.Write(kRequest, static_cast<int32_t>(sizeof kRequest - 1));
  for (;;) {
    const int32_t n = client.ReadNoWait(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (n <= 0) break;
    received += n;
  }
  const double seconds = Seconds(start);
  client.Disconnect();
  StopServer(server);
  return received >= size ? seconds : -1;
}

double OpenSslRun(const TDownload& d, const fs::path& dir) {
  int port = 0;
  pid_t server = StartServer(d, dir, port);
  const auto start = std::chrono::steady_clock::now();
  Run("printf 'GET /stream.txt HTTP/1.0\\r\\n\\r\\n' | openssl s_client -quiet -ign_eof -connect 127.0.0.1:" +
      std::to_string(port) + " " + d.version + " " + d.suiteOption + " " + d.suite + " > /dev/null 2>&1");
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
  {
    std::string line(63, '0');
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('0' + i % 10);
    line += '\n';
    std::ofstream out(dir / "stream.txt", std::ios::binary);
    for (int64_t written = 0; written < size; written += 64) out << line;
  }
  const double mb = static_cast<double>(megabytes);
  int rc = 0;
  for (const TDownload& d : kDownloads) {
    double best_client = 0, best_openssl = 0;
    for (int i = 0; i < runs; ++i) {
      const double c = ClientRun(d, dir, size);
      const double o = OpenSslRun(d, dir);
      if (c < 0) {
        std::printf("%s: TScSSLClient received a short stream\n", d.label);
        rc = 1;
        break;
      }
      if (best_client == 0 || c < best_client) best_client = c;
      if (best_openssl == 0 || o < best_openssl) best_openssl = o;
    }
    if (best_client == 0) continue;
    std::printf("%s (%s), %lld MB from openssl s_server, best of %d\n", d.label, d.suite,
                static_cast<long long>(megabytes), runs);
    std::printf("  TScSSLClient   %8.1f MB/s\n", mb / best_client);
    std::printf("  openssl s_client %6.1f MB/s\n", mb / best_openssl);
    std::printf("  ratio          %8.2fx\n", best_openssl / best_client);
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
