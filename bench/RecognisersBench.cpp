// The alternative recognisers' own arithmetic: each log-mel front end over 10 s of
// audio (items processed are seconds of audio).

#include <benchmark/benchmark.h>

#include <random>

#include "speech/eou/NeMoMelSpectrogram.h"

namespace {

using namespace vocalframe;

std::vector<float> tenSecondsOfNoise() {
  std::mt19937 random(3);
  std::normal_distribution<float> gaussian(0.0f, 0.1f);
  std::vector<float> samples(160000);
  for (float& s : samples) s = gaussian(random);
  return samples;
}

void nemoFrontEnd(benchmark::State& state) {
  const std::vector<float> samples = tenSecondsOfNoise();
  eou::NeMoMelSpectrogram mel;
  for (auto _ : state) benchmark::DoNotOptimize(mel.computeMelMajor(samples));
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(nemoFrontEnd)->Unit(benchmark::kMillisecond);

}  // namespace
