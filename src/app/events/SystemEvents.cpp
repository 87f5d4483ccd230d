// Events from the system rather than the user's shortcut: memory pressure, the network
// coming and going (which retries a warm-up the network failed), the periodic process
// snapshots; with the log helpers and the state names the records use.
#include <cstdio>

#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/formatting/Formatting.h"
#include "app/session/CaptureSession.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"
#include "foundation/ProcessMetrics.h"

namespace tavrin::app {

using Level = foundation::SystemPressureMonitor::Level;

void AppState::startMemoryPressureMonitoring() {
  if (systemPressureMonitor_) return;
  pressureQueue_ = std::make_unique<runtime::SerialQueue>(background_);
  std::weak_ptr<AppState> weak = weak_from_this();
  auto handler = [weak, &main = main_](Level level) {
    main.post([weak, level] {
      if (auto self = weak.lock()) self->handleMemoryPressure(level);
    });
  };
  systemPressureMonitor_ =
      memoryPressureSource_ ? std::make_unique<foundation::SystemPressureMonitor>(*pressureQueue_, handler,
                                                                                  memoryPressureSource_())
                            : std::make_unique<foundation::SystemPressureMonitor>(*pressureQueue_, handler);
  systemPressureMonitor_->start();
}

void AppState::handleMemoryPressure(Level level) {
  memoryPressureLevel = level;
  captureProcessSnapshot("system_memory_pressure");
  const foundation::DiagnosticLog::Metadata metadata{
      {"level", std::string(foundation::SystemPressureMonitor::rawValue(level))}};
  if (level == Level::normal) {
    logInfo("system.memory_pressure", "The kernel reported memory pressure returned to normal", "system",
            metadata);
    return;
  }
  log(foundation::DiagnosticLog::Level::warning, "system.memory_pressure",
      "The kernel reported system memory pressure", "system", metadata);
  const bool spareTheCapture =
      level == Level::warning && formatting_->managedLocalPolicyInputs().isInUseByCapture;
  if (!spareTheCapture && formatting_->isManagedLocalRuntimeActive()) {
    formatting_->stopManagedLocalDaemon(level == Level::warning ? "memory_pressure_warning"
                                                                : "memory_pressure_critical");
  }
  if (level != Level::critical) return;
  shortcuts_->hotkeyManager().resetKeyStateUnderLock();
  const auto info =
      shortcuts_->hotkeyManager().enterProtectiveDisable("memory_pressure_critical", false, false);
  enterHotkeyProtectiveState(info, "memory_pressure");
}

void AppState::scheduleProcessSnapshotTimer(std::string_view reason, double intervalSeconds) {
  if (processSnapshotTimer_) processSnapshotTimer_->invalidate();
  processSnapshotIntervalSeconds_ = intervalSeconds;
  std::weak_ptr<AppState> weak = weak_from_this();
  processSnapshotTimer_ = main_.scheduleRepeating(
      std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(intervalSeconds)),
      [weak](runtime::Timer&) {
        if (auto self = weak.lock()) self->captureProcessSnapshot("periodic");
      });
  captureProcessSnapshot(reason);
}

void AppState::captureProcessSnapshot(std::string_view reason) {
  const auto provider = formatting_->llmProviderStore().activeProvider();
  const auto managedLocal = formatting_->llmProviderStore().managedLocalRuntimeConfig();
  foundation::ProcessSnapshot::Context context{
      std::string(stateDiagnosticName()),
      provider ? std::string(cleanup::rawValue(*provider)) : "none",
      std::string(foundation::wireValue(managedLocal.daemonState)),
      captureSession().recordingAttemptID
          ? std::optional<std::string>(captureSession().recordingAttemptID->uuidString())
          : std::nullopt,
      std::string(foundation::SystemPressureMonitor::rawValue(memoryPressureLevel.get())),
      std::string(reason)};
  auto snapshot =
      foundation::ProcessSnapshot::capture(std::move(context), managedLocal.runtimePid, main_.clock());
  auto metadata = snapshot.diagnosticMetadata();
  foundation::ProcessSnapshotStore::shared().append(std::move(snapshot));
  logInfo("process.snapshot", "Captured process resource snapshot", "diagnostics", metadata);
}

void AppState::onReachabilityChange(bool reachable) {
  std::weak_ptr<AppState> weak = weak_from_this();
  main_.post([weak, reachable] {
    if (auto self = weak.lock()) self->handleReachabilityChange(reachable);
  });
}

// The first report only sets the baseline; the retry is armed exactly between a loss of
// the network (or a launch without it) and the next recovery.
void AppState::handleReachabilityChange(bool reachable) {
  if (!hasObservedReachability) {
    hasObservedReachability = true;
    lastObservedReachability = reachable;
    connectivityRetryArmed = !reachable;
    return;
  }
  if (lastObservedReachability == reachable) return;
  lastObservedReachability = reachable;
  if (!reachable) {
    connectivityRetryArmed = true;
    return;
  }
  if (connectivityRetryArmed && speechModel().pendingConnectivityWarmupRetry)
    speechModel().retryModelWarmup("connectivity_restored", true);
  connectivityRetryArmed = false;
  track(runtime::spawnWeak(main_, weak_from_this(), [](AppState& self) -> runtime::Task<> {
    auto refresh = self.account().refreshAccountSession("network_reachable", false);
    co_await refresh;
  }));
}

void AppState::logInfo(std::string_view eventCode, std::string_view message, std::string_view category,
                       const foundation::DiagnosticLog::Metadata& metadata) {
  log(foundation::DiagnosticLog::Level::info, eventCode, message, category, metadata);
}

void AppState::logWarning(std::string_view eventCode, std::string_view message, std::string_view category,
                          const foundation::DiagnosticLog::Metadata& metadata) {
  log(foundation::DiagnosticLog::Level::warning, eventCode, message, category, metadata);
}

void AppState::logError(std::string_view eventCode, std::string_view message, std::string_view category,
                        const foundation::DiagnosticLog::Metadata& metadata) {
  log(foundation::DiagnosticLog::Level::error, eventCode, message, category, metadata);
}

// The log redacts metadata itself when it is set to.
void AppState::log(foundation::DiagnosticLog::Level level, std::string_view eventCode,
                   std::string_view message, std::string_view category,
                   const foundation::DiagnosticLog::Metadata& metadata) {
  diagnosticLog().log(category, level, eventCode, message, metadata);
}

std::string_view AppState::stateDiagnosticName() const {
  switch (captureSession().state.get()) {
    case State::awaitingAccessibility:
      return "awaitingAccessibility";
    case State::awaitingMicrophone:
      return "awaitingMicrophone";
    case State::loading:
      return "loading";
    case State::ready:
      return "ready";
    case State::recording:
      return "recording";
    case State::transcribing:
      return "transcribing";
    case State::modelLoadFailed:
      return "modelLoadFailed";
  }
  return "loading";
}

std::vector<std::string> AppState::formattedFloatList(const std::vector<float>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (float value : values) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    out.emplace_back(text);
  }
  return out;
}

}  // namespace tavrin::app
