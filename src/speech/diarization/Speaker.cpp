#include "speech/diarization/Speaker.h"

#include <algorithm>
#include <charconv>

#include "foundation/JsonCoding.h"
#include "foundation/RandomSource.h"
#include "speech/diarization/VectorRoutines.h"

namespace vocalframe::diarization {
namespace {

constexpr float kMinimumEnergy = 0.01f;

WallTime now() { return tavrin::runtime::SystemClock::shared().now(); }

// The stored forms hold floats as JSON numbers through doubles, which is exact both ways.
struct RawEmbeddingRecord {
  Uuid segmentId;
  std::vector<double> embedding;
  WallTime timestamp;
  TAVRIN_JSON_FIELDS(RawEmbeddingRecord, segmentId, embedding, timestamp)
};

struct SpeakerRecord {
  std::string id;
  std::string name;
  std::vector<double> currentEmbedding;
  double duration = 0;
  WallTime createdAt;
  WallTime updatedAt;
  int64_t updateCount = 0;
  std::vector<RawEmbeddingRecord> rawEmbeddings;
  bool isPermanent = false;
  TAVRIN_JSON_FIELDS(SpeakerRecord, id, name, currentEmbedding, duration, createdAt, updatedAt, updateCount,
                     rawEmbeddings, isPermanent)
};

std::vector<double> widened(const std::vector<float>& values) { return {values.begin(), values.end()}; }

std::vector<float> narrowed(const std::vector<double>& values) {
  std::vector<float> result(values.size());
  std::transform(values.begin(), values.end(), result.begin(),
                 [](double v) { return static_cast<float>(v); });
  return result;
}

RawEmbeddingRecord recordOf(const RawEmbedding& entry) {
  return {entry.segmentId, widened(entry.embedding), entry.timestamp};
}

RawEmbedding entryOf(const RawEmbeddingRecord& record) {
  return RawEmbedding::asStored(record.segmentId, narrowed(record.embedding), record.timestamp);
}

const auto kStoredForm = tavrin::foundation::JsonCodingOptions::referenceDate();

// FNV-1a over the UTF-8 bytes with the sign bit cleared: the same in every run.
int64_t stableHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return static_cast<int64_t>(hash & 0x7fff'ffff'ffff'ffffull);
}

}  // namespace

std::optional<int64_t> decimalId(std::string_view id) {
  std::string_view digits = id;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (id.front() == '+') id.remove_prefix(1);
  int64_t value = 0;
  auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
  if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return value;
}

RawEmbedding::RawEmbedding(Uuid segmentId, std::span<const float> embedding, WallTime timestamp)
    : segmentId(segmentId), embedding(l2Normalize(embedding)), timestamp(timestamp) {}

RawEmbedding RawEmbedding::asStored(Uuid segmentId, std::vector<float> embedding, WallTime timestamp) {
  RawEmbedding entry;
  entry.segmentId = segmentId;
  entry.embedding = std::move(embedding);
  entry.timestamp = timestamp;
  return entry;
}

std::string SendableSpeaker::displayName() const {
  return name.empty() ? "Speaker #" + std::to_string(id) : name;
}

Speaker::Speaker(std::optional<std::string> id, std::optional<std::string> name,
                 std::span<const float> embedding, float duration, std::optional<WallTime> createdAt,
                 std::optional<WallTime> updatedAt, bool isPermanent)
    : isPermanent(isPermanent) {
  const WallTime created = now();
  id_ = id ? std::move(*id) : Uuid::random(tavrin::foundation::SystemRandomSource::shared()).uuidString();
  this->name = name ? std::move(*name) : id_;
  currentEmbedding = l2Normalize(embedding);
  this->duration = duration;
  this->createdAt = createdAt.value_or(created);
  this->updatedAt = updatedAt.value_or(created);
}

void Speaker::addRawEmbedding(const RawEmbedding& entry) {
  if (sumOfSquares(entry.embedding) <= kMinimumEnergy) return;
  if (rawEmbeddings.size() >= kMaxRawEmbeddings) rawEmbeddings.erase(rawEmbeddings.begin());
  rawEmbeddings.push_back(entry);
  recalculateMainEmbedding();
}

void Speaker::recalculateMainEmbedding() {
  if (rawEmbeddings.empty()) return;
  const std::size_t length = rawEmbeddings.front().embedding.size();
  if (length == 0) return;
  std::vector<float> sum(length, 0.0f);
  int count = 0;
  for (const auto& entry : rawEmbeddings) {
    if (entry.embedding.size() != length) continue;
    for (std::size_t i = 0; i < length; ++i) sum[i] += entry.embedding[i];
    ++count;
  }
  for (float& value : sum) value /= static_cast<float>(count);
  currentEmbedding = l2Normalize(sum);
  updatedAt = now();
}

void Speaker::updateMainEmbedding(std::span<const float> embedding, Uuid segmentId, float segmentDuration,
                                  float alpha) {
  if (sumOfSquares(embedding) <= kMinimumEnergy) return;
  const std::vector<float> normalized = l2Normalize(embedding);
  addRawEmbedding(RawEmbedding(segmentId, normalized, now()));
  if (currentEmbedding.size() == normalized.size()) {
    std::vector<float> blended(normalized.size());
    for (std::size_t i = 0; i < blended.size(); ++i)
      blended[i] = alpha * currentEmbedding[i] + (1 - alpha) * normalized[i];
    currentEmbedding = l2Normalize(blended);
  }
  duration += segmentDuration;
  updatedAt = now();
  updateCount += 1;
}

void Speaker::mergeWith(const Speaker& other, const std::optional<std::string>& mergedName) {
  rawEmbeddings = joinHistories(rawEmbeddings, other.rawEmbeddings, kMaxRawEmbeddings);
  duration += other.duration;
  if (mergedName) name = *mergedName;
  recalculateMainEmbedding();
  updatedAt = now();
  updateCount += other.updateCount;
}

std::optional<RawEmbedding> Speaker::removeRawEmbedding(const Uuid& segmentId) {
  auto found = std::find_if(rawEmbeddings.begin(), rawEmbeddings.end(),
                            [&](const RawEmbedding& entry) { return entry.segmentId == segmentId; });
  if (found == rawEmbeddings.end()) return std::nullopt;
  RawEmbedding removed = *found;
  rawEmbeddings.erase(found);
  recalculateMainEmbedding();
  return removed;
}

SendableSpeaker Speaker::toSendable() const {
  return {decimalId(id_).value_or(stableHash(id_)), name, duration, currentEmbedding, createdAt, updatedAt};
}

std::string Speaker::toJson() const {
  SpeakerRecord record{
      id_, name, widened(currentEmbedding), duration, createdAt, updatedAt, updateCount, {}, isPermanent};
  for (const auto& entry : rawEmbeddings) record.rawEmbeddings.push_back(recordOf(entry));
  return tavrin::foundation::encodeJson(record, kStoredForm);
}

Speaker Speaker::fromJson(std::string_view json) {
  const auto record = tavrin::foundation::decodeJson<SpeakerRecord>(json, kStoredForm);
  Speaker speaker(record.id, record.name, {}, static_cast<float>(record.duration), record.createdAt,
                  record.updatedAt, record.isPermanent);
  speaker.currentEmbedding = narrowed(record.currentEmbedding);
  speaker.updateCount = record.updateCount;
  for (const auto& entry : record.rawEmbeddings) speaker.rawEmbeddings.push_back(entryOf(entry));
  return speaker;
}

std::vector<RawEmbedding> joinHistories(const std::vector<RawEmbedding>& first,
                                        const std::vector<RawEmbedding>& second, std::size_t maxCount) {
  std::vector<RawEmbedding> joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  if (joined.size() > maxCount) {
    std::stable_sort(joined.begin(), joined.end(),
                     [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp > b.timestamp; });
    joined.erase(joined.begin() + static_cast<std::ptrdiff_t>(maxCount), joined.end());
  }
  return joined;
}

std::string toJson(const RawEmbedding& entry) {
  return tavrin::foundation::encodeJson(recordOf(entry), kStoredForm);
}

RawEmbedding rawEmbeddingFromJson(std::string_view json) {
  return entryOf(tavrin::foundation::decodeJson<RawEmbeddingRecord>(json, kStoredForm));
}

}  // namespace vocalframe::diarization
