// main() of every C++ test executable: the load-time units start before the tests.
#include <gtest/gtest.h>

#include "platform/Units.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kestro::InitializeUnits();
  int rc = RUN_ALL_TESTS();
  kestro::FinalizeUnits();
  return rc;
}
