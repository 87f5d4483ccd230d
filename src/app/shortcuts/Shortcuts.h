#pragma once
// The user's global shortcuts: the bindings the settings show, their validation into the table
// the key listener acts on and its installation, a recorded shortcut the user confirmed, the
// reset, the nested pause while a shortcut is recorded, the hands-free shortcut in force and
// the context flags the listener reads. It runs the key listener (its probe, start, stop and
// re-arm, and its reports) and the listener's protective pause, with the published
// `hotkeyProtectionState` and its resume. It owns the hotkey manager (with its queues), the
// listener's tap factory and the shortcut settings store, and shows its notices and cards
// through the pill presenter. Through ShortcutsNeighbours it reads Ask, the recording and
// memory pressure, hands the listener's reports to the session's handlers, and asks for a
// process snapshot, the input access and a readiness refresh. Main executor only; the hotkey
// manager takes its own lock for the swap, and the listener's reports reach this object on the
// main executor through the handle its owner sets (setLifetime).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/HotkeyProtectionState.h"
#include "foundation/EventLog.h"
#include "foundation/LogWriter.h"
#include "runtime/Executor.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/SerialQueue.h"
#include "shortcuts/HandsFreeShortcutMode.h"
#include "shortcuts/HotkeyManager.h"
#include "shortcuts/ShortcutBinding.h"
#include "shortcuts/ShortcutConflictEvaluation.h"
#include "shortcuts/ShortcutSettingsStore.h"

namespace tavrin::app {

class PillPresenter;
class ShortcutsNeighbours;

class Shortcuts final {
  runtime::RunLoop& main_;

 public:
  struct Services {
    runtime::RunLoop& main;
    // Runs the hotkey manager's watchdog and metrics queues.
    runtime::Executor& background;
    std::shared_ptr<shortcuts::ShortcutSettingsStore> store;
    shortcuts::HotkeyEventTapFactory tapFactory;
    shortcuts::HotkeyLogWriter hotkeyLog;
    std::shared_ptr<shortcuts::StackSampler> sampler;
    foundation::LogWriter log;
    // The listener's notices and cards.
    PillPresenter& pill;
  };
  Shortcuts(Services services, ShortcutsNeighbours& neighbours);
  ~Shortcuts();
  Shortcuts(const Shortcuts&) = delete;
  Shortcuts& operator=(const Shortcuts&) = delete;
  // The handle the listener's reports hold; they are dropped once the owner is gone.
  void setLifetime(std::weak_ptr<Shortcuts> self) { self_ = std::move(self); }

  // ---- Published (written only here).
  runtime::Published<shortcuts::ShortcutBinding> shortcutBinding{
      main_, shortcuts::ShortcutSettingsStore::defaultDictateBinding()};
  runtime::Published<shortcuts::ShortcutBinding> commandShortcutBinding{
      main_, shortcuts::ShortcutSettingsStore::defaultCommandBinding()};
  runtime::Published<shortcuts::HandsFreeShortcutMode> handsFreeMode{
      main_, shortcuts::HandsFreeShortcutMode::linked};
  runtime::Published<shortcuts::ShortcutBinding> promotionBinding{
      main_, shortcuts::ShortcutSettingsStore::defaultPromotionBinding()};
  runtime::Published<std::optional<shortcuts::ShortcutBinding>> customHandsFreeBinding{main_, std::nullopt};

  shortcuts::ShortcutSettingsStore& shortcutSettingsStore() const { return *store_; }
  shortcuts::HotkeyManager& hotkeyManager() const { return *hotkeyManager_; }

  // Loads the stored bindings; a custom hands-free mode without its binding falls back to linked.
  void hydrateShortcutBindings();
  // The bindings the key listener acts on: blocked ones are left out and logged; nothing
  // stored or published changes.
  std::map<shortcuts::HotkeyAction, shortcuts::ShortcutBinding> validateShortcutBindings();
  shortcuts::ShortcutValidationContext makeShortcutValidationContext() const;
  // Validates and hands the table to the hotkey manager, forgetting the keys held.
  void installShortcutBindings();
  // A recorded shortcut the user confirmed: published, stored and installed.
  void updateDictateShortcut(const shortcuts::ShortcutBinding& binding);
  void updateAskShortcut(const shortcuts::ShortcutBinding& binding);
  void updateHandsFreeShortcut(const shortcuts::ShortcutBinding& binding);
  void resetAllShortcuts();
  // Pauses nest: each shortcut row that starts recording pauses, and each confirm or
  // cancel resumes once; the listener acts on shortcuts again after the last resume.
  void suspendHotkeysForCapture();
  void resumeHotkeysAfterCapture();

  // ---- The hands-free shortcut.
  std::optional<shortcuts::ShortcutBinding> customHandsFreeBindingIfCustom() const;
  std::string handsFreeDisplayText() const;
  std::optional<shortcuts::ShortcutBinding> deriveLinkedHandsFreeBinding(
      const shortcuts::ShortcutKind& dictationKind) const;
  // The hands-free shortcut in force: derived in linked mode, the custom one otherwise.
  std::optional<shortcuts::ShortcutBinding> effectiveHandsFreeBinding() const;
  // What the shortcut settings show for the linked hands-free shortcut.
  std::string linkedHandsFreeDisplayText() const;

  // ---- Context flags of the key listener.
  // The review shortcuts are live only while an answer card is shown and the pill has focus.
  void updateHotkeyContextFlags();
  void syncToggleRecordingFlag();

  // ---- The key listener.
  using TapRecoveryResult = shortcuts::HotkeyManager::TapRecoveryResult;
  // Whether the listener runs and acts on the shortcuts.
  bool hotkeyActive() const { return hotkeyActive_; }
  // The listener's probe: a listener could start now.
  bool canCreateHotkeyEventTap() const;
  // Starts the listener with the validated bindings, then refreshes readiness; a listener that
  // starts proves the input access.
  void startHotkeyListener();
  void stopHotkeyListener();
  // Each report of the listener posts to the main executor and, while this object lives, goes
  // to the session's handler or to the protective pause.
  void installHotkeyHandlers();
  // Re-arms (or reinstalls) the listener, then refreshes readiness.
  TapRecoveryResult rearmHotkeyTap();

  // ---- The protective pause (written only here).
  runtime::Published<std::optional<HotkeyProtectionState>> hotkeyProtectionState{main_, std::nullopt};
  void enterHotkeyProtectiveState(const shortcuts::TapProtectiveDisableInfo& info, std::string_view source);
  void handleTapProtectiveDisable(const shortcuts::TapProtectiveDisableInfo& info);
  // The resume the dashboard's banner and the menu offer, or the automatic one.
  // Never throws; a failure shows in the pill.
  void resumeHotkeysAfterProtectivePause(bool automatic);
  // The listener's judgement that the system is healthy again; waits while memory is short.
  void autoResumeHotkeysIfAllowed();

 private:
  static constexpr std::string_view kShortcutsLogCategory = "hotkey";

  ShortcutsNeighbours& neighbours_;
  PillPresenter& pill_;
  foundation::EventLog log_;
  std::shared_ptr<shortcuts::ShortcutSettingsStore> store_;
  std::weak_ptr<Shortcuts> self_;
  // The listener's probe makes a tap with it; the hotkey manager has its own copy.
  shortcuts::HotkeyEventTapFactory tapFactory_;
  bool hotkeyActive_ = false;
  // The manager goes before the queues it runs on.
  std::unique_ptr<runtime::SerialQueue> hotkeyWatchdogQueue_;
  std::unique_ptr<runtime::SerialQueue> hotkeyMetricsQueue_;
  std::shared_ptr<shortcuts::HotkeyManager> hotkeyManager_;
};

}  // namespace tavrin::app
