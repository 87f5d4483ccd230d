// The recogniser's own work beside its model calls: the greedy decoder's loop
// over one 15 s window with fake models that answer at once, and the merge of
// the windows of a recording of 1, 3 and 10 hours (linear: the time per hour stays flat).

#include <benchmark/benchmark.h>

#include <random>

#include "speech/asr/ChunkProcessor.h"
#include "speech/asr/TdtDecoderV3.h"
#include "speech/testing/ScriptedTdtModels.h"

namespace {

using namespace vocalframe;

// Items processed are seconds of audio: the rate is audio seconds decoded per second.
void decoderLoopPerSecondOfAudio(benchmark::State& state) {
  testing::ScriptedTdtModels models;
  // A token every third frame (about four per second), blanks of one frame between.
  models.fallback = [](int frame, int mark) {
    if (frame % 3 == 0 && mark != 100 + frame) return testing::JointStep{100 + frame, 0.9f, 1};
    return testing::JointStep{8192, 1.0f, 1};
  };
  const auto encoder = testing::frameMarkedEncoderOutput(188);
  asr::TdtDecoderV3 decoder(foundation::AppLogger("TDT"), asr::ASRConfig::defaultConfig());
  for (auto _ : state) {
    asr::TdtDecoderState decoderState;
    auto hypothesis =
        decoder.decode(encoder, 188, 188, *models.decoder, *models.joint, decoderState, 0, true);
    benchmark::DoNotOptimize(hypothesis.ySequence.data());
  }
  state.SetItemsProcessed(state.iterations() * 15);
}
BENCHMARK(decoderLoopPerSecondOfAudio)->Unit(benchmark::kMicrosecond);

// Hours in windows of 186 frames, 161 apart, twelve tokens a second; the right
// window repeats the left one's overlap with an occasional changed token.
std::vector<std::vector<asr::ChunkToken>> windowsOfHours(int hours) {
  const int frames = hours * 3600 * 25;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> id(1, 8000);
  std::vector<int> tokenAt(static_cast<std::size_t>(frames) + 200);
  for (auto& token : tokenAt) token = id(random);
  std::vector<std::vector<asr::ChunkToken>> windows;
  for (int start = 0; start < frames; start += 161) {
    std::vector<asr::ChunkToken> window;
    for (int frame = start; frame < start + 186; frame += 2) {
      const int token = random() % 10 == 0 ? id(random) : tokenAt[static_cast<std::size_t>(frame)];
      window.push_back({token, frame, 0.9f});
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

void chunkMerge(benchmark::State& state) {
  const auto windows = windowsOfHours(static_cast<int>(state.range(0)));
  const asr::ChunkProcessor processor(
      std::make_shared<foundation::ArrayAudioSampleSource>(std::vector<float>{}), 0,
      foundation::AppLogger("ChunkProcessor"));
  for (auto _ : state) {
    auto merged = processor.mergeWindows(windows);
    asr::ChunkProcessor::sortByTimestamp(merged);
    benchmark::DoNotOptimize(merged.data());
  }
}
BENCHMARK(chunkMerge)->ArgName("hours")->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
