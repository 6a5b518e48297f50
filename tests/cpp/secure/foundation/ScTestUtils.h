// What the secure foundation tests share: running the reference tools (python3, openssl,
// ssh) with their output captured, a private temporary folder, files and hex text.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "platform/Types.h"

namespace kestro::sctest {

// Runs a shell command; answers its standard output, and its exit status in *status.
inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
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

// Runs a command that must succeed (else the test fails with its output).
inline std::string RunOk(const std::string& command) {
  int status = 0;
  std::string output = Run(command + " 2>&1", &status);
  EXPECT_EQ(status, 0) << command << "\n" << output;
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
