// The connection survives a restart of the sound server: it connects again by itself and
// tells its observers, so device lists and pending restores catch up.

#include <stdlib.h>

#include <atomic>

#include "platform/pulse/PulseAudioInputDeviceManager.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseTestServer.h"

namespace tavrin::platform::pulse {
namespace {

TEST_F(PulseServerTest, ConnectsAgainAfterTheServerRestarts) {
  const OwnFolder ownFolder;
  const std::filesystem::path& folder = ownFolder.path;
  auto daemon = std::make_unique<OwnDaemon>(folder);
  ASSERT_TRUE(eventually([&] { return daemon->answers(); }));
  const std::string address = daemon->address();
  auto own = PulseConnection::connect("tavrin-tests", address);
  PulseAudioInputDeviceManager manager(own);
  std::atomic<int> changes{0};
  auto subscription = manager.observeDeviceChanges([&] { ++changes; });

  daemon.reset();
  ASSERT_TRUE(eventually([&] { return !own->isConnected(); }));
  EXPECT_THROW(manager.availableInputDevices(), audio::DeviceError);

  changes = 0;
  daemon = std::make_unique<OwnDaemon>(folder);
  ASSERT_TRUE(eventually([&] { return daemon->answers(); }));
  ASSERT_TRUE(eventually([&] { return own->isConnected(); }));
  EXPECT_TRUE(eventually([&] { return changes > 0; }));
  EXPECT_EQ(manager.microphoneAuthorization(), audio::MicrophoneAuthorization::authorized);
  EXPECT_NO_THROW(manager.availableInputDevices());
}

TEST_F(PulseServerTest, ADeviceQueryToAHangingServerGivesUpInsteadOfHangingTheCaller) {
  const OwnFolder ownFolder;
  OwnDaemon daemon(ownFolder.path);
  ASSERT_TRUE(eventually([&] { return daemon.answers(); }));
  auto own = PulseConnection::connect("tavrin-tests", daemon.address());
  PulseAudioInputDeviceManager manager(own);
  ASSERT_NO_THROW(manager.availableInputDevices());
  daemon.freeze(true);
  EXPECT_THROW(manager.availableInputDevices(), audio::DeviceError);
  EXPECT_THROW(manager.defaultInputDevice(), audio::DeviceError);
  daemon.freeze(false);
  EXPECT_TRUE(eventually([&] {
    try {
      manager.availableInputDevices();
      return true;
    } catch (const audio::DeviceError&) {
      return false;
    }
  }));
}

TEST_F(PulseServerTest, AConnectionStartedBeforeItsServerFindsItWhenItComes) {
  const OwnFolder ownFolder;
  const std::filesystem::path& folder = ownFolder.path;
  // Where the daemon will listen; nothing answers there yet.
  const std::string address = "unix:" + (folder / "runtime" / "native").string();
  auto own = PulseConnection::start("tavrin-tests", address);
  PulseAudioInputDeviceManager manager(own);
  std::atomic<int> changes{0};
  auto subscription = manager.observeDeviceChanges([&] { ++changes; });
  EXPECT_FALSE(own->isConnected());
  EXPECT_NE(manager.microphoneAuthorization(), audio::MicrophoneAuthorization::authorized);

  OwnDaemon daemon(folder);
  ASSERT_EQ(daemon.address(), address);
  ASSERT_TRUE(eventually([&] { return daemon.answers(); }));
  ASSERT_TRUE(eventually([&] { return own->isConnected(); }));
  EXPECT_TRUE(eventually([&] { return changes > 0; }));
  EXPECT_EQ(manager.microphoneAuthorization(), audio::MicrophoneAuthorization::authorized);
  EXPECT_NO_THROW(manager.availableInputDevices());
}

}  // namespace
}  // namespace tavrin::platform::pulse
