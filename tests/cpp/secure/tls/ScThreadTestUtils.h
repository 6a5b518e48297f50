// What the tests of threads, events and pipes share: bounded waits and helper threads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "platform/Threads.h"

namespace kestro {

constexpr uint32_t kBound = 10000;  // ms: only keeps a broken build from hanging

// Waits for the event; a wait that runs out of time ends the test program, since a thread
// is stuck and the test could not be torn down.
inline void WaitOrDie(TEvent& event, const char* what) {
  if (event.WaitFor(kBound) != wrSignaled) {
    std::fprintf(stderr, "timed out waiting for %s\n", what);
    std::abort();
  }
}

// Runs fn on a thread of its own; Join waits (bounded) for its end.
class TRunner {
 public:
  template <class F>
  explicit TRunner(F fn) : thread_([this, fn] {
      try {
        fn();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "a helper thread raised: " << e.what();
      }
      done_.SetEvent();
    }) {}
  ~TRunner() { Join(); }
  void Join() {
    if (!thread_.joinable()) return;
    WaitOrDie(done_, "a helper thread");
    thread_.join();
  }
  bool Finished() { return done_.WaitFor(0) == wrSignaled; }

 private:
  TEvent done_{true, false};
  std::thread thread_;
};

}  // namespace kestro
