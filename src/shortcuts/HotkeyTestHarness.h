#pragma once
// Test rig for the hotkey manager: virtual time shared by the main executor, the watchdog queue
// and the metrics queue; a fake listener; every notice and log record written down as text.
// Test thread only.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/VirtualExecutor.h"
#include "shortcuts/FakeHotkeyEventTap.h"
#include "shortcuts/HotkeyManager.h"

namespace tavrin::shortcuts {

// Presses and releases keys by their codes, giving events whose flags follow the held keys.
class TestKeyboard {
 public:
  KeyEvent press(KeyCode key) {
    held_.insert(key);
    return {KeyEventType::flagsChanged, key, flags()};
  }
  KeyEvent release(KeyCode key) {
    held_.erase(key);
    return {KeyEventType::flagsChanged, key, flags()};
  }
  // A release the listener never saw.
  void lose(KeyCode key) { held_.erase(key); }
  KeyEvent down(KeyCode key) const { return {KeyEventType::keyDown, key, flags()}; }
  KeyEvent up(KeyCode key) const { return {KeyEventType::keyUp, key, flags()}; }
  const std::set<KeyCode>& held() const { return held_; }

 private:
  ModifierFlags flags() const {
    ModifierFlags flags = 0;
    for (KeyCode key : held_) flags |= ShortcutBinding::modifierFlag(key).value_or(0);
    return flags;
  }
  std::set<KeyCode> held_;
};

struct LoggedRecord {
  std::string eventCode;
  std::string message;
  foundation::DiagnosticLog::Metadata metadata;
};

class HotkeyTestHarness {
 public:
  HotkeyTestHarness()
      : main(clock),
        watchdog(clock),
        metrics(clock),
        manager(HotkeyManager::create(
            {main, watchdog, metrics, taps.factory(),
             [this](auto, std::string_view code, std::string_view message, const auto& metadata) {
               records.push_back({std::string{code}, std::string{message}, metadata});
               notices.push_back("log:" + std::string{code});
             },
             sampler})) {
    HotkeyManager::Handlers handlers;
    handlers.onHotkeyDown = [this](HotkeyAction a, bool promo) {
      note("down(" + name(a) + (promo ? ",true)" : ",false)"));
    };
    handlers.onHotkeyUp = [this](HotkeyAction a) { note("up(" + name(a) + ")"); };
    handlers.onHotkeyCancelled = [this](HotkeyAction a) { note("cancel(" + name(a) + ")"); };
    handlers.onHotkeyTapped = [this](HotkeyAction a) { note("tap(" + name(a) + ")"); };
    handlers.onPromotionKeyDown = [this](HotkeyAction a) { note("promo(" + name(a) + ")"); };
    handlers.onReviewSelectionMove = [this](int step) { note("move(" + std::to_string(step) + ")"); };
    handlers.onTapTimeoutRecovery = [this](HotkeyAction a) { note("recovery(" + name(a) + ")"); };
    handlers.onTapProtectiveDisable = [this](const TapProtectiveDisableInfo& i) {
      note("pause(" + i.reason + ")");
    };
    handlers.onPromoteToCommand = [this] { note("promote"); };
    handlers.onEscapePressed = [this] { note("escape"); };
    handlers.onReviewConfirmPressed = [this] { note("confirm"); };
    handlers.onStallWatchdogRecovery = [this] { note("stallRecovery"); };
    handlers.onTapProtectiveAutoResumeReady = [this] { note("autoResume"); };
    manager->setHandlers(std::move(handlers));
  }

  static std::string name(HotkeyAction action) { return std::string{foundation::wireValue(action)}; }
  void note(std::string text) { notices.push_back(std::move(text)); }

  // The notices since the last call, joined by spaces.
  std::string takeNotices() {
    std::string text;
    for (const auto& n : notices) text += (text.empty() ? "" : " ") + n;
    notices.clear();
    return text;
  }
  std::vector<std::string> takeLogCodes() {
    std::vector<std::string> codes;
    for (const auto& r : records) codes.push_back(r.eventCode);
    records.clear();
    return codes;
  }

  // Moves virtual time in small steps; a stalled main executor runs nothing.
  void advance(runtime::Duration duration, bool mainStalled = false) {
    const runtime::Duration step = std::chrono::milliseconds{5};
    for (runtime::Duration done{0}; done < duration; done += step) {
      runtime::VirtualExecutor& driver = mainStalled ? watchdog : main;
      driver.advance(step);
      if (!mainStalled) main.advance(runtime::Duration{0});
      watchdog.advance(runtime::Duration{0});
      metrics.advance(runtime::Duration{0});
    }
  }
  void runReady() {
    main.runUntilIdle();
    watchdog.runUntilIdle();
    metrics.runUntilIdle();
  }

  FakeHotkeyEventTap& tap() { return *taps.last; }

  class Sampler final : public StackSampler {
   public:
    void registerMainThread() override { registered = true; }
    std::vector<std::string> captureMainThreadBacktrace(int) override { return {"0 tavrin frame + 4"}; }
    bool registered = false;
  };

  runtime::ManualClock clock;
  runtime::VirtualExecutor main;
  runtime::VirtualExecutor watchdog;
  runtime::VirtualExecutor metrics;
  FakeHotkeyEventTapFactory taps;
  std::shared_ptr<Sampler> sampler = std::make_shared<Sampler>();
  std::vector<std::string> notices;
  std::vector<LoggedRecord> records;
  std::shared_ptr<HotkeyManager> manager;
};

}  // namespace tavrin::shortcuts
