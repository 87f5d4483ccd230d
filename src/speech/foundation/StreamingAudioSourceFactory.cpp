#include "speech/foundation/StreamingAudioSourceFactory.h"

#include <soxr.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/RandomSource.h"
#include "foundation/Uuid.h"
#include "speech/foundation/AudioFileReader.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::foundation {
namespace {

struct SoxrDeleter {
  void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

std::span<const std::byte> asBytes(const std::vector<float>& samples, std::size_t count) {
  return {reinterpret_cast<const std::byte*>(samples.data()), count * sizeof(float)};
}

// Reads the file block by block, mixes each block to mono, resamples it (when
// the rates differ) and appends it to the raw file. Returns the frames written.
int64_t convertStreaming(AudioFileReader& reader, soxr_t resampler, double outputRate,
                         RawSampleFileWriter& writer) {
  const AudioFormat& input = reader.processingFormat();
  const uint32_t channels = input.channelCount;
  const double capacity =
      std::ceil(outputRate * StreamingAudioSourceFactory::kInputFrames / input.sampleRate);
  std::vector<float> block(static_cast<std::size_t>(StreamingAudioSourceFactory::kInputFrames) * channels);
  std::vector<float> mono(StreamingAudioSourceFactory::kInputFrames);
  std::vector<float> output(std::max<std::size_t>(static_cast<std::size_t>(capacity), 1024));
  int64_t written = 0;
  auto emit = [&](const float* in, std::size_t frames) {
    if (resampler == nullptr) {
      writer.append({reinterpret_cast<const std::byte*>(in), frames * sizeof(float)});
      written += static_cast<int64_t>(frames);
      return;
    }
    // A null input drains what the resampler still holds.
    do {
      std::size_t consumed = 0;
      std::size_t produced = 0;
      if (soxr_error_t error = soxr_process(resampler, in, frames, in != nullptr ? &consumed : nullptr,
                                            output.data(), output.size(), &produced)) {
        throw StreamingAudioException(std::string("Audio conversion failed: ") + error);
      }
      writer.append(asBytes(output, produced));
      written += static_cast<int64_t>(produced);
      if (in != nullptr) {
        in += consumed;
        frames -= consumed;
      } else if (produced == 0) {
        return;
      }
    } while (frames > 0 || in == nullptr);
  };
  while (true) {
    int64_t got = 0;
    try {
      got = reader.read(block, StreamingAudioSourceFactory::kInputFrames);
    } catch (const AudioFileError& error) {
      throw StreamingAudioException(std::string("Failed while reading audio: ") + error.what());
    }
    if (got == 0) break;
    for (int64_t i = 0; i < got; ++i) {
      float sum = 0.0f;
      for (uint32_t c = 0; c < channels; ++c) sum += block[static_cast<std::size_t>(i) * channels + c];
      mono[static_cast<std::size_t>(i)] = sum / static_cast<float>(channels);
    }
    emit(mono.data(), static_cast<std::size_t>(got));
  }
  if (resampler != nullptr) emit(nullptr, 0);
  return written;
}

}  // namespace

StreamingAudioException::StreamingAudioException(std::string message)
    : PackageError(StreamingAudioError::processingFailed, "Processing failed: " + message),
      message_(std::move(message)) {}

std::string StreamingAudioSourceFactory::bufferAllocationFailureMessage(const std::string& kind,
                                                                        uint64_t frameCount) {
  std::string lower = kind;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "Failed to allocate " + lower + " buffer (" + std::to_string(frameCount) + " frames)";
}

std::filesystem::path StreamingAudioSourceFactory::makeTemporaryFileURL() {
  const auto uuid = tavrin::foundation::Uuid::random(tavrin::foundation::SystemRandomSource::shared());
  return std::filesystem::temp_directory_path() / ("vocalframe-streaming-" + uuid.uuidString() + ".raw");
}

std::pair<DiskBackedAudioSampleSource, double> StreamingAudioSourceFactory::makeDiskBackedSource(
    const std::filesystem::path& file, int targetSampleRate) const {
  const auto start = std::chrono::steady_clock::now();
  const auto targetRate = static_cast<double>(targetSampleRate);
  std::filesystem::path temporary;
  try {
    AudioFileReader reader(file);
    temporary = makeTemporaryFileURL();
    std::unique_ptr<RawSampleFileWriter> writer;
    try {
      writer = createExclusiveRawFile(temporary);
    } catch (const std::system_error&) {
      const auto path = temporary;
      temporary.clear();  // not ours: never remove a file we did not create
      throw StreamingAudioException("Failed to create temporary audio buffer at " + path.string());
    }
    const AudioFormat& input = reader.processingFormat();
    Resampler resampler;
    if (input.sampleRate != targetRate) {
      soxr_error_t error = nullptr;
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      resampler.reset(soxr_create(input.sampleRate, targetRate, 1, &error, nullptr, &quality, nullptr));
      if (error != nullptr || targetSampleRate <= 0) {
        throw StreamingAudioException("Unsupported audio format " + input.description() +
                                      "; failed to create converter");
      }
    }
    logger.debug("Streaming conversion " + swiftDouble(input.sampleRate) + "Hz×" +
                 std::to_string(input.channelCount) + "ch → " + swiftDouble(targetRate) + "Hz×1ch");
    int64_t written = 0;
    try {
      written = convertStreaming(reader, resampler.get(), targetRate, *writer);
    } catch (const std::exception& error) {
      logger.error(std::string("Streaming conversion failed before file mapping: ") + error.what());
      throw;
    }
    writer->synchronizeAndClose();
    logger.debug("Streaming audio temp file size=" + std::to_string(std::filesystem::file_size(temporary)) +
                 " bytes");
    logger.debug("Streaming audio total samples=" + std::to_string(written));
    DiskBackedAudioSampleSource source(mapReadOnly(temporary), temporary);
    if (source.sampleCount() != written) {
      logger.warning("Mapped sample count mismatch (reported=" + std::to_string(source.sampleCount()) +
                     ", tracked=" + std::to_string(written) + "); continuing");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {std::move(source), seconds};
  } catch (const StreamingAudioException&) {
    if (!temporary.empty()) DiskBackedAudioSampleSource::removeFile(temporary);
    throw;
  } catch (const std::exception& error) {
    if (!temporary.empty()) DiskBackedAudioSampleSource::removeFile(temporary);
    const std::string text = std::string("Streaming audio source creation failed: ") + error.what();
    logger.error(text);
    throw StreamingAudioException(text);
  }
}

}  // namespace vocalframe::foundation
