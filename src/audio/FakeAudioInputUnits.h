#pragma once
// In-memory input units for tests: a device with a chosen format, switches that make the next
// open fail or block, and a way to push chunks through the live unit as the input thread
// would. Any thread.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/AudioInputUnit.h"

namespace tavrin::audio {

class FakeAudioInputUnits final : public AudioInputUnitOpening {
 public:
  std::unique_ptr<AudioInputUnit> openInputUnit(std::optional<AudioDeviceID> device,
                                                AudioInputSink& sink) override;
  std::string microphoneAuthorization() override { return "authorized"; }
  std::string microphoneMode() override { return "standard"; }

  void setFormat(AudioInputFormat format);
  void setDefaultDevice(AudioDeviceID device);
  void failNextOpen(RecorderError error);
  // Opens wait until unblockOpens(); blockedOpenCount() tells when one is waiting.
  void blockOpens();
  void unblockOpens();
  int blockedOpenCount() const;

  // Delivers one chunk of interleaved frames to the live unit; false when none is live.
  bool deliver(const std::vector<float>& interleaved);
  // The live unit's stream ends on its own.
  bool failLiveUnit(const std::string& reason);

  int openCount() const;
  int liveUnitCount() const;
  std::optional<AudioDeviceID> lastRequestedDevice() const;

 private:
  class Unit;
  friend class Unit;

  mutable std::mutex mutex_;
  std::condition_variable unblocked_;
  AudioInputFormat format_{48'000, 2};          // guarded by mutex_
  AudioDeviceID defaultDevice_ = 1;             // guarded by mutex_
  std::optional<RecorderError> nextError_;      // guarded by mutex_
  bool blocking_ = false;                       // guarded by mutex_
  int blockedOpens_ = 0;                        // guarded by mutex_
  int openCount_ = 0;                           // guarded by mutex_
  std::optional<AudioDeviceID> lastRequested_;  // guarded by mutex_
  std::vector<Unit*> live_;                     // guarded by mutex_
};

}  // namespace tavrin::audio
