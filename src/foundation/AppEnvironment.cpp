#include "foundation/AppEnvironment.h"

#include <unistd.h>

#include <mutex>

#include "foundation/InMemoryCredentialStore.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/SystemCredentialStore.h"
#include "foundation/Uuid.h"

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

}  // namespace

AppEnvironment::AppEnvironment(std::shared_ptr<CredentialStore> credentialStore, AppDirectories directories,
                               std::shared_ptr<DiagnosticLog> diagnosticLog,
                               std::optional<std::string> defaultsSuiteName,
                               std::optional<std::filesystem::path> cleanupRootURL)
    : credentialStore_(std::move(credentialStore)),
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
  return std::make_shared<AppEnvironment>(std::make_shared<InMemoryCredentialStore>(), std::move(directories),
                                          std::make_shared<DiagnosticLog>(std::move(options)),
                                          std::move(suiteName), root);
}

const std::shared_ptr<AppEnvironment>& AppEnvironment::live() {
  static const auto environment = std::make_shared<AppEnvironment>(
      std::shared_ptr<CredentialStore>(std::shared_ptr<void>{}, &SystemCredentialStore::shared()),
      AppDirectories::live(), DiagnosticLog::shared(), std::nullopt, std::nullopt);
  return environment;
}

const std::shared_ptr<AppEnvironment>& AppEnvironment::test() {
  static const auto environment = makeTestEnvironment("xctest-host-" + std::to_string(::getpid()));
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
