// The recogniser's work: its encoder over one 15 s window at each thread count
// (the compute units' choice among them named in the label), the published
// model's encoder at its real size in float and int8, one run of its
// decoder-and-joint graph and the greedy decoder's loop over 10 s driving that
// graph (wall and CPU time of all threads), the loop alone with fake models
// that answer at once, and the merge of the windows of a recording of 1, 3 and
// 10 hours (linear: the time per hour stays flat).
// The published model's graphs are written with random weights into the build
// folder; with TAVRIN_PARAKEET_FOLDER naming a folder of the published files
// (encoder-model[.int8].onnx, decoder_joint-model[.int8].onnx, vocab.txt) the
// same benchmarks run those files instead.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "platform/onnxruntime/OnnxModelRuntime.h"
#include "platform/onnxruntime/PublishedBenchModels.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "speech/asr/AsrModels.h"
#include "speech/asr/ChunkProcessor.h"
#include "speech/asr/DecoderJointAdapter.h"
#include "speech/asr/PublishedModelFiles.h"
#include "speech/asr/TdtDecoderV3.h"
#include "speech/foundation/ANEMemoryUtils.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/SystemInfo.h"
#include "speech/foundation/UsableCores.h"
#include "speech/testing/CountedModel.h"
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

namespace Published = foundation::ModelNames::ASR::Published;

// The folder of the published files a user has, from TAVRIN_PARAKEET_FOLDER.
std::optional<std::filesystem::path> publishedFolder() {
  const char* folder = std::getenv("TAVRIN_PARAKEET_FOLDER");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return std::filesystem::path(folder);
}

// The published graph `name` when the user's folder is given (null, and the benchmark
// skipped, when it lacks the file), else `written`, made by `write` on first use.
std::optional<std::filesystem::path> benchGraph(
    benchmark::State& state, const char* name,
    const std::function<void(const std::filesystem::path&)>& write) {
  if (const auto folder = publishedFolder()) {
    if (std::filesystem::exists(*folder / name)) return *folder / name;
    std::fprintf(stderr, "%s is not in TAVRIN_PARAKEET_FOLDER\n", name);
    state.SkipWithError("a graph is missing from TAVRIN_PARAKEET_FOLDER");
    return std::nullopt;
  }
  const auto file = std::filesystem::path(TAVRIN_BENCH_MODELS) / name;
  auto data = file;
  data += ".data";
  if (!std::filesystem::exists(file) || !std::filesystem::exists(data)) {
    std::filesystem::create_directories(file.parent_path());
    write(file);
  }
  return file;
}

// Token logits (the vocabulary and the blank): the published folder's vocab.txt, else
// the published model's 8193.
int tokenLogits() {
  if (const auto folder = publishedFolder()) {
    const auto vocabulary = asr::readVocabularyLines(*folder / Published::vocabularyFile);
    if (!vocabulary.empty()) return vocabulary.rbegin()->first + 1;
  }
  return 8193;
}

// Names the thread count the compute units choose, and the user's published files.
void labelRun(benchmark::State& state, bool chosenThreads,
              const std::string& choice = "the compute units' choice on this machine") {
  std::string label = chosenThreads ? choice : "";
  if (publishedFolder()) label += label.empty() ? "published file" : "; published file";
  state.SetLabel(label);
}

// The published encoder in either precision: the user's file, or one of its size (24
// conformer layers, 1024 wide) written with random weights once into the build folder.
std::optional<std::filesystem::path> publishedSizeEncoder(benchmark::State& state, bool int8) {
  return benchGraph(state, int8 ? Published::encoderInt8File : Published::encoderFile,
                    [int8](const auto& file) { platform::testing::writeBenchEncoder(file, {}, int8); });
}

// Seconds of audio (10 s: 1001 mel frames, 126 encoder frames) through the
// published-size encoder; items processed are seconds of audio, so items per
// second is the multiple of real time. 2 s against 15 s is what a short
// dictation saves by not being padded to a whole window. "threads" 0 is the
// app's choice for the cores this process may use (under `taskset -c 4,5`, it
// must be no slower than 1 or 2 threads).
void publishedEncoder(benchmark::State& state) {
  const int chosen = asr::encoderModelOptions(foundation::ComputeUnits::cpuAndNeuralEngine).intraOpThreads;
  const bool appChoice = state.range(0) == 0;
  const int threads = appChoice ? chosen : static_cast<int>(state.range(0));
  const bool int8 = state.range(1) != 0;
  const int64_t seconds = state.range(2);
  const int64_t melFrames = seconds * 100 + 1;
  const int64_t frames = (melFrames + 7) / 8;
  const auto path = platform::onnxRuntimeLibraryPath(std::nullopt);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("ONNX Runtime missing; run scripts/install-deps");
    return;
  }
  if (threads > foundation::readHostFacts().physicalCores) {
    state.SkipWithError("fewer physical cores than threads");
    return;
  }
  const auto file = publishedSizeEncoder(state, int8);
  if (!file) return;
  platform::OnnxModelRuntime runtime(platform::OnnxRuntimeLibrary::load(path));
  auto loaded = runtime.loadModel(*file, {.intraOpThreads = threads});
  std::vector<float> features(static_cast<std::size_t>(128 * melFrames));
  for (std::size_t i = 0; i < features.size(); ++i) features[i] = static_cast<float>(i % 13) / 13.0f - 0.5f;
  int64_t length = melFrames;
  std::vector<float> outputs(static_cast<std::size_t>(1024 * frames));
  int64_t encodedLength = 0;
  const foundation::TensorInput inputs[] = {
      {"audio_signal",
       foundation::TensorElementType::float32,
       {1, 128, melFrames},
       features.data(),
       features.size() * sizeof(float)},
      {"length", foundation::TensorElementType::int64, {1}, &length, sizeof(length)}};
  const foundation::TensorOutput results[] = {
      {"outputs",
       foundation::TensorElementType::float32,
       {1, 1024, frames},
       outputs.data(),
       outputs.size() * sizeof(float)},
      {"encoded_lengths", foundation::TensorElementType::int64, {1}, &encodedLength, sizeof(encodedLength)}};
  for (auto _ : state) {
    loaded->run(inputs, results);
    benchmark::DoNotOptimize(outputs.data());
  }
  state.SetItemsProcessed(state.iterations() * seconds);
  const auto usable = foundation::usableCores();
  labelRun(state, threads == chosen,
           appChoice ? "the app's choice: " + std::to_string(threads) + " threads, " +
                           std::to_string(usable.count) + " usable cores from the " +
                           foundation::coreLimitName(usable.limit)
                     : "the compute units' choice on this machine");
}
BENCHMARK(publishedEncoder)
    ->ArgNames({"threads", "int8", "seconds"})
    ->ArgsProduct({{0, 1, 2, 4, 8}, {1, 0}, {10}})
    ->Args({2, 1, 2})
    ->Args({2, 1, 15})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The published decoder-and-joint graph (the user's file, or one of its size written with
// random weights once into the build folder), loaded in the precision and with the threads
// of the benchmark's arguments "int8" and "threads", counting its runs (and its parts' runs
// once cut); null (and the benchmark skipped) without the runtime or the file.
std::unique_ptr<foundation::LoadedModel> publishedSizeDecoderJoint(
    benchmark::State& state, const std::shared_ptr<testing::ModelRunCounts>& counts, bool cuttable = true) {
  const bool int8 = state.range(0) != 0;
  const auto path = platform::onnxRuntimeLibraryPath(std::nullopt);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("ONNX Runtime missing; run scripts/install-deps");
    return nullptr;
  }
  const int tokens = tokenLogits();
  const auto file = benchGraph(
      state, int8 ? Published::decoderJointInt8File : Published::decoderJointFile,
      [&](const auto& written) { platform::testing::writeBenchDecoderJoint(written, tokens, int8); });
  if (!file) return nullptr;
  platform::OnnxModelRuntime runtime(platform::OnnxRuntimeLibrary::load(path));
  return std::make_unique<testing::CountedModel>(
      runtime.loadModel(*file, {.intraOpThreads = static_cast<int>(state.range(1))}), counts, cuttable);
}

// One run of a published-size decoder-and-joint graph (8193 token logits) in
// either precision, as the greedy decoder makes one per joint decision and one
// per emitted token.
void publishedDecoderJointStep(benchmark::State& state) {
  auto loaded = publishedSizeDecoderJoint(state, std::make_shared<testing::ModelRunCounts>());
  if (!loaded) return;
  const int64_t width = tokenLogits() + 5;
  std::vector<float> frame(1024, 0.1f), h(2 * 640, 0.0f), c(2 * 640, 0.0f), hOut(h.size()), cOut(c.size());
  std::vector<float> logits(static_cast<std::size_t>(width));
  int32_t token = 17, length = 1, predictionLength = 0;
  using foundation::TensorElementType;
  const foundation::TensorInput inputs[] = {
      {"encoder_outputs", TensorElementType::float32, {1, 1024, 1}, frame.data(), frame.size() * 4},
      {"targets", TensorElementType::int32, {1, 1}, &token, 4},
      {"target_length", TensorElementType::int32, {1}, &length, 4},
      {"input_states_1", TensorElementType::float32, {2, 1, 640}, h.data(), h.size() * 4},
      {"input_states_2", TensorElementType::float32, {2, 1, 640}, c.data(), c.size() * 4}};
  const foundation::TensorOutput outputs[] = {
      {"outputs", TensorElementType::float32, {1, 1, 1, width}, logits.data(), logits.size() * 4},
      {"prednet_lengths", TensorElementType::int32, {1}, &predictionLength, 4},
      {"output_states_1", TensorElementType::float32, {2, 1, 640}, hOut.data(), hOut.size() * 4},
      {"output_states_2", TensorElementType::float32, {2, 1, 640}, cOut.data(), cOut.size() * 4}};
  for (auto _ : state) {
    loaded->run(inputs, outputs);
    benchmark::DoNotOptimize(logits.data());
  }
}
BENCHMARK(publishedDecoderJointStep)
    ->ArgNames({"int8", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The greedy decoder over 10 s of encoder frames (126) driving a published-size
// decoder-and-joint graph through its adapter, as a transcription does; items
// processed are seconds of audio. The counters say how many tokens the weights
// let through and how many graph runs each pass took: of the whole graph, or, cut
// along its encoder frame, of its prediction and joint parts. "cut" 0 keeps the
// graph whole, as a runtime that cannot cut it does.
void publishedDecoderLoop(benchmark::State& state) {
  constexpr int kFrames = 126;
  const auto counts = std::make_shared<testing::ModelRunCounts>();
  auto loaded = publishedSizeDecoderJoint(state, counts, state.range(2) != 0);
  if (!loaded) return;
  const int tokens = tokenLogits();
  auto models = asr::adaptDecoderJoint(std::make_shared<foundation::MLModel>(std::move(loaded)), tokens, 5);
  auto encoder = foundation::ANEMemoryUtils::createAlignedArray(
      {1, 1024, kFrames}, foundation::MultiArrayDataType::float32, true);
  std::mt19937 random(11);
  std::normal_distribution<float> value(0.0f, 1.0f);
  for (int64_t i = 0; i < encoder.count(); ++i) encoder.data<float>()[i] = value(random);
  asr::TdtConfig tdt = asr::TdtConfig::defaultConfig();
  tdt.blankId = tokens - 1;
  const auto defaults = asr::ASRConfig::defaultConfig();
  asr::TdtDecoderV3 decoder(
      foundation::AppLogger("TDT"),
      asr::ASRConfig(defaults.sampleRate(), tdt, defaults.streamingEnabled(), defaults.streamingThreshold()));
  std::size_t emitted = 0;
  *counts = {};
  for (auto _ : state) {
    asr::TdtDecoderState decoderState;
    auto hypothesis =
        decoder.decode(encoder, kFrames, kFrames, *models.decoder, *models.joint, decoderState, 0, true);
    emitted = hypothesis.ySequence.size();
  }
  const auto perPass = [&](int64_t runs) {
    return static_cast<double>(runs) / static_cast<double>(state.iterations());
  };
  state.counters["tokens"] = static_cast<double>(emitted);
  // Runs of the whole graph, or, once it is cut, of its prediction and joint parts.
  state.counters["runs"] = perPass(counts->whole);
  state.counters["predictionRuns"] = perPass(counts->independent);
  state.counters["jointRuns"] = perPass(counts->dependent);
  state.SetItemsProcessed(state.iterations() * 10);
  labelRun(state,
           state.range(1) ==
               asr::decoderJointModelOptions(foundation::ComputeUnits::cpuAndNeuralEngine).intraOpThreads);
}
BENCHMARK(publishedDecoderLoop)
    ->ArgNames({"int8", "threads", "cut"})
    ->ArgsProduct({{1}, {1, 2}, {1}})
    ->Args({1, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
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
