#pragma once
// Which server the model downloader talks to and the addresses it builds there:
// repository listings and file downloads, under a base address taken from an
// override set in code, then REGISTRY_URL, then MODEL_REGISTRY_URL, then the
// public model hub. Also the proxies from https_proxy and http_proxy. The
// override is set before downloads start; reads may come from any thread.

#include <optional>
#include <string>

#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation::ModelRegistry {

inline constexpr const char* kPublicHubURL = "https://huggingface.co";

enum class Error { invalidURL };
// "Invalid URL construction: <text>"; `url()` is the text that failed.
class ModelRegistryException : public PackageError<Error> {
 public:
  explicit ModelRegistryException(std::string url);
  const std::string& url() const { return url_; }

 private:
  std::string url_;
};

std::optional<std::string> baseURLOverride();
void setBaseURLOverride(std::optional<std::string> url);
// Evaluated on every read; values are used exactly as found.
std::string baseURL();

// Each concatenates, then checks the result is a well-formed URL text, or
// throws `ModelRegistryException`. Nothing is percent-encoded here.
std::string apiModelsURL(const std::string& repo, const std::string& path);
std::string apiDatasetsURL(const std::string& repo, const std::string& path);
std::string resolveModelURL(const std::string& repo, const std::string& path);
std::string resolveDatasetURL(const std::string& repo, const std::string& path);
std::string datasetResolveBase(const std::string& repo);

struct Proxy {
  std::string host;
  int port = 0;
  bool operator==(const Proxy&) const = default;
};
struct ProxyConfiguration {
  std::optional<Proxy> https;
  std::optional<Proxy> http;
  bool operator==(const ProxyConfiguration&) const = default;
};
// From https_proxy and http_proxy (lower case only); each needs a host and an
// explicit port, else it is skipped with a warning. Nothing when neither is usable.
std::optional<ProxyConfiguration> proxyConfiguration();

}  // namespace vocalframe::foundation::ModelRegistry
