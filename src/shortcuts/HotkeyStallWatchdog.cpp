// The main-thread stall watchdog of the hotkey manager: pings the main executor every 2 s from
// its own queue; an unanswered ping takes the listener out of the key path (with three stack
// samples for the log) until the main thread answers again, and a second stall within 300 s
// pauses the shortcuts protectively. Answered pings feed the automatic resume.

#include "shortcuts/HotkeyManager.h"

namespace tavrin::shortcuts {

using Level = foundation::DiagnosticLog::Level;
using namespace std::chrono_literals;

namespace {

constexpr auto kStallWindow = 300s;
constexpr int kSampleCount = 3;
constexpr int kMaxSampleFrames = 96;
constexpr auto kSampleSpacing = 150ms;

}  // namespace

void HotkeyManager::armStallWatchdog() {
  stopStallWatchdog();
  auto timer =
      env_.watchdogQueue.scheduleRepeating(kWatchdogInterval, [weak = weak_from_this()](runtime::Timer&) {
        if (auto self = weak.lock()) self->checkMainThreadHealth();
      });
  std::lock_guard lock(tapStateLock_);
  stallWatchdog_ = timer;
}

void HotkeyManager::stopStallWatchdog() {
  std::lock_guard lock(tapStateLock_);
  if (stallWatchdog_) stallWatchdog_->invalidate();
  stallWatchdog_.reset();
  tapDisabledByStallWatchdog_ = false;
  pingInFlight_ = false;
  ++pingSerial_;
}

HotkeyManager::StallCount HotkeyManager::recordStall(runtime::WallTime now) {
  std::lock_guard lock(tapStateLock_);
  std::erase_if(stallWatchdogTimeoutTimestamps_,
                [&](runtime::WallTime date) { return date < now - kStallWindow; });
  stallWatchdogTimeoutTimestamps_.push_back(now);
  const auto count = static_cast<std::int64_t>(stallWatchdogTimeoutTimestamps_.size());
  return {count, count >= 2};
}

void HotkeyManager::checkMainThreadHealth() {
  const bool usable = tapUsable();
  std::uint64_t ping = 0;
  {
    std::lock_guard lock(tapStateLock_);
    if (!usable && !tapProtectiveDisableInfo_) return;
    // A ping still waiting for its answer or its time-out covers this tick too.
    if (pingInFlight_) return;
    pingInFlight_ = true;
    ping = ++pingSerial_;
  }
  auto weak = weak_from_this();
  env_.main.post([weak, ping, usable] {
    auto self = weak.lock();
    if (!self) return;
    self->env_.watchdogQueue.post([weak, ping, usable] {
      if (auto manager = weak.lock()) manager->finishPing(ping, true, usable);
    });
  });
  env_.watchdogQueue.postAfter(kWatchdogTimeout, [weak, ping, usable] {
    if (auto self = weak.lock()) self->finishPing(ping, false, usable);
  });
}

void HotkeyManager::finishPing(std::uint64_t ping, bool answered, bool tapWasUsable) {
  {
    std::lock_guard lock(tapStateLock_);
    if (!pingInFlight_ || ping != pingSerial_) return;
    pingInFlight_ = false;
  }
  if (answered) {
    handleAnsweredPing();
  } else {
    handleStall(tapWasUsable);
  }
}

void HotkeyManager::handleStall(bool tapWasUsable) {
  {
    std::lock_guard lock(tapStateLock_);
    healthyPingStreak_ = 0;
    if (tapProtectiveDisableInfo_ || tapDisabledByStallWatchdog_) return;
    tapDisabledByStallWatchdog_ = true;
  }
  continueStall(1, tapWasUsable);
}

// Takes the samples 0.15 s apart without blocking the queue, then acts on the stall.
void HotkeyManager::continueStall(int nextSample, bool tapWasUsable) {
  if (nextSample <= kSampleCount) {
    sampleMainThreadBacktrace(nextSample);
    if (nextSample < kSampleCount) {
      env_.watchdogQueue.postAfter(kSampleSpacing, [weak = weak_from_this(), nextSample, tapWasUsable] {
        if (auto self = weak.lock()) self->continueStall(nextSample + 1, tapWasUsable);
      });
      return;
    }
  }
  auto [count, repeated] = recordStall(clock_.now());
  if (repeated) {
    enterProtectiveDisable("main_thread_stall_repeated", false, true);
    return;
  }
  if (!tapWasUsable) return;
  if (auto tap = currentTap()) tap->setEnabled(false);
  log(Level::warning, "hotkey.tap.stall_watchdog_disabled",
      "X11 key listener temporarily disabled while main thread is stalled",
      {{"recentStallCount", std::to_string(count)}, {"windowSeconds", "300"}});
}

void HotkeyManager::handleAnsweredPing() {
  std::int64_t streak = 0;
  bool wasDisabled = false;
  bool paused = false;
  {
    std::lock_guard lock(tapStateLock_);
    streak = ++healthyPingStreak_;
    wasDisabled = std::exchange(tapDisabledByStallWatchdog_, false);
    paused = tapProtectiveDisableInfo_.has_value();
  }
  if (wasDisabled) {
    if (auto tap = currentTap(); !paused && tap && tap->isValid()) {
      tap->setEnabled(true);
      startLatencyFlushTimer();
      log(Level::info, "hotkey.tap.stall_watchdog_reenabled",
          "X11 key listener re-enabled after main thread recovered");
    }
    env_.main.post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->deliverStallWatchdogRecovery();
    });
  }
  evaluateAutoResume(streak, clock_.now());
}

void HotkeyManager::deliverStallWatchdogRecovery() {
  {
    std::lock_guard lock(stateLock_);
    resetKeyState();
  }
  deliverCallbackActions({notice::StallWatchdogRecovery{}});
}

void HotkeyManager::sampleMainThreadBacktrace(int sampleIndex) {
  if (!env_.sampler) return;
  auto lines = env_.sampler->captureMainThreadBacktrace(kMaxSampleFrames);
  if (lines.empty()) return;
  std::string frames;
  for (const auto& line : lines) {
    if (!frames.empty()) frames += " | ";
    frames += line;
  }
  log(Level::error, "hotkey.tap.stall_backtrace", "Main thread backtrace captured during stall",
      {{"trigger", "stall_watchdog"},
       {"sampleIndex", std::to_string(sampleIndex) + "/" + std::to_string(kSampleCount)},
       {"frameCount", std::to_string(lines.size())},
       {"frames", frames}});
}

}  // namespace tavrin::shortcuts
