// Small helpers of the data-access tests.
#pragma once

#include <string>

#include "platform/Exceptions.h"

namespace kestro::test {

// The message of the error f raises, or "<no error>".
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "<no error>";
}

}  // namespace kestro::test
