#pragma once
// Silencing other audio while the user dictates, and putting it back. Every operation returns
// a result value with a reason and never throws. Main executor only.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Uuid.h"

namespace tavrin::audio {

struct SystemAudioMutingResult {
  enum class Kind { muted, restored, skipped, failed };
  Kind kind = Kind::skipped;
  std::optional<std::string> deviceName;
  std::string strategy;                   // muted: "mute" or "volume_zero"
  std::int64_t restoredControlCount = 0;  // restored
  std::string reason;                     // skipped, failed

  static SystemAudioMutingResult muted(std::string deviceName, std::string strategy) {
    return {Kind::muted, std::move(deviceName), std::move(strategy), 0, {}};
  }
  static SystemAudioMutingResult restored(std::string deviceName, std::int64_t count) {
    return {Kind::restored, std::move(deviceName), {}, count, {}};
  }
  static SystemAudioMutingResult skipped(std::string reason,
                                         std::optional<std::string> deviceName = std::nullopt) {
    return {Kind::skipped, std::move(deviceName), {}, 0, std::move(reason)};
  }
  static SystemAudioMutingResult failed(std::string reason) {
    return {Kind::failed, std::nullopt, {}, 0, std::move(reason)};
  }
  bool operator==(const SystemAudioMutingResult&) const = default;
};

class SystemAudioMuting {
 public:
  virtual ~SystemAudioMuting() = default;
  // At launch: repairs a mute that an earlier run left behind.
  virtual SystemAudioMutingResult recoverInterruptedMute() = 0;
  virtual SystemAudioMutingResult muteDefaultOutput(const foundation::Uuid& sessionID) = 0;
  virtual SystemAudioMutingResult restore(const foundation::Uuid& sessionID) = 0;
  virtual SystemAudioMutingResult restoreActiveMute() = 0;
};

// Used under the test runner: touches nothing.
class DisabledSystemAudioMuter final : public SystemAudioMuting {
 public:
  SystemAudioMutingResult recoverInterruptedMute() override {
    return SystemAudioMutingResult::skipped("disabled");
  }
  SystemAudioMutingResult muteDefaultOutput(const foundation::Uuid&) override {
    return SystemAudioMutingResult::skipped("disabled");
  }
  SystemAudioMutingResult restore(const foundation::Uuid&) override {
    return SystemAudioMutingResult::skipped("not_active");
  }
  SystemAudioMutingResult restoreActiveMute() override {
    return SystemAudioMutingResult::skipped("not_active");
  }
};

}  // namespace tavrin::audio
