#pragma once
// Where the Tavrin backend and its identity provider live and how the app's callback
// links look, read once at start-up from the application configuration file (a JSON
// object of information keys installed with the app). Without the four required keys
// the app runs without any account or backend feature. An immutable value; any thread.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"

namespace tavrin::backend {

class TavrinAppConfigError : public std::runtime_error {
 public:
  enum class Code { missingValue, invalidURL };

  static TavrinAppConfigError missingValue(std::string key);
  static TavrinAppConfigError invalidURL(std::string key);

  Code code() const { return code_; }
  // The information key concerned.
  const std::string& key() const { return key_; }
  // The user-facing description (also what()).
  std::string errorDescription() const { return what(); }

 private:
  TavrinAppConfigError(Code code, std::string key, const std::string& description)
      : std::runtime_error(description), code_(code), key_(std::move(key)) {}
  Code code_;
  std::string key_;
};

struct TavrinAppConfig {
  // The URLs are kept as the trimmed text they were read from.
  std::string apiBaseURL;
  std::string cognitoIssuer;
  std::string cognitoClientID;
  std::string hostedUIDomain;
  std::string callbackScheme;
  std::string authCallbackPath;
  std::string logoutCallbackPath;
  std::vector<std::string> scopes;

  // The information keys of `info` (a JSON object; anything else holds no keys). Throws
  // TavrinAppConfigError for the first required key, in load order, that is missing or
  // not a URL.
  static TavrinAppConfig load(const foundation::Json& info);
  // The trimmed, non-empty text of `key`; throws missingValue for a missing, non-text or
  // blank value.
  static std::string infoString(std::string_view key, const foundation::Json& info);
  static std::vector<std::string> parseScopes(std::string_view text);
  static std::string callbackHost(std::string_view configuredPath);
  static std::string callbackPath(std::string_view configuredPath);

  // The configuration file in force: the path in TAVRIN_APP_CONFIG when set (for
  // development), else the one installed in the app's data folder.
  static std::filesystem::path infoFilePath();
  // The information keys of one file; a missing, unreadable or malformed file holds none.
  static foundation::Json readInfoFile(const std::filesystem::path& path);
};

}  // namespace tavrin::backend
