#include "ui/pill/PillDisplayState.h"

#include <variant>

namespace tavrin::ui::pill {

namespace {

using DS = DisplayState;
using Simple = app::TransientPillState::Simple;

constexpr std::array<std::string_view, kDisplayStateCount> kDisplayStateNames = {
    "idleResting",
    "recording",
    "transcribing",
    "modelFailed",
    "silenceWarning",
    "permissionWarning",
    "audioRecovering",
    "audioRouteChanged",
    "audioFailed",
    "transcriptionError",
    "noSpeech",
    "tooShort",
    "durationWarning",
    "assistantTurnAnswer",
    "copiedToClipboard",
    "pillError",
    "smartFormattingDisabled",
    "startupLoading",
    "startupBlocked",
    "tavrinConnecting",
    "assistantWorking",
    "commandUnavailableCommandSpecific",
    "commandFailed",
    "selectionTooLarge",
    "selectionRequired",
    "selectionUnavailable",
    "secureInputBlocked",
    "hotkeysRecovering",
    "hotkeysRestored",
};

DS stateForStatus(app::State state) {
  switch (state) {
    case app::State::awaitingAccessibility:
    case app::State::awaitingMicrophone:
    case app::State::ready:
      return DS::idleResting;
    case app::State::loading:
      return DS::startupLoading;
    case app::State::recording:
      return DS::recording;
    case app::State::transcribing:
      return DS::transcribing;
    case app::State::modelLoadFailed:
      return DS::modelFailed;
  }
  return DS::idleResting;
}

std::optional<DS> stateForSimpleNotice(Simple notice, app::State state) {
  switch (notice) {
    case Simple::tooShort:
      return DS::tooShort;
    case Simple::noSpeech:
      return DS::noSpeech;
    case Simple::durationWarning:
      if (state == app::State::recording) return std::nullopt;
      return DS::durationWarning;
    case Simple::audioRecovering:
      return DS::audioRecovering;
    case Simple::audioRouteChanged:
      return DS::audioRouteChanged;
    case Simple::audioFailed:
      return DS::audioFailed;
    case Simple::transcriptionFailed:
      return DS::transcriptionError;
    case Simple::copiedToClipboard:
      return DS::copiedToClipboard;
    case Simple::smartFormattingDisabled:
      return DS::smartFormattingDisabled;
    case Simple::tavrinConnecting:
      return DS::tavrinConnecting;
    case Simple::commandUnavailableCommandSpecific:
      return DS::commandUnavailableCommandSpecific;
    case Simple::selectionTooLarge:
      return DS::selectionTooLarge;
    case Simple::selectionRequired:
      return DS::selectionRequired;
    case Simple::selectionUnavailable:
      return DS::selectionUnavailable;
    case Simple::secureInputBlocked:
      return DS::secureInputBlocked;
    case Simple::hotkeysRecovering:
      return DS::hotkeysRecovering;
    case Simple::hotkeysRestored:
      return DS::hotkeysRestored;
  }
  return std::nullopt;
}

// The notice's own state, or none when the app's status decides.
std::optional<DS> stateForNotice(const app::TransientPillState& notice, app::State state) {
  using Notice = app::TransientPillState;
  return std::visit(
      [state](const auto& value) -> std::optional<DS> {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Simple>) {
          return stateForSimpleNotice(value, state);
        } else if constexpr (std::is_same_v<T, Notice::SilenceWarning>) {
          if (state == app::State::recording) return DS::silenceWarning;
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, app::PermissionWarning>) {
          return DS::permissionWarning;
        } else if constexpr (std::is_same_v<T, Notice::AssistantWorking>) {
          return DS::assistantWorking;
        } else if constexpr (std::is_same_v<T, app::CommandFailureReason>) {
          return DS::commandFailed;
        } else if constexpr (std::is_same_v<T, app::StartupBlockReason>) {
          return DS::startupBlocked;
        } else {
          return std::nullopt;  // a detected context or command has no state of its own
        }
      },
      notice.value);
}

}  // namespace

const std::array<DisplayState, kDisplayStateCount>& allDisplayStates() {
  static const auto states = [] {
    std::array<DisplayState, kDisplayStateCount> all{};
    for (std::size_t i = 0; i < kDisplayStateCount; ++i) all[i] = static_cast<DisplayState>(i);
    return all;
  }();
  return states;
}

std::string_view displayStateName(DisplayState state) {
  return kDisplayStateNames[static_cast<std::size_t>(state)];
}

bool isExpandedState(DisplayState state) {
  return state == DS::assistantTurnAnswer || state == DS::pillError;
}

bool isFortyPointState(DisplayState state) {
  return state == DS::idleResting || state == DS::audioRecovering || state == DS::startupLoading ||
         state == DS::startupBlocked;
}

bool isIconSharingState(DisplayState state) {
  return state == DS::recording || state == DS::transcribing || state == DS::silenceWarning;
}

DisplayState displayState(const PillInputs& inputs) {
  if (inputs.hasAssistantAnswer) return DS::assistantTurnAnswer;
  if (inputs.pillErrorState) return DS::pillError;
  if (inputs.transientFeedback) {
    if (auto noticeState = stateForNotice(*inputs.transientFeedback, inputs.state)) return *noticeState;
  }
  return stateForStatus(inputs.state);
}

}  // namespace tavrin::ui::pill
