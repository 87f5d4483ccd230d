// The provider store's key reads against a real Secret Service that stalls: the main
// executor goes on while the keyring executor waits out the keyring's time limit.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "formatting/LLMProviderStore.h"
#include "foundation/CapturingLogSink.h"
#include "foundation/SystemCredentialStore.h"
#include "platform/secret/PrivateKeyringTest.h"
#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::formatting {
namespace {

using namespace std::chrono_literals;
using foundation::CredentialState;
namespace status = foundation::credential_status;

class LLMProviderStoreKeyringTest : public platform::PrivateKeyringTest {
 protected:
  // Runs the main executor's jobs until `done`, for at most five seconds.
  template <class Done>
  bool runMainUntil(Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      main.runUntilIdle();
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  foundation::CapturingLogSink log;
  foundation::SystemCredentialStore credentials{log};
  runtime::VirtualExecutor main;
  // One thread per provider: the store asks for every key at once.
  runtime::ThreadPool keyring{16};
  foundation::InMemoryUserDefaults defaults;
  runtime::NotificationCenter notifications;
};

TEST_F(LLMProviderStoreKeyringTest, AStalledKeyringNeverHoldsUpTheMainExecutor) {
  credentials.save("sk-kept", LLMProviderStore::apiKeyAccount(LLMProvider::openai));
  std::vector<std::string> loaded;
  runtime::Subscription heard = notifications.addObserver(
      LLMProviderStore::kAPIKeyDidLoad,
      [&](const runtime::Notification& n) { loaded.push_back(n.userInfo.at("provider")); });
  platform::StoppedKeyringDaemon daemon;
  ASSERT_TRUE(daemon.stopped());

  const auto started = std::chrono::steady_clock::now();
  LLMProviderStore store({main, defaults, credentials, main.clock(), notifications, log, &keyring});
  EXPECT_EQ(store.apiKey(LLMProvider::openai), CredentialState::unavailable(status::kTimedOut));
  main.runUntilIdle();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 250ms) << "the main executor waited for the keyring";

  const auto openaiLoaded = [&] { return std::find(loaded.begin(), loaded.end(), "openai") != loaded.end(); };
  ASSERT_TRUE(runMainUntil(openaiLoaded));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms) << "the read outlasted the keyring's limit";
  EXPECT_EQ(store.apiKey(LLMProvider::openai), CredentialState::unavailable(status::kTimedOut));

  daemon.resume();
  loaded.clear();
  store.apiKey(LLMProvider::openai);  // an unavailable key is read again
  ASSERT_TRUE(runMainUntil(openaiLoaded));
  EXPECT_EQ(store.apiKey(LLMProvider::openai), CredentialState::saved("sk-kept"));
}

}  // namespace
}  // namespace tavrin::formatting
