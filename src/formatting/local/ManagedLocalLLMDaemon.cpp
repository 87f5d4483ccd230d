#include "formatting/local/ManagedLocalLLMDaemon.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "formatting/LLMPostProcessor.h"
#include "formatting/local/ManagedLocalDaemonRecords.h"
#include "runtime/Sleep.h"

namespace tavrin::formatting {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using foundation::ProcessSignal;

constexpr auto kHealthProbeTimeout = 1s;
constexpr auto kHealthPause = 250ms;
constexpr auto kWarmupTimeout = 15s;
// A server has this long to end after SIGTERM before SIGKILL ends it and its helpers.
constexpr auto kTerminateWait = 2s;
constexpr auto kKillWait = 1s;
constexpr auto kExitPause = 100ms;
constexpr auto kStaleLeaseAge = std::chrono::seconds{86400};

double millisecondsBetween(foundation::WallTime from, foundation::WallTime to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void removeFile(const std::optional<fs::path>& file) {
  std::error_code ignored;
  if (file) fs::remove(*file, ignored);
}

// A recorded server (checked to be ours) leads a session and group of its own since it was
// started in one, and ends with what it started; an older server that does not is signalled
// alone.
void signalServer(std::int64_t pid, ProcessSignal signal) {
  if (!foundation::signalProcessTree(static_cast<int>(pid), signal))
    foundation::signalProcess(static_cast<int>(pid), signal);
}

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

using DaemonError = ManagedLocalLLMDaemon::DaemonError;

DaemonError DaemonError::missingModel(const std::string& path) {
  return DaemonError(Code::missingModel,
                     "Tavrin Local needs repair before it can be used. Missing model: " + path);
}
DaemonError DaemonError::failedToLaunch(const std::string& message) {
  return DaemonError(Code::failedToLaunch, "Tavrin Local could not start its local runtime. " + message);
}
DaemonError DaemonError::healthCheckTimedOut(const std::optional<std::string>& detail) {
  const std::string base = "Tavrin Local did not become healthy in time.";
  return DaemonError(Code::healthCheckTimedOut, detail && !detail->empty() ? base + " " + *detail : base);
}
DaemonError DaemonError::warmupFailed(const std::string& message) {
  return DaemonError(Code::warmupFailed, "Tavrin Local warmup failed. " + message);
}
DaemonError DaemonError::missingBinary() {
  return DaemonError(
      Code::missingBinary,
      "Tavrin Local runtime is unavailable. Reinstall Tavrin or set TAVRIN_LLAMA_SERVER_PATH for "
      "development.");
}
DaemonError DaemonError::noAvailablePort() {
  return DaemonError(Code::noAvailablePort, "Tavrin Local could not find an available localhost port.");
}

DaemonError DaemonError::alsoSaying(const std::vector<std::string>& sentences) const {
  std::string text = description();
  for (const auto& sentence : sentences) text += " " + sentence + ".";
  return DaemonError(code_, text);
}

ManagedLocalLLMDaemon::ManagedLocalLLMDaemon(runtime::Executor& background, foundation::HttpClient& session,
                                             ManagedLocalDaemonOptions options)
    : queue_(background),
      session_(session),
      options_(std::move(options)),
      logger_("managed-local-runtime", *options_.log) {}

ManagedLocalLLMDaemon::~ManagedLocalLLMDaemon() = default;

runtime::Task<ManagedLocalLLMDaemon::LaunchResult> ManagedLocalLLMDaemon::ensureRunning(
    ManagedLocalLaunchTarget target, ManagedLocalRuntimeConfig config, bool warmIfReused) {
  co_await runtime::switchTo(queue_);
  // One start at a time: a second one would end the first while it loads. A caller for
  // the same model shares the start in flight; one for another model waits for its end.
  while (starting_) {
    const StartInFlight inFlight = *starting_;
    if (inFlight.profileID == target.profileID && inFlight.assetVersion == target.asset.assetVersion) {
      co_return co_await inFlight.result;
    }
    try {
      co_await inFlight.result;
    } catch (const runtime::CancellationError&) {
      throw;
    } catch (const std::exception&) {
      // Its failure is its callers'.
    }
  }
  const fs::path model = target.asset.modelURLString;
  std::error_code error;
  if (!fs::exists(model, error)) throw DaemonError::missingModel(model.string());
  const std::string modelName = model.filename().string();

  if (const auto tracked = process_; tracked && tracked->profileID == target.profileID &&
                                     tracked->assetVersion == target.asset.assetVersion &&
                                     ownsListeningSocket(*tracked)) {
    auto probing = checkHealth(tracked->port, tracked->apiKey);
    if (co_await probing) {
      LaunchResult result;
      if (warmIfReused) {
        auto warming = warmUp(tracked->port, modelName, tracked->apiKey);
        result.warmLatencyMs = co_await warming;
      } else {
        result.warmLatencyMs = config.latencySamples.warmRequestMs.value_or(0);
      }
      result.port = tracked->port;
      result.wasReused = true;
      result.healthCheckedAt = queue_.clock().now();
      result.restartCount = restartCount_;
      result.binaryPath = tracked->binaryPath;
      result.launchPath = tracked->launchPath;
      result.apiKey = tracked->apiKey;
      result.sessionID = tracked->sessionID;
      result.processID = tracked->processID;
      if (tracked->leaseURL) result.lockPath = tracked->leaseURL->string();
      co_return result;
    }
  }

  StartInFlight inFlight{target.profileID, target.asset.assetVersion, {}};
  starting_ = inFlight;
  try {
    auto starting = startServer(target, config);
    LaunchResult result = co_await starting;
    starting_.reset();
    inFlight.result.resolve(result);
    co_return result;
  } catch (const runtime::CancellationError&) {
    starting_.reset();
    inFlight.result.reject(std::make_exception_ptr(DaemonError::failedToLaunch("The start was cancelled.")));
    throw;
  } catch (...) {
    starting_.reset();
    inFlight.result.reject(std::current_exception());
    throw;
  }
}

runtime::Task<ManagedLocalLLMDaemon::LaunchResult> ManagedLocalLLMDaemon::startServer(
    ManagedLocalLaunchTarget target, ManagedLocalRuntimeConfig config) {
  const std::string modelName = fs::path(target.asset.modelURLString).filename().string();
  auto cleaning = cleanUpStaleLeasesOnQueue();
  co_await cleaning;
  auto rotating = rotateOnQueue();
  co_await rotating;
  const fs::path located = locateServerBinary();
  const std::int64_t port =
      findAvailablePort(config.runtimePid ? config.daemonPort : options_.managedPortBase);
  if (process_) ++restartCount_;
  auto stopping = stopOnQueue(std::nullopt);
  co_await stopping;

  const auto startedAt = queue_.clock().now();
  const auto state = launch(located, target, port);
  process_ = state;
  std::optional<DaemonError> failure;
  try {
    auto waiting = waitUntilHealthy(state);
    co_await waiting;
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (const std::exception&) {
    failure = DaemonError::healthCheckTimedOut(recentLogExcerpt(state->logURL));
  }
  if (failure) {
    auto ending = endFailedStart(*failure);
    failure = co_await ending;
    throw *failure;
  }
  removeAuthKeyFile(state);
  const auto readyAt = queue_.clock().now();

  double warmLatency = 0;
  try {
    auto warming = warmUp(port, modelName, state->apiKey);
    warmLatency = co_await warming;
  } catch (const DaemonError& error) {
    failure = error;
  }
  if (failure) {
    auto ending = endFailedStart(*failure);
    failure = co_await ending;
    throw *failure;
  }
  LaunchResult result;
  result.port = port;
  result.launchDurationMs = millisecondsBetween(startedAt, readyAt);
  result.warmLatencyMs = warmLatency;
  result.healthCheckedAt = queue_.clock().now();
  result.restartCount = restartCount_;
  result.binaryPath = state->binaryPath;
  result.launchPath = state->launchPath;
  result.apiKey = state->apiKey;
  result.sessionID = state->sessionID;
  result.processID = state->processID;
  if (state->leaseURL) result.lockPath = state->leaseURL->string();
  co_return result;
}

runtime::Task<bool> ManagedLocalLLMDaemon::checkHealth(std::int64_t port, std::optional<std::string> apiKey) {
  foundation::HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/health";
  request.timeout = kHealthProbeTimeout;
  request.redirects = foundation::RedirectPolicy::never;
  if (apiKey && !apiKey->empty()) request.setHeader("Authorization", "Bearer " + *apiKey);
  try {
    auto sending = session_.send(request);
    const foundation::HttpResponse response = co_await sending;
    co_return lowercased(response.body).find("ok") != std::string::npos;
  } catch (const foundation::HttpError&) {
    co_return false;
  }
}

// Probes only while our child is alive and holds the port's listening socket, so the key
// reaches no program that took the port in between.
runtime::Task<> ManagedLocalLLMDaemon::waitUntilHealthy(std::shared_ptr<ProcessState> state) {
  const auto deadline = queue_.clock().now() + options_.healthDeadline;
  while (queue_.clock().now() < deadline) {
    if (process_ != state || !state->process->isRunning())
      throw DaemonError::healthCheckTimedOut(recentLogExcerpt(state->logURL));
    if (ownsListeningSocket(*state)) {
      auto probing = checkHealth(state->port, state->apiKey);
      if (co_await probing) co_return;
    }
    co_await runtime::sleep(kHealthPause);
  }
  throw DaemonError::healthCheckTimedOut(recentLogExcerpt(state->logURL));
}

runtime::Task<double> ManagedLocalLLMDaemon::warmUp(std::int64_t port, std::string modelName,
                                                    std::string apiKey) {
  const std::string systemPrompt =
      options_.warmupSystemPrompt ? options_.warmupSystemPrompt() : std::string{};
  const foundation::Json body{
      {"model", modelName},
      {"messages",
       foundation::Json::array(
           {{{"role", "system"}, {"content", systemPrompt}},
            {{"role", "user"},
             {"content",
              "[TRANSCRIPT]This is a warmup request to prime the model for real dictation formatting "
              "tasks.[/TRANSCRIPT]"}}})},
      {"temperature", 0},
      {"max_tokens", 32},
      {"reasoning_effort", "none"}};
  foundation::HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
  request.timeout = kWarmupTimeout;
  request.redirects = foundation::RedirectPolicy::never;
  request.setHeader("Authorization", "Bearer " + apiKey);
  request.setJsonBody(body.dump());
  const auto sentAt = queue_.clock().now();
  try {
    auto sending = session_.send(request);
    co_await sending;
  } catch (const foundation::HttpError& error) {
    if (error.kind() == foundation::HttpErrorKind::httpStatus) {
      throw DaemonError::warmupFailed(
          LLMPostProcessor::errorMessage(error.body()).value_or("HTTP " + std::to_string(error.status())));
    }
    throw DaemonError::warmupFailed(error.description());
  }
  co_return millisecondsBetween(sentAt, queue_.clock().now());
}

void ManagedLocalLLMDaemon::removeAuthKeyFile(const std::shared_ptr<ProcessState>& state) {
  removeFile(state->authKeyFileURL);
  if (process_ == state) state->authKeyFileURL.reset();
}

runtime::Task<> ManagedLocalLLMDaemon::waitForExit(const Signalled& target, std::chrono::milliseconds limit) {
  const auto deadline = queue_.clock().now() + limit;
  while (queue_.clock().now() < deadline && target.pid >= 1 && target.alive())
    co_await runtime::sleep(kExitPause);
}

runtime::Task<bool> ManagedLocalLLMDaemon::terminate(Signalled target, std::string reason,
                                                     std::optional<fs::path> leaseFile,
                                                     std::optional<fs::path> keyFile) {
  if (target.pid < 1) {
    removeFile(leaseFile);
    removeFile(keyFile);
    co_return true;
  }
  if (target.alive()) {
    logger_.info("Stopping managed local runtime pid=" + std::to_string(target.pid) + " reason=" + reason);
    target.send(ProcessSignal::terminate);
    auto waiting = waitForExit(target, kTerminateWait);
    co_await waiting;
    if (target.alive()) {
      target.send(ProcessSignal::kill);
      auto killing = waitForExit(target, kKillWait);
      co_await killing;
    }
  }
  const bool gone = !target.alive();
  if (gone) removeFile(leaseFile);
  removeFile(keyFile);
  co_return gone;
}

runtime::Task<bool> ManagedLocalLLMDaemon::terminateLease(const LocatedLease& located, std::string reason) {
  const std::int64_t pid = located.lease.processID;
  const std::string sessionID = located.lease.sessionID;
  Signalled target{pid, [this, pid, sessionID] { return recordedServerAlive(pid, sessionID); },
                   [pid](ProcessSignal signal) { signalServer(pid, signal); }};
  auto ending = terminate(std::move(target), std::move(reason), located.url, std::nullopt);
  co_return co_await ending;
}

// A helper that daemonised (forked twice into a session of its own) is linked to the server by
// no parent any more, yet still holds the server's listening socket: only what the server
// started can hold it, so it ends too.
runtime::Task<bool> ManagedLocalLLMDaemon::endSocketHolders(std::set<std::string> sockets) {
  bool allEnded = true;
  for (const int pid : options_.host->holdersOf(sockets)) {
    Signalled target{pid,
                     [this, pid, sockets] {
                       const auto holders = options_.host->holdersOf(sockets);
                       return std::find(holders.begin(), holders.end(), pid) != holders.end();
                     },
                     [pid](ProcessSignal signal) { foundation::signalProcess(pid, signal); }};
    auto ending =
        terminate(std::move(target), "managed_local_stop_socket_holder", std::nullopt, std::nullopt);
    allEnded = co_await ending && allEnded;
  }
  co_return allEnded;
}

std::optional<std::string> ManagedLocalLLMDaemon::portHeldAfterStop(int port) const {
  const auto holders = options_.host->portHolders(port);
  if (!holders) return std::nullopt;
  std::string named;
  for (const int pid : *holders) {
    const auto arguments = options_.host->commandLine(pid);
    const std::string program = arguments ? fs::path(arguments->front()).filename().string() : "a process";
    named += (named.empty() ? "" : ", ") + program + " (pid " + std::to_string(pid) + ")";
  }
  if (named.empty()) named = "a process of another user";
  return "The managed local runtime stopped, but port " + std::to_string(port) + " is still held by " + named;
}

runtime::Task<bool> ManagedLocalLLMDaemon::stop(std::optional<ManagedLocalRuntimeConfig> config) {
  co_await runtime::switchTo(queue_);
  auto stopping = stopOnQueue(std::move(config));
  const StopOutcome outcome = co_await stopping;
  co_return outcome.stopped();
}

runtime::Task<DaemonError> ManagedLocalLLMDaemon::endFailedStart(DaemonError failure) {
  auto ending = stopOnQueue(std::nullopt);
  const StopOutcome outcome = co_await ending;
  co_return failure.alsoSaying(outcome.heldPorts);
}

runtime::Task<ManagedLocalLLMDaemon::StopOutcome> ManagedLocalLLMDaemon::stopOnQueue(
    std::optional<ManagedLocalRuntimeConfig> config) {
  std::set<std::int64_t> ended;
  // The ports of the servers this stop ends, and those earlier stops left held.
  std::set<std::int64_t> ports = std::exchange(portsLeftHeld_, {});
  StopOutcome outcome;
  if (const auto tracked = std::exchange(process_, nullptr)) {
    ProcessState& state = *tracked;
    const auto sockets = options_.host->listeningSockets(state.processID, static_cast<int>(state.port));
    // Everything it started: a wrapper script's server and a server's helpers end with it,
    // also a helper that made a session of its own.
    Signalled target{state.processID, [&state] { return state.process->treeIsRunning(); },
                     [&state](ProcessSignal signal) { state.process->signalTree(signal); }};
    auto ending = terminate(std::move(target), "managed_local_stop", state.leaseURL, state.authKeyFileURL);
    outcome.allEnded = co_await ending;
    auto holders = endSocketHolders(sockets);
    if (!co_await holders) outcome.allEnded = false;
    ended.insert(state.processID);
    ports.insert(state.port);
  }
  if (config) {
    if (const auto located = locateLease(*config); located && !ended.contains(located->lease.processID)) {
      auto ending = terminateLease(*located, "managed_local_stop");
      outcome.allEnded = co_await ending && outcome.allEnded;
      ended.insert(located->lease.processID);
      ports.insert(located->lease.port);
    }
    if (config->runtimePid && !ended.contains(*config->runtimePid)) {
      const std::int64_t pid = *config->runtimePid;
      const std::string sessionID = config->runtimeSessionID.value_or("");
      // Without the recorded session the process cannot be told from another: it is gone.
      Signalled target{pid, [this, pid, sessionID] { return recordedServerAlive(pid, sessionID); },
                       [pid](ProcessSignal signal) { signalServer(pid, signal); }};
      auto ending = terminate(std::move(target), "managed_local_stop", std::nullopt, std::nullopt);
      outcome.allEnded = co_await ending && outcome.allEnded;
      ended.insert(pid);
      ports.insert(config->daemonPort);
    }
  }
  for (const auto& located : listLeases()) {
    if (!inManagedRange(located.lease.port) || ended.contains(located.lease.processID)) continue;
    auto ending = terminateLease(located, "managed_local_stop");
    outcome.allEnded = co_await ending && outcome.allEnded;
    ended.insert(located.lease.processID);
    ports.insert(located.lease.port);
  }
  // A server that daemonised itself is tied to ours by nothing but the port it keeps.
  for (const std::int64_t port : ports) {
    if (port < 1 || port > 65535) continue;
    if (const auto held = portHeldAfterStop(static_cast<int>(port))) {
      logger_.error(*held);
      outcome.heldPorts.push_back(*held);
      portsLeftHeld_.insert(port);
    }
  }
  co_return outcome;
}

runtime::Task<> ManagedLocalLLMDaemon::cleanUpStaleLeases() {
  co_await runtime::switchTo(queue_);
  auto cleaning = cleanUpStaleLeasesOnQueue();
  co_await cleaning;
}

runtime::Task<> ManagedLocalLLMDaemon::cleanUpStaleLeasesOnQueue() {
  for (const auto& located : listLeases()) {
    const auto& lease = located.lease;
    if (!recordedServerAlive(lease.processID, lease.sessionID)) {
      removeFile(located.url);
      continue;
    }
    const auto stamp = options_.files->stamp(located.url);
    if (!stamp || !stamp->modifiedAt || queue_.clock().now() - *stamp->modifiedAt <= kStaleLeaseAge) continue;
    // A keyless probe, and only of the leased process's own listening socket.
    bool healthy = false;
    if (options_.host->listensOn(lease.processID, static_cast<int>(lease.port))) {
      auto probing = checkHealth(lease.port, std::nullopt);
      healthy = co_await probing;
    }
    if (!healthy) {
      auto ending = terminateLease(located, "stale_lease_cleanup");
      co_await ending;
    }
  }
}

runtime::Task<> ManagedLocalLLMDaemon::terminateLeasedRuntimesForAuthRotation() {
  co_await runtime::switchTo(queue_);
  auto rotating = rotateOnQueue();
  co_await rotating;
}

runtime::Task<> ManagedLocalLLMDaemon::rotateOnQueue() {
  for (const auto& located : listLeases()) {
    if (!inManagedRange(located.lease.port)) continue;
    if (recordedServerAlive(located.lease.processID, located.lease.sessionID)) {
      auto ending = terminateLease(located, "managed_runtime_auth_rotation");
      co_await ending;
    } else {
      removeFile(located.url);
    }
  }
}

}  // namespace tavrin::formatting
