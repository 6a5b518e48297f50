// A transport over the bytes of one input for the targets that read from a connection: each
// read hands over at most one piece (of a size the input chooses), writes are taken whole
// and dropped.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "net/CRVio.h"

namespace kestro::fuzz {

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

}  // namespace kestro::fuzz
