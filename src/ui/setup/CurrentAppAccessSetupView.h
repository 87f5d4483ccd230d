#pragma once
// Screen context set-up: whether a picture of the active window can go with an Ask
// request, a check that takes one real picture, and Back, Skip and Done. Used as the screen
// step of onboarding and as the access set-up window of a user who finished it.
// Main thread only.

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "runtime/Subscription.h"

class QLabel;

namespace tavrin::app {
class AppState;
}

namespace tavrin::ui::setup {

class CurrentAppAccessSetupView : public QWidget {
 public:
  enum class Presentation { onboarding, standalone };

  CurrentAppAccessSetupView(app::AppState& appState, Presentation presentation,
                            std::optional<std::function<void()>> onBack, std::function<void()> onSkip,
                            std::function<void()> onDone, QWidget* parent = nullptr);

  QString statusText() const;
  // The check button: asks (the same check here), or re-checks and takes a test picture.
  void check();

 private:
  void refresh();

  app::AppState& appState_;
  QLabel* status_;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::setup
