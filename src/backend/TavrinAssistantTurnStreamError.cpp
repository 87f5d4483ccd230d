#include "backend/TavrinAssistantTurnStreamError.h"

namespace tavrin::backend {

TavrinAPIError TavrinAssistantTurnStreamError::apiError() const {
  switch (code) {
    case TavrinCloudErrorCode::invalidRequest:
      return TavrinAPIError::invalidRequest(message);
    case TavrinCloudErrorCode::unauthorized:
      return TavrinAPIError::unauthorized(message);
    case TavrinCloudErrorCode::rateLimited:
      return TavrinAPIError::rateLimited(message, reason);
    case TavrinCloudErrorCode::internalError:
      return TavrinAPIError::internalError(message, requestId);
    case TavrinCloudErrorCode::upstreamInvalidResponse:
      return TavrinAPIError::upstreamInvalidResponse(message);
    case TavrinCloudErrorCode::upstreamUnavailable:
      return TavrinAPIError::upstreamUnavailable(message, failureClass);
  }
  return TavrinAPIError::invalidResponse();
}

}  // namespace tavrin::backend
