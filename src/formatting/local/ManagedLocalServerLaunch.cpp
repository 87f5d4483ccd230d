#include <cstdlib>

#include "formatting/local/LocalFormatterFiles.h"
#include "formatting/local/ManagedLocalDaemonRecords.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "formatting/local/ManagedLocalModelProfile.h"
#include "foundation/AtomicFile.h"
#include "foundation/FileTail.h"
#include "foundation/Sha256.h"
#include "foundation/Uuid.h"

namespace tavrin::formatting {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kServerName = "tavrin-local-model";
constexpr std::string_view kLibraryPathVariable = "LD_LIBRARY_PATH";
constexpr std::size_t kLogExcerptBytes = 16 * 1024;

bool isInside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

// `environment` with `name` set to `value`, replacing an earlier entry.
void setVariable(std::vector<std::string>& environment, std::string_view name, const std::string& value) {
  const std::string prefix = std::string(name) + "=";
  std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(prefix); });
  environment.push_back(prefix + value);
}

std::string variable(const std::vector<std::string>& environment, std::string_view name) {
  const std::string prefix = std::string(name) + "=";
  for (const auto& entry : environment) {
    if (entry.starts_with(prefix)) return entry.substr(prefix.size());
  }
  return {};
}

}  // namespace

fs::path managedLocalKeyFile(const std::string& sessionID) {
  return ManagedLocalLLMDaemon::runtimeLogDirectory() / (".managed-local-api-key-" + sessionID);
}

fs::path ManagedLocalLLMDaemon::runtimeLogDirectory() {
  const fs::path folder = managed_local_layout::runtimeFolder();
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return folder;
}

fs::path ManagedLocalLLMDaemon::installedServerPath() const {
  const fs::path prefix =
      options_.installPrefix.empty() ? options_.host->installPrefix() : options_.installPrefix;
  return prefix / "libexec" / "tavrin" / kServerName;
}

bool ManagedLocalLLMDaemon::hasServerProgram() const {
  try {
    locateServerBinary();
    return true;
  } catch (const DaemonError&) {
    return false;
  }
}

fs::path ManagedLocalLLMDaemon::locateServerBinary() const {
  std::vector<fs::path> candidates{installedServerPath()};
  if (const char* development = std::getenv("TAVRIN_LLAMA_SERVER_PATH")) candidates.emplace_back(development);
  for (const auto& candidate : candidates) {
    if (!candidate.empty() && options_.host->isExecutableFile(candidate)) return candidate;
  }
  throw DaemonError::missingBinary();
}

fs::path ManagedLocalLLMDaemon::prepareLaunchExecutable(const fs::path& located) const {
  std::error_code error;
  const fs::path source = fs::canonical(located, error);
  if (error) return located;
  const fs::path copy = runtimeLogDirectory() / kServerName;
  if (const auto existing = options_.files->stamp(copy)) {
    const auto original = options_.files->stamp(source);
    if (original && existing->regularFile && existing->size == original->size &&
        existing->modifiedAt == original->modifiedAt) {
      return copy;
    }
    fs::remove(copy, error);
  }
  if (!options_.files->copyKeepingModificationDate(source, copy)) return located;
  fs::permissions(copy, fs::perms(0755), error);
  return error ? located : copy;
}

std::int64_t ManagedLocalLLMDaemon::findAvailablePort(std::int64_t preferred) const {
  if (process_ && process_->port == preferred) return preferred;
  for (std::int64_t port = preferred; port <= preferred + 10; ++port) {
    if (options_.host->canBind(static_cast<int>(port))) return port;
  }
  throw DaemonError::noAvailablePort();
}

std::string ManagedLocalLLMDaemon::generateAPIKey() const {
  return foundation::toHex(options_.random->bytes(32));
}

fs::path ManagedLocalLLMDaemon::writeAPIKeyFile(const std::string& key, const std::string& sessionID) const {
  runtimeLogDirectory();
  const fs::path file = managedLocalKeyFile(sessionID);
  if (!options_.files->createPrivateFile(file, key))
    throw DaemonError::failedToLaunch("Could not create local runtime API key file.");
  return file;
}

std::shared_ptr<ManagedLocalLLMDaemon::ProcessState> ManagedLocalLLMDaemon::launch(
    const fs::path& located, const ManagedLocalLaunchTarget& target, std::int64_t port) {
  const fs::path prefix =
      options_.installPrefix.empty() ? options_.host->installPrefix() : options_.installPrefix;
  const bool inInstallation =
      located.filename() == kServerName || isInside(located, prefix / "libexec" / "tavrin");
  std::vector<std::string> environment = options_.host->environment();
  fs::path launchPath = located;
  if (!inInstallation) {
    launchPath = prepareLaunchExecutable(located);
    std::error_code error;
    const fs::path libraries = fs::canonical(located, error).parent_path().parent_path() / "lib";
    if (!error && fs::is_directory(libraries, error)) {
      const std::string earlier = variable(environment, kLibraryPathVariable);
      setVariable(environment, kLibraryPathVariable,
                  earlier.empty() ? libraries.string() : libraries.string() + ":" + earlier);
    }
  }
  const fs::path folder = runtimeLogDirectory();
  const fs::path logFile = folder / ("managed-local-" + target.profileID + "-" + target.asset.assetVersion +
                                     "-" + std::to_string(port) + ".log");
  auto state = std::make_shared<ProcessState>();
  state->sessionID = foundation::Uuid::random(*options_.random).uuidString();
  state->apiKey = generateAPIKey();
  state->authKeyFileURL = writeAPIKeyFile(state->apiKey, state->sessionID);
  state->modelPath = target.asset.modelURLString;
  const auto arguments = ManagedLocalModelProfile::defaultProfile().buildServerArguments(
      port, state->modelPath, state->authKeyFileURL->string());
  std::error_code ignored;
  try {
    state->process = foundation::ChildProcess::start(launchPath, arguments, {environment, logFile, true});
  } catch (const foundation::ChildProcessLaunchError& error) {
    fs::remove(*state->authKeyFileURL, ignored);
    throw DaemonError::failedToLaunch(error.what());
  } catch (...) {
    fs::remove(*state->authKeyFileURL, ignored);
    throw;
  }
  state->profileID = target.profileID;
  state->assetVersion = target.asset.assetVersion;
  state->port = port;
  state->logURL = logFile;
  state->launchPath = state->binaryPath = launchPath.string();
  state->processID = state->process->pid();

  const RuntimeLease lease{
      state->sessionID, state->profileID,  state->assetVersion, state->modelPath, port,
      state->processID, state->launchPath, state->binaryPath,   logFile.string(), queue_.clock().now()};
  const fs::path leaseFile =
      folder / ("managed-local-" + std::to_string(port) + "-" + std::to_string(state->processID) + ".json");
  try {
    foundation::writeFileAtomically(
        leaseFile, foundation::encodeJson(lease, foundation::JsonCodingOptions::referenceDate()));
  } catch (...) {
    state->process->signalTree(foundation::ProcessSignal::terminate);
    fs::remove(*state->authKeyFileURL, ignored);
    throw;
  }
  state->leaseURL = leaseFile;
  logger_.info("Started managed local runtime session=" + state->sessionID +
               " pid=" + std::to_string(state->processID) + " port=" + std::to_string(port) +
               " launchPath=" + state->launchPath);
  return state;
}

std::vector<ManagedLocalLLMDaemon::LocatedLease> ManagedLocalLLMDaemon::listLeases() const {
  std::vector<LocatedLease> leases;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(runtimeLogDirectory(), error)) {
    const fs::path& path = entry.path();
    if (path.filename().string().starts_with('.') || path.extension() != ".json") continue;
    const auto text = readWholeFile(path);
    if (!text) continue;
    try {
      leases.push_back({path, foundation::decodeJson<RuntimeLease>(
                                  *text, foundation::JsonCodingOptions::referenceDate())});
    } catch (const std::runtime_error&) {
      // Not a lease of ours.
    }
  }
  return leases;
}

std::optional<ManagedLocalLLMDaemon::LocatedLease> ManagedLocalLLMDaemon::locateLease(
    const ManagedLocalRuntimeConfig& config) const {
  if (config.runtimeLockPath) {
    if (const auto text = readWholeFile(*config.runtimeLockPath)) {
      try {
        return LocatedLease{
            *config.runtimeLockPath,
            foundation::decodeJson<RuntimeLease>(*text, foundation::JsonCodingOptions::referenceDate())};
      } catch (const std::runtime_error&) {
        // Falls back to the listing.
      }
    }
  }
  if (config.runtimePid) {
    for (auto& located : listLeases()) {
      if (located.lease.processID == *config.runtimePid) return located;
    }
  }
  return std::nullopt;
}

bool ManagedLocalLLMDaemon::recordedServerAlive(std::int64_t pid, const std::string& sessionID) const {
  if (pid < 1 || pid > std::numeric_limits<int>::max() || sessionID.empty()) return false;
  if (!foundation::processExists(static_cast<int>(pid))) return false;
  const auto arguments = options_.host->commandLine(static_cast<int>(pid));
  if (!arguments) return false;
  const std::string keyFile = managedLocalKeyFile(sessionID).string();
  for (std::size_t i = 0; i + 1 < arguments->size(); ++i) {
    if ((*arguments)[i] == "--api-key-file" && (*arguments)[i + 1] == keyFile) return true;
  }
  return false;
}

bool ManagedLocalLLMDaemon::ownsListeningSocket(const ProcessState& state) const {
  return state.process && state.process->isRunning() &&
         options_.host->listensOn(state.processID, static_cast<int>(state.port));
}

bool ManagedLocalLLMDaemon::inManagedRange(std::int64_t port) const {
  return port >= options_.managedPortBase && port <= options_.managedPortBase + 10;
}

std::optional<std::string> ManagedLocalLLMDaemon::recentLogExcerpt(const fs::path& logFile) {
  // Ten lines of a log, however long the log grew: the time it takes stays far inside the
  // health deadline.
  const auto tail = foundation::readFileTail(logFile, kLogExcerptBytes);
  if (!tail) return std::nullopt;
  const std::string text = foundation::wholeLinesOf(*tail);
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (true) {
    const auto end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const std::size_t first = lines.size() > 10 ? lines.size() - 10 : 0;
  std::string excerpt;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) excerpt += '\n';
    excerpt += lines[i];
  }
  const auto begin = excerpt.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::nullopt;
  excerpt.erase(excerpt.find_last_not_of(" \t\r\n") + 1);
  return excerpt.substr(begin);
}

}  // namespace tavrin::formatting
