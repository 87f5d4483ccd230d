// The root window read back on the private desktop of scripts/with-desktop (Xvfb, 1280 x 800),
// with its background set by xsetroot.
#include "platform/x11/X11DisplayImageSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "insertion/ActiveWindowScreenshotCapture.h"

namespace tavrin::platform {
namespace {

using insertion::ActiveWindowScreenshotCapture;
using insertion::DisplayCaptureFailure;
using insertion::ScreenImage;

class X11DisplayImageSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TAVRIN_DESKTOP")) {
      if (std::getenv("CI") != nullptr) FAIL() << "CI must run these tests on the desktop of scripts/with-desktop";
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    }
  }

  static void setRoot(const std::string& arguments) {
    ASSERT_EQ(std::system(("xsetroot " + arguments).c_str()), 0) << "xsetroot " << arguments;
  }

  ScreenImage capture(std::optional<std::uint32_t> displayID = std::nullopt, int maxDimension = 2048) {
    auto result = source.captureDisplay(displayID, maxDimension);
    if (auto* failure = std::get_if<DisplayCaptureFailure>(&result)) {
      ADD_FAILURE() << "capture failed: " << failure->reason;
      return {};
    }
    return std::get<ScreenImage>(result);
  }

  X11DisplayImageSource source;
};

TEST_F(X11DisplayImageSourceTest, ReadsTheRootPixelsOfTheWholeMonitor) {
  setRoot("-solid '#3366cc'");
  const ScreenImage image = capture();
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 800);
  EXPECT_EQ(image.pixels.front(), 0xFF3366CCu);
  EXPECT_EQ(image.pixels.back(), 0xFF3366CCu);
  EXPECT_TRUE(ActiveWindowScreenshotCapture::looksBlank(image));

  // An unknown display falls back to the primary one; a smaller limit scales the picture.
  const ScreenImage small = capture(0xFFFFu, 640);
  EXPECT_EQ(small.width, 640);
  EXPECT_EQ(small.height, 400);
}

TEST_F(X11DisplayImageSourceTest, APatternedBackgroundIsNotBlank) {
  setRoot("-mod 8 8 -fg white -bg black");
  EXPECT_FALSE(ActiveWindowScreenshotCapture::looksBlank(capture()));
}

TEST(X11DisplayImageSourceWithoutDisplayTest, AnUnreachableDisplayIsAListingFailure) {
  X11DisplayImageSource nowhere(":9999");
  auto result = nowhere.captureDisplay(std::nullopt, 2048);
  ASSERT_TRUE(std::holds_alternative<DisplayCaptureFailure>(result));
  EXPECT_EQ(std::get<DisplayCaptureFailure>(result).stage, DisplayCaptureFailure::Stage::listing);
}

}  // namespace
}  // namespace tavrin::platform
