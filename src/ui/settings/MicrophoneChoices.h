#pragma once
// What the microphone picker offers: automatic routing and the system default (titled with
// the device each stands for now), then every input the sound server lists. The choice holds
// for this run of the app only and is made through the app state's three selection
// operations, which refuse a choice during a capture. No toolkit; main executor only.

#include <optional>
#include <string>
#include <vector>

#include "audio/AudioRoute.h"

namespace tavrin::app {
class AppState;
}

namespace tavrin::ui::settings {

struct MicrophoneChoice {
  std::string title;
  audio::MicrophoneSelectionOption option;
  bool operator==(const MicrophoneChoice&) const = default;
};

// The choices in the picker's order. A chosen device the list no longer holds stays listed,
// so the picker can still show what is in force.
std::vector<MicrophoneChoice> microphoneChoices(const app::AppState& appState);
// The index of the app state's current selection among `choices`.
std::optional<std::size_t> selectedMicrophoneChoice(const app::AppState& appState,
                                                    const std::vector<MicrophoneChoice>& choices);
// Asks the app state for `choice`; it may refuse (see above).
void chooseMicrophone(app::AppState& appState, const MicrophoneChoice& choice);

}  // namespace tavrin::ui::settings
