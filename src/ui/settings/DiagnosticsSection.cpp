#include "ui/settings/DiagnosticsSection.h"
#include "app/ask/AskDiagnostics.h"
#include "app/diagnostics/Diagnostics.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "insertion/ClipboardManager.h"
#include "ui/design/AppPalette.h"

namespace tavrin::ui::settings {
namespace {

design::AppButton* diagnosticsButton(const QString& title, std::function<void()> action,
                                     design::AppButtonKind kind = design::AppButtonKind::outline) {
  return new design::AppButton(title, kind, design::AppButtonSize::compact, std::nullopt, false,
                               std::move(action));
}

}  // namespace

DiagnosticsSection::DiagnosticsSection(app::AppState& appState, QWidget* parent)
    : QWidget(parent),
      appState_(appState),
      copy_(diagnosticsButton(QStringLiteral("Copy"), [this] { copyDebugInfo(); })),
      export_(diagnosticsButton(QStringLiteral("Export\u2026"),
                                [this] { appState_.diagnostics().exportDiagnostics(); })),
      error_(new design::AppText({}, 11, QFont::Normal, design::AppPalette::failureText(), 0, this)),
      askUnlock_(new SettingsCard(this)),
      askPanel_(new SettingsCard(this)) {
  setObjectName(QStringLiteral("DiagnosticsSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* summary = new SettingsCard(this);
  summary->addRow(QStringLiteral("Debug information"),
                  QStringLiteral("Copy a summary of Tavrin's state and recent events for support."), copy_);
  summary->addRow(QStringLiteral("Diagnostics bundle"),
                  QStringLiteral("Save logs and system details as a zip file in your Downloads folder."),
                  export_);
  column->addWidget(summary);
  error_->setObjectName(QStringLiteral("diagnosticsError"));
  column->addWidget(error_);

  // The Ask diagnostics are for support cases: the user opens them on purpose, once.
  askUnlock_->setObjectName(QStringLiteral("AskDiagnosticsUnlock"));
  unlock_ = diagnosticsButton(
      QStringLiteral("Unlock"), [this] { appState_.askDiagnostics().unlockAskDiagnosticsPanel(); },
      design::AppButtonKind::ghost);
  askUnlock_->addRow(QStringLiteral("Internal Ask diagnostics"),
                     QStringLiteral("Save Ask requests and answers on this computer for support."), unlock_);
  column->addWidget(askUnlock_);

  askPanel_->setObjectName(QStringLiteral("AskDiagnosticsPanel"));
  for (auto& setting : askDiagnosticsSwitches(appState_)) askPanel_->addSwitch(std::move(setting));
  auto* bundleActions = new QWidget;
  auto* actions = new QHBoxLayout(bundleActions);
  actions->setContentsMargins(0, 0, 0, 0);
  actions->addWidget(diagnosticsButton(QStringLiteral("Show"),
                                       [this] { appState_.askDiagnostics().revealAskDebugBundles(); }));
  actions->addWidget(diagnosticsButton(
      QStringLiteral("Delete"), [this] { appState_.askDiagnostics().deleteAskDebugBundles(); },
      design::AppButtonKind::destructive));
  askPanel_->addRow(QStringLiteral("Ask debug bundles"),
                    QStringLiteral("The requests and answers saved so far."), bundleActions);
  column->addWidget(askPanel_);

  const auto onChange = [this](const auto&, const auto&) { refresh(); };
  subscriptions_.push_back(appState_.statusLines().errorMessage().subscribe(onChange));
  subscriptions_.push_back(appState_.askDiagnostics().askDiagnosticsPanelUnlocked().subscribe(onChange));
  refresh();
}

void DiagnosticsSection::refresh() {
  const auto& message = appState_.statusLines().errorMessage().get();
  error_->setText(message ? QString::fromStdString(*message) : QString());
  error_->setHidden(!message);
  const bool unlocked = appState_.askDiagnostics().askDiagnosticsPanelUnlocked().get();
  askUnlock_->setHidden(unlocked);
  askPanel_->setHidden(!unlocked);
}

void DiagnosticsSection::copyDebugInfo() {
  auto* pasteboard = appState_.pasteboard();
  if (!pasteboard) return;
  const std::string text = appState_.diagnostics().debugInfoText(kDebugInfoLogEntries);
  pasteboard->writeItems(
      {{{std::string(insertion::kPlainTextType), insertion::ClipboardBytes(text.begin(), text.end())}}});
}

}  // namespace tavrin::ui::settings
