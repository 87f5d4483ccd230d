// Ask's account is the account itself.
#include "app/account/Account.h"
#include "app/ask/AskAccount.h"

namespace tavrin::app {

std::shared_ptr<backend::TavrinCloudClient> AccountForAsk::tavrinCloudClient() const {
  return account_.tavrinCloudClient();
}

runtime::Task<std::optional<std::string>> AccountForAsk::validBackendSession(std::string reason,
                                                                             bool forceRefresh,
                                                                             bool requireRecentValidation) {
  return account_.validBackendSession(std::move(reason), forceRefresh, requireRecentValidation);
}

bool AccountForAsk::hasFreshCloudSession() const { return account_.hasFreshCloudSession(); }

bool AccountForAsk::hasAccountService() const { return account_.tavrinAppConfig().has_value(); }

void AccountForAsk::scheduleBackgroundRefreshIfNeeded(std::string_view reason) {
  account_.scheduleBackgroundRefreshIfNeeded(reason);
}

CommandModeBlockReason AccountForAsk::accountBlockReason() const {
  if (!account_.tavrinAppConfig() || !account_.tavrinAPIClient())
    return CommandModeBlockReason::notConfigured;
  if (account_.tavrinAccountStatus.get() == TavrinAccountStatus::signingIn || !account_.tavrinAccount.get())
    return CommandModeBlockReason::signedOut;
  if (!account_.hasFreshBackendSession() && !account_.hasUsableBackendCredentials())
    return CommandModeBlockReason::sessionRefreshNeeded;
  return CommandModeBlockReason::none;
}

}  // namespace tavrin::app
