#include "ask/AskWindowCapture.h"

#include <gtest/gtest.h>

#include <mutex>

#include "runtime/EventLoop.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::ask {
namespace {

using insertion::DisplayCaptureFailure;
using insertion::DisplayCaptureResult;
using insertion::ScreenImage;

ScreenImage flat(std::uint32_t pixel) { return {64, 48, std::vector<std::uint32_t>(64 * 48, pixel)}; }

// A picture that is not blank: a gradient.
ScreenImage picture(int width = 640, int height = 480) {
  ScreenImage image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.pixels[static_cast<std::size_t>(y * width + x)] =
          0xFF000000u | static_cast<std::uint32_t>((x * 255 / width) << 16 | (y * 255 / height) << 8);
  return image;
}

struct FakeWindows final : WindowImageSource {
  std::optional<std::vector<WindowDescription>> list = std::vector<WindowDescription>{};
  std::vector<DisplayDescription> screens = {{10, {0, 0, 1280, 800}}, {11, {1280, 0, 1280, 800}}};
  DisplayCaptureResult window = DisplayCaptureFailure{};
  std::optional<ScreenImage> underWindow;
  int windowCalls = 0;
  int underCalls = 0;

  std::optional<std::vector<WindowDescription>> onScreenWindows() override { return list; }
  std::vector<DisplayDescription> displays() override { return screens; }
  std::optional<std::uint32_t> mainDisplay() override { return 10; }
  DisplayCaptureResult captureWindow(std::int64_t, int) override {
    ++windowCalls;
    return window;
  }
  std::optional<ScreenImage> captureScreenUnderWindow(std::int64_t, int) override {
    ++underCalls;
    return underWindow;
  }
};

struct FakeDisplays final : insertion::DisplayImageSource {
  DisplayCaptureResult result = DisplayCaptureFailure{};
  std::optional<std::uint32_t> requested;
  DisplayCaptureResult captureDisplay(std::optional<std::uint32_t> displayID, int) override {
    requested = displayID;
    return result;
  }
};

class AskWindowCaptureTest : public testing::Test {
 protected:
  foundation::LogWriter logWriter() {
    return [this](std::string_view, foundation::DiagnosticLog::Level, std::string_view code, std::string_view,
                  const foundation::DiagnosticLog::Metadata& metadata) {
      std::lock_guard lock(mutex);
      // The capture back-end named as what runs here, then the reason.
      events.emplace_back(std::string(code) +
                          (metadata.contains("backend") ? "@" + metadata.at("backend") : "") +
                          (metadata.contains("reason") ? ":" + metadata.at("reason") : ""));
    };
  }

  // Runs a capture; the background runs whenever `runBackground` says, else the clock passes 2 s first.
  std::optional<cleanup::DictationContextScreenshot> capture(
      const cleanup::DictationContextScreenshotTarget& target, bool hangs = false) {
    std::optional<std::optional<cleanup::DictationContextScreenshot>> outcome;
    runtime::spawn(main, [&]() -> runtime::Task<void> {
      outcome = co_await AskWindowCapture::capture(target, windows, displays, background, logWriter());
    });
    main.runUntilIdle();
    for (int step = 0; step < 10 && !outcome; ++step) {
      if (hangs) main.advance(std::chrono::milliseconds(650));
      hangs = false;
      background.runUntilIdle();
      main.runUntilIdle();
    }
    EXPECT_TRUE(outcome);
    return outcome.value_or(std::nullopt);
  }

  cleanup::DictationContextScreenshotTarget windowTarget() {
    cleanup::DictationContextScreenshotTarget target;
    target.windowID = 42;
    target.appName = "Mail";
    target.windowTitle = "Inbox";
    target.fallbackDisplayID = 11;
    return target;
  }

  runtime::VirtualExecutor main;
  runtime::VirtualExecutor background;
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
  std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
  std::mutex mutex;
  std::vector<std::string> events;
};

TEST_F(AskWindowCaptureTest, TheLadderTriesTheWindowTheScreenUnderItThenTheDisplay) {
  struct Case {
    const char* name;
    std::int64_t windowID;
    DisplayCaptureResult window;
    std::optional<ScreenImage> underWindow;
    DisplayCaptureResult display;
    bool windowHangs;
    std::optional<std::string> mode;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"window",
       42,
       picture(),
       std::nullopt,
       picture(),
       false,
       "active_window",
       {"compose.screenshot.encoded"}},
      {"window gone, screen under it",
       42,
       DisplayCaptureFailure{DisplayCaptureFailure::Stage::notFound, 0, "x"},
       picture(),
       DisplayCaptureFailure{},
       false,
       "active_window",
       {"compose.screenshot.backend_failed@x11_window:window_not_found",
        "compose.screenshot.backend_failed@x11_window:nil_image", "compose.screenshot.encoded"}},
      {"window times out, screen under it",
       42,
       picture(),
       picture(),
       DisplayCaptureFailure{},
       true,
       "active_window",
       {"compose.screenshot.backend_failed@x11_window:nil_image", "compose.screenshot.encoded"}},
      {"blank window, display",
       42,
       flat(0xFF808080u),
       std::nullopt,
       picture(),
       false,
       "active_display_fallback",
       {"compose.screenshot.encoded"}},
      {"window fails, nothing under it, display",
       42,
       DisplayCaptureFailure{DisplayCaptureFailure::Stage::capture, 8, "xcb_get_image"},
       std::nullopt,
       picture(),
       false,
       "active_display_fallback",
       {"compose.screenshot.x11_error:xcb_get_image",
        "compose.screenshot.backend_failed@x11_window:nil_image", "compose.screenshot.encoded"}},
      {"no window: display",
       0,
       picture(),
       std::nullopt,
       picture(),
       false,
       "active_display",
       {"compose.screenshot.encoded"}},
      {"blank display", 0, picture(), std::nullopt, flat(0u), false, std::nullopt, {}},
      {"display fails",
       0,
       picture(),
       std::nullopt,
       DisplayCaptureFailure{DisplayCaptureFailure::Stage::notFound, 0, "none"},
       false,
       std::nullopt,
       {"compose.screenshot.backend_failed@x11_display:display_not_found",
        "compose.screenshot.backend_failed@x11_display:nil_image"}},
  };
  for (const auto& c : cases) {
    events.clear();
    windows->window = c.window;
    windows->underWindow = c.underWindow;
    windows->windowCalls = windows->underCalls = 0;
    displays->result = c.display;
    auto target = windowTarget();
    target.windowID = c.windowID;
    const auto shot = capture(target, c.windowHangs);
    EXPECT_EQ(shot ? std::optional(shot->captureMode) : std::nullopt, c.mode) << c.name;
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(windows->windowCalls, c.windowID >= 1 ? 1 : 0) << c.name;
    if (shot) {
      EXPECT_EQ(shot->mediaType, "image/jpeg");
      EXPECT_EQ(shot->appName, "Mail");
      EXPECT_EQ(shot->windowTitle, "Inbox");
      EXPECT_EQ(shot->width, 640);
      EXPECT_EQ(shot->base64Data.size(), (static_cast<std::size_t>(shot->byteCount) + 2) / 3 * 4);
    }
  }
  EXPECT_EQ(displays->requested, 11u) << "the target's display";
}

TEST_F(AskWindowCaptureTest, TargetsNameTheBestWindowAndItsDisplay) {
  windows->list = std::vector<WindowDescription>{
      {.ownerPID = 7,
       .layer = 0,
       .alpha = 1.0,
       .bounds = ScreenRect{1400, 100, 400, 300},
       .name = "Draft",
       .number = 5},
      {.ownerPID = 7,
       .layer = 0,
       .alpha = 1.0,
       .bounds = ScreenRect{100, 100, 400, 300},
       .name = "Inbox",
       .number = 6},
  };
  const FrontmostProcess mail{7, "org.gnome.Evolution", "Evolution"};
  auto target = AskWindowCapture::frontmostWindowInfo(*windows, mail, std::string("Inbox"));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->windowID, 6);
  EXPECT_EQ(target->fallbackDisplayID, 10u);
  EXPECT_EQ(target->appBundleID, "org.gnome.Evolution");
  target = AskWindowCapture::frontmostWindowInfo(*windows, mail, std::nullopt);
  EXPECT_EQ(target->windowID, 5);
  EXPECT_EQ(target->fallbackDisplayID, 11u);
  target = AskWindowCapture::frontmostWindowInfo(*windows, FrontmostProcess{8}, std::nullopt);
  EXPECT_EQ(target->windowID, 0);
  EXPECT_EQ(target->fallbackDisplayID, 10u) << "the main display";
  EXPECT_FALSE(AskWindowCapture::frontmostWindowInfo(*windows, std::nullopt, std::nullopt));
  windows->list.reset();
  EXPECT_FALSE(AskWindowCapture::frontmostWindowInfo(*windows, mail, std::nullopt));
}

// Timing row: while a busy 2048-wide picture is checked, scaled and encoded, the main loop
// keeps ticking. On the main loop the encoding held it for most of a second.
TEST(AskWindowCaptureTimingTest, TheMainLoopTicksWhileABusyPictureIsEncoded) {
  runtime::EventLoop main;
  runtime::ThreadPool background(2);
  auto windows = std::make_shared<FakeWindows>();
  ScreenImage busy{2048, 1536, std::vector<std::uint32_t>(2048u * 1536u)};
  std::uint32_t noise = 12345;
  for (auto& pixel : busy.pixels) {
    noise = noise * 1664525u + 1013904223u;
    pixel = 0xFF000000u | (noise >> 8);
  }
  windows->window = busy;
  cleanup::DictationContextScreenshotTarget target;
  target.windowID = 42;
  target.fallbackDisplayID = 10;
  std::vector<runtime::MonotonicTime> ticks{main.clock().monotonicNow()};
  auto ticker = main.scheduleRepeating(
      std::chrono::milliseconds(5), [&](runtime::Timer&) { ticks.push_back(main.clock().monotonicNow()); });
  std::optional<cleanup::DictationContextScreenshot> screenshot;
  auto task = runtime::spawn(main, [&]() -> runtime::Task<void> {
    auto capturing = AskWindowCapture::capture(target, windows, std::make_shared<FakeDisplays>(), background,
                                               [](auto&&...) {});
    screenshot = co_await capturing;
    main.stop();
  });
  main.run();
  ticker.invalidate();
  ticks.push_back(main.clock().monotonicNow());
  ASSERT_TRUE(screenshot);
  EXPECT_EQ(screenshot->captureMode, "active_window");
  runtime::Duration longestGap{};
  for (std::size_t i = 1; i < ticks.size(); ++i) longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
  const auto took = ticks.back() - ticks.front();
  // On the main loop the encoding is one gap of nearly the whole capture. A loaded machine
  // delays ticks too, so a gap fails only when it is both long and most of the capture.
  EXPECT_TRUE(longestGap < std::chrono::milliseconds(500) || longestGap < took / 2)
      << "longest gap " << std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count()
      << " ms of a capture of " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
      << " ms";
}

}  // namespace
}  // namespace tavrin::ask
