#pragma once
// The backend's machine-readable error facts: the code of a failed AI call, why the
// model provider behind the backend failed, and why a request was rate limited.
// Plain values, any thread.

#include "backend/WireEnum.h"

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

template <>
struct WireValues<TavrinCloudErrorCode> {
  using E = TavrinCloudErrorCode;
  static constexpr std::array table{
      std::pair{E::invalidRequest, std::string_view{"invalid_request"}},
      std::pair{E::unauthorized, std::string_view{"unauthorized"}},
      std::pair{E::rateLimited, std::string_view{"rate_limited"}},
      std::pair{E::internalError, std::string_view{"internal_error"}},
      std::pair{E::upstreamInvalidResponse, std::string_view{"upstream_invalid_response"}},
      std::pair{E::upstreamUnavailable, std::string_view{"upstream_unavailable"}},
  };
};

template <>
struct WireValues<TavrinAIFailureClass> {
  using E = TavrinAIFailureClass;
  static constexpr std::array table{
      std::pair{E::invalidResponse, std::string_view{"invalid_response"}},
      std::pair{E::timeout, std::string_view{"timeout"}},
      std::pair{E::networkError, std::string_view{"network_error"}},
      std::pair{E::upstreamAuth, std::string_view{"upstream_auth"}},
      std::pair{E::upstreamRateLimit, std::string_view{"upstream_rate_limit"}},
      std::pair{E::upstream4xx, std::string_view{"upstream_4xx"}},
      std::pair{E::upstream5xx, std::string_view{"upstream_5xx"}},
  };
};

template <>
struct WireValues<TavrinRateLimitReason> {
  static constexpr std::array table{
      std::pair{TavrinRateLimitReason::rateLimit, std::string_view{"rate_limit"}},
  };
};

}  // namespace tavrin::backend
