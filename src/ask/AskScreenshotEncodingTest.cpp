#include "ask/AskScreenshotEncoding.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/Command.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::ask {
namespace {

using insertion::ScreenImage;

ScreenImage filled(int width, int height, std::uint32_t pixel) {
  return {width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, pixel)};
}

TEST(AskScreenshotEncodingTest, TheLadderStepsDownUntilTheBytesFit) {
  struct Case {
    const char* name;
    std::size_t fitsFromStep;  // 7: never
    int expectedAttempt;
    insertion::PixelSize expectedSize;
  };
  const Case cases[] = {
      {"first step", 1, 1, {2560, 1440}},
      {"second step", 2, 2, {2048, 1152}},
      {"1280 pixels", 5, 5, {1280, 720}},
      {"never", 7, 0, {}},
  };
  const ScreenImage capture = filled(4000, 2250, 0xFF336699u);
  for (const auto& c : cases) {
    std::vector<std::pair<int, double>> calls;
    const auto encode = [&](const ScreenImage& image, double quality) -> std::optional<std::string> {
      calls.emplace_back(image.width, quality);
      const bool fits = calls.size() >= c.fitsFromStep;
      return std::string(
          fits ? AskScreenshotEncoding::kMaxJPEGBytes : AskScreenshotEncoding::kMaxJPEGBytes + 1, 'j');
    };
    const auto encoded = AskScreenshotEncoding::encodedImage(capture, encode);
    if (c.expectedAttempt == 0) {
      EXPECT_FALSE(encoded) << c.name;
      EXPECT_EQ(calls,
                (std::vector<std::pair<int, double>>{
                    {2048, 0.82}, {2048, 0.74}, {1792, 0.78}, {1536, 0.78}, {1280, 0.72}, {1024, 0.68}}));
      continue;
    }
    ASSERT_TRUE(encoded) << c.name;
    EXPECT_EQ(encoded->attemptCount, c.expectedAttempt) << c.name;
    EXPECT_EQ(encoded->compression, AskScreenshotEncoding::kLadder[c.expectedAttempt - 1].quality) << c.name;
    if (c.expectedAttempt == 1) continue;
    EXPECT_EQ(encoded->size, c.expectedSize) << c.name;
  }
  EXPECT_EQ(AskScreenshotEncoding::scaledImage(filled(4000, 1000, 0), 2048).height, 512);
  EXPECT_EQ(AskScreenshotEncoding::scaledImage(filled(5000, 1, 0), 2048).height, 1);
  EXPECT_EQ(AskScreenshotEncoding::scaledImage(filled(1280, 800, 0), 2048).width, 1280);
}

TEST(AskScreenshotEncodingTest, TheJpegReadsBackWithItsSizeAndColour) {
  if (testsupport::runCommand("command -v djpeg").exitCode != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI must have djpeg (scripts/install-deps)";
    GTEST_SKIP() << "djpeg is not installed";
  }
  ScreenImage image = filled(640, 480, 0xFF2050C0u);
  for (int y = 0; y < 480; ++y) image.pixels[static_cast<std::size_t>(y) * 640] = 0xFFFFFFFFu;
  const auto encoded = AskScreenshotEncoding::encodedImage(image);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->attemptCount, 1);
  const auto path = testsupport::processSandbox() / "shot.jpg";
  std::ofstream(path, std::ios::binary) << encoded->data;
  // A binary PPM: "P6\n640 480\n255\n" then RGB triples; the centre pixel keeps its colour.
  const auto ppm = testsupport::runCommand("djpeg -pnm " + testsupport::shellQuoted(path.string()));
  ASSERT_EQ(ppm.exitCode, 0);
  ASSERT_TRUE(ppm.output.starts_with("P6\n640 480\n255\n")) << ppm.output.substr(0, 20);
  const std::size_t centre = 15 + (240 * 640 + 320) * 3;
  ASSERT_GT(ppm.output.size(), centre + 2);
  EXPECT_NEAR(static_cast<unsigned char>(ppm.output[centre]), 0x20, 4);
  EXPECT_NEAR(static_cast<unsigned char>(ppm.output[centre + 1]), 0x50, 4);
  EXPECT_NEAR(static_cast<unsigned char>(ppm.output[centre + 2]), 0xC0, 4);
}

}  // namespace
}  // namespace tavrin::ask
