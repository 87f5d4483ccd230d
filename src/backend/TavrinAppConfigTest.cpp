#include "backend/TavrinAppConfig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "testsupport/TestEnvironment.h"

namespace tavrin::backend {
namespace {

using foundation::Json;

Json completeInfo() {
  return Json{{"TavrinAPIBaseURL", "https://api.tavrin.test"},
              {"TavrinCognitoIssuer", "https://issuer.tavrin.test/pool"},
              {"TavrinCognitoClientID", "client-1"},
              {"TavrinCognitoHostedUIDomain", "https://auth.tavrin.test"}};
}

std::optional<TavrinAppConfigError> loadError(const Json& info) {
  try {
    TavrinAppConfig::load(info);
  } catch (const TavrinAppConfigError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(TavrinAppConfigTest, ACompleteFileGivesTrimmedValuesAndDefaults) {
  Json info = completeInfo();
  info["TavrinAPIBaseURL"] = "  https://api.tavrin.test/prefix \n";
  const auto config = TavrinAppConfig::load(info);
  EXPECT_EQ(config.apiBaseURL, "https://api.tavrin.test/prefix");
  EXPECT_EQ(config.cognitoIssuer, "https://issuer.tavrin.test/pool");
  EXPECT_EQ(config.cognitoClientID, "client-1");
  EXPECT_EQ(config.hostedUIDomain, "https://auth.tavrin.test");
  EXPECT_EQ(config.callbackScheme, "tavrin");
  EXPECT_EQ(config.authCallbackPath, "/auth/callback");
  EXPECT_EQ(config.logoutCallbackPath, "/auth/logout");
  EXPECT_EQ(config.scopes, (std::vector<std::string>{"openid", "email", "profile"}));
}

TEST(TavrinAppConfigTest, OptionalKeysFallBackWhenAbsentBlankOrNotText) {
  Json info = completeInfo();
  info["TavrinURLScheme"] = "  ";
  info["TavrinAuthCallbackPath"] = 7;
  info["TavrinLogoutCallbackPath"] = Json::array({"/x"});
  info["TavrinCognitoScopes"] = " , ,, ";
  const auto config = TavrinAppConfig::load(info);
  EXPECT_EQ(config.callbackScheme, "tavrin");
  EXPECT_EQ(config.authCallbackPath, "/auth/callback");
  EXPECT_EQ(config.logoutCallbackPath, "/auth/logout");
  EXPECT_EQ(config.scopes, (std::vector<std::string>{"openid", "email", "profile"}));

  info["TavrinURLScheme"] = " tavrin-dev\n";
  info["TavrinAuthCallbackPath"] = "signin";
  info["TavrinCognitoScopes"] = "openid email";
  const auto custom = TavrinAppConfig::load(info);
  EXPECT_EQ(custom.callbackScheme, "tavrin-dev");
  EXPECT_EQ(custom.authCallbackPath, "signin");
  EXPECT_EQ(custom.scopes, (std::vector<std::string>{"openid email"}));
}

TEST(TavrinAppConfigTest, TheEarliestFailingRequiredKeyIsReported) {
  struct Case {
    const char* name;
    Json info;
    TavrinAppConfigError::Code code;
    const char* description;
  };
  auto with = [](const char* key, Json value) {
    Json info = completeInfo();
    if (value.is_null()) {
      info.erase(key);
    } else {
      info[key] = std::move(value);
    }
    return info;
  };
  const std::vector<Case> cases = {
      {"no keys at all", Json::object(), TavrinAppConfigError::Code::missingValue,
       "Missing Tavrin configuration value for TavrinAPIBaseURL."},
      {"not an object", Json::array(), TavrinAppConfigError::Code::missingValue,
       "Missing Tavrin configuration value for TavrinAPIBaseURL."},
      {"blank base URL", with("TavrinAPIBaseURL", " \n\t"), TavrinAppConfigError::Code::missingValue,
       "Missing Tavrin configuration value for TavrinAPIBaseURL."},
      {"base URL not a URL", with("TavrinAPIBaseURL", "http://exa mple.test"),
       TavrinAppConfigError::Code::invalidURL, "Invalid Tavrin URL for TavrinAPIBaseURL."},
      {"issuer a number", with("TavrinCognitoIssuer", 12), TavrinAppConfigError::Code::missingValue,
       "Missing Tavrin configuration value for TavrinCognitoIssuer."},
      {"client id missing", with("TavrinCognitoClientID", nullptr), TavrinAppConfigError::Code::missingValue,
       "Missing Tavrin configuration value for TavrinCognitoClientID."},
      {"hosted UI not a URL", with("TavrinCognitoHostedUIDomain", "https://auth.test/<x>"),
       TavrinAppConfigError::Code::invalidURL, "Invalid Tavrin URL for TavrinCognitoHostedUIDomain."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = loadError(c.info);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), c.code);
    EXPECT_EQ(error->errorDescription(), c.description);
  }
}

TEST(TavrinAppConfigTest, ScopesSplitAtCommasOnly) {
  struct Case {
    const char* text;
    std::vector<std::string> scopes;
  };
  const Case cases[] = {
      {" openid , , profile ", {"openid", "profile"}},
      {"openid,,email,openid", {"openid", "email", "openid"}},
      {"openid email", {"openid email"}},
      {", ,\n,", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TavrinAppConfig::parseScopes(c.text), c.scopes) << c.text;
}

TEST(TavrinAppConfigTest, CallbackHostAndPathOfConfiguredPaths) {
  struct Case {
    const char* configured;
    const char* host;
    const char* path;
  };
  const Case cases[] = {
      {"/auth/callback", "auth", "/callback"},
      {"/auth/logout", "auth", "/logout"},
      {"/", "auth", ""},
      {"/auth", "auth", ""},
      {"//a//b//c//", "a", "/b/c"},
      {"x", "x", ""},
      {"", "auth", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TavrinAppConfig::callbackHost(c.configured), c.host) << c.configured;
    EXPECT_EQ(TavrinAppConfig::callbackPath(c.configured), c.path) << c.configured;
  }
}

TEST(TavrinAppConfigTest, TheInstalledFileLeavesTheBackendUnconfigured) {
  const auto info = TavrinAppConfig::readInfoFile(testsupport::sourceDir() / "src/backend/app-config.json");
  ASSERT_TRUE(info.contains("TavrinURLScheme"));
  const auto error = loadError(info);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->key(), "TavrinAPIBaseURL");
}

TEST(TavrinAppConfigTest, AMissingOrMalformedFileHoldsNoKeys) {
  const auto folder = testsupport::processSandbox();
  EXPECT_EQ(TavrinAppConfig::readInfoFile(folder / "absent.json"), Json::object());
  std::ofstream(folder / "broken.json") << "{\"TavrinAPIBaseURL\": ";
  EXPECT_EQ(TavrinAppConfig::readInfoFile(folder / "broken.json"), Json::object());
}

}  // namespace
}  // namespace tavrin::backend
