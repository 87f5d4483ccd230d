// One capture start attempt: wait for the route to settle, resolve it, register the start
// with the control plane and start the recorder, then hand over to arming. A failure is
// classified and retried once after 1 s when the route was unstable; otherwise the capture
// ends with the failure's card. The attempt abandons itself quietly whenever its capture
// moved on during a wait, and then touches only what it owns.
#include <exception>

#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionFormat.h"
#include "app/state/AppStateEnums.h"
#include "app/state/PillErrorState.h"
#include "runtime/Cancellation.h"
#include "runtime/Sleep.h"

namespace tavrin::app {

namespace {

namespace fmt = session_format;
using Reason = audio::AudioFailureReason::Kind;

constexpr runtime::Duration kRetryBackoff = std::chrono::seconds(1);
constexpr std::int32_t kAudioUnitInitializationFailed = -10875;

audio::AudioFailureReason reasonFor(Reason kind) { return {kind, std::nullopt}; }

audio::AudioFailureReason classifyRecorderError(const audio::RecorderError& error) {
  using Kind = audio::RecorderError::Kind;
  switch (error.kind()) {
    case Kind::osStatus:
      return reasonFor(error.status() == kAudioUnitInitializationFailed
                           ? Reason::engineStartFailedUnstableRoute
                           : Reason::engineStartedNoBuffers);
    case Kind::noInputDevice:
      return reasonFor(Reason::noInputDevice);
    case Kind::engineStartTimedOut:
    case Kind::staleHardwareFormat:
      return reasonFor(Reason::engineStartFailedUnstableRoute);
    case Kind::inputDeviceBindingFailed:
    case Kind::formatCreationFailed:
    case Kind::converterCreationFailed:
      break;
  }
  return reasonFor(Reason::engineStartedNoBuffers);
}

std::string failureReasonText(const audio::AudioFailureReason& reason) {
  switch (reason.kind) {
    case Reason::intendedDeviceUnavailable:
      return "intendedDeviceUnavailable(" + reason.deviceName.value_or("nil") + ")";
    case Reason::preflightInterruptedByTopology:
      return "preflightInterruptedByTopology";
    case Reason::engineStartFailedUnstableRoute:
      return "engineStartFailedUnstableRoute";
    case Reason::engineStartedNoBuffers:
      return "engineStartedNoBuffers";
    case Reason::captureCancelledByRouteChange:
      return "captureCancelledByRouteChange";
    case Reason::noInputDevice:
      return "noInputDevice";
  }
  return "unknown";
}

std::string errorDescription(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const audio::RecorderError& recorderError) {
    return recorderError.errorDescription();
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
  }
  return "unknown error";
}

bool isBindingFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const audio::RecorderError& recorderError) {
    return recorderError.kind() == audio::RecorderError::Kind::inputDeviceBindingFailed;
  } catch (...) {
  }
  return false;
}

std::optional<audio::AudioDeviceID> boundDeviceFor(const audio::AudioRouteSnapshot& route) {
  using Policy = audio::CaptureRoutePolicy;
  if (route.routePolicy == Policy::automaticSystemDefault || route.routePolicy == Policy::systemDefault)
    return std::nullopt;
  if (!route.actualRouteDevice) return std::nullopt;
  return route.actualRouteDevice->id;
}

}  // namespace

// A recorder error is judged by its case, never by its description.
audio::AudioFailureReason CaptureSession::classifyCaptureStartError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const CaptureRouteResolutionError& routeError) {
    if (routeError.kind() == CaptureRouteResolutionError::Kind::noInputDevice)
      return reasonFor(Reason::noInputDevice);
    return audio::AudioFailureReason::intendedDeviceUnavailable(routeError.deviceName());
  } catch (const audio::RecorderError& recorderError) {
    return classifyRecorderError(recorderError);
  } catch (const std::exception& other) {
    if (std::string_view(other.what()).find("-10875") != std::string_view::npos)
      return reasonFor(Reason::engineStartFailedUnstableRoute);
  } catch (...) {
  }
  return reasonFor(Reason::engineStartedNoBuffers);
}

void CaptureSession::spawnCaptureStartTask(CaptureStartInputs inputs) {
  spawnCaptureTask(
      [inputs = std::move(inputs)](CaptureSession& self) { return self.runCaptureStartAttempt(inputs); });
}

void CaptureSession::abandonStaleStartAttempt(const std::optional<foundation::Uuid>& attemptID,
                                              std::string_view reason) {
  stopRecorderForStaleAttempt(attemptID);
  if (attemptID) audioInput_.endSystemOutputMuting(*attemptID, reason);
  // The startup fields belong to whichever recording runs now.
  if (state_.get() == State::recording) return;
  progress_.engineStartInFlight = false;
  progress_.deferredStop = false;
  recordingStartupState_ = RecordingStartupState::inactive;
  controlPlane_.enterPhase(audio::CaptureStartupPhase::idle);
}

runtime::Task<> CaptureSession::runCaptureStartAttempt(CaptureStartInputs inputs) {
  auto isStale = [this, &inputs] { return inputs.attemptID && recordingAttemptID_ != inputs.attemptID; };
  if (isStale()) {
    abandonStaleStartAttempt(inputs.attemptID, "stale_start_attempt");
    co_return;
  }
  progress_.recordingStartRetryOrdinal = inputs.retryOrdinal;
  const auto& clock = main_.clock();
  const auto waitStart = clock.monotonicNow();
  auto settle = waitForCaptureRouteToSettle("capture_start:" + inputs.contextText());
  co_await settle;
  const auto routeQuietWaitMs = fmt::roundedMilliseconds(clock.monotonicNow() - waitStart);

  std::optional<audio::AudioRouteSnapshot> route;
  std::exception_ptr failure;
  try {
    auto resolution = resolveCaptureRoute();
    route = co_await resolution;
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever the wait ended with, a capture that moved on is no longer ours to change.
  if (isStale()) {
    abandonStaleStartAttempt(inputs.attemptID, "stale_start_attempt");
    co_return;
  }
  if (failure) {
    auto handling = handleCaptureStartFailure(std::move(inputs), failure, std::nullopt, routeQuietWaitMs);
    co_await handling;
    co_return;
  }
  log_.info("recording.route_resolved", "Resolved capture route for recording", "audio",
            captureDiagnosticsMetadata(
                [&] {
                  auto metadata = audioInput_.routeDiagnosticsMetadata(route);
                  metadata.emplace("context", inputs.contextText());
                  metadata.emplace("retryOrdinal", std::to_string(inputs.retryOrdinal));
                  metadata.emplace("routeQuietWaitMs", std::to_string(routeQuietWaitMs));
                  return metadata;
                }(),
                activeCaptureIntent_));
  const auto generation = controlPlane_.beginCaptureStart(*route);
  if (state_.get() != State::recording) {
    abandonStaleStartAttempt(inputs.attemptID, "stale_start_attempt");
    co_return;
  }

  if (recorder_->hasLiveUnit() && !audioInput_.canReuseWarmEngine(*route))
    audioInput_.discardWarmEngineForCapture("route_mismatch");
  StartedCapture started{inputs,
                         *route,
                         generation,
                         audioInput_.canReuseWarmEngine(*route),
                         routeQuietWaitMs,
                         clock.monotonicNow(),
                         boundDeviceFor(*route)};
  const auto& device = routeDevice(*route);
  monitor_.recorderStartAttemptID = inputs.attemptID;
  monitor_.recorderStartedByAttempt = true;
  try {
    auto start =
        recorder_->startRecording(device.isBuiltIn, device.isBluetooth, started.boundInputDeviceID, false);
    co_await start;
  } catch (...) {
    failure = std::current_exception();
  }
  if (isStale() || state_.get() != State::recording) {
    abandonStaleStartAttempt(inputs.attemptID, "start_completed_after_cancel");
    co_return;
  }
  if (failure) {
    auto handling = handleCaptureStartFailure(std::move(inputs), failure, route, routeQuietWaitMs);
    co_await handling;
    co_return;
  }
  handleCaptureEngineStarted(std::move(started));
}

runtime::Task<> CaptureSession::handleCaptureStartFailure(CaptureStartInputs inputs, std::exception_ptr error,
                                                          std::optional<audio::AudioRouteSnapshot> route,
                                                          std::int64_t routeQuietWaitMs) {
  auto reason = classifyCaptureStartError(error);
  if (route && route->routePolicy == audio::CaptureRoutePolicy::automaticBuiltInFallback &&
      isBindingFailure(error)) {
    auto metadata = audioInput_.routeDiagnosticsMetadata(route);
    metadata.emplace("retryOrdinal", std::to_string(inputs.retryOrdinal));
    log_.error("audio.input.automatic_fallback.direct_bind_failed",
               "Automatic built-in fallback failed while binding Tavrin-only input route", "audio",
               captureDiagnosticsMetadata(std::move(metadata), activeCaptureIntent_));
    const bool named = route->actualRouteDevice || route->systemDefaultDevice;
    reason =
        audio::AudioFailureReason::intendedDeviceUnavailable(named ? routeDevice(*route).name : "Unknown");
  }
  auto keyReleased = [this, &inputs] {
    return inputs.mode == RecordingMode::ptt && (progress_.deferredStop || !neighbours_.triggerKeyIsDown());
  };
  const bool released = keyReleased();
  if (released) progress_.deferredStop = true;
  const bool unstable = reason.kind == Reason::engineStartFailedUnstableRoute;
  const bool retry = unstable && inputs.retryOrdinal < 1 && !released;
  const char* suppressed = !unstable  ? "non_retriable_failure"
                           : released ? "ptt_released_before_armed"
                           : retry    ? "none"
                                      : "retry_budget_exhausted";
  auto metadata = audioInput_.routeDiagnosticsMetadata(route);
  metadata.emplace("context", inputs.contextText());
  metadata.emplace("retryOrdinal", std::to_string(inputs.retryOrdinal));
  metadata.emplace("routeQuietWaitMs", std::to_string(routeQuietWaitMs));
  metadata.emplace("failureReason", failureReasonText(reason));
  metadata.emplace("pttReleasedBeforeArmed", fmt::flag(released));
  metadata.emplace("retrySuppressedReason", suppressed);
  metadata.emplace("error", errorDescription(error));
  log_.error("recording.start_failed", "Failed to start recording", "audio",
             captureDiagnosticsMetadata(std::move(metadata), activeCaptureIntent_));
  stopRecorderFully();
  audioInput_.clearWarmEngineRoute();
  if (!retry) {
    endFailedCaptureStart(reason);
    co_return;
  }

  controlPlane_.enterPhase(audio::CaptureStartupPhase::recovering);
  progress_.engineStartInFlight = true;
  recordingStartupState_ = RecordingStartupState::arming;
  progress_.recordingStartedAt.reset();
  progress_.recordingRequestedAt = inputs.requestedAt;
  state_ = State::recording;
  setRecordingMode(inputs.mode);
  pillPresenter_.updatePillWindowVisibility();
  const int previousOrdinal = inputs.retryOrdinal;
  inputs.retryOrdinal = previousOrdinal + 1;
  progress_.recordingStartRetryOrdinal = inputs.retryOrdinal;
  log_.info("recording.retry_requested", "Retrying recording start after unstable route failure", "app",
            captureDiagnosticsMetadata({{"context", inputs.contextText()},
                                        {"retryOrdinal", std::to_string(inputs.retryOrdinal)},
                                        {"previousRetryOrdinal", std::to_string(previousOrdinal)},
                                        {"previousFailureReason", failureReasonText(reason)}},
                                       activeCaptureIntent_));
  try {
    auto backoff = runtime::sleep(kRetryBackoff);
    co_await backoff;
  } catch (const runtime::CancellationError&) {
  }
  const bool stale = inputs.attemptID && recordingAttemptID_ != inputs.attemptID;
  if (state_.get() != State::recording || recordingStartupState_ != RecordingStartupState::arming || stale)
    co_return;
  if (keyReleased()) {
    log_.info("recording.retry_suppressed",
              "Recording start retry suppressed because PTT was released before audio armed", "app",
              captureDiagnosticsMetadata({{"context", inputs.contextText()},
                                          {"retryOrdinal", std::to_string(inputs.retryOrdinal)},
                                          {"retrySuppressedReason", "ptt_released_before_armed"},
                                          {"pttReleasedBeforeArmed", "true"}},
                                         activeCaptureIntent_));
    endFailedCaptureStart(reason);
    co_return;
  }
  spawnCaptureStartTask(std::move(inputs));
}

void CaptureSession::endFailedCaptureStart(const audio::AudioFailureReason& reason) {
  progress_.engineStartInFlight = false;
  recordingStartupState_ = RecordingStartupState::inactive;
  state_ = State::ready;
  setRecordingMode(RecordingMode::none);
  progress_.deferredStop = false;
  stopLevelMonitoring();
  resetCaptureState(false, true);
  presentCaptureStartFailure(reason);
}

void CaptureSession::presentCaptureStartFailure(const audio::AudioFailureReason& reason) {
  controlPlane_.recordFailure(reason);
  neighbours_.setErrorMessage(reason.userMessage());
  pillPresenter_.presentPillError(pillErrorForCaptureStartFailure(reason));
}

}  // namespace tavrin::app
