// What every fuzz target shares (included once, by the target's only source): the units
// start before the first input, and Attempt runs one reading step, where the library's own
// exceptions are a fine end; anything else (a crash, a sanitizer report, another exception)
// is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/Units.h"

namespace kestro::fuzz {

inline void StartUnits() {
  static const bool started = [] {
    InitializeUnits();
    return true;
  }();
  (void)started;
}

template <class F>
void Attempt(F&& step) {
  try {
    step();
  } catch (const Exception&) {
  }
}

inline TBytes BytesOf(const uint8_t* data, size_t size) { return TBytes(data, data + size); }
inline std::string TextOf(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace kestro::fuzz

// Each target defines FuzzOne(data, size), and may define FuzzStarted, run once after the
// units started and before the first input.
void FuzzOne(const uint8_t* data, size_t size);
void FuzzStarted() __attribute__((weak));

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestro::fuzz::StartUnits();
  if (&FuzzStarted != nullptr) FuzzStarted();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzOne(data, size);
  return 0;
}
