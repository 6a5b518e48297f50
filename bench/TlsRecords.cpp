// The TLS record layer: protecting and unprotecting 16 KiB application-data records with
// AES-128-GCM and ChaCha20-Poly1305 (TLS 1.3 framing), beside the raw cipher transform over
// the same bytes with the same additional data and tag. Records are built in the output
// pipe's memory and decrypted in the receive message in place, so the ratio is the record
// layer's own cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "BenchReport.h"
#include "crypto/CRCipher.h"
#include "platform/Units.h"
#include "secure/tls/ScLayers.h"

namespace kestro {
namespace {

constexpr int32_t RecordData = 16384;

class TBenchLayer : public THandshakeLayer {
 public:
  TBenchLayer(TRecordLayer* recordLayer, TScSecurityOptions* options) : THandshakeLayer(recordLayer, options) {}
  void StartHandshake() override {}
  void Renegotiate() override {}
  void SendCloseNotify() override {}
  void ProcessMessage(THandshakeMessage&) override {}
  void ContinueHandshake(TScHandshakeType) override {}
  TScSSLStatus ProcessChangeCipherSpec(TRecordMessage&) override { return ssOK; }
  TScSSLStatus ProcessHandshakeRecord(TRecordMessage&) override { return ssOK; }
  TScSSLStatus ProcessAlert(TRecordMessage&) override { return ssOK; }
};

std::unique_ptr<TSymmetricAlgorithm> MakeCipher(bool chacha) {
  std::unique_ptr<TSymmetricAlgorithm> c;
  if (chacha) {
    c = std::make_unique<TCipher_Chacha20Poly1305>();
    c->SetKey(TBytes(32, 0x11));
  } else {
    c = std::make_unique<TCipher_Rijndael>();
    c->SetKey(TBytes(16, 0x11));
  }
  c->SetMode(cmGCM);
  return c;
}

struct TBenchRecords {
  explicit TBenchRecords(bool chacha) : data(RecordData, 0x5a) {
    options.Protocols = ProtocolBit(spTls13);
    writer = std::make_unique<TRecordLayer>(&options, &CreateHandshakeLayer<TBenchLayer>);
    reader = std::make_unique<TRecordLayer>(&options, &CreateHandshakeLayer<TBenchLayer>);
    writer->SetHandshaking(false);
    reader->SetHandshaking(false);
    writer->SetWriteCipher(MakeCipher(chacha), TBytes(12, 0x22), nullptr);
    reader->SetReadCipher(MakeCipher(chacha), TBytes(12, 0x22), nullptr);
  }
  // Sends one record and lets the pipe forget it; answers it as bytes when asked.
  void Protect(TBytes* copy = nullptr) {
    writer->Send(data.data(), RecordData, TScContentType::ctApplicationData);
    TScReadResult result;
    writer->OutputReader()->TryRead(result);
    if (copy != nullptr) *copy = result.Buffer->ToArray();
    writer->OutputReader()->AdvanceTo(result.Buffer->End());
  }

  TScSecurityOptions options;
  TBytes data;
  std::unique_ptr<TRecordLayer> writer;
  std::unique_ptr<TRecordLayer> reader;
};

void BM_RecordProtect(benchmark::State& state) {
  TBenchRecords records(state.range(0) != 0);
  for (auto _ : state) records.Protect();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * RecordData);
}
BENCHMARK(BM_RecordProtect)->Arg(0)->Arg(1);

// Each round copies the record into the receive message (as the transport would) and
// decrypts it there; the sequence is set back so that the same record reads again.
void BM_RecordUnprotect(benchmark::State& state) {
  TBenchRecords records(state.range(0) != 0);
  TBytes record;
  records.Protect(&record);
  TRecordMessage message;
  TReceiveBuffer appData(RecordData);
  message.EnsureSpace(static_cast<int32_t>(record.size()));
  for (auto _ : state) {
    std::memcpy(message.Data.data(), record.data(), record.size());
    message.ReadOffset = 0;
    message.WriteOffset = static_cast<int32_t>(record.size());
    records.reader->SetReadSequence(0);
    int32_t needed = 0;
    records.reader->ProcessReceived(message, appData, needed);
    appData.Read(nullptr, 0, RecordData);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * RecordData);
}
BENCHMARK(BM_RecordUnprotect)->Arg(0)->Arg(1);

// The raw transform: nonce, additional data, encryption in place and the tag.
void BM_RawSeal(benchmark::State& state) {
  std::unique_ptr<TSymmetricAlgorithm> c = MakeCipher(state.range(0) != 0);
  TBytes buffer(RecordData + 1, 0x5a);
  const TBytes nonce(12, 0x22);
  const TBytes aad(5, 0x17);
  for (auto _ : state) {
    c->SetIVRange(nonce.data(), 0, 12);
    c->SetAAD(aad);
    c->EncryptPtr(buffer.data(), buffer.data(), RecordData + 1);
    benchmark::DoNotOptimize(c->GetTag());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * RecordData);
}
BENCHMARK(BM_RawSeal)->Arg(0)->Arg(1);

// The same copy as the record benchmark, then the authenticated decryption in place.
void BM_RawOpen(benchmark::State& state) {
  std::unique_ptr<TSymmetricAlgorithm> c = MakeCipher(state.range(0) != 0);
  const TBytes nonce(12, 0x22);
  const TBytes aad(5, 0x17);
  TBytes sealed(RecordData + 1, 0x5a);
  c->SetIVRange(nonce.data(), 0, 12);
  c->SetAAD(aad);
  c->EncryptPtr(sealed.data(), sealed.data(), RecordData + 1);
  const TBytes tag = c->GetTag();
  TBytes buffer(sealed.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), sealed.data(), sealed.size());
    c->SetIVRange(nonce.data(), 0, 12);
    c->SetAAD(aad);
    c->SetTag(tag.data(), 0, 16);
    c->DecryptPtr(buffer.data(), buffer.data(), RecordData + 1);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * RecordData);
}
BENCHMARK(BM_RawOpen)->Arg(0)->Arg(1);

class TRatioReporter : public bench::TTimesReporter {
 public:
  void Finalize() override {
    TTimesReporter::Finalize();
    std::printf("\n%-40s %10s %10s %10s %8s\n", "16 KiB record", "record ns", "raw ns", "MB/s", "ratio");
    const char* names[] = {"AES-128-GCM", "ChaCha20-Poly1305"};
    for (const char* direction : {"protect", "unprotect"}) {
      const bool protect = direction[0] == 'p';
      ForEachArgument(protect ? "BM_RecordProtect" : "BM_RecordUnprotect", protect ? "BM_RawSeal" : "BM_RawOpen",
                      [&](const std::string& argument, double record, double raw) {
                        const std::string name = std::string(names[argument == "1" ? 1 : 0]) + " " + direction;
                        std::printf("%-40s %10.0f %10.0f %10.0f %7.2fx\n", name.c_str(), record, raw,
                                    record > 0 ? RecordData / record * 1e3 : 0.0, raw > 0 ? record / raw : 0.0);
                      });
    }
  }
};

}  // namespace
}  // namespace kestro

int main(int argc, char** argv) {
  kestro::InitializeUnits();
  kestro::TRatioReporter reporter;
  const int rc = kestro::bench::RunBenchmarks(argc, argv, reporter);
  kestro::FinalizeUnits();
  return rc;
}
