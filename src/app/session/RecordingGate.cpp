// The account's gate before a capture: only a capture whose result goes through the backend
// (an Ask, or a dictation formatted by the cloud where a backend is configured) needs the
// account, and then a configured backend, a signed-in account, the network and a usable
// session. Local dictation never asks the account.
#include "app/account/Account.h"
#include "app/reachability/NetworkReachabilityMonitoring.h"
#include "app/session/ShortcutPress.h"

namespace tavrin::app {

namespace {

using shortcuts::HotkeyAction;

}  // namespace

std::optional<RecordingGateFailure> ShortcutPress::recordingGateFailure(HotkeyAction action) const {
  const auto& account = account_;
  const bool isAsk = action == HotkeyAction::command;
  const bool formatsInCloud = neighbours_.formattingMode() == backend::FormattingMode::cloud &&
                              neighbours_.llmPostProcessingEnabled() && account.tavrinAppConfig();
  if (!isAsk && !formatsInCloud) return std::nullopt;
  if (!account.tavrinAppConfig() || !account.tavrinAPIClient() ||
      account.tavrinAccountStatus.get() == TavrinAccountStatus::signingIn)
    return RecordingGateFailure::sessionExpired;
  if (!account.tavrinAccount.get()) return RecordingGateFailure::signInRequired;
  if (!reachability_->isReachable()) return RecordingGateFailure::offline;
  if (!account.hasFreshBackendSession() && !account.hasUsableBackendCredentials())
    return RecordingGateFailure::sessionExpired;
  if (!isAsk && !account.tavrinCloudClient()) return RecordingGateFailure::cloudFormattingUnavailable;
  return std::nullopt;
}

}  // namespace tavrin::app
