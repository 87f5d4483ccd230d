// An Ask screenshot of a busy window on a 4K screen: the 3700 x 1950 pixels the X server hands
// over, fitted to the 2048 pixels a request takes (what must end within the 650 ms capture
// limit), then the blank test and the JPEG ladder that follow off the main loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ask/AskScreenshotEncoding.h"
#include "insertion/ActiveWindowScreenshotCapture.h"
#include "insertion/ScreenImage.h"

namespace {

using namespace tavrin;

constexpr int kWindowWidth = 3700;
constexpr int kWindowHeight = 1950;

// A busy window as the X server sends it (little-endian xRGB words, the top byte unset): rows of
// small glyph-like marks in many colours on a light page, with noisy pictures among them.
std::vector<std::uint8_t> busyWindowBytes() {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kWindowWidth) * kWindowHeight * 4);
  std::uint32_t state = 12345;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (int y = 0; y < kWindowHeight; ++y) {
    for (int x = 0; x < kWindowWidth; ++x) {
      const int cellX = x / 7;
      const int cellY = y / 14;
      const std::uint32_t cell =
          (static_cast<std::uint32_t>(cellX) * 73856093u) ^ (static_cast<std::uint32_t>(cellY) * 19349663u);
      std::uint32_t pixel = 0xF4F4F4;
      if ((cellX / 40 + cellY / 20) % 5 == 0)
        pixel = next() >> 8;  // a picture
      else if ((cell >> 3) % 3 != 0 && (x % 7) < 5 && (y % 14) > 2 && (y % 14) < 12 &&
               ((cell >> (x % 7 + (y % 14))) & 1))
        pixel = cell & 0x7F7F7F;  // a glyph's ink
      std::uint8_t* at = bytes.data() + (static_cast<std::size_t>(y) * kWindowWidth + x) * 4;
      at[0] = pixel & 0xFF;
      at[1] = pixel >> 8 & 0xFF;
      at[2] = pixel >> 16 & 0xFF;
      at[3] = 0;
    }
  }
  return bytes;
}

insertion::ScreenPixelRows rowsOf(const std::vector<std::uint8_t>& bytes) {
  return {bytes.data(), kWindowWidth, kWindowHeight, static_cast<std::size_t>(kWindowWidth) * 4, true};
}

// The part of the window capture the 650 ms limit waits for, after the pixels arrived.
void BM_BusyWindowOn4KFittedWhileRead(benchmark::State& state) {
  const auto bytes = busyWindowBytes();
  for (auto _ : state)
    benchmark::DoNotOptimize(insertion::fittedPicture(
        rowsOf(bytes), insertion::ActiveWindowScreenshotCapture::kMaxCaptureDimension));
}
BENCHMARK(BM_BusyWindowOn4KFittedWhileRead)->Unit(benchmark::kMillisecond);

// The whole way from the server's pixels to the JPEG the request carries.
void BM_BusyWindowOn4KToJpeg(benchmark::State& state) {
  const auto bytes = busyWindowBytes();
  for (auto _ : state) {
    const auto picture = insertion::fittedPicture(
        rowsOf(bytes), insertion::ActiveWindowScreenshotCapture::kMaxCaptureDimension);
    benchmark::DoNotOptimize(insertion::ActiveWindowScreenshotCapture::looksBlank(picture));
    benchmark::DoNotOptimize(ask::AskScreenshotEncoding::encodedImage(picture));
  }
}
BENCHMARK(BM_BusyWindowOn4KToJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
