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
#include <memory>
#include <mutex>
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
    std::filesystem::path root = getenv("KESTRO_SOURCE_DIR") ? getenv("KESTRO_SOURCE_DIR") : "";
    if (root.empty()) root = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    RunOk("bash " + (root / "tests/cpp/secure/tls/tls-fixtures.sh").string() + " " + dir_.Path());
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
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      alarm(static_cast<unsigned>(timeLimit));
      std::vector<char*> pointers;
      for (auto& arg : argv) pointers.push_back(arg.data());
      pointers.push_back(nullptr);
      execvp(pointers[0], pointers.data());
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
  // which the server ends by itself.
  explicit TOpenSslServer(const std::vector<std::string>& args, int timeLimit = 60)
      : TCapturedProcess(Argv(args), timeLimit) {
    constexpr char kAccept[] = "ACCEPT 127.0.0.1:";
    if (WaitFor(kAccept, 10000)) {
      const std::string out = Output();
      port_ = std::atoi(out.c_str() + out.find(kAccept) + sizeof kAccept - 1);
    }
    EXPECT_GT(port_, 0) << "s_server did not start:\n" << Output();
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

}  // namespace kestro::sctest
