#include "ui/pill/PillTransitionEngine.h"

#include <cmath>
#include <string>

#include "ui/pill/PillLayout.h"

namespace tavrin::ui::pill {

using namespace std::chrono_literals;

namespace {
using DS = DisplayState;

constexpr std::string_view kStarted = "floating_pill.transition.started";
constexpr std::string_view kCompleted = "floating_pill.transition.completed";
constexpr std::string_view kCancelled = "floating_pill.transition.cancelled";

const char* boolText(bool value) { return value ? "true" : "false"; }
}  // namespace

std::string_view transitionKind(DisplayState previous, DisplayState target) {
  if (previous == DS::idleResting) {
    if (target == DS::recording) return "idle_to_recording_immediate_content";
    if (target == DS::idleResting) return "compact_to_compact";
    return "compact_to_expanded";
  }
  if (target == DS::idleResting) return "expanded_to_compact";
  return "expanded_to_expanded";
}

struct PillTransitionEngine::Op {
  enum class Kind { action, wait, quietWait, finishIf, unlessCancelled };
  Kind kind = Kind::action;
  std::function<void()> action;
  std::function<bool()> predicate;
  runtime::Duration delay{};
};

struct PillTransitionEngine::Run {
  DisplayState previous;
  DisplayState target;
  runtime::MonotonicTime startedAt;
  bool contentWasHidden = false;
  bool cancelled = false;
  std::vector<Op> ops;
  std::size_t next = 0;
  std::optional<runtime::Timer> wait;
  bool waitIsCheckpoint = false;

  void cancel(runtime::Executor& main, const std::function<void()>& wake) {
    if (cancelled) return;
    cancelled = true;
    if (wait) {  // a cancelled sleep ends early
      wait->invalidate();
      wait.reset();
      main.post(wake);
    }
  }
};

namespace {
using Op = PillTransitionEngine::Op;
Op act(std::function<void()> action) { return {Op::Kind::action, std::move(action), {}, {}}; }
Op waitThenCheckpoint(runtime::Duration delay) { return {Op::Kind::wait, {}, {}, delay}; }
Op quietWait(runtime::Duration delay) { return {Op::Kind::quietWait, {}, {}, delay}; }
Op finishIf(std::function<bool()> predicate) { return {Op::Kind::finishIf, {}, std::move(predicate), {}}; }
Op unlessCancelled(std::function<void()> action) {
  return {Op::Kind::unlessCancelled, std::move(action), {}, {}};
}
}  // namespace

PillTransitionEngine::PillTransitionEngine(runtime::Executor& main,
                                           std::shared_ptr<foundation::DiagnosticLog> log,
                                           PillViewState& view, PillTransitionSink& sink,
                                           std::function<double(DisplayState)> pillHeightOf)
    : main_(main), log_(std::move(log)), view_(view), sink_(sink), pillHeightOf_(std::move(pillHeightOf)) {}

PillTransitionEngine::~PillTransitionEngine() {
  *alive_ = false;
  if (task_ && task_->wait) task_->wait->invalidate();
}

void PillTransitionEngine::write(PillField field, double value, const PillCurve& curve) {
  switch (field) {
    case PillField::renderedState:
      view_.renderedState = static_cast<DisplayState>(static_cast<int>(value));
      break;
    case PillField::contentOpacity:
      view_.contentOpacity = value;
      break;
    case PillField::contentScale:
      view_.contentScale = value;
      break;
    case PillField::contentYOffset:
      view_.contentYOffset = value;
      break;
    case PillField::iconOpacity:
      view_.iconOpacity = value;
      break;
    case PillField::bodyVisible:
      view_.interactivePillBodyVisible = value != 0;
      break;
    case PillField::footerVisible:
      view_.interactivePillFooterVisible = value != 0;
      break;
    case PillField::showLockIcon:
      view_.showLockIcon = value != 0;
      break;
    case PillField::commandNotchVisible:
      view_.commandNotchVisible = value != 0;
      break;
  }
  sink_.write(field, value, curve);
}

void PillTransitionEngine::setContentPresentation(double opacity, double scale, double yOffset,
                                                  const PillCurve& curve) {
  write(PillField::contentOpacity, opacity, curve);
  write(PillField::contentScale, scale, curve);
  write(PillField::contentYOffset, yOffset, curve);
  write(PillField::iconOpacity, opacity, curve);
}

void PillTransitionEngine::hideContentForSwap(bool keepIcon, const PillCurve& curve) {
  write(PillField::contentOpacity, 0, curve);
  write(PillField::contentYOffset, 6, curve);
  if (!keepIcon) write(PillField::iconOpacity, 0, curve);
}

void PillTransitionEngine::showSwappedContent(const PillCurve& curve) {
  write(PillField::contentOpacity, 1, curve);
  write(PillField::contentYOffset, 0, curve);
  write(PillField::iconOpacity, 1, curve);
}

void PillTransitionEngine::setChrome(bool body, bool footer, const PillCurve& curve) {
  write(PillField::bodyVisible, body ? 1 : 0, curve);
  write(PillField::footerVisible, footer ? 1 : 0, curve);
}

void PillTransitionEngine::setInteractiveChromeVisibility(DisplayState state) {
  const bool visible = !isExpandedState(state) || view_.reduceMotion;
  setChrome(visible, visible, std::nullopt);
}

void PillTransitionEngine::setRenderedState(DisplayState state, const PillCurve& curve) {
  write(PillField::renderedState, static_cast<double>(state), curve);
}

bool PillTransitionEngine::isSameFrameSwap(DisplayState from, DisplayState to) const {
  return isIconSharingState(from) && isIconSharingState(to) && pillWidth(from) == pillWidth(to) &&
         pillHeightOf_(from) == pillHeightOf_(to);
}

void PillTransitionEngine::handleAppear(DisplayState target) {
  setRenderedState(target, std::nullopt);
  write(PillField::contentOpacity, 1, std::nullopt);
  write(PillField::contentScale, 1, std::nullopt);
  write(PillField::contentYOffset, 0, std::nullopt);
  setChrome(true, true, std::nullopt);
}

void PillTransitionEngine::handleDisappear() {
  if (auto run = std::exchange(task_, nullptr))
    run->cancel(main_, [this, alive = std::weak_ptr(alive_), run] {
      if (alive.lock()) resume(run);
    });
}

void PillTransitionEngine::startTransition(DisplayState target) {
  if (task_) {
    auto running = task_;
    running->cancel(main_, [this, alive = std::weak_ptr(alive_), running] {
      if (alive.lock()) resume(running);
    });
  }
  if (target == view_.renderedState) {
    applyShown(PillCurves::fadeIn);
    setChrome(true, true, std::nullopt);
    return;
  }
  auto run = std::make_shared<Run>();
  run->previous = view_.renderedState;
  run->target = target;
  run->contentWasHidden = view_.contentOpacity < 0.5;
  run->startedAt = main_.clock().monotonicNow();
  logTransition(kStarted, run->previous, target, std::nullopt, std::nullopt);
  task_ = run;
  main_.post([this, alive = std::weak_ptr(alive_), run] {
    if (alive.lock()) begin(run);
  });
}

void PillTransitionEngine::begin(const std::shared_ptr<Run>& run) {
  if (run->cancelled) {  // cancelled before it first ran: it leaves everything as it is
    stopCancelled(run);
    return;
  }
  run->ops = plan(run);
  resume(run);
}

void PillTransitionEngine::resume(const std::shared_ptr<Run>& run) {
  if (run->wait) return;  // still sleeping
  if (run->waitIsCheckpoint) {
    run->waitIsCheckpoint = false;
    if (run->cancelled) {
      stopCancelled(run);
      return;
    }
  }
  while (run->next < run->ops.size()) {
    Op& op = run->ops[run->next++];
    switch (op.kind) {
      case Op::Kind::action:
        op.action();
        break;
      case Op::Kind::unlessCancelled:
        if (!run->cancelled) op.action();
        break;
      case Op::Kind::finishIf:
        if (op.predicate()) {
          finish(run);
          return;
        }
        break;
      case Op::Kind::wait:
      case Op::Kind::quietWait:
        run->waitIsCheckpoint = op.kind == Op::Kind::wait;
        if (run->cancelled) {  // the sleep of a cancelled task ends at once
          main_.post([this, alive = std::weak_ptr(alive_), run] {
            if (alive.lock()) resume(run);
          });
          return;
        }
        run->wait = main_.postAfter(op.delay, [this, alive = std::weak_ptr(alive_), run] {
          if (!alive.lock()) return;
          run->wait.reset();
          resume(run);
        });
        return;
    }
  }
  finish(run);
}

void PillTransitionEngine::releaseTask(const std::shared_ptr<Run>& run) {
  if (task_ == run) task_.reset();
}

void PillTransitionEngine::finish(const std::shared_ptr<Run>& run) {
  run->next = run->ops.size();
  logTransition(kCompleted, run->previous, run->target, run->startedAt, true);
  releaseTask(run);
}

void PillTransitionEngine::stopCancelled(const std::shared_ptr<Run>& run) {
  run->next = run->ops.size();
  logTransition(kCancelled, run->previous, run->target, run->startedAt, false);
  releaseTask(run);
}

std::vector<PillTransitionEngine::Op> PillTransitionEngine::plan(const std::shared_ptr<Run>& run) {
  const DS target = run->target;
  const DS previous = run->previous;
  std::vector<Op> ops;
  if (view_.reduceMotion) {
    ops.push_back(act([this, target] {
      if (view_.commandNotchVisible) write(PillField::commandNotchVisible, 0, std::nullopt);
      setRenderedState(target, std::nullopt);
      applyShown(std::nullopt);
      write(PillField::showLockIcon, target == DS::recording && !view_.recordingIsPTT ? 1 : 0, std::nullopt);
      setChrome(true, true, std::nullopt);
    }));
    return ops;
  }
  if (view_.commandNotchVisible) {
    ops.push_back(act([this] { write(PillField::commandNotchVisible, 0, PillCurves::resizeSpring); }));
    ops.push_back(waitThenCheckpoint(55ms));
  }
  auto revealChrome = [this, &ops, target] {
    if (!isExpandedState(target) || view_.reduceMotion) {
      ops.push_back(act([this] { setChrome(true, true, std::nullopt); }));
      return;
    }
    ops.push_back(act([this] { write(PillField::bodyVisible, 1, PillCurves::fadeIn); }));
    ops.push_back(quietWait(45ms));
    ops.push_back(unlessCancelled([this] { write(PillField::footerVisible, 1, PillCurves::footerReveal); }));
  };
  const std::string_view kind = transitionKind(previous, target);
  if (kind == "idle_to_recording_immediate_content") {
    ops.push_back(act([this] {
      applyShown(std::nullopt);
      write(PillField::showLockIcon, 0, std::nullopt);
      setChrome(true, true, std::nullopt);
      setRenderedState(DS::recording, PillCurves::resizeSpring);
    }));
    ops.push_back(finishIf([this] { return view_.recordingIsPTT; }));
    ops.push_back(waitThenCheckpoint(60ms));
    ops.push_back(act([this] { write(PillField::showLockIcon, 1, PillCurves::lockReveal); }));
  } else if (kind == "compact_to_expanded") {
    ops.push_back(act([this, target] {
      setContentPresentation(0, 0.99, 8, std::nullopt);
      write(PillField::showLockIcon, 0, std::nullopt);
      setInteractiveChromeVisibility(target);
      setRenderedState(target, PillCurves::resizeSpring);
    }));
    ops.push_back(waitThenCheckpoint(55ms));
    ops.push_back(act([this] { applyShown(PillCurves::fadeIn); }));
    revealChrome();
  } else if (kind == "expanded_to_compact") {
    if (run->contentWasHidden) {
      ops.push_back(act([this] { setContentPresentation(0, 0.985, 6, std::nullopt); }));
    } else {
      ops.push_back(act([this] { setContentPresentation(0, 0.985, 6, PillCurves::fadeOut); }));
      ops.push_back(waitThenCheckpoint(55ms));
    }
    ops.push_back(act([this] {
      setChrome(true, true, std::nullopt);
      setRenderedState(DS::idleResting, PillCurves::resizeSpring);
    }));
    ops.push_back(waitThenCheckpoint(140ms));
    ops.push_back(act([this] { applyShown(PillCurves::fadeIn); }));
  } else {
    if (isSameFrameSwap(previous, target)) {
      ops.push_back(act([this, target] {
        setChrome(true, true, std::nullopt);
        applyShown(std::nullopt);
        setRenderedState(target, std::nullopt);
      }));
      return ops;
    }
    const bool keepIcon = isIconSharingState(previous) && isIconSharingState(target);
    const bool sameFrame =
        pillWidth(previous) == pillWidth(target) && pillHeightOf_(previous) == pillHeightOf_(target);
    if (run->contentWasHidden) {
      ops.push_back(act([this, keepIcon, target] {
        hideContentForSwap(keepIcon, std::nullopt);
        setInteractiveChromeVisibility(target);
      }));
    } else {
      ops.push_back(act([this, keepIcon] { hideContentForSwap(keepIcon, PillCurves::fadeOut); }));
      ops.push_back(waitThenCheckpoint(55ms));
      ops.push_back(act([this, target] { setInteractiveChromeVisibility(target); }));
    }
    if (sameFrame) {
      ops.push_back(act([this, target] { setRenderedState(target, std::nullopt); }));
      ops.push_back(waitThenCheckpoint(16ms));
    } else {
      ops.push_back(act([this, target] { setRenderedState(target, PillCurves::resizeSpring); }));
      ops.push_back(waitThenCheckpoint(55ms));
    }
    ops.push_back(act([this] { showSwappedContent(PillCurves::fadeIn); }));
    revealChrome();
  }
  return ops;
}

void PillTransitionEngine::logTransition(std::string_view eventCode, DisplayState previous,
                                         DisplayState target, std::optional<runtime::MonotonicTime> startedAt,
                                         std::optional<bool> completed) {
  foundation::DiagnosticLog::Metadata metadata{
      {"previous", std::string(displayStateName(previous))},
      {"target", std::string(displayStateName(target))},
      {"transitionKind", std::string(transitionKind(previous, target))},
      {"reduceMotion", boolText(view_.reduceMotion)},
      {"recordingIsPTT", boolText(view_.recordingIsPTT)},
  };
  if (startedAt) {
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(main_.clock().monotonicNow() - *startedAt).count();
    metadata["elapsedMs"] = std::to_string(std::llround(elapsedMs));
  }
  if (completed) {
    metadata["completed"] = boolText(*completed);
    metadata["cancelled"] = boolText(!*completed);
  }
  const bool cancelled = completed && !*completed;
  log_->log("ui", foundation::DiagnosticLog::Level::info, eventCode,
            cancelled ? "Floating pill transition cancelled" : "Floating pill transition updated", metadata);
}

}  // namespace tavrin::ui::pill
