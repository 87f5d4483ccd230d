#pragma once
// When the local model server runs, on the application's side: reconcile what an earlier
// run left, refresh availability, prewarm under the memory and configuration policy, keep
// the server alive for a while after use, stop it when the keep-alive runs out (never
// during a recording or transcription), on request, and within a time limit when the
// application quits. The app state owns one and supplies its inputs; decisions go to the
// diagnostic log. Main executor only; timers run on its clock.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cleanup/LLMProvider.h"
#include "formatting/LLMProviderStore.h"
#include "formatting/local/ManagedLocalCoordinator.h"
#include "formatting/local/ManagedLocalSeams.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/SystemPressureMonitor.h"
#include "runtime/Executor.h"

namespace tavrin::formatting {

class ManagedLocalRuntimePolicy {
 public:
  // What the policy reads of the application each time it decides.
  struct Inputs {
    // A recording or transcription is in progress.
    bool capturing = false;
    foundation::SystemPressureMonitor::Level memoryPressure =
        foundation::SystemPressureMonitor::Level::normal;
    // The user's AI formatting switch.
    bool formattingEnabled = false;
  };

  struct Services {
    runtime::Executor& main;
    LLMProviderStore& store;
    ManagedLocalCoordinator& coordinator;
    ManagedLocalServer& server;
    foundation::DiagnosticLog& log;
    std::function<Inputs()> inputs;
    // The formatting path's diagnostics for the managed local provider.
    std::function<foundation::DiagnosticLog::Metadata()> formattingDiagnostics;
    // Called after every coordinator call: the owner copies the coordinator's state.
    std::function<void()> onCoordinatorChanged;
  };

  static constexpr std::chrono::seconds kPostCaptureKeepAlive{600};
  static constexpr std::chrono::seconds kPrewarmKeepAlive{120};

  explicit ManagedLocalRuntimePolicy(Services services);
  ~ManagedLocalRuntimePolicy();
  ManagedLocalRuntimePolicy(const ManagedLocalRuntimePolicy&) = delete;
  ManagedLocalRuntimePolicy& operator=(const ManagedLocalRuntimePolicy&) = delete;

  runtime::Task<> reconcileForNewSession();
  runtime::Task<> refreshAvailability(std::string trigger);
  runtime::Task<> prewarmIfNeeded(std::string trigger);
  runtime::Task<> prewarmAfterSetup(std::string trigger);

  // Arms (or re-arms) the keep-alive while the server is ready or starting.
  void armKeepAlive(std::string reason, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  void cancelKeepAlive();
  runtime::Task<> handleKeepAliveTimeout(std::string reason);
  // True when every tracked server ended (also when none was running).
  runtime::Task<bool> stop(std::string reason);
  // Stops with "app_terminate", giving up after `limit`.
  runtime::Task<> stopForTermination(std::chrono::milliseconds limit);

  // The stored configuration still describes a server of this or an earlier session.
  bool isRuntimeActive();
  // AI formatting cannot run: the local provider is chosen and not ready.
  bool runtimeDisabled() const;
  // The formatting pane chose the local formatter while no model is installed: the first
  // download waits for the user's confirmation.
  void askForSetupConfirmation();
  // The server last did work for the application (a prewarm, a formatting configuration).
  void noteActivity();

  std::optional<foundation::WallTime> scheduledStopAt() const { return scheduledStopAt_; }
  const std::optional<std::string>& scheduledStopReason() const { return scheduledStopReason_; }
  std::optional<foundation::WallTime> lastActivityAt() const { return lastActivityAt_; }

 private:
  runtime::Task<bool> prewarmWith(std::string trigger, bool afterSetup);
  bool providerIsLocal() const;
  void sync();
  void clearSchedule();
  foundation::DiagnosticLog::Metadata diagnosticsWith(const std::string& stopReason) const;
  foundation::WallTime now() const { return services_.main.clock().now(); }

  Services services_;
  runtime::Timer idleTimer_;
  std::optional<foundation::WallTime> scheduledStopAt_;
  std::optional<std::string> scheduledStopReason_;
  std::optional<foundation::WallTime> lastActivityAt_;
  // Timers and the termination stop hold this weakly and do nothing once the policy is gone.
  std::shared_ptr<ManagedLocalRuntimePolicy*> self_;
};

}  // namespace tavrin::formatting
