#pragma once
// Watches every key event of the login session through a key listener on a thread of its own
// (HotkeyEventTap), recognises the dictate, Ask and hands-free shortcuts and tells its owner when
// one goes down or up; protects the keyboard from a slow callback or a stalled main thread by
// pausing itself. Every public operation may be called from any thread (the owner uses the main
// executor); key processing runs on the tap's thread. Handlers are called outside every lock,
// on the thread that produced the notice, and must return at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DiagnosticLog.h"
#include "runtime/Executor.h"
#include "shortcuts/CallbackAction.h"
#include "shortcuts/HotkeyEventTap.h"
#include "shortcuts/ShortcutBinding.h"
#include "shortcuts/StackSampler.h"
#include "shortcuts/TapLatencyBuckets.h"
#include "shortcuts/TapProtectiveDisableInfo.h"

namespace tavrin::shortcuts {

// Writes the hotkey manager's records to the diagnostic log, category "hotkey".
HotkeyLogWriter diagnosticLogWriter(std::shared_ptr<foundation::DiagnosticLog> log);

class HotkeyManager final : public std::enable_shared_from_this<HotkeyManager> {
 public:
  using TapProtectiveDisableInfo = shortcuts::TapProtectiveDisableInfo;
  enum class TapRecoveryResult { alreadyEnabled, reEnabled, suppressed, tapMissing };

  struct Environment {
    runtime::Executor& main;
    // Serial queues of their own for the stall watchdog and the latency flush.
    runtime::Executor& watchdogQueue;
    runtime::Executor& metricsQueue;
    HotkeyEventTapFactory tapFactory;
    HotkeyLogWriter log;
    // Samples the main thread's stack during a stall; none: stalls are handled without samples.
    std::shared_ptr<StackSampler> sampler;
  };

  struct Handlers {
    std::function<void(HotkeyAction, bool promotionHeld)> onHotkeyDown;
    std::function<void(HotkeyAction)> onHotkeyUp;
    std::function<void(HotkeyAction)> onHotkeyCancelled;
    std::function<void(HotkeyAction)> onHotkeyTapped;
    std::function<void(HotkeyAction)> onPromotionKeyDown;
    std::function<void(int step)> onReviewSelectionMove;
    std::function<void(HotkeyAction)> onTapTimeoutRecovery;
    std::function<void(const TapProtectiveDisableInfo&)> onTapProtectiveDisable;
    std::function<void()> onPromoteToCommand;
    std::function<void()> onEscapePressed;
    std::function<void()> onReviewConfirmPressed;
    std::function<void()> onStallWatchdogRecovery;
    std::function<void()> onTapProtectiveAutoResumeReady;
  };

  static constexpr KeyCode escapeKeyCode = keyCodes::escape;
  static constexpr KeyCode returnKeyCode = keyCodes::returnKey;
  static constexpr KeyCode keypadEnterKeyCode = keyCodes::keypadEnter;
  static constexpr KeyCode upArrowKeyCode = keyCodes::upArrow;
  static constexpr KeyCode downArrowKeyCode = keyCodes::downArrow;

  static std::shared_ptr<HotkeyManager> create(Environment environment);
  ~HotkeyManager();
  HotkeyManager(const HotkeyManager&) = delete;
  HotkeyManager& operator=(const HotkeyManager&) = delete;

  // Owner set-up, under the state lock.
  void setHandlers(Handlers handlers);
  void setPromotionKeyCode(KeyCode keyCode);
  // Replaces the installed shortcuts without touching the trigger state (a shortcut change).
  void setBindings(std::map<HotkeyAction, ShortcutBinding> bindings);

  // Installs the bindings and makes sure a working listener exists; true when the shortcuts are live.
  bool startListening(std::map<HotkeyAction, ShortcutBinding> bindings);
  void stopListening();
  // Probes whether a listener can be made at all; leaves nothing installed.
  static bool canCreateEventTap(const HotkeyEventTapFactory& factory);
  // While a shortcut is recorded: every key passes and the listener gives up its grabs. Pauses
  // nest; the last resume takes the grabs again before it returns.
  void suspend();
  void resume();

  bool toggleRecordingActive() const { return toggleRecordingActive_.load(); }
  void setToggleRecordingActive(bool active) { toggleRecordingActive_.store(active); }
  bool reviewHotkeysActive() const { return reviewHotkeysActive_.load(); }
  void setReviewHotkeysActive(bool active) { reviewHotkeysActive_.store(active); }
  bool primaryActionHotkeysActive() const { return primaryActionHotkeysActive_.load(); }
  void setPrimaryActionHotkeysActive(bool active) { primaryActionHotkeysActive_.store(active); }
  // Whether the trigger key of the shortcut in progress is held; the capture start reads it
  // to learn that a push-to-talk key went up. Takes the state lock.
  bool triggerKeyIsDown() const;

  // Tap health.
  TapRecoveryResult reenableTapAfterDisable();
  void reenableAfterTransientDisable(std::string_view reason, std::int64_t recentDisableCount,
                                     double windowSeconds);
  struct UserInputDisableCount {
    std::int64_t count;
    bool repeated;
  };
  UserInputDisableCount recordUserInputDisable(runtime::WallTime now);
  // Forgets every key held and every trigger in progress (before a protective pause the
  // owner decides on); takes the state lock.
  void resetKeyStateUnderLock();
  TapProtectiveDisableInfo enterProtectiveDisable(std::string reason, bool requiresRestart, bool notifyOwner);
  TapRecoveryResult resumeAfterProtectivePause(bool automatic);
  void evaluateAutoResume(std::int64_t healthyPingCount, runtime::WallTime now);
  void deferAutoResume();
  std::optional<TapProtectiveDisableInfo> protectiveDisableInfo() const;

  // Stall watchdog.
  void armStallWatchdog();
  void stopStallWatchdog();
  struct StallCount {
    std::int64_t count;
    bool repeated;
  };
  StallCount recordStall(runtime::WallTime now);

  // Callback latency histogram.
  void startLatencyFlushTimer();
  void flushLatencyHistogram(std::string_view reason);
  void recordCallbackLatency(double milliseconds);

  // The listener's callback, on the tap's thread; answers whether to swallow the event.
  bool handleTapEvent(const TapEvent& event);

  // A callback slower than this counts as the listener timing out.
  static constexpr runtime::Duration kCallbackTimeLimit = std::chrono::seconds{1};
  static constexpr runtime::Duration kFnDebounce = std::chrono::milliseconds{75};
  // How long a single-modifier Ask key is held alone before its press counts; released alone
  // sooner, it counts at its release. A key the layout makes AltGr counts only at its release,
  // as a tap (HotkeyTapped).
  static constexpr runtime::Duration kAloneHold = std::chrono::milliseconds{250};
  static constexpr runtime::Duration kWatchdogInterval = std::chrono::seconds{2};
  static constexpr runtime::Duration kWatchdogTimeout = std::chrono::seconds{3};
  static constexpr runtime::Duration kLatencyFlushInterval = std::chrono::seconds{30};

 private:
  explicit HotkeyManager(Environment environment);

  struct ProcessResult {
    bool swallow = false;
    std::vector<CallbackAction> notices;
  };

  // Key processing; all under stateLock_.
  ProcessResult processKeyEvent(const KeyEvent& event, bool reviewActive, bool primaryActive,
                                bool toggleActive);
  void updateHeldModifierKeyCodes(const KeyEvent& event);
  bool isOwnKeyPressed(const KeyEvent& event) const;
  bool isModifierKeyDown(KeyCode key, const KeyEvent& event);
  bool allModifiersDown(const ShortcutBinding& binding, const KeyEvent& event);
  bool isBindingPressed(const ShortcutBinding& binding, const KeyEvent& event);
  bool handleBindingEvent(const ShortcutBinding& binding, const KeyEvent& event, bool toggleActive,
                          std::vector<CallbackAction>& notices);
  bool handleChordEvent(const ShortcutBinding& binding, const KeyEvent& event,
                        std::vector<CallbackAction>& notices);
  bool handleComboEvent(const ShortcutBinding& binding, const KeyEvent& event,
                        std::vector<CallbackAction>& notices);
  bool handleSingleModifierEvent(const ShortcutBinding& binding, const KeyEvent& event, bool toggleActive,
                                 std::vector<CallbackAction>& notices);
  // The active action's trigger goes down (a single modifier's after its press, a debounce or
  // a hold alone, latched when the promotion key was held).
  void startTrigger(bool combo, std::vector<CallbackAction>& notices, bool promotionHeld = false);
  // A single-modifier press whose trigger starts a moment later, unless cancelled first: the
  // Fn debounce, and the hold of an Ask key that must be pressed alone (without a delay, as on
  // a layout's AltGr, it waits for its release).
  struct DelayedPress {
    std::optional<runtime::Timer> workItem;
    std::optional<HotkeyAction> pendingAction;
    bool pendingPromotion = false;
    std::uint64_t generation = 0;
    KeyCode key = 0;
  };
  void scheduleDelayedPress(DelayedPress HotkeyManager::*press, std::optional<runtime::Duration> delay,
                            KeyCode key, bool promotionHeld);
  void cancelDelayedPress(DelayedPress& press);
  void fireDelayedPress(DelayedPress HotkeyManager::*press, std::uint64_t generation);
  // A single-modifier Ask key counts only pressed and released alone: its press waits
  // (kAloneHold, or its release), another key's press drops it or cancels its trigger.
  bool handleAloneKeyEvent(const KeyEvent& event, std::vector<CallbackAction>& notices);
  bool isAnotherKeyPress(const KeyEvent& event, KeyCode key) const;
  void releaseActiveTrigger(std::vector<CallbackAction>& notices);
  void forceReleaseStuckTriggers(std::string_view reason, std::vector<CallbackAction>& notices);
  void resetKeyState();

  void deliverCallbackActions(const std::vector<CallbackAction>& notices);
  void postToOwner(CallbackAction notice);
  void log(foundation::DiagnosticLog::Level level, std::string_view eventCode, std::string_view message,
           const foundation::DiagnosticLog::Metadata& metadata = {}) const;
  std::shared_ptr<HotkeyEventTap> currentTap() const;
  bool tapUsable() const;
  void dropTap();
  void handleSystemDisable(TapEvent::Kind kind);

  void checkMainThreadHealth();
  void finishPing(std::uint64_t ping, bool answered, bool tapWasUsable);
  void handleStall(bool tapWasUsable);
  void continueStall(int nextSample, bool tapWasUsable);
  void handleAnsweredPing();
  void sampleMainThreadBacktrace(int sampleIndex);
  void deliverStallWatchdogRecovery();

  Environment env_;
  const runtime::Clock& clock_;

  mutable std::mutex stateLock_;
  KeyCode promotionKeyCode_ = keyCodes::rightOption;  // guarded by stateLock_
  std::map<HotkeyAction, ShortcutBinding> bindings_;  // guarded by stateLock_
  std::optional<HotkeyAction> activeAction_;          // guarded by stateLock_
  bool triggerKeyIsDown_ = false;                     // guarded by stateLock_
  bool promotionActivated_ = false;                   // guarded by stateLock_
  bool comboActive_ = false;                          // guarded by stateLock_
  bool requiredModifiersWereHeld_ = false;            // guarded by stateLock_
  std::set<KeyCode> activeModifierKeyCodes_;          // guarded by stateLock_
  bool isSuspended_ = false;                          // guarded by stateLock_
  std::int64_t suspendCount_ = 0;                     // guarded by stateLock_
  DelayedPress fnDebounce_;                           // guarded by stateLock_
  DelayedPress aloneHold_;                            // guarded by stateLock_
  bool triggerMustStayAlone_ = false;                 // guarded by stateLock_
  Handlers handlers_;                                 // guarded by stateLock_
  std::shared_ptr<HotkeyEventTap> keyStateTap_;       // guarded by stateLock_

  mutable std::mutex tapStateLock_;
  std::shared_ptr<HotkeyEventTap> eventTap_;                          // guarded by tapStateLock_
  bool tapDisabledByStallWatchdog_ = false;                           // guarded by tapStateLock_
  std::optional<TapProtectiveDisableInfo> tapProtectiveDisableInfo_;  // guarded by tapStateLock_
  std::vector<runtime::WallTime> tapProtectiveDisableTimestamps_;     // guarded by tapStateLock_
  std::vector<runtime::WallTime> tapUserInputDisableTimestamps_;      // guarded by tapStateLock_
  std::vector<runtime::WallTime> stallWatchdogTimeoutTimestamps_;     // guarded by tapStateLock_
  std::int64_t healthyPingStreak_ = 0;                                // guarded by tapStateLock_
  bool autoResumeInFlight_ = false;                                   // guarded by tapStateLock_
  std::optional<runtime::Timer> stallWatchdog_;                       // guarded by tapStateLock_
  std::optional<runtime::Timer> tapLatencyFlushTimer_;                // guarded by tapStateLock_

  std::uint64_t pingSerial_ = 0;  // guarded by tapStateLock_
  bool pingInFlight_ = false;     // guarded by tapStateLock_

  mutable std::mutex tapLatencyLock_;
  TapLatencyBuckets tapLatencyBuckets_;  // guarded by tapLatencyLock_

  std::atomic<bool> toggleRecordingActive_{false};
  std::atomic<bool> reviewHotkeysActive_{false};
  std::atomic<bool> primaryActionHotkeysActive_{false};
};

}  // namespace tavrin::shortcuts
