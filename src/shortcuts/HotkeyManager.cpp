#include "shortcuts/HotkeyManager.h"

#include <utility>

namespace tavrin::shortcuts {

using Level = foundation::DiagnosticLog::Level;

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Calls the handler copied out of the state lock, when one is installed.
template <class Handler, class... Args>
void callIfSet(const Handler& handler, Args&&... args) {
  if (handler) handler(std::forward<Args>(args)...);
}

}  // namespace

HotkeyLogWriter diagnosticLogWriter(std::shared_ptr<foundation::DiagnosticLog> log) {
  return [log = std::move(log)](Level level, std::string_view eventCode, std::string_view message,
                                const foundation::DiagnosticLog::Metadata& metadata) {
    log->log("hotkey", level, eventCode, message, metadata);
  };
}

std::shared_ptr<HotkeyManager> HotkeyManager::create(Environment environment) {
  return std::shared_ptr<HotkeyManager>(new HotkeyManager(std::move(environment)));
}

HotkeyManager::HotkeyManager(Environment environment)
    : env_(std::move(environment)), clock_(env_.main.clock()) {}

HotkeyManager::~HotkeyManager() {
  if (auto tap = currentTap()) tap->invalidate();
  std::lock_guard lock(tapStateLock_);
  if (stallWatchdog_) stallWatchdog_->invalidate();
  if (tapLatencyFlushTimer_) tapLatencyFlushTimer_->invalidate();
}

void HotkeyManager::log(Level level, std::string_view eventCode, std::string_view message,
                        const foundation::DiagnosticLog::Metadata& metadata) const {
  if (env_.log) env_.log(level, eventCode, message, metadata);
}

void HotkeyManager::setHandlers(Handlers handlers) {
  std::lock_guard lock(stateLock_);
  handlers_ = std::move(handlers);
}

void HotkeyManager::setPromotionKeyCode(KeyCode keyCode) {
  std::lock_guard lock(stateLock_);
  promotionKeyCode_ = keyCode;
}

void HotkeyManager::setBindings(std::map<HotkeyAction, ShortcutBinding> bindings) {
  {
    std::lock_guard lock(stateLock_);
    bindings_ = bindings;
  }
  if (auto tap = currentTap()) tap->setBindings(bindings);
}

std::shared_ptr<HotkeyEventTap> HotkeyManager::currentTap() const {
  std::lock_guard lock(tapStateLock_);
  return eventTap_;
}

bool HotkeyManager::tapUsable() const {
  auto tap = currentTap();
  return tap && tap->isValid();
}

void HotkeyManager::dropTap() {
  std::shared_ptr<HotkeyEventTap> tap;
  {
    std::lock_guard lock(tapStateLock_);
    tap = std::exchange(eventTap_, nullptr);
  }
  {
    std::lock_guard lock(stateLock_);
    keyStateTap_.reset();
  }
  if (tap) tap->invalidate();
}

bool HotkeyManager::startListening(std::map<HotkeyAction, ShortcutBinding> bindings) {
  if (env_.sampler && env_.main.isCurrent()) env_.sampler->registerMainThread();
  {
    std::lock_guard lock(stateLock_);
    bindings_ = bindings;
    resetKeyState();
  }
  if (auto pause = protectiveDisableInfo()) {
    if (auto tap = currentTap(); tap && tap->isEnabled()) tap->setEnabled(false);
    if (pause->requiresRestart) {
      stopStallWatchdog();
    } else {
      armStallWatchdog();
    }
    log(Level::warning, "hotkey.tap.start_suppressed",
        "X11 key listener start suppressed while hotkeys are protectively paused",
        pause->diagnosticMetadata());
    return false;
  }
  if (auto tap = currentTap()) {
    if (tap->isValid()) {
      tap->setBindings(bindings);
      tap->setEnabled(true);
      startLatencyFlushTimer();
      return true;
    }
    // A listener whose thread or connection has died is replaced, never reported live.
    dropTap();
  }
  TapCallback callback = [weak = weak_from_this()](const TapEvent& event) {
    auto self = weak.lock();
    return self ? self->handleTapEvent(event) : false;
  };
  TapCreation creation = env_.tapFactory ? env_.tapFactory(std::move(callback)) : TapCreation{};
  if (!creation.tap) {
    log(Level::warning, "hotkey.tap.create_failed",
        "Failed to create X11 key listener — the X11 session offers no global key listening",
        {{"failure", creation.failure}});
    return false;
  }
  {
    std::lock_guard lock(tapStateLock_);
    eventTap_ = creation.tap;
  }
  bool suspended = false;
  {
    std::lock_guard lock(stateLock_);
    keyStateTap_ = creation.tap;
    suspended = isSuspended_;
  }
  creation.tap->setSuspended(suspended);
  creation.tap->setBindings(bindings);
  armStallWatchdog();
  startLatencyFlushTimer();
  log(Level::info, "hotkey.tap.active", "X11 key listener active on dedicated thread (stall watchdog armed)");
  return true;
}

void HotkeyManager::stopListening() {
  stopStallWatchdog();
  {
    std::lock_guard lock(tapStateLock_);
    if (tapLatencyFlushTimer_) tapLatencyFlushTimer_->invalidate();
    tapLatencyFlushTimer_.reset();
  }
  flushLatencyHistogram("tap_stop");
  {
    std::lock_guard lock(stateLock_);
    resetKeyState();
  }
  auto tap = currentTap();
  if (!tap) return;
  tap->setEnabled(false);
  dropTap();
  log(Level::info, "hotkey.tap.stopped", "X11 key listener stopped");
}

bool HotkeyManager::canCreateEventTap(const HotkeyEventTapFactory& factory) {
  if (!factory) return false;
  TapCreation creation = factory([](const TapEvent&) { return false; });
  if (!creation.tap) return false;
  creation.tap->invalidate();
  return true;
}

// The tap is told outside the state lock: it waits for its thread, whose callback takes that lock.
void HotkeyManager::suspend() {
  {
    std::lock_guard lock(stateLock_);
    ++suspendCount_;
    isSuspended_ = true;
    resetKeyState();
  }
  if (auto tap = currentTap()) tap->setSuspended(true);
}

void HotkeyManager::resume() {
  {
    std::lock_guard lock(stateLock_);
    suspendCount_ = std::max<std::int64_t>(0, suspendCount_ - 1);
    if (suspendCount_ != 0) return;
    isSuspended_ = false;
  }
  if (auto tap = currentTap()) tap->setSuspended(false);
}

bool HotkeyManager::handleTapEvent(const TapEvent& event) {
  if (event.kind != TapEvent::Kind::key) {
    handleSystemDisable(event.kind);
    return false;
  }
  const auto start = clock_.monotonicNow();
  const bool review = reviewHotkeysActive_.load();
  const bool primary = primaryActionHotkeysActive_.load();
  const bool toggle = toggleRecordingActive_.load();
  ProcessResult result;
  {
    std::lock_guard lock(stateLock_);
    result = processKeyEvent(event.key, review, primary, toggle);
  }
  deliverCallbackActions(result.notices);
  const auto elapsed = clock_.monotonicNow() - start;
  recordCallbackLatency(std::chrono::duration<double, std::milli>(elapsed).count());
  if (elapsed > kCallbackTimeLimit) handleSystemDisable(TapEvent::Kind::disabledByTimeout);
  return result.swallow;
}

void HotkeyManager::handleSystemDisable(TapEvent::Kind kind) {
  const bool timeout = kind == TapEvent::Kind::disabledByTimeout;
  std::vector<CallbackAction> notices;
  {
    std::lock_guard lock(stateLock_);
    forceReleaseStuckTriggers(timeout ? "timeout" : "user_input", notices);
  }
  deliverCallbackActions(notices);
  if (timeout) {
    enterProtectiveDisable("timeout", false, true);
  } else {
    auto [count, repeated] = recordUserInputDisable(clock_.now());
    if (repeated) {
      enterProtectiveDisable("user_input_repeated", false, true);
    } else {
      reenableAfterTransientDisable("user_input", count, 120);
    }
  }
  std::lock_guard lock(stateLock_);
  resetKeyState();
}

void HotkeyManager::forceReleaseStuckTriggers(std::string_view reason, std::vector<CallbackAction>& notices) {
  if (!triggerKeyIsDown_ || promotionActivated_ || !activeAction_) return;
  auto binding = bindings_.find(*activeAction_);
  if (binding == bindings_.end()) return;
  if (binding->second.kind.isModifierOnly()) {
    auto flag = ShortcutBinding::modifierFlag(binding->second.kind.keyCode());
    if (flag && keyStateTap_ && (keyStateTap_->heldModifierFlags() & *flag) != 0) return;
  }
  const HotkeyAction action = *activeAction_;
  notices.emplace_back(notice::DiagnosticLogEntry{
      Level::warning,
      "hotkey.tap.disable_recovery",
      "Force-releasing stuck trigger after X11 key listener disable",
      {{"action", std::string{foundation::wireValue(action)}}, {"disableReason", std::string{reason}}}});
  releaseActiveTrigger(notices);
  notices.emplace_back(notice::TapTimeoutRecovery{action});
}

void HotkeyManager::releaseActiveTrigger(std::vector<CallbackAction>& notices) {
  if (!triggerKeyIsDown_ || !activeAction_) return;
  triggerMustStayAlone_ = false;
  triggerKeyIsDown_ = false;
  comboActive_ = false;
  requiredModifiersWereHeld_ = false;
  if (!promotionActivated_) notices.emplace_back(notice::HotkeyUp{*activeAction_});
  promotionActivated_ = false;
  activeAction_.reset();
}

bool HotkeyManager::triggerKeyIsDown() const {
  std::lock_guard lock(stateLock_);
  return triggerKeyIsDown_;
}

void HotkeyManager::resetKeyStateUnderLock() {
  std::lock_guard lock(stateLock_);
  resetKeyState();
}

void HotkeyManager::resetKeyState() {
  activeAction_.reset();
  triggerKeyIsDown_ = false;
  promotionActivated_ = false;
  comboActive_ = false;
  requiredModifiersWereHeld_ = false;
  activeModifierKeyCodes_.clear();
  cancelDelayedPress(fnDebounce_);
  cancelDelayedPress(aloneHold_);
  triggerMustStayAlone_ = false;
}

void HotkeyManager::deliverCallbackActions(const std::vector<CallbackAction>& notices) {
  // Only the one handler a notice needs is copied out of the state lock.
  auto handler = [this](auto Handlers::*field) {
    std::lock_guard lock(stateLock_);
    return handlers_.*field;
  };
  for (const auto& action : notices) {
    std::visit(
        Overloaded{
            [&](const notice::DiagnosticLogEntry& n) { log(n.level, n.eventCode, n.message, n.metadata); },
            [&](const notice::HotkeyDown& n) {
              callIfSet(handler(&Handlers::onHotkeyDown), n.action, n.promotionHeld);
            },
            [&](const notice::HotkeyUp& n) { callIfSet(handler(&Handlers::onHotkeyUp), n.action); },
            [&](const notice::HotkeyCancelled& n) {
              callIfSet(handler(&Handlers::onHotkeyCancelled), n.action);
            },
            [&](const notice::HotkeyTapped& n) { callIfSet(handler(&Handlers::onHotkeyTapped), n.action); },
            [&](const notice::PromotionKeyDown& n) {
              callIfSet(handler(&Handlers::onPromotionKeyDown), n.action);
            },
            [&](const notice::ReviewSelectionMove& n) {
              callIfSet(handler(&Handlers::onReviewSelectionMove), n.step);
            },
            [&](const notice::TapTimeoutRecovery& n) {
              callIfSet(handler(&Handlers::onTapTimeoutRecovery), n.action);
            },
            [&](const notice::TapProtectiveDisable& n) {
              callIfSet(handler(&Handlers::onTapProtectiveDisable), n.info);
            },
            [&](const notice::PromoteToCommand&) { callIfSet(handler(&Handlers::onPromoteToCommand)); },
            [&](const notice::EscapePressed&) { callIfSet(handler(&Handlers::onEscapePressed)); },
            [&](const notice::ReviewConfirmPressed&) {
              callIfSet(handler(&Handlers::onReviewConfirmPressed));
            },
            [&](const notice::StallWatchdogRecovery&) {
              callIfSet(handler(&Handlers::onStallWatchdogRecovery));
            },
            [&](const notice::TapProtectiveAutoResumeReady&) {
              callIfSet(handler(&Handlers::onTapProtectiveAutoResumeReady));
            },
        },
        action);
  }
}

void HotkeyManager::postToOwner(CallbackAction notice) {
  env_.main.post([weak = weak_from_this(), notice = std::move(notice)] {
    if (auto self = weak.lock()) self->deliverCallbackActions({notice});
  });
}

void HotkeyManager::startLatencyFlushTimer() {
  std::lock_guard lock(tapStateLock_);
  if (tapLatencyFlushTimer_ && tapLatencyFlushTimer_->isValid()) return;
  tapLatencyFlushTimer_ =
      env_.metricsQueue.scheduleRepeating(kLatencyFlushInterval, [weak = weak_from_this()](runtime::Timer&) {
        if (auto self = weak.lock()) self->flushLatencyHistogram("periodic");
      });
}

void HotkeyManager::recordCallbackLatency(double milliseconds) {
  std::lock_guard lock(tapLatencyLock_);
  tapLatencyBuckets_.record(milliseconds);
}

void HotkeyManager::flushLatencyHistogram(std::string_view reason) {
  TapLatencyBuckets buckets;
  {
    std::lock_guard lock(tapLatencyLock_);
    buckets = std::exchange(tapLatencyBuckets_, TapLatencyBuckets{});
  }
  if (buckets.total() == 0) return;
  log(buckets.level(), "hotkey.tap.latency_histogram", "X11 key listener callback latency histogram",
      buckets.metadata(reason));
}

}  // namespace tavrin::shortcuts
