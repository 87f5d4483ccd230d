// The screen-context check judges a full screenshot with the blank test while the user waits
// on the set-up window: how long that takes for a 4K display.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "insertion/ActiveWindowScreenshotCapture.h"

namespace {

using tavrin::insertion::ActiveWindowScreenshotCapture;
using tavrin::insertion::ScreenImage;

ScreenImage fourK() {
  ScreenImage image{3840, 2160, std::vector<std::uint32_t>(3840u * 2160u)};
  std::uint32_t state = 12345;
  for (auto& pixel : image.pixels) {
    state = state * 1664525u + 1013904223u;
    pixel = 0xFF000000u | (state >> 8);
  }
  return image;
}

void LooksBlankOn4K(benchmark::State& state) {
  const ScreenImage image = fourK();
  for (auto _ : state) benchmark::DoNotOptimize(ActiveWindowScreenshotCapture::looksBlank(image));
}
BENCHMARK(LooksBlankOn4K)->Unit(benchmark::kMillisecond);

}  // namespace
