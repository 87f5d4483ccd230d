// The launch-time move of an API key kept by earlier versions in the plain settings into
// the credential store, the launch check of AI clean-up and the availability test the
// pipeline asks before formatting.
#include "app/formatting/Formatting.h"
#include "app/settings/SettingsKeys.h"
#include "formatting/LLMProviderTable.h"

namespace tavrin::app {

// The legacy key leaves the settings only once it is safe in the credential store: when
// the store cannot be read (locked, failing) it stays for the next launch, since it may be
// the user's only copy.
void Formatting::migrateLegacyLLMCredentials() {
  auto& stored = environment_->defaults();
  auto& credentials = environment_->credentialStore();
  if (auto legacy = stored.string(settings_keys::kLegacyLLMAPIKey); legacy && !legacy->empty()) {
    const auto existing = credentials.load(settings_keys::kLegacyCredentialAccount);
    bool safe = existing.isSaved();
    if (existing.isMissing()) {
      try {
        credentials.save(*legacy, settings_keys::kLegacyCredentialAccount);
        safe = true;
      } catch (const foundation::KeychainError& error) {
        log_.warning("llm.credentials.save",
                     std::string("Legacy migration keychain save failed: ") + error.what(), "keychain");
      }
    }
    if (safe) stored.remove(settings_keys::kLegacyLLMAPIKey);
  }
  for (const char* key : settings_keys::kLegacyProviderKeys) stored.remove(key);
}

void Formatting::checkAICleanupAvailability() {
  if (!llmPostProcessingEnabled_.get()) return;
  if (formattingMode_.get() == FormattingMode::cloud) {
    llmPostProcessingRuntimeDisabled_ = false;
    return;
  }
  const auto provider = llmProviderStore_->activeProvider();
  if (!provider) {
    llmPostProcessingRuntimeDisabled_ = true;
    return;
  }
  const std::string name{cleanup::rawValue(*provider)};
  if (*provider == formatting::LLMProvider::managedLocal) {
    if (!llmProviderStore_->managedLocalRuntimeConfig().installState.hasInstalledModel()) {
      llmPostProcessingRuntimeDisabled_ = true;
      log_.warning("llm.config.skipped", "AI Cleanup runtime-disabled on launch: Tavrin Local is not ready",
                   "llm");
    }
    return;
  }
  if (*provider == formatting::LLMProvider::ollama || *provider == formatting::LLMProvider::lmstudio) return;
  const auto key = llmProviderStore_->apiKey(*provider);
  if (key.isSaved()) return;
  llmPostProcessingRuntimeDisabled_ = true;
  if (auto status = key.status()) {
    log_.warning(
        "llm.config.skipped",
        "AI Cleanup runtime-disabled on launch: keychain error " + std::to_string(*status) + " for " + name,
        "keychain");
  } else {
    log_.warning("llm.config.skipped", "AI Cleanup runtime-disabled on launch: no saved API key for " + name,
                 "keychain");
  }
}

void Formatting::apiKeySaved() { llmPostProcessingRuntimeDisabled_ = false; }

bool Formatting::isAIFormattingAvailable() const {
  if (!llmPostProcessingEnabled_.get() || llmPostProcessingRuntimeDisabled_.get()) return false;
  if (formattingMode_.get() == FormattingMode::local) return true;
  return neighbours_->canReachCloudFormatting();
}

}  // namespace tavrin::app
