#pragma once
// What Ask takes from the account: the cloud client its calls go through and the bearer
// token of each call, with one retry after the backend refused a token. The app's adapter
// forwards to the account (account/Account.h). Main executor only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/AppStateEnums.h"
#include "backend/TavrinCloudClient.h"
#include "runtime/Task.h"

namespace tavrin::app {

class Account;

class AskAccount {
 public:
  virtual ~AskAccount() = default;
  // None without a backend configuration.
  virtual std::shared_ptr<backend::TavrinCloudClient> tavrinCloudClient() const = 0;
  // The bearer token of an authorised call; none without a session.
  virtual runtime::Task<std::optional<std::string>> validBackendSession(std::string reason, bool forceRefresh,
                                                                        bool requireRecentValidation) = 0;
  virtual bool hasFreshCloudSession() const = 0;
  // An account service is configured.
  virtual bool hasAccountService() const = 0;
  virtual void scheduleBackgroundRefreshIfNeeded(std::string_view reason) = 0;
  // What the account keeps Ask from now: no backend to call (notConfigured), no account
  // (signedOut), no session a call could use (sessionRefreshNeeded); none otherwise.
  virtual CommandModeBlockReason accountBlockReason() const = 0;
};

// The account itself.
class AccountForAsk final : public AskAccount {
 public:
  explicit AccountForAsk(Account& account) : account_(account) {}
  std::shared_ptr<backend::TavrinCloudClient> tavrinCloudClient() const override;
  runtime::Task<std::optional<std::string>> validBackendSession(std::string reason, bool forceRefresh,
                                                                bool requireRecentValidation) override;
  bool hasFreshCloudSession() const override;
  bool hasAccountService() const override;
  void scheduleBackgroundRefreshIfNeeded(std::string_view reason) override;
  CommandModeBlockReason accountBlockReason() const override;

 private:
  Account& account_;
};

// Runs `operation` with a token for `reason`; after an authorization failure once more with
// a forced refresh ("<reason>_auth_retry"), calling `beforeRetry` first. Throws
// TavrinAPIException (missingSession) without a session, else what the operation throws.
runtime::Task<> performWithAuthRetry(AskAccount& account, std::string reason, bool requireRecentValidation,
                                     std::function<runtime::Task<>(std::string accessToken)> operation,
                                     std::function<void()> beforeRetry = {});

}  // namespace tavrin::app
