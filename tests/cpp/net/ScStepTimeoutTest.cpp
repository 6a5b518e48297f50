// Every blocking step of the TCP transport ends at the configured time-out, counted from
// the step's start, against Python peers that stall: one that accepts and sends nothing,
// one that sends less than is read, one that never reads. The TLS handshake's reads over
// the transport: tests/cpp/secure/tls/ScTlsStepTimeoutTest.cpp.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "common/Elapsed.h"
#include "net/ScPeer.h"
#include "net/ScVioTcp.h"

namespace kestro {
namespace {

using sctest::TPyPeer;

constexpr int32_t kTimeout = 1;

TEST(ScStepTimeoutTest, TransportStepsEndAtTheirTimeout) {
  enum TStep { stRead, stReadFull, stWrite };
  struct TCase {
    const char* name;
    std::vector<std::string> steps;
    TStep step;
    const char* error;  // the start of the stored error
  } cases[] = {
      {"receive from a silent peer", {"sleep:10"}, stRead, "Timeout on data reading from the connection"},
      {"read of more than comes", {"w:0102", "sleep:10"}, stReadFull, "Timeout on data reading from the connection"},
      // 64 MB fill the socket buffers of both ends many times over.
      {"write to a peer that never reads", {"sleep:10"}, stWrite, "Timeout on data writing to the connection"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPyPeer peer(c.steps);
    ASSERT_GT(peer.Port(), 0);
    TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
    vio.SetTimeout(kTimeout);
    EXPECT_EQ(vio.GetSendTimeout(), kTimeout);
    vio.Connect();
    std::vector<uint8_t> buffer(c.step == stWrite ? 64 << 20 : 16);
    const auto start = std::chrono::steady_clock::now();
    int32_t n = 0;
    switch (c.step) {
      case stRead:
        n = vio.ReadNoWait(buffer.data(), 0, 16);
        break;
      case stReadFull:
        n = vio.Read(buffer.data(), 0, 16);
        break;
      case stWrite:
        n = vio.Write(buffer.data(), 0, static_cast<int32_t>(buffer.size()));
        break;
    }
    const double took = SecondsSince(start);
    EXPECT_GE(took, kTimeout * 0.9);
    EXPECT_LT(took, kTimeout * 1.5);
    EXPECT_LT(n, static_cast<int32_t>(buffer.size()));
    EXPECT_EQ(vio.LastErrorText().rfind(c.error, 0), 0u) << vio.LastErrorText();
    EXPECT_EQ(vio.LastErrorCode(), ETIMEDOUT);
  }
}

}  // namespace
}  // namespace kestro
