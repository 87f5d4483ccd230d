// The system credential store against a real Secret Service; secret-tool reads and writes
// the items as an independent client.

#include "foundation/SystemCredentialStore.h"

#include <chrono>
#include <string>
#include <thread>

#include "foundation/CapturingLogSink.h"
#include "platform/secret/PrivateKeyringTest.h"

namespace tavrin::foundation {
namespace {

namespace status = credential_status;

using testsupport::runCommand;

std::string lookupWithSecretTool(const std::string& account) {
  return runCommand("secret-tool lookup service com.quorral.tavrin account " + account + " 2>/dev/null")
      .output;
}

class SystemCredentialStoreTest : public platform::PrivateKeyringTest {
 protected:
  CapturingLogSink log;
  SystemCredentialStore store{log};
};

TEST_F(SystemCredentialStoreTest, FirstSaveAddsAndSecondSaveUpdates) {
  store.save("sk-first", "llm_api_key");
  EXPECT_EQ(lookupWithSecretTool("llm_api_key"), "sk-first");
  store.save("sk-second", "llm_api_key");
  EXPECT_EQ(lookupWithSecretTool("llm_api_key"), "sk-second");
  EXPECT_EQ(store.load("llm_api_key"), CredentialState::saved("sk-second"));
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"Keyring save succeeded for llm_api_key (new item)",
                                                      "Keyring save succeeded for llm_api_key (updated)",
                                                      "Keyring load succeeded for llm_api_key"}));
  for (const auto& record : log.records()) {
    EXPECT_EQ(record.category, "keychain");
    EXPECT_EQ(record.message.find("sk-"), std::string::npos) << "a secret reached the log";
  }
}

TEST_F(SystemCredentialStoreTest, ReadsWhatAnotherClientStored) {
  ASSERT_EQ(
      runCommand("printf 'from-outside' | secret-tool store --label=x service com.quorral.tavrin account k")
          .exitCode,
      0);
  EXPECT_EQ(store.load("k"), CredentialState::saved("from-outside"));
  EXPECT_EQ(store.load("other"), CredentialState::missing());
}

TEST_F(SystemCredentialStoreTest, DeleteMakesTheKeyMissingAndMissingKeysDeleteSilently) {
  EXPECT_EQ(store.load("k"), CredentialState::missing());
  store.save("value", "k");
  store.remove("k");
  EXPECT_EQ(store.load("k"), CredentialState::missing());
  EXPECT_EQ(lookupWithSecretTool("k"), "");
  log.clear();
  store.remove("never-saved");
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(SystemCredentialStoreTest, SecretThatIsNotUtf8IsUnavailable) {
  ASSERT_EQ(
      runCommand("printf '\\377\\376ab' | secret-tool store --label=x service com.quorral.tavrin account bad")
          .exitCode,
      0);
  EXPECT_EQ(store.load("bad"), CredentialState::unavailable(status::kDecodeFailed));
  EXPECT_EQ(log.messages().back(), "Keyring load for bad: found but data decode failed");
}

TEST_F(SystemCredentialStoreTest, SecretThatIsNotUtf8IsNotSaved) {
  try {
    store.save(std::string("\xff\xfe", 2), "bad");
    FAIL() << "saved a secret that is not UTF-8";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error.code(), KeychainError::Code::encodingFailed);
  }
  EXPECT_EQ(store.load("bad"), CredentialState::missing());
}

TEST_F(SystemCredentialStoreTest, LockedKeyringIsUnavailableAndNeverUnlocked) {
  store.save("kept", "k");
  lockLoginCollection();
  EXPECT_EQ(store.load("k"), CredentialState::unavailable(status::kInteractionNotAllowed));
  EXPECT_EQ(store.load("absent"), CredentialState::missing());
  try {
    store.save("changed", "k");
    FAIL() << "saved into a locked keyring";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error.code(), KeychainError::Code::unexpectedStatus);
    EXPECT_EQ(error.status(), status::kInteractionNotAllowed);
  }
  try {
    store.save("new", "fresh");
    FAIL() << "created an item in a locked keyring";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error.status(), status::kInteractionNotAllowed);
  }
  log.clear();
  store.remove("k");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"Keyring delete failed for k: status -25308"}));
  // Still there and still locked: nothing was unlocked, deleted or prompted for.
  const auto search = runCommand("secret-tool search service com.quorral.tavrin account k 2>/dev/null");
  EXPECT_NE(search.output.find("label = com.quorral.tavrin k"), std::string::npos) << search.output;
  EXPECT_EQ(store.load("k"), CredentialState::unavailable(status::kInteractionNotAllowed));
}

TEST_F(SystemCredentialStoreTest, NoSecretServiceIsUnavailable) {
  inChildProcess([this] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrin-bus", 1);
    const auto state = store.load("k");
    bool threwNotAvailable = false;
    try {
      store.save("value", "k");
    } catch (const KeychainError& error) {
      threwNotAvailable = error.status() == status::kNotAvailable;
    }
    return state == CredentialState::unavailable(status::kNotAvailable) && threwNotAvailable;
  });
}

TEST_F(SystemCredentialStoreTest, ASecretHoldingANulByteIsStoredWhole) {
  const std::string secret("before\0after", 12);
  store.save(secret, "nul");
  EXPECT_EQ(store.load("nul"), CredentialState::saved(secret));
}

// Items that match the service and account but differ in an attribute we do not search by:
// what racing writers or other clients leave behind.
void storeDuplicate(const std::string& account, const std::string& secret, int n) {
  ASSERT_EQ(runCommand("printf %s " + testsupport::shellQuoted(secret) +
                       " | secret-tool store --label=x service com.quorral.tavrin account " + account +
                       " copy " + std::to_string(n))
                .exitCode,
            0);
}

int itemCount(const std::string& account) {
  const auto found = runCommand("secret-tool search --all service com.quorral.tavrin account " + account +
                                " 2>&1 | grep -c '^\\[/'");
  return std::stoi(found.output);
}

TEST_F(SystemCredentialStoreTest, DuplicateItemsAreFoldedIntoOne) {
  storeDuplicate("k", "older", 1);
  // The keyring stamps items in whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds{1100});
  storeDuplicate("k", "newer", 2);
  EXPECT_EQ(store.load("k"), CredentialState::saved("newer"));
  EXPECT_EQ(itemCount("k"), 1) << "a load keeps only the newest item";

  storeDuplicate("k", "another", 3);
  store.save("saved", "k");
  EXPECT_EQ(itemCount("k"), 1) << "a save replaces every item";
  EXPECT_EQ(store.load("k"), CredentialState::saved("saved"));

  storeDuplicate("k", "again", 4);
  store.remove("k");
  EXPECT_EQ(itemCount("k"), 0) << "a delete removes every item";
  EXPECT_EQ(store.load("k"), CredentialState::missing());
}

TEST_F(SystemCredentialStoreTest, RacingSavesLeaveOneItemThatOneDeleteRemoves) {
  for (int round = 0; round < 20; ++round) {
    std::thread other([&] { store.save("from-other-thread", "race"); });
    store.save("from-this-thread", "race");
    other.join();
    ASSERT_EQ(itemCount("race"), 1) << "round " << round;
    store.remove("race");
    ASSERT_EQ(store.load("race"), CredentialState::missing()) << "round " << round;
  }
}

TEST_F(SystemCredentialStoreTest, AStalledKeyringTimesOutWithinItsLimit) {
  store.save("kept", "k");
  const platform::StoppedKeyringDaemon daemon;
  ASSERT_TRUE(daemon.stopped());
  const auto started = std::chrono::steady_clock::now();
  const auto state = store.load("k");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(state, CredentialState::unavailable(status::kTimedOut));
  EXPECT_LT(waited, std::chrono::milliseconds{2500});
  try {
    store.save("changed", "k");
    FAIL() << "saved into a stalled keyring";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error.status(), status::kTimedOut);
  }
}

}  // namespace
}  // namespace tavrin::foundation
