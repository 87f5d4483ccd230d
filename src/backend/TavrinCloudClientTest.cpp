#include "backend/TavrinCloudClient.h"

#include <gtest/gtest.h>

#include <functional>

#include "backend/LoopbackTavrinBackend.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"
#include "testsupport/ThisComputerResolver.h"

namespace tavrin::backend {
namespace {

using testsupport::ScriptedResponse;
constexpr const char* kCloudToken = LoopbackTavrinBackend::kAccessToken;

class TavrinCloudClientTest : public ::testing::Test {
 protected:
  TavrinCloudClient makeClient(std::string baseURL) {
    TavrinAppConfig config;
    config.apiBaseURL = std::move(baseURL);
    return TavrinCloudClient(config, http, nullptr);
  }

  LoopbackTavrinBackend backend;
  foundation::HttpClient http{{}, testsupport::thisComputerForEveryName()};
  TavrinCloudClient client = makeClient(backend.server.url("/"));
  const TavrinCloudFormattingRequest formatting{"hello world", std::nullopt};
  const TavrinAssistantInstructionUpsertRequest upsert{
      "2026-01", TavrinAssistantInstructionScopeType::context, "email", "Sign with Ada."};
};

TEST_F(TavrinCloudClientTest, TheThreeCallsSendTheirRequestsWithTheBearerToken) {
  EXPECT_EQ(testsupport::runTask<TavrinCloudFormattingResponse>(
                [&](auto&, auto&) { return client.formatTranscript(formatting, kCloudToken); }),
            LoopbackTavrinBackend::formatted());
  EXPECT_EQ(testsupport::runTask<TavrinAssistantInstructionsResponse>(
                [&](auto&, auto&) { return client.getAssistantInstructions(kCloudToken); }),
            LoopbackTavrinBackend::instructions());
  EXPECT_EQ(testsupport::runTask<TavrinAssistantInstructionUpsertResponse>(
                [&](auto&, auto&) { return client.putAssistantInstruction(upsert, kCloudToken); }),
            LoopbackTavrinBackend::upserted());
  const auto requests = backend.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  struct Expected {
    const char* method;
    const char* path;
    std::string body;
  };
  const Expected expected[] = {
      {"POST", "/v1/ai/formatting", R"({"transcript":"hello world"})"},
      {"GET", "/v1/ai/assistant-instructions", ""},
      {"PUT", "/v1/ai/assistant-instructions",
       R"({"contractVersion":"2026-01","scopeType":"context","scopeKey":"email","content":"Sign with Ada."})"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].method, expected[i].method);
    EXPECT_EQ(requests[i].path, expected[i].path);
    EXPECT_EQ(requests[i].body, expected[i].body);
    EXPECT_EQ(requests[i].header("Authorization"), std::string("Bearer ") + kCloudToken);
    EXPECT_EQ(requests[i].header("Accept"), "application/json");
    EXPECT_EQ(requests[i].header("Content-Type"),
              expected[i].body.empty() ? std::nullopt : std::optional<std::string>("application/json"));
  }
}

TEST_F(TavrinCloudClientTest, FailuresUseTheCloudMapping) {
  EXPECT_EQ(apiFailure<TavrinAssistantInstructionsResponse>(
                [&] { return client.getAssistantInstructions("stale"); }),
            TavrinAPIError::unauthorized("Tavrin authorization failed."))
      << "the cloud mapping does not read the HTTP error envelope";
  backend.server.route("POST", "/v1/ai/formatting", ScriptedResponse::withStatus(429, R"({"error":{}})"));
  EXPECT_EQ(apiFailure<TavrinCloudFormattingResponse>(
                [&] { return client.formatTranscript(formatting, kCloudToken); }),
            TavrinAPIError::rateLimited("Tavrin Cloud request failed."));
  backend.server.route("PUT", "/v1/ai/assistant-instructions",
                       ScriptedResponse::ok(R"({"contractVersion":"x"})"));
  EXPECT_EQ(apiFailure<TavrinAssistantInstructionUpsertResponse>(
                [&] { return client.putAssistantInstruction(upsert, kCloudToken); }),
            TavrinAPIError::invalidResponse());
}

// The formatting call reads a verdict it does not know as none; the rest of the answer is as strict.
TEST_F(TavrinCloudClientTest, AFormattingOutcomeOutsideTheTableReadsAsAbsent) {
  struct Case {
    const char* body;
    std::optional<TavrinManagedAIOutcome> outcome;  // none with `read` false: the answer fails
    bool read;
  };
  const Case cases[] = {
      {R"({"contractVersion":"v","outcome":"needs_input","text":"t"})", TavrinManagedAIOutcome::needsInput,
       true},
      {R"({"contractVersion":"v","outcome":"done","text":"t"})", std::nullopt, true},
      {R"({"contractVersion":"v","outcome":"needsInput","issues":[],"text":"t"})", std::nullopt, true},
      {R"({"contractVersion":"v","outcome":"done","issues":[{"code":"missing_coffee"}],"text":"t"})",
       std::nullopt, false},
      {R"({"contractVersion":"v","outcome":7,"text":"t"})", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    backend.server.route("POST", "/v1/ai/formatting", ScriptedResponse::ok(c.body));
    if (!c.read) {
      EXPECT_EQ(apiFailure<TavrinCloudFormattingResponse>(
                    [&] { return client.formatTranscript(formatting, kCloudToken); }),
                TavrinAPIError::invalidResponse());
      continue;
    }
    const auto answer = testsupport::runTask<TavrinCloudFormattingResponse>(
        [&](auto&, auto&) { return client.formatTranscript(formatting, kCloudToken); });
    EXPECT_EQ(answer.outcome, c.outcome);
    EXPECT_EQ(answer.text, "t");
  }
}

TEST_F(TavrinCloudClientTest, WithoutABaseURLNothingIsSent) {
  auto unconfigured = makeClient("");
  EXPECT_EQ(apiFailure<TavrinCloudFormattingResponse>(
                [&] { return unconfigured.formatTranscript(formatting, kCloudToken); }),
            TavrinAPIError::notConfigured());
  EXPECT_EQ(apiFailure<TavrinAssistantInstructionsResponse>(
                [&] { return unconfigured.getAssistantInstructions(kCloudToken); }),
            TavrinAPIError::notConfigured());
  EXPECT_TRUE(backend.server.requests().empty());
}

TEST_F(TavrinCloudClientTest, AnUnreachableBackendIsATransportError) {
  auto unreachable = makeClient("http://127.0.0.1:1");
  const auto error = apiFailure<TavrinAssistantInstructionsResponse>(
      [&] { return unreachable.getAssistantInstructions(kCloudToken); });
  EXPECT_EQ(error.kind(), TavrinAPIError::Case::transport);
  EXPECT_FALSE(error.message().value_or("").empty());
}

TEST(TavrinCloudClientMappingTest, ErrorFromResponseTriesTheAIEnvelopeThenTheGenericOneThenTheStatus) {
  struct Case {
    const char* name;
    std::int64_t status;
    std::string body;
    TavrinAPIError expected;
  };
  const std::vector<Case> cases = {
      {"401 empty", 401, "", TavrinAPIError::unauthorized("Tavrin authorization failed.")},
      {"400 empty", 400, "", TavrinAPIError::invalidRequest("Invalid request.")},
      {"429 empty", 429, "",
       TavrinAPIError::rateLimited("Tavrin Cloud is temporarily rate limiting requests.")},
      {"503 text", 503, "Service Unavailable", TavrinAPIError::api(503, "Service Unavailable")},
      {"500 empty body keeps an empty detail", 500, "", TavrinAPIError::api(500, "")},
      {"500 not UTF-8", 500, "\xc3\x28", TavrinAPIError::api(500)},
      {"429 generic without message", 429, R"({"error":{}})",
       TavrinAPIError::rateLimited("Tavrin Cloud request failed.")},
      {"500 AI upstream unavailable", 500,
       R"({"error":{"code":"upstream_unavailable","message":"Model down.","failureClass":"timeout"}})",
       TavrinAPIError::upstreamUnavailable("Model down.", TavrinAIFailureClass::timeout)},
      {"200-range status ignored by the AI envelope", 418,
       R"({"error":{"code":"unauthorized","message":"Who?"}})", TavrinAPIError::unauthorized("Who?")},
      {"unknown code reads as generic", 409, R"({"error":{"code":"conflict","message":"Taken."}})",
       TavrinAPIError::api(409, "Taken.")},
      {"no error object", 500, R"({"message":"x"})", TavrinAPIError::api(500, R"({"message":"x"})")},
      {"HTTP envelope is not read", 404, R"({"statusCode":404,"error":"Not Found","message":"Gone."})",
       TavrinAPIError::api(404, R"({"statusCode":404,"error":"Not Found","message":"Gone."})")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TavrinCloudClient::errorFromResponse(c.status, c.body), c.expected) << c.name;
}

}  // namespace
}  // namespace tavrin::backend
