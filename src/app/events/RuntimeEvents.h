#pragma once
// Events from the system rather than the user's shortcut: memory pressure (with the published
// level), the periodic process snapshots, the network coming and going, the application's
// activation, the system's sleep and wake, the displays waking and the session unlocking, and
// the 60 s readiness heartbeat. It owns the pressure monitor and its queue, the snapshot timer,
// the observers and the heartbeat timer; what these events do to other concerns goes out
// through RuntimeEventsNeighbours. Main executor only; reports from other threads are handed to
// it first, holding this object weakly (setLifetime), and its tasks are cancelled by teardown.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/desktop/DesktopSeams.h"
#include "app/reachability/NetworkReachabilityMonitoring.h"
#include "foundation/EventLog.h"
#include "foundation/LogWriter.h"
#include "foundation/SystemPressureMonitor.h"
#include "runtime/Executor.h"
#include "runtime/KeptTasks.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/SerialQueue.h"
#include "runtime/Subscription.h"

namespace tavrin::app {

class RuntimeEventsNeighbours;

class RuntimeEvents final {
  runtime::RunLoop& main_;

 public:
  using Level = foundation::SystemPressureMonitor::Level;
  static constexpr double kRestingSnapshotIntervalSeconds = 30.0;
  static constexpr double kCaptureSnapshotIntervalSeconds = 1.0;

  struct Services {
    runtime::RunLoop& main;
    // Runs the pressure monitor's queue.
    runtime::Executor& background;
    std::shared_ptr<NetworkReachabilityMonitoring> reachability;
    // None: no system observers.
    std::shared_ptr<SystemPowerEvents> systemPowerEvents;
    // None: the kernel's own source.
    std::function<std::unique_ptr<foundation::MemoryPressureSource>()> memoryPressureSource;
    foundation::LogWriter log;
    RuntimeEventsNeighbours& neighbours;
  };
  explicit RuntimeEvents(Services services);
  ~RuntimeEvents();
  RuntimeEvents(const RuntimeEvents&) = delete;
  RuntimeEvents& operator=(const RuntimeEvents&) = delete;
  // The owner's lifetime: reports and tasks hold it weakly; before it is set they do nothing.
  void setLifetime(std::weak_ptr<RuntimeEvents> self) { self_ = std::move(self); }
  // Stops the monitors, observers and timers; cancelTasks cancels the running tasks.
  void teardown();
  void cancelTasks() const { tasks_.cancelAll(); }

  // ---- Memory pressure (written only here).
  runtime::Published<Level> memoryPressureLevel{main_, Level::normal};
  void startMemoryPressureMonitoring();
  void handleMemoryPressure(Level level);
  foundation::SystemPressureMonitor* systemPressureMonitor() const { return systemPressureMonitor_.get(); }

  // ---- Process snapshots: one now, then one per interval.
  void scheduleProcessSnapshotTimer(std::string_view reason, double intervalSeconds);
  void captureProcessSnapshot(std::string_view reason);
  bool hasProcessSnapshotTimer() const { return processSnapshotTimer_.has_value(); }
  double processSnapshotIntervalSeconds() const { return processSnapshotIntervalSeconds_; }

  // ---- Reachability. The first report only sets the baseline; a loss arms the warm-up retry.
  void startReachabilityMonitoring();
  // Any thread: hands the report to the main executor.
  void onReachabilityChange(bool reachable);
  void handleReachabilityChange(bool reachable);
  bool connectivityRetryArmed() const { return connectivityRetryArmed_; }

  // ---- The application's activation, the system's power moments and the heartbeat.
  void installAppActivationObservers();
  void installSystemObservers();
  // The bootstrap's heartbeat: every 60 s.
  void startReadinessHeartbeat();
  void handleSystemDidWake();
  void handleSystemWillSleep();
  void handleScreensDidWake();
  void handleScreenUnlocked();
  void runReadinessHeartbeat();

 private:
  void scheduleRepeatingTimer(std::optional<runtime::Timer>& field, void (RuntimeEvents::*action)(),
                              double intervalSeconds);
  void rearmAfterDisplayMoment(std::string_view eventCode, std::string_view message, std::string_view reason);
  void handleAppDidBecomeActive();
  void handleAppDidResignActive();
  runtime::Executor& background_;
  std::shared_ptr<NetworkReachabilityMonitoring> reachability_;
  std::shared_ptr<SystemPowerEvents> systemPowerEvents_;
  std::function<std::unique_ptr<foundation::MemoryPressureSource>()> memoryPressureSource_;
  foundation::EventLog log_;
  RuntimeEventsNeighbours& neighbours_;
  std::weak_ptr<RuntimeEvents> self_;

  // The monitor goes before the queue it runs on.
  std::unique_ptr<runtime::SerialQueue> pressureQueue_;
  std::unique_ptr<foundation::SystemPressureMonitor> systemPressureMonitor_;
  double processSnapshotIntervalSeconds_ = kRestingSnapshotIntervalSeconds;
  std::optional<runtime::Timer> processSnapshotTimer_;
  bool hasObservedReachability_ = false;
  std::optional<bool> lastObservedReachability_;
  bool connectivityRetryArmed_ = false;
  std::optional<runtime::Subscription> appDidBecomeActiveObserver_;
  std::optional<runtime::Subscription> appDidResignActiveObserver_;
  std::optional<runtime::Subscription> wakeObserver_;
  std::optional<runtime::Subscription> willSleepObserver_;
  std::optional<runtime::Subscription> screenWakeObserver_;
  std::optional<runtime::Subscription> screenUnlockObserver_;
  std::optional<runtime::Timer> readinessHeartbeatTimer_;
  runtime::KeptTasks tasks_;
};

}  // namespace tavrin::app
