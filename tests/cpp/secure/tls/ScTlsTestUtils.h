// What the TLS tests share.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace kestro::sctest
