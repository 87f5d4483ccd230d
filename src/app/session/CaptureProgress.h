#pragma once
// Where the capture in progress stands, from the press to its hand-off, and what the recording
// monitor reads while it records. Plain values the capture session owns and changes; the pill,
// the preview, the pipeline and Ask read them through the session. Main executor only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioRecording.h"
#include "cleanup/DictationContext.h"
#include "foundation/Uuid.h"
#include "insertion/PasteRecords.h"
#include "runtime/Clock.h"
#include "runtime/Executor.h"

namespace tavrin::app {

// One capture: its start attempts, what it is for, its timings and
// the samples a failed transcription kept for a retry.
struct CaptureProgress {
  bool engineStartInFlight = false;
  bool deferredStop = false;
  int recordingStartRetryOrdinal = 0;
  bool startupRetryUsed = false;
  std::uint64_t captureEpoch = 0;
  bool isCommandModeRecording = false;
  std::optional<cleanup::DictationContext> currentDictationContext;
  std::optional<insertion::PasteTarget> dictationPasteTarget;
  std::optional<runtime::WallTime> recordingRequestedAt;
  std::optional<runtime::WallTime> recordingStartedAt;
  std::optional<runtime::WallTime> firstNonSilentAt;
  std::optional<runtime::WallTime> lastSpeechDetectedAt;
  std::optional<runtime::WallTime> silenceWarningShownAt;
  bool hasDetectedSpeechThisRecording = false;
  std::vector<float> recentRMSValues;
  std::optional<std::vector<float>> pendingRetryAudio;
  std::optional<std::string> pendingRetryBackupID;
};

// The recording monitor, stall detection and the recorder's start.
struct RecordingMonitorState {
  float smoothedAudioLevel = 0;
  std::uint64_t lastTapCallbackCount = 0;
  std::int64_t lastSampleCount = 0;
  std::uint64_t lastConversionErrorCount = 0;
  int consecutiveTapStalls = 0;
  std::optional<runtime::Timer> levelTimer;
  std::optional<runtime::Timer> diagnosticsTimer;
  // The attempt whose start runs the recorder now; cleared by every full stop.
  std::optional<foundation::Uuid> recorderStartAttemptID;
  bool recorderStartedByAttempt = false;
  // Samples of a recording a first dead-tap stall ended, held for the restarted recording,
  // and the interim backup that keeps them safe meanwhile.
  std::vector<float> heldStallSamples;
  std::optional<std::string> heldStallBackupID;
  // True only while the delayed restart after a stall makes its request.
  bool restartingAfterStall = false;
  // The monitor's last health reading and record, and the stall detection's spans.
  audio::AudioRecordingHealth cachedHealth;
  std::optional<runtime::WallTime> lastHealthLogAt;
  std::optional<runtime::WallTime> deadTapCheckStart;
  std::optional<runtime::WallTime> brokenConverterCheckStart;
  std::uint64_t brokenConverterStartErrorCount = 0;
};

}  // namespace tavrin::app
