#include <gtest/gtest.h>

#include "formatting/ProviderStoreTestSupport.h"

namespace tavrin::formatting {
namespace {

using foundation::CredentialState;

class LLMProviderStoreMigrationTest : public ::testing::Test, public testing::StoreFixture {
 protected:
  void storeLegacy(std::optional<std::string> provider, std::optional<std::string> url = std::nullopt,
                   std::optional<std::string> model = std::nullopt,
                   std::optional<bool> enabled = std::nullopt) {
    if (provider) defaults.setString("llmProvider", *provider);
    if (url) defaults.setString("llmBaseURL", *url);
    if (model) defaults.setString("llmModelName", *model);
    if (enabled) defaults.setBool("llmPostProcessingEnabled", *enabled);
  }
  std::vector<std::string> journalMessages() { return journal.messages(); }
};

TEST_F(LLMProviderStoreMigrationTest, MovesTheLegacyProviderWithFormattingOn) {
  storeLegacy("anthropic", std::nullopt, std::nullopt, true);
  credentials.store.save("sk-ant", "llm_api_key");
  LLMProviderStore store = make();
  store.migrateLegacyConfiguration();
  const auto config = store.configs().at(LLMProvider::anthropic);
  EXPECT_EQ(config.baseURL, "https://api.anthropic.com/v1");
  EXPECT_EQ(config.selectedModel, "claude-haiku-4-5-20251001");
  EXPECT_EQ(config.runtimeKind, LLMRuntimeKind::anthropic);
  EXPECT_EQ(config.lastVerified, main.clock().now());
  EXPECT_EQ(credentials.store.load("llm_api_key_anthropic"), CredentialState::saved("sk-ant"));
  EXPECT_TRUE(credentials.store.load("llm_api_key").isMissing());
  EXPECT_EQ(store.activeProvider(), LLMProvider::anthropic);
  EXPECT_TRUE(store.apiKey(LLMProvider::anthropic).isSaved());
  for (const char* key : {"llmProvider", "llmBaseURL", "llmModelName"}) EXPECT_FALSE(defaults.contains(key));
  EXPECT_TRUE(defaults.boolean("llmPostProcessingEnabled"));
  EXPECT_TRUE(defaults.boolean("llmConfigMigratedV2"));
  EXPECT_EQ(journalMessages(), (std::vector<std::string>{"Migrated API key to llm_api_key_anthropic",
                                                         "Migrated legacy LLM config: provider=anthropic"}));
  for (const auto& record : journal.records()) EXPECT_EQ(record.category, "providerStore");
}

TEST_F(LLMProviderStoreMigrationTest, FormattingOffKeepsTheActiveProviderAndTrimsTheURL) {
  storeLegacy("ollama", "http://10.0.0.2:11434/v1/", "mistral");
  LLMProviderStore store = make();
  store.setActiveProvider(LLMProvider::groq);
  store.migrateLegacyConfiguration();
  const auto config = store.configs().at(LLMProvider::ollama);
  EXPECT_EQ(config.baseURL, "http://10.0.0.2:11434/v1");
  EXPECT_EQ(config.selectedModel, "mistral");
  EXPECT_EQ(config.lastVerified, std::nullopt);
  EXPECT_EQ(config.runtimeKind, LLMRuntimeKind::ollama);
  EXPECT_EQ(store.activeProvider(), LLMProvider::groq);
}

TEST_F(LLMProviderStoreMigrationTest, NothingToMigrateSetsOnlyTheFlag) {
  for (std::optional<std::string> provider :
       {std::optional<std::string>{}, std::optional<std::string>{"Groq"}}) {
    defaults.removeAll();
    journal.clear();
    storeLegacy(provider, "https://x", "m", true);
    credentials.store.save("k", "llm_api_key");
    LLMProviderStore store = make();
    store.migrateLegacyConfiguration();
    EXPECT_TRUE(defaults.boolean("llmConfigMigratedV2"));
    EXPECT_TRUE(store.configs().empty());
    EXPECT_EQ(defaults.string("llmBaseURL"), "https://x");
    EXPECT_EQ(defaults.string("llmProvider"), provider);
    EXPECT_TRUE(credentials.store.load("llm_api_key").isSaved());
    EXPECT_EQ(journalMessages(), std::vector<std::string>{"No legacy LLM config to migrate"});
  }
}

TEST_F(LLMProviderStoreMigrationTest, RunsOnceAndNeverOnTheCommandModeStore) {
  storeLegacy("groq", std::nullopt, std::nullopt, true);
  LLMProviderStore command = make("commandMode");
  command.migrateLegacyConfiguration();
  EXPECT_EQ(defaults.string("llmProvider"), "groq");
  EXPECT_FALSE(defaults.contains("commandMode.llmConfigMigratedV2"));
  EXPECT_TRUE(command.configs().empty());

  LLMProviderStore store = make();
  store.migrateLegacyConfiguration();
  storeLegacy("openai", std::nullopt, std::nullopt, true);
  store.migrateLegacyConfiguration();
  EXPECT_EQ(store.configs().size(), 1u);
  EXPECT_EQ(store.activeProvider(), LLMProvider::groq);
}

TEST_F(LLMProviderStoreMigrationTest, TheOnlyCopyOfAKeyIsNeverDeleted) {
  struct Case {
    bool unreadable;
    bool failSave;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    defaults.removeAll();
    journal.clear();
    credentials.unavailable.clear();
    credentials.store.remove("llm_api_key_openai");
    storeLegacy("openai", std::nullopt, std::nullopt, true);
    credentials.store.save("sk-only", "llm_api_key");
    if (c.unreadable) credentials.unavailable.insert("llm_api_key");
    credentials.failSaves = c.failSave;
    LLMProviderStore store = make();
    store.migrateLegacyConfiguration();
    credentials.unavailable.clear();
    EXPECT_EQ(credentials.store.load("llm_api_key"), CredentialState::saved("sk-only"));
    EXPECT_TRUE(credentials.store.load("llm_api_key_openai").isMissing());
    EXPECT_TRUE(store.configs().contains(LLMProvider::openai));
    // The move is tried again at a later start, with the legacy values still there.
    EXPECT_FALSE(defaults.boolean("llmConfigMigratedV2"));
    EXPECT_EQ(defaults.string("llmProvider"), "openai");
    if (c.failSave) {
      ASSERT_FALSE(journalMessages().empty());
      EXPECT_TRUE(journalMessages().front().starts_with("Failed to migrate API key: "))
          << journalMessages().front();
    }

    credentials.failSaves = false;
    LLMProviderStore later = make();
    later.migrateLegacyConfiguration();
    EXPECT_EQ(credentials.store.load("llm_api_key_openai"), CredentialState::saved("sk-only"));
    EXPECT_TRUE(credentials.store.load("llm_api_key").isMissing());
    EXPECT_TRUE(later.apiKey(LLMProvider::openai).isSaved());
    EXPECT_FALSE(defaults.contains("llmProvider"));
    EXPECT_TRUE(defaults.boolean("llmConfigMigratedV2"));
  }
}

TEST_F(LLMProviderStoreMigrationTest, TheMovedKeyLosesSurroundingWhiteSpace) {
  storeLegacy("groq", std::nullopt, std::nullopt, true);
  credentials.store.save(" gsk-key\r\n", "llm_api_key");
  LLMProviderStore store = make();
  store.migrateLegacyConfiguration();
  EXPECT_EQ(credentials.store.load("llm_api_key_groq"), CredentialState::saved("gsk-key"));
  EXPECT_TRUE(credentials.store.load("llm_api_key").isMissing());
}

}  // namespace
}  // namespace tavrin::formatting
