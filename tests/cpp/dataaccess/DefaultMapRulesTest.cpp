#include <gtest/gtest.h>

#include <cstdlib>

#include "dataaccess/CRAccessCommand.h"
#include "platform/Units.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

// A command of a driver that names no map rules of its own gets the base collection
// once the type-mapping unit has started.
TEST(DefaultMapRules, BaseCommandsUseTheBaseCollection) {
  EXPECT_EQ(DefaultMapRulesClass(), TCRMapRules::StaticClass());
}

// The data-access unit sets the default at start-up and clears it at shut-down, after the
// type-mapping unit has started and before it stops.
TEST(DefaultMapRules, SetByTheDataAccessStartUpAndClearedAtUnload) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FinalizeUnits();
        const bool cleared = DefaultMapRulesClass() == nullptr;
        InitializeUnits();
        const bool set = DefaultMapRulesClass() == TCRMapRules::StaticClass();
        std::_Exit(cleared && set ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestro
