#include "speech/diarization/SpeakerUtilities.h"

#include <cmath>
#include <limits>

#include "foundation/RandomSource.h"
#include "speech/diarization/VectorRoutines.h"
#include "speech/foundation/AllFinite.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization::SpeakerUtilities {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kMinimumMagnitude = 0.1f;
constexpr std::size_t kHistoryLimit = Speaker::kMaxRawEmbeddings;

const foundation::AppLogger& logger() {
  static const foundation::AppLogger shared("SpeakerUtilities");
  return shared;
}

WallTime speakerUtilitiesNow() { return tavrin::runtime::SystemClock::shared().now(); }

void appendCapped(std::vector<RawEmbedding>& history, RawEmbedding entry, std::size_t maxCount) {
  if (!history.empty() && history.size() >= maxCount) history.erase(history.begin());
  history.push_back(std::move(entry));
}

}  // namespace

const AssignmentConfig& AssignmentConfig::defaultConfiguration() {
  static const AssignmentConfig config;
  return config;
}

const AssignmentConfig& AssignmentConfig::strict() {
  static const AssignmentConfig config{0.55f, 0.45f, 4.0f, 1.0f};
  return config;
}

SpeakerCreationParams::SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
                                             std::vector<float> embedding, WallTime createdAt,
                                             WallTime updatedAt)
    : id(std::move(id)),
      name(name ? std::move(*name) : "Speaker " + this->id),
      duration(duration),
      embedding(std::move(embedding)),
      createdAt(createdAt),
      updatedAt(updatedAt) {}

float cosineDistance(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size() || a.empty()) {
    logger().error("Invalid embeddings: a.count=" + std::to_string(a.size()) +
                   ", b.count=" + std::to_string(b.size()));
    return kInfinity;
  }
  const float dot = dotProduct(a, b);
  const float squaresA = sumOfSquares(a);
  const float squaresB = sumOfSquares(b);
  if (!(squaresA > 0) || !(squaresB > 0)) {
    logger().warning("Zero magnitude embedding detected");
    return kInfinity;
  }
  // Unit vectors (the database keeps only those) skip the two square roots.
  const bool unit = std::abs(squaresA - 1) <= 0.001f && std::abs(squaresB - 1) <= 0.001f;
  const float similarity = unit ? dot : dot / (std::sqrt(squaresA) * std::sqrt(squaresB));
  if (similarity <= -1) return 2;
  if (similarity > 1) return 0;
  return 1 - similarity;
}

bool validateEmbedding(std::span<const float> embedding, float minimumMagnitude) {
  if (embedding.empty()) {
    logger().error("Empty embedding");
    return false;
  }
  const float norm = std::sqrt(sumOfSquares(embedding));
  if (!(norm > minimumMagnitude)) {
    logger().warning("Low magnitude embedding: " + foundation::swiftFloat(norm));
    return false;
  }
  if (!foundation::allFinite(embedding)) {
    logger().error("Embedding contains NaN or Inf");
    return false;
  }
  return true;
}

std::optional<std::vector<float>> blendEmbeddings(std::span<const float> current, std::span<const float> next,
                                                  float alpha) {
  if (current.empty() || current.size() != next.size() || !validateEmbedding(next, kMinimumMagnitude)) {
    logger().error("Invalid embeddings for update");
    return std::nullopt;
  }
  const auto c = l2Normalize(current);
  const auto n = l2Normalize(next);
  std::vector<float> blended(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) blended[i] = c[i] * alpha + n[i] * (1 - alpha);
  return l2Normalize(blended);
}

std::optional<std::vector<float>> averageEmbedding(const std::vector<std::vector<float>>& embeddings) {
  if (embeddings.empty() || embeddings.front().empty()) return std::nullopt;
  const std::size_t length = embeddings.front().size();
  std::vector<float> sum(length, 0.0f);
  int count = 0;
  for (const auto& embedding : embeddings) {
    if (embedding.size() != length) continue;
    for (std::size_t i = 0; i < length; ++i) sum[i] += embedding[i];
    ++count;
  }
  for (float& value : sum) value /= static_cast<float>(count);
  return l2Normalize(sum);
}

std::shared_ptr<Speaker> findClosestSpeaker(std::span<const float> embedding,
                                            const std::vector<std::shared_ptr<Speaker>>& speakers) {
  std::shared_ptr<Speaker> closest;
  float best = kInfinity;
  for (const auto& speaker : speakers) {
    const float distance = cosineDistance(embedding, speaker->currentEmbedding);
    if (distance < best) {
      best = distance;
      closest = speaker;
    }
  }
  return closest;
}

AssignmentDecision makeAssignmentDecision(float distance, float segmentDuration,
                                          const AssignmentConfig& config) {
  const float confidence = 1 - distance;
  const bool longEnoughToUpdate = segmentDuration >= config.minSpeakerDuration;
  if (distance < 0.2f) return {true, longEnoughToUpdate, confidence, "Very high confidence match"};
  if (distance < config.maxDistanceForAssignment) {
    if (segmentDuration >= config.minSegmentDuration) {
      return {true, longEnoughToUpdate && distance <= config.maxDistanceForUpdate, confidence,
              "Sufficient confidence and duration"};
    }
    return {false, false, confidence, "Duration too short"};
  }
  return {false, false, confidence, "Distance too far"};
}

SpeakerCreationResult prepareSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                             float duration, std::span<const float> embedding,
                                             const AssignmentConfig& config) {
  if (duration < config.minSpeakerDuration) {
    return "Duration " + foundation::swiftFloat(duration) + " < minimum " +
           foundation::swiftFloat(config.minSpeakerDuration);
  }
  if (!validateEmbedding(embedding, kMinimumMagnitude))
    return std::string("Invalid embedding: failed quality checks");
  const WallTime created = speakerUtilitiesNow();
  return SpeakerCreationParams(id, name, duration, l2Normalize(embedding), created, created);
}

std::shared_ptr<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name,
                                       float duration, std::span<const float> embedding,
                                       const AssignmentConfig& config) {
  auto result = prepareSpeakerCreation(id, name, duration, embedding, config);
  if (const auto* reason = std::get_if<std::string>(&result)) {
    logger().error("Failed to create speaker: " + *reason);
    return nullptr;
  }
  const auto& params = std::get<SpeakerCreationParams>(result);
  return std::make_shared<Speaker>(params.id, params.name, params.embedding, params.duration,
                                   params.createdAt, params.updatedAt, false);
}

std::optional<AppendResult> appendRawEmbedding(std::vector<RawEmbedding> history,
                                               std::span<const float> embedding, const Uuid& segmentId,
                                               WallTime timestamp, std::size_t maxCount) {
  if (!validateEmbedding(embedding, kMinimumMagnitude)) {
    logger().warning("Invalid embedding for segment " + segmentId.uuidString());
    return std::nullopt;
  }
  appendCapped(history, RawEmbedding(segmentId, embedding, timestamp), maxCount);
  const bool recalculate = history.size() > 2;
  return AppendResult{std::move(history), recalculate};
}

RemoveResult removeRawEmbedding(const Uuid& segmentId, std::vector<RawEmbedding> history) {
  auto found = std::find_if(history.begin(), history.end(),
                            [&](const RawEmbedding& entry) { return entry.segmentId == segmentId; });
  if (found == history.end()) return {std::move(history), std::nullopt, false};
  RawEmbedding removed = *found;
  history.erase(found);
  const bool recalculate = !history.empty();
  return {std::move(history), std::move(removed), recalculate};
}

std::optional<SpeakerUpdateResult> updateSpeakerEmbedding(std::span<const float> currentMainEmbedding,
                                                          std::vector<RawEmbedding> history,
                                                          std::span<const float> newEmbedding,
                                                          const Uuid& segmentId, float speakerDuration,
                                                          float segmentDuration, float alpha,
                                                          float minSegmentDuration) {
  if (segmentDuration < minSegmentDuration) return std::nullopt;
  if (!validateEmbedding(newEmbedding, kMinimumMagnitude)) return std::nullopt;
  const auto normalized = l2Normalize(newEmbedding);
  appendCapped(history, RawEmbedding(segmentId, normalized, speakerUtilitiesNow()), kHistoryLimit);
  SpeakerUpdateResult result;
  result.updatedMainEmbedding = blendEmbeddings(currentMainEmbedding, normalized, alpha);
  result.shouldRecalculate = history.size() > 2;
  result.updatedRawEmbeddings = std::move(history);
  result.updatedDuration = speakerDuration + segmentDuration;
  return result;
}

MergeResult mergeRawEmbeddings(const std::vector<RawEmbedding>& first,
                               const std::vector<RawEmbedding>& second, std::size_t maxCount) {
  MergeResult result{joinHistories(first, second, maxCount), std::nullopt};
  std::vector<std::vector<float>> embeddings;
  for (const auto& entry : result.history) embeddings.push_back(entry.embedding);
  result.mainEmbedding = averageEmbedding(embeddings);
  return result;
}

}  // namespace vocalframe::diarization::SpeakerUtilities
