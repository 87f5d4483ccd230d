#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/account/Account.h"
#include "app/formatting/Formatting.h"
#include "app/formatting/FormattingTestKit.h"
#include "formatting/ProviderStoreTestSupport.h"

namespace tavrin::app {
namespace {

using formatting::LLMProvider;
using formatting::testing::SwitchableCredentialStore;
using testing::AppStateKit;

constexpr const char* kLegacyKeys[] = {"azureResourceName", "azureDeploymentID", "ollamaModel", "ollamaURL"};

struct MigrationKit {
  MigrationKit() {
    kit.useCredentialStore(credentials);
    for (const char* key : kLegacyKeys) kit.defaults().setString(key, "old");
  }
  std::shared_ptr<AppState> make() { return kit.make(); }
  bool legacyKeysGone() {
    for (const char* key : kLegacyKeys)
      if (kit.defaults().contains(key)) return false;
    return true;
  }
  AppStateKit kit;
  std::shared_ptr<SwitchableCredentialStore> credentials = std::make_shared<SwitchableCredentialStore>();
};

TEST(CredentialMigrationTest, TheLegacyKeyLeavesTheSettingsOnlyOnceItIsSafe) {
  struct Case {
    std::string_view name;
    std::optional<std::string> legacy;
    std::optional<std::string> alreadyStored;
    bool storeUnavailable;
    bool savesFail;
    std::optional<std::string> storedAfter;  // what "llm_api_key" holds afterwards
    bool legacyStays;
    bool warned;
  };
  const Case cases[] = {
      {"moved", "sk-1", std::nullopt, false, false, "sk-1", false, false},
      {"already stored", "sk-1", "sk-0", false, false, "sk-0", false, false},
      {"empty legacy text", "", std::nullopt, false, false, std::nullopt, true, false},
      {"no legacy key", std::nullopt, std::nullopt, false, false, std::nullopt, false, false},
      // A failed save keeps the user's only copy for the next launch.
      {"save fails", "sk-1", std::nullopt, false, true, std::nullopt, true, true},
      // A store that cannot be read is not a store without the key: nothing is written.
      {"store locked", "sk-1", std::nullopt, true, false, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MigrationKit m;
    if (c.legacy) m.kit.defaults().setString("llmAPIKey", *c.legacy);
    if (c.alreadyStored) m.credentials->store.save(*c.alreadyStored, "llm_api_key");
    if (c.storeUnavailable) m.credentials->unavailable.insert("llm_api_key");
    m.credentials->failSaves = c.savesFail;
    auto state = m.make();
    EXPECT_EQ(m.credentials->store.loadIgnoringErrors("llm_api_key"), c.storedAfter);
    EXPECT_EQ(m.kit.defaults().contains("llmAPIKey"), c.legacyStays);
    EXPECT_TRUE(m.legacyKeysGone());
    const auto warnings = m.kit.records("llm.credentials.save");
    EXPECT_EQ(warnings.size(), c.warned ? 1U : 0U);
    if (c.warned) {
      EXPECT_EQ(warnings[0].category, "keychain");
      EXPECT_EQ(warnings[0].level, foundation::DiagnosticLog::Level::warning);
      EXPECT_TRUE(warnings[0].message.starts_with("Legacy migration keychain save failed: "));
    }
  }
}

// The key must be in place before the provider migration runs: it moves "llm_api_key" to
// the provider's own entry once and then never looks again.
TEST(CredentialMigrationTest, AnUpgradedLocalProviderKeepsItsKeyAndAICleanup) {
  MigrationKit m;
  auto& d = m.kit.defaults();
  d.setString("llmProvider", "anthropic");
  d.setString("llmAPIKey", "sk-ant");
  d.setBool("llmPostProcessingEnabled", true);
  d.setString("formattingMode", "local");
  auto state = m.make();
  EXPECT_EQ(m.credentials->store.loadIgnoringErrors("llm_api_key_anthropic"), "sk-ant");
  EXPECT_EQ(state->formatting().llmProviderStore().activeProvider(), LLMProvider::anthropic);
  EXPECT_FALSE(state->formatting().llmPostProcessingRuntimeDisabled().get());
  EXPECT_TRUE(m.kit.records("llm.config.skipped").empty());
  EXPECT_FALSE(d.contains("llmAPIKey"));
}

TEST(CredentialMigrationTest, LaunchCheckOfAICleanup) {
  struct Case {
    std::string_view name;
    bool enabled;
    std::string_view mode;
    std::optional<LLMProvider> provider;
    std::optional<std::string> key;
    bool keyUnavailable;
    bool disabled;
    std::optional<std::string> message;
    std::string_view category;
  };
  const Case cases[] = {
      {"off", false, "local", std::nullopt, std::nullopt, false, false, std::nullopt, ""},
      {"cloud", true, "cloud", std::nullopt, std::nullopt, false, false, std::nullopt, ""},
      {"local without provider", true, "local", std::nullopt, std::nullopt, false, true, std::nullopt, ""},
      {"ollama", true, "local", LLMProvider::ollama, std::nullopt, false, false, std::nullopt, ""},
      {"lmstudio", true, "local", LLMProvider::lmstudio, std::nullopt, false, false, std::nullopt, ""},
      {"saved key", true, "local", LLMProvider::groq, "gsk", false, false, std::nullopt, ""},
      {"missing key", true, "local", LLMProvider::groq, std::nullopt, false, true,
       "AI Cleanup runtime-disabled on launch: no saved API key for groq", "keychain"},
      {"locked keyring", true, "local", LLMProvider::groq, "gsk", true, true,
       "AI Cleanup runtime-disabled on launch: keychain error -25308 for groq", "keychain"},
      {"local model not ready", true, "local", LLMProvider::managedLocal, std::nullopt, false, true,
       "AI Cleanup runtime-disabled on launch: Tavrin Local is not ready", "llm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MigrationKit m;
    auto& d = m.kit.defaults();
    d.setBool("llmPostProcessingEnabled", c.enabled);
    d.setString("formattingMode", std::string(c.mode));
    d.setBool("llmConfigMigratedV2", true);
    if (c.provider) d.setString("llmActiveProvider", std::string(cleanup::rawValue(*c.provider)));
    if (c.key) m.credentials->store.save(*c.key, formatting::LLMProviderStore::apiKeyAccount(*c.provider));
    if (c.keyUnavailable)
      m.credentials->unavailable.insert(formatting::LLMProviderStore::apiKeyAccount(*c.provider));
    auto state = m.make();
    EXPECT_EQ(state->formatting().llmPostProcessingRuntimeDisabled().get(), c.disabled);
    const auto records = m.kit.records("llm.config.skipped");
    ASSERT_EQ(records.size(), c.message ? 1U : 0U);
    if (c.message) {
      EXPECT_EQ(records[0].message, *c.message);
      EXPECT_EQ(records[0].category, c.category);
    }
  }
}

TEST(CredentialMigrationTest, AvailabilityBeforeAFormattingAttempt) {
  AppStateKit kit;
  kit.services.tavrinAppConfig = testing::testAppConfig();
  auto state = kit.make();
  EXPECT_FALSE(state->formatting().isAIFormattingAvailable());  // cloud without a session
  state->account().tavrinCognitoTokens =
      backend::CognitoTokenBundle{"a", "i", std::string("r"), "Bearer", {}};
  EXPECT_TRUE(state->formatting().isAIFormattingAvailable());
  kit.reachability->reachable = false;
  EXPECT_FALSE(state->formatting().isAIFormattingAvailable());
  state->formatting().setFormattingMode(backend::FormattingMode::local);
  EXPECT_TRUE(state->formatting().isAIFormattingAvailable());
  FormattingTestKit::setLLMPostProcessingRuntimeDisabled(state->formatting(), true);
  EXPECT_FALSE(state->formatting().isAIFormattingAvailable());
}

}  // namespace
}  // namespace tavrin::app
