// The recorder and the input devices against a private PulseAudio daemon (scripts/with-pulse),
// with pactl as the independent actor that adds and removes devices.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <future>
#include <numbers>
#include <sstream>
#include <thread>

#include "audio/AudioRecorder.h"
#include "audio/InputConverter.h"
#include "platform/pulse/PulseAudioInputDeviceManager.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseInputUnits.h"
#include "platform/pulse/PulseTestServer.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadPool.h"
#include "testsupport/Command.h"

namespace tavrin::platform::pulse {
namespace {

using namespace std::chrono_literals;

constexpr double kToneAmplitude = 0.5;

// 440 Hz at 48 kHz on both channels, interleaved.
std::vector<float> tone(int frames) {
  std::vector<float> samples;
  for (int frame = 0; frame < frames; ++frame) {
    const auto value =
        static_cast<float>(kToneAmplitude * std::sin(2 * std::numbers::pi * 440.0 * frame / 48'000.0));
    samples.push_back(value);
    samples.push_back(value);
  }
  return samples;
}

std::size_t ourStreamCount() {
  const std::string outputs = pactl("list short source-outputs");
  return static_cast<std::size_t>(std::count(outputs.begin(), outputs.end(), '\n'));
}

class PulseInputTest : public PulseServerTest {
 protected:
  // Starts a recording and waits for its outcome.
  void startRecording(audio::AudioRecorder& recorder, std::optional<audio::AudioDeviceID> device) {
    std::promise<void> started;
    auto future = started.get_future();
    runtime::spawn(pool, [&recorder, &started, device]() -> runtime::Task<> {
      try {
        auto start = recorder.startRecording(false, false, device, false);
        co_await start;
        started.set_value();
      } catch (...) {
        started.set_exception(std::current_exception());
      }
    });
    future.get();
  }

  std::optional<audio::AudioInputDeviceInfo> deviceNamed(const std::string& uid) {
    for (auto& device : PulseAudioInputDeviceManager(connection).availableInputDevices())
      if (device.uid == uid) return device;
    return std::nullopt;
  }

  runtime::ThreadPool pool{2};
};

TEST_F(PulseInputTest, ListsTheTestMicrophoneWithoutOutputMonitors) {
  PulseAudioInputDeviceManager manager(connection);
  const auto devices = manager.availableInputDevices();
  ASSERT_EQ(devices.size(), 1U);
  EXPECT_EQ(devices[0].uid, "tavrin_test_microphone");
  EXPECT_EQ(devices[0].name, "Test_Microphone");
  EXPECT_TRUE(devices[0].isAvailable);
  EXPECT_FALSE(devices[0].isBuiltIn);
  EXPECT_FALSE(devices[0].isBluetooth);
  EXPECT_EQ(manager.defaultInputDevice(), devices[0]);
  EXPECT_EQ(manager.microphoneAuthorization(), audio::MicrophoneAuthorization::authorized);
}

TEST_F(PulseInputTest, DevicesAppearAndDisappearWithTheirModules) {
  PulseAudioInputDeviceManager manager(connection);
  std::atomic<int> changes{0};
  auto subscription = manager.observeDeviceChanges([&] { ++changes; });

  const std::string module = pactl("load-module module-null-source source_name=tavrin_extra_microphone");
  ASSERT_FALSE(module.empty());
  ASSERT_TRUE(eventually([&] { return changes > 0; }));
  EXPECT_TRUE(deviceNamed("tavrin_extra_microphone"));

  changes = 0;
  pactl("unload-module " + module);
  ASSERT_TRUE(eventually([&] { return changes > 0; }));
  EXPECT_FALSE(deviceNamed("tavrin_extra_microphone"));
}

TEST_F(PulseInputTest, RecordsA440HertzToneAs16KilohertzMono) {
  PulseInputUnits units(connection);
  audio::AudioRecorder recorder(units, pool, pool, {});
  startRecording(recorder, std::nullopt);
  EXPECT_EQ(recorder.currentRouteDiagnostics(), (audio::AudioRouteDiagnostics{48'000, 2, "standard"}));

  feedTestMicrophone(tone(48'000));
  ASSERT_TRUE(eventually([&] { return recorder.sampleCount() >= 16'000; })) << recorder.sampleCount();
  const auto samples = recorder.stopRecording();
  ASSERT_EQ(samples.size(), 16'000U);

  // The tone's level after the high-pass: the filter's gain at 440 Hz times the sine's RMS.
  const double a = audio::InputConverter::kHighPassCoefficient;
  const std::complex<double> z = std::polar(1.0, 2 * std::numbers::pi * 440.0 / 16'000.0);
  const double gain = std::abs(a * (1.0 - 1.0 / z) / (1.0 - a / z));
  const std::span<const float> settled(samples.begin() + 1'600, samples.end());
  EXPECT_NEAR(audio::rootMeanSquare(settled), kToneAmplitude / std::sqrt(2.0) * gain, 0.005);
  EXPECT_TRUE(recorder.health().hasReceivedAudio);
  EXPECT_EQ(recorder.health().conversionErrorCount, 0U);
}

TEST_F(PulseInputTest, AWarmStreamMetersBetweenRecordingsAndStartsTheNextOneAtOnce) {
  PulseInputUnits units(connection);
  audio::AudioRecorder recorder(units, pool, pool, {});
  startRecording(recorder, std::nullopt);
  feedTestMicrophone(tone(24'000));
  ASSERT_TRUE(eventually([&] { return recorder.sampleCount() >= 8'000; }));
  EXPECT_EQ(recorder.stopKeepingWarm().size(), 8'000U);
  EXPECT_TRUE(recorder.hasLiveUnit());

  feedTestMicrophone(tone(480));  // one fragment: all of it is metered before the next start
  EXPECT_TRUE(eventually([&] { return recorder.currentLevel() > 0.1F; }));
  EXPECT_EQ(recorder.sampleCount(), 0U);

  startRecording(recorder, std::nullopt);
  EXPECT_EQ(ourStreamCount(), 1U);
  feedTestMicrophone(tone(24'000));
  ASSERT_TRUE(eventually([&] { return recorder.sampleCount() >= 8'000; }));
  EXPECT_EQ(recorder.stopRecording().size(), 8'000U);
  EXPECT_FALSE(recorder.hasLiveUnit());
  EXPECT_TRUE(eventually([] { return ourStreamCount() == 0; }));
}

// A spoken phrase from espeak-ng, as 48 kHz stereo float frames; empty when the tools are missing.
std::vector<float> spokenPhrase() {
  const auto result = testsupport::runCommand(
      "espeak-ng --stdout 'Tavrin turns speech into text' 2>/dev/null | "
      "sox -t wav - -t raw -e floating-point -b 32 -r 48000 -c 2 - 2>/dev/null");
  if (result.exitCode != 0) return {};
  std::vector<float> frames(result.output.size() / sizeof(float));
  std::memcpy(frames.data(), result.output.data(), frames.size() * sizeof(float));
  return frames;
}

TEST_F(PulseInputTest, RecordsASpokenPhraseWithItsLengthAndLevel) {
  const auto phrase = spokenPhrase();
  if (phrase.empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI must have espeak-ng and sox";
    GTEST_SKIP() << "needs espeak-ng and sox";
  }
  PulseInputUnits units(connection);
  audio::AudioRecorder recorder(units, pool, pool, {});
  startRecording(recorder, std::nullopt);
  feedTestMicrophone(phrase);
  const std::size_t frames = phrase.size() / 2;
  const std::size_t expected = (frames + 2) / 3;  // every third frame from the first
  ASSERT_TRUE(eventually([&] { return recorder.sampleCount() >= expected; })) << recorder.sampleCount();
  const auto samples = recorder.stopRecording();
  EXPECT_EQ(samples.size(), expected);

  std::vector<float> mono;
  for (std::size_t f = 0; f < frames; ++f) mono.push_back((phrase[2 * f] + phrase[2 * f + 1]) / 2);
  const float inputLevel = audio::rootMeanSquare(mono);
  EXPECT_GT(inputLevel, 0.01F);
  EXPECT_NEAR(audio::rootMeanSquare(samples), inputLevel, inputLevel * 0.15F);
}

TEST_F(PulseInputTest, RemovingTheRecordedDeviceEndsTheStreamAndIsReported) {
  const std::string module = pactl("load-module module-null-source source_name=tavrin_doomed_microphone");
  ASSERT_FALSE(module.empty());
  ASSERT_TRUE(eventually([&] { return deviceNamed("tavrin_doomed_microphone").has_value(); }));
  const auto device = deviceNamed("tavrin_doomed_microphone");

  PulseInputUnits units(connection);
  audio::AudioRecorder recorder(units, pool, pool, {});
  std::atomic<bool> failed{false};
  recorder.setInputFailureHandler([&](const std::string&) { failed = true; });
  startRecording(recorder, device->id);
  pactl("unload-module " + module);
  EXPECT_TRUE(eventually([&] { return failed.load(); }));
  recorder.stopRecording();
}

// The index and arguments of the module that made the test microphone.
std::pair<std::string, std::string> microphoneModule() {
  std::istringstream lines(pactl("list short modules"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("module-pipe-source") == std::string::npos) continue;
    const auto index = line.substr(0, line.find('\t'));
    const auto arguments = line.substr(line.find('\t', index.size() + 1) + 1);
    return {index, arguments};
  }
  return {};
}

TEST_F(PulseInputTest, AWarmMicrophoneThatVanishesIsReleasedAndRecordsAgainOnceBack) {
  PulseInputUnits units(connection);
  audio::AudioRecorder recorder(units, pool, pool, {});
  std::atomic<bool> failed{false};
  recorder.setInputFailureHandler([&](const std::string&) { failed = true; });
  startRecording(recorder, std::nullopt);
  feedTestMicrophone(tone(24'000));
  ASSERT_TRUE(eventually([&] { return recorder.sampleCount() >= 8'000; }));
  recorder.stopKeepingWarm();
  ASSERT_TRUE(recorder.hasLiveUnit());

  const auto [module, arguments] = microphoneModule();
  ASSERT_FALSE(module.empty());
  pactl("unload-module " + module);
  ASSERT_TRUE(eventually([&] { return failed.load(); }));
  EXPECT_FALSE(recorder.hasLiveUnit());
  try {
    startRecording(recorder, std::nullopt);
    ADD_FAILURE() << "started warm on a microphone that is gone";
  } catch (const audio::RecorderError& error) {
    EXPECT_EQ(error.kind(), audio::RecorderError::Kind::noInputDevice);
  }
  EXPECT_FALSE(recorder.hasLiveUnit());

  ASSERT_FALSE(pactl("load-module module-pipe-source " + arguments).empty());
  ASSERT_TRUE(eventually([&] { return deviceNamed("tavrin_test_microphone").has_value(); }));
  startRecording(recorder, std::nullopt);
  ASSERT_EQ(ourStreamCount(), 1U);  // the microphone is read only while a stream records it
  feedTestMicrophone(tone(24'000));
  ASSERT_TRUE(eventually([&] { return recorder.sampleCount() >= 8'000; })) << recorder.sampleCount();
  EXPECT_EQ(recorder.stopRecording().size(), 8'000U);
}

TEST_F(PulseInputTest, StartOnAMissingDeviceFailsToBind) {
  PulseInputUnits units(connection);
  audio::AudioRecorder recorder(units, pool, pool, {});
  try {
    startRecording(recorder, 4'000'000);
    FAIL() << "started on a device that does not exist";
  } catch (const audio::RecorderError& error) {
    EXPECT_EQ(error.kind(), audio::RecorderError::Kind::inputDeviceBindingFailed);
  }
  EXPECT_FALSE(recorder.hasLiveUnit());
}

}  // namespace
}  // namespace tavrin::platform::pulse
