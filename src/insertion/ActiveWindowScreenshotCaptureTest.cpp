#include "insertion/ActiveWindowScreenshotCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "runtime/Spawn.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::insertion {
namespace {

using Capture = ActiveWindowScreenshotCapture;

constexpr std::uint32_t opaque(int grey) {
  const auto v = static_cast<std::uint32_t>(grey);
  return 0xFF000000u | (v << 16) | (v << 8) | v;
}

ScreenImage filled(int width, int height, std::uint32_t pixel) {
  return {width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, pixel)};
}

// A 96 x 96 picture (drawn 1:1 into the thumbnail) from a rule per pixel index.
template <class Rule>
ScreenImage thumbnailSized(Rule rule) {
  ScreenImage image = filled(96, 96, 0);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = rule(i);
  return image;
}

TEST(ScreenImageTest, FittedSizeKeepsProportionsAndNeverReachesZero) {
  struct Case {
    double max, width, height;
    PixelSize expected;
  };
  const Case cases[] = {
      {2048, 4000, 1000, {2048, 512}},
      {2048, 5000, 1, {2048, 1}},
      {2048, 1280, 800, {1280, 800}},
      {2048, 0.2, 0, {1, 1}},
      {96, NAN, 300, {1, 96}},
      {100, 300, 150, {100, 50}},
      {2, 5, 3, {2, 1}},  // 1.2 rounds down
      {4, 8, 5, {4, 3}},  // 2.5 rounds away from zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(fittedSize(c.max, c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(ScreenImageTest, ResamplingAveragesTheAreaEachPixelCovers) {
  // Halving: each new pixel is the mean of a 2 x 2 block.
  ScreenImage checker = filled(4, 2, 0);
  for (int i = 0; i < 8; ++i) checker.pixels[static_cast<std::size_t>(i)] = opaque(i % 2 ? 200 : 100);
  const ScreenImage half = resampled(checker, {2, 1});
  EXPECT_EQ(half.pixels, (std::vector<std::uint32_t>{opaque(150), opaque(150)}));

  // A third of a pixel's width: 3 -> 2 columns weigh the middle column half to each side.
  const ScreenImage row{3, 1, {opaque(0), opaque(90), opaque(180)}};
  EXPECT_EQ(resampled(row, {2, 1}).pixels, (std::vector<std::uint32_t>{opaque(30), opaque(150)}));

  // Enlarging repeats pixels; alpha is averaged like the colours.
  const ScreenImage one{1, 1, {0x80402010u}};
  EXPECT_EQ(resampled(one, {3, 2}).pixels, std::vector<std::uint32_t>(6, 0x80402010u));
}

// A capture as the X server hands it (xRGB words whose top byte means nothing) is fitted to
// the requested size while it is read, and made opaque.
TEST(ScreenImageTest, ACaptureIsFittedWhileItIsRead) {
  constexpr int kWidth = 3700;
  constexpr int kHeight = 1950;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* at = bytes.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
      // Left half dark grey, right half light; the top byte left at 0x12.
      const std::uint8_t grey = x < kWidth / 2 ? 40 : 200;
      at[0] = at[1] = at[2] = grey;
      at[3] = 0x12;
    }
  const ScreenPixelRows rows{bytes.data(), kWidth, kHeight, static_cast<std::size_t>(kWidth) * 4, true};
  const ScreenImage fitted = fittedPicture(rows, 2048);
  EXPECT_EQ(fitted.width, 2048);
  EXPECT_EQ(fitted.height, 1079);
  ASSERT_EQ(fitted.pixels.size(), 2048U * 1079U);
  EXPECT_EQ(fitted.pixels.front(), opaque(40));
  EXPECT_EQ(fitted.pixels[2047], opaque(200));
  EXPECT_EQ(fitted.pixels[1079U * 2048U - 1], opaque(200));
  // The column over the halves' border mixes them by the share it covers.
  const std::uint32_t border = fitted.pixels[1024] & 0xFF;
  EXPECT_GT(border, 40U);
  EXPECT_LE(border, 200U);
  // A capture that fits is copied as it is, opaque.
  const ScreenPixelRows small{bytes.data(), 8, 2, static_cast<std::size_t>(kWidth) * 4, true};
  EXPECT_EQ(fittedPicture(small, 2048).pixels, std::vector<std::uint32_t>(16, opaque(40)));
}

TEST(ScreenImageTest, BlankTestFollowsVisibleCountSpanAndDeviation) {
  struct Case {
    const char* name;
    ScreenImage image;
    bool blank;
  };
  const Case cases[] = {
      {"empty", ScreenImage{}, true},
      {"one flat colour", filled(1920, 1080, opaque(120)), true},
      {"fully transparent", filled(200, 200, 0), true},
      {"alpha 8 everywhere", filled(96, 96, 0x08080808u), true},
      {"460 visible pixels, wide range",
       thumbnailSized([](std::size_t i) { return i < 460 ? opaque(i % 2 ? 0 : 255) : 0u; }), true},
      {"461 visible pixels, wide range",
       thumbnailSized([](std::size_t i) { return i < 461 ? opaque(i % 2 ? 0 : 255) : 0u; }), false},
      // Luminance 100 and 103.7152 in equal parts: span below 4, deviation 1.86.
      {"span 3.7, deviation 1.9",
       thumbnailSized([](std::size_t i) { return i % 2 ? opaque(100) : 0xFF676867u; }), false},
      {"span 3, deviation 0.94", thumbnailSized([](std::size_t i) { return opaque(i % 9 == 0 ? 103 : 100); }),
       true},
      {"span 4, small deviation", thumbnailSized([](std::size_t i) { return opaque(i == 0 ? 4 : 0); }),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(Capture::looksBlank(c.image), c.blank) << c.name;
}

// A source that answers from a script once the test lets it.
class ScriptedSource final : public DisplayImageSource {
 public:
  explicit ScriptedSource(DisplayCaptureResult result) : result_(std::move(result)) {}
  DisplayCaptureResult captureDisplay(std::optional<std::uint32_t> displayID, int maxDimension) override {
    requested = displayID;
    limit = maxDimension;
    return result_;
  }
  std::optional<std::uint32_t> requested;
  int limit = 0;

 private:
  DisplayCaptureResult result_;
};

struct LoggedEvent {
  std::string code;
  foundation::DiagnosticLog::Metadata metadata;
};

class DisplayCaptureTest : public ::testing::Test {
 protected:
  foundation::LogWriter logWriter() {
    return [this](std::string_view category, foundation::DiagnosticLog::Level, std::string_view code,
                  std::string_view, const foundation::DiagnosticLog::Metadata& metadata) {
      EXPECT_EQ(category, "compose");
      std::lock_guard lock(mutex);
      events.push_back({std::string(code), metadata});
    };
  }

  // Starts a capture on `main`; the source runs when `background` is run.
  std::shared_ptr<std::optional<std::optional<ScreenImage>>> start(std::shared_ptr<DisplayImageSource> source,
                                                                   std::optional<std::uint32_t> displayID) {
    auto outcome = std::make_shared<std::optional<std::optional<ScreenImage>>>();
    runtime::spawn(main, [this, source, displayID, outcome]() -> runtime::Task<void> {
      *outcome = co_await Capture::captureDisplayImage(source, background, displayID, logWriter());
    });
    main.runUntilIdle();
    return outcome;
  }

  runtime::VirtualExecutor main;
  runtime::VirtualExecutor background;
  std::mutex mutex;
  std::vector<LoggedEvent> events;
};

TEST_F(DisplayCaptureTest, DeliversThePictureOfTheRequestedDisplay) {
  auto source = std::make_shared<ScriptedSource>(filled(4, 3, opaque(50)));
  auto outcome = start(source, 7u);
  background.runUntilIdle();
  main.runUntilIdle();
  ASSERT_TRUE(outcome->has_value());
  ASSERT_TRUE(outcome->value().has_value());
  EXPECT_EQ(outcome->value()->width, 4);
  EXPECT_EQ(source->requested, 7u);
  EXPECT_EQ(source->limit, 2048);
  EXPECT_TRUE(events.empty());
}

TEST_F(DisplayCaptureTest, FailuresGiveNoImageAndLogTheirEvent) {
  struct Case {
    DisplayCaptureFailure failure;
    std::string code;
    foundation::DiagnosticLog::Metadata metadata;
  };
  const Case cases[] = {
      {{DisplayCaptureFailure::Stage::notFound, 0, "no monitor"},
       "compose.screenshot.backend_failed",
       {{"backend", "x11_display"},
        {"reason", "display_not_found"},
        {"windowID", "nil"},
        {"displayID", "nil"}}},
      {{DisplayCaptureFailure::Stage::listing, 2, "xcb_connect"},
       "compose.screenshot.x11_error",
       {{"stage", "shareable_content_display"}, {"errorCode", "2"}, {"reason", "xcb_connect"}}},
      {{DisplayCaptureFailure::Stage::capture, 8, "xcb_get_image"},
       "compose.screenshot.x11_error",
       {{"stage", "capture_display"}, {"errorCode", "8"}, {"reason", "xcb_get_image"}}},
  };
  for (const Case& c : cases) {
    events.clear();
    auto outcome = start(std::make_shared<ScriptedSource>(c.failure), std::nullopt);
    background.runUntilIdle();
    main.runUntilIdle();
    ASSERT_TRUE(outcome->has_value()) << c.code;
    EXPECT_FALSE(outcome->value().has_value()) << c.code;
    ASSERT_EQ(events.size(), 1u) << c.code;
    EXPECT_EQ(events[0].code, c.code);
    EXPECT_EQ(events[0].metadata, c.metadata);
  }
}

TEST_F(DisplayCaptureTest, ACaptureOverTheTimeLimitGivesNoImageAndIsDroppedWhenItEnds) {
  auto outcome = start(std::make_shared<ScriptedSource>(filled(2, 2, opaque(9))), std::nullopt);
  main.advance(std::chrono::milliseconds(649));
  EXPECT_FALSE(outcome->has_value());
  main.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(outcome->has_value());
  EXPECT_FALSE(outcome->value().has_value());
  background.runUntilIdle();  // the late picture changes nothing
  main.runUntilIdle();
  EXPECT_FALSE(outcome->value().has_value());
}

}  // namespace
}  // namespace tavrin::insertion
