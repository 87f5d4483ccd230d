#pragma once
// Runs the local model server behind the local formatter: finds its executable, starts it as
// our child on a free loopback port with a fresh access key (handed over in a key file that
// is removed once the server answered), records it in a lease file, checks its health, warms
// it up, reuses it while it fits, and ends it and the servers earlier runs left behind. The
// server leads a session of its own, which is stopped whole with its helpers, those that made
// sessions of their own too, and those that daemonised and still hold its listening socket
// (SIGTERM, then SIGKILL); a stop or a failed start that leaves a server's port held fails
// and names the holder, and only one start runs at a time. A recorded process id is signalled
// only while that process still carries the recorded session's key-file argument, and a
// server is probed with our key only while our child or a process it started holds the
// listening socket. An actor: operations run one at a time on its own queue and interleave
// only while they wait (health probes, pauses, stops).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "formatting/ManagedLocalRuntimeConfig.h"
#include "formatting/local/LocalModelFileSystem.h"
#include "formatting/local/LocalServerHost.h"
#include "formatting/local/ManagedLocalLifecycle.h"
#include "formatting/local/ManagedLocalSeams.h"
#include "foundation/ChildProcess.h"
#include "foundation/HttpClient.h"
#include "foundation/RandomSource.h"
#include "foundation/UnifiedLog.h"
#include "runtime/Completion.h"
#include "runtime/SerialQueue.h"
#include "runtime/Task.h"

namespace tavrin::formatting {

struct ManagedLocalDaemonOptions {
  // The first port of the managed range of eleven (the default server port).
  std::int64_t managedPortBase = kDefaultManagedLocalPort;
  // How long a new server has to answer its health check.
  std::chrono::milliseconds healthDeadline{20000};
  // Where the application is installed; empty: where the running program lies.
  std::filesystem::path installPrefix;
  // The dictation system prompt sent with the warm-up request.
  std::function<std::string()> warmupSystemPrompt;
  LocalServerHost* host = &LocalServerHost::system();
  LocalModelFileSystem* files = &LocalModelFileSystem::system();
  foundation::RandomSource* random = &foundation::SystemRandomSource::shared();
  foundation::UnifiedLogSink* log = &foundation::systemUnifiedLog();
};

class ManagedLocalLLMDaemon final : public ManagedLocalServer {
 public:
  class DaemonError : public std::runtime_error {
   public:
    enum class Code {
      missingModel,
      failedToLaunch,
      healthCheckTimedOut,
      warmupFailed,
      missingBinary,
      noAvailablePort
    };
    static DaemonError missingModel(const std::string& path);
    static DaemonError failedToLaunch(const std::string& message);
    static DaemonError healthCheckTimedOut(const std::optional<std::string>& detail);
    static DaemonError warmupFailed(const std::string& message);
    static DaemonError missingBinary();
    static DaemonError noAvailablePort();

    Code code() const { return code_; }
    // The user-facing description (also what()).
    std::string description() const { return what(); }
    // This error, its description followed by each of `sentences`.
    DaemonError alsoSaying(const std::vector<std::string>& sentences) const;

   private:
    DaemonError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
    Code code_;
  };

  using LaunchResult = ManagedLocalLaunchResult;

  ManagedLocalLLMDaemon(runtime::Executor& background, foundation::HttpClient& session,
                        ManagedLocalDaemonOptions options = {});
  ~ManagedLocalLLMDaemon() override;
  ManagedLocalLLMDaemon(const ManagedLocalLLMDaemon&) = delete;
  ManagedLocalLLMDaemon& operator=(const ManagedLocalLLMDaemon&) = delete;

  // A healthy, warm server for the target: the tracked one when it still fits and answers
  // (warmed again only when asked), else a new one. Throws DaemonError, or the file-system
  // error of a log file or lease that could not be written.
  runtime::Task<LaunchResult> ensureRunning(ManagedLocalLaunchTarget target, ManagedLocalRuntimeConfig config,
                                            bool warmIfReused) override;
  // Ends the tracked server, the one the configuration records and every leased server on
  // the managed range; true when all of them are gone and their ports are free, whoever
  // holds them: a port an earlier stop left held fails every stop until it is free (a
  // process still holding one is named in the log).
  runtime::Task<bool> stop(std::optional<ManagedLocalRuntimeConfig> config) override;
  // Removes the leases of ended servers and ends day-old leased servers that no longer
  // answer their health check.
  runtime::Task<> cleanUpStaleLeases() override;
  // Ends every leased server on the managed range, before a new key is issued.
  runtime::Task<> terminateLeasedRuntimesForAuthRotation() override;

  // The server's folder for logs, key files, leases and the launch copy; created on use.
  static std::filesystem::path runtimeLogDirectory();
  // The last ten lines of a log file, trimmed; nothing when empty or unreadable.
  static std::optional<std::string> recentLogExcerpt(const std::filesystem::path& logFile);
  // The executable to start. Throws DaemonError::missingBinary.
  std::filesystem::path locateServerBinary() const;
  std::filesystem::path installedServerPath() const override;
  bool hasServerProgram() const override;
  // "Bearer"-authorised GET of /health within a second: a 2xx whose body holds "ok".
  runtime::Task<bool> checkHealth(std::int64_t port, std::optional<std::string> apiKey);

 private:
  struct ProcessState;
  struct RuntimeLease;
  struct LocatedLease;
  struct Signalled;
  // What a stop left: whether every process it ended is gone, and what still holds the port
  // of a server it stopped, named for the user.
  struct StopOutcome {
    bool allEnded = true;
    std::vector<std::string> heldPorts;
    bool stopped() const { return allEnded && heldPorts.empty(); }
  };

  std::int64_t findAvailablePort(std::int64_t preferred) const;
  std::filesystem::path prepareLaunchExecutable(const std::filesystem::path& located) const;
  std::string generateAPIKey() const;
  std::filesystem::path writeAPIKeyFile(const std::string& key, const std::string& sessionID) const;
  std::shared_ptr<ProcessState> launch(const std::filesystem::path& located,
                                       const ManagedLocalLaunchTarget& target, std::int64_t port);
  std::vector<LocatedLease> listLeases() const;
  std::optional<LocatedLease> locateLease(const ManagedLocalRuntimeConfig& config) const;
  bool recordedServerAlive(std::int64_t pid, const std::string& sessionID) const;
  bool ownsListeningSocket(const ProcessState& state) const;
  bool inManagedRange(std::int64_t port) const;

  runtime::Task<LaunchResult> startServer(ManagedLocalLaunchTarget target, ManagedLocalRuntimeConfig config);
  runtime::Task<> waitUntilHealthy(std::shared_ptr<ProcessState> state);
  runtime::Task<double> warmUp(std::int64_t port, std::string modelName, std::string apiKey);
  void removeAuthKeyFile(const std::shared_ptr<ProcessState>& state);
  runtime::Task<bool> terminate(Signalled target, std::string reason,
                                std::optional<std::filesystem::path> leaseFile,
                                std::optional<std::filesystem::path> keyFile);
  runtime::Task<bool> terminateLease(const LocatedLease& lease, std::string reason);
  // Ends the processes still holding any of the server's listening `sockets`.
  runtime::Task<bool> endSocketHolders(std::set<std::string> sockets);
  // What still holds the port of a server that was stopped, named for the log; none when
  // the port is free.
  std::optional<std::string> portHeldAfterStop(int port) const;
  runtime::Task<> waitForExit(const Signalled& target, std::chrono::milliseconds limit);
  runtime::Task<StopOutcome> stopOnQueue(std::optional<ManagedLocalRuntimeConfig> config);
  // Ends what a failed start left; its error then also names what still holds a port.
  runtime::Task<DaemonError> endFailedStart(DaemonError failure);
  runtime::Task<> cleanUpStaleLeasesOnQueue();
  runtime::Task<> rotateOnQueue();

  runtime::SerialQueue queue_;
  foundation::HttpClient& session_;
  ManagedLocalDaemonOptions options_;
  foundation::UnifiedLogger logger_;
  // The server this instance started and still tracks; confined to queue_.
  std::shared_ptr<ProcessState> process_;
  std::int64_t restartCount_ = 0;
  // Ports of stopped servers that a process still held when the stop ended (a server that
  // daemonised itself); every stop checks them again until they are free. Confined to queue_.
  std::set<std::int64_t> portsLeftHeld_;
  // The start under way, which later callers join; confined to queue_.
  struct StartInFlight {
    std::string profileID;
    std::string assetVersion;
    runtime::Completion<LaunchResult> result;
  };
  std::optional<StartInFlight> starting_;
};

}  // namespace tavrin::formatting
