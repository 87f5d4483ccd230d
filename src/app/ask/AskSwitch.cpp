// The Ask switch and the account service Ask needs: the shortcut follows the switch, an Ask
// capture under way ends when Ask goes off, and without an account service the first press
// explains why the shortcut goes off.
#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"
#include "app/reachability/NetworkReachabilityMonitoring.h"
#include "app/settings/SettingsKeys.h"

namespace tavrin::app {

namespace {

constexpr std::string_view kAskSwitchCategory = "hotkey";

}  // namespace

bool Ask::askShortcutOffForMissingAccountService() const {
  return !account_.hasAccountService() &&
         defaults_.boolean(settings_keys::kAskAccountServiceExplained, false);
}

// The account's refusals come first, then the network, then a session to refresh.
CommandModeBlockReason Ask::commandModeAvailability() const {
  if (!commandModeEnabled_.get()) return CommandModeBlockReason::notConfigured;
  const auto accountReason = account_.accountBlockReason();
  if (accountReason == CommandModeBlockReason::notConfigured ||
      accountReason == CommandModeBlockReason::signedOut)
    return accountReason;
  if (!reachability_.isReachable()) return CommandModeBlockReason::offline;
  return accountReason;
}

CommandModeAvailability Ask::currentCommandModeAvailability() const {
  if (!commandModeEnabled_.get()) return CommandModeAvailability::disabled;
  return commandModeAvailability() == CommandModeBlockReason::none ? CommandModeAvailability::ready
                                                                   : CommandModeAvailability::unavailable;
}

void Ask::explainAskNeedsAccountService() {
  askAccountServiceExplanationOwed_ = false;
  if (askShortcutOffForMissingAccountService()) return;
  defaults_.setBool(settings_keys::kAskAccountServiceExplained, true);
  neighbours_.pillPresenter().presentPillError(pillErrorForMissingAccountService());
  // Off from now on, so the key (Right Alt, AltGr on many layouts) types its characters again.
  neighbours_.installShortcutBindings();
  log_.warning("command.account_service_missing",
               "Ask needs an account service; its shortcut is off until one is set", kAskSwitchCategory);
}

void Ask::applyAskEnabled(bool enabled) {
  neighbours_.installShortcutBindings();
  if (!enabled) endAskCaptureOnDisable();
  if (enabled)
    log_.info("command_mode.enabled", "Ask enabled", kAskSwitchCategory);
  else
    log_.info("command_mode.disabled", "Ask disabled", kAskSwitchCategory);
}

void Ask::endAskCaptureOnDisable() {
  const auto& intent = neighbours_.activeCaptureIntent();
  const bool askCapture = intent ? intent->isCommandMode : neighbours_.isCommandModeRecording();
  if (!askCapture) return;
  if (neighbours_.captureState() == State::recording) {
    neighbours_.dismissPillErrorOrCancel();
    return;
  }
  if (neighbours_.captureState() != State::transcribing) return;
  // The running pipeline's result is dropped when it arrives, so no Ask hand-off follows.
  neighbours_.dropTranscribingCapture();
  // The loading card and follow-up state of the dropped turn go too: left, they would keep
  // the Ask key from answering once Ask is on again.
  clearProvisionalAskLoading();
}

}  // namespace tavrin::app
