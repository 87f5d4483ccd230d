#include "testsupport/TestEnvironment.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tavrin::testsupport {
namespace {

std::filesystem::path& sandboxPath() {
  static std::filesystem::path path;
  return path;
}

std::filesystem::path sandboxBase() {
  if (const char* base = std::getenv("TAVRIN_TEST_SANDBOX"); base != nullptr && *base != '\0') {
    std::filesystem::create_directories(base);
    return base;
  }
  return std::filesystem::temp_directory_path();
}

void setVariable(const char* name, const std::filesystem::path& value) {
  std::filesystem::create_directories(value);
  ::setenv(name, value.c_str(), 1);
}

}  // namespace

void isolateProcessEnvironment() {
  std::string pattern = (sandboxBase() / "tavrin-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a private test folder under " + pattern);
  }
  sandboxPath() = pattern;
  const auto& root = sandboxPath();
  setVariable("HOME", root / "home");
  setVariable("XDG_CONFIG_HOME", root / "config");
  setVariable("XDG_DATA_HOME", root / "data");
  setVariable("XDG_CACHE_HOME", root / "cache");
  setVariable("XDG_RUNTIME_DIR", root / "run");
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  // The speech runtime's usage reporting stays off, set before any test starts a thread
  // (the runtime's own loader sets it too).
  ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
  // The app's sandbox switch: under tests nothing launches and the updater stays inert.
  ::setenv("XCTestConfigurationFilePath", "tavrin-tests", 1);
}

void removeProcessEnvironment() {
  if (sandboxPath().empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(sandboxPath(), ignored);
  sandboxPath().clear();
}

const std::filesystem::path& processSandbox() { return sandboxPath(); }

std::filesystem::path sourceDir() {
  if (const char* dir = std::getenv("TAVRIN_SOURCE_DIR"); dir != nullptr && *dir != '\0') return dir;
  return TAVRIN_SOURCE_DIR_DEFAULT;
}

std::filesystem::path sharedTestData() {
  const auto candidate = sourceDir().parent_path() / "shared" / "testdata";
  std::error_code ec;
  return std::filesystem::is_directory(candidate, ec) ? candidate : std::filesystem::path{};
}

}  // namespace tavrin::testsupport
