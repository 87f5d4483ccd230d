#include "audio/SystemAudioMuter.h"

#include <cmath>
#include <limits>

namespace tavrin::audio {
namespace {

using Result = SystemAudioMutingResult;
using Snapshot = SystemAudioMuter::RecoverySnapshot;

constexpr const char* kOriginalOutputUnavailable = "original_output_unavailable";

// A stored mute value as the 32-bit flag it stands for; none when it cannot be one.
std::optional<std::uint32_t> muteFlag(double value) {
  if (!std::isfinite(value) || value < 0 || value > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  return static_cast<std::uint32_t>(std::llround(value));
}

bool isSilent(const SystemAudioMuter::ControlSnapshot& control) {
  if (control.kind == ControlKind::mute) return control.previousValue >= 1;
  return control.previousValue <= SystemAudioMuter::volumeSilenceThreshold;
}

bool isDeviceAbsent(const Result& outcome) {
  return outcome.kind == Result::Kind::skipped && outcome.reason == kOriginalOutputUnavailable;
}

}  // namespace

SystemAudioMuter::SystemAudioMuter(foundation::UserDefaults& defaults, SystemAudioOutputControlling& output,
                                   runtime::Executor& main)
    : defaults_(defaults), output_(output), self_(std::make_shared<SystemAudioMuter*>(this)) {
  std::weak_ptr<SystemAudioMuter*> weak = self_;
  deviceChanges_ = output_.observeDeviceChanges([weak, &main] {
    main.post([weak] {
      if (const auto self = weak.lock(); self && *self) (*self)->restorePendingOutputs();
    });
  });
}

SystemAudioMuter::~SystemAudioMuter() {
  deviceChanges_.cancel();
  *self_ = nullptr;
}

std::optional<Snapshot> SystemAudioMuter::loadJournal() {
  const auto data = defaults_.data(kJournalKey);
  if (!data) return std::nullopt;
  try {
    return foundation::decodeJson<Snapshot>(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  } catch (const std::exception&) {
    defaults_.remove(kJournalKey);
    return std::nullopt;
  }
}

bool SystemAudioMuter::writeJournal(const Snapshot& snapshot) {
  foundation::UserDefaultsData encoded;
  try {
    const std::string text = foundation::encodeJson(snapshot);
    encoded.assign(text.begin(), text.end());
  } catch (const std::exception&) {
    return false;
  }
  defaults_.setData(kJournalKey, encoded);
  if (defaults_.flush() && defaults_.data(kJournalKey) == encoded) return true;
  // Nothing gets muted, so a journal left behind would describe a mute that never happened.
  defaults_.remove(kJournalKey);
  return false;
}

std::optional<std::vector<SystemAudioMuter::ControlSnapshot>> SystemAudioMuter::controls(
    ControlKind kind, std::uint32_t deviceID) {
  const std::uint32_t selector = kind == ControlKind::mute ? SystemAudioControlAddress::kMuteSelector
                                                           : SystemAudioControlAddress::kVolumeSelector;
  const double applied = kind == ControlKind::mute ? 1 : 0;
  auto read = [&](const SystemAudioControlAddress& address) -> std::optional<double> {
    try {
      if (kind == ControlKind::mute) return output_.uint32Value(deviceID, address);
      return static_cast<double>(output_.float32Value(deviceID, address));
    } catch (const SystemAudioAccessError&) {
      return std::nullopt;
    }
  };
  const SystemAudioControlAddress main{selector, SystemAudioControlAddress::kOutputScope,
                                       SystemAudioControlAddress::kMainElement};
  if (output_.hasSettableProperty(deviceID, main)) {
    if (const auto value = read(main)) return std::vector<ControlSnapshot>{{main, kind, *value, applied}};
  }
  const auto channels = output_.outputChannels(deviceID);
  if (channels.empty()) return std::nullopt;
  std::vector<ControlSnapshot> result;
  for (const auto channel : channels) {
    const SystemAudioControlAddress address{selector, SystemAudioControlAddress::kOutputScope, channel};
    if (!output_.hasSettableProperty(deviceID, address)) return std::nullopt;
    const auto value = read(address);
    if (!value) return std::nullopt;
    result.push_back({address, kind, *value, applied});
  }
  return result;
}

SystemAudioMutingResult SystemAudioMuter::muteDefaultOutput(const foundation::Uuid& sessionID) {
  if (activeSnapshot_ && activeSnapshot_->sessionID == sessionID)
    return Result::skipped("already_active", activeSnapshot_->deviceName);
  restorePendingOutputs();
  if (activeSnapshot_ || loadJournal()) {
    if (restoreActiveMute().kind == Result::Kind::failed)
      return Result::failed("previous_output_restore_failed");
  }
  OutputDeviceDescription device;
  try {
    device = output_.defaultOutputDevice();
  } catch (const SystemAudioAccessError&) {
    return Result::failed("default_output_unavailable");
  }
  if (output_.isRunningSomewhere(device.id) == false)
    return Result::skipped("no_active_playback", device.name);

  std::string strategy = "mute";
  auto found = controls(ControlKind::mute, device.id);
  if (!found || found->empty()) {
    strategy = "volume_zero";
    found = controls(ControlKind::volume, device.id);
  }
  if (!found || found->empty()) return Result::skipped("unsupported_output_controls", device.name);
  if (std::all_of(found->begin(), found->end(), isSilent))
    return Result::skipped("already_silent", device.name);

  const Snapshot snapshot{sessionID, device.uid, device.name, strategy, *found};
  if (!writeJournal(snapshot)) return Result::failed("recovery_journal_write_failed");
  try {
    for (const auto& control : snapshot.controls) {
      if (control.kind == ControlKind::mute) {
        output_.setUInt32Value(device.id, control.address,
                               static_cast<std::uint32_t>(std::llround(control.appliedValue)));
      } else {
        output_.setFloat32Value(device.id, control.address, static_cast<float>(control.appliedValue));
      }
    }
  } catch (const SystemAudioAccessError&) {
    settle(snapshot, restoreControls(snapshot, false));
    return Result::failed("output_control_write_failed");
  }
  activeSnapshot_ = snapshot;
  return Result::muted(device.name, strategy);
}

SystemAudioMutingResult SystemAudioMuter::restoreControls(const Snapshot& snapshot, bool keepUserChanges) {
  std::optional<OutputDeviceDescription> device;
  try {
    device = output_.device(snapshot.deviceUID);
  } catch (const SystemAudioAccessError&) {
    return Result::failed("original_output_lookup_failed");
  }
  if (!device) return Result::skipped(kOriginalOutputUnavailable, snapshot.deviceName);
  if (snapshot.controls.empty()) return Result::skipped("nothing_to_restore", snapshot.deviceName);
  int restored = 0;
  int changed = 0;
  int failed = 0;
  for (const auto& control : snapshot.controls) {
    try {
      if (control.kind == ControlKind::mute) {
        const auto current = output_.uint32Value(device->id, control.address);
        const auto applied = muteFlag(control.appliedValue);
        const auto previous = muteFlag(control.previousValue);
        if (keepUserChanges && applied != current) {
          ++changed;
          continue;
        }
        if (!previous) {
          ++failed;
          continue;
        }
        output_.setUInt32Value(device->id, control.address, *previous);
      } else {
        const auto current = output_.float32Value(device->id, control.address);
        if (keepUserChanges &&
            std::fabs(static_cast<double>(current) - control.appliedValue) > volumeSilenceThreshold) {
          ++changed;
          continue;
        }
        output_.setFloat32Value(device->id, control.address, static_cast<float>(control.previousValue));
      }
      ++restored;
    } catch (const SystemAudioAccessError&) {
      ++failed;
    }
  }
  if (failed > 0) return Result::failed("output_restore_failed");
  if (restored > 0) return Result::restored(snapshot.deviceName, restored);
  if (changed > 0) return Result::skipped("output_changed_after_muting", snapshot.deviceName);
  return Result::skipped("nothing_to_restore", snapshot.deviceName);
}

void SystemAudioMuter::settle(const Snapshot& snapshot, const SystemAudioMutingResult& outcome) {
  if (outcome.kind == Result::Kind::failed) {
    activeSnapshot_ = snapshot;
    return;
  }
  if (isDeviceAbsent(outcome)) {
    auto pending = pendingRestores();
    pending.push_back(snapshot);
    savePendingRestores(pending);
  }
  activeSnapshot_.reset();
  defaults_.remove(kJournalKey);
  defaults_.flush();
}

SystemAudioMutingResult SystemAudioMuter::restoreAndSettle(const Snapshot& snapshot) {
  auto outcome = restoreControls(snapshot, true);
  settle(snapshot, outcome);
  return outcome;
}

SystemAudioMutingResult SystemAudioMuter::restore(const foundation::Uuid& sessionID) {
  const auto snapshot = activeSnapshot_ ? activeSnapshot_ : loadJournal();
  if (!snapshot) return Result::skipped("not_active");
  if (snapshot->sessionID != sessionID) return Result::skipped("stale_session", snapshot->deviceName);
  return restoreAndSettle(*snapshot);
}

SystemAudioMutingResult SystemAudioMuter::restoreActiveMute() {
  const auto snapshot = activeSnapshot_ ? activeSnapshot_ : loadJournal();
  if (!snapshot) return Result::skipped("not_active");
  return restoreAndSettle(*snapshot);
}

SystemAudioMutingResult SystemAudioMuter::recoverInterruptedMute() {
  restorePendingOutputs();
  const auto snapshot = loadJournal();
  if (!snapshot) return Result::skipped("no_recovery");
  return restoreAndSettle(*snapshot);
}

void SystemAudioMuter::restorePendingOutputs() {
  const auto pending = pendingRestores();
  if (pending.empty()) return;
  std::vector<Snapshot> stillPending;
  for (const auto& snapshot : pending) {
    const auto outcome = restoreControls(snapshot, true);
    if (isDeviceAbsent(outcome) || outcome.reason == "original_output_lookup_failed")
      stillPending.push_back(snapshot);
  }
  if (stillPending.size() != pending.size()) savePendingRestores(stillPending);
}

std::vector<Snapshot> SystemAudioMuter::pendingRestores() {
  const auto data = defaults_.data(kPendingRestoresKey);
  if (!data) return {};
  try {
    return foundation::decodeJson<std::vector<Snapshot>>(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  } catch (const std::exception&) {
    defaults_.remove(kPendingRestoresKey);
    return {};
  }
}

void SystemAudioMuter::savePendingRestores(const std::vector<Snapshot>& pending) {
  if (pending.empty()) {
    defaults_.remove(kPendingRestoresKey);
  } else {
    const std::string text = foundation::encodeJson(pending);
    defaults_.setData(kPendingRestoresKey, foundation::UserDefaultsData(text.begin(), text.end()));
  }
  defaults_.flush();
}

}  // namespace tavrin::audio
