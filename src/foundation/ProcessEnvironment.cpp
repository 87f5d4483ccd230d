#include "foundation/ProcessEnvironment.h"

#include <cstdlib>

#include "platform/posix/AccountHome.h"

namespace tavrin::foundation {

bool isHostedByTestRunner() { return std::getenv(kTestRunnerVariable) != nullptr; }

std::optional<std::string> environmentValue(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

std::filesystem::path homeDirectory() {
  if (const auto home = environmentValue("HOME"); home && !home->empty()) return *home;
  return accountHomeDirectory();
}

}  // namespace tavrin::foundation
