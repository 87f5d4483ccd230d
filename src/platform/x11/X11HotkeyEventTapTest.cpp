#include "platform/x11/X11HotkeyEventTap.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/x11/TestDesktop.h"
#include "platform/x11/X11KeyboardLayoutNames.h"
#include "runtime/SerialQueue.h"
#include "runtime/ThreadPool.h"
#include "shortcuts/FakeKeyboardLayoutNames.h"
#include "shortcuts/HotkeyManager.h"

// Xlib's macros (None, Bool, Status...) clash with test framework names: include it last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavrin::shortcuts {
namespace {

using namespace std::chrono_literals;
namespace mf = modifierFlags;

// Every notice and log record of the manager as text, waited for with a deadline.
class Recorder {
 public:
  void add(std::string text) {
    std::lock_guard lock(mutex_);
    texts_.push_back(std::move(text));
    changed_.notify_all();
  }
  bool waitFor(const std::string& text, std::size_t times = 1, std::chrono::seconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count(text) >= times; });
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(texts_, {});
  }
  std::optional<foundation::DiagnosticLog::Metadata> metadataOf(const std::string& eventCode) {
    std::lock_guard lock(mutex_);
    for (const auto& [code, metadata] : records_) {
      if (code == eventCode) return metadata;
    }
    return std::nullopt;
  }
  void addRecord(std::string code, foundation::DiagnosticLog::Metadata metadata) {
    add("log:" + code);
    std::lock_guard lock(mutex_);
    records_.emplace_back(std::move(code), std::move(metadata));
  }

 private:
  std::size_t count(const std::string& text) const {
    return static_cast<std::size_t>(std::count(texts_.begin(), texts_.end(), text));
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
  std::vector<std::pair<std::string, foundation::DiagnosticLog::Metadata>> records_;
};

void xdotool(const std::string& arguments) {
  ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

class X11HotkeyEventTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* missing = std::getenv("DISPLAY") == nullptr ? "no X display (run through scripts/with-x11)"
                          : std::system("command -v xdotool >/dev/null") != 0 ? "xdotool is not installed"
                                                                              : nullptr;
    if (missing != nullptr) {
      if (std::getenv("CI") != nullptr) FAIL() << "CI must run these tests on Xvfb with xdotool: " << missing;
      GTEST_SKIP() << missing;
    }
    HotkeyLogWriter log = [this](auto, std::string_view code, std::string_view, const auto& metadata) {
      recorder.addRecord(std::string{code}, metadata);
    };
    manager = HotkeyManager::create(
        {main, watchdog, metrics, x11HotkeyEventTapFactory(syntheticKeys, log), log, nullptr});
    HotkeyManager::Handlers handlers;
    handlers.onHotkeyDown = [this](HotkeyAction action, bool promotion) {
      recorder.add("down(" + std::string{foundation::wireValue(action)} + (promotion ? ",true)" : ",false)"));
    };
    handlers.onHotkeyUp = [this](HotkeyAction action) {
      recorder.add("up(" + std::string{foundation::wireValue(action)} + ")");
    };
    handlers.onHotkeyTapped = [this](HotkeyAction action) {
      recorder.add("tap(" + std::string{foundation::wireValue(action)} + ")");
    };
    handlers.onEscapePressed = [this] { recorder.add("escape"); };
    manager->setHandlers(std::move(handlers));
  }

  void TearDown() override {
    if (manager) manager->stopListening();
  }

  bool sawAnyPress() {
    for (const auto& text : recorder.take()) {
      if (text.rfind("down(", 0) == 0) return true;
    }
    return false;
  }

  runtime::ThreadPool pool{2};
  runtime::SerialQueue main{pool};
  runtime::SerialQueue watchdog{pool};
  runtime::SerialQueue metrics{pool};
  std::shared_ptr<SyntheticKeyRegistry> syntheticKeys =
      std::make_shared<SyntheticKeyRegistry>(runtime::SystemClock::shared());
  Recorder recorder;
  std::shared_ptr<HotkeyManager> manager;
};

TEST_F(X11HotkeyEventTapTest, HeldRightModifierIsPushToTalk) {
  ASSERT_TRUE(manager->startListening(
      {{HotkeyAction::dictate, ShortcutBinding::modifierOnly(keyCodes::rightCommand)}}));
  xdotool("keydown Super_R");
  EXPECT_TRUE(recorder.waitFor("down(dictate,false)"));
  xdotool("keyup Super_R");
  EXPECT_TRUE(recorder.waitFor("up(dictate)"));
  recorder.take();
  xdotool("keydown Super_L");
  xdotool("keyup Super_L");
  xdotool("key Escape");
  ASSERT_TRUE(recorder.waitFor("escape"));
  EXPECT_FALSE(sawAnyPress());

  manager->stopListening();
  auto histogram = recorder.metadataOf("hotkey.tap.latency_histogram");
  ASSERT_TRUE(histogram.has_value());
  EXPECT_EQ(histogram->at("reason"), "tap_stop");
  EXPECT_GE(std::stoi(histogram->at("total")), 6);
}

// A focused window of our own that records the key presses it receives.
class FocusedWindow {
 public:
  FocusedWindow() : display_(XOpenDisplay(nullptr)) {
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    for (XEvent event;;) {
      XNextEvent(display_, &event);
      if (event.type == MapNotify) break;
    }
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~FocusedWindow() { XCloseDisplay(display_); }

  // Key presses until `until` arrives (or 5 s pass), as X keycodes.
  std::vector<unsigned int> pressesUntil(unsigned int until) {
    std::vector<unsigned int> presses;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress) continue;
        presses.push_back(event.xkey.keycode);
        if (event.xkey.keycode == until) return presses;
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 50);
    }
    return presses;
  }

 private:
  Display* display_;
  Window window_ = 0;
};

TEST_F(X11HotkeyEventTapTest, CombinationIsSwallowed) {
  ASSERT_TRUE(manager->startListening(
      {{HotkeyAction::dictate, ShortcutBinding::combo(keyCodes::space, mf::control)}}));
  FocusedWindow window;
  xdotool("key ctrl+space");
  EXPECT_TRUE(recorder.waitFor("down(dictate,false)"));
  EXPECT_TRUE(recorder.waitFor("up(dictate)"));
  xdotool("key a");
  const unsigned int kSpace = 65;
  const unsigned int kA = 38;
  auto presses = window.pressesUntil(kA);
  ASSERT_FALSE(presses.empty());
  EXPECT_EQ(presses.back(), kA);
  EXPECT_EQ(std::count(presses.begin(), presses.end(), kSpace), 0);
}

constexpr unsigned int kSpace = 65;
constexpr unsigned int kA = 38;

// How many times Space reached the window before the A that ends `keys`.
long spacesReaching(FocusedWindow& window, const std::string& keys) {
  xdotool("key " + keys);
  xdotool("key a");
  auto presses = window.pressesUntil(kA);
  EXPECT_FALSE(presses.empty());
  return std::count(presses.begin(), presses.end(), kSpace);
}

TEST_F(X11HotkeyEventTapTest, RightSidedCombinationLetsItsLeftTwinReachTheWindow) {
  ASSERT_TRUE(manager->startListening(
      {{HotkeyAction::dictate, ShortcutBinding::combo(keyCodes::space, mf::control,
                                                      std::vector<KeyCode>{keyCodes::rightControl})}}));
  FocusedWindow window;
  EXPECT_EQ(spacesReaching(window, "Control_L+space"), 1);
  EXPECT_FALSE(sawAnyPress());

  EXPECT_EQ(spacesReaching(window, "Control_R+space"), 0);
  EXPECT_TRUE(recorder.waitFor("down(dictate,false)"));
  EXPECT_TRUE(recorder.waitFor("up(dictate)"));
  recorder.take();

  EXPECT_EQ(spacesReaching(window, "Control_L+space"), 1);
  EXPECT_FALSE(sawAnyPress());
}

// Whether another client may grab the key now (nobody else holds that grab).
bool anotherClientCanGrab(unsigned int keycode, unsigned int modifiers) {
  static bool refused = false;
  refused = false;
  Display* other = XOpenDisplay(nullptr);
  auto previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
    refused = refused || error->error_code == BadAccess;
    return 0;
  });
  XGrabKey(other, static_cast<int>(keycode), modifiers, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);
  XSetErrorHandler(previous);
  XCloseDisplay(other);
  return !refused;
}

TEST_F(X11HotkeyEventTapTest, SuspendedManagerLetsTheCombinationReachTheWindowUntilResumed) {
  ASSERT_TRUE(manager->startListening(
      {{HotkeyAction::dictate, ShortcutBinding::combo(keyCodes::space, mf::control)}}));
  FocusedWindow window;
  manager->suspend();
  EXPECT_TRUE(anotherClientCanGrab(kSpace, ControlMask));
  EXPECT_EQ(spacesReaching(window, "ctrl+space"), 1);
  EXPECT_FALSE(sawAnyPress());

  manager->resume();
  EXPECT_FALSE(anotherClientCanGrab(kSpace, ControlMask));
  EXPECT_EQ(spacesReaching(window, "ctrl+space"), 0);
  EXPECT_TRUE(recorder.waitFor("down(dictate,false)"));
  EXPECT_TRUE(recorder.waitFor("up(dictate)"));
}

TEST_F(X11HotkeyEventTapTest, HeldCombinationIsNotEndedByAutoRepeat) {
  ASSERT_TRUE(manager->startListening(
      {{HotkeyAction::dictate, ShortcutBinding::combo(keyCodes::space, mf::control)}}));
  xdotool("keydown ctrl keydown space");
  ASSERT_TRUE(recorder.waitFor("down(dictate,false)"));
  // Longer than the server's auto-repeat delay, so repeats arrive while the key is held.
  std::this_thread::sleep_for(1200ms);
  xdotool("keyup space keyup ctrl");
  ASSERT_TRUE(recorder.waitFor("up(dictate)"));
  auto texts = recorder.take();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const auto& t) { return t.rfind("down(", 0) == 0; }),
            1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "up(dictate)"), 1);
}

TEST_F(X11HotkeyEventTapTest, PausedListenerGivesTheCombinationBack) {
  ASSERT_TRUE(manager->startListening(
      {{HotkeyAction::dictate, ShortcutBinding::combo(keyCodes::space, mf::control)}}));
  manager->enterProtectiveDisable("memory_pressure_critical", false, false);
  FocusedWindow window;
  xdotool("key ctrl+space");
  xdotool("key a");
  auto presses = window.pressesUntil(38);
  EXPECT_EQ(std::count(presses.begin(), presses.end(), 65u), 1);
  EXPECT_FALSE(sawAnyPress());
}

TEST_F(X11HotkeyEventTapTest, CombinationHeldByAnotherClientIsObservedOnly) {
  Display* other = XOpenDisplay(nullptr);
  const int space = 65;
  XGrabKey(other, space, ControlMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  ASSERT_TRUE(manager->startListening(
      {{HotkeyAction::dictate, ShortcutBinding::combo(keyCodes::space, mf::control)}}));
  EXPECT_TRUE(recorder.waitFor("log:hotkey.tap.grab_refused"));
  xdotool("key ctrl+space");
  EXPECT_TRUE(recorder.waitFor("down(dictate,false)"));
  EXPECT_TRUE(recorder.waitFor("up(dictate)"));
  XCloseDisplay(other);
}

TEST_F(X11HotkeyEventTapTest, OurOwnPasteAndCopyKeysPass) {
  ASSERT_TRUE(manager->startListening(
      {{HotkeyAction::dictate, ShortcutBinding::modifierOnly(keyCodes::leftControl)}}));
  const X11KeyCode kControl = 37;
  for (X11KeyCode letter : {55u, 54u}) {  // V, then C
    syntheticKeys->registerKeys({{kControl, true}, {letter, true}, {letter, false}, {kControl, false}});
    xdotool(letter == 55u ? "key ctrl+v" : "key ctrl+c");
  }
  xdotool("key Escape");
  ASSERT_TRUE(recorder.waitFor("escape"));
  EXPECT_FALSE(sawAnyPress());

  xdotool("key ctrl+v");
  EXPECT_TRUE(recorder.waitFor("down(dictate,false)"));
  EXPECT_TRUE(recorder.waitFor("up(dictate)"));
}

TEST_F(X11HotkeyEventTapTest, LostConnectionMakesTheListenerMissing) {
  const char* sandbox = std::getenv("TAVRIN_TEST_SANDBOX");
  const auto log = std::filesystem::path(sandbox ? sandbox : "/tmp") /
                   ("xvfb-lost-" + std::to_string(::getpid()) + ".log");
  platform::SecondXServer server(log, platform::SecondXServer::Extensions::all);
  if (!server.waitUntilItServes()) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI must be able to start Xvfb; see " << log;
    GTEST_SKIP() << "Xvfb could not be started; see " << log;
  }
  const std::string previous = std::getenv("DISPLAY");
  setenv("DISPLAY", server.display().c_str(), 1);
  const bool started = manager->startListening({{HotkeyAction::dictate, ShortcutBinding::modifierOnly(54)}});
  setenv("DISPLAY", previous.c_str(), 1);
  ASSERT_TRUE(started);
  EXPECT_EQ(manager->reenableTapAfterDisable(), HotkeyManager::TapRecoveryResult::alreadyEnabled);
  server.end();
  auto result = HotkeyManager::TapRecoveryResult::alreadyEnabled;
  for (int i = 0; i < 100 && result != HotkeyManager::TapRecoveryResult::tapMissing; ++i) {
    std::this_thread::sleep_for(50ms);
    result = manager->reenableTapAfterDisable();
  }
  EXPECT_EQ(result, HotkeyManager::TapRecoveryResult::tapMissing);
  EXPECT_TRUE(manager->startListening({{HotkeyAction::dictate, ShortcutBinding::modifierOnly(54)}}));
}

// On the German layout Right Alt (X keycode 108) is AltGr, and it is the Ask key. Held 400 ms
// before its character, as by a user looking for the key of "@", it never starts the Ask: no
// press counts before the key is released alone, which counts as a tap. A second tap right
// after the first may reach the server in the millisecond of the first one's release: it is a
// tap of its own all the same.
TEST_F(X11HotkeyEventTapTest, OnAGermanLayoutAHeldAltGrCountsOnlyReleasedAlone) {
  if (std::system("command -v setxkbmap >/dev/null") != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI must run this test with setxkbmap (x11-xkb-utils)";
    GTEST_SKIP() << "setxkbmap is not installed (x11-xkb-utils)";
  }
  // Connected before the layout changes: a server that loses its last client starts afresh,
  // on the US layout.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const ScopedKeyboardLayoutNames layout(std::make_shared<platform::X11KeyboardLayoutNames>());
  ASSERT_EQ(std::system("setxkbmap de"), 0);
  struct LayoutBack {
    Display* display;
    ~LayoutBack() {
      if (std::system("setxkbmap us") != 0) ADD_FAILURE() << "the layout stays German";
      XCloseDisplay(display);
    }
  } layoutBack{display};
  ASSERT_TRUE(installedKeyboardLayoutNames()->isAltGr(keyCodes::rightOption));
  ASSERT_TRUE(manager->startListening(
      {{HotkeyAction::command, ShortcutBinding::modifierOnly(keyCodes::rightOption)}}));
  const auto key = [display](unsigned int keycode, bool down) {
    XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
    XSync(display, False);
  };
  constexpr unsigned int kRightAlt = 108;
  constexpr unsigned int kQ = 24;
  constexpr unsigned int kEscape = 9;
  key(kRightAlt, true);
  std::this_thread::sleep_for(400ms);
  key(kQ, true);
  key(kQ, false);
  key(kRightAlt, false);
  // Escape marks the end of what the listener has to take in.
  key(kEscape, true);
  key(kEscape, false);
  EXPECT_TRUE(recorder.waitFor("escape"));
  EXPECT_FALSE(sawAnyPress()) << "the hold was taken for an Ask";

  // Three times, as the server's clock does not always put both releases in one millisecond.
  for (int round = 0; round < 3; ++round) {
    key(kRightAlt, true);
    std::this_thread::sleep_for(80ms);
    for (const bool down : {false, true, false}) XTestFakeKeyEvent(display, kRightAlt, down, CurrentTime);
    XSync(display, False);
  }
  EXPECT_TRUE(recorder.waitFor("tap(command)", 6)) << "each lone tap counts";
  EXPECT_FALSE(sawAnyPress()) << "a tap is no held press";
}

TEST_F(X11HotkeyEventTapTest, WaylandSessionIsRefusedWithAReason) {
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  EXPECT_FALSE(manager->startListening({{HotkeyAction::dictate, ShortcutBinding::modifierOnly(54)}}));
  unsetenv("XDG_SESSION_TYPE");
  auto failure = recorder.metadataOf("hotkey.tap.create_failed");
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->at("failure").find("Wayland"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::shortcuts
