#include "platform/webauth/QtWebAuthSessions.h"

#include <unistd.h>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform {
namespace {

using backend::WebAuthSession;
using backend::WebAuthSessionError;

std::exception_ptr userCancelled() {
  return std::make_exception_ptr(
      WebAuthSessionError(WebAuthSessionError::Code::canceledLogin, "The sign-in window was closed."));
}

// Whether the user turned the web engine's sandbox off, in one of the two ways Qt WebEngine
// reads: its own variable, or Chromium's switch among the flags it passes on.
bool sandboxTurnedOff() {
  if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return true;
  const auto flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(u' ', Qt::SkipEmptyParts);
  return flags.contains(QStringLiteral("--no-sandbox"));
}

// The web engine refuses to start for root with its sandbox on, and ends the whole process
// when asked to. Turning the sandbox off ourselves would run the identity provider's pages
// with root's rights and no sandbox around them, so that stays the user's own choice; until
// then the window is refused, with the reason.
std::optional<std::string> engineRefusal() {
  if ((::getuid() != 0 && ::geteuid() != 0) || sandboxTurnedOff()) return std::nullopt;
  return "The sign-in window cannot open while Tavrin runs as root: its web engine does not run "
         "for root with its sandbox on. Run Tavrin as your own user.";
}

// A top-level window that reports its closing by the user.
class ReportingWindow final : public QWidget {
 public:
  std::function<void()> onUserClose;

 protected:
  void closeEvent(QCloseEvent* event) override {
    // A copy: the report may clear the member while it runs.
    const auto report = onUserClose;
    if (report) report();
    QWidget::closeEvent(event);
  }
};

// Answers every request to the callback scheme by ending the window that made it.
class CallbackSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  explicit CallbackSchemeHandler(std::function<void(const QUrl&)> onCallback, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), onCallback_(std::move(onCallback)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
    onCallback_(url);
  }

 private:
  std::function<void(const QUrl&)> onCallback_;
};

// What both kinds of session share: one report at most, and their window.
class ReportingSession : public WebAuthSession {
 public:
  explicit ReportingSession(Completion completion) : completion_(std::move(completion)) {}
  ~ReportingSession() override { closeWindow(); }

  void cancel() override {
    done_ = true;
    closeWindow();
  }
  void deliver(const QUrl& url) { report(url.toString(QUrl::FullyEncoded).toStdString(), nullptr); }
  bool isWaiting() const { return window_ != nullptr && !done_; }

 protected:
  void report(std::optional<std::string> url, std::exception_ptr error) {
    if (done_) return;
    done_ = true;
    closeWindow();
    completion_(std::move(url), error);
  }

  ReportingWindow* openWindow(const char* title, const std::function<void()>& onUserClose) {
    window_ = new ReportingWindow;
    window_->setWindowTitle(QString::fromUtf8(title));
    window_->onUserClose = onUserClose;
    return window_;
  }

 private:
  void closeWindow() {
    if (window_ == nullptr) return;
    window_->onUserClose = nullptr;
    window_->hide();
    window_->deleteLater();
    window_ = nullptr;
  }

  Completion completion_;
  bool done_ = false;
  ReportingWindow* window_ = nullptr;
};

class EmbeddedSession final : public ReportingSession, public std::enable_shared_from_this<EmbeddedSession> {
 public:
  // `profile` is the shared sign-in profile, or none for a fresh off-the-record one.
  EmbeddedSession(std::string url, std::string callbackScheme, QWebEngineProfile* profile,
                  Completion completion)
      : ReportingSession(std::move(completion)),
        url_(std::move(url)),
        callbackScheme_(std::move(callbackScheme)),
        profile_(profile) {}

  ~EmbeddedSession() override {
    cancel();
    // After the page, which the closed window still holds until its deletion.
    if (ownProfile_ != nullptr) ownProfile_->deleteLater();
  }

  bool start() override {
    const QUrl page(QString::fromStdString(url_), QUrl::StrictMode);
    if (!page.isValid() || page.isRelative()) return false;
    std::weak_ptr<EmbeddedSession> weak = shared_from_this();
    if (auto refusal = engineRefusal()) {
      // Reported from the event loop, as a window's outcome is, never from within start().
      QTimer::singleShot(0, [weak, why = std::move(*refusal)] {
        if (auto session = weak.lock())
          session->report(std::nullopt, std::make_exception_ptr(
                                            WebAuthSessionError(WebAuthSessionError::Code::failed, why)));
      });
      return true;
    }
    if (profile_ == nullptr) {
      ownProfile_ = new QWebEngineProfile();
      ownProfile_->installUrlSchemeHandler(QByteArray::fromStdString(callbackScheme_),
                                           new CallbackSchemeHandler(
                                               [weak](const QUrl& url) {
                                                 if (auto session = weak.lock()) session->deliver(url);
                                               },
                                               ownProfile_));
      profile_ = ownProfile_;
    }
    auto* window = openWindow("Sign in to Tavrin", [weak] {
      if (auto session = weak.lock()) session->report(std::nullopt, userCancelled());
    });
    auto* view = new QWebEngineView(window);
    view->setPage(new QWebEnginePage(profile_, view));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->resize(480, 640);
    window->show();
    view->load(page);
    return true;
  }

  const std::string& callbackScheme() const { return callbackScheme_; }

 private:
  std::string url_;
  std::string callbackScheme_;
  QWebEngineProfile* profile_;
  QWebEngineProfile* ownProfile_ = nullptr;
};

class BrowserSession final : public ReportingSession, public std::enable_shared_from_this<BrowserSession> {
 public:
  BrowserSession(std::string url, std::string callbackScheme, Completion completion)
      : ReportingSession(std::move(completion)),
        url_(std::move(url)),
        callbackScheme_(std::move(callbackScheme)) {}

  bool start() override {
    const QUrl page(QString::fromStdString(url_), QUrl::StrictMode);
    if (!page.isValid() || page.isRelative() || !QDesktopServices::openUrl(page)) return false;
    std::weak_ptr<BrowserSession> weak = shared_from_this();
    auto cancelled = [weak] {
      if (auto session = weak.lock()) session->report(std::nullopt, userCancelled());
    };
    auto* window = openWindow("Sign in to Tavrin", cancelled);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(QStringLiteral("Continue signing in to Tavrin in your browser."), window));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    QObject::connect(cancel, &QPushButton::clicked, window, cancelled);
    layout->addWidget(cancel);
    window->show();
    return true;
  }

  const std::string& callbackScheme() const { return callbackScheme_; }

  // Any program may open a link of our scheme: only a callback that carries the state this
  // sign-in sent ends it; a forged one is left to the application's link handling.
  bool acceptsCallback(const QUrl& callback) const {
    const QString sent =
        QUrlQuery(QUrl(QString::fromStdString(url_))).queryItemValue(QStringLiteral("state"));
    return sent.isEmpty() || QUrlQuery(callback).queryItemValue(QStringLiteral("state")) == sent;
  }

 private:
  std::string url_;
  std::string callbackScheme_;
};

template <class Session>
std::shared_ptr<Session> newestWaiting(std::vector<std::weak_ptr<Session>>& sessions,
                                       const std::string& scheme) {
  std::erase_if(sessions, [](const auto& weak) { return weak.expired(); });
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    auto session = it->lock();
    if (session && session->isWaiting() && session->callbackScheme() == scheme) return session;
  }
  return nullptr;
}

}  // namespace

struct QtWebAuthSessions::State {
  ~State() {
    if (signInProfile != nullptr) signInProfile->deleteLater();
  }

  // The persistent profile: cookies survive, so a signed-in hosted page is remembered
  // when the user chose so; the HTTP cache stays in memory and no history is kept, so
  // no callback link with its code reaches the disk.
  QWebEngineProfile& profileFor(const std::string& scheme) {
    if (signInProfile == nullptr) {
      signInProfile = new QWebEngineProfile(QStringLiteral("tavrin-sign-in"));
      signInProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
      signInProfile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    }
    if (!schemes.contains(scheme)) {
      schemes[scheme] = true;
      // One profile serves every window on it; its callback ends the newest one waiting.
      signInProfile->installUrlSchemeHandler(QByteArray::fromStdString(scheme),
                                             new CallbackSchemeHandler(
                                                 [this, scheme](const QUrl& url) {
                                                   signInProfile->clearAllVisitedLinks();
                                                   if (auto session = newestWaiting(embedded, scheme)) {
                                                     session->deliver(url);
                                                   }
                                                 },
                                                 signInProfile));
    }
    return *signInProfile;
  }

  QWebEngineProfile* signInProfile = nullptr;
  std::map<std::string, bool> schemes;
  std::vector<std::weak_ptr<EmbeddedSession>> embedded;
  std::vector<std::weak_ptr<BrowserSession>> browser;
};

void QtWebAuthSessions::registerCallbackScheme(const std::string& scheme) {
  QWebEngineUrlScheme callback(QByteArray::fromStdString(scheme));
  callback.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  QWebEngineUrlScheme::registerScheme(callback);
}

QtWebAuthSessions::QtWebAuthSessions() : state_(std::make_shared<State>()) {}

QtWebAuthSessions::~QtWebAuthSessions() = default;

std::shared_ptr<WebAuthSession> QtWebAuthSessions::makeSession(std::string url, std::string callbackScheme,
                                                               bool prefersEphemeral,
                                                               backend::WebAuthPresentation presentation,
                                                               WebAuthSession::Completion completion) {
  if (presentation == backend::WebAuthPresentation::systemBrowser) {
    auto session =
        std::make_shared<BrowserSession>(std::move(url), std::move(callbackScheme), std::move(completion));
    state_->browser.push_back(session);
    return session;
  }
  // A profile starts the engine: none where the window is refused.
  QWebEngineProfile* profile =
      prefersEphemeral || engineRefusal() ? nullptr : &state_->profileFor(callbackScheme);
  auto session = std::make_shared<EmbeddedSession>(std::move(url), std::move(callbackScheme), profile,
                                                   std::move(completion));
  if (!prefersEphemeral) state_->embedded.push_back(session);
  return session;
}

bool QtWebAuthSessions::handleCallbackURL(const std::string& url) {
  const QUrl callback(QString::fromStdString(url), QUrl::StrictMode);
  if (!callback.isValid()) return false;
  auto session = newestWaiting(state_->browser, callback.scheme().toStdString());
  if (!session || !session->acceptsCallback(callback)) return false;
  session->deliver(callback);
  return true;
}

}  // namespace tavrin::platform
