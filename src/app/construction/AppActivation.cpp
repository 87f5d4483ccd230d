// The app's activation: coming back to the app or leaving it changes what the key listener
// watches for, and coming back is when an account left stale is noticed.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/shortcuts/Shortcuts.h"

namespace tavrin::app {

// Coming back to the app is when an account left stale is noticed; the refresh starts only
// when the session is no longer fresh or validated recently.
void AppState::handleAppDidBecomeActive() {
  shortcuts_->updateHotkeyContextFlags();
  account().scheduleBackgroundRefreshIfNeeded("app_became_active");
}

void AppState::handleAppDidResignActive() { shortcuts_->updateHotkeyContextFlags(); }

}  // namespace tavrin::app
