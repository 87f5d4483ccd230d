#include "backend/TavrinAuthCoordinator.h"

#include <gtest/gtest.h>

#include <thread>

#include "backend/LoopbackOAuthServer.h"
#include "foundation/Base64.h"
#include "runtime/VirtualExecutor.h"
#include "testsupport/ThisComputerResolver.h"

namespace tavrin::backend {
namespace {

using namespace std::chrono_literals;
using Error = TavrinAuthCoordinatorError;
using Window = ScriptedWebAuthSessions::Window;
using testsupport::ScriptedResponse;

// How one coordinator call ended.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;

  std::optional<Error> coordinatorError() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const TavrinAuthCoordinatorException& exception) {
      return exception.error();
    } catch (...) {
    }
    return std::nullopt;
  }
  template <class E>
  bool failedWith() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const E&) {
      return true;
    } catch (...) {
    }
    return false;
  }
};

class TavrinAuthCoordinatorTest : public ::testing::Test {
 public:
  TavrinAuthCoordinatorTest() {
    config.hostedUIDomain = oauth.domain();
    config.cognitoClientID = LoopbackOAuthServer::kClientID;
    config.callbackScheme = "tavrin";
    config.authCallbackPath = "/auth/callback";
    config.logoutCallbackPath = "/auth/logout";
    config.scopes = {"openid", "email", "profile"};
  }

  // Every sign-in still waiting for its window ends, so no call outlives the test.
  void TearDown() override {
    for (const auto& open : windows.windows) {
      finish(
          open, std::nullopt,
          std::make_exception_ptr(WebAuthSessionError(WebAuthSessionError::Code::canceledLogin, "closed")));
    }
    main.advance(1000s);
    main.runUntilIdle();
  }

  TavrinAuthCoordinator& coordinator() {
    if (!coordinator_) coordinator_.emplace(config, http, main.clock(), main, windows, random);
    return *coordinator_;
  }

  // Starts `call` on the main executor; the outcome fills in when it ends.
  template <class T, class Call>
  std::shared_ptr<Outcome<T>> start(Call call, runtime::TaskHandle<>* handle = nullptr) {
    auto outcome = std::make_shared<Outcome<T>>();
    auto started = runtime::spawn(main, [outcome, call]() -> runtime::Task<> {
      try {
        auto task = call();
        if constexpr (std::is_same_v<decltype(call()), runtime::Task<>>) {
          co_await task;
          outcome->value.emplace(true);
        } else {
          outcome->value.emplace(co_await task);
        }
      } catch (...) {
        outcome->error = std::current_exception();
      }
      outcome->done = true;
    });
    if (handle != nullptr) *handle = started;
    return outcome;
  }

  // Runs the main executor until `condition` holds; token requests travel over the
  // loopback network meanwhile.
  template <class Condition>
  void runUntil(Condition condition) {
    for (int turn = 0; turn < 5000 && !condition(); ++turn) {
      main.runUntilIdle();
      if (!condition()) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(condition());
  }

  std::shared_ptr<Window> window(std::size_t index) {
    runUntil([&] { return windows.windows.size() > index; });
    return windows.windows.at(index);
  }

  void finish(const std::shared_ptr<Window>& window, std::optional<std::string> url,
              std::exception_ptr error = {}) {
    window->completion(std::move(url), error);
  }

  std::shared_ptr<Outcome<CognitoTokenBundle>> signIn(std::optional<std::string> provider = std::nullopt) {
    return start<CognitoTokenBundle>([this, provider] { return coordinator().signIn(provider); });
  }

  LoopbackOAuthServer oauth;
  runtime::VirtualExecutor main;
  foundation::HttpClient http{{}, testsupport::thisComputerForEveryName()};
  ScriptedWebAuthSessions windows;
  foundation::SeededRandomSource random{7};
  TavrinAppConfig config;
  std::optional<TavrinAuthCoordinator> coordinator_;
};

TEST_F(TavrinAuthCoordinatorTest, TheFullRoadSignsInRefreshesAndSignsOut) {
  const auto signedIn = signIn();
  const auto page = window(0);
  EXPECT_TRUE(page->started);
  EXPECT_TRUE(page->prefersEphemeral);
  EXPECT_EQ(page->presentation, WebAuthPresentation::embedded);
  EXPECT_EQ(page->callbackScheme, "tavrin");
  const std::string callback = oauth.follow(page->url);
  ASSERT_EQ(callback.rfind("tavrin://auth/callback?code=code-1&state=", 0), 0u) << callback;
  finish(page, callback);
  runUntil([&] { return signedIn->done; });
  ASSERT_TRUE(signedIn->value) << "the loopback provider refused the exchange (PKCE or redirect URI)";
  const auto tokens = *signedIn->value;
  EXPECT_EQ(tokens,
            (CognitoTokenBundle{"access-1", "id-1", "refresh-code-1", "Bearer", main.clock().now() + 3600s}));
  const auto exchange = oauth.forms("/oauth2/token").at(0);
  EXPECT_EQ(QueryItems::firstValue(exchange, "grant_type"), "authorization_code");
  EXPECT_EQ(QueryItems::firstValue(exchange, "redirect_uri"), "tavrin://auth/callback");

  main.advance(60s);
  const auto refreshed =
      start<CognitoTokenBundle>([this] { return coordinator().refreshTokens("refresh-code-1"); });
  runUntil([&] { return refreshed->done; });
  ASSERT_TRUE(refreshed->value);
  EXPECT_EQ(*refreshed->value,
            (CognitoTokenBundle{"access-2", "id-2", "refresh-code-1", "Bearer", main.clock().now() + 3600s}));

  const auto signedOut = start<bool>([this] { return coordinator().signOut("refresh-code-1"); });
  const auto logout = window(1);
  EXPECT_TRUE(oauth.isRevoked("refresh-code-1"));
  EXPECT_FALSE(logout->prefersEphemeral);
  EXPECT_EQ(oauth.follow(logout->url), "tavrin://auth/logout");
  // The logout page never reaches the app: closed after 30 s, and the sign-out completes.
  main.advance(29s);
  EXPECT_FALSE(signedOut->done);
  main.advance(1s);
  main.runUntilIdle();
  EXPECT_TRUE(signedOut->done);
  EXPECT_TRUE(signedOut->value);
  EXPECT_TRUE(logout->cancelled);
}

TEST_F(TavrinAuthCoordinatorTest, TheAuthorizeURLCarriesItsItemsInOrder) {
  config.hostedUIDomain = "https://auth.tavrin.test/";
  config.scopes = {"openid", "email"};
  EXPECT_EQ(coordinator().authorizeURL("CHALLENGE", "STATE", std::string("Google")),
            "https://auth.tavrin.test/oauth2/authorize?response_type=code&client_id=tavrin-client"
            "&redirect_uri=tavrin%3A//auth/callback&scope=openid%20email&state=STATE&code_challenge=CHALLENGE"
            "&code_challenge_method=S256&identity_provider=Google");
  EXPECT_EQ(coordinator().logoutURL(),
            "https://auth.tavrin.test/logout?client_id=tavrin-client&logout_uri=tavrin%3A//auth/logout");
}

TEST_F(TavrinAuthCoordinatorTest, OnlyGoogleLeavesTheEphemeralWindowForTheUsersBrowser) {
  struct Case {
    std::optional<std::string> provider;
    bool ephemeral;
    const char* identityProviderItem;
  };
  const Case cases[] = {
      {"Google", false, "Google"},  {"google", true, "google"},
      {"COGNITO", true, "COGNITO"}, {"SignInWithApple", true, "SignInWithApple"},
      {"", true, nullptr},          {std::nullopt, true, nullptr},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.provider.value_or("(none)"));
    signIn(c.provider);
    const auto page = window(i);
    EXPECT_EQ(page->prefersEphemeral, c.ephemeral);
    EXPECT_EQ(page->presentation,
              c.ephemeral ? WebAuthPresentation::embedded : WebAuthPresentation::systemBrowser);
    const auto items = QueryItems::decode(page->url.substr(page->url.find('?') + 1));
    EXPECT_EQ(QueryItems::firstValue(items, "identity_provider"),
              c.identityProviderItem ? std::optional<std::string>(c.identityProviderItem) : std::nullopt);
    EXPECT_EQ(items.back().name, c.identityProviderItem ? "identity_provider" : "code_challenge_method");
  }
}

TEST_F(TavrinAuthCoordinatorTest, VerifierChallengeAndStateHaveTheirShapesAndDifferEachTime) {
  auto& auth = coordinator();
  const std::string verifier = auth.makeCodeVerifier();
  const std::string challenge = TavrinAuthCoordinator::codeChallenge(verifier);
  const std::string state = auth.makeState();
  EXPECT_EQ(verifier.size(), 86u);
  EXPECT_EQ(challenge.size(), 43u);
  for (const auto& text : {verifier, challenge})
    EXPECT_EQ(text.find_first_of("=+/"), std::string::npos) << text;
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(state.find_first_not_of("0123456789ABCDEF"), std::string::npos) << state;
  EXPECT_NE(auth.makeCodeVerifier(), verifier);
  EXPECT_NE(auth.makeState(), state);
}

TEST_F(TavrinAuthCoordinatorTest, TheChallengeMatchesTheAppendixBVectorOfPkce) {
  const std::vector<std::uint8_t> octets = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                            125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                            191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  const std::string verifier = foundation::base64UrlEncode(octets);
  EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(TavrinAuthCoordinator::codeChallenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST_F(TavrinAuthCoordinatorTest, FormFieldsEscapeEverythingButUnreservedCharactersSlashAndQuestionMark) {
  EXPECT_EQ(TavrinAuthCoordinator::formURLEncoded({{"a b", "x+y&z=w /v?é"}, {"k", ""}}),
            "a%20b=x%2By%26z%3Dw%20/v?%C3%A9&k=");
}

TEST_F(TavrinAuthCoordinatorTest, CallbacksThatDoNotFitEndTheSignIn) {
  struct Case {
    const char* name;
    std::string callbackQueryOrURL;
    Error expected;
  };
  // "STATE" stands for the sign-in's own state.
  const std::vector<Case> cases = {
      {"path differs in case", "tavrin://auth/Callback?code=c&state=STATE", Error::callbackMismatch},
      {"other scheme", "tavrin-dev://auth/callback?code=c&state=STATE", Error::callbackMismatch},
      {"not a URL", "tavrin://auth/call back?code=c&state=STATE", Error::callbackMismatch},
      {"no state", "tavrin://auth/callback?code=c", Error::invalidState},
      {"state without value", "tavrin://auth/callback?code=c&state", Error::invalidState},
      {"another state", "tavrin://auth/callback?code=c&state=OTHER", Error::invalidState},
      {"error without code", "tavrin://auth/callback?error=access_denied&state=STATE", Error::missingCode},
      {"code without value", "tavrin://auth/callback?code&state=STATE", Error::missingCode},
      {"unknown code", "tavrin://auth/callback?code=forged&state=STATE", Error::invalidResponse},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto outcome = signIn();
    const auto page = window(i);
    const auto items = QueryItems::decode(page->url.substr(page->url.find('?') + 1));
    std::string url = c.callbackQueryOrURL;
    if (const auto at = url.find("STATE"); at != std::string::npos) {
      url.replace(at, 5, *QueryItems::firstValue(items, "state"));
    }
    finish(page, url);
    runUntil([&] { return outcome->done; });
    EXPECT_EQ(outcome->coordinatorError(), c.expected);
  }
}

TEST_F(TavrinAuthCoordinatorTest, SchemeAndHostMatchInEitherCaseThePathExactly) {
  struct Case {
    std::string_view callback;
    std::string_view expected;
    bool matches;
  };
  const Case cases[] = {
      {"tavrin://auth/callback?code=c", "Tavrin://Auth/callback", true},
      {"TAVRIN://AUTH/callback?code=c", "tavrin://auth/callback", true},
      {"tavrin://auth/callback?code=c", "tavrin://auth/callback", true},
      {"tavrin://auth/Callback?code=c", "tavrin://auth/callback", false},
      {"tavrin://auth/callback?code=c", "Tavrin://Auth/Callback", false},
      {"tavrin://auths/callback?code=c", "tavrin://auth/callback", false},
      {"tavrin:/auth/callback?code=c", "tavrin://auth/callback", false},
  };
  for (const auto& c : cases) {
    bool matched = true;
    try {
      EXPECT_EQ(TavrinAuthCoordinator::callbackParameters(c.callback, c.expected),
                (std::vector<QueryItem>{{"code", "c"}}));
    } catch (const TavrinAuthCoordinatorException& error) {
      EXPECT_EQ(error.error(), Error::callbackMismatch);
      matched = false;
    }
    EXPECT_EQ(matched, c.matches) << c.callback << " against " << c.expected;
  }
}

TEST_F(TavrinAuthCoordinatorTest, AConfiguredCallbackWithCapitalsCompletesTheSignIn) {
  config.callbackScheme = "Tavrin";
  config.authCallbackPath = "/Auth/Callback";
  const auto signedIn = signIn();
  const auto page = window(0);
  std::string callback = oauth.follow(page->url);
  ASSERT_EQ(callback.rfind("Tavrin://Auth/Callback?", 0), 0u) << callback;
  callback.replace(0, 13, "tavrin://auth");  // the window reports scheme and host lower-cased
  finish(page, callback);
  runUntil([&] { return signedIn->done; });
  EXPECT_TRUE(signedIn->value);
}

TEST_F(TavrinAuthCoordinatorTest, TheFirstCodeAndStateOfRepeatedItemsCount) {
  const auto outcome = signIn();
  const auto page = window(0);
  const std::string callback = oauth.follow(page->url);
  const std::string query = callback.substr(callback.find('?') + 1);
  finish(page, "tavrin://auth/callback?" + query + "&code=second&state=other");
  runUntil([&] { return outcome->done; });
  EXPECT_TRUE(outcome->value);
}

TEST_F(TavrinAuthCoordinatorTest, EachWayTheWindowEndsHasItsResult) {
  struct Case {
    const char* name;
    std::function<void(TavrinAuthCoordinatorTest&, const std::shared_ptr<Window>&, runtime::TaskHandle<>&)>
        end;
    std::function<bool(const Outcome<CognitoTokenBundle>&)> check;
    bool windowClosedByUs;
  };
  auto is = [](Error error) {
    return
        [error](const Outcome<CognitoTokenBundle>& outcome) { return outcome.coordinatorError() == error; };
  };
  const std::vector<Case> cases = {
      {"the user closes it",
       [](auto& t, auto& w, auto&) {
         t.finish(w, std::nullopt,
                  std::make_exception_ptr(
                      WebAuthSessionError(WebAuthSessionError::Code::canceledLogin, "closed")));
       },
       is(Error::cancelled), false},
      {"the page fails",
       [](auto& t, auto& w, auto&) {
         t.finish(
             w, std::nullopt,
             std::make_exception_ptr(WebAuthSessionError(WebAuthSessionError::Code::failed, "no network")));
       },
       [](const auto& outcome) { return outcome.template failedWith<WebAuthSessionError>(); }, false},
      {"neither URL nor error", [](auto& t, auto& w, auto&) { t.finish(w, std::nullopt); },
       is(Error::invalidResponse), false},
      {"900 seconds pass", [](auto& t, auto&, auto&) { t.main.advance(900s); }, is(Error::timeout), true},
      {"the calling task is cancelled", [](auto&, auto&, auto& handle) { handle.cancel(); },
       [](const auto& outcome) { return outcome.template failedWith<runtime::CancellationError>(); }, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    runtime::TaskHandle<> handle = runtime::spawn(main, []() -> runtime::Task<> { co_return; });
    const auto outcome =
        start<CognitoTokenBundle>([this] { return coordinator().signIn(std::nullopt); }, &handle);
    const auto page = window(i);
    main.advance(899s);
    c.end(*this, page, handle);
    runUntil([&] { return outcome->done; });
    EXPECT_TRUE(c.check(*outcome));
    EXPECT_EQ(page->cancelled, c.windowClosedByUs);
  }
  EXPECT_TRUE(oauth.forms("/oauth2/token").empty());
}

TEST_F(TavrinAuthCoordinatorTest, AWindowThatCannotOpenIsACancelledSignIn) {
  windows.startSucceeds = false;
  const auto outcome = signIn();
  runUntil([&] { return outcome->done; });
  EXPECT_EQ(outcome->coordinatorError(), Error::cancelled);
  EXPECT_TRUE(windows.windows.at(0)->cancelled);
}

TEST_F(TavrinAuthCoordinatorTest, TokenAnswersThatDoNotReadAreInvalidResponses) {
  struct Case {
    const char* name;
    ScriptedResponse answer;
    bool refresh;
    std::optional<CognitoTokenBundle> expected;
  };
  const auto later = [this] { return main.clock().now() + 3600s; };
  const std::vector<Case> cases = {
      {"exchange without refresh_token",
       ScriptedResponse::ok(R"({"access_token":"a","id_token":"i","token_type":"Bearer","expires_in":3600})"),
       false, std::nullopt},
      {"expires_in as text",
       ScriptedResponse::ok(R"({"access_token":"a","id_token":"i","expires_in":"3600"})"), true,
       std::nullopt},
      {"missing id_token", ScriptedResponse::ok(R"({"access_token":"a","expires_in":3600})"), true,
       std::nullopt},
      {"not JSON", ScriptedResponse::ok("<html>"), true, std::nullopt},
      {"OAuth error with 400", ScriptedResponse::withStatus(400, R"({"error":"invalid_grant"})"), true,
       std::nullopt},
      {"refresh keeps the sent token and defaults the type",
       ScriptedResponse::ok(R"({"access_token":"a","id_token":"i","expires_in":3600,"extra":1})"), true,
       CognitoTokenBundle{"a", "i", "sent-refresh", "Bearer", later()}},
      {"refresh takes a new token and type",
       ScriptedResponse::ok(
           R"({"access_token":"a","id_token":"i","refresh_token":"new","token_type":"DPoP","expires_in":60})"),
       true, CognitoTokenBundle{"a", "i", "new", "DPoP", main.clock().now() + 60s}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    oauth.server.route("POST", "/oauth2/token", c.answer);
    std::shared_ptr<Outcome<CognitoTokenBundle>> outcome;
    if (c.refresh) {
      outcome = start<CognitoTokenBundle>([this] { return coordinator().refreshTokens("sent-refresh"); });
    } else {
      outcome = signIn();
      const auto page = window(windows.windows.size() - 1 + (windows.windows.empty() ? 1 : 0));
      finish(page, oauth.follow(page->url));
    }
    runUntil([&] { return outcome->done; });
    if (c.expected) {
      EXPECT_EQ(outcome->value, c.expected);
    } else {
      EXPECT_EQ(outcome->coordinatorError(), Error::invalidResponse);
    }
  }
}

TEST_F(TavrinAuthCoordinatorTest, ATransportFailureOfATokenRequestPassesUnchanged) {
  config.hostedUIDomain = "http://127.0.0.1:1";
  const auto outcome = start<CognitoTokenBundle>([this] { return coordinator().refreshTokens("r"); });
  runUntil([&] { return outcome->done; });
  EXPECT_TRUE(outcome->failedWith<foundation::HttpError>());
}

TEST_F(TavrinAuthCoordinatorTest, SignOutWithoutATokenOrWithAFailingRevokeStillOpensTheLogoutPage) {
  const auto plain = start<bool>([this] { return coordinator().signOut(std::nullopt); });
  finish(window(0), "tavrin://auth/logout");
  runUntil([&] { return plain->done; });
  EXPECT_TRUE(oauth.forms("/oauth2/revoke").empty());

  oauth.server.route("POST", "/oauth2/revoke", ScriptedResponse::withStatus(503));
  const auto failing = start<bool>([this] { return coordinator().signOut("refresh-x"); });
  const auto logout = window(1);
  const auto revoke = oauth.forms("/oauth2/revoke").at(0);
  EXPECT_EQ(revoke, (std::vector<QueryItem>{{"client_id", LoopbackOAuthServer::kClientID},
                                            {"token", "refresh-x"},
                                            {"token_type_hint", "refresh_token"}}));
  finish(logout, std::nullopt,
         std::make_exception_ptr(WebAuthSessionError(WebAuthSessionError::Code::canceledLogin, "closed")));
  runUntil([&] { return failing->done; });
  EXPECT_TRUE(failing->value);
}

TEST_F(TavrinAuthCoordinatorTest, ASupersededSignInClosesOnlyItsOwnWindow) {
  const auto first = signIn();
  const auto firstPage = window(0);
  main.advance(600s);
  const auto second = signIn();
  const auto secondPage = window(1);
  // The first sign-in times out: its own window closes, the second one stays open.
  main.advance(300s);
  main.runUntilIdle();
  EXPECT_EQ(first->coordinatorError(), Error::timeout);
  EXPECT_TRUE(firstPage->cancelled);
  EXPECT_FALSE(secondPage->cancelled);
  finish(secondPage, oauth.follow(secondPage->url));
  runUntil([&] { return second->done; });
  EXPECT_TRUE(second->value);
}

TEST_F(TavrinAuthCoordinatorTest, ASignOutDuringASignInLeavesTheSignInWindowAlone) {
  const auto signingIn = signIn();
  const auto signInPage = window(0);
  const auto signingOut = start<bool>([this] { return coordinator().signOut(std::nullopt); });
  const auto logoutPage = window(1);
  main.advance(30s);
  main.runUntilIdle();
  EXPECT_TRUE(signingOut->done);
  EXPECT_TRUE(logoutPage->cancelled);
  EXPECT_FALSE(signInPage->cancelled);
  EXPECT_FALSE(signingIn->done);
  finish(signInPage, oauth.follow(signInPage->url));
  runUntil([&] { return signingIn->done; });
  EXPECT_TRUE(signingIn->value);
}

TEST_F(TavrinAuthCoordinatorTest, AConfigurationThatFormsNoCallbackURLFailsBeforeAnyWindow) {
  config.callbackScheme = "not a scheme";
  const auto outcome = signIn();
  runUntil([&] { return outcome->done; });
  EXPECT_EQ(outcome->coordinatorError(), Error::invalidResponse);
  EXPECT_TRUE(windows.windows.empty());
}

// The refused error of a token request, when that is how `outcome` ended.
template <class T>
std::optional<foundation::HttpError> refusedRedirect(const Outcome<T>& outcome) {
  try {
    if (outcome.error) std::rethrow_exception(outcome.error);
  } catch (const foundation::HttpError& error) {
    if (error.kind() == foundation::HttpErrorKind::redirectRefused) return error;
  } catch (...) {
  }
  return std::nullopt;
}

TEST_F(TavrinAuthCoordinatorTest, TokenFormsNeverFollowARedirectToAnotherOrigin) {
  testsupport::LoopbackHttpServer elsewhere;
  enum class Step { refresh, codeExchange, revoke };
  for (const int status : {307, 308}) {
    for (const Step step : {Step::refresh, Step::codeExchange, Step::revoke}) {
      SCOPED_TRACE(std::to_string(status) + " step " + std::to_string(static_cast<int>(step)));
      const std::string path = step == Step::revoke ? "/oauth2/revoke" : "/oauth2/token";
      oauth.server.route("POST", path,
                         ScriptedResponse::withStatus(status).header("Location", elsewhere.url(path)));
      std::shared_ptr<Outcome<CognitoTokenBundle>> tokens;
      if (step == Step::refresh) {
        tokens = start<CognitoTokenBundle>([this] { return coordinator().refreshTokens("refresh-secret"); });
        runUntil([&] { return tokens->done; });
      } else if (step == Step::codeExchange) {
        const std::size_t before = windows.windows.size();
        tokens = signIn();
        const auto opened = window(before);
        finish(opened, oauth.follow(opened->url));
        runUntil([&] { return tokens->done; });
      } else {
        const std::size_t before = windows.windows.size();
        start<bool>([this] { return coordinator().signOut("refresh-secret"); });
        window(before);  // the logout page opens once the revoke has ended
      }
      if (tokens) {
        const auto refused = refusedRedirect(*tokens);
        ASSERT_TRUE(refused) << "the token request did not end with the refused redirect";
        EXPECT_EQ(refused->location(), elsewhere.url(path));
      }
      EXPECT_TRUE(elsewhere.requests().empty()) << "the form reached another origin";
    }
  }
}

TEST_F(TavrinAuthCoordinatorTest, ASameOriginRedirectOfATokenRequestIsFollowed) {
  const auto signedIn = signIn();
  const auto page = window(0);
  finish(page, oauth.follow(page->url));
  runUntil([&] { return signedIn->done; });
  ASSERT_TRUE(signedIn->value);
  oauth.server.route("POST", "/moved/oauth2/token",
                     ScriptedResponse::withStatus(307).header("Location", "/oauth2/token"));
  config.hostedUIDomain = oauth.domain() + "/moved";
  coordinator_.reset();
  const auto refreshed =
      start<CognitoTokenBundle>([this] { return coordinator().refreshTokens("refresh-code-1"); });
  runUntil([&] { return refreshed->done; });
  ASSERT_TRUE(refreshed->value);
  EXPECT_EQ(refreshed->value->accessToken, "access-2");
  EXPECT_EQ(QueryItems::firstValue(oauth.forms("/oauth2/token").back(), "refresh_token"), "refresh-code-1");
}

}  // namespace
}  // namespace tavrin::backend
