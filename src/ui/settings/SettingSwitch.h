#pragma once
// One on/off setting as the settings pane shows it: its title and explanation, how to read and
// write the value, and how to hear that it changed. The general and diagnostics sections list
// theirs over the app state's published settings (and the sound cues' user default), so the
// views hold no setting of their own. No toolkit; main executor only.

#include <functional>
#include <string>
#include <vector>

#include "runtime/Published.h"
#include "runtime/Subscription.h"

namespace tavrin::app {
class AppState;
}
namespace tavrin::foundation {
class UserDefaults;
}

namespace tavrin::ui::settings {

struct SettingSwitch {
  std::string title;
  std::string detail;
  std::function<bool()> read;
  // Stores the value through the setting's owner, which applies it.
  std::function<void(bool)> write;
  // Calls the given action after each change of the value, until the subscription ends.
  std::function<runtime::Subscription(std::function<void()>)> observe;
};

// A switch over a published app-state setting and the setter that stores and applies it.
SettingSwitch publishedSettingSwitch(std::string title, std::string detail,
                                     const runtime::Published<bool>& field, std::function<void(bool)> setter);

// "Sound effects": on while the cues play, the inverse of the user default they read. Its
// changes are heard as they are written (on the main executor, where the pane writes them).
SettingSwitch soundEffectsSwitch(foundation::UserDefaults& defaults);

// The general section's switches, in the order shown.
std::vector<SettingSwitch> generalSettingSwitches(app::AppState& appState);

// The Ask diagnostics switches, shown while that panel is unlocked.
std::vector<SettingSwitch> askDiagnosticsSwitches(app::AppState& appState);

}  // namespace tavrin::ui::settings
