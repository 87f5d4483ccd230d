#include "app/state/CloudNotices.h"

namespace tavrin::app {

using backend::TavrinAIFailureClass;
using backend::TavrinAPIError;
using Kind = PillErrorState::Kind;

PillErrorState cloudAIErrorNotice(const TavrinAPIError& error) {
  switch (error.kind()) {
    case TavrinAPIError::Case::invalidRequest:
      return makePillError(Kind::aiProviderTemporaryFailure, "Couldn\u2019t prepare that request",
                           "Try again with a shorter or clearer request.");
    case TavrinAPIError::Case::unauthorized:
    case TavrinAPIError::Case::missingSession:
      return pill_errors::cloudSessionExpired();
    case TavrinAPIError::Case::rateLimited:
      // The only reason there is, or none: both mean the service is busy.
      return pillErrorForCommandFailure(CommandFailureReason::rateLimited);
    case TavrinAPIError::Case::transport:
      return pill_errors::askDraftUnavailable();
    case TavrinAPIError::Case::upstreamUnavailable: {
      const auto failureClass = error.failureClass();
      if (!failureClass) return pill_errors::askDraftUnavailable();
      switch (*failureClass) {
        case TavrinAIFailureClass::timeout:
        case TavrinAIFailureClass::networkError:
        case TavrinAIFailureClass::upstream5xx:
          return pill_errors::askDraftUnavailable();
        case TavrinAIFailureClass::upstreamAuth:
          return makePillError(Kind::aiProviderNeedsAttention, "Tavrin Cloud needs attention",
                               "Tavrin couldn\u2019t connect to its AI provider. Try again later.");
        case TavrinAIFailureClass::upstreamRateLimit:
          return pillErrorForCommandFailure(CommandFailureReason::rateLimited);
        case TavrinAIFailureClass::invalidResponse:
        case TavrinAIFailureClass::upstream4xx:
          break;
      }
      break;
    }
    case TavrinAPIError::Case::internalError:
    case TavrinAPIError::Case::upstreamInvalidResponse:
    case TavrinAPIError::Case::api:
    case TavrinAPIError::Case::invalidResponse:
    case TavrinAPIError::Case::notConfigured:
      break;
  }
  return pillErrorForCommandFailure(CommandFailureReason::providerError);
}

PillErrorState cloudFormattingFallbackNotice(const TavrinAPIError& error) {
  constexpr std::string_view kTitle = "Inserted without Cloud formatting";
  switch (error.kind()) {
    case TavrinAPIError::Case::unauthorized:
    case TavrinAPIError::Case::notConfigured:
    case TavrinAPIError::Case::missingSession:
      return makePillError(Kind::tavrinCloudFallbackInserted, kTitle,
                           "Reconnect your account to restore Tavrin Cloud formatting.",
                           PillErrorAction::openAccountSettings);
    default:
      return makePillError(Kind::tavrinCloudFallbackInserted, kTitle,
                           "Tavrin Cloud is unreachable right now.");
  }
}

}  // namespace tavrin::app
