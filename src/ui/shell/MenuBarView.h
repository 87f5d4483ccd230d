#pragma once
// The tray icon and its menu: the app's status (the speech model's while it is not ready),
// the dashboard and settings, the disabled update entry, the recovery actions (restart,
// resume paused shortcuts, export diagnostics) and Quit. A recovery action that fails says so
// in a tray message and opens the settings, where the error stays. The icon is our own; while
// the shortcuts are paused it is the red keyboard warning. Follows the app state as it
// changes. Main thread only.

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/Subscription.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tavrin::app {
class AppState;
}
namespace tavrin::foundation {
class UpdateManager;
}

namespace tavrin::ui::shell {

class MenuBarView {
 public:
  struct Actions {
    std::function<void()> openDashboard;
    std::function<void()> openSettings;
    std::function<void()> quit;
  };

  MenuBarView(app::AppState& appState, const foundation::UpdateManager& updateManager, Actions actions);
  ~MenuBarView();
  MenuBarView(const MenuBarView&) = delete;
  MenuBarView& operator=(const MenuBarView&) = delete;

  QSystemTrayIcon& trayIcon() { return *tray_; }
  QMenu& menu() { return *menu_; }
  QString statusText() const;
  bool showsPausedIcon() const { return pausedIcon_; }

 private:
  void refresh();
  void runReportingFailure(void (app::AppState::*action)());
  // Shows the app state's error, if any, in the tray and opens the settings.
  void reportFailure();

  app::AppState& appState_;
  std::function<void()> openSettings_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  QAction* status_;
  QAction* resume_;
  QAction* export_;
  bool exportFromMenu_ = false;
  bool pausedIcon_ = false;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::shell
