#pragma once
// Fakes for the recording session: a scripted recorder whose starts complete or fail after a
// virtual delay and whose counters and samples the test advances, and neighbours that record
// what the session hands them, sound cues that play nothing and the desktop a key press
// reads. Test and benchmark code only; main thread.

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/AppStateServices.h"
#include "insertion/InsertionFakes.h"
#include "runtime/Sleep.h"

namespace tavrin::app::testing {

// The desktop a key press reads, from the insertion fakes: a focused empty field in a
// front window without an icon until a test gives one.
struct KeyPressDesktopFakes {
  KeyPressDesktopFakes() { accessibility.focused = field; }
  insertion::testing::FakeAccessibility accessibility;
  insertion::testing::FakePasteboard pasteboard;
  insertion::testing::FakeKeystrokes keystrokes{accessibility, pasteboard};
  insertion::testing::FakeDesktopWindows windows;
  insertion::testing::FakeBrowsers browsers;
  insertion::ClipboardManager clipboard{pasteboard};
  std::shared_ptr<insertion::testing::FakeField> field = std::make_shared<insertion::testing::FakeField>();
  std::shared_ptr<KeyPressDesktop> desktop = std::make_shared<KeyPressDesktop>(
      KeyPressDesktop{accessibility, windows, browsers, keystrokes, clipboard});
};

// Sound cues that play nothing: each load names its file, each play its volume.
class RecordingSoundCues final : public audio::SoundCueLoading {
 public:
  struct Sound final : audio::SoundCue {
    explicit Sound(RecordingSoundCues& owner) : owner_(owner) {}
    bool isPlaying() override { return false; }
    void stop() override {}
    bool play(float volume) override {
      owner_.volumes.push_back(volume);
      return true;
    }

   private:
    RecordingSoundCues& owner_;
  };
  std::shared_ptr<audio::SoundCue> loadSound(const std::filesystem::path& file) override {
    files.push_back(file.filename().string());
    return std::make_shared<Sound>(*this);
  }
  std::vector<std::string> files;
  std::vector<float> volumes;
};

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
  // Samples the first callback brings as soon as a start completes; 0: none.
  std::size_t deliverOnStart = 0;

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
    if (deliverOnStart > 0) deliver(deliverOnStart);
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
    return std::vector<float>(samples.end() - static_cast<std::ptrdiff_t>(std::min(count, samples.size())),
                              samples.end());
  }
  std::vector<float> samplesFrom(std::size_t index) const override {
    return index >= samples.size()
               ? std::vector<float>{}
               : std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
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

}  // namespace tavrin::app::testing
