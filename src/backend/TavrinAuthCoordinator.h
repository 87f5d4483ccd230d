#pragma once
// Signs the user in to the account's identity provider (OAuth 2.0 authorization code with
// PKCE S256 and a state value, hosted sign-in pages in a web authentication window),
// renews the OAuth tokens with the refresh token, and signs out best-effort (revoke, then
// the hosted logout page). Stores no tokens and does not talk to the Tavrin backend.
// Every operation runs on the main executor; token requests wait without blocking it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backend/OAuthSessionContinuation.h"
#include "backend/QueryItems.h"
#include "backend/TavrinAppConfig.h"
#include "backend/TavrinBackendSession.h"
#include "backend/WebAuthSession.h"
#include "foundation/HttpClient.h"
#include "foundation/RandomSource.h"
#include "runtime/Clock.h"

namespace tavrin::backend {

enum class TavrinAuthCoordinatorError {
  callbackMismatch,
  missingCode,
  invalidState,
  cancelled,
  invalidResponse,
  timeout
};

std::string_view errorDescription(TavrinAuthCoordinatorError error);

// What a failed sign-in or token refresh throws (a transport failure of a token request
// passes as the HTTP client's own error instead).
class TavrinAuthCoordinatorException : public std::runtime_error {
 public:
  explicit TavrinAuthCoordinatorException(TavrinAuthCoordinatorError error)
      : std::runtime_error(std::string(errorDescription(error))), error_(error) {}
  TavrinAuthCoordinatorError error() const { return error_; }

 private:
  TavrinAuthCoordinatorError error_;
};

class TavrinAuthCoordinator {
 public:
  static constexpr double kSignInTimeoutSeconds = 900;
  static constexpr double kLogoutTimeoutSeconds = 30;

  // The identity provider's answer of the token endpoint (snake_case keys).
  struct TokenResponse {
    std::string accessToken;
    std::string idToken;
    std::optional<std::string> refreshToken;
    std::optional<std::string> tokenType;
    std::int64_t expiresIn = 0;

    // Throws TavrinAuthCoordinatorException invalidResponse when a required key is
    // missing or of the wrong type, or the body is not JSON.
    static TokenResponse decode(std::string_view body);
  };

  TavrinAuthCoordinator(TavrinAppConfig config, foundation::HttpClient& urlSession,
                        const runtime::Clock& nowProvider, runtime::Executor& main,
                        WebAuthSessionFactory& webSessions,
                        foundation::RandomSource& random = foundation::SystemRandomSource::shared());

  // "COGNITO", "Google", "SignInWithApple" or none. Throws TavrinAuthCoordinatorException,
  // runtime::CancellationError when the calling task is cancelled, or the HTTP error of
  // the code exchange.
  runtime::Task<CognitoTokenBundle> signIn(std::optional<std::string> identityProvider);
  runtime::Task<CognitoTokenBundle> refreshTokens(std::string refreshToken);
  // Never fails.
  runtime::Task<> signOut(std::optional<std::string> refreshToken);

  // 64 random bytes in URL-safe base64 without padding: 86 characters.
  std::string makeCodeVerifier();
  // URL-safe base64 of the SHA-256 of the verifier, without padding: 43 characters.
  static std::string codeChallenge(std::string_view verifier);
  // A random UUID in upper case without hyphens: 32 hexadecimal characters.
  std::string makeState();
  std::string authorizeURL(std::string_view codeChallenge, std::string_view state,
                           const std::optional<std::string>& identityProvider) const;
  std::string logoutURL() const;
  // scheme "://" host path of the configured sign-in or logout path.
  std::string signInRedirectURI() const;
  std::string logoutRedirectURI() const;
  // The items of a callback URL that matches `expected` in scheme and host (either case)
  // and path (exactly); throws callbackMismatch otherwise.
  static std::vector<QueryItem> callbackParameters(std::string_view callbackURL, std::string_view expected);
  static std::string formURLEncoded(const std::map<std::string, std::string>& fields);

 private:
  runtime::Task<std::string> runWebSession(std::string url, bool prefersEphemeral,
                                           WebAuthPresentation presentation, double timeoutSeconds);
  runtime::Task<CognitoTokenBundle> exchangeCode(std::string code, std::string codeVerifier);
  runtime::Task<> revoke(std::string refreshToken);
  runtime::Task<std::string> postForm(std::string_view endpoint, std::map<std::string, std::string> fields);
  CognitoTokenBundle bundle(const TokenResponse& response, std::optional<std::string> refreshToken) const;

  const TavrinAppConfig config_;
  foundation::HttpClient& urlSession_;
  const runtime::Clock& nowProvider_;
  runtime::Executor& main_;
  WebAuthSessionFactory& webSessions_;
  foundation::RandomSource& random_;
  // The window started last, while the call that started it runs. Each call cancels and
  // clears only its own window. Main executor only.
  std::shared_ptr<WebAuthSession> session_;
};

}  // namespace tavrin::backend
