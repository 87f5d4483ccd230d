#include "ui/shell/MenuBarView.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "app/AppState.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/session/CaptureSession.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"
#include "foundation/UpdateManager.h"
#include "ui/design/AppPalette.h"
#include "ui/design/IconLibrary.h"
#include "ui/setup/SetupText.h"

namespace tavrin::ui::shell {
namespace {

constexpr int kTrayIconPixels = 64;

QString menuStatusText(app::State state) {
  switch (state) {
    case app::State::ready:
      return QStringLiteral("Ready");
    case app::State::awaitingAccessibility:
      return QString::fromUtf8(setup::kAccessibilityMissingText);
    case app::State::awaitingMicrophone:
      return QStringLiteral("Waiting for the microphone");
    case app::State::loading:
      return QStringLiteral("Loading the speech model");
    case app::State::recording:
      return QStringLiteral("Recording");
    case app::State::transcribing:
      return QStringLiteral("Transcribing");
    case app::State::modelLoadFailed:
      return QStringLiteral("The speech model could not be loaded");
  }
  return {};
}

// Ready to dictate only once the speech model is: before that, what the model is doing.
QString menuStatusText(const app::AppState& appState) {
  const auto state = appState.captureSession().state().get();
  const auto& model = appState.speechModel().modelWarmupStatus.get().value;
  if (state != app::State::ready || std::holds_alternative<app::ModelWarmupStatus::Ready>(model))
    return menuStatusText(state);
  if (std::holds_alternative<app::ModelWarmupStatus::Downloading>(model)) {
    auto progress =
        appState.speechModel().speechModelWarmupProgressText().value_or("Downloading speech model");
    if (progress.ends_with('.')) progress.pop_back();
    return QString::fromStdString(progress);
  }
  return QString::fromStdString(appState.speechModel().speechModelStatusTitle());
}

QIcon menuTrayIcon(bool paused) {
  const QImage image = paused
                           ? design::IconLibrary::render("keyboard.badge.exclamationmark", kTrayIconPixels,
                                                         design::AppPalette::red().light)
                           : design::IconLibrary::render("MenuBarIcon", kTrayIconPixels, QColor(Qt::white));
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

MenuBarView::MenuBarView(app::AppState& appState, const foundation::UpdateManager& updateManager,
                         Actions actions)
    : appState_(appState),
      openSettings_(actions.openSettings),
      menu_(std::make_unique<QMenu>()),
      tray_(std::make_unique<QSystemTrayIcon>()) {
  status_ = menu_->addAction(QString());
  status_->setEnabled(false);
  menu_->addSeparator();
  QObject::connect(menu_->addAction(QStringLiteral("Open Tavrin")), &QAction::triggered,
                   actions.openDashboard);
  QObject::connect(menu_->addAction(QStringLiteral("Settings\u2026")), &QAction::triggered,
                   actions.openSettings);
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("Check for Updates\u2026"))->setEnabled(updateManager.canCheckForUpdates());
  QObject::connect(menu_->addAction(QStringLiteral("Restart Tavrin")), &QAction::triggered,
                   [this] { runReportingFailure(&app::AppState::restartApp); });
  resume_ = menu_->addAction(QStringLiteral("Resume Shortcuts"));
  QObject::connect(resume_, &QAction::triggered,
                   [&appState] { appState.shortcuts().resumeHotkeysAfterProtectivePause(false); });
  export_ = menu_->addAction(QStringLiteral("Export Diagnostics\u2026"));
  QObject::connect(export_, &QAction::triggered, [this] {
    appState_.statusLines().setErrorMessage(std::nullopt);
    appState_.diagnostics().exportDiagnostics();
    // An export in the background reports its failure once it has ended.
    if (appState_.diagnostics().diagnosticsExportInProgress.get())
      exportFromMenu_ = true;
    else
      reportFailure();
  });
  menu_->addSeparator();
  QObject::connect(menu_->addAction(QStringLiteral("Quit Tavrin")), &QAction::triggered, actions.quit);
  tray_->setContextMenu(menu_.get());
  tray_->setToolTip(QStringLiteral("Tavrin"));
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated,
                   [open = actions.openDashboard](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) open();
                   });
  refresh();
  const auto onChange = [this](const auto&, const auto&) { refresh(); };
  subscriptions_.push_back(appState_.captureSession().state().subscribe(onChange));
  subscriptions_.push_back(appState_.shortcuts().hotkeyProtectionState.subscribe(onChange));
  subscriptions_.push_back(appState_.speechModel().modelWarmupStatus.subscribe(onChange));
  subscriptions_.push_back(appState_.diagnostics().diagnosticsExportInProgress.subscribe(onChange));
}

void MenuBarView::runReportingFailure(void (app::AppState::*action)()) {
  appState_.statusLines().setErrorMessage(std::nullopt);
  (appState_.*action)();
  reportFailure();
}

void MenuBarView::reportFailure() {
  const auto failure = appState_.statusLines().errorMessage().get();
  if (!failure) return;
  // A menu closes without a trace: the failure goes where the user sees it.
  if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
    tray_->showMessage(QStringLiteral("Tavrin"), QString::fromStdString(*failure), QSystemTrayIcon::Warning);
  if (openSettings_) openSettings_();
}

MenuBarView::~MenuBarView() = default;

QString MenuBarView::statusText() const { return status_->text(); }

void MenuBarView::refresh() {
  const auto& protection = appState_.shortcuts().hotkeyProtectionState.get();
  const bool paused = protection.has_value();
  // A pause that needs a restart is left through Restart Tavrin.
  resume_->setVisible(paused && !protection->requiresRestart);
  const bool exporting = appState_.diagnostics().diagnosticsExportInProgress.get();
  export_->setEnabled(!exporting);
  status_->setText(paused      ? QStringLiteral("Shortcuts paused")
                   : exporting ? QStringLiteral("Exporting diagnostics\u2026")
                               : menuStatusText(appState_));
  if (exportFromMenu_ && !exporting) {
    exportFromMenu_ = false;
    reportFailure();
  }
  if (paused != pausedIcon_ || tray_->icon().isNull()) tray_->setIcon(menuTrayIcon(paused));
  pausedIcon_ = paused;
}

}  // namespace tavrin::ui::shell
