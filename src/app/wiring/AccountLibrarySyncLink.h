#pragma once
// The account as the library synchronisation sees it: a forwarding adapter over Account.
// Main executor only; the account outlives it.

#include "app/library/LibrarySync.h"

namespace tavrin::app {

class Account;

class AccountLibrarySyncLink final : public LibrarySyncAccount {
 public:
  explicit AccountLibrarySyncLink(Account& account) : account_(account) {}
  bool isSyncEnabled() const override;
  bool isSignedIn() const override;
  std::uint64_t accountGeneration() const override;
  std::shared_ptr<backend::TavrinAPIClient> tavrinAPIClient() const override;
  runtime::Task<std::optional<std::string>> validBackendSession(std::string reason) override;
  void publishSyncStatus(TavrinSyncStatus status) override;
  void publishSyncSummary(backend::TavrinSyncSummary summary) override;
  runtime::Task<> persistSessionEnvelope() override;

 private:
  Account& account_;
};

}  // namespace tavrin::app
