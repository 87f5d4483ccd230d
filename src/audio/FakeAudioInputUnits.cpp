#include "audio/FakeAudioInputUnits.h"

#include <algorithm>

namespace tavrin::audio {

class FakeAudioInputUnits::Unit final : public AudioInputUnit {
 public:
  Unit(FakeAudioInputUnits& owner, AudioInputSink& sink, AudioDeviceID device, AudioInputFormat format)
      : owner_(owner), sink_(sink), device_(device), format_(format) {}
  ~Unit() override {
    std::lock_guard guard(owner_.mutex_);
    std::erase(owner_.live_, this);
  }
  AudioDeviceID deviceID() const override { return device_; }
  AudioInputFormat format() const override { return format_; }
  AudioInputSink& sink() { return sink_; }

 private:
  FakeAudioInputUnits& owner_;
  AudioInputSink& sink_;
  AudioDeviceID device_;
  AudioInputFormat format_;
};

std::unique_ptr<AudioInputUnit> FakeAudioInputUnits::openInputUnit(std::optional<AudioDeviceID> device,
                                                                   AudioInputSink& sink) {
  std::unique_lock lock(mutex_);
  ++openCount_;
  lastRequested_ = device;
  if (blocking_) {
    ++blockedOpens_;
    unblocked_.wait(lock, [this] { return !blocking_; });
    --blockedOpens_;
  }
  if (nextError_) {
    auto error = std::move(*nextError_);
    nextError_.reset();
    throw error;
  }
  auto unit = std::make_unique<Unit>(*this, sink, device.value_or(defaultDevice_), format_);
  live_.push_back(unit.get());
  return unit;
}

void FakeAudioInputUnits::setFormat(AudioInputFormat format) {
  std::lock_guard guard(mutex_);
  format_ = format;
}

void FakeAudioInputUnits::setDefaultDevice(AudioDeviceID device) {
  std::lock_guard guard(mutex_);
  defaultDevice_ = device;
}

void FakeAudioInputUnits::failNextOpen(RecorderError error) {
  std::lock_guard guard(mutex_);
  nextError_ = std::move(error);
}

void FakeAudioInputUnits::blockOpens() {
  std::lock_guard guard(mutex_);
  blocking_ = true;
}

void FakeAudioInputUnits::unblockOpens() {
  {
    std::lock_guard guard(mutex_);
    blocking_ = false;
  }
  unblocked_.notify_all();
}

int FakeAudioInputUnits::blockedOpenCount() const {
  std::lock_guard guard(mutex_);
  return blockedOpens_;
}

bool FakeAudioInputUnits::deliver(const std::vector<float>& interleaved) {
  std::lock_guard guard(mutex_);
  if (live_.empty()) return false;
  Unit& unit = *live_.back();
  const auto format = unit.format();
  unit.sink().renderInput(interleaved.data(),
                          static_cast<std::uint32_t>(interleaved.size() / format.channelCount), format);
  return true;
}

bool FakeAudioInputUnits::failLiveUnit(const std::string& reason) {
  AudioInputSink* sink = nullptr;
  {
    std::lock_guard guard(mutex_);
    if (live_.empty()) return false;
    sink = &live_.back()->sink();
  }
  sink->inputFailed(reason);
  return true;
}

int FakeAudioInputUnits::openCount() const {
  std::lock_guard guard(mutex_);
  return openCount_;
}

int FakeAudioInputUnits::liveUnitCount() const {
  std::lock_guard guard(mutex_);
  return static_cast<int>(live_.size());
}

std::optional<AudioDeviceID> FakeAudioInputUnits::lastRequestedDevice() const {
  std::lock_guard guard(mutex_);
  return lastRequested_;
}

}  // namespace tavrin::audio
