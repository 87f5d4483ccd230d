#pragma once
// The sign-in and logout windows on Qt WebEngine. An embedded window shows the hosted
// page on the sign-in profile (cookies only, a memory HTTP cache, no history) or, for the
// ephemeral choice, on a fresh off-the-record profile; the first request to the callback
// scheme, a server redirect included, ends it. A page for an identity provider that
// refuses embedded browsers opens in the user's browser instead, with a small waiting
// window whose Cancel ends it; its callback arrives through handleCallbackURL. Closing a
// window is the user's cancellation. Qt GUI thread only.

#include <memory>
#include <string>

#include "backend/WebAuthSession.h"

namespace tavrin::platform {

class QtWebAuthSessions final : public backend::WebAuthSessionFactory {
 public:
  // Makes the callback scheme known to Qt WebEngine. The app shell calls it once, before
  // the QApplication exists.
  static void registerCallbackScheme(const std::string& scheme);

  QtWebAuthSessions();
  ~QtWebAuthSessions() override;
  QtWebAuthSessions(const QtWebAuthSessions&) = delete;
  QtWebAuthSessions& operator=(const QtWebAuthSessions&) = delete;

  std::shared_ptr<backend::WebAuthSession> makeSession(
      std::string url, std::string callbackScheme, bool prefersEphemeral,
      backend::WebAuthPresentation presentation, backend::WebAuthSession::Completion completion) override;

  // A callback link that the app's URL scheme handler received from the user's browser.
  // True when a sign-in waiting in the browser took it.
  bool handleCallbackURL(const std::string& url);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::platform
