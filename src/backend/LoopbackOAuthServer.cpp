#include "backend/LoopbackOAuthServer.h"

#include <algorithm>

#include "foundation/Base64.h"
#include "foundation/HttpClient.h"
#include "foundation/Sha256.h"
#include "foundation/UrlComponents.h"
#include "testsupport/RunTask.h"

namespace tavrin::backend {
namespace {

using testsupport::CapturedRequest;
using testsupport::ScriptedResponse;

std::string field(const std::vector<QueryItem>& items, const char* name) {
  return QueryItems::firstValue(items, name).value_or("");
}

ScriptedResponse oauthError(const char* error) {
  return ScriptedResponse::withStatus(400, std::string(R"({"error":")") + error + "\"}")
      .header("Content-Type", "application/json");
}

ScriptedResponse redirect(const std::string& location) {
  return ScriptedResponse::withStatus(302).header("Location", location);
}

std::string challengeOf(const std::string& verifier) {
  foundation::Sha256 digest;
  digest.update(verifier);
  const auto bytes = digest.finish();
  return foundation::base64UrlEncode(bytes);
}

}  // namespace

LoopbackOAuthServer::LoopbackOAuthServer() {
  server.route("GET", "/oauth2/authorize", [this](const CapturedRequest& request) {
    const auto items = QueryItems::decode(request.query);
    if (field(items, "response_type") != "code" || field(items, "client_id") != kClientID ||
        field(items, "code_challenge_method") != "S256") {
      return oauthError("invalid_request");
    }
    std::lock_guard lock(mutex_);
    Grant grant{"code-" + std::to_string(++issued_), field(items, "code_challenge"),
                field(items, "redirect_uri")};
    grants_.push_back(grant);
    return redirect(grant.redirectURI + "?" +
                    QueryItems::encode({{"code", grant.code}, {"state", field(items, "state")}}));
  });
  server.route("POST", "/oauth2/token", [this](const CapturedRequest& request) {
    const auto form = QueryItems::decode(request.body);
    if (request.header("Content-Type") != "application/x-www-form-urlencoded" ||
        field(form, "client_id") != kClientID) {
      return oauthError("invalid_client");
    }
    std::lock_guard lock(mutex_);
    const std::string grantType = field(form, "grant_type");
    if (grantType == "authorization_code") {
      const auto grant = std::find_if(grants_.begin(), grants_.end(),
                                      [&](const Grant& g) { return g.code == field(form, "code"); });
      if (grant == grants_.end() || grant->redirectURI != field(form, "redirect_uri") ||
          challengeOf(field(form, "code_verifier")) != grant->challenge) {
        return oauthError("invalid_grant");
      }
      const std::string refresh = "refresh-" + grant->code;
      grants_.erase(grant);
      refreshTokens_.insert(refresh);
      return ScriptedResponse::ok(R"({"access_token":"access-1","id_token":"id-1","refresh_token":")" +
                                  refresh + R"(","token_type":"Bearer","expires_in":3600})");
    }
    if (grantType == "refresh_token" && refreshTokens_.contains(field(form, "refresh_token"))) {
      return ScriptedResponse::ok(R"({"access_token":"access-2","id_token":"id-2","expires_in":3600})");
    }
    return oauthError("invalid_grant");
  });
  server.route("POST", "/oauth2/revoke", [this](const CapturedRequest& request) {
    const auto form = QueryItems::decode(request.body);
    if (field(form, "client_id") != kClientID) return oauthError("invalid_client");
    std::lock_guard lock(mutex_);
    if (refreshTokens_.erase(field(form, "token")) > 0) revoked_.insert(field(form, "token"));
    return ScriptedResponse::ok();
  });
  server.route("GET", "/logout", [](const CapturedRequest& request) {
    const auto items = QueryItems::decode(request.query);
    if (field(items, "client_id") != kClientID) return oauthError("invalid_client");
    return redirect(field(items, "logout_uri"));
  });
}

std::string LoopbackOAuthServer::follow(const std::string& pageURL) {
  static foundation::HttpClient http;
  foundation::HttpRequest request;
  request.url = pageURL;
  request.redirects = foundation::RedirectPolicy::never;
  try {
    testsupport::runTask<foundation::HttpResponse>([&](auto&, auto&) { return http.send(request); });
  } catch (const foundation::HttpError& error) {
    if (error.head()) return std::string(error.head()->header("Location").value_or(""));
  }
  return {};
}

std::vector<std::vector<QueryItem>> LoopbackOAuthServer::forms(const std::string& path) const {
  std::vector<std::vector<QueryItem>> result;
  for (const auto& request : server.requests()) {
    if (request.path == path) result.push_back(QueryItems::decode(request.body));
  }
  return result;
}

bool LoopbackOAuthServer::isRevoked(const std::string& refreshToken) const {
  std::lock_guard lock(mutex_);
  return revoked_.contains(refreshToken);
}

}  // namespace tavrin::backend
