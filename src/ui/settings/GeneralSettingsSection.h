#pragma once
// The settings' general section: the on/off settings of the app (launch at login, sound
// effects, muting, the pill, live preview, formatting aids, privacy) and the appearance of the
// windows. Each control shows the app state's value, changes it through its setter and
// follows its changes. Main thread only (the app state's main executor is Qt's loop).

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppState.h"

#include "ui/design/AppSegmentedControl.h"
#include "ui/settings/SettingsCard.h"

namespace tavrin::ui::settings {

class GeneralSettingsSection : public SettingsCard {
 public:
  explicit GeneralSettingsSection(app::AppState& appState, QWidget* parent = nullptr);

  design::AppSegmentedControl& appearancePicker() const { return *appearance_; }
  static constexpr const char* kAppearanceTitle = "Appearance";

 private:
  void showAppearance();

  app::AppState& appState_;
  design::AppSegmentedControl* appearance_;
  runtime::Subscription themeSubscription_;
};

}  // namespace tavrin::ui::settings
