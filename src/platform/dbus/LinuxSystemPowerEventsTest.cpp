#include "platform/dbus/LinuxSystemPowerEvents.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "foundation/ChildProcess.h"
#include "platform/x11/X11DisplayWakeWatcher.h"
#include "testsupport/Command.h"

namespace tavrin::platform::dbus {
namespace {
using namespace std::chrono_literals;

// Polls `done` for up to 10 s.
template <class Predicate>
bool eventually(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string gdbus(const std::string& arguments) {
  return testsupport::runCommand("gdbus " + arguments).output;
}

class LinuxSystemPowerEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SYSTEM_BUS_ADDRESS") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      if (std::getenv("CI")) FAIL() << "CI must run these tests on private system and session buses";
      GTEST_SKIP() << "no private buses (run under scripts/with-dbus --system)";
    }
    systemBus = DBusConnection::open(BusKind::system);
    sessionBus = DBusConnection::open(BusKind::session);
    logind =
        foundation::spawnDetached("/usr/bin/python3", {"-m", "dbusmock", "--system", "--template", "logind"});
    screenSaver =
        foundation::spawnDetached("/usr/bin/python3", {"-m", "dbusmock", "--template", "gnome_screensaver"});
    ASSERT_TRUE(eventually(
        [&] { return systemBus->nameOwner(LinuxSystemPowerEvents::kLogindName, 1s).has_value(); }));
    ASSERT_TRUE(eventually([&] { return sessionBus->nameOwner("org.gnome.ScreenSaver", 1s).has_value(); }));
  }
  void TearDown() override {
    if (logind > 0) kill(logind, SIGTERM);
    if (screenSaver > 0) kill(screenSaver, SIGTERM);
  }
  static bool tavrinHoldsSleepDelay() {
    const auto listed = gdbus(
        "call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 "
        "--method org.freedesktop.login1.Manager.ListInhibitors");
    return listed.find("'sleep', 'Tavrin'") != std::string::npos &&
           listed.find("'delay'") != std::string::npos;
  }
  static void logindAnnounces(bool goingToSleep) {
    gdbus(std::string("call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 "
                      "--method org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.login1.Manager "
                      "PrepareForSleep b '[<") +
          (goingToSleep ? "true" : "false") + ">]'");
  }

  std::shared_ptr<DBusConnection> systemBus;
  std::shared_ptr<DBusConnection> sessionBus;
  int logind = -1;
  int screenSaver = -1;
};

TEST_F(LinuxSystemPowerEventsTest, SleepWaitsForTheHandlingAndTheWakeTakesTheDelayAgain) {
  LinuxSystemPowerEvents events(systemBus, sessionBus, nullptr);
  std::atomic<int> sleeps = 0, wakes = 0;
  std::function<void()> letSleep;
  std::mutex mutex;
  auto sleepSubscription = events.observeWillSleep([&](std::function<void()> handled) {
    std::lock_guard lock(mutex);
    letSleep = std::move(handled);
    ++sleeps;
  });
  auto wakeSubscription = events.observeDidWake([&] { ++wakes; });
  EXPECT_TRUE(eventually(tavrinHoldsSleepDelay));

  // Another program on the system bus cannot announce a sleep.
  gdbus(
      "emit --system --object-path /org/freedesktop/login1 --signal "
      "org.freedesktop.login1.Manager.PrepareForSleep true");
  logindAnnounces(true);
  ASSERT_TRUE(eventually([&] { return sleeps == 1; }));
  EXPECT_TRUE(tavrinHoldsSleepDelay());
  {
    std::lock_guard lock(mutex);
    letSleep();
  }
  EXPECT_TRUE(eventually([] { return !tavrinHoldsSleepDelay(); }));

  logindAnnounces(false);
  ASSERT_TRUE(eventually([&] { return wakes == 1; }));
  EXPECT_TRUE(eventually(tavrinHoldsSleepDelay));
  EXPECT_EQ(sleeps, 1);
  sleepSubscription.cancel();
  EXPECT_TRUE(eventually([] { return !tavrinHoldsSleepDelay(); }));
}

TEST_F(LinuxSystemPowerEventsTest, AnUnlockIsTheScreenSaverTurningOff) {
  LinuxSystemPowerEvents events(systemBus, sessionBus, nullptr);
  std::atomic<int> unlocks = 0;
  auto subscription = events.observeScreenUnlocked([&] { ++unlocks; });
  const std::string setActive =
      "call --session --dest org.gnome.ScreenSaver --object-path /org/gnome/ScreenSaver "
      "--method org.gnome.ScreenSaver.SetActive ";
  gdbus(setActive + "true");
  gdbus(setActive + "false");
  ASSERT_TRUE(eventually([&] { return unlocks == 1; }));
  gdbus(setActive + "true");
  gdbus(setActive + "false");
  ASSERT_TRUE(eventually([&] { return unlocks == 2; }));
}

TEST(X11DisplayWakeTest, TheServersScreenSaverTurningOffIsADisplayWake) {
  if (!std::getenv("DISPLAY")) {
    if (std::getenv("CI")) FAIL() << "CI must run this test on a display";
    GTEST_SKIP() << "no display (run under scripts/with-x11)";
  }
  std::atomic<int> wakes = 0;
  auto subscription = observeX11DisplayWake("", [&] { ++wakes; });
  ASSERT_TRUE(subscription.isActive());
  ASSERT_EQ(testsupport::runCommand("xset s activate").exitCode, 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(wakes, 0);
  ASSERT_EQ(testsupport::runCommand("xset s reset").exitCode, 0);
  EXPECT_TRUE(eventually([&] { return wakes >= 1; }));
  subscription.cancel();
}

}  // namespace
}  // namespace tavrin::platform::dbus
