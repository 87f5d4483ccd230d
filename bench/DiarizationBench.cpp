// Speaker diarization's own work beside the model calls: matching a segment
// against 1,000 known speakers, proposing merges among 500, one speaker-cache
// compression (219 frames, 4 speakers), and the end-to-end diarizer's loop
// (front end, state updates, timeline) over a minute of audio with a model that
// costs nothing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "speech/diarization/SpeakerManager.h"
#include "speech/diarization/VectorRoutines.h"
#include "speech/diarization/sortformer/SortformerDiarizer.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/FakeModelRuntime.h"

namespace {

using namespace vocalframe;
using namespace vocalframe::diarization;

class DiscardingLog final : public tavrin::foundation::UnifiedLogSink {
 public:
  void write(tavrin::foundation::UnifiedLogRecord) noexcept override {}
};

void quietLogs() {
  static DiscardingLog sink;
  foundation::AppLogger::setSystemLogSink(sink);
}

std::vector<float> randomEmbedding(std::mt19937& random) {
  std::normal_distribution<float> normal;
  std::vector<float> embedding(256);
  for (float& x : embedding) x = normal(random);
  return embedding;
}

void fill(SpeakerManager& manager, int speakers) {
  std::mt19937 random(5);
  for (int i = 1; i <= speakers; ++i) {
    manager.upsertSpeaker(std::to_string(i), l2Normalize(randomEmbedding(random)), 10.0f, {}, 1, std::nullopt,
                          std::nullopt, false);
  }
}

void BM_AssignSpeakerAgainst1000(benchmark::State& state) {
  quietLogs();
  SpeakerManager manager(0.84f, 0.56f, 1.0f, 2.0f);
  fill(manager, 1000);
  std::mt19937 random(9);
  // A segment of a known speaker: joins without an embedding update.
  auto probe = manager.getSpeaker("500")->currentEmbedding;
  for (float& x : probe) x += 0.5f * std::normal_distribution<float>(0, 0.06f)(random);
  for (auto _ : state) benchmark::DoNotOptimize(manager.assignSpeaker(probe, 0.5f));
}
BENCHMARK(BM_AssignSpeakerAgainst1000);

void BM_FindMergeablePairsAmong500(benchmark::State& state) {
  quietLogs();
  SpeakerManager manager(0.84f, 0.56f, 1.0f, 2.0f);
  fill(manager, 500);
  for (auto _ : state) benchmark::DoNotOptimize(manager.findMergeablePairs(0.3f));
}
BENCHMARK(BM_FindMergeablePairsAmong500);

void BM_SpeakerCacheCompression(benchmark::State& state) {
  const SortformerConfig config;
  const SortformerStateUpdater updater(config);
  SortformerStreamingState full(config);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> uniform;
  full.spkcacheLength = 219;
  full.spkcache.resize(219 * 512);
  for (float& x : full.spkcache) x = uniform(random);
  full.spkcachePreds.emplace(219 * 4);
  for (float& x : *full.spkcachePreds) x = uniform(random);
  for (auto _ : state) {
    state.PauseTiming();
    SortformerStreamingState cache = full;
    state.ResumeTiming();
    updater.compressSpkcache(cache);
    benchmark::DoNotOptimize(cache.spkcache.data());
  }
}
BENCHMARK(BM_SpeakerCacheCompression);

// The end-to-end model's contract with constant outputs: the loop's own cost.
void addFreeModel(foundation::FakeModelRuntime& runtime, const SortformerConfig& config) {
  using foundation::TensorElementType;
  const int chunkFrames = config.chunkMelFrames() / config.subsamplingFactor;
  runtime.addModel("free.onnx",
                   {{{"chunk", TensorElementType::float32, {1, config.chunkMelFrames(), config.melFeatures}},
                     {"chunk_lengths", TensorElementType::int64, {1}},
                     {"spkcache", TensorElementType::float32, {1, config.spkcacheLen, config.preEncoderDims}},
                     {"spkcache_lengths", TensorElementType::int64, {1}},
                     {"fifo", TensorElementType::float32, {1, config.fifoLen, config.preEncoderDims}},
                     {"fifo_lengths", TensorElementType::int64, {1}}},
                    {{"spkcache_fifo_chunk_preds",
                      TensorElementType::float32,
                      {1, config.spkcacheLen + config.fifoLen + chunkFrames, 4}},
                     {"chunk_pre_encode_embs", TensorElementType::float32, {1, chunkFrames, 512}},
                     {"chunk_pre_encode_lengths", TensorElementType::int64, {1}}},
                    [chunkFrames](auto in, auto out) {
                      const int64_t melFrames = static_cast<const int64_t*>(in[1].data)[0];
                      auto* predictions = static_cast<float*>(out[0].data);
                      const std::size_t count = out[0].byteCount / sizeof(float);
                      for (std::size_t i = 0; i < count; ++i) predictions[i] = i % 5 == 0 ? 0.9f : 0.1f;
                      static_cast<int64_t*>(out[2].data)[0] =
                          std::min<int64_t>(chunkFrames, (melFrames + 7) / 8);
                    }});
}

void BM_EndToEndLoopPerMinute(benchmark::State& state) {
  quietLogs();
  const SortformerConfig config;
  foundation::FakeModelRuntime runtime;
  addFreeModel(runtime, config);
  SortformerDiarizer diarizer(config);
  diarizer.initialize("free.onnx", runtime);
  std::vector<float> minute(60 * 16000);
  for (std::size_t i = 0; i < minute.size(); ++i) minute[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
  for (auto _ : state) {
    diarizer.reset();
    for (std::size_t at = 0; at < minute.size(); at += 1600) {
      benchmark::DoNotOptimize(diarizer.processSamples(std::span<const float>(minute).subspan(at, 1600)));
    }
  }
}
BENCHMARK(BM_EndToEndLoopPerMinute)->Unit(benchmark::kMillisecond);

}  // namespace
