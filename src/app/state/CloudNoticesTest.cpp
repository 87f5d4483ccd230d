#include "app/state/CloudNotices.h"

#include <gtest/gtest.h>

namespace tavrin::app {
namespace {

using backend::TavrinAIFailureClass;
using backend::TavrinAPIError;
using backend::TavrinRateLimitReason;
using Kind = PillErrorState::Kind;

constexpr std::string_view kBusy = "Tavrin Cloud is busy";
constexpr std::string_view kUnavailable = "Tavrin Cloud is unavailable";
constexpr std::string_view kWrong = "Something went wrong";
constexpr std::string_view kReconnect = "Reconnect your account";
constexpr std::string_view kReconnectBody = "Reconnect your account to restore Tavrin Cloud formatting.";
constexpr std::string_view kUnreachableBody = "Tavrin Cloud is unreachable right now.";

struct Case {
  const char* name;
  TavrinAPIError error;
  Kind kind;
  std::string_view title;
  bool offersAccount;
  // cloudFormattingFallbackNotice offers the reconnect body and the account action.
  bool fallbackReconnects;
};

const Case kCases[] = {
    {"invalidRequest", TavrinAPIError::invalidRequest("x"), Kind::aiProviderTemporaryFailure,
     "Couldn\u2019t prepare that request", false, false},
    {"unauthorized", TavrinAPIError::unauthorized("x"), Kind::tavrinSessionExpired, kReconnect, true, true},
    {"missingSession", TavrinAPIError::missingSession(), Kind::tavrinSessionExpired, kReconnect, true, true},
    {"rateLimited", TavrinAPIError::rateLimited("x"), Kind::aiProviderTemporaryFailure, kBusy, false, false},
    {"rateLimitedReason", TavrinAPIError::rateLimited("x", TavrinRateLimitReason::rateLimit),
     Kind::aiProviderTemporaryFailure, kBusy, false, false},
    {"internalError", TavrinAPIError::internalError("x", "req"), Kind::aiProviderRequestFailed, kWrong, false,
     false},
    {"upstreamInvalidResponse", TavrinAPIError::upstreamInvalidResponse("x"), Kind::aiProviderRequestFailed,
     kWrong, false, false},
    {"upstreamNoClass", TavrinAPIError::upstreamUnavailable("x"), Kind::aiProviderTemporaryFailure,
     kUnavailable, false, false},
    {"upstreamTimeout", TavrinAPIError::upstreamUnavailable("x", TavrinAIFailureClass::timeout),
     Kind::aiProviderTemporaryFailure, kUnavailable, false, false},
    {"upstreamNetwork", TavrinAPIError::upstreamUnavailable("x", TavrinAIFailureClass::networkError),
     Kind::aiProviderTemporaryFailure, kUnavailable, false, false},
    {"upstream5xx", TavrinAPIError::upstreamUnavailable("x", TavrinAIFailureClass::upstream5xx),
     Kind::aiProviderTemporaryFailure, kUnavailable, false, false},
    {"upstreamAuth", TavrinAPIError::upstreamUnavailable("x", TavrinAIFailureClass::upstreamAuth),
     Kind::aiProviderNeedsAttention, "Tavrin Cloud needs attention", false, false},
    {"upstreamRateLimit", TavrinAPIError::upstreamUnavailable("x", TavrinAIFailureClass::upstreamRateLimit),
     Kind::aiProviderTemporaryFailure, kBusy, false, false},
    {"upstreamInvalid", TavrinAPIError::upstreamUnavailable("x", TavrinAIFailureClass::invalidResponse),
     Kind::aiProviderRequestFailed, kWrong, false, false},
    {"upstream4xx", TavrinAPIError::upstreamUnavailable("x", TavrinAIFailureClass::upstream4xx),
     Kind::aiProviderRequestFailed, kWrong, false, false},
    {"transport", TavrinAPIError::transport("x"), Kind::aiProviderTemporaryFailure, kUnavailable, false,
     false},
    {"api401", TavrinAPIError::api(401), Kind::aiProviderRequestFailed, kWrong, false, false},
    {"api500", TavrinAPIError::api(500, "boom"), Kind::aiProviderRequestFailed, kWrong, false, false},
    {"invalidResponse", TavrinAPIError::invalidResponse(), Kind::aiProviderRequestFailed, kWrong, false,
     false},
    {"notConfigured", TavrinAPIError::notConfigured(), Kind::aiProviderRequestFailed, kWrong, false, true},
};

TEST(CloudNoticesTest, AIErrorNoticeForEveryErrorCaseAndFailureClass) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto notice = cloudAIErrorNotice(c.error);
    EXPECT_EQ(notice.kind, c.kind);
    EXPECT_EQ(notice.title, c.title);
    EXPECT_EQ(notice.dismissTitle, "Dismiss");
    EXPECT_EQ(notice.primaryAction,
              c.offersAccount ? std::optional(PillErrorAction::openAccountSettings) : std::nullopt);
  }
}

TEST(CloudNoticesTest, AIErrorNoticeBodiesAreWordedExactly) {
  EXPECT_EQ(cloudAIErrorNotice(TavrinAPIError::invalidRequest("x")).body,
            "Try again with a shorter or clearer request.");
  EXPECT_EQ(cloudAIErrorNotice(TavrinAPIError::missingSession()).body,
            "Tavrin needs a fresh account session before it can use Tavrin Cloud.");
  EXPECT_EQ(
      cloudAIErrorNotice(TavrinAPIError::upstreamUnavailable("x", TavrinAIFailureClass::upstreamAuth)).body,
      "Tavrin couldn\u2019t connect to its AI provider. Try again later.");
  EXPECT_EQ(cloudAIErrorNotice(TavrinAPIError::transport("x")).body,
            "Tavrin couldn\u2019t reach the AI service. Wait a moment and try again.");
}

TEST(CloudNoticesTest, FormattingFallbackNoticeReconnectsOnlyForAccountProblems) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto notice = cloudFormattingFallbackNotice(c.error);
    EXPECT_EQ(notice.kind, Kind::tavrinCloudFallbackInserted);
    EXPECT_EQ(notice.title, "Inserted without Cloud formatting");
    EXPECT_EQ(notice.dismissTitle, "Dismiss");
    EXPECT_EQ(notice.body, c.fallbackReconnects ? kReconnectBody : kUnreachableBody);
    EXPECT_EQ(notice.primaryAction,
              c.fallbackReconnects ? std::optional(PillErrorAction::openAccountSettings) : std::nullopt);
  }
}

}  // namespace
}  // namespace tavrin::app
