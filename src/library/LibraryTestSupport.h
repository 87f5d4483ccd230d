#pragma once
// Test helpers of the library area: fixed identifiers, a private folder per test, a
// quiet log and reading stored bytes. Test code only.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/CapturingLogSink.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/Uuid.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::library::testing {

// A fixed identifier whose last byte is `n`.
inline foundation::Uuid uuidNumber(std::uint8_t n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return foundation::Uuid(bytes);
}

// An empty folder of its own for the running test.
inline std::filesystem::path freshTestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto folder =
      testsupport::processSandbox() / "library" / (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// A log that writes no files and hands its system-log records to `journal`.
inline foundation::DiagnosticLog::Options testLogOptions(const std::filesystem::path& folder,
                                                         foundation::CapturingLogSink& journal,
                                                         const runtime::Clock* clock = nullptr) {
  foundation::DiagnosticLog::Options options;
  options.logsDirectory = folder / "logs";
  options.emitDiskLogs = false;
  options.unifiedLogSink = &journal;
  options.clock = clock;
  return options;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace tavrin::library::testing
