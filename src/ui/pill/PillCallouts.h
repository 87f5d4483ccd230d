#pragma once
// The card above the pill: which one shows (shortcut hint, duration countdown, formatting
// notice, permission callout, silence warning), its texts and its buttons. Pure functions
// of the drawn state, the app state's values and the time; main executor.

#include <optional>
#include <string>
#include <vector>

#include "ui/pill/PillLayout.h"

namespace tavrin::ui::pill {

enum class CalloutCard {
  none,
  holdShortcutHint,
  durationWarning,
  formattingUnavailable,
  permission,
  silence
};

// What a callout button asks for.
enum class CalloutAction { allowMicrophone, allowAccessibility, quit, openSettings, dismiss };

struct CalloutButton {
  std::string title;
  CalloutAction action;
  bool operator==(const CalloutButton&) const = default;
};

// The notice-card look shared by the formatting and permission callouts.
struct NoticeCard {
  std::string title;
  std::string message;
  std::vector<CalloutButton> primaryButtons;
  CalloutButton secondaryButton;
  bool operator==(const NoticeCard&) const = default;
};

inline constexpr double kRecordingLimitSeconds = 600;
inline constexpr double kUrgentSeconds = 30;

CalloutCard calloutCard(const PillViewState& view, const PillInputs& inputs);

std::string holdShortcutHintText(const PillInputs& inputs);
std::string permissionCalloutMessage(const PillInputs& inputs);
NoticeCard permissionCallout(const PillInputs& inputs);
NoticeCard formattingUnavailableCallout(const PillInputs& inputs);
// The silence card's second line, "Input: <device>", while the notice is still shown.
std::optional<std::string> silenceWarningText(const PillInputs& inputs);

// Seconds left of the recording's 600, never negative; none without a start time.
std::optional<double> remainingRecordingSeconds(const PillInputs& inputs, runtime::WallTime now);
std::string remainingRecordingTimeText(const PillInputs& inputs, runtime::WallTime now);
bool remainingRecordingTimeIsUrgent(const PillInputs& inputs, runtime::WallTime now);

}  // namespace tavrin::ui::pill
