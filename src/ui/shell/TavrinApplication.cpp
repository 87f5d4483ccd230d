#include "ui/shell/TavrinApplication.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "app/AppState.h"
#include "app/diagnostics/MainLoopStallProbe.h"
#include "app/session/CaptureSession.h"
#include "app/session/ShortcutPress.h"
#include "app/settings/XdgAutostartLoginItem.h"
#include "app/startup/AppTermination.h"
#include "foundation/AppDirectories.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/SingleInstanceGuard.h"
#include "foundation/UpdateManager.h"
#include "platform/atspi/QtAtspiCallGuard.h"
#include "platform/dbus/DBusConnection.h"
#include "platform/dbus/PortalColorSchemeSource.h"
#include "platform/dbus/PortalReduceMotionSource.h"
#include "platform/dbus/SessionBusesEnd.h"
#include "platform/posix/ProcessEnd.h"
#include "platform/webauth/QtWebAuthSessions.h"
#include "platform/x11/QtDisplayConnection.h"
#include "platform/x11/X11DesktopPermissions.h"
#include "platform/x11/X11DisplayImageSource.h"
#include "platform/x11/X11KeyboardLayoutNames.h"
#include "platform/x11/X11KeyboardLayoutWatcher.h"
#include "runtime/ThreadPool.h"
#include "shortcuts/KeyboardLayoutNames.h"
#include "ui/QtRunLoop.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/design/AppAccessibility.h"
#include "ui/design/ApplicationAppearance.h"
#include "ui/pill/DesktopReduceMotionSource.h"
#include "ui/pill/FloatingPill.h"
#include "ui/shell/DesktopLaunchers.h"
#include "ui/shell/DesktopServices.h"
#include "ui/shell/MenuBarView.h"
#include "ui/shell/QtAppWindows.h"
#include "ui/shell/QtApplicationActivity.h"
#include "ui/shell/ShellIntegration.h"
#include "ui/shell/SpeechEngines.h"

namespace tavrin::ui::shell {
namespace {

// Written by the signal handler, read on the main thread: SIGTERM, SIGINT and SIGHUP become a
// quit request of the event loop.
int terminationSignalPipe[2] = {-1, -1};

// The running app, for Qt's message handler; main thread.
TavrinApplication* runningApplication = nullptr;
QtMessageHandler earlierMessageHandler = nullptr;
// What Qt's X11 plugin says just before it ends the process with exit().
constexpr const char* kDisplayConnectionBroke = "The X11 connection broke";

// How long the quit waits for the tasks that hold the app state to finish.
constexpr auto kReleaseLimit = std::chrono::seconds(2);

void forwardTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(terminationSignalPipe[0], &byte, 1);
}

std::shared_ptr<design::ColorSchemeSource> desktopColorSchemeSource() {
  try {
    return std::make_shared<platform::dbus::PortalColorSchemeSource>(
        platform::dbus::DBusConnection::open(platform::dbus::BusKind::session));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::shared_ptr<pill::ReduceMotionSource> desktopReduceMotionSource() {
  std::shared_ptr<pill::ReduceMotionSource> portal;
  try {
    portal = std::make_shared<platform::dbus::PortalReduceMotionSource>(
        platform::dbus::DBusConnection::open(platform::dbus::BusKind::session));
  } catch (const std::exception&) {
  }
  return std::make_shared<pill::DesktopReduceMotionSource>(std::move(portal), foundation::xdgConfigHome());
}

}  // namespace

struct TavrinApplication::Parts {
  std::unique_ptr<QtRunLoop> main;
  std::unique_ptr<foundation::SingleInstanceGuard> guard;
  std::unique_ptr<runtime::ThreadPool> background;
  std::shared_ptr<foundation::UpdateManager> updates;
  std::unique_ptr<design::ApplicationAppearance> appearance;
  std::unique_ptr<DesktopServices> desktop;
  std::unique_ptr<SpeechEngines> speech;
  std::shared_ptr<QtAppWindows> windows;
  std::shared_ptr<QtApplicationActivity> activity;
  std::shared_ptr<platform::QtWebAuthSessions> webAuth;
  std::shared_ptr<app::AppState> appState;
  std::unique_ptr<app::AppTermination> termination;
  std::unique_ptr<MenuBarView> menu;
  std::unique_ptr<QSocketNotifier> terminationSignals;
  std::unique_ptr<app::MainLoopStallProbe> stallProbe;
  runtime::Subscription layoutChanges;
  runtime::Subscription sessionBusesEnd;
  bool speechStopped = false;
  bool stateTornDown = false;
  bool quittingWithoutTheDisplay = false;
};

std::optional<backend::TavrinAppConfig> TavrinApplication::loadConfiguration() {
  try {
    return backend::TavrinAppConfig::load(
        backend::TavrinAppConfig::readInfoFile(backend::TavrinAppConfig::infoFilePath()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void TavrinApplication::prepareProcess(const std::optional<backend::TavrinAppConfig>& configuration) {
  if (configuration) platform::QtWebAuthSessions::registerCallbackScheme(configuration->callbackScheme);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

TavrinApplication::TavrinApplication(std::optional<backend::TavrinAppConfig> configuration,
                                     std::vector<std::string> urls)
    : configuration_(std::move(configuration)), urls_(std::move(urls)), parts_(std::make_unique<Parts>()) {}

TavrinApplication::~TavrinApplication() {
  if (runningApplication == this) {
    qInstallMessageHandler(earlierMessageHandler);
    runningApplication = nullptr;
  }
}

void TavrinApplication::finish() {
  Parts& p = *parts_;
  p.sessionBusesEnd.cancel();
  p.stallProbe.reset();
  // No model download goes on through the quit.
  if (p.speech && !std::exchange(p.speechStopped, true)) p.speech->stop();
  if (p.appState && !p.stateTornDown) {
    // Tasks the quit left running hold the app state until their last step has run on the loop.
    const auto deadline = std::chrono::steady_clock::now() + kReleaseLimit;
    while (p.appState.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
      p.main->pumpFor(std::chrono::milliseconds(10));
    // The stores write or keep what they owe. The app state and the windows are left standing
    // until the process ends: their teardown reaches for the display and its GL contexts, which
    // the end of the session may have taken at any moment of the quit, and it keeps nothing.
    if (!std::exchange(p.stateTornDown, true)) p.appState->teardown();
  }
  p.termination.reset();
  p.guard.reset();
}

void TavrinApplication::writeTheStores() {
  if (!environment_) return;
  environment_->defaults().flush();
  // A reader waits on the log's queue: it returns once every record logged before is written.
  [[maybe_unused]] const auto written = environment_->diagnosticLog().recentEntries(1);
}

void TavrinApplication::quitWithoutTheDisplay() {
  parts_->quittingWithoutTheDisplay = true;
  parts_->main->stopTakingQtEvents();
  if (parts_->termination) {
    requestTermination();
    // A managed local server gets its time to stop, as at any quit.
    while (parts_->termination->isDeferring()) parts_->main->pumpFor(std::chrono::milliseconds(10));
  }
  finish();
  writeTheStores();
  foundation::posix::endProcessNow(0);
}

void TavrinApplication::onQtMessage(QtMsgType type, const QMessageLogContext& context,
                                    const QString& message) {
  if (earlierMessageHandler) earlierMessageHandler(type, context, message);
  auto* application = runningApplication;
  // Messages of other threads reach this too; the display's end is said on the main thread.
  if (type != QtWarningMsg || !message.startsWith(QLatin1String(kDisplayConnectionBroke)) || !application ||
      !application->parts_->main->isCurrent() || application->parts_->quittingWithoutTheDisplay)
    return;
  application->quitWithoutTheDisplay();
}

int TavrinApplication::run() {
  QApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::setDesktopFileName(QStringLiteral("com.quorral.tavrin"));
  parts_->main = std::make_unique<QtRunLoop>();
  runningApplication = this;
  earlierMessageHandler = qInstallMessageHandler(&TavrinApplication::onQtMessage);
  // The render thread meets the display's end on Qt's connection too; only the main thread quits.
  platform::keepQtDisplayLossFromEndingTheProcess();
  design::installAppAccessibility();
  platform::guardAtspiCalls();
  if (!foundation::isHostedByTestRunner()) {
    parts_->guard = std::make_unique<foundation::SingleInstanceGuard>([this](std::vector<std::string> urls) {
      parts_->main->post([this, urls = std::move(urls)] {
        openURLs(urls);
        if (parts_->windows) parts_->windows->showForAnotherLaunch();
      });
    });
    // A later copy hands its URLs to the first one and ends here; one that cannot reach the
    // first says why, where the user who started it looks.
    if (!parts_->guard->terminateIfAnotherInstanceIsRunning(urls_)) {
      const auto& failure = parts_->guard->activationFailure();
      if (!failure) return 0;
      std::fprintf(stderr, "tavrin: %s\n", failure->c_str());
      return 1;
    }
  }
  build();
  parts_->main->post([this] { openURLs(urls_); });
  const int status = QApplication::exec();
  finish();
  writeTheStores();
  return status;
}

void TavrinApplication::build() {
  Parts& p = *parts_;
  const bool runningTests = foundation::isHostedByTestRunner();
  const auto environment = foundation::AppEnvironment::current();
  environment_ = environment;
  p.background = std::make_unique<runtime::ThreadPool>(4);
  p.updates = std::make_shared<foundation::UpdateManager>(!runningTests);
  p.appearance = std::make_unique<design::ApplicationAppearance>(desktopColorSchemeSource());
  p.desktop = std::make_unique<DesktopServices>(*p.main, *environment);
  p.windows = std::make_shared<QtAppWindows>(p.appearance.get());
  p.activity = std::make_shared<QtApplicationActivity>();
  p.activity->setQuit([this] { requestTermination(); });
  if (configuration_) p.webAuth = std::make_shared<platform::QtWebAuthSessions>();

  app::AppStateServices services{*p.main, *p.background, environment, nullptr, nullptr};
  p.desktop->fill(services);
  services.tavrinAppConfig = configuration_;
  services.updateManager = p.updates;
  services.webAuthSessions = p.webAuth;
  services.windows = p.windows;
  services.application = p.activity;
  services.accessibilityTrust = std::make_shared<platform::X11AccessibilityTrust>();
  // Shortcuts are shown by the keycaps of the user's layout, not the US ones, and the views that
  // name keys name them anew when the layout changes.
  if (auto layout = std::make_shared<platform::X11KeyboardLayoutNames>(); layout->isConnected())
    shortcuts::installKeyboardLayoutNames(std::move(layout));
  p.layoutChanges = platform::observeX11KeyboardLayoutChanges(
      "", [main = p.main.get()] { main->post([] { shortcuts::announceKeyboardLayoutChange(); }); });
  services.screenCapturePermissionProvider = std::make_shared<platform::X11ScreenCapturePermission>();
  services.loginItem =
      std::make_shared<app::XdgAutostartLoginItem>(app::XdgAutostartLoginItem::forCurrentUser());
  services.systemSettings = std::make_shared<DesktopSettingsPages>();
  services.displayImageSource = std::make_shared<platform::X11DisplayImageSource>();
  services.startServices = !runningTests;
  p.speech = std::make_unique<SpeechEngines>(*p.main, *p.background, services.http,
                                             environment->sharedDiagnosticLog());
  p.speech->fill(services);
  // The bootstrap makes the pill through the windows; its controls reach the app state.
  p.windows->setPillWindowFactory([this](app::AppState& state, std::function<void()>) {
    pill::PillShellOperations operations;
    operations.terminate = [this] { requestTermination(); };
    operations.pasteboard = state.pasteboard();
    operations.reduceMotion =
        std::make_shared<pill::ReduceMotionSetting>(*parts_->main, desktopReduceMotionSource());
    operations.openDashboardActivity = [this] { parts_->windows->openDashboard(); };
    operations.dismissPillErrorOrCancel = [&state] { state.shortcutPress().dismissPillErrorOrCancel(); };
    operations.stopRecordingAndTranscribe = [&state] {
      state.captureSession().stopRecordingAndTranscribe(std::nullopt);
    };
    operations.retryFailedTranscription = [&state] { state.captureSession().retryFailedTranscription(); };
    operations.retryAudioFromPill = [&state] { state.captureSession().retryAudioFromPill(); };
    auto window = pill::makeFloatingPill(state, *parts_->main, state.environment().sharedDiagnosticLog(),
                                         std::move(operations));
    window->prepareRendering();
    return window;
  });
  p.appState = app::AppState::make(services);
  p.windows->attach(p.appState);
  p.appState->applyThemeAppearance();
  registerURLHandler(p.appState->diagnosticLog());
  if (const auto threshold = app::MainLoopStallProbe::thresholdFromEnvironment())
    p.stallProbe = std::make_unique<app::MainLoopStallProbe>(
        *p.main, *threshold, [log = environment->sharedDiagnosticLog()](runtime::Duration gap) {
          const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(gap).count();
          log->log("app", foundation::DiagnosticLog::Level::info, "app.main_loop.stalled",
                   "The main loop ran nothing for a while",
                   {{"gapMilliseconds", std::to_string(milliseconds)}});
        });

  p.termination = std::make_unique<app::AppTermination>(*p.main, app::AppTermination::forAppState(p.appState),
                                                        !runningTests);
  p.menu =
      std::make_unique<MenuBarView>(*p.appState, *p.updates,
                                    MenuBarView::Actions{[this] { parts_->windows->openDashboard(); },
                                                         [this] {
                                                           if (auto* window = parts_->windows->dashboard())
                                                             window->show(dashboard::DashboardItem::settings);
                                                         },
                                                         [this] { requestTermination(); }});
  p.menu->trayIcon().show();
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    p.appState->log().warning("app.tray.unavailable",
                              "No tray is running on this desktop; the dashboard stays open in its place",
                              "app");
    // It opens as any new window does, without asking for the keyboard: a set-up window shown at
    // this launch asks for it, and the dashboard's own request, sent once the slower dashboard is
    // mapped, would take it from there while the user types.
    if (auto* window = p.windows->dashboard()) {
      window->offerQuit([this] { requestTermination(); });
      window->show(dashboard::DashboardItem::recent, std::nullopt, false);
    }
  }

  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationSignalPipe) == 0) {
    p.terminationSignals = std::make_unique<QSocketNotifier>(terminationSignalPipe[1], QSocketNotifier::Read);
    QObject::connect(p.terminationSignals.get(), &QSocketNotifier::activated, [this] {
      char byte = 0;
      [[maybe_unused]] const auto read = ::read(terminationSignalPipe[1], &byte, 1);
      requestTermination();
    });
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, forwardTerminationSignal);
  }
  p.sessionBusesEnd = platform::dbus::watchSessionBusesEnd(
      [main = p.main.get(), this] { main->post([this] { requestTermination(); }); });
  QObject::connect(qApp, &QGuiApplication::commitDataRequest,
                   [this](QSessionManager&) { requestTermination(); });
}

void TavrinApplication::requestTermination() {
  if (!parts_->termination) return;
  if (parts_->termination->handleTermination([] { QCoreApplication::quit(); }) ==
      app::AppTermination::Reply::terminateNow)
    QCoreApplication::quit();
}

void TavrinApplication::openURLs(const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    // A sign-in waiting in the browser takes its callback first.
    if (parts_->webAuth && parts_->webAuth->handleCallbackURL(url)) continue;
    parts_->termination->handleOpenURLs({url});
  }
}

}  // namespace tavrin::ui::shell
