#pragma once
// The settings' diagnostics section: copying the debug summary to the clipboard, exporting
// the diagnostics bundle (shown in the file manager), the app's current error message, and
// the internal Ask diagnostics: an unlock control while locked; once unlocked, the panel's two
// switches and the actions on the saved Ask debug bundles. Main thread only (the app state's
// main executor is Qt's loop).

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppState.h"

#include <QWidget>
#include <vector>

#include "ui/design/AppButton.h"
#include "ui/design/AppText.h"
#include "ui/settings/SettingsCard.h"

namespace tavrin::ui::settings {

class DiagnosticsSection : public QWidget {
 public:
  explicit DiagnosticsSection(app::AppState& appState, QWidget* parent = nullptr);

  // The debug summary holds this many recent log records.
  static constexpr int kDebugInfoLogEntries = 50;

  // Shows what the app state holds now (also done on every change it publishes).
  void refresh();
  // Puts the debug summary on the clipboard as plain text.
  void copyDebugInfo();

  design::AppButton& copyButton() const { return *copy_; }
  design::AppButton& exportButton() const { return *export_; }
  bool isErrorShown() const { return !error_->isHidden(); }
  QString errorText() const { return error_->text(); }
  design::AppButton& unlockButton() const { return *unlock_; }
  bool isUnlockShown() const { return !askUnlock_->isHidden(); }
  bool isAskPanelShown() const { return !askPanel_->isHidden(); }
  SettingsCard& askPanel() const { return *askPanel_; }

 private:
  app::AppState& appState_;
  design::AppButton* copy_;
  design::AppButton* export_;
  design::AppText* error_;
  SettingsCard* askUnlock_;
  design::AppButton* unlock_ = nullptr;
  SettingsCard* askPanel_;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::settings
