#include "foundation/ProcessMetrics.h"

#include "platform/proc/ProcReaders.h"

namespace tavrin::foundation {
namespace {

void addFigures(std::map<std::string, std::string>& metadata, const std::string& prefix,
                const ProcessMetrics& metrics) {
  metadata[prefix + ".pid"] = std::to_string(metrics.pid);
  metadata[prefix + ".rssBytes"] = std::to_string(metrics.residentBytes);
  metadata[prefix + ".virtualBytes"] = std::to_string(metrics.virtualBytes);
  metadata[prefix + ".threadCount"] = std::to_string(metrics.threadCount);
  metadata[prefix + ".cpuTimeNanos"] = std::to_string(metrics.userTimeNanos + metrics.systemTimeNanos);
}

}  // namespace

std::optional<ProcessMetrics> ProcessMetrics::read(std::int32_t pid, std::string name) {
  return proc::readProcessMetrics(proc::kSystemRoot, pid, std::move(name));
}

ProcessSnapshot ProcessSnapshot::capture(Context context, std::optional<std::int64_t> managedLocalDaemonPid,
                                         const runtime::Clock& clock) {
  ProcessSnapshot snapshot;
  // A pid that does not fit in 32 bits is no process of ours.
  if (managedLocalDaemonPid && *managedLocalDaemonPid > 0 && *managedLocalDaemonPid <= INT32_MAX) {
    snapshot.managedLocalDaemonProcess = ProcessMetrics::read(
        static_cast<std::int32_t>(*managedLocalDaemonPid), kManagedLocalDaemonProcessName);
  }
  snapshot.timestamp = clock.now();
  const auto self = proc::currentProcess();
  snapshot.appProcess = ProcessMetrics::read(self.pid, self.name);
  snapshot.context = std::move(context);
  return snapshot;
}

std::map<std::string, std::string> ProcessSnapshot::diagnosticMetadata() const {
  std::map<std::string, std::string> metadata{
      {"reason", context.reason},
      {"appState", context.appState},
      {"activeFormatter", context.activeFormatter},
      {"managedLocalDaemonState", context.daemonState},
      {"memoryPressureLevel", context.memoryPressureLevel},
  };
  if (context.captureAttemptID) metadata["captureAttemptID"] = *context.captureAttemptID;
  if (appProcess) addFigures(metadata, "app", *appProcess);
  if (managedLocalDaemonProcess) addFigures(metadata, "daemon", *managedLocalDaemonProcess);
  return metadata;
}

ProcessSnapshotStore& ProcessSnapshotStore::shared() {
  static auto* store = new ProcessSnapshotStore;
  return *store;
}

void ProcessSnapshotStore::append(ProcessSnapshot snapshot) {
  std::lock_guard guard(lock_);
  snapshots_.push_back(std::move(snapshot));
  if (snapshots_.size() > kMaxSnapshots) {
    snapshots_.erase(snapshots_.begin(), snapshots_.end() - static_cast<std::ptrdiff_t>(kMaxSnapshots));
  }
}

std::vector<ProcessSnapshot> ProcessSnapshotStore::snapshots() const {
  std::lock_guard guard(lock_);
  return snapshots_;
}

std::string ProcessSnapshotStore::exportNDJSON() const {
  std::string lines;
  for (const auto& snapshot : snapshots()) {
    if (!lines.empty()) lines += '\n';
    lines += encodeJson(snapshot, {}, JsonWriteStyle::compactSorted().withEscapedSlashes());
  }
  return lines;
}

}  // namespace tavrin::foundation
