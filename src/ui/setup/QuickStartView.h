#pragma once
// The quick start: how to dictate, ask and dictate hands-free with the shortcuts in force,
// where the dashboard is, and a button that finishes. Shown as the last onboarding step, where it also asks
// whether Tavrin starts at login (off unless the user ticks it), or in a window of its own. Main thread only.

#include <QWidget>
#include <functional>
#include <vector>

#include "runtime/Subscription.h"

class QCheckBox;
class QLabel;

namespace tavrin::app {
class AppState;
}

namespace tavrin::ui::setup {

class QuickStartView : public QWidget {
 public:
  enum class Presentation { onboarding, standalone };

  QuickStartView(app::AppState& appState, Presentation presentation, std::function<void()> onFinish,
                 QWidget* parent = nullptr);

  QString shortcutsText() const;
  // Where the dashboard is: the tray icon's menu, or, on a desktop without a tray, the window
  // that stays open (the quick start reads whether a tray runs when it is made).
  static QString dashboardHint(bool trayAvailable);
  // The onboarding's question; null in the window of its own.
  QCheckBox* launchAtLoginBox() const { return launchAtLogin_; }

 private:
  void refresh();

  app::AppState& appState_;
  QLabel* shortcuts_;
  QCheckBox* launchAtLogin_ = nullptr;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::setup
