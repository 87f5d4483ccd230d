#pragma once
// The record of one tracked speaker: id, main embedding (unit length whenever
// computed here), a history of at most 50 segment embeddings, and bookkeeping.
// A `Speaker` is a live shared object: the speaker database changes the ones it
// holds inside its exclusive sections, so a holder may read one without a lock
// only while no database operation that changes speakers can run. The record
// itself has no lock. `RawEmbedding` and `SendableSpeaker` are plain values
// for any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Uuid.h"
#include "runtime/Clock.h"

namespace vocalframe::diarization {

using tavrin::foundation::Uuid;
using tavrin::runtime::WallTime;

struct RawEmbedding {
  // Stores the embedding L2-normalised.
  RawEmbedding(Uuid segmentId, std::span<const float> embedding, WallTime timestamp);
  // Stores the values as given (records read back from storage).
  static RawEmbedding asStored(Uuid segmentId, std::vector<float> embedding, WallTime timestamp);

  Uuid segmentId;
  std::vector<float> embedding;
  WallTime timestamp;

 private:
  RawEmbedding() = default;
};

struct SendableSpeaker {
  int64_t id = 0;
  std::string name;
  float duration = 0;
  std::vector<float> mainEmbedding;
  WallTime createdAt;
  WallTime updatedAt;

  // The name, or "Speaker #<id>" when it is empty.
  std::string displayName() const;
  friend bool operator==(const SendableSpeaker& a, const SendableSpeaker& b) {
    return a.id == b.id && a.name == b.name;
  }
};

enum class SpeakerInitializationMode { reset, merge, overwrite, skip };

class Speaker {
 public:
  static constexpr std::size_t kMaxRawEmbeddings = 50;

  // A new random upper-case UUID string stands in for a missing id, the id for
  // a missing name, now for missing dates. The embedding is stored L2-normalised.
  Speaker(std::optional<std::string> id, std::optional<std::string> name, std::span<const float> embedding,
          float duration, std::optional<WallTime> createdAt = std::nullopt,
          std::optional<WallTime> updatedAt = std::nullopt, bool isPermanent = false);

  const std::string& id() const { return id_; }

  // Direct writes bypass every rule of the operations below.
  std::string name;
  std::vector<float> currentEmbedding;
  float duration = 0;  // seconds of speech
  WallTime createdAt;
  WallTime updatedAt;
  int64_t updateCount = 1;
  std::vector<RawEmbedding> rawEmbeddings;  // oldest first
  bool isPermanent = false;

  // Ignores an entry of sum of squares 0.01 or less; drops the oldest entry at
  // 50; then recalculates the main embedding.
  void addRawEmbedding(const RawEmbedding& entry);
  // The normalised mean of the history entries of the first entry's length.
  void recalculateMainEmbedding();
  // Adds the segment to the history and blends it into the main embedding with
  // weight 1 - alpha; adds the duration.
  void updateMainEmbedding(std::span<const float> embedding, Uuid segmentId, float duration, float alpha);
  // Absorbs the other speaker's history (newest 50 kept), duration and update
  // count; the other speaker is not changed.
  void mergeWith(const Speaker& other, const std::optional<std::string>& mergedName = std::nullopt);
  std::optional<RawEmbedding> removeRawEmbedding(const Uuid& segmentId);
  // The id as a base-10 integer, or a stable non-negative hash of it.
  SendableSpeaker toSendable() const;

  // The JSON form, dates as seconds since 2001. Decoding takes the values as
  // stored and throws `tavrin::foundation::JsonDecodingError`.
  std::string toJson() const;
  static Speaker fromJson(std::string_view json);

  // The id is the identity.
  friend bool operator==(const Speaker& a, const Speaker& b) { return a.id_ == b.id_; }

 private:
  std::string id_;
};

// The first history followed by the second; beyond `maxCount` entries only the
// newest `maxCount` remain, newest first (a stable sort: the first history's
// entries stay ahead among equal times).
std::vector<RawEmbedding> joinHistories(const std::vector<RawEmbedding>& first,
                                        const std::vector<RawEmbedding>& second, std::size_t maxCount);

// The JSON form of one history entry.
std::string toJson(const RawEmbedding& entry);
RawEmbedding rawEmbeddingFromJson(std::string_view json);

// Reads an optional sign followed by decimal digits only, within int64.
std::optional<int64_t> decimalId(std::string_view id);

}  // namespace vocalframe::diarization

template <>
struct std::hash<vocalframe::diarization::Speaker> {
  std::size_t operator()(const vocalframe::diarization::Speaker& speaker) const noexcept {
    return std::hash<std::string>()(speaker.id());
  }
};

template <>
struct std::hash<vocalframe::diarization::SendableSpeaker> {
  std::size_t operator()(const vocalframe::diarization::SendableSpeaker& speaker) const noexcept {
    return std::hash<int64_t>()(speaker.id);
  }
};
