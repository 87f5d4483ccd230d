#include "foundation/AppEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "foundation/FileUserDefaults.h"
#include "foundation/InMemoryCredentialStore.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/SystemCredentialStore.h"
#include "foundation/Uuid.h"
#include "runtime/ThreadPool.h"

namespace tavrin::foundation {
namespace {

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

struct Overrides {
  std::mutex lock;
  std::optional<AppDirectories> directories;    // guarded by lock
  std::shared_ptr<AppEnvironment> environment;  // guarded by lock
};

Overrides& overrides() {
  static auto* context = new Overrides;
  return *context;
}

// The settings file of a normal run; its problems go to the shared diagnostic log.
std::shared_ptr<UserDefaults> standardDefaults() {
  static auto* writer = new runtime::ThreadPool(1);
  return std::make_shared<FileUserDefaults>(
      FileUserDefaults::suiteFile(xdgConfigHome(), kStandardDefaultsSuite), *writer,
      [](const UserDefaultsProblem& problem) {
        static constexpr const char* kReasons[] = {"corrupt_file_moved_aside",
                                                   "unreadable_file",
                                                   "write_failed",
                                                   "unreadable_value_kept_aside",
                                                   "kept_changes_set_aside",
                                                   "kept_changes_unreadable",
                                                   "kept_changes_of_gone_folder",
                                                   "kept_changes_of_another_folder"};
        using Kind = UserDefaultsProblem::Kind;
        const bool keptChanges =
            problem.kind == Kind::keptChangesSetAside || problem.kind == Kind::keptChangesUnreadable;
        DiagnosticLog::shared()->log("app", DiagnosticLog::Level::error, "defaults.file.failed",
                                     problem.kind == Kind::keptChangesOfGoneFolder
                                         ? "Setting changes kept at the last quit are for a folder that no "
                                           "longer exists"
                                     : problem.kind == Kind::keptChangesOfAnotherFolder
                                         ? "Setting changes kept at the last quit are for another folder"
                                     : keptChanges ? "Setting changes kept at the last quit could not be read"
                                                   : "Settings file could not be used",
                                     {{"pathOnDisk", problem.path.string()},
                                      {"reason", kReasons[static_cast<int>(problem.kind)]},
                                      {"errorDetail", problem.detail}});
      },
      // The session's runtime folder, as the history's spare folder.
      xdgRuntimeDirectory() ? std::optional(*xdgRuntimeDirectory() / "Tavrin") : std::nullopt);
}

struct TestHostSandbox {
  std::filesystem::path root;
  pid_t owner = 0;
};

// Leaked, so it is still there when the exit handler runs after the static destructors.
TestHostSandbox& testHostSandbox() {
  static auto* sandbox = new TestHostSandbox;
  return *sandbox;
}

// A forked child that exits normally runs the handler too; only the process that made the
// folder removes it.
void removeTestHostSandbox() {
  const auto& sandbox = testHostSandbox();
  if (sandbox.owner != ::getpid()) return;
  std::error_code ignored;
  std::filesystem::remove_all(sandbox.root, ignored);
}

}  // namespace

AppEnvironment::AppEnvironment(std::shared_ptr<UserDefaults> defaults,
                               std::shared_ptr<CredentialStore> credentialStore, AppDirectories directories,
                               std::shared_ptr<DiagnosticLog> diagnosticLog,
                               std::optional<std::string> defaultsSuiteName,
                               std::optional<std::filesystem::path> cleanupRootURL)
    : defaults_(std::move(defaults)),
      credentialStore_(std::move(credentialStore)),
      directories_(std::move(directories)),
      diagnosticLog_(std::move(diagnosticLog)),
      defaultsSuiteName_(std::move(defaultsSuiteName)),
      cleanupRootURL_(std::move(cleanupRootURL)) {}

std::string AppEnvironment::sanitizedName(std::string_view name) {
  std::string result;
  bool inRun = false;
  for (const char c : name) {
    if (isNameCharacter(c)) {
      result += c;
      inRun = false;
    } else if (!inRun) {
      result += '-';
      inRun = true;
    }
  }
  const auto first = result.find_first_not_of('-');
  if (first == std::string::npos) return {};
  return result.substr(first, result.find_last_not_of('-') - first + 1);
}

std::shared_ptr<AppEnvironment> AppEnvironment::makeTestEnvironment(std::string_view name,
                                                                    RandomSource& random) {
  const auto sanitized = sanitizedName(name);
  const auto root = std::filesystem::temp_directory_path() /
                    ("TavrinTests-" + sanitized + "-" + Uuid::random(random).uuidString());
  AppDirectories directories{root / "Application Support", root / "Documents"};
  auto suiteName = "com.quorral.tavrin.tests." + sanitized + "." + Uuid::random(random).uuidString();
  DiagnosticLog::Options options;
  options.logsDirectory = directories.applicationSupportDirectory / "Tavrin" / "Logs";
  options.sessionId = "test-" + Uuid::random(random).uuidString();
  options.maxFileSizeBytes = 2'097'152;
  options.maxFileCount = 3;
  options.emitUnifiedLogs = false;
  options.emitDiskLogs = false;
  // A fresh in-memory suite starts empty; the name is kept for whoever wants to tell them apart.
  return std::make_shared<AppEnvironment>(
      std::make_shared<UserDefaults>(), std::make_shared<InMemoryCredentialStore>(), std::move(directories),
      std::make_shared<DiagnosticLog>(std::move(options)), std::move(suiteName), root);
}

const std::shared_ptr<AppEnvironment>& AppEnvironment::live() {
  static const auto environment = std::make_shared<AppEnvironment>(
      standardDefaults(),
      std::shared_ptr<CredentialStore>(std::shared_ptr<void>{}, &SystemCredentialStore::shared()),
      AppDirectories::live(), DiagnosticLog::shared(), std::nullopt, std::nullopt);
  return environment;
}

const std::shared_ptr<AppEnvironment>& AppEnvironment::test() {
  static const auto environment = [] {
    auto made = makeTestEnvironment("xctest-host-" + std::to_string(::getpid()));
    // The test runner's shared sandbox lives as long as the process; without this every test
    // process would leave its folder behind in the temporary directory.
    testHostSandbox() = {*made->cleanupRootURL(), ::getpid()};
    std::atexit(removeTestHostSandbox);
    return made;
  }();
  return environment;
}

std::shared_ptr<AppEnvironment> AppEnvironment::current() {
  auto& context = overrides();
  std::lock_guard guard(context.lock);
  if (context.environment) return context.environment;
  return isHostedByTestRunner() ? test() : live();
}

void AppEnvironment::setOverride(std::shared_ptr<AppEnvironment> environment) {
  auto& context = overrides();
  std::lock_guard guard(context.lock);
  context.environment = std::move(environment);
}

AppDirectories AppDirectories::current() {
  auto& context = overrides();
  std::lock_guard guard(context.lock);
  if (context.directories) return *context.directories;
  return isHostedByTestRunner() ? AppEnvironment::test()->directories() : live();
}

void AppDirectories::setOverride(std::optional<AppDirectories> directories) {
  auto& context = overrides();
  std::lock_guard guard(context.lock);
  context.directories = std::move(directories);
}

}  // namespace tavrin::foundation

namespace tavrin::foundation {

bool saveRecentContentOnThisMac(const UserDefaults& defaults, bool whenNeverWritten) {
  return defaults.boolean("privacy.saveRecentContentOnThisMac", whenNeverWritten);
}

bool muteOtherAudioWhileRecording(const UserDefaults& defaults) {
  return defaults.boolean("audioPlayback.muteOtherAudioWhileRecording", true);
}

}  // namespace tavrin::foundation
