#pragma once
// The backend's machine-readable error facts: the code of a failed AI call, why the
// model provider behind the backend failed, and why a request was rate limited.
// Plain values, any thread.

#include "backend/TavrinJSON.h"

namespace tavrin::backend {

enum class TavrinCloudErrorCode {
  invalidRequest,
  unauthorized,
  rateLimited,
  internalError,
  upstreamInvalidResponse,
  upstreamUnavailable,
};

enum class TavrinAIFailureClass {
  invalidResponse,
  timeout,
  networkError,
  upstreamAuth,
  upstreamRateLimit,
  upstream4xx,
  upstream5xx,
};

enum class TavrinRateLimitReason { rateLimit };

TAVRIN_JSON_ENUM_WIRE(TavrinCloudErrorCode, (invalidRequest, "invalid_request"),
                      (unauthorized, "unauthorized"), (rateLimited, "rate_limited"),
                      (internalError, "internal_error"),
                      (upstreamInvalidResponse, "upstream_invalid_response"),
                      (upstreamUnavailable, "upstream_unavailable"))

TAVRIN_JSON_ENUM_WIRE(TavrinAIFailureClass, (invalidResponse, "invalid_response"), (timeout, "timeout"),
                      (networkError, "network_error"), (upstreamAuth, "upstream_auth"),
                      (upstreamRateLimit, "upstream_rate_limit"), (upstream4xx, "upstream_4xx"),
                      (upstream5xx, "upstream_5xx"))

TAVRIN_JSON_ENUM_WIRE(TavrinRateLimitReason, (rateLimit, "rate_limit"))

}  // namespace tavrin::backend
