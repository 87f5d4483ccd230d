// Memory pressure, the process snapshots, the network coming and going (which retries a
// warm-up the network failed and refreshes the account) and the application's activation.
#include "app/events/RuntimeEvents.h"

#include "app/events/RuntimeEventsNeighbours.h"
#include "foundation/ProcessMetrics.h"
#include "runtime/NotificationCenter.h"
#include "runtime/PostWhileAlive.h"
#include "runtime/Spawn.h"

namespace tavrin::app {

RuntimeEvents::RuntimeEvents(Services services)
    : main_(services.main),
      background_(services.background),
      reachability_(std::move(services.reachability)),
      systemPowerEvents_(std::move(services.systemPowerEvents)),
      memoryPressureSource_(std::move(services.memoryPressureSource)),
      log_(std::move(services.log)),
      neighbours_(services.neighbours) {}

RuntimeEvents::~RuntimeEvents() = default;

void RuntimeEvents::teardown() {
  if (processSnapshotTimer_) processSnapshotTimer_->invalidate();
  systemPressureMonitor_.reset();
  appDidBecomeActiveObserver_.reset();
  appDidResignActiveObserver_.reset();
  wakeObserver_.reset();
  willSleepObserver_.reset();
  screenWakeObserver_.reset();
  screenUnlockObserver_.reset();
  if (readinessHeartbeatTimer_) readinessHeartbeatTimer_->invalidate();
}

void RuntimeEvents::startMemoryPressureMonitoring() {
  if (systemPressureMonitor_) return;
  pressureQueue_ = std::make_unique<runtime::SerialQueue>(background_);
  auto handler = [weak = self_, &main = main_](Level level) {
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

void RuntimeEvents::handleMemoryPressure(Level level) {
  memoryPressureLevel = level;
  captureProcessSnapshot("system_memory_pressure");
  const foundation::DiagnosticLog::Metadata metadata{
      {"level", std::string(foundation::SystemPressureMonitor::rawValue(level))}};
  if (level == Level::normal) {
    log_.info("system.memory_pressure", "The kernel reported memory pressure returned to normal", "system",
              metadata);
    return;
  }
  log_.warning("system.memory_pressure", "The kernel reported system memory pressure", "system", metadata);
  const bool spareTheCapture = level == Level::warning && neighbours_.isManagedLocalFormatterInUseByCapture();
  if (!spareTheCapture && neighbours_.isManagedLocalFormatterActive()) {
    neighbours_.stopManagedLocalFormatter(level == Level::warning ? "memory_pressure_warning"
                                                                  : "memory_pressure_critical");
  }
  if (level != Level::critical) return;
  neighbours_.pauseHotkeysProtectively("memory_pressure_critical", "memory_pressure");
}

void RuntimeEvents::scheduleProcessSnapshotTimer(std::string_view reason, double intervalSeconds) {
  if (processSnapshotTimer_) processSnapshotTimer_->invalidate();
  processSnapshotIntervalSeconds_ = intervalSeconds;
  processSnapshotTimer_ = main_.scheduleRepeating(
      std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(intervalSeconds)),
      [weak = self_](runtime::Timer&) {
        if (auto self = weak.lock()) self->captureProcessSnapshot("periodic");
      });
  captureProcessSnapshot(reason);
}

void RuntimeEvents::captureProcessSnapshot(std::string_view reason) {
  auto facts = neighbours_.processFacts();
  facts.context.memoryPressureLevel =
      std::string(foundation::SystemPressureMonitor::rawValue(memoryPressureLevel.get()));
  facts.context.reason = std::string(reason);
  auto snapshot = foundation::ProcessSnapshot::capture(std::move(facts.context), facts.managedLocalDaemonPid,
                                                       main_.clock());
  auto metadata = snapshot.diagnosticMetadata();
  foundation::ProcessSnapshotStore::shared().append(std::move(snapshot));
  log_.info("process.snapshot", "Captured process resource snapshot", "diagnostics", metadata);
}

void RuntimeEvents::startReachabilityMonitoring() {
  reachability_->start([weak = self_](bool reachable) {
    if (auto self = weak.lock()) self->onReachabilityChange(reachable);
  });
}

void RuntimeEvents::onReachabilityChange(bool reachable) {
  main_.post([weak = self_, reachable] {
    if (auto self = weak.lock()) self->handleReachabilityChange(reachable);
  });
}

// The retry is armed exactly between a loss of the network (or a launch without it) and the
// next recovery.
void RuntimeEvents::handleReachabilityChange(bool reachable) {
  if (!hasObservedReachability_) {
    hasObservedReachability_ = true;
    lastObservedReachability_ = reachable;
    connectivityRetryArmed_ = !reachable;
    return;
  }
  if (lastObservedReachability_ == reachable) return;
  lastObservedReachability_ = reachable;
  if (!reachable) {
    connectivityRetryArmed_ = true;
    return;
  }
  if (connectivityRetryArmed_) neighbours_.retryModelWarmupAfterConnectivityRestored();
  connectivityRetryArmed_ = false;
  tasks_.keep(runtime::spawnWeak(main_, self_, [](RuntimeEvents& self) -> runtime::Task<> {
    auto refresh = self.neighbours_.refreshAccountSession("network_reachable");
    co_await refresh;
  }));
}

void RuntimeEvents::installAppActivationObservers() {
  auto& center = runtime::NotificationCenter::defaultCenter();
  if (!appDidBecomeActiveObserver_) {
    appDidBecomeActiveObserver_ =
        center.addObserver(ApplicationActivity::kDidBecomeActive,
                           runtime::postWhileAlive(main_, self_, &RuntimeEvents::handleAppDidBecomeActive));
  }
  if (!appDidResignActiveObserver_) {
    appDidResignActiveObserver_ =
        center.addObserver(ApplicationActivity::kDidResignActive,
                           runtime::postWhileAlive(main_, self_, &RuntimeEvents::handleAppDidResignActive));
  }
}

void RuntimeEvents::handleAppDidBecomeActive() { neighbours_.handleAppDidBecomeActive(); }

void RuntimeEvents::handleAppDidResignActive() { neighbours_.handleAppDidResignActive(); }

}  // namespace tavrin::app
