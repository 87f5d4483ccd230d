#include "app/ask/AskAccount.h"

#include "app/account/Account.h"
#include "backend/TavrinAPIError.h"

namespace tavrin::app {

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
