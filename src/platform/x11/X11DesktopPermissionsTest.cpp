// The permission answers on the private desktop of scripts/with-desktop, in a session that
// calls itself Wayland, without a display, and on a second X server started without XTEST.
#include "platform/x11/X11DesktopPermissions.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/x11/TestDesktop.h"
#include "platform/x11/X11InputSession.h"
#include "testsupport/PrivateDesktop.h"

namespace tavrin::platform {
namespace {

// Sets an environment variable for the scope, restoring the earlier value.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class X11DesktopPermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PRIVATE_DESKTOP(); }
  X11AccessibilityTrust accessibility;
  X11ScreenCapturePermission screen;
};

TEST_F(X11DesktopPermissionsTest, AnX11DesktopGrantsBoth) {
  EXPECT_TRUE(accessibility.isProcessTrusted());
  EXPECT_TRUE(screen.preflight());
}

TEST_F(X11DesktopPermissionsTest, AWaylandSessionOrAMissingDisplayGrantsNeither) {
  {
    ScopedVariable wayland("XDG_SESSION_TYPE", "wayland");
    EXPECT_FALSE(accessibility.isProcessTrusted());
    EXPECT_FALSE(screen.preflight());
  }
  ScopedVariable nowhere("DISPLAY", ":9999");
  EXPECT_FALSE(accessibility.isProcessTrusted());
  EXPECT_FALSE(screen.preflight());
}

TEST_F(X11DesktopPermissionsTest, AServerWithoutXTestIsNotTrustedButStillLetsTheListenerIn) {
  const auto log = std::filesystem::path(
                       std::getenv("TAVRIN_TEST_SANDBOX") ? std::getenv("TAVRIN_TEST_SANDBOX") : "/tmp") /
                   ("xvfb-no-xtest-" + std::to_string(::getpid()) + ".log");
  SecondXServer server(log, SecondXServer::Extensions::withoutXTest);
  const std::string display = server.display();
  ScopedVariable there("DISPLAY", display.c_str());
  ASSERT_TRUE(server.waitUntilItServes(std::chrono::seconds(60)))
      << "Xvfb without XTEST did not come up; see " << log;
  xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
  EXPECT_FALSE(hasXTest(probe));
  EXPECT_EQ(xinputRefusal(probe), "");
  xcb_disconnect(probe);
  EXPECT_FALSE(accessibility.isProcessTrusted());
  // A server that has just begun accepting clients may not serve its root's pixels yet.
  bool readable = false;
  for (int i = 0; i < 50 && !readable; ++i) {
    readable = screen.preflight();
    if (!readable) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(readable);
}

}  // namespace
}  // namespace tavrin::platform
