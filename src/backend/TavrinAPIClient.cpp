#include "backend/TavrinAPIClient.h"

#include "backend/TavrinErrorEnvelopes.h"

namespace tavrin::backend {
namespace {

struct CreateSessionBody {
  std::string idToken;
  TavrinDeviceMetadata device;
  TAVRIN_JSON_FIELDS(CreateSessionBody, idToken, device)
};

struct RefreshSessionBody {
  std::string refreshToken;
  TAVRIN_JSON_FIELDS(RefreshSessionBody, refreshToken)
};

constexpr const char* kInvalidRequest = "Invalid request.";
constexpr const char* kAuthorizationFailed = "Tavrin authorization failed.";
constexpr const char* kRateLimited = "Tavrin is temporarily rate limiting requests.";

// The four statuses with a case of their own; every other status is `api`.
std::optional<TavrinAPIError> statusCase(std::int64_t statusCode, std::string message) {
  switch (statusCode) {
    case 400:
      return TavrinAPIError::invalidRequest(std::move(message));
    case 401:
    case 403:
      return TavrinAPIError::unauthorized(std::move(message));
    case 429:
      return TavrinAPIError::rateLimited(std::move(message));
    default:
      return std::nullopt;
  }
}

std::string defaultMessage(std::int64_t statusCode) {
  switch (statusCode) {
    case 400:
      return kInvalidRequest;
    case 429:
      return kRateLimited;
    default:
      return kAuthorizationFailed;
  }
}

}  // namespace

runtime::Task<TavrinAuthSessionBundle> TavrinAPIClient::createSession(std::string idToken,
                                                                      TavrinDeviceMetadata device) {
  std::string body = TavrinJSON::encoder.encode(CreateSessionBody{idToken, std::move(device)});
  auto call = sessionRequest("/v1/auth/sessions", std::move(body), std::move(idToken));
  co_return co_await call;
}

runtime::Task<TavrinAuthSessionBundle> TavrinAPIClient::refreshSession(std::string refreshToken) {
  std::string body = TavrinJSON::encoder.encode(RefreshSessionBody{refreshToken});
  auto call = sessionRequest("/v1/auth/sessions/refresh", std::move(body), std::move(refreshToken));
  co_return co_await call;
}

runtime::Task<TavrinAuthSessionBundle> TavrinAPIClient::sessionRequest(std::string path, std::string body,
                                                                       std::string credential) {
  if (config_.apiBaseURL.empty()) throw TavrinAPIException(TavrinAPIError::notConfigured());
  auto exchange = send(std::move(path), "POST", std::move(body), std::nullopt, true, std::move(credential));
  const std::string answer = co_await exchange;
  co_return BackendRequest::decode<TavrinAuthSessionBundle>(answer);
}

runtime::Task<> TavrinAPIClient::deleteCurrentSession(std::string accessToken) {
  auto call = requestWithoutResponse("/v1/auth/sessions/current", "DELETE", std::move(accessToken));
  co_await call;
}

runtime::Task<TavrinMeResponse> TavrinAPIClient::fetchMe(std::string accessToken) {
  auto call = requestWithoutBody<TavrinMeResponse>("/v1/me", "GET", std::move(accessToken));
  co_return co_await call;
}

runtime::Task<TavrinSessionResponse> TavrinAPIClient::fetchSession(std::string accessToken) {
  auto call = requestWithoutBody<TavrinSessionResponse>("/v1/session", "GET", std::move(accessToken));
  co_return co_await call;
}

runtime::Task<TavrinSyncBootstrapResponse> TavrinAPIClient::syncBootstrap(std::string accessToken) {
  auto call =
      requestWithoutBody<TavrinSyncBootstrapResponse>("/v1/sync/bootstrap", "GET", std::move(accessToken));
  co_return co_await call;
}

runtime::Task<TavrinSyncReconcileResponse> TavrinAPIClient::syncReconcile(TavrinSyncReconcileRequest body,
                                                                          std::string accessToken) {
  auto call = request<TavrinSyncReconcileResponse>("/v1/sync/reconcile", "POST",
                                                   std::optional(std::move(body)), std::move(accessToken));
  co_return co_await call;
}

runtime::Task<> TavrinAPIClient::requestWithoutResponse(std::string path, std::string method,
                                                        std::optional<std::string> accessToken) {
  auto exchange = send(std::move(path), std::move(method), std::nullopt, std::move(accessToken), false);
  co_await exchange;
}

runtime::Task<std::string> TavrinAPIClient::send(std::string path, std::string method,
                                                 std::optional<std::string> body,
                                                 std::optional<std::string> accessToken,
                                                 bool logsTransportError,
                                                 std::optional<std::string> bodyCredential) {
  auto httpRequest = BackendRequest::make(config_.apiBaseURL, path, method, accessToken);
  if (body) httpRequest.setJsonBody(std::move(*body));
  std::vector<std::string> bodyCredentials;
  if (bodyCredential) {
    // A token in the body goes to the backend's own origin only.
    httpRequest.redirects = foundation::RedirectPolicy::sameOrigin;
    bodyCredentials.push_back(std::move(*bodyCredential));
  }
  try {
    auto exchange = BackendRequest::send(urlSession_, std::move(httpRequest), &TavrinAPIClient::mapHTTPError,
                                         std::move(bodyCredentials));
    co_return co_await exchange;
  } catch (const TavrinAPIException& failure) {
    if (logsTransportError && failure.error().kind() == TavrinAPIError::Case::transport) {
      logWarning("tavrin_api.transport_error", "Tavrin API transport error",
                 {{"path", path}, {"method", method}, {"error", failure.error().message().value_or("")}});
    }
    throw;
  }
}

TavrinAPIError TavrinAPIClient::mapHTTPError(std::int64_t statusCode, std::string_view body) {
  if (const auto ai = BackendRequest::decodeEnvelope<TavrinAIErrorEnvelope>(body))
    return ai->error.apiError();
  if (const auto generic = BackendRequest::decodeEnvelope<TavrinGenericErrorEnvelope>(body)) {
    const auto& message = generic->error.message;
    if (auto known = statusCase(statusCode, message.value_or(defaultMessage(statusCode)))) return *known;
    return TavrinAPIError::api(statusCode, message);
  }
  if (const auto http = BackendRequest::decodeEnvelope<TavrinHTTPErrorEnvelope>(body)) {
    if (auto known = statusCase(statusCode, http->message)) return *known;
    return TavrinAPIError::api(statusCode, http->message);
  }
  if (auto known = statusCase(statusCode, defaultMessage(statusCode))) return *known;
  if (body.empty()) return TavrinAPIError::api(statusCode);
  return TavrinAPIError::api(statusCode, BackendRequest::utf8Text(body));
}

void TavrinAPIClient::logWarning(std::string_view eventCode, std::string_view message,
                                 const foundation::DiagnosticLog::Metadata& metadata) const {
  diagnosticLog_->log("tavrin", foundation::DiagnosticLog::Level::warning, eventCode, message, metadata);
}

}  // namespace tavrin::backend
