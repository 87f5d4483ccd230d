#pragma once
// The settings' microphone section: a picker of the input the next recordings use (for this
// run of the app). It lists the app state's choices, follows the device list and the default
// input as they change, and is disabled while a capture runs, when no choice is taken.
// Main thread only (the app state's main executor is Qt's loop).

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppState.h"

#include <vector>

#include "ui/design/AppMenuPicker.h"
#include "ui/settings/MicrophoneChoices.h"
#include "ui/settings/SettingsCard.h"

namespace tavrin::ui::settings {

class MicrophoneSection : public SettingsCard {
 public:
  explicit MicrophoneSection(app::AppState& appState, QWidget* parent = nullptr);

  // Shows what the app state holds now (also done on every change it publishes).
  void refresh();
  design::AppMenuPicker& picker() const { return *picker_; }
  const std::vector<MicrophoneChoice>& choices() const { return choices_; }

 private:
  app::AppState& appState_;
  QWidget* pickerHost_;
  design::AppMenuPicker* picker_ = nullptr;
  std::vector<MicrophoneChoice> choices_;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::settings
