#include "backend/TavrinAuthCoordinator.h"

#include <algorithm>
#include <cctype>

#include "backend/BackendRequest.h"
#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "foundation/Sha256.h"
#include "foundation/UrlComponents.h"
#include "foundation/Uuid.h"

namespace tavrin::backend {
namespace {

using Error = TavrinAuthCoordinatorError;

[[noreturn]] void fail(Error error) { throw TavrinAuthCoordinatorException(error); }

std::exception_ptr errorPointer(Error error) {
  return std::make_exception_ptr(TavrinAuthCoordinatorException(error));
}

std::string redirectURI(const TavrinAppConfig& config, std::string_view configuredPath) {
  return config.callbackScheme + "://" + TavrinAppConfig::callbackHost(configuredPath) +
         TavrinAppConfig::callbackPath(configuredPath);
}

// A configuration whose callback scheme cannot form a URL fails the operation before
// any window opens.
std::string checkedURL(std::string url) {
  const auto parts = foundation::UrlComponents::parse(url);
  if (!parts || !parts->scheme) fail(Error::invalidResponse);
  return url;
}

std::string withQuery(std::string url, const std::vector<std::pair<std::string, std::string>>& items) {
  return url + "?" + QueryItems::encode(items);
}

// The window's report as the gate's result: closing by the user is `cancelled`.
OAuthSessionContinuation::Result<std::string> webSessionResult(std::optional<std::string> callbackURL,
                                                               std::exception_ptr error) {
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const WebAuthSessionError& failure) {
      if (failure.code() == WebAuthSessionError::Code::canceledLogin) return errorPointer(Error::cancelled);
      return error;
    } catch (...) {
      return error;
    }
  }
  if (callbackURL) return std::move(*callbackURL);
  return errorPointer(Error::invalidResponse);
}

}  // namespace

std::string_view errorDescription(TavrinAuthCoordinatorError error) {
  switch (error) {
    case Error::callbackMismatch:
      return "Tavrin redirected to an unexpected callback.";
    case Error::missingCode:
      return "Tavrin did not return an authorization code.";
    case Error::invalidState:
      return "Tavrin returned an invalid OAuth state token.";
    case Error::cancelled:
      return "Tavrin sign-in was cancelled.";
    case Error::invalidResponse:
      return "Tavrin auth returned an invalid response.";
    case Error::timeout:
      return "Tavrin stopped waiting for the sign-in window.";
  }
  return {};
}

TavrinAuthCoordinator::TokenResponse TavrinAuthCoordinator::TokenResponse::decode(std::string_view body) {
  foundation::Json json;
  try {
    json = foundation::parseJson(body);
  } catch (const foundation::JsonDecodingError&) {
    fail(Error::invalidResponse);
  }
  if (!json.is_object()) fail(Error::invalidResponse);
  auto requiredText = [&](const char* key) {
    const auto entry = json.find(key);
    if (entry == json.end() || !entry->is_string()) fail(Error::invalidResponse);
    return entry->get<std::string>();
  };
  auto optionalText = [&](const char* key) -> std::optional<std::string> {
    const auto entry = json.find(key);
    if (entry == json.end() || entry->is_null()) return std::nullopt;
    if (!entry->is_string()) fail(Error::invalidResponse);
    return entry->get<std::string>();
  };
  TokenResponse response;
  response.accessToken = requiredText("access_token");
  response.idToken = requiredText("id_token");
  response.refreshToken = optionalText("refresh_token");
  response.tokenType = optionalText("token_type");
  const auto expiresIn = json.find("expires_in");
  if (expiresIn == json.end() || !expiresIn->is_number_integer()) fail(Error::invalidResponse);
  // A lifetime beyond any date the clock can hold is no answer at all.
  constexpr std::int64_t kLongestLifetime = std::int64_t{1} << 40;
  if (expiresIn->is_number_unsigned() && expiresIn->get<std::uint64_t>() > kLongestLifetime) {
    fail(Error::invalidResponse);
  }
  response.expiresIn = expiresIn->get<std::int64_t>();
  if (response.expiresIn < -kLongestLifetime || response.expiresIn > kLongestLifetime)
    fail(Error::invalidResponse);
  return response;
}

TavrinAuthCoordinator::TavrinAuthCoordinator(TavrinAppConfig config, foundation::HttpClient& urlSession,
                                             const runtime::Clock& nowProvider, runtime::Executor& main,
                                             WebAuthSessionFactory& webSessions,
                                             foundation::RandomSource& random)
    : config_(std::move(config)),
      urlSession_(urlSession),
      nowProvider_(nowProvider),
      main_(main),
      webSessions_(webSessions),
      random_(random) {}

std::string TavrinAuthCoordinator::makeCodeVerifier() {
  return foundation::base64UrlEncode(random_.bytes(64));
}

std::string TavrinAuthCoordinator::codeChallenge(std::string_view verifier) {
  foundation::Sha256 digest;
  digest.update(verifier);
  const auto bytes = digest.finish();
  return foundation::base64UrlEncode(bytes);
}

std::string TavrinAuthCoordinator::makeState() {
  std::string state = foundation::Uuid::random(random_).uuidString();
  std::erase(state, '-');
  return state;
}

std::string TavrinAuthCoordinator::signInRedirectURI() const {
  return redirectURI(config_, config_.authCallbackPath);
}

std::string TavrinAuthCoordinator::logoutRedirectURI() const {
  return redirectURI(config_, config_.logoutCallbackPath);
}

std::string TavrinAuthCoordinator::authorizeURL(std::string_view codeChallenge, std::string_view state,
                                                const std::optional<std::string>& identityProvider) const {
  std::string scope;
  for (const auto& entry : config_.scopes) scope += (scope.empty() ? "" : " ") + entry;
  std::vector<std::pair<std::string, std::string>> items = {
      {"response_type", "code"},
      {"client_id", config_.cognitoClientID},
      {"redirect_uri", checkedURL(signInRedirectURI())},
      {"scope", scope},
      {"state", std::string(state)},
      {"code_challenge", std::string(codeChallenge)},
      {"code_challenge_method", "S256"},
  };
  if (identityProvider && !identityProvider->empty())
    items.emplace_back("identity_provider", *identityProvider);
  return withQuery(BackendRequest::endpointURL(config_.hostedUIDomain, "oauth2/authorize"), items);
}

std::string TavrinAuthCoordinator::logoutURL() const {
  return withQuery(BackendRequest::endpointURL(config_.hostedUIDomain, "logout"),
                   {{"client_id", config_.cognitoClientID}, {"logout_uri", checkedURL(logoutRedirectURI())}});
}

std::vector<QueryItem> TavrinAuthCoordinator::callbackParameters(std::string_view callbackURL,
                                                                 std::string_view expected) {
  const auto actual = foundation::UrlComponents::parse(callbackURL);
  const auto wanted = foundation::UrlComponents::parse(expected);
  // Scheme and host are case-insensitive (the sign-in window lower-cases both); the path is not.
  const auto sameIgnoringCase = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return std::equal(a->begin(), a->end(), b->begin(), b->end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
  };
  if (!actual || !wanted || !sameIgnoringCase(actual->scheme, wanted->scheme) ||
      !sameIgnoringCase(actual->host, wanted->host) || actual->path != wanted->path) {
    fail(Error::callbackMismatch);
  }
  return QueryItems::decode(actual->query.value_or(""));
}

std::string TavrinAuthCoordinator::formURLEncoded(const std::map<std::string, std::string>& fields) {
  return QueryItems::encode({fields.begin(), fields.end()});
}

runtime::Task<CognitoTokenBundle> TavrinAuthCoordinator::signIn(std::optional<std::string> identityProvider) {
  const std::string verifier = makeCodeVerifier();
  const std::string state = makeState();
  const std::string url = authorizeURL(codeChallenge(verifier), state, identityProvider);
  // The one identity provider whose sign-in refuses embedded browsers goes to the
  // user's own browser, which keeps its cookies.
  const bool google = identityProvider == std::string("Google");
  auto window =
      runWebSession(url, !google, google ? WebAuthPresentation::systemBrowser : WebAuthPresentation::embedded,
                    kSignInTimeoutSeconds);
  const std::string callback = co_await window;
  const auto items = callbackParameters(callback, signInRedirectURI());
  const auto code = QueryItems::firstValue(items, "code");
  const auto returnedState = QueryItems::firstValue(items, "state");
  if (!returnedState || *returnedState != state) fail(Error::invalidState);
  if (!code) fail(Error::missingCode);
  auto exchange = exchangeCode(*code, verifier);
  co_return co_await exchange;
}

runtime::Task<CognitoTokenBundle> TavrinAuthCoordinator::refreshTokens(std::string refreshToken) {
  auto answer = postForm("oauth2/token", {{"grant_type", "refresh_token"},
                                          {"client_id", config_.cognitoClientID},
                                          {"refresh_token", refreshToken}});
  const std::string body = co_await answer;
  const auto response = TokenResponse::decode(body);
  co_return bundle(response, response.refreshToken ? response.refreshToken : refreshToken);
}

runtime::Task<> TavrinAuthCoordinator::signOut(std::optional<std::string> refreshToken) {
  if (refreshToken) {
    try {
      auto revocation = revoke(*refreshToken);
      co_await revocation;
    } catch (const std::exception&) {
      // Best effort: the logout page still opens.
    }
  }
  try {
    auto window = runWebSession(logoutURL(), false, WebAuthPresentation::embedded, kLogoutTimeoutSeconds);
    co_await window;
  } catch (const std::exception&) {
    // Whatever ended the logout window, the sign-out is complete.
  }
}

runtime::Task<std::string> TavrinAuthCoordinator::runWebSession(std::string url, bool prefersEphemeral,
                                                                WebAuthPresentation presentation,
                                                                double timeoutSeconds) {
  // This call's own window: its cancel hook closes it and nothing else.
  auto window = std::make_shared<std::shared_ptr<WebAuthSession>>();
  auto start = [this, window, url, prefersEphemeral,
                presentation](OAuthSessionContinuation::CompletionHandler<std::string> handler) {
    *window =
        webSessions_.makeSession(url, config_.callbackScheme, prefersEphemeral, presentation,
                                 [handler](std::optional<std::string> callbackURL, std::exception_ptr error) {
                                   handler(webSessionResult(std::move(callbackURL), error));
                                 });
    session_ = *window;
    return (*window)->start();
  };
  auto cancel = [window] {
    if (*window) (*window)->cancel();
  };
  auto gate = OAuthSessionContinuation::run<std::string>(
      main_, timeoutSeconds, [] { return errorPointer(Error::timeout); },
      [] { return errorPointer(Error::cancelled); }, start, cancel);
  std::optional<std::string> callback;
  std::exception_ptr failure;
  try {
    callback = co_await gate;
  } catch (...) {
    failure = std::current_exception();
  }
  if (*window && session_ == *window) session_.reset();
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*callback);
}

runtime::Task<CognitoTokenBundle> TavrinAuthCoordinator::exchangeCode(std::string code,
                                                                      std::string codeVerifier) {
  auto answer = postForm("oauth2/token", {{"grant_type", "authorization_code"},
                                          {"client_id", config_.cognitoClientID},
                                          {"code", code},
                                          {"code_verifier", codeVerifier},
                                          {"redirect_uri", signInRedirectURI()}});
  const std::string body = co_await answer;
  const auto response = TokenResponse::decode(body);
  if (!response.refreshToken) fail(Error::invalidResponse);
  co_return bundle(response, response.refreshToken);
}

runtime::Task<> TavrinAuthCoordinator::revoke(std::string refreshToken) {
  auto answer = postForm("oauth2/revoke", {{"client_id", config_.cognitoClientID},
                                           {"token", refreshToken},
                                           {"token_type_hint", "refresh_token"}});
  co_await answer;
}

runtime::Task<std::string> TavrinAuthCoordinator::postForm(std::string_view endpoint,
                                                           std::map<std::string, std::string> fields) {
  foundation::HttpRequest request;
  request.method = "POST";
  request.url = BackendRequest::endpointURL(config_.hostedUIDomain, endpoint);
  request.idleTimeout = BackendRequest::kTimeout;
  request.timeout = BackendRequest::kTotalTimeout;
  // Every form carries a token or a code: it goes to the identity provider's own origin
  // only, and a redirect elsewhere ends it with an error that names the location.
  request.redirects = foundation::RedirectPolicy::sameOrigin;
  request.setHeader("Content-Type", "application/x-www-form-urlencoded");
  request.body = formURLEncoded(fields);
  try {
    auto exchange = urlSession_.send(std::move(request));
    foundation::HttpResponse response = co_await exchange;
    co_return std::move(response.body);
  } catch (const foundation::HttpError& error) {
    if (error.kind() == foundation::HttpErrorKind::httpStatus ||
        error.kind() == foundation::HttpErrorKind::responseTooLarge) {
      fail(Error::invalidResponse);
    }
    throw;
  }
}

CognitoTokenBundle TavrinAuthCoordinator::bundle(const TokenResponse& response,
                                                 std::optional<std::string> refreshToken) const {
  return CognitoTokenBundle{response.accessToken, response.idToken, std::move(refreshToken),
                            response.tokenType.value_or("Bearer"),
                            nowProvider_.now() + std::chrono::seconds(response.expiresIn)};
}

}  // namespace tavrin::backend
