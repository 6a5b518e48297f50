// What the TLS tests against real peers share: the test CA hierarchy made once per run by
// tls-fixtures.sh (openssl req, x509, genpkey and ca) in a private temporary folder, a child
// process with its input and output (TCapturedProcess: openssl s_client and s_server), and
// an openssl s_server on a free loopback port.
//
// TOpenSslServer runs "openssl s_server -accept 127.0.0.1:0" with the arguments given. Its
// standard input stays open (s_server ends at the end of its input): what Send writes goes
// to it, so the test sends data and s_server's one-letter commands ("k", "K", "r", "c" ...)
// as lines. Its standard output and error are collected for the checks of -msg or -state
// output (Output, WaitFor). The server is bounded in time (an alarm set before it starts)
// and stopped by its own pid.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro::sctest {

class TTlsFiles {
 public:
  static TTlsFiles& Get() {
    static TTlsFiles files;
    return files;
  }
  // NAME.pem, NAME.key, or any other file of the folder.
  std::string Pem(const std::string& name) const { return dir_.File(name + ".pem"); }
  std::string Key(const std::string& name) const { return dir_.File(name + ".key"); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  const TTempDir& Dir() const { return dir_; }

 private:
  TTlsFiles() {
    RunOk("bash " + (SourceDir() / "tests/cpp/secure/tls/tls-fixtures.sh").string() + " " + dir_.Path());
  }
  TTempDir dir_;
};

inline std::unique_ptr<TScCertificate> LoadTlsCertificate(const std::string& name) {
  auto certificate = std::make_unique<TScCertificate>();
  certificate->ImportFrom(AnsiString(TTlsFiles::Get().Pem(name)));
  return certificate;
}

// s_server's certificate arguments: the certificate and key of the name, and the chain
// file sent after it (empty: none).
inline std::vector<std::string> ServerCertificateArgs(const std::string& name,
                                                      const std::string& chain = "chain-inter") {
  const TTlsFiles& files = TTlsFiles::Get();
  std::vector<std::string> args = {"-cert", files.Pem(name), "-key", files.Key(name)};
  if (!chain.empty()) {
    args.push_back("-cert_chain");
    args.push_back(files.Pem(chain));
  }
  return args;
}

// A child process whose standard input stays open and whose output (stdout and stderr) is
// collected; bounded in time by an alarm and stopped by its own pid.
class TCapturedProcess {
 public:
  TCapturedProcess(std::vector<std::string> argv, int timeLimit) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    if (!argv.empty() && argv[0] == "openssl") argv[0] = TPeerSettings::Get().OpenSsl();
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    static constexpr char kNoStart[] = "the program could not be started\n";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      alarm(static_cast<unsigned>(timeLimit));
      execvp(pointers[0], pointers.data());
      [[maybe_unused]] ssize_t said = write(2, kNoStart, sizeof kNoStart - 1);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid_ < 0) {
      close(in[1]);
      close(out[0]);
      return;
    }
    stdin_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { ReadOutput(fd); });
  }
  ~TCapturedProcess() { Stop(); }
  TCapturedProcess(const TCapturedProcess&) = delete;
  TCapturedProcess& operator=(const TCapturedProcess&) = delete;

  pid_t Pid() const { return pid_; }

  void Send(const std::string& text) {
    size_t done = 0;
    while (stdin_ >= 0 && done < text.size()) {
      ssize_t n = write(stdin_, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  std::string Output() {
    std::lock_guard<std::mutex> guard(mutex_);
    return output_;
  }
  // Whether the output holds the text within the time (milliseconds).
  bool WaitFor(const std::string& text, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return output_.find(text) != std::string::npos || ended_; }) &&
           output_.find(text) != std::string::npos;
  }
  // Whether the output holds the text at least count times within the time.
  bool WaitForCount(const std::string& text, size_t count, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> guard(mutex_);
    auto enough = [&] {
      size_t n = 0;
      for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++n;
      return n >= count;
    };
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return enough() || ended_; }) &&
           enough();
  }
  // Whether the process ended by itself within the time.
  bool WaitForEnd(int timeoutMs = 10000) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return ended_; });
  }
  // Closes the input, gives the process graceMs to end by itself, then TERM, KILL after two
  // seconds; waits for the end of the output.
  void Stop(int graceMs = 200) {
    if (stdin_ >= 0) {
      close(stdin_);
      stdin_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < graceMs / 10 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGTERM);
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
        }
      }
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
  }

 private:
  void ReadOutput(int fd) {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard<std::mutex> guard(mutex_);
      if (n <= 0) {
        ended_ = true;
        changed_.notify_all();
        break;
      }
      output_.append(buffer, static_cast<size_t>(n));
      changed_.notify_all();
    }
    close(fd);
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
};

class TOpenSslServer : public TCapturedProcess {
 public:
  // args: what follows "openssl s_server -accept 127.0.0.1:0"; timeLimit: seconds after
  // which the server ends by itself. Throws TPeerFailure when the server does not listen.
  explicit TOpenSslServer(const std::vector<std::string>& args, int timeLimit = 60)
      : TCapturedProcess(Argv(args), timeLimit) {
    constexpr char kAccept[] = "ACCEPT 127.0.0.1:";
    if (WaitFor(kAccept, 10000)) {
      const std::string out = Output();
      port_ = std::atoi(out.c_str() + out.find(kAccept) + sizeof kAccept - 1);
    }
    if (port_ <= 0) {
      Stop();
      std::vector<std::string> argv = Argv(args);
      argv[0] = TPeerSettings::Get().OpenSsl();
      throw TPeerFailure("openssl s_server did not start: " + CommandLine(argv) + "\nits output:\n" + Output());
    }
  }
  ~TOpenSslServer() { Stop(); }

  int Port() const { return port_; }
  // No grace: TERM at once.
  void Stop() { TCapturedProcess::Stop(0); }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  int port_ = 0;
};

// What the openssl peer can take, each asked once per process and kept: "" when it has the
// capability, else the reason a case that needs it is skipped, naming the peer, what it
// lacks and the command that showed it (a system's openssl may be built or changed without
// suites or groups that Debian's has).
class TOpenSslCapabilities {
 public:
  // A TLS 1.2 (or older) suite by its openssl name.
  static std::string LacksSuite(const std::string& suite) {
    return Ask("suite " + suite, [&] {
      const std::string command = "openssl ciphers -s -tls1_2 '" + suite + ":@SECLEVEL=0'";
      int status = 0;
      const std::string output = Run(command + " 2>&1", &status);
      return status == 0 && HasName(output, suite) ? std::string() : Lacks("the suite " + suite, command, output);
    });
  }
  // A TLS 1.3 suite by its name.
  static std::string LacksTls13Suite(const std::string& suite) {
    return Ask("tls13 suite " + suite, [&] {
      const std::string command = "openssl ciphers -s -tls1_3 -ciphersuites " + suite;
      int status = 0;
      const std::string output = Run(command + " 2>&1", &status);
      return status == 0 && HasName(output, suite) ? std::string()
                                                    : Lacks("the TLS 1.3 suite " + suite, command, output);
    });
  }
  // A key exchange group (X25519, P-384, ffdhe2048 ...): one s_server and s_client pair of
  // the version (-tls1_3 or -tls1_2; TLS 1.2 takes the finite-field groups with a DHE suite).
  static std::string LacksGroup(const std::string& group, const std::string& version = "-tls1_3") {
    return Ask("group " + group + " " + version, [&] {
      const bool finiteField = group.rfind("ffdhe", 0) == 0;
      std::vector<std::string> args = {version, "-groups", group};
      if (version == "-tls1_2") args.insert(args.end(), {"-cipher", finiteField ? "kDHE" : "kECDHE"});
      return Pair("the group " + group + " over " + version.substr(1), args, args, "leaf-rsa", "Server Temp Key:");
    });
  }
  // A protocol version (-tls1, -tls1_1 ...), with the old suites of security level 0.
  static std::string LacksVersion(const std::string& version) {
    return Ask("version " + version, [&] {
      const std::vector<std::string> args = {version, "-cipher", "DEFAULT:@SECLEVEL=0"};
      return Pair("the protocol " + version.substr(1), args, args, "leaf-rsa", "Cipher is ");
    });
  }
  // A signature scheme (ed25519, rsa_pss_rsae_sha256 ...) over the version, with a server
  // certificate of its key type.
  static std::string LacksSignatureScheme(const std::string& scheme, const std::string& certificate,
                                          const std::string& version = "-tls1_3") {
    return Ask("scheme " + scheme + " " + version + " " + certificate, [&] {
      const std::vector<std::string> args = {version, "-sigalgs", scheme};
      return Pair("the signature scheme " + scheme + " over " + version.substr(1) + " with " + certificate, args,
                  args, certificate, "Cipher is ");
    });
  }

 private:
  // One handshake of s_server (the arguments and the certificate) and s_client (its own
  // arguments): "" when s_client's output shows the text, else why not.
  static std::string Pair(const std::string& what, std::vector<std::string> serverArgs,
                          const std::vector<std::string>& clientArgs, const std::string& certificate,
                          const std::string& shown) {
    serverArgs.insert(serverArgs.end(), {"-naccept", "1"});
    const std::vector<std::string> files = ServerCertificateArgs(certificate, "");
    serverArgs.insert(serverArgs.end(), files.begin(), files.end());
    std::string command = "openssl s_server -accept 127.0.0.1:0 " + CommandLine(serverArgs);
    try {
      TOpenSslServer server(serverArgs, 20);
      std::vector<std::string> client = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(server.Port())};
      client.insert(client.end(), clientArgs.begin(), clientArgs.end());
      command += "; " + CommandLine(client);
      TCapturedProcess peer(client, 20);
      const bool agreed = peer.WaitFor(shown, 10000) && !peer.WaitFor("Cipher is (NONE)", 0);
      peer.Stop();
      return agreed ? std::string() : Lacks(what, command, peer.Output());
    } catch (const TPeerFailure& failure) {
      return Lacks(what, command, failure.what());
    }
  }
  template <typename TProbe>
  static std::string Ask(const std::string& key, TProbe probe) {
    static std::mutex mutex;
    static std::map<std::string, std::string> answers;
    {
      std::lock_guard<std::mutex> guard(mutex);
      auto found = answers.find(key);
      if (found != answers.end()) return found->second;
    }
    std::string answer = probe();
    std::lock_guard<std::mutex> guard(mutex);
    return answers.emplace(key, std::move(answer)).first->second;
  }
  // Whether the ':'- or line-separated list holds the name.
  static bool HasName(const std::string& list, const std::string& name) {
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find_first_of(":\n", start);
      if (end == std::string::npos) end = list.size();
      if (list.compare(start, end - start, name) == 0) return true;
      start = end + 1;
    }
    return false;
  }
  static std::string Lacks(const std::string& what, const std::string& command, std::string output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    for (char& c : output)
      if (c == '\n') c = ' ';
    if (output.size() > 600) output = output.substr(0, 600) + " ...";
    return "the peer " + TPeerSettings::Get().OpenSsl() + " lacks " + what + ": `" + command + "` answered: " + output;
  }
};

}  // namespace kestro::sctest
