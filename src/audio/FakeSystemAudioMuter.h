#pragma once
// A muter for tests of its callers: records every call with its session and answers with the
// result set for that operation (by default what an idle system would answer). Main executor.

#include <optional>
#include <string>
#include <vector>

#include "audio/SystemAudioMuting.h"

namespace tavrin::audio {

class FakeSystemAudioMuter final : public SystemAudioMuting {
 public:
  struct Call {
    std::string operation;  // "recover", "mute", "restore", "restoreActive"
    std::optional<foundation::Uuid> sessionID;
    bool operator==(const Call&) const = default;
  };

  SystemAudioMutingResult recoverInterruptedMute() override {
    calls.push_back({"recover", std::nullopt});
    return recoverResult;
  }
  SystemAudioMutingResult muteDefaultOutput(const foundation::Uuid& sessionID) override {
    calls.push_back({"mute", sessionID});
    return muteResult;
  }
  SystemAudioMutingResult restore(const foundation::Uuid& sessionID) override {
    calls.push_back({"restore", sessionID});
    return restoreResult;
  }
  SystemAudioMutingResult restoreActiveMute() override {
    calls.push_back({"restoreActive", std::nullopt});
    return restoreResult;
  }

  std::vector<Call> calls;
  SystemAudioMutingResult recoverResult = SystemAudioMutingResult::skipped("no_recovery");
  SystemAudioMutingResult muteResult = SystemAudioMutingResult::muted("Speakers", "mute");
  SystemAudioMutingResult restoreResult = SystemAudioMutingResult::restored("Speakers", 1);
};

}  // namespace tavrin::audio
