#pragma once
// Why a backend stream failed: the payload of the error event of the Ask draft stream
// and of the assistant's turn and run streams, and (under the name
// TavrinAIErrorEnvelope::Detail) the detail of the AI services' error body. Converts
// into the TavrinAPIError that the failed call reports. Plain value, any thread.

#include <optional>
#include <string>

#include "backend/TavrinAPIError.h"
#include "backend/TavrinErrorCodes.h"
#include "backend/TavrinJSON.h"

namespace tavrin::backend {

struct TavrinAssistantTurnStreamError {
  TavrinCloudErrorCode code{};
  std::string message{};
  std::optional<TavrinAIFailureClass> failureClass{};
  std::optional<std::string> upstreamDetail{};
  std::optional<std::string> requestId{};
  // Lenient on reading: a reason text outside the table reads as absent.
  LenientOptional<TavrinRateLimitReason> reason{};
  bool operator==(const TavrinAssistantTurnStreamError&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantTurnStreamError, code, message, failureClass, upstreamDetail, requestId,
                     reason)

  // The case named after `code`, with the message; rateLimited keeps the reason,
  // internalError the request id, upstreamUnavailable the failure class. The upstream
  // detail is not carried over.
  TavrinAPIError apiError() const;
};

}  // namespace tavrin::backend
