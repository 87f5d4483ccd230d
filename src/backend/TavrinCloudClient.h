#pragma once
// The client of the backend's AI endpoints: cloud formatting and the assistant
// instructions as JSON requests, the Ask compose-draft stream (logged at each milestone
// under "tavrin_cloud"), and the mapping of a failed AI response to a TavrinAPIError.
// Every call needs the backend session's access token. Never retries or refreshes. Holds
// no mutable state: any thread, calls may overlap.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "backend/BackendRequest.h"
#include "backend/TavrinAppConfig.h"
#include "backend/TavrinAskDraftStreamEvent.h"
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

  // Awaited for each draft delta and response, in stream order, before the next line is read.
  using AskDraftEventHandler = std::function<runtime::Task<void>(TavrinAskDraftStreamEvent)>;

  // Posts the request and reads the NDJSON answer until it ends, with the idle limit of
  // assistantStreamTimeoutSeconds() and no total one. Returns the last response event.
  // Throws TavrinAPIException for every failure after the body was encoded (`transport`
  // for the connection, time-outs and cancellation; `invalidResponse` for an unreadable
  // or over-long line and for a body without a response; an error event's own case).
  runtime::Task<TavrinAskDraftResponse> streamAskDraft(TavrinAskDraftRequest request, std::string accessToken,
                                                       AskDraftEventHandler handler = {});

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
  // The error of an unsuccessful status whose body was cut at the client's bound: the
  // status alone speaks (the fixed texts, else the status without detail).
  static TavrinAPIError errorFromCutResponse(std::int64_t statusCode);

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
