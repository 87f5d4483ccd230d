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

// 100 tokens after a 50-position prompt; the table is a sparse file in the temporary folder.
void generationLoop(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "vocalframe-bench-qwen3";
  foundation::FakeModelRuntime runtime;
  testing::FakeQwen3Models fakes;
  fakes.addTo(runtime, folder);
  testing::FakeQwen3Models::writeEmbeddings(folder / "table.bin", {});
  const asr_decoder::EmbeddingWeights table(folder / "table.bin");
  foundation::MLModel decoder(runtime.loadModel(folder / "qwen3_asr_decoder_stateful.onnx", {}));
  const asr_decoder::Qwen3RoPE rope;
  const foundation::AppLogger logger("Vocalframe", "Qwen3AsrManager");
  const std::vector<std::vector<float>> prompt(50, std::vector<float>(1024, 0.1f));
  for (auto _ : state) {
    state.PauseTiming();
    fakes.tokens.assign(100, 11);
    fakes.passes.clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(asr_decoder::generate(prompt, 50, 100, decoder, table, rope, logger));
  }
  state.SetItemsProcessed(state.iterations() * 100);
  std::filesystem::remove_all(folder);
}
BENCHMARK(generationLoop)->Unit(benchmark::kMillisecond);

}  // namespace
