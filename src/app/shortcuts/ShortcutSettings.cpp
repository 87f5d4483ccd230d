// The app state's side of the user's shortcuts: validating the stored bindings into the
// table the key listener acts on (blocked ones dropped and logged), storing a newly recorded
// shortcut, switching Ask, resetting every shortcut and pausing the listener while a
// shortcut is recorded. Main executor only; the hotkey manager takes its own lock for the swap.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/pill/PillPresenter.h"
#include "app/settings/SettingsKeys.h"
#include "foundation/JsonEnum.h"
#include "shortcuts/ShortcutConflictEvaluation.h"

namespace tavrin::app {

namespace {

constexpr std::string_view kHotkeyCategory = "hotkey";

using shortcuts::ShortcutBinding;
using shortcuts::ShortcutConflictEvaluation;

std::string display(const ShortcutBinding& binding) { return ShortcutBinding::displayText(binding); }

}  // namespace

shortcuts::ShortcutValidationContext AppState::makeShortcutValidationContext() const {
  return {shortcutBinding.get(), commandShortcutBinding.get(), handsFreeMode.get(),
          customHandsFreeBinding.get(), promotionBinding.get()};
}

std::map<shortcuts::HotkeyAction, ShortcutBinding> AppState::validateShortcutBindings() {
  using shortcuts::HotkeyAction;
  using shortcuts::ShortcutSlot;
  const auto context = makeShortcutValidationContext();
  std::map<HotkeyAction, ShortcutBinding> table;
  // Enters the binding unless its evaluation blocks it, which is logged instead.
  const auto admit = [&](HotkeyAction action, const ShortcutBinding& binding,
                         const ShortcutConflictEvaluation& evaluation, std::string_view label) {
    if (evaluation.severity != ShortcutConflictEvaluation::Severity::blocked) {
      table.emplace(action, binding);
      return;
    }
    logWarning("hotkey.binding.dropped",
               "Dropped " + std::string(label) + " binding: " + evaluation.message.value_or("blocked"),
               kHotkeyCategory);
  };
  admit(HotkeyAction::dictate, context.dictate,
        ShortcutConflictEvaluation::evaluateBaseRules(context.dictate), "dictate");
  if (commandModeEnabled.get() && !askShortcutOffForMissingAccountService())
    admit(HotkeyAction::command, context.command,
          ShortcutConflictEvaluation::evaluate(context.command, ShortcutSlot::command, context), "command");
  if (context.handsFreeMode == shortcuts::HandsFreeShortcutMode::custom && context.customHandsFree)
    admit(HotkeyAction::handsFree, *context.customHandsFree,
          ShortcutConflictEvaluation::evaluate(*context.customHandsFree, ShortcutSlot::customHandsFree,
                                               context),
          "hands-free");
  return table;
}

bool AppState::askShortcutOffForMissingAccountService() const {
  return !account().tavrinAppConfig() &&
         defaults().boolean(settings_keys::kAskAccountServiceExplained, false);
}

void AppState::explainAskNeedsAccountService() {
  askAccountServiceExplanationOwed = false;
  if (askShortcutOffForMissingAccountService()) return;
  defaults().setBool(settings_keys::kAskAccountServiceExplained, true);
  // Nothing on the card needs a key, and the user may be typing on: the keyboard stays put.
  pillPresenter_->presentPillError(pillErrorForMissingAccountService(), false);
  // Off from now on, so the key (Right Alt, AltGr on many layouts) types its characters again.
  installShortcutBindings();
  logWarning("command.account_service_missing",
             "Ask needs an account service; its shortcut is off until one is set", kHotkeyCategory);
}

void AppState::installShortcutBindings() {
  auto table = validateShortcutBindings();
  hotkeyManager_->setBindings(std::move(table));
  hotkeyManager_->resetKeyStateUnderLock();
}

void AppState::updateDictateShortcut(const ShortcutBinding& binding) {
  shortcutBinding = binding;
  shortcutSettingsStore_->saveDictateBinding(binding);
  installShortcutBindings();
  logInfo("shortcut.updated", "Shortcut binding updated", kHotkeyCategory, {{"display", display(binding)}});
}

void AppState::updateAskShortcut(const ShortcutBinding& binding) {
  commandShortcutBinding = binding;
  shortcutSettingsStore_->saveCommandBinding(binding);
  installShortcutBindings();
  logInfo("command_shortcut.updated", "Ask shortcut updated", kHotkeyCategory,
          {{"display", display(binding)}});
}

void AppState::updateHandsFreeShortcut(const ShortcutBinding& binding) {
  handsFreeMode = shortcuts::HandsFreeShortcutMode::custom;
  customHandsFreeBinding = binding;
  const std::string mode(foundation::wireValue(shortcuts::HandsFreeShortcutMode::custom));
  shortcutSettingsStore_->defaults->setString(shortcutSettingsStore_->handsFreeModeKey, mode);
  shortcutSettingsStore_->saveCustomHandsFreeBinding(binding);
  installShortcutBindings();
  logInfo("hands_free.shortcut_updated", "Hands-free shortcut updated", kHotkeyCategory,
          {{"mode", mode}, {"display", handsFreeDisplayText()}});
}

void AppState::setAskEnabled(bool enabled) {
  if (commandModeEnabled.get() == enabled) return;
  commandModeEnabled = enabled;
  defaults().setBool(settings_keys::kCommandModeEnabled, enabled);
  installShortcutBindings();
  if (!enabled) endAskCaptureOnDisable();
  if (enabled)
    logInfo("command_mode.enabled", "Ask enabled", kHotkeyCategory);
  else
    logInfo("command_mode.disabled", "Ask disabled", kHotkeyCategory);
}

void AppState::endAskCaptureOnDisable() {
  const bool askCapture = activeCaptureIntent ? activeCaptureIntent->isCommandMode : isCommandModeRecording;
  if (!askCapture) return;
  if (state.get() == State::recording) {
    dismissPillErrorOrCancel();
    return;
  }
  if (state.get() != State::transcribing) return;
  // The running pipeline's result is dropped when it arrives, so no Ask hand-off follows.
  ++captureEpoch;
  cancelTranscriptionWatchdog();
  schedulePostCaptureIdleTimers();
  state = State::ready;
  setRecordingMode(RecordingMode::none);
  resetCaptureState(false, true);
  pillPresenter_->publishTransientFeedback(std::nullopt);
  silenceWarningShownAt.reset();
  // The loading card and follow-up state of the dropped turn go too: left, they would keep
  // the Ask key from answering once Ask is on again.
  clearProvisionalAskLoading();
}

void AppState::resetAllShortcuts() {
  using shortcuts::keyCodes::rightCommand;
  using shortcuts::keyCodes::rightOption;
  shortcutBinding = ShortcutBinding::modifierOnly(rightCommand);
  commandShortcutBinding = ShortcutBinding::modifierOnly(rightOption);
  handsFreeMode = shortcuts::HandsFreeShortcutMode::linked;
  promotionBinding = ShortcutBinding::modifierOnly(rightOption);
  customHandsFreeBinding = std::nullopt;

  auto& store = *shortcutSettingsStore_;
  store.saveDictateBinding(shortcutBinding.get());
  store.saveCommandBinding(commandShortcutBinding.get());
  store.defaults->setString(store.handsFreeModeKey,
                            std::string(foundation::wireValue(shortcuts::HandsFreeShortcutMode::linked)));
  store.savePromotionBinding(promotionBinding.get());
  store.defaults->remove(store.customHandsFreeKey);

  hotkeyManager_->setPromotionKeyCode(rightOption);
  installShortcutBindings();
  logInfo("hotkeys.reset", "All shortcuts reset to defaults", kHotkeyCategory,
          {{"pushToTalk", display(shortcutBinding.get())},
           {"command", display(commandShortcutBinding.get())},
           {"handsFree", handsFreeDisplayText()}});
}

std::optional<ShortcutBinding> AppState::customHandsFreeBindingIfCustom() const {
  if (handsFreeMode.get() != shortcuts::HandsFreeShortcutMode::custom) return std::nullopt;
  return customHandsFreeBinding.get();
}

std::string AppState::handsFreeDisplayText() const {
  if (handsFreeMode.get() == shortcuts::HandsFreeShortcutMode::linked) return linkedHandsFreeDisplayText();
  const auto& custom = customHandsFreeBinding.get();
  return custom ? display(*custom) : "Not set";
}

void AppState::suspendHotkeysForCapture() { hotkeyManager_->suspend(); }

void AppState::resumeHotkeysAfterCapture() { hotkeyManager_->resume(); }

}  // namespace tavrin::app
