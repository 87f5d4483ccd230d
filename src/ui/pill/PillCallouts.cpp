#include "ui/pill/PillCallouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/setup/SetupText.h"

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

namespace {

// The warning's words; where the session itself refuses the keyboard, its real cause instead
// of a grant nobody can give on this desktop.
std::string permissionWarningText(app::PermissionWarning warning, const std::string& refusal) {
  switch (warning) {
    case app::PermissionWarning::accessibility:
      return refusal.empty() ? "Tavrin needs accessibility to be able to insert dictations."
                             : "Tavrin cannot insert dictations here. " + refusal;
    case app::PermissionWarning::microphone:
      return "Tavrin needs microphone access to capture voice.";
    case app::PermissionWarning::both:
      return refusal.empty()
                 ? "Tavrin needs accessibility and microphone access to capture and insert dictations."
                 : "Tavrin needs microphone access to capture voice and cannot insert dictations here. " +
                       refusal;
  }
  return "Tavrin needs access to continue.";
}

}  // namespace

std::string permissionCalloutMessage(const PillInputs& inputs) {
  const auto warning = permissionWarningOf(inputs);
  if (!warning) return "Tavrin needs access to continue.";
  std::string message = permissionWarningText(*warning, inputs.accessibilityRefusal);
  if (inputs.soundSettingsMissing && *warning != app::PermissionWarning::accessibility)
    message += std::string(" ") + setup::kSoundSettingsMissingText;
  return message;
}

NoticeCard permissionCallout(const PillInputs& inputs) {
  NoticeCard card{
      "Permissions needed", permissionCalloutMessage(inputs), {}, {"Quit Tavrin", CalloutAction::quit}};
  const auto warning = permissionWarningOf(inputs);
  using PW = app::PermissionWarning;
  if (warning == PW::microphone || warning == PW::both)
    card.primaryButtons.push_back({"Allow Microphone access", CalloutAction::allowMicrophone});
  if (warning == PW::accessibility || warning == PW::both)
    // Nothing on this desktop grants it by hand: the button looks at the session again.
    card.primaryButtons.push_back({"Check Again", CalloutAction::allowAccessibility});
  return card;
}

NoticeCard formattingUnavailableCallout(const PillInputs& inputs) {
  return {"Dictation formatting unavailable",
          inputs.formattingSetupGap
              ? "Your formatting provider is not set up, so dictations are not formatted. " +
                    *inputs.formattingSetupGap
              : "Tavrin Local is not ready yet. Open settings to repair or finish setup.",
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
