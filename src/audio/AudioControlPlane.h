#pragma once
// The application's record of capture routing between and during captures: topology and
// start-attempt generations, the current capture's startup phase, the route of the current or
// last capture and why the last one failed. Owns no device and starts nothing. Main executor
// only; it has no lock.

#include <cstdint>
#include <optional>

#include "audio/AudioRoute.h"
#include "runtime/Clock.h"

namespace tavrin::audio {

class AudioControlPlane {
 public:
  explicit AudioControlPlane(const runtime::Clock& clock = runtime::SystemClock::shared()) : clock_(clock) {}

  std::uint64_t topologyGeneration() const { return topologyGeneration_; }
  std::uint64_t preflightGeneration() const { return preflightGeneration_; }
  std::uint64_t captureStartGeneration() const { return captureStartGeneration_; }
  CaptureStartupPhase startupPhase() const { return startupPhase_; }
  const std::optional<runtime::WallTime>& lastTopologyChangeAt() const { return lastTopologyChangeAt_; }
  const std::optional<AudioRouteSnapshot>& routeSnapshot() const { return routeSnapshot_; }
  const std::optional<AudioFailureReason>& lastFailureReason() const { return lastFailureReason_; }

  void clearFailure();
  // Returns the new start generation, also stored in the kept snapshot.
  std::uint64_t beginCaptureStart(AudioRouteSnapshot snapshot);
  void markRecording(const std::optional<AudioRouteDiagnostics>& diagnostics,
                     const std::optional<AudioInputDeviceInfo>& actualDevice);
  void recordTopologyChange();
  // `recovering`, `arming` or `idle`.
  void enterPhase(CaptureStartupPhase phase);
  void recordFailure(AudioFailureReason reason);
  void resetRoute();
  void replaceRouteSnapshot(AudioRouteSnapshot snapshot) { routeSnapshot_ = std::move(snapshot); }

 private:
  const runtime::Clock& clock_;
  std::uint64_t topologyGeneration_ = 0;
  std::uint64_t preflightGeneration_ = 0;
  std::uint64_t captureStartGeneration_ = 0;
  CaptureStartupPhase startupPhase_ = CaptureStartupPhase::idle;
  std::optional<runtime::WallTime> lastTopologyChangeAt_;
  std::optional<AudioRouteSnapshot> routeSnapshot_;
  std::optional<AudioFailureReason> lastFailureReason_;
};

}  // namespace tavrin::audio
