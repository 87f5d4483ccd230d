#pragma once
// Gathers the app's diagnostic material (log files, the debug summary, environment and
// permission facts, memory and process figures, process snapshots, the managed local
// formatter's state and logs, recent crash reports) into one folder and zips it.
// Stateless; runs synchronously on the caller's thread (blocks while the helper
// programs run and files are copied).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/AppStateDiagnostics.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/JsonCoding.h"
#include "runtime/Clock.h"

namespace tavrin::foundation {

// Where the export looks and what it runs; tests point these at their own.
struct DiagnosticsExportOptions {
  std::optional<std::filesystem::path> outputDirectory{};
  std::filesystem::path archiver = "/usr/bin/zip";
  // None: DiagnosticsExporter::defaultCrashReportsDirectory().
  std::optional<std::filesystem::path> crashReportsDirectory{};
  // None: the process's temporary directory.
  std::optional<std::filesystem::path> temporaryDirectory{};
  const runtime::Clock* clock = nullptr;  // none: the system clock
};

class DiagnosticsExporter {
 public:
  // The archiver ended with a non-zero status.
  class ExportError : public std::runtime_error {
   public:
    explicit ExportError(std::int32_t status);
    std::int32_t status() const { return status_; }

   private:
    std::int32_t status_;
  };

  struct EnvironmentSnapshot {
    std::string generatedAt;
    std::string sessionId;
    std::string appVersion;
    std::string buildNumber;
    std::string bundleId;
    std::string osVersion;
    std::string hardwareModel;
    std::string appState;
    std::string modelStatus;
    std::optional<std::string> lastError{};
    TAVRIN_JSON_FIELDS(EnvironmentSnapshot, generatedAt, sessionId, appVersion, buildNumber, bundleId,
                       osVersion, hardwareModel, appState, modelStatus, lastError)
  };

  struct PermissionSnapshot {
    std::string accessibility;
    std::string microphone;
    TAVRIN_JSON_FIELDS(PermissionSnapshot, accessibility, microphone)
  };

  using Options = DiagnosticsExportOptions;

  // The zip file's location. Throws the error of the first step that failed (a file
  // system error, a JSON error, ChildProcessLaunchError, ExportError), after logging it.
  static std::filesystem::path exportDiagnostics(const AppStateDiagnostics& app, DiagnosticLog& log,
                                                 const Options& options = {});

  // The user's Downloads folder when one is configured, else the home folder.
  static std::filesystem::path defaultOutputDirectory();
  // $XDG_STATE_HOME/Tavrin/DiagnosticReports.
  static std::filesystem::path defaultCrashReportsDirectory();
  // The local time as "yyyyMMdd-HHmmss".
  static std::string timestampString(runtime::WallTime now);
  static std::string systemSnapshotText(runtime::WallTime now);
  // "$ <path> <arguments>\n" and the program's output; never fails.
  static std::string runCommand(const std::filesystem::path& executable,
                                const std::vector<std::string>& arguments);
  // Regular files named "Tavrin*.crash" (extension in any case) modified within `days`,
  // sorted by name.
  static std::vector<std::filesystem::path> recentCrashReports(const std::filesystem::path& directory,
                                                               int days, runtime::WallTime now);
  static bool isRecentRegularFile(const std::filesystem::path& file, runtime::WallTime cutoff);
  // Zips the folder with its own name as the top entry.
  static void zipDirectory(const std::filesystem::path& folder, const std::filesystem::path& zipFile,
                           const std::filesystem::path& archiver);
};

}  // namespace tavrin::foundation
