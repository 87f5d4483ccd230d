#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/ForkedSuiteRunner.h"
#include "testsupport/TestEnvironment.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (const auto run = tavrin::testsupport::forkedSuiteRunFromArguments(argc, argv)) {
    return tavrin::testsupport::runSuiteInForkedChildren(*run);
  }
  tavrin::testsupport::isolateProcessEnvironment();
  const int result = RUN_ALL_TESTS();
  tavrin::testsupport::removeProcessEnvironment();
  return result;
}
