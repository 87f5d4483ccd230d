// The screen-context check judges a full screenshot with the blank test while the user waits
// on the set-up window: how long that takes for a 4K display, and how it grows with the size.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "insertion/ActiveWindowScreenshotCapture.h"

namespace {

using tavrin::insertion::ActiveWindowScreenshotCapture;
using tavrin::insertion::ScreenImage;

// Noise of every colour, fully opaque: nothing lets the test stop early.
ScreenImage noiseImage(int width, int height) {
  ScreenImage image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  std::uint32_t state = 12345;
  for (auto& pixel : image.pixels) {
    state = state * 1664525u + 1013904223u;
    pixel = 0xFF000000u | (state >> 8);
  }
  return image;
}

void LooksBlankOn4K(benchmark::State& state) {
  const ScreenImage image = noiseImage(3840, 2160);
  for (auto _ : state) benchmark::DoNotOptimize(ActiveWindowScreenshotCapture::looksBlank(image));
}
BENCHMARK(LooksBlankOn4K)->Unit(benchmark::kMillisecond);

// 16:9 pictures from 960 x 540 to 7680 x 4320 (the argument is the width): the time must grow
// with the pixel count, no faster.
void LooksBlankByPixelCount(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const ScreenImage image = noiseImage(width, width * 9 / 16);
  for (auto _ : state) benchmark::DoNotOptimize(ActiveWindowScreenshotCapture::looksBlank(image));
  state.SetComplexityN(static_cast<benchmark::IterationCount>(image.pixels.size()));
}
BENCHMARK(LooksBlankByPixelCount)
    ->Arg(960)
    ->Arg(1920)
    ->Arg(3840)
    ->Arg(7680)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
