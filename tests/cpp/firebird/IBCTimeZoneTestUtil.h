// Helpers of the time-zone tests: the message a call raises, TZ set for a scope and the
// offset-mode fixture over the installed client.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "FbTestEnv.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCTimeZone.h"
#include "platform/DateTime.h"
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

constexpr uint16_t kBerlinID = 65000;
constexpr uint16_t kKolkataID = 64990;

// Offset-mode utilities over the installed client, with a zone list (Berlin, Kolkata) and
// a stub offset lookup. The installed client's library object gets these utilities for the
// test, so that value objects bound to it convert through them.
class TOffsetModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gds_ = fbtest::RealClient();
    ASSERT_TRUE(gds_->OOApi) << "the installed client has no object API";
    saved_ = gds_->OOApi->TimeZoneUtils;
    utils_ = new TTimeZoneUtils(gds_->OOApi.get());
    utils_->SetHasRegionNames(false);
    utils_->ZoneList.Add(std::to_string(kBerlinID) + "=Europe/Berlin");
    utils_->ZoneList.Add(std::to_string(kKolkataID) + "=Asia/Kolkata");
    utils_->ZoneList.Add("64980=Europe/Berlin");  // a later duplicate is not found
    utils_->ZoneListLoaded = true;
    gds_->OOApi->TimeZoneUtils = utils_;
    connection_ = std::make_unique<TGDSConnection>();
    connection_->BindGDS(gds_);
    saved_lookup_ = GDSZoneOffsetLookup;
    GDSZoneOffsetLookup = &StubLookup;
    lookups_ = 0;
  }
  void TearDown() override {
    GDSZoneOffsetLookup = saved_lookup_;
    if (gds_ != nullptr && gds_->OOApi) gds_->OOApi->TimeZoneUtils = saved_;
    delete utils_;
  }

  // Berlin: +01:00 in January, +02:00 from April to September; Kolkata +05:30.
  static int32_t StubLookup(TGDSConnection*, const AnsiString& name, TDateTime moment) {
    ++lookups_;
    last_moment_ = moment;
    if (name == "Asia/Kolkata") return 330;
    Word y, m, d;
    DecodeDate(moment, y, m, d);
    return m >= 4 && m <= 9 ? 120 : 60;
  }

  TGDS* gds_ = nullptr;
  TTimeZoneUtils* saved_ = nullptr;
  TTimeZoneUtils* utils_ = nullptr;
  std::unique_ptr<TGDSConnection> connection_;
  TGDSZoneOffsetLookup saved_lookup_ = nullptr;
  static inline int lookups_ = 0;
  static inline TDateTime last_moment_ = 0;
};

}  // namespace kestro::tztest
