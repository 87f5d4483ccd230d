#include "platform/onnxruntime/OnnxRuntimeLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/ChildProcess.h"
#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyOnnxModels.h"

namespace vocalframe::platform::testing {
namespace {

namespace fs = std::filesystem;

// What the runtime's usage-reporting client keeps below `folder`: its folder in the cache
// (Microsoft/DeveloperTools/.onnxruntime), its store of queued reports, the device id it
// made up and its session file in the temporary folder.
std::vector<std::string> telemetryFilesBelow(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "Microsoft" || name.starts_with("onnxruntime.db") || name.starts_with("deviceid") ||
        name == ".ses")
      found.push_back(fs::relative(entry.path(), folder).string());
  }
  return found;
}

// A process that creates the runtime's environment and sessions through our layer (one that
// loads, one from a file that does not parse) under a fresh home leaves no trace of the
// runtime's usage reporting there: not with the switch unset, nor with a user's "0".
TEST_F(OnnxRuntimeTest, ARuntimeUnderAFreshHomeKeepsNoTelemetryStore) {
  writeMatMulSoftmax(folder / "good.onnx");
  std::ofstream(folder / "broken.onnx") << "not a model";
  struct Case {
    std::string name;
    std::string variable;  // as /usr/bin/env unsets or sets it, after its options
  };
  for (const Case& c : {Case{"unset", "-u" + std::string(kOnnxRuntimeTelemetryVariable)},
                        Case{"zero", std::string(kOnnxRuntimeTelemetryVariable) + "=0"}}) {
    SCOPED_TRACE(c.name);
    const fs::path fresh = folder / c.name;
    fs::create_directories(fresh / "home");
    fs::create_directories(fresh / "tmp");
    const auto outcome = tavrin::foundation::runAndCollect(
        "/usr/bin/env",
        {"-uXDG_CACHE_HOME", c.variable, "HOME=" + (fresh / "home").string(),
         "TMPDIR=" + (fresh / "tmp").string(), TAVRIN_ONNXRUNTIME_PROBE, libraryPath.string(),
         (folder / "good.onnx").string(), (folder / "broken.onnx").string()},
        {.workingDirectory = fresh});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.output;
    EXPECT_THAT(outcome.output, ::testing::HasSubstr("good.onnx: loaded"));
    EXPECT_THAT(outcome.output, ::testing::ContainsRegex("broken.onnx: .*[Pp]rotobuf parsing failed"));
    EXPECT_FALSE(fs::exists(fresh / "home" / ".cache" / "Microsoft"));
    EXPECT_THAT(telemetryFilesBelow(fresh), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
