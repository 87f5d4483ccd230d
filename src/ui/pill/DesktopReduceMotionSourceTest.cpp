#include "ui/pill/DesktopReduceMotionSource.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/TestEnvironment.h"
#include "ui/pill/PillTestKit.h"

namespace tavrin::ui::pill {
namespace {

TEST(DesktopReduceMotionSourceTest, ReadsGtksAnimationsSetting) {
  struct Case {
    const char* text;
    std::optional<bool> reduce;
  };
  for (const Case row : {
           Case{"[Settings]\ngtk-enable-animations=0\n", true},
           Case{"[Settings]\r\ngtk-theme-name=Adwaita\r\n gtk-enable-animations = false \r\n", true},
           Case{"[Settings]\ngtk-enable-animations=true\n", false},
           Case{"[Settings]\ngtk-enable-animations=1", false},
           Case{"[Settings]\n# gtk-enable-animations=0\n", std::nullopt},
           Case{"[Other]\ngtk-enable-animations=0\n[Settings]\n", std::nullopt},
           Case{"gtk-enable-animations=0\n", std::nullopt},
           Case{"[Settings]\ngtk-enable-animations=maybe\n", std::nullopt},
           Case{"", std::nullopt},
       }) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DesktopReduceMotionSource::reduceMotionInGtkSettings(row.text), row.reduce);
  }
}

TEST(DesktopReduceMotionSourceTest, ThePortalFirstThenGtksFile) {
  const auto home = testsupport::processSandbox() / "reduce-motion-config";
  std::filesystem::create_directories(home / "gtk-3.0");
  std::ofstream(home / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-enable-animations=0\n";
  auto portal = std::make_shared<testing::FakeReduceMotionSource>();
  DesktopReduceMotionSource source(portal, home);
  EXPECT_EQ(source.current(), true);  // the portal says nothing: GTK's file
  portal->initial = false;
  EXPECT_EQ(source.current(), false);
  std::vector<std::optional<bool>> reported;
  source.watch([&](std::optional<bool> reduce) { reported.push_back(reduce); });
  portal->report(false);
  portal->report(std::nullopt);
  EXPECT_EQ(reported, (std::vector<std::optional<bool>>{false, true}));
  EXPECT_EQ(DesktopReduceMotionSource(nullptr, home / "missing").current(), std::nullopt);
  // GTK 4's file comes first.
  std::filesystem::create_directories(home / "gtk-4.0");
  std::ofstream(home / "gtk-4.0" / "settings.ini") << "[Settings]\ngtk-enable-animations=true\n";
  EXPECT_EQ(DesktopReduceMotionSource(nullptr, home).current(), false);
}

}  // namespace
}  // namespace tavrin::ui::pill
