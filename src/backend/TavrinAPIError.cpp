#include "backend/TavrinAPIError.h"

#include <utility>

#include "foundation/UnicodeText.h"

namespace tavrin::backend {
namespace {

// Every message and detail may be a host's words, whatever their length and bytes; the
// app's own texts are short and plain, so they stay as they are.
std::string shown(std::string_view message) { return foundation::shownHostValue(message); }

}  // namespace

TavrinAPIError TavrinAPIError::invalidRequest(std::string message) {
  return {Case::invalidRequest, Message{shown(message)}};
}

TavrinAPIError TavrinAPIError::unauthorized(std::string message) {
  return {Case::unauthorized, Message{shown(message)}};
}

TavrinAPIError TavrinAPIError::rateLimited(std::string message, std::optional<TavrinRateLimitReason> reason) {
  return {Case::rateLimited, RateLimited{shown(message), reason}};
}

TavrinAPIError TavrinAPIError::internalError(std::string message, std::optional<std::string> requestId) {
  return {Case::internalError, InternalError{shown(message), std::move(requestId)}};
}

TavrinAPIError TavrinAPIError::upstreamInvalidResponse(std::string message) {
  return {Case::upstreamInvalidResponse, Message{shown(message)}};
}

TavrinAPIError TavrinAPIError::upstreamUnavailable(std::string message,
                                                   std::optional<TavrinAIFailureClass> failureClass) {
  return {Case::upstreamUnavailable, UpstreamUnavailable{shown(message), failureClass}};
}

TavrinAPIError TavrinAPIError::transport(std::string message) {
  return {Case::transport, Message{shown(message)}};
}

TavrinAPIError TavrinAPIError::api(std::int64_t statusCode, std::optional<std::string> detail) {
  if (detail) detail = shown(*detail);
  return {Case::api, Api{statusCode, std::move(detail)}};
}

TavrinAPIError TavrinAPIError::invalidResponse() { return {Case::invalidResponse, NoPayload{}}; }

TavrinAPIError TavrinAPIError::notConfigured() { return {Case::notConfigured, NoPayload{}}; }

TavrinAPIError TavrinAPIError::missingSession() { return {Case::missingSession, NoPayload{}}; }

TavrinAPIError::Case TavrinAPIError::kind() const { return kind_; }

std::optional<std::string> TavrinAPIError::message() const {
  if (const auto* p = std::get_if<Message>(&payload_)) return p->message;
  if (const auto* p = std::get_if<RateLimited>(&payload_)) return p->message;
  if (const auto* p = std::get_if<InternalError>(&payload_)) return p->message;
  if (const auto* p = std::get_if<UpstreamUnavailable>(&payload_)) return p->message;
  return std::nullopt;
}

std::optional<std::int64_t> TavrinAPIError::statusCode() const {
  if (const auto* p = std::get_if<Api>(&payload_)) return p->statusCode;
  return std::nullopt;
}

std::optional<std::string> TavrinAPIError::detail() const {
  if (const auto* p = std::get_if<Api>(&payload_)) return p->detail;
  return std::nullopt;
}

std::string TavrinAPIError::errorDescription() const {
  switch (kind_) {
    case Case::api: {
      const auto& api = std::get<Api>(payload_);
      if (api.detail) return *api.detail;
      return "Tavrin API error (" + std::to_string(api.statusCode) + ").";
    }
    case Case::invalidResponse:
      return "Tavrin returned an invalid response.";
    case Case::notConfigured:
      return "Tavrin account is not configured in this build.";
    case Case::missingSession:
      return "Tavrin account session is missing.";
    default:
      return *message();
  }
}

std::optional<TavrinCloudErrorCode> TavrinAPIError::cloudErrorCode() const {
  switch (kind_) {
    case Case::invalidRequest:
      return TavrinCloudErrorCode::invalidRequest;
    case Case::unauthorized:
      return TavrinCloudErrorCode::unauthorized;
    case Case::rateLimited:
      return TavrinCloudErrorCode::rateLimited;
    case Case::internalError:
      return TavrinCloudErrorCode::internalError;
    case Case::upstreamInvalidResponse:
      return TavrinCloudErrorCode::upstreamInvalidResponse;
    case Case::upstreamUnavailable:
      return TavrinCloudErrorCode::upstreamUnavailable;
    default:
      return std::nullopt;
  }
}

std::optional<TavrinAIFailureClass> TavrinAPIError::failureClass() const {
  if (kind_ == Case::upstreamInvalidResponse) return TavrinAIFailureClass::invalidResponse;
  if (const auto* p = std::get_if<UpstreamUnavailable>(&payload_)) return p->failureClass;
  return std::nullopt;
}

std::optional<std::string> TavrinAPIError::requestID() const {
  if (const auto* p = std::get_if<InternalError>(&payload_)) return p->requestId;
  return std::nullopt;
}

std::optional<TavrinRateLimitReason> TavrinAPIError::rateLimitReason() const {
  if (const auto* p = std::get_if<RateLimited>(&payload_)) return p->reason;
  return std::nullopt;
}

bool TavrinAPIError::isRateLimited() const { return kind_ == Case::rateLimited; }

TavrinAPIException::TavrinAPIException(TavrinAPIError error)
    : std::runtime_error(error.errorDescription()), error_(std::move(error)) {}

}  // namespace tavrin::backend
