#include "foundation/DiagnosticsExporter.h"

#include <algorithm>
#include <ctime>
#include <span>
#include <sstream>

#include "foundation/AppDirectories.h"
#include "foundation/AtomicFile.h"
#include "foundation/ChildProcess.h"
#include "foundation/CredentialEcho.h"
#include "foundation/DateForms.h"
#include "foundation/DebugInfoText.h"
#include "foundation/ExceptionText.h"
#include "foundation/FileTail.h"
#include "foundation/PrivateDirectory.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/ProcessMetrics.h"
#include "foundation/Utf16Text.h"

namespace tavrin::foundation {
namespace fs = std::filesystem;

namespace {

constexpr int kRecentLogEntries = 50;
constexpr int kCrashReportDays = 7;
constexpr std::size_t kProcessRows = 25;
// A log longer than this is cut to its end, so a runaway log neither stalls the export nor
// fills the disk with its copy.
constexpr std::size_t kMaxCopiedFileBytes = 16 * 1024 * 1024;

void removeItemIgnoringErrors(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// What the export left out or cut, named in the bundle's "skipped-files.txt".
using SkipList = std::vector<std::string>;

// Copies the regular file `file` into `folder` under its own name: only its whole lines, of
// its last kMaxCopiedFileBytes when it is longer, since the line the cut falls in, and a last
// line torn where its writer stopped, may hold part of a key, which the scrub by value cannot
// know. A link is never followed and a hard link is never copied (one planted under a log's
// name could be a secret's other name), nor a file of another user; such a file, a FIFO, a
// folder or an unreadable file under a log's name is skipped rather than failing the export;
// all three are noted in `skipped`. The copy loses the user's saved keys and tokens.
void copyInto(const fs::path& file, const fs::path& folder, SkipList& skipped,
              std::span<const std::string> savedSecrets) {
  const auto tail = readFileTail(file, kMaxCopiedFileBytes);
  if (!tail) {
    skipped.push_back(file.string() + ": not a regular file of this user's with one link that could be read");
    return;
  }
  if (tail->cut)
    skipped.push_back(file.string() + ": only the whole lines of its last " +
                      std::to_string(kMaxCopiedFileBytes) + " bytes are included");
  std::string lines = wholeLinesOf(*tail);
  const std::size_t lastNewline = lines.rfind('\n');
  const std::size_t whole = lastNewline == std::string::npos ? 0 : lastNewline + 1;
  if (whole < lines.size()) {
    skipped.push_back(file.string() + ": its last line, unfinished, is left out");
    lines.resize(whole);
  }
  const fs::path destination = folder / file.filename();
  removeItemIgnoringErrors(destination);
  writeFileAtomically(destination, withoutSavedSecrets(lines, savedSecrets));
}

// The header line and the first rows of a process listing.
std::string firstLines(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t line = 0; line < count && at < text.size(); ++line) {
    const auto end = text.find('\n', at);
    if (end == std::string::npos) return text;
    at = end + 1;
  }
  return text.substr(0, at);
}

DiagnosticsExporter::EnvironmentSnapshot environmentSnapshot(const AppStateDiagnostics& app,
                                                             const DiagnosticLog& log,
                                                             runtime::WallTime now) {
  const auto version = DiagnosticLog::appVersionString();
  return {formatIso8601Seconds(now),
          log.sessionId(),
          version.version.empty() ? "unknown" : version.version,
          version.build.empty() ? "unknown" : version.build,
          version.bundleIdentifier.empty() ? "unknown" : version.bundleIdentifier,
          DiagnosticLog::osVersionString(),
          DiagnosticLog::hardwareModel(),
          app.stateDiagnosticName,
          app.speechModelStatusSummary,
          app.errorMessage ? std::optional(withoutSecrets(*app.errorMessage)) : std::nullopt};
}

// Writes a file of the bundle: no text of it keeps a saved key or token of the user's.
void writeScrubbed(const fs::path& file, std::string_view text, std::span<const std::string> savedSecrets) {
  writeFileAtomically(file, withoutSavedSecrets(text, savedSecrets));
}

template <class Snapshot>
void writeSnapshot(const fs::path& file, const Snapshot& snapshot,
                   std::span<const std::string> savedSecrets) {
  writeScrubbed(file, encodeJson(snapshot, JsonCodingOptions::iso8601(), JsonWriteStyle::prettySorted()),
                savedSecrets);
}

// A log of the managed local server: a visible "*.log" file. Its folder also holds the
// server's key files (hidden), its leases and the launch copy of the server program, none
// of which belongs in a bundle a user sends away.
bool isManagedLocalLogFile(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.starts_with('.') && path.extension() == ".log";
}

// Whether `directory` is a link, noted in `skipped`: a folder the export reads is never
// reached through a link in its place, as a file is not through a link under a log's name:
// it could lead to any folder of the user's, keys included.
bool isLinkedFolder(const fs::path& directory, SkipList& skipped) {
  std::error_code error;
  if (!fs::is_symlink(directory, error)) return false;
  skipped.push_back(directory.string() + ": a link to a folder is not followed");
  return true;
}

// Copies the regular log files of the managed local server's log folder; a listing or copy
// that fails is skipped.
void copyManagedLocalLogs(const std::optional<fs::path>& directory, const fs::path& bundle, SkipList& skipped,
                          std::span<const std::string> savedSecrets) {
  if (!directory || isLinkedFolder(*directory, skipped)) return;
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(*directory, error), end; !error && it != end; it.increment(error)) {
    if (isManagedLocalLogFile(it->path())) entries.push_back(*it);
  }
  if (entries.empty()) return;
  const fs::path folder = bundle / "managed-local-daemon-logs";
  fs::create_directory(folder);
  for (const auto& entry : entries) {
    try {
      copyInto(entry.path(), folder, skipped, savedSecrets);
    } catch (const fs::filesystem_error& error) {
      skipped.push_back(entry.path().string() + ": " + error.code().message());
    }
  }
}

}  // namespace

DiagnosticsExporter::ExportError::ExportError(std::int32_t status)
    : std::runtime_error("Failed to create diagnostics zip (status " + std::to_string(status) + ")"),
      status_(status) {}

fs::path DiagnosticsExporter::defaultOutputDirectory() {
  return xdgUserDirectory("DOWNLOAD").value_or(homeDirectory());
}

fs::path DiagnosticsExporter::defaultCrashReportsDirectory() {
  return xdgStateHome() / "Tavrin" / "DiagnosticReports";
}

std::string DiagnosticsExporter::timestampString(runtime::WallTime now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::string DiagnosticsExporter::runCommand(const fs::path& executable,
                                            const std::vector<std::string>& arguments) {
  std::string header = "$ " + executable.string() + " ";
  for (std::size_t i = 0; i < arguments.size(); ++i) header += (i ? " " : "") + arguments[i];
  header += '\n';
  try {
    auto outcome = runAndCollect(executable, arguments);
    return header + (isValidUtf8(outcome.output) ? outcome.output : std::string());
  } catch (const ChildProcessLaunchError& error) {
    return header + "failed: " + error.what();
  }
}

std::string DiagnosticsExporter::systemSnapshotText(runtime::WallTime now) {
  const std::vector<std::string> psArguments = {"-eo", "pid,comm,%cpu,%mem,rss,vsz,nlwp", "--sort=-%cpu"};
  return "Generated: " + formatIso8601Seconds(now) + "\n\n" + runCommand("/usr/bin/vmstat", {"-s"}) + "\n\n" +
         firstLines(runCommand("/usr/bin/ps", psArguments), 2 + kProcessRows);
}

bool DiagnosticsExporter::isRecentRegularFile(const fs::path& file, runtime::WallTime cutoff) {
  std::error_code error;
  if (!fs::is_regular_file(file, error) || error) return false;
  const auto modified = fs::last_write_time(file, error);
  if (error) return false;
  return std::chrono::file_clock::to_sys(modified) >= cutoff;
}

std::vector<fs::path> DiagnosticsExporter::recentCrashReports(const fs::path& directory, int days,
                                                              runtime::WallTime now) {
  const auto cutoff = now - std::chrono::seconds(static_cast<std::int64_t>(days) * 24 * 60 * 60);
  std::vector<fs::path> reports;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.starts_with("Tavrin") && extension == ".crash" && isRecentRegularFile(path, cutoff))
      reports.push_back(path);
  }
  std::sort(reports.begin(), reports.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  return reports;
}

void DiagnosticsExporter::zipDirectory(const fs::path& folder, const fs::path& zipFile,
                                       const fs::path& archiver) {
  const auto outcome = runAndCollect(archiver, {"-r", "-q", zipFile.string(), folder.filename().string()},
                                     {.workingDirectory = folder.parent_path()});
  if (outcome.exitStatus != 0) throw ExportError(outcome.exitStatus);
}

fs::path DiagnosticsExporter::exportDiagnostics(const AppStateDiagnostics& app, DiagnosticLog& log,
                                                const Options& options) {
  const runtime::Clock& clock = options.clock ? *options.clock : runtime::SystemClock::shared();
  const auto now = clock.now();
  const std::string name = "Tavrin-Diagnostics-" + timestampString(now);
  const fs::path outputDirectory = options.outputDirectory.value_or(defaultOutputDirectory());
  std::optional<fs::path> workRoot;
  try {
    // A private folder of ours holds the bundle, so removing it can only ever touch
    // what we made.
    workRoot = makePrivateTemporaryDirectory(options.temporaryDirectory.value_or(fs::temp_directory_path()),
                                             "tavrin-export-");
    const fs::path bundle = *workRoot / name;
    fs::create_directories(bundle);

    const std::span<const std::string> secrets = app.savedSecrets;
    writeScrubbed(bundle / "debug-summary.txt", debugInfoText(log, app, kRecentLogEntries, clock), secrets);
    writeScrubbed(bundle / "managed-local-diagnostics.txt", app.managedLocalDiagnosticsText, secrets);
    writeScrubbed(bundle / "process-snapshots.ndjson", ProcessSnapshotStore::shared().exportNDJSON(),
                  secrets);
    writeScrubbed(bundle / "system-snapshot.txt", systemSnapshotText(now), secrets);
    writeSnapshot(bundle / "environment.json", environmentSnapshot(app, log, now), secrets);
    writeSnapshot(
        bundle / "permissions.json",
        PermissionSnapshot{app.accessibilityTrusted ? "trusted" : "notTrusted", app.microphoneStatus},
        secrets);

    SkipList skipped;
    fs::create_directory(bundle / "logs");
    if (log.emitDiskLogs() && !isLinkedFolder(log.logsDirectoryURL(), skipped)) {
      for (const auto& file : log.existingLogFileURLs()) copyInto(file, bundle / "logs", skipped, secrets);
    }
    copyManagedLocalLogs(app.managedLocalLogDirectory, bundle, skipped, secrets);
    const fs::path crashReports = options.crashReportsDirectory.value_or(defaultCrashReportsDirectory());
    const auto crashes = isLinkedFolder(crashReports, skipped)
                             ? std::vector<fs::path>{}
                             : recentCrashReports(crashReports, kCrashReportDays, now);
    if (!crashes.empty()) {
      fs::create_directory(bundle / "crashes");
      for (const auto& report : crashes) copyInto(report, bundle / "crashes", skipped, secrets);
    }
    if (!skipped.empty()) {
      std::string listing;
      for (const auto& line : skipped) listing += line + "\n";
      writeScrubbed(bundle / "skipped-files.txt", listing, secrets);
    }

    fs::create_directories(outputDirectory);
    const fs::path zipFile = outputDirectory / (name + ".zip");
    removeItemIgnoringErrors(zipFile);
    zipDirectory(bundle, zipFile, options.archiver);

    log.log("diagnostics", DiagnosticLog::Level::info, "diagnostics.export.success",
            "Diagnostics bundle exported",
            {{"zipPath", zipFile.string()}, {"crashCount", std::to_string(crashes.size())}});
    removeItemIgnoringErrors(*workRoot);
    return zipFile;
  } catch (...) {
    const auto error = std::current_exception();
    if (workRoot) removeItemIgnoringErrors(*workRoot);
    log.log("diagnostics", DiagnosticLog::Level::error, "diagnostics.export.failed",
            "Diagnostics bundle export failed",
            {{"error", exceptionText(error)}, {"outputDirectory", outputDirectory.string()}});
    throw;
  }
}

}  // namespace tavrin::foundation
