#include "ui/settings/ShortcutSettingsModel.h"

#include <cassert>

#include "app/AppState.h"
#include "app/shortcuts/Shortcuts.h"

namespace tavrin::ui::settings {

using shortcuts::ShortcutConflictEvaluation;
using shortcuts::ShortcutKind;
using shortcuts::ShortcutRecorderBehavior;
using shortcuts::ShortcutSlot;
using shortcuts::ShortcutValidationContext;

ShortcutSettingsModel::ShortcutSettingsModel(app::AppState& appState, KeyFilterInstaller installKeyFilter)
    : appState_(appState), installKeyFilter_(std::move(installKeyFilter)) {
  sessions_[static_cast<std::size_t>(ShortcutRowSlot::pushToTalk)] = makePushToTalkShortcutSession();
  sessions_[static_cast<std::size_t>(ShortcutRowSlot::ask)] = makeAskShortcutSession();
  sessions_[static_cast<std::size_t>(ShortcutRowSlot::handsFree)] = makeHandsFreeShortcutSession();
}

ShortcutSettingsModel::~ShortcutSettingsModel() { disappear(); }

ShortcutSettingsModel::Binding ShortcutSettingsModel::defaultBinding(ShortcutRowSlot slot) {
  switch (slot) {
    case ShortcutRowSlot::pushToTalk:
      return Binding::modifierOnly(shortcuts::keyCodes::rightCommand);
    case ShortcutRowSlot::ask:
      return Binding::modifierOnly(shortcuts::keyCodes::rightOption);
    case ShortcutRowSlot::handsFree:
      break;
  }
  auto chord = Binding::modifierChord(ShortcutKind::modifierOnly(shortcuts::keyCodes::rightCommand),
                                      ShortcutKind::modifierOnly(shortcuts::keyCodes::rightOption));
  assert(chord);
  return *chord;
}

ShortcutSlot ShortcutSettingsModel::conflictSlot(ShortcutRowSlot slot) {
  switch (slot) {
    case ShortcutRowSlot::pushToTalk:
      return ShortcutSlot::dictate;
    case ShortcutRowSlot::ask:
      return ShortcutSlot::command;
    case ShortcutRowSlot::handsFree:
      break;
  }
  return ShortcutSlot::customHandsFree;
}

ShortcutSettingsModel::Session& ShortcutSettingsModel::session(ShortcutRowSlot slot) const {
  return *sessionPointer(slot);
}

std::shared_ptr<ShortcutSettingsModel::Session> ShortcutSettingsModel::sessionPointer(
    ShortcutRowSlot slot) const {
  return sessions_[static_cast<std::size_t>(slot)];
}

std::optional<ShortcutSettingsModel::Binding> ShortcutSettingsModel::currentBinding(
    ShortcutRowSlot slot) const {
  return appBinding(slot);
}

std::optional<ShortcutSettingsModel::Binding> ShortcutSettingsModel::appBinding(ShortcutRowSlot slot) const {
  switch (slot) {
    case ShortcutRowSlot::pushToTalk:
      return appState_.shortcuts().shortcutBinding.get();
    case ShortcutRowSlot::ask:
      return appState_.shortcuts().commandShortcutBinding.get();
    case ShortcutRowSlot::handsFree:
      break;
  }
  return appState_.shortcuts().effectiveHandsFreeBinding();
}

std::shared_ptr<ShortcutSettingsModel::Session> ShortcutSettingsModel::makePushToTalkShortcutSession() {
  return Session::makeDictateSession(appState_.mainExecutor(), appState_.shortcuts().shortcutBinding.get(),
                                     defaultBinding(ShortcutRowSlot::pushToTalk),
                                     ShortcutRecorderBehavior::standard());
}

std::shared_ptr<ShortcutSettingsModel::Session> ShortcutSettingsModel::makeAskShortcutSession() {
  return std::make_shared<Session>(appState_.mainExecutor(),
                                   appState_.shortcuts().commandShortcutBinding.get(),
                                   defaultBinding(ShortcutRowSlot::ask), ShortcutRecorderBehavior::standard(),
                                   [this](const Binding& binding) { return shortcutConflictCheck(binding); });
}

std::shared_ptr<ShortcutSettingsModel::Session> ShortcutSettingsModel::makeHandsFreeShortcutSession() {
  return std::make_shared<Session>(
      appState_.mainExecutor(), appState_.shortcuts().effectiveHandsFreeBinding(),
      defaultBinding(ShortcutRowSlot::handsFree), ShortcutRecorderBehavior::standard(),
      [this](const Binding& binding) { return pushToTalkConflictCheck(binding); });
}

ShortcutSettingsModel::Evaluation ShortcutSettingsModel::shortcutConflictCheck(const Binding& binding) const {
  return ShortcutConflictEvaluation::evaluate(binding, ShortcutSlot::command,
                                              appState_.shortcuts().makeShortcutValidationContext());
}

ShortcutSettingsModel::Evaluation ShortcutSettingsModel::pushToTalkConflictCheck(
    const Binding& binding) const {
  return ShortcutConflictEvaluation::evaluateCustomHandsFree(binding,
                                                             appState_.shortcuts().shortcutBinding.get());
}

void ShortcutSettingsModel::beginShortcutCapture(ShortcutRowSlot slot) {
  cancelAllShortcutCaptures();
  appState_.shortcuts().suspendHotkeysForCapture();
  auto& capture = session(slot);
  capture.cancelCapture();
  capture.isRecording = true;
  capture.resetHeldModifiers();
  capture.updateDraftBinding(std::nullopt);
  capture.onCaptureCompleted = nullptr;
  capture.localMonitor = installKeyFilter_ ? installKeyFilter_(sessionPointer(slot)) : std::nullopt;
}

void ShortcutSettingsModel::confirmShortcutCapture(ShortcutRowSlot slot) {
  auto& capture = session(slot);
  // A blocked or missing draft keeps the capture open and its pause in force.
  if (!capture.reevaluateDraftConflict() || !capture.hasConfirmableDraft()) return;
  const auto draft = capture.draftBinding.get();
  if (!draft) return;
  capture.cancelCapture();
  // Installed while the pause still holds, so the new key is live the moment it ends.
  storeBinding(slot, *draft);
  endHotkeyPause();
}

void ShortcutSettingsModel::cancelShortcutCapture(ShortcutRowSlot slot) {
  auto& capture = session(slot);
  capture.cancelCapture();
  capture.updateDraftBinding(appBinding(slot));
  endHotkeyPause();
  if (slot != ShortcutRowSlot::pushToTalk) refreshShortcutSessions();
}

void ShortcutSettingsModel::cancelAllShortcutCaptures() {
  bool anyRecording = false;
  for (const auto& capture : sessions_) anyRecording = anyRecording || capture->isRecording.get();
  for (const auto& capture : sessions_) capture->cancelCapture();
  if (anyRecording) endHotkeyPause();
}

void ShortcutSettingsModel::refreshShortcutSessions() {
  ShortcutValidationContext context = appState_.shortcuts().makeShortcutValidationContext();
  const auto draftOr = [this](ShortcutRowSlot slot, std::optional<Binding> fallback) {
    auto draft = session(slot).draftBinding.get();
    return draft ? draft : fallback;
  };
  context.dictate = *draftOr(ShortcutRowSlot::pushToTalk, appState_.shortcuts().shortcutBinding.get());
  context.command = *draftOr(ShortcutRowSlot::ask, appState_.shortcuts().commandShortcutBinding.get());
  context.customHandsFree =
      draftOr(ShortcutRowSlot::handsFree, appState_.shortcuts().customHandsFreeBinding.get());
  context.handsFreeMode = appState_.shortcuts().handsFreeMode.get();
  context.promotion = appState_.shortcuts().promotionBinding.get();
  for (const auto slot : kShortcutRowSlots) {
    auto& capture = session(slot);
    capture.defaultBinding = defaultBinding(slot);
    capture.behavior = ShortcutRecorderBehavior::standard();
    capture.conflictEvaluator = [context, ownSlot = conflictSlot(slot)](const Binding& binding) {
      return ShortcutConflictEvaluation::evaluate(binding, ownSlot, context);
    };
    const auto draft = capture.draftBinding.get();
    capture.conflictEvaluation = capture.isRecording.get() || !draft ? ShortcutConflictEvaluation::none()
                                                                     : capture.conflictEvaluator(*draft);
  }
}

void ShortcutSettingsModel::resetAllShortcuts() {
  cancelAllShortcutCaptures();
  appState_.shortcuts().resetAllShortcuts();
  // The drafts stand for their slots in the conflict checks: they follow the reset.
  for (const auto slot : kShortcutRowSlots) session(slot).draftBinding = appBinding(slot);
  refreshShortcutSessions();
}

void ShortcutSettingsModel::disappear() { cancelAllShortcutCaptures(); }

void ShortcutSettingsModel::storeBinding(ShortcutRowSlot slot, const Binding& binding) {
  switch (slot) {
    case ShortcutRowSlot::pushToTalk:
      appState_.shortcuts().updateDictateShortcut(binding);
      return;
    case ShortcutRowSlot::ask:
      appState_.shortcuts().updateAskShortcut(binding);
      return;
    case ShortcutRowSlot::handsFree:
      appState_.shortcuts().updateHandsFreeShortcut(binding);
      return;
  }
}

void ShortcutSettingsModel::endHotkeyPause() { appState_.shortcuts().resumeHotkeysAfterCapture(); }

}  // namespace tavrin::ui::settings
