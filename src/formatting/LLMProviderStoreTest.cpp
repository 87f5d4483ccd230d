#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "formatting/ProviderStoreTestSupport.h"

namespace tavrin::formatting {
namespace {

using namespace std::chrono_literals;
using Config = LLMPostProcessor::Config;
using PlainJson = nlohmann::json;

class LLMProviderStoreTest : public ::testing::Test, public testing::StoreFixture {
 protected:
  int configWrites(LLMProviderStore& store, const std::function<void()>& action) {
    int writes = 0;
    auto observation = defaults.observe([&](const std::string& key) { writes += key == store.configsKey(); });
    action();
    return writes;
  }
};

TEST_F(LLMProviderStoreTest, NewStoreHasNothing) {
  LLMProviderStore store = make();
  EXPECT_TRUE(store.configs().empty());
  EXPECT_EQ(store.activeProvider(), std::nullopt);
  EXPECT_EQ(store.activeProcessorConfig(10), std::nullopt);
  EXPECT_FALSE(defaults.contains("llmProviderConfigs"));
}

TEST_F(LLMProviderStoreTest, ActiveRequestConfiguration) {
  struct Case {
    LLMProvider provider;
    std::optional<std::string> key;
    std::optional<std::string> model;  // set after ensureConfig when given
    std::optional<Config> expected;
  };
  const Case cases[] = {
      {LLMProvider::groq, "gsk", std::nullopt,
       Config{"https://api.groq.com/openai/v1", "gsk", "llama-3.3-70b-versatile", 12,
              APIFormat::openAICompatible, "Bearer", LLMProvider::groq}},
      {LLMProvider::groq, std::nullopt, std::nullopt, std::nullopt},
      {LLMProvider::baseten, "bk", "deepseek-v3",
       Config{"https://inference.baseten.co/v1", "bk", "deepseek-v3", 12, APIFormat::openAICompatible,
              "Api-Key", LLMProvider::baseten}},
      {LLMProvider::baseten, "bk", std::nullopt, std::nullopt},
      {LLMProvider::anthropic, "ak", std::nullopt,
       Config{"https://api.anthropic.com/v1", "ak", "claude-haiku-4-5-20251001", 12, APIFormat::anthropic,
              "Bearer", LLMProvider::anthropic}},
      {LLMProvider::ollama, std::nullopt, std::nullopt,
       Config{"http://localhost:11434/v1", "", "llama3", 12, APIFormat::openAICompatible, "Bearer",
              LLMProvider::ollama}},
      {LLMProvider::lmstudio, std::nullopt, std::nullopt, std::nullopt},
      {LLMProvider::lmstudio, std::nullopt, "qwen",
       Config{"http://localhost:1234/v1", "", "qwen", 12, APIFormat::openAICompatible, "Bearer",
              LLMProvider::lmstudio}},
      {LLMProvider::custom, std::nullopt, "m", std::nullopt},
      {LLMProvider::managedLocal, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{cleanup::rawValue(c.provider)} + (c.model ? " " + *c.model : ""));
    defaults.removeAll();
    credentials.store.remove(LLMProviderStore::apiKeyAccount(c.provider));
    LLMProviderStore store = make();
    if (c.key) store.saveAPIKey(c.provider, *c.key);
    store.setActiveProvider(c.provider);
    EXPECT_EQ(store.activeProcessorConfig(12), std::nullopt);  // no configuration yet
    store.ensureConfig(c.provider);
    if (c.model) {
      auto configs = store.configs();
      configs[c.provider].selectedModel = *c.model;
      store.setConfigs(configs);
    }
    EXPECT_EQ(store.activeProcessorConfig(12), c.expected);
  }
}

// The user's word to send over plain http belongs to one host and port: the request
// configuration carries it, and another host (or port) asks again.
TEST_F(LLMProviderStoreTest, PlainHttpConsentIsKeptPerHostAndPort) {
  LLMProviderStore store = make();
  store.saveAPIKey(LLMProvider::custom, "ck");
  store.setActiveProvider(LLMProvider::custom);
  store.ensureConfig(LLMProvider::custom);
  const auto useURL = [&](const std::string& url) {
    auto configs = store.configs();
    configs[LLMProvider::custom].baseURL = url;
    configs[LLMProvider::custom].selectedModel = "m";
    store.setConfigs(configs);
  };
  useURL("http://gpu-box.lan:8080/v1");
  EXPECT_FALSE(store.isPlainHTTPAllowed("http://gpu-box.lan:8080/v1"));
  EXPECT_FALSE(store.activeProcessorConfig(12)->plainHTTPAllowed);
  store.setPlainHTTPAllowed("http://GPU-box.lan:8080/v1/", true);
  EXPECT_TRUE(store.activeProcessorConfig(12)->plainHTTPAllowed);
  EXPECT_TRUE(store.isPlainHTTPAllowed("http://gpu-box.lan:8080/other"));
  EXPECT_FALSE(store.isPlainHTTPAllowed("http://gpu-box.lan:8081/v1"));
  EXPECT_FALSE(store.isPlainHTTPAllowed("http://other.lan:8080/v1"));
  useURL("http://other.lan:8080/v1");
  EXPECT_FALSE(store.activeProcessorConfig(12)->plainHTTPAllowed);
  EXPECT_TRUE(make().isPlainHTTPAllowed("http://gpu-box.lan:8080/v1")) << "kept in the settings";
  store.setPlainHTTPAllowed("http://gpu-box.lan:8080/v1", false);
  EXPECT_FALSE(store.isPlainHTTPAllowed("http://gpu-box.lan:8080/v1"));
  // Nothing to agree to for https or this computer.
  store.setPlainHTTPAllowed("https://gpu-box.lan/v1", true);
  store.setPlainHTTPAllowed("http://localhost:8080/v1", true);
  EXPECT_EQ(defaults.stringArray(store.plainHTTPHostsKey()), std::vector<std::string>{});
}

TEST_F(LLMProviderStoreTest, ManagedLocalNeverYieldsARequestConfiguration) {
  LLMProviderStore store = make();
  store.setActiveProvider(LLMProvider::managedLocal);
  store.updateManagedLocalRuntimeConfig([](ManagedLocalRuntimeConfig& runtime) {
    runtime.activeAssetVersion = "v13";
    runtime.installState.phase = WendleLocalInstallPhase::ready;
  });
  EXPECT_TRUE(store.isProviderReady(LLMProvider::managedLocal));
  EXPECT_EQ(store.activeProcessorConfig(12), std::nullopt);
  store.updateManagedLocalRuntimeConfig([](ManagedLocalRuntimeConfig& runtime) {
    runtime.installState.phase = WendleLocalInstallPhase::failed;
  });
  EXPECT_FALSE(store.isProviderReady(LLMProvider::managedLocal));
}

TEST_F(LLMProviderStoreTest, StoredDocumentDecoding) {
  storeDocument(
      R"({"openai":{"baseURL":"https://proxy.example//","selectedModel":"gpt-4o"},)"
      R"("anthropic":{"baseURL":"https://api.anthropic.com/v1","selectedModel":"claude","lastError":null},)"
      R"("mistral":{"baseURL":"https://api.mistral.ai/v1","selectedModel":"small"}})");
  defaults.setString("llmActiveProvider", "Mistral");
  LLMProviderStore store = make();
  EXPECT_FALSE(defaults.contains("llmActiveProvider"));
  const auto configs = store.configs();
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs.at(LLMProvider::openai).baseURL, "https://proxy.example");
  EXPECT_EQ(configs.at(LLMProvider::anthropic).runtimeKind, LLMRuntimeKind::openAICompatible);
  EXPECT_EQ(configWrites(store, [&] { store.ensureConfig(LLMProvider::anthropic); }), 1);
  EXPECT_EQ(store.configs().at(LLMProvider::anthropic).runtimeKind, LLMRuntimeKind::anthropic);
  const PlainJson saved = PlainJson::parse(storedDocument());
  EXPECT_FALSE(saved.contains("mistral"));
  EXPECT_EQ(saved["anthropic"]["runtimeKind"], "anthropic");
  EXPECT_EQ(configWrites(store, [&] { store.ensureConfig(LLMProvider::anthropic); }), 0);
}

TEST_F(LLMProviderStoreTest, OneUndecodableEntryCostsNoOtherSettings) {
  const PlainJson broken = {{"baseURL", "http://127.0.0.1:8093/v1"},
                            {"selectedModel", "v13_1-qwen3-4b-q4"},
                            {"runtimeKind", "managedLlamaCpp"},
                            {"managedLocal", {{"daemonState", "exploded"}}}};
  storeDocument(
      PlainJson{{"groq", {{"baseURL", "https://api.groq.com/openai/v1"}, {"selectedModel", "llama"}}},
                {"managedLocal", broken},
                {"xai", {{"selectedModel", "grok"}}}}
          .dump());
  LLMProviderStore store = make();
  EXPECT_EQ(store.configs().size(), 1u);
  // Reading the managed local settings gives the defaults and writes nothing.
  EXPECT_EQ(
      configWrites(store, [&] { EXPECT_EQ(store.managedLocalRuntimeConfig(), ManagedLocalRuntimeConfig{}); }),
      0);
  EXPECT_FALSE(store.configs().contains(LLMProvider::managedLocal));
  store.markVerified(LLMProvider::groq);
  PlainJson saved = PlainJson::parse(storedDocument());
  EXPECT_EQ(saved["managedLocal"], broken);
  EXPECT_EQ(saved["xai"], PlainJson({{"selectedModel", "grok"}}));
  EXPECT_TRUE(saved["groq"]["lastVerified"].is_number());
  // Made anew, the provider's configuration replaces the kept entry.
  store.ensureConfig(LLMProvider::xai);
  saved = PlainJson::parse(storedDocument());
  EXPECT_EQ(saved["xai"]["selectedModel"], "grok-3-fast");
  EXPECT_EQ(saved["managedLocal"], broken);
  // A second store reads the kept entry as undecodable again, and keeps it again.
  LLMProviderStore again = make();
  EXPECT_EQ(again.configs().size(), 2u);
}

TEST_F(LLMProviderStoreTest, UnreadableDocumentIsCopiedAsideBeforeTheFirstSave) {
  for (const std::string& document : {std::string{"{\"groq\": {"}, std::string{"[1,2]"}}) {
    defaults.removeAll();
    storeDocument(document);
    LLMProviderStore store = make();
    EXPECT_TRUE(store.configs().empty());
    EXPECT_FALSE(defaults.contains(store.unreadableConfigsKey()));
    store.ensureConfig(LLMProvider::openai);
    EXPECT_EQ(storedDocument(store.unreadableConfigsKey()), document);
    EXPECT_TRUE(PlainJson::parse(storedDocument()).contains("openai"));
  }
}

TEST_F(LLMProviderStoreTest, ManagedLocalRuntimeEdits) {
  LLMProviderStore store = make();
  EXPECT_EQ(store.managedLocalRuntimeConfig(), ManagedLocalRuntimeConfig{});
  EXPECT_FALSE(store.configs().contains(LLMProvider::managedLocal));  // reading never writes
  store.updateManagedLocalRuntimeConfig([](ManagedLocalRuntimeConfig& runtime) {
    runtime.daemonPort = 8097;
    runtime.daemonState = ManagedLocalDaemonState::ready;
    runtime.restartCount = 4;
    runtime.latencySamples = {900, 120};
    runtime.lastLaunchError = "crashed";
    runtime.runtimePid = 77;
    runtime.lastHealthCheck = foundation::WallTime{1'800'000'000s};
  });
  auto config = store.configs().at(LLMProvider::managedLocal);
  EXPECT_EQ(config.baseURL, "http://127.0.0.1:8097/v1");
  EXPECT_EQ(config.selectedModel, "v13_1-qwen3-4b-q4");
  EXPECT_EQ(config.runtimeKind, LLMRuntimeKind::managedLlamaCpp);

  store.markManagedLocalDaemonStopped();
  ManagedLocalRuntimeConfig runtime = store.managedLocalRuntimeConfig();
  EXPECT_EQ(runtime.daemonState, ManagedLocalDaemonState::stopped);
  EXPECT_EQ(runtime.daemonPort, 8093);
  EXPECT_EQ(runtime.restartCount, 4);
  EXPECT_EQ(runtime.latencySamples, (ManagedLocalLatencySamples{900, 120}));
  EXPECT_TRUE(runtime.lastHealthCheck);
  EXPECT_FALSE(runtime.lastLaunchError || runtime.runtimePid);
  EXPECT_EQ(store.configs().at(LLMProvider::managedLocal).baseURL, "http://127.0.0.1:8093/v1");

  store.updateManagedLocalRuntimeConfig([](ManagedLocalRuntimeConfig& r) { r.lastLaunchError = "again"; });
  store.resetManagedLocalRuntimeState();
  runtime = store.managedLocalRuntimeConfig();
  EXPECT_EQ(runtime.restartCount, 0);
  EXPECT_EQ(runtime.lastLaunchError, "again");
  EXPECT_EQ(runtime.latencySamples, ManagedLocalLatencySamples{});
  EXPECT_FALSE(runtime.lastHealthCheck);
}

TEST_F(LLMProviderStoreTest, VerificationMarks) {
  LLMProviderStore store = make();
  store.setLastError(LLMProvider::deepseek, "Incorrect API key provided: sk-abcdefghijklmnop0123");
  EXPECT_EQ(store.configs().at(LLMProvider::deepseek).lastError, "Incorrect API key provided: <redacted>")
      << "the stored error keeps no key";
  store.setLastError(LLMProvider::deepseek, "401");
  EXPECT_EQ(store.configs().at(LLMProvider::deepseek).lastError, "401");
  main.manualClock().advance(5s);
  store.markVerified(LLMProvider::deepseek);
  const auto config = store.configs().at(LLMProvider::deepseek);
  EXPECT_EQ(config.lastVerified, main.clock().now());
  EXPECT_EQ(config.lastError, std::nullopt);
  LLMProviderStore reread = make();
  EXPECT_EQ(reread.configs().at(LLMProvider::deepseek), config);
}

TEST_F(LLMProviderStoreTest, CredentialCache) {
  const std::string account = LLMProviderStore::apiKeyAccount(LLMProvider::openai);
  EXPECT_EQ(account, "llm_api_key_openai");
  credentials.unavailable.insert(account);
  LLMProviderStore store = make();
  EXPECT_EQ(credentials.loads[account], 1);
  EXPECT_TRUE(store.apiKey(LLMProvider::openai).isUnavailable());
  EXPECT_FALSE(store.isProviderReady(LLMProvider::openai));
  EXPECT_EQ(credentials.loads[account], 3);  // an unavailable key is asked for again each time
  credentials.unavailable.clear();
  credentials.store.save("sk", account);
  EXPECT_EQ(store.apiKey(LLMProvider::openai), foundation::CredentialState::saved("sk"));
  // A missing key stays cached until the cache is refreshed.
  const std::string xai = LLMProviderStore::apiKeyAccount(LLMProvider::xai);
  credentials.store.save("xk", xai);
  EXPECT_TRUE(store.apiKey(LLMProvider::xai).isMissing());
  store.refreshCredentialCache();
  EXPECT_TRUE(store.apiKey(LLMProvider::xai).isSaved());
}

TEST_F(LLMProviderStoreTest, WithAKeyringExecutorKeysAreNeverReadOnTheMainExecutor) {
  const std::string account = LLMProviderStore::apiKeyAccount(LLMProvider::openai);
  credentials.store.save("sk", account);
  runtime::VirtualExecutor keyring;
  std::vector<std::string> loaded;
  runtime::Subscription heard = notifications.addObserver(
      LLMProviderStore::kAPIKeyDidLoad,
      [&](const runtime::Notification& n) { loaded.push_back(n.userInfo.at("provider")); });
  LLMProviderStore store({main, defaults, credentials, main.clock(), notifications, journal, &keyring});
  EXPECT_TRUE(credentials.loads.empty()) << "construction reads no key where it runs";
  EXPECT_EQ(store.apiKey(LLMProvider::openai),
            foundation::CredentialState::unavailable(foundation::credential_status::kTimedOut));
  EXPECT_FALSE(store.isProviderReady(LLMProvider::openai));
  EXPECT_TRUE(credentials.loads.empty());

  keyring.runUntilIdle();
  EXPECT_EQ(credentials.loads[account], 1) << "one read per key, however often it was asked for";
  main.runUntilIdle();
  EXPECT_EQ(store.apiKey(LLMProvider::openai), foundation::CredentialState::saved("sk"));
  EXPECT_EQ(loaded.size(), std::size(kAllProviders)) << "every key, read when the store is made";

  store.removeAPIKey(LLMProvider::openai);
  EXPECT_TRUE(store.apiKey(LLMProvider::openai).isSaved()) << "the cache changes when the read ends";
  keyring.runUntilIdle();
  main.runUntilIdle();
  EXPECT_TRUE(store.apiKey(LLMProvider::openai).isMissing());
}

TEST_F(LLMProviderStoreTest, AKeyReadThatEndsAfterTheStoreIsGoneTouchesNothing) {
  runtime::VirtualExecutor keyring;
  { LLMProviderStore store({main, defaults, credentials, main.clock(), notifications, journal, &keyring}); }
  keyring.runUntilIdle();
  EXPECT_GT(main.runUntilIdle(), 0U);
}

TEST_F(LLMProviderStoreTest, CommandModeStoreKeepsItsOwnKeysButSharesAPIKeys) {
  LLMProviderStore dictation = make();
  LLMProviderStore command = make("commandMode");
  EXPECT_FALSE(command.supportsLegacyMigration());
  EXPECT_TRUE(dictation.supportsLegacyMigration());
  EXPECT_TRUE(command.apiKey(LLMProvider::groq).isMissing());
  dictation.ensureConfig(LLMProvider::groq);
  dictation.setActiveProvider(LLMProvider::groq);
  command.ensureConfig(LLMProvider::openai);
  command.setActiveProvider(LLMProvider::openai);
  for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
    EXPECT_TRUE(key == "llmProviderConfigs" || key == "llmActiveProvider" || key.starts_with("commandMode."))
        << key;
  }
  EXPECT_EQ(defaults.string("commandMode.llmActiveProvider"), "openai");
  EXPECT_EQ(defaults.string("llmActiveProvider"), "groq");
  dictation.saveAPIKey(LLMProvider::groq, "gsk");
  EXPECT_EQ(command.apiKey(LLMProvider::groq), foundation::CredentialState::saved("gsk"));
  command.removeAPIKey(LLMProvider::groq);
  EXPECT_TRUE(dictation.apiKey(LLMProvider::groq).isMissing());
}

}  // namespace
}  // namespace tavrin::formatting
