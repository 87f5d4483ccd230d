#include "app/ask/AskAccount.h"

#include "app/account/Account.h"
#include "backend/TavrinAPIError.h"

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

runtime::Task<> performWithAuthRetry(AskAccount& account, std::string reason, bool requireRecentValidation,
                                     std::function<runtime::Task<>(std::string accessToken)> operation,
                                     std::function<void()> beforeRetry) {
  auto first = account.validBackendSession(reason, false, requireRecentValidation);
  const auto token = co_await first;
  if (!token) throw backend::TavrinAPIException(backend::TavrinAPIError::missingSession());
  std::exception_ptr firstError;
  try {
    auto attempt = operation(*token);
    co_await attempt;
    co_return;
  } catch (...) {
    firstError = std::current_exception();
  }
  if (!Account::isUnauthorizedAPIError(firstError)) std::rethrow_exception(firstError);
  auto second = account.validBackendSession(reason + "_auth_retry", true, requireRecentValidation);
  const auto retryToken = co_await second;
  if (!retryToken) std::rethrow_exception(firstError);
  if (beforeRetry) beforeRetry();
  auto retry = operation(*retryToken);
  co_await retry;
}

}  // namespace tavrin::app
