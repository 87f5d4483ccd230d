#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/audio/AudioInput.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "runtime/Spawn.h"

namespace tavrin::app {
namespace {

using audio::AudioInputDeviceInfo;
using audio::AudioRouteSnapshot;
using audio::CaptureRoutePolicy;
using Classification = audio::DeviceChangeClassification;
using Reason = app::AudioResetReason;
using State = app::State;
using testing::AppStateKit;

const AudioInputDeviceInfo kBuiltIn{1, "alsa_input.builtin", "Built-in Microphone", true, false, true};
const AudioInputDeviceInfo kHeadset{2, "bluez_input.headset", "Headset", false, true, true};
const AudioInputDeviceInfo kUsb{3, "alsa_input.usb", "USB Microphone", false, false, true};

AudioRouteSnapshot routeOn(const AudioInputDeviceInfo& device, CaptureRoutePolicy policy) {
  AudioRouteSnapshot snapshot;
  snapshot.routePolicy = policy;
  snapshot.intendedCaptureDevice.device = device;
  snapshot.systemDefaultDevice = device;
  snapshot.actualRouteDevice = device;
  return snapshot;
}

struct InputDevicesFixture : ::testing::Test {
  void SetUp() override {
    kit.useLogOnVirtualClock();
    kit.devices->setDevices({kBuiltIn, kUsb}, kBuiltIn.id);
    state = kit.make();
    state->audioInput().refreshInputDevices();
  }
  // A recorder unit left running meter-only, as after a capture.
  void startWarmUnit() {
    auto started =
        runtime::spawn(kit.main, state->recorder().startRecording(true, false, std::nullopt, false));
    kit.main.runUntilIdle();
    ASSERT_TRUE(started.isDone());
    state->recorder().setMeterOnly(true);
    audio::AudioRouteSnapshot route;
    route.actualRouteDevice = kBuiltIn;
    state->audioInput().rememberWarmEngineRoute(route);
  }
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

TEST_F(InputDevicesFixture, ARefreshPublishesTheDefaultAndAFailedOneKeepsThePreviousValues) {
  EXPECT_EQ(state->audioInput().availableInputDevices.get(), (std::vector{kBuiltIn, kUsb}));
  EXPECT_EQ(state->audioInput().activeInputDeviceID.get(), kBuiltIn.id);
  EXPECT_EQ(state->audioInput().activeInputDeviceName.get(), "Built-in Microphone");
  EXPECT_EQ(state->audioInput().activeInputDeviceUID.get(), kBuiltIn.uid);
  EXPECT_TRUE(state->audioInput().activeInputIsBuiltIn.get());

  kit.devices->setDevices({kUsb}, std::nullopt);
  kit.devices->failQueries(audio::DeviceError("pa_context_get_source_info_list", -6));
  state->audioInput().refreshInputDevices();
  EXPECT_EQ(state->audioInput().activeInputDeviceUID.get(), kBuiltIn.uid);
  ASSERT_EQ(kit.records("audio.input.refresh.failed").size(), 1U);

  kit.devices->failQueries(std::nullopt);
  state->audioInput().refreshInputDevices();
  EXPECT_FALSE(state->audioInput().activeInputDeviceID.get());
  EXPECT_EQ(state->audioInput().activeInputDeviceName.get(), "Unknown");
  EXPECT_EQ(state->audioInput().activeInputDeviceUID.get(), "unknown");
  EXPECT_FALSE(state->audioInput().activeInputIsBuiltIn.get());
}

TEST_F(InputDevicesFixture, ABurstOfChangesIsHandledOnceWithTheLastReason) {
  CaptureSessionTestKit::setState(state->captureSession(), State::ready);
  state->audioInput().handleInputDeviceListChanged();
  kit.main.advance(std::chrono::milliseconds(200));
  state->audioInput().handleDefaultInputDeviceChanged();
  kit.main.advance(std::chrono::milliseconds(499));
  EXPECT_TRUE(kit.records("audio.device.debounced_change").empty());
  kit.main.advance(std::chrono::milliseconds(1));
  const auto handled = kit.records("audio.device.debounced_change");
  ASSERT_EQ(handled.size(), 1U);
  EXPECT_EQ(handled[0].metadata.at("reason"), "defaultInputChanged");
  EXPECT_FALSE(state->audioInput().deviceChangeDebounceTask);
}

TEST_F(InputDevicesFixture, TheDebounceDoesNothingOnceTheAppStateIsGone) {
  state->audioInput().handleInputDeviceListChanged();
  state.reset();
  kit.main.advance(std::chrono::seconds(1));
  EXPECT_TRUE(kit.records("audio.device.debounced_change").empty());
}

TEST_F(InputDevicesFixture, EachChangeIsClassifiedByTheFirstMatchingRule) {
  struct Case {
    const char* name;
    bool recording;
    std::optional<AudioRouteSnapshot> snapshot;
    RecordingStartupState startup;
    std::vector<AudioInputDeviceInfo> devices;
    std::optional<audio::AudioDeviceID> defaultDevice;
    std::optional<audio::AudioDeviceID> sessionDevice;
    Reason reason;
    std::string previousUID;
    Classification classification;
    std::string code;
    std::optional<bool> stillAvailable;
  };
  const auto fallback = routeOn(kBuiltIn, CaptureRoutePolicy::automaticBuiltInFallback);
  const auto explicitUsb = routeOn(kUsb, CaptureRoutePolicy::explicit_);
  const auto onBuiltIn = routeOn(kBuiltIn, CaptureRoutePolicy::automaticSystemDefault);
  const auto A = RecordingStartupState::active;
  const auto arming = RecordingStartupState::arming;
  const auto list = Reason::deviceListChanged;
  const auto def = Reason::defaultInputChanged;
  const std::vector<Case> cases{
      {"fallback mic stays",
       true,
       fallback,
       A,
       {kBuiltIn, kHeadset},
       kHeadset.id,
       {},
       def,
       kBuiltIn.uid,
       Classification::topologyNoise,
       "automatic_fallback_actual_route_available",
       true},
      {"fallback mic gone",
       true,
       fallback,
       A,
       {kHeadset},
       kHeadset.id,
       {},
       list,
       kBuiltIn.uid,
       Classification::deviceUnavailable,
       "automatic_fallback_actual_route_unavailable",
       false},
      {"arming",
       true,
       std::nullopt,
       arming,
       {kBuiltIn},
       kBuiltIn.id,
       {},
       list,
       kBuiltIn.uid,
       Classification::topologyNoise,
       "arming_before_route_resolved",
       {}},
      {"chosen mic stays",
       true,
       explicitUsb,
       A,
       {kBuiltIn, kUsb},
       kBuiltIn.id,
       kUsb.id,
       def,
       kUsb.uid,
       Classification::topologyNoise,
       "explicit_route_available",
       {}},
      {"chosen mic gone while recording",
       true,
       explicitUsb,
       A,
       {kBuiltIn},
       kBuiltIn.id,
       kUsb.id,
       list,
       kBuiltIn.uid,
       Classification::deviceUnavailable,
       "selected_device_unavailable",
       {}},
      {"no devices",
       false,
       std::nullopt,
       A,
       {},
       std::nullopt,
       {},
       list,
       kBuiltIn.uid,
       Classification::deviceUnavailable,
       "no_available_default_input",
       {}},
      {"chosen mic gone",
       false,
       std::nullopt,
       A,
       {kBuiltIn},
       kBuiltIn.id,
       kUsb.id,
       list,
       kBuiltIn.uid,
       Classification::deviceUnavailable,
       "selected_device_unavailable",
       {}},
      {"recording, same default",
       true,
       onBuiltIn,
       A,
       {kBuiltIn, kUsb},
       kBuiltIn.id,
       {},
       list,
       kBuiltIn.uid,
       Classification::topologyNoise,
       "recording_topology_noise",
       {}},
      {"recording, no snapshot, new default",
       true,
       std::nullopt,
       A,
       {kBuiltIn, kUsb},
       kUsb.id,
       {},
       def,
       kBuiltIn.uid,
       Classification::activeRouteChanged,
       "active_input_changed",
       {}},
      {"recording, route differs",
       true,
       onBuiltIn,
       A,
       {kBuiltIn, kUsb},
       kUsb.id,
       {},
       def,
       kUsb.uid,
       Classification::activeRouteChanged,
       "actual_route_mismatch",
       {}},
      {"idle on a chosen mic",
       false,
       std::nullopt,
       A,
       {kBuiltIn, kUsb},
       kUsb.id,
       kBuiltIn.id,
       def,
       kBuiltIn.uid,
       Classification::topologyNoise,
       "topology_noise",
       {}},
      {"idle, default changed",
       false,
       std::nullopt,
       A,
       {kBuiltIn, kUsb},
       kBuiltIn.id,
       {},
       def,
       kBuiltIn.uid,
       Classification::defaultChanged,
       "default_input_changed",
       {}},
      {"idle, list change moved the default",
       false,
       std::nullopt,
       A,
       {kBuiltIn, kUsb},
       kUsb.id,
       {},
       list,
       kBuiltIn.uid,
       Classification::defaultChanged,
       "active_default_changed",
       {}},
      {"idle, list change only",
       false,
       std::nullopt,
       A,
       {kBuiltIn, kUsb},
       kBuiltIn.id,
       {},
       list,
       kBuiltIn.uid,
       Classification::topologyNoise,
       "topology_noise",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSessionTestKit::setState(state->captureSession(), c.recording ? State::recording : State::ready);
    CaptureSessionTestKit::setRecordingStartupState(state->captureSession(), c.startup);
    if (c.snapshot)
      state->audioControlPlane().replaceRouteSnapshot(*c.snapshot);
    else
      state->audioControlPlane().resetRoute();
    kit.devices->setDevices(c.devices, c.defaultDevice);
    state->audioInput().refreshInputDevices();
    state->audioInput().sessionSelectedInputDeviceID = c.sessionDevice;
    const auto decision = state->audioInput().classifyDeviceChange(c.reason, c.previousUID);
    EXPECT_EQ(decision.classification, c.classification);
    EXPECT_EQ(decision.reason, c.code);
    EXPECT_EQ(decision.actualRouteStillAvailable, c.stillAvailable);
  }
}

TEST_F(InputDevicesFixture, AChangeOfDefaultWhileIdleStopsTheWarmEngineAndResetsTheAudio) {
  CaptureSessionTestKit::setState(state->captureSession(), State::ready);
  startWarmUnit();
  const auto generation = state->audioControlPlane().topologyGeneration();
  kit.devices->setDevices({kBuiltIn, kUsb}, kUsb.id);
  state->audioInput().handleDebouncedDeviceChange(Reason::defaultInputChanged);

  const auto invalidated = kit.records("audio.warm_engine.invalidated");
  ASSERT_EQ(invalidated.size(), 1U);
  EXPECT_EQ(invalidated[0].metadata.at("reason"), "device_change:defaultChanged");
  EXPECT_FALSE(state->recorder().hasLiveUnit());
  EXPECT_FALSE(state->audioInput().warmEngineRouteUID());
  EXPECT_EQ(state->audioControlPlane().topologyGeneration(), generation + 1);
  const auto handled = kit.records("audio.device.debounced_change");
  ASSERT_EQ(handled.size(), 1U);
  EXPECT_EQ(handled[0].metadata.at("classification"), "defaultChanged");
  EXPECT_EQ(handled[0].metadata.at("inputChanged"), "true");
  EXPECT_EQ(handled[0].metadata.at("deviceCount"), "2");
  EXPECT_TRUE(kit.records("audio.device.debounced_change.ignored").empty());
}

TEST_F(InputDevicesFixture, NoiseWhileIdleOnlyMovesTheRouteSnapshotToTheDefault) {
  CaptureSessionTestKit::setState(state->captureSession(), State::ready);
  const auto generation = state->audioControlPlane().topologyGeneration();
  state->audioInput().handleDebouncedDeviceChange(Reason::deviceListChanged);
  EXPECT_EQ(kit.records("audio.device.debounced_change.ignored").size(), 1U);
  EXPECT_EQ(state->audioControlPlane().topologyGeneration(), generation);
  const auto& snapshot = state->audioControlPlane().routeSnapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->routePolicy, CaptureRoutePolicy::automaticSystemDefault);
  EXPECT_EQ(snapshot->actualRouteDevice, kBuiltIn);

  // A microphone the user chose keeps the snapshot as it is.
  state->audioControlPlane().resetRoute();
  state->audioInput().sessionSelectedInputDeviceID = kUsb.id;
  state->audioInput().handleDebouncedDeviceChange(Reason::deviceListChanged);
  EXPECT_FALSE(state->audioControlPlane().routeSnapshot());
}

// A recording bound to the microphone the user chose kept recording from it through any
// change of the default; it used to be cancelled as if its route had moved.
TEST_F(InputDevicesFixture, ARecordingOnAChosenMicrophoneSurvivesAChangeOfTheDefault) {
  CaptureSessionTestKit::setState(state->captureSession(), State::recording);
  state->audioInput().sessionSelectedInputDeviceID = kUsb.id;
  state->audioControlPlane().replaceRouteSnapshot(routeOn(kUsb, CaptureRoutePolicy::explicit_));
  const auto generation = state->audioControlPlane().topologyGeneration();
  kit.devices->setDevices({kBuiltIn, kUsb, kHeadset}, kHeadset.id);
  state->audioInput().handleDebouncedDeviceChange(Reason::defaultInputChanged);
  const auto ignored = kit.records("audio.device.debounced_change.ignored");
  ASSERT_EQ(ignored.size(), 1U);
  EXPECT_EQ(ignored[0].metadata.at("classificationReason"), "explicit_route_available");
  EXPECT_EQ(state->audioControlPlane().topologyGeneration(), generation);
  EXPECT_EQ(state->captureSession().state().get(), State::recording);
}

TEST_F(InputDevicesFixture, TheFallbackRouteStayingAvailableIsLoggedAsIgnoredNoise) {
  CaptureSessionTestKit::setState(state->captureSession(), State::recording);
  state->audioControlPlane().replaceRouteSnapshot(
      routeOn(kBuiltIn, CaptureRoutePolicy::automaticBuiltInFallback));
  kit.devices->setDevices({kBuiltIn, kHeadset}, kHeadset.id);
  state->audioInput().handleDebouncedDeviceChange(Reason::defaultInputChanged);
  const auto handled = kit.records("audio.device.debounced_change");
  ASSERT_EQ(handled.size(), 1U);
  EXPECT_EQ(handled[0].metadata.at("automaticFallbackActualRouteStillAvailable"), "true");
  EXPECT_EQ(kit.records("audio.input.automatic_fallback.ignored_default_route_event").size(), 1U);
  EXPECT_TRUE(state->audioInput().lastBluetoothRouteChangeAt);
}

TEST_F(InputDevicesFixture, RouteMetadataNamesUnknownPartsAndRoundsTheRate) {
  state->audioControlPlane().resetRoute();
  EXPECT_TRUE(state->audioInput().routeDiagnosticsMetadata().empty());

  AudioRouteSnapshot bare;
  bare.intendedCaptureDevice = {audio::IntendedCaptureDevice::Kind::explicitDevice, kHeadset};
  bare.topologyGeneration = 7;
  const auto unknown = state->audioInput().routeDiagnosticsMetadata(bare);
  EXPECT_EQ(unknown.at("routeGeneration"), "7");
  EXPECT_EQ(unknown.at("intendedDeviceKind"), "explicitDevice");
  EXPECT_EQ(unknown.at("systemDefaultName"), "Unknown");
  EXPECT_EQ(unknown.at("actualRouteUID"), "unknown");
  EXPECT_EQ(unknown.at("actualRouteIsBluetooth"), "true");
  EXPECT_EQ(unknown.at("isBluetooth"), "true");
  EXPECT_FALSE(unknown.contains("sampleRate"));

  auto full = routeOn(kUsb, CaptureRoutePolicy::explicit_);
  full.actualSampleRate = 44099.6;
  full.actualChannelCount = 2;
  const auto metadata = state->audioInput().routeDiagnosticsMetadata(full);
  EXPECT_EQ(metadata.size(), 13U);
  EXPECT_EQ(metadata.at("routePolicy"), "explicit");
  EXPECT_EQ(metadata.at("sampleRate"), "44100");
  EXPECT_EQ(metadata.at("channelCount"), "2");
}

}  // namespace
}  // namespace tavrin::app
