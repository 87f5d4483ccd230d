#pragma once
// Test support for the recording session: a scripted recorder whose starts complete or fail
// after a virtual delay and whose counters and samples the test advances, neighbours that
// record what the session hands them, and an app state over both on one VirtualExecutor.
// Test code only; main thread.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppStateTestKit.h"
#include "runtime/Sleep.h"
#include "shortcuts/HotkeyTestHarness.h"

namespace tavrin::app::testing {

class ScriptedAudioRecording final : public audio::AudioRecording {
 public:
  struct Start {
    runtime::Duration delay{};
    std::optional<audio::RecorderError> error;
  };
  // Starts not scripted complete at once.
  std::deque<Start> starts;
  // One ordered record of starts and stops: "start", "started", "start_failed", "stop", "stop_warm".
  std::vector<std::string> events;
  audio::AudioRecordingHealth counters;
  float level = 0;
  bool liveUnit = false;
  std::vector<float> samples;

  // The input callback delivered `count` samples at `value`.
  void deliver(std::size_t count, float value = 0.1F) {
    samples.insert(samples.end(), count, value);
    ++counters.tapCallbackCount;
    counters.hasReceivedAudio = true;
    level = value;
  }
  std::size_t stopsAfter(std::size_t eventIndex) const {
    std::size_t stops = 0;
    for (std::size_t i = eventIndex; i < events.size(); ++i) stops += events[i] == "stop" ? 1 : 0;
    return stops;
  }
  std::size_t lastIndexOf(std::string_view event) const {
    for (std::size_t i = events.size(); i > 0; --i)
      if (events[i - 1] == event) return i - 1;
    return events.size();
  }

  runtime::Task<> startRecording(bool, bool, std::optional<audio::AudioDeviceID> bound, bool) override {
    Start script = starts.empty() ? Start{} : starts.front();
    if (!starts.empty()) starts.pop_front();
    events.push_back("start");
    boundDevices.push_back(bound);
    if (script.delay > runtime::Duration::zero()) {
      auto wait = runtime::sleep(script.delay);
      co_await wait;
    }
    if (script.error) {
      events.push_back("start_failed");
      throw *script.error;
    }
    events.push_back("started");
    liveUnit = true;
    counters = {};
    samples.clear();
  }
  std::vector<float> stopRecording() override {
    events.push_back("stop");
    liveUnit = false;
    return take();
  }
  std::vector<float> stopKeepingWarm() override {
    events.push_back("stop_warm");
    return take();
  }
  audio::AudioRecordingHealth health() const override {
    auto snapshot = counters;
    snapshot.sampleCount = static_cast<std::int64_t>(samples.size());
    return snapshot;
  }
  std::size_t sampleCount() const override { return samples.size(); }
  std::vector<float> copySamples() const override { return samples; }
  std::vector<float> samplesSince(std::size_t count) const override {
    return count >= samples.size() ? std::vector<float>{}
                                   : std::vector<float>(samples.begin() + count, samples.end());
  }
  bool hasLiveUnit() override { return liveUnit; }
  float currentLevel() const override { return level; }
  std::optional<audio::AudioRouteDiagnostics> currentRouteDiagnostics() const override {
    return audio::AudioRouteDiagnostics{48'000, 2, std::nullopt};
  }
  void setMeterOnly(bool) override {}
  void setInputFailureHandler(InputFailureHandler) override {}

  std::vector<std::optional<audio::AudioDeviceID>> boundDevices;

 private:
  std::vector<float> take() {
    auto taken = std::move(samples);
    samples.clear();
    counters = {};
    return taken;
  }
};

class RecordingNeighbours final : public SessionNeighbours {
 public:
  void runTranscriptionPipeline(AppState&, TranscriptionHandOff handOff) override {
    handOffs.push_back(std::move(handOff));
  }
  void stopLiveTranscriptPreview(AppState&, bool, bool, std::string_view reason) override {
    previewStops.emplace_back(reason);
  }
  void requestInitialLivePreviewDecode(AppState&, std::size_t) override {}
  void schedulePostCaptureIdleTimers(AppState&) override { ++idleTimerSchedules; }
  void handleTranscriptionWatchdogTimeout(AppState&) override { ++watchdogTimeouts; }
  void presentAskLoadingAtRelease(AppState&, const CaptureIntent&) override {}
  std::optional<RecordingGateFailure> recordingGateFailure(AppState&, shortcuts::HotkeyAction) override {
    return gateFailure;
  }

  std::vector<TranscriptionHandOff> handOffs;
  std::vector<std::string> previewStops;
  int idleTimerSchedules = 0;
  int watchdogTimeouts = 0;
  std::optional<RecordingGateFailure> gateFailure;
};

inline audio::AudioInputDeviceInfo testInputDevice(audio::AudioDeviceID id, std::string name, bool builtIn,
                                                   bool bluetooth) {
  audio::AudioInputDeviceInfo device;
  device.id = id;
  device.uid = "uid-" + std::to_string(id);
  device.name = std::move(name);
  device.isBuiltIn = builtIn;
  device.isBluetooth = bluetooth;
  device.isAvailable = true;
  return device;
}

// An app state, ready, over the scripted recorder, a built-in microphone (the default) and a
// Bluetooth headset.
struct SessionHarness {
  explicit SessionHarness(bool bluetoothDefault = false) {
    kit.useLogOnVirtualClock(false);
    kit.services.recorder = recorder;
    kit.devices->setDevices({builtIn, headset}, bluetoothDefault ? headset.id : builtIn.id);
    state = kit.make();
    state->sessionNeighbours = neighbours;
    state->state = AppState::State::ready;
  }
  ~SessionHarness() {
    state.reset();
    // Tasks still waiting on the virtual clock end here, so nothing outlives the executor.
    kit.main.advance(std::chrono::seconds(10));
  }
  SessionHarness(const SessionHarness&) = delete;
  SessionHarness& operator=(const SessionHarness&) = delete;

  void advance(runtime::Duration by) { kit.main.advance(by); }
  // The shortcut listener with the session's handlers, fed by the fake tap.
  void listen() {
    state->installHotkeyHandlers();
    ASSERT_TRUE(state->hotkeyManager().startListening(state->validateShortcutBindings()));
  }
  void pressKey(shortcuts::KeyCode key) {
    kit.taps.last->send(keyboard.press(key));
    kit.main.runUntilIdle();
  }
  void releaseKey(shortcuts::KeyCode key) {
    kit.taps.last->send(keyboard.release(key));
    kit.main.runUntilIdle();
  }
  // Delivers audio and lets the arming poll see it.
  void deliverAndArm(std::size_t count = 1600) {
    recorder->deliver(count);
    advance(std::chrono::milliseconds(50));
  }
  std::vector<foundation::DiagnosticLog::Entry> records(std::string_view code) { return kit.records(code); }
  std::string metadata(std::string_view code, const std::string& key) {
    const auto found = records(code);
    if (found.empty()) return "<none>";
    const auto at = found.back().metadata.find(key);
    return at == found.back().metadata.end() ? "<absent>" : at->second;
  }

  audio::AudioInputDeviceInfo builtIn = testInputDevice(1, "Built-in Microphone", true, false);
  audio::AudioInputDeviceInfo headset = testInputDevice(7, "Headset", false, true);
  AppStateKit kit;
  std::shared_ptr<ScriptedAudioRecording> recorder = std::make_shared<ScriptedAudioRecording>();
  std::shared_ptr<RecordingNeighbours> neighbours = std::make_shared<RecordingNeighbours>();
  std::shared_ptr<AppState> state;
  shortcuts::TestKeyboard keyboard;
};

}  // namespace tavrin::app::testing
