#pragma once
// The one structured diagnostic log of the process. `log` may be called from any thread:
// it builds the record, metadata redacted, as one flat buffer on the caller's thread (one
// allocation), then hands it to the log's own serial queue, which writes the system log
// (journal), a ring of the 200 most recent records and rotating NDJSON files. It never
// blocks and never fails its caller. The readers (`recentEntries`, `existingLogFileURLs`)
// wait on that queue: never call them from it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Clock.h"

namespace tavrin::foundation {

class UnifiedLogSink;

class DiagnosticLog {
 public:
  enum class Level { debug, info, warning, error };
  using Metadata = std::map<std::string, std::string>;

  struct Entry {
    runtime::WallTime timestamp;
    std::string sessionId;
    std::string category;
    Level level = Level::info;
    std::string eventCode;
    std::string message;
    Metadata metadata;

    bool operator==(const Entry&) const = default;
  };

  enum class MetadataKeyClass { safe, content, identifier, path, url, unknown };

  struct Options {
    // None: `defaultLogsDirectory()`.
    std::optional<std::filesystem::path> logsDirectory;
    std::string sessionId;
    std::int64_t maxFileSizeBytes = 2'097'152;
    std::int64_t maxFileCount = 3;
    bool emitUnifiedLogs = true;
    // None: on unless the process is hosted by a test runner.
    std::optional<bool> emitDiskLogs;
    // None: on.
    std::optional<bool> redactSensitiveMetadata;
    // None: the process's journal sink.
    UnifiedLogSink* unifiedLogSink = nullptr;
    // None: the system clock. Stamps each record on the caller's thread.
    const runtime::Clock* clock = nullptr;
  };

  explicit DiagnosticLog(Options options);
  ~DiagnosticLog();
  DiagnosticLog(const DiagnosticLog&) = delete;
  DiagnosticLog& operator=(const DiagnosticLog&) = delete;

  // The process's log, built on first use and never released.
  static const std::shared_ptr<DiagnosticLog>& shared();

  // The one write operation. Any thread; returns at once.
  void log(std::string_view category, Level level, std::string_view eventCode, std::string_view message,
           const Metadata& metadata = {}) noexcept;

  // The last `limit` records, oldest first; empty when `limit` < 1.
  std::vector<Entry> recentEntries(int limit) const;
  // The log files that exist, file 0 first.
  std::vector<std::filesystem::path> existingLogFileURLs() const;
  std::filesystem::path logFileURL(std::int64_t n) const;

  const std::string& sessionId() const;
  const std::filesystem::path& logsDirectoryURL() const;
  std::int64_t maxFileSizeBytes() const;
  std::int64_t maxFileCount() const;
  bool emitUnifiedLogs() const;
  bool emitDiskLogs() const;
  bool redactSensitiveMetadata() const;

  static constexpr int kMaxRingBufferEntries = 200;
  static std::filesystem::path defaultLogsDirectory();

  static std::string_view levelText(Level level);
  // key=value pairs in key order, joined by "," without spaces.
  static std::string metadataText(const Metadata& metadata);
  // A record as the debug text lists it: time with milliseconds, level, category, event
  // code, message and the metadata text when there is any.
  static std::string formatLine(const Entry& entry);
  static std::optional<Level> levelFromText(std::string_view text);

  // Redaction of metadata values by key: pure, any thread.
  static MetadataKeyClass classifyMetadataKey(std::string_view key);
  static std::string redactMetadataValue(std::string_view key, std::string_view value);
  // redactMetadataValue written onto the end of `out`.
  static void appendRedactedMetadataValue(std::string& out, std::string_view key, std::string_view value);
  // The first 12 bytes of the SHA-256 digest of the text's UTF-8 bytes, as 24 hex digits.
  static std::string sha256Hex(std::string_view text);
  // The same keys with every value redacted; how every caller applies the redaction.
  static Metadata redactMetadata(const Metadata& metadata);

  // Environment facts for the debug text and the diagnostics export.
  struct AppVersion {
    std::string version;
    std::string build;
    std::string bundleIdentifier;
  };
  static AppVersion appVersionString();
  static std::string osVersionString();
  static std::string hardwareModel();

 private:
  struct State;
  class Worker;
  std::shared_ptr<State> state_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace tavrin::foundation
