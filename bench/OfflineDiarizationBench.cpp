// Offline diarization's own work: centroid linkage of 2,000 embeddings of 256
// values (its memory stays O(n·d): the peak resident growth is reported), one
// VBx run over 2,000 features with 10 speakers, the reconstruction of an hour
// of windows, and a whole run over an hour of audio with instant fake models
// (the run's own overhead per hour).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>

#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"
#include "runtime/ThreadPool.h"
#include "speech/diarization/offline/CentroidLinkage.h"
#include "speech/diarization/offline/OfflineDiarizerManager.h"
#include "speech/diarization/offline/OfflineReconstruction.h"
#include "speech/diarization/offline/VBxClustering.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/PLDAArrays.h"

namespace {

using namespace vocalframe::diarization::offline;
using vocalframe::foundation::TensorElementType;

std::vector<double> randomValues(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> normal;
  std::vector<double> values(count);
  for (double& x : values) x = normal(generator);
  return values;
}

long maxResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_CentroidLinkage(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::size_t d = 256;
  const std::vector<double> data = randomValues(n * d, 1);
  std::vector<double> output(4 * (n - 1));
  const long before = maxResidentKiB();
  for (auto _ : state)
    benchmark::DoNotOptimize(centroidLinkage(data.data(), n, d, output.data(), output.size()));
  state.counters["peakGrowthKiB"] = static_cast<double>(maxResidentKiB() - before);
  state.counters["inputKiB"] = static_cast<double>(n * d * sizeof(double) / 1024);
}
BENCHMARK(BM_CentroidLinkage)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VBx(benchmark::State& state) {
  const std::size_t n = 2000, d = 128, k = 10;
  const std::vector<double> features = randomValues(n * d, 2);
  std::vector<double> gamma(n * k, 0.0);
  for (std::size_t t = 0; t < n; ++t) gamma[t * k + t % k] = 1;
  const std::vector<double> psi(d, 10.0);
  for (auto _ : state)
    benchmark::DoNotOptimize(VBxClustering::iterate(features, n, d, psi, gamma, k, {20, 0, 0.07, 0.8, 7.0}));
}
BENCHMARK(BM_VBx)->Unit(benchmark::kMillisecond);

// An hour of 10 s windows every 2 s, 589 frames, 3 local speakers, 4 speakers
// taking turns of about 3 s.
void BM_ReconstructionOfOneHour(benchmark::State& state) {
  SegmentationOutput segmentation;
  segmentation.numChunks = 1800;
  segmentation.numFrames = 589;
  segmentation.numSpeakers = 3;
  segmentation.frameDuration = 10.0 / 589;
  std::vector<std::vector<std::int64_t>> assignments;
  for (int w = 0; w < 1800; ++w) {
    segmentation.chunkOffsets.push_back(2.0 * w);
    std::vector<std::vector<float>> frames(589, std::vector<float>(3, 0.0f));
    for (std::size_t f = 0; f < frames.size(); ++f)
      frames[f][(f / 177 + static_cast<std::size_t>(w)) % 3] = 0.9f;
    segmentation.speakerWeights.push_back(std::move(frames));
    assignments.push_back({w % 4, (w + 1) % 4, -2});
  }
  const std::vector<std::vector<double>> centroids(4, std::vector<double>(256, 0.5));
  const OfflineReconstruction reconstruction(OfflineDiarizerConfig{});
  for (auto _ : state)
    benchmark::DoNotOptimize(reconstruction.reconstruct(segmentation, assignments, centroids));
}
BENCHMARK(BM_ReconstructionOfOneHour)->Unit(benchmark::kMillisecond);

// Models in the published contracts that answer at once: every frame speaker 0
// alone; the embedding constant; PLDA adds pairs of embedding values. The
// filter bank is the run's own.
vocalframe::foundation::FakeModelRuntime& instantModels() {
  static vocalframe::foundation::FakeModelRuntime runtime;
  constexpr auto f32 = TensorElementType::float32;
  runtime.addModel("s", {{{"x", f32, {-1, 1, 160000}}}, {{"y", f32, {-1, 589, 7}}}, [](auto in, auto out) {
                           *out[0].allocated = vocalframe::foundation::allocateTensor(
                               out[0].elementType, {in[0].shape[0], 589, 7});
                           float* scores = out[0].allocated->template as<float>();
                           for (std::int64_t i = 0; i < out[0].allocated->elementCount(); ++i)
                             scores[i] = i % 7 == 1 ? 0.0f : -200.0f;
                         }});
  runtime.addModel("e", {{{"feats", f32, {1, -1, 80}}}, {{"embs", f32, {1, 256}}}, [](auto, auto out) {
                           std::fill_n(static_cast<float*>(out[0].data), 256, 0.5f);
                         }});
  return runtime;
}

void BM_RunOverheadPerHour(benchmark::State& state) {
  auto& runtime = instantModels();
  const auto load = [&](const char* file) {
    return std::make_shared<vocalframe::foundation::MLModel>(runtime.loadModel(file, {}));
  };
  vocalframe::testing::FakeModelHub hub;
  vocalframe::foundation::DownloadUtils downloads(hub);
  tavrin::runtime::ThreadPool stages(2);
  OfflineDiarizerManager manager({}, stages, {runtime, downloads});
  manager.initialize(
      {load("s"), load("e"), std::make_shared<const PLDATransform>(vocalframe::testing::pairSumPlda()), 0});
  const std::vector<float> hour(3600 * 16000, 0.1f);
  for (auto _ : state) {
    tavrin::runtime::EventLoop loop;
    benchmark::DoNotOptimize(tavrin::runtime::runToCompletion<vocalframe::diarization::DiarizationResult>(
        loop, [&](auto&) { return manager.process(hour); }));
  }
}
BENCHMARK(BM_RunOverheadPerHour)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
