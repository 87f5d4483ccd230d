#pragma once
// The one thing the floating pill shows at a time, and the rule that derives it from the app
// state: an answer beats an error, both beat every notice, a notice beats the app's status.
// Pure functions; main executor.

#include <array>
#include <string_view>

#include "ui/pill/PillInputs.h"

namespace tavrin::ui::pill {

enum class DisplayState {
  idleResting,
  recording,
  transcribing,
  modelFailed,
  silenceWarning,
  permissionWarning,
  audioRecovering,
  audioRouteChanged,
  audioFailed,
  transcriptionError,
  noSpeech,
  tooShort,
  durationWarning,
  assistantTurnAnswer,
  copiedToClipboard,
  pillError,
  smartFormattingDisabled,
  startupLoading,
  startupBlocked,
  tavrinConnecting,
  assistantWorking,
  commandUnavailableCommandSpecific,
  commandFailed,
  selectionTooLarge,
  selectionRequired,
  selectionUnavailable,
  secureInputBlocked,
  hotkeysRecovering,
  hotkeysRestored,
};

inline constexpr std::size_t kDisplayStateCount = 29;
// Every case in declaration order.
const std::array<DisplayState, kDisplayStateCount>& allDisplayStates();
// The case name, as the transition log spells it.
std::string_view displayStateName(DisplayState state);

// The two card states.
bool isExpandedState(DisplayState state);
// The resting glyph and the lone spinners, 40 points square.
bool isFortyPointState(DisplayState state);
// The capture states, over which the capture icon stays while content swaps.
bool isIconSharingState(DisplayState state);

// The target state for the app state's current values.
DisplayState displayState(const PillInputs& inputs);

}  // namespace tavrin::ui::pill
