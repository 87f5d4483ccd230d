#include "speech/diarization/offline/OfflineDiarizerManager.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "runtime/AsyncStream.h"
#include "runtime/Spawn.h"
#include "speech/diarization/SegmentationGraph.h"
#include "speech/diarization/offline/EmbeddingExport.h"
#include "speech/diarization/offline/OfflineClusteringStep.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "speech/diarization/offline/OfflineReconstruction.h"
#include "speech/diarization/offline/OfflineSegmentationProcessor.h"
#include "speech/foundation/Repo.h"
#include "speech/foundation/StreamingAudioSourceFactory.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization::offline {
namespace {

namespace fs = std::filesystem;
using foundation::swiftDouble;
using tavrin::runtime::AsyncStream;
using tavrin::runtime::Task;

template <typename Value>
struct Timed {
  Value value;
  double seconds = 0;
};

std::string assignmentHistogram(const std::vector<std::int64_t>& assignments) {
  std::map<std::int64_t, std::int64_t> counts;
  for (std::int64_t a : assignments) ++counts[a];
  std::string text = "[";
  for (const auto& [index, count] : counts)
    text += (text.size() > 1 ? ", " : "") + std::to_string(index) + ": " + std::to_string(count);
  return text + "]";
}

// The run's timings; the operations keep the order that makes the sums reproducible.
PipelineTimings timingsOf(double compilation, double loading, double segmentation, double embedding,
                          double clustering, double total) {
  double post = ((total - segmentation) - embedding) - clustering;
  if (!(post >= 0)) post = 0;
  return {compilation,
          loading,
          segmentation,
          embedding,
          clustering,
          post,
          clustering + (segmentation + embedding),
          (clustering + (embedding + (segmentation + (compilation + loading)))) + post};
}

}  // namespace

struct OfflineDiarizerManager::StageResults {
  Timed<SegmentationOutput> segmentation;
  Timed<std::vector<TimedEmbedding>> embeddings;
};

double OfflineDiarizerManager::systemWallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

OfflineDiarizerManager::OfflineDiarizerManager(OfflineDiarizerConfig config,
                                               tavrin::runtime::Executor& stages, OfflineModelSources sources,
                                               WallClock clock)
    : config_(std::move(config)),
      stages_(stages),
      sources_(sources),
      clock_(std::move(clock)),
      logger_("OfflineDiarizer") {}

std::optional<OfflineDiarizerModels> OfflineDiarizerManager::models() const {
  std::lock_guard guard(modelsLock_);
  return models_;
}

void OfflineDiarizerManager::store(OfflineDiarizerModels models) {
  std::lock_guard guard(modelsLock_);
  models_ = std::move(models);
}

void OfflineDiarizerManager::initialize(OfflineDiarizerModels models) {
  models.expectOutputs();
  store(std::move(models));
  logger_.info("Offline diarizer models initialized");
}

void OfflineDiarizerManager::purgeCache(const fs::path& directory, const std::string& warningPrefix) const {
  // The graphs come from two repositories, each in its own folder.
  for (const foundation::Repo repo : {foundation::Repo::diarizer, foundation::Repo::speakerEmbedding}) {
    std::error_code error;
    const fs::path folder = directory / std::string(foundation::folderName(repo));
    if (fs::exists(folder, error)) fs::remove_all(folder, error);
    if (error) logger_.warning(warningPrefix + error.message());
  }
}

void OfflineDiarizerManager::prepareModels(const std::optional<fs::path>& directory, bool forceRedownload) {
  std::lock_guard preparation(preparationLock_);
  if (!forceRedownload && models()) {
    logger_.debug("Offline diarizer models already prepared; skipping load");
    return;
  }
  const fs::path folder =
      directory.value_or(OfflineDiarizerModels::defaultModelsDirectory()).lexically_normal();
  if (forceRedownload) purgeCache(folder, "Failed to purge diarizer cache during forced reload: ");
  // Returns the seconds the load took.
  const auto loadAndWarmUp = [&] {
    OfflineDiarizerModels loaded = OfflineDiarizerModels::load(folder, sources_);
    initialize(loaded);
    prewarm(loaded);
    return loaded.compilationDuration;
  };
  try {
    loadAndWarmUp();
    logger_.info("Offline diarizer models loaded from " + folder.string());
    return;
  } catch (const std::exception& error) {
    logger_.error(std::string("Initial offline diarizer model load failed: ") + error.what());
  }
  logger_.info("Attempting fallback download and compilation");
  purgeCache(folder, "Failed to remove cached diarizer repo before fallback: ");
  try {
    const double seconds = loadAndWarmUp();
    logger_.info("Fallback download + compile completed in " + foundation::fixedDecimals(seconds, 2) +
                 "s at " + folder.string());
  } catch (const std::exception& error) {
    logger_.error(std::string("Fallback offline diarizer model load failed: ") + error.what());
    throw;
  }
}

void OfflineDiarizerManager::prewarm(const OfflineDiarizerModels& models) const {
  const auto since = [](std::chrono::steady_clock::time_point start) {
    return foundation::fixedDecimals(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3);
  };
  auto start = std::chrono::steady_clock::now();
  try {
    const std::int64_t samples = config_.chunkSizeSamples();
    // Preparation may come before any validation of the configuration.
    if (samples < 1) throw OfflineDiarizationException::invalidConfiguration("no usable window length");
    foundation::ANEMemoryOptimizer memory;
    const foundation::MultiArray audio =
        memory.createAlignedArray({1, 1, samples}, foundation::MultiArrayDataType::float32);
    const SegmentationGraph graph =
        SegmentationGraph::of(*models.segmentationModel, "The segmentation model");
    models.segmentationModel->prediction(foundation::ZeroCopyDiarizerFeatureProvider({{graph.input, audio}}));
    logger_.debug("Segmentation model prewarmed in " + since(start) + "s");
  } catch (const std::exception& error) {
    logger_.debug(std::string("Segmentation prewarm skipped: ") + error.what());
  }
  start = std::chrono::steady_clock::now();
  try {
    if (config_.chunkSizeSamples() < 1)
      throw OfflineDiarizationException::invalidConfiguration("no usable window length");
    const OfflineEmbeddingExtractor extractor(models.embeddingModel, *models.plda, config_);
    SegmentationOutput window;
    window.logProbs = {{{0.0f}}};
    window.speakerWeights = {{{1.0f}}};
    window.numChunks = window.numFrames = window.numSpeakers = 1;
    window.chunkOffsets = {0.0};
    window.frameDuration = std::max(config_.segmentation.windowDurationSeconds, 0.001);
    extractor.extractEmbeddings(
        std::vector<float>(static_cast<std::size_t>(config_.chunkSizeSamples()), 0.0f), window);
    logger_.debug("Embedding stack prewarmed in " + since(start) + "s");
  } catch (const std::exception& error) {
    logger_.debug(std::string("Embedding prewarm skipped: ") + error.what());
  }
}

OfflineDiarizerModels OfflineDiarizerManager::requireModels() {
  if (!models()) prepareModels();
  std::optional<OfflineDiarizerModels> held = models();
  if (!held) throw OfflineDiarizationException::modelNotLoaded("offline-diarizer");
  return *std::move(held);
}

Task<DiarizationResult> OfflineDiarizerManager::process(std::vector<float> audio) {
  co_return co_await process(std::make_shared<foundation::ArrayAudioSampleSource>(std::move(audio)), 0.0);
}

Task<DiarizationResult> OfflineDiarizerManager::process(fs::path audioFile) {
  const foundation::StreamingAudioSourceFactory factory;
  auto [source, seconds] =
      factory.makeDiskBackedSource(audioFile, static_cast<int>(config_.segmentation.sampleRate));
  auto shared = std::make_shared<const foundation::DiskBackedAudioSampleSource>(std::move(source));
  std::exception_ptr failure;
  DiarizationResult result;
  try {
    auto run = process(shared, seconds);
    result = co_await run;
  } catch (...) {
    failure = std::current_exception();
  }
  shared->cleanup();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

Task<DiarizationResult> OfflineDiarizerManager::process(
    std::shared_ptr<const foundation::StreamingAudioSampleSource> source, double audioLoadingSeconds) {
  config_.validate();
  const OfflineDiarizerModels models = requireModels();
  const double start = clock_();
  auto stages = runStages(std::move(source), models);
  StageResults results = co_await stages;
  co_return finish(models, std::move(results), start, audioLoadingSeconds);
}

Task<OfflineDiarizerManager::StageResults> OfflineDiarizerManager::runStages(
    std::shared_ptr<const foundation::StreamingAudioSampleSource> source,
    const OfflineDiarizerModels& models) {
  // Named variables rather than a structured binding: a lambda below captures the producer,
  // which not every compiler accepts of a binding.
  auto made = AsyncStream<SegmentationChunk>::make();
  AsyncStream<SegmentationChunk> chunks = std::move(made.first);
  auto producer = std::move(made.second);
  const OfflineDiarizerConfig config = config_;
  const WallClock clock = clock_;
  auto segmentation = tavrin::runtime::spawn(
      stages_, [source, models, config, clock, producer]() -> Task<Timed<SegmentationOutput>> {
        try {
          const double started = clock();
          OfflineSegmentationProcessor processor;
          SegmentationOutput output = processor.process(
              *source, *models.segmentationModel, config,
              [&producer](const SegmentationChunk& chunk) { return !producer.yield(chunk); });
          producer.finish();
          co_return Timed<SegmentationOutput>{std::move(output), clock() - started};
        } catch (...) {
          producer.fail(std::current_exception());
          throw;
        }
      });
  auto embedding = tavrin::runtime::spawn(
      stages_,
      [source, models, config, clock,
       stream = std::make_shared<AsyncStream<SegmentationChunk>>(
           std::move(chunks))]() -> Task<Timed<std::vector<TimedEmbedding>>> {
        const OfflineEmbeddingExtractor extractor(models.embeddingModel, *models.plda, config);
        const double started = clock();
        auto run = extractor.extractEmbeddings(source, std::move(*stream));
        std::vector<TimedEmbedding> embeddings = co_await run;
        co_return Timed<std::vector<TimedEmbedding>>{std::move(embeddings), clock() - started};
      });
  // Both stages end before the run fails; segmentation's error wins. The
  // caller's cancellation does not reach the stages, nor end these waits.
  StageResults results;
  std::exception_ptr failure;
  try {
    results.segmentation = co_await segmentation.untilDone();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await embedding.untilDone();
  } else {
    try {
      results.embeddings = co_await embedding.untilDone();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    segmentation.cancel();
    embedding.cancel();
    producer.fail(failure);
    std::rethrow_exception(failure);
  }
  co_return results;
}

DiarizationResult OfflineDiarizerManager::finish(const OfflineDiarizerModels& models, StageResults stages,
                                                 double start, double audioLoadingSeconds) const {
  const SegmentationOutput& segmentation = stages.segmentation.value;
  const std::vector<TimedEmbedding>& embeddings = stages.embeddings.value;
  logger_.debug("Segmentation completed in " + swiftDouble(stages.segmentation.seconds) + "s (async)");
  logger_.debug("Embedding extraction produced " + std::to_string(embeddings.size()) + " vectors in " +
                swiftDouble(stages.embeddings.seconds) + "s (async)");
  if (embeddings.empty()) throw OfflineDiarizationException::noSpeechDetected();
  const double clusteringStart = clock_();
  const ClusteringStepResult clustering =
      clusterEmbeddings(config_, models.plda->psi(), segmentation, embeddings, logger_);
  const double clusteringSeconds = clock_() - clusteringStart;
  if (clustering.assignments.empty()) {
    logger_.debug("Clustering completed in " + swiftDouble(clusteringSeconds) + "s with no assignments");
  } else {
    logger_.debug("Clustering completed in " + swiftDouble(clusteringSeconds) + "s with " +
                  std::to_string(clustering.centroids.size()) +
                  " centroids (assignment histogram: " + assignmentHistogram(clustering.assignments) + ")");
  }
  const OfflineReconstruction reconstruction(config_);
  DiarizationResult result;
  // Speech whose speaker could not be told goes to no speaker, and the result says so.
  result.segments = reconstruction.reconstruct(segmentation, clustering.clusterTable, clustering.centroids,
                                               &result.unassignedSpeech);
  if (!result.unassignedSpeech.empty())
    logger_.warning("Speaker embeddings holding a NaN or an infinity leave " +
                    std::to_string(result.unassignedSpeech.size()) + " stretch(es) of speech unassigned");
  result.speakerDatabase = OfflineReconstruction::speakerEmbeddings(result.segments);
  if (config_.exportSettings.embeddingsPath)
    exportEmbeddings(embeddings, clustering.assignments, *config_.exportSettings.embeddingsPath, logger_);
  result.timings = timingsOf(models.compilationDuration, audioLoadingSeconds, stages.segmentation.seconds,
                             stages.embeddings.seconds, clusteringSeconds, clock_() - start);
  return result;
}

}  // namespace vocalframe::diarization::offline
