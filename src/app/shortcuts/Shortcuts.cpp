// The user's shortcuts: validating the stored bindings into the table the key listener acts on
// (blocked ones dropped and logged), storing a newly recorded shortcut, resetting every
// shortcut, pausing the listener while a shortcut is recorded and the listener's context flags.
#include "app/shortcuts/Shortcuts.h"

#include "app/pill/PillPresenter.h"
#include "app/shortcuts/ShortcutsNeighbours.h"
#include "foundation/JsonEnum.h"

namespace tavrin::app {

namespace {

using shortcuts::ShortcutBinding;
using shortcuts::ShortcutConflictEvaluation;

std::string display(const ShortcutBinding& binding) { return ShortcutBinding::displayText(binding); }

}  // namespace

Shortcuts::Shortcuts(Services services, ShortcutsNeighbours& neighbours)
    : main_(services.main),
      neighbours_(neighbours),
      pill_(services.pill),
      log_(std::move(services.log)),
      store_(std::move(services.store)),
      tapFactory_(std::move(services.tapFactory)),
      hotkeyWatchdogQueue_(std::make_unique<runtime::SerialQueue>(services.background)),
      hotkeyMetricsQueue_(std::make_unique<runtime::SerialQueue>(services.background)),
      hotkeyManager_(shortcuts::HotkeyManager::create(shortcuts::HotkeyManager::Environment{
          main_, *hotkeyWatchdogQueue_, *hotkeyMetricsQueue_, tapFactory_, std::move(services.hotkeyLog),
          std::move(services.sampler)})) {}

Shortcuts::~Shortcuts() = default;

void Shortcuts::hydrateShortcutBindings() {
  auto& store = *store_;
  shortcutBinding = store.loadDictateBinding();
  commandShortcutBinding = store.loadCommandBinding();
  // The store reads a missing custom binding as its default; the shortcuts tell the two apart.
  const auto custom = store.defaults->contains(store.customHandsFreeKey)
                          ? std::optional<ShortcutBinding>(store.loadCustomHandsFreeBinding())
                          : std::nullopt;
  handsFreeMode = store.loadHandsFreeMode();
  promotionBinding = store.loadPromotionBinding();
  customHandsFreeBinding = custom;
  // A custom hands-free mode without its binding could never trigger: fall back to linked.
  if (handsFreeMode.get() == shortcuts::HandsFreeShortcutMode::custom && !customHandsFreeBinding.get()) {
    handsFreeMode = shortcuts::HandsFreeShortcutMode::linked;
    store.defaults->setString(store.handsFreeModeKey, "linked");
  }
}

shortcuts::ShortcutValidationContext Shortcuts::makeShortcutValidationContext() const {
  return {shortcutBinding.get(), commandShortcutBinding.get(), handsFreeMode.get(),
          customHandsFreeBinding.get(), promotionBinding.get()};
}

std::map<shortcuts::HotkeyAction, ShortcutBinding> Shortcuts::validateShortcutBindings() {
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
    log_.warning("hotkey.binding.dropped",
                 "Dropped " + std::string(label) + " binding: " + evaluation.message.value_or("blocked"),
                 kShortcutsLogCategory);
  };
  admit(HotkeyAction::dictate, context.dictate,
        ShortcutConflictEvaluation::evaluateBaseRules(context.dictate), "dictate");
  if (neighbours_.isAskShortcutWanted())
    admit(HotkeyAction::command, context.command,
          ShortcutConflictEvaluation::evaluate(context.command, ShortcutSlot::command, context), "command");
  if (context.handsFreeMode == shortcuts::HandsFreeShortcutMode::custom && context.customHandsFree)
    admit(HotkeyAction::handsFree, *context.customHandsFree,
          ShortcutConflictEvaluation::evaluate(*context.customHandsFree, ShortcutSlot::customHandsFree,
                                               context),
          "hands-free");
  return table;
}

void Shortcuts::installShortcutBindings() {
  auto table = validateShortcutBindings();
  hotkeyManager_->setBindings(std::move(table));
  hotkeyManager_->resetKeyStateUnderLock();
}

void Shortcuts::updateDictateShortcut(const ShortcutBinding& binding) {
  shortcutBinding = binding;
  store_->saveDictateBinding(binding);
  installShortcutBindings();
  log_.info("shortcut.updated", "Shortcut binding updated", kShortcutsLogCategory,
            {{"display", display(binding)}});
}

void Shortcuts::updateAskShortcut(const ShortcutBinding& binding) {
  commandShortcutBinding = binding;
  store_->saveCommandBinding(binding);
  installShortcutBindings();
  log_.info("command_shortcut.updated", "Ask shortcut updated", kShortcutsLogCategory,
            {{"display", display(binding)}});
}

void Shortcuts::updateHandsFreeShortcut(const ShortcutBinding& binding) {
  handsFreeMode = shortcuts::HandsFreeShortcutMode::custom;
  customHandsFreeBinding = binding;
  const std::string mode(foundation::wireValue(shortcuts::HandsFreeShortcutMode::custom));
  store_->defaults->setString(store_->handsFreeModeKey, mode);
  store_->saveCustomHandsFreeBinding(binding);
  installShortcutBindings();
  log_.info("hands_free.shortcut_updated", "Hands-free shortcut updated", kShortcutsLogCategory,
            {{"mode", mode}, {"display", handsFreeDisplayText()}});
}

void Shortcuts::resetAllShortcuts() {
  using shortcuts::keyCodes::rightCommand;
  using shortcuts::keyCodes::rightOption;
  shortcutBinding = ShortcutBinding::modifierOnly(rightCommand);
  commandShortcutBinding = ShortcutBinding::modifierOnly(rightOption);
  handsFreeMode = shortcuts::HandsFreeShortcutMode::linked;
  promotionBinding = ShortcutBinding::modifierOnly(rightOption);
  customHandsFreeBinding = std::nullopt;

  auto& store = *store_;
  store.saveDictateBinding(shortcutBinding.get());
  store.saveCommandBinding(commandShortcutBinding.get());
  store.defaults->setString(store.handsFreeModeKey,
                            std::string(foundation::wireValue(shortcuts::HandsFreeShortcutMode::linked)));
  store.savePromotionBinding(promotionBinding.get());
  store.defaults->remove(store.customHandsFreeKey);

  hotkeyManager_->setPromotionKeyCode(rightOption);
  installShortcutBindings();
  log_.info("hotkeys.reset", "All shortcuts reset to defaults", kShortcutsLogCategory,
            {{"pushToTalk", display(shortcutBinding.get())},
             {"command", display(commandShortcutBinding.get())},
             {"handsFree", handsFreeDisplayText()}});
}

void Shortcuts::suspendHotkeysForCapture() { hotkeyManager_->suspend(); }

void Shortcuts::resumeHotkeysAfterCapture() { hotkeyManager_->resume(); }

std::optional<ShortcutBinding> Shortcuts::customHandsFreeBindingIfCustom() const {
  if (handsFreeMode.get() != shortcuts::HandsFreeShortcutMode::custom) return std::nullopt;
  return customHandsFreeBinding.get();
}

std::string Shortcuts::handsFreeDisplayText() const {
  if (handsFreeMode.get() == shortcuts::HandsFreeShortcutMode::linked) return linkedHandsFreeDisplayText();
  const auto& custom = customHandsFreeBinding.get();
  return custom ? display(*custom) : "Not set";
}

std::optional<ShortcutBinding> Shortcuts::deriveLinkedHandsFreeBinding(
    const shortcuts::ShortcutKind& dictationKind) const {
  if (dictationKind.isCombo()) return std::nullopt;
  const auto promotion = promotionBinding.get();
  if (promotion.kind.isCombo()) return std::nullopt;
  const auto dictationKey = dictationKind.keyCode();
  if (promotion.kind.keyCode() == dictationKey) return std::nullopt;
  const auto flag = ShortcutBinding::modifierFlag(dictationKey);
  if (!flag) return std::nullopt;
  return ShortcutBinding::combo(promotion.kind.keyCode(), *flag,
                                std::vector<shortcuts::KeyCode>{dictationKey});
}

std::optional<ShortcutBinding> Shortcuts::effectiveHandsFreeBinding() const {
  if (handsFreeMode.get() == shortcuts::HandsFreeShortcutMode::custom) return customHandsFreeBinding.get();
  return deriveLinkedHandsFreeBinding(shortcutBinding.get().kind);
}

std::string Shortcuts::linkedHandsFreeDisplayText() const {
  if (!deriveLinkedHandsFreeBinding(shortcutBinding.get().kind)) return "Unavailable";
  return ShortcutBinding::joinedDisplayParts(
      {display(shortcutBinding.get()), display(promotionBinding.get())});
}

void Shortcuts::updateHotkeyContextFlags() {
  const bool review = neighbours_.isAnswerShown() && pill_.pillHasKeyboard();
  hotkeyManager_->setReviewHotkeysActive(review);
  hotkeyManager_->setPrimaryActionHotkeysActive(pill_.shouldActivatePrimaryActionHotkeys());
}

void Shortcuts::syncToggleRecordingFlag() {
  hotkeyManager_->setToggleRecordingActive(neighbours_.isToggleRecording());
}

}  // namespace tavrin::app
