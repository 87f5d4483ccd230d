#include "backend/BackendRequest.h"

#include "foundation/CredentialEcho.h"
#include "foundation/Utf16Text.h"

namespace tavrin::backend {

std::string BackendRequest::endpointURL(std::string_view baseURL, std::string_view path) {
  std::string_view base = baseURL.substr(0, baseURL.find_first_of("?#"));
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string url(base);
  url.append("/").append(path);
  return url;
}

foundation::HttpRequest BackendRequest::make(std::string_view baseURL, std::string_view path,
                                             std::string method,
                                             const std::optional<std::string>& accessToken) {
  foundation::HttpRequest request;
  request.method = std::move(method);
  request.url = endpointURL(baseURL, path);
  request.idleTimeout = kTimeout;
  request.timeout = kTotalTimeout;
  request.setHeader("Accept", "application/json");
  if (accessToken) request.setHeader("Authorization", "Bearer " + *accessToken);
  return request;
}

runtime::Task<std::string> BackendRequest::send(foundation::HttpClient& http, foundation::HttpRequest request,
                                                StatusMapping mapStatus,
                                                std::vector<std::string> bodyCredentials) {
  std::vector<std::string> credentials = std::move(bodyCredentials);
  if (const auto authorization = foundation::headerValue(request.headers, "Authorization");
      authorization && authorization->starts_with("Bearer ")) {
    credentials.emplace_back(authorization->substr(7));
  }
  try {
    auto exchange = http.send(std::move(request));
    foundation::HttpResponse response = co_await exchange;
    co_return std::move(response.body);
  } catch (const foundation::HttpError& error) {
    switch (error.kind()) {
      case foundation::HttpErrorKind::httpStatus:
        throw TavrinAPIException(
            mapStatus(error.status(), foundation::withoutCredentials(error.body(), credentials)));
      case foundation::HttpErrorKind::responseTooLarge:
        throw TavrinAPIException(TavrinAPIError::invalidResponse());
      default:
        // A refused redirect quotes the address that the host wrote, whatever its length and bytes.
        throw TavrinAPIException(
            TavrinAPIError::transport(foundation::shownHostText(error.description(), credentials)));
    }
  } catch (const runtime::CancellationError& cancelled) {
    throw TavrinAPIException(TavrinAPIError::transport(cancelled.what()));
  }
}

std::optional<std::string> BackendRequest::utf8Text(std::string_view body) {
  if (!foundation::isValidUtf8(body)) return std::nullopt;
  return std::string(body);
}

}  // namespace tavrin::backend
