#include <gtest/gtest.h>

#include "dataaccess/CRAccessCommand.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

// A command of a driver that names no map rules of its own gets the base collection
// once the type-mapping unit has started.
TEST(DefaultMapRules, BaseCommandsUseTheBaseCollection) {
  EXPECT_EQ(DefaultMapRulesClass(), TCRMapRules::StaticClass());
}

}  // namespace
}  // namespace kestro
