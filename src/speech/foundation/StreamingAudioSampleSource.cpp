#include "speech/foundation/StreamingAudioSampleSource.h"

#include <algorithm>
#include <cstring>

namespace vocalframe::foundation {
namespace {

// The shared rule of both sources: clamp the range, then one overlap-safe move.
void copyRange(const std::byte* samples, int64_t sampleCount, float* destination, int64_t offset,
               int64_t count) {
  if (count <= 0 || sampleCount <= 0) return;
  const int64_t start = std::max<int64_t>(offset, 0);
  if (start >= sampleCount) return;
  const int64_t n = std::min(sampleCount - start, count);
  std::memmove(destination, samples + start * static_cast<int64_t>(sizeof(float)),
               static_cast<std::size_t>(n) * sizeof(float));
}

}  // namespace

void ArrayAudioSampleSource::copySamples(float* destination, int64_t offset, int64_t count) const {
  copyRange(reinterpret_cast<const std::byte*>(samples_->data()), sampleCount(), destination, offset, count);
}

DiskBackedAudioSampleSource::DiskBackedAudioSampleSource(std::shared_ptr<const MappedBytes> mappedData,
                                                         std::filesystem::path fileURL)
    : mappedData_(std::move(mappedData)),
      fileURL_(std::move(fileURL)),
      sampleCount_(static_cast<int64_t>(mappedData_->bytes().size()) / floatStride) {}

void DiskBackedAudioSampleSource::copySamples(float* destination, int64_t offset, int64_t count) const {
  copyRange(mappedData_->bytes().data(), sampleCount_, destination, offset, count);
}

void DiskBackedAudioSampleSource::cleanup() const { removeFile(fileURL_); }

void DiskBackedAudioSampleSource::removeFile(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace vocalframe::foundation
