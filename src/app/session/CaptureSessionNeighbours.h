#pragma once
// What the capture session's own flows ask of the concerns around them: the shortcuts'
// toggle flag, the live preview, the process snapshot around a capture, the sound cues, and
// what a capture's flows ask of the rest: the speech model's warm-up, the status lines and
// the hand-offs still the app state's.
// AppStateCaptureSessionNeighbours forwards to the app state. Main executor only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/session/SessionNeighbours.h"
#include "app/state/AppStateEnums.h"
#include "app/state/CaptureIntent.h"
#include "app/state/PillErrorState.h"
#include "app/state/TransientPillState.h"
#include "audio/AudioRoute.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/Uuid.h"
#include "runtime/Clock.h"

namespace tavrin::app {

class AppState;
struct CaptureStartInputs;

class CaptureSessionNeighbours {
 public:
  virtual ~CaptureSessionNeighbours() = default;
  // The key listener's toggle flag follows the recording mode.
  virtual void syncToggleRecordingFlag() = 0;
  // The live preview.
  virtual void stopLiveTranscriptPreview(bool keepAsFinal, bool clear, std::string_view reason) = 0;
  virtual void requestInitialLivePreviewDecode(std::size_t sampleCount) = 0;
  // A capture finished: the process snapshot goes back to its resting pace.
  virtual void captureFinished() = 0;
  virtual void playSoundCue(std::string_view name, float volume) = 0;

  // ---- What a capture's start, stop, stall recovery and the pill's actions ask.
  // The app around the session: a capture's start and arming tasks hold it while they run, as
  // its own tasks did, so every concern they reach outlives them.
  virtual std::weak_ptr<const void> appLifetime() = 0;
  // The shortcuts: whether the trigger key is held now; the dictate shortcut as the user reads it.
  virtual bool triggerKeyIsDown() const = 0;
  virtual std::string dictateShortcutText() const = 0;
  // The idle timers after a capture.
  virtual void schedulePostCaptureIdleTimers() = 0;
  virtual void startLiveTranscriptPreview() = 0;
  // The status lines the app publishes.
  virtual std::optional<std::string> errorMessage() const = 0;
  virtual void setErrorMessage(std::optional<std::string> message) = 0;
  virtual void clearTranscribingStatusMessage() = 0;
  // The hand-offs of a capture: the pipeline, the Ask loading card, the watchdog's end.
  virtual void runTranscriptionPipeline(TranscriptionHandOff handOff) = 0;
  virtual void presentAskLoadingAtRelease(const CaptureIntent& intent) = 0;
  virtual void handleTranscriptionWatchdogTimeout() = 0;

  // ---- What a capture's request asks of the rest.
  // The speech model's warm-up, unless done or running.
  virtual void startSpeechModelWarmupIfNeeded(std::string_view reason) = 0;
  // A capture was requested: the process snapshot takes the capture's pace.
  virtual void captureStarted() = 0;
};

// Forwards to the app state's concerns; called only while the app state lives.
class AppStateCaptureSessionNeighbours final : public CaptureSessionNeighbours {
 public:
  explicit AppStateCaptureSessionNeighbours(AppState& state) : state_(state) {}
  void syncToggleRecordingFlag() override;
  void stopLiveTranscriptPreview(bool keepAsFinal, bool clear, std::string_view reason) override;
  void requestInitialLivePreviewDecode(std::size_t sampleCount) override;
  void captureFinished() override;
  void playSoundCue(std::string_view name, float volume) override;
  std::weak_ptr<const void> appLifetime() override;
  bool triggerKeyIsDown() const override;
  std::string dictateShortcutText() const override;
  void schedulePostCaptureIdleTimers() override;
  void startLiveTranscriptPreview() override;
  std::optional<std::string> errorMessage() const override;
  void setErrorMessage(std::optional<std::string> message) override;
  void clearTranscribingStatusMessage() override;
  void runTranscriptionPipeline(TranscriptionHandOff handOff) override;
  void presentAskLoadingAtRelease(const CaptureIntent& intent) override;
  void handleTranscriptionWatchdogTimeout() override;
  void startSpeechModelWarmupIfNeeded(std::string_view reason) override;
  void captureStarted() override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
