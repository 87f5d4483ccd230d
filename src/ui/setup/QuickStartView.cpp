#include "ui/setup/QuickStartView.h"

#include <QCheckBox>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/shortcuts/Shortcuts.h"
#include "shortcuts/KeyboardLayoutNames.h"
#include "ui/design/AppButton.h"
#include "ui/setup/SetupText.h"

namespace tavrin::ui::setup {

QuickStartView::QuickStartView(app::AppState& appState, Presentation presentation,
                               std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent), appState_(appState), shortcuts_(makeSetupLabel({}, SetupTextStyle::body)) {
  setObjectName(QStringLiteral("QuickStartView"));
  auto* layout = new QVBoxLayout(this);
  if (presentation == Presentation::standalone) layout->setContentsMargins(56, 48, 56, 48);
  layout->setSpacing(14);
  layout->addWidget(makeSetupLabel(QStringLiteral("Quick start"), SetupTextStyle::title));
  layout->addWidget(shortcuts_);
  layout->addWidget(makeSetupLabel(QStringLiteral("The text goes where your cursor is. ") +
                                       dashboardHint(QSystemTrayIcon::isSystemTrayAvailable()),
                                   SetupTextStyle::secondary));
  if (presentation == Presentation::onboarding) {
    launchAtLogin_ = new QCheckBox(QStringLiteral("Start Tavrin when I log in"), this);
    launchAtLogin_->setChecked(false);
    layout->addWidget(launchAtLogin_);
  }
  layout->addStretch(1);
  auto* finish = new design::AppButton(
      presentation == Presentation::standalone ? QStringLiteral("Done") : QStringLiteral("Finish"),
      design::AppButtonKind::prominent, design::AppButtonSize::regular, std::nullopt, false,
      [this, onFinish = std::move(onFinish)] {
        if (launchAtLogin_ && launchAtLogin_->isChecked() != appState_.launchAtLogin.get())
          appState_.setLaunchAtLogin(launchAtLogin_->isChecked());
        onFinish();
      });
  finish->setObjectName(QStringLiteral("finish"));
  layout->addWidget(finish, 0, Qt::AlignRight);
  refresh();
  subscriptions_.push_back(
      appState_.shortcuts().shortcutBinding.subscribe([this](const auto&, const auto&) { refresh(); }));
  subscriptions_.push_back(appState_.shortcuts().commandShortcutBinding.subscribe(
      [this](const auto&, const auto&) { refresh(); }));
  // Another layout names the keys otherwise.
  subscriptions_.push_back(shortcuts::observeKeyboardLayoutChanges([this] { refresh(); }));
}

QString QuickStartView::shortcutsText() const { return shortcuts_->text(); }

QString QuickStartView::dashboardHint(bool trayAvailable) {
  // Without a tray the app keeps its dashboard open, and a second start opens it again.
  return trayAvailable ? QStringLiteral("Open the dashboard from the Tavrin icon in the tray.")
                       : QStringLiteral(
                             "This desktop shows no tray icons, so the dashboard stays open while "
                             "Tavrin runs; after you close it, start Tavrin again to reopen it.");
}

void QuickStartView::refresh() {
  using shortcuts::ShortcutBinding;
  const auto dictate =
      QString::fromStdString(ShortcutBinding::displayText(appState_.shortcuts().shortcutBinding.get()));
  const auto ask = QString::fromStdString(
      ShortcutBinding::displayText(appState_.shortcuts().commandShortcutBinding.get()));
  const auto handsFree = QString::fromStdString(appState_.shortcuts().handsFreeDisplayText());
  // Ask runs only with an account service: without one its key is not taught.
  const QString askLine = appState_.account().tavrinAppConfig()
                              ? QStringLiteral("Press %1 to ask about what you are working on.\n").arg(ask)
                              : QString();
  shortcuts_->setText(
      QStringLiteral("Hold %1 and speak; let go to insert the text.\n%2Press %3 to dictate hands-free.")
          .arg(dictate, askLine, handsFree));
}

}  // namespace tavrin::ui::setup
