#pragma once
// A credential store with failure switches and the pieces every provider-store test needs.

#include <map>
#include <set>
#include <string>

#include "formatting/LLMProviderStore.h"
#include "foundation/CapturingLogSink.h"
#include "foundation/InMemoryCredentialStore.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::formatting::testing {

class SwitchableCredentialStore final : public foundation::CredentialStore {
 public:
  foundation::CredentialState load(std::string_view key) override {
    ++loads[std::string{key}];
    if (unavailable.contains(std::string{key})) {
      return foundation::CredentialState::unavailable(foundation::credential_status::kInteractionNotAllowed);
    }
    return store.load(key);
  }
  void save(std::string_view secret, std::string_view key) override {
    if (failSaves) throw foundation::KeychainError::unexpectedStatus(-25299);
    store.save(secret, key);
  }
  void remove(std::string_view key) override { store.remove(key); }

  foundation::InMemoryCredentialStore store;
  std::set<std::string, std::less<>> unavailable;
  bool failSaves = false;
  std::map<std::string, int> loads;
};

struct StoreFixture {
  LLMProviderStore make(std::string prefix = {}, std::optional<bool> migration = std::nullopt) {
    return LLMProviderStore({main, defaults, credentials, main.clock(), notifications, journal},
                            std::move(prefix), migration);
  }
  std::string storedDocument(const std::string& key = "llmProviderConfigs") {
    const auto data = defaults.data(key);
    return data ? std::string(data->begin(), data->end()) : std::string{};
  }
  void storeDocument(std::string_view text, const std::string& key = "llmProviderConfigs") {
    defaults.setData(key, foundation::UserDefaultsData(text.begin(), text.end()));
  }

  runtime::VirtualExecutor main;
  foundation::InMemoryUserDefaults defaults;
  SwitchableCredentialStore credentials;
  runtime::NotificationCenter notifications;
  foundation::CapturingLogSink journal;
};

}  // namespace tavrin::formatting::testing
