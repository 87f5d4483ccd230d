#pragma once
// The pill's view of the real app state: its published values as one snapshot, a change
// notice for every one of them, the level meter, and the controls' operations. Operations
// the app state offers are called on it; "Copy last dictation" writes the app's clipboard;
// the rest (quitting, the settings windows, review focus and the capture controls of the
// recording session) come from the app shell as plain callbacks, each doing nothing until
// supplied. Main executor only.

#include <functional>
#include <memory>
#include <string>

#include "app/AppState.h"
#include "insertion/Pasteboard.h"
#include "ui/pill/PillAppStateView.h"
#include "ui/pill/ReduceMotionSetting.h"

namespace tavrin::ui::pill {

struct PillShellOperations {
  std::function<void()> terminate;
  // The clipboard the paster owns; "Copy last dictation" puts one plain text item on it,
  // without the transient marker (the user asked for this copy). None: nothing is copied.
  insertion::Pasteboard* pasteboard = nullptr;
  // The desktop's wish for less motion; none leaves motion on.
  std::shared_ptr<ReduceMotionSetting> reduceMotion;
  // The dashboard's activity page, activated.
  std::function<void()> openDashboardActivity;
  // Gives the pill panel the keyboard while an answer or error shows.
  std::function<void()> focusPillForReview;
  std::function<void()> dismissPillErrorOrCancel;
  std::function<void()> stopRecordingAndTranscribe;
  std::function<void()> retryFailedTranscription;
  std::function<void()> retryAudioFromPill;
};

class AppStatePillView final : public PillAppStateView, private PillActions {
 public:
  AppStatePillView(app::AppState& state, PillShellOperations operations);

  PillInputs inputs() const override;
  float level() const override;
  runtime::Subscription observeInputs(std::function<void()> changed) override;
  runtime::Subscription observeLevel(std::function<void()> changed) override;
  bool reduceMotion() const override;
  PillActions& actions() override { return *this; }

 private:
  void dismissPillErrorOrCancel() override;
  void stopRecordingAndTranscribe() override;
  void retryModelWarmup(std::string_view source, bool automatic) override;
  void retryFailedTranscription() override;
  void retryAudioFromPill() override;
  void dismissPillError() override;
  void performPillErrorAction() override;
  void dismissAssistantAnswer() override;
  void handleAskRewriteClick() override;
  void confirmAskDraft(std::optional<std::string> messageID, std::optional<std::string> text) override;
  void showSetupWindow() override;
  void cancelRecordingFromPill() override;
  void stopRecordingFromPill() override;
  void publishViewedAnswerMessage(std::optional<std::string> messageID) override;
  void focusPillForCardTap() override;
  void applyPillVisible(bool visible) override;
  void copyTextToPasteboard(const std::string& text) override;
  void terminate() override;
  void allowMicrophoneAccess() override;
  void allowAccessibilityAccess() override;
  void openFormattingSettings() override;
  void dismissTransientNotice() override;
  void handleReviewKey(app::ReviewKey key) override;
  void openLink(const std::string& url) override;

  app::AppState& state_;
  PillShellOperations operations_;
  runtime::Published<bool> soundSettingsMissing_;
};

}  // namespace tavrin::ui::pill
