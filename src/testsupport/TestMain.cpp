#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/TestEnvironment.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tavrin::testsupport::isolateProcessEnvironment();
  const int result = RUN_ALL_TESTS();
  tavrin::testsupport::removeProcessEnvironment();
  return result;
}
