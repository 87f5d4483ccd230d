// Building the account: its services (the keyring's session store, and with a backend
// configuration the clients and the identity provider's coordinator), the stored resume
// hint, and stopping what it started.
#include "app/account/Account.h"

#include "backend/TavrinSessionStore.h"

namespace tavrin::app {

Account::Account(Services services, AccountNeighbours& neighbours)
    : tavrinAccountStatus(services.main, TavrinAccountStatus::signedOut),
      tavrinAccount(services.main, std::nullopt),
      tavrinSync(services.main, std::nullopt),
      tavrinSyncStatus(services.main, TavrinSyncStatus::off),
      tavrinSession(services.main, std::nullopt),
      tavrinBackendSession(services.main, std::nullopt),
      tavrinAccountNotice(services.main, std::nullopt),
      tavrinSignInProvider(services.main, std::nullopt),
      tavrinAccountResumeHint(services.main, loadAccountResumeHint(services.defaults)),
      tavrinSignInInterruption(services.main, std::nullopt),
      main_(services.main),
      defaults_(services.defaults),
      log_(foundation::diagnosticLogWriter(services.log)),
      reachability_(std::move(services.reachability)),
      neighbours_(neighbours),
      tavrinAppConfig_(std::move(services.appConfig)),
      sessionStoreQueue_(std::make_unique<runtime::SerialQueue>(services.background)),
      tavrinSessionStore_(services.sessionStore ? std::move(services.sessionStore)
                                                : std::make_shared<backend::TavrinSessionStore>(
                                                      tavrinAppConfig_, *sessionStoreQueue_)),
      tavrinAPIClient_(std::move(services.apiClient)),
      tavrinCloudClient_(std::move(services.cloudClient)),
      webAuthSessions_(std::move(services.webAuthSessions)) {
  if (!tavrinAppConfig_) return;
  if (!tavrinAPIClient_)
    tavrinAPIClient_ =
        std::make_shared<backend::TavrinAPIClient>(*tavrinAppConfig_, *services.http, services.log);
  if (!tavrinCloudClient_)
    tavrinCloudClient_ =
        std::make_shared<backend::TavrinCloudClient>(*tavrinAppConfig_, *services.http, services.log);
  if (webAuthSessions_)
    tavrinAuthCoordinator_ = std::make_unique<backend::TavrinAuthCoordinator>(
        *tavrinAppConfig_, *services.http, main_.clock(), main_, *webAuthSessions_);
}

Account::~Account() = default;

void Account::teardown() {
  if (tavrinRefreshTask_) tavrinRefreshTask_->cancel();
  if (tavrinAuthTask_) tavrinAuthTask_->cancel();
  tasks_.cancelAll();
}

void Account::track(runtime::TaskHandle<> task) { tasks_.keep(std::move(task)); }

}  // namespace tavrin::app
