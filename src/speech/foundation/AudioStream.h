#pragma once
// A chunking buffer for live audio: producers write blocks of samples (float
// arrays, PCM buffers or sample buffers, optionally stamped with the stream time
// of their end), and the stream cuts them into fixed-length, possibly
// overlapping chunks with their start times, handed to a bound callback during
// the write or taken by readers. Any thread: reads share the stream's lock,
// every change holds it alone; callbacks run on the writer's thread, outside it.

#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

#include "runtime/Executor.h"
#include "runtime/Task.h"
#include "speech/foundation/AudioBuffer.h"
#include "speech/foundation/AudioConverter.h"
#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation {

enum class AudioStreamChunkingStrategy { useFixedSkip, useMostRecent };
enum class AudioStreamStartupStrategy { startSilent, rampUpChunkSize, waitForFullChunk };
enum class AudioStreamError { bufferTooSmall, invalidChunkSkip, invalidChunkDuration };
using AudioStreamException = PackageError<AudioStreamError>;

class AudioStream {
 public:
  using Callback = std::function<void(const std::vector<float>& chunk, double startTime)>;

  // Throws `invalidChunkDuration`, `invalidChunkSkip` or `bufferTooSmall`, tested in that order.
  AudioStream(double chunkDuration, std::optional<double> chunkSkip, double startTime,
              AudioStreamChunkingStrategy chunkingStrategy, AudioStreamStartupStrategy startupStrategy,
              double sampleRate = 16000.0, std::optional<double> bufferCapacity = std::nullopt);

  void bind(Callback callback);
  // A callback taking the chunk as another float collection built from it.
  template <typename Collection>
  void bind(std::function<void(Collection, double)> callback) {
    bind(Callback([callback = std::move(callback)](const std::vector<float>& chunk, double time) {
      callback(Collection(chunk.begin(), chunk.end()), time);
    }));
  }
  // An asynchronous callback: each chunk starts a new task on `executor` (the
  // executor stands for the task's priority) and the write returns at once,
  // neither waiting for the task nor seeing its failures.
  using AsyncCallback = std::function<tavrin::runtime::Task<>(std::vector<float> chunk, double startTime)>;
  void bind(tavrin::runtime::Executor& executor, AsyncCallback callback);
  void unbind();

  // `endTime` stamps the stream time of the block's end: a later end leaves a
  // silent gap before the block, an earlier one overwrites the newest samples.
  // Throws what the callback or the conversion throws.
  void write(std::span<const float> samples, std::optional<double> endTime = std::nullopt);
  void write(const AudioPCMBuffer& buffer, std::optional<double> endTime = std::nullopt);
  void write(const SampleBuffer& sampleBuffer, std::optional<double> endTime = std::nullopt);

  bool hasNewChunk() const;
  std::optional<std::pair<std::vector<float>, double>> readChunkIfAvailable();
  template <typename Result, typename Read>
  std::optional<Result> readChunk(Read&& read) {
    auto chunk = readChunkIfAvailable();
    if (!chunk) return std::nullopt;
    return read(chunk->first, chunk->second);
  }

  double chunkDuration() const { return chunkDuration_; }
  double chunkSkip() const { return chunkSkip_; }
  int64_t chunkSize() const { return chunkSize_; }
  int64_t skipSize() const { return skipSize_; }
  double overlapDuration() const { return chunkDuration_ - chunkSkip_; }
  int64_t overlapSize() const { return chunkSize_ - skipSize_; }

 private:
  // Each runs with `lock` held alone.
  int64_t makeRoom(int64_t count, int64_t capacity, int64_t limit);
  void advance(int64_t count);
  int64_t limit() const;
  void appendSamples(std::span<const float> block);
  void padWithZeros(int64_t gap, int64_t blockLength);
  void writeSamples(std::span<const float> block, std::optional<double> endTime);
  std::optional<std::pair<std::vector<float>, double>> takeChunk();
  Callback currentCallback() const;

  const double sampleRate_;
  const double chunkDuration_;
  const double chunkSkip_;
  const int64_t chunkSize_;
  const int64_t skipSize_;
  const AudioStreamChunkingStrategy chunkingStrategy_;
  const AudioConverter converter_;

  mutable std::shared_mutex lock;
  std::vector<float> buffer;       // guarded by lock; its length is the capacity
  int64_t writeIndex = 0;          // guarded by lock
  int64_t temporaryChunkSize = 0;  // guarded by lock
  double bufferStartTime = 0.0;    // guarded by lock
  Callback callback;               // guarded by lock
};

}  // namespace vocalframe::foundation
