#include "backend/TavrinCloudClient.h"

#include "backend/TavrinErrorEnvelopes.h"

namespace tavrin::backend {

namespace {

// The formatting answer as the dictation reads it: an "outcome" outside the table reads as
// absent, so a service that grows a new verdict still has its text applied. The record read on
// its own stays strict.
struct CloudFormattingAnswerAsRead {
  std::string contractVersion{};
  LenientOptional<TavrinManagedAIOutcome> outcome{};
  std::optional<std::vector<TavrinManagedAIIssue>> issues{};
  std::string text{};
  TAVRIN_JSON_FIELDS(CloudFormattingAnswerAsRead, contractVersion, outcome, issues, text)
};

}  // namespace

runtime::Task<TavrinCloudFormattingResponse> TavrinCloudClient::formatTranscript(
    TavrinCloudFormattingRequest body, std::string accessToken) {
  auto call = request<CloudFormattingAnswerAsRead>("/v1/ai/formatting", "POST", std::move(body),
                                                   std::move(accessToken));
  auto answer = co_await call;
  co_return TavrinCloudFormattingResponse{std::move(answer.contractVersion), answer.outcome,
                                          std::move(answer.issues), std::move(answer.text)};
}

runtime::Task<TavrinAssistantInstructionsResponse> TavrinCloudClient::getAssistantInstructions(
    std::string accessToken) {
  auto call = requestWithoutBody<TavrinAssistantInstructionsResponse>("/v1/ai/assistant-instructions", "GET",
                                                                      std::move(accessToken));
  co_return co_await call;
}

runtime::Task<TavrinAssistantInstructionUpsertResponse> TavrinCloudClient::putAssistantInstruction(
    TavrinAssistantInstructionUpsertRequest body, std::string accessToken) {
  auto call = request<TavrinAssistantInstructionUpsertResponse>("/v1/ai/assistant-instructions", "PUT",
                                                                std::move(body), std::move(accessToken));
  co_return co_await call;
}

TavrinAPIError TavrinCloudClient::errorFromResponse(std::int64_t statusCode, std::string_view body) {
  if (const auto ai = BackendRequest::decodeEnvelope<TavrinAIErrorEnvelope>(body))
    return ai->error.apiError();
  std::optional<std::string> envelopeMessage;
  if (const auto generic = BackendRequest::decodeEnvelope<TavrinGenericErrorEnvelope>(body)) {
    envelopeMessage = generic->error.message.value_or("Tavrin Cloud request failed.");
  }
  switch (statusCode) {
    case 400:
      return TavrinAPIError::invalidRequest(envelopeMessage.value_or("Invalid request."));
    case 401:
    case 403:
      return TavrinAPIError::unauthorized(envelopeMessage.value_or("Tavrin authorization failed."));
    case 429:
      return TavrinAPIError::rateLimited(
          envelopeMessage.value_or("Tavrin Cloud is temporarily rate limiting requests."));
    default:
      return TavrinAPIError::api(statusCode,
                                 envelopeMessage ? envelopeMessage : BackendRequest::utf8Text(body));
  }
}

}  // namespace tavrin::backend
