#pragma once
// The quick start: how to dictate, ask and dictate hands-free with the shortcuts in force,
// and a button that finishes. Shown as the last onboarding step, where it also asks whether
// Tavrin starts at login (off unless the user ticks it), or in a window of its own.
// Main thread only.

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
