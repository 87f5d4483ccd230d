#pragma once
// What the model downloader's tests share: a fake hub serving the recogniser's repository, the
// captured log, the waits of the back-off, and a models folder of each test's own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/CapturingLogSink.h"
#include "foundation/UnifiedLog.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/testing/FakeModelHub.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::foundation {

inline const std::string kParakeet = "istupakov/parakeet-tdt-0.6b-v3-onnx";

inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DownloadUtilsTest : public ::testing::Test {
 protected:
  static void unsetTokenVariables() {
    for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN"})
      ::unsetenv(name);
  }
  void SetUp() override {
    ModelRegistry::setBaseURLOverride("http://hub.test");
    AppLogger::setSystemLogSink(log);
    unsetTokenVariables();
    models = tavrin::testsupport::processSandbox() /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    // A test that sets a token must not hand it to the tests of other files in this process.
    unsetTokenVariables();
    ModelRegistry::setBaseURLOverride(std::nullopt);
    AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog());
  }

  // The recogniser's repository: four models (the encoder with external weights) and its vocabulary.
  void addParakeet() {
    for (const char* name : {"Preprocessor.onnx", "Decoder.onnx", "JointDecision.onnx"}) {
      hub.addFile(kParakeet, name, std::string("graph of ") + name);
    }
    hub.addFile(kParakeet, "Encoder.onnx", "encoder graph");
    hub.addFile(kParakeet, "Encoder.onnx.data", std::string(5000, 'w'));
    hub.addFile(kParakeet, "parakeet_vocab.json", "{}");
    hub.addFile(kParakeet, "README.md", "not needed");
  }

  DownloadUtils downloader() {
    return DownloadUtils(hub, [this](std::chrono::duration<double> wait) { waits.push_back(wait.count()); });
  }

  vocalframe::testing::FakeModelHub hub;
  tavrin::foundation::CapturingLogSink log;
  std::vector<double> waits;
  std::filesystem::path models;
};

}  // namespace vocalframe::foundation
