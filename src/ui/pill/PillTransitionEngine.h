#pragma once
// Moves the pill from the state it draws to the state the app state asks for, through timed
// phases: content fades and lifts, the resize spring, the staged reveal of a card's body and
// footer. A newer change cancels the running transition, which notices it at its next
// checkpoint (after a wait). Every transition is logged ("floating_pill.transition.*").
// The engine writes the view state's set values and reports each write, with its animation,
// to a sink (the animator in the app). Main executor only.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/DiagnosticLog.h"
#include "runtime/Executor.h"
#include "ui/design/AnimationPresets.h"
#include "ui/pill/PillViewState.h"

namespace tavrin::ui::pill {

// The view-state values whose changes are presented over time.
enum class PillField {
  renderedState,
  contentOpacity,
  contentScale,
  contentYOffset,
  iconOpacity,
  bodyVisible,
  footerVisible,
  showLockIcon,
  commandNotchVisible,
};

// No value: without animation.
using PillCurve = std::optional<design::AnimationPreset>;

class PillTransitionSink {
 public:
  virtual ~PillTransitionSink() = default;
  // `value` is the field's new set value (a display state as its case number, flags as 0/1).
  virtual void write(PillField field, double value, const PillCurve& curve) = 0;
};

struct PillCurves {
  static constexpr PillCurve resizeSpring = design::AnimationPresets::pillSpring;
  static constexpr PillCurve fadeOut = design::AnimationPresets::pillFast;
  static constexpr PillCurve fadeIn = design::AnimationPresets::pillFade;
  static constexpr PillCurve footerReveal = design::AnimationPresets::pillContent;
  static constexpr PillCurve lockReveal = design::AnimationPresets::quick;
};

// The kind of a transition, its "transitionKind" log value.
std::string_view transitionKind(DisplayState previous, DisplayState target);

class PillTransitionEngine {
 public:
  // `pillHeightOf` gives a state's pill height from the current app state.
  PillTransitionEngine(runtime::Executor& main, std::shared_ptr<foundation::DiagnosticLog> log,
                       PillViewState& view, PillTransitionSink& sink,
                       std::function<double(DisplayState)> pillHeightOf);
  ~PillTransitionEngine();
  PillTransitionEngine(const PillTransitionEngine&) = delete;
  PillTransitionEngine& operator=(const PillTransitionEngine&) = delete;

  // The view came on screen: draw `target` at once, content shown, nothing logged.
  void handleAppear(DisplayState target);
  // The view left the screen: cancel the running transition.
  void handleDisappear();
  // The target changed while shown.
  void startTransition(DisplayState target);
  bool isRunning() const { return static_cast<bool>(task_); }

  // Field writes of the view's own observers (lock, notch), reported like the engine's.
  void write(PillField field, double value, const PillCurve& curve);

  bool isSameFrameSwap(DisplayState from, DisplayState to) const;

  // One step of a transition's plan (internal).
  struct Op;

 private:
  struct Run;

  std::vector<Op> plan(const std::shared_ptr<Run>& run);
  void begin(const std::shared_ptr<Run>& run);
  void resume(const std::shared_ptr<Run>& run);
  void finish(const std::shared_ptr<Run>& run);
  void stopCancelled(const std::shared_ptr<Run>& run);
  void releaseTask(const std::shared_ptr<Run>& run);
  void logTransition(std::string_view eventCode, DisplayState previous, DisplayState target,
                     std::optional<runtime::MonotonicTime> startedAt, std::optional<bool> completed);

  void setContentPresentation(double opacity, double scale, double yOffset, const PillCurve& curve);
  void applyShown(const PillCurve& curve) { setContentPresentation(1, 1, 0, curve); }
  void hideContentForSwap(bool keepIcon, const PillCurve& curve);
  void showSwappedContent(const PillCurve& curve);
  void setChrome(bool body, bool footer, const PillCurve& curve);
  void setInteractiveChromeVisibility(DisplayState state);
  void setRenderedState(DisplayState state, const PillCurve& curve);

  runtime::Executor& main_;
  std::shared_ptr<foundation::DiagnosticLog> log_;
  PillViewState& view_;
  PillTransitionSink& sink_;
  std::function<double(DisplayState)> pillHeightOf_;
  std::shared_ptr<Run> task_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin::ui::pill
