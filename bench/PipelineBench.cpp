// Speed of the dictation pipeline's own steps: a voice activity pass over one
// minute of audio (with a model step that costs nothing, which leaves the
// detector's own work, and with the published model when the deps folder has
// it), the energy gate over ten minutes, and one live preview tick of the
// stabiliser and of the merger on a long utterance.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/PeakWindowRms.h"
#include "pipeline/LiveTranscriptPreview.h"
#include "pipeline/VADProcessor.h"
#include "platform/onnxruntime/OnnxModelRuntime.h"

namespace {

using tavrin::pipeline::VADProcessor;

std::vector<float> murmur(std::size_t samples) {
  std::vector<float> audio(samples);
  for (std::size_t i = 0; i < samples; ++i)
    audio[i] = 0.1f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)) * std::sin(0.0003 * i));
  return audio;
}

void detectorPassPerMinuteScripted(benchmark::State& state) {
  VADProcessor processor(
      [](std::span<const float> input, auto, auto) { return input[100] > 0.0f ? 0.9f : 0.1f; });
  const auto audio = murmur(60 * 16000);
  for (auto _ : state) benchmark::DoNotOptimize(processor.process(audio));
}
BENCHMARK(detectorPassPerMinuteScripted)->Unit(benchmark::kMillisecond);

void detectorPassPerMinutePublishedModel(benchmark::State& state) {
  const char* deps = std::getenv("TAVRIN_DEPS_DIR");
  const std::filesystem::path folder = deps != nullptr && *deps != '\0' ? deps : "/opt/tavrin";
  const auto library =
      vocalframe::platform::onnxRuntimeLibraryPath(folder / "onnxruntime" / "libonnxruntime.so.1");
  const auto model = folder / "models" / "silero_vad_v6.onnx";
  if (!std::filesystem::exists(library) || !std::filesystem::exists(model)) {
    state.SkipWithError("ONNX Runtime or the voice activity model missing; run scripts/install-deps");
    return;
  }
  vocalframe::platform::OnnxModelRuntime runtime(vocalframe::platform::OnnxRuntimeLibrary::load(library));
  auto processor = VADProcessor::loadBundledModel(runtime, model);
  const auto audio = murmur(60 * 16000);
  for (auto _ : state) benchmark::DoNotOptimize(processor->process(audio));
}
BENCHMARK(detectorPassPerMinutePublishedModel)->Unit(benchmark::kMillisecond);

void energyGateOverTenMinutes(benchmark::State& state) {
  const auto audio = murmur(600 * 16000);
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::audio::peakWindowRMS(audio, 800));
}
BENCHMARK(energyGateOverTenMinutes)->Unit(benchmark::kMillisecond);

std::string words(int count, int offset = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "word" + std::to_string(i + offset) + " ";
  return text;
}

void stabiliserTick(benchmark::State& state) {
  const auto hypothesis = words(static_cast<int>(state.range(0)));
  tavrin::pipeline::LiveTranscriptPreviewStabilizer stabilizer;
  stabilizer.update(hypothesis);
  for (auto _ : state) benchmark::DoNotOptimize(stabilizer.update(hypothesis));
}
BENCHMARK(stabiliserTick)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

void mergerTick(benchmark::State& state) {
  const auto displayed = words(static_cast<int>(state.range(0)));
  const auto tail = words(25, static_cast<int>(state.range(0)) - 10);
  const auto stable = tavrin::pipeline::liveTranscriptPreviewWords(displayed);
  tavrin::pipeline::LiveTranscriptPreviewMerger merger;
  for (auto _ : state) benchmark::DoNotOptimize(merger.merge(displayed, stable, tail));
}
BENCHMARK(mergerTick)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace
