#pragma once
// The operating-system side of disk-backed sample sources: a raw sample file
// created exclusively and readable by its owner only (user audio lands in a
// shared temporary folder), and a read-only memory mapping of such a file.
// Implemented for Linux in src/platform/posix/RawSampleFile.cpp. One writer per
// file; a mapping may be read from any thread.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>

namespace vocalframe::foundation {

class RawSampleFileWriter {
 public:
  virtual ~RawSampleFileWriter() = default;
  // Throws std::system_error.
  virtual void append(std::span<const std::byte> bytes) = 0;
  // Flushes to disk and closes; throws std::system_error.
  virtual void synchronizeAndClose() = 0;
};

class MappedBytes {
 public:
  virtual ~MappedBytes() = default;
  virtual std::span<const std::byte> bytes() const = 0;
};

// Fails with std::system_error when the path exists or cannot be created.
std::unique_ptr<RawSampleFileWriter> createExclusiveRawFile(const std::filesystem::path& path);
// The file's bytes, mapped read-only; they stay readable after the file is removed.
std::shared_ptr<const MappedBytes> mapReadOnly(const std::filesystem::path& path);

}  // namespace vocalframe::foundation
