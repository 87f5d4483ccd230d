#pragma once
// The app's answer to a request to quit (the menu's Quit, SIGTERM, the end of the session): a
// system output still muted for a recording is restored first and the speech model's warm-up
// and downloads are cancelled; then the app quits at once, unless the managed local model
// server runs, which is given up to 3 s to stop. A request
// while one is deferred starts nothing new. Also hands URLs opened in the app to the app
// state, in order. Main executor only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"

namespace tavrin::app {

class AppState;

class AppTermination {
 public:
  enum class Reply { terminateNow, terminateLater };
  static constexpr runtime::Duration kManagedLocalStopLimit = std::chrono::seconds(3);

  // What termination touches of the app state; forAppState fills them from it
  // (wiring/AppTerminationHooks.cpp).
  struct Hooks {
    // Restores a mute still active and logs it; false when there is no app state any more.
    std::function<bool()> restoreMutedOutput;
    // Cancels the speech model's warm-up, its model download and the detector's load.
    std::function<void()> cancelSpeechModelWarmups;
    std::function<bool()> isManagedLocalRuntimeActive;
    // Ends when the managed local server has stopped, or once `limit` has passed.
    std::function<runtime::Task<>(runtime::Duration limit)> stopManagedLocalRuntime;
    std::function<void(const std::string& url)> openURL;
  };
  static Hooks forAppState(std::weak_ptr<AppState> state);

  // `handlingEnabled` false (under a test runner): every request quits at once.
  AppTermination(runtime::RunLoop& main, Hooks hooks, bool handlingEnabled);
  ~AppTermination();

  // `quit` runs once, later, when the answer is terminateLater.
  Reply handleTermination(std::function<void()> quit);
  bool isDeferring() const { return terminationTask_.has_value(); }
  void handleOpenURLs(const std::vector<std::string>& urls);

 private:
  runtime::RunLoop& main_;
  Hooks hooks_;
  bool handlingEnabled_;
  std::optional<runtime::TaskHandle<>> terminationTask_;
  std::shared_ptr<AppTermination*> self_;  // cleared on destruction; the deferred task checks it
};

}  // namespace tavrin::app
