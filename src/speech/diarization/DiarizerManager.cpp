#include "speech/diarization/DiarizerManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "speech/diarization/AudioValidation.h"
#include "speech/diarization/DiarizerError.h"
#include "speech/diarization/VectorRoutines.h"

namespace vocalframe::diarization {
namespace {

using Clock = std::chrono::steady_clock;

double diarizerManagerSecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whole seconds, halves away from zero. Values past a billion seconds are no chunk length.
int64_t wholeSeconds(float seconds, const char* name) {
  if (!std::isfinite(seconds) || std::abs(seconds) > 1e9f) {
    throwProcessingFailed(std::string(name) + " must be a finite number of seconds");
  }
  return static_cast<int64_t>(std::round(seconds));
}

}  // namespace

DiarizerManager::DiarizerManager(DiarizerConfig config)
    : config_(config),
      speakerManager_(config.clusteringThreshold * 1.2f, config.clusteringThreshold * 0.8f,
                      config.minSpeechDuration, config.minEmbeddingUpdateDuration) {}

void DiarizerManager::initialize(DiarizerModels models) {
  logger_.info("Initializing diarization system");
  models.expectOutputs();
  embeddingExtractor_ = std::make_shared<EmbeddingExtractor>(models.embeddingModel);
  logger_.info("EmbeddingExtractor initialized with embedding model");
  models_ = std::move(models);
}

void DiarizerManager::cleanup() {
  models_.reset();
  logger_.info("Diarization resources cleaned up");
}

std::shared_ptr<foundation::MLModel> DiarizerManager::segmentationModel() const {
  return models_ ? models_->segmentationModel : nullptr;
}

AudioValidationResult DiarizerManager::validateAudio(std::span<const float> samples) const {
  return AudioValidation::validateAudio(samples);
}

bool DiarizerManager::validateEmbedding(std::span<const float> embedding) const {
  return AudioValidation::validateEmbedding(embedding);
}

void DiarizerManager::initializeKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers) {
  speakerManager_.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, true);
}

DiarizationResult DiarizerManager::performCompleteDiarization(std::span<const float> samples, int sampleRate,
                                                              double timeOffset) {
  if (!models_) throwDiarizerError(DiarizerError::notInitialized);
  const int64_t chunkSamples = wholeSeconds(config_.chunkDuration, "chunkDuration") * sampleRate;
  const int64_t overlapSamples = wholeSeconds(config_.chunkOverlap, "chunkOverlap") * sampleRate;
  const int64_t step = chunkSamples - overlapSamples;
  if (chunkSamples > kModelInputSamples) {
    throwProcessingFailed("A chunk of " + std::to_string(chunkSamples) + " samples exceeds the models' " +
                          std::to_string(kModelInputSamples));
  }
  if (step == 0) throwProcessingFailed("The chunk overlap leaves no step between chunks");

  std::vector<float> buffer(static_cast<std::size_t>(std::max<int64_t>(chunkSamples, 1)), 0.0f);
  const auto model = models_->segmentationModel;
  const auto count = static_cast<int64_t>(samples.size());
  DiarizationResult result;
  double segmentation = 0, embedding = 0, clustering = 0;
  // A negative step runs no chunk.
  for (int64_t start = 0; step > 0 && start < count; start += step) {
    const auto chunk = samples.subspan(static_cast<std::size_t>(start),
                                       static_cast<std::size_t>(std::min(chunkSamples, count - start)));
    const double offset = static_cast<double>(start) / static_cast<double>(sampleRate) + timeOffset;
    auto chunkResult = processChunk(chunk, *model, chunkSamples, buffer, offset);
    std::move(chunkResult.segments.begin(), chunkResult.segments.end(), std::back_inserter(result.segments));
    segmentation += chunkResult.segmentationSeconds;
    embedding += chunkResult.embeddingSeconds;
    clustering += chunkResult.clusteringSeconds;
  }
  const auto before = Clock::now();
  const double postProcessing = diarizerManagerSecondsSince(before);
  if (config_.debugMode) {
    std::map<std::string, std::vector<float>> database;
    for (const auto& [id, speaker] : speakerManager_.getAllSpeakers())
      database[id] = speaker->currentEmbedding;
    result.speakerDatabase = std::move(database);
    result.timings = PipelineTimings::fromStages(models_->compilationDuration, 0, segmentation, embedding,
                                                 clustering, postProcessing);
  }
  return result;
}

DiarizerManager::ChunkResult DiarizerManager::processChunk(std::span<const float> chunk,
                                                           foundation::MLModel& segmentationModel,
                                                           int64_t chunkSamples, std::vector<float>& buffer,
                                                           double chunkOffset) {
  ChunkResult result;
  const auto t0 = Clock::now();
  buffer.assign(static_cast<std::size_t>(chunkSamples), 0.0f);
  std::copy_n(chunk.begin(), std::min<std::size_t>(chunk.size(), buffer.size()), buffer.begin());
  const auto activity =
      segmentationProcessor_.getSegments(buffer, segmentationModel, kModelInputSamples).first;
  result.segmentationSeconds = diarizerManagerSecondsSince(t0);

  const auto t1 = Clock::now();
  if (!embeddingExtractor_) throwDiarizerError(DiarizerError::notInitialized);
  const auto& frames = activity[0];
  const std::size_t speakers = frames.empty() ? 0 : frames[0].size();
  // Frames where two or more speakers talk are left out of every mask.
  std::vector<std::vector<float>> masks(speakers, std::vector<float>(frames.size(), 0.0f));
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const float sum = std::accumulate(frames[f].begin(), frames[f].end(), 0.0f);
    if (!(sum < 2.0f)) continue;
    for (std::size_t s = 0; s < speakers; ++s) masks[s][f] = frames[f][s];
  }
  const auto embeddings = embeddingExtractor_->getEmbeddings(buffer, masks, config_.minActiveFramesCount);
  result.embeddingSeconds = diarizerManagerSecondsSince(t1);

  const auto t2 = Clock::now();
  std::vector<float> activeFrames(speakers, 0.0f);
  for (const auto& frame : frames) {
    for (std::size_t s = 0; s < speakers; ++s) activeFrames[s] += frame[s];
  }
  std::vector<std::string> speakerIds(speakers);
  for (std::size_t s = 0; s < speakers; ++s) {
    if (!(activeFrames[s] > config_.minActiveFramesCount)) continue;
    if (!AudioValidation::validateEmbedding(embeddings[s])) continue;
    const float duration = activeFrames[s] * static_cast<float>(kFrameDurationSeconds);
    if (const auto speaker = speakerManager_.assignSpeaker(embeddings[s], duration))
      speakerIds[s] = speaker->id();
  }
  result.clusteringSeconds = diarizerManagerSecondsSince(t2);
  result.segments =
      createTimedSegments(activity, embeddings, speakerIds, activeFrames, chunkOffset, kFrameDurationSeconds);
  return result;
}

std::vector<TimedSpeakerSegment> DiarizerManager::createTimedSegments(
    const SpeakerActivity& activity, const std::vector<std::vector<float>>& embeddings,
    const std::vector<std::string>& speakerIds, const std::vector<float>& activeFrames, double chunkOffset,
    double frameDuration) const {
  std::vector<TimedSpeakerSegment> segments;
  if (activity.empty() || activity[0].empty()) return segments;
  const auto& frames = activity[0];
  const std::size_t frameCount = frames.size();
  const std::size_t speakers = frames[0].size();
  const auto time = [&](std::size_t f) { return static_cast<double>(f) * frameDuration + chunkOffset; };
  for (std::size_t s = 0; s < speakers; ++s) {
    if (activeFrames[s] < config_.minActiveFramesCount) continue;
    const auto emit = [&](std::size_t a, std::size_t b) {
      if (speakerIds[s].empty()) return;
      if (static_cast<float>(time(b) - time(a)) < config_.minSpeechDuration) return;
      const float norm = std::sqrt(sumOfSquares(embeddings[s]));
      const float quality = activeFrames[s] / static_cast<float>(b - a) * std::min(norm / 10.0f, 1.0f);
      segments.emplace_back(speakerIds[s], embeddings[s], static_cast<float>(time(a)),
                            static_cast<float>(time(b)), quality);
    };
    bool open = false;
    std::size_t start = 0;
    for (std::size_t f = 0; f < frameCount; ++f) {
      bool othersTalk = false;
      for (std::size_t k = 0; k < speakers; ++k) othersTalk = othersTalk || (k != s && frames[f][k] > 0.3f);
      const float threshold = othersTalk ? 0.15f : 0.3f;
      const float v = frames[f][s];
      if (v > threshold && !open) {
        open = true;
        start = f;
      } else if (v <= threshold && open) {
        emit(start, f);
        open = false;
      }
    }
    if (open) emit(start, frameCount);
  }
  std::stable_sort(segments.begin(), segments.end(),
                   [](const auto& a, const auto& b) { return a.startTimeSeconds < b.startTimeSeconds; });
  return segments;
}

}  // namespace vocalframe::diarization
