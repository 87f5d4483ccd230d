#pragma once
// The composition environment a process works with: its settings store, directories,
// credential store and diagnostic log. A normal run uses the live one (the settings file, the
// user's folders, the keyring, the shared log); a process hosted by a test runner uses a
// sandbox (empty in-memory settings, a private folder under the temporary directory, an
// in-memory credential store, a log that writes no files and no system log).
// Immutable after construction; any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/AppDirectories.h"
#include "foundation/CredentialStore.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/RandomSource.h"
#include "foundation/UserDefaults.h"

namespace tavrin::foundation {

class AppEnvironment {
 public:
  AppEnvironment(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<CredentialStore> credentialStore,
                 AppDirectories directories, std::shared_ptr<DiagnosticLog> diagnosticLog,
                 std::optional<std::string> defaultsSuiteName,
                 std::optional<std::filesystem::path> cleanupRootURL);

  UserDefaults& defaults() const { return *defaults_; }
  // For services that keep the settings store beyond one call (the shortcut store).
  const std::shared_ptr<UserDefaults>& sharedDefaults() const { return defaults_; }
  CredentialStore& credentialStore() const { return *credentialStore_; }
  const AppDirectories& directories() const { return directories_; }
  DiagnosticLog& diagnosticLog() const { return *diagnosticLog_; }
  const std::shared_ptr<DiagnosticLog>& sharedDiagnosticLog() const { return diagnosticLog_; }
  // The name of the sandbox's user-defaults suite; none for the live environment.
  const std::optional<std::string>& defaultsSuiteName() const { return defaultsSuiteName_; }
  // The sandbox's root folder, for whoever removes it; none for the live environment.
  const std::optional<std::filesystem::path>& cleanupRootURL() const { return cleanupRootURL_; }

  // Built once each, on first use.
  static const std::shared_ptr<AppEnvironment>& live();
  static const std::shared_ptr<AppEnvironment>& test();
  // The override when set; else the test environment under a test runner; else live.
  static std::shared_ptr<AppEnvironment> current();
  static void setOverride(std::shared_ptr<AppEnvironment> environment);

  // A new, independent sandbox; nothing is created on disk.
  static std::shared_ptr<AppEnvironment> makeTestEnvironment(
      std::string_view name, RandomSource& random = SystemRandomSource::shared());
  // Every run of characters outside A-Z, a-z, 0-9, ".", "_" and "-" becomes one "-";
  // "-" is then stripped from both ends.
  static std::string sanitizedName(std::string_view name);

 private:
  std::shared_ptr<UserDefaults> defaults_;
  std::shared_ptr<CredentialStore> credentialStore_;
  AppDirectories directories_;
  std::shared_ptr<DiagnosticLog> diagnosticLog_;
  std::optional<std::string> defaultsSuiteName_;
  std::optional<std::filesystem::path> cleanupRootURL_;
};

// The live settings suite, stored as $XDG_CONFIG_HOME/tavrin/com.quorral.tavrin.json.
inline constexpr const char* kStandardDefaultsSuite = "com.quorral.tavrin";

// "privacy.saveRecentContentOnThisMac", or `whenNeverWritten` while the key was never written.
bool saveRecentContentOnThisMac(const UserDefaults& defaults, bool whenNeverWritten);
// "audioPlayback.muteOtherAudioWhileRecording", true while the key was never written.
bool muteOtherAudioWhileRecording(const UserDefaults& defaults);

}  // namespace tavrin::foundation
