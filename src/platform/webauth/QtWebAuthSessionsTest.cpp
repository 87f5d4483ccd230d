// The Qt WebEngine sign-in windows on a real X server (Xvfb through scripts/with-x11) and a
// loopback hosted sign-in page of ours.

#include "platform/webauth/QtWebAuthSessions.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QUrl>
#include <QWidget>

#include <cstdlib>
#include <optional>

#include "testsupport/LoopbackHttpServer.h"

namespace tavrin::platform {
namespace {

using backend::WebAuthPresentation;
using backend::WebAuthSessionError;
using testsupport::ScriptedResponse;

// Receives what the app would hand to the user's browser.
class BrowserRecorder final : public QObject {
  Q_OBJECT
 public:
  std::vector<std::string> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

struct Report {
  std::optional<std::string> url;
  std::exception_ptr error;
  bool done = false;

  bool userCancelled() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const WebAuthSessionError& failure) {
      return failure.code() == WebAuthSessionError::Code::canceledLogin;
    }
    return false;
  }
};

class QtWebAuthSessionsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr) return;
    // CI runs as root, where Chromium's sandbox cannot start.
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QtWebAuthSessions::registerCallbackScheme("tavrin");
    static int argc = 1;
    static char name[] = "webauth_integration";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
  }

  void SetUp() override {
    if (application == nullptr) {
      if (std::getenv("CI") != nullptr) FAIL() << "CI must run these tests on Xvfb";
      GTEST_SKIP() << "no X display (run through scripts/with-x11)";
    }
    server.route("GET", "/oauth2/authorize", [](const testsupport::CapturedRequest&) {
      return ScriptedResponse::withStatus(302)
          .header("Location", "tavrin://auth/callback?code=abc&state=XYZ")
          .header("Set-Cookie", "hosted=1; Path=/; Max-Age=3600");
    });
    server.route("GET", "/slow", ScriptedResponse::ok("<html><body>Sign in</body></html>"));
  }

  std::shared_ptr<backend::WebAuthSession> make(
      const std::string& path, bool ephemeral, Report& report,
      WebAuthPresentation presentation = WebAuthPresentation::embedded) {
    return sessions.makeSession(server.url(path), "tavrin", ephemeral, presentation,
                                [&report](std::optional<std::string> url, std::exception_ptr error) {
                                  EXPECT_FALSE(report.done) << "a window reported twice";
                                  report = Report{std::move(url), error, true};
                                });
  }

  template <class Condition>
  static bool processEventsUntil(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 60'000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
  }

  static QWidget* visibleWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }

  std::optional<std::string> cookieOfAuthorizeRequest(std::size_t index) const {
    std::size_t seen = 0;
    for (const auto& request : server.requests()) {
      if (request.path == "/oauth2/authorize" && seen++ == index) return request.header("Cookie");
    }
    return std::nullopt;
  }

  static inline QApplication* application = nullptr;
  testsupport::LoopbackHttpServer server;
  QtWebAuthSessions sessions;
};

TEST_F(QtWebAuthSessionsTest, ARedirectToTheCallbackSchemeEndsTheWindowWithTheCallback) {
  Report report;
  const auto session = make("/oauth2/authorize", true, report);
  ASSERT_TRUE(session->start());
  ASSERT_TRUE(processEventsUntil([&] { return report.done; }));
  EXPECT_EQ(report.url, "tavrin://auth/callback?code=abc&state=XYZ");
  EXPECT_FALSE(report.error);
  EXPECT_TRUE(processEventsUntil([] { return visibleWindow() == nullptr; }));
}

// For root the web engine does not start with its sandbox on, and would end the process:
// without the user's own opt-out, the embedded window is refused with the reason, for both
// profiles, and the page is never asked for.
TEST_F(QtWebAuthSessionsTest, ForRootWithTheSandboxOnTheWindowIsRefusedWithTheReason) {
  if (::getuid() != 0) GTEST_SKIP() << "the web engine refuses root only; this user is not root";
  const auto sandboxOff = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
  ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  for (const bool ephemeral : {true, false}) {
    SCOPED_TRACE(ephemeral);
    Report report;
    const auto session = make("/oauth2/authorize", ephemeral, report);
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(processEventsUntil([&] { return report.done; }));
    ASSERT_TRUE(report.error);
    try {
      std::rethrow_exception(report.error);
    } catch (const WebAuthSessionError& failure) {
      EXPECT_EQ(failure.code(), WebAuthSessionError::Code::failed);
      EXPECT_STREQ(failure.what(),
                   "The sign-in window cannot open while Tavrin runs as root: its web engine does not run "
                   "for root with its sandbox on. Run Tavrin as your own user.");
    }
    EXPECT_EQ(visibleWindow(), nullptr);
  }
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", sandboxOff.constData(), 1);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(QtWebAuthSessionsTest, AWindowTheUserClosesIsACancellation) {
  Report report;
  const auto session = make("/slow", true, report);
  ASSERT_TRUE(session->start());
  ASSERT_TRUE(processEventsUntil([] { return visibleWindow() != nullptr; }));
  visibleWindow()->close();
  ASSERT_TRUE(processEventsUntil([&] { return report.done; }));
  EXPECT_TRUE(report.userCancelled());
  EXPECT_FALSE(report.url);
}

TEST_F(QtWebAuthSessionsTest, CancellingClosesTheWindowWithoutAReport) {
  Report report;
  const auto session = make("/slow", false, report);
  ASSERT_TRUE(session->start());
  ASSERT_TRUE(processEventsUntil([] { return visibleWindow() != nullptr; }));
  session->cancel();
  EXPECT_TRUE(processEventsUntil([] { return visibleWindow() == nullptr; }));
  EXPECT_FALSE(report.done);
}

TEST_F(QtWebAuthSessionsTest, OnlyTheSignInProfileKeepsCookiesBetweenWindows) {
  const struct {
    bool ephemeral;
    bool sendsCookie;
  } steps[] = {{false, false}, {false, true}, {true, false}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    Report report;
    const auto session = make("/oauth2/authorize", steps[i].ephemeral, report);
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(processEventsUntil([&] { return report.done; }));
    EXPECT_EQ(cookieOfAuthorizeRequest(i).has_value(), steps[i].sendsCookie) << "window " << i;
  }
}

TEST_F(QtWebAuthSessionsTest, TheUsersBrowserGetsThePageAndTheAppsLinkEndsTheWait) {
  BrowserRecorder browser;
  QDesktopServices::setUrlHandler("http", &browser, "open");
  Report report;
  const auto session = make("/oauth2/authorize?state=S", false, report, WebAuthPresentation::systemBrowser);
  ASSERT_TRUE(session->start());
  EXPECT_EQ(browser.opened, std::vector<std::string>{server.url("/oauth2/authorize?state=S")});
  ASSERT_TRUE(processEventsUntil([] { return visibleWindow() != nullptr; }));
  EXPECT_FALSE(sessions.handleCallbackURL("other://auth/callback?code=1"));
  for (const char* forged : {"tavrin://auth/callback?code=9&state=FORGED", "tavrin://auth/callback?code=9"})
    EXPECT_FALSE(sessions.handleCallbackURL(forged)) << forged << " must not end the sign-in";
  EXPECT_FALSE(report.done);
  EXPECT_TRUE(sessions.handleCallbackURL("tavrin://auth/callback?code=1&state=S"));
  EXPECT_EQ(report.url, "tavrin://auth/callback?code=1&state=S");
  EXPECT_FALSE(sessions.handleCallbackURL("tavrin://auth/callback?code=2")) << "nothing waits any more";

  Report cancelled;
  const auto second = make("/oauth2/authorize", false, cancelled, WebAuthPresentation::systemBrowser);
  ASSERT_TRUE(second->start());
  ASSERT_TRUE(processEventsUntil([] { return visibleWindow() != nullptr; }));
  visibleWindow()->close();
  EXPECT_TRUE(cancelled.userCancelled());
  QDesktopServices::unsetUrlHandler("http");
}

}  // namespace
}  // namespace tavrin::platform

#include "QtWebAuthSessionsTest.moc"
