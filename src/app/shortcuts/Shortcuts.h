#pragma once
// The user's global shortcuts: the bindings the settings show, their validation into the table
// the key listener acts on and its installation, a recorded shortcut the user confirmed, the
// reset, the nested pause while a shortcut is recorded, the hands-free shortcut in force and
// the context flags the listener reads. It owns the hotkey manager (with its queues) and the
// shortcut settings store; what it reads of Ask, the pill and the recording comes through
// ShortcutsNeighbours. Main executor only; the hotkey manager takes its own lock for the swap.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  };
  Shortcuts(Services services, ShortcutsNeighbours& neighbours);
  ~Shortcuts();
  Shortcuts(const Shortcuts&) = delete;
  Shortcuts& operator=(const Shortcuts&) = delete;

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

 private:
  void logInfo(std::string_view eventCode, std::string_view message,
               const foundation::DiagnosticLog::Metadata& metadata = {}) const;
  void logWarning(std::string_view eventCode, std::string_view message,
                  const foundation::DiagnosticLog::Metadata& metadata = {}) const;

  ShortcutsNeighbours& neighbours_;
  foundation::LogWriter log_;
  std::shared_ptr<shortcuts::ShortcutSettingsStore> store_;
  // The manager goes before the queues it runs on.
  std::unique_ptr<runtime::SerialQueue> hotkeyWatchdogQueue_;
  std::unique_ptr<runtime::SerialQueue> hotkeyMetricsQueue_;
  std::shared_ptr<shortcuts::HotkeyManager> hotkeyManager_;
};

}  // namespace tavrin::app
