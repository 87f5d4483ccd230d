#pragma once
// Shared set-up of the runtime tests: the library from the deps folder (skipped
// with a reason outside CI when absent, a failure in CI) and a scratch folder.
// Test code only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/onnxruntime/OnnxModelRuntime.h"
#include "platform/onnxruntime/OnnxRuntimeLibrary.h"
#include "speech/testing/ExternalTools.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::platform::testing {

// The folder the deps script fills: TAVRIN_DEPS_DIR, else /opt/tavrin.
inline std::filesystem::path depsFolder() {
  const char* folder = std::getenv("TAVRIN_DEPS_DIR");
  return folder != nullptr && *folder != '\0' ? folder : "/opt/tavrin";
}

class OnnxRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The deps folder stands in for the app's setting; the environment override still wins.
    libraryPath = onnxRuntimeLibraryPath(depsFolder() / "onnxruntime" / "libonnxruntime.so.1");
    if (!std::filesystem::exists(libraryPath)) {
      if (vocalframe::testing::runningInCi())
        FAIL() << "ONNX Runtime missing at " << libraryPath << "; run scripts/install-deps";
      GTEST_SKIP() << "ONNX Runtime missing at " << libraryPath << "; run scripts/install-deps";
    }
    library = OnnxRuntimeLibrary::load(libraryPath);
    runtime = std::make_unique<OnnxModelRuntime>(library);
    folder = tavrin::testsupport::processSandbox() /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder);
  }

  std::filesystem::path libraryPath;
  std::shared_ptr<OnnxRuntimeLibrary> library;
  std::unique_ptr<OnnxModelRuntime> runtime;
  std::filesystem::path folder;
};

}  // namespace vocalframe::platform::testing
