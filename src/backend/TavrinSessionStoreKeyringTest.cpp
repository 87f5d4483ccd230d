// The session store against a real Secret Service; secret-tool reads and writes the items
// as an independent client.

#include <cstdlib>
#include <optional>
#include <thread>

#include "backend/TavrinSessionStore.h"
#include "foundation/CapturingLogSink.h"
#include "platform/secret/PrivateKeyringTest.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadPool.h"
#include "testsupport/Command.h"
#include "testsupport/RunTask.h"

namespace tavrin::backend {
namespace {

using testsupport::runCommand;
using testsupport::shellQuoted;

std::string lookup(const std::string& account) {
  return runCommand("secret-tool lookup service com.quorral.tavrin.account account " + shellQuoted(account) +
                    " 2>/dev/null")
      .output;
}

void store(const std::string& account, const std::string& secret) {
  ASSERT_EQ(runCommand("printf %s " + shellQuoted(secret) +
                       " | secret-tool store --label=x service com.quorral.tavrin.account account " +
                       shellQuoted(account))
                .exitCode,
            0);
}

TavrinSessionEnvelope envelopeWithAccount(const std::string& id) {
  TavrinSessionEnvelope envelope;
  envelope.account = TavrinAccountSnapshot{id,
                                           id + "@tavrin.test",
                                           std::nullopt,
                                           {TavrinAuthProvider::email},
                                           WireDate{std::chrono::seconds{1'770'000'000}}};
  return envelope;
}

class TavrinSessionStoreKeyringTest : public platform::PrivateKeyringTest {
 protected:
  void SetUp() override {
    PrivateKeyringTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TavrinAppConfig config;
    config.apiBaseURL = "https://api.tavrin.test";
    config.cognitoIssuer = "https://issuer.test";
    config.cognitoClientID = "client-1";
    sessionStore.emplace(config, pool, log);
  }

  std::optional<TavrinStoredSessionEnvelope> load() {
    return testsupport::runTask<std::optional<TavrinStoredSessionEnvelope>>(
        [this](auto&, auto&) { return sessionStore->load(); });
  }
  void save(const TavrinSessionEnvelope& envelope) {
    testsupport::runTask<void>([&](auto&, auto&) { return sessionStore->save(envelope); });
  }
  void remove() {
    testsupport::runTask<void>([this](auto&, auto&) { return sessionStore->delete_(); });
  }
  void removeLegacy() {
    testsupport::runTask<void>([this](auto&, auto&) { return sessionStore->deleteLegacy(); });
  }
  template <class F>
  TavrinSessionStoreError failure(F operation) {
    try {
      operation();
    } catch (const TavrinSessionStoreError& error) {
      return error;
    }
    ADD_FAILURE() << "the operation succeeded";
    return TavrinSessionStoreError::decodeFailed();
  }

  runtime::ThreadPool pool{2};
  foundation::CapturingLogSink log;
  std::optional<TavrinSessionStore> sessionStore;
};

TEST_F(TavrinSessionStoreKeyringTest, SaveWritesTheEnvelopeAsJsonUnderTheScopedAccount) {
  EXPECT_EQ(load(), std::nullopt);
  const auto first = envelopeWithAccount("one");
  save(first);
  EXPECT_EQ(lookup(sessionStore->account()), TavrinJSON::encoder.encode(first));
  const auto second = envelopeWithAccount("two");
  save(second);
  EXPECT_EQ(load(), (TavrinStoredSessionEnvelope{second, TavrinStoredSessionSource::scoped}));
  EXPECT_EQ(
      runCommand("secret-tool search --all service com.quorral.tavrin.account 2>&1 | grep -c '^\\[/'").output,
      "1\n")
      << "a second save must update the item in place";
}

TEST_F(TavrinSessionStoreKeyringTest, TheLegacyItemIsReadOnlyWhenTheScopedOneIsAbsent) {
  const auto legacy = envelopeWithAccount("legacy");
  store("primary", TavrinJSON::encoder.encode(legacy));
  EXPECT_EQ(load(), (TavrinStoredSessionEnvelope{legacy, TavrinStoredSessionSource::legacyFallback}));
  EXPECT_EQ(lookup(sessionStore->account()), "") << "a load writes nothing";

  const auto scoped = envelopeWithAccount("scoped");
  save(scoped);
  EXPECT_EQ(load(), (TavrinStoredSessionEnvelope{scoped, TavrinStoredSessionSource::scoped}));
  remove();
  EXPECT_EQ(load(), (TavrinStoredSessionEnvelope{legacy, TavrinStoredSessionSource::legacyFallback}));
  removeLegacy();
  EXPECT_EQ(load(), std::nullopt);
  remove();
  removeLegacy();
}

TEST_F(TavrinSessionStoreKeyringTest, AnUndecodableScopedItemFailsWithoutFallingBack) {
  store("primary", TavrinJSON::encoder.encode(envelopeWithAccount("legacy")));
  for (const char* data : {"{\"account\":{\"id\":1}}", "not json"}) {
    store(sessionStore->account(), data);
    EXPECT_EQ(failure([&] { load(); }), TavrinSessionStoreError::decodeFailed());
  }
  EXPECT_EQ(lookup(sessionStore->account()), "not json") << "the damaged item stays";
}

TEST_F(TavrinSessionStoreKeyringTest, ALockedKeyringIsReportedAndNeverPrompted) {
  const auto before = envelopeWithAccount("before");
  save(before);
  store("primary", TavrinJSON::encoder.encode(envelopeWithAccount("legacy")));
  lockLoginCollection();
  const auto locked =
      TavrinSessionStoreError::unexpectedStatus(TavrinSessionStoreError::kInteractionNotAllowed);
  EXPECT_EQ(failure([&] { load(); }), locked);
  EXPECT_EQ(failure([&] { save(envelopeWithAccount("after")); }), locked);
  EXPECT_EQ(failure([&] { remove(); }), locked);
  EXPECT_EQ(failure([&] { removeLegacy(); }), locked);
}

TEST_F(TavrinSessionStoreKeyringTest, NoSecretServiceIsItsOwnStatus) {
  inChildProcess([this] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrin-bus", 1);
    const auto missing = TavrinSessionStoreError::unexpectedStatus(TavrinSessionStoreError::kNoSecretService);
    return failure([&] { load(); }) == missing && failure([&] { remove(); }) == missing;
  });
}

TEST_F(TavrinSessionStoreKeyringTest, SignOutAfterRacingSavesLeavesNoSession) {
  for (int round = 0; round < 20; ++round) {
    std::thread other([&] { save(envelopeWithAccount("other")); });
    save(envelopeWithAccount("this"));
    other.join();
    remove();
    ASSERT_EQ(load(), std::nullopt) << "round " << round;
  }
}

}  // namespace
}  // namespace tavrin::backend
