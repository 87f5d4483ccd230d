#include "ui/pill/PillLayout.h"

#include <algorithm>

#include "foundation/UnicodeText.h"

namespace tavrin::ui::pill {

namespace {
using DS = DisplayState;

bool isRecordingOrTranscribing(app::State state) {
  return state == app::State::recording || state == app::State::transcribing;
}

bool isAwaitingPermissionState(app::State state) {
  return state == app::State::awaitingAccessibility || state == app::State::awaitingMicrophone;
}
}  // namespace

double pillWidth(DisplayState state) {
  if (isFortyPointState(state)) return 40;
  if (state == DS::assistantTurnAnswer) return 470;
  if (state == DS::pillError) return 320;
  return 224;
}

double surfaceHeight(DisplayState state, std::optional<double> pillErrorMeasuredHeight,
                     std::optional<double> statusRowMeasuredHeight) {
  if (isFortyPointState(state)) return 40;
  if (state == DS::assistantTurnAnswer) return 470;
  if (state == DS::pillError)
    return std::min(pillErrorMeasuredHeight.value_or(kErrorCardDefaultHeight), kErrorCardMaxHeight);
  if (state == DS::transcribing && statusRowMeasuredHeight)
    return std::clamp(*statusRowMeasuredHeight, kCaptureRowHeight, kErrorCardMaxHeight);
  return kCaptureRowHeight;
}

double pillHeight(DisplayState state, const PillInputs& inputs, std::optional<double> pillErrorMeasuredHeight,
                  std::optional<double> statusRowMeasuredHeight) {
  if (livePreviewFits(state, inputs)) return 106;
  return surfaceHeight(state, pillErrorMeasuredHeight, statusRowMeasuredHeight);
}

double cornerRadius(DisplayState state) { return isExpandedState(state) ? 16 : 18; }

bool livePreviewFits(DisplayState state, const PillInputs& inputs) {
  return (state == DS::recording || state == DS::transcribing) && inputs.liveTranscriptPreview &&
         inputs.state != app::State::transcribing;
}

bool showsLivePreview(const PillViewState& view, const PillInputs& inputs) {
  return inputs.liveTranscriptPreview &&
         (inputs.state == app::State::recording || view.renderedState == DS::recording);
}

SurfaceTint surfaceTint(DisplayState state) {
  switch (state) {
    case DS::silenceWarning:
    case DS::permissionWarning:
    case DS::audioRouteChanged:
    case DS::audioFailed:
    case DS::durationWarning:
    case DS::smartFormattingDisabled:
    case DS::commandUnavailableCommandSpecific:
    case DS::commandFailed:
    case DS::selectionTooLarge:
    case DS::selectionRequired:
    case DS::selectionUnavailable:
    case DS::secureInputBlocked:
      return SurfaceTint::warning;
    case DS::modelFailed:
    case DS::transcriptionError:
      return SurfaceTint::error;
    case DS::assistantTurnAnswer:
    case DS::pillError:
      return SurfaceTint::clear;
    default:
      return SurfaceTint::background;
  }
}

double surfaceOpacity(const PillViewState& view, const PillInputs& inputs) {
  if (isAwaitingPermissionState(inputs.state)) return 0.35;
  if (isFortyPointState(view.renderedState)) return 0.95;
  if (isExpandedState(view.renderedState)) return 1;
  return 0.96;
}

bool isIdleHoverHintShown(const PillViewState& view, const PillInputs& inputs) {
  return view.renderedState == DS::idleResting && view.isHovering && !isAwaitingPermissionState(inputs.state);
}

bool durationCardActive(const PillInputs& inputs) {
  return inputs.durationWarningActive && inputs.state == app::State::recording;
}

bool showsCalloutCard(const PillViewState& view, const PillInputs& inputs) {
  const auto rendered = view.renderedState;
  return rendered == DS::silenceWarning || rendered == DS::permissionWarning ||
         rendered == DS::smartFormattingDisabled || durationCardActive(inputs) ||
         isIdleHoverHintShown(view, inputs);
}

bool isPillHidden(const PillViewState& view, const PillInputs& inputs) {
  return showsCalloutCard(view, inputs) && !isIdleHoverHintShown(view, inputs) &&
         !durationCardActive(inputs) &&
         (view.renderedState == DS::permissionWarning || view.renderedState == DS::smartFormattingDisabled);
}

bool showsHoverControls(const PillViewState& view) {
  return view.isHovering && !view.recordingIsPTT &&
         (view.renderedState == DS::recording || view.renderedState == DS::silenceWarning);
}

bool isCommandDetectedWhileRecording(const PillInputs& inputs) {
  return inputs.transientFeedback &&
         std::holds_alternative<app::TransientPillState::CommandDetected>(inputs.transientFeedback->value) &&
         inputs.state == app::State::recording;
}

bool commandNotchCondition(const PillViewState& view, const PillInputs& inputs) {
  return inputs.state == app::State::recording && !showsLivePreview(view, inputs) &&
         isCommandDetectedWhileRecording(inputs) && !captureIsCommandMode(view, inputs);
}

std::shared_ptr<const PillAppIcon> captureAppIcon(const PillViewState& view, const PillInputs& inputs) {
  return isIconSharingState(view.renderedState) ? view.capturePresentationAppIcon : inputs.contextAppIcon;
}

bool captureIsCommandMode(const PillViewState& view, const PillInputs& inputs) {
  if (isIconSharingState(view.renderedState)) return view.capturePresentationIsCommandMode;
  return inputs.isCommandModeRecording && isRecordingOrTranscribing(inputs.state);
}

void refreshCapturePresentation(PillViewState& view, const PillInputs& inputs) {
  view.capturePresentationDestination = inputs.currentDestination;
  view.capturePresentationIsCommandMode =
      inputs.isCommandModeRecording && isRecordingOrTranscribing(inputs.state);
  view.capturePresentationAppIcon = inputs.contextAppIcon;
}

std::string pillHelpText(const PillInputs& inputs) {
  switch (inputs.state) {
    case app::State::awaitingAccessibility:
      return "Shortcuts and text insertion need an X11 session.";
    case app::State::awaitingMicrophone:
      return "Microphone access required. Check that the sound server (PulseAudio or PipeWire) is running.";
    case app::State::loading:
      return inputs.speechModelPreparingStatusText;
    case app::State::modelLoadFailed:
      return inputs.speechModelWarmupProgressText.value_or("Speech model failed to load");
    default:
      return {};
  }
}

std::string lastDictationPreview(const std::string& text) {
  std::string oneLine = text;
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  if (foundation::graphemeCount(oneLine) <= 60) return oneLine;
  return std::string(foundation::graphemePrefix(oneLine, 60)) + "\u2026";
}

std::vector<PillMenuItem> pillContextMenu(DisplayState rendered, const PillInputs& inputs) {
  if (rendered != DS::idleResting) return {};
  std::vector<PillMenuItem> items{{PillMenuItem::Kind::hide, "Hide this", {}}};
  if (inputs.lastTranscription)
    items.push_back({PillMenuItem::Kind::copyLastDictation, "Copy last dictation",
                     lastDictationPreview(*inputs.lastTranscription)});
  items.push_back({PillMenuItem::Kind::divider, {}, {}});
  items.push_back({PillMenuItem::Kind::quit, "Quit Tavrin", {}});
  return items;
}

}  // namespace tavrin::ui::pill
