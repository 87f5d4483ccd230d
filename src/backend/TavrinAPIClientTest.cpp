#include "backend/TavrinAPIClient.h"

#include <gtest/gtest.h>

#include <functional>

#include "backend/LoopbackTavrinBackend.h"
#include "backend/TavrinErrorEnvelopes.h"
#include "foundation/CapturingLogSink.h"
#include "runtime/Spawn.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"
#include "testsupport/ThisComputerResolver.h"

namespace tavrin::backend {
namespace {

using namespace std::chrono_literals;
using testsupport::CapturedRequest;
using testsupport::ScriptedResponse;
constexpr const char* kToken = LoopbackTavrinBackend::kAccessToken;

TavrinDeviceMetadata device() { return {"inst-1", "ada-laptop", "linux", "Debian 12", "1.0.0"}; }

class TavrinAPIClientTest : public ::testing::Test {
 protected:
  TavrinAPIClient makeClient(std::string baseURL) {
    TavrinAppConfig config;
    config.apiBaseURL = std::move(baseURL);
    return TavrinAPIClient(config, http, log);
  }

  std::vector<foundation::DiagnosticLog::Entry> warnings() const { return log->recentEntries(20); }

  LoopbackTavrinBackend backend;
  foundation::HttpClient http{{}, testsupport::thisComputerForEveryName()};
  foundation::CapturingLogSink journal;
  std::shared_ptr<foundation::DiagnosticLog> log = makeClientTestLog(journal);
  TavrinAPIClient client = makeClient(backend.server.url(""));
};

TEST_F(TavrinAPIClientTest, EveryEndpointSendsItsMethodPathTokenAndBodyAndReadsItsRecord) {
  struct Case {
    const char* method;
    const char* path;
    bool bearer;
    std::string body;
    std::function<runtime::Task<bool>(TavrinAPIClient&)> call;
  };
  auto expect = [](auto task, auto expected) -> runtime::Task<bool> {
    auto value = co_await task;
    co_return value == expected;
  };
  TavrinSyncReconcileRequest reconcile;
  reconcile.snippetsCursor = 4;
  reconcile.snippetDeletes = {TavrinSyncedSnippetDelete{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                                                        WireDate{std::chrono::seconds{1'770'000'000}}}};
  const std::vector<Case> cases = {
      {"POST", "/v1/auth/sessions", false, TavrinJSON::encoder.encode(device()),
       [&](TavrinAPIClient& c) {
         return expect(c.createSession("id-token", device()), LoopbackTavrinBackend::sessionBundle());
       }},
      {"POST", "/v1/auth/sessions/refresh", false, R"({"refreshToken":"backend-refresh"})",
       [&](TavrinAPIClient& c) {
         return expect(c.refreshSession(LoopbackTavrinBackend::kRefreshToken),
                       LoopbackTavrinBackend::sessionBundle());
       }},
      {"GET", "/v1/me", true, "",
       [&](TavrinAPIClient& c) { return expect(c.fetchMe(kToken), LoopbackTavrinBackend::me()); }},
      {"GET", "/v1/session", true, "",
       [&](TavrinAPIClient& c) { return expect(c.fetchSession(kToken), LoopbackTavrinBackend::session()); }},
      {"GET", "/v1/sync/bootstrap", true, "",
       [&](TavrinAPIClient& c) {
         return expect(c.syncBootstrap(kToken), LoopbackTavrinBackend::bootstrap());
       }},
      {"POST", "/v1/sync/reconcile", true, TavrinJSON::encoder.encode(reconcile),
       [&](TavrinAPIClient& c) {
         return expect(c.syncReconcile(reconcile, kToken), LoopbackTavrinBackend::reconciled());
       }},
      {"DELETE", "/v1/auth/sessions/current", true, "",
       [&](TavrinAPIClient& c) -> runtime::Task<bool> {
         auto call = c.deleteCurrentSession(kToken);
         co_await call;
         co_return true;
       }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(testsupport::runTask<bool>([&](auto&, auto&) { return c.call(client); }));
    const auto requests = backend.server.requests();
    ASSERT_EQ(requests.size(), i + 1);
    const CapturedRequest& request = requests.back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Authorization"),
              c.bearer ? std::optional<std::string>(std::string("Bearer ") + kToken) : std::nullopt);
    if (c.body.empty()) {
      EXPECT_EQ(request.body, "");
      EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    } else {
      EXPECT_NE(request.body.find(c.body), std::string::npos) << request.body;
      EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
  }
  EXPECT_EQ(backend.server.requests()[0].body,
            R"({"idToken":"id-token","device":)" + TavrinJSON::encoder.encode(device()) + "}");
}

TEST_F(TavrinAPIClientTest, ABaseURLWithAPathKeepsItInFront) {
  backend.server.route("GET", "/api/v1/me",
                       ScriptedResponse::ok(TavrinJSON::encoder.encode(LoopbackTavrinBackend::me())));
  for (const char* suffix : {"/api", "/api/"}) {
    auto prefixed = makeClient(backend.server.url(suffix));
    EXPECT_EQ(testsupport::runTask<TavrinMeResponse>([&](auto&, auto&) { return prefixed.fetchMe(kToken); }),
              LoopbackTavrinBackend::me());
    EXPECT_EQ(backend.server.requests().back().path, "/api/v1/me");
  }
}

TEST_F(TavrinAPIClientTest, AnswersThatDoNotFitTheCallFailAsTheCallSays) {
  struct Case {
    const char* name;
    const char* path;
    ScriptedResponse answer;
    std::function<TavrinAPIError()> call;
    TavrinAPIError expected;
  };
  auto me = [this] { return apiFailure<TavrinMeResponse>([this] { return client.fetchMe(kToken); }); };
  const std::vector<Case> cases = {
      {"empty 200 body for a record", "/v1/me", ScriptedResponse::ok(), me,
       TavrinAPIError::invalidResponse()},
      {"record without a required member", "/v1/me",
       ScriptedResponse::ok(
           R"({"account":{"id":"a","email":"e","authMethods":[],"createdAt":"2026-01-01T00:00:00Z"}})"),
       me, TavrinAPIError::invalidResponse()},
      {"plain-text 404", "/v1/me", ScriptedResponse::withStatus(404, "Not Found"), me,
       TavrinAPIError::api(404, "Not Found")},
      {"wrong token", "/v1/session", ScriptedResponse::withStatus(401, ""),
       [this] { return apiFailure<TavrinSessionResponse>([this] { return client.fetchSession("stale"); }); },
       TavrinAPIError::unauthorized("Tavrin authorization failed.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.server.route("GET", c.path, c.answer);
    EXPECT_EQ(c.call(), c.expected);
  }
}

TEST_F(TavrinAPIClientTest, ARefusedTokenGetsTheServersMessage) {
  EXPECT_EQ(apiFailure<TavrinMeResponse>([this] { return client.fetchMe("stale"); }),
            TavrinAPIError::unauthorized("Access token is not valid."));
}

TEST_F(TavrinAPIClientTest, DeleteSucceedsOnAny2xxWithOrWithoutABody) {
  for (auto answer : {ScriptedResponse::withStatus(204), ScriptedResponse::ok("{not json at all")}) {
    backend.server.route("DELETE", "/v1/auth/sessions/current", answer);
    testsupport::runTask<void>([&](auto&, auto&) { return client.deleteCurrentSession(kToken); });
  }
}

TEST_F(TavrinAPIClientTest, WithoutABaseURLAPostFailsUnsentAndAGetIsStillAttempted) {
  auto unconfigured = makeClient("");
  EXPECT_EQ(
      apiFailure<TavrinAuthSessionBundle>([&] { return unconfigured.createSession("id-token", device()); }),
      TavrinAPIError::notConfigured());
  EXPECT_EQ(apiFailure<TavrinMeResponse>([&] { return unconfigured.fetchMe(kToken); }).kind(),
            TavrinAPIError::Case::transport);
  EXPECT_TRUE(backend.server.requests().empty());
  EXPECT_TRUE(warnings().empty()) << "only requests with a body log transport errors";
}

TEST_F(TavrinAPIClientTest, ACancelledRequestIsATransportErrorAndOnlyBodiedRequestsLogIt) {
  backend.server.route("POST", "/v1/sync/reconcile", ScriptedResponse::ok("{}").delayed(5s));
  backend.server.route("GET", "/v1/sync/bootstrap", ScriptedResponse::ok("{}").delayed(5s));
  auto cancelled = [&](auto makeCall) {
    try {
      testsupport::runTask<void>([&](runtime::RunLoop& loop, runtime::TaskHandle<>& self) -> runtime::Task<> {
        loop.postAfter(50ms, [self] { self.cancel(); });
        auto call = makeCall();
        co_await call;
      });
    } catch (const TavrinAPIException& exception) {
      return exception.error();
    }
    return TavrinAPIError::missingSession();
  };
  const auto reconcileError = cancelled([&] { return client.syncReconcile({}, kToken); });
  EXPECT_EQ(reconcileError.kind(), TavrinAPIError::Case::transport);
  auto entries = warnings();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].category, "tavrin");
  EXPECT_EQ(entries[0].level, foundation::DiagnosticLog::Level::warning);
  EXPECT_EQ(entries[0].eventCode, "tavrin_api.transport_error");
  EXPECT_EQ(entries[0].message, "Tavrin API transport error");
  EXPECT_EQ(entries[0].metadata,
            (foundation::DiagnosticLog::Metadata{
                {"path", "/v1/sync/reconcile"}, {"method", "POST"}, {"error", *reconcileError.message()}}));

  EXPECT_EQ(cancelled([&] { return client.syncBootstrap(kToken); }).kind(), TavrinAPIError::Case::transport);
  EXPECT_EQ(warnings().size(), 1u);
}

TEST_F(TavrinAPIClientTest, SessionRequestsNeverFollowARedirectToAnotherOrigin) {
  testsupport::LoopbackHttpServer elsewhere;
  struct Case {
    const char* path;
    std::function<runtime::Task<TavrinAuthSessionBundle>()> call;
  };
  const Case cases[] = {
      {"/v1/auth/sessions/refresh", [this] { return client.refreshSession("refresh-secret"); }},
      {"/v1/auth/sessions", [this] { return client.createSession("id-secret", device()); }},
  };
  for (const int status : {307, 308}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " " + std::to_string(status));
      backend.server.route("POST", c.path,
                           ScriptedResponse::withStatus(status).header("Location", elsewhere.url(c.path)));
      const TavrinAPIError error = apiFailure<TavrinAuthSessionBundle>(c.call);
      EXPECT_EQ(error.kind(), TavrinAPIError::Case::transport);
      EXPECT_NE(error.message().value_or("").find(elsewhere.url(c.path)), std::string::npos)
          << error.message().value_or("");
    }
  }
  EXPECT_TRUE(elsewhere.requests().empty()) << "a token reached another origin";

  // The refusal quotes a hostile address bounded and with its controls escaped.
  backend.server.route(
      "POST", "/v1/auth/sessions/refresh",
      ScriptedResponse::withStatus(307).header("Location", hostileHostText(elsewhere.url("/"))));
  const std::string message = apiFailure<TavrinAuthSessionBundle>(cases[0].call).message().value_or("");
  EXPECT_NE(message.find(elsewhere.url("/")), std::string::npos) << message;
  expectShownHostText(message, "refresh-secret");
}

TEST_F(TavrinAPIClientTest, ASameOriginRedirectOfASessionRequestIsFollowed) {
  backend.server.route("POST", "/old/v1/auth/sessions/refresh",
                       ScriptedResponse::withStatus(307).header("Location", "/v1/auth/sessions/refresh"));
  auto moved = makeClient(backend.server.url("/old"));
  const auto bundle = testsupport::runTask<TavrinAuthSessionBundle>(
      [&](auto&, auto&) { return moved.refreshSession(LoopbackTavrinBackend::kRefreshToken); });
  EXPECT_EQ(bundle, LoopbackTavrinBackend::sessionBundle());
  EXPECT_EQ(backend.server.requests().back().body, R"({"refreshToken":"backend-refresh"})");
}

TEST_F(TavrinAPIClientTest, AnEchoedCredentialIsRedactedFromTheErrorText) {
  backend.server.route(
      "GET", "/v1/me",
      ScriptedResponse::withStatus(401, R"({"error":{"message":"Token at-secret is not valid."}})"));
  backend.server.route("POST", "/v1/auth/sessions/refresh",
                       ScriptedResponse::withStatus(500, "refresh token rt-secret was not found"));
  EXPECT_EQ(apiFailure<TavrinMeResponse>([this] { return client.fetchMe("at-secret"); }),
            TavrinAPIError::unauthorized("Token <redacted> is not valid."));
  EXPECT_EQ(apiFailure<TavrinAuthSessionBundle>([this] { return client.refreshSession("rt-secret"); }),
            TavrinAPIError::api(500, "refresh token <redacted> was not found"));

  // A hostile message, in an envelope or as plain text, loses the token from the whole body
  // and is then shown bounded and escaped. An envelope stays under the client's bound for
  // error bodies, so that it is read.
  const std::string message = hostileHostText("Token at-secret is not valid.", 30'000);
  const std::string genericEnvelope =
      TavrinJSON::encoder.encode(TavrinGenericErrorEnvelope{{message, std::nullopt}});
  const std::string httpEnvelope = TavrinJSON::encoder.encode(TavrinHTTPErrorEnvelope{404, "x", message});
  const std::pair<int, std::string> bodies[] = {
      {401, genericEnvelope}, {404, httpEnvelope}, {500, hostileHostText("Token at-secret is not valid.")}};
  for (const auto& [status, body] : bodies) {
    SCOPED_TRACE(status);
    backend.server.route("GET", "/v1/me", ScriptedResponse::withStatus(status, body));
    const auto error = apiFailure<TavrinMeResponse>([this] { return client.fetchMe("at-secret"); });
    EXPECT_TRUE(error.errorDescription().starts_with("Token <redacted> is not valid."))
        << error.errorDescription();
    expectShownHostText(error.errorDescription(), "at-secret");
  }
}

TEST_F(TavrinAPIClientTest, EveryRequestHasATotalDeadlineBesideTheIdleOne) {
  const auto request = BackendRequest::make(backend.server.url(""), "/v1/me", "GET", kToken);
  EXPECT_EQ(request.idleTimeout, std::chrono::milliseconds(BackendRequest::kTimeout));
  EXPECT_EQ(request.timeout, std::chrono::milliseconds(BackendRequest::kTotalTimeout));
  // A server that drips one byte a second never trips the idle limit; the total deadline
  // (shortened here) still ends the request.
  backend.server.route("GET", "/v1/me",
                       ScriptedResponse::ok().streamed(std::vector<std::string>(60, "{"), 1s));
  auto dripped = request;
  dripped.timeout = 2500ms;
  const auto started = std::chrono::steady_clock::now();
  try {
    testsupport::runTask<std::string>(
        [&](auto&, auto&) { return BackendRequest::send(http, dripped, &TavrinAPIClient::mapHTTPError); });
    ADD_FAILURE() << "the dripping answer was accepted";
  } catch (const TavrinAPIException& failure) {
    EXPECT_EQ(failure.error().kind(), TavrinAPIError::Case::transport);
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, 2500ms);
  EXPECT_LT(elapsed, 6s);
}

TEST(TavrinAPIClientMappingTest, UnsuccessfulStatusesMapByEnvelopeThenStatus) {
  struct Case {
    const char* name;
    std::int64_t status;
    std::string body;
    TavrinAPIError expected;
  };
  const std::vector<Case> cases = {
      {"AI internal error", 500,
       R"({"error":{"code":"internal_error","message":"Boom.","requestId":"req-9"}})",
       TavrinAPIError::internalError("Boom.", "req-9")},
      {"AI code decides over status", 400,
       R"({"error":{"code":"rate_limited","message":"Slow down.","reason":"rate_limit"}})",
       TavrinAPIError::rateLimited("Slow down.", TavrinRateLimitReason::rateLimit)},
      {"AI upstream unavailable", 502,
       R"({"error":{"code":"upstream_unavailable","message":"Down.","failureClass":"timeout","upstreamDetail":"x"}})",
       TavrinAPIError::upstreamUnavailable("Down.", TavrinAIFailureClass::timeout)},
      {"generic without message, 403", 403, R"({"error":{}})",
       TavrinAPIError::unauthorized("Tavrin authorization failed.")},
      {"generic with message, 400", 400, R"({"error":{"message":"Bad field."}})",
       TavrinAPIError::invalidRequest("Bad field.")},
      {"generic without message, 429", 429, R"({"error":{"code":"slow"}})",
       TavrinAPIError::rateLimited("Tavrin is temporarily rate limiting requests.")},
      {"generic with only a code, 409", 409, R"({"error":{"code":"conflict"}})", TavrinAPIError::api(409)},
      {"unknown AI code reads as generic", 400, R"({"error":{"code":"nope","message":"Odd."}})",
       TavrinAPIError::invalidRequest("Odd.")},
      {"HTTP envelope, response status decides", 429,
       R"({"statusCode":400,"error":"Bad Request","message":"Too many."})",
       TavrinAPIError::rateLimited("Too many.")},
      {"HTTP envelope, other status", 404,
       R"({"statusCode":404,"error":"Not Found","message":"No such session."})",
       TavrinAPIError::api(404, "No such session.")},
      {"no error member, 401", 401, R"({"message":"x"})",
       TavrinAPIError::unauthorized("Tavrin authorization failed.")},
      {"no error member, 400", 400, R"({"message":"x"})", TavrinAPIError::invalidRequest("Invalid request.")},
      {"no error member, 500", 500, R"({"message":"x"})", TavrinAPIError::api(500, R"({"message":"x"})")},
      {"plain text 404", 404, "Not Found", TavrinAPIError::api(404, "Not Found")},
      {"empty 404", 404, "", TavrinAPIError::api(404)},
      {"not UTF-8 500", 500, "\xff\xfe", TavrinAPIError::api(500)},
      {"302 is api", 302, "", TavrinAPIError::api(302)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TavrinAPIClient::mapHTTPError(c.status, c.body), c.expected) << c.name;
}

}  // namespace
}  // namespace tavrin::backend
