#include "foundation/CredentialStore.h"

#include <gtest/gtest.h>

#include "foundation/InMemoryCredentialStore.h"

namespace tavrin::foundation {
namespace {

TEST(CredentialStateTest, EqualityIsByCaseAndPayload) {
  struct Case {
    CredentialState a, b;
    bool equal;
  };
  const Case cases[] = {
      {CredentialState::saved("k"), CredentialState::saved("k"), true},
      {CredentialState::saved("k"), CredentialState::saved("j"), false},
      {CredentialState::unavailable(-25308), CredentialState::unavailable(-25308), true},
      {CredentialState::unavailable(-25308), CredentialState::unavailable(-26275), false},
      {CredentialState::missing(), CredentialState::missing(), true},
      {CredentialState::missing(), CredentialState::saved(""), false},
      {CredentialState::missing(), CredentialState::unavailable(0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << describe(c.a) << " vs " << describe(c.b);
}

TEST(InMemoryCredentialStoreTest, SaveReplacesAndDeleteForgets) {
  InMemoryCredentialStore store;
  EXPECT_EQ(store.load("llm_api_key"), CredentialState::missing());
  store.save("first", "llm_api_key");
  EXPECT_EQ(store.load("llm_api_key"), CredentialState::saved("first"));
  store.save("second", "llm_api_key");
  EXPECT_EQ(store.load("llm_api_key"), CredentialState::saved("second"));
  store.remove("llm_api_key");
  EXPECT_EQ(store.load("llm_api_key"), CredentialState::missing());
  store.remove("never_saved");
}

// A store whose reads fail in each of the ways a keyring can.
class ScriptedStore final : public CredentialStore {
 public:
  enum class Mode { saved, unavailable, missing, throwing };
  explicit ScriptedStore(Mode mode) : mode_(mode) {}
  CredentialState load(std::string_view) override {
    switch (mode_) {
      case Mode::saved:
        return CredentialState::saved("secret");
      case Mode::unavailable:
        return CredentialState::unavailable(credential_status::kInteractionNotAllowed);
      case Mode::missing:
        return CredentialState::missing();
      case Mode::throwing:
        throw KeychainError::unexpectedStatus(-1);
    }
    return CredentialState::missing();
  }
  void save(std::string_view, std::string_view) override {}
  void remove(std::string_view) override {}

 private:
  Mode mode_;
};

TEST(CredentialStoreTest, LoadIgnoringErrorsGivesOnlySavedSecrets) {
  struct Case {
    ScriptedStore::Mode mode;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {ScriptedStore::Mode::saved, "secret"},
      {ScriptedStore::Mode::unavailable, std::nullopt},
      {ScriptedStore::Mode::missing, std::nullopt},
      {ScriptedStore::Mode::throwing, std::nullopt},
  };
  for (const auto& c : cases) {
    ScriptedStore store(c.mode);
    EXPECT_EQ(store.loadIgnoringErrors("llm_api_key"), c.expected) << static_cast<int>(c.mode);
  }
}

}  // namespace
}  // namespace tavrin::foundation
