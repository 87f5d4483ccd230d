#pragma once
// Records one dictation at a time from a chosen microphone through an input unit of the
// platform, converting on the audio input thread (see CaptureBuffer). Units are built and torn
// down on the serial engine queue; a watchdog on the timer executor fails a start whose set-up
// is blocked for more than 5 s. After a recording the unit can stay warm, metering only; a unit
// whose stream ends on its own (microphone gone, server gone) is released at once.
// Starts from any task; stops and reads from any thread except the engine queue's jobs.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/AudioInputUnit.h"
#include "audio/AudioLog.h"
#include "audio/AudioRecording.h"
#include "audio/CaptureBuffer.h"
#include "runtime/Completion.h"
#include "runtime/Executor.h"
#include "runtime/SerialQueue.h"

namespace tavrin::audio {

class AudioRecorder final : public AudioRecording, private AudioInputSink {
 public:
  using RecorderError = audio::RecorderError;
  static constexpr runtime::Duration kSetupTimeout = std::chrono::seconds(5);

  // `background` runs the engine queue; `timers` runs the set-up watchdog on its clock.
  AudioRecorder(AudioInputUnitOpening& units, runtime::Executor& background, runtime::Executor& timers,
                LogFunction log);
  ~AudioRecorder() override;
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  runtime::Task<> startRecording(bool isBuiltInMic, bool isBluetooth,
                                 std::optional<AudioDeviceID> boundInputDeviceID, bool meterOnly) override;
  std::vector<float> stopRecording() override;
  std::vector<float> stopKeepingWarm() override;

  AudioRecordingHealth health() const override { return capture_.health(); }
  std::size_t sampleCount() const override { return capture_.sampleCount(); }
  std::vector<float> copySamples() const override { return capture_.copySamples(); }
  std::vector<float> samplesSince(std::size_t count) const override { return capture_.samplesSince(count); }
  std::vector<float> samplesFrom(std::size_t index) const override { return capture_.samplesFrom(index); }
  bool hasLiveUnit() override;
  float currentLevel() const override { return capture_.currentLevel(); }
  std::optional<AudioRouteDiagnostics> currentRouteDiagnostics() const override;
  void setMeterOnly(bool meterOnly) override { capture_.setMeterOnly(meterOnly); }
  void setInputFailureHandler(InputFailureHandler handler) override;

 private:
  struct StartRequest {
    bool isBuiltInMic = false;
    bool isBluetooth = false;
    std::optional<AudioDeviceID> boundInputDeviceID;
    bool meterOnly = false;
  };
  // Decides once between the set-up and its watchdog.
  struct LockedFlag {
    std::mutex lock;
    bool flag = false;  // guarded by lock
    bool claim() {
      std::lock_guard guard(lock);
      return !std::exchange(flag, true);
    }
    bool isSet() {
      std::lock_guard guard(lock);
      return flag;
    }
  };

  runtime::Completion<> beginStart(const StartRequest& request);
  void startOnEngineQueue(const StartRequest& request, LockedFlag& decision, runtime::Completion<>& done,
                          runtime::Timer& watchdog);
  void publishUnit(std::unique_ptr<AudioInputUnit> unit, const StartRequest& request,
                   const std::string& authorization);
  std::vector<float> takeSamples(std::string_view eventCode, std::string_view message);
  void releaseEngine();
  void releaseOnEngineQueue();
  template <class F>
  auto onEngineQueue(F&& work);

  void renderInput(const float* interleaved, std::uint32_t frameCount,
                   const AudioInputFormat& format) noexcept override;
  void renderFailed() noexcept override { capture_.renderFailed(); }
  void inputFailed(const std::string& reason) noexcept override;

  AudioInputUnitOpening& units_;
  runtime::Executor& timers_;
  LogFunction log_;
  CaptureBuffer capture_;
  std::unique_ptr<AudioInputUnit> unit_;    // engine queue only
  std::atomic<bool> unitPublished_{false};  // read by the input thread
  // Set when the live unit's stream ended on its own: it is not live any more and is released.
  std::atomic<bool> unitFailed_{false};
  std::atomic<std::uint64_t> unitGeneration_{0};  // written on the engine queue
  mutable std::mutex stateLock_;
  std::optional<AudioRouteDiagnostics> routeDiagnostics_;  // guarded by stateLock_
  std::optional<std::string> lastMicrophoneMode_;          // guarded by stateLock_
  InputFailureHandler failureHandler_;                     // guarded by stateLock_
  runtime::SerialQueue engineQueue_;                       // declared last: its jobs use the members above
};

}  // namespace tavrin::audio
