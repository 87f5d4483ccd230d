#pragma once
// What an HTTP exchange sends and gets back: the request with its limits and time-outs,
// the response head and the response with its whole body. Plain values; any thread.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::foundation {

// Header fields in order; names compare case-insensitively.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Whether two header names are the same (ASCII case-insensitive).
bool headerNamesEqual(std::string_view a, std::string_view b);
// The value of the first field named `name`, whatever its case.
std::optional<std::string_view> headerValue(const HttpHeaders& headers, std::string_view name);

// Which redirects a request follows. One it may not follow ends it with an HttpError of
// kind redirectRefused that names the location. Whatever the policy, a redirect that would
// send the body again (307 or 308 after a POST) is never followed to another origin (another
// scheme, host or port).
enum class RedirectPolicy {
  follow,      // any http or https address
  sameOrigin,  // only the same scheme, host and port (a credential in the body stays home)
  httpsOnly,   // only https addresses, and http to 127.0.0.1; the first address too
  never,
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  // The whole exchange, redirects included; none means no limit.
  std::optional<std::chrono::milliseconds> timeout;
  // The longest stretch with no byte moving either way, the connection included.
  std::optional<std::chrono::milliseconds> idleTimeout;
  // The largest response body accepted; none means the client's default for whole-body
  // requests and no limit for streams and downloads.
  std::optional<std::size_t> maxBodyBytes;
  // Asks for the content codings the client can decode (gzip and the like) and hands the
  // body on decoded; the body limits count decoded bytes. Otherwise no coding is asked for
  // and the body comes as it was sent.
  bool decodeContent = false;
  // Credential headers never follow a redirect to another origin, whatever the policy.
  RedirectPolicy redirects = RedirectPolicy::follow;

  // Sets a header, replacing every field of the same name.
  HttpRequest& setHeader(std::string_view name, std::string value);
  // Sets an encoded JSON body with its content type.
  HttpRequest& setJsonBody(std::string json);
};

struct HttpResponseHead {
  int status = 0;
  HttpHeaders headers;
  // The address that answered, after any redirects.
  std::string url;

  std::optional<std::string_view> header(std::string_view name) const { return headerValue(headers, name); }
  bool isSuccess() const { return status >= 200 && status <= 299; }
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;
};

}  // namespace tavrin::foundation
