// Test helper: the seconds a step took, on the steady clock.
#pragma once

#include <chrono>

namespace kestro {

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kestro
