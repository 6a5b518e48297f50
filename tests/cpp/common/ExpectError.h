// Test helper: expects a call to raise one exception class with one message.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kestro {

// Calls f and records a failure unless it raises an E (or a class derived from it) whose
// Message() is message. Other exceptions pass through to the test.
template <class E, class F>
void ExpectError(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

}  // namespace kestro
