#include "backend/TavrinSessionEnvelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/WireTestSupport.h"

namespace tavrin::backend {
namespace {

using testing::decode;
using testing::decodes;
using testing::encode;
using testing::utc;

const std::string kSnapshotJson =
    R"({"id":"sess-1","deviceId":"dev-1","installationId":"6f1c2d3e-4b5a-4c6d-8e7f-102030405060",)"
    R"("deviceName":"workstation","platform":"macos","osVersion":"Debian 12","appVersion":"0.1.0",)"
    R"("createdAt":"2026-03-01T08:05:09Z","lastSeenAt":"2026-03-02T10:00:00Z",)"
    R"("accessExpiresAt":"2026-03-02T11:00:00Z","refreshExpiresAt":"2026-04-01T08:05:09Z"})";

TavrinSessionSnapshot snapshot() {
  return {"sess-1",
          "dev-1",
          "6f1c2d3e-4b5a-4c6d-8e7f-102030405060",
          "workstation",
          "macos",
          "Debian 12",
          "0.1.0",
          utc(2026, 3, 1, 8, 5, 9),
          utc(2026, 3, 2, 10, 0, 0),
          utc(2026, 3, 2, 11, 0, 0),
          utc(2026, 4, 1, 8, 5, 9)};
}

const std::string kAccountJson =
    R"({"id":"acct-1","email":"sam@example.com","displayName":"Sam","authMethods":["google","email"],)"
    R"("createdAt":"2025-12-31T23:59:59Z"})";

TavrinAccountSnapshot account() {
  return {"acct-1",
          "sam@example.com",
          "Sam",
          {TavrinAuthProvider::google, TavrinAuthProvider::email},
          utc(2025, 12, 31, 23, 59, 59)};
}

TEST(TavrinSessionRecords, EncodeKeysInFieldOrderAndRoundTrip) {
  auto roundTrips = []<class T>(const T& value, const std::string& json) {
    EXPECT_EQ(encode(value), json);
    EXPECT_EQ(decode<T>(json), value);
  };
  roundTrips(
      CognitoTokenBundle{"at", "it", {}, "Bearer", utc(2026, 3, 1, 8, 5, 9)},
      R"({"accessToken":"at","idToken":"it","tokenType":"Bearer","expiresAt":"2026-03-01T08:05:09Z"})");
  roundTrips(
      CognitoTokenBundle{"at", "it", "rt", "Bearer", utc(2026, 3, 1, 8, 5, 9)},
      R"({"accessToken":"at","idToken":"it","refreshToken":"rt","tokenType":"Bearer","expiresAt":"2026-03-01T08:05:09Z"})");
  roundTrips(
      TavrinBackendSession{"a", "r", utc(2026, 3, 1, 8, 5, 9), utc(2026, 4, 1, 0, 0, 0)},
      R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-03-01T08:05:09Z","refreshExpiresAt":"2026-04-01T00:00:00Z"})");
  roundTrips(snapshot(), kSnapshotJson);
  roundTrips(TavrinSessionResponse{snapshot()}, R"({"session":)" + kSnapshotJson + "}");
  roundTrips(
      TavrinDeviceMetadata{"6f1c", "host", "macos", "Debian GNU/Linux 12", "dev"},
      R"({"installationId":"6f1c","deviceName":"host","platform":"macos","osVersion":"Debian GNU/Linux 12","appVersion":"dev"})");
  roundTrips(account(), kAccountJson);
  roundTrips(TavrinSyncSummary{false, {}}, R"({"enabled":false})");
  roundTrips(TavrinSyncSummary{true, utc(2026, 1, 2, 3, 4, 5)},
             R"({"enabled":true,"lastSyncedAt":"2026-01-02T03:04:05Z"})");
  roundTrips(TavrinMeResponse{account(), {true, {}}},
             R"({"account":)" + kAccountJson + R"(,"sync":{"enabled":true}})");
  roundTrips(
      TavrinAuthSessionBundle{"a", "r", utc(2026, 3, 1, 8, 5, 9), utc(2026, 4, 1, 0, 0, 0), account(),
                              snapshot()},
      R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-03-01T08:05:09Z","refreshExpiresAt":"2026-04-01T00:00:00Z",)"
      R"("account":)" +
          kAccountJson + R"(,"session":)" + kSnapshotJson + "}");
}

TEST(TavrinSessionRecords, NullOrMissingOptionalsReadAsAbsent) {
  EXPECT_EQ(
      decode<CognitoTokenBundle>(
          R"({"accessToken":"at","idToken":"it","refreshToken":null,"tokenType":"Bearer","expiresAt":"2026-03-01T08:05:09Z"})"),
      (CognitoTokenBundle{"at", "it", {}, "Bearer", utc(2026, 3, 1, 8, 5, 9)}));
  const auto noName = decode<TavrinAccountSnapshot>(
      R"({"id":"a","email":"e","displayName":null,"authMethods":[],"createdAt":"2026-03-01T08:05:09Z"})");
  EXPECT_EQ(noName.displayName, std::nullopt);
  EXPECT_EQ(encode(noName), R"({"id":"a","email":"e","authMethods":[],"createdAt":"2026-03-01T08:05:09Z"})");
  EXPECT_EQ(decode<TavrinSyncSummary>(R"({"enabled":false,"lastSyncedAt":null})"),
            (TavrinSyncSummary{false, {}}));
  const auto withExtra =
      decode<TavrinSessionSnapshot>(kSnapshotJson.substr(0, kSnapshotJson.size() - 1) + R"(,"region":"eu"})");
  EXPECT_EQ(withExtra, snapshot());
  EXPECT_EQ(encode(withExtra), kSnapshotJson);
}

TEST(TavrinSessionRecords, MalformedRecordsFailAsAWhole) {
  struct Case {
    std::string name;
    bool decodes;
  };
  const std::vector<Case> cases = {
      {"backend session without refreshExpiresAt",
       decodes<TavrinBackendSession>(
           R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-03-01T08:05:09Z"})")},
      {"backend session with a numeric date",
       decodes<TavrinBackendSession>(
           R"({"accessToken":"a","refreshToken":"r","expiresAt":1772352309,"refreshExpiresAt":"2026-04-01T00:00:00Z"})")},
      {"backend session with a fractional date",
       decodes<TavrinBackendSession>(
           R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-03-01T08:05:09.5Z","refreshExpiresAt":"2026-04-01T00:00:00Z"})")},
      {"backend session with a date without zone",
       decodes<TavrinBackendSession>(
           R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-03-01T08:05:09","refreshExpiresAt":"2026-04-01T00:00:00Z"})")},
      {"session response whose snapshot lacks lastSeenAt",
       decodes<TavrinSessionResponse>(
           R"({"session":{"id":"s","deviceId":"d","installationId":"i","deviceName":"n",)"
           R"("platform":"p","osVersion":"o","appVersion":"a","createdAt":"2026-03-01T08:05:09Z",)"
           R"("accessExpiresAt":"2026-03-01T08:05:09Z","refreshExpiresAt":"2026-03-01T08:05:09Z"}})")},
      {"account with an unknown provider",
       decodes<TavrinAccountSnapshot>(
           R"({"id":"a","email":"e","authMethods":["email","Google"],"createdAt":"2026-03-01T08:05:09Z"})")},
      {"sync summary with textual flag", decodes<TavrinSyncSummary>(R"({"enabled":"true"})")},
      {"me response without sync", decodes<TavrinMeResponse>(R"({"account":)" + kAccountJson + "}")},
      {"auth bundle whose session lacks a field",
       decodes<TavrinAuthSessionBundle>(
           R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-03-01T08:05:09Z","refreshExpiresAt":"2026-04-01T00:00:00Z",)"
           R"("account":)" +
           kAccountJson + R"(,"session":{"id":"s"}})")},
      {"device metadata without appVersion",
       decodes<TavrinDeviceMetadata>(
           R"({"installationId":"i","deviceName":"n","platform":"p","osVersion":"o"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.decodes);
  }
  EXPECT_TRUE(decodes<TavrinMeResponse>(R"({"account":)" + kAccountJson +
                                        R"(,"sync":{"enabled":true},"plan":"pro"})"));
}

TEST(TavrinAuthProvider, RawValuesAreExactAndIdentityProviderNamesDiffer) {
  EXPECT_EQ(allCases<TavrinAuthProvider>(),
            (std::array{TavrinAuthProvider::email, TavrinAuthProvider::google, TavrinAuthProvider::apple}));
  EXPECT_EQ(fromWireValue<TavrinAuthProvider>("google"), TavrinAuthProvider::google);
  EXPECT_EQ(fromWireValue<TavrinAuthProvider>("Google"), std::nullopt);
  EXPECT_EQ(fromWireValue<TavrinAuthProvider>("EMAIL"), std::nullopt);
  EXPECT_EQ(identityProviderName(TavrinAuthProvider::email), "COGNITO");
  EXPECT_EQ(identityProviderName(TavrinAuthProvider::google), "Google");
  EXPECT_EQ(identityProviderName(TavrinAuthProvider::apple), "SignInWithApple");
}

TEST(TavrinSessionEnvelope, EveryMemberIsOptional) {
  EXPECT_EQ(decode<TavrinSessionEnvelope>("{}"), TavrinSessionEnvelope{});
  EXPECT_EQ(encode(TavrinSessionEnvelope{}), "{}");
  const TavrinSessionEnvelope full{
      CognitoTokenBundle{"at", "it", "rt", "Bearer", utc(2026, 3, 1, 8, 5, 9)},
      TavrinBackendSession{"a", "r", utc(2026, 3, 1, 9, 0, 0), utc(2026, 4, 1, 0, 0, 0)},
      account(),
      TavrinSyncSummary{true, utc(2026, 3, 1, 7, 0, 0)},
      snapshot(),
      utc(2026, 3, 1, 8, 6, 0)};
  const std::string json =
      R"({"cognitoTokens":{"accessToken":"at","idToken":"it","refreshToken":"rt","tokenType":"Bearer","expiresAt":"2026-03-01T08:05:09Z"},)"
      R"("backendSession":{"accessToken":"a","refreshToken":"r","expiresAt":"2026-03-01T09:00:00Z","refreshExpiresAt":"2026-04-01T00:00:00Z"},)"
      R"("account":)" +
      kAccountJson + R"(,"sync":{"enabled":true,"lastSyncedAt":"2026-03-01T07:00:00Z"},"session":)" +
      kSnapshotJson + R"(,"lastValidatedAt":"2026-03-01T08:06:00Z"})";
  EXPECT_EQ(encode(full), json);
  EXPECT_EQ(decode<TavrinSessionEnvelope>(json), full);
  EXPECT_FALSE(decodes<TavrinSessionEnvelope>(
      R"({"backendSession":{"accessToken":"a","refreshToken":"r","expiresAt":"2026-03-01T09:00:00Z"}})"));
  EXPECT_FALSE(decodes<TavrinSessionEnvelope>(
      R"({"account":{"id":"a","email":"e","authMethods":["github"],"createdAt":"2026-03-01T08:05:09Z"}})"));
}

TEST(TavrinSessionEnvelope, EqualityComparesEveryMember) {
  const TavrinSessionEnvelope onlyAccount{.account = account()};
  TavrinSessionEnvelope validated = onlyAccount;
  validated.lastValidatedAt = utc(2026, 3, 1, 8, 6, 0);
  EXPECT_NE(onlyAccount, validated);
  EXPECT_EQ(onlyAccount, (TavrinSessionEnvelope{.account = account()}));
  TavrinSessionEnvelope reordered = onlyAccount;
  reordered.account->authMethods = {TavrinAuthProvider::email, TavrinAuthProvider::google};
  EXPECT_NE(onlyAccount, reordered);
  TavrinSessionEnvelope refreshed{.backendSession = TavrinBackendSession{"a", "r", {}, {}}};
  TavrinSessionEnvelope refreshedAgain{.backendSession = TavrinBackendSession{"a2", "r", {}, {}}};
  EXPECT_NE(refreshed, refreshedAgain);
}

TEST(TavrinSessionEnvelope, FractionsOfASecondDoNotSurviveStorage) {
  using namespace std::chrono_literals;
  const TavrinSessionEnvelope inMemory{.lastValidatedAt = utc(2026, 3, 1, 8, 6, 0) + 250ms};
  const auto stored = decode<TavrinSessionEnvelope>(encode(inMemory));
  EXPECT_EQ(stored.lastValidatedAt, utc(2026, 3, 1, 8, 6, 0));
  EXPECT_NE(stored, inMemory);
}

}  // namespace
}  // namespace tavrin::backend
