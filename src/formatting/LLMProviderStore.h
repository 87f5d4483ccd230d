#pragma once
// The user's language-model provider settings: one configuration per provider (kept in the
// user defaults as one JSON document), the active provider, and each provider's API key in
// the credential store. Builds the request configuration of the active provider, keeps the
// managed local formatter's runtime record, and moves the older single-provider settings over
// once. Main thread only; it has no lock. Its published values notify on the main executor.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formatting/LLMPostProcessor.h"
#include "formatting/LLMProviderTable.h"
#include "formatting/ManagedLocalRuntimeConfig.h"
#include "foundation/CredentialStore.h"
#include "foundation/Json.h"
#include "foundation/JsonCoding.h"
#include "foundation/UnifiedLog.h"
#include "foundation/UserDefaults.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"
#include "runtime/Published.h"
#include "runtime/Subscription.h"

namespace tavrin::formatting {

class LLMProviderStore {
 public:
  struct ProviderConfig {
    std::string baseURL;  // never ends with "/"
    std::string selectedModel;
    std::optional<foundation::WallTime> lastVerified;
    std::optional<std::string> lastError;
    LLMRuntimeKind runtimeKind = LLMRuntimeKind::openAICompatible;
    std::optional<ManagedLocalRuntimeConfig> managedLocal;

    bool operator==(const ProviderConfig&) const = default;

    friend foundation::Json tavrinJsonEncode(const ProviderConfig& config, foundation::JsonEncoder& encoder);
    friend ProviderConfig tavrinJsonDecode(const foundation::Json& json, foundation::JsonDecoder& decoder,
                                           std::type_identity<ProviderConfig>);
  };

  struct ModelInfo {
    std::string id;
    std::string name;
    bool operator==(const ModelInfo&) const = default;
    TAVRIN_JSON_FIELDS(ModelInfo, id, name)
  };

  struct TestResult {
    std::string modelID;
    std::string formattedOutput;
    double latencyMs = 0;
    foundation::WallTime timestamp;
    bool operator==(const TestResult&) const = default;
  };

  using ConfigMap = std::map<LLMProvider, ProviderConfig>;

  struct Services {
    runtime::Executor& main;
    foundation::UserDefaults& defaults;
    foundation::CredentialStore& credentials;
    const runtime::Clock& clock = runtime::SystemClock::shared();
    runtime::NotificationCenter& notifications = runtime::NotificationCenter::defaultCenter();
    foundation::UnifiedLogSink& unifiedLog = foundation::systemUnifiedLog();
    // Where API keys are read, so a stalled keyring never holds up the main executor. None:
    // on the calling thread (tests that need no keyring).
    runtime::Executor* keyring = nullptr;
  };

  // keyPrefix: "" for dictation, "commandMode" for command mode. allowLegacyMigration: none
  // allows it exactly when the prefix is empty.
  LLMProviderStore(Services services, std::string keyPrefix = {},
                   std::optional<bool> allowLegacyMigration = std::nullopt);

  // Posted when a provider's API key was saved or removed; userInfo "provider" is its raw value.
  static constexpr const char* kAPIKeyDidChange = "LLMProviderStore.apiKeyDidChange";
  // Posted on the main executor when a key read off it has changed what `apiKey` answers;
  // userInfo "provider" is its raw value.
  static constexpr const char* kAPIKeyDidLoad = "LLMProviderStore.apiKeyDidLoad";
  // The credential-store account of a provider's key.
  static std::string apiKeyAccount(LLMProvider provider);

  ConfigMap configs() const { return configs_.get(); }
  // Publishes and saves the whole map.
  void setConfigs(ConfigMap configs);
  std::optional<LLMProvider> activeProvider() const { return activeProvider_.get(); }
  // Publishes and stores (or removes) the active provider.
  void setActiveProvider(std::optional<LLMProvider> provider);
  runtime::Published<ConfigMap>& publishedConfigs() { return configs_; }
  runtime::Published<std::optional<LLMProvider>>& publishedActiveProvider() { return activeProvider_; }
  runtime::Published<std::map<LLMProvider, std::vector<ModelInfo>>>& cachedModels() { return cachedModels_; }
  runtime::Published<std::map<std::string, TestResult>>& cachedTestResults() { return cachedTestResults_; }

  // The cached key. With a keyring executor a key not yet read (or unavailable) starts a
  // read there and answers `unavailable(kTimedOut)` (or the unavailable state) meanwhile.
  foundation::CredentialState apiKey(LLMProvider provider);
  // Saves the key (throws foundation::KeychainError); every store then re-reads it.
  void saveAPIKey(LLMProvider provider, std::string_view key);
  // The saved keys this store has read, for scrubbing texts that leave the app.
  std::vector<std::string> knownAPIKeys() const;
  void removeAPIKey(LLMProvider provider);
  bool isProviderReady(LLMProvider provider);
  // A key is needed by every provider but the local ones and a Custom endpoint on this
  // computer (a local server).
  bool needsAPIKey(LLMProvider provider) const;
  // What is missing before the provider can format anything, in the words the settings show;
  // none when nothing is.
  std::optional<std::string> setupGap(LLMProvider provider);
  // Whether the user agreed to send keys and dictations to this plain http address on another
  // computer (kept per host and port, so a changed host asks again). False for an address
  // that is https or on this computer: there is nothing to agree to.
  bool isPlainHTTPAllowed(std::string_view baseURL) const;
  void setPlainHTTPAllowed(std::string_view baseURL, bool allowed);
  std::optional<LLMPostProcessor::Config> activeProcessorConfig(double timeoutSeconds);

  void ensureConfig(LLMProvider provider);
  void markVerified(LLMProvider provider);
  void setLastError(LLMProvider provider, std::optional<std::string> error);

  ManagedLocalRuntimeConfig managedLocalRuntimeConfig();
  void updateManagedLocalRuntimeConfig(const std::function<void(ManagedLocalRuntimeConfig&)>& change);
  void resetManagedLocalRuntimeState();
  void markManagedLocalDaemonStopped();

  // Moves the older single-provider settings into this store, once per user.
  void migrateLegacyConfiguration();
  void refreshCredentialCache();

  const std::string& configsKey() const { return configsKey_; }
  const std::string& activeProviderKey() const { return activeProviderKey_; }
  const std::string& migrationFlagKey() const { return migrationFlagKey_; }
  const std::string& plainHTTPHostsKey() const { return plainHTTPHostsKey_; }
  // Where a configurations document that could not be read at all is kept.
  std::string unreadableConfigsKey() const { return configsKey_ + ".unreadable"; }
  bool supportsLegacyMigration() const { return supportsLegacyMigration_; }

  // Base URLs are kept without trailing "/" characters.
  static std::string withoutTrailingSlashes(std::string url);

 private:
  void loadConfigs();
  void saveConfigs();
  void saveActiveProvider();
  // Applies `change` to the provider's configuration, then publishes and saves.
  void editConfig(LLMProvider provider, const std::function<void(ProviderConfig&)>& change);
  void editManagedLocal(const std::function<void(ManagedLocalRuntimeConfig&)>& change);
  foundation::CredentialState readAPIKey(LLMProvider provider);
  // Reads the key again: on the keyring executor when there is one, else at once.
  void rereadAPIKey(LLMProvider provider);
  void readAPIKeyOffMain(LLMProvider provider);

  Services services_;
  std::string configsKey_;
  std::string activeProviderKey_;
  std::string migrationFlagKey_;
  // The hosts (with their ports) the user allowed plain http to.
  std::string plainHTTPHostsKey_;
  bool supportsLegacyMigration_;
  runtime::Published<ConfigMap> configs_;
  runtime::Published<std::optional<LLMProvider>> activeProvider_;
  runtime::Published<std::map<LLMProvider, std::vector<ModelInfo>>> cachedModels_;
  runtime::Published<std::map<std::string, TestResult>> cachedTestResults_;
  std::map<LLMProvider, foundation::CredentialState> credentialCache_;
  // Key reads off the main executor, numbered per provider: only the latest one asked for
  // fills the cache.
  std::map<LLMProvider, std::uint64_t> keyReadsAskedFor_;
  std::map<LLMProvider, std::uint64_t> keyReadsFinished_;
  // Lets reads that finish after the store is gone find it gone.
  std::shared_ptr<LLMProviderStore*> self_ = std::make_shared<LLMProviderStore*>(this);
  // Stored entries of known providers that did not decode: written back unchanged until
  // their provider's configuration is made anew, so one bad entry costs no other settings.
  std::map<std::string, foundation::Json> undecodedEntries_;
  // A stored document that could not be read at all, copied aside before the first save.
  std::optional<foundation::UserDefaultsValue> unreadableDocument_;
  foundation::UnifiedLogger logger_;
  runtime::Subscription keyChanges_;
};

}  // namespace tavrin::formatting
