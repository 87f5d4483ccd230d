#pragma once
// The pill's root view without drawing: it observes the app state (changes coalesce into one
// recompute per main-loop turn), derives the target state and hands it to the transition
// engine, keeps the capture snapshot, the push-to-talk lock, the command notch and the
// measured error-card height, animates sizes, and turns the pill's clicks, taps and menu
// choices into exactly one app-state operation each. Main executor only.

#include <functional>
#include <memory>

#include "ui/pill/PillAnimator.h"
#include "ui/pill/PillAnswerCard.h"
#include "ui/pill/PillAppStateView.h"
#include "ui/pill/PillCallouts.h"
#include "ui/pill/PillContent.h"
#include "ui/pill/PillTransitionEngine.h"

namespace tavrin::ui::pill {

// Presented channels beyond the engine's fields.
enum class PillChannel {
  pillWidth = 100,
  pillHeight,
  surfaceHeight,
  previewShown,
  hoverControls,
  calloutOpacity,
  pillOpacity,
  level,
};

inline PillAnimator::Channel channelOf(PillField field) { return static_cast<PillAnimator::Channel>(field); }
inline PillAnimator::Channel channelOf(PillChannel channel) {
  return static_cast<PillAnimator::Channel>(channel);
}

class PillModel final : private PillTransitionSink {
 public:
  PillModel(runtime::Executor& main, std::shared_ptr<foundation::DiagnosticLog> log, PillAppStateView& app);
  ~PillModel() override;
  PillModel(const PillModel&) = delete;
  PillModel& operator=(const PillModel&) = delete;

  // The panel came on screen or left it; timers and the frame timeline run only while shown.
  void appear();
  void disappear();
  bool isShown() const { return shown_; }

  const PillViewState& view() const { return view_; }
  const PillInputs& inputs() const { return inputs_; }
  const AnswerCardState& answerCard() const { return answerCard_; }
  const PillAnimator& animator() const { return animator_; }
  bool isTransitionRunning() const { return engine_.isRunning(); }
  runtime::WallTime now() const { return main_.clock().now(); }
  // Seconds since 1970 of the level bars' last frame.
  double barsTime() const { return barsTime_; }
  double presentedLevel() const;

  // Redraw requests: a recompute, an animation frame, a bars frame, the countdown's second.
  std::function<void()> onChange;

  // User input.
  void setHovering(bool hovering);
  void recordPillErrorHeight(double height);
  // The transcribing row's height for a message that wraps; none when it fits one line.
  void recordStatusRowHeight(std::optional<double> height);
  void tapStatusRow();
  void tapCancel();
  void tapStop();
  void tapCard();
  void dismissError();
  void performErrorAction();
  void calloutAction(CalloutAction action);
  void menuAction(PillMenuItem::Kind item);
  // The answer card's controls.
  void showPreviousAnswer();
  void showNextAnswer();
  void togglePromptExpansion(const std::string& id);
  void toggleSelectionExpansion(const std::string& id);
  void copyAnswer();
  void insertAnswer();
  void dismissAnswer();
  void askFollowUp();
  void enableScreenAccess();
  void cancelFollowUp();
  void submitFollowUp();
  // Text the user selected in the answer, copied as it is.
  void copySelectedText(const std::string& text);
  // The failure's reason the pill shows: the error card's title and body, or a transcribing
  // row's message too long for one line; none otherwise. Copied whole, a folder it names
  // included, from the pill's menu or with the copy keys.
  std::optional<std::string> shownReason() const;
  void copyShownReason();
  // A link clicked in the answer: web and mail links open, others do nothing.
  void openAnswerLink(const std::string& url);
  // Return or Escape while the panel is key.
  void pressReviewKey(app::ReviewKey key);

 private:
  void write(PillField field, double value, const PillCurve& curve) override;
  void scheduleRecompute();
  void recompute();
  void applyObservers(const PillInputs& old);
  void renderedStateChanged(DisplayState old, DisplayState now);
  void updateSizes(bool animated);
  void updateNotch(bool oldCondition);
  void updateTimers();
  void setAnswerIndex(int index);
  void changed();
  PillCurve springUnlessReduced(const PillCurve& curve) const;

  runtime::Executor& main_;
  PillAppStateView& app_;
  PillViewState view_;
  PillInputs inputs_;
  AnswerCardState answerCard_;
  PillAnimator animator_;
  PillTransitionEngine engine_;
  DisplayState lastRendered_ = DisplayState::idleResting;
  bool shown_ = false;
  bool recomputePosted_ = false;
  double barsTime_ = 0;
  std::optional<runtime::Timer> barsTimer_;
  std::optional<runtime::Timer> countdownTimer_;
  runtime::Subscription inputsSubscription_;
  runtime::Subscription levelSubscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin::ui::pill
