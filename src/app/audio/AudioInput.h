#pragma once
// The audio input: the microphones the sound server offers and the default input (published
// for the views), the microphone chosen for this run of the app, the sound server's device
// listener, what a change of the hardware means for dictation (a 0.5 s debounce, then a
// classification), muting the desktop's other audio while a capture records, the audio reset
// and the recorder's unit kept warm after a capture with its route. A change that matters (a
// device change, a failed input) is raised as an audio lifecycle event through
// AudioInputNeighbours, whose owner decides about a running capture (defer, salvage or reset).
// It needs the main executor, the device manager, the recorder, the capture's route control
// plane, the output muter and the log. Main executor only, except the engine change's report.
// Owned by the app state through a shared_ptr; its listener, debounce and timers hold it weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/AppStateEnums.h"
#include "app/state/CaptureIntent.h"
#include "audio/AudioControlPlane.h"
#include "audio/AudioInputDeviceInfo.h"
#include "audio/AudioInputDeviceManaging.h"
#include "audio/AudioRecording.h"
#include "audio/AudioRoute.h"
#include "audio/SystemAudioMuting.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/EventLog.h"
#include "foundation/LogWriter.h"
#include "foundation/Uuid.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Subscription.h"
#include "runtime/Task.h"

namespace tavrin::app {

// What the audio input reads of the capture around it, and where its events go.
class AudioInputNeighbours {
 public:
  virtual ~AudioInputNeighbours() = default;
  // Recording or transcribing, or a recording mode is set: a microphone choice is not taken.
  virtual bool isCaptureInProgress() const = 0;
  virtual bool isRecording() const = 0;
  // The attempt of the capture under way, if any.
  virtual std::optional<foundation::Uuid> recordingAttemptID() const = 0;
  // A recording is arming: its unit is starting.
  virtual bool isCaptureArming() const = 0;
  // A change that matters to dictation: deferred, a salvage of the capture, or a reset.
  virtual void handleAudioLifecycleEvent(AudioResetReason reason) = 0;

  // ---- What the reset and the warm unit read of the capture and do to it.
  virtual bool isTranscribing() const = 0;
  virtual RecordingMode recordingMode() const = 0;
  // The app's state as the log names it.
  virtual std::string stateDiagnosticName() const = 0;
  virtual void stopLevelMonitoring() = 0;
  // Stops the recorder and forgets which attempt started it; returns its samples.
  virtual std::vector<float> stopRecorderFully() = 0;
  // The capture's fields after a reset: no mode, no attempt, nothing starting.
  virtual void endCaptureForAudioReset() = 0;
  // Clears the error message shown; false when none was.
  virtual bool clearErrorMessage() = 0;
  virtual void refreshReadinessState() = 0;
  virtual foundation::DiagnosticLog::Metadata captureDiagnosticsMetadata(
      foundation::DiagnosticLog::Metadata base, const CaptureIntent& intent) const = 0;
  // The idle timers of the end of a capture: the warm unit's and the local formatter's.
  virtual void schedulePostCaptureIdleTimers() = 0;
};

class AudioInput final : public std::enable_shared_from_this<AudioInput> {
  runtime::RunLoop& main_;

 public:
  struct Services {
    runtime::RunLoop& main;
    std::shared_ptr<audio::AudioInputDeviceManaging> devices;
    std::shared_ptr<audio::AudioRecording> recorder;
    // The capture's route; outlives this object.
    audio::AudioControlPlane& controlPlane;
    std::shared_ptr<audio::SystemAudioMuting> systemAudioMuter;
    std::shared_ptr<AudioInputNeighbours> neighbours;
    foundation::LogWriter log;
  };
  explicit AudioInput(Services services);
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  // ---- Published: the devices and the system's default input.
  runtime::Published<std::vector<audio::AudioInputDeviceInfo>> availableInputDevices{main_, {}};
  runtime::Published<std::optional<audio::AudioDeviceID>> activeInputDeviceID{main_, std::nullopt};
  runtime::Published<std::string> activeInputDeviceName{main_, "Unknown"};
  runtime::Published<std::string> activeInputDeviceUID{main_, "unknown"};
  runtime::Published<bool> activeInputIsBuiltIn{main_, false};
  // The setting's value; its setter is the app state's, which stores it through this.
  runtime::Published<bool> muteOtherAudioWhileRecording{main_, false};
  void setMuteOtherAudioWhileRecording(bool enabled) { muteOtherAudioWhileRecording = enabled; }

  // The microphone chosen for this run; never stored.
  audio::MicrophoneSelectionOption microphoneSelection = audio::MicrophoneSelectionOption::automatic();
  std::optional<audio::AudioDeviceID> sessionSelectedInputDeviceID;
  // The pending debounced handling; when a Bluetooth route last may have moved.
  std::optional<runtime::TaskHandle<>> deviceChangeDebounceTask;
  std::optional<runtime::WallTime> lastBluetoothRouteChangeAt;

  // ---- Devices (AudioInput.cpp).
  // Publishes the device list and the default input; on a sound-server error logs and keeps
  // the previous values.
  void refreshInputDevices();
  // The same for a capture's route and the first list at bootstrap: a sound-server error keeps
  // the previous values.
  runtime::Task<> refreshInputDevicesAsync();
  // Publishes a list and a default input the caller read.
  void publishInputDevices(std::vector<audio::AudioInputDeviceInfo> devices,
                           const std::optional<audio::AudioInputDeviceInfo>& defaultDevice);
  std::optional<audio::AudioInputDeviceInfo> activeInputDevice() const;
  std::string systemDefaultInputTitle() const;
  std::string automaticInputTitle() const;
  // The sound server's listener, once; stopped by the owner's teardown.
  void installAudioDeviceListeners();
  void stopAudioDeviceListeners();
  // The sound server reported some change: sorts it into a default-input or device-list change.
  void handleSoundServerDeviceReport();

  // ---- The microphone chosen for this run (InputSelection.cpp).
  void selectAutomaticInputForSession();
  void selectSystemDefaultInputForSession();
  void selectNamedInputForSession(audio::AudioDeviceID deviceID);

  // ---- Device changes (InputDevices.cpp).
  void handleDefaultInputDeviceChanged();
  void handleInputDeviceListChanged();
  // A burst of changes less than 0.5 s apart is handled once, with the last reason.
  void scheduleDebouncedDeviceChange(AudioResetReason reason);
  void handleDebouncedDeviceChange(AudioResetReason reason);
  struct DeviceChangeDecision {
    audio::DeviceChangeClassification classification = audio::DeviceChangeClassification::topologyNoise;
    std::string reason;
    // Set only by the two automatic built-in fallback rules.
    std::optional<bool> actualRouteStillAvailable;
  };
  DeviceChangeDecision classifyDeviceChange(AudioResetReason reason, std::string_view previousUID) const;
  bool isSnapshotRouteDeviceAvailable(const audio::AudioRouteSnapshot& snapshot) const;
  void noteBluetoothRouteChange(AudioResetReason reason);
  // The route of the snapshot (else the control plane's) as flat log metadata.
  foundation::DiagnosticLog::Metadata routeDiagnosticsMetadata(
      const std::optional<audio::AudioRouteSnapshot>& snapshot = std::nullopt) const;

  // ---- Output muting (OutputMuting.cpp).
  audio::SystemAudioMuting& systemAudioMuter() const { return *systemAudioMuter_; }
  // The setting changed: mutes a recording's output now, or restores it.
  void applyMuteOtherAudioSetting();
  // Mutes the default output for the attempt when the setting is on, and logs the result.
  void beginSystemOutputMuting(const foundation::Uuid& attempt, std::string_view reason);
  // Restores the output muted for the attempt and logs the result.
  void endSystemOutputMuting(const foundation::Uuid& attempt, std::string_view reason);
  void logSystemOutputMutingResult(const audio::SystemAudioMutingResult& result, std::string_view phase,
                                   std::string_view reason, std::optional<foundation::Uuid> attempt);

  // Cancels the pending debounce; the owner's teardown calls it.
  void cancelTasks();

  // ---- The audio reset (AudioReset.cpp).
  // Owed: an audio event arrived while a transcription ran; the next capture request resets.
  bool audioNeedsReset = false;
  void deferResetToNextCapture() { audioNeedsReset = true; }
  // Tears the audio path down now and refreshes the devices 0.3 s later.
  void performAudioReset(AudioResetReason reason, bool keepError);
  void resetAudioAfterLifecycleEvent(AudioResetReason reason);
  // Gives the recorder a failure handler that raises the event as handleEngineConfigurationChange
  // does, keeping nothing alive on the recorder's thread; the owner's teardown removes it.
  void installEngineFailureHandler();
  // Any thread: the recorder's input failed; raised on the main executor while this object lives.
  void handleEngineConfigurationChange();

  // ---- The recorder's unit kept running meter-only after a capture, and its route (WarmEngine.cpp).
  // Stops the capture's recorder, warm when the same microphone will likely serve again;
  // returns its samples and whether it stayed warm.
  std::pair<std::vector<float>, bool> startPostCaptureWarmEngine(const CaptureIntent& intent,
                                                                 runtime::WallTime stopTime);
  bool shouldKeepEngineWarm(const std::optional<audio::AudioRouteSnapshot>& snapshot) const;
  void rememberWarmEngineRoute(const audio::AudioRouteSnapshot& snapshot);
  bool canReuseWarmEngine(const audio::AudioRouteSnapshot& snapshot) const;
  void discardWarmEngineForCapture(std::string_view reason);
  // Arms the 5 s idle stop of the unit left warm on a route, unless one is armed.
  void armWarmEngineIdleTimer();
  // The idle timer's action: stops the meter-only unit unless a recording runs.
  void stopPostCaptureWarmEngine();
  void cancelWarmEngineIdleTimer();
  // Invalidates the idle timer and forgets the warm route.
  void clearWarmEngineRoute();
  // Stops a warm recorder unit that a change or a choice made stale, unless a recording runs.
  void invalidateWarmEngine(std::string_view reason);
  bool hasWarmEngineIdleTimer() const { return warmEngineIdleTimer_.has_value(); }
  const std::optional<std::string>& warmEngineRouteUID() const { return warmEngineRouteUID_; }
  const std::optional<std::uint64_t>& warmEngineRouteGeneration() const { return warmEngineRouteGeneration_; }
  bool warmEngineRouteIsBluetooth() const { return warmEngineRouteIsBluetooth_; }

 private:
  static void postEngineConfigurationChange(runtime::RunLoop& main, std::weak_ptr<AudioInput> weak);
  void selectRoutedInputForSession(audio::MicrophoneSelectionOption option, std::string_view reason,
                                   std::string_view eventCode, std::string_view message);
  static constexpr std::string_view kInputLogCategory = "audio";

  std::shared_ptr<audio::AudioInputDeviceManaging> devices_;
  std::shared_ptr<audio::AudioRecording> recorder_;
  audio::AudioControlPlane& controlPlane_;
  std::shared_ptr<audio::SystemAudioMuting> systemAudioMuter_;
  std::shared_ptr<AudioInputNeighbours> neighbours_;
  foundation::EventLog log_;
  // What the device listener last saw.
  std::vector<audio::AudioInputDeviceInfo> observedInputDevices_;
  std::optional<std::string> observedDefaultInputUID_;
  std::optional<runtime::Subscription> deviceChangeListener_;
  // The warm unit's idle stop and the route it was left on.
  std::optional<runtime::Timer> warmEngineIdleTimer_;
  std::optional<std::string> warmEngineRouteUID_;
  std::optional<std::uint64_t> warmEngineRouteGeneration_;
  bool warmEngineRouteIsBluetooth_ = false;
};

}  // namespace tavrin::app
