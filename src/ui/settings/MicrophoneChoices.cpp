#include "ui/settings/MicrophoneChoices.h"

#include <algorithm>

#include "app/AppState.h"

namespace tavrin::ui::settings {

std::vector<MicrophoneChoice> microphoneChoices(const app::AppState& appState) {
  using Option = audio::MicrophoneSelectionOption;
  std::vector<MicrophoneChoice> choices{{appState.automaticInputTitle(), Option::automatic()},
                                        {appState.systemDefaultInputTitle(), Option::systemDefault()}};
  const auto& devices = appState.availableInputDevices.get();
  for (const auto& device : devices)
    choices.push_back(
        {device.isAvailable ? device.name : device.name + " (unavailable)", Option::device(device.id)});
  const Option selected = appState.microphoneSelection;
  if (selected.kind == Option::Kind::device &&
      std::ranges::none_of(devices, [&](const auto& device) { return device.id == selected.deviceID; }))
    choices.push_back({"Disconnected microphone", selected});
  return choices;
}

std::optional<std::size_t> selectedMicrophoneChoice(const app::AppState& appState,
                                                    const std::vector<MicrophoneChoice>& choices) {
  const auto found = std::ranges::find(choices, appState.microphoneSelection, &MicrophoneChoice::option);
  if (found == choices.end()) return std::nullopt;
  return static_cast<std::size_t>(found - choices.begin());
}

void chooseMicrophone(app::AppState& appState, const MicrophoneChoice& choice) {
  using Kind = audio::MicrophoneSelectionOption::Kind;
  switch (choice.option.kind) {
    case Kind::automatic:
      appState.selectAutomaticInputForSession();
      return;
    case Kind::systemDefault:
      appState.selectSystemDefaultInputForSession();
      return;
    case Kind::device:
      appState.selectNamedInputForSession(choice.option.deviceID);
      return;
  }
}

}  // namespace tavrin::ui::settings
