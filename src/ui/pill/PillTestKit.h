#pragma once
// Test helpers of the pill: an app-state view whose inputs the test sets (each change
// notified as the app state would, on the main executor), a log of the operations its
// controls call, and a diagnostic log kept in memory.

#include <memory>
#include <string>
#include <vector>

#include "foundation/CapturingLogSink.h"
#include "foundation/DiagnosticLog.h"
#include "runtime/ObserverList.h"
#include "runtime/VirtualExecutor.h"
#include "ui/pill/PillAppStateView.h"
#include "ui/pill/ReduceMotionSetting.h"

namespace tavrin::ui::pill::testing {

class FakePillActions final : public PillActions {
 public:
  std::vector<std::string> calls;

  void dismissPillErrorOrCancel() override { calls.push_back("dismissPillErrorOrCancel"); }
  void handleReviewKey(app::ReviewKey key) override {
    calls.push_back(key == app::ReviewKey::confirm ? "handleReviewKey(confirm)" : "handleReviewKey(escape)");
  }
  void stopRecordingAndTranscribe() override { calls.push_back("stopRecordingAndTranscribe"); }
  void retryModelWarmup(std::string_view source, bool automatic) override {
    calls.push_back("retryModelWarmup(" + std::string(source) + "," + (automatic ? "true" : "false") + ")");
  }
  void retryFailedTranscription() override { calls.push_back("retryFailedTranscription"); }
  void retryAudioFromPill() override { calls.push_back("retryAudioFromPill"); }
  void dismissPillError() override { calls.push_back("dismissPillError"); }
  void performPillErrorAction() override { calls.push_back("performPillErrorAction"); }
  void dismissAssistantAnswer() override { calls.push_back("dismissAssistantAnswer"); }
  void handleAskRewriteClick() override { calls.push_back("handleAskRewriteClick"); }
  void confirmAskDraft(std::optional<std::string> messageID, std::optional<std::string> text) override {
    calls.push_back("confirmAskDraft(" + messageID.value_or("<none>") + "," + text.value_or("<none>") + ")");
  }
  void showSetupWindow() override { calls.push_back("showSetupWindow"); }
  void cancelRecordingFromPill() override { calls.push_back("cancelRecordingFromPill"); }
  void stopRecordingFromPill() override { calls.push_back("stopRecordingFromPill"); }
  // Not a control: the card reports the exchange it shows after every change.
  void publishViewedAnswerMessage(std::optional<std::string> messageID) override {
    viewedMessageIDs.push_back(messageID);
  }
  std::vector<std::optional<std::string>> viewedMessageIDs;
  void focusPillForCardTap() override { calls.push_back("focusPillForCardTap"); }
  void applyPillVisible(bool visible) override {
    calls.push_back(std::string("applyPillVisible(") + (visible ? "true" : "false") + ")");
  }
  void copyTextToPasteboard(const std::string& text) override {
    calls.push_back("copyTextToPasteboard(" + text + ")");
  }
  void openLink(const std::string& url) override { calls.push_back("openLink(" + url + ")"); }
  void terminate() override { calls.push_back("terminate"); }
  void allowMicrophoneAccess() override { calls.push_back("allowMicrophoneAccess"); }
  void allowAccessibilityAccess() override { calls.push_back("allowAccessibilityAccess"); }
  void openFormattingSettings() override { calls.push_back("openFormattingSettings"); }
  void dismissTransientNotice() override { calls.push_back("dismissTransientNotice"); }
};

class FakePillAppState final : public PillAppStateView {
 public:
  explicit FakePillAppState(runtime::Executor& main) : main_(main) {}

  PillInputs inputs() const override { return inputs_; }
  float level() const override { return level_; }
  runtime::Subscription observeInputs(std::function<void()> changed) override {
    return inputsObservers_->add(std::move(changed));
  }
  runtime::Subscription observeLevel(std::function<void()> changed) override {
    return levelObservers_->add(std::move(changed));
  }
  bool reduceMotion() const override { return reduceMotion_; }
  PillActions& actions() override { return actions_; }

  // Changes the inputs as one published assignment would: observers hear of it later.
  template <class Change>
  void change(Change&& edit) {
    edit(inputs_);
    notify(inputsObservers_);
  }
  void setReduceMotion(bool on) {
    reduceMotion_ = on;
    notify(inputsObservers_);
  }
  void setLevel(float level) {
    level_ = level;
    notify(levelObservers_);
  }

  FakePillActions actions_;

 private:
  using List = runtime::detail::ObserverList<std::function<void()>>;
  void notify(const std::shared_ptr<List>& list) {
    main_.post([observers = list->snapshot()] { List::deliver(observers); });
  }

  runtime::Executor& main_;
  PillInputs inputs_;
  float level_ = 0;
  bool reduceMotion_ = false;
  std::shared_ptr<List> inputsObservers_ = std::make_shared<List>();
  std::shared_ptr<List> levelObservers_ = std::make_shared<List>();
};

// A desktop setting the test turns; the test reports changes, from a thread as the portal's
// bus does or at once.
class FakeReduceMotionSource final : public ReduceMotionSource {
 public:
  std::optional<bool> current() override { return initial; }
  void watch(std::function<void(std::optional<bool>)> onChange) override { report = std::move(onChange); }
  std::optional<bool> initial;
  std::function<void(std::optional<bool>)> report;
};

// A diagnostic log in memory, metadata unredacted, stamped on `clock`.
inline std::shared_ptr<foundation::DiagnosticLog> makePillTestLog(foundation::CapturingLogSink& sink,
                                                                  const runtime::Clock& clock) {
  foundation::DiagnosticLog::Options options;
  options.sessionId = "pill-test";
  options.emitDiskLogs = false;
  options.redactSensitiveMetadata = false;
  options.unifiedLogSink = &sink;
  options.clock = &clock;
  return std::make_shared<foundation::DiagnosticLog>(options);
}

}  // namespace tavrin::ui::pill::testing
