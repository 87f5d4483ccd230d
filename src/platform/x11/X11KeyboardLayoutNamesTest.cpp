#include "platform/x11/X11KeyboardLayoutNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/x11/X11KeyboardLayoutWatcher.h"
#include "shortcuts/FakeKeyboardLayoutNames.h"
#include "shortcuts/ShortcutBinding.h"

// Xlib's macros (None, Bool, Status...) clash with test framework names: include it last.
#include <X11/XKBlib.h>

namespace tavrin::shortcuts {
namespace {

namespace mf = modifierFlags;
using B = ShortcutBinding;

// Switches the X server's layout as a user does; the other tests of this process share the
// server, so every test ends on "us" again.
class X11KeyboardLayoutNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* missing = std::getenv("DISPLAY") == nullptr ? "no X display (run through scripts/with-x11)"
                          : std::system("command -v setxkbmap >/dev/null") != 0
                              ? "setxkbmap is not installed (x11-xkb-utils)"
                              : nullptr;
    if (missing != nullptr) {
      if (std::getenv("CI") != nullptr)
        FAIL() << "CI must run these tests on Xvfb with setxkbmap: " << missing;
      GTEST_SKIP() << missing;
    }
    ASSERT_TRUE(names->isConnected());
  }
  void TearDown() override {
    if (std::getenv("DISPLAY") != nullptr) useLayout("us");
  }
  static void useLayout(const std::string& layout) {
    ASSERT_EQ(std::system(("setxkbmap " + layout).c_str()), 0) << layout;
  }

  std::shared_ptr<platform::X11KeyboardLayoutNames> names =
      std::make_shared<platform::X11KeyboardLayoutNames>();
};

TEST_F(X11KeyboardLayoutNamesTest, ShortcutsAreNamedByTheKeycapsOfTheActiveLayout) {
  const ScopedKeyboardLayoutNames installed(names);
  const B ctrlAltAtUSY = B::combo(16, mf::control | mf::option);
  useLayout("us");
  EXPECT_EQ(B::displayText(ctrlAltAtUSY), "Ctrl+Alt+Y");
  EXPECT_EQ(B::displayText(B::modifierOnly(61)), "Right Alt");
  EXPECT_FALSE(names->isAltGr(keyCodes::rightOption));

  useLayout("de");
  EXPECT_EQ(B::displayText(ctrlAltAtUSY), "Ctrl+Alt+Z");
  EXPECT_TRUE(names->isAltGr(keyCodes::rightOption));
  EXPECT_FALSE(names->isAltGr(keyCodes::leftOption)) << "Left Alt stays Alt";
  EXPECT_EQ(B::displayText(B::modifierOnly(61)), "AltGr");
  struct Case {
    KeyCode keyCode;
    const char* name;
  };
  const Case german[] = {{6, "Y"},       {41, "\u00D6"}, {27, "\u00DF"},   {50, "^"},  {10, "<"},
                         {36, "Return"}, {49, "Space"},  {83, "Keypad 1"}, {96, "F5"}, {58, "Left Alt"}};
  for (const auto& c : german) EXPECT_EQ(B::keyName(c.keyCode), c.name) << c.keyCode;

  useLayout("fr");
  EXPECT_EQ(B::keyName(12), "A");
  EXPECT_EQ(B::keyName(0), "Q");
  EXPECT_EQ(B::keyName(18), "&");
}

// A layout switched as a user does, by loading another layout or by choosing the next of the
// loaded ones (as a layout switch key does), is reported, so that views naming keys can name them
// anew.
TEST_F(X11KeyboardLayoutNamesTest, ALayoutSwitchIsReported) {
  std::atomic<int> reports = 0;
  const auto watch = platform::observeX11KeyboardLayoutChanges("", [&reports] { ++reports; });
  const auto reportedAfter = [&reports](const std::function<void()>& action) {
    // The reports of what came before have all arrived once none came for a while.
    for (int seen = -1; seen != reports;) {
      seen = reports;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const int before = reports;
    action();
    for (int turn = 0; turn < 500 && reports == before; ++turn)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return reports > before;
  };
  EXPECT_TRUE(reportedAfter([] { useLayout("de"); })) << "another layout loaded";
  EXPECT_TRUE(reportedAfter([] { useLayout("-layout us,de"); })) << "two layouts loaded side by side";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(reportedAfter([display] {
    XkbLockGroup(display, XkbUseCoreKbd, 1);
    XSync(display, False);
  })) << "the next layout chosen";
  XCloseDisplay(display);
}

}  // namespace
}  // namespace tavrin::shortcuts
