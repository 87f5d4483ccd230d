#include "audio/CaptureBuffer.h"

#include <algorithm>

namespace tavrin::audio {

void CaptureBuffer::countConversionError() noexcept {
  std::lock_guard guard(lock_);
  ++conversionErrorCount_;
}

void CaptureBuffer::renderFailed() noexcept { countConversionError(); }

void CaptureBuffer::renderInput(const float* interleaved, std::uint32_t frameCount,
                                std::uint32_t channelCount, double nativeSampleRate) noexcept {
  if (frameCount > InputConverter::kMaxFrames) {
    countConversionError();
    return;
  }
  {
    std::lock_guard guard(lock_);
    ++tapCallbackCount_;
  }
  if (frameCount == 0) return;
  if (conversionResetPending_.exchange(false, std::memory_order_acq_rel)) converter_.reset();
  const auto chunk = converter_.convert(interleaved, frameCount, channelCount, nativeSampleRate);
  if (chunk.overflowed) countConversionError();
  if (chunk.samples.empty()) return;
  const float level = rootMeanSquare(chunk.samples);
  std::lock_guard guard(lock_);
  currentLevel_ = level;
  if (meterOnly_) {
    if (pendingFlush_) {
      audioBuffer_.insert(audioBuffer_.end(), chunk.samples.begin(), chunk.samples.end());
      pendingFlush_ = false;
    }
    return;
  }
  audioBuffer_.insert(audioBuffer_.end(), chunk.samples.begin(), chunk.samples.end());
  if (level > kSilenceThreshold) {
    hasReceivedAudio_ = true;
    silenceFrameCount_ = 0;
  } else {
    ++silenceFrameCount_;
  }
}

void CaptureBuffer::resetCaptureState(bool meterOnly) {
  std::vector<float> fresh;
  fresh.reserve(kReservedSamples);
  {
    std::lock_guard guard(lock_);
    audioBuffer_.swap(fresh);
    currentLevel_ = 0;
    silenceFrameCount_ = 0;
    tapCallbackCount_ = 0;
    conversionErrorCount_ = 0;
    hasReceivedAudio_ = false;
    meterOnly_ = meterOnly;
    pendingFlush_ = false;
  }
  conversionResetPending_.store(true, std::memory_order_release);
}

void CaptureBuffer::beginStop() {
  std::lock_guard guard(lock_);
  meterOnly_ = true;
  pendingFlush_ = true;
}

CaptureBuffer::TakenRecording CaptureBuffer::takeSamples() {
  std::lock_guard guard(lock_);
  TakenRecording taken;
  taken.samples = std::exchange(audioBuffer_, {});
  taken.hasReceivedAudio = hasReceivedAudio_;
  taken.silenceFrameCount = silenceFrameCount_;
  taken.tapCallbackCount = tapCallbackCount_;
  taken.conversionErrorCount = conversionErrorCount_;
  currentLevel_ = 0;
  pendingFlush_ = false;
  return taken;
}

void CaptureBuffer::setMeterOnly(bool meterOnly) {
  std::lock_guard guard(lock_);
  meterOnly_ = meterOnly;
}

AudioRecordingHealth CaptureBuffer::health() const {
  std::lock_guard guard(lock_);
  return {tapCallbackCount_, conversionErrorCount_, silenceFrameCount_, hasReceivedAudio_,
          static_cast<std::int64_t>(audioBuffer_.size())};
}

std::size_t CaptureBuffer::sampleCount() const {
  std::lock_guard guard(lock_);
  return audioBuffer_.size();
}

std::vector<float> CaptureBuffer::copySamples() const {
  std::lock_guard guard(lock_);
  return audioBuffer_;
}

std::vector<float> CaptureBuffer::samplesSince(std::size_t count) const {
  std::lock_guard guard(lock_);
  const std::size_t taken = std::min(count, audioBuffer_.size());
  return {audioBuffer_.end() - static_cast<std::ptrdiff_t>(taken), audioBuffer_.end()};
}

std::vector<float> CaptureBuffer::samplesFrom(std::size_t index) const {
  std::lock_guard guard(lock_);
  if (index >= audioBuffer_.size()) return {};
  return {audioBuffer_.begin() + static_cast<std::ptrdiff_t>(index), audioBuffer_.end()};
}

float CaptureBuffer::currentLevel() const {
  std::lock_guard guard(lock_);
  return currentLevel_;
}

}  // namespace tavrin::audio
