#pragma once
// The rotating NDJSON files of a diagnostic log: file 0 is written, higher numbers are
// older. Used only on the log's queue.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "foundation/UnifiedLog.h"

namespace tavrin::foundation {

class LogFiles {
 public:
  LogFiles(std::filesystem::path directory, std::int64_t maxFileSizeBytes, std::int64_t maxFileCount,
           UnifiedLogSink& failureSink);

  std::filesystem::path fileURL(std::int64_t n) const;
  std::vector<std::filesystem::path> existingFiles() const;

  // Creates the folder (with its parents); a failure is reported to the system log.
  void createDirectory() const;
  // Rotates when needed, then appends the line to file 0. Failures are reported to the
  // system log and, the first after a write that worked, to stderr (the files may sit on a
  // full disk); the line is then lost for the files, and no part of it stays in them. A line
  // torn by a run that died mid-write is cut before the file is written or moved on, so every
  // line of every file is one whole record. Never throws.
  void append(std::string_view line) const;

 private:
  void rotateIfNeeded(std::uint64_t incomingBytes) const;
  void writeFailed(const std::string& reason) const;

  std::filesystem::path directory_;
  std::int64_t maxFileSizeBytes_;
  std::int64_t maxFileCount_;
  UnifiedLogger failures_;
  // A write failed since the last one that worked.
  mutable bool failing_ = false;
};

}  // namespace tavrin::foundation
