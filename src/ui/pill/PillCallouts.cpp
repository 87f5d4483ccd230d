#include "ui/pill/PillCallouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavrin::ui::pill {

namespace {
std::optional<app::PermissionWarning> permissionWarningOf(const PillInputs& inputs) {
  if (!inputs.transientFeedback) return std::nullopt;
  if (const auto* warning = std::get_if<app::PermissionWarning>(&inputs.transientFeedback->value))
    return *warning;
  return std::nullopt;
}
}  // namespace

CalloutCard calloutCard(const PillViewState& view, const PillInputs& inputs) {
  if (!showsCalloutCard(view, inputs)) return CalloutCard::none;
  if (isIdleHoverHintShown(view, inputs)) return CalloutCard::holdShortcutHint;
  if (durationCardActive(inputs)) return CalloutCard::durationWarning;
  if (view.renderedState == DisplayState::smartFormattingDisabled) return CalloutCard::formattingUnavailable;
  if (view.renderedState == DisplayState::permissionWarning) return CalloutCard::permission;
  if (view.renderedState == DisplayState::silenceWarning) return CalloutCard::silence;
  return CalloutCard::none;
}

std::string holdShortcutHintText(const PillInputs& inputs) { return "Hold " + inputs.shortcutDisplayText; }

std::string permissionCalloutMessage(const PillInputs& inputs) {
  const auto warning = permissionWarningOf(inputs);
  if (!warning) return "Tavrin needs access to continue.";
  switch (*warning) {
    case app::PermissionWarning::accessibility:
      return "Tavrin needs accessibility to be able to insert dictations.";
    case app::PermissionWarning::microphone:
      return "Tavrin needs microphone access to capture voice.";
    case app::PermissionWarning::both:
      return "Tavrin needs accessibility and microphone access to capture and insert dictations.";
  }
  return "Tavrin needs access to continue.";
}

NoticeCard permissionCallout(const PillInputs& inputs) {
  NoticeCard card{
      "Permissions needed", permissionCalloutMessage(inputs), {}, {"Quit Tavrin", CalloutAction::quit}};
  const auto warning = permissionWarningOf(inputs);
  using PW = app::PermissionWarning;
  if (warning == PW::microphone || warning == PW::both)
    card.primaryButtons.push_back({"Allow Microphone access", CalloutAction::allowMicrophone});
  if (warning == PW::accessibility || warning == PW::both)
    card.primaryButtons.push_back({"Allow Accessibility access", CalloutAction::allowAccessibility});
  return card;
}

NoticeCard formattingUnavailableCallout() {
  return {"Dictation formatting unavailable",
          "Tavrin Local is not ready yet. Open settings to repair or finish setup.",
          {{"Open settings", CalloutAction::openSettings}},
          {"Dismiss", CalloutAction::dismiss}};
}

std::optional<std::string> silenceWarningText(const PillInputs& inputs) {
  if (!inputs.transientFeedback) return std::nullopt;
  if (const auto* silence =
          std::get_if<app::TransientPillState::SilenceWarning>(&inputs.transientFeedback->value))
    return "Input: " + silence->deviceName;
  return std::nullopt;
}

std::optional<double> remainingRecordingSeconds(const PillInputs& inputs, runtime::WallTime now) {
  if (!inputs.recordingStartedAt) return std::nullopt;
  const double elapsed = std::chrono::duration<double>(now - *inputs.recordingStartedAt).count();
  return std::max(kRecordingLimitSeconds - elapsed, 0.0);
}

std::string remainingRecordingTimeText(const PillInputs& inputs, runtime::WallTime now) {
  const auto seconds = static_cast<long long>(std::trunc(remainingRecordingSeconds(inputs, now).value_or(0)));
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", seconds / 60, seconds % 60);
  return text;
}

bool remainingRecordingTimeIsUrgent(const PillInputs& inputs, runtime::WallTime now) {
  const auto remaining = remainingRecordingSeconds(inputs, now);
  return remaining && *remaining <= kUrgentSeconds;
}

}  // namespace tavrin::ui::pill
