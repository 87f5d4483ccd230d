#pragma once
// The Tavrin account: the account, session and sync-status fields the views show, the
// services behind them (configuration, session store, backend and cloud clients, the
// identity provider's coordinator) and the flows that change them: restore and apply, the
// refresh ladder, sign-in and sign-out. Others read the fields and ask `validBackendSession`
// for a bearer token; only this object writes the fields, the library synchronisation through
// `publishSyncStatus` and `publishSyncSummary`. It needs the main loop, the settings store,
// the log, the reachability monitor and its neighbours (AccountNeighbours.h).
// Main executor only.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/account/AccountNeighbours.h"
#include "app/pipeline/CloudFormattingReadiness.h"
#include "app/reachability/NetworkReachabilityMonitoring.h"
#include "app/state/AppStateEnums.h"
#include "app/state/TavrinAccountResumeHint.h"
#include "backend/TavrinAPIClient.h"
#include "backend/TavrinAppConfig.h"
#include "backend/TavrinAuthCoordinator.h"
#include "backend/TavrinBackendSession.h"
#include "backend/TavrinCloudClient.h"
#include "backend/TavrinSessionEnvelope.h"
#include "backend/TavrinSessionStoring.h"
#include "backend/WebAuthSession.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/EventLog.h"
#include "foundation/HttpClient.h"
#include "foundation/UserDefaults.h"
#include "foundation/Uuid.h"
#include "runtime/KeptTasks.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/SerialQueue.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"

namespace tavrin::app {

class Account {
 public:
  struct Services {
    runtime::RunLoop& main;
    runtime::Executor& background;
    foundation::UserDefaults& defaults;
    std::shared_ptr<foundation::DiagnosticLog> log;
    std::shared_ptr<foundation::HttpClient> http;
    std::shared_ptr<NetworkReachabilityMonitoring> reachability;
    std::optional<backend::TavrinAppConfig> appConfig;
    // Each left empty is built here: the keyring's store, and with a configuration the clients.
    std::shared_ptr<backend::TavrinSessionStoring> sessionStore;
    std::shared_ptr<backend::TavrinAPIClient> apiClient;
    std::shared_ptr<backend::TavrinCloudClient> cloudClient;
    std::shared_ptr<backend::WebAuthSessionFactory> webAuthSessions;
  };
  static constexpr std::string_view kPendingSignOutKey = "tavrin.account.pendingSignOut";

  Account(Services services, AccountNeighbours& neighbours);
  ~Account();
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;
  // The handle the account's tasks hold: one sharing its owner's lifetime, so a running flow
  // keeps the owner (and the neighbours) alive. Set once, before any flow starts.
  void setLifetime(std::weak_ptr<Account> self) { self_ = std::move(self); }
  // Cancels the refresh, the sign-in and every task the account started; run by the owner's teardown.
  void teardown();

  // ---- Published (written only here).
  runtime::Published<TavrinAccountStatus> tavrinAccountStatus;
  runtime::Published<std::optional<backend::TavrinAccountSnapshot>> tavrinAccount;
  runtime::Published<std::optional<backend::TavrinSyncSummary>> tavrinSync;
  runtime::Published<TavrinSyncStatus> tavrinSyncStatus;
  runtime::Published<std::optional<backend::TavrinSessionSnapshot>> tavrinSession;
  runtime::Published<std::optional<backend::TavrinBackendSession>> tavrinBackendSession;
  runtime::Published<std::optional<std::string>> tavrinAccountNotice;
  runtime::Published<std::optional<backend::TavrinAuthProvider>> tavrinSignInProvider;
  runtime::Published<std::optional<TavrinAccountResumeHint>> tavrinAccountResumeHint;
  runtime::Published<std::optional<TavrinSignInInterruption>> tavrinSignInInterruption;
  // The account mirror the account flows keep current.
  std::optional<backend::CognitoTokenBundle> tavrinCognitoTokens;
  std::optional<runtime::WallTime> tavrinLastValidatedAt;

  // ---- Services (built at construction, never replaced).
  const std::optional<backend::TavrinAppConfig>& tavrinAppConfig() const { return tavrinAppConfig_; }
  backend::TavrinSessionStoring& tavrinSessionStore() const { return *tavrinSessionStore_; }
  const std::shared_ptr<backend::TavrinAPIClient>& tavrinAPIClient() const { return tavrinAPIClient_; }
  const std::shared_ptr<backend::TavrinCloudClient>& tavrinCloudClient() const { return tavrinCloudClient_; }
  backend::TavrinAuthCoordinator* tavrinAuthCoordinator() const { return tavrinAuthCoordinator_.get(); }
  // Bumped by a sign-out at its start and by a sign-in just before it saves; a refresh or
  // synchronisation that finds it changed after a suspension ends without effect.
  std::uint64_t accountGeneration() const { return accountGeneration_; }
  const std::optional<runtime::TaskHandle<>>& tavrinAuthTask() const { return tavrinAuthTask_; }
  const std::optional<foundation::Uuid>& tavrinAuthAttemptID() const { return tavrinAuthAttemptID_; }
  const std::optional<runtime::TaskHandle<bool>>& tavrinRefreshTask() const { return tavrinRefreshTask_; }

  // ---- Checks (AccountChecks.cpp).
  bool hasFreshBackendSession() const;
  bool hasUsableBackendCredentials() const;
  bool hasFreshCloudSession() const;
  // Whether the backend's formatting service may be asked: the network and the account.
  CloudFormattingReadiness cloudFormattingReadiness() const;
  bool isSyncEnabled() const;
  static std::string_view accountStatusText(TavrinAccountStatus status);
  std::string accountStatusLine() const;
  std::optional<std::string> resumeHintEmail() const;
  std::optional<TavrinAccountResumeHint> makeAccountResumeHint(
      const backend::TavrinAccountSnapshot& snapshot) const;
  static std::optional<TavrinAccountResumeHint> loadAccountResumeHint(
      const foundation::UserDefaults& defaults);
  // A link of our scheme opened by another program.
  void handleOpenURL(std::string_view url);
  // Shown by the account settings and the set-up window.
  void showAccountNotice(std::string notice) { tavrinAccountNotice = std::move(notice); }

  // ---- Restore and apply (AccountSessionApply.cpp).
  backend::TavrinDeviceMetadata makeDeviceMetadata() const;
  void rememberAccountResumeHint(const std::optional<backend::TavrinAccountSnapshot>& account);
  void handleSessionLoadFailure(std::exception_ptr error, std::string_view trigger);
  // The one place the account fields change together; never touches the session store.
  void applyAccountSessionState(std::optional<backend::TavrinSessionEnvelope> envelope,
                                TavrinAccountStatus status, std::optional<std::string> notice);
  void applySignedOutAccountState(std::optional<std::string> notice);
  runtime::Task<backend::TavrinSessionEnvelope> makeSessionEnvelope(
      backend::TavrinAuthSessionBundle bundle, std::optional<backend::CognitoTokenBundle> tokens,
      std::optional<backend::TavrinSyncSummary> fallbackSync);
  // What the library synchronisation reports.
  void publishSyncStatus(TavrinSyncStatus status) { tavrinSyncStatus = status; }
  void publishSyncSummary(backend::TavrinSyncSummary summary) { tavrinSync = std::move(summary); }
  runtime::Task<> persistSessionEnvelope();
  std::optional<backend::TavrinSessionEnvelope> currentSessionEnvelope() const;

  // ---- The refresh ladder and the bearer token (AccountSessionRefresh.cpp).
  // The bearer token of an authorised call, refreshing first when it is not fresh enough.
  runtime::Task<std::optional<std::string>> validBackendSession(std::string reason, bool forceRefresh,
                                                                bool requireRecentValidation);
  runtime::Task<> refreshAccountSession(std::string reason, bool force);
  void refreshAccountSessionAtLaunch();
  void scheduleBackgroundRefreshIfNeeded(std::string_view reason);
  // Starts `body` in a task holding this weakly when `needed` holds now.
  void scheduleBackgroundRefreshIfNeeded(std::string_view reason, const std::function<bool()>& needed,
                                         std::function<runtime::Task<>(Account&, std::string)> body);
  bool needsAccountSessionRefresh() const;
  runtime::Task<bool> runAccountSessionRefresh(std::string reason, bool force);
  runtime::Task<backend::TavrinSessionEnvelope> revalidateSessionEnvelope(
      backend::TavrinSessionEnvelope envelope);

  // ---- Sign-in and sign-out (AccountSignIn.cpp).
  void beginSignIn(backend::TavrinAuthProvider provider);
  static runtime::Task<> runSignInAttempt(std::weak_ptr<Account> weak, backend::TavrinAuthProvider provider,
                                          foundation::Uuid attemptID);
  static runtime::Task<> signOutAccount(std::weak_ptr<Account> weak);
  // The settings pane's sign-out; it runs to its end with nobody waiting on it.
  void beginSignOut();

  // ---- Failures (AccountErrors.cpp).
  // What a failed sign-in attempt reports: nothing for a task cancellation.
  static std::optional<TavrinSignInInterruption> classifySignInError(std::exception_ptr error);
  static std::string signInErrorMessage(std::exception_ptr error);
  // The failure's own description, for log metadata.
  static std::string failureDescription(std::exception_ptr error);
  // An unauthorized backend answer, after which the session is refreshed and the call
  // repeated once.
  static bool isUnauthorizedAPIError(std::exception_ptr error);
  // Scheme, host and path match; query, fragment, port and user parts do not count.
  static bool callbackURLMatches(std::string_view url, std::string_view expected);

 private:
  bool isReachable() const { return reachability_->isReachable(); }
  // Keeps a task this object started, so teardown cancels it; finished ones are dropped.
  void track(runtime::TaskHandle<> task);
  // Deletes the scoped and the legacy item; while the keyring refuses, the pending sign-out
  // mark stays so the next refresh tries again. True when both are gone.
  runtime::Task<bool> deleteStoredSessionItems();
  // Saves a renewed envelope, then applies it as signed in unless the generation moved.
  runtime::Task<> saveAndApplySignedIn(backend::TavrinSessionEnvelope envelope, std::uint64_t generation);
  // A renewed session: its envelope is built, then saved and applied unless the generation moved.
  runtime::Task<> applyRenewedSession(backend::TavrinAuthSessionBundle bundle,
                                      std::optional<backend::CognitoTokenBundle> tokens,
                                      std::optional<backend::TavrinSyncSummary> sync,
                                      std::uint64_t generation);

  runtime::RunLoop& main_;
  foundation::UserDefaults& defaults_;
  foundation::EventLog log_;
  std::shared_ptr<NetworkReachabilityMonitoring> reachability_;
  AccountNeighbours& neighbours_;
  std::weak_ptr<Account> self_;
  std::optional<backend::TavrinAppConfig> tavrinAppConfig_;
  // Keyring calls one at a time in the order issued, so an earlier save never lands after a
  // later delete or save. Declared before the store, which posts to it.
  std::unique_ptr<runtime::SerialQueue> sessionStoreQueue_;
  std::shared_ptr<backend::TavrinSessionStoring> tavrinSessionStore_;
  std::shared_ptr<backend::TavrinAPIClient> tavrinAPIClient_;
  std::shared_ptr<backend::TavrinCloudClient> tavrinCloudClient_;
  std::shared_ptr<backend::WebAuthSessionFactory> webAuthSessions_;
  std::unique_ptr<backend::TavrinAuthCoordinator> tavrinAuthCoordinator_;
  std::uint64_t accountGeneration_ = 0;
  std::optional<runtime::TaskHandle<>> tavrinAuthTask_;
  std::optional<foundation::Uuid> tavrinAuthAttemptID_;
  std::optional<runtime::TaskHandle<bool>> tavrinRefreshTask_;
  runtime::KeptTasks tasks_;
};

}  // namespace tavrin::app
