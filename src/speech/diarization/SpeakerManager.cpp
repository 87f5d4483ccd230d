#include "speech/diarization/SpeakerManager.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "foundation/RandomSource.h"
#include "speech/diarization/SpeakerUtilities.h"
#include "speech/diarization/VectorRoutines.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

WallTime speakerManagerNow() { return tavrin::runtime::SystemClock::shared().now(); }

Uuid randomSegmentId() { return Uuid::random(tavrin::foundation::SystemRandomSource::shared()); }

}  // namespace

SpeakerManager::SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
                               float minEmbeddingUpdateDuration)
    : speakerThreshold_(speakerThreshold),
      embeddingThreshold_(embeddingThreshold),
      minSpeechDuration_(minSpeechDuration),
      minEmbeddingUpdateDuration_(minEmbeddingUpdateDuration) {}

std::pair<std::shared_ptr<Speaker>, float> SpeakerManager::closest(std::span<const float> embedding) const {
  std::shared_ptr<Speaker> best;
  float bestDistance = kInfinity;
  for (const auto& [id, speaker] : speakerDatabase_) {
    const float distance = SpeakerUtilities::cosineDistance(embedding, speaker->currentEmbedding);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = speaker;
    }
  }
  return {best, bestDistance};
}

std::shared_ptr<Speaker> SpeakerManager::assignSpeaker(std::span<const float> embedding, float speechDuration,
                                                       std::optional<float> threshold) {
  if (embedding.size() != kEmbeddingSize) {
    logger_.error("Invalid embedding size: " + std::to_string(embedding.size()));
    return nullptr;
  }
  const std::vector<float> normalized = l2Normalize(embedding);
  const float limit = threshold.value_or(speakerThreshold());
  std::unique_lock guard(lock_);
  const auto [best, distance] = closest(normalized);
  if (best && distance < limit) {
    const std::string id = best->id();
    updateExistingSpeaker(id, normalized, speechDuration, distance);
    auto found = speakerDatabase_.find(id);
    return found == speakerDatabase_.end() ? nullptr : found->second;
  }
  if (speechDuration >= minSpeechDuration()) {
    const std::string id = createNewSpeaker(normalized, std::nullopt, false, speechDuration, distance);
    return speakerDatabase_.at(id);
  }
  logger_.debug("Audio segment too short (" + foundation::swiftFloat(speechDuration) +
                "s) to create new speaker");
  return nullptr;
}

void SpeakerManager::updateExistingSpeaker(const std::string& id, std::span<const float> embedding,
                                           float duration, float distance) {
  auto found = speakerDatabase_.find(id);
  if (found == speakerDatabase_.end()) {
    logger_.error("Speaker " + id + " not found in database");
    return;
  }
  Speaker& speaker = *found->second;
  if (distance < embeddingThreshold()) {
    if (sumOfSquares(embedding) > 0.01f)
      speaker.updateMainEmbedding(embedding, randomSegmentId(), duration, 0.9f);
  } else {
    speaker.duration += duration;
    speaker.updatedAt = speakerManagerNow();
  }
}

std::string SpeakerManager::createNewSpeaker(std::span<const float> embedding,
                                             const std::optional<std::string>& name, bool isPermanent,
                                             float duration, float distance) {
  const std::vector<float> normalized = l2Normalize(embedding);
  // Ids loaded from outside may lie ahead of the counter: never replace one.
  while (speakerDatabase_.contains(std::to_string(nextSpeakerId_))) ++nextSpeakerId_;
  const std::string id = std::to_string(nextSpeakerId_);
  highestSpeakerId_ = std::max(highestSpeakerId_, nextSpeakerId_);
  nextSpeakerId_ += 1;
  const WallTime created = speakerManagerNow();
  auto speaker = std::make_shared<Speaker>(id, name.value_or("Speaker " + id), normalized, duration, created,
                                           created, isPermanent);
  speaker->addRawEmbedding(RawEmbedding(randomSegmentId(), normalized, created));
  speakerDatabase_[id] = std::move(speaker);
  logger_.info("Created new speaker " + id + " (distance to closest: " + foundation::swiftFloat(distance) +
               ")");
  return id;
}

std::pair<std::optional<std::string>, float> SpeakerManager::findSpeaker(
    std::span<const float> embedding, std::optional<float> threshold) const {
  const float limit = threshold.value_or(speakerThreshold());
  std::shared_lock guard(lock_);
  const auto [best, distance] = closest(embedding);
  if (best && distance <= limit) return {best->id(), distance};
  return {std::nullopt, kInfinity};
}

std::vector<std::pair<std::string, float>> SpeakerManager::findMatchingSpeakers(
    std::span<const float> embedding, std::optional<float> threshold) const {
  const float limit = threshold.value_or(speakerThreshold());
  std::vector<std::pair<std::string, float>> matches;
  std::shared_lock guard(lock_);
  for (const auto& [id, speaker] : speakerDatabase_) {
    const float distance = SpeakerUtilities::cosineDistance(embedding, speaker->currentEmbedding);
    if (distance <= limit) matches.emplace_back(id, distance);
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  return matches;
}

std::vector<std::string> SpeakerManager::findSpeakers(const Predicate& predicate) const {
  std::vector<std::string> ids;
  std::shared_lock guard(lock_);
  for (const auto& [id, speaker] : speakerDatabase_) {
    if (predicate(*speaker)) ids.push_back(id);
  }
  return ids;
}

void SpeakerManager::markSpeakerAsPermanent(const std::string& id) {
  std::unique_lock guard(lock_);
  auto found = speakerDatabase_.find(id);
  if (found == speakerDatabase_.end()) {
    logger_.warning("Failed to mark speaker " + id + " as permanent (speaker not found).");
    return;
  }
  logger_.info("Marking speaker " + id + " as permanent.");
  found->second->isPermanent = true;
}

void SpeakerManager::revokePermanence(const std::string& id) {
  std::unique_lock guard(lock_);
  auto found = speakerDatabase_.find(id);
  if (found == speakerDatabase_.end()) {
    logger_.warning("Failed to revoke permanence from speaker " + id + " (speaker not found).");
    return;
  }
  logger_.info("Revoking permanence from speaker " + id + ".");
  found->second->isPermanent = false;
}

void SpeakerManager::clearPermanentFlags() {
  std::unique_lock guard(lock_);
  for (auto& [id, speaker] : speakerDatabase_) speaker->isPermanent = false;
}

void SpeakerManager::removeSpeaker(const std::string& id, bool keepIfPermanent) {
  std::unique_lock guard(lock_);
  auto found = speakerDatabase_.find(id);
  if (keepIfPermanent && found != speakerDatabase_.end() && found->second->isPermanent) {
    logger_.warning("Failed to remove speaker: " + id + " (Speaker is permanent)");
    return;
  }
  if (found == speakerDatabase_.end()) {
    logger_.warning("Failed to remove speaker: " + id + " (Speaker not found)");
    return;
  }
  speakerDatabase_.erase(found);
  logger_.info("Removing speaker: " + id);
}

void SpeakerManager::removeWhere(const Predicate& predicate, bool keepIfPermanent,
                                 const std::string& reason) {
  std::unique_lock guard(lock_);
  const Database snapshot = speakerDatabase_;
  for (const auto& [id, speaker] : snapshot) {
    if (keepIfPermanent && speaker->isPermanent) continue;
    if (!predicate(*speaker)) continue;
    speakerDatabase_.erase(id);
    logger_.info("Removing speaker " + id + reason);
  }
}

void SpeakerManager::removeInactiveSpeakers(WallTime cutoff, bool keepIfPermanent) {
  removeWhere([cutoff](const Speaker& speaker) { return speaker.updatedAt < cutoff; }, keepIfPermanent,
              " due to inactivity");
}

void SpeakerManager::removeSpeakersInactiveFor(double seconds, bool keepIfPermanent) {
  const WallTime cutoff = speakerManagerNow() - std::chrono::duration_cast<WallTime::duration>(
                                                    std::chrono::duration<double>(seconds));
  removeInactiveSpeakers(cutoff, keepIfPermanent);
}

void SpeakerManager::removeSpeakers(const Predicate& predicate, bool keepIfPermanent) {
  removeWhere(predicate, keepIfPermanent, " based on predicate");
}

void SpeakerManager::removeSpeakers(const Predicate& predicate) { removeSpeakers(predicate, true); }

bool SpeakerManager::hasSpeaker(const std::string& id) const {
  std::shared_lock guard(lock_);
  return speakerDatabase_.contains(id);
}

std::size_t SpeakerManager::speakerCount() const {
  std::shared_lock guard(lock_);
  return speakerDatabase_.size();
}

std::vector<std::string> SpeakerManager::speakerIds() const {
  std::vector<std::string> ids;
  std::shared_lock guard(lock_);
  for (const auto& entry : speakerDatabase_) ids.push_back(entry.first);
  return ids;  // the map keeps its keys in string order
}

std::vector<std::string> SpeakerManager::permanentSpeakerIds() const {
  return findSpeakers([](const Speaker& speaker) { return speaker.isPermanent; });
}

std::map<std::string, std::shared_ptr<Speaker>> SpeakerManager::getAllSpeakers() const {
  std::shared_lock guard(lock_);
  return speakerDatabase_;
}

std::vector<std::shared_ptr<Speaker>> SpeakerManager::getSpeakerList() const {
  std::vector<std::shared_ptr<Speaker>> speakers;
  std::shared_lock guard(lock_);
  for (const auto& entry : speakerDatabase_) speakers.push_back(entry.second);
  return speakers;
}

std::shared_ptr<Speaker> SpeakerManager::getSpeaker(const std::string& id) const {
  std::shared_lock guard(lock_);
  auto found = speakerDatabase_.find(id);
  return found == speakerDatabase_.end() ? nullptr : found->second;
}

void SpeakerManager::upsertSpeaker(const std::string& id, std::span<const float> currentEmbedding,
                                   float duration, std::vector<RawEmbedding> rawEmbeddings,
                                   int64_t updateCount, std::optional<WallTime> createdAt,
                                   std::optional<WallTime> updatedAt, bool isPermanent) {
  const WallTime time = speakerManagerNow();
  std::unique_lock guard(lock_);
  if (auto found = speakerDatabase_.find(id); found != speakerDatabase_.end()) {
    Speaker& speaker = *found->second;
    speaker.currentEmbedding.assign(currentEmbedding.begin(), currentEmbedding.end());
    speaker.duration = duration;
    speaker.rawEmbeddings = std::move(rawEmbeddings);
    speaker.updateCount = updateCount;
    speaker.updatedAt = updatedAt.value_or(time);
    speaker.isPermanent = speaker.isPermanent || isPermanent;
    logger_.info("Updated existing speaker: " + id);
    return;
  }
  auto speaker = std::make_shared<Speaker>(id, id, currentEmbedding, duration, createdAt.value_or(time),
                                           updatedAt.value_or(time), isPermanent);
  speaker->rawEmbeddings = std::move(rawEmbeddings);
  speaker->updateCount = updateCount;
  speakerDatabase_[id] = std::move(speaker);
  if (const auto number = decimalId(id)) {
    highestSpeakerId_ = std::max(highestSpeakerId_, *number);
    if (*number < std::numeric_limits<int64_t>::max()) nextSpeakerId_ = std::max(nextSpeakerId_, *number + 1);
  }
  logger_.info("Inserted new speaker: " + id);
}

void SpeakerManager::upsertSpeaker(const Speaker& speaker) {
  upsertSpeaker(speaker.id(), speaker.currentEmbedding, speaker.duration, speaker.rawEmbeddings,
                speaker.updateCount, speaker.createdAt, speaker.updatedAt, speaker.isPermanent);
}

void SpeakerManager::reset(bool keepIfPermanent) {
  std::unique_lock guard(lock_);
  if (keepIfPermanent) {
    std::erase_if(speakerDatabase_, [](const auto& entry) { return !entry.second->isPermanent; });
    highestSpeakerId_ = 0;
    for (const auto& entry : speakerDatabase_) {
      if (const auto number = decimalId(entry.first))
        highestSpeakerId_ = std::max(highestSpeakerId_, *number);
    }
    nextSpeakerId_ = highestSpeakerId_ + 1;
  } else {
    speakerDatabase_.clear();
    nextSpeakerId_ = 1;
    highestSpeakerId_ = 0;
  }
  logger_.info("Speaker database reset");
}

int64_t SpeakerManager::nextSpeakerId() const {
  std::shared_lock guard(lock_);
  return nextSpeakerId_;
}

int64_t SpeakerManager::highestSpeakerId() const {
  std::shared_lock guard(lock_);
  return highestSpeakerId_;
}

}  // namespace vocalframe::diarization
