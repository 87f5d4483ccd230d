#include "speech/foundation/ModelRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <regex>

#include "speech/foundation/AppLogger.h"

namespace vocalframe::foundation::ModelRegistry {
namespace {

struct Override {
  std::mutex lock;
  std::optional<std::string> url;  // guarded by lock
};

Override& override() {
  static Override value;
  return value;
}

const AppLogger& logger() {
  static const AppLogger instance("ModelRegistry");
  return instance;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A URL text: no white space, control or otherwise disallowed characters, and
// either absolute (scheme and authority) or a relative reference.
std::string checked(std::string text) {
  static const std::regex allowed(R"([A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=%]*)");
  static const std::regex absolute(R"([A-Za-z][A-Za-z0-9+.\-]*:.*)");
  static const std::regex withAuthority(R"([A-Za-z][A-Za-z0-9+.\-]*://[^/?#]+.*)");
  if (!std::regex_match(text, allowed) ||
      (std::regex_match(text, absolute) && !std::regex_match(text, withAuthority))) {
    throw ModelRegistryException(text);
  }
  return text;
}

// host:port of a proxy URL, when it has both.
std::optional<Proxy> parseProxy(const std::string& value) {
  static const std::regex form(
      R"((?:[A-Za-z][A-Za-z0-9+.\-]*://)?(?:[^@/]*@)?(\[[^\]]+\]|[^:/?#]+):([0-9]{1,5})(?:[/?#].*)?)");
  std::smatch match;
  if (!std::regex_match(value, match, form)) return std::nullopt;
  const int port = std::stoi(match[2].str());
  if (port > 65535) return std::nullopt;
  return Proxy{match[1].str(), port};
}

// A proxy address without its user-info part, so that no proxy password reaches a log.
std::string withoutUserInfo(const std::string& value) {
  const auto scheme = value.find("://");
  const auto start = scheme == std::string::npos ? 0 : scheme + 3;
  const auto authorityEnd = std::min(value.find_first_of("/?#", start), value.size());
  const auto at = value.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::string::npos || at < start) return value;
  return value.substr(0, start) + value.substr(at + 1);
}

std::optional<Proxy> configure(const char* variable, const char* kind) {
  auto value = environment(variable);
  if (!value) return std::nullopt;
  auto proxy = parseProxy(*value);
  if (!proxy) {
    logger().warning(std::string("Invalid ") + kind + " proxy URL: " + withoutUserInfo(*value));
    return std::nullopt;
  }
  logger().info(std::string("Configured ") + kind + " proxy: " + proxy->host + ":" +
                std::to_string(proxy->port));
  return proxy;
}

}  // namespace

ModelRegistryException::ModelRegistryException(std::string url)
    : PackageError(Error::invalidURL, "Invalid URL construction: " + url), url_(std::move(url)) {}

std::optional<std::string> baseURLOverride() {
  std::lock_guard guard(override().lock);
  return override().url;
}

void setBaseURLOverride(std::optional<std::string> url) {
  std::lock_guard guard(override().lock);
  override().url = std::move(url);
}

std::string baseURL() {
  if (auto url = baseURLOverride()) return *url;
  if (auto url = environment("REGISTRY_URL")) return *url;
  if (auto url = environment("MODEL_REGISTRY_URL")) return *url;
  return kPublicHubURL;
}

std::string apiModelsURL(const std::string& repo, const std::string& path) {
  return checked(baseURL() + "/api/models/" + repo + "/" + path);
}

std::string apiDatasetsURL(const std::string& repo, const std::string& path) {
  return checked(baseURL() + "/api/datasets/" + repo + "/" + path);
}

std::string resolveModelURL(const std::string& repo, const std::string& path) {
  return checked(baseURL() + "/" + repo + "/resolve/main/" + path);
}

std::string resolveDatasetURL(const std::string& repo, const std::string& path) {
  return checked(baseURL() + "/datasets/" + repo + "/resolve/main/" + path);
}

std::string datasetResolveBase(const std::string& repo) {
  return baseURL() + "/datasets/" + repo + "/resolve/main";
}

std::optional<ProxyConfiguration> proxyConfiguration() {
  ProxyConfiguration configuration{configure("https_proxy", "HTTPS"), configure("http_proxy", "HTTP")};
  if (!configuration.https && !configuration.http) return std::nullopt;
  return configuration;
}

}  // namespace vocalframe::foundation::ModelRegistry
