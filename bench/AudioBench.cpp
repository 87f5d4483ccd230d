// Cost of the audio input thread's work per second of 48 kHz stereo microphone input:
// channel average, decimation to 16 kHz, high-pass, level and append, in 10 ms chunks.
// One second of input must take a tiny fraction of a second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/CaptureBuffer.h"

namespace {

void BM_InputThreadPerSecondOf48kStereo(benchmark::State& state) {
  constexpr std::uint32_t kChunkFrames = 480;
  std::vector<float> chunk(kChunkFrames * 2);
  for (std::uint32_t f = 0; f < kChunkFrames; ++f) {
    const auto value = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * f / 48'000.0));
    chunk[2 * f] = value;
    chunk[2 * f + 1] = value * 0.5F;
  }
  tavrin::audio::CaptureBuffer buffer;
  for (auto _ : state) {
    state.PauseTiming();
    buffer.resetCaptureState(false);
    state.ResumeTiming();
    for (int i = 0; i < 100; ++i) buffer.renderInput(chunk.data(), kChunkFrames, 2, 48'000);
    benchmark::DoNotOptimize(buffer.currentLevel());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items = seconds of input");
}
BENCHMARK(BM_InputThreadPerSecondOf48kStereo)->Unit(benchmark::kMicrosecond);

}  // namespace
