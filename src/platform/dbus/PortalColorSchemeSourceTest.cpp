#include "platform/dbus/PortalColorSchemeSource.h"
#include "platform/dbus/PortalReduceMotionSource.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/ChildProcess.h"
#include "testsupport/Command.h"
#include "ui/design/ApplicationAppearance.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::platform::dbus {
namespace {
using namespace std::chrono_literals;
using ui::design::Appearance;
using ui::design::ColorScheme;

TEST(PortalColorSchemeTest, OnlyTheThreeNumbersOfThePortalSaySomething) {
  struct Case {
    DBusValue value;
    std::optional<ColorScheme> expected;
  };
  const Case cases[] = {
      {std::uint32_t{0}, ColorScheme::noPreference},
      {std::uint32_t{1}, ColorScheme::preferDark},
      {std::uint32_t{2}, ColorScheme::preferLight},
      {std::uint32_t{3}, std::nullopt},
      {std::int32_t{1}, std::nullopt},
      {std::string("1"), std::nullopt},
      {std::monostate{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PortalColorSchemeSource::colorScheme(c.value), c.expected);
}

// A settings portal of the test's own on the private session bus of scripts/with-desktop.
class SettingsPortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TAVRIN_DESKTOP")) {
      if (std::getenv("CI")) FAIL() << "CI must run these tests on a private session bus";
      GTEST_SKIP() << "no private session bus (run under scripts/with-desktop)";
    }
    bus = DBusConnection::open(BusKind::session);
  }

  void TearDown() override { stopPortal(); }

  void startPortal(const std::string& parameters) {
    portal = foundation::spawnDetached(
        "/usr/bin/python3", {"-m", "dbusmock", "--session", "--template", TAVRIN_SETTINGS_PORTAL_MOCK,
                             "--parameters", parameters});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!bus->nameOwner(PortalColorSchemeSource::kName, 1s) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(bus->nameOwner(PortalColorSchemeSource::kName, 1s)) << "the portal mock did not start";
  }

  void stopPortal() {
    if (portal <= 0) return;
    kill(portal, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (bus && bus->nameOwner(PortalColorSchemeSource::kName, 1s) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    portal = -1;
  }

  static int session(const std::string& arguments) {
    return testsupport::runCommand("dbus-send --session " + arguments).exitCode;
  }

  static int setScheme(int scheme) {
    return session(
        "--print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop "
        "org.freedesktop.DBus.Mock.SetColorScheme uint32:" +
        std::to_string(scheme));
  }

  std::shared_ptr<DBusConnection> bus;
  int portal = -1;
};

TEST_F(SettingsPortalTest, ReadsTheSchemeWithReadOneAndWithReadOnOlderPortals) {
  PortalColorSchemeSource source(bus);
  // Where the desktop's portal is installed, the bus would start it on demand.
  if (!std::filesystem::exists("/usr/share/dbus-1/services/org.freedesktop.portal.Desktop.service")) {
    EXPECT_EQ(source.current(), std::nullopt) << "no portal: the desktop does not say";
  }
  startPortal(R"({"color-scheme": 1})");
  EXPECT_EQ(source.current(), ColorScheme::preferDark);
  stopPortal();
  startPortal(R"({"color-scheme": 2, "version": 1})");
  EXPECT_EQ(source.current(), ColorScheme::preferLight);
}

TEST_F(SettingsPortalTest, ReduceMotionIsGnomesAnimationsSwitchedOff) {
  EXPECT_EQ(PortalReduceMotionSource::reduceMotion(DBusValue(std::uint32_t{0})), std::nullopt);
  PortalReduceMotionSource source(bus);
  startPortal(R"({"color-scheme": 0})");
  EXPECT_EQ(source.current(), std::nullopt) << "a portal without the key leaves motion on";
  stopPortal();
  startPortal(R"({"enable-animations": false, "version": 1})");
  EXPECT_EQ(source.current(), true);
  std::mutex mutex;
  std::vector<std::optional<bool>> seen;
  source.watch([&](std::optional<bool> reduce) {
    std::lock_guard lock(mutex);
    seen.push_back(reduce);
  });
  ASSERT_EQ(session("--print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop "
                    "org.freedesktop.DBus.Mock.SetEnableAnimations boolean:true"),
            0);
  const auto seenNow = [&] {
    std::lock_guard lock(mutex);
    return seen;
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (seenNow().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(seenNow(), (std::vector<std::optional<bool>>{false}));
  EXPECT_EQ(source.current(), false);
}

Appearance waitForAppearance(Appearance wanted) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ui::design::appearanceOf(QApplication::palette()) != wanted &&
         std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(5ms);
  }
  return ui::design::appearanceOf(QApplication::palette());
}

TEST_F(SettingsPortalTest, ReportsChangesFromThePortalItselfOnly) {
  startPortal(R"({"color-scheme": 0})");
  PortalColorSchemeSource source(bus);
  std::mutex mutex;
  std::vector<std::optional<ColorScheme>> seen;
  source.watch([&](std::optional<ColorScheme> scheme) {
    std::lock_guard lock(mutex);
    seen.push_back(scheme);
  });
  const auto waitFor = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (seen.size() >= count || std::chrono::steady_clock::now() > deadline) return seen;
      }
      std::this_thread::sleep_for(10ms);
    }
  };
  ASSERT_EQ(setScheme(1), 0);
  EXPECT_EQ(waitFor(1), (std::vector<std::optional<ColorScheme>>{ColorScheme::preferDark}));
  // Another program on the bus claims the desktop turned light: ignored, and the portal's
  // own next change arrives after it.
  ASSERT_EQ(
      session("--type=signal /org/freedesktop/portal/desktop org.freedesktop.portal.Settings.SettingChanged "
              "string:org.freedesktop.appearance string:color-scheme variant:uint32:2"),
      0);
  ASSERT_EQ(setScheme(0), 0);
  EXPECT_EQ(waitFor(2),
            (std::vector<std::optional<ColorScheme>>{ColorScheme::preferDark, ColorScheme::noPreference}));
}

TEST_F(SettingsPortalTest, TheApplicationPaletteFollowsThePortalUnlessTheUserChose) {
  ui::testing::qtTestApplication();
  startPortal(R"({"color-scheme": 2})");
  ui::design::ApplicationAppearance appearance(std::make_shared<PortalColorSchemeSource>(bus));
  EXPECT_EQ(appearance.appearance(), Appearance::light);
  ASSERT_EQ(setScheme(1), 0);
  EXPECT_EQ(waitForAppearance(Appearance::dark), Appearance::dark);
  appearance.setPreference(app::ThemePreference::light);
  EXPECT_EQ(ui::design::appearanceOf(QApplication::palette()), Appearance::light);
}

}  // namespace
}  // namespace tavrin::platform::dbus
