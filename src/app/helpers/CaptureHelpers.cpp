// Stateless helpers of the capture and live-preview flows: joining preview texts and
// classifying a failed capture start.
#include <exception>

#include "app/AppState.h"
#include "foundation/UnicodeText.h"

namespace tavrin::app {

namespace {

constexpr std::int32_t kAudioUnitInitializationFailed = -10875;

audio::AudioFailureReason reasonFor(audio::AudioFailureReason::Kind kind) { return {kind, std::nullopt}; }

audio::AudioFailureReason classifyRecorderError(const audio::RecorderError& error) {
  using Kind = audio::RecorderError::Kind;
  using Reason = audio::AudioFailureReason::Kind;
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

}  // namespace

std::string AppState::joinLivePreviewTexts(std::string_view leading, std::string_view following) {
  const auto first = foundation::trimmed(leading);
  const auto second = foundation::trimmed(following);
  if (first.empty()) return std::string(second);
  if (second.empty()) return std::string(first);
  std::string joined(first);
  joined += ' ';
  joined += second;
  return joined;
}

// A recorder error is judged by its case, never by its description.
audio::AudioFailureReason AppState::classifyCaptureStartError(std::exception_ptr error) {
  using Reason = audio::AudioFailureReason::Kind;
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

}  // namespace tavrin::app
