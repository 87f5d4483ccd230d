#include "foundation/HttpTransferEngine.h"

#include "testsupport/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <stop_token>

namespace tavrin::foundation {
namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackHttpServer;
using testsupport::ScriptedResponse;

struct Outcome {
  std::optional<HttpResponseHead> head;
  std::string body;
  std::optional<HttpError> error;
};

// Runs one transfer to its end; `onChunk` sees each piece of the body as it arrives.
Outcome run(HttpTransferEngine& engine, HttpRequest request, std::stop_token stop = {},
            std::function<void(std::string_view)> onChunk = {}) {
  Outcome outcome;
  std::promise<void> done;
  engine.start(std::move(request),
               TransferCallbacks{[&](const HttpResponseHead& head) {
                                   outcome.head = head;
                                   return std::optional<HttpError>();
                                 },
                                 [&](std::string_view chunk) {
                                   outcome.body.append(chunk);
                                   if (onChunk) onChunk(chunk);
                                   return std::optional<HttpError>();
                                 },
                                 [&](std::optional<HttpError> error) {
                                   outcome.error = std::move(error);
                                   done.set_value();
                                 },
                                 {}},
               std::move(stop));
  done.get_future().wait();
  return outcome;
}

HttpRequest getRequest(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

TEST(HttpTransferEngineTest, SendsMethodHeadersAndBodyAndDeliversTheResponse) {
  LoopbackHttpServer server;
  server.route("POST", "/v1/items", ScriptedResponse::withStatus(201, "{}").header("X-Request-ID", "r-1"));
  HttpTransferEngine engine;
  HttpRequest request = getRequest(server.url("/v1/items?x=1"));
  request.method = "POST";
  request.setHeader("Authorization", "Bearer t").setJsonBody(R"({"a":1})");
  const auto outcome = run(engine, request);
  ASSERT_FALSE(outcome.error) << outcome.error->what();
  ASSERT_TRUE(outcome.head);
  EXPECT_EQ(outcome.head->status, 201);
  EXPECT_EQ(outcome.head->header("x-request-id"), "r-1");
  EXPECT_EQ(outcome.body, "{}");
  const auto captured = server.requests();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].query, "x=1");
  EXPECT_EQ(captured[0].body, R"({"a":1})");
  EXPECT_EQ(captured[0].header("Content-Type"), "application/json");
  EXPECT_EQ(captured[0].header("Authorization"), "Bearer t");
}

TEST(HttpTransferEngineTest, SendsEveryMethodWithItsBody) {
  LoopbackHttpServer server;
  HttpTransferEngine engine;
  for (const std::string method : {"GET", "PUT", "PATCH", "DELETE"}) {
    server.route(method, "/m", ScriptedResponse::ok(method));
    HttpRequest request = getRequest(server.url("/m"));
    request.method = method;
    if (method != "GET") request.body = "payload";
    const auto outcome = run(engine, request);
    ASSERT_FALSE(outcome.error) << method << ": " << outcome.error->what();
    EXPECT_EQ(outcome.body, method);
    EXPECT_EQ(server.requests().back().body, method == "GET" ? "" : "payload") << method;
  }
}

TEST(HttpTransferEngineTest, CancellationMidBodyClosesTheConnection) {
  LoopbackHttpServer server;
  server.route("GET", "/long",
               ScriptedResponse::ok().streamed(std::vector<std::string>(500, std::string(100, 'x')), 10ms));
  HttpTransferEngine engine;
  std::stop_source stop;
  const auto outcome = run(engine, getRequest(server.url("/long")), stop.get_token(),
                           [&](std::string_view) { stop.request_stop(); });
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->kind(), HttpErrorKind::cancelled);
  EXPECT_LT(outcome.body.size(), 500u * 100u);
  EXPECT_TRUE(server.waitForClientToLeave(10s));
}

TEST(HttpTransferEngineTest, AStopRequestedBeforeTheStartCancels) {
  LoopbackHttpServer server;
  server.route("GET", "/", ScriptedResponse::ok().delayed(10s));
  HttpTransferEngine engine;
  std::stop_source stop;
  stop.request_stop();
  const auto outcome = run(engine, getRequest(server.url("/")), stop.get_token());
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->kind(), HttpErrorKind::cancelled);
}

TEST(HttpTransferEngineTest, CredentialsDoNotFollowARedirectToAnotherOrigin) {
  LoopbackHttpServer origin;
  LoopbackHttpServer other;
  origin.route("GET", "/away", ScriptedResponse::withStatus(302).header("Location", other.url("/land")));
  origin.route("GET", "/here", ScriptedResponse::withStatus(307).header("Location", "/land"));
  origin.route("GET", "/land", ScriptedResponse::ok("landed here"));
  other.route("GET", "/land", ScriptedResponse::ok("landed away"));
  HttpTransferEngine engine;
  struct Case {
    std::string path;
    LoopbackHttpServer& target;
    std::string body;
    bool keepsCredentials;
  };
  const Case cases[] = {{"/away", other, "landed away", false}, {"/here", origin, "landed here", true}};
  for (const auto& c : cases) {
    HttpRequest request = getRequest(origin.url(c.path));
    request.setHeader("Authorization", "Bearer secret")
        .setHeader("X-Api-Key", "key")
        .setHeader("X-Trace", "t");
    const auto outcome = run(engine, request);
    ASSERT_FALSE(outcome.error) << outcome.error->what();
    EXPECT_EQ(outcome.body, c.body);
    EXPECT_EQ(outcome.head->url, c.target.url("/land"));
    const auto landed = c.target.requests().back();
    EXPECT_EQ(landed.header("Authorization").has_value(), c.keepsCredentials) << c.path;
    EXPECT_EQ(landed.header("x-api-key").has_value(), c.keepsCredentials) << c.path;
    EXPECT_EQ(landed.header("X-Trace"), "t");
  }
}

TEST(HttpTransferEngineTest, SeeOtherAfterPostContinuesWithGet) {
  LoopbackHttpServer server;
  server.route("POST", "/submit", ScriptedResponse::withStatus(303).header("Location", "/result"));
  server.route("GET", "/result", ScriptedResponse::ok("done"));
  HttpTransferEngine engine;
  HttpRequest request = getRequest(server.url("/submit"));
  request.method = "POST";
  request.setJsonBody("{}");
  const auto outcome = run(engine, request);
  ASSERT_FALSE(outcome.error) << outcome.error->what();
  EXPECT_EQ(outcome.body, "done");
  EXPECT_FALSE(server.requests().back().header("Content-Type"));
}

TEST(HttpTransferEngineTest, EachRedirectPolicyFollowsOnlyWhereItAllows) {
  LoopbackHttpServer origin;
  LoopbackHttpServer other;
  const std::string byName = "http://localhost:" + std::to_string(other.port()) + "/land";
  origin.route("POST", "/away", ScriptedResponse::withStatus(307).header("Location", other.url("/land")));
  origin.route("POST", "/here", ScriptedResponse::withStatus(308).header("Location", "/land"));
  origin.route("POST", "/by-name", ScriptedResponse::withStatus(307).header("Location", byName));
  origin.route("POST", "/see-other",
               ScriptedResponse::withStatus(303).header("Location", other.url("/land")));
  origin.route("POST", "/land", ScriptedResponse::ok("landed here"));
  other.route("POST", "/land", ScriptedResponse::ok("landed away"));
  other.route("GET", "/land", ScriptedResponse::ok("fetched away"));
  HttpTransferEngine engine;
  struct Case {
    RedirectPolicy policy;
    std::string path;
    std::string landed;  // the body that answered, or the refused location
    bool refused;
  };
  const Case cases[] = {
      // The body goes to no other origin: another port of the same host is another server.
      {RedirectPolicy::follow, "/away", other.url("/land"), true},
      {RedirectPolicy::follow, "/by-name", byName, true},
      {RedirectPolicy::follow, "/see-other", "fetched away", false},  // a GET without the body
      {RedirectPolicy::sameOrigin, "/here", "landed here", false},
      {RedirectPolicy::sameOrigin, "/away", other.url("/land"), true},
      {RedirectPolicy::httpsOnly, "/away", other.url("/land"), true},
      {RedirectPolicy::httpsOnly, "/see-other", "fetched away", false},
      {RedirectPolicy::httpsOnly, "/by-name", byName, true},
      {RedirectPolicy::never, "/here", origin.url("/land"), true},
  };
  for (const auto& c : cases) {
    const auto before = other.requests().size();
    HttpRequest request = getRequest(origin.url(c.path));
    request.method = "POST";
    request.body = "secret=1";
    request.redirects = c.policy;
    const auto outcome = run(engine, request);
    SCOPED_TRACE(c.path + " " + std::to_string(static_cast<int>(c.policy)));
    if (!c.refused) {
      ASSERT_FALSE(outcome.error) << outcome.error->what();
      EXPECT_EQ(outcome.body, c.landed);
      continue;
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), HttpErrorKind::redirectRefused);
    EXPECT_EQ(outcome.error->location(), c.landed);
    EXPECT_NE(outcome.error->description().find(c.landed), std::string::npos);
    EXPECT_EQ(outcome.error->head()->header("Location").has_value(), true);
    EXPECT_FALSE(outcome.head) << "a refused redirect is not a response";
    EXPECT_EQ(other.requests().size(), before) << "nothing reaches a refused location";
  }
}

TEST(HttpTransferEngineTest, HttpsOnlyRefusesAPlainFirstAddressBeforeSendingAnything) {
  LoopbackHttpServer server;
  server.route("GET", "/file", ScriptedResponse::ok("file"));
  HttpTransferEngine engine;
  struct Case {
    std::string url;
    bool refused;
  };
  for (const Case& c : {Case{server.url("/file"), false},
                        Case{"http://localhost:" + std::to_string(server.port()) + "/file", true},
                        Case{"ftp://127.0.0.1/file", true}, Case{"not an address", true}}) {
    SCOPED_TRACE(c.url);
    HttpRequest request = getRequest(c.url);
    request.redirects = RedirectPolicy::httpsOnly;
    const auto before = server.requests().size();
    const auto outcome = run(engine, request);
    if (!c.refused) {
      ASSERT_FALSE(outcome.error) << outcome.error->what();
      EXPECT_EQ(outcome.body, "file");
      continue;
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->transportFailure(), TransportFailure::badAddress);
    EXPECT_EQ(server.requests().size(), before);
  }
}

TEST(HttpTransferEngineTest, UsesTheEnvironmentsProxyButNeverForLoopback) {
  LoopbackHttpServer proxy;
  LoopbackHttpServer server;
  server.route("GET", "/direct", ScriptedResponse::ok("direct"));
  proxy.route("GET", "http://models.invalid/file", ScriptedResponse::ok("via proxy"));
  ::setenv("http_proxy", proxy.url("").c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  // Were the proxy passed by, the other computer's name would lead to this computer.
  HttpTransferEngine engine{{"models.invalid:80:127.0.0.1"}};
  EXPECT_EQ(run(engine, getRequest(server.url("/direct"))).body, "direct");
  EXPECT_EQ(run(engine, getRequest("http://localhost:" + std::to_string(server.port()) + "/direct")).body,
            "direct");
  EXPECT_EQ(run(engine, getRequest("http://models.invalid/file")).body, "via proxy");
  ::unsetenv("http_proxy");
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpTransferEngineTest, ReportsTransportFailures) {
  std::string closedPort;
  {
    LoopbackHttpServer gone;
    closedPort = gone.url("/");
  }
  HttpTransferEngine engine;
  struct Case {
    std::string url;
    TransportFailure failure;
  };
  const Case cases[] = {
      {closedPort, TransportFailure::cannotConnect},
      {"ftp://127.0.0.1/file", TransportFailure::badAddress},
      {"not a url", TransportFailure::badAddress},
  };
  for (const auto& c : cases) {
    const auto outcome = run(engine, getRequest(c.url));
    ASSERT_TRUE(outcome.error) << c.url;
    EXPECT_EQ(outcome.error->kind(), HttpErrorKind::transport) << c.url;
    EXPECT_EQ(outcome.error->transportFailure(), c.failure) << c.url << ": " << outcome.error->what();
  }
}

}  // namespace
}  // namespace tavrin::foundation
