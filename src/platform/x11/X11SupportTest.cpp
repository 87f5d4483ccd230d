// The app's Xlib connections whose X server ends, as at a logout, against a real Xvfb.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/x11/TestDesktop.h"
#include "platform/x11/X11KeyboardLayoutNames.h"

// Xlib's macros (None, Bool, Status...) clash with test framework names: include it last.
#include "platform/x11/X11Support.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

// A call on the display from a thread of its own: the root window's size. The thread is left to
// itself, so that a call that never returns fails the test instead of holding it.
std::future<void> askForTheRootsSize(Display* display) {
  auto answered = std::make_shared<std::promise<void>>();
  std::thread([display, answered] {
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border, &depth);
    XSync(display, False);
    answered->set_value();
  }).detach();
  return answered->get_future();
}

// Each test ends an X server of its own.
class X11SupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* sandbox = std::getenv("TAVRIN_TEST_SANDBOX");
    log = std::filesystem::path(sandbox ? sandbox : "/tmp") /
          ("xvfb-support-" + std::to_string(::getpid()) + ".log");
    server.emplace(log, SecondXServer::Extensions::all);
    if (!server->waitUntilItServes()) {
      if (std::getenv("CI") != nullptr) FAIL() << "CI must be able to start Xvfb; see " << log;
      GTEST_SKIP() << "Xvfb could not be started; see " << log;
    }
  }
  void endTheServer() {
    server->end();
    for (int i = 0; i < 100 && server->isRunning(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(server->isRunning());
  }

  std::filesystem::path log;
  std::optional<SecondXServer> server;
};

// The thread that meets the loss goes on, and so does every other thread that calls on the
// display after it, as the render thread presents a frame while the main thread quits.
TEST_F(X11SupportTest, AfterItsServerEndsTheDisplayAnswersEveryThread) {
  Display* display = openDisplay(server->display());
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(askForTheRootsSize(display).wait_for(5s), std::future_status::ready);

  ASSERT_NO_FATAL_FAILURE(endTheServer());
  XSync(display, False);  // meets the loss on this thread

  for (int call = 0; call < 3; ++call) {
    auto answered = askForTheRootsSize(display);
    ASSERT_EQ(answered.wait_for(5s), std::future_status::ready)
        << "call " << call << " from another thread waits for the display";
  }
  XSync(display, False);
  XCloseDisplay(display);
}

// The keyboard's key names hold a connection of their own, asked whenever a shortcut is named
// (the pill, the settings): after its server ends they name nothing, and the process goes on
// where Xlib's own handler would have ended it.
TEST_F(X11SupportTest, AfterItsServerEndsTheKeyboardNamesAnswerNone) {
  X11KeyboardLayoutNames names(server->display());
  ASSERT_TRUE(names.isConnected());
  constexpr shortcuts::KeyCode kZ = 6;
  constexpr shortcuts::KeyCode kRightAlt = 61;
  ASSERT_EQ(names.keyLabel(kZ), "Z");

  ASSERT_NO_FATAL_FAILURE(endTheServer());
  EXPECT_EQ(names.keyLabel(kZ), std::nullopt);
  EXPECT_FALSE(names.isAltGr(kRightAlt));
  EXPECT_EQ(names.keyLabel(kZ), std::nullopt) << "a second question after the loss";
}

}  // namespace
}  // namespace tavrin::platform
