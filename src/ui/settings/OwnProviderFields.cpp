#include "ui/settings/OwnProviderFields.h"

namespace tavrin::ui::settings {

using formatting::LLMProvider;

std::vector<LLMProvider> ownProviderChoices() {
  std::vector<LLMProvider> choices;
  for (const auto provider : formatting::kAllProviders)
    if (provider != LLMProvider::managedLocal) choices.push_back(provider);
  return choices;
}

bool takesBaseURL(LLMProvider provider) {
  return provider == LLMProvider::custom || provider == LLMProvider::ollama ||
         provider == LLMProvider::lmstudio;
}

bool takesAPIKey(LLMProvider provider) { return !formatting::isLocal(provider); }

std::string keyringStatusText(std::int32_t status) {
  namespace codes = foundation::credential_status;
  switch (status) {
    case codes::kInteractionNotAllowed:
      return "The keyring is locked. Unlock it (your desktop's password manager does this), then try again.";
    case codes::kNotAvailable:
      return "No keyring answers: start your desktop's keyring (the Secret Service), then try again.";
    case codes::kTimedOut:
      return "The keyring did not answer in time.";
    case codes::kDecodeFailed:
      return "The saved key could not be read; save it again.";
    default:
      return "The keyring refused the key (status " + std::to_string(status) + ").";
  }
}

std::string apiKeyStatusText(const foundation::CredentialState& key) {
  if (key.isSaved()) return "Key saved: \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  if (const auto status = key.status(); status && *status != foundation::credential_status::kItemNotFound)
    return keyringStatusText(*status);
  return "No key saved";
}

std::string keyringErrorText(const foundation::KeychainError& error) {
  if (error.code() == foundation::KeychainError::Code::unexpectedStatus)
    return keyringStatusText(error.status());
  return error.what();
}

}  // namespace tavrin::ui::settings
