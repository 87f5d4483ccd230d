#pragma once
// Random access to a recording's samples without holding it whole: the chunked
// transcription reads its windows through this interface. `ArrayAudioSampleSource`
// wraps an in-memory array; `DiskBackedAudioSampleSource` reads a memory-mapped
// temporary file of raw 32-bit float samples. Sources are immutable values
// (copies share their samples) and may be read from several threads at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "speech/foundation/RawSampleFile.h"

namespace vocalframe::foundation {

class StreamingAudioSampleSource {
 public:
  virtual ~StreamingAudioSampleSource() = default;
  virtual int64_t sampleCount() const = 0;
  // Copies up to `count` samples from `offset` on; a negative offset reads from
  // 0, and a range past the end copies only the samples that exist.
  virtual void copySamples(float* destination, int64_t offset, int64_t count) const = 0;
};

class ArrayAudioSampleSource : public StreamingAudioSampleSource {
 public:
  explicit ArrayAudioSampleSource(std::vector<float> samples)
      : samples_(std::make_shared<const std::vector<float>>(std::move(samples))) {}

  const std::vector<float>& samples() const { return *samples_; }
  int64_t sampleCount() const override { return static_cast<int64_t>(samples_->size()); }
  void copySamples(float* destination, int64_t offset, int64_t count) const override;

 private:
  std::shared_ptr<const std::vector<float>> samples_;
};

class DiskBackedAudioSampleSource : public StreamingAudioSampleSource {
 public:
  static constexpr int64_t floatStride = 4;

  DiskBackedAudioSampleSource(std::shared_ptr<const MappedBytes> mappedData, std::filesystem::path fileURL);

  const std::filesystem::path& fileURL() const { return fileURL_; }
  int64_t sampleCount() const override { return sampleCount_; }
  void copySamples(float* destination, int64_t offset, int64_t count) const override;
  // Deletes the temporary file; the mapped samples stay readable. Harmless twice.
  void cleanup() const;
  // Removes a raw sample file, ignoring a file that is already gone.
  static void removeFile(const std::filesystem::path& file);

 private:
  std::shared_ptr<const MappedBytes> mappedData_;
  std::filesystem::path fileURL_;
  int64_t sampleCount_;
};

}  // namespace vocalframe::foundation
