#pragma once
// Decides whether software updates would run in this launch. No update framework exists
// on this platform, so the layer is inert: it never checks, downloads or installs anything,
// and its menu entry stays disabled. It still computes whether an updater would exist and
// be started, by the same rules a real one would follow. Built and read on the main thread.

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::foundation {

class UpdateManager {
 public:
  // What the decision rests on.
  struct LaunchFacts {
    bool startUpdater = false;
    bool hostedByTestRunner = false;
    std::optional<std::string> previewsVariable;  // XCODE_RUNNING_FOR_PREVIEWS
    std::filesystem::path executablePath;
  };

  // Reads the facts of this process.
  explicit UpdateManager(bool startUpdater);
  explicit UpdateManager(const LaunchFacts& facts);

  bool hasController() const { return hasController_; }
  bool updaterStarted() const { return updaterStarted_; }
  // The "Check for Updates..." entry: never enabled without an update framework.
  bool canCheckForUpdates() const { return false; }

 private:
  bool hasController_ = false;
  bool updaterStarted_ = false;
};

}  // namespace tavrin::foundation
