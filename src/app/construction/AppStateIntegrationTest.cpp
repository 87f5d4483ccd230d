// The app state over real components: the desktop keyring for the launch migration of an
// older build's key, and the sound server, present from the start or started later.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/SoundServerTestKit.h"
#include "app/formatting/Formatting.h"
#include "app/startup/Permissions.h"
#include "platform/pulse/PulseAudioInputDeviceManager.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseTestServer.h"
#include "platform/secret/PrivateKeyringTest.h"
#include "runtime/Spawn.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using testing::AppStateKit;

class AppStateKeyringTest : public platform::PrivateKeyringTest {
 protected:
  // An older build's settings: one provider, its key in the plain settings, AI clean-up on,
  // local formatting.
  std::shared_ptr<AppState> makeUpgradedState(AppStateKit& kit) {
    kit.useCredentialStore(std::make_shared<foundation::SystemCredentialStore>());
    auto& d = kit.defaults();
    d.setString("llmProvider", "anthropic");
    d.setString("llmAPIKey", "sk-ant-legacy");
    d.setBool("llmPostProcessingEnabled", true);
    d.setString("formattingMode", "local");
    return kit.make();
  }
  static std::string keyringValue(const std::string& account) {
    return testsupport::runCommand("secret-tool lookup service com.quorral.tavrin account " + account +
                                   " 2>/dev/null")
        .output;
  }
};

TEST_F(AppStateKeyringTest, AnUpgradeMovesTheLegacyKeyToItsProviderAndKeepsAICleanupOn) {
  AppStateKit kit("keyring-upgrade");
  auto state = makeUpgradedState(kit);
  EXPECT_EQ(keyringValue("llm_api_key_anthropic"), "sk-ant-legacy");
  EXPECT_FALSE(state->formatting().llmPostProcessingRuntimeDisabled().get());
  EXPECT_FALSE(kit.defaults().contains("llmAPIKey"));
}

TEST_F(AppStateKeyringTest, ALockedKeyringKeepsTheLegacyKeyForTheNextLaunch) {
  lockLoginCollection();
  AppStateKit kit("keyring-locked");
  auto state = makeUpgradedState(kit);
  EXPECT_EQ(kit.defaults().string("llmAPIKey"), "sk-ant-legacy");
  EXPECT_TRUE(state->formatting().llmPostProcessingRuntimeDisabled().get());
}

class AppStateSoundServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::pulse::privateSoundServerRunning()) {
      if (std::getenv("CI") != nullptr) FAIL() << "CI must run these tests on a private PulseAudio daemon";
      GTEST_SKIP() << "needs the private PulseAudio daemon of scripts/with-pulse";
    }
  }

  // The app state as the entry builds it on the sound server.
  std::shared_ptr<AppState> makeOn(AppStateKit& kit,
                                   std::shared_ptr<platform::pulse::PulseConnection> connection) {
    testing::useSoundServer(kit, std::move(connection));
    return kit.make();
  }
};

TEST_F(AppStateSoundServerTest, TheAppStateRecordsFromThePipeMicrophone) {
  AppStateKit kit("sound-server");
  auto state = makeOn(kit, platform::pulse::PulseConnection::start("Tavrin"));
  ASSERT_TRUE(platform::pulse::eventually([&] {
    return state->audioInputDeviceManager().microphoneAuthorization() ==
           audio::MicrophoneAuthorization::authorized;
  }));
  bool listed = false;
  for (const auto& device : state->audioInputDeviceManager().availableInputDevices())
    listed = listed || device.uid == "tavrin_test_microphone";
  EXPECT_TRUE(listed);

  const auto microphone = state->audioInputDeviceManager().defaultInputDevice();
  ASSERT_TRUE(microphone);
  auto start =
      runtime::spawn(kit.main, state->recorder().startRecording(false, false, microphone->id, false));
  ASSERT_TRUE(platform::pulse::eventually([&] {
    kit.main.runUntilIdle();
    return start.isDone();
  }));
  ASSERT_TRUE(platform::pulse::eventually([&] {
    platform::pulse::feedTestMicrophone(std::vector<float>(4800 * 2, 0.25F));
    return state->recorder().sampleCount() > 0;
  }));
  EXPECT_FALSE(state->recorder().stopRecording().empty());
  kit.main.runUntilIdle();
}

TEST_F(AppStateSoundServerTest, ASoundServerStartedAfterTheAppIsFoundWithoutANewAppState) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("tavrin-late-server-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string address = "unix:" + (folder / "runtime" / "native").string();
  const char* previous = std::getenv("PULSE_SERVER");
  const std::string kept = previous ? previous : "";
  ::setenv("PULSE_SERVER", address.c_str(), 1);

  AppStateKit kit("late-sound-server");
  auto state = makeOn(kit, platform::pulse::PulseConnection::start("Tavrin"));
  state->permissions().refreshPermissions();
  EXPECT_FALSE(state->permissions().micPermissionGranted.get());

  platform::pulse::OwnDaemon daemon(folder);
  ASSERT_EQ(daemon.address(), address);
  EXPECT_TRUE(platform::pulse::eventually([&] {
    state->permissions().refreshPermissions();
    return state->permissions().micPermissionGranted.get();
  }));
  if (previous) {
    ::setenv("PULSE_SERVER", kept.c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
  state.reset();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::app
