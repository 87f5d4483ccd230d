#pragma once
// Test-process isolation: every test binary runs with a private HOME and private
// XDG folders, so no test writes into a user's settings, logs, history or keyring.
// Set up once from main() before any test runs; any thread may read the paths.

#include <filesystem>

namespace tavrin::testsupport {

// Creates a fresh folder for this process and points HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR into it; sets ORT_DISABLE_TELEMETRY=1.
void isolateProcessEnvironment();

// Removes the folder made by isolateProcessEnvironment(); idempotent.
void removeProcessEnvironment();

// The private folder of this process (empty before isolation).
const std::filesystem::path& processSandbox();

// The source tree, for tests that read checked-in fixtures or shared test data.
std::filesystem::path sourceDir();

// The shared reference data folder (../shared/testdata beside the checkout),
// or an empty path when it is absent.
std::filesystem::path sharedTestData();

}  // namespace tavrin::testsupport
