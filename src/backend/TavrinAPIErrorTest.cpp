#include "backend/TavrinAPIError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/TavrinAssistantTurnStreamError.h"

namespace tavrin::backend {
namespace {

using Case = TavrinAPIError::Case;

struct FactsCase {
  std::string name;
  TavrinAPIError error;
  Case kind;
  std::string description;
  std::optional<TavrinCloudErrorCode> cloudErrorCode;
  std::optional<TavrinAIFailureClass> failureClass;
  std::optional<std::string> requestID;
  std::optional<TavrinRateLimitReason> rateLimitReason;
  bool isRateLimited;
};

TEST(TavrinAPIError, DescriptionAndDerivedFactsOfEveryCase) {
  using C = TavrinCloudErrorCode;
  using F = TavrinAIFailureClass;
  const std::vector<FactsCase> cases = {
      {"invalidRequest",
       TavrinAPIError::invalidRequest("Bad input."),
       Case::invalidRequest,
       "Bad input.",
       C::invalidRequest,
       {},
       {},
       {},
       false},
      {"unauthorized",
       TavrinAPIError::unauthorized("Sign in again."),
       Case::unauthorized,
       "Sign in again.",
       C::unauthorized,
       {},
       {},
       {},
       false},
      {"rateLimited with reason",
       TavrinAPIError::rateLimited("Slow down.", TavrinRateLimitReason::rateLimit),
       Case::rateLimited,
       "Slow down.",
       C::rateLimited,
       {},
       {},
       TavrinRateLimitReason::rateLimit,
       true},
      {"rateLimited without reason",
       TavrinAPIError::rateLimited("Slow down."),
       Case::rateLimited,
       "Slow down.",
       C::rateLimited,
       {},
       {},
       {},
       true},
      {"internalError with request id",
       TavrinAPIError::internalError("Oops.", "req-7"),
       Case::internalError,
       "Oops.",
       C::internalError,
       {},
       "req-7",
       {},
       false},
      {"internalError without request id",
       TavrinAPIError::internalError("Oops."),
       Case::internalError,
       "Oops.",
       C::internalError,
       {},
       {},
       {},
       false},
      {"upstreamInvalidResponse reports invalid_response",
       TavrinAPIError::upstreamInvalidResponse("Garbled."),
       Case::upstreamInvalidResponse,
       "Garbled.",
       C::upstreamInvalidResponse,
       F::invalidResponse,
       {},
       {},
       false},
      {"upstreamUnavailable with class",
       TavrinAPIError::upstreamUnavailable("Down.", F::timeout),
       Case::upstreamUnavailable,
       "Down.",
       C::upstreamUnavailable,
       F::timeout,
       {},
       {},
       false},
      {"upstreamUnavailable without class",
       TavrinAPIError::upstreamUnavailable("Down."),
       Case::upstreamUnavailable,
       "Down.",
       C::upstreamUnavailable,
       {},
       {},
       {},
       false},
      {"transport",
       TavrinAPIError::transport("The network connection was lost."),
       Case::transport,
       "The network connection was lost.",
       {},
       {},
       {},
       {},
       false},
      {"api without detail",
       TavrinAPIError::api(503),
       Case::api,
       "Tavrin API error (503).",
       {},
       {},
       {},
       {},
       false},
      {"api with detail",
       TavrinAPIError::api(404, "Not Found"),
       Case::api,
       "Not Found",
       {},
       {},
       {},
       {},
       false},
      {"api with empty detail", TavrinAPIError::api(500, ""), Case::api, "", {}, {}, {}, {}, false},
      {"invalidResponse",
       TavrinAPIError::invalidResponse(),
       Case::invalidResponse,
       "Tavrin returned an invalid response.",
       {},
       {},
       {},
       {},
       false},
      {"notConfigured",
       TavrinAPIError::notConfigured(),
       Case::notConfigured,
       "Tavrin account is not configured in this build.",
       {},
       {},
       {},
       {},
       false},
      {"missingSession",
       TavrinAPIError::missingSession(),
       Case::missingSession,
       "Tavrin account session is missing.",
       {},
       {},
       {},
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.errorDescription(), c.description);
    EXPECT_EQ(c.error.cloudErrorCode(), c.cloudErrorCode);
    EXPECT_EQ(c.error.failureClass(), c.failureClass);
    EXPECT_EQ(c.error.requestID(), c.requestID);
    EXPECT_EQ(c.error.rateLimitReason(), c.rateLimitReason);
    EXPECT_EQ(c.error.isRateLimited(), c.isRateLimited);
  }
}

TEST(TavrinAPIError, EqualOnlyForTheSameCaseWithEqualPayloads) {
  EXPECT_EQ(TavrinAPIError::internalError("x", "id"), TavrinAPIError::internalError("x", "id"));
  EXPECT_NE(TavrinAPIError::internalError("x", "id"), TavrinAPIError::internalError("x"));
  EXPECT_NE(TavrinAPIError::invalidRequest("x"), TavrinAPIError::unauthorized("x"));
  EXPECT_NE(TavrinAPIError::transport("x"), TavrinAPIError::upstreamInvalidResponse("x"));
  EXPECT_NE(TavrinAPIError::api(500), TavrinAPIError::api(500, ""));
  EXPECT_NE(TavrinAPIError::api(500), TavrinAPIError::api(501));
  EXPECT_EQ(TavrinAPIError::missingSession(), TavrinAPIError::missingSession());
  EXPECT_NE(TavrinAPIError::missingSession(), TavrinAPIError::notConfigured());
}

TEST(TavrinAPIError, ThrownExceptionCarriesTheErrorAndItsDescription) {
  try {
    throw TavrinAPIException(TavrinAPIError::api(502));
  } catch (const TavrinAPIException& e) {
    EXPECT_EQ(e.error(), TavrinAPIError::api(502));
    EXPECT_STREQ(e.what(), "Tavrin API error (502).");
  }
}

TEST(TavrinAPIError, FromStreamErrorTakesTheCaseNamedByTheCode) {
  using C = TavrinCloudErrorCode;
  using F = TavrinAIFailureClass;
  struct ConversionCase {
    TavrinAssistantTurnStreamError streamError;
    TavrinAPIError expected;
  };
  const std::vector<ConversionCase> cases = {
      {{C::invalidRequest, "m1", F::timeout, "u", "r", TavrinRateLimitReason::rateLimit},
       TavrinAPIError::invalidRequest("m1")},
      {{C::unauthorized, "m2", {}, {}, "r", {}}, TavrinAPIError::unauthorized("m2")},
      {{C::rateLimited, "m3", {}, {}, "r", TavrinRateLimitReason::rateLimit},
       TavrinAPIError::rateLimited("m3", TavrinRateLimitReason::rateLimit)},
      {{C::rateLimited, "m3", {}, {}, {}, {}}, TavrinAPIError::rateLimited("m3")},
      {{C::internalError, "m4", F::timeout, "u", "req-1", {}}, TavrinAPIError::internalError("m4", "req-1")},
      {{C::internalError, "m4", {}, {}, {}, {}}, TavrinAPIError::internalError("m4")},
      {{C::upstreamInvalidResponse, "m5", F::timeout, "u", "r", {}},
       TavrinAPIError::upstreamInvalidResponse("m5")},
      {{C::upstreamUnavailable, "m6", F::upstream5xx, "provider said 503", "r", {}},
       TavrinAPIError::upstreamUnavailable("m6", F::upstream5xx)},
      {{C::upstreamUnavailable, "m6", {}, {}, {}, {}}, TavrinAPIError::upstreamUnavailable("m6")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.errorDescription());
    EXPECT_EQ(c.streamError.apiError(), c.expected);
  }
}

}  // namespace
}  // namespace tavrin::backend
