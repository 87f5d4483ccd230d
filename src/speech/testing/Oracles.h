#pragma once
// Running the reference scripts of src/speech/testing/oracles with Debian's
// /usr/bin/python3 over a folder of raw float32 files. Test code only.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "speech/testing/ExternalTools.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::testing {

template <typename Value>
void writeRaw(const std::filesystem::path& file, const std::vector<Value>& values) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(Value)));
}

// A fresh folder of the test process holding `inputs` as <name>.f32, after `script` ran on it.
inline std::filesystem::path runOracle(const std::string& script,
                                       const std::map<std::string, std::vector<float>>& inputs) {
  const std::filesystem::path folder = tavrin::testsupport::processSandbox() / ("oracle-" + script);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& [name, values] : inputs) writeRaw(folder / (name + ".f32"), values);
  const auto path = tavrin::testsupport::sourceDir() / "src/speech/testing/oracles" / script;
  runTool("/usr/bin/python3 " + quoted(path) + " " + quoted(folder));
  return folder;
}

}  // namespace vocalframe::testing
