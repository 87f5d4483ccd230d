#pragma once
// The client of the backend's AI endpoints: cloud formatting and the assistant
// instructions as JSON requests (the Ask stream joins it later), and the mapping of a
// failed AI response to a TavrinAPIError shared with that stream. Every call needs the
// backend session's access token. Never retries, refreshes or logs here. Holds no
// mutable state: any thread, calls may overlap.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "backend/BackendRequest.h"
#include "backend/TavrinAppConfig.h"
#include "backend/TavrinAssistantInstruction.h"
#include "backend/TavrinCloudFormatting.h"
#include "foundation/DiagnosticLog.h"

namespace tavrin::backend {

class TavrinCloudClient {
 public:
  static constexpr double kAssistantStreamTimeoutSeconds = 180;

  TavrinCloudClient(TavrinAppConfig config, foundation::HttpClient& urlSession,
                    std::shared_ptr<foundation::DiagnosticLog> diagnosticLog,
                    double assistantStreamTimeoutSeconds = kAssistantStreamTimeoutSeconds)
      : config_(std::move(config)),
        urlSession_(urlSession),
        diagnosticLog_(std::move(diagnosticLog)),
        assistantStreamTimeoutSeconds_(assistantStreamTimeoutSeconds) {}

  runtime::Task<TavrinCloudFormattingResponse> formatTranscript(TavrinCloudFormattingRequest request,
                                                                std::string accessToken);
  runtime::Task<TavrinAssistantInstructionsResponse> getAssistantInstructions(std::string accessToken);
  runtime::Task<TavrinAssistantInstructionUpsertResponse> putAssistantInstruction(
      TavrinAssistantInstructionUpsertRequest request, std::string accessToken);

  // Both cores fail with `notConfigured` before anything else when the base URL is empty.
  template <class Response, foundation::JsonCodable Body>
  runtime::Task<Response> request(std::string path, std::string method, Body body, std::string accessToken) {
    if (config_.apiBaseURL.empty()) throw TavrinAPIException(TavrinAPIError::notConfigured());
    auto httpRequest =
        BackendRequest::make(config_.apiBaseURL, path, std::move(method), std::move(accessToken));
    httpRequest.setJsonBody(TavrinJSON::encoder.encode(body));
    auto exchange =
        BackendRequest::send(urlSession_, std::move(httpRequest), &TavrinCloudClient::errorFromResponse);
    const std::string answer = co_await exchange;
    co_return BackendRequest::decode<Response>(answer);
  }

  template <class Response>
  runtime::Task<Response> requestWithoutBody(std::string path, std::string method, std::string accessToken) {
    if (config_.apiBaseURL.empty()) throw TavrinAPIException(TavrinAPIError::notConfigured());
    auto httpRequest =
        BackendRequest::make(config_.apiBaseURL, path, std::move(method), std::move(accessToken));
    auto exchange =
        BackendRequest::send(urlSession_, std::move(httpRequest), &TavrinCloudClient::errorFromResponse);
    const std::string answer = co_await exchange;
    co_return BackendRequest::decode<Response>(answer);
  }

  // The error of an unsuccessful AI response: the AI error envelope whatever the status,
  // else the generic envelope's message by status, else the status alone. Pure.
  static TavrinAPIError errorFromResponse(std::int64_t statusCode, std::string_view body);

  const TavrinAppConfig& config() const { return config_; }
  foundation::HttpClient& urlSession() const { return urlSession_; }
  const std::shared_ptr<foundation::DiagnosticLog>& diagnosticLog() const { return diagnosticLog_; }
  double assistantStreamTimeoutSeconds() const { return assistantStreamTimeoutSeconds_; }

 private:
  const TavrinAppConfig config_;
  foundation::HttpClient& urlSession_;
  const std::shared_ptr<foundation::DiagnosticLog> diagnosticLog_;
  const double assistantStreamTimeoutSeconds_;
};

}  // namespace tavrin::backend
