#pragma once
// Crash-safe copies of recordings not yet turned into text: per recording a raw file of
// little-endian 32-bit float samples at 16 kHz (<UUID>.raw) and a JSON description beside it
// (<UUID>.json), both written atomically, raw file first. A recording still going on has a
// growing backup instead: its description, marked as in progress, is written before its raw
// file, which grows by appends flushed to disk, so a crash or a power loss keeps all but the
// last seconds; its sample count is what the raw file holds. A backup may name the backups it
// replaces (the growing one of the same recording, the part kept over a stall restart): once
// it is intact on disk, the listing removes them, so a crash before their removal never
// offers one recording twice. A description that cannot be read is rebuilt from its raw file;
// it no longer names those parts, so the listing finds them by their samples instead.
// Stateless: every operation takes the folder. Synchronous file work on the calling thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/JsonCoding.h"
#include "foundation/RandomSource.h"
#include "runtime/Clock.h"

namespace tavrin::audio {

class RecordingBackup {
 public:
  struct Metadata {
    std::string id;
    runtime::WallTime createdAt;  // stored as seconds since 2001 with fraction
    std::int64_t sampleCount = 0;
    std::int64_t sampleRate = 16'000;
    double durationSeconds = 0;
    // Set while the recording goes on; left out of a finished backup.
    std::optional<bool> recordingInProgress;
    // The backups of the same recording this one replaces; left out when none.
    std::optional<std::vector<std::string>> supersedes;
    bool operator==(const Metadata&) const = default;
    TAVRIN_JSON_FIELDS(Metadata, id, createdAt, sampleCount, sampleRate, durationSeconds, recordingInProgress,
                       supersedes)
  };

  class BackupError : public std::runtime_error {
   public:
    enum class Kind { sizeMismatch, emptySamples };
    static BackupError sizeMismatch(std::int64_t expected, std::int64_t actual);
    static BackupError emptySamples();
    Kind kind() const { return kind_; }
    std::int64_t expected() const { return expected_; }
    std::int64_t actual() const { return actual_; }
    bool operator==(const BackupError& other) const {
      return kind_ == other.kind_ && expected_ == other.expected_ && actual_ == other.actual_;
    }

   private:
    BackupError(Kind kind, std::int64_t expected, std::int64_t actual, const std::string& description);
    Kind kind_;
    std::int64_t expected_ = 0;
    std::int64_t actual_ = 0;
  };

  static constexpr std::int64_t kSampleRate = 16'000;
  static constexpr std::chrono::hours kMaximumAge{24};

  // Writes a new backup, replacing the backups `supersedes` names, and returns its identifier.
  // Throws BackupError (no samples) or std::filesystem::filesystem_error / foundation JSON
  // errors.
  static std::string save(const std::vector<float>& samples, const std::filesystem::path& folder,
                          const runtime::Clock& clock = runtime::SystemClock::shared(),
                          foundation::RandomSource& random = foundation::SystemRandomSource::shared(),
                          std::vector<std::string> supersedes = {});
  // Starts the growing backup of a recording: its description, then an empty raw file, so
  // that no raw file of a recording is ever without its description. Throws
  // std::filesystem::filesystem_error / foundation JSON errors.
  static std::string startGrowing(
      const std::filesystem::path& folder, const runtime::Clock& clock = runtime::SystemClock::shared(),
      foundation::RandomSource& random = foundation::SystemRandomSource::shared());
  // Appends samples to a growing backup and flushes them to disk. Throws
  // std::filesystem::filesystem_error.
  static void appendToGrowing(const std::string& identifier, const std::vector<float>& samples,
                              const std::filesystem::path& folder);
  // Removes both files; never fails.
  static void remove(const std::string& identifier, const std::filesystem::path& folder) noexcept;
  // The sweep: removes backups older than 24 hours except those `keep` names, raw files
  // without a description and the temporary files of writes that never finished (older than
  // a minute).
  static void pendingBackups(const std::filesystem::path& folder,
                             const runtime::Clock& clock = runtime::SystemClock::shared(),
                             const std::function<bool(const std::string&)>& keep = {}) noexcept;
  // Every recoverable backup, whatever its age (a recording is recovered before any sweep
  // may take it), newest first; backups an intact backup supersedes (never itself, nor one
  // that names it in turn) or whose samples lie within those of a backup with a rebuilt
  // description are removed instead. Never fails.
  static std::vector<std::pair<std::string, Metadata>> loadPendingRecordings(
      const std::filesystem::path& folder) noexcept;
  // The samples of one backup. Throws BackupError (size mismatch), filesystem or JSON errors.
  static std::vector<float> loadSamples(const std::string& identifier, const std::filesystem::path& folder);
};

}  // namespace tavrin::audio
