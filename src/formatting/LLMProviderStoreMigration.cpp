// The one-time move of the older single-provider settings into the per-provider store.

#include "formatting/LLMProviderStore.h"
#include "foundation/UnicodeText.h"

namespace tavrin::formatting {
namespace {

constexpr const char* kLegacyProviderKey = "llmProvider";
constexpr const char* kLegacyBaseURLKey = "llmBaseURL";
constexpr const char* kLegacyModelKey = "llmModelName";
constexpr const char* kFormattingEnabledKey = "llmPostProcessingEnabled";
constexpr const char* kLegacyAPIKeyAccount = "llm_api_key";

}  // namespace

void LLMProviderStore::migrateLegacyConfiguration() {
  foundation::UserDefaults& defaults = services_.defaults;
  if (!supportsLegacyMigration_ || defaults.boolean(migrationFlagKey_)) return;
  const std::optional<std::string> legacyProvider = defaults.string(kLegacyProviderKey);
  const std::optional<std::string> legacyBaseURL = defaults.string(kLegacyBaseURLKey);
  const std::optional<std::string> legacyModel = defaults.string(kLegacyModelKey);
  const foundation::CredentialState legacyKey = services_.credentials.load(kLegacyAPIKeyAccount);
  const bool formattingEnabled = defaults.boolean(kFormattingEnabledKey);

  const std::optional<LLMProvider> provider =
      legacyProvider ? providerFromRawValue(*legacyProvider) : std::nullopt;
  if (!provider) {
    logger_.info("No legacy LLM config to migrate");
    defaults.setBool(migrationFlagKey_, true);
    return;
  }

  // The legacy key is deleted only once it is safe elsewhere, or when there is none to lose.
  // A pasted key may carry white space around it, which must not reach a request header.
  const std::string secret{foundation::trimmed(legacyKey.secret().value_or(""))};
  bool keyMovedOrAbsent = !legacyKey.isUnavailable() && secret.empty();
  if (!secret.empty()) {
    const std::string account = apiKeyAccount(*provider);
    try {
      services_.credentials.save(secret, account);
      logger_.info("Migrated API key to " + account);
      keyMovedOrAbsent = true;
    } catch (const foundation::KeychainError& error) {
      logger_.error(std::string{"Failed to migrate API key: "} + error.what());
    }
  }

  ProviderConfig config;
  config.baseURL = withoutTrailingSlashes(legacyBaseURL.value_or(defaultBaseURL(*provider)));
  config.selectedModel = legacyModel.value_or(std::string{defaultModel(*provider)});
  if (formattingEnabled) config.lastVerified = services_.clock.now();
  config.runtimeKind = runtimeKind(*provider);
  if (*provider == LLMProvider::managedLocal) config.managedLocal = ManagedLocalRuntimeConfig{};
  ConfigMap configs = configs_.get();
  configs[*provider] = std::move(config);
  setConfigs(std::move(configs));

  if (formattingEnabled) setActiveProvider(*provider);
  refreshCredentialCache();
  // A key that could not be read (a locked keyring) or moved stays, with the legacy values
  // and without the flag, so that a later start tries the move again.
  if (!keyMovedOrAbsent) return;
  services_.credentials.remove(kLegacyAPIKeyAccount);
  defaults.remove(kLegacyBaseURLKey);
  defaults.remove(kLegacyModelKey);
  defaults.remove(kLegacyProviderKey);
  logger_.info("Migrated legacy LLM config: provider=" + std::string{cleanup::rawValue(*provider)});
  defaults.setBool(migrationFlagKey_, true);
}

}  // namespace tavrin::formatting
