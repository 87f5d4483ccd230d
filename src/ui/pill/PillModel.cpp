#include "ui/pill/PillModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "ui/pill/PillCapture.h"

namespace tavrin::ui::pill {

using namespace std::chrono_literals;

namespace {
using DS = DisplayState;

bool isCapturingState(app::State state) {
  return state == app::State::recording || state == app::State::transcribing;
}

bool leavesRecording(DS state) {
  return state == DS::recording || state == DS::silenceWarning || state == DS::durationWarning;
}

bool isCommandDetected(const std::optional<app::TransientPillState>& notice) {
  return notice && std::holds_alternative<app::TransientPillState::CommandDetected>(notice->value);
}

double wallSeconds(runtime::WallTime time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}
}  // namespace

PillModel::PillModel(runtime::Executor& main, std::shared_ptr<foundation::DiagnosticLog> log,
                     PillAppStateView& app)
    : main_(main), app_(app), animator_(main), engine_(main, std::move(log), view_, *this, [this](DS state) {
        return pillHeight(state, inputs_, view_.pillErrorMeasuredHeight, view_.statusRowMeasuredHeight);
      }) {
  inputs_ = app_.inputs();
  view_.reduceMotion = app_.reduceMotion();
  barsTime_ = wallSeconds(main_.clock().now());
  animator_.onFrame = [this] { changed(); };
  animator_.animate(channelOf(PillChannel::level), app_.level(), std::nullopt);
  inputsSubscription_ = app_.observeInputs([this] { scheduleRecompute(); });
  levelSubscription_ = app_.observeLevel([this] {
    animator_.animate(
        channelOf(PillChannel::level), app_.level(),
        view_.reduceMotion ? PillCurve{} : PillCurve{design::AnimationPresets::pillInteractive});
    changed();
  });
}

PillModel::~PillModel() {
  *alive_ = false;
  if (barsTimer_) barsTimer_->invalidate();
  if (countdownTimer_) countdownTimer_->invalidate();
}

double PillModel::presentedLevel() const {
  return std::clamp(animator_.value(channelOf(PillChannel::level)), 0.0, 1.0);
}

void PillModel::appear() {
  inputs_ = app_.inputs();
  view_.reduceMotion = app_.reduceMotion();
  // A pill hidden at rest appears with the capture already running: its mode comes from the
  // recording, as it would have had the pill been on screen when the recording began.
  if (inputs_.state == app::State::recording) view_.recordingIsPTT = inputs_.isPTTRecording;
  if (inputs_.state == app::State::transcribing) view_.pttTranscribing = inputs_.isPTTRecording;
  const DS target = displayState(inputs_);
  engine_.handleAppear(target);
  if (target == DS::recording)
    engine_.write(PillField::showLockIcon, view_.recordingIsPTT ? 0 : 1, std::nullopt);
  refreshCapturePresentation(view_, inputs_);
  shown_ = true;
  updateSizes(false);
  updateTimers();
  changed();
}

void PillModel::disappear() {
  engine_.handleDisappear();
  shown_ = false;
  updateTimers();
}

void PillModel::scheduleRecompute() {
  if (recomputePosted_) return;
  recomputePosted_ = true;
  main_.post([this, alive = std::weak_ptr(alive_)] {
    if (alive.lock()) recompute();
  });
}

void PillModel::recompute() {
  recomputePosted_ = false;
  const PillInputs old = std::exchange(inputs_, app_.inputs());
  view_.reduceMotion = app_.reduceMotion();
  applyObservers(old);
  updateSizes(!view_.reduceMotion);
  updateTimers();
  changed();
}

void PillModel::applyObservers(const PillInputs& old) {
  PillViewState before = view_;
  const bool oldNotch = commandNotchCondition(before, old);
  const DS target = displayState(inputs_);
  if (shown_ && target != displayState(old)) engine_.startTransition(target);
  if (old.pillErrorState != inputs_.pillErrorState) view_.pillErrorMeasuredHeight.reset();
  if (old.assistantTurnAnswerState != inputs_.assistantTurnAnswerState)
    app_.actions().publishViewedAnswerMessage(
        answerStateChanged(old.assistantTurnAnswerState, inputs_.assistantTurnAnswerState, answerCard_));
  if (old.state != inputs_.state) {
    if (inputs_.state == app::State::recording) {
      refreshCapturePresentation(view_, inputs_);
      view_.recordingIsPTT = inputs_.isPTTRecording;
    } else if (inputs_.state == app::State::transcribing) {
      refreshCapturePresentation(view_, inputs_);
      if (view_.recordingIsPTT) view_.pttTranscribing = true;
    }
  }
  if (old.currentDestination != inputs_.currentDestination && isCapturingState(inputs_.state))
    refreshCapturePresentation(view_, inputs_);
  if (old.transientFeedback != inputs_.transientFeedback && isCommandDetected(inputs_.transientFeedback) &&
      isCapturingState(inputs_.state))
    refreshCapturePresentation(view_, inputs_);
  if (old.isPTTRecording != inputs_.isPTTRecording && inputs_.state == app::State::recording) {
    const bool wasPTT = std::exchange(view_.recordingIsPTT, inputs_.isPTTRecording);
    if (wasPTT && !inputs_.isPTTRecording) {
      if (view_.reduceMotion) {
        engine_.write(PillField::showLockIcon, 1, std::nullopt);
      } else {
        main_.postAfter(80ms, [this, alive = std::weak_ptr(alive_)] {
          if (alive.lock()) engine_.write(PillField::showLockIcon, 1, PillCurves::lockReveal);
        });
      }
    }
  }
  updateNotch(oldNotch);
}

void PillModel::updateNotch(bool oldCondition) {
  const bool condition = commandNotchCondition(view_, inputs_);
  if (condition == oldCondition) return;
  if (condition) {
    if (view_.reduceMotion) {
      engine_.write(PillField::commandNotchVisible, 1, std::nullopt);
      return;
    }
    main_.postAfter(70ms, [this, alive = std::weak_ptr(alive_)] {
      if (alive.lock()) engine_.write(PillField::commandNotchVisible, 1, PillCurves::resizeSpring);
    });
  } else if (view_.commandNotchVisible) {
    engine_.write(PillField::commandNotchVisible, 0, springUnlessReduced(PillCurves::resizeSpring));
  }
}

PillCurve PillModel::springUnlessReduced(const PillCurve& curve) const {
  return view_.reduceMotion ? PillCurve{} : curve;
}

void PillModel::write(PillField field, double value, const PillCurve& curve) {
  if (field == PillField::renderedState) {
    animator_.animate(channelOf(field), value, std::nullopt);
    renderedStateChanged(lastRendered_, view_.renderedState);
    lastRendered_ = view_.renderedState;
    updateSizes(curve.has_value() && !view_.reduceMotion);
    updateTimers();
  } else {
    animator_.animate(channelOf(field), value, springUnlessReduced(curve));
  }
  changed();
}

void PillModel::renderedStateChanged(DisplayState old, DisplayState now) {
  if (old == now) return;
  if (leavesRecording(old) && !leavesRecording(now)) {
    view_.recordingIsPTT = false;
    engine_.write(PillField::showLockIcon, 0, std::nullopt);
  }
  if (old == DS::transcribing && now != DS::transcribing) view_.pttTranscribing = false;
  if (now != DS::recording && view_.commandNotchVisible)
    engine_.write(PillField::commandNotchVisible, 0, springUnlessReduced(PillCurves::resizeSpring));
}

void PillModel::updateSizes(bool animated) {
  const PillCurve spring = animated ? PillCurves::resizeSpring : PillCurve{};
  const DS rendered = view_.renderedState;
  auto retarget = [this](PillChannel channel, double target, const PillCurve& curve) {
    if (animator_.target(channelOf(channel), std::nan("")) != target)
      animator_.animate(channelOf(channel), target, curve);
  };
  retarget(PillChannel::pillWidth, pillWidth(rendered), spring);
  retarget(PillChannel::pillHeight,
           pillHeight(rendered, inputs_, view_.pillErrorMeasuredHeight, view_.statusRowMeasuredHeight),
           spring);
  retarget(PillChannel::surfaceHeight,
           surfaceHeight(rendered, view_.pillErrorMeasuredHeight, view_.statusRowMeasuredHeight), spring);
  retarget(PillChannel::previewShown,
           showsLivePreview(view_, inputs_) && livePreviewFits(rendered, inputs_) ? 1 : 0, spring);
  const PillCurve hover = view_.reduceMotion ? PillCurve{} : PillCurve{design::AnimationPresets::pillIcon};
  retarget(PillChannel::hoverControls, showsHoverControls(view_) ? 1 : 0, hover);
  const PillCurve canvas =
      view_.reduceMotion ? PillCurve{} : PillCurve{design::AnimationPresets::dashboardSpring};
  retarget(PillChannel::calloutOpacity, showsCalloutCard(view_, inputs_) ? 1 : 0, canvas);
  retarget(PillChannel::pillOpacity, isPillHidden(view_, inputs_) ? 0 : 1, canvas);
}

void PillModel::updateTimers() {
  // The frame timeline: level bars while recording, spinners while they turn.
  const auto content = stateContent(view_.renderedState, inputs_);
  const bool capturing =
      content.kind == StateContent::Kind::capture &&
      (inputs_.state == app::State::recording || inputs_.state == app::State::transcribing);
  const bool spinning = content.kind == StateContent::Kind::spinner || content.row.leadingSpinner;
  // The answer card moves while its skeleton shimmers or its follow-up footer shows bars or a spinner.
  const bool answerMoving =
      content.kind == StateContent::Kind::answerCard &&
      (inputs_.assistantTurnFollowUpState ||
       answerBody(inputs_.assistantTurnAnswerState, inputs_.assistantTurnFollowUpState, answerCard_).loading);
  const bool bars = shown_ && (capturing || spinning || answerMoving);
  if (bars && !barsTimer_) {
    barsTimer_ =
        main_.scheduleRepeating(std::chrono::nanoseconds(1'000'000'000 / 60), [this](runtime::Timer&) {
          barsTime_ = wallSeconds(main_.clock().now());
          changed();
        });
  } else if (!bars && barsTimer_) {
    barsTimer_->invalidate();
    barsTimer_.reset();
  }
  const bool countdown = shown_ && calloutCard(view_, inputs_) == CalloutCard::durationWarning;
  if (countdown && !countdownTimer_) {
    countdownTimer_ = main_.scheduleRepeating(1s, [this](runtime::Timer&) { changed(); });
  } else if (!countdown && countdownTimer_) {
    countdownTimer_->invalidate();
    countdownTimer_.reset();
  }
}

void PillModel::changed() {
  if (onChange) onChange();
}

void PillModel::setHovering(bool hovering) {
  if (view_.isHovering == hovering) return;
  view_.isHovering = hovering;
  updateSizes(!view_.reduceMotion);
  updateTimers();
  changed();
}

void PillModel::recordPillErrorHeight(double height) {
  const double rounded = std::ceil(height);
  if (rounded <= 0 || view_.pillErrorMeasuredHeight == rounded) return;
  view_.pillErrorMeasuredHeight = rounded;
  updateSizes(!view_.reduceMotion);
  changed();
}

void PillModel::recordStatusRowHeight(std::optional<double> height) {
  if (height) height = std::ceil(*height);
  if (view_.statusRowMeasuredHeight == height) return;
  view_.statusRowMeasuredHeight = height;
  updateSizes(!view_.reduceMotion);
  changed();
}

void PillModel::tapStatusRow() {
  switch (stateContent(view_.renderedState, inputs_).row.tap) {
    case RowTap::none:
      return;
    case RowTap::retryModelWarmup:
      app_.actions().retryModelWarmup("pill_retry", false);
      return;
    case RowTap::retryFailedTranscription:
      app_.actions().retryFailedTranscription();
      return;
    case RowTap::retryAudio:
      app_.actions().retryAudioFromPill();
      return;
  }
}

void PillModel::tapCancel() { app_.actions().dismissPillErrorOrCancel(); }

void PillModel::tapStop() {
  if (app_.inputs().state == app::State::recording) app_.actions().stopRecordingAndTranscribe();
}

void PillModel::tapCard() { app_.actions().focusPillForCardTap(); }

void PillModel::dismissError() { app_.actions().dismissPillError(); }

void PillModel::performErrorAction() { app_.actions().performPillErrorAction(); }

void PillModel::calloutAction(CalloutAction action) {
  auto& actions = app_.actions();
  switch (action) {
    case CalloutAction::allowMicrophone:
      actions.allowMicrophoneAccess();
      return;
    case CalloutAction::allowAccessibility:
      actions.allowAccessibilityAccess();
      return;
    case CalloutAction::quit:
      actions.terminate();
      return;
    case CalloutAction::openSettings:
      actions.openFormattingSettings();
      return;
    case CalloutAction::dismiss:
      actions.dismissTransientNotice();
      return;
  }
}

void PillModel::menuAction(PillMenuItem::Kind item) {
  auto& actions = app_.actions();
  switch (item) {
    case PillMenuItem::Kind::hide:
      actions.applyPillVisible(false);
      return;
    case PillMenuItem::Kind::copyLastDictation:
      if (const auto text = app_.inputs().lastTranscription) actions.copyTextToPasteboard(*text);
      return;
    case PillMenuItem::Kind::quit:
      actions.terminate();
      return;
    case PillMenuItem::Kind::divider:
      return;
  }
}

void PillModel::setAnswerIndex(int index) {
  if (index == answerCard_.messageIndex) return;
  answerCard_.messageIndex = index;
  app_.actions().publishViewedAnswerMessage(viewedMessageID(inputs_.assistantTurnAnswerState, index));
  changed();
}

void PillModel::showPreviousAnswer() {
  setAnswerIndex(previousMessageIndex(inputs_.assistantTurnAnswerState, answerCard_.messageIndex));
}

void PillModel::showNextAnswer() {
  setAnswerIndex(nextMessageIndex(inputs_.assistantTurnAnswerState, answerCard_.messageIndex));
}

namespace {
void toggleMember(std::set<std::string>& set, const std::string& id) {
  if (!set.erase(id)) set.insert(id);
}
}  // namespace

void PillModel::togglePromptExpansion(const std::string& id) {
  toggleMember(answerCard_.expandedPromptIDs, id);
  changed();
}

void PillModel::toggleSelectionExpansion(const std::string& id) {
  toggleMember(answerCard_.expandedSelectionIDs, id);
  changed();
}

void PillModel::copyAnswer() {
  const auto text = answerCopyText(inputs_.assistantTurnAnswerState, answerCard_.messageIndex);
  if (!text) return;
  app_.actions().copyTextToPasteboard(*text);
  answerCard_.copied = true;
  changed();
  // Each copy ends its own confirmation; an earlier one is not pushed back.
  main_.postAfter(std::chrono::milliseconds(1400), [this, alive = std::weak_ptr(alive_)] {
    if (!alive.lock()) return;
    answerCard_.copied = false;
    changed();
  });
}

void PillModel::copySelectedText(const std::string& text) {
  if (!text.empty()) app_.actions().copyTextToPasteboard(text);
}

std::optional<std::string> PillModel::shownReason() const {
  if (view_.renderedState == DisplayState::pillError && inputs_.pillErrorState) {
    const auto& error = *inputs_.pillErrorState;
    if (error.title.empty() || error.body.empty()) return error.title + error.body;
    return error.title + "\n" + error.body;
  }
  if (view_.renderedState == DisplayState::transcribing && view_.statusRowMeasuredHeight)
    return captureRow(view_, inputs_).statusMessage;
  return std::nullopt;
}

void PillModel::copyShownReason() {
  if (const auto reason = shownReason(); reason && !reason->empty())
    app_.actions().copyTextToPasteboard(*reason);
}

void PillModel::openAnswerLink(const std::string& url) {
  // The answer comes from a server: only links a browser or mail program handles open.
  std::string scheme = url.substr(0, url.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (url.find(':') == std::string::npos || (scheme != "https" && scheme != "http" && scheme != "mailto"))
    return;
  app_.actions().openLink(url);
}

void PillModel::pressReviewKey(app::ReviewKey key) { app_.actions().handleReviewKey(key); }

void PillModel::insertAnswer() {
  if (auto insert = answerInsert(inputs_.assistantTurnAnswerState, answerCard_.messageIndex))
    app_.actions().confirmAskDraft(std::move(insert->messageID), std::move(insert->text));
}

void PillModel::dismissAnswer() { app_.actions().dismissAssistantAnswer(); }

void PillModel::askFollowUp() { app_.actions().handleAskRewriteClick(); }

void PillModel::enableScreenAccess() { app_.actions().showSetupWindow(); }

void PillModel::cancelFollowUp() { app_.actions().cancelRecordingFromPill(); }

void PillModel::submitFollowUp() { app_.actions().stopRecordingFromPill(); }

}  // namespace tavrin::ui::pill
