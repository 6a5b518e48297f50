// The description of an enumeration: names by ordinal and ordinals by name.
#include <gtest/gtest.h>

#include "platform/EnumTypeInfo.h"

namespace kestro {
namespace {

TEST(EnumTypeInfo, NamesByOrdinalAndOrdinalsByName) {
  const TEnumTypeInfo info("TColor", {"clRed", nullptr, "clBlue"});
  EXPECT_EQ(info.TypeName(), "TColor");
  EXPECT_EQ(info.Count(), 3);

  struct {
    int64_t ordinal;
    bool found;
    const char* name;
  } const byOrdinal[] = {
      {0, true, "clRed"}, {1, true, ""},   // a missing name is the empty one
      {2, true, "clBlue"}, {3, false, "kept"}, {-1, false, "kept"},
      {int64_t{1} << 32, false, "kept"},  // not cut to 32 bits
  };
  for (const auto& c : byOrdinal) {
    AnsiString name = "kept";
    EXPECT_EQ(info.TryGetName(c.ordinal, name), c.found) << c.ordinal;
    EXPECT_EQ(name, c.name) << c.ordinal;
  }

  struct {
    const char* name;
    int32_t ordinal;
  } const byName[] = {
      {"clBlue", 2}, {"CLBLUE", 2}, {"clred", 0}, {"", 1}, {"clGreen", -1}, {"clBlue ", -1},
  };
  for (const auto& c : byName) EXPECT_EQ(info.IndexOfName(c.name), c.ordinal) << c.name;
}

}  // namespace
}  // namespace kestro
