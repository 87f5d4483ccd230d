#pragma once
// The in-memory speaker database of one live diarization: matches each segment
// embedding to a known speaker (learning from it) or founds a new speaker with
// the next numeric id; lookups, permanence, removal, upserts, bulk loading and
// merging. Every operation may be called from any thread: lookups share one
// reader-writer lock, changes hold it alone, and the caller waits. Predicates
// run inside the lock and must not call back into the database. The `Speaker`
// objects handed out are the live ones, changed later under the exclusive lock:
// read them only while no changing operation can run.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "speech/diarization/Speaker.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::diarization {

class SpeakerManager {
 public:
  static constexpr std::size_t kEmbeddingSize = 256;
  using Predicate = std::function<bool(const Speaker&)>;

  struct GlobalStatistics {
    std::size_t speakerCount = 0;
    float totalDuration = 0;
    float averageConfidence = 0;  // capped at 1
    std::size_t speakersWithHistory = 0;
  };

  SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
                 float minEmbeddingUpdateDuration);
  virtual ~SpeakerManager() = default;
  SpeakerManager(const SpeakerManager&) = delete;
  SpeakerManager& operator=(const SpeakerManager&) = delete;

  // Read and written without the database lock; each is one atomic value.
  float speakerThreshold() const { return speakerThreshold_; }
  virtual void setSpeakerThreshold(float value) { speakerThreshold_ = value; }
  float embeddingThreshold() const { return embeddingThreshold_; }
  virtual void setEmbeddingThreshold(float value) { embeddingThreshold_ = value; }
  float minSpeechDuration() const { return minSpeechDuration_; }
  virtual void setMinSpeechDuration(float value) { minSpeechDuration_ = value; }
  float minEmbeddingUpdateDuration() const { return minEmbeddingUpdateDuration_; }
  virtual void setMinEmbeddingUpdateDuration(float value) { minEmbeddingUpdateDuration_ = value; }

  // A 256-value embedding joins its closest speaker below the threshold, else
  // founds a new speaker when the segment lasts at least `minSpeechDuration`.
  virtual std::shared_ptr<Speaker> assignSpeaker(std::span<const float> embedding, float speechDuration,
                                                 std::optional<float> threshold = std::nullopt);
  // The closest speaker at or within the threshold, else (nothing, infinity).
  virtual std::pair<std::optional<std::string>, float> findSpeaker(
      std::span<const float> embedding, std::optional<float> threshold = std::nullopt) const;
  virtual std::vector<std::pair<std::string, float>> findMatchingSpeakers(
      std::span<const float> embedding, std::optional<float> threshold = std::nullopt) const;
  virtual std::vector<std::string> findSpeakers(const Predicate& predicate) const;

  virtual void markSpeakerAsPermanent(const std::string& id);
  virtual void revokePermanence(const std::string& id);
  virtual void clearPermanentFlags();

  virtual void removeSpeaker(const std::string& id, bool keepIfPermanent = false);
  virtual void removeInactiveSpeakers(WallTime cutoff, bool keepIfPermanent = false);
  virtual void removeSpeakersInactiveFor(double seconds, bool keepIfPermanent = false);
  virtual void removeSpeakers(const Predicate& predicate, bool keepIfPermanent);
  // Keeps permanent speakers.
  virtual void removeSpeakers(const Predicate& predicate);

  virtual bool hasSpeaker(const std::string& id) const;
  virtual std::size_t speakerCount() const;
  // Sorted as strings ("10" before "2").
  virtual std::vector<std::string> speakerIds() const;
  virtual std::vector<std::string> permanentSpeakerIds() const;
  virtual std::map<std::string, std::shared_ptr<Speaker>> getAllSpeakers() const;
  virtual std::vector<std::shared_ptr<Speaker>> getSpeakerList() const;
  virtual std::shared_ptr<Speaker> getSpeaker(const std::string& id) const;

  // Updates the held speaker (embedding taken as given, permanence only ever
  // set) or inserts a new one (embedding normalised); numeric ids move the counters.
  virtual void upsertSpeaker(const std::string& id, std::span<const float> currentEmbedding, float duration,
                             std::vector<RawEmbedding> rawEmbeddings, int64_t updateCount,
                             std::optional<WallTime> createdAt, std::optional<WallTime> updatedAt,
                             bool isPermanent);
  // The speaker's fields (not its name) through the field form; the object is not stored.
  virtual void upsertSpeaker(const Speaker& speaker);
  virtual void reset(bool keepIfPermanent = false);

  // Stores the given objects themselves under the mode's rules for held ids.
  virtual void initializeKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers,
                                       SpeakerInitializationMode mode, bool preserveIfPermanent);
  virtual void mergeSpeaker(const std::string& sourceId, const std::string& destinationId,
                            const std::optional<std::string>& mergedName = std::nullopt,
                            bool stopIfPermanent = true);
  // Pairs (merge away, keep) closer than the threshold.
  virtual std::vector<std::pair<std::string, std::string>> findMergeablePairs(
      std::optional<float> threshold = std::nullopt, bool excludeIfBothPermanent = true) const;
  bool reassignSegment(const Uuid& segmentId, const std::string& sourceId, const std::string& destinationId);
  std::vector<std::string> sortedSpeakerIds() const;
  GlobalStatistics globalStatistics() const;

  int64_t nextSpeakerId() const;
  int64_t highestSpeakerId() const;

 protected:
  // The two steps of an assignment; they run with the exclusive lock held.
  virtual void updateExistingSpeaker(const std::string& id, std::span<const float> embedding, float duration,
                                     float distance);
  virtual std::string createNewSpeaker(std::span<const float> embedding,
                                       const std::optional<std::string>& name, bool isPermanent,
                                       float duration, float distance);

 private:
  using Database = std::map<std::string, std::shared_ptr<Speaker>>;

  // The closest speaker and its distance; lock held.
  std::pair<std::shared_ptr<Speaker>, float> closest(std::span<const float> embedding) const;
  void removeWhere(const Predicate& predicate, bool keepIfPermanent, const std::string& reason);
  void loadKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers,
                         SpeakerInitializationMode mode, bool preserveIfPermanent);

  foundation::AppLogger logger_{"SpeakerManager"};
  mutable std::shared_mutex lock_;
  Database speakerDatabase_;      // guarded by lock_
  int64_t nextSpeakerId_ = 1;     // guarded by lock_
  int64_t highestSpeakerId_ = 0;  // guarded by lock_
  std::atomic<float> speakerThreshold_;
  std::atomic<float> embeddingThreshold_;
  std::atomic<float> minSpeechDuration_;
  std::atomic<float> minEmbeddingUpdateDuration_;
};

}  // namespace vocalframe::diarization
