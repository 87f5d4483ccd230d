#include "ui/pill/AppStatePillView.h"
#include "app/ask/Ask.h"
#include "app/formatting/Formatting.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/ShortcutPress.h"
#include "app/speech/LivePreview.h"
#include "app/speech/SpeechModel.h"

#include <QDesktopServices>
#include <QUrl>
#include <vector>

#include "app/shortcuts/Shortcuts.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"
#include "insertion/ClipboardManager.h"

namespace tavrin::ui::pill {

namespace {
void callIfSet(const std::function<void()>& operation) {
  if (operation) operation();
}

// The failure text of a failed warm-up, the only progress text the app state words today.
std::optional<std::string> warmupFailureText(const app::ModelWarmupStatus& status) {
  if (const auto* failed = std::get_if<app::ModelWarmupStatus::Failed>(&status.value)) return failed->message;
  return std::nullopt;
}
}  // namespace

AppStatePillView::AppStatePillView(app::AppState& state, PillShellOperations operations)
    : state_(state), operations_(std::move(operations)), soundSettingsMissing_(state.mainExecutor(), false) {}

PillInputs AppStatePillView::inputs() const {
  PillInputs inputs;
  inputs.state = state_.captureSession().state().get();
  inputs.transientFeedback = state_.pillPresenter().transientFeedback().get();
  inputs.pillErrorState = state_.pillPresenter().pillErrorState().get();
  inputs.currentDestination = state_.captureSession().currentDestination().get();
  inputs.recordingStartupState = state_.captureSession().recordingStartupState();
  inputs.isPTTRecording = state_.captureSession().isPTTRecording().get();
  inputs.isCommandModeRecording = state_.captureSession().progress().isCommandModeRecording;
  inputs.durationWarningActive = state_.captureSession().durationWarningActive().get();
  inputs.recordingStartedAt = state_.captureSession().progress().recordingStartedAt;
  inputs.contextAppIcon = state_.captureSession().contextAppIcon().get();
  if (const auto& preview = state_.livePreview().liveTranscriptPreview.get())
    inputs.liveTranscriptPreview = preview->text;
  inputs.lastTranscription = state_.statusLines().lastTranscription().get();
  inputs.transcribingStatusMessage = state_.statusLines().transcribingStatusMessage().get();
  inputs.lastFailureReason = state_.audioControlPlane().lastFailureReason();
  inputs.speechModelWarmupProgressText = warmupFailureText(state_.speechModel().modelWarmupStatus.get());
  inputs.shortcutDisplayText =
      shortcuts::ShortcutBinding::displayText(state_.shortcuts().shortcutBinding.get());
  inputs.assistantTurnAnswerState = state_.ask().assistantTurnAnswerState().get();
  inputs.hasAssistantAnswer = inputs.assistantTurnAnswerState.has_value();
  inputs.assistantTurnFollowUpState = state_.ask().assistantTurnFollowUpState().get();
  inputs.commandShortcutDisplayText =
      shortcuts::ShortcutBinding::displayText(state_.shortcuts().commandShortcutBinding.get());
  if (inputs.transientFeedback && inputs.transientFeedback->isPermissionWarning())
    inputs.accessibilityRefusal = state_.permissions().accessibilityRefusalReason();
  inputs.soundSettingsMissing = soundSettingsMissing_.get();
  auto& providers = state_.formatting().llmProviderStore();
  if (const auto provider = providers.activeProvider();
      provider && *provider != formatting::LLMProvider::managedLocal &&
      state_.formatting().formattingMode().get() == backend::FormattingMode::local)
    inputs.formattingSetupGap = providers.setupGap(*provider);
  return inputs;
}

bool AppStatePillView::reduceMotion() const {
  return operations_.reduceMotion && operations_.reduceMotion->reduceMotion();
}

float AppStatePillView::level() const { return state_.audioLevelMeter().level.get(); }

runtime::Subscription AppStatePillView::observeInputs(std::function<void()> changed) {
  auto shared = std::make_shared<std::function<void()>>(std::move(changed));
  auto notify = [shared](const auto&, const auto&) { (*shared)(); };
  auto subscriptions = std::make_shared<std::vector<runtime::Subscription>>();
  subscriptions->push_back(state_.captureSession().state().subscribe(notify));
  subscriptions->push_back(state_.pillPresenter().transientFeedback().subscribe(notify));
  subscriptions->push_back(state_.pillPresenter().pillErrorState().subscribe(notify));
  subscriptions->push_back(state_.captureSession().currentDestination().subscribe(notify));
  subscriptions->push_back(state_.captureSession().isPTTRecording().subscribe(notify));
  subscriptions->push_back(state_.captureSession().durationWarningActive().subscribe(notify));
  subscriptions->push_back(state_.captureSession().contextAppIcon().subscribe(notify));
  subscriptions->push_back(state_.livePreview().liveTranscriptPreview.subscribe(notify));
  subscriptions->push_back(state_.statusLines().lastTranscription().subscribe(notify));
  subscriptions->push_back(state_.statusLines().transcribingStatusMessage().subscribe(notify));
  subscriptions->push_back(state_.speechModel().modelWarmupStatus.subscribe(notify));
  subscriptions->push_back(state_.shortcuts().shortcutBinding.subscribe(notify));
  subscriptions->push_back(state_.ask().assistantTurnAnswerState().subscribe(notify));
  subscriptions->push_back(state_.ask().assistantTurnFollowUpState().subscribe(notify));
  subscriptions->push_back(state_.shortcuts().commandShortcutBinding.subscribe(notify));
  subscriptions->push_back(soundSettingsMissing_.subscribe(notify));
  subscriptions->push_back(state_.formatting().formattingMode().subscribe(notify));
  subscriptions->push_back(state_.formatting().llmProviderStore().publishedConfigs().subscribe(notify));
  subscriptions->push_back(
      state_.formatting().llmProviderStore().publishedActiveProvider().subscribe(notify));
  if (operations_.reduceMotion)
    subscriptions->push_back(operations_.reduceMotion->observe([shared] { (*shared)(); }));
  return runtime::Subscription([subscriptions] { subscriptions->clear(); });
}

runtime::Subscription AppStatePillView::observeLevel(std::function<void()> changed) {
  return state_.audioLevelMeter().level.subscribe(
      [changed = std::move(changed)](float, float) { changed(); });
}

void AppStatePillView::dismissPillErrorOrCancel() { callIfSet(operations_.dismissPillErrorOrCancel); }

void AppStatePillView::stopRecordingAndTranscribe() { callIfSet(operations_.stopRecordingAndTranscribe); }

void AppStatePillView::retryModelWarmup(std::string_view source, bool automatic) {
  state_.speechModel().retryModelWarmup(source, automatic);
}

void AppStatePillView::retryFailedTranscription() { callIfSet(operations_.retryFailedTranscription); }

void AppStatePillView::retryAudioFromPill() { callIfSet(operations_.retryAudioFromPill); }

void AppStatePillView::dismissPillError() { state_.pillPresenter().dismissPillError(); }

void AppStatePillView::performPillErrorAction() { state_.performPillErrorAction(); }

void AppStatePillView::dismissAssistantAnswer() { state_.ask().dismissAssistantAnswer(); }

void AppStatePillView::handleAskRewriteClick() { state_.ask().handleAskRewriteClick(); }

void AppStatePillView::confirmAskDraft(std::optional<std::string> messageID,
                                       std::optional<std::string> text) {
  state_.ask().confirmAskDraft(std::move(messageID), std::move(text));
}

void AppStatePillView::showSetupWindow() { state_.onboarding().showSetupWindow(); }

void AppStatePillView::cancelRecordingFromPill() { state_.captureSession().cancelRecordingFromPill(); }

void AppStatePillView::stopRecordingFromPill() { state_.captureSession().stopRecordingFromPill(); }

void AppStatePillView::publishViewedAnswerMessage(std::optional<std::string> messageID) {
  state_.ask().viewAnswerMessage(std::move(messageID));
}

void AppStatePillView::focusPillForCardTap() {
  if (state_.pillPresenter().pillErrorState().get() || state_.ask().assistantTurnAnswerState().get())
    callIfSet(operations_.focusPillForReview);
}

void AppStatePillView::applyPillVisible(bool visible) { state_.setPillVisible(visible); }

void AppStatePillView::copyTextToPasteboard(const std::string& text) {
  if (!operations_.pasteboard) return;
  const insertion::ClipboardItem item{
      {std::string(insertion::kPlainTextType), insertion::ClipboardBytes(text.begin(), text.end())}};
  operations_.pasteboard->writeItems({item});
}

void AppStatePillView::terminate() { callIfSet(operations_.terminate); }

void AppStatePillView::allowMicrophoneAccess() {
  // The desktop never asks for microphone access itself: its sound settings are the place.
  // Without a program to show them the card says so, as the set-up window does.
  soundSettingsMissing_ = !state_.permissions().openSystemSettingsURL(
      app::Permissions::kMicrophoneSettingsURL, "permission.callout.open_microphone_settings");
}

void AppStatePillView::allowAccessibilityAccess() {
  // No desktop pane grants it: the session does. The button looks again (an X display or
  // XTest may be there now); granted, the warning leaves.
  state_.log().info("permission.callout.recheck_accessibility", "Checking the X11 session again",
                    "permission", {{"refusal", state_.permissions().accessibilityRefusalReason()}});
  state_.permissions().checkPermissionRevocation();
  state_.refreshReadinessState();
}

void AppStatePillView::openFormattingSettings() { callIfSet(operations_.openDashboardActivity); }

void AppStatePillView::dismissTransientNotice() {
  auto& pill = state_.pillPresenter();
  pill.publishTransientFeedback(std::nullopt);
  pill.refreshPill();
}

void AppStatePillView::openLink(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void AppStatePillView::handleReviewKey(app::ReviewKey key) {
  state_.shortcutPress().handleReviewKey(key, app::ReviewKeySource::pillPanel);
}

}  // namespace tavrin::ui::pill
