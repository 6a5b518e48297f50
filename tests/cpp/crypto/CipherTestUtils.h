// Helpers shared by the cipher tests: hex text to bytes, ciphers by reference
// name, a Python script's output lines, and a probe that opens the frame's buffers to
// the tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "CryptoTestUtils.h"
#include "crypto/CRCipher.h"
#include "platform/Exceptions.h"
#include "platform/Types.h"

namespace kestro::testutil {

inline TBytes FromHex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("hex digit");
  };
  TBytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    while (i < hex.size() && hex[i] == ' ') ++i;
    if (i + 1 >= hex.size()) break;
    out.push_back(static_cast<uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  }
  return out;
}

// The lines that /usr/bin/python3 prints running script with input on its standard
// input; a single line "python3 failed: ..." when it cannot run or exits with an error.
inline std::vector<std::string> PythonLines(const char* script, const std::string& input) {
  char folder[] = "/tmp/kestro-py.XXXXXX";
  if (mkdtemp(folder) == nullptr) return {"python3 failed: no temporary folder"};
  const std::string scriptFile = std::string(folder) + "/ref.py", inputFile = std::string(folder) + "/input";
  std::ofstream(scriptFile) << script;
  std::ofstream(inputFile) << input;
  const std::string command = "timeout 120 /usr/bin/python3 " + scriptFile + " < " + inputFile + " 2>&1";
  std::vector<std::string> lines{"python3 failed: cannot start it"};
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::string all;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, n);
    const int rc = pclose(pipe);
    lines.clear();
    std::istringstream stream(all);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) lines.assign(1, "python3 failed: " + all);
  }
  std::remove(scriptFile.c_str());
  std::remove(inputFile.c_str());
  rmdir(folder);
  return lines;
}

// A cipher by the reference tables' name.
inline std::unique_ptr<TSymmetricAlgorithm> MakeCipher(std::string_view name) {
  if (name == "aes") return std::make_unique<TCipher_Rijndael>();
  if (name == "des") return std::make_unique<TCipher_1DES>();
  if (name == "3des") return std::make_unique<TCipher_3DES>();
  if (name == "blowfish") return std::make_unique<TCipher_Blowfish>();
  if (name == "blowfishle") return std::make_unique<TCipher_BlowfishLE>();
  if (name == "cast128") return std::make_unique<TCipher_Cast128>();
  if (name == "rc2") return std::make_unique<TCipher_RC2>();
  if (name == "rc4") return std::make_unique<TCipher_RC4>();
  if (name == "chacha") return std::make_unique<TCipher_Chacha20Poly1305>();
  throw std::invalid_argument(std::string(name));
}

inline TCipherMode ModeOf(std::string_view name) {
  if (name == "ecb") return cmECB;
  if (name == "cbc") return cmCBC;
  if (name == "ctr") return cmCTR;
  if (name == "gcm") return cmGCM;
  throw std::invalid_argument(std::string(name));
}

// Encrypts or decrypts a copy of data with the cipher as it stands.
inline TBytes EncryptCopy(TSymmetricAlgorithm& c, const TBytes& data) {
  TBytes out(data.size());
  c.EncryptPtr(data.data(), out.data(), static_cast<int32_t>(data.size()));
  return out;
}
inline TBytes DecryptCopy(TSymmetricAlgorithm& c, const TBytes& data) {
  TBytes out(data.size());
  c.DecryptPtr(data.data(), out.data(), static_cast<int32_t>(data.size()));
  return out;
}

// The message of the exception fn raises (fails the test when it raises none).
template <class F>
std::string MessageOf(F&& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no exception";
  return {};
}

// Opens the frame's protected buffers of cipher class T.
template <class T>
class TCipherProbe : public T {
 public:
  TBytes Chain() { return TBytes(this->ChainBuffer(), this->ChainBuffer() + this->BlockSize()); }
  TBytes Work() { return TBytes(this->WorkBuffer(), this->WorkBuffer() + this->BlockSize()); }
  TBytes Tag() { return TBytes(this->TagBuffer(), this->TagBuffer() + T::TagSize); }
  TBytes ScheduleBytes() {
    return TBytes(this->KeyScheduleBuffer(), this->KeyScheduleBuffer() + this->KeyScheduleSize());
  }
  TBytes IVBytes() { return TBytes(this->IV(), this->IV() + this->BlockSize()); }
};

}  // namespace kestro::testutil
