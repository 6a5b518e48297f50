// What the TLS tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/CRRNG.h"

#include "secure/foundation/ScUtils.h"

namespace kestro::sctest {

// Calls f and records a failure unless it raises EScError with the code.
template <class F>
void ExpectScErrorCode(F&& f, TScErrorCode code) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected code " << static_cast<int>(code);
  } catch (const EScError& e) {
    EXPECT_EQ(e.ErrorCode(), code) << e.Message();
  }
}

// A generator whose every byte is the same, so that padding and explicit IVs can be
// compared with a reference; installed with SetScRandom.
class TFixedRandom : public TInterfacedObject, public IScRandom {
 public:
  explicit TFixedRandom(uint8_t value) : value_(value) {}
  void Randomize(const TBytes&) override {}
  void Random(TBytes& buffer, int32_t offset, int32_t count) override {
    std::memset(buffer.data() + offset, value_, static_cast<size_t>(count));
  }
  void Random(void* address, int32_t count) override { std::memset(address, value_, static_cast<size_t>(count)); }

 private:
  uint8_t value_;
};

}  // namespace kestro::sctest
