// HTTP responses: the status line, the headers and a body (plain, chunked, cut short) read
// from a transport that hands the bytes over in pieces whose sizes the input's first byte
// chooses.
#include <algorithm>
#include <cstring>

#include "FuzzCommon.h"
#include "dataaccess/CRVio.h"
#include "secure/web/CRHttp.h"

using namespace kestro;

namespace {

class TMemoryVio : public TCRVio {
  KESTRO_CLASS(TMemoryVio, TCRVio)
 public:
  TMemoryVio(std::string data, size_t piece) : data_(std::move(data)), piece_(std::max<size_t>(piece, 1)) {}
  ~TMemoryVio() override { CloseForDestroy(); }
  void Connect() override {}
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    const size_t n = std::min({data_.size() - pos_, static_cast<size_t>(std::max(count, 0)), piece_});
    std::memcpy(buffer + offset, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t WriteNoWait(const uint8_t*, int32_t, int32_t count) override { return count; }
  bool WaitForData(int32_t) override { return pos_ < data_.size(); }

 private:
  std::string data_;
  size_t piece_;
  size_t pos_ = 0;
};

}  // namespace

void FuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t piece = 1 + data[0] * 3;
  TScSecureConnectionParameters params;
  auto* connection = new TScSecureConnection();
  connection->InitializeWithVio(params, new TMemoryVio(fuzz::TextOf(data + 1, size - 1), piece));
  TScHttpWebResponse response;
  TScHttpWebResponseHelper::SetSecureConnection(&response, connection);
  fuzz::Attempt([&] {
    response.RetrieveHeaders();
    uint8_t buffer[64];
    for (int i = 0; i < 1000 && response.Read(buffer, 0, sizeof buffer) > 0; ++i) {
    }
    (void)response.ReadAsBytes();
  });
}
