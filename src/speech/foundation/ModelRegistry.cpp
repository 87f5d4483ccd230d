#include "speech/foundation/ModelRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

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

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

bool isURLCharacter(char c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || isOneOf(c, "-._~:/?#[]@!$&'()*+,;=%");
}

// The length of a leading "<scheme>:" without its colon, when the text has one.
std::optional<std::size_t> schemeLength(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text.front())) return std::nullopt;
  std::size_t end = 1;
  while (end < text.size() && (isAsciiLetter(text[end]) || isAsciiDigit(text[end]) || text[end] == '+' ||
                               text[end] == '.' || text[end] == '-')) {
    ++end;
  }
  if (end < text.size() && text[end] == ':') return end;
  return std::nullopt;
}

// A URL text: no white space, control or otherwise disallowed characters, and
// either absolute (scheme and authority) or a relative reference. One pass over
// the characters, so any length costs linear time and constant stack.
std::string checked(std::string text) {
  bool wellFormed = true;
  for (char c : text) wellFormed = wellFormed && isURLCharacter(c);
  if (const auto scheme = schemeLength(text); wellFormed && scheme) {
    const std::string_view rest = std::string_view(text).substr(*scheme);
    wellFormed = rest.starts_with("://") && rest.size() > 3 && !isOneOf(rest[3], "/?#");
  }
  if (!wellFormed) throw ModelRegistryException(text);
  return text;
}

// "<host>:<port>" with nothing after it but a path, query or fragment. A host is
// a bracketed address, or else any text without ":/?#".
std::optional<Proxy> hostAndPort(std::string_view text, bool bracketed) {
  std::size_t hostEnd = 0;
  if (bracketed) {
    const std::size_t close = text.find(']');
    if (!text.starts_with('[') || close == std::string_view::npos || close < 2) return std::nullopt;
    hostEnd = close + 1;
  } else {
    hostEnd = std::min(text.find_first_of(":/?#"), text.size());
    if (hostEnd == 0) return std::nullopt;
  }
  if (hostEnd >= text.size() || text[hostEnd] != ':') return std::nullopt;
  std::size_t digitsEnd = hostEnd + 1;
  while (digitsEnd < text.size() && isAsciiDigit(text[digitsEnd])) ++digitsEnd;
  const std::size_t digits = digitsEnd - hostEnd - 1;
  if (digits < 1 || digits > 5) return std::nullopt;
  if (digitsEnd < text.size() && !isOneOf(text[digitsEnd], "/?#")) return std::nullopt;
  const int port = std::stoi(std::string(text.substr(hostEnd + 1, digits)));
  if (port > 65535) return std::nullopt;
  return Proxy{std::string(text.substr(0, hostEnd)), port};
}

std::optional<Proxy> hostAndPort(std::string_view text) {
  if (auto proxy = hostAndPort(text, true)) return proxy;
  return hostAndPort(text, false);
}

// host:port of a proxy URL, when it has both: an optional "<scheme>://", an
// optional "<user>@", then the host and port.
std::optional<Proxy> parseProxy(std::string_view value) {
  if (const auto scheme = schemeLength(value); scheme && value.substr(*scheme).starts_with("://")) {
    value.remove_prefix(*scheme + 3);
  }
  if (const std::size_t at = value.find_first_of("@/"); at != std::string_view::npos && value[at] == '@') {
    if (auto proxy = hostAndPort(value.substr(at + 1))) return proxy;
  }
  return hostAndPort(value);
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
