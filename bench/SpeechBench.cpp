// Speed of the speech package's heavy steps: one prediction of a stack of four dense
// layers (about 1 GFLOP over a 10 s window's frames, far less than a speech encoder)
// through the model runtime at several thread counts, and the conversion of one minute
// of 48 kHz stereo audio to 16 kHz mono, and one 256 ms voice-activity chunk through
// the detector's adapter on the published model.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>

#include "platform/onnxruntime/OnnxModelRuntime.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "speech/foundation/AudioConverter.h"
#include "speech/vad/SileroChunkAdapter.h"

namespace {

using vocalframe::foundation::TensorElementType;

constexpr int64_t kFrames = 125;  // frames of a 10 s window
constexpr int kWidth = 1024;
constexpr int kLayers = 4;

void fourDenseLayersPrediction(benchmark::State& state) {
  const auto path = vocalframe::platform::onnxRuntimeLibraryPath(std::nullopt);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("ONNX Runtime missing; run scripts/install-deps");
    return;
  }
  static const auto model = [] {
    auto file = std::filesystem::temp_directory_path() / "vocalframe-bench-dense-layers.onnx";
    vocalframe::platform::testing::writeDenseStack(file, kLayers, kWidth);
    return file;
  }();
  vocalframe::platform::OnnxModelRuntime runtime(vocalframe::platform::OnnxRuntimeLibrary::load(path));
  auto loaded = runtime.loadModel(model, {.intraOpThreads = static_cast<int>(state.range(0))});
  std::vector<float> x(kFrames * kWidth, 0.1f), y(kFrames * kWidth);
  const vocalframe::foundation::TensorInput input{
      "x", TensorElementType::float32, {1, kFrames, kWidth}, x.data(), x.size() * sizeof(float)};
  const vocalframe::foundation::TensorOutput output{
      "y", TensorElementType::float32, {1, kFrames, kWidth}, y.data(), y.size() * sizeof(float)};
  for (auto _ : state) {
    loaded->run({&input, 1}, {&output, 1});
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(fourDenseLayersPrediction)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

void convertOneMinuteOfStereo(benchmark::State& state) {
  constexpr double kRate = 48000.0;
  constexpr auto kFramesPerMinute = static_cast<std::size_t>(60 * kRate);
  std::vector<float> interleaved(2 * kFramesPerMinute);
  for (std::size_t i = 0; i < kFramesPerMinute; ++i) {
    const double t = static_cast<double>(i) / kRate;
    interleaved[2 * i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440.0 * t));
    interleaved[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 660.0 * t));
  }
  const auto buffer = vocalframe::foundation::AudioPCMBuffer::withFloatSamples(
      {vocalframe::foundation::CommonFormat::float32, kRate, 2, true}, std::move(interleaved));
  const vocalframe::foundation::AudioConverter converter;
  for (auto _ : state) {
    auto samples = converter.resampleBuffer(buffer);
    benchmark::DoNotOptimize(samples.data());
  }
}
BENCHMARK(convertOneMinuteOfStereo)->Unit(benchmark::kMillisecond);

// Items processed are chunks; the published model sits in the deps folder.
void voiceActivityChunk(benchmark::State& state) {
  const auto path = vocalframe::platform::onnxRuntimeLibraryPath(std::nullopt);
  const char* deps = std::getenv("TAVRIN_DEPS_DIR");
  const auto model = std::filesystem::path(deps != nullptr && *deps != '\0' ? deps : "/opt/tavrin") /
                     "models" / "silero_vad_v6.onnx";
  if (!std::filesystem::exists(path) || !std::filesystem::exists(model)) {
    state.SkipWithError("ONNX Runtime or the voice-activity model missing; run scripts/install-deps");
    return;
  }
  vocalframe::platform::OnnxModelRuntime runtime(vocalframe::platform::OnnxRuntimeLibrary::load(path));
  auto adapter = vocalframe::vad::SileroChunkAdapter::load(runtime, model);
  std::vector<float> input(vocalframe::vad::SileroChunkAdapter::kInputSamples);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
  std::array<float, 128> hidden{}, cell{};
  for (auto _ : state) benchmark::DoNotOptimize(adapter->predict(input, hidden, cell));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(voiceActivityChunk)->Unit(benchmark::kMicrosecond);

}  // namespace
