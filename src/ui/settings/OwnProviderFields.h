#pragma once
// What the formatting section shows of a provider the user brings: which providers can be
// chosen, which of them take a base URL or an API key, and the texts of the key's state and
// of a keyring that refused it. Pure functions; any thread.

#include <string>
#include <vector>

#include "formatting/LLMProviderTable.h"
#include "foundation/CredentialStore.h"

namespace tavrin::ui::settings {

// Every provider of the table but Tavrin Local, in table order.
std::vector<formatting::LLMProvider> ownProviderChoices();
// The providers whose address the user gives: their own servers and any other endpoint.
bool takesBaseURL(formatting::LLMProvider provider);
// Servers on this computer answer without a key.
bool takesAPIKey(formatting::LLMProvider provider);

// "No key saved", "Key saved: ••••••••", or what keeps the keyring from answering.
std::string apiKeyStatusText(const foundation::CredentialState& key);
// What a keyring status means for the user; a locked keyring is named as such.
std::string keyringStatusText(std::int32_t status);
// Why a key could not be saved.
std::string keyringErrorText(const foundation::KeychainError& error);

}  // namespace tavrin::ui::settings
