#include "backend/TavrinAppConfig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/UnicodeText.h"
#include "foundation/UrlComponents.h"

namespace tavrin::backend {
namespace {

// Every "/" at either end removed, then the pieces between the remaining slashes, empty
// ones dropped.
std::vector<std::string_view> pathComponents(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::string infoURL(std::string_view key, const foundation::Json& info) {
  std::string text = TavrinAppConfig::infoString(key, info);
  if (!foundation::UrlComponents::parse(text)) throw TavrinAppConfigError::invalidURL(std::string(key));
  return text;
}

std::string infoStringOr(std::string_view key, const foundation::Json& info, std::string fallback) {
  try {
    return TavrinAppConfig::infoString(key, info);
  } catch (const TavrinAppConfigError&) {
    return fallback;
  }
}

}  // namespace

TavrinAppConfigError TavrinAppConfigError::missingValue(std::string key) {
  const std::string description = "Missing Tavrin configuration value for " + key + ".";
  return TavrinAppConfigError(Code::missingValue, std::move(key), description);
}

TavrinAppConfigError TavrinAppConfigError::invalidURL(std::string key) {
  const std::string description = "Invalid Tavrin URL for " + key + ".";
  return TavrinAppConfigError(Code::invalidURL, std::move(key), description);
}

TavrinAppConfig TavrinAppConfig::load(const foundation::Json& info) {
  std::vector<std::string> scopes = parseScopes(infoStringOr("TavrinCognitoScopes", info, ""));
  TavrinAppConfig config;
  config.apiBaseURL = infoURL("TavrinAPIBaseURL", info);
  config.cognitoIssuer = infoURL("TavrinCognitoIssuer", info);
  config.cognitoClientID = infoString("TavrinCognitoClientID", info);
  config.hostedUIDomain = infoURL("TavrinCognitoHostedUIDomain", info);
  config.callbackScheme = infoStringOr("TavrinURLScheme", info, "tavrin");
  config.authCallbackPath = infoStringOr("TavrinAuthCallbackPath", info, "/auth/callback");
  config.logoutCallbackPath = infoStringOr("TavrinLogoutCallbackPath", info, "/auth/logout");
  if (scopes.empty()) scopes = {"openid", "email", "profile"};
  config.scopes = std::move(scopes);
  return config;
}

std::string TavrinAppConfig::infoString(std::string_view key, const foundation::Json& info) {
  if (!info.is_object()) throw TavrinAppConfigError::missingValue(std::string(key));
  const auto entry = info.find(key);
  if (entry == info.end() || !entry->is_string()) throw TavrinAppConfigError::missingValue(std::string(key));
  const std::string_view value = foundation::trimmed(entry->get_ref<const std::string&>());
  if (value.empty()) throw TavrinAppConfigError::missingValue(std::string(key));
  return std::string(value);
}

std::vector<std::string> TavrinAppConfig::parseScopes(std::string_view text) {
  std::vector<std::string> scopes;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string_view scope = foundation::trimmed(text.substr(start, end - start));
    if (!scope.empty()) scopes.emplace_back(scope);
    start = end + 1;
  }
  return scopes;
}

std::string TavrinAppConfig::callbackHost(std::string_view configuredPath) {
  const auto components = pathComponents(configuredPath);
  return components.empty() ? "auth" : std::string(components.front());
}

std::string TavrinAppConfig::callbackPath(std::string_view configuredPath) {
  const auto components = pathComponents(configuredPath);
  std::string path;
  if (components.size() < 2) return path;
  for (std::size_t i = 1; i < components.size(); ++i) path.append("/").append(components[i]);
  return path;
}

std::filesystem::path TavrinAppConfig::infoFilePath() {
  if (const char* override = std::getenv("TAVRIN_APP_CONFIG"); override != nullptr && *override != '\0') {
    return override;
  }
  return std::filesystem::path(TAVRIN_INSTALLED_DATA_DIR) / "app-config.json";
}

foundation::Json TavrinAppConfig::readInfoFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return foundation::Json::object();
  std::ostringstream text;
  text << file.rdbuf();
  try {
    return foundation::parseJson(text.str());
  } catch (const foundation::JsonDecodingError&) {
    return foundation::Json::object();
  }
}

}  // namespace tavrin::backend
