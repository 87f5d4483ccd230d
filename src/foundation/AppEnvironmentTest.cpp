#include "foundation/AppEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/Uuid.h"

namespace tavrin::foundation {
namespace {

TEST(AppEnvironmentTest, NamesAreSanitized) {
  struct Case {
    std::string_view name, expected;
  };
  const Case cases[] = {
      {"xctest-host-4242", "xctest-host-4242"},
      {"My Test/Case 1", "My-Test-Case-1"},
      {"--a b--", "a-b"},
      {"\xc3\xa9t\xc3\xa9 x", "t-x"},
      {"/ /", ""},
      {"a.b_c", "a.b_c"},
  };
  for (const auto& c : cases) EXPECT_EQ(AppEnvironment::sanitizedName(c.name), c.expected) << c.name;
}

TEST(AppEnvironmentTest, SandboxFoldersSuiteAndLogAreFreshAndPrivate) {
  SeededRandomSource random(7);
  const auto sandbox = AppEnvironment::makeTestEnvironment("My Test/Case 1", random);
  SeededRandomSource replay(7);
  const auto rootUuid = Uuid::random(replay).uuidString();
  const auto suiteUuid = Uuid::random(replay).uuidString();
  const auto logUuid = Uuid::random(replay).uuidString();
  const auto root = std::filesystem::temp_directory_path() / ("TavrinTests-My-Test-Case-1-" + rootUuid);
  EXPECT_EQ(sandbox->cleanupRootURL(), root);
  EXPECT_EQ(sandbox->directories(), (AppDirectories{root / "Application Support", root / "Documents"}));
  EXPECT_EQ(sandbox->defaultsSuiteName(), "com.quorral.tavrin.tests.My-Test-Case-1." + suiteUuid);
  EXPECT_FALSE(std::filesystem::exists(root));

  auto& log = sandbox->diagnosticLog();
  EXPECT_EQ(log.sessionId(), "test-" + logUuid);
  EXPECT_EQ(log.logsDirectoryURL(), root / "Application Support" / "Tavrin" / "Logs");
  EXPECT_FALSE(log.emitDiskLogs());
  EXPECT_FALSE(log.emitUnifiedLogs());
  EXPECT_TRUE(log.redactSensitiveMetadata());
  EXPECT_EQ(log.maxFileSizeBytes(), 2'097'152);
  EXPECT_EQ(log.maxFileCount(), 3);
  log.log("app", DiagnosticLog::Level::info, "a.b", "kept");
  EXPECT_EQ(log.recentEntries(5).size(), 1u);

  EXPECT_TRUE(sandbox->defaults().dictionaryRepresentation().empty());
  sandbox->defaults().setBool("hasCompletedOnboarding", true);
  EXPECT_EQ(sandbox->credentialStore().load("llm_api_key"), CredentialState::missing());
  sandbox->credentialStore().save("k", "llm_api_key");
  const auto other = AppEnvironment::makeTestEnvironment("My Test/Case 1");
  EXPECT_NE(other->cleanupRootURL(), sandbox->cleanupRootURL());
  EXPECT_NE(other->defaultsSuiteName(), sandbox->defaultsSuiteName());
  EXPECT_EQ(other->credentialStore().load("llm_api_key"), CredentialState::missing());
  EXPECT_FALSE(other->defaults().contains("hasCompletedOnboarding"));
}

TEST(AppEnvironmentTest, LiveEnvironmentUsesTheUsersStores) {
  const auto& live = AppEnvironment::live();
  EXPECT_EQ(&live->diagnosticLog(), DiagnosticLog::shared().get());
  EXPECT_EQ(live->directories(), AppDirectories::live());
  EXPECT_FALSE(live->defaultsSuiteName());
  EXPECT_FALSE(live->cleanupRootURL());
  EXPECT_EQ(live->sharedDiagnosticLog()->sessionId().size(), 36u);
  live->defaults().setBool("hasCompletedOnboarding", true);
  live->defaults().flush();
  EXPECT_TRUE(std::filesystem::exists(xdgConfigHome() / "tavrin" / "com.quorral.tavrin.json"));
}

TEST(AppEnvironmentTest, PrivacyAndMutingSettingsHaveDefaultsUntilWritten) {
  UserDefaults defaults;
  EXPECT_TRUE(muteOtherAudioWhileRecording(defaults));
  EXPECT_TRUE(saveRecentContentOnThisMac(defaults, true));
  EXPECT_FALSE(saveRecentContentOnThisMac(defaults, false));
  defaults.setBool("audioPlayback.muteOtherAudioWhileRecording", false);
  defaults.setBool("privacy.saveRecentContentOnThisMac", false);
  EXPECT_FALSE(muteOtherAudioWhileRecording(defaults));
  EXPECT_FALSE(saveRecentContentOnThisMac(defaults, true));
  defaults.setBool("privacy.saveRecentContentOnThisMac", true);
  EXPECT_TRUE(saveRecentContentOnThisMac(defaults, false));
}

TEST(AppEnvironmentTest, EmptySanitizedNameLeavesTheSeparators) {
  const auto sandbox = AppEnvironment::makeTestEnvironment("***");
  EXPECT_EQ(sandbox->cleanupRootURL()->filename().string().rfind("TavrinTests--", 0), 0u);
  EXPECT_EQ(sandbox->defaultsSuiteName()->rfind("com.quorral.tavrin.tests..", 0), 0u);
}

TEST(AppEnvironmentTest, TestRunnerGetsTheOneTestEnvironmentUnlessOverridden) {
  const auto current = AppEnvironment::current();
  EXPECT_EQ(current, AppEnvironment::test());
  EXPECT_EQ(current, AppEnvironment::current());
  EXPECT_EQ(current->defaultsSuiteName()->rfind(
                "com.quorral.tavrin.tests.xctest-host-" + std::to_string(::getpid()) + ".", 0),
            0u);
  EXPECT_EQ(AppDirectories::current(), AppEnvironment::test()->directories());

  const auto custom = AppEnvironment::makeTestEnvironment("override");
  AppEnvironment::setOverride(custom);
  AppDirectories::setOverride(AppDirectories{"/data", "/docs"});
  EXPECT_EQ(AppEnvironment::current(), custom);
  EXPECT_EQ(AppDirectories::current(), (AppDirectories{"/data", "/docs"}));
  AppEnvironment::setOverride(nullptr);
  AppDirectories::setOverride(std::nullopt);
  EXPECT_EQ(AppEnvironment::current(), AppEnvironment::test());
}

}  // namespace
}  // namespace tavrin::foundation
