#pragma once
// The pill's narrow view of the app state: one snapshot of the values it reads, a change
// notice, the live level, and the operations its controls call (one per control). The app
// state adaptor implements it; tests use a fake with a call log. Main executor only.

#include <functional>
#include <optional>
#include <string>

#include "app/session/ReviewKeyGate.h"
#include "runtime/Subscription.h"
#include "ui/pill/PillInputs.h"

namespace tavrin::ui::pill {

// The operations the pill's controls call; each control calls exactly one.
class PillActions {
 public:
  virtual ~PillActions() = default;
  // The capture row's cancel button.
  virtual void dismissPillErrorOrCancel() = 0;
  // Return or Escape while the panel is key (the listener may report the same press).
  virtual void handleReviewKey(app::ReviewKey key) = 0;
  virtual void stopRecordingAndTranscribe() = 0;
  virtual void retryModelWarmup(std::string_view source, bool automatic) = 0;
  virtual void retryFailedTranscription() = 0;
  virtual void retryAudioFromPill() = 0;
  virtual void dismissPillError() = 0;
  virtual void performPillErrorAction() = 0;
  // The answer card: close and "Done", the voice buttons, insert, "Enable screen access",
  // the follow-up's Cancel and Submit, and the exchange the card shows.
  virtual void dismissAssistantAnswer() = 0;
  virtual void handleAskRewriteClick() = 0;
  virtual void confirmAskDraft(std::optional<std::string> messageID, std::optional<std::string> text) = 0;
  virtual void showSetupWindow() = 0;
  virtual void cancelRecordingFromPill() = 0;
  virtual void stopRecordingFromPill() = 0;
  virtual void publishViewedAnswerMessage(std::optional<std::string> messageID) = 0;
  // A tap on a card: asks the panel to take the keyboard when an answer or error is shown.
  virtual void focusPillForCardTap() = 0;
  virtual void applyPillVisible(bool visible) = 0;
  // Opens a web or mail link of the answer in the desktop's handler for it.
  virtual void openLink(const std::string& url) = 0;
  // Puts one plain text on the clipboard.
  virtual void copyTextToPasteboard(const std::string& text) = 0;
  virtual void terminate() = 0;
  // The permission callout: opens the sound settings (or asks, where a prompt exists).
  virtual void allowMicrophoneAccess() = 0;
  virtual void allowAccessibilityAccess() = 0;
  // The formatting notice: the dashboard's activity page, activated.
  virtual void openFormattingSettings() = 0;
  // The formatting notice's "Dismiss": clears the notice and the silence warning's time,
  // then refreshes the panel's interactivity, the hotkey context and the panel's visibility.
  virtual void dismissTransientNotice() = 0;
};

class PillAppStateView {
 public:
  virtual ~PillAppStateView() = default;
  virtual PillInputs inputs() const = 0;
  // The microphone level, 0...1.
  virtual float level() const = 0;
  // `changed` runs on the main executor after any change of an input.
  virtual runtime::Subscription observeInputs(std::function<void()> changed) = 0;
  virtual runtime::Subscription observeLevel(std::function<void()> changed) = 0;
  // The system's reduce-motion setting.
  virtual bool reduceMotion() const = 0;
  virtual PillActions& actions() = 0;
};

}  // namespace tavrin::ui::pill
