#pragma once
// Internal to the local model server's manager: the tracked process, the lease file's
// content, and a process to be ended together with the way to test and signal it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "formatting/local/ManagedLocalLLMDaemon.h"

namespace tavrin::formatting {

struct ManagedLocalLLMDaemon::ProcessState {
  std::unique_ptr<foundation::ChildProcess> process;
  std::string profileID;
  std::string assetVersion;
  std::string modelPath;
  std::int64_t port = 0;
  std::filesystem::path logURL;
  std::string launchPath;
  std::string binaryPath;
  std::string apiKey;
  std::optional<std::filesystem::path> authKeyFileURL;
  int processID = 0;
  std::string sessionID;
  std::optional<std::filesystem::path> leaseURL;
};

struct ManagedLocalLLMDaemon::RuntimeLease {
  std::string sessionID;
  std::string profileID;
  std::string assetVersion;
  std::string modelPath;
  std::int64_t port = 0;
  std::int32_t processID = 0;
  std::string launchPath;
  std::string binaryPath;
  std::string logPath;
  foundation::WallTime startedAt{};

  TAVRIN_JSON_FIELDS(RuntimeLease, sessionID, profileID, assetVersion, modelPath, port, processID, launchPath,
                     binaryPath, logPath, startedAt)
};

struct ManagedLocalLLMDaemon::LocatedLease {
  std::filesystem::path url;
  RuntimeLease lease;
};

// A process to end: its id, whether it is still the process we mean, and how to signal it.
struct ManagedLocalLLMDaemon::Signalled {
  std::int64_t pid = 0;
  std::function<bool()> alive;
  std::function<void(foundation::ProcessSignal)> send;
};

// The key file of a session, whose path also marks the server's command line.
std::filesystem::path managedLocalKeyFile(const std::string& sessionID);

}  // namespace tavrin::formatting
