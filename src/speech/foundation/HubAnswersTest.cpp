#include "speech/foundation/HubAnswers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

namespace vocalframe::foundation {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// "Sun, 01 Mar 2026 08:05:09 GMT", as servers write dates.
std::string httpDate(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

TEST(HubAnswers, RetryAfterIsSecondsOrADateAheadRoundedUp) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'772'352'309)) + 250ms;
  struct Case {
    std::optional<std::string> value;
    std::optional<std::chrono::seconds> wait;
  };
  const Case cases[] = {
      {"10", 10s},
      {" 0 ", 0s},
      {httpDate(now + 20s), 20s},  // the date's whole second lies 19.75 s ahead
      {httpDate(now - 60s), 0s},
      {"99999999999999999999", std::chrono::seconds(2'147'483'647)},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
    EXPECT_EQ(HubAnswers::retryAfter(value, now), c.wait) << c.value.value_or("(none)");
  }
}

TEST(HubAnswers, TheNextPageStaysOnTheListingsHost) {
  const std::string current = "https://hub.test/api/models/a/b/tree/main?recursive=true";
  EXPECT_EQ(
      HubAnswers::nextPageURL(current, R"(<https://HUB.test/api/models/a/b/tree/main?cursor=2>; rel="next")"),
      "https://HUB.test/api/models/a/b/tree/main?cursor=2");
  EXPECT_EQ(HubAnswers::nextPageURL(current, R"(</api/models/a/b/tree/main?cursor=2>; rel="next")"),
            "https://hub.test/api/models/a/b/tree/main?cursor=2");
  EXPECT_EQ(HubAnswers::nextPageURL(current, std::nullopt), std::nullopt);
  EXPECT_EQ(HubAnswers::nextPageURL(current, R"(<https://hub.test/x>; rel="prev")"), std::nullopt);
  // The token goes with every listing request: no page on another host, scheme or port.
  for (const char* elsewhere : {R"(<https://other.test/api/models/a/b/tree/main>; rel="next")",
                                R"(<http://hub.test/api/models/a/b/tree/main>; rel="next")",
                                R"(<https://hub.test:8443/api/models/a/b/tree/main>; rel="next")",
                                R"(<//other.test/x>; rel="next")", R"(<x y>; rel="next")"}) {
    EXPECT_THROW(HubAnswers::nextPageURL(current, elsewhere), HuggingFaceDownloadException) << elsewhere;
  }
}

TEST(HubAnswers, RefusalsAreNamedByTheirCause) {
  using Error = HuggingFaceDownloadError;
  const HttpHeaders repoNotFound = {{"X-Error-Code", "RepoNotFound"}};
  const HttpHeaders entryNotFound = {{"X-Error-Code", "EntryNotFound"}};
  const HubAnswers::Request listing{"a/b", std::nullopt, "https://hub.test/api/models/a/b/tree/main", false};
  HubAnswers::Request withToken = listing;
  withToken.tokenSent = true;
  HubAnswers::Request file = listing;
  file.file = "vocab.txt";
  struct Case {
    HubResponse answer;
    HubAnswers::Request request;
    Error error;
    std::string text;
  };
  const Case cases[] = {
      {{401, "", repoNotFound},
       listing,
       Error::repositoryNotFound,
       "The model hub has no repository a/b (HTTP 401)"},
      {{404, "", repoNotFound},
       withToken,
       Error::repositoryNotFound,
       "The model hub has no repository a/b that the access token in HF_TOKEN may read (HTTP 404)"},
      {{404, "", {}}, listing, Error::repositoryNotFound, "no repository a/b"},
      {{401, "", {}},
       listing,
       Error::downloadFailed,
       "a private or gated repository needs an access token in HF_TOKEN"},
      {{401, "", {}}, withToken, Error::downloadFailed, "the model hub refused the access token in HF_TOKEN"},
      {{403, "", {{"X-Error-Code", "GatedRepo"}}}, listing, Error::downloadFailed, "HTTP 403"},
      {{404, "", entryNotFound},
       file,
       Error::downloadFailed,
       "vocab.txt from a/b: HTTP 404: the model hub has no such file"},
      {{429, "", {{"Retry-After", "7"}}},
       file,
       Error::rateLimited,
       "Rate limited while downloading vocab.txt from a/b"},
      {{502, "", {}}, file, Error::serverError, "HTTP 502 while downloading vocab.txt from a/b"},
      {{302, "", {}}, listing, Error::invalidResponse, "invalid response"},
  };
  for (const auto& c : cases) {
    const auto error = HubAnswers::failure(c.answer, c.request);
    EXPECT_EQ(error.code(), c.error) << c.text;
    EXPECT_THAT(error.what(), HasSubstr(c.text));
  }
  EXPECT_EQ(HubAnswers::failure({429, "", {{"Retry-After", "7"}}}, file).retryAfter(), 7s);
  EXPECT_EQ(HubAnswers::failure({429, "", {}}, file).retryAfter(), std::nullopt);
}

}  // namespace
}  // namespace vocalframe::foundation
