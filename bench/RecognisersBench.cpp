// The alternative recognisers' own arithmetic: each log-mel front end over 10 s of
// audio (items processed are seconds of audio), and the decoder-only recogniser's
// generation loop per token with a decoder that answers at once (items are tokens).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "speech/asr_decoder/Qwen3Generation.h"
#include "speech/asr_decoder/WhisperMelSpectrogram.h"
#include "speech/eou/NeMoMelSpectrogram.h"
#include "speech/testing/FakeQwen3Models.h"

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

void whisperFrontEnd(benchmark::State& state) {
  const std::vector<float> samples = tenSecondsOfNoise();
  asr_decoder::WhisperMelSpectrogram mel;
  for (auto _ : state) benchmark::DoNotOptimize(mel.compute(samples));
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(whisperFrontEnd)->Unit(benchmark::kMillisecond);

// 100 tokens after a 50-position prompt, with the decoder's key-value rows written into the cache.
void generationLoop(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "vocalframe-bench-qwen3";
  foundation::FakeModelRuntime runtime;
  testing::FakeQwen3Models fakes;
  fakes.addTo(runtime, folder);
  const auto models = asr_decoder::Qwen3AsrModels::load(folder, runtime);
  const foundation::AppLogger logger("Vocalframe", "Qwen3AsrManager");
  const std::vector<int32_t> prompt(50, 11);
  for (auto _ : state) {
    state.PauseTiming();
    fakes.tokens.assign(100, 11);
    fakes.passes.clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(asr_decoder::generate(prompt, {}, 100, *models.decoder, models.caches, logger));
  }
  state.SetItemsProcessed(state.iterations() * 100);
  std::filesystem::remove_all(folder);
}
BENCHMARK(generationLoop)->Unit(benchmark::kMillisecond);

}  // namespace
