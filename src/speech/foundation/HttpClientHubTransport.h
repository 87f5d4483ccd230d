#pragma once
// The model downloader's transport on the app's HTTP client: each call runs the
// client's task to its end on a private event loop of the calling thread's own,
// so the blocking downloader can run on any background thread. HTTP failures
// become statuses or `TransportError`s by what a retry can do about them.

#include "foundation/HttpClient.h"
#include "speech/foundation/ModelHubTransport.h"

namespace vocalframe::foundation {

class HttpClientHubTransport : public ModelHubTransport {
 public:
  explicit HttpClientHubTransport(tavrin::foundation::HttpClient& client) : client_(client) {}

  HubResponse fetch(const std::string& url, const HttpHeaders& headers, const HubTimeouts& timeouts,
                    std::stop_token stop) override;
  HubResponse download(const std::string& url, const HttpHeaders& headers, const HubTimeouts& timeouts,
                       const std::filesystem::path& partial, std::optional<std::size_t> wholeLength,
                       std::stop_token stop, const ByteProgress& progress = {},
                       const StoppedAnswer& stopped = {}) override;

 private:
  tavrin::foundation::HttpClient& client_;
};

}  // namespace vocalframe::foundation
