#pragma once
// An identity provider of our own on 127.0.0.1 for the sign-in tests, behaving like a
// hosted sign-in: the authorize page redirects to the callback with a one-time code and
// the state; the token endpoint exchanges a code only with the PKCE verifier of its
// challenge and the same redirect URI, and refreshes known refresh tokens; revoke
// forgets a refresh token; the logout page redirects to the logout URI. Errors answer
// 400 with an OAuth error body. Also the scripted web authentication windows of the
// tests. Requests are captured; any thread.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backend/QueryItems.h"
#include "backend/WebAuthSession.h"
#include "testsupport/LoopbackHttpServer.h"

namespace tavrin::backend {

class LoopbackOAuthServer {
 public:
  static constexpr const char* kClientID = "tavrin-client";

  LoopbackOAuthServer();

  // The hosted-UI domain to configure.
  std::string domain() const { return server.url(""); }
  // What a browser does with a page address: the Location of its redirect.
  std::string follow(const std::string& pageURL);
  // The decoded fields of the captured form requests to `path`, in order.
  std::vector<std::vector<QueryItem>> forms(const std::string& path) const;
  bool isRevoked(const std::string& refreshToken) const;

 private:
  struct Grant {
    std::string code;
    std::string challenge;
    std::string redirectURI;
  };
  mutable std::mutex mutex_;
  std::vector<Grant> grants_;            // guarded by mutex_
  std::set<std::string> refreshTokens_;  // guarded by mutex_
  std::set<std::string> revoked_;        // guarded by mutex_
  int issued_ = 0;                       // guarded by mutex_

 public:
  // Last, so that it stops answering before the state above goes.
  testsupport::LoopbackHttpServer server;
};

// Windows that do what the test says: each one made is kept, with what it was asked.
class ScriptedWebAuthSessions final : public WebAuthSessionFactory {
 public:
  struct Window final : WebAuthSession {
    std::string url;
    std::string callbackScheme;
    bool prefersEphemeral = false;
    WebAuthPresentation presentation = WebAuthPresentation::embedded;
    Completion completion;
    bool startSucceeds = true;
    bool started = false;
    bool cancelled = false;

    bool start() override {
      started = true;
      return startSucceeds;
    }
    void cancel() override { cancelled = true; }
  };

  std::shared_ptr<WebAuthSession> makeSession(std::string url, std::string callbackScheme,
                                              bool prefersEphemeral, WebAuthPresentation presentation,
                                              WebAuthSession::Completion completion) override {
    auto window = std::make_shared<Window>();
    window->url = std::move(url);
    window->callbackScheme = std::move(callbackScheme);
    window->prefersEphemeral = prefersEphemeral;
    window->presentation = presentation;
    window->completion = std::move(completion);
    window->startSucceeds = startSucceeds;
    windows.push_back(window);
    return window;
  }

  bool startSucceeds = true;
  std::vector<std::shared_ptr<Window>> windows;
};

}  // namespace tavrin::backend
