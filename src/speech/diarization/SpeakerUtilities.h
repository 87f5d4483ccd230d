#pragma once
// Stateless rules about speaker embeddings: the cosine distance the speaker
// database matches with, embedding validation, the assignment decision, and
// value-level forms of creating a speaker and of changing a history. Pure apart
// from logging (category "SpeakerUtilities"); any thread.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "speech/diarization/Speaker.h"

namespace vocalframe::diarization::SpeakerUtilities {

struct AssignmentConfig {
  float maxDistanceForAssignment = 0.65f;
  float maxDistanceForUpdate = 0.45f;
  float minSpeakerDuration = 4.0f;
  float minSegmentDuration = 1.0f;

  static const AssignmentConfig& defaultConfiguration();
  static const AssignmentConfig& strict();
};

struct AssignmentDecision {
  bool shouldAssign = false;
  bool shouldUpdate = false;
  float confidence = 0;
  std::string reason;
};

struct SpeakerCreationParams {
  // A missing name becomes "Speaker <id>".
  SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
                        std::vector<float> embedding, WallTime createdAt, WallTime updatedAt);
  std::string id;
  std::string name;
  float duration;
  std::vector<float> embedding;
  WallTime createdAt;
  WallTime updatedAt;
};

// Either the parameters or the reason of the failure.
using SpeakerCreationResult = std::variant<SpeakerCreationParams, std::string>;

struct SpeakerUpdateResult {
  std::optional<std::vector<float>> updatedMainEmbedding;
  std::vector<RawEmbedding> updatedRawEmbeddings;
  float updatedDuration = 0;
  bool shouldRecalculate = false;
};

struct AppendResult {
  std::vector<RawEmbedding> history;
  bool shouldRecalculate = false;
};

struct RemoveResult {
  std::vector<RawEmbedding> history;
  std::optional<RawEmbedding> removed;
  bool shouldRecalculate = false;
};

struct MergeResult {
  std::vector<RawEmbedding> history;
  std::optional<std::vector<float>> mainEmbedding;
};

// In [0, 2]; plus infinity (with a log) for empty, unequal or zero vectors.
float cosineDistance(std::span<const float> a, std::span<const float> b);
bool validateEmbedding(std::span<const float> embedding, float minimumMagnitude = 0.1f);
std::optional<std::vector<float>> blendEmbeddings(std::span<const float> current, std::span<const float> next,
                                                  float alpha);
std::optional<std::vector<float>> averageEmbedding(const std::vector<std::vector<float>>& embeddings);
// The first speaker at the smallest distance; nothing when every distance is infinite.
std::shared_ptr<Speaker> findClosestSpeaker(std::span<const float> embedding,
                                            const std::vector<std::shared_ptr<Speaker>>& speakers);
AssignmentDecision makeAssignmentDecision(float distance, float segmentDuration,
                                          const AssignmentConfig& config);
SpeakerCreationResult prepareSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                             float duration, std::span<const float> embedding,
                                             const AssignmentConfig& config);
std::shared_ptr<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name,
                                       float duration, std::span<const float> embedding,
                                       const AssignmentConfig& config);
std::optional<AppendResult> appendRawEmbedding(std::vector<RawEmbedding> history,
                                               std::span<const float> embedding, const Uuid& segmentId,
                                               WallTime timestamp, std::size_t maxCount);
RemoveResult removeRawEmbedding(const Uuid& segmentId, std::vector<RawEmbedding> history);
std::optional<SpeakerUpdateResult> updateSpeakerEmbedding(std::span<const float> currentMainEmbedding,
                                                          std::vector<RawEmbedding> history,
                                                          std::span<const float> newEmbedding,
                                                          const Uuid& segmentId, float speakerDuration,
                                                          float segmentDuration, float alpha,
                                                          float minSegmentDuration);
MergeResult mergeRawEmbeddings(const std::vector<RawEmbedding>& first,
                               const std::vector<RawEmbedding>& second, std::size_t maxCount);

}  // namespace vocalframe::diarization::SpeakerUtilities
