// Windows of our fixture application on the private desktop of scripts/with-desktop (Xvfb
// 1280 x 800, openbox): the window list, their pictures with and without a compositor, and
// the Ask capture of one, checked against xprop, xwininfo and djpeg.
#include "platform/x11/X11WindowImageSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ask/AskWindowCapture.h"
#include "foundation/Base64.h"
#include "platform/x11/X11DisplayImageSource.h"
#include "runtime/Spawn.h"
#include "testsupport/Command.h"
#include "testsupport/PrivateDesktop.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::platform {
namespace {

using testsupport::runCommand;

class X11WindowImageSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PRIVATE_DESKTOP(); }

  std::unique_ptr<testsupport::BackgroundProcess> fixture(const std::string& title, const std::string& colour,
                                                          const std::string& size) {
    return std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
        TAVRIN_DESKTOP_FIXTURE, "--title", title, "--colour", colour, "--size", size});
  }

  // The listed window of that title, waiting up to five seconds for it to be mapped.
  std::optional<ask::WindowDescription> waitForWindow(const std::string& title) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (const auto windows = source.onScreenWindows())
        for (const auto& window : *windows)
          if (window.name == title) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it paint
            return window;
          }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  static std::uint32_t centre(const insertion::ScreenImage& image) {
    return image.pixels[static_cast<std::size_t>(image.height / 2 * image.width + image.width / 2)];
  }

  X11WindowImageSource source;
};

TEST_F(X11WindowImageSourceTest, ListsTheFixtureWindowAsIndependentReadersSeeIt) {
  auto red = fixture("Ask Red", "#c03020", "400x300");
  const auto window = waitForWindow("Ask Red");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->ownerPID, red->pid());
  EXPECT_EQ(window->layer, 0);
  ASSERT_TRUE(window->bounds);
  EXPECT_EQ(window->bounds->width, 400);
  EXPECT_EQ(window->bounds->height, 300);
  const std::string id = std::to_string(*window->number);
  EXPECT_NE(runCommand("xprop -id " + id + " _NET_WM_PID").output.find(std::to_string(red->pid())),
            std::string::npos);
  const auto info = runCommand("xwininfo -id " + id).output;
  EXPECT_NE(info.find("Width: 400"), std::string::npos) << info;
  EXPECT_NE(info.find("Absolute upper-left X:  " + std::to_string(int(window->bounds->x))), std::string::npos)
      << info;
  ASSERT_TRUE(source.mainDisplay());
  EXPECT_EQ(source.displays().size(), 1u);

  auto image = source.captureWindow(*window->number, 2048);
  ASSERT_TRUE(std::holds_alternative<insertion::ScreenImage>(image));
  const auto& picture = std::get<insertion::ScreenImage>(image);
  EXPECT_EQ(picture.width, 400);
  EXPECT_EQ(centre(picture), 0xFFC03020u);
  EXPECT_TRUE(
      std::holds_alternative<insertion::DisplayCaptureFailure>(source.captureWindow(0x7ffffff, 2048)));
}

TEST_F(X11WindowImageSourceTest, TheAskCaptureEncodesTheFrontmostWindow) {
  auto green = fixture("Ask Green", "#20a040", "640x400");
  ASSERT_TRUE(waitForWindow("Ask Green"));
  const auto target = ask::AskWindowCapture::frontmostWindowInfo(
      source, ask::FrontmostProcess{green->pid(), "fixture", "Fixture"}, std::string("Ask Green"));
  ASSERT_TRUE(target);
  EXPECT_GT(target->windowID, 0);
  runtime::EventLoop& loop = testsupport::threadEventLoop();
  auto windows = std::make_shared<X11WindowImageSource>();
  auto displays = std::make_shared<X11DisplayImageSource>();
  const foundation::LogWriter noLog = [](auto&&...) {};
  const auto shot = testsupport::runTask<std::optional<cleanup::DictationContextScreenshot>>(
      [&](auto&, auto&) { return ask::AskWindowCapture::capture(*target, windows, displays, loop, noLog); });
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->captureMode, "active_window");
  EXPECT_EQ(shot->width, 640);
  const auto bytes = foundation::base64Decode(shot->base64Data);
  ASSERT_TRUE(bytes);
  const auto path = testsupport::processSandbox() / "ask-window.jpg";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  const auto ppm = runCommand("djpeg -pnm " + testsupport::shellQuoted(path.string())).output;
  ASSERT_TRUE(ppm.starts_with("P6\n640 400\n255\n")) << ppm.substr(0, 16);
  const std::size_t at = 15 + (200 * 640 + 320) * 3;
  EXPECT_NEAR(static_cast<unsigned char>(ppm[at]), 0x20, 6);
  EXPECT_NEAR(static_cast<unsigned char>(ppm[at + 1]), 0xa0, 6);
  EXPECT_NEAR(static_cast<unsigned char>(ppm[at + 2]), 0x40, 6);
}

TEST_F(X11WindowImageSourceTest, ACompositorKeepsTheOwnPixelsOfACoveredWindow) {
  testsupport::BackgroundProcess compositor({"xcompmgr"});
  ASSERT_GT(compositor.pid(), 0) << "xcompmgr (scripts/install-deps)";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto red = fixture("Ask Covered", "#c03020", "300x200");
  const auto covered = waitForWindow("Ask Covered");
  ASSERT_TRUE(covered);
  auto blue = fixture("Ask Cover", "#2040c0", "900x700");
  ASSERT_TRUE(waitForWindow("Ask Cover"));
  auto image = source.captureWindow(*covered->number, 2048);
  ASSERT_TRUE(std::holds_alternative<insertion::ScreenImage>(image));
  EXPECT_EQ(centre(std::get<insertion::ScreenImage>(image)), 0xFFC03020u)
      << "the window's own pixels, not its cover";
  const auto under = source.captureScreenUnderWindow(*covered->number, 2048);
  ASSERT_TRUE(under);
  EXPECT_EQ(centre(*under), 0xFF2040C0u) << "the screen shows the cover";
}

}  // namespace
}  // namespace tavrin::platform
