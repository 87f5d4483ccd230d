// The recogniser's work: its encoder over one 15 s window at each thread count
// (the compute units' choice among them named in the label), the greedy decoder's
// loop over one window with fake models that answer at once, and the merge of the
// windows of a recording of 1, 3 and 10 hours (linear: the time per hour stays flat).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "platform/onnxruntime/OnnxModelRuntime.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "speech/asr/AsrModels.h"
#include "speech/asr/ChunkProcessor.h"
#include "speech/asr/TdtDecoderV3.h"
#include "speech/testing/ScriptedTdtModels.h"

namespace {

using namespace vocalframe;

// An encoder-sized layer stack over the 188 frames of a 15 s window, with the
// intra-op thread count as the parameter; items processed are seconds of audio.
void encoderWindow(benchmark::State& state) {
  constexpr int64_t kFrames = 188;
  constexpr int kWidth = 1024;
  const auto path = platform::onnxRuntimeLibraryPath(std::nullopt);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("ONNX Runtime missing; run scripts/install-deps");
    return;
  }
  static const auto model = [] {
    auto file = std::filesystem::temp_directory_path() / "vocalframe-asr-bench-encoder.onnx";
    platform::testing::writeDenseStack(file, 4, kWidth);
    return file;
  }();
  const int threads = static_cast<int>(state.range(0));
  platform::OnnxModelRuntime runtime(platform::OnnxRuntimeLibrary::load(path));
  auto loaded = runtime.loadModel(model, {.intraOpThreads = threads});
  std::vector<float> x(kFrames * kWidth, 0.1f), y(kFrames * kWidth);
  const foundation::TensorInput input{
      "x", foundation::TensorElementType::float32, {1, kFrames, kWidth}, x.data(), x.size() * sizeof(float)};
  const foundation::TensorOutput output{
      "y", foundation::TensorElementType::float32, {1, kFrames, kWidth}, y.data(), y.size() * sizeof(float)};
  for (auto _ : state) {
    loaded->run({&input, 1}, {&output, 1});
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * 15);
  const int chosen = asr::encoderModelOptions(foundation::ComputeUnits::cpuAndNeuralEngine).intraOpThreads;
  if (threads == chosen) state.SetLabel("the compute units' choice on this machine");
}
BENCHMARK(encoderWindow)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
