// Helpers of the time-zone tests: the message a call raises and TZ set for a scope.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Exceptions.h"

namespace kestro::tztest {

// The message of what the call raises ("" when it raises nothing).
template <class F>
std::string RaisedText(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// TZ for the life of the object.
class TZoneScope {
 public:
  explicit TZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TZoneScope() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  TZoneScope(const TZoneScope&) = delete;
  TZoneScope& operator=(const TZoneScope&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace kestro::tztest
