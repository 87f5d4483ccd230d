#pragma once
// What the recording session asks of the flows around it that are not part of the app
// state yet: the transcription pipeline that takes a stopped capture, the live preview,
// the post-capture idle timers, the watchdog's time-out, the Ask loading card and the
// account's capture-readiness check. Tests install a recording fake. Main executor only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/CaptureIntent.h"
#include "app/state/PillErrorState.h"
#include "runtime/Clock.h"
#include "shortcuts/HotkeyAction.h"

namespace tavrin::app {

class AppState;

// One capture's samples on their way to transcription.
struct TranscriptionHandOff {
  std::vector<float> samples;
  std::optional<std::string> backupID;
  CaptureIntent intent;
  // Absent for a retry of kept audio: its result is applied whatever came since.
  std::optional<std::uint64_t> captureEpoch;
  bool isRetry = false;
  std::optional<runtime::WallTime> stopTime;
};

class SessionNeighbours {
 public:
  virtual ~SessionNeighbours() = default;
  // Runs the pipeline for the capture; it resets the capture state when it ends.
  virtual void runTranscriptionPipeline(AppState& state, TranscriptionHandOff handOff) = 0;
  virtual void stopLiveTranscriptPreview(AppState& state, bool keepAsFinal, bool clear,
                                         std::string_view reason) = 0;
  virtual void requestInitialLivePreviewDecode(AppState& state, std::size_t sampleCount) = 0;
  virtual void schedulePostCaptureIdleTimers(AppState& state) = 0;
  virtual void handleTranscriptionWatchdogTimeout(AppState& state) = 0;
  virtual void presentAskLoadingAtRelease(AppState& state, const CaptureIntent& intent) = 0;
  // None when a capture for the action may start.
  virtual std::optional<RecordingGateFailure> recordingGateFailure(AppState& state,
                                                                   shortcuts::HotkeyAction action) = 0;
};

// The app state's own flows: its dictation pipeline, live preview, idle timers, watchdog end,
// Ask card and the account's capture gate.
class AppStateSessionNeighbours final : public SessionNeighbours {
 public:
  void runTranscriptionPipeline(AppState& state, TranscriptionHandOff handOff) override;
  void stopLiveTranscriptPreview(AppState& state, bool keepAsFinal, bool clear,
                                 std::string_view reason) override;
  void requestInitialLivePreviewDecode(AppState& state, std::size_t sampleCount) override;
  void schedulePostCaptureIdleTimers(AppState& state) override;
  void handleTranscriptionWatchdogTimeout(AppState& state) override;
  void presentAskLoadingAtRelease(AppState& state, const CaptureIntent& intent) override;
  std::optional<RecordingGateFailure> recordingGateFailure(AppState& state,
                                                           shortcuts::HotkeyAction action) override;
};

}  // namespace tavrin::app
