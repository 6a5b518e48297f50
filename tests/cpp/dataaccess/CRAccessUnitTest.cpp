#include <gtest/gtest.h>

#include <cstdlib>

#include "dataaccess/CRAccessSQLInfo.h"
#include "platform/Units.h"

namespace kestro {
namespace {

TEST(CRAccessUnitTest, DefaultSQLInfoExistsFromStartUpWithoutParserClass) {
  // No connection has been made in this test; the start-up made it.
  TSQLInfo* info = DefaultSQLInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ClassType(), TSQLInfo::StaticClass());
  EXPECT_EQ(info->ParserClass(), nullptr);
  EXPECT_EQ(DefaultSQLInfo(), info);
  EXPECT_EQ(info->Quote("a b"), "\"a b\"");
}

TEST(CRAccessUnitTest, DefaultSQLInfoIsFreedAtUnloadAndMadeAgainAtLoad) {
  // Unloading the units touches every unit of the process: run it in a child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FinalizeUnits();
        const bool freed = DefaultSQLInfo() == nullptr;
        InitializeUnits();
        const bool made = DefaultSQLInfo() != nullptr && DefaultSQLInfo()->ParserClass() == nullptr;
        std::_Exit(freed && made ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestro
