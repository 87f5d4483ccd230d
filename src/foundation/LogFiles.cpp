#include "foundation/LogFiles.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/posix/AppendFile.h"

namespace tavrin::foundation {

LogFiles::LogFiles(std::filesystem::path directory, std::int64_t maxFileSizeBytes, std::int64_t maxFileCount,
                   UnifiedLogSink& failureSink)
    : directory_(std::move(directory)),
      maxFileSizeBytes_(maxFileSizeBytes),
      maxFileCount_(maxFileCount),
      failures_("diagnostics", failureSink) {}

std::filesystem::path LogFiles::fileURL(std::int64_t n) const {
  return directory_ / ("tavrin-log-" + std::to_string(n) + ".ndjson");
}

std::vector<std::filesystem::path> LogFiles::existingFiles() const {
  std::vector<std::filesystem::path> files;
  for (std::int64_t n = 0; n < maxFileCount_; ++n) {
    std::error_code ignored;
    if (std::filesystem::exists(fileURL(n), ignored)) files.push_back(fileURL(n));
  }
  return files;
}

void LogFiles::createDirectory() const {
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) failures_.error("Failed to create logs directory: " + error.message());
}

void LogFiles::rotateIfNeeded(std::uint64_t incomingBytes) const {
  std::error_code error;
  const auto size = std::filesystem::file_size(fileURL(0), error);
  const std::uint64_t current = error ? 0 : size;
  if (current + incomingBytes <= static_cast<std::uint64_t>(maxFileSizeBytes_)) return;
  // Every error of the deletions and moves is ignored: the next write appends to
  // whatever file 0 then is. A file moves cut back to its last whole line: no write to it
  // would cut a torn line later.
  for (std::int64_t n = maxFileCount_ - 1; n >= 0; --n) {
    std::error_code ignored;
    if (!std::filesystem::exists(fileURL(n), ignored)) continue;
    if (n == maxFileCount_ - 1) {
      std::filesystem::remove(fileURL(n), ignored);
    } else {
      std::filesystem::remove(fileURL(n + 1), ignored);
      (void)posix::moveWholeLines(fileURL(n), fileURL(n + 1));
    }
  }
}

void LogFiles::append(std::string_view line) const {
  try {
    createDirectory();
    rotateIfNeeded(line.size());
    if (const auto failure = posix::appendLine(fileURL(0), line)) {
      writeFailed(*failure);
      return;
    }
    failing_ = false;
  } catch (const std::exception& error) {
    writeFailed(error.what());
  }
}

void LogFiles::writeFailed(const std::string& reason) const {
  failures_.error("Failed writing diagnostics log: " + reason);
  if (std::exchange(failing_, true)) return;
  std::fprintf(stderr, "tavrin: could not write the diagnostics log %s: %s\n", fileURL(0).c_str(),
               reason.c_str());
}

}  // namespace tavrin::foundation
