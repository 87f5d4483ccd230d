#include "ui/settings/MicrophoneChoices.h"

#include <algorithm>

#include "app/AppState.h"
#include "app/audio/AudioInput.h"

namespace tavrin::ui::settings {

std::vector<MicrophoneChoice> microphoneChoices(const app::AppState& appState) {
  using Option = audio::MicrophoneSelectionOption;
  std::vector<MicrophoneChoice> choices{
      {appState.audioInput().automaticInputTitle(), Option::automatic()},
      {appState.audioInput().systemDefaultInputTitle(), Option::systemDefault()}};
  const auto& devices = appState.audioInput().availableInputDevices.get();
  for (const auto& device : devices)
    choices.push_back(
        {device.isAvailable ? device.name : device.name + " (unavailable)", Option::device(device.id)});
  const Option selected = appState.audioInput().microphoneSelection;
  if (selected.kind == Option::Kind::device &&
      std::ranges::none_of(devices, [&](const auto& device) { return device.id == selected.deviceID; }))
    choices.push_back({"Disconnected microphone", selected});
  return choices;
}

std::optional<std::size_t> selectedMicrophoneChoice(const app::AppState& appState,
                                                    const std::vector<MicrophoneChoice>& choices) {
  const auto found =
      std::ranges::find(choices, appState.audioInput().microphoneSelection, &MicrophoneChoice::option);
  if (found == choices.end()) return std::nullopt;
  return static_cast<std::size_t>(found - choices.begin());
}

void chooseMicrophone(app::AppState& appState, const MicrophoneChoice& choice) {
  using Kind = audio::MicrophoneSelectionOption::Kind;
  switch (choice.option.kind) {
    case Kind::automatic:
      appState.audioInput().selectAutomaticInputForSession();
      return;
    case Kind::systemDefault:
      appState.audioInput().selectSystemDefaultInputForSession();
      return;
    case Kind::device:
      appState.audioInput().selectNamedInputForSession(choice.option.deviceID);
      return;
  }
}

}  // namespace tavrin::ui::settings
