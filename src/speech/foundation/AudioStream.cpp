#include "speech/foundation/AudioStream.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "runtime/Spawn.h"

namespace vocalframe::foundation {
namespace {

int64_t nearest(double value) { return static_cast<int64_t>(std::llround(value)); }

[[noreturn]] void fail(AudioStreamError error) {
  switch (error) {
    case AudioStreamError::bufferTooSmall:
      throw AudioStreamException(error, "The audio stream's buffer is smaller than one chunk");
    case AudioStreamError::invalidChunkSkip:
      throw AudioStreamException(error, "The chunk skip must be at least one sample and at most the chunk");
    case AudioStreamError::invalidChunkDuration:
      throw AudioStreamException(error, "The chunk duration must be at least one sample");
  }
  throw AudioStreamException(error, "");
}

}  // namespace

AudioStream::AudioStream(double chunkDuration, std::optional<double> chunkSkip, double startTime,
                         AudioStreamChunkingStrategy chunkingStrategy,
                         AudioStreamStartupStrategy startupStrategy, double sampleRate,
                         std::optional<double> bufferCapacity)
    : sampleRate_(sampleRate),
      chunkDuration_(chunkDuration),
      chunkSkip_(chunkSkip.value_or(chunkDuration)),
      chunkSize_(nearest(chunkDuration * sampleRate)),
      skipSize_(nearest(chunkSkip_ * sampleRate)),
      chunkingStrategy_(chunkingStrategy),
      converter_(AudioFormat{CommonFormat::float32, sampleRate, 1, false}) {
  if (chunkSize_ < 1) fail(AudioStreamError::invalidChunkDuration);
  if (skipSize_ < 1 || chunkSize_ < skipSize_) fail(AudioStreamError::invalidChunkSkip);
  const int64_t capacity = nearest(bufferCapacity.value_or(chunkDuration_ + chunkSkip_) * sampleRate);
  if (capacity < chunkSize_) fail(AudioStreamError::bufferTooSmall);
  buffer.assign(static_cast<std::size_t>(capacity), 0.0f);
  switch (startupStrategy) {
    case AudioStreamStartupStrategy::startSilent:
      writeIndex = chunkSize_ - skipSize_;
      temporaryChunkSize = chunkSize_;
      bufferStartTime = startTime - (chunkDuration_ - chunkSkip_);
      break;
    case AudioStreamStartupStrategy::rampUpChunkSize:
      temporaryChunkSize = skipSize_;
      bufferStartTime = startTime;
      break;
    case AudioStreamStartupStrategy::waitForFullChunk:
      temporaryChunkSize = chunkSize_;
      bufferStartTime = startTime;
      break;
  }
}

void AudioStream::bind(Callback newCallback) {
  std::unique_lock guard(lock);
  callback = std::move(newCallback);
}

void AudioStream::bind(tavrin::runtime::Executor& executor, AsyncCallback callback) {
  bind(Callback([&executor, callback = std::move(callback)](const std::vector<float>& chunk, double time) {
    tavrin::runtime::spawn(executor, [callback, chunk, time]() -> tavrin::runtime::Task<> {
      auto task = callback(chunk, time);
      co_await task;
    });
  }));
}

void AudioStream::unbind() { bind(nullptr); }

AudioStream::Callback AudioStream::currentCallback() const {
  std::shared_lock guard(lock);
  return callback;
}

bool AudioStream::hasNewChunk() const {
  std::shared_lock guard(lock);
  return writeIndex >= temporaryChunkSize;
}

int64_t AudioStream::limit() const {
  return chunkingStrategy_ == AudioStreamChunkingStrategy::useMostRecent
             ? temporaryChunkSize
             : static_cast<int64_t>(buffer.size());
}

void AudioStream::advance(int64_t count) {
  if (writeIndex > count) std::copy(buffer.begin() + count, buffer.begin() + writeIndex, buffer.begin());
  writeIndex -= count;
  bufferStartTime += static_cast<double>(count) / sampleRate_;
}

int64_t AudioStream::makeRoom(int64_t count, int64_t capacity, int64_t limit) {
  int64_t end = writeIndex + count;
  if (end > capacity) {
    advance(end - limit);
    end = limit;
  }
  if (end <= 0) {
    writeIndex = end;
    return 0;
  }
  if (writeIndex >= 0) return count;
  const int64_t fitting = count + writeIndex;
  writeIndex = 0;
  return fitting;
}

void AudioStream::appendSamples(std::span<const float> block) {
  const auto length = static_cast<int64_t>(block.size());
  // Never past the end of the buffer, whatever the arithmetic above allowed.
  const int64_t room = std::min(makeRoom(length, static_cast<int64_t>(buffer.size()), limit()),
                                static_cast<int64_t>(buffer.size()) - std::max<int64_t>(writeIndex, 0));
  if (room <= 0) return;
  std::copy(block.end() - room, block.end(), buffer.begin() + writeIndex);
  writeIndex += room;
}

void AudioStream::padWithZeros(int64_t gap, int64_t blockLength) {
  const int64_t room =
      std::min(makeRoom(gap, static_cast<int64_t>(buffer.size()) - blockLength, limit() - blockLength),
               static_cast<int64_t>(buffer.size()) - std::max<int64_t>(writeIndex, 0));
  if (room <= 0) return;
  std::fill_n(buffer.begin() + writeIndex, room, 0.0f);
  writeIndex += room;
}

void AudioStream::writeSamples(std::span<const float> block, std::optional<double> endTime) {
  const auto length = static_cast<int64_t>(block.size());
  if (endTime) {
    const int64_t start = nearest(bufferStartTime * sampleRate_);
    const int64_t currentEnd = start + writeIndex + length;
    const int64_t difference = nearest(sampleRate_ * *endTime) - currentEnd;
    if (difference > 0) padWithZeros(difference, length);
    if (difference < 0) {
      writeIndex += difference;
      if (writeIndex < 0) {
        bufferStartTime += static_cast<double>(writeIndex) / sampleRate_;
        writeIndex = 0;
      }
    }
  }
  appendSamples(block);
}

std::optional<std::pair<std::vector<float>, double>> AudioStream::takeChunk() {
  if (writeIndex < temporaryChunkSize) return std::nullopt;
  std::pair<std::vector<float>, double> chunk;
  if (chunkingStrategy_ == AudioStreamChunkingStrategy::useMostRecent) {
    const int64_t from = writeIndex - temporaryChunkSize;
    chunk = {{buffer.begin() + from, buffer.begin() + writeIndex},
             bufferStartTime + static_cast<double>(from) / sampleRate_};
    if (temporaryChunkSize == chunkSize_) advance(writeIndex - (chunkSize_ - skipSize_));
  } else {
    chunk = {{buffer.begin(), buffer.begin() + temporaryChunkSize}, bufferStartTime};
    if (temporaryChunkSize == chunkSize_) advance(skipSize_);
  }
  if (temporaryChunkSize < chunkSize_)
    temporaryChunkSize = std::min(chunkSize_, temporaryChunkSize + skipSize_);
  return chunk;
}

std::optional<std::pair<std::vector<float>, double>> AudioStream::readChunkIfAvailable() {
  std::unique_lock guard(lock);
  return takeChunk();
}

void AudioStream::write(std::span<const float> samples, std::optional<double> endTime) {
  if (samples.empty()) return;
  {
    std::unique_lock guard(lock);
    writeSamples(samples, endTime);
  }
  Callback deliver = currentCallback();
  while (deliver) {
    auto chunk = readChunkIfAvailable();
    if (!chunk) break;
    deliver(chunk->first, chunk->second);
    deliver = currentCallback();
  }
}

void AudioStream::write(const AudioPCMBuffer& pcm, std::optional<double> endTime) {
  const std::vector<float> samples = converter_.resampleBuffer(pcm);
  write(samples, endTime);
}

void AudioStream::write(const SampleBuffer& sampleBuffer, std::optional<double> endTime) {
  const std::vector<float> samples =
      converter_.convertBuffer(converter_.makePCMBuffer(sampleBuffer), converter_.targetFormat());
  write(samples, endTime);
}

}  // namespace vocalframe::foundation
