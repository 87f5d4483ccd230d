#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backend/LoopbackTavrinBackend.h"
#include "backend/TavrinCloudClient.h"
#include "foundation/CapturingLogSink.h"
#include "foundation/CredentialEcho.h"
#include "foundation/Uuid.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"
#include "testsupport/ThisComputerResolver.h"

namespace tavrin::backend {
namespace {

using testsupport::ScriptedResponse;
using Event = TavrinAskDraftStreamEvent;

constexpr const char* kPath = "/api/v1/ai/compose-drafts/stream";
const std::string kResponseLine =
    R"({"type":"response","response":{"contractVersion":"1","turnId":"t","outcome":"success",)"
    R"("operation":"insert","kind":"answer","text":"Hello","reason":"ok","issues":[],"model":"m"}})";

std::string delta(std::string_view text) {
  return R"({"type":"draft_delta","text":")" + std::string(text) + R"("})";
}

TavrinAskDraftResponse finalResponse(std::string text = "Hello") {
  return TavrinAskDraftResponse{"1",
                                "t",
                                TavrinAskDraftOutcome::success,
                                TavrinAskDraftOperation::insert,
                                {TavrinAskDraftKind::answer},
                                std::move(text),
                                std::nullopt,
                                "ok",
                                {},
                                "m",
                                std::nullopt};
}

class TavrinCloudClientAskStreamTest : public ::testing::Test {
 protected:
  TavrinCloudClient makeClient(double idleSeconds = TavrinCloudClient::kAssistantStreamTimeoutSeconds) {
    TavrinAppConfig config;
    config.apiBaseURL = server.url("/api/");
    return TavrinCloudClient(config, http, log, idleSeconds);
  }

  void serve(ScriptedResponse response) {
    server.route(
        "POST", kPath,
        std::move(response).header("X-Request-ID", "srv-1").header("Content-Type", "application/x-ndjson"));
  }

  // The call's result or error, with the events the handler saw.
  struct Outcome {
    std::optional<TavrinAskDraftResponse> response;
    std::optional<TavrinAPIError> error;
    std::vector<Event> events;
  };

  Outcome stream(TavrinCloudClient& client, const TavrinAskDraftRequest& request = {},
                 std::chrono::microseconds handlerDelay = {}) {
    Outcome outcome;
    try {
      outcome.response = testsupport::runTask<TavrinAskDraftResponse>([&](auto&, auto&) {
        return client.streamAskDraft(request, "token-1", [&](Event event) -> runtime::Task<void> {
          if (handlerDelay.count() > 0) std::this_thread::sleep_for(handlerDelay);
          outcome.events.push_back(std::move(event));
          co_return;
        });
      });
    } catch (const TavrinAPIException& exception) {
      outcome.error = exception.error();
    }
    return outcome;
  }

  // The entries of the last call: event names without their common prefix, with metadata.
  std::vector<foundation::DiagnosticLog::Entry> entries() const {
    auto all = log->recentEntries(50);
    for (auto& entry : all)
      entry.eventCode.erase(0, std::string("tavrin_cloud.compose_draft_stream.").size());
    return all;
  }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& entry : entries()) names.push_back(entry.eventCode);
    return names;
  }

  testsupport::LoopbackHttpServer server;
  foundation::HttpClient http{{}, testsupport::thisComputerForEveryName()};
  foundation::CapturingLogSink journal;
  std::shared_ptr<foundation::DiagnosticLog> log = makeClientTestLog(journal);
};

TEST_F(TavrinCloudClientAskStreamTest, PostsTheRequestWithItsHeadersInOrderUnderTheBasePath) {
  serve(ScriptedResponse::ok(kResponseLine));
  auto client = makeClient();
  TavrinAskDraftRequest request{"1", "turn-9", "make it shorter"};
  EXPECT_EQ(stream(client, request).response, finalResponse());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"contractVersion":"1","turnId":"turn-9","utterance":"make it shorter"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Accept"), "application/x-ndjson");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  const auto localID = requests[0].header("X-Request-ID").value_or("");
  EXPECT_TRUE(foundation::Uuid::parse(localID) && localID == foundation::Uuid::parse(localID)->uuidString());

  EXPECT_EQ(eventNames(), (std::vector<std::string>{"start", "headers", "complete"}));
  const auto start = entries().front();
  EXPECT_EQ(start.metadata.size(), 27u);
  EXPECT_EQ(start.category, "tavrin_cloud");
  EXPECT_EQ(start.metadata.at("localRequestID"), localID);
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"utteranceLength", "15"},
                                                        {"screenshotCaptured", "false"},
                                                        {"selectedTextOriginalLength", "0"},
                                                        {"appName", "nil"},
                                                        {"canShowCard", "false"},
                                                        {"canCaptureScreenshot", "false"},
                                                        {"previousDraftCount", "0"}})
    EXPECT_EQ(start.metadata.at(key), value) << key;
  const auto complete = entries().back();
  EXPECT_EQ(complete.metadata.at("serverRequestID"), "srv-1");
  EXPECT_EQ(complete.metadata.at("outputLength"), "5");
  EXPECT_EQ(complete.metadata.at("model"), "m");
  EXPECT_EQ(complete.metadata.at("providerProfile"), "nil");
}

TEST_F(TavrinCloudClientAskStreamTest, LinesArriveWhateverTheirSeparatorsAndChunks) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::size_t events;
  };
  const std::vector<Case> cases = {
      {"split inside lines",
       {delta("He").substr(0, 9), delta("He").substr(9) + "\n" + kResponseLine.substr(0, 20),
        kResponseLine.substr(20) + "\n"},
       2},
      {"CR and CRLF", {delta("a") + "\r" + delta("b") + "\r\n" + kResponseLine + "\r\n"}, 3},
      {"blank and white-space lines", {"\n  \n" + delta("a") + "\n\t\n\n", kResponseLine + "\n \n"}, 2},
      {"no final newline", {delta("a") + "\n" + kResponseLine}, 2},
      {"two responses, the last counts", {kResponseLine + "\n", delta("x") + "\n" + kResponseLine}, 3},
  };
  auto client = makeClient();
  for (const auto& c : cases) {
    serve(ScriptedResponse::ok().streamed(c.chunks));
    const auto outcome = stream(client);
    EXPECT_EQ(outcome.response, finalResponse()) << c.name;
    EXPECT_EQ(outcome.events.size(), c.events) << c.name;
    EXPECT_EQ(entries().back().metadata.at("eventCount"), std::to_string(c.events)) << c.name;
  }
}

TEST_F(TavrinCloudClientAskStreamTest, CountsDeltasInUserPerceivedCharacters) {
  serve(ScriptedResponse::ok(delta("He") + "\n" + delta("llo") + "\n" + delta("\U0001F44B\U0001F3FD") + "\n" +
                             kResponseLine));
  auto client = makeClient();
  const auto outcome = stream(client);
  ASSERT_EQ(outcome.events.size(), 4u);
  EXPECT_EQ(std::get<Event::DraftDelta>(outcome.events[1].event).text, "llo");
  const auto complete = entries().back().metadata;
  EXPECT_EQ(complete.at("draftDeltaCount"), "3");
  EXPECT_EQ(complete.at("draftDeltaCharCount"), "6");
  EXPECT_NE(complete.at("firstDraftDeltaMs"), "nil");
}

TEST_F(TavrinCloudClientAskStreamTest, FailuresLogTheirEventThenFailed) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    TavrinAPIError expected;
    std::vector<std::string> log;
    std::size_t handled = 0;
    std::vector<std::pair<std::string, std::string>> keys = {};
  };
  const std::string aiEnvelope =
      R"({"error":{"code":"upstream_unavailable","message":"Model down.","failureClass":"timeout"}})";
  std::vector<Case> cases;
  cases.push_back({"unknown type",
                   ScriptedResponse::ok(delta("a") + "\n" + R"({"type":"tool_call"})" + "\n"),
                   TavrinAPIError::invalidResponse(),
                   {"start", "headers", "decode_failed", "failed"},
                   1,
                   {{"eventCount", "1"}, {"lineBytes", "20"}}});
  cases.push_back({"invalid UTF-8",
                   ScriptedResponse::ok("{\"type\":\"draft_delta\",\"text\":\"\xc3\x28\"}\n"),
                   TavrinAPIError::invalidResponse(),
                   {"start", "headers", "decode_failed", "failed"}});
  cases.push_back(
      {"error event after deltas",
       ScriptedResponse::ok(delta("a") + "\n" + delta("b") + "\n" +
                            R"({"type":"error","error":{"code":"unauthorized","message":"Sign in."}})" +
                            "\n" + kResponseLine),
       TavrinAPIError::unauthorized("Sign in."),
       {"start", "headers", "error_event", "failed"},
       2,
       {{"cloudErrorCode", "unauthorized"}, {"eventCount", "3"}}});
  cases.push_back({"deltas only",
                   ScriptedResponse::ok(delta("a") + "\n"),
                   TavrinAPIError::invalidResponse(),
                   {"start", "headers", "missing_final_response", "failed"},
                   1,
                   {{"draftDeltaCount", "1"}}});
  cases.push_back({"empty body",
                   ScriptedResponse::ok(),
                   TavrinAPIError::invalidResponse(),
                   {"start", "headers", "missing_final_response", "failed"},
                   0,
                   {{"eventCount", "0"}, {"firstDraftDeltaMs", "nil"}}});
  cases.push_back({"401 empty",
                   ScriptedResponse::withStatus(401),
                   TavrinAPIError::unauthorized("Tavrin authorization failed."),
                   {"start", "headers", "http_error", "failed"}});
  cases.push_back({"503 plain text",
                   ScriptedResponse::withStatus(503, "Service Unavailable"),
                   TavrinAPIError::api(503, "Service Unavailable"),
                   {"start", "headers", "http_error", "failed"}});
  cases.push_back({"500 AI envelope",
                   ScriptedResponse::withStatus(500, aiEnvelope),
                   TavrinAPIError::upstreamUnavailable("Model down.", TavrinAIFailureClass::timeout),
                   {"start", "headers", "http_error", "failed"},
                   0,
                   {{"failureClass", "timeout"}}});
  cases.push_back({"429 generic",
                   ScriptedResponse::withStatus(429, R"({"error":{}})"),
                   TavrinAPIError::rateLimited("Tavrin Cloud request failed."),
                   {"start", "headers", "http_error", "failed"}});
  // A hostile body is cut at the client's bound and never shown or logged.
  cases.push_back({"3 MB error body",
                   ScriptedResponse::withStatus(502, std::string(3'000'000, 'e')),
                   TavrinAPIError::api(502),
                   {"start", "headers", "http_error", "failed"},
                   0,
                   {{"error", "Tavrin API error (502)."}}});
  cases.push_back({"3 MB 401 body",
                   ScriptedResponse::withStatus(401, std::string(3'000'000, '{')),
                   TavrinAPIError::unauthorized("Tavrin authorization failed."),
                   {"start", "headers", "http_error", "failed"}});
  // A host's message and detail lose the token from the whole text and are then bounded and
  // escaped; a plain-text body stays under the client's bound for error bodies, so that it is read.
  const std::string credentials[] = {"token-1"};
  TavrinAssistantTurnStreamError hostile{TavrinCloudErrorCode::unauthorized,
                                         hostileHostText("token-1: Sign in.")};
  hostile.upstreamDetail = hostile.message;
  cases.push_back(
      {"hostile error event",
       ScriptedResponse::ok(R"({"type":"error","error":)" + TavrinJSON::encoder.encode(hostile) + "}\n"),
       TavrinAPIError::unauthorized(foundation::withoutCredentials(hostile.message, credentials)),
       {"start", "headers", "error_event", "failed"}});
  const std::string hostileBody = hostileHostText("token-1: Service Unavailable", 30'000);
  cases.push_back({"hostile 503 plain text",
                   ScriptedResponse::withStatus(503, hostileBody),
                   TavrinAPIError::api(503, foundation::withoutCredentials(hostileBody, credentials)),
                   {"start", "headers", "http_error", "failed"}});
  cases.push_back({"endless line",
                   ScriptedResponse::ok().streamed({delta("a") + "\n", std::string(65536, 'x')}).repeated(),
                   TavrinAPIError::invalidResponse(),
                   {"start", "headers", "decode_failed", "failed"},
                   0});

  auto client = makeClient();
  for (auto& c : cases) {
    serve(std::move(c.response));
    const auto outcome = stream(client);
    EXPECT_EQ(outcome.error, c.expected) << c.name;
    if (outcome.error) expectShownHostText(outcome.error->errorDescription(), "token-1");
    if (c.name != std::string("endless line")) {
      EXPECT_EQ(outcome.events.size(), c.handled) << c.name;
    }
    const auto all = entries();
    const std::vector<foundation::DiagnosticLog::Entry> last(all.end() - static_cast<long>(c.log.size()),
                                                             all.end());
    std::vector<std::string> names;
    for (const auto& entry : last) names.push_back(entry.eventCode);
    EXPECT_EQ(names, c.log) << c.name;
    for (const auto& [key, value] : c.keys) {
      const bool found = std::any_of(last.begin(), last.end(), [&](const auto& entry) {
        const auto it = entry.metadata.find(key);
        return it != entry.metadata.end() && it->second == value;
      });
      EXPECT_TRUE(found) << c.name << ": " << key << "=" << value;
    }
    for (const auto& entry : last)
      for (const auto& [key, value] : entry.metadata) EXPECT_LT(value.size(), 1000u) << c.name << " " << key;
  }
}

TEST_F(TavrinCloudClientAskStreamTest, AStallPastTheIdleLimitIsATransportError) {
  serve(ScriptedResponse::ok().streamed({delta("a") + "\n"}).stalled());
  auto client = makeClient(0.3);
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = stream(client);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->kind(), TavrinAPIError::Case::transport);
  EXPECT_EQ(outcome.events.size(), 1u);
  EXPECT_EQ(eventNames().back(), "transport_error");
  EXPECT_EQ(entries().back().metadata.at("draftDeltaCount"), "1");
}

TEST_F(TavrinCloudClientAskStreamTest, ASlowHandlerLosesNoLine) {
  std::vector<std::string> chunks;
  for (int i = 0; i < 3000; ++i) chunks.push_back(delta(std::to_string(i)) + "\n");
  chunks.push_back(kResponseLine + "\n");
  serve(ScriptedResponse::ok().streamed(std::move(chunks)));
  auto client = makeClient(2);
  const auto outcome = stream(client, {}, std::chrono::microseconds(100));
  ASSERT_EQ(outcome.events.size(), 3001u);
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(std::get<Event::DraftDelta>(outcome.events[static_cast<std::size_t>(i)].event).text,
              std::to_string(i));
  EXPECT_EQ(outcome.response, finalResponse());
}

// A 307 or 308 would send the dictation and the context again: never to another host. The
// backend's own host may move the stream.
TEST_F(TavrinCloudClientAskStreamTest, ARedirectToAnotherHostIsRefusedAndSendsNothingThere) {
  testsupport::LoopbackHttpServer elsewhere;
  elsewhere.route("POST", kPath, ScriptedResponse::ok().streamed({kResponseLine + "\n"}));
  server.route(
      "POST", "/api/v1/ai/compose-drafts/moved",
      ScriptedResponse::ok().streamed({kResponseLine + "\n"}).header("Content-Type", "application/x-ndjson"));
  struct Case {
    int status;
    std::string location;
    bool followed;
  };
  const std::string otherHost = "http://localhost:" + std::to_string(elsewhere.port()) + kPath;
  const std::string hostile = hostileHostText(otherHost + "?");
  const Case cases[] = {{307, otherHost, false},
                        {308, otherHost, false},
                        {307, hostile, false},
                        {307, server.url("/api/v1/ai/compose-drafts/moved"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " to " + c.location);
    serve(ScriptedResponse::withStatus(c.status).header("Location", c.location));
    auto client = makeClient();
    const auto outcome = stream(client);
    if (c.followed) {
      EXPECT_EQ(outcome.response, finalResponse());
      continue;
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), TavrinAPIError::Case::transport);
    // The refusal quotes the address bounded and with its controls escaped.
    const std::string message = outcome.error->message().value_or("");
    EXPECT_NE(message.find(otherHost), std::string::npos) << message.substr(0, 400);
    expectShownHostText(message, "token-1");
    EXPECT_TRUE(elsewhere.requests().empty()) << "the body went to " << c.location;
  }
}

TEST_F(TavrinCloudClientAskStreamTest, WithoutABaseURLNothingIsSentOrLogged) {
  TavrinAppConfig config;
  TavrinCloudClient client(config, http, log);
  EXPECT_EQ(stream(client).error, TavrinAPIError::notConfigured());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(eventNames().empty());
}

}  // namespace
}  // namespace tavrin::backend
