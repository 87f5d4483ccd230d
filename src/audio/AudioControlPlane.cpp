#include "audio/AudioControlPlane.h"

#include <cassert>

namespace tavrin::audio {

std::string AudioFailureReason::userMessage() const {
  switch (kind) {
    case Kind::intendedDeviceUnavailable:
      if (!deviceName || deviceName->empty())
        return "Selected microphone is unavailable. Choose another microphone or switch to System Default.";
      return *deviceName + " is unavailable. Choose another microphone or switch to System Default.";
    case Kind::preflightInterruptedByTopology:
      return "Microphone changed while getting ready. Retrying.";
    case Kind::engineStartFailedUnstableRoute:
      return "Microphone is still settling after an input change. Try again.";
    case Kind::engineStartedNoBuffers:
      return "Microphone started but did not deliver audio. Try again.";
    case Kind::captureCancelledByRouteChange:
      return "Audio input changed during recording. Recording stopped.";
    case Kind::noInputDevice:
      return "No microphone detected. Connect a microphone and try again.";
  }
  return {};
}

void AudioControlPlane::clearFailure() {
  lastFailureReason_.reset();
  if (startupPhase_ == CaptureStartupPhase::failed) startupPhase_ = CaptureStartupPhase::idle;
}

std::uint64_t AudioControlPlane::beginCaptureStart(AudioRouteSnapshot snapshot) {
  ++captureStartGeneration_;
  startupPhase_ = CaptureStartupPhase::starting;
  snapshot.captureStartGeneration = captureStartGeneration_;
  routeSnapshot_ = std::move(snapshot);
  return captureStartGeneration_;
}

void AudioControlPlane::markRecording(const std::optional<AudioRouteDiagnostics>& diagnostics,
                                      const std::optional<AudioInputDeviceInfo>& actualDevice) {
  startupPhase_ = CaptureStartupPhase::recording;
  lastFailureReason_.reset();
  if (!routeSnapshot_) return;
  if (actualDevice) routeSnapshot_->actualRouteDevice = actualDevice;
  if (diagnostics) {
    routeSnapshot_->actualSampleRate = diagnostics->sampleRate;
    routeSnapshot_->actualChannelCount = diagnostics->channelCount;
  }
}

void AudioControlPlane::recordTopologyChange() {
  ++topologyGeneration_;
  lastTopologyChangeAt_ = clock_.now();
}

void AudioControlPlane::enterPhase(CaptureStartupPhase phase) {
  assert(phase == CaptureStartupPhase::recovering || phase == CaptureStartupPhase::arming ||
         phase == CaptureStartupPhase::idle);
  startupPhase_ = phase;
}

void AudioControlPlane::recordFailure(AudioFailureReason reason) {
  startupPhase_ = CaptureStartupPhase::failed;
  lastFailureReason_ = std::move(reason);
}

void AudioControlPlane::resetRoute() {
  startupPhase_ = CaptureStartupPhase::idle;
  lastFailureReason_.reset();
  routeSnapshot_.reset();
}

}  // namespace tavrin::audio
