// What the secure foundation tests share: running the reference tools (python3, openssl,
// ssh) with their output captured and with settings of their own (TPeerSettings), a
// private temporary folder, files and hex text.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace kestro::sctest {

inline std::string PeerShellCommand(const std::string& command);

// Runs a shell command; answers its standard output, and its exit status in *status.
// "openssl" in the command is the program of TPeerSettings.
inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(PeerShellCommand(command).c_str(), "r");
  if (pipe == nullptr) {
    if (status) *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return output;
}

inline std::string OpenSslNote(const std::string& command);

// Runs a command that must succeed (else the test fails with its output).
inline std::string RunOk(const std::string& command) {
  int status = 0;
  std::string output = Run(command + " 2>&1", &status);
  EXPECT_EQ(status, 0) << command << "\n" << output << OpenSslNote(command);
  return output;
}

// A folder of its own under /tmp, removed with everything in it.
class TTempDir {
 public:
  TTempDir() {
    char name[] = "/tmp/kestro-sc.XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TTempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The settings of every peer program the tests start, the same on every machine. The
// openssl programs and libraries (openssl itself, Python's ssl) read the configuration
// written here, never the system's openssl.cnf nor a file that OPENSSL_CONF names when the
// tests start: it holds the request settings of `openssl req` and no TLS defaults, and
// each case names its suites, groups and signature algorithms on the command line.
// KESTRO_TEST_OPENSSL names the openssl program (default "openssl"): a wrapper that takes
// capabilities away shows what the probes skip, a program that fails shows how a fixture
// that cannot start its peer fails its test.
class TPeerSettings {
 public:
  static const TPeerSettings& Get() {
    static const TPeerSettings settings;
    return settings;
  }
  const std::string& OpenSsl() const { return openssl_; }
  const std::string& ConfigFile() const { return config_; }
  // Whether the openssl program is another than the one on PATH.
  bool OtherOpenSsl() const { return openssl_ != "openssl"; }

 private:
  TPeerSettings() {
    const char* program = std::getenv("KESTRO_TEST_OPENSSL");
    openssl_ = program != nullptr && *program != '\0' ? program : "openssl";
    config_ = dir_.File("openssl.cnf");
    std::ofstream(config_) << kConfig;
    // Before main, while the process has one thread: every child inherits it.
    setenv("OPENSSL_CONF", config_.c_str(), 1);
  }

  static constexpr char kConfig[] = R"CNF(# The test peers' own configuration: no TLS defaults of a system.
openssl_conf = peer_init
[ peer_init ]
ssl_conf = peer_ssl
[ peer_ssl ]
system_default = peer_tls
[ peer_tls ]
[ req ]
default_bits = 2048
distinguished_name = req_dn
x509_extensions = v3_ca
req_extensions = v3_req
string_mask = utf8only
[ req_dn ]
[ v3_req ]
basicConstraints = CA:FALSE
keyUsage = nonRepudiation, digitalSignature, keyEncipherment
[ v3_ca ]
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always,issuer
basicConstraints = critical,CA:true
)CNF";

  TTempDir dir_;
  std::string openssl_;
  std::string config_;
};

// Set up before main in every executable of these tests (one thread only then).
[[maybe_unused]] static const bool kPeerSettingsReady = (TPeerSettings::Get(), true);

// The source tree: KESTRO_SOURCE_DIR (ctest sets it for every entry), else the first folder
// above the executable's that holds the test fixtures.
inline std::filesystem::path SourceDir() {
  const char* named = std::getenv("KESTRO_SOURCE_DIR");
  if (named != nullptr && *named != '\0') return named;
  std::error_code error;
  std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  for (; !at.empty() && at != at.root_path(); at = at.parent_path())
    if (std::filesystem::exists(at / "tests/cpp/secure/fixture-common.sh", error)) return at;
  ADD_FAILURE() << "KESTRO_SOURCE_DIR is not set and no folder above the executable holds the test fixtures";
  return {};
}

// For a message about a command: which program "openssl" was, when it is not the one on PATH.
inline std::string OpenSslNote(const std::string& command) {
  const TPeerSettings& settings = TPeerSettings::Get();
  if (!settings.OtherOpenSsl() || command.find("openssl") == std::string::npos) return "";
  return "\n(openssl: " + settings.OpenSsl() + ", from KESTRO_TEST_OPENSSL)";
}

// The command, with "openssl" standing for the program of the settings when it is another.
inline std::string PeerShellCommand(const std::string& command) {
  const TPeerSettings& settings = TPeerSettings::Get();
  if (!settings.OtherOpenSsl()) return command;
  return "openssl() { \"$KESTRO_TEST_OPENSSL\" \"$@\"; }; " + command;
}

// What a fixture throws when its peer does not come up: the test that started it fails
// with the message (the command and the peer's own output), and the next tests run.
class TPeerFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command line of argv as one text, for the messages.
inline std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + arg;
  return line;
}

// The cases of a table that the peer cannot take. The other rows run as usual; Report ends
// the test as skipped (never as passed) with each case left out and why, unless one of the
// rows that ran failed.
class TPeerSkips {
 public:
  // Whether the case can run against the peer: false, with the reason kept, when why holds
  // one (the answer of a probe, such as TOpenSslCapabilities).
  bool PeerTakes(const std::string& name, const std::string& why) {
    if (why.empty()) return true;
    reasons_ += "\n  " + name + ": " + why;
    return false;
  }
  bool Any() const { return !reasons_.empty(); }
  void Report() const {
    if (Any()) GTEST_SKIP() << "cases the peer cannot take:"
                            << reasons_;
  }

 private:
  std::string reasons_;
};

inline void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline TBytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Hex(const TBytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

inline TBytes FromHex(std::string_view hex) {
  TBytes out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int high = -1;
  for (char c : hex) {
    int v = nibble(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline TBytes Bytes(std::string_view text) { return TBytes(text.begin(), text.end()); }

}  // namespace kestro::sctest

namespace kestro::sctest {

// The hex block after "<label>:" in the text output of `openssl pkey -text`.
inline TBytes OpenSslField(const std::string& text, const std::string& label) {
  size_t at = text.find("\n" + label + ":");
  if (at == std::string::npos) at = text.rfind(label + ":", 0) == 0 ? 0 : std::string::npos;
  if (at == std::string::npos) return TBytes();
  size_t start = text.find('\n', at + 1) + 1;
  std::string hex;
  for (size_t pos = start; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (line.empty() || line[0] != ' ') break;
    hex += line;
    pos = end + 1;
  }
  return FromHex(hex);
}

// An openssl key of the kind given (genpkey arguments), its text form and its public key.
struct TOpenSslKey {
  std::string privatePem, publicPem, text;

  TOpenSslKey(const TTempDir& dir, const std::string& name, const std::string& genpkeyArgs) {
    privatePem = dir.File(name + ".pem");
    publicPem = dir.File(name + "-pub.pem");
    RunOk("openssl genpkey " + genpkeyArgs + " -out " + privatePem);
    RunOk("openssl pkey -in " + privatePem + " -pubout -out " + publicPem);
    text = RunOk("openssl pkey -in " + privatePem + " -text -noout");
  }
  TBytes Field(const std::string& label) const { return OpenSslField(text, label); }
};

}  // namespace kestro::sctest

namespace kestro::sctest {

// The algorithm names the installed OpenSSH knows of a kind ("cipher", "mac", "kex", "key"),
// as `ssh -Q` prints them.
inline std::set<std::string> SshOffers(const char* kind) {
  std::set<std::string> names;
  std::istringstream lines(RunOk(std::string("ssh -Q ") + kind));
  for (std::string line; std::getline(lines, line);) names.insert(line);
  return names;
}

// The SSH names of the library that OpenSSH has dropped (absent from `ssh -Q` since 9.x).
inline const std::set<std::string>& OpenSSHDroppedNames() {
  static const std::set<std::string> names = {"blowfish-ctr", "blowfish-cbc", "cast128-cbc", "3des-ctr",
                                              "hmac-sha2-224", "hmac-sha2-384", "hmac-sha2-224-etm@openssh.com",
                                              "hmac-sha2-384-etm@openssh.com"};
  return names;
}

// Expects name among the offered names, or absent from them when OpenSSH has dropped it.
inline void ExpectOpenSSHName(const std::set<std::string>& offered, const std::string& name) {
  if (OpenSSHDroppedNames().count(name)) EXPECT_EQ(offered.count(name), 0u) << name;
  else EXPECT_EQ(offered.count(name), 1u) << name;
}

}  // namespace kestro::sctest
