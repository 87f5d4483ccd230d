#pragma once
// Facts about how this process was started that decide its run mode. Any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::foundation {

// The variable whose presence (whatever its value) marks a process hosted by a test
// runner: such a process uses a sandboxed environment and starts nothing outside itself.
inline constexpr const char* kTestRunnerVariable = "XCTestConfigurationFilePath";

bool isHostedByTestRunner();

// The value of an environment variable, or none when it is unset.
std::optional<std::string> environmentValue(const char* name);

// The user's home folder: $HOME, else the account's home from the user database.
std::filesystem::path homeDirectory();

}  // namespace tavrin::foundation
