#include "audio/RecordingBackup.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "foundation/AtomicFile.h"
#include "foundation/TestKillPoint.h"
#include "foundation/Uuid.h"
#include "platform/posix/AppendFile.h"

namespace tavrin::audio {
namespace fs = std::filesystem;

namespace {

const auto kJsonOptions = foundation::JsonCodingOptions::referenceDate();

fs::path rawFile(const fs::path& folder, const std::string& identifier) {
  return folder / (identifier + ".raw");
}
fs::path descriptionFile(const fs::path& folder, const std::string& identifier) {
  return folder / (identifier + ".json");
}

std::string readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw fs::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<RecordingBackup::Metadata> readDescription(const fs::path& path) {
  try {
    return foundation::decodeJson<RecordingBackup::Metadata>(readWholeFile(path), kJsonOptions);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The byte count a description promises; none when it cannot be represented.
std::optional<std::int64_t> expectedBytes(std::int64_t sampleCount) {
  if (sampleCount < 0 || sampleCount > std::numeric_limits<std::int64_t>::max() / 4) return std::nullopt;
  return sampleCount * 4;
}

RecordingBackup::Metadata describe(std::string identifier, runtime::WallTime createdAt,
                                   std::int64_t sampleCount) {
  return {std::move(identifier),
          createdAt,
          sampleCount,
          RecordingBackup::kSampleRate,
          static_cast<double>(sampleCount) / static_cast<double>(RecordingBackup::kSampleRate),
          std::nullopt,
          std::nullopt};
}

std::string sampleBytes(const std::vector<float>& samples) {
  std::string bytes(samples.size() * 4, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(samples[i]);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return bytes;
}

// Writes the raw file, then its description; a failed description takes the raw file away.
void writeBackup(const fs::path& folder, std::string_view bytes, const RecordingBackup::Metadata& metadata) {
  fs::create_directories(folder);
  foundation::writeFileAtomically(rawFile(folder, metadata.id), bytes);
  try {
    foundation::writeFileAtomically(descriptionFile(folder, metadata.id),
                                    foundation::encodeJson(metadata, kJsonOptions));
  } catch (...) {
    std::error_code ignored;
    fs::remove(rawFile(folder, metadata.id), ignored);
    throw;
  }
}

// A growing backup counts the whole samples its raw file holds (a crash can cut the last one).
void countGrowingSamples(RecordingBackup::Metadata& metadata, std::uintmax_t rawBytes) {
  metadata.sampleCount = static_cast<std::int64_t>(rawBytes / 4);
  metadata.durationSeconds =
      static_cast<double>(metadata.sampleCount) / static_cast<double>(RecordingBackup::kSampleRate);
}

struct FolderListing {
  std::vector<std::string> descriptions;  // identifiers, in listing order
  std::vector<std::string> raws;
};

std::optional<FolderListing> listFolder(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  FolderListing listing;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto& path = it->path();
    if (path.extension() == ".json") listing.descriptions.push_back(path.stem().string());
    if (path.extension() == ".raw") listing.raws.push_back(path.stem().string());
  }
  return listing;
}

void removeOrphanRaws(const fs::path& folder, const FolderListing& listing) {
  const std::set<std::string> described(listing.descriptions.begin(), listing.descriptions.end());
  std::error_code ignored;
  for (const auto& identifier : listing.raws)
    if (!described.contains(identifier)) fs::remove(rawFile(folder, identifier), ignored);
}

// A description that cannot be read is rebuilt from its raw file when the samples are plainly
// intact, so that the speech stays recoverable.
std::optional<RecordingBackup::Metadata> rebuildDescription(const fs::path& folder,
                                                            const std::string& identifier) {
  if (identifier.size() != 36 || !foundation::Uuid::parse(identifier)) return std::nullopt;
  std::error_code error;
  const auto raw = rawFile(folder, identifier);
  const auto size = fs::file_size(raw, error);
  if (error || size == 0 || size % 4 != 0) return std::nullopt;
  const auto modified = fs::last_write_time(raw, error);
  if (error) return std::nullopt;
  const auto createdAt =
      std::chrono::time_point_cast<runtime::WallTime::duration>(std::chrono::file_clock::to_sys(modified));
  auto metadata = describe(identifier, createdAt, static_cast<std::int64_t>(size / 4));
  try {
    foundation::writeFileAtomically(descriptionFile(folder, identifier),
                                    foundation::encodeJson(metadata, kJsonOptions));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return metadata;
}

using Listed = std::vector<std::pair<std::string, RecordingBackup::Metadata>>;

// Removes the listed backups `gone` names.
void removeListed(const fs::path& folder, Listed& listed, const std::set<std::string>& gone) {
  std::erase_if(listed, [&](const auto& backup) {
    if (!gone.contains(backup.first)) return false;
    RecordingBackup::remove(backup.first, folder);
    return true;
  });
}

// A kill between the save of a recording's whole backup and the removal of the parts it
// replaces leaves both; only the whole one (which is intact, being listed) is the recording.
// Damaged descriptions must not take a recording with them: a backup that names itself, or
// one that names itself through others (a cycle), replaces none of them, so every cycle keeps
// its backups and whatever no other backup replaces stays.
void removeSupersededBackups(const fs::path& folder, Listed& listed) {
  std::map<std::string, std::vector<std::string>> replaces;
  for (const auto& [identifier, metadata] : listed)
    if (metadata.supersedes) replaces[identifier] = *metadata.supersedes;
  const auto reaches = [&](const std::string& from, const std::string& to) {
    std::set<std::string> seen;
    std::vector<std::string> next{from};
    while (!next.empty()) {
      const auto at = std::move(next.back());
      next.pop_back();
      if (at == to) return true;
      if (!seen.insert(at).second) continue;
      if (const auto named = replaces.find(at); named != replaces.end())
        next.insert(next.end(), named->second.begin(), named->second.end());
    }
    return false;
  };
  std::set<std::string> superseded;
  for (const auto& [whole, parts] : replaces)
    for (const auto& part : parts)
      if (!reaches(part, whole)) superseded.insert(part);
  removeListed(folder, listed, superseded);
}

// Whether `part` occurs as one run of samples in `whole` (bit for bit), in time linear in
// both sizes (Knuth-Morris-Pratt over the samples' bit patterns).
bool occursIn(const std::vector<float>& part, const std::vector<float>& whole) {
  if (part.empty() || part.size() > whole.size()) return false;
  const auto bits = [](float sample) { return std::bit_cast<std::uint32_t>(sample); };
  std::vector<std::size_t> border(part.size(), 0);
  for (std::size_t i = 1, k = 0; i < part.size(); ++i) {
    while (k > 0 && bits(part[i]) != bits(part[k])) k = border[k - 1];
    if (bits(part[i]) == bits(part[k])) ++k;
    border[i] = k;
  }
  for (std::size_t i = 0, k = 0; i < whole.size(); ++i) {
    while (k > 0 && bits(whole[i]) != bits(part[k])) k = border[k - 1];
    if (bits(whole[i]) == bits(part[k])) ++k;
    if (k == part.size()) return true;
  }
  return false;
}

// A rebuilt description no longer says which parts of its recording its backup replaces:
// the audio does. A listed backup whose samples lie within another's is a part of that
// recording (the growing backup, the part kept over a stall restart) and goes; of two with
// the same samples, the one whose description was intact stays.
void removePartsOfRebuiltBackups(const fs::path& folder, Listed& listed,
                                 const std::set<std::string>& rebuilt) {
  const auto samplesOf = [&](const std::string& identifier) {
    try {
      return RecordingBackup::loadSamples(identifier, folder);
    } catch (const std::exception&) {
      return std::vector<float>{};
    }
  };
  std::set<std::string> parts;
  for (const auto& identifier : rebuilt) {
    if (std::ranges::find(listed, identifier, &Listed::value_type::first) == listed.end()) continue;
    const auto samples = samplesOf(identifier);
    for (const auto& [other, metadata] : listed) {
      if (other == identifier || parts.contains(other) || parts.contains(identifier)) continue;
      const auto otherSamples = samplesOf(other);
      if (occursIn(samples, otherSamples))
        parts.insert(identifier);
      else if (occursIn(otherSamples, samples))
        parts.insert(other);
    }
  }
  removeListed(folder, listed, parts);
}

}  // namespace

RecordingBackup::BackupError::BackupError(Kind kind, std::int64_t expected, std::int64_t actual,
                                          const std::string& description)
    : std::runtime_error(description), kind_(kind), expected_(expected), actual_(actual) {}

RecordingBackup::BackupError RecordingBackup::BackupError::sizeMismatch(std::int64_t expected,
                                                                        std::int64_t actual) {
  return BackupError(
      Kind::sizeMismatch, expected, actual,
      "Backup size mismatch: expected " + std::to_string(expected) + " bytes, got " + std::to_string(actual));
}

RecordingBackup::BackupError RecordingBackup::BackupError::emptySamples() {
  return BackupError(Kind::emptySamples, 0, 0, "No audio samples available to back up");
}

std::string RecordingBackup::save(const std::vector<float>& samples, const fs::path& folder,
                                  const runtime::Clock& clock, foundation::RandomSource& random,
                                  std::vector<std::string> supersedes) {
  if (samples.empty()) throw BackupError::emptySamples();
  auto metadata = describe(foundation::Uuid::random(random).uuidString(), clock.now(),
                           static_cast<std::int64_t>(samples.size()));
  if (!supersedes.empty()) metadata.supersedes = std::move(supersedes);
  writeBackup(folder, sampleBytes(samples), metadata);
  return metadata.id;
}

std::string RecordingBackup::startGrowing(const fs::path& folder, const runtime::Clock& clock,
                                          foundation::RandomSource& random) {
  auto metadata = describe(foundation::Uuid::random(random).uuidString(), clock.now(), 0);
  metadata.recordingInProgress = true;
  // The description first: a raw file without one is taken for the leftover of a killed
  // write and removed, and this one is about to hold the recording's first seconds.
  fs::create_directories(folder);
  foundation::writeFileAtomically(descriptionFile(folder, metadata.id),
                                  foundation::encodeJson(metadata, kJsonOptions));
  foundation::killHereForTests("growing-backup.described");
  try {
    foundation::writeFileAtomically(rawFile(folder, metadata.id), "");
  } catch (...) {
    std::error_code ignored;
    fs::remove(descriptionFile(folder, metadata.id), ignored);
    throw;
  }
  return metadata.id;
}

void RecordingBackup::appendToGrowing(const std::string& identifier, const std::vector<float>& samples,
                                      const fs::path& folder) {
  if (samples.empty()) return;
  const auto raw = rawFile(folder, identifier);
  if (const auto failure = foundation::posix::appendToFile(raw, sampleBytes(samples),
                                                           foundation::posix::AppendDurability::flushed)) {
    throw fs::filesystem_error(*failure, raw, std::make_error_code(std::errc::io_error));
  }
}

void RecordingBackup::remove(const std::string& identifier, const fs::path& folder) noexcept {
  std::error_code ignored;
  fs::remove(rawFile(folder, identifier), ignored);
  fs::remove(descriptionFile(folder, identifier), ignored);
}

void RecordingBackup::pendingBackups(const fs::path& folder, const runtime::Clock& clock,
                                     const std::function<bool(const std::string&)>& keep) noexcept {
  // Half-written copies of recordings whose writer was killed: audio that no description
  // will ever point at.
  foundation::removeStaleTemporaryFiles(folder);
  const auto listing = listFolder(folder);
  if (!listing) return;
  const auto cutoff = clock.now() - kMaximumAge;
  for (const auto& identifier : listing->descriptions) {
    if (keep && keep(identifier)) continue;
    const auto metadata = readDescription(descriptionFile(folder, identifier));
    if (metadata && metadata->createdAt <= cutoff) remove(identifier, folder);
  }
  removeOrphanRaws(folder, *listing);
}

std::vector<std::pair<std::string, RecordingBackup::Metadata>> RecordingBackup::loadPendingRecordings(
    const fs::path& folder) noexcept {
  std::vector<std::pair<std::string, Metadata>> result;
  const auto listing = listFolder(folder);
  if (!listing) return result;
  std::set<std::string> rebuilt;
  for (const auto& identifier : listing->descriptions) {
    std::error_code error;
    const auto raw = rawFile(folder, identifier);
    if (!fs::exists(raw, error)) {
      if (!error) fs::remove(descriptionFile(folder, identifier), error);
      continue;
    }
    auto metadata = readDescription(descriptionFile(folder, identifier));
    if (!metadata) {
      metadata = rebuildDescription(folder, identifier);
      if (!metadata) continue;
      rebuilt.insert(identifier);
    }
    const auto size = fs::file_size(raw, error);
    if (metadata->recordingInProgress.value_or(false)) {
      // A recording going on (or cut short before its first samples were flushed): its file
      // is not complete, so it is neither offered empty nor removed.
      if (error || size < 4) continue;
      countGrowingSamples(*metadata, size);
    } else if (!error && expectedBytes(metadata->sampleCount) != static_cast<std::int64_t>(size)) {
      remove(identifier, folder);
      continue;
    }
    result.emplace_back(identifier, std::move(*metadata));
  }
  removeOrphanRaws(folder, *listing);
  removeSupersededBackups(folder, result);
  removePartsOfRebuiltBackups(folder, result, rebuilt);
  std::stable_sort(result.begin(), result.end(),
                   [](const auto& a, const auto& b) { return a.second.createdAt > b.second.createdAt; });
  return result;
}

std::vector<float> RecordingBackup::loadSamples(const std::string& identifier, const fs::path& folder) {
  std::string bytes = readWholeFile(rawFile(folder, identifier));
  auto metadata =
      foundation::decodeJson<Metadata>(readWholeFile(descriptionFile(folder, identifier)), kJsonOptions);
  if (metadata.recordingInProgress.value_or(false)) {
    countGrowingSamples(metadata, bytes.size());
    bytes.resize(static_cast<std::size_t>(metadata.sampleCount) * 4);
  }
  const auto actual = static_cast<std::int64_t>(bytes.size());
  const auto expected = expectedBytes(metadata.sampleCount);
  if (expected != actual) {
    throw BackupError::sizeMismatch(expected.value_or(std::numeric_limits<std::int64_t>::max()), actual);
  }
  std::vector<float> samples(bytes.size() / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b)
      bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 4 + b])) << (8 * b);
    samples[i] = std::bit_cast<float>(bits);
  }
  return samples;
}

}  // namespace tavrin::audio
