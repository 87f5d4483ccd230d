#include "backend/TavrinSessionStore.h"

#include <gtest/gtest.h>

#include "runtime/Spawn.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::backend {
namespace {

TavrinAppConfig config(std::string apiBaseURL = "https://api.tavrin.test",
                       std::string issuer = "https://issuer.test", std::string clientID = "client-1") {
  TavrinAppConfig config;
  config.apiBaseURL = std::move(apiBaseURL);
  config.cognitoIssuer = std::move(issuer);
  config.cognitoClientID = std::move(clientID);
  return config;
}

TEST(TavrinSessionStoreTest, TheAccountNamesTheConfigurationAndFallsBackToTheUnscopedItem) {
  runtime::VirtualExecutor background;
  const TavrinSessionStore unconfigured(std::nullopt, background);
  EXPECT_EQ(unconfigured.account(), "primary");
  EXPECT_EQ(unconfigured.fallbackAccount(), std::nullopt);

  const TavrinSessionStore configured(config(), background);
  // SHA-256 of "https://api.tavrin.test\nhttps://issuer.test\nclient-1".
  EXPECT_EQ(configured.account(), "primary.917592a6fca76fed2e0d808dc1f527c7b572f045e46e46c0f27c750d777d3342");
  EXPECT_EQ(configured.fallbackAccount(), "primary");
}

TEST(TavrinSessionStoreTest, EachJoinedValueChangesTheAccount) {
  const std::string base = TavrinSessionStore::scopedAccountName(config());
  EXPECT_EQ(base.size(), 72u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef", 8), std::string::npos);
  const std::string variants[] = {
      TavrinSessionStore::scopedAccountName(config("https://api.tavrin.test/")),
      TavrinSessionStore::scopedAccountName(config("https://api.tavrin.test", "https://issuer.test/")),
      TavrinSessionStore::scopedAccountName(
          config("https://api.tavrin.test", "https://issuer.test", "client-2")),
      // The line feeds between the values keep their boundaries apart.
      TavrinSessionStore::scopedAccountName(
          config("https://api.tavrin.test\nhttps://issuer.test", "client-1", "")),
  };
  for (const auto& variant : variants) EXPECT_NE(variant, base);
}

TEST(TavrinSessionStoreTest, TheInMemoryStoreHoldsOneEnvelope) {
  runtime::VirtualExecutor main;
  InMemoryTavrinSessionStore store;
  TavrinSessionEnvelope envelope;
  envelope.sync = TavrinSyncSummary{true, std::nullopt};
  std::vector<std::optional<TavrinStoredSessionEnvelope>> loads;
  runtime::spawn(main, [&]() -> runtime::Task<> {
    auto first = store.load();
    loads.push_back(co_await first);
    auto save = store.save(envelope);
    co_await save;
    auto second = store.load();
    loads.push_back(co_await second);
    auto legacy = store.deleteLegacy();
    co_await legacy;
    auto third = store.load();
    loads.push_back(co_await third);
    auto remove = store.delete_();
    co_await remove;
    auto fourth = store.load();
    loads.push_back(co_await fourth);
  });
  main.runUntilIdle();
  const TavrinStoredSessionEnvelope stored{envelope, TavrinStoredSessionSource::scoped};
  EXPECT_EQ(loads, (std::vector<std::optional<TavrinStoredSessionEnvelope>>{std::nullopt, stored, stored,
                                                                            std::nullopt}));
}

}  // namespace
}  // namespace tavrin::backend
