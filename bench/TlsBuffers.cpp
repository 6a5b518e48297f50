// The TLS byte buffers: the receive buffer's write-then-read throughput for 1 KiB and
// 16 KiB pieces, and building a 2 KiB ClientHello-like body in a handshake message, each
// as a ratio to a plain memcpy of the same bytes into a preallocated std::vector.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchReport.h"
#include "secure/tls/ScReceiveBuffer.h"
#include "secure/tls/ScSSLMessages.h"

namespace kestro {
namespace {

// The source and the target of every copy, in one array 1 KiB apart beyond the piece: a
// target that lies just above its source modulo 4 KiB (as two vectors allocated one after
// the other do) makes the copy run twentyfold slower here, which would flatter the buffer
// under test.
struct TCopyArea {
  explicit TCopyArea(size_t n) : n_(n), bytes(2 * n + 1024, 0x5a) {}
  const uint8_t* source() const { return bytes.data(); }
  uint8_t* target() { return bytes.data() + n_ + 1024; }
  size_t n_;
  std::vector<uint8_t> bytes;
};

// The reference: one copy of the piece into a preallocated vector.
void BM_MemcpyWriteRead(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  TCopyArea area(n);
  for (auto _ : state) {
    std::memcpy(area.target(), area.source(), n);
    benchmark::DoNotOptimize(area.target());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpyWriteRead)->Arg(1024)->Arg(16384);

// Write, then read into a preallocated vector: two copies.
void BM_ReceiveBufferWriteRead(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  TCopyArea area(static_cast<size_t>(n));
  TReceiveBuffer buffer(16384);
  for (auto _ : state) {
    buffer.Write(area.source(), 0, n);
    benchmark::DoNotOptimize(buffer.Read(area.target(), 0, n));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReceiveBufferWriteRead)->Arg(1024)->Arg(16384);

// A ClientHello-like body of 2048 bytes: version, random, session id, 16 suites,
// compression, then an extension block of length-prefixed vectors patched in afterwards.
constexpr int32_t HelloSize = 2048;

void BuildHello(THandshakeMessage& m, const TBytes& random, const TBytes& sessionId, const TBytes& value) {
  m.Init(htClientHello);
  m.WriteInt16(0x0303);
  m.WriteBuf(random);
  m.WriteBuf8(sessionId);
  m.WriteInt16(32);
  for (uint16_t suite = 0; suite < 16; ++suite) m.WriteInt16(static_cast<uint16_t>(0x1301 + suite));
  m.WriteInt8(1);
  m.WriteInt8(0);
  const int32_t block = m.WriteOffset();
  m.Reserve(2);
  while (m.WriteOffset() - m.BodyOffset() + 8 + static_cast<int32_t>(value.size()) <= HelloSize) {
    m.WriteInt16(0x0a0a);
    m.WriteBuf16(value);
  }
  // The rest as one padding extension of zeros.
  const int32_t rest = HelloSize - (m.WriteOffset() - m.BodyOffset());
  m.WriteInt16(21);
  m.WriteInt16(static_cast<uint16_t>(rest - 4));  // below HelloSize
  const int32_t at = m.WriteOffset();
  m.Reserve(rest - 4);
  std::memset(m.Data().data() + at, 0, static_cast<size_t>(rest - 4));
  m.WriteInt16At(static_cast<uint32_t>(m.WriteOffset() - block - 2), block);
  m.Complete();
}

void BM_MemcpyHello(benchmark::State& state) {
  TCopyArea area(HelloSize + 4);
  for (auto _ : state) {
    std::memcpy(area.target() + 4, area.source(), HelloSize);
    benchmark::DoNotOptimize(area.target());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * HelloSize);
}
BENCHMARK(BM_MemcpyHello);

void BM_HandshakeMessageHello(benchmark::State& state) {
  const TBytes random(32, 1), sessionId(32, 2), value(28, 3);
  THandshakeMessage m;
  for (auto _ : state) {
    BuildHello(m, random, sessionId, value);
    benchmark::DoNotOptimize(m.Data().data());
  }
  if (m.WriteOffset() - m.BodyOffset() != HelloSize) state.SkipWithError("the body is not 2048 bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * HelloSize);
}
BENCHMARK(BM_HandshakeMessageHello);

// The console output, then each buffer's time as a ratio to its memcpy reference.
class TRatioReporter : public bench::TTimesReporter {
 public:
  void Finalize() override {
    TTimesReporter::Finalize();
    std::printf("\n%-36s %12s %12s %8s\n", "measure", "buffer ns", "memcpy ns", "ratio");
    ForEachArgument("BM_ReceiveBufferWriteRead", "BM_MemcpyWriteRead",
                    [](const std::string& argument, double buffer, double copy) {
                      std::printf("%-36s %12.1f %12.1f %7.2fx\n",
                                  ("receive buffer write+read " + argument).c_str(), buffer, copy,
                                  copy > 0 ? buffer / copy : 0.0);
                    });
    const double hello = Time("BM_HandshakeMessageHello"), copy = Time("BM_MemcpyHello");
    if (hello > 0 && copy > 0) {
      std::printf("%-36s %12.1f %12.1f %7.2fx\n", "handshake message 2 KiB hello", hello, copy, hello / copy);
    }
  }
};

}  // namespace
}  // namespace kestro

int main(int argc, char** argv) {
  kestro::TRatioReporter reporter;
  return kestro::bench::RunBenchmarks(argc, argv, reporter);
}
