#pragma once
// What the runtime events do to the concerns around them, and the little they read of them:
// the formatter a memory shortage stops, the shortcuts' protective pause, the model warm-up a
// returning network retries, the account refreshes, the audio lifecycle events, the key
// listener's re-arm and what a process snapshot records. The app state implements it
// (AppStateRuntimeEventsNeighbours); tests may script it. Main executor only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/AppStateEnums.h"
#include "foundation/ProcessMetrics.h"
#include "runtime/Clock.h"
#include "runtime/Task.h"
#include "shortcuts/HotkeyManager.h"

namespace tavrin::app {

class RuntimeEventsNeighbours {
 public:
  virtual ~RuntimeEventsNeighbours() = default;

  // ---- Process snapshots: the app's side of the record (the pressure level and the reason
  // are the runtime events' own), and the model server's pid when it runs.
  struct ProcessFacts {
    foundation::ProcessSnapshot::Context context;
    std::optional<std::int64_t> managedLocalDaemonPid;
  };
  virtual ProcessFacts processFacts() const = 0;

  // ---- Memory pressure.
  virtual bool isManagedLocalFormatterActive() const = 0;
  // A capture is using the managed local formatter right now.
  virtual bool isManagedLocalFormatterInUseByCapture() const = 0;
  virtual void stopManagedLocalFormatter(std::string_view reason) = 0;
  // Forgets the keys held and pauses the shortcuts protectively for `reason`; `source` is
  // what the pause record names.
  virtual void pauseHotkeysProtectively(std::string_view reason, std::string_view source) = 0;

  // ---- The network came back after a loss.
  // Retries a model warm-up the network failed, if one waits for it.
  virtual void retryModelWarmupAfterConnectivityRestored() = 0;
  virtual runtime::Task<> refreshAccountSession(std::string reason) = 0;

  // ---- System observers and the heartbeat.
  // Re-arms (or reinstalls) the key listener, then refreshes readiness.
  virtual shortcuts::HotkeyManager::TapRecoveryResult rearmHotkeyTap() = 0;
  virtual bool isHotkeyActive() const = 0;
  virtual void handleAudioLifecycleEvent(AudioResetReason reason) = 0;
  virtual void scheduleAccountRefreshIfNeeded(std::string_view reason) = 0;
  virtual void scheduleModelWarmup(std::string_view reason, runtime::Duration delay) = 0;
  // Ready, and no recording mode set.
  virtual bool isReadyAndIdle() const = 0;
  virtual void refreshInputDevices() = 0;
  virtual bool hasActiveInputDevice() const = 0;
  // A reset of the audio path is owed.
  virtual void markAudioNeedsReset() = 0;

  // ---- The application's activation.
  virtual void handleAppDidBecomeActive() = 0;
  virtual void handleAppDidResignActive() = 0;
};

class AppState;

// The app state's own concerns, reached through the app state.
class AppStateRuntimeEventsNeighbours final : public RuntimeEventsNeighbours {
 public:
  explicit AppStateRuntimeEventsNeighbours(AppState& state) : state_(state) {}
  ProcessFacts processFacts() const override;
  bool isManagedLocalFormatterActive() const override;
  bool isManagedLocalFormatterInUseByCapture() const override;
  void stopManagedLocalFormatter(std::string_view reason) override;
  void pauseHotkeysProtectively(std::string_view reason, std::string_view source) override;
  void retryModelWarmupAfterConnectivityRestored() override;
  runtime::Task<> refreshAccountSession(std::string reason) override;
  shortcuts::HotkeyManager::TapRecoveryResult rearmHotkeyTap() override;
  bool isHotkeyActive() const override;
  void handleAudioLifecycleEvent(AudioResetReason reason) override;
  void scheduleAccountRefreshIfNeeded(std::string_view reason) override;
  void scheduleModelWarmup(std::string_view reason, runtime::Duration delay) override;
  bool isReadyAndIdle() const override;
  void refreshInputDevices() override;
  bool hasActiveInputDevice() const override;
  void markAudioNeedsReset() override;
  void handleAppDidBecomeActive() override;
  void handleAppDidResignActive() override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
