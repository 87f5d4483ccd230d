// Tap health of the hotkey manager: reactions to a listener that stopped or timed out, re-arming,
// the protective pause with its backoff and the automatic resume.

#include <algorithm>

#include "foundation/DateForms.h"
#include "shortcuts/HotkeyManager.h"

namespace tavrin::shortcuts {

using Level = foundation::DiagnosticLog::Level;
using namespace std::chrono_literals;

namespace {

constexpr auto kProtectiveWindow = 3600s;
constexpr auto kUserInputWindow = 120s;
constexpr std::int64_t kUserInputRepeatCount = 6;
constexpr std::int64_t kHealthyPingsBeforeAutoResume = 15;

// Drops the dates before `now - window`; returns how many are left.
std::int64_t pruneOlderThan(std::vector<runtime::WallTime>& dates, runtime::WallTime now,
                            runtime::Duration window) {
  std::erase_if(dates, [&](runtime::WallTime date) { return date < now - window; });
  return static_cast<std::int64_t>(dates.size());
}

}  // namespace

foundation::DiagnosticLog::Metadata TapProtectiveDisableInfo::diagnosticMetadata() const {
  return {
      {"disableReason", reason},
      {"recentDisableCount", std::to_string(recentDisableCount)},
      {"episodeWindowSeconds", "3600"},
      {"requiresRestart", requiresRestart ? "true" : "false"},
      {"autoResumeDelaySeconds",
       autoResumeDelay ? std::to_string(static_cast<std::int64_t>(*autoResumeDelay)) : std::string{"none"}},
      {"occurredAt", foundation::formatIso8601Seconds(occurredAt)},
  };
}

std::optional<TapProtectiveDisableInfo> HotkeyManager::protectiveDisableInfo() const {
  std::lock_guard lock(tapStateLock_);
  return tapProtectiveDisableInfo_;
}

HotkeyManager::UserInputDisableCount HotkeyManager::recordUserInputDisable(runtime::WallTime now) {
  std::lock_guard lock(tapStateLock_);
  pruneOlderThan(tapUserInputDisableTimestamps_, now, kUserInputWindow);
  tapUserInputDisableTimestamps_.push_back(now);
  const auto count = static_cast<std::int64_t>(tapUserInputDisableTimestamps_.size());
  return {count, count >= kUserInputRepeatCount};
}

void HotkeyManager::reenableAfterTransientDisable(std::string_view reason, std::int64_t recentDisableCount,
                                                  double windowSeconds) {
  if (protectiveDisableInfo()) return;
  if (auto tap = currentTap(); tap && tap->isValid()) {
    tap->setEnabled(true);
    startLatencyFlushTimer();
    log(Level::info, "hotkey.tap.transient_reenabled",
        "X11 key listener re-enabled after transient OS disable",
        {{"disableReason", std::string{reason}},
         {"recentDisableCount", std::to_string(recentDisableCount)},
         {"windowSeconds", std::to_string(static_cast<std::int64_t>(windowSeconds))}});
    return;
  }
  log(Level::warning, "hotkey.tap.transient_reenable_missing",
      "Transient X11 key listener disable needs full listener reinstallation",
      {{"disableReason", std::string{reason}}});
}

HotkeyManager::TapRecoveryResult HotkeyManager::reenableTapAfterDisable() {
  // A held push-to-talk trigger is released as after a listener disable, unless its key is still
  // physically down; then it stays down and its own release ends it.
  std::vector<CallbackAction> notices;
  {
    std::lock_guard lock(stateLock_);
    forceReleaseStuckTriggers("rearm", notices);
    if (!triggerKeyIsDown_ || promotionActivated_) resetKeyState();
  }
  deliverCallbackActions(notices);
  const auto pause = protectiveDisableInfo();
  auto tap = currentTap();
  if (pause) {
    if (tap && tap->isEnabled()) tap->setEnabled(false);
    log(Level::warning, "hotkey.tap.reenable_suppressed",
        "X11 key listener re-enable suppressed while hotkeys are protectively paused",
        pause->diagnosticMetadata());
    return TapRecoveryResult::suppressed;
  }
  if (tap && tap->isValid()) {
    if (tap->isEnabled()) return TapRecoveryResult::alreadyEnabled;
    tap->setEnabled(true);
    log(Level::warning, "hotkey.tap.rearmed",
        "X11 key listener was disabled — re-enabled and trigger state cleared");
    return TapRecoveryResult::reEnabled;
  }
  dropTap();
  log(Level::warning, "hotkey.tap.missing",
      "X11 key listener is missing or invalidated — reinstallation required");
  return TapRecoveryResult::tapMissing;
}

TapProtectiveDisableInfo HotkeyManager::enterProtectiveDisable(std::string reason, bool requiresRestart,
                                                               bool notifyOwner) {
  flushLatencyHistogram("tap_protective_disable");
  const auto now = clock_.now();
  if (auto tap = currentTap(); tap && tap->isEnabled()) tap->setEnabled(false);
  TapProtectiveDisableInfo info;
  {
    std::lock_guard lock(tapStateLock_);
    const std::int64_t earlier = pruneOlderThan(tapProtectiveDisableTimestamps_, now, kProtectiveWindow);
    tapProtectiveDisableTimestamps_.push_back(now);
    std::optional<double> delay;
    if (!requiresRestart) delay = earlier == 0 ? 30.0 : earlier == 1 ? 120.0 : 600.0;
    info = TapProtectiveDisableInfo{std::move(reason), earlier + 1, requiresRestart, now, delay};
    tapProtectiveDisableInfo_ = info;
    healthyPingStreak_ = 0;
    autoResumeInFlight_ = false;
  }
  log(Level::error, "hotkey.tap.protective_disabled",
      "X11 key listener left disabled to protect system input", info.diagnosticMetadata());
  if (notifyOwner) postToOwner(notice::TapProtectiveDisable{info});
  return info;
}

void HotkeyManager::evaluateAutoResume(std::int64_t healthyPingCount, runtime::WallTime now) {
  TapProtectiveDisableInfo info;
  {
    std::lock_guard lock(tapStateLock_);
    if (!tapProtectiveDisableInfo_ || autoResumeInFlight_) return;
    info = *tapProtectiveDisableInfo_;
    if (!info.autoResumeDelay || info.requiresRestart || healthyPingCount < kHealthyPingsBeforeAutoResume)
      return;
    const auto due = info.occurredAt + std::chrono::duration_cast<runtime::WallTime::duration>(
                                           std::chrono::duration<double>(*info.autoResumeDelay));
    if (now < due) return;
    autoResumeInFlight_ = true;
  }
  log(Level::info, "hotkey.tap.auto_resume_ready",
      "Protective pause backoff elapsed with sustained main-thread health",
      {{"disableReason", info.reason},
       {"healthyPingCount", std::to_string(healthyPingCount)},
       {"autoResumeDelaySeconds", std::to_string(static_cast<std::int64_t>(*info.autoResumeDelay))}});
  postToOwner(notice::TapProtectiveAutoResumeReady{});
}

void HotkeyManager::deferAutoResume() {
  std::lock_guard lock(tapStateLock_);
  autoResumeInFlight_ = false;
  healthyPingStreak_ = 0;
}

HotkeyManager::TapRecoveryResult HotkeyManager::resumeAfterProtectivePause(bool automatic) {
  std::optional<TapProtectiveDisableInfo> pause;
  {
    std::lock_guard lock(tapStateLock_);
    pause = tapProtectiveDisableInfo_;
    autoResumeInFlight_ = false;
    if (pause && !pause->requiresRestart) tapProtectiveDisableInfo_.reset();
  }
  if (!pause) return reenableTapAfterDisable();
  if (pause->requiresRestart) {
    log(Level::warning, "hotkey.tap.resume_blocked",
        "Hotkey resume blocked; the X11 key listener needs an app restart", pause->diagnosticMetadata());
    return TapRecoveryResult::suppressed;
  }
  {
    std::lock_guard lock(stateLock_);
    resetKeyState();
  }
  const std::string trigger = automatic ? "automatic" : "manual";
  if (auto tap = currentTap(); tap && tap->isValid()) {
    tap->setEnabled(true);
    startLatencyFlushTimer();
    log(Level::info, "hotkey.tap.resumed",
        automatic ? "Hotkeys resumed automatically after protective pause"
                  : "User resumed hotkeys after protective pause",
        {{"trigger", trigger}});
    return TapRecoveryResult::reEnabled;
  }
  // A dead listener is dropped so that the next start makes a new one.
  dropTap();
  log(Level::warning, "hotkey.tap.resume_missing", "Hotkey resume needs X11 key listener reinstallation",
      {{"trigger", trigger}});
  return TapRecoveryResult::tapMissing;
}

}  // namespace tavrin::shortcuts
