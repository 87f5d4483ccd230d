// The speaker database's operations on several speakers at once: loading known
// speakers, merging, mergeable pairs, moving a segment and the statistics.
#include <algorithm>
#include <mutex>

#include "speech/diarization/SpeakerManager.h"
#include "speech/diarization/SpeakerUtilities.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization {

void SpeakerManager::initializeKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers,
                                             SpeakerInitializationMode mode, bool preserveIfPermanent) {
  if (mode == SpeakerInitializationMode::reset) reset(preserveIfPermanent);
  loadKnownSpeakers(speakers, mode, preserveIfPermanent);
}

void SpeakerManager::loadKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers,
                                       SpeakerInitializationMode mode, bool preserveIfPermanent) {
  std::unique_lock guard(lock_);
  int64_t highest = 0;
  for (const auto& given : speakers) {
    const std::string& id = given->id();
    if (given->currentEmbedding.size() != kEmbeddingSize) {
      logger_.warning("Skipping speaker " + id +
                      " - invalid embedding size: " + std::to_string(given->currentEmbedding.size()));
      continue;
    }
    auto held = speakerDatabase_.find(id);
    if (held != speakerDatabase_.end()) {
      const bool protectedHeld = held->second->isPermanent && preserveIfPermanent;
      if (mode == SpeakerInitializationMode::skip) {
        logger_.warning("Speaker " + id + " is already initialized. Skipping new speaker.");
        continue;
      }
      if (mode == SpeakerInitializationMode::merge) {
        if (protectedHeld) {
          logger_.warning("Failed to merge Speaker " + id + " into Speaker " + held->second->id() +
                          " because the existing speaker is permanent. Skipping");
          continue;
        }
        logger_.warning("Speaker " + id + " is already initialized. Merging with old speaker.");
        held->second->mergeWith(*given, given->name);
      } else {
        if (protectedHeld) {
          logger_.warning("Failed to overwrite Speaker " + id + " because it is permanent. Skipping");
          continue;
        }
        logger_.warning("Speaker " + id + " is already initialized. Overwriting old speaker.");
        held->second = given;
      }
    } else {
      speakerDatabase_[id] = given;
    }
    if (const auto number = decimalId(id)) highest = std::max(highest, *number);
    logger_.info("Initialized known speaker: " + id + " with " + std::to_string(given->rawEmbeddings.size()) +
                 " raw embeddings");
  }
  highestSpeakerId_ = highest;
  nextSpeakerId_ = highest + 1;
  logger_.info("Initialized with " + std::to_string(speakerDatabase_.size()) +
               " known speakers, next ID will be: " + std::to_string(nextSpeakerId_));
}

void SpeakerManager::mergeSpeaker(const std::string& sourceId, const std::string& destinationId,
                                  const std::optional<std::string>& mergedName, bool stopIfPermanent) {
  if (sourceId == destinationId) return;
  std::unique_lock guard(lock_);
  auto source = speakerDatabase_.find(sourceId);
  auto destination = speakerDatabase_.find(destinationId);
  if (source == speakerDatabase_.end() || destination == speakerDatabase_.end()) return;
  if (stopIfPermanent && source->second->isPermanent) return;
  destination->second->mergeWith(*source->second, mergedName);
  speakerDatabase_.erase(source);
}

std::vector<std::pair<std::string, std::string>> SpeakerManager::findMergeablePairs(
    std::optional<float> threshold, bool excludeIfBothPermanent) const {
  const float limit = threshold.value_or(speakerThreshold());
  std::vector<std::pair<std::string, std::string>> pairs;
  std::shared_lock guard(lock_);
  const std::vector<std::pair<std::string, std::shared_ptr<Speaker>>> speakers(speakerDatabase_.begin(),
                                                                               speakerDatabase_.end());
  for (std::size_t i = 0; i < speakers.size(); ++i) {
    const Speaker& first = *speakers[i].second;
    for (std::size_t j = i + 1; j < speakers.size(); ++j) {
      const Speaker& second = *speakers[j].second;
      if (excludeIfBothPermanent && first.isPermanent && second.isPermanent) {
        logger_.info("findMergeablePairs: Skipping " + first.id() + " and " + second.id() +
                     " as both are permanent");
        continue;
      }
      if (SpeakerUtilities::cosineDistance(first.currentEmbedding, second.currentEmbedding) < limit) {
        // The first member is merged away: never a permanent speaker when avoidable.
        if (second.isPermanent) {
          pairs.emplace_back(first.id(), second.id());
        } else {
          pairs.emplace_back(second.id(), first.id());
        }
      }
    }
  }
  return pairs;
}

bool SpeakerManager::reassignSegment(const Uuid& segmentId, const std::string& sourceId,
                                     const std::string& destinationId) {
  std::unique_lock guard(lock_);
  auto source = speakerDatabase_.find(sourceId);
  auto destination = speakerDatabase_.find(destinationId);
  if (source == speakerDatabase_.end() || destination == speakerDatabase_.end()) {
    logger_.warning("One or both speakers not found: from=" + sourceId + ", to=" + destinationId);
    return false;
  }
  auto& history = source->second->rawEmbeddings;
  auto entry = std::find_if(history.begin(), history.end(),
                            [&](const RawEmbedding& raw) { return raw.segmentId == segmentId; });
  if (entry == history.end()) {
    logger_.warning("Segment " + segmentId.uuidString() + " not found in speaker " + sourceId);
    return false;
  }
  destination->second->rawEmbeddings.push_back(*entry);
  history.erase(entry);
  logger_.info("\u2705 Reassigned segment " + segmentId.uuidString() + " from " + sourceId + " to " +
               destinationId);
  return true;
}

std::vector<std::string> SpeakerManager::sortedSpeakerIds() const { return speakerIds(); }

SpeakerManager::GlobalStatistics SpeakerManager::globalStatistics() const {
  std::shared_lock guard(lock_);
  if (speakerDatabase_.empty()) return {};
  GlobalStatistics statistics;
  statistics.speakerCount = speakerDatabase_.size();
  int64_t totalUpdates = 0;
  for (const auto& [id, speaker] : speakerDatabase_) {
    statistics.totalDuration += speaker->duration;
    totalUpdates += speaker->updateCount;
    if (!speaker->rawEmbeddings.empty()) ++statistics.speakersWithHistory;
  }
  const float confidence =
      static_cast<float>(totalUpdates) / static_cast<float>(statistics.speakerCount) / 10.0f;
  logger_.info("Global stats - Speakers: " + std::to_string(statistics.speakerCount) +
               ", Duration: " + foundation::fixedDecimals(statistics.totalDuration, 1) +
               "s, Avg confidence: " + foundation::fixedDecimals(confidence, 2) +
               ", With history: " + std::to_string(statistics.speakersWithHistory));
  statistics.averageConfidence = std::min(confidence, 1.0f);
  return statistics;
}

}  // namespace vocalframe::diarization
