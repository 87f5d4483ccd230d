#pragma once
// The account, session and synchronisation calls to the Tavrin backend: JSON over HTTPS,
// one request per call, the backend session's access token as bearer token. Every
// failure is a TavrinAPIError (thrown as TavrinAPIException), except a request body
// that cannot be encoded, whose encoder error passes unchanged. Never retries and never
// refreshes tokens. Holds no mutable state: any thread, calls may overlap; results come
// back on the awaiting task's executor.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/BackendRequest.h"
#include "backend/TavrinAppConfig.h"
#include "backend/TavrinSessionEnvelope.h"
#include "backend/TavrinSyncReconcileRequest.h"
#include "foundation/DiagnosticLog.h"

namespace tavrin::backend {

class TavrinAPIClient {
 public:
  TavrinAPIClient(TavrinAppConfig config, foundation::HttpClient& urlSession,
                  std::shared_ptr<foundation::DiagnosticLog> diagnosticLog)
      : config_(std::move(config)), urlSession_(urlSession), diagnosticLog_(std::move(diagnosticLog)) {}

  runtime::Task<TavrinAuthSessionBundle> createSession(std::string idToken, TavrinDeviceMetadata device);
  runtime::Task<TavrinAuthSessionBundle> refreshSession(std::string refreshToken);
  runtime::Task<> deleteCurrentSession(std::string accessToken);
  runtime::Task<TavrinMeResponse> fetchMe(std::string accessToken);
  runtime::Task<TavrinSessionResponse> fetchSession(std::string accessToken);
  runtime::Task<TavrinSyncBootstrapResponse> syncBootstrap(std::string accessToken);
  runtime::Task<TavrinSyncReconcileResponse> syncReconcile(TavrinSyncReconcileRequest request,
                                                           std::string accessToken);

  // A request with a JSON body. Fails with `notConfigured` before anything else when the
  // base URL is empty; a transport failure is logged as "tavrin_api.transport_error".
  template <class Response, foundation::JsonCodable Body>
  runtime::Task<Response> request(std::string path, std::string method, std::optional<Body> body,
                                  std::optional<std::string> accessToken) {
    if (config_.apiBaseURL.empty()) throw TavrinAPIException(TavrinAPIError::notConfigured());
    std::optional<std::string> encoded;
    if (body) encoded = TavrinJSON::encoder.encode(*body);
    auto exchange =
        send(std::move(path), std::move(method), std::move(encoded), std::move(accessToken), true);
    const std::string answer = co_await exchange;
    co_return BackendRequest::decode<Response>(answer);
  }

  template <class Response>
  runtime::Task<Response> requestWithoutBody(std::string path, std::string method,
                                             std::optional<std::string> accessToken) {
    auto exchange = send(std::move(path), std::move(method), std::nullopt, std::move(accessToken), false);
    const std::string answer = co_await exchange;
    co_return BackendRequest::decode<Response>(answer);
  }

  // Succeeds on any 2xx answer without reading its body.
  runtime::Task<> requestWithoutResponse(std::string path, std::string method,
                                         std::optional<std::string> accessToken);

  // The error of an unsuccessful status: the body read as the AI error, the generic error
  // or the HTTP error envelope, in this order, else the status alone. Pure.
  static TavrinAPIError mapHTTPError(std::int64_t statusCode, std::string_view body);

  void logWarning(std::string_view eventCode, std::string_view message,
                  const foundation::DiagnosticLog::Metadata& metadata) const;

 private:
  // A session request whose JSON body carries `credential`: it never follows a redirect to
  // another origin, and the credential never appears in an error's text.
  runtime::Task<TavrinAuthSessionBundle> sessionRequest(std::string path, std::string body,
                                                        std::string credential);
  runtime::Task<std::string> send(std::string path, std::string method, std::optional<std::string> body,
                                  std::optional<std::string> accessToken, bool logsTransportError,
                                  std::optional<std::string> bodyCredential = std::nullopt);

  const TavrinAppConfig config_;
  foundation::HttpClient& urlSession_;
  const std::shared_ptr<foundation::DiagnosticLog> diagnosticLog_;
};

}  // namespace tavrin::backend
