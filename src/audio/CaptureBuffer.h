#pragma once
// The recorder's capture state: the 16 kHz buffer, the live level, the health counters and the
// meter-only and pending-flush flags, all under one short lock, plus the conversion that the
// audio input thread runs outside it. `renderInput` and `renderFailed` run on the input thread
// only (one at a time); every other member may be called from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/AudioRecording.h"
#include "audio/InputConverter.h"

namespace tavrin::audio {

class CaptureBuffer {
 public:
  static constexpr std::size_t kReservedSamples = 1'920'000;  // 120 s at 16 kHz
  static constexpr float kSilenceThreshold = 0.005F;

  struct TakenRecording {
    std::vector<float> samples;
    bool hasReceivedAudio = false;
    std::int64_t silenceFrameCount = 0;
    std::uint64_t tapCallbackCount = 0;
    std::uint64_t conversionErrorCount = 0;
  };

  // One input chunk of `frameCount` interleaved frames. Allocates nothing unless the buffer
  // grows past its reserved room.
  void renderInput(const float* interleaved, std::uint32_t frameCount, std::uint32_t channelCount,
                   double nativeSampleRate) noexcept;
  // The chunk could not be read from the device.
  void renderFailed() noexcept;

  // A new recording (or metering): empty buffer with 120 s reserved, counters and level 0. The
  // conversion state is zeroed by the input thread itself before its next chunk.
  void resetCaptureState(bool meterOnly);
  // First half of a stop: the chunk being converted still belongs to this recording.
  void beginStop();
  // Second half: hands over the samples and the figures of the recording.
  TakenRecording takeSamples();

  void setMeterOnly(bool meterOnly);
  AudioRecordingHealth health() const;
  std::size_t sampleCount() const;
  std::vector<float> copySamples() const;
  std::vector<float> samplesSince(std::size_t count) const;
  std::vector<float> samplesFrom(std::size_t index) const;
  float currentLevel() const;

 private:
  void countConversionError() noexcept;

  InputConverter converter_;                         // input thread only
  std::atomic<bool> conversionResetPending_{false};  // set by a reset, consumed by the input thread

  mutable std::mutex lock_;
  std::vector<float> audioBuffer_;          // guarded by lock_
  float currentLevel_ = 0;                  // guarded by lock_
  std::int64_t silenceFrameCount_ = 0;      // guarded by lock_
  bool hasReceivedAudio_ = false;           // guarded by lock_
  std::uint64_t tapCallbackCount_ = 0;      // guarded by lock_
  std::uint64_t conversionErrorCount_ = 0;  // guarded by lock_
  bool meterOnly_ = false;                  // guarded by lock_
  bool pendingFlush_ = false;               // guarded by lock_
};

}  // namespace tavrin::audio
