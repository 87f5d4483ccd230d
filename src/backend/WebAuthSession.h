#pragma once
// The browser window of a hosted sign-in or logout page: it opens a page and reports
// once, with the first navigation to the app's callback scheme, with the user closing it
// (`WebAuthSessionError` canceledLogin) or with another failure. An ephemeral window
// shares no cookies with earlier ones. The Qt WebEngine window, the user's own browser
// and the tests' scripted sessions implement it. Main executor only; the completion is
// called at most once, on the main executor.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavrin::backend {

class WebAuthSessionError : public std::runtime_error {
 public:
  enum class Code {
    // The user closed the window or pressed Cancel.
    canceledLogin = 1,
    // The page could not be shown or loaded.
    failed = 2,
  };

  WebAuthSessionError(Code code, const std::string& what) : std::runtime_error(what), code_(code) {}
  Code code() const { return code_; }

 private:
  Code code_;
};

// Where the page is shown.
enum class WebAuthPresentation {
  // A window of the app.
  embedded,
  // The user's own browser (identity providers that refuse embedded browsers); the
  // callback comes back through the app's URL scheme handler.
  systemBrowser,
};

class WebAuthSession {
 public:
  // The callback URL, or the error; neither when the window ended without either.
  using Completion = std::function<void(std::optional<std::string> callbackURL, std::exception_ptr error)>;

  virtual ~WebAuthSession() = default;
  // Shows the page; false when it could not be shown (the completion is then not called).
  virtual bool start() = 0;
  // Closes the window; a completion it still reports is ignored by the caller.
  virtual void cancel() = 0;
};

class WebAuthSessionFactory {
 public:
  virtual ~WebAuthSessionFactory() = default;
  virtual std::shared_ptr<WebAuthSession> makeSession(std::string url, std::string callbackScheme,
                                                      bool prefersEphemeral, WebAuthPresentation presentation,
                                                      WebAuthSession::Completion completion) = 0;
};

}  // namespace tavrin::backend
