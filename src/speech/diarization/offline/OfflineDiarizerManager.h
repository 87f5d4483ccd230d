#pragma once
// The entry of offline speaker diarization: takes a whole recording (samples
// or an audio file) and returns who speaks when. A run validates the
// configuration, prepares the models when none are held, segments and extracts
// embeddings side by side (two background tasks joined by an unbounded chunk
// stream), clusters, rebuilds the speaker turns, optionally exports the
// embeddings and fills in the stage timings. Several runs of one manager may
// proceed at once; concurrent first runs share one model preparation.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/Executor.h"
#include "runtime/Task.h"
#include "speech/diarization/DiarizationResult.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/diarization/offline/OfflineDiarizerModels.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/StreamingAudioSampleSource.h"

namespace vocalframe::diarization::offline {

class OfflineDiarizerManager {
 public:
  // Seconds on the wall clock; the stage timings are differences of two readings.
  using WallClock = std::function<double()>;
  static double systemWallClock();

  // `stages` runs the two stage tasks of every run (a thread pool: each stage
  // blocks its thread while it computes); `sources` load the models.
  OfflineDiarizerManager(OfflineDiarizerConfig config, tavrin::runtime::Executor& stages,
                         OfflineModelSources sources, WallClock clock = systemWallClock);

  const OfflineDiarizerConfig& config() const { return config_; }
  std::optional<OfflineDiarizerModels> models() const;

  // Holds `models` from now on; runs no warm-up.
  void initialize(OfflineDiarizerModels models);
  // Loads (downloading when missing), with one fallback load after a purge of
  // the cache, and warms the models up. Blocking; throws the second load's error.
  void prepareModels(const std::optional<std::filesystem::path>& directory = std::nullopt,
                     bool forceRedownload = false);

  tavrin::runtime::Task<DiarizationResult> process(std::vector<float> audio);
  // Converts the file to mono samples at the configured rate in a temporary
  // file, which is removed whatever the outcome.
  tavrin::runtime::Task<DiarizationResult> process(std::filesystem::path audioFile);
  tavrin::runtime::Task<DiarizationResult> process(
      std::shared_ptr<const foundation::StreamingAudioSampleSource> source, double audioLoadingSeconds);

 private:
  struct StageResults;

  void prewarm(const OfflineDiarizerModels& models) const;
  void purgeCache(const std::filesystem::path& directory, const std::string& warningPrefix) const;
  void store(OfflineDiarizerModels models);
  OfflineDiarizerModels requireModels();
  tavrin::runtime::Task<StageResults> runStages(
      std::shared_ptr<const foundation::StreamingAudioSampleSource> source,
      const OfflineDiarizerModels& models);
  DiarizationResult finish(const OfflineDiarizerModels& models, StageResults stages, double start,
                           double audioLoadingSeconds) const;

  const OfflineDiarizerConfig config_;
  tavrin::runtime::Executor& stages_;
  OfflineModelSources sources_;
  WallClock clock_;
  foundation::AppLogger logger_;
  std::mutex preparationLock_;  // one preparation at a time
  mutable std::mutex modelsLock_;
  std::optional<OfflineDiarizerModels> models_;  // guarded by modelsLock_
};

}  // namespace vocalframe::diarization::offline
