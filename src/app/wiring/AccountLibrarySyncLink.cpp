#include "app/wiring/AccountLibrarySyncLink.h"

#include "app/account/Account.h"

namespace tavrin::app {

bool AccountLibrarySyncLink::isSyncEnabled() const { return account_.isSyncEnabled(); }

bool AccountLibrarySyncLink::isSignedIn() const {
  return account_.tavrinAccountStatus.get() == TavrinAccountStatus::signedIn;
}

std::uint64_t AccountLibrarySyncLink::accountGeneration() const { return account_.accountGeneration(); }

std::shared_ptr<backend::TavrinAPIClient> AccountLibrarySyncLink::tavrinAPIClient() const {
  return account_.tavrinAPIClient();
}

// A run asks for neither a forced refresh nor a recent validation.
runtime::Task<std::optional<std::string>> AccountLibrarySyncLink::validBackendSession(std::string reason) {
  return account_.validBackendSession(std::move(reason), false, false);
}

void AccountLibrarySyncLink::publishSyncStatus(TavrinSyncStatus status) {
  account_.publishSyncStatus(status);
}

void AccountLibrarySyncLink::publishSyncSummary(backend::TavrinSyncSummary summary) {
  account_.publishSyncSummary(std::move(summary));
}

runtime::Task<> AccountLibrarySyncLink::persistSessionEnvelope() { return account_.persistSessionEnvelope(); }

}  // namespace tavrin::app
