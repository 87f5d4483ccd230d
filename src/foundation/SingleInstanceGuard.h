#pragma once
// Keeps one copy of the application per user. The first copy holds a lock file in the
// user's runtime folder and listens on a Unix socket beside it (in a short private folder
// under /tmp when the runtime folder is too deep for a socket address); a later copy sends it
// "activate" with the URLs it was opened with (sign-in callbacks), logs the duplicate and
// is told to quit. Activation requests from other users are refused, and a later copy
// sends nothing to a listener of another user. Built and asked on
// the main thread at launch; the activation handler runs on the guard's listener thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/UnifiedLog.h"

namespace tavrin::foundation {

// The message a later copy logs before it quits (system log, category "launch").
inline constexpr const char* kDuplicateInstanceMessage =
    "Duplicate Tavrin instance detected \u2014 activating existing and terminating";

// Where the lock and the socket live: $XDG_RUNTIME_DIR when it is an absolute path to a
// private folder of ours, else a 0700 folder of ours under /tmp named by uid; when another
// user holds that name, a folder made with an unguessable name under /tmp
// ("/tmp/tavrin-instance-XXXXXX"), found again through a note in
// $XDG_STATE_HOME/tavrin. None only when no private folder can be made at all.
std::optional<std::filesystem::path> instanceRuntimeDirectory();

// The last resort of instanceRuntimeDirectory: a private folder of ours under /tmp with an
// unguessable name, made once and found again through a note in the state folder (the
// note's lock keeps two launches from making two).
std::optional<std::filesystem::path> fallbackPrivateFolder();

// Whether `folder` is a real folder (not a link) that we own and no one else may write or enter.
bool isPrivateFolder(const std::filesystem::path& folder);

// Creates the folder with mode 0700 when it is missing; none unless it then is private.
std::optional<std::filesystem::path> privateFolder(const std::filesystem::path& folder);

class SingleInstanceGuard {
 public:
  using ActivationHandler = std::function<void(std::vector<std::string> urls)>;

  struct Options {
    // None: `instanceRuntimeDirectory()`.
    std::optional<std::filesystem::path> runtimeDirectory;
    // None: the process's system log.
    UnifiedLogSink* log = nullptr;
  };

  explicit SingleInstanceGuard(ActivationHandler onActivate);
  SingleInstanceGuard(ActivationHandler onActivate, Options options);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // True when this launch may continue: under a test runner, when this copy is the first
  // (it then listens for activations for its whole life), or when no private folder could
  // be made at all. False when another copy runs: it has been asked to activate, unless
  // activationFailure() says why it could not be.
  bool terminateIfAnotherInstanceIsRunning(const std::vector<std::string>& urlsToForward = {});
  // Why the copy that runs could not be asked to activate, for the user; none when it was.
  const std::optional<std::string>& activationFailure() const { return activationFailure_; }

  std::filesystem::path socketPath() const;

 private:
  struct Listener;
  ActivationHandler onActivate_;
  std::optional<std::filesystem::path> directory_;
  std::filesystem::path socketPath_;
  std::optional<std::string> activationFailure_;
  UnifiedLogger logger_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace tavrin::foundation
