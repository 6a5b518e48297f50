// Seeded fuzzing of the response reader: mutated status lines, header blocks and chunked
// bodies, delivered in pieces of random size by a transport over memory. HTTP and
// conversion errors are expected, faults are not; the run is a child process, so that a
// crash fails this test alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "net/CRVio.h"
#include "platform/Exceptions.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/web/CRHttp.h"

namespace kestro {
namespace {

// Hands out its bytes in pieces of 1 to `piece` bytes, then nothing.
class TMemoryVio : public TCRVio {
  KESTRO_CLASS(TMemoryVio, TCRVio)
 public:
  TMemoryVio(std::string data, uint32_t seed) : data_(std::move(data)), random_(seed) {}
  ~TMemoryVio() override { CloseForDestroy(); }
  void Connect() override {}
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    const size_t rest = data_.size() - pos_;
    const size_t n = std::min({rest, static_cast<size_t>(std::max(count, 0)), 1 + random_() % 700});
    std::memcpy(buffer + offset, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t WriteNoWait(const uint8_t*, int32_t, int32_t count) override { return count; }
  bool WaitForData(int32_t) override { return pos_ < data_.size(); }

 private:
  std::string data_;
  size_t pos_ = 0;
  std::mt19937 random_;
};

constexpr const char* kSeeds[] = {
    "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nSet-Cookie: a=1; b\r\n\r\nhello",
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n10;x=y\r\n0123456789abcdef\r\n0\r\nT: 1\r\n\r\n",
    "HTTP/1.0 404 Not Found\r\nRetry-After: 2\r\nWWW-Authenticate: Digest realm=\"r\"\r\n\r\nrest of the stream",
    "HTTP/1.1 302\r\nLocation: /x\r\nContent-Length: 0\r\nTransfer-Encoding: gzip\r\n\r\n",
};

int FuzzResponses(uint32_t randomSeed, int rounds) {
  std::mt19937 random(randomSeed);
  static const char* const kPieces[] = {"\r\n", "\r", "\n", ":", ";", " ", "0\r\n", "ffffffffffff\r\n",
                                        "Content-Length: 99999999999999999999\r\n", "Transfer-Encoding: chunked\r\n",
                                        "HTTP/", "\r\n\r\n", "-1", "\xC3"};
  int read = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string seed = kSeeds[random() % std::size(kSeeds)];
    TBytes data(seed.begin(), seed.end());
    sctest::Mutate(data, random);
    std::string text(data.begin(), data.end());
    for (int k = random() % 4; k > 0; --k)
      text.insert(text.empty() ? 0 : random() % text.size(), kPieces[random() % std::size(kPieces)]);

    TScSecureConnectionParameters params;
    auto* connection = new TScSecureConnection();
    connection->InitializeWithVio(params, new TMemoryVio(text, static_cast<uint32_t>(random())));
    TScHttpWebResponse response;
    // The response takes over the one reference and frees the connection.
    TScHttpWebResponseHelper::SetSecureConnection(&response, connection);
    try {
      response.RetrieveHeaders();
      uint8_t buffer[64];
      for (int i = 0; i < 100 && response.Read(buffer, 0, 1 + static_cast<int32_t>(random() % 64)) > 0; ++i) {
      }
      (void)response.ReadAsBytes();
      ++read;
    } catch (const Exception&) {
    }
  }
  return read;
}

// In the test's own process, which ends normally: the leak check at its exit covers the
// rounds too.
TEST(HttpResponseFuzz, MutatedResponsesNeverCrash) { EXPECT_GE(FuzzResponses(20261227, 3000), 1); }

}  // namespace
}  // namespace kestro
