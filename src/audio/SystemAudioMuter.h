#pragma once
// Silences the default output while the user dictates (its mute flag, or every channel's
// volume at zero when it has no mute) and puts every touched control back afterwards, keeping
// any control the user changed in the meantime. Before the first write it stores a recovery
// journal in the settings and flushes it to disk, so a run that ends without restoring is
// repaired at the next launch; when the journal does not reach the disk nothing is muted.
// A restore that finds its device absent is kept in a list of pending restores and done when
// that device comes back. Main executor only.

#include <optional>
#include <string_view>
#include <vector>

#include "audio/SystemAudioMuting.h"
#include "audio/SystemAudioOutputControlling.h"
#include "foundation/JsonCoding.h"
#include "foundation/UserDefaults.h"
#include "runtime/Executor.h"
#include "runtime/Subscription.h"

namespace tavrin::audio {

enum class ControlKind { mute, volume };
TAVRIN_JSON_ENUM(ControlKind, mute, volume)

class SystemAudioMuter final : public SystemAudioMuting {
 public:
  using ControlKind = audio::ControlKind;

  struct ControlSnapshot {
    SystemAudioControlAddress address;
    ControlKind kind = ControlKind::mute;
    double previousValue = 0;
    double appliedValue = 0;
    bool operator==(const ControlSnapshot&) const = default;
    TAVRIN_JSON_FIELDS(ControlSnapshot, address, kind, previousValue, appliedValue)
  };

  struct RecoverySnapshot {
    foundation::Uuid sessionID;
    std::string deviceUID;
    std::string deviceName;
    std::string strategy;
    std::vector<ControlSnapshot> controls;
    bool operator==(const RecoverySnapshot&) const = default;
    TAVRIN_JSON_FIELDS(RecoverySnapshot, sessionID, deviceUID, deviceName, strategy, controls)
  };

  static constexpr std::string_view kJournalKey = "audioPlayback.interruptedMuteRecovery";
  // Snapshots whose device was absent at restore time, as a JSON list.
  static constexpr std::string_view kPendingRestoresKey = "audioPlayback.pendingMuteRestores";
  static constexpr float volumeSilenceThreshold = 0.0001F;

  // Device changes reported by `output` are handed to `main`, where pending restores run.
  SystemAudioMuter(foundation::UserDefaults& defaults, SystemAudioOutputControlling& output,
                   runtime::Executor& main);
  ~SystemAudioMuter() override;

  SystemAudioMutingResult recoverInterruptedMute() override;
  SystemAudioMutingResult muteDefaultOutput(const foundation::Uuid& sessionID) override;
  SystemAudioMutingResult restore(const foundation::Uuid& sessionID) override;
  SystemAudioMutingResult restoreActiveMute() override;

  // Restores each pending snapshot whose device is present again and drops it.
  void restorePendingOutputs();
  const std::optional<RecoverySnapshot>& activeSnapshot() const { return activeSnapshot_; }

 private:
  std::optional<RecoverySnapshot> loadJournal();
  bool writeJournal(const RecoverySnapshot& snapshot);
  std::optional<std::vector<ControlSnapshot>> controls(ControlKind kind, std::uint32_t deviceID);
  SystemAudioMutingResult restoreControls(const RecoverySnapshot& snapshot, bool keepUserChanges);
  SystemAudioMutingResult restoreAndSettle(const RecoverySnapshot& snapshot);
  // After a restore or rollback: a failure keeps the mute in force, an absent device moves it
  // to the pending list, anything else ends it.
  void settle(const RecoverySnapshot& snapshot, const SystemAudioMutingResult& outcome);
  std::vector<RecoverySnapshot> pendingRestores();
  void savePendingRestores(const std::vector<RecoverySnapshot>& pending);

  foundation::UserDefaults& defaults_;
  SystemAudioOutputControlling& output_;
  std::optional<RecoverySnapshot> activeSnapshot_;
  std::shared_ptr<SystemAudioMuter*> self_;  // cleared at destruction; posted work checks it
  runtime::Subscription deviceChanges_;
};

}  // namespace tavrin::audio
