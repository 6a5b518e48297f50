// The seeded fuzz driver of tests/fuzz run inside the embedded interpreter, so that CI runs
// it under the address and undefined-behaviour sanitizers: random connection strings, SQL
// texts and parameter values through the module on an embedded database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PythonTestEnv.h"

namespace kestro::test {
namespace {

TEST(PythonFuzz, ConnectionStringsSqlTextsAndParameterValues) {
  const char* source = std::getenv("KESTRO_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "KESTRO_SOURCE_DIR names the source tree";
  if (!std::filesystem::exists("/usr/bin/isql-fb")) GTEST_SKIP() << "isql-fb is not installed";
  const std::string folder = std::string(source) + "/tests/fuzz";
  Exec("import sys\n"
       "if " + std::string("'") + folder + "' not in sys.path: sys.path.insert(0, '" + folder + "')\n"
       "import fuzz_module\n"
       "fuzz_counts = fuzz_module.run(fb, 20240607, 3000)\n");
  TPyRef cases = Eval("sum(fuzz_counts.values())");
  ASSERT_TRUE(cases);
  EXPECT_EQ(PyLong_AsLong(cases.Get()), 3000);
  // Enough of the cases went all the way, so that the run is more than its errors.
  TPyRef worked = Eval("fuzz_counts['statements']");
  ASSERT_TRUE(worked);
  EXPECT_GT(PyLong_AsLong(worked.Get()), 500);
}

}  // namespace
}  // namespace kestro::test
