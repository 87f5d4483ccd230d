#pragma once
// Resource figures of one process (the application or the managed local model server),
// snapshots of both with what the application was doing, and the bounded store of
// snapshots that the diagnostics export writes. Reading figures and building snapshots
// touch no shared state; the store is safe from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonCoding.h"
#include "runtime/Clock.h"

namespace tavrin::foundation {

struct ProcessMetrics {
  std::int64_t pid = 0;
  // The name the caller gave, not the kernel's.
  std::string name;
  std::uint64_t residentBytes = 0;
  std::uint64_t virtualBytes = 0;
  std::int64_t threadCount = 0;
  // CPU times in nanoseconds, converted from the kernel's clock ticks.
  std::uint64_t userTimeNanos = 0;
  std::uint64_t systemTimeNanos = 0;

  // The figures of a running process now; none for a pid below 1, a process that has
  // exited (also a zombie) or one we cannot read.
  static std::optional<ProcessMetrics> read(std::int32_t pid, std::string name);

  bool operator==(const ProcessMetrics&) const = default;
  TAVRIN_JSON_FIELDS(ProcessMetrics, pid, name, residentBytes, virtualBytes, threadCount, userTimeNanos,
                     systemTimeNanos)
};

struct ProcessSnapshot {
  struct Context {
    std::string appState;
    std::string activeFormatter;
    std::string daemonState;
    std::optional<std::string> captureAttemptID;
    std::string memoryPressureLevel;
    std::string reason;

    bool operator==(const Context&) const = default;
    TAVRIN_JSON_FIELDS(Context, appState, activeFormatter, daemonState, captureAttemptID, memoryPressureLevel,
                       reason)
  };

  runtime::WallTime timestamp;
  Context context;
  std::optional<ProcessMetrics> appProcess;
  std::optional<ProcessMetrics> managedLocalDaemonProcess;

  // A snapshot now of this process and, when its pid is given, of the model server.
  static ProcessSnapshot capture(Context context, std::optional<std::int64_t> managedLocalDaemonPid,
                                 const runtime::Clock& clock = runtime::SystemClock::shared());

  // The snapshot flattened into log metadata (numbers in plain decimal).
  std::map<std::string, std::string> diagnosticMetadata() const;

  bool operator==(const ProcessSnapshot&) const = default;
  TAVRIN_JSON_FIELDS(ProcessSnapshot, timestamp, context, appProcess, managedLocalDaemonProcess)
};

// The name under which the model server's figures are recorded.
inline constexpr const char* kManagedLocalDaemonProcessName = "tavrin-managed-llm-server";

class ProcessSnapshotStore {
 public:
  static constexpr std::size_t kMaxSnapshots = 600;

  static ProcessSnapshotStore& shared();

  // Keeps the newest `kMaxSnapshots`.
  void append(ProcessSnapshot snapshot);
  std::vector<ProcessSnapshot> snapshots() const;
  // One compact JSON object per snapshot, keys sorted, oldest first, joined by "\n" with
  // none after the last. Throws JsonEncodingError.
  std::string exportNDJSON() const;

 private:
  mutable std::mutex lock_;
  std::vector<ProcessSnapshot> snapshots_;  // guarded by lock_; oldest first
};

}  // namespace tavrin::foundation
