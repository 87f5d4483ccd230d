#include "ui/shell/QtAppWindows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AppState.h"
#include "app/startup/Onboarding.h"
#include "platform/dbus/FileManagerReveal.h"
#include "ui/dashboard/DashboardBannerStrip.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/design/ApplicationAppearance.h"
#include "ui/setup/CurrentAppAccessSetupView.h"
#include "ui/setup/QuickStartView.h"
#include "ui/setup/SetupDashboardView.h"
#include "ui/shell/DashboardContent.h"
#include "ui/shell/DesktopLaunchers.h"

namespace tavrin::ui::shell {
namespace {

QSize setupWindowSize(app::SetupWindowKind kind) {
  switch (kind) {
    case app::SetupWindowKind::onboarding:
      return {600, 560};
    case app::SetupWindowKind::quickStart:
      return {560, 560};
    case app::SetupWindowKind::accessSetup:
      return {560, 500};
  }
  return {600, 560};
}

// The top-level window around a set-up view; tells its owner before it closes.
class SetupWindowFrame final : public QWidget {
 public:
  explicit SetupWindowFrame(std::function<void()> onWillClose) : onWillClose_(std::move(onWillClose)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (onWillClose_) onWillClose_();
    QWidget::closeEvent(event);
  }

 private:
  std::function<void()> onWillClose_;
};

class QtSetupWindow final : public app::SetupWindow {
 public:
  QtSetupWindow(app::SetupWindowKind kind, SetupWindowFrame* frame) : kind_(kind), frame_(frame) {}
  ~QtSetupWindow() override {
    if (frame_) frame_->deleteLater();
  }
  app::SetupWindowKind kind() const override { return kind_; }
  bool isVisible() const override { return frame_ && frame_->isVisible(); }
  void orderFront() override {
    if (!frame_) return;
    // A minimised window counts as visible: it is restored, as it would not come to the front
    // by a show alone.
    if (frame_->isMinimized()) frame_->showNormal();
    frame_->show();
    frame_->raise();
    frame_->activateWindow();
  }
  void close() override {
    if (frame_) frame_->close();
  }

 private:
  app::SetupWindowKind kind_;
  QPointer<SetupWindowFrame> frame_;
};

// Runs `action` once, when `window` is first shown on the screen after this (the window manager
// has mapped it).
class OnFirstExposure final : public QObject {
 public:
  OnFirstExposure(QWindow& window, std::function<void()> action)
      : QObject(&window), action_(std::move(action)) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() && action_) {
      watched->removeEventFilter(this);
      std::exchange(action_, nullptr)();
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> action_;
};

}  // namespace

QtAppWindows::QtAppWindows(design::ApplicationAppearance* appearance) : appearance_(appearance) {}

QtAppWindows::~QtAppWindows() = default;

void QtAppWindows::attach(std::weak_ptr<app::AppState> appState) { appState_ = std::move(appState); }

dashboard::DashboardWindow* QtAppWindows::dashboard() {
  if (!dashboard_) {
    auto state = appState_.lock();
    if (!state) return nullptr;
    dashboard_ = std::make_unique<dashboard::DashboardWindow>();
    installDashboardPages(*dashboard_, *state);
  }
  return dashboard_.get();
}

bool QtAppWindows::hasSetupWindow() const {
  const auto window = setupWindow_.lock();
  return window && window->isVisible();
}

QWidget* QtAppWindows::makeSetupContent(app::SetupWindowKind kind, app::AppState& appState) {
  const std::weak_ptr<app::AppState> weak = appState.weak_from_this();
  switch (kind) {
    case app::SetupWindowKind::onboarding:
      return new setup::SetupDashboardView(appState,
                                           appState.onboarding().screenContextSetupPresentationID.get()
                                               ? setup::SetupDashboardView::OnboardingStep::screenAccess
                                               : setup::SetupDashboardView::initialOnboardingStep(appState));
    case app::SetupWindowKind::quickStart:
      return new setup::QuickStartView(appState, setup::QuickStartView::Presentation::standalone, [weak] {
        if (auto state = weak.lock()) state->onboarding().finishQuickStart();
      });
    case app::SetupWindowKind::accessSetup: {
      const auto finish = [weak] {
        if (auto state = weak.lock()) state->onboarding().finishScreenContextSetup();
      };
      return new setup::CurrentAppAccessSetupView(
          appState, setup::CurrentAppAccessSetupView::Presentation::standalone, std::nullopt, finish, finish);
    }
  }
  return nullptr;
}

std::shared_ptr<app::SetupWindow> QtAppWindows::presentSetupWindow(app::SetupWindowKind kind,
                                                                   std::function<void()> onWillClose) {
  auto state = appState_.lock();
  if (!state) return nullptr;
  auto* frame = new SetupWindowFrame(std::move(onWillClose));
  frame->setObjectName(QStringLiteral("SetupWindow"));
  frame->setWindowTitle(QStringLiteral("Tavrin"));
  frame->setFixedSize(setupWindowSize(kind));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // What the set-up steps change goes to the settings: a change a full or read-only disk did not
  // take is said here, as the dashboard says it, while this window shows.
  auto* notice = new QVBoxLayout;
  notice->setContentsMargins(24, 0, 24, 0);
  notice->addWidget(new dashboard::DashboardBannerStrip(*state, frame, dashboard::unsavedChangesBanners));
  layout->addLayout(notice);
  layout->addWidget(makeSetupContent(kind, *state));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect placed(QPoint(), frame->size());
    placed.moveCenter(screen->availableGeometry().center());
    frame->move(placed.topLeft());
  }
  auto window = std::make_shared<QtSetupWindow>(kind, frame);
  window->orderFront();
  setupWindow_ = window;
  return window;
}

void QtAppWindows::applyAppearance(std::optional<app::ThemePreference> explicitAppearance) {
  if (appearance_) appearance_->setPreference(explicitAppearance.value_or(app::ThemePreference::system));
}

void QtAppWindows::openDashboard() {
  if (auto* window = dashboard()) window->show(dashboard::DashboardItem::recent);
}

void QtAppWindows::showForAnotherLaunch() {
  const auto setup = setupWindow_.lock();
  const bool setupShown = setup && setup->isVisible();
  const bool onboarding = setupShown && setup->kind() == app::SetupWindowKind::onboarding;
  // While onboarding shows, the dashboard comes back only when the user had it open (minimised
  // ones included), as it was.
  auto* window = !onboarding                             ? dashboard()
                 : dashboard_ && dashboard_->isVisible() ? dashboard_.get()
                                                         : nullptr;
  // A minimised dashboard is mapped anew too, as one that was closed.
  const bool mappedAnew = window && (!window->isVisible() || window->isMinimized());
  // With a set-up window, that one takes the keyboard below, and the dashboard comes back without
  // asking for it: two requests in a row would move the keyboard while the user types.
  if (window)
    window->show(onboarding ? window->currentItem() : dashboard::DashboardItem::recent, std::nullopt,
                 !setupShown);
  if (!setupShown) return;
  setup->orderFront();
  // The window manager puts a window it maps anew above the others when it gets to it, after
  // this raise: the set-up window comes to the front again once the dashboard is on the screen.
  if (mappedAnew && window->windowHandle())
    new OnFirstExposure(*window->windowHandle(), [weak = std::weak_ptr(setup)] {
      if (const auto shown = weak.lock(); shown && shown->isVisible()) shown->orderFront();
    });
}

void QtAppWindows::openSettings(app::AISettingsFocusTarget focus) {
  if (auto* window = dashboard()) window->show(dashboard::DashboardItem::settings, focus);
}

void QtAppWindows::revealFile(const std::filesystem::path& file) {
  if (!reveal_) {
    reveal_ = platform::dbus::FileManagerReveal::onSessionBus([](const std::filesystem::path& folder) {
      // From the bus thread: the program starts on the main thread.
      QMetaObject::invokeMethod(
          qApp, [folder] { openFolderInFileManager(folder); }, Qt::QueuedConnection);
    });
  }
  reveal_->reveal(file);
}

std::shared_ptr<app::PillWindow> QtAppWindows::makePillWindow(
    std::function<void()> onReviewInteractionRequested) {
  auto state = appState_.lock();
  if (!state || !pillWindowFactory_) return nullptr;
  return pillWindowFactory_(*state, std::move(onReviewInteractionRequested));
}

}  // namespace tavrin::ui::shell
