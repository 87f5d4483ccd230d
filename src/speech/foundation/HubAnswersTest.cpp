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

// "Sun, 01 Mar 2026 08:05:09 GMT", as servers write dates; `form` may give one of the
// obsolete forms.
std::string httpDate(std::chrono::system_clock::time_point when,
                     const char* form = "%a, %d %b %Y %H:%M:%S GMT") {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[40];
  std::strftime(text, sizeof text, form, &parts);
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
      {httpDate(now + 20s, "%A, %d-%b-%y %H:%M:%S GMT"), 20s},
      {httpDate(now + 20s, "%a %b %e %H:%M:%S %Y"), 20s},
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
  EXPECT_EQ(HubAnswers::nextPageURL(
                current, R"(<https://HUB.test/api/models/a/b/tree/main?cursor=2>; rel="next")", "a/b"),
            "https://HUB.test/api/models/a/b/tree/main?cursor=2");
  EXPECT_EQ(HubAnswers::nextPageURL(current, R"(</api/models/a/b/tree/main?cursor=2>; rel="next")", "a/b"),
            "https://hub.test/api/models/a/b/tree/main?cursor=2");
  // References relative to the page itself: a path in its folder, a query alone.
  EXPECT_EQ(HubAnswers::nextPageURL(current, R"(<main?recursive=true&cursor=1>; rel="next")", "a/b"),
            "https://hub.test/api/models/a/b/tree/main?recursive=true&cursor=1");
  EXPECT_EQ(HubAnswers::nextPageURL(current, R"(<?cursor=3>; rel="next")", "a/b"),
            "https://hub.test/api/models/a/b/tree/main?cursor=3");
  EXPECT_EQ(HubAnswers::nextPageURL(current, std::nullopt, "a/b"), std::nullopt);
  EXPECT_EQ(HubAnswers::nextPageURL(current, R"(<https://hub.test/x>; rel="prev")", "a/b"), std::nullopt);
  // The token goes with every listing request: no page on another host, scheme or port.
  for (const char* elsewhere : {R"(<https://other.test/api/models/a/b/tree/main>; rel="next")",
                                R"(<http://hub.test/api/models/a/b/tree/main>; rel="next")",
                                R"(<https://hub.test:8443/api/models/a/b/tree/main>; rel="next")",
                                R"(<//other.test/x>; rel="next")", R"(<x y>; rel="next")"}) {
    try {
      HubAnswers::nextPageURL(current, elsewhere, "a/b");
      ADD_FAILURE() << "followed " << elsewhere;
    } catch (const HuggingFaceDownloadException& error) {
      EXPECT_EQ(error.code(), HuggingFaceDownloadError::invalidResponse) << elsewhere;
      EXPECT_THAT(error.what(), HasSubstr("Hugging Face for a/b: its next page ")) << elsewhere;
    }
  }
}

TEST(HubAnswers, ValidatorsAndTheLengthA416States) {
  EXPECT_EQ(HubAnswers::strongValidator({200, "", {{"ETag", "\"abc\""}}}), "\"abc\"");
  EXPECT_EQ(HubAnswers::strongValidator({206, "", {{"etag", "\"abc\""}}}), "\"abc\"");
  EXPECT_EQ(HubAnswers::strongValidator({200, "", {{"ETag", "W/\"abc\""}}}), std::nullopt);
  EXPECT_EQ(HubAnswers::strongValidator({200, "", {}}), std::nullopt);
  // Without a tag, a modification date names the revision only when the answer was sent at
  // least a second later; with a tag, weak or not, the date is never taken.
  const std::string modified = "Sun, 01 Mar 2026 08:05:09 GMT";
  struct DateCase {
    HttpHeaders headers;
    std::optional<std::string> validator;
  };
  const DateCase dates[] = {
      {{{"Last-Modified", modified}, {"Date", "Sun, 01 Mar 2026 08:05:10 GMT"}}, modified},
      {{{"Last-Modified", modified}, {"Date", "Mon, 02 Mar 2026 08:05:09 GMT"}}, modified},
      {{{"Last-Modified", "Sunday, 01-Mar-26 08:05:09 GMT"}, {"Date", "Mon, 02 Mar 2026 08:05:09 GMT"}},
       "Sunday, 01-Mar-26 08:05:09 GMT"},
      {{{"Last-Modified", modified}, {"Date", modified}}, std::nullopt},
      {{{"Last-Modified", modified}, {"Date", "Sun, 01 Mar 2026 08:05:08 GMT"}}, std::nullopt},
      {{{"Last-Modified", modified}}, std::nullopt},
      {{{"Last-Modified", "yesterday"}, {"Date", "Mon, 02 Mar 2026 08:05:09 GMT"}}, std::nullopt},
      {{{"ETag", "W/\"abc\""}, {"Last-Modified", modified}, {"Date", "Mon, 02 Mar 2026 08:05:09 GMT"}},
       std::nullopt},
      {{{"ETag", "\"abc\""}, {"Last-Modified", modified}, {"Date", "Mon, 02 Mar 2026 08:05:09 GMT"}},
       "\"abc\""},
      // An entity tag is strong only in its quotes: an unquoted one is none, neither a tag nor
      // a date, and leaves the revision to the dates.
      {{{"ETag", "abc"}}, std::nullopt},
      {{{"ETag", modified}}, std::nullopt},
      {{{"ETag", "\"a\"c\""}}, std::nullopt},
      {{{"ETag", "\"a c\""}}, std::nullopt},
      {{{"ETag", "abc"}, {"Last-Modified", modified}, {"Date", "Mon, 02 Mar 2026 08:05:09 GMT"}}, modified},
  };
  for (const auto& c : dates) {
    std::string shown;
    for (const auto& [name, value] : c.headers) shown += name + ": " + value + "; ";
    EXPECT_EQ(HubAnswers::strongValidator({200, "", c.headers}), c.validator) << shown;
  }
  // A 206 that names the revision asked for (its tag, or the date asked for again, with or
  // without a date of its own) is of it; one to a date that names none is unnamed, its revision
  // the host's word alone; any other (another date or tag, a weak tag, none to a tag asked for,
  // no 206) is of another. An unquoted tag is no tag, and asked for, no date either.
  using Continuation = HubAnswers::Continuation;
  const std::string sentLater = "Mon, 02 Mar 2026 08:05:09 GMT";
  const std::string otherDate = "Sat, 28 Feb 2026 08:05:09 GMT";
  struct AnswerCase {
    int status;
    std::string asked;
    HttpHeaders headers;
    Continuation continuation;
  };
  const AnswerCase answers[] = {
      {206, modified, {{"Date", sentLater}, {"Content-Range", "bytes 10-19/20"}}, Continuation::unnamed},
      {206, modified, {{"Last-Modified", otherDate}, {"Date", sentLater}}, Continuation::ofAnother},
      {206, modified, {{"Last-Modified", modified}, {"Date", modified}}, Continuation::ofAsked},
      {206, modified, {{"Last-Modified", modified}}, Continuation::ofAsked},
      {206, modified, {{"Last-Modified", modified}, {"Date", sentLater}}, Continuation::ofAsked},
      {206, modified, {{"ETag", "\"abc\""}, {"Date", sentLater}}, Continuation::ofAnother},
      {206, modified, {{"ETag", "W/\"abc\""}, {"Date", sentLater}}, Continuation::ofAnother},
      {206, modified, {{"ETag", "abc"}, {"Date", sentLater}}, Continuation::unnamed},
      {206, "\"abc\"", {{"Date", sentLater}}, Continuation::ofAnother},
      {206, "\"abc\"", {{"ETag", "\"abc\""}}, Continuation::ofAsked},
      {206, "abc", {{"Date", sentLater}}, Continuation::ofAnother},
      {200, modified, {{"Date", sentLater}}, Continuation::ofAnother},
      {200, modified, {{"Last-Modified", modified}}, Continuation::ofAnother},
  };
  for (const auto& c : answers) {
    std::string shown = std::to_string(c.status) + " to " + c.asked + ": ";
    for (const auto& [name, value] : c.headers) shown += name + ": " + value + "; ";
    EXPECT_EQ(HubAnswers::continuation({c.status, "", c.headers}, c.asked), c.continuation) << shown;
  }
  struct Case {
    std::optional<std::string> contentRange;
    std::optional<std::int64_t> length;
  };
  const Case cases[] = {
      {"bytes */40000", 40000},
      {"bytes */0", 0},
      {"bytes 0-9/40000", std::nullopt},
      {"bytes */", std::nullopt},
      {"bytes */-1", std::nullopt},
      {"bytes */4x", std::nullopt},
      {"bytes */99999999999999999999", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    HubResponse answer{416, "", {}};
    if (c.contentRange) answer.headers.emplace_back("Content-Range", *c.contentRange);
    EXPECT_EQ(HubAnswers::unsatisfiedRangeLength(answer), c.length) << c.contentRange.value_or("(none)");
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

// A failure's text quotes the file the hub listed bounded, its controls escaped.
TEST(HubAnswers, AFailureQuotesTheListedFileAsAHostsValue) {
  HubAnswers::Request file{"a/b", "evil\x1b]0;title\x07" + std::string(5000, 'x'), "https://hub.test/x",
                           false};
  const std::string text = HubAnswers::failure({502, "", {}}, file).what();
  EXPECT_THAT(text, HasSubstr("while downloading evil\\x1b]0;title\\x07xxx"));
  EXPECT_LT(text.size(), 400u);
}

}  // namespace
}  // namespace vocalframe::foundation
